// SPDX-License-Identifier: GPL-3.0-or-later
// The treatment-plan list of the scheme approval pane: one read-only column of plan
// cards over a grey background, drawn from RVTreatmentPlanList. The column is as high as
// its cards, each at its own height; the pane scrolls it, so that a short window reads
// every card whole rather than squeezing the list. A click selects and triggers nothing.
// GUI thread only.
#pragma once

#include "app/panes/RVTreatmentPlanList.h"

#include <QWidget>

class QVBoxLayout;
class RVTreatmentPlanListCell;

class RVTreatmentPlanListView : public QWidget {
    Q_OBJECT
public:
    explicit RVTreatmentPlanListView(QWidget* parent = nullptr);

    void setCaseId(qint64 caseId) { m_list.setCaseId(caseId); }
    qint64 caseId() const { return m_list.caseId(); }
    void reloadData() { m_list.reloadData(); }
    // Does nothing: the list keeps no work to stop.
    void clear() {}

    const RVTreatmentPlanList& list() const { return m_list; }
    int numberOfRows() const { return int(m_list.data().size()); }
    // The rows shown now, in order.
    QList<RVTreatmentPlanListCell*> cells() const;

private:
    void reloadTable();

    RVTreatmentPlanList m_list;
    QVBoxLayout* m_rows;
};
