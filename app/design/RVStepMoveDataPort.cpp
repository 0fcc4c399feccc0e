// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RVStepMoveDataPort.h"

#include "app/design/RVDMOprationManager.h"

namespace {

std::weak_ptr<RVStepMoveDataPort>& Registered()
{
    static std::weak_ptr<RVStepMoveDataPort> table;
    return table;
}

} // namespace

void RegisterStepMoveData(std::weak_ptr<RVStepMoveDataPort> table) { Registered() = std::move(table); }

std::shared_ptr<RVStepMoveDataPort> StepMoveData() { return Registered().lock(); }

void HideStepMoveData()
{
    if (const std::shared_ptr<RVStepMoveDataPort> table = StepMoveData(); table && table->isShowing())
        table->hide();
    // The box is lit only beside its table: one pressed where no table could show
    // (no case in the window) goes dark too.
    else if (const std::shared_ptr<RVDMToolBarState> bar = RVDMOprationManager::shared().toolBar())
        bar->setMoveDataChecked(false);
}

void StepMoveDataFollowsScreen(bool shown)
{
    if (const std::shared_ptr<RVStepMoveDataPort> table = StepMoveData())
        table->setScreenShown(shown);
}
