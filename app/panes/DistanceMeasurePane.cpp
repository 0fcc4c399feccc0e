// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/DistanceMeasurePane.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/panes/StepPaneServices.h"
#include "core/mesh/QvMeshElements.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxRender.h"

namespace {

// Turns mouse callbacks into a measured pair and its drawing objects. A move picks the vertex
// under the mouse and remembers it with its drawn position; a release at the press position feeds
// that remembered vertex to the selection, then updates markers, line and label by the outcome.
// Draw just submits the objects that are shown. Initialize must run before the callbacks so that
// the pick mask is set, and Clear puts back the saved mask and drops the vertex pointers.
const QvVertex* PickVertex(const QvGDIPoint& p)
{
    QvOpenGLSelect* selector = StepPanes().renderStatus().GetSelector();
    return selector ? selector->Pick(p).m_pVertex : nullptr;
}

void Hide(QvAuxObject& object) { object.SetVisible(false); }

} // namespace

DistanceMeasurePane::DistanceMeasurePane(QWidget* parent) : QvPane(parent) { InitAux(); }

// Also serves as the way to hide everything: the constructor, Initialize and Clear call it, so no
// marker survives from an earlier session.
void DistanceMeasurePane::InitAux()
{
    for (QvAuxPoint* point : {&m_highlightPt, &m_auxPt[0], &m_auxPt[1]}) {
        point->m_clr = QvColor(255, 0, 255);
        point->m_style = 0;
        Hide(*point);
    }
    m_auxLine.m_clr = QvColor(44, 143, 211);
    m_auxLine.m_bFrontMost = true;
    Hide(m_auxLine);
    m_auxNotation.m_clr = QvColor(0, 0, 0);
    m_auxNotation.m_style = 2;
    m_auxNotation.m_bFrontMost = true;
    Hide(m_auxNotation);
}

bool DistanceMeasurePane::Initialize()
{
    m_pMesh = nullptr;
    m_pMouseOnVtx = nullptr;
    m_select = DistanceSelection();
    m_labelText.clear();
    InitAux();
    QvRenderStatus* status = &StepPanes().renderStatus();
    // Saved before the pane's own mask goes in; the flag tells Clear that there is something to
    // give back.
    m_selectTypeBackup = status->m_pickMask;
    m_bBackupTaken = true;
    status->m_pickMask = 8;
    return true;
}

void DistanceMeasurePane::Clear()
{
    // Without the flag, a Clear with no Initialize before it would write the initial 0 over the
    // current mask.
    if (m_bBackupTaken)
        StepPanes().renderStatus().m_pickMask = m_selectTypeBackup;
    m_bBackupTaken = false;
    // The vertices belong to the model, which may go next.
    m_pMouseOnVtx = nullptr;
    m_select = DistanceSelection();
    InitAux();
}

QvPoint DistanceMeasurePane::GetSelectPt(const QvVertex* vertex)
{
    QvView* view = StepPanes().viewManager().GetActiveView();
    QvModel* model = StepPanes().model ? StepPanes().model() : nullptr;
    // Also records the vertex's mesh in m_pMesh, or null when there is none. Without an active
    // view the stored position is returned.
    return DrawnVertexPosition(model, view ? view->GetDrawInfo() : nullptr, vertex, &m_pMesh);
}

void DistanceMeasurePane::MouseMoveCallback(const QvGDIPoint& p)
{
    m_pMouseOnVtx = PickVertex(p);
    if (!m_pMouseOnVtx) {
        Hide(m_highlightPt);
        return;
    }
    m_mouseOnPt = GetSelectPt(m_pMouseOnVtx);
    m_highlightPt.m_pos = m_mouseOnPt;
    m_highlightPt.SetVisible(true);
}

void DistanceMeasurePane::LButtonDownCallback(const QvGDIPoint& p) { m_ptDown = p; }

void DistanceMeasurePane::LButtonUpCallback(const QvGDIPoint& p)
{
    // A drag turned the view: no click.
    if (p.x != m_ptDown.x || p.y != m_ptDown.y)
        return;
    // Uses the vertex of the last move. With nothing hovered the selection stays, but the code
    // below still runs, so a click beside the model places an existing pair's label again for the
    // current view.
    m_select.Click(m_pMouseOnVtx, m_mouseOnPt);
    for (int i = 0; i < 2; ++i) {
        if (m_select.vertex[i])
            m_auxPt[i].m_pos = m_select.point[i];
        m_auxPt[i].SetVisible(m_select.vertex[i] != nullptr);
    }
    // The new pick tells whether the click hit the model; it is skipped while there is no pair,
    // when the answer would not matter.
    const DistanceOutcome outcome = DistanceClickOutcome(m_select, m_select.HasPair() && PickVertex(p) != nullptr);
    switch (outcome) {
    case DistanceOutcome::kNoPair:
        Hide(m_auxNotation);
        Hide(m_auxLine);
        return;
    case DistanceOutcome::kTooShortAlert:
        DisMeasureTip();
        // The markers have already moved to the new pair, while label and line stay as they were.
        return;
    case DistanceOutcome::kTooShortSilent:
        return;
    case DistanceOutcome::kShowPair:
        break;
    }
    QvOpenGLRender* render = StepPanes().renderStatus().GetRender();
    if (!render)
        return;
    m_labelText = DistanceText(m_select.point[0], m_select.point[1]);
    m_auxNotation.SetText(m_labelText);
    // One-pixel steps from the window origin give the screen's up and right directions in world
    // space; normalised, they let the label offsets count in world units at any zoom.
    const QvPoint o = render->GetPointUnderCursor(QvGDIPoint(0, 0));
    QvVector ey = render->GetPointUnderCursor(QvGDIPoint(0, 1)) - o;
    QvVector ex = render->GetPointUnderCursor(QvGDIPoint(1, 0)) - o;
    ey.Normalize();
    ex.Normalize();
    const QvGDIPoint w0 = render->ProjectInActiveView(m_select.point[0]);
    const QvGDIPoint w1 = render->ProjectInActiveView(m_select.point[1]);
    const double angle = DistanceLabelAngle(w0, w1);
    const QvPoint& anchor = m_select.point[DistanceLabelAtSecond(w0, w1) ? 1 : 0];
    const QvPoint at = DistanceLabelPosition(anchor, angle, ey, ex);
    m_auxNotation.m_originPt = at;
    m_auxNotation.m_arrPt = at;
    m_auxNotation.m_index = 3;
    m_auxNotation.SetVisible(true);
    m_auxLine.SetPoints(m_select.point[0], m_select.point[1]);
    m_auxLine.SetVisible(true);
}

void DistanceMeasurePane::DisMeasureTip() { QvUtilityObj::showAlertWithMessage(QString::fromUtf8(kDistanceTooShortMessage)); }

void DistanceMeasurePane::Draw()
{
    QvAuxRender* aux = StepPanes().renderStatus().GetAuxRender();
    if (!aux)
        return;
    for (QvAuxObject* object : std::initializer_list<QvAuxObject*>{&m_highlightPt, &m_auxPt[0], &m_auxPt[1], &m_auxLine,
                                                                   &m_auxNotation})
        if (object->IsShown())
            aux->DrawObjectInActiveView(object);
}
