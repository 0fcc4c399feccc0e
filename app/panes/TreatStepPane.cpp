// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/TreatStepPane.h"

#include "app/design/RVDesignBarPorts.h"
#include "app/panes/ShapeDrawer.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/SystemColours.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Shows the chart in a scrolled pane, with one view drawing the scheme's marks and a second view
// over it taking clicks and drawing the selection. The pane holds the geometry both views read, so
// a change of step count or column width is made there and followed by UpdateLocation. A click
// runs through the hit tests, is stored and then reported to the step bar; a step set from outside
// arrives through UpdateDraws. Model, scheme, step bar and windows are reached through the
// StepPanes() hooks, which may be unset and are tested before each call. Initialize creates the
// views.
constexpr double kH = TreatStepChartGeometry::kHeight;

// The chart's y (up) of a point of a view H high (y down).
double ChartY(double y) { return kH - y; }

TreatStepPane* ActiveStepPane()
{
    QvPane* pane = StepPanes().activePane ? StepPanes().activePane() : nullptr;
    return pane && pane->GetID() == 8 ? qobject_cast<TreatStepPane*>(pane) : nullptr;
}

} // namespace

// ---- Chart view

DrawInfoPane::DrawInfoPane(TreatStepPane& pane, QWidget* parent) : QWidget(parent), m_pane(pane) {}

int DrawInfoPane::GetTotalStep() const
{
    // Without a model the answer is 0 even if there is a scheme, the same as BuildTreatStepChart
    // leaves it, so Draw and refreshTotalStep agree on the count.
    if (!StepPanes().model || !StepPanes().model())
        return 0;
    return TreatStepTotalStep(StepPanes().scheme ? StepPanes().scheme() : nullptr);
}

void DrawInfoPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter);
}

void DrawInfoPane::Draw(QPainter& painter)
{
    QvModel* model = StepPanes().model ? StepPanes().model() : nullptr;
    QvScheme* scheme = StepPanes().scheme ? StepPanes().scheme() : nullptr;
    m_data = BuildTreatStepChart(model, scheme);
    if (!model || !scheme)
        return;
    m_arrLost = m_data.lost;
    if (m_data.totalStep != m_pane.chartGeometry().totalStep()) {
        // Steps were added under the pane: lay out again after this pass.
        QPointer<TreatStepPane> pane(&m_pane);
        // Having the pane as the timer's context drops the call if the pane goes first. Several
        // paints may queue several calls; after the first, refreshTotalStep finds the count equal
        // and returns.
        QTimer::singleShot(0, &m_pane, [pane] {
            if (pane)
                pane->refreshTotalStep();
        });
    }
    const TreatStepChartGeometry& g = m_pane.chartGeometry();
    ShapeDrawer& d = ShapeDrawer::sharedInstance();
    d.initContext(&painter, height());
    // The order sets what lies on top: grey bands, then bars, then icons, then the grid and
    // numbers.
    for (int row : m_data.lost)
        d.drawGrayRectanle(g.missingRow(row));
    for (const TreatStepRecord& r : m_data.moving)
        if (TreatStepRowInvalid(m_data.moving, r.row))
            d.drawBlueRectangle(g.barRect(r.first, r.row));
    for (const TreatStepRecord& r : m_data.exceed)
        d.drawBlackRectanle(g.barRect(r.first, r.row));
    for (int row : m_data.lost)
        d.drawIcon(1, g.lostIcon(row));
    for (const TreatStepRecord& r : m_data.paste)
        d.drawIcon(3, g.pasteIcon(r.first, r.row));
    for (const TreatStepRecord& r : m_data.abrade)
        d.drawIcon(4, g.abradeIcon(r.last, r.row));

    // Grid and labels.
    d.drawLine({0, kH - 30}, {g.contentWidth(), kH - 30});
    const std::vector<int> labelled = g.labelledSteps();
    for (int s : labelled) {
        const double x = TreatStepChartGeometry::kLeft + g.cellWidth() / 2 + s * g.cellWidth();
        // Each line has two parts of 468, which is 26 rows of 18, and leaves out the 18 between
        // the jaws.
        d.drawLine({x, kH - 48}, {x, kH - 516});
        d.drawLine({x, kH - 534}, {x, kH - 1002});
    }
    for (std::size_t r = 0; r < kTreatStepChartRows.size(); ++r)
        d.drawNum(kTreatStepChartRows[r], g.rowNumber(int(r)));
    for (std::size_t i = 0; i < labelled.size(); ++i)
        d.drawNum(labelled[i], g.headerLabel(labelled[i], int(i)));
    d.drawSection(g.legendOrigin());
    // Both views use the same drawer, and the painter is a local of paintEvent, so the drawer is
    // reset before that painter goes.
    d.initContext(nullptr, 0);
}

void DrawInfoPane::mousePressEvent(QMouseEvent* event)
{
    m_nCurStep = m_pane.chartGeometry().hitStep(event->position().x(), width());
}

// ---- Selection view

DrawSelectPane::DrawSelectPane(TreatStepPane& pane, DrawInfoPane& chart, QWidget* parent)
    : QWidget(parent), m_pane(pane), m_chart(chart)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void DrawSelectPane::UpdateDraws(int step)
{
    // The step bar is not told, unlike after a click, and m_bSelect stays as it was: while it is
    // false nothing is highlighted.
    m_nCurStep = step;
    update();
}

void DrawSelectPane::selectAt(const QPointF& point)
{
    m_bSelect = true;
    const TreatStepChartGeometry& g = m_pane.chartGeometry();
    const int step = g.hitStep(point.x(), width());
    TreatStepPane* active = ActiveStepPane();
    const std::vector<int>& lost = (active ? active->GetDrawPane() : &m_chart)->GetArrLost();
    const int row = g.hitRow(ChartY(point.y()), lost);
    // The check against N is needed because hitStep can answer N + 1: with N = 10 at width 18 the
    // view is 223 wide, and x = 213 gives 198 / 18 = 11.
    if (step == -1 || row == 0 || step > g.totalStep()) {
        m_bSelect = false;
        return;
    }
    m_nCurStep = step;
    // Holds a row as hitRow answers it, -1 for the first, and not an FDI number; paintEvent
    // converts it with fdiOfIndex.
    m_nCurFDI = row;
    update();
    // Comes after step and row are stored, so whatever the bar does in reply meets the new
    // selection.
    UpdateStep();
}

void DrawSelectPane::UpdateStep()
{
    if (RVStepBarPort* bar = StepPanes().stepBar ? StepPanes().stepBar() : nullptr)
        bar->didSelectStep(m_nCurStep, true);
}

void DrawSelectPane::mousePressEvent(QMouseEvent* event) { selectAt(event->position()); }

void DrawSelectPane::paintEvent(QPaintEvent*)
{
    if (!m_bSelect)
        return;
    QPainter painter(this);
    const TreatStepChartGeometry& g = m_pane.chartGeometry();
    ShapeDrawer& d = ShapeDrawer::sharedInstance();
    d.initContext(&painter, height());
    d.drawYellowRectanle(g.selectColumn(m_nCurStep));
    const int row = m_nCurFDI < 0 ? 0 : m_nCurFDI;
    d.drawYellowHighRectanle(g.selectCell(m_nCurStep, row));
    d.drawHighNum(TreatStepChartGeometry::fdiOfIndex(row), g.selectNumber(row));
    if (const std::optional<QRectF> label = g.selectStepLabel(m_nCurStep))
        d.drawHighNum(m_nCurStep, *label);
    d.initContext(nullptr, 0);
}

// ---- Pane

TreatStepPane::TreatStepPane(QWidget* parent) : QvPane(parent) {}

bool TreatStepPane::Initialize()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);

    m_conView = new QWidget;
    m_conView->setAutoFillBackground(true);
    m_conView->setPalette(palette);
    m_drawView = new DrawInfoPane(*this, m_conView);
    // As a child of the chart view it is painted over the chart and receives the clicks first.
    m_selectView = new DrawSelectPane(*this, *m_drawView, m_drawView);
    // Needs m_drawView for the step count, and must be set before UpdateLocation takes the content
    // width from it.
    m_geometry = TreatStepChartGeometry(m_drawView->GetTotalStep(), TreatStepChartGeometry::kMinCellWidth);
    m_bFullScreen = false;

    m_scrollView = new QScrollArea(this);
    // m_conView was made without a parent; the scroll area owns it from here on.
    m_scrollView->setWidget(m_conView);
    // The container keeps the size UpdateLocation gives it; otherwise the scroll area would resize
    // it itself.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollView->setGeometry(rect());
    QPalette grey = m_scrollView->palette();
    grey.setColor(QPalette::Window, platform::kSystemGrey);
    m_scrollView->setPalette(grey);
    m_scrollView->setAutoFillBackground(true);
    UpdateLocation();
    return true;
}

void TreatStepPane::OnSizeCallback(const QRect& rect)
{
    setGeometry(rect);
    if (m_bFullScreen) {
        m_geometry = TreatStepChartGeometry(
            m_geometry.totalStep(), TreatStepChartGeometry::cellWidthFor(rect.width(), m_geometry.totalStep(), true));
        if (StepPanes().updateTabBarPane)
            StepPanes().updateTabBarPane(rect);
    }
    UpdateLocation();
}

void TreatStepPane::resizeEvent(QResizeEvent* event)
{
    QvPane::resizeEvent(event);
    // The test covers a resize that comes before Initialize has made the views; UpdateLocation
    // tests m_conView for the same reason.
    if (m_scrollView)
        m_scrollView->setGeometry(rect());
    updateCellWidth();
    UpdateLocation();
}

void TreatStepPane::updateCellWidth()
{
    const int width = TreatStepChartGeometry::cellWidthFor(this->width(), m_geometry.totalStep(), m_bFullScreen);
    m_geometry = TreatStepChartGeometry(m_geometry.totalStep(), width);
    if (m_bFullScreen && StepPanes().updateTabBarPane)
        StepPanes().updateTabBarPane(QWidget::geometry());
}

void TreatStepPane::UpdateLocation()
{
    if (!m_conView)
        return;
    const int width = int(m_geometry.contentWidth());
    // A pane taller than the chart gets a container of its own height, so the background fills the
    // rest. The chart view stays 1002 high, because its y values are counted from that height.
    const int height = std::max(this->height(), int(kH));
    m_conView->resize(width, height);
    // The chart sits at the container's top; the selection view covers it.
    m_drawView->setGeometry(0, 0, width, int(kH));
    m_selectView->setGeometry(0, 0, width, int(kH));
    m_drawView->update();
    m_selectView->update();
}

void TreatStepPane::refreshTotalStep()
{
    if (!m_drawView)
        return;
    const int total = m_drawView->GetTotalStep();
    // This also ends the cycle of paint, timer, refresh and repaint once the counts agree.
    if (total == m_geometry.totalStep())
        return;
    // The new count goes in first, since updateCellWidth reads it back from m_geometry to work out
    // the width.
    m_geometry = TreatStepChartGeometry(total, m_geometry.cellWidth());
    updateCellWidth();
    UpdateLocation();
}

void TreatStepPane::UpdateDraws(int step)
{
    // Done first, so that the selection is drawn with the geometry of the current step count.
    refreshTotalStep();
    if (m_selectView)
        m_selectView->UpdateDraws(step);
}

void TreatStepPane::UpdateSize(bool fullScreen)
{
    // Set before updateCellWidth, which reads it: a pane 925 wide with N = 99 gets columns of 9 in
    // full screen and of 18 otherwise.
    m_bFullScreen = fullScreen;
    updateCellWidth();
    UpdateLocation();
}

TreatStepPane* DrawSelectPane::GetStepPane() const { return ActiveStepPane(); }

QWidget* TreatStepPane::GetMainView() const { return StepPanes().mainWindow ? StepPanes().mainWindow() : nullptr; }
