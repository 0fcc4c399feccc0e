// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket handle's editing with the mouse: selection by double click, the gizmo's
// drag and release, the context menu's addition and deletion, and undo.
#include "app/panes/BracketHandleParts.h"

#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketPlacement.h"
#include "core/geometry/QvIdentity4.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvMeshElements.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTransform.h"

#include <QCursor>
#include <QMenu>
#include <QOpenGLWidget>

using namespace brackethandle;

namespace {

// The rigid motion carrying frame a onto frame b.
QvMatrix MotionTo(const QvFrame& a, const QvFrame& b)
{
    // The returned matrix is owned here and freed on return. When there is none the identity
    // stands in, so the caller's bracket stays where it is.
    std::unique_ptr<QvMatrix> m(a.GetTransformTo(b));
    return m ? *m : QvIdentity4();
}

// Applies only the upper 3x3 part, for directions, which must not be shifted. With M a pure move
// by (5, 0, 0), the direction (0, 0, 1) stays (0, 0, 1), where a point would become (5, 0, 1).
QvVector Rotate3(const QvMatrix& M, const QvVector& v)
{
    return QvVector(M[0][0] * v[0] + M[0][1] * v[1] + M[0][2] * v[2], M[1][0] * v[0] + M[1][1] * v[1] + M[1][2] * v[2],
                    M[2][0] * v[0] + M[2][1] * v[1] + M[2][2] * v[2]);
}

} // namespace

// ---- Selection and side views

void RVBracketDesignHandle::clearSelect()
{
    dropSelection();
    if (m_menu) {
        // Deleted by the event loop later, not at once, because the menu may still be in the
        // middle of emitting its action's signal.
        m_menu->deleteLater();
        m_menu = nullptr;
    }
}

// Clears the selected flags while the pointers are still set, then the pointers. The menu is left
// alone; clearSelect deals with that as well.
void RVBracketDesignHandle::dropSelection()
{
    if (m_pAuxTransform)
        m_pAuxTransform->SetVisible(false);
    if (m_pSelBracket)
        m_pSelBracket->SetSelected(false);
    if (m_pSelTooth)
        m_pSelTooth->SetSelected(false);
    m_pSelTooth = nullptr;
    m_pSelBracket = nullptr;
    m_pMouseVtx = nullptr;
}

// Drops the old selection first, so a selected tooth and a selected bracket never both remain
// after this call. Null simply deselects.
void RVBracketDesignHandle::selectBracket(QvBracket* bracket)
{
    dropSelection();
    m_pSelBracket = bracket;
    if (!bracket)
        return;
    if (m_pAuxTransform) {
        m_pAuxTransform->SetFrame(WorldFrame(*bracket));
        m_pAuxTransform->SetVisible(true);
    }
    bracket->SetSelected(true);
}

void RVBracketDesignHandle::selectTooth(QvTooth* tooth)
{
    dropSelection();
    m_pSelTooth = tooth;
}

// The selected tooth comes first, then the selected bracket's tooth; null when neither gives one.
QvTooth* RVBracketDesignHandle::focusTooth() const
{
    if (m_pSelTooth)
        return m_pSelTooth;
    return m_pSelBracket ? m_pSelBracket->m_pTooth : nullptr;
}

// ---- Mouse

void RVBracketDesignHandle::OnLButtonDblClkCallback(const QvGDIPoint& p)
{
    if (m_pAuxTransform)
        m_pAuxTransform->SetVisible(false);
    makeViewCurrent();
    QvRenderStatus* status = &BracketEnv().renderStatus();
    QvOpenGLSelect* selector = status->GetSelector();
    QvModel* model = qvModel();
    selector->SetModel(model);
    QvObject* picked = selector->Pick(p).m_pObject;
    auto* bracket = dynamic_cast<QvBracket*>(picked);
    if (bracket) {
        selectBracket(bracket);
    } else {
        // No bracket was hit, so a second pick looks for a vertex and the tooth is found through
        // the mesh that owns it. The mask is shared render state and is put back right after the
        // pick.
        const std::uint32_t saved = status->m_pickMask;
        status->m_pickMask = kVertexMask;
        QvVertex* vertex = selector->Pick(p).m_pVertex;
        status->m_pickMask = saved;
        auto* tooth = vertex && model ? dynamic_cast<QvTooth*>(model->FindMeshOfVertex(vertex)) : nullptr;
        // A miss gives a null tooth, which clears the selection.
        selectTooth(tooth);
    }
    updateView();
}

// Runs once per grab, before the bracket moves, so one undo takes back the whole drag. m_oldFrame
// starts as the gizmo's frame and gives dragBracketTo the Y axis to hold on to.
void RVBracketDesignHandle::beginBracketGrab()
{
    if (!m_pSelBracket || !editableCopy())
        return;
    m_oldFrame = m_pAuxTransform ? m_pAuxTransform->m_curFrame : WorldFrame(*m_pSelBracket);
    addUndoData(std::make_unique<RVBracketUndoData>(m_pSelBracket, m_pSelTooth,
                                                    [this, alive = std::weak_ptr<int>(m_alive)](const QvBracket* b,
                                                                                                 QvTooth* t) {
                                                        if (alive.lock())
                                                            undoBracket(b, t);
                                                    }));
}

// The selected tooth's end markers are tried before the gizmo. A hit on one ends the press here
// even when the drag could not begin, so the gizmo behind it is not grabbed.
void RVBracketDesignHandle::LButtonDownCallback(const QvGDIPoint& p)
{
    if (m_pSelTooth) {
        for (int end = 0; end < 2; ++end) {
            QvAuxPoint* marker = markerOf(m_pSelTooth, end);
            if (marker && marker->HitTest(p.x, p.y)) {
                // Only a drag that began holds the view's drags.
                if (beginFaccDrag(end))
                    BracketEnv().renderStatus().GetAuxRender()->m_pHoverObject = marker;
                return;
            }
        }
    }
    // Reset on every press that reaches the gizmo, so that a release without a grab moves nothing.
    m_grabbed = -1;
    if (m_pSelBracket && editableCopy() && m_pAuxTransform && m_pAuxTransform->PickHandle(p.x, p.y)) {
        m_grabbed = m_pAuxTransform->m_dragHandle;
        beginBracketGrab();
    }
}

void RVBracketDesignHandle::DragingCallback(const QvGDIPoint& p)
{
    if (m_bDrag) {
        makeViewCurrent();
        QvRenderStatus* status = &BracketEnv().renderStatus();
        QvOpenGLSelect* selector = status->GetSelector();
        const std::uint32_t saved = status->m_pickMask;
        status->m_pickMask = kVertexMask;
        selector->SetModel(qvModel());
        QvVertex* vertex = selector->Pick(p).m_pVertex;
        status->m_pickMask = saved;
        QvModel* model = qvModel();
        // Only vertices of the selected tooth move the end; over another tooth or empty space the
        // marker waits at its last place.
        if (vertex && model && model->FindMeshOfVertex(vertex) == m_pSelTooth) {
            QvVector dir = status->GetRender()->GetPickRay(p).GetDirection();
            dir.Normalize();
            dragFaccTo(vertex, dir);
        }
        return;
    }
    // Handle 4 can be grabbed but does not drag the bracket; dragBracketTo turns it away as well.
    if (!m_pSelBracket || !m_pAuxTransform || m_grabbed < 0 || m_grabbed == 4)
        return;
    (void)m_pAuxTransform->GetDragMatrix(BracketEnv().renderStatus().m_lastMousePoint, p, false);
    // The frame is read after GetDragMatrix has run; the matrix that call returns is not used.
    dragBracketTo(m_grabbed, m_pAuxTransform->m_curFrame);
}

// Handles 0 and 2 slide the bracket over the tooth: N is projected onto the surface and its axes
// are rebuilt from the normal there. The other accepted handles use N as given. N is a copy, so
// the caller's frame is untouched.
void RVBracketDesignHandle::dragBracketTo(int handle, QvFrame N)
{
    QvBracket* bracket = m_pSelBracket;
    if (!bracket || !bracket->m_pTooth || handle < 0 || handle == 4 || !editableCopy())
        return;
    QvTooth* tooth = bracket->m_pTooth;
    const QvMatrix M = getMatrix(tooth);
    if (handle == 0 || handle == 2) {
        QvPoint hit;
        QvVector down = N.m_dirZ * -1.0;
        // The line runs from the dragged centre against the frame's Z axis, towards the tooth.
        const int face = getIntersectFaceByLine(QvLine(N.m_centre, down), *tooth, M, hit);
        if (face < 0) {
            // With no face under the line the bracket keeps its place, and the gizmo returns to it
            // instead of floating off the tooth.
            if (m_pAuxTransform)
                m_pAuxTransform->SetFrame(WorldFrame(*bracket));
            return;
        }
        QvMatrix inverse = M;
        if (!inverse.Invert())
            return;
        const double radius = bracket->m_pGeo ? bracket->m_pGeo->m_params[0] : 1.0;
        // The hit is in world coordinates but the mesh is in the tooth's, so the point goes in
        // through the inverse and the mean normal comes back out through Rotate3.
        QvVector n = Rotate3(M, CalMeanNormalByMesh(*tooth, face, inverse * hit, radius));
        n.Normalize();
        // Takes the part along n out of the previous Y axis, so the bracket tilts with the surface
        // without spinning about the normal. With Y = (0, 1, 0) and n = (0, 0.6, 0.8) the dot is
        // 0.6, leaving (0, 0.64, -0.48), or (0, 0.8, -0.6) at unit length; X then comes out as (1,
        // 0, 0).
        QvVector y = m_oldFrame.m_dirY - n * m_oldFrame.m_dirY.Dot(n);
        y.Normalize();
        QvVector x = y.Cross(n);
        x.Normalize();
        // The centre is lifted off the surface along the normal: a hit at (1, 2, 3) with n = (0,
        // 0, 1) and a convexity of 0.5 gives (1, 2, 3.5).
        N.m_centre = hit + n * convexityOf(bracket);
        N.SetAxes(x, y);
    }
    // The motion is measured between world frames, so it is applied on the left of the bracket's
    // matrix.
    bracket->m_matrix = MotionTo(WorldFrame(*bracket), N) * bracket->m_matrix;
    if (m_pAuxTransform)
        m_pAuxTransform->SetFrame(N);
    // The next step takes its Y axis from here, so the orientation carries on from step to step.
    m_oldFrame = N;
    setBracketPlacement(bracket);
    updateGridDataWidthFdi(tooth->GetFdi(), true);
}

void RVBracketDesignHandle::releaseBracket(int handle)
{
    QvBracket* bracket = m_pSelBracket;
    if (!bracket || !bracket->m_pTooth || handle < 0 || !editableCopy())
        return;
    QvTooth* tooth = bracket->m_pTooth;
    const QvMatrix M = getMatrix(tooth);
    (void)autoAdjustBracket(*bracket, *tooth, M, handle < QvAuxTransform::kFirstRing);
    // Read again from the bracket, since the adjustment may have moved it away from the last
    // dragged frame.
    m_oldFrame = WorldFrame(*bracket);
    double convexity = 0.0;
    // The height is stored only when it could be measured; otherwise the bracket's former entry
    // stays.
    if (calCurrentConvexityByTooth(*tooth, M, m_oldFrame, convexity))
        m_bra2Height[bracket] = convexity;
    if (m_pAuxTransform)
        m_pAuxTransform->SetFrame(m_oldFrame);
    setBracketPlacement(bracket);
    updateGridDataWidthFdi(tooth->GetFdi(), false);
    m_bCommit = false;
}

void RVBracketDesignHandle::LButtonUpCallback(const QvGDIPoint&)
{
    // An end marker's drag is finished first and alone; the gizmo has no part in it.
    if (m_bDrag) {
        endFaccDrag();
        return;
    }
    if (!curScheme())
        return;
    if (m_pSelBracket && m_grabbed >= 0)
        releaseBracket(m_grabbed);
    m_grabbed = -1;
    if (m_pAuxTransform)
        m_pAuxTransform->PickHandle(-1, -1);
}

// ---- Context menu

void RVBracketDesignHandle::rightMouseDownCallback(const QvGDIPoint&)
{
    if (m_menu) {
        m_menu->deleteLater();
        m_menu = nullptr;
    }
}

void RVBracketDesignHandle::rightMouseUpCallback(const QvGDIPoint& p)
{
    // Drops a menu still open from an earlier click, so the handle holds one at most.
    rightMouseDownCallback(p);
    makeViewCurrent();
    QvRenderStatus* status = &BracketEnv().renderStatus();
    QvOpenGLSelect* selector = status->GetSelector();
    selector->SetModel(qvModel());
    const std::uint32_t saved = status->m_pickMask;
    // The one item the menu offers: the label and what choosing it does. Without a copy
    // to edit there is nothing to offer.
    QString item;
    void (RVBracketDesignHandle::*choose)() = nullptr;
    QvScheme* copy = editableCopy();
    if (copy && m_pSelBracket) {
        // Deletion is offered only when the click lands on the selected bracket itself, not on
        // another one.
        status->m_pickMask = kBracketMask;
        if (selector->Pick(p).m_pObject == m_pSelBracket) {
            item = QStringLiteral("删除");
            choose = &RVBracketDesignHandle::deleteBracketAction;
        }
    } else if (copy && m_pSelTooth && !(HasBrackets(copy) && copy->m_pBracketList->FindBracket(m_pSelTooth))) {
        // Addition is offered only for a selected tooth that has no bracket yet, and only when the
        // click lands on that tooth.
        status->m_pickMask = kToothMask;
        if (selector->Pick(p).m_pObject == m_pSelTooth) {
            item = QStringLiteral("添加");
            choose = &RVBracketDesignHandle::addBracketAction;
        }
    }
    // Restored before the early return, so the narrowed mask does not outlast this click.
    status->m_pickMask = saved;
    if (!choose)
        return;
    QWidget* view = BracketEnv().view ? BracketEnv().view() : nullptr;
    m_menu = new QMenu(view);
    m_menu->setObjectName(QStringLiteral("bracketMenu"));
    QAction* action = m_menu->addAction(item);
    // With the menu as context object the connection ends when the menu is destroyed. choose is
    // captured by value because the local is gone by the time the action fires.
    QObject::connect(action, &QAction::triggered, m_menu, [this, choose] { (this->*choose)(); });
    // popup returns at once, so the menu is kept in m_menu and deleted on a later click or action.
    m_menu->popup(QCursor::pos());
}

void RVBracketDesignHandle::addBracketAction()
{
    rightMouseDownCallback({});
    QvTooth* tooth = m_pSelTooth;
    if (!tooth || !editableCopy())
        return;
    // A record without a bracket stands for an addition: on undo it reaches undoBracket with a
    // null copy and the tooth, which removes the tooth's bracket.
    addUndoData(std::make_unique<RVBracketUndoData>(nullptr, tooth,
                                                    [this, alive = std::weak_ptr<int>(m_alive)](const QvBracket* b,
                                                                                                 QvTooth* t) {
                                                        if (alive.lock())
                                                            undoBracket(b, t);
                                                    }));
    addBracketWithTooth(tooth, true);
    m_bCommit = false;
    updateView();
    updateGridDataWidthFdi(tooth->GetFdi(), false);
    invalidate();
}

void RVBracketDesignHandle::deleteBracketAction()
{
    rightMouseDownCallback({});
    QvScheme* scheme = editableCopy();
    if (HasBrackets(scheme) && m_pSelBracket) {
        QvBracket* bracket = m_pSelBracket;
        // Read before the bracket leaves the list, because the grid is updated only after that; -1
        // when the bracket has no tooth.
        const int fdi = bracket->m_pTooth ? bracket->m_pTooth->GetFdi() : -1;
        // The record copies the bracket before it is removed and takes the tooth from it, so the
        // null tooth passed here is replaced.
        addUndoData(std::make_unique<RVBracketUndoData>(bracket, nullptr,
                                                        [this, alive = std::weak_ptr<int>(m_alive)](
                                                            const QvBracket* b, QvTooth* t) {
                                                            if (alive.lock())
                                                                undoBracket(b, t);
                                                        }));
        if (QvModel* model = qvModel())
            model->RemoveEntity(bracket->GetID(), false);
        BracketEnv().viewManager().ClearEntityMatrices(bracket);
        m_bra2Height.erase(bracket);
        // The list comes last: the model, the views and the height map are all cleared through the
        // bracket's pointer or ID first.
        scheme->m_pBracketList->RemoveBracket(bracket);
        m_pSelBracket = nullptr;
        if (m_pAuxTransform)
            m_pAuxTransform->SetVisible(false);
        updateView();
        updateGridDataWidthFdi(fdi, false);
        m_bCommit = false;
    }
    invalidate();
}

// ---- Undo

void RVBracketDesignHandle::addUndoData(std::unique_ptr<RVUndoData> data)
{
    RVHandle::addUndoData(std::move(data));
    enableUndoButtons();
}

// Without a copy to edit the records are kept, undone by nothing.
void RVBracketDesignHandle::undo()
{
    if (!editableCopy())
        return;
    RVHandle::undo();
    enableUndoButtons();
    invalidate();
}

void RVBracketDesignHandle::undoToIndex(std::int64_t n)
{
    if (!editableCopy())
        return;
    RVHandle::undoToIndex(n);
    invalidate();
}

void RVBracketDesignHandle::clearUndoData()
{
    RVHandle::clearUndoData();
    enableUndoButtons();
}

void RVBracketDesignHandle::resetAction()
{
    if (!editableCopy())
        return;
    // The records must be played back before they are cleared, or there would be nothing left to
    // return to the start with.
    undoToIndex(0);
    clearUndoData();
    updateGridDataWidthFdi(-1, true);
}

// What is present decides the case. A copy without a bracket rebuilds a deleted one, a bracket
// without a copy is an addition to remove, both together restore the earlier state, and neither
// does nothing.
void RVBracketDesignHandle::undoBracket(const QvBracket* copy, QvTooth* tooth)
{
    QvScheme* scheme = editableCopy();
    if (!HasBrackets(scheme))
        return;
    QvBracketList* list = scheme->m_pBracketList;
    // Looked up by tooth rather than by a stored pointer, since the bracket may have been deleted
    // and rebuilt as a new object after the record was made.
    QvBracket* b = tooth ? list->FindBracket(tooth) : nullptr;
    QvModel* model = qvModel();
    bool removed = false;
    if (!b && copy) {
        b = new QvBracket();
        b->CopyFrom(*copy);
        // The copy may have been taken while the bracket was selected, but the rebuilt one is not
        // the current selection.
        b->SetSelected(false);
        list->AddBracket(b);
        if (model)
            model->AddEntity(b);
        updateView();
    } else if (!b) {
        return;
    } else if (!copy) {
        if (model)
            model->RemoveEntity(b->GetID(), false);
        BracketEnv().viewManager().ClearEntityMatrices(b);
        m_bra2Height.erase(b);
        // The selection goes whichever bracket it was, and with it the highlight: the
        // gizmo is hidden below.
        if (m_pSelBracket)
            m_pSelBracket->SetSelected(false);
        m_pSelBracket = nullptr;
        list->RemoveBracket(b);
        b = nullptr;
        removed = true;
        updateView();
    } else {
        // The selection belongs to the present, not to the record, so it is kept across the copy.
        const bool selected = Selected(b);
        b->CopyFrom(*copy);
        b->SetSelected(selected);
    }
    if (!removed && b)
        setBracketPlacement(b);
    // Runs after the placement, so a bracket that is still selected gives the gizmo its restored
    // frame.
    if (m_pAuxTransform) {
        if (!m_pSelBracket)
            m_pAuxTransform->SetVisible(false);
        else
            m_pAuxTransform->SetFrame(WorldFrame(*m_pSelBracket));
    }
    if (tooth)
        updateGridDataWidthFdi(tooth->GetFdi(), true);
}
