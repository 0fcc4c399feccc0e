// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ClinicalInfoPane.h"

#include "app/panes/ClinicalInfoFDIView.h"
#include "app/panes/ClinicalInfoGathering.h"
#include "app/panes/ClinicalOtherInfoView.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/SystemColours.h"
#include "app/shell/widgets/ImageStrips.h"
#include "app/shell/widgets/RVLabel.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <array>

// Builds the sheet as a scrolled column of pictures, legends, charts and a table, fills it from
// the current scheme and stacks it. Initialize makes the scroll view, then its content widget,
// then the blocks, and gathers the data last, because each stage uses what the one before it made.
// A resize or a contentChanged signal from a chart or the table leads back to layoutBlocks, which
// measures the blocks that follow their content, has LayoutClinicalSheet compute the rectangles
// and hands them out by position. The order of those rectangles and of the view list there must
// therefore stay the same.
const QString ClinicalInfoPane::kAttachLegend = QStringLiteral(
    "1.图示采用FDI牙位记录法。\n"
    "2.利用附件模板粘结附件后，再佩戴矫治器。\n"
    "3.举例说明：2(+)/20(-)表示佩戴第2步矫治器前，用第2步附件模板粘结附件；佩戴第20步矫治器后、佩戴21步矫治器前，磨除该附件。\n"
    "4.如果附件脱落，可用前一副矫治器作为模板重新粘结附件，特殊情况请联系Belvista。");

const QString ClinicalInfoPane::kIprLegend = QStringLiteral(
    "1.图示采用FDI牙位记录法。\n"
    "2.邻面去釉需要使用专用的去釉工具，并用间隙测量尺准确测量间隙。\n"
    "3.如果去釉牙位邻接关系不佳，请在近远中的外形突点区域去釉。\n"
    "4.举例说明：0.5mm，表示在第5步前去釉0.5mm。");

// ---- Pictures

ClinicalImageView::ClinicalImageView(const QString& name, QWidget* parent) : QWidget(parent)
{
    const QList<QImage> images = widgets::imagesWithNamed(name, 1);
    // If no picture is found, m_image stays null and paintEvent draws nothing.
    if (!images.isEmpty())
        m_image = images.front();
}

void ClinicalImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the widget without keeping proportions, so the rectangles in
    // LayoutClinicalSheet decide whether a picture looks distorted.
    painter.drawImage(QRectF(rect()), m_image);
}

// ---- Layout

ClinicalSheetBlocks LayoutClinicalSheet(int W, const std::array<int, 6>& h, int visibleHeight)
{
    ClinicalSheetBlocks out;
    std::vector<QRect>& r = out.rects;
    // y is the top of the next block; after each one it grows by the block's height plus the gap.
    // The first title covers 24 to 56, so its legend starts at 80.
    int y = 24;
    r.emplace_back(0, y, 342, 32); // attachment title
    y += 32 + 24;
    r.emplace_back(0, y, W, h[0]); // its legend
    y += h[0] + 24;
    r.emplace_back(0, y, W, h[1]); // attachment chart
    y += h[1] + 24;
    r.emplace_back(0, y, 342, 32); // free-attachment title
    y += 32 + 24;
    r.emplace_back(0, y, W, h[2]); // free-attachment chart
    // No gap is added here, so the white strip joins straight on to the chart.
    y += h[2];
    // The legend picture: 0.6 of the width, 11 : 2, 20 inside the right edge, on a
    // white strip as high as it.
    const int legendWidth = int(0.6 * W);
    // Multiplied before dividing, as 2 / 11 alone is 0 in integers. For W = 1000 the picture is
    // 600 wide, 600 * 2 / 11 = 109 high, and starts at x = 1000 - 20 - 600 = 380.
    const int legendHeight = legendWidth * 2 / 11;
    // Strip and picture share one y, which moves on once for both.
    r.emplace_back(0, y, W, legendHeight);
    r.emplace_back(W - 20 - legendWidth, y, legendWidth, legendHeight);
    y += legendHeight + 24;
    r.emplace_back(0, y, 342, 32); // IPR title
    y += 32 + 24;
    r.emplace_back(0, y, W, h[3]); // its legend
    y += h[3] + 24;
    r.emplace_back(0, y, W, h[4]); // IPR chart
    y += h[4] + 24;
    r.emplace_back(0, y, 342, 26); // remarks title
    y += 26 + 20;
    // Inset by 5 on both sides; layoutBlocks asks the table for its height at the same W - 10.
    r.emplace_back(5, y, W - 10, h[5]); // remarks table
    y += h[5] + 50;
    // Not less than the visible height, so a short sheet still covers the viewport with its own
    // background.
    out.contentHeight = std::max(y, visibleHeight);
    return out;
}

// ---- Pane

ClinicalInfoPane::ClinicalInfoPane(QWidget* parent) : QvPane(parent) {}

bool ClinicalInfoPane::Initialize()
{
    InitScrollView();
    InitConView();
    addConView();
    InitData();
    return true;
}

void ClinicalInfoPane::InitScrollView()
{
    m_scrollView = new QScrollArea(this);
    m_scrollView->setGeometry(rect());
    // The content widget keeps the size layoutBlocks gives it instead of being fitted to the
    // viewport.
    m_scrollView->setWidgetResizable(false);
    // The sheet is as wide as what the pane shows: a sideways bar would have nothing to scroll to.
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A bar that is permanently there keeps the usable width independent of the content's height;
    // otherwise a taller sheet could bring in the bar, narrow the legends and change the height
    // again.
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    QPalette palette = m_scrollView->palette();
    palette.setColor(QPalette::Window, platform::kSystemGrey);
    m_scrollView->setPalette(palette);
    m_scrollView->setAutoFillBackground(true);
}

void ClinicalInfoPane::InitConView()
{
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    m_conView = new QWidget;
    m_conView->setAutoFillBackground(true);
    QPalette palette = m_conView->palette();
    palette.setColor(QPalette::Window, kBackground);
    m_conView->setPalette(palette);
    m_scrollView->setWidget(m_conView);
}

void ClinicalInfoPane::addConView()
{
    auto white = [](QWidget* view) {
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, Qt::white);
        view->setPalette(palette);
    };
    auto legend = [&](const QString& text) {
        auto* label = new RVLabel(m_conView);
        label->setNumberOfLines(0);
        label->setBackgroundColor(Qt::white);
        label->setString(text);
        // Held at both sides with a height of 1 to start from, which the label sets to its text's.
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        label->addConstraint(RVLayoutConstraint::Left, 0);
        label->addConstraint(RVLayoutConstraint::Right, 0);
        label->addConstraint(RVLayoutConstraint::Height, 1);
        return label;
    };
    m_attachInfoImageView = new ClinicalImageView(QStringLiteral("attachinfo"), m_conView);
    m_attachInfoTextView = legend(kAttachLegend);
    m_attachInfoView = new ClinicalInfoFDIView(m_conView);
    m_freeAttachInfoImageView = new ClinicalImageView(QStringLiteral("attachFreeinfo"), m_conView);
    m_freeAttachInfoView = new ClinicalInfoFDIView(m_conView);
    m_freeAttachInfoView->showAttInfocommView = true;
    // Made before the legend picture: siblings stack in order of creation, so the picture lies on
    // top of the strip.
    m_legendStrip = new QWidget(m_conView);
    white(m_legendStrip);
    m_legendImageView = new ClinicalImageView(QStringLiteral("attInfocomm"), m_conView);
    m_iprInfoImageView = new ClinicalImageView(QStringLiteral("iprinfo"), m_conView);
    m_iprInfoTextView = legend(kIprLegend);
    m_iprInfoView = new ClinicalInfoFDIView(m_conView);
    m_otherInfoImageView = new ClinicalImageView(QStringLiteral("otherinfo"), m_conView);
    // The last view made. layoutBlocks tests this pointer to know that all the others exist too.
    m_otherInfoView = new ClinicalOtherInfoView(m_conView);
    for (ClinicalInfoFDIView* chart : {m_attachInfoView, m_freeAttachInfoView, m_iprInfoView})
        connect(chart, &ClinicalInfoFDIView::contentChanged, this, &ClinicalInfoPane::layoutBlocks);
    connect(m_otherInfoView, &ClinicalOtherInfoView::contentChanged, this, &ClinicalInfoPane::layoutBlocks);
    // Gives the empty blocks a first geometry before InitData fills them.
    layoutBlocks();
}

void ClinicalInfoPane::InitData()
{
    // The service may be unset; the null scheme that results makes the four calls below return
    // without touching their views.
    QvScheme* scheme = StepPanes().scheme ? StepPanes().scheme() : nullptr;
    InitAttachInfo(scheme);
    InitFreeAttachInfo(scheme);
    initIPRInfo(scheme);
    initOtherInfo(scheme);
}

void ClinicalInfoPane::InitAttachInfo(QvScheme* scheme)
{
    if (!scheme || !m_attachInfoView)
        return;
    m_attachInfoView->setValidFdi(ClinicalValidFdi(scheme));
    m_attachInfoView->setAttachInfos(GatherClinicalAttachInfo(scheme, false));
}

void ClinicalInfoPane::InitFreeAttachInfo(QvScheme* scheme)
{
    if (!scheme || !m_freeAttachInfoView)
        return;
    m_freeAttachInfoView->setValidFdi(ClinicalValidFdi(scheme));
    m_freeAttachInfoView->setAttachInfos(GatherClinicalAttachInfo(scheme, true));
}

void ClinicalInfoPane::initIPRInfo(QvScheme* scheme)
{
    if (!scheme || !m_iprInfoView)
        return;
    m_iprInfoView->setValidFdi(ClinicalValidFdi(scheme));
    m_iprInfoView->setIprInfos(GatherClinicalIprInfo(scheme));
}

void ClinicalInfoPane::initOtherInfo(QvScheme* scheme)
{
    if (!scheme || !m_otherInfoView)
        return;
    std::optional<ClinicalRemarks> remarks = GatherClinicalRemarks(scheme);
    // Hiding the table does not take it out of the column: layoutBlocks still asks for its height
    // and places it.
    m_otherInfoView->setHidden(!remarks);
    if (remarks)
        m_otherInfoView->setDatas(std::move(*remarks));
}

void ClinicalInfoPane::resizeEvent(QResizeEvent* event)
{
    QvPane::resizeEvent(event);
    // A resize can arrive before Initialize has made the scroll view; layoutBlocks has its own
    // check for that.
    if (m_scrollView)
        m_scrollView->setGeometry(rect());
    layoutBlocks();
}

void ClinicalInfoPane::layoutBlocks()
{
    // m_laying stops re-entry: resizing the views below may bring a signal or an event back here
    // while the rectangles are still being applied.
    if (!m_conView || !m_otherInfoView || m_laying)
        return;
    m_laying = true;
    // The content is as wide as what the scroll view shows beside its vertical scroll bar,
    // so that nothing lies under the bar or past the pane's edge: the notes wrap within it.
    // Read from the scroll view's size, which a hidden pane has already.
    const int W = std::max(0, m_scrollView->maximumViewportSize().width());
    // The legends wrap again at every width.
    for (RVLabel* legend : {m_attachInfoTextView, m_iprInfoTextView}) {
        // The new width has to be set before the label works out its height again, and this loop
        // has to finish before the heights are read below.
        legend->resize(W, legend->height());
        legend->invalidateIntrinsicContentSize();
        legend->updateConstraintsIfNeeded();
    }
    // The order is that of h[0] to h[5] in LayoutClinicalSheet; swapping two entries would give
    // blocks each other's height.
    const std::array<int, 6> heights = {
        m_attachInfoTextView->height(),           m_attachInfoView->fittedHeight(W),
        m_freeAttachInfoView->fittedHeight(W),    m_iprInfoTextView->height(),
        m_iprInfoView->fittedHeight(W),           m_otherInfoView->fittedHeight(W - 10)};
    const int visible = m_scrollView->viewport()->height();
    const ClinicalSheetBlocks blocks = LayoutClinicalSheet(W, heights, visible);
    // Twelve views for the twelve rectangles, in the same order. The loop below runs over the
    // rectangles, so a block added to the layout needs its view at the same place here.
    QWidget* const views[] = {m_attachInfoImageView, m_attachInfoTextView, m_attachInfoView,   m_freeAttachInfoImageView,
                              m_freeAttachInfoView,  m_legendStrip,        m_legendImageView,  m_iprInfoImageView,
                              m_iprInfoTextView,     m_iprInfoView,        m_otherInfoImageView, m_otherInfoView};
    for (std::size_t i = 0; i < blocks.rects.size(); ++i)
        views[i]->setGeometry(blocks.rects[i]);
    m_conView->resize(W, blocks.contentHeight);
    m_laying = false;
}
