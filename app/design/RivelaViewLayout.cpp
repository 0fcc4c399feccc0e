// SPDX-License-Identifier: GPL-3.0-or-later
// The 3-D view's own layout: its views for its size, the view-direction bar over them,
// the caption along its bottom and the revision's compare bar. The views frame the model
// in what the bars and the compare bar's controls leave.
#include "app/design/RivelaView.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMViewHandle.h"
#include "app/shell/panes/QvPane.h"
#include "core/model/QvModel.h"
#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothBase.h"
#include "core/render/QvCamera.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"

#include <QEvent>
#include <QLabel>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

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

// Kept between the teeth and a control, logical pixels.
constexpr double kClearance = 4;
// A frame in the view's middle at least this share of the largest one slid anywhere is
// taken; a smaller one is too small to work on, and the frame slides only as far as it
// must for this share.
constexpr double kCentredEnough = 0.75;

struct Box {
    double left, bottom, right, top;
    bool Meets(const Box& o) const { return left < o.right && o.left < right && bottom < o.top && o.bottom < top; }
};

// The square a view frames its teeth in: its centre and side. Device pixels, y up.
struct Frame {
    double x, y, side;
};

// Where the view frames the teeth that reach so far about the square's centre (shares of
// its side) with controls floating over it: nowhere else than the whole viewport (no
// frame) while its plain framing leaves them clear. Else the largest frame whose teeth lie
// clear of them, the teeth's middle in the viewport's across and moved up or down only as
// far as the controls ask; where that is too small, one that slides sideways only as far
// as needed. Never larger than the plain framing. Device pixels, y up; the controls
// already widened by the clearance.
std::optional<Frame> FrameTeeth(const Box& viewport, const std::vector<Box>& controls, const RivelaView::TeethReach& reach)
{
    const double cx = (viewport.left + viewport.right) / 2, cy = (viewport.bottom + viewport.top) / 2;
    const double full = std::min(viewport.right - viewport.left, viewport.top - viewport.bottom);
    // A hair past an edge, so that teeth touching a control's edge meet none.
    constexpr double kHair = 1e-6;
    const auto Clear = [&](double x, double y, double side) {
        const Box teeth{x - reach.left * side, y - reach.below * side, x + reach.right * side, y + reach.above * side};
        return teeth.left >= viewport.left - kHair && teeth.right <= viewport.right + kHair
               && teeth.bottom >= viewport.bottom - kHair && teeth.top <= viewport.top + kHair
               && std::none_of(controls.begin(), controls.end(), [&](const Box& c) { return c.Meets(teeth); });
    };
    if (Clear(cx, cy, full))
        return std::nullopt;
    // The centre for teeth of that side nearest the one that puts them in the viewport's
    // middle, sideways first: that one itself, or one where the teeth's edge meets a
    // control's or the viewport's.
    const auto Nearest = [&](double side, bool centred, Frame& out) {
        const double left = reach.left * side, right = reach.right * side;
        const double below = reach.below * side, above = reach.above * side;
        const double middleX = cx - (right - left) / 2, middleY = cy - (above - below) / 2;
        // lower: how far the teeth reach below (left of) their centre, upper above (right of) it.
        const auto Candidates = [&](double lo, double hi, double middle, double lower, double upper, bool alongX) {
            if (lo > hi)
                return std::vector<double>{};
            std::vector<double> at{std::clamp(middle, lo, hi), lo, hi};
            for (const Box& c : controls)
                for (const double edge : {(alongX ? c.left : c.bottom) - upper - kHair,
                                          (alongX ? c.right : c.top) + lower + kHair})
                    if (edge >= lo && edge <= hi)
                        at.push_back(edge);
            return at;
        };
        const std::vector<double> xs =
            centred ? std::vector<double>{middleX}
                    : Candidates(viewport.left + left, viewport.right - right, middleX, left, right, true);
        const std::vector<double> ys = Candidates(viewport.bottom + below, viewport.top - above, middleY, below, above, false);
        bool found = false;
        for (const double x : xs)
            for (const double y : ys) {
                const bool nearer = !found || std::abs(x - middleX) < std::abs(out.x - middleX)
                                    || (std::abs(x - middleX) == std::abs(out.x - middleX)
                                        && std::abs(y - middleY) < std::abs(out.y - middleY));
                if (nearer && Clear(x, y, side)) {
                    out = {x, y, side};
                    found = true;
                }
            }
        return found;
    };
    // The largest side with room, to half a pixel: teeth that fit at a side fit at any
    // smaller one about the same centre.
    const auto Largest = [&](bool centred, Frame& out) {
        if (!Nearest(1, centred, out))
            return false;
        double low = 1, high = full;
        while (high - low > 0.5) {
            const double side = (low + high) / 2;
            Frame at{};
            if (Nearest(side, centred, at)) {
                low = side;
                out = at;
            } else {
                high = side;
            }
        }
        return true;
    };
    Frame anywhere{};
    if (!Largest(false, anywhere))
        return std::nullopt; // no room at all: the controls cover the view
    Frame middle{};
    if (Largest(true, middle) && middle.side >= kCentredEnough * anywhere.side)
        return middle;
    Frame slid = anywhere;
    Nearest(kCentredEnough * anywhere.side, false, slid);
    return slid;
}

// The upper-left 3 x 3 of a rotation, row by row; zeros for a matrix too small.
std::array<double, 9> TurnOf(const QvView& view)
{
    std::array<double, 9> turn{};
    const QvMatrix& r = view.GetTransform().m_rotation;
    if (r.Rows() >= 3 && r.Cols() >= 3)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                turn[3 * i + j] = r[i][j];
    return turn;
}

// a x b, both column-major 4 x 4.
void Compose(const double a[16], const double b[16], double out[16])
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = sum;
        }
}

} // namespace

void RivelaView::measureTeeth()
{
    m_measuredTeeth.clear();
    m_teethShownKey = teethShownKey();
    QvModel* model = getModel();
    const QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
    if (!model || !render)
        return;
    std::vector<QvEntity*> entities;
    model->GetAllEntities(entities);
    const bool perspective = render->GetCamera() && !render->GetCamera()->IsOrthographic();
    for (const QvView* view : QvViewManager::Instance()->GetViews()) {
        MeasuredTeeth measured;
        measured.view = view->GetID();
        measured.turn = TurnOf(*view);
        // The view as the view bar's fit leaves it: turned as it is.
        QvView fitted;
        fitted.CopyNavigation(*view);
        if (QvTransform fit; RVDMViewHandle::fitTransform(*view, fit))
            fitted.GetTransform() = fit;
        double modelView[16];
        render->GetViewModelView(&fitted, modelView);
        double left = INFINITY, right = -INFINITY, below = INFINITY, above = -INFINITY;
        const QvViewDrawInfo* info = view->GetDrawInfo();
        for (QvEntity* entity : entities) {
            auto* tooth = dynamic_cast<QvToothBase*>(entity);
            if (!tooth || (entity->m_state & 0x1001u) != 1u || info->IsEntityHidden(entity))
                continue;
            const QvMesh* meshes[2] = {tooth, nullptr};
            if (const auto* real = dynamic_cast<const QvTooth*>(tooth); real && real->IsRootShown())
                meshes[1] = real->GetRoot();
            // As the renderer draws it: at each of its placements, or where it lies.
            std::vector<std::array<double, 16>> placed;
            if (const QvViewDrawInfo::MatrixMap* all = info->FindEntityMatrices(entity))
                for (const auto& [ghost, matrix] : *all) {
                    std::array<double, 16> m{};
                    matrix.ToGLMatrix(m.data());
                    Compose(modelView, m.data(), placed.emplace_back().data());
                }
            if (placed.empty())
                placed.emplace_back(std::to_array(modelView));
            for (const std::array<double, 16>& m : placed)
                for (const QvMesh* mesh : meshes) {
                    if (!mesh)
                        continue;
                    for (const QvVertex& vertex : mesh->m_vertices) {
                        if (vertex.m_state & kQvStateDeleted)
                            continue;
                        const QvPoint& p = vertex.m_point;
                        double x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
                        double y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
                        if (perspective) {
                            // The near plane at 1, the eye looking down -z.
                            const double z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
                            if (z >= -1e-9)
                                continue;
                            x /= -z;
                            y /= -z;
                        }
                        left = std::min(left, x);
                        right = std::max(right, x);
                        below = std::min(below, y);
                        above = std::max(above, y);
                    }
                }
        }
        // The unit square spans the frame's side: a unit is half of it.
        if (left < right && below < above) {
            measured.found = true;
            measured.reach = {-left / 2, right / 2, -below / 2, above / 2};
        }
        m_measuredTeeth.push_back(measured);
    }
}

std::size_t RivelaView::teethShownKey() const
{
    std::size_t key = 0;
    const auto Mix = [&key](std::size_t value) { key ^= value + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2); };
    const auto Of = [](const void* p) { return std::hash<const void*>{}(p); };
    QvModel* model = getModel();
    Mix(Of(model));
    Mix(RVDMViewHandle::fitCount());
    if (model)
        for (const std::vector<QvEntity*>* teeth : {&model->m_teeth, &model->m_virtualTeeth})
            for (const QvEntity* entity : *teeth) {
                const auto* tooth = dynamic_cast<const QvTooth*>(entity);
                Mix(Of(entity));
                Mix((entity->m_state & 0x1001u) | (tooth && tooth->IsRootShown() ? 2u : 0u));
            }
    for (const QvView* view : QvViewManager::Instance()->GetViews()) {
        const QvViewDrawInfo* info = view->GetDrawInfo();
        Mix(std::size_t(view->GetID()));
        Mix(std::size_t(info->GetStep()));
        Mix(Of(RVDMDrawStatus::shared().schemeWithViewId(view->GetID())));
        Mix(info->GetHiddenEntities().size());
        for (const QvEntity* hidden : info->GetHiddenEntities())
            Mix(Of(hidden));
    }
    return key;
}

void RivelaView::frameViewsClearOf(const QRegion& controls)
{
    QvViewManager* views = QvViewManager::Instance();
    // Measured again where what the views show changed, or a view turned.
    bool current = m_teethShownKey == teethShownKey() && m_measuredTeeth.size() == views->GetViewCount();
    for (std::size_t i = 0; current && i < m_measuredTeeth.size(); ++i)
        current = m_measuredTeeth[i].view == views->GetViews()[i]->GetID()
                  && m_measuredTeeth[i].turn == TurnOf(*views->GetViews()[i]);
    if (!current)
        measureTeeth();
    const double ratio = devicePixelRatioF();
    const double clearance = kClearance * ratio;
    std::vector<Box> boxes;
    for (const QRect& r : controls)
        boxes.push_back({r.x() * ratio - clearance, views->m_height - (r.y() + r.height()) * ratio - clearance,
                         (r.x() + r.width()) * ratio + clearance, views->m_height - r.y() * ratio + clearance});
    for (std::size_t i = 0; i < views->GetViewCount(); ++i) {
        QvView* view = views->GetViews()[i];
        std::int32_t vp[4];
        view->GetViewport(vp);
        if (vp[2] <= 0 || vp[3] <= 0 || i >= m_measuredTeeth.size() || !m_measuredTeeth[i].found)
            continue;
        const Box viewport{double(vp[0]), double(vp[1]), double(vp[0] + vp[2]), double(vp[1] + vp[3])};
        std::vector<Box> over;
        for (const Box& b : boxes)
            if (b.Meets(viewport))
                over.push_back(b);
        const std::optional<Frame> frame = FrameTeeth(viewport, over, m_measuredTeeth[i].reach);
        if (!frame)
            continue;
        const auto side = static_cast<std::int32_t>(std::lround(frame->side));
        view->SetFit(QvGDIPoint(static_cast<std::int32_t>(std::lround(frame->x - side / 2.0)),
                                static_cast<std::int32_t>(std::lround(frame->y - side / 2.0))),
                     side, side);
    }
}

void RivelaView::layoutViews()
{
    if (relayViews())
        update();
}

bool RivelaView::relayViews()
{
    if (!m_bRenderReady)
        return false;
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
    // The revision's buttons and switches float over the views as the plan draws them,
    // and so do the view-direction bar and the section's slider: each view keeps its room
    // and frames the teeth where none of them lies.
    if (QRegion controls = compareControls(); !controls.isEmpty()) {
        if (m_subToolBarWidget && m_subToolBarWidget->isVisibleTo(this))
            controls += m_subToolBarWidget->geometry();
        if (m_sectionPane && m_sectionPane->parentWidget() == this && m_sectionPane->isVisibleTo(this))
            controls += m_sectionPane->geometry();
        frameViewsClearOf(controls);
    }
    m_laidViewports = viewports();
    m_laidTeethKey = teethShownKey();
    return m_laidViewports != before || fits() != fitsBefore;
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

bool RivelaView::eventFilter(QObject* watched, QEvent* e)
{
    // Only the section's pane is watched. Taken as a pane while it is one: a pane going
    // away sends its last events as a bare widget.
    if (qobject_cast<QvPane*>(watched) && watched->parent() == this)
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: layoutViews(); break;
        default: break;
        }
    return QOpenGLWidget::eventFilter(watched, e);
}

void RivelaView::reposToolBtns()
{
    if (const auto above = m_above.lock())
        above->reposAboveBtns();
}
