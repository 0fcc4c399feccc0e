// SPDX-License-Identifier: GPL-3.0-or-later
// The treatment plans of one case, fetched again on every reload, without a window.
// A reload asks, on a worker with the service's time-out, whether the case was
// handed over to Belvista, then GETs "RivelaGetAllPlanUrl" with "caseId" through
// RVNetworkClient. Only the newest reload's reply is applied (an older reply that
// arrives last would otherwise drop a plan just added), and nothing is applied once
// the list is gone; its hand-over query is then cancelled. GUI thread only.
#pragma once

#include "app/service/RVFileModel.h"

#include <QJsonValue>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class RVTreatmentPlanList {
public:
    RVTreatmentPlanList();
    ~RVTreatmentPlanList();
    RVTreatmentPlanList(const RVTreatmentPlanList&) = delete;
    RVTreatmentPlanList& operator=(const RVTreatmentPlanList&) = delete;

    qint64 caseId() const { return m_caseId; }
    // Stores the id; loads nothing.
    void setCaseId(qint64 caseId) { m_caseId = caseId; }
    const QList<RVPlanModel>& data() const;

    // Starts a reload; changed runs after the newest reply was applied (also when it
    // kept the rows: a reply that is not an object). A failed request changes nothing.
    void reloadData();
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }
    // True while a reload has not answered yet.
    bool loading() const;

    // The rows a reply gives: its "data" array (none when missing) with the hand-over
    // flag set on each; none at all (keep the rows) when the reply is not an object.
    static std::optional<QList<RVPlanModel>> PlansFromReply(const QJsonValue& reply, bool handedOver);

private:
    struct State;
    qint64 m_caseId = 0;
    std::shared_ptr<State> m_state;
    std::function<void()> m_changed;
};
