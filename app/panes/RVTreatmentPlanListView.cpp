// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/RVTreatmentPlanListView.h"

#include "app/shell/widgets/RVTreatmentPlanListCell.h"

#include <QVBoxLayout>

RVTreatmentPlanListView::RVTreatmentPlanListView(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("treatmentPlanList"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The rows are as wide as the list: a sideways bar would have nothing to scroll to.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    m_document = new QWidget;
    m_document->setObjectName(QStringLiteral("treatmentPlanRows"));
    m_document->setAutoFillBackground(true);
    QPalette palette = m_document->palette();
    palette.setColor(QPalette::Window, QColor(Qt::lightGray));
    m_document->setPalette(palette);
    m_rows = new QVBoxLayout(m_document);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    setWidget(m_document);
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
    int at = 0;
    for (const RVPlanModel& plan : m_list.data()) {
        auto* cell = new RVTreatmentPlanListCell(m_document);
        cell->setModel(plan);
        m_rows->insertWidget(at++, cell);
    }
}
