// SPDX-License-Identifier: GPL-3.0-or-later
// The remarks table of the clinical sheet: over-correction, extraction, occlusal
// adjustment, elastic traction and the free remark in a ruled table designed 410 units
// wide (u = width / 410), rows 24 high. ClinicalRemarksLayout computes every line and
// cell (y down); the widget draws them and fixes its height to the table's. GUI thread only.
#pragma once

#include "app/panes/ClinicalInfoGathering.h"

#include <QLineF>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

// Width in design units of count traction columns from first (0 for count <= 0).
float GetColumnsWidth(int first, int count);

struct ClinicalRemarksCell {
    QString text;
    QRectF rect;
    enum Style { Centred, Left, Wrapped, TopCentred } style = Centred;
};

struct ClinicalRemarksLayout {
    double unit = 0;     // u
    double height = 0;   // y after the remark row
    std::vector<QLineF> lines;
    std::vector<ClinicalRemarksCell> cells;
    QRectF reconcileLabel; // the "调和说明" cell
};

ClinicalRemarksLayout LayoutClinicalRemarks(const ClinicalRemarks& datas, double width);
// The height to fix, or none while the current one already lies between floor and ceil of the table's.
std::optional<double> ClinicalRemarksHeight(double currentHeight, double tableHeight);

class ClinicalOtherInfoView : public QWidget {
    Q_OBJECT
public:
    explicit ClinicalOtherInfoView(QWidget* parent = nullptr);

    void setDatas(ClinicalRemarks datas);
    const ClinicalRemarks& datas() const { return m_datas; }
    bool showAttInfocommView = false; // offered; drawing ignores it
    ClinicalRemarksLayout layoutNow() const { return LayoutClinicalRemarks(m_datas, width()); }
    // The height the view takes at that width (the table's, unless the current one
    // already rounds to it). The pane lays the view out with it.
    int fittedHeight(int width) const;

signals:
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ClinicalRemarks m_datas;
};
