// SPDX-License-Identifier: GPL-3.0-or-later
// The treatment-plan list of the scheme approval pane: one read-only column of plan
// cards over a grey background, scrolling both ways, drawn from RVTreatmentPlanList.
// A click selects and triggers nothing. GUI thread only.
#pragma once

#include "app/panes/RVTreatmentPlanList.h"

#include <QScrollArea>

class QVBoxLayout;
class RVTreatmentPlanListCell;

class RVTreatmentPlanListView : public QScrollArea {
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
    QWidget* m_document;
    QVBoxLayout* m_rows;
};
