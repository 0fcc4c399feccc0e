// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ModelMeasurePane.h"

#include "app/panes/StepPaneServices.h"
#include "core/model/QvModel.h"
#include "core/render/QvRenderStatus.h"

#include <QScrollArea>
#include <QEvent>
#include <QScrollBar>

// Builds five titled grids, stacks them in one vertically scrolling content widget and fills them
// with measures of the current model. Initialize makes the grids from label texts, puts them into
// the scroll view, lays them out and then measures. The texts in m_texts are the shared state:
// MakeGrid takes a grid's shape from them, the measuring rewrites them, and Show copies them into
// the cells. Size changes, whether of the pane or of the scroll view's viewport, end in
// UpdateLocation, which restacks the grids.
ModelMeasurePane::ModelMeasurePane(QWidget* parent) : QvPane(parent) { m_texts = ModelMeasureLabels(); }

// The first label row sets the column count, so the other rows must be at least as long: four rows
// led by a row of three give a 4 by 3 grid. Empty labels give a grid without cells.
GridTable* ModelMeasurePane::MakeGrid(ModelMeasureGrid which, const MeasureGridTexts& labels)
{
    const int rows = int(labels.size());
    const int cols = rows > 0 ? int(labels[0].size()) : 0;
    auto* grid = new GridTable(rows, cols, true, QRect(0, 0, 350, 300));
    grid->set_delegate(this);
    grid->SetGridSectionValue(QString::fromStdString(ModelMeasureTitles()[std::size_t(which)]), true);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            GridValue* cell = grid->GetGridValueAtRow(r, c);
            cell->val = labels[std::size_t(r)][std::size_t(c)];
            cell->bColor = which == kCrownGrid && IsShadedCrownRow(r);
        }
    grid->CreateGridTable();
    m_grids[std::size_t(which)] = grid;
    return grid;
}

void ModelMeasurePane::InitCrownShape() { MakeGrid(kCrownGrid, m_texts.crown); }
void ModelMeasurePane::InitDentalBolton() { MakeGrid(kBoltonGrid, m_texts.bolton); }
void ModelMeasurePane::InitDentalWidth() { MakeGrid(kWidthGrid, m_texts.width); }
void ModelMeasurePane::InitDentalSPEE() { MakeGrid(kSpeeGrid, m_texts.spee); }
void ModelMeasurePane::InitDentalMidLineDervDist() { MakeGrid(kMidlineGrid, m_texts.midline); }

bool ModelMeasurePane::Initialize()
{
    m_conView = new QWidget;
    m_conView->setAutoFillBackground(true);
    QPalette white = m_conView->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_conView->setPalette(white);
    m_texts = ModelMeasureLabels();
    InitCrownShape();
    InitDentalBolton();
    InitDentalWidth();
    InitDentalSPEE();
    InitDentalMidLineDervDist();
    // The grids are created without a parent; from here the content widget owns them. This loop
    // uses the pointers unchecked, so all five grids must have been made before it.
    for (int i = kMidlineGrid; i >= kCrownGrid; --i)
        m_grids[std::size_t(i)]->setParent(m_conView);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setAutoFillBackground(true);
    m_scrollView->setPalette(white);
    m_scrollView->viewport()->setAutoFillBackground(true);
    m_scrollView->viewport()->setPalette(white);
    m_scrollView->setWidgetResizable(false);
    // The grids are as wide as what the pane shows: a sideways bar would have nothing to scroll to.
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A permanent bar keeps the viewport's width independent of the content's height; otherwise a
    // bar appearing would narrow the grids and start another layout.
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollView->setWidget(m_conView);
    // The visible area settles only when the pane is laid out: follow it.
    m_scrollView->viewport()->installEventFilter(this);
    m_scrollView->setGeometry(rect());
    UpdateLocation();
    InitData();
    StepPanes().renderStatus().m_pickMask = 8;
    return true;
}

// Only the cell texts change, so shading set by MakeGrid stays. The texts may not have more rows
// or columns than the labels the grid was made from.
void ModelMeasurePane::Show(ModelMeasureGrid which, const MeasureGridTexts& texts)
{
    GridTable* grid = m_grids[std::size_t(which)];
    if (!grid)
        return;
    for (std::size_t r = 0; r < texts.size(); ++r)
        for (std::size_t c = 0; c < texts[r].size(); ++c)
            grid->GetGridValueAtRow(int(r), int(c))->val = texts[r][c];
    grid->Reload();
}

// Without a model the grids keep what they showed before, after Initialize the bare labels. The
// scheme may be null and is passed on as such.
void ModelMeasurePane::InitData()
{
    QvModel* model = StepPanes().model ? StepPanes().model() : nullptr;
    if (!model)
        return;
    MeasureModelAtStepZero(*model, StepPanes().scheme ? StepPanes().scheme() : nullptr, m_texts);
    Show(kCrownGrid, m_texts.crown);
    Show(kBoltonGrid, m_texts.bolton);
    Show(kWidthGrid, m_texts.width);
    Show(kSpeeGrid, m_texts.spee);
    Show(kMidlineGrid, m_texts.midline);
}

void ModelMeasurePane::UpdateLocation()
{
    if (!m_conView || !m_scrollView)
        return;
    // The grids take the visible width, so only the pane's height ever scrolls.
    const int width = m_scrollView->viewport()->width();
    const int height = m_scrollView->viewport()->height();
    // The width is set before the grids are measured, with the old height kept until the layout
    // has given the new one.
    m_conView->resize(width, m_conView->height());
    // Starts at zero, so a grid not yet made enters the layout with no height.
    std::array<int, kModelMeasureGrids> heights{};
    for (int i = 0; i < kModelMeasureGrids; ++i)
        if (GridTable* grid = m_grids[std::size_t(i)]) {
            grid->UpdateSize();
            heights[std::size_t(i)] = grid->height();
        }
    const ModelMeasureLayout layout = LayoutModelMeasure(height, heights);
    m_conView->resize(width, layout.contentHeight);
    for (int i = 0; i < kModelMeasureGrids; ++i)
        if (GridTable* grid = m_grids[std::size_t(i)])
            grid->move(0, layout.top[std::size_t(i)]);
}

void ModelMeasurePane::OnSizeCallback(const QRect& rect)
{
    setGeometry(rect);
    // Needed even after setGeometry, since an unchanged rectangle brings no resize event.
    UpdateLocation();
}

bool ModelMeasurePane::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport already has its new size when this event arrives, so the layout can read it;
    // the event then goes on to the base class.
    if (m_scrollView && watched == m_scrollView->viewport() && event->type() == QEvent::Resize)
        UpdateLocation();
    return QvPane::eventFilter(watched, event);
}

void ModelMeasurePane::resizeEvent(QResizeEvent* event)
{
    QvPane::resizeEvent(event);
    // A resize can come before Initialize has created the scroll view.
    if (m_scrollView)
        m_scrollView->setGeometry(rect());
    UpdateLocation();
}
