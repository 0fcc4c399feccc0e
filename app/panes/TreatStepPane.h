// SPDX-License-Identifier: GPL-3.0-or-later
// Side pane 8, the treatment-step chart: a scroll view over the chart view (one row
// per tooth position, one column per step, redrawn from the current scheme) and the
// transparent selection view on top of it that takes clicks, highlights the step
// and tooth and switches the step bar. The step bar moves the selected column back
// through UpdateDraws while the pane is active. The chart's rules live in
// TreatStepChart; these widgets only draw and forward. GUI thread only.
#pragma once

#include "app/panes/TreatStepChart.h"
#include "app/shell/panes/QvPane.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class TreatStepPane;

// The chart view (origin bottom left in its own drawing).
class DrawInfoPane : public QWidget {
    Q_OBJECT
public:
    explicit DrawInfoPane(TreatStepPane& pane, QWidget* parent = nullptr);

    // N of the current scheme (0 without a model).
    int GetTotalStep() const;
    const std::vector<int>& GetArrLost() const { return m_arrLost; }
    // A y (up) in the header, between its rule (H - 30) and the step labels (H - 45.5).
    double GetStartPointY() const { return TreatStepChartGeometry::kHeight - 41; }
    // Every cell counts as invalid here; the chart asks isStepInvalid's rule instead.
    bool isInvalid(const std::vector<int>&, int) const { return true; }
    // The marks of the last redraw.
    const TreatStepChartData& data() const { return m_data; }
    void Update() { update(); }
    int m_nCurStep = -1;
    int m_nCurFDI = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Draw(QPainter& painter);
    TreatStepPane& m_pane;
    TreatStepChartData m_data;
    std::vector<int> m_arrLost;
};

// The selection view over the chart view.
class DrawSelectPane : public QWidget {
    Q_OBJECT
public:
    DrawSelectPane(TreatStepPane& pane, DrawInfoPane& chart, QWidget* parent = nullptr);

    // The step bar's step: the selected column moves, the row stays.
    void UpdateDraws(int step);
    void SetSelect(bool on) { m_bSelect = on; }
    bool GetSelect() const { return m_bSelect; }
    // A click at a point of the view (y down, as Qt gives it).
    void selectAt(const QPointF& point);
    // The step bar switches to the selected step (play on).
    void UpdateStep();
    // The design window's active pane when it is the chart's (id 8), else null.
    TreatStepPane* GetStepPane() const;
    void Update() { update(); }
    int m_nCurStep = 0;
    int m_nCurFDI = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TreatStepPane& m_pane;
    DrawInfoPane& m_chart;
    bool m_bSelect = false;
};

class TreatStepPane : public QvPane {
    Q_OBJECT
public:
    static inline const QColor kBackground{248, 248, 248};

    explicit TreatStepPane(QWidget* parent = nullptr);

    int GetID() const override { return 8; }
    bool IsDummy() const override { return false; }
    bool Initialize() override;
    void OnSizeCallback(const QRect& rect) override;

    // The step bar's step while this pane is active.
    Q_INVOKABLE void UpdateDraws(int step);
    // The design window's full-screen layout changed.
    Q_INVOKABLE void UpdateSize(bool fullScreen);
    bool GetFullScreen() const { return m_bFullScreen; }

    DrawInfoPane* GetDrawPane() const { return m_drawView; }
    DrawSelectPane* GetSelectPane() const { return m_selectView; }
    // The application's main window.
    QWidget* GetMainView() const;
    QScrollArea* scrollView() const { return m_scrollView; }
    QWidget* conView() const { return m_conView; }
    // The column width and N in use.
    const TreatStepChartGeometry& chartGeometry() const { return m_geometry; }
    // N read again: when the scheme's step count changed, the chart lays out again.
    void refreshTotalStep();
    void updateCellWidth();
    void UpdateLocation();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* m_scrollView = nullptr;
    QWidget* m_conView = nullptr;
    DrawInfoPane* m_drawView = nullptr;
    DrawSelectPane* m_selectView = nullptr;
    TreatStepChartGeometry m_geometry;
    bool m_bFullScreen = false;
};
