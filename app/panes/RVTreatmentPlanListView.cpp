// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/RVTreatmentPlanListView.h"

#include "app/shell/widgets/RVTreatmentPlanListCell.h"

#include <QVBoxLayout>

// Keeps a column of cards in step with the plan list. When the list reports an applied reply, the
// callback set here discards the cards shown and builds new ones from the current rows. The
// trailing stretch stays in the layout throughout.
RVTreatmentPlanListView::RVTreatmentPlanListView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("treatmentPlanList"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(Qt::lightGray));
    setPalette(palette);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    m_list.setChanged([this] { reloadTable(); });
}

QList<RVTreatmentPlanListCell*> RVTreatmentPlanListView::cells() const
{
    QList<RVTreatmentPlanListCell*> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* cell = qobject_cast<RVTreatmentPlanListCell*>(m_rows->itemAt(i)->widget()))
            out.append(cell);
    return out;
}

void RVTreatmentPlanListView::reloadTable()
{
    for (RVTreatmentPlanListCell* cell : cells()) {
        m_rows->removeWidget(cell);
        delete cell;
    }
    // Indices counted from 0 put the cards ahead of the stretch, which keeps them packed at the
    // top in row order.
    int at = 0;
    for (const RVPlanModel& plan : m_list.data()) {
        auto* cell = new RVTreatmentPlanListCell(this);
        cell->setModel(plan);
        m_rows->insertWidget(at++, cell);
    }
}
