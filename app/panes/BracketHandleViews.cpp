// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket handle's three side views: which entities each shows and where it looks
// at the selected tooth from.
#include "app/panes/BracketHandleParts.h"

#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxTransform.h"

using namespace brackethandle;

namespace brackethandle {

// Decides what the main view and the three side views draw, and turns the side views towards the
// tooth in focus. A refresh passes the model's entities through a visibility pass, which hides
// them in the side views and then shows the focus tooth and the selected bracket there again.
// After that, each side view is oriented along two signed axes of the tooth's own frame, chosen by
// quadrant, and is centred and scaled on the tooth's bounding box. Both passes expect exactly four
// views, with the main one at index 0.
void SideViewAxes(int fdi, AxisPair out[3])
{
    // Axes 0 X, 1 Y, 2 Z; signs +1/-1.
    const int q = FdiQuadrant(fdi);
    // Each entry reads axis, sign, axis, sign: {0, 1, 1, -1} means +X and then -Y. The second and
    // third views always differ only in the sign of Y, and the first uses Z, positive for
    // quadrants 1 and 2 and negative otherwise.
    if (q == 1) {
        out[0] = {0, 1, 2, 1};
        out[1] = {0, 1, 1, -1};
        out[2] = {0, 1, 1, 1};
    } else if (q == 3) {
        out[0] = {0, -1, 2, -1};
        out[1] = {0, 1, 1, -1};
        out[2] = {0, 1, 1, 1};
    } else if (q == 2) {
        out[0] = {0, -1, 2, 1};
        out[1] = {0, -1, 1, 1};
        out[2] = {0, -1, 1, -1};
    } else {
        out[0] = {0, 1, 2, -1};
        out[1] = {0, -1, 1, 1};
        out[2] = {0, -1, 1, -1};
    }
}

} // namespace brackethandle

// The list is taken by value because the brackets and the gizmo's owner are appended to it; a
// caller need not include them.
void RVBracketDesignHandle::changeEntityVisibleCallbackVecEntity(std::vector<QvEntity*> list)
{
    QvViewManager* views = &BracketEnv().viewManager();
    QvModel* model = qvModel();
    if (views->GetViewCount() != 4 || !model)
        return;
    QvView* main = views->GetViews()[0];
    for (QvEntity* entity : model->m_brackets) {
        auto* bracket = static_cast<QvBracket*>(entity);
        list.push_back(bracket);
        // In the main view a bracket follows its tooth: it is hidden when the tooth is hidden
        // there or when it has no tooth.
        const bool toothShown = bracket->m_pTooth && Shown(bracket->m_pTooth) &&
                                !main->GetDrawInfo()->IsEntityHidden(bracket->m_pTooth);
        if (toothShown)
            main->GetDrawInfo()->ShowEntity(bracket);
        else
            main->GetDrawInfo()->HideEntity(bracket);
    }
    // The gizmo is drawn in the main view alone.
    if (m_pAuxTransform && m_pAuxTransform->GetOwner())
        list.push_back(m_pAuxTransform->GetOwner());
    // Everything listed is hidden first and the focus tooth and selected bracket are shown
    // afterwards; in the reverse order they would vanish again. Without a focus tooth the side
    // views stay at this hidden state.
    for (std::size_t v = 1; v < 4; ++v)
        views->GetViews()[v]->GetDrawInfo()->HideEntities(list);
    QvTooth* focus = focusTooth();
    if (!focus)
        return;
    if (!Shown(focus)) {
        if (m_pAuxTransform)
            m_pAuxTransform->SetVisible(false);
        return;
    }
    for (std::size_t v = 1; v < 4; ++v) {
        QvViewDrawInfo* info = views->GetViews()[v]->GetDrawInfo();
        info->ShowEntity(focus);
        if (m_pSelBracket)
            info->ShowEntity(m_pSelBracket);
    }
    if (m_pSelBracket && m_pAuxTransform)
        m_pAuxTransform->SetVisible(true);
}

void RVBracketDesignHandle::drawBracket()
{
    std::vector<QvEntity*> all;
    if (QvModel* model = qvModel())
        model->GetAllEntities(all);
    changeEntityVisibleCallbackVecEntity(std::move(all));
}

void RVBracketDesignHandle::updateView()
{
    QvViewManager* views = &BracketEnv().viewManager();
    // Nothing is refreshed while a view other than the one with ID 0 is active; having no active
    // view does not stop it.
    if (views->GetActiveView() && views->GetActiveView()->GetID() != 0)
        return;
    drawBracket();
    QvTooth* focus = focusTooth();
    if (!focus || views->GetViewCount() != 4 || !curScheme())
        return;
    const QvFrame* frame = focus->GetFrame();
    const QvVector axes[3] = {frame->m_dirX, frame->m_dirY, frame->m_dirZ};
    // The box is brought up to date before its centre and its diagonal are read below.
    focus->UpdateBBox();
    const QvPoint c = getMatrix(focus) * focus->m_bbox.GetCentre();
    brackethandle::AxisPair pairs[3];
    brackethandle::SideViewAxes(focus->GetFdi(), pairs);
    const double diagonal = focus->m_bbox.GetDiagonal();
    for (int v = 1; v <= 3; ++v) {
        QvView* view = views->GetViews()[std::size_t(v)];
        const brackethandle::AxisPair& p = pairs[v - 1];
        views->SetViewOrient(view, c, axes[p.axis1] * double(p.sign1), axes[p.axis2] * double(p.sign2));
        // The scale follows the tooth's size: a diagonal of 10 gives 0.2, one of 8 gives 0.25. A
        // zero diagonal would divide by zero, so the view then keeps its scale.
        if (diagonal > 0.0)
            view->GetTransform().m_scale = 2.0 / diagonal;
        view->GetTransform().m_translation = QvVector(-c[0], -c[1], -c[2]);
    }
}
