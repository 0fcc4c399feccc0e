// SPDX-License-Identifier: GPL-3.0-or-later
// The 3-D view's own layout: its views for its size, the view-direction bar over them,
// the caption along its bottom and the revision's compare bar. The views frame the model
// in what the bars and the compare bar's controls leave.
#include "app/design/RivelaView.h"

#include "app/shell/panes/QvPane.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"

#include <QLabel>
#include <QRegion>

#include <algorithm>
#include <cmath>

void RivelaView::updateSize()
{
    const double scale = devicePixelRatioF();
    QvRenderStatus::Instance()->m_backingScale = scale;
    const int w = static_cast<int>(width() * scale);
    const int h = static_cast<int>(height() * scale);
    if (m_bRenderReady) {
        QvRenderStatus::Instance()->GetRender()->UpdateViewport(w, h);
        QvViewManager::Instance()->SetSize(w, h);
        layoutViews();
    }
    if (m_sectionPane)
        m_sectionPane->OnSizeCallback(QRect());
    reposToolBtns();
    reposSubToolBar();
}

int RivelaView::subToolBarSpan() const
{
    // Bracket positioning's side views take the right quarter: the bar stays over the main view.
    const QvOpenGLRender* render = m_bRenderReady ? QvRenderStatus::Instance()->GetRender() : nullptr;
    QvViewManager* views = QvViewManager::Instance();
    if (render && render->IsBracketLayout() && views->GetViewCount() == 4)
        if (const QvView* main = views->GetView(0)) {
            std::int32_t viewport[4];
            main->GetViewport(viewport);
            return std::min(width(), static_cast<int>(viewport[2] / devicePixelRatioF()));
        }
    return width();
}

void RivelaView::reposSubToolBar()
{
    m_subToolBarSpan = subToolBarSpan();
    placeCaption();
    if (!subToolBar()) {
        placeCompareView();
        return;
    }
    const QSize size = m_subToolBarWidget->sizeHint();
    // A view narrower than the bar: the bar takes that width and its buttons in rows.
    const int width = std::min(size.width(), std::max(1, m_subToolBarSpan));
    const int height = width < size.width() && m_subToolBarWidget->hasHeightForWidth()
                           ? m_subToolBarWidget->heightForWidth(width)
                           : size.height();
    m_subToolBarWidget->setGeometry(std::max(0, (m_subToolBarSpan - width) / 2), 10, width, height);
    placeCompareView();
    layoutViews();
}

// Along the bottom of the main view, as the view-direction bar is over its top: a view
// too narrow for its one line takes it in as few lines as fit, each no wider than they
// need (what is left beside it is room for the revision's controls), never under bracket
// positioning's side views or cut by the side pane.
void RivelaView::placeCaption()
{
    int width = std::max(1, std::min(m_captionLineWidth, m_subToolBarSpan - 10));
    int height = 20;
    if (width < m_captionLineWidth) {
        height = std::max(20, m_bottomLabel->heightForWidth(width));
        // The narrowest width that keeps the lines as few.
        int low = 1;
        while (low < width) {
            const int mid = (low + width) / 2;
            if (std::max(20, m_bottomLabel->heightForWidth(mid)) <= height)
                width = mid;
            else
                low = mid + 1;
        }
    }
    m_bottomLabel->setGeometry(5, this->height() - 5 - height, width, height);
}

// Over the whole view, its controls kept between the view-direction bar and the caption,
// or where neither the bar's last row nor the caption reaches: no teeth are drawn there.
void RivelaView::placeCompareView()
{
    if (!m_compareView)
        return;
    m_compareView->setGeometry(rect());
    const bool barShown = m_subToolBarWidget && m_subToolBarWidget->isVisibleTo(this);
    const int below = barShown ? m_subToolBarWidget->geometry().bottom() + 1 : 0;
    m_compareView->setContentsMargins(0, below, 0, std::max(0, height() - m_bottomLabel->y()));
    QList<QRect> spare;
    // A bar in rows is a block the views begin under: beside its last row lies nothing.
    if (barShown && m_subToolBarWidget->height() > m_subToolBarWidget->sizeHint().height()) {
        int rowTop = -1, rowRight = 0;
        for (const QWidget* button : m_subToolBarWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!button->isVisibleTo(m_subToolBarWidget))
                continue;
            if (button->y() > rowTop)
                rowTop = button->y(), rowRight = button->geometry().right();
            else if (button->y() == rowTop)
                rowRight = std::max(rowRight, button->geometry().right());
        }
        if (rowTop >= 0)
            spare << QRect(m_subToolBarWidget->mapTo(this, QPoint(rowRight + 1, rowTop)),
                           QPoint(width() - 1, below - 1));
    }
    const QRect caption = m_bottomLabel->geometry();
    spare << QRect(QPoint(caption.right() + 1, caption.top()), QPoint(width() - 1, caption.bottom()));
    m_compareView->setProperty("spareRoom", QVariant::fromValue(spare));
}

QRegion RivelaView::compareControls() const
{
    if (!m_compareView || !m_compareView->isVisibleTo(this))
        return {};
    QRegion controls = m_compareView->mask().translated(m_compareView->pos());
    // The caption's text floats over the view's bottom as the controls do.
    if (m_bottomLabel->isVisibleTo(this))
        controls += m_bottomLabel->geometry();
    return controls;
}

void RivelaView::keepViewsBelow(const QRect& block)
{
    QvViewManager* views = QvViewManager::Instance();
    const double ratio = devicePixelRatioF();
    const auto left = static_cast<std::int32_t>(std::floor(block.x() * ratio));
    const auto right = static_cast<std::int32_t>(std::ceil((block.x() + block.width()) * ratio));
    // Its lower edge with y up, as the views have it.
    const auto below = views->m_height - static_cast<std::int32_t>(std::ceil((block.y() + block.height()) * ratio));
    for (QvView* view : views->GetViews()) {
        std::int32_t vp[4];
        view->GetViewport(vp);
        if (vp[0] >= right || vp[0] + vp[2] <= left || vp[1] + vp[3] <= below)
            continue;
        // A view with no room left keeps a line at its edge.
        view->SetRect(view->GetOrigin(), vp[2], std::max(1, below - vp[1]));
    }
}

namespace {

// The teeth at the zoom a case opens with (the model's box diagonal 2.25 units long) lie,
// in the directions the view bar gives, within this middle share of the square the view
// frames them in (about 0.62 wide and 0.35 high from the front); the rest is margin.
constexpr double kModelShare = 0.75;
// Upward the arch takes less of it: what a control may not cover is lower than wide.
constexpr double kModelHeightShare = 0.45;

struct Box {
    double left, bottom, right, top;
    bool Meets(const Box& o) const { return left < o.right && o.left < right && bottom < o.top && o.bottom < top; }
};

// The square, as large as there is room for, that a view frames its model in: inside
// the viewport, its middle (where the model lies) clear of every control, as near the
// viewport's centre as that allows. Device pixels, y up.
Box FramingSquare(const Box& viewport, const std::vector<Box>& controls)
{
    const double cx = (viewport.left + viewport.right) / 2, cy = (viewport.bottom + viewport.top) / 2;
    const double largest = std::min(viewport.right - viewport.left, viewport.top - viewport.bottom);
    // Where a square of that side can lie with its middle clear, the centre nearest the
    // viewport's: the viewport's centre, or one at which the middle's edge meets a
    // control's or the square's meets the viewport's.
    const auto Place = [&](double side, double& x, double& y) {
        const double half = side / 2, middleX = side * kModelShare / 2, middleY = side * kModelHeightShare / 2;
        const auto Candidates = [&](double lo, double hi, double centre, bool alongX) {
            std::vector<double> out{std::clamp(centre, lo, hi), lo, hi};
            const double middle = alongX ? middleX : middleY;
            for (const Box& c : controls) {
                const double edges[] = {(alongX ? c.left : c.bottom) - middle, (alongX ? c.right : c.top) + middle};
                for (const double edge : edges)
                    if (edge >= lo && edge <= hi)
                        out.push_back(edge);
            }
            return out;
        };
        const std::vector<double> xs = Candidates(viewport.left + half, viewport.right - half, cx, true);
        const std::vector<double> ys = Candidates(viewport.bottom + half, viewport.top - half, cy, false);
        double best = -1;
        for (const double px : xs)
            for (const double py : ys) {
                const Box mid{px - middleX, py - middleY, px + middleX, py + middleY};
                if (std::any_of(controls.begin(), controls.end(), [&](const Box& c) { return c.Meets(mid); }))
                    continue;
                const double d = std::hypot(px - cx, py - cy);
                if (best < 0 || d < best) {
                    best = d;
                    x = px;
                    y = py;
                }
            }
        return best >= 0;
    };
    double x = cx, y = cy;
    double low = 0, high = largest;
    if (!Place(high, x, y)) {
        // A side that fits, halved towards the largest (a pixel is close enough).
        while (high - low > 1) {
            const double side = (low + high) / 2;
            double px = cx, py = cy;
            if (Place(side, px, py))
                low = side;
            else
                high = side;
        }
        high = std::max(1.0, low);
        if (!Place(high, x, y))
            x = cx, y = cy;
    }
    return {x - high / 2, y - high / 2, x + high / 2, y + high / 2};
}

} // namespace

void RivelaView::frameViewsClearOf(const QRegion& controls)
{
    QvViewManager* views = QvViewManager::Instance();
    const double ratio = devicePixelRatioF();
    std::vector<Box> boxes;
    for (const QRect& r : controls)
        boxes.push_back({r.x() * ratio, views->m_height - (r.y() + r.height()) * ratio, (r.x() + r.width()) * ratio,
                         views->m_height - r.y() * ratio});
    for (QvView* view : views->GetViews()) {
        std::int32_t vp[4];
        view->GetViewport(vp);
        const Box viewport{double(vp[0]), double(vp[1]), double(vp[0] + vp[2]), double(vp[1] + vp[3])};
        std::vector<Box> over;
        for (const Box& b : boxes)
            if (b.Meets(viewport))
                over.push_back(b);
        if (over.empty() || vp[2] <= 0 || vp[3] <= 0)
            continue;
        const Box square = FramingSquare(viewport, over);
        const auto left = static_cast<std::int32_t>(std::lround(square.left));
        const auto bottom = static_cast<std::int32_t>(std::lround(square.bottom));
        const auto side = static_cast<std::int32_t>(std::lround(square.right - square.left));
        view->SetFit(QvGDIPoint(left, bottom), side, side);
    }
}

void RivelaView::layoutViews()
{
    if (!m_bRenderReady)
        return;
    QvViewManager* views = QvViewManager::Instance();
    const std::vector<std::array<std::int32_t, 4>> before = viewports();
    const std::vector<std::array<std::int32_t, 4>> fitsBefore = fits();
    if (views->GetViewCount() < 2)
        views->FitSingleView();
    else
        views->LayoutViews();
    // A view narrower than the view-direction bar's row takes the bar in rows, a block
    // over the top of the view (bracket positioning's main view at a small window would
    // have half its model under it): the views under such a bar end below it, and the
    // model is framed in what the bar leaves. A bar of one row floats over the view's top
    // margin as ever.
    if (m_subToolBarWidget && m_subToolBarWidget->isVisibleTo(this)
        && m_subToolBarWidget->height() > m_subToolBarWidget->sizeHint().height())
        keepViewsBelow(m_subToolBarWidget->geometry());
    // The revision's buttons and switches float over the views as the plan draws them:
    // each view keeps its room and frames the teeth where neither they nor the
    // view-direction bar lie.
    if (QRegion controls = compareControls(); !controls.isEmpty()) {
        if (m_subToolBarWidget && m_subToolBarWidget->isVisibleTo(this))
            controls += m_subToolBarWidget->geometry();
        frameViewsClearOf(controls);
    }
    m_laidViewports = viewports();
    if (m_laidViewports != before || fits() != fitsBefore)
        update();
}

namespace {

// Each view's rectangle as get gives it.
std::vector<std::array<std::int32_t, 4>> EachView(void (QvView::*get)(std::int32_t[4]) const)
{
    std::vector<std::array<std::int32_t, 4>> out;
    for (const QvView* view : QvViewManager::Instance()->GetViews()) {
        std::array<std::int32_t, 4> rect{};
        (view->*get)(rect.data());
        out.push_back(rect);
    }
    return out;
}

} // namespace

std::vector<std::array<std::int32_t, 4>> RivelaView::viewports()
{
    return EachView(&QvView::GetViewport);
}

std::vector<std::array<std::int32_t, 4>> RivelaView::fits()
{
    return EachView(&QvView::GetFit);
}

void RivelaView::reposToolBtns()
{
    if (const auto above = m_above.lock())
        above->reposAboveBtns();
}
