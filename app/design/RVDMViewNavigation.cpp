// SPDX-License-Identifier: GPL-3.0-or-later
// Navigation of the views: trackball and constrained rotation with re-centring, moves,
// zoom within the document's limits, the case's predefined orientations and fitting.
#include "app/design/RVDMViewHandle.h"

#include "app/design/RivelaDoc.h"
#include "core/base/QvObject.h"
#include "core/base/QvTypeCodes.h"
#include "core/design/QvBracket.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvMatrix.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/QvViewOrient.h"

#include <atomic>
#include <vector>

namespace {

// One value for all views, not one per view: viewShowOrient sets it once a frame is found, even
// when there is no view to turn.
std::atomic<int> g_viewOrient{kQvOrientFront};
std::atomic<int> g_rotateType{kRVRotateFree};

QvViewManager& Views() { return *QvViewManager::Instance(); }
QvView* ResolveView(QvView* view) { return view ? view : Views().GetActiveView(); }
QvOpenGLRender& Render() { return *QvRenderStatus::Instance()->GetRender(); }
QvVector AsVector(const QvPoint& p) { return p - QvPoint(); }

bool Shown(const QvEntity* entity) { return (entity->m_state & kQvStateShown) != 0; }
bool Deleted(const QvEntity* entity) { return (entity->m_state & kQvStateDeleted) != 0; }

// The centre of what the view shows keeps its place on the screen after a turn.
void Recentre(QvView* view, const QvPoint& centre)
{
    // The shift is the gap between the centre and the point its window position unprojects to; it
    // is applied as a move, so the turn itself is kept.
    const QvPoint window = Render().ProjectToWindow(centre);
    const QvPoint moved = Render().UnProjectByViewTransform(window);
    Views().TranslateView(view, moved - centre);
}

// Turns the view by twice the angle from a to b, about the axis perpendicular to both: vectors 10
// degrees apart turn it by 20.
void Turn(QvView* view, const QvVector& a, const QvVector& b)
{
    const double angle = a.Angle(b);
    const QvVector axis = a.Cross(b);
    Views().RotateView(view, QvMatrix(axis, 2.0 * angle));
}

// Shared by the two constrained rotations. Each trackball point loses its part along the
// direction, so both vectors lie in the plane across it and their cross product can only point
// along that axis. With direction (0, 1, 0), the point (0.3, 0.4, 0.8) becomes (0.3, 0, 0.8).
void RotateAbout(QvView* view, const QvGDIPoint& point, const QvVector& direction)
{
    view = ResolveView(view);
    if (!view || !RVDMViewHandle::getModel())
        return;
    const QvPoint centre = RVDMViewHandle::calRotateBox(view).GetCentre();
    const QvLine line(QvPoint(), direction);
    const QvPoint a = Render().MapToTrackball(QvRenderStatus::Instance()->m_lastMousePoint);
    const QvPoint b = Render().MapToTrackball(point);
    Turn(view, a - line.ClosestPoint(a), b - line.ClosestPoint(b));
    Recentre(view, centre);
}

} // namespace

void RVDMViewHandle::setViewOrient(int orientation) { g_viewOrient = orientation; }
int RVDMViewHandle::viewOrient() { return g_viewOrient; }
void RVDMViewHandle::setViewRotateType(int type) { g_rotateType = type; }
int RVDMViewHandle::viewRotateType() { return g_rotateType; }

// The rotations and viewTranslate measure from m_lastMousePoint and never set it here; the caller
// has to advance it between mouse moves, or each call applies the whole drag again.
void RVDMViewHandle::viewRotate(QvView* view, const QvGDIPoint& point)
{
    switch (viewRotateType()) {
    case kRVRotateFree:
        viewRotateNormal(view, point);
        break;
    // The names cross over: the enum names the axis, the method the direction of the drag, so
    // turning about the vertical axis goes to viewRotateHorizontal.
    case kRVRotateAboutVertical:
        viewRotateHorizontal(view, point);
        break;
    case kRVRotateAboutHorizontal:
        viewRotateVertical(view, point);
        break;
    default:
        break;
    }
}

void RVDMViewHandle::viewRotateNormal(QvView* view, const QvGDIPoint& point)
{
    view = ResolveView(view);
    if (!view)
        return;
    const QvVector a = AsVector(Render().MapToTrackball(QvRenderStatus::Instance()->m_lastMousePoint));
    const QvVector b = AsVector(Render().MapToTrackball(point));
    Turn(view, a, b);
    // The box comes from the entities' own boxes and not from the view's transform, so it can be
    // taken after the turn.
    Recentre(view, calRotateBox(view).GetCentre());
}

void RVDMViewHandle::viewRotateHorizontal(QvView* view, const QvGDIPoint& point)
{
    RotateAbout(view, point, QvVector(0.0, 1.0, 0.0));
}

void RVDMViewHandle::viewRotateVertical(QvView* view, const QvGDIPoint& point)
{
    RotateAbout(view, point, QvVector(1.0, 0.0, 0.0));
}

void RVDMViewHandle::viewTranslate(QvView* view, const QvGDIPoint& point)
{
    view = ResolveView(view);
    if (!view)
        return;
    // Both mouse points are unprojected with the same depth value, so their difference holds the
    // drag alone.
    const QvPoint from = Render().UnProjectInActiveView(QvRenderStatus::Instance()->m_lastMousePoint, 0.0);
    const QvPoint to = Render().UnProjectInActiveView(point, 0.0);
    Views().TranslateView(view, to - from);
}

void RVDMViewHandle::scaleView(QvView* view, double delta)
{
    view = ResolveView(view);
    const std::shared_ptr<RivelaDoc> document = currentDocument();
    if (!view || !document)
        return;
    // A delta of 1 gives the factor 1.05, a delta of -2 gives 0.9.
    const double d = 0.05 * delta;
    const double zoom = view->GetTransform().m_scale;
    // The limits are tested on the resulting zoom: at zoom 2.0 a delta of 1 asks about 2.1. A
    // refused step is dropped whole, not shortened to reach the limit.
    if (document->canScaleModelWithFactor(zoom + zoom * d))
        Views().ScaleView(view, 1.0 + d);
}

std::unique_ptr<QvFrame> RVDMViewHandle::getViewFrame(int orientation, bool horizontal)
{
    auto frame = std::make_unique<QvFrame>();
    if (!QvGetViewFrame(getModel(), orientation, horizontal, *frame))
        return nullptr;
    return frame;
}

void RVDMViewHandle::viewShowOrient(QvView* view, int orientation)
{
    // Fetched before anything changes, so an orientation without a frame leaves the stored
    // orientation, the view and the zoom alone.
    const std::unique_ptr<QvFrame> frame = getViewFrame(orientation, false);
    if (!frame)
        return;
    setViewOrient(orientation);
    view = ResolveView(view);
    if (view)
        Views().SetViewOrient(view, frame->m_centre, frame->m_dirX, frame->m_dirY);
    // Has to follow SetViewOrient: the fit replaces zoom and centre but keeps the rotation just
    // set. It refits every view, not only this one.
    viewZoomFit();
}

// The box whose centre the rotations hold in place. With neither a given nor an active view the
// hidden-set test is skipped; with nothing to show the default box is returned.
QvBBox RVDMViewHandle::calRotateBox(QvView* view)
{
    QvBBox box;
    view = ResolveView(view);
    QvModel* model = getModel();
    if (!model)
        return box;
    std::vector<QvEntity*> entities;
    model->GetAllEntities(entities);
    bool first = true;
    for (QvEntity* entity : entities) {
        if (!entity || !Shown(entity) || entity->GetType() == kQvTypeBracket)
            continue;
        if (view && view->GetDrawInfo()->IsEntityHidden(entity))
            continue;
        if (!entity->m_bbox.IsValid())
            continue;
        // The first box is copied, not merged, so the default box's own extents stay out of the
        // result.
        if (first)
            box = entity->m_bbox;
        else
            box.Merge(entity->m_bbox);
        first = false;
    }
    return box;
}

namespace {

// What the fit frames: every shown entity of the model, and with four views the chosen
// tooth (or the tooth of the chosen bracket) the side views show alone.
struct FitBoxes {
    // The selected box stays at its default until a chosen tooth is found, which FitOf detects
    // with IsValid.
    QvBBox all, selected;
    bool any = false;
};

FitBoxes FitBoxesOf(QvModel& model, std::size_t count)
{
    FitBoxes boxes;
    std::vector<QvEntity*> entities;
    model.GetAllEntities(entities);
    for (QvEntity* entity : entities) {
        if (!entity || !Shown(entity) || Deleted(entity))
            continue;
        if (!boxes.any)
            boxes.all = entity->m_bbox;
        else
            boxes.all.Merge(entity->m_bbox);
        boxes.any = true;
    }
    if (count == 4)
        for (QvEntity* entity : entities) {
            // With several chosen entities the last one in the model's order wins.
            if (!entity || !Shown(entity) || !(entity->m_state & kQvStateSelected))
                continue;
            if (entity->IsKindOf(kQvTypeBracket)) {
                // A chosen bracket is framed by its whole tooth; one without a tooth leaves the
                // box found so far.
                if (const auto* bracket = dynamic_cast<QvBracket*>(entity); bracket && bracket->m_pTooth)
                    boxes.selected = bracket->m_pTooth->m_bbox;
            } else if (entity->IsKindOf(kQvTypeTooth)) {
                boxes.selected = entity->m_bbox;
            }
        }
    return boxes;
}

// The zoom and centre the fit gives a view of that many; false where it leaves the view
// as it is (an empty model).
bool FitOf(const QvView& view, const FitBoxes& boxes, std::size_t count, QvTransform& transform)
{
    // For a diagonal of 50 the scale is 0.045 in a single view and 0.035 in several.
    const double k = count == 1 ? 2.25 : 1.75;
    const double diagonal = boxes.any ? boxes.all.GetDiagonal() : 0.0;
    // The view with ID 0 keeps framing the whole model. The others scale a tooth of diagonal 10 to
    // 0.2, or fall through to the whole model when no tooth is chosen.
    if (count == 4 && view.GetID() != 0 && boxes.selected.IsValid()) {
        transform.m_scale = 2.0 / boxes.selected.GetDiagonal();
        transform.m_translation = QvPoint() - boxes.selected.GetCentre();
        return true;
    }
    // Keeps the division below away from an empty or point-sized box; the transform is still
    // untouched here.
    if (diagonal < 1e-7)
        return false;
    transform.m_scale = k / diagonal;
    // The negated centre brings the middle of the box to the origin.
    transform.m_translation = QvPoint() - boxes.all.GetCentre();
    return true;
}

std::atomic<unsigned> g_fits{0};

} // namespace

void RVDMViewHandle::viewZoomFit()
{
    QvModel* model = getModel();
    if (!model)
        return;
    QvViewManager& views = Views();
    const std::size_t count = views.GetViewCount();
    const FitBoxes boxes = FitBoxesOf(*model, count);
    // Writes straight into each view's transform, so the result of FitOf is not needed.
    for (QvView* view : views.GetViews())
        FitOf(*view, boxes, count, view->GetTransform());
    // Counts every run with a model, even one that left all views as they were.
    ++g_fits;
}

bool RVDMViewHandle::fitTransform(const QvView& view, QvTransform& out)
{
    QvModel* model = getModel();
    if (!model)
        return false;
    const std::size_t count = Views().GetViewCount();
    // Filled first, so that out carries the view's rotation, and its zoom and centre too when
    // FitOf returns false.
    out = view.GetTransform();
    return FitOf(view, FitBoxesOf(*model, count), count, out);
}

unsigned RVDMViewHandle::fitCount() { return g_fits; }
