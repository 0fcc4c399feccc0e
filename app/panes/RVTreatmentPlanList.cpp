// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/RVTreatmentPlanList.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Dispatch.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/RVRequestManager.h"

#include <QJsonArray>
#include <QJsonObject>

struct RVTreatmentPlanList::State {
    QList<RVPlanModel> data;
    quint64 generation = 0;
    quint64 answered = 0;
    std::function<void()> changed;
};

RVTreatmentPlanList::RVTreatmentPlanList() : m_state(std::make_shared<State>()) {}

// The replies still in flight hold the state weakly: they find it gone. A reload still
// out would hold a worker and a connection for nobody: it ends with the list.
RVTreatmentPlanList::~RVTreatmentPlanList() { platform::WorkInFlight::EndOwner(this); }

const QList<RVPlanModel>& RVTreatmentPlanList::data() const { return m_state->data; }

bool RVTreatmentPlanList::loading() const { return m_state->answered < m_state->generation; }

std::optional<QList<RVPlanModel>> RVTreatmentPlanList::PlansFromReply(const QJsonValue& reply, bool handedOver)
{
    if (!reply.isObject())
        return std::nullopt;
    const QJsonValue data = reply.toObject().value(u"data");
    QList<RVPlanModel> plans = data.isArray() ? RVPlanModel::listFromJson(data.toArray()) : QList<RVPlanModel>();
    for (RVPlanModel& plan : plans)
        plan.isBelvistaCase = handedOver;
    return plans;
}

void RVTreatmentPlanList::reloadData()
{
    const quint64 generation = ++m_state->generation;
    m_state->changed = m_changed;
    const qint64 caseId = m_caseId;
    std::weak_ptr<State> weak = m_state;
    // The newest reload wins: the one before it ends here. The list's end and the
    // sign-out end it too; the two exchanges together have the bound of two.
    platform::WorkOwners owners;
    owners.objects = {this};
    owners.session = true;
    const auto work = platform::WorkInFlight::Start(
        {QStringLiteral("PlanList"), QString::number(caseId), QString::number(quintptr(this), 16)},
        std::move(owners), platform::WorkBound::Of(2 * std::chrono::milliseconds(RVTimeouts().transferMs.load())),
        platform::SecondStart::EndFirst);
    if (!work)
        return;
    // The hand-over query blocks its thread for one request: never the GUI thread.
    platform::AsyncGlobal([weak, generation, caseId, work] {
        const bool handedOver = RVRequestManager::IsRivelaToBelvistaWithCaseId(caseId, work->flag());
        platform::AsyncOnGui([weak, generation, caseId, handedOver, work] {
            const auto alive = weak.lock();
            if (!alive || alive->generation != generation || work->ended()) {
                work->finish();
                if (alive && alive->generation == generation)
                    alive->answered = generation; // ended: nothing comes
                return;
            }
            const auto settle = [weak, generation, work](const std::optional<QList<RVPlanModel>>& plans) {
                work->finish();
                const auto state = weak.lock();
                if (!state || state->generation != generation)
                    return;
                state->answered = generation;
                if (plans)
                    state->data = *plans;
                if (state->changed)
                    state->changed();
            };
            RVNetworkClient::shared().requestWithURL(
                QvUtilityObj::getURLWith(QStringLiteral("RivelaGetAllPlanUrl")), 1, QJsonObject{{"caseId", caseId}},
                nullptr,
                [settle, handedOver](const QJsonValue& reply) {
                    const auto plans = PlansFromReply(reply, handedOver);
                    settle(plans);
                },
                [weak, generation, work](const QString&) {
                    work->finish();
                    if (const auto state = weak.lock(); state && state->generation == generation)
                        state->answered = generation;
                },
                RVAddressFrom::Service, work->flag());
        });
    });
}
