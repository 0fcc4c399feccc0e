// SPDX-License-Identifier: GPL-3.0-or-later
// Side pane 6, "模型测量": the five read-only grids of the model's measures at step 0
// of the current scheme, stacked in a scroll area and flush at its top. The texts
// and the layout come from ModelMeasureTable; the pane builds the widgets and hands
// the new measure to the scheme's store when it initialises. It does not react to
// the mouse and draws nothing into the 3-D view. GUI thread only.
#pragma once

#include "app/panes/ModelMeasureTable.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/GridTable.h"

#include <array>

class QScrollArea;

class ModelMeasurePane : public QvPane, public GridTableDelegate {
    Q_OBJECT
public:
    explicit ModelMeasurePane(QWidget* parent = nullptr);

    int GetID() const override { return 6; }
    QString GetTitle() const override { return QStringLiteral("模型测量"); }
    bool IsDummy() const override { return false; }
    bool Initialize() override;
    void OnSizeCallback(const QRect& rect) override;
    void SelectNotify(QObject*, int, int) override {}

    void InitCrownShape();
    void InitDentalBolton();
    void InitDentalWidth();
    void InitDentalSPEE();
    void InitDentalMidLineDervDist();
    // Measures step 0 again and writes every value cell.
    void InitData();
    void UpdateLocation();

    GridTable* grid(ModelMeasureGrid which) const { return m_grids[std::size_t(which)]; }
    QWidget* conView() const { return m_conView; }
    QScrollArea* scrollView() const { return m_scrollView; }
    const ModelMeasureTexts& texts() const { return m_texts; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridTable* MakeGrid(ModelMeasureGrid which, const MeasureGridTexts& labels);
    void Show(ModelMeasureGrid which, const MeasureGridTexts& texts);

    QScrollArea* m_scrollView = nullptr;
    QWidget* m_conView = nullptr;
    std::array<GridTable*, kModelMeasureGrids> m_grids{};
    ModelMeasureTexts m_texts;
};
