// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVCaseManager.h"

#include "app/platform/Dispatch.h"

// Holds the single manager and relays its two requests to the delegate; both go through Relay,
// which makes the call on the GUI thread.
RVCaseManager& RVCaseManager::shared()
{
    static RVCaseManager manager;
    return manager;
}

void RVCaseManager::Relay(void (RVCaseManagerDelegate::*message)())
{
    // No delegate hears it after quitting.
    (void)platform::SyncOnGui([this, message] {
        // The delegate is looked up inside the relayed call, so one destroyed by then reads as
        // null and is skipped.
        if (auto* d = dynamic_cast<RVCaseManagerDelegate*>(m_delegate.data()))
            (d->*message)();
    });
}

void RVCaseManager::willSwitchNewCase()
{
    Relay(&RVCaseManagerDelegate::willSwitchNewCase);
}

void RVCaseManager::watchCaseImages()
{
    Relay(&RVCaseManagerDelegate::watchCaseImages);
}

bool RVCaseManager::isSmaeCaseWithLeftCase(const RVCaseInfo& left, const RVCaseInfo& right)
{
    const auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    if (!same(left.caseNo, right.caseNo) || !same(left.phaseNo, right.phaseNo))
        return false;
    // Not symmetric: a left case without a phase id matches any right one, but not the reverse.
    return left.casePhaseId.isEmpty() || same(left.casePhaseId, right.casePhaseId);
}
