// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket handle's facial-axis curves: the tubes and end markers drawn per tooth,
// the drag of an end marker over the tooth and its undo.
#include "app/panes/BracketHandleParts.h"

#include "core/design/QvBracketPlacement.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxPipeLine.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTransform.h"

using namespace brackethandle;

namespace {

// Draws teeth's curves as tubes with a marker at either end, lets the user drag a marker over the
// tooth and takes the change back on undo. m_toothFaccAux maps the drawn objects to their teeth
// and feeds Draw, while m_markers finds a tooth's markers by end. A drag runs through
// beginFaccDrag, dragFaccTo and endFaccDrag: the first saves the curve for undo and sets the
// selected marker the other two work on. The reference curve stays in the tooth's own coordinates,
// so it passes through getMatrix before it is drawn.
class RVFaccUndoData : public RVUndoData {
public:
    using Block = std::function<void(const QvBSplineCurve*, QvTooth*)>;
    RVFaccUndoData(const QvBSplineCurve& curve, QvTooth* tooth, Block block)
        : m_curve(std::make_unique<QvBSplineCurve>(curve)), m_tooth(tooth), m_block(std::move(block))
    {
    }
    void undo() override
    {
        if (m_block)
            m_block(m_curve.get(), m_tooth);
    }

private:
    // The record owns a copy, so later drags that change the tooth's curve leave it as it was. The
    // block only borrows the pointer for the length of the call.
    std::unique_ptr<QvBSplineCurve> m_curve;
    QvTooth* m_tooth;
    Block m_block;
};

} // namespace

// ---- FACC objects

QvAuxPipeLine* RVBracketDesignHandle::createPipeLine(const QvTooth* tooth, const QvMatrix& M) const
{
    const QvBSplineCurve* curve = FaccCurveOf(tooth);
    if (!curve)
        return nullptr;
    auto* tube = new QvAuxPipeLine();
    tube->m_tubeStyle = 1;
    tube->m_clr = QvColor(112, 112, 222);
    // Only this local copy is moved by M; the tooth's own curve stays in the tooth's coordinates.
    QvBSplineCurve placed(*curve);
    placed.Transform(M);
    tube->SetCurve(&placed);
    return tube;
}

void RVBracketDesignHandle::initBracketFaccAux()
{
    QvModel* model = qvModel();
    QvScheme* scheme = curScheme();
    if (!model)
        return;
    for (QvEntity* entity : model->m_teeth) {
        auto* tooth = dynamic_cast<QvTooth*>(entity);
        // Without a scheme no tooth counts as extracted, so none is skipped on that ground.
        if (!tooth || (scheme && scheme->IsExtracted(tooth)))
            continue;
        // A tooth without reference data has no curve; the others still get theirs.
        const QvBSplineCurve* curve = FaccCurveOf(tooth);
        if (!curve)
            continue;
        const QvMatrix M = getMatrix(tooth);
        if (QvAuxPipeLine* tube = createPipeLine(tooth, M))
            m_toothFaccAux[tube] = tooth;
        QvAuxPoint* ends[2] = {};
        // End 0 sits at curve parameter 0.0 and end 1 at 1.0, the numbering markerOf and
        // updateAuxPoint also follow.
        for (int end = 0; end < 2; ++end) {
            auto* marker = new QvAuxPoint();
            marker->m_style = 5;
            marker->m_clr = QvColor(0, 255, 255);
            marker->m_bHitable = false;
            marker->m_pos = M * curve->Evaluate(double(end));
            m_toothFaccAux[marker] = tooth;
            ends[end] = marker;
        }
        m_markers[tooth] = {ends[0], ends[1]};
    }
}

// Scans the map because it is keyed by object, not by tooth. A tooth's entries also include its
// markers, which the cast rules out. Null when the tooth has no curve or its tube has been
// dropped.
QvAuxPipeLine* RVBracketDesignHandle::tubeOf(const QvTooth* tooth) const
{
    for (const auto& [object, owner] : m_toothFaccAux)
        if (owner == tooth)
            if (auto* tube = dynamic_cast<QvAuxPipeLine*>(object))
                return tube;
    return nullptr;
}

QvAuxPoint* RVBracketDesignHandle::markerOf(const QvTooth* tooth, int end) const
{
    const auto it = m_markers.find(tooth);
    if (it == m_markers.end())
        return nullptr;
    return end == 0 ? it->second.first : end == 1 ? it->second.second : nullptr;
}

// Expects a curve already placed by the tooth's matrix, as undoFaccCurve passes it. A null curve
// removes the tube, and Draw builds a new one while the tooth is selected.
void RVBracketDesignHandle::UpdateAuxPipeLine(const QvTooth* tooth, const QvBSplineCurve* curve)
{
    QvAuxPipeLine* tube = tubeOf(tooth);
    if (!tube)
        return;
    if (curve) {
        QvBSplineCurve copy(*curve);
        tube->SetCurve(&copy);
    } else {
        // The entry leaves the map before the tube is deleted, or Draw would hand a dead pointer
        // to the renderer.
        m_toothFaccAux.erase(tube);
        delete tube;
    }
}

// Takes a placed curve, like UpdateAuxPipeLine; one that cannot be evaluated leaves the markers
// where they are.
void RVBracketDesignHandle::updateAuxPoint(const QvTooth* tooth, const QvBSplineCurve* curve)
{
    if (!curve || !curve->CanEvaluate())
        return;
    for (int end = 0; end < 2; ++end)
        if (QvAuxPoint* marker = markerOf(tooth, end))
            marker->m_pos = curve->Evaluate(double(end));
}

void RVBracketDesignHandle::Draw()
{
    QvViewManager* views = &BracketEnv().viewManager();
    QvAuxRender* aux = BracketEnv().renderStatus().GetAuxRender();
    // A drag step drops the selected tooth's tube, so it is rebuilt here from the tooth's present
    // curve and matrix before the lists are gathered.
    if (m_pSelTooth && !tubeOf(m_pSelTooth))
        if (QvAuxPipeLine* tube = createPipeLine(m_pSelTooth, getMatrix(m_pSelTooth)))
            m_toothFaccAux[tube] = m_pSelTooth;
    for (QvView* view : views->GetViews()) {
        std::vector<QvAuxObject*> list;
        for (const auto& [object, tooth] : m_toothFaccAux)
            if (Shown(tooth) && !view->GetDrawInfo()->IsEntityHidden(tooth))
                list.push_back(object);
        aux->DrawObjects(view, list);
    }
}

bool RVBracketDesignHandle::beginFaccDrag(int end)
{
    QvAuxPoint* marker = m_pSelTooth ? markerOf(m_pSelTooth, end) : nullptr;
    const QvBSplineCurve* curve = FaccCurveOf(m_pSelTooth);
    QvScheme* copy = editableCopy();
    // Marker, curve and editable copy are all checked before the undo record is added, so a
    // refused drag leaves no record behind.
    if (!marker || !curve || !copy)
        return false;
    QvTooth* tooth = m_pSelTooth;
    // The curve is saved before the first drag step, so one undo takes back the whole drag. The
    // weak pointer makes the block do nothing once the handle is gone.
    addUndoData(std::make_unique<RVFaccUndoData>(*curve, tooth,
                                                 [this, alive = std::weak_ptr<int>(m_alive)](const QvBSplineCurve* c,
                                                                                              QvTooth* t) {
                                                     if (alive.lock())
                                                         undoFaccCurve(c, t);
                                                 }));
    m_pSelPoint = marker;
    marker->m_clr = QvColor(255, 0, 0);
    m_bDrag = true;
    if (m_pSelBracket)
        m_pSelBracket->SetSelected(false);
    m_pSelBracket = nullptr;
    if (m_pAuxTransform)
        m_pAuxTransform->SetVisible(false);
    showBracketByScheme(copy, false, false, tooth);
    updateView();
    invalidate();
    return true;
}

void RVBracketDesignHandle::dragFaccTo(QvVertex* vertex, const QvVector& rayDir)
{
    if (!m_bDrag || !m_pSelTooth || !m_pSelPoint || !vertex || !editableCopy())
        return;
    QvTooth* tooth = m_pSelTooth;
    const QvMatrix M = getMatrix(tooth);
    m_pMouseVtx = vertex;
    // The vertex is in the tooth's coordinates, the marker in the world's.
    m_pSelPoint->m_pos = M * vertex->m_point;
    QvAuxPoint* fixed = nullptr;
    for (int end = 0; end < 2; ++end)
        if (QvAuxPoint* marker = markerOf(tooth, end); marker && marker != m_pSelPoint)
            fixed = marker;
    const int index = vertex->m_index;
    // The marker not being dragged gives the fixed end. When updateFacc returns true the old tube
    // is dropped rather than refitted, which leaves the rebuilding to Draw.
    if (fixed && index >= 0 && updateFacc(*tooth, M, fixed->m_pos, index, rayDir))
        UpdateAuxPipeLine(tooth, nullptr);
    updateGridDataWidthFdi(tooth->GetFdi(), true);
}

void RVBracketDesignHandle::endFaccDrag()
{
    QvTooth* tooth = m_pSelTooth;
    // The copy may have gone to the service while the drag went on: then no bracket moves.
    QvScheme* copy = editableCopy();
    if (tooth)
        if (QvBracket* bracket = HasBrackets(copy) ? copy->m_pBracketList->FindBracket(tooth) : nullptr) {
            designByCrownCenterWithBracket(bracket, true);
            m_bCommit = false;
        }
    if (m_pSelPoint)
        m_pSelPoint->m_clr = QvColor(0, 255, 255);
    m_pSelPoint = nullptr;
    m_pMouseVtx = nullptr;
    m_bDrag = false;
    // LButtonDownCallback put the dragged marker here to hold the view's drags; clearing it lets
    // them go.
    BracketEnv().renderStatus().GetAuxRender()->m_pHoverObject = nullptr;
    if (tooth) {
        if (copy)
            showBracketByScheme(copy, true, false, tooth);
        updateGridDataWidthFdi(tooth->GetFdi(), true);
    }
    updateView();
}

void RVBracketDesignHandle::undoFaccCurve(const QvBSplineCurve* curve, QvTooth* tooth)
{
    QvScheme* scheme = editableCopy();
    QvToothRef* ref = tooth ? tooth->GetToothRef() : nullptr;
    if (!scheme || !curve || !ref)
        return;
    // An existing curve is overwritten in place, so pointers to it stay valid; only a missing one
    // is allocated.
    if (ref->m_facc.m_pCurve)
        *ref->m_facc.m_pCurve = *curve;
    else
        ref->m_facc.m_pCurve = new QvBSplineCurve(*curve);
    // The tube and markers follow the curve placed as the tooth stands.
    QvBSplineCurve placed(*curve);
    placed.Transform(getMatrix(tooth));
    UpdateAuxPipeLine(tooth, &placed);
    updateAuxPoint(tooth, &placed);
    if (HasBrackets(scheme))
        if (QvBracket* bracket = scheme->m_pBracketList->FindBracket(tooth))
            designByCrownCenterWithBracket(bracket, true);
    // The gizmo comes after the bracket has been designed again, so that it takes the bracket's
    // new frame.
    if (m_pAuxTransform) {
        if (!m_pSelBracket)
            m_pAuxTransform->SetVisible(false);
        else
            m_pAuxTransform->SetFrame(WorldFrame(*m_pSelBracket));
    }
    updateGridDataWidthFdi(tooth->GetFdi(), true);
    invalidate();
}
