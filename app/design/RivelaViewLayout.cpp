// SPDX-License-Identifier: GPL-3.0-or-later
// The 3-D view's own layout: its views for its size, the view-direction bar over them,
// the caption along its bottom and the revision's compare bar. The views are framed in
// what the bars, the compare bar's controls and the caption leave.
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
// too narrow for its one line takes it in two, never under bracket positioning's side
// views or cut by the side pane.
void RivelaView::placeCaption()
{
    const int width = std::max(1, std::min(m_captionLineWidth, m_subToolBarSpan - 10));
    const int height = width < m_captionLineWidth ? std::max(20, m_bottomLabel->heightForWidth(width)) : 20;
    m_bottomLabel->setGeometry(5, this->height() - 5 - height, width, height);
}

// Over the whole view, its controls kept between the view-direction bar and the caption.
void RivelaView::placeCompareView()
{
    if (!m_compareView)
        return;
    m_compareView->setGeometry(rect());
    const int below = m_subToolBarWidget && m_subToolBarWidget->isVisibleTo(this)
                          ? m_subToolBarWidget->geometry().bottom() + 1
                          : 0;
    m_compareView->setContentsMargins(0, below, 0, std::max(0, height() - m_bottomLabel->y()));
}

QRect RivelaView::compareControls() const
{
    if (!m_compareView || !m_compareView->isVisibleTo(this))
        return {};
    return m_compareView->mask().boundingRect().translated(m_compareView->pos());
}

void RivelaView::keepViewsClearOf(const QRect& block, bool fromBottom)
{
    QvViewManager* views = QvViewManager::Instance();
    const double ratio = devicePixelRatioF();
    const auto left = static_cast<std::int32_t>(std::floor(block.x() * ratio));
    const auto right = static_cast<std::int32_t>(std::ceil((block.x() + block.width()) * ratio));
    // Its lower and upper edges with y up, as the views have them.
    const auto below = views->m_height - static_cast<std::int32_t>(std::ceil((block.y() + block.height()) * ratio));
    const auto above = views->m_height - static_cast<std::int32_t>(std::floor(block.y() * ratio));
    for (QvView* view : views->GetViews()) {
        std::int32_t vp[4];
        view->GetViewport(vp);
        if (vp[0] >= right || vp[0] + vp[2] <= left || vp[1] >= above || vp[1] + vp[3] <= below)
            continue;
        // A view with no room left keeps a line at its edge.
        const std::int32_t top = vp[1] + vp[3];
        if (fromBottom)
            view->SetRect({vp[0], std::min(above, top - 1)}, vp[2], std::max(1, top - above));
        else
            view->SetRect(view->GetOrigin(), vp[2], std::max(1, below - vp[1]));
    }
}

void RivelaView::layoutViews()
{
    if (!m_bRenderReady)
        return;
    QvViewManager* views = QvViewManager::Instance();
    const std::vector<std::array<std::int32_t, 4>> before = viewports();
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
        keepViewsClearOf(m_subToolBarWidget->geometry(), false);
    // The revision's buttons and switches along the bottom: the views under them begin above them.
    if (const QRect controls = compareControls(); !controls.isEmpty())
        keepViewsClearOf(controls, true);
    m_laidViewports = viewports();
    if (m_laidViewports != before)
        update();
}

std::vector<std::array<std::int32_t, 4>> RivelaView::viewports()
{
    std::vector<std::array<std::int32_t, 4>> out;
    for (const QvView* view : QvViewManager::Instance()->GetViews()) {
        std::array<std::int32_t, 4> vp{};
        view->GetViewport(vp.data());
        out.push_back(vp);
    }
    return out;
}

void RivelaView::reposToolBtns()
{
    if (const auto above = m_above.lock())
        above->reposAboveBtns();
}
