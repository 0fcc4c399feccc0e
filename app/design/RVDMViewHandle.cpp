// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RVDMViewHandle.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVModelManager.h"
#include "app/design/RVStepMoveDataPort.h"
#include "app/design/RivelaDoc.h"
#include "core/base/QvObject.h"
#include "core/collision/QvCollisionDetectMgr.h"
#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachment.h"
#include "core/design/QvBracket.h"
#include "core/geometry/QvIdentity4.h"
#include "core/model/QvGum.h"
#include "core/model/QvHingeAxis.h"
#include "core/model/QvJaw.h"
#include "core/model/QvJawBone.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothBase.h"
#include "core/model/QvToothList.h"
#include "core/model/QvVirtualTooth.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvGumMgr.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"

#include <algorithm>
#include <vector>

namespace {

// Turns the state of a design into what the render views draw: hidden entities, placement
// matrices, gums, contact marks and attachments. The jaw buttons set visibility first and end in
// updateView, which places the teeth at a step and refreshes everything that depends on it; the
// one-view and two-view layouts send a switchStep broadcast instead. Where a method resolves its
// arguments, a null view stands for the active one and a null scheme for the one RVDMDrawStatus
// ties to the view's ID. Hiding is kept per view in its draw info, while SetVisible acts on the
// entity itself and so on all views.
QvViewManager& Views() { return *QvViewManager::Instance(); }

// The result is still tested by the callers, since there may be no active view either.
QvView* ResolveView(QvView* view) { return view ? view : Views().GetActiveView(); }

// viewShowModelOrient's sides are exchanged: each side's frame is asked as the other.
int ExchangeSides(int orientation)
{
    if (orientation == kQvOrientRightSide)
        return kQvOrientLeftSide;
    if (orientation == kQvOrientLeftSide)
        return kQvOrientRightSide;
    // Front, back and the occlusal views pass through unchanged. Applying the exchange twice gives
    // the first value back.
    return orientation;
}

// A scheme that is given wins, even if the view is tied to another one. With neither scheme nor
// view the result is null.
QvScheme* ResolveScheme(QvScheme* scheme, const QvView* view)
{
    if (scheme)
        return scheme;
    return view ? RVDMDrawStatus::shared().schemeWithViewId(view->GetID()) : nullptr;
}

// The step itself, or the last one when it is beyond; -1 when the count is 0.
int Clamp(int step, int count) { return step >= count ? count - 1 : step; }

// The lower-jaw (bite) transform of the step, identity when the step has no list.
QvMatrix LowerJawAt(const QvScheme& scheme, int step)
{
    if (const QvTreatStepList* list = scheme.GetStepList(step))
        return list->m_jawMatrix;
    return QvIdentity4();
}

// Null counts as lower. So a bracket or attachment without a tooth, or an entity whose cast to a
// tooth fails, is handled with the lower jaw.
bool ToothIsUpper(const QvToothBase* tooth) { return tooth && tooth->IsUpper(); }

// A null scheme gives an empty list, so viewShowJaw then finds no attachment owned and hides those
// of the jaw.
std::vector<QvAttachment*> SchemeAttachments(const QvScheme* scheme)
{
    std::vector<QvAttachment*> out;
    if (scheme)
        scheme->GetAllAttachments(out);
    return out;
}

// Compares bare addresses. The item must be passed as a pointer to the list's own type, since a
// pointer to another base of the same object may hold a different address.
template <typename T>
bool Contains(const std::vector<T*>& list, const void* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// An attachment without geometry counts as one too, so both attachment updates pass it over.
bool IsLowerDev(const QvAttachment* attachment)
{
    const QvAttachGeo* geo = attachment->GetGeometry();
    return geo == nullptr || geo->GetKindCode() == kQvAttachKindLowerDev;
}

// The tooth's matrix at the step stands left of the attachment's own, so the attachment moves with
// its tooth. If the tooth has no placement at the step, its own matrix is used alone.
QvMatrix AttachmentPlacement(const QvScheme& scheme, int step, const QvToothBase* tooth, const QvAttachment& a)
{
    const QvTreatStep* placed = scheme.FindStep(step, tooth);
    return placed ? *placed->GetMatrix() * a.m_matrix : a.m_matrix;
}

// The overlay cache of the view, bound to the scheme; null without a renderer.
QvCacheStuff* CacheOf(QvView* view, QvScheme* scheme)
{
    QvAuxRender* aux = RVDMDrawStatus::shared().auxRender();
    if (!aux)
        return nullptr;
    QvCacheStuff* cache = aux->GetViewCache(view->GetID());
    // Bound again on each call: the view may have changed its scheme since the last one, and
    // endExtraViews sets m_pView to null.
    cache->m_pModel = scheme->GetModel();
    cache->m_pScheme = scheme;
    cache->m_pView = view;
    return cache;
}

// The overlay cache for a view and scheme given or taken from the active view;
// null when either is missing.
QvCacheStuff* OverlayCache(QvView*& view, QvScheme*& scheme)
{
    // Both parameters are references, so the caller goes on with the resolved pair. The view comes
    // first because the scheme is looked up by its ID.
    view = ResolveView(view);
    scheme = ResolveScheme(scheme, view);
    return view && scheme ? CacheOf(view, scheme) : nullptr;
}

// The path the contact and IPR overlays share: the view's cache bound to the scheme, the
// step clamped below the count the overlay reads, then hidden or filled.
template <typename Fill>
void SwitchOverlay(bool show, QvView* view, QvScheme* scheme, int step, int (QvScheme::*count)() const,
                   void (QvCacheStuff::*hide)(), Fill fill)
{
    QvCacheStuff* cache = OverlayCache(view, scheme);
    if (!cache)
        return;
    // The count is a parameter because the overlays stop at different steps. With GetStepCount 24
    // and GetTreatStepCount 20, step 22 stays 22 for the occlusion and IPR marks but becomes 19
    // for the adjacent ones.
    step = Clamp(step, (scheme->*count)());
    if (!show) {
        (cache->*hide)();
        return;
    }
    fill(*cache, *scheme, step);
}

// The step's contacts between neighbours of one jaw (adjacent) or between the jaws.
std::vector<QvGapInfo*> StepContacts(QvScheme& scheme, int step, bool adjacent)
{
    std::vector<QvGapInfo*> contacts;
    // Exactly one of the two flags is set: adjacent gives true, false and otherwise false, true.
    QvGetCollisionDetectMgr(scheme).GetStepContacts(step, adjacent, !adjacent, contacts);
    return contacts;
}

// Passes false for setJaw, so the jaw entities keep their state. The gums are switched along with
// the teeth, which is why the callers apply the gum state afterwards.
void ShowJaws(QvView* view, bool upper, bool lower)
{
    RVDMViewHandle::viewShowJaw(view, upper, true, false);
    RVDMViewHandle::viewShowJaw(view, lower, false, false);
}

} // namespace

std::shared_ptr<RivelaDoc> RVDMViewHandle::currentDocument() { return RVModelManager::shared().currentDocument(); }

QvModel* RVDMViewHandle::getModel()
{
    // The shared pointer ends with this call, so the returned model is not kept alive by it.
    // Callers should fetch it anew rather than store it.
    const std::shared_ptr<RivelaDoc> document = currentDocument();
    return document ? document->getModel() : nullptr;
}

// ---------------------------------------------------------------- visibility

void RVDMViewHandle::viewShowJaw(QvView* view, bool show, bool isUp, bool setJaw)
{
    QvModel* model = getModel();
    view = ResolveView(view);
    if (!model || !view)
        return;
    // May be null. The model's own entities are still switched then, but the scheme's virtual
    // teeth are left out.
    QvScheme* scheme = RVDMDrawStatus::shared().schemeWithViewId(view->GetID());
    std::vector<QvEntity*> list;
    if (setJaw)
        for (QvEntity* jaw : model->m_jaws)
            if (static_cast<QvJaw*>(jaw)->IsUpper() == isUp)
                list.push_back(jaw);
    for (QvEntity* gum : model->m_gums)
        if (static_cast<QvGum*>(gum)->IsUpper() == isUp)
            list.push_back(gum);
    // The tooth list is an entity of its own and is switched together with the single teeth.
    if (QvToothList* teeth = model->GetToothList(isUp))
        list.push_back(teeth);
    for (QvEntity* tooth : model->m_teeth)
        if (ToothIsUpper(dynamic_cast<QvToothBase*>(tooth)) == isUp)
            list.push_back(tooth);
    for (QvEntity* tooth : model->m_virtualTeeth)
        if (ToothIsUpper(dynamic_cast<QvToothBase*>(tooth)) == isUp)
            list.push_back(tooth);
    if (scheme)
        for (QvToothBase* tooth : scheme->GetVirtualTeeth())
            if (ToothIsUpper(tooth) == isUp)
                list.push_back(tooth);
    for (QvEntity* entity : model->m_brackets)
        if (const QvBracket* bracket = dynamic_cast<QvBracket*>(entity))
            if (ToothIsUpper(bracket->m_pTooth) == isUp)
                list.push_back(entity);
    QvViewDrawInfo* info = view->GetDrawInfo();
    if (show)
        info->ShowEntities(list);
    else
        info->HideEntities(list);

    // Attachments come after the teeth because the test below asks the draw info whether a tooth
    // is hidden, and that answer is right only once the list above has been applied.
    const std::vector<QvAttachment*> owned = SchemeAttachments(scheme);
    std::vector<QvEntity*> shown, hidden;
    for (QvEntity* entity : model->m_attachments) {
        auto* attachment = dynamic_cast<QvAttachment*>(entity);
        if (!attachment || ToothIsUpper(attachment->m_pTooth) != isUp)
            continue;
        // Shown only if the jaw is being shown, the view's scheme owns the attachment and its
        // tooth is visible in this view. Those of another scheme in the same model are therefore
        // hidden here.
        const bool visible = show && Contains(owned, attachment) && !info->IsEntityHidden(attachment->m_pTooth);
        (visible ? shown : hidden).push_back(entity);
    }
    info->ShowEntities(shown);
    info->HideEntities(hidden);
}

void RVDMViewHandle::viewShowGum(QvView* view, bool show, bool isUp)
{
    QvModel* model = getModel();
    view = ResolveView(view);
    if (!model || !view)
        return;
    QvViewDrawInfo* info = view->GetDrawInfo();
    // Only showing has a condition; hiding goes straight through.
    if (show) {
        // A tooth counts if it is of this jaw, has kQvStateShown set and is not hidden in this
        // view. Without one the gum is left as it was, so gums do not appear alone after their jaw
        // was hidden.
        const bool anyTooth = std::any_of(model->m_teeth.begin(), model->m_teeth.end(), [&](QvEntity* e) {
            return ToothIsUpper(dynamic_cast<QvToothBase*>(e)) == isUp && (e->m_state & kQvStateShown) &&
                   !info->IsEntityHidden(e);
        });
        if (!anyTooth)
            return;
    }
    std::vector<QvEntity*> gums;
    for (QvEntity* gum : model->m_gums)
        if (static_cast<QvGum*>(gum)->IsUpper() == isUp)
            gums.push_back(gum);
    if (show)
        info->ShowEntities(gums);
    else
        info->HideEntities(gums);
}

void RVDMViewHandle::viewShowGum(QvView* view, bool show)
{
    // One call for each jaw, so that each gum depends on the teeth of its own jaw: with the lower
    // teeth hidden, only the upper gum appears.
    viewShowGum(view, show, true);
    viewShowGum(view, show, false);
}

void RVDMViewHandle::showRealRoot(bool show)
{
    if (QvModel* model = getModel())
        for (QvEntity* entity : model->m_teeth)
            if (auto* tooth = dynamic_cast<QvTooth*>(entity))
                (void)tooth->ShowRealRoot(show);
}

void RVDMViewHandle::showJawBone(bool show)
{
    // Acts on the bones themselves and not on a view's draw info, so the change holds for all
    // views.
    if (QvModel* model = getModel())
        for (QvEntity* bone : model->m_jawBones)
            bone->SetVisible(show);
}

void RVDMViewHandle::hideExtractedTeeth()
{
    const std::shared_ptr<RivelaDoc> document = currentDocument();
    QvModel* model = document ? document->getModel() : nullptr;
    QvScheme* scheme = document ? document->currentScheme() : nullptr;
    if (!model || !scheme)
        return;
    for (QvEntity* entity : model->m_teeth) {
        auto* tooth = static_cast<QvToothBase*>(entity);
        // Works in both directions: a tooth found in neither set is made visible again. A call
        // after a change of scheme thus brings back teeth that only the former scheme had taken
        // out.
        tooth->SetVisible(!scheme->GetExtractedTeeth().count(tooth) && !scheme->GetHiddenTeeth().count(tooth));
    }
}

// ---------------------------------------------------------------- jaw buttons

void RVDMViewHandle::viewShowUpperJaw(QvView* view, bool)
{
    const bool gum = RVDMOprationManager::shared().showGum();
    ShowJaws(view, true, false);
    // ShowJaws has just shown the upper gum with its teeth whatever the bar says, so the bar's
    // state is applied after it. In the other order a gum that is switched off would come back.
    viewShowGum(view, gum, true);
    viewShowGum(view, false, false);
    // The null scheme makes updateView take the one tied to the view.
    updateView(view, nullptr, RVDMDrawStatus::shared().currentStep());
}

void RVDMViewHandle::viewShowLowerJaw(QvView* view, bool)
{
    const bool gum = RVDMOprationManager::shared().showGum();
    ShowJaws(view, false, true);
    viewShowGum(view, false, true);
    viewShowGum(view, gum, false);
    updateView(view, nullptr, RVDMDrawStatus::shared().currentStep());
}

// Fills in the current step. The overload with a step serves callers whose view shows a different
// one.
void RVDMViewHandle::viewShowFaceUpperJaw(QvView* view, bool on)
{
    viewShowFaceUpperJaw(view, on, RVDMDrawStatus::shared().currentStep());
}

void RVDMViewHandle::viewShowFaceUpperJaw(QvView* view, bool, int step)
{
    const bool gum = RVDMOprationManager::shared().showGum();
    ShowJaws(view, true, false);
    viewShowGum(view, gum, true);
    viewShowGum(view, false, false);
    viewShowOrient(view, kQvOrientUpperOcclusal);
    updateView(view, nullptr, step);
}

void RVDMViewHandle::viewShowFaceLowerJaw(QvView* view, bool)
{
    const bool gum = RVDMOprationManager::shared().showGum();
    ShowJaws(view, false, true);
    viewShowGum(view, false, true);
    viewShowGum(view, gum, false);
    viewShowOrient(view, kQvOrientLowerOcclusal);
    updateView(view, nullptr, RVDMDrawStatus::shared().currentStep());
}

// Shows both jaws and turns the view but does not call updateView, so the teeth keep the matrices
// they already have.
void RVDMViewHandle::viewShowModelOrient(QvView* view, int orientation)
{
    ShowJaws(view, true, true);
    viewShowGum(view, RVDMOprationManager::shared().showGum());
    viewShowOrient(view, ExchangeSides(orientation));
}

void RVDMViewHandle::viewShow(QvView* view, RVViewDirection direction, bool on)
{
    switch (direction) {
    case RVViewDirection::UpperJaw: viewShowUpperJaw(view, on); break;
    case RVViewDirection::LowerJaw: viewShowLowerJaw(view, on); break;
    case RVViewDirection::FaceUpperJaw: viewShowFaceUpperJaw(view, on); break;
    case RVViewDirection::FaceLowerJaw: viewShowFaceLowerJaw(view, on); break;
    // Exchanged here and once more in viewShowModelOrient, so the two cancel out: the right side
    // goes in as the left one and reaches viewShowOrient as the right one again. Dropping just one
    // of them would swap the two buttons.
    case RVViewDirection::Right: viewShowModelOrient(view, ExchangeSides(kQvOrientRightSide)); break;
    case RVViewDirection::Front: viewShowModelOrient(view, kQvOrientFront); break;
    case RVViewDirection::Left: viewShowModelOrient(view, ExchangeSides(kQvOrientLeftSide)); break;
    case RVViewDirection::Back: viewShowModelOrient(view, kQvOrientBack); break;
    }
}

// ---------------------------------------------------------------- layouts

void RVDMViewHandle::toOneCompView()
{
    QvViewManager& views = Views();
    if (views.GetViewCount() >= 2) {
        RVDMOprationManager::shared().compareViewsWillEnd();
        // A comparison ended them and set the one view up for itself.
        if (views.GetViewCount() < 2)
            return;
    }
    // Must come before the reset below: it releases the marks while the extra views can still be
    // listed.
    endExtraViews();
    // The split layouts hide entities view by view, for example the upper teeth in the left view.
    // Without this, the view that remains would go on missing them.
    views.ResetDrawInfos();
    views.ShowAllEntities();
    QvView* main = views.GetView(0);
    if (!main)
        return;
    views.SetActiveView(main);
    viewShowOrient(main, kQvOrientFront);
    views.m_linkFlags = 0;
    // Unchecked before the broadcast, because updateView reads the compare state from the bar and
    // would otherwise set the comparison matrices again.
    if (const std::shared_ptr<RVDMToolBarState> bar = RVDMOprationManager::shared().toolBar())
        bar->setCompareChecked(false);
    RVDMOprationManager::shared().switchStep(RVDMDrawStatus::shared().currentStep(), nullptr, nullptr);
}

void RVDMViewHandle::endExtraViews()
{
    QvViewManager& views = Views();
    if (views.GetViewCount() < 2)
        return;
    // The marks keep the address of their view: left registered they would be drawn in
    // a later view that happens to get the same address.
    if (QvAuxRender* aux = RVDMDrawStatus::shared().auxRender())
        for (QvView* view : views.GetViews()) {
            // View 0 is the one that stays, so its marks are kept.
            if (view == views.GetView(0))
                continue;
            // Looked up with find, so a view without a cache is simply passed over.
            const auto cache = aux->m_viewCaches.find(view->GetID());
            if (cache == aux->m_viewCaches.end() || !cache->second)
                continue;
            cache->second->HideOcclusion();
            cache->second->HideAdjacent();
            cache->second->HideIPR();
            // CacheOf sets the pointer again when a later view asks for the cache with this ID.
            cache->second->m_pView = nullptr;
        }
    // Last, since the loop above needs the views and their IDs.
    views.ToOneCompView();
}

void RVDMViewHandle::toTwoCompView()
{
    QvModel* model = getModel();
    if (!model)
        return;
    QvViewManager& views = Views();
    views.ResetDrawInfos();
    views.ShowAllEntities();
    views.ToTwoCompView();
    // View 0 on the left shows the lower jaw, and view 1 on the right the upper jaw.
    QvView* left = views.GetView(0);
    QvView* right = views.GetView(1);
    if (!left || !right)
        return;
    viewShowOrient(right, kQvOrientUpperOcclusal);
    viewShowOrient(left, kQvOrientLowerOcclusal);
    views.SetActiveView(left);

    // Picks the view an entity is hidden in, not the one it is shown in: an upper tooth is hidden
    // on the left and so stays visible on the right. Virtual teeth and attachments follow the same
    // rule below.
    for (QvEntity* entity : model->m_teeth)
        (ToothIsUpper(dynamic_cast<QvToothBase*>(entity)) ? left : right)->GetDrawInfo()->HideEntity(entity);
    for (QvEntity* entity : model->m_virtualTeeth)
        (ToothIsUpper(dynamic_cast<QvToothBase*>(entity)) ? left : right)->GetDrawInfo()->HideEntity(entity);
    for (QvEntity* entity : model->m_attachments)
        if (auto* attachment = dynamic_cast<QvAttachment*>(entity))
            (ToothIsUpper(attachment->m_pTooth) ? left : right)->GetDrawInfo()->HideEntity(entity);
    // The gums are split the same way, and a model that lacks one is accepted.
    if (QvGum* lower = model->GetGum(false))
        right->GetDrawInfo()->HideEntity(lower);
    if (QvGum* upper = model->GetGum(true))
        left->GetDrawInfo()->HideEntity(upper);

    RVDMDrawStatus& status = RVDMDrawStatus::shared();
    // The two views can be tied to different schemes, so each one's marks are made from its own.
    QvScheme* rightScheme = status.schemeWithViewId(1);
    QvScheme* leftScheme = status.schemeWithViewId(0);
    if (const std::shared_ptr<RVDMToolBarState> bar = RVDMOprationManager::shared().toolBar())
        bar->setCompareChecked(false);
    const int step = status.currentStep();
    RVDMOprationManager::shared().switchStep(step, nullptr, nullptr);
    // Done after the broadcast, for both sides by name, so that neither depends on which view is
    // active.
    updateAuxLine(right, rightScheme, step);
    updateAuxLine(left, leftScheme, step);
    QvCacheStuff::Instance().ClearScreenTexts();
    // Set only in this layout; the one-view and bracket layouts put the flags back to 0.
    views.m_linkFlags = kQvLinkScale;
}

void RVDMViewHandle::toBracketView()
{
    QvModel* model = getModel();
    if (!model)
        return;
    QvViewManager& views = Views();
    views.ResetDrawInfos();
    views.ShowAllEntities();
    views.ToBracketView();
    // Views 2 and 3 get the upper and lower occlusal orientation. Each view is tested by itself,
    // so a missing one does not stop the rest.
    if (QvView* view = views.GetView(2))
        viewShowOrient(view, kQvOrientUpperOcclusal);
    if (QvView* view = views.GetView(3))
        viewShowOrient(view, kQvOrientLowerOcclusal);
    if (QvView* main = views.GetView(0))
        views.SetActiveView(main);
    // Starts as a copy of the model's teeth, so adding to it leaves the model alone. The brackets
    // are not put on the list and stay visible.
    std::vector<QvEntity*> hidden(model->m_teeth);
    hidden.insert(hidden.end(), model->m_attachments.begin(), model->m_attachments.end());
    for (const bool upper : {true, false}) {
        if (QvGum* gum = model->GetGum(upper))
            hidden.push_back(gum);
        if (QvJaw* jaw = model->GetJaw(upper))
            hidden.push_back(jaw);
        if (QvJawBone* bone = model->GetJawBone(upper))
            hidden.push_back(bone);
    }
    // View 0 is left out and keeps the whole model; only views 1 to 3 lose what is on the list.
    for (int id = 1; id <= 3; ++id)
        if (QvView* view = views.GetView(id))
            view->GetDrawInfo()->HideEntities(hidden);
    views.m_linkFlags = 0;
}

// ---------------------------------------------------------------- a step

void RVDMViewHandle::updateView(QvView* view, QvScheme* scheme, int step)
{
    // Kept apart from the parameter, because a null view means more than the active one below:
    // teeth and gums then go to all views, and the resolved view serves only to find the scheme.
    QvView* resolved = ResolveView(view);
    if (!resolved)
        return;
    scheme = ResolveScheme(scheme, resolved);
    // Without steps, Clamp would return -1 for a step of 0 or more.
    if (!scheme || scheme->GetStepCount() <= 0)
        return;
    // With 20 steps, step 25 becomes 19 and step 19 stays. A negative step is not raised.
    step = Clamp(step, scheme->GetStepCount());
    QvViewManager& views = Views();
    std::vector<QvToothBase*> teeth;
    scheme->GetTeeth(teeth);
    // Whoever shows a step (the step bar, a pane moving to its target) moves the table along.
    if (const std::shared_ptr<RVStepMoveDataPort> table = StepMoveData(); table && table->isShowing())
        table->switchStep(step);

    // A tooth without a placement at this step keeps its former matrix. The last argument, false,
    // selects the normal placement; showCompareShow uses true for its second one.
    for (QvToothBase* tooth : teeth)
        if (const QvTreatStep* placed = scheme->FindStep(step, tooth)) {
            if (view)
                view->GetDrawInfo()->SetEntityMatrix(tooth, *placed->GetMatrix(), false);
            else
                views.SetEntityMatrix(tooth, *placed->GetMatrix(), false);
        }
    // Every view at one step (the step bar's play) draws the store's played gums, filled
    // from the packed step; one view at its own step keeps the step's whole gum, since
    // the others may show another step of the same scheme.
    const QvGumMgr& gums = scheme->GetGumMgr();
    QvGum* upper = view ? gums.FindGum(step, true) : gums.GetPlayedGum(step, true);
    QvGum* lower = view ? gums.FindGum(step, false) : gums.GetPlayedGum(step, false);
    if (view)
        view->GetDrawInfo()->SetGums(upper, lower);
    else
        views.SetGums(upper, lower);

    // Every view shows the step, so each one's labels (IPR amounts, contact figures) are
    // made at it, not the active view's alone: in split views the other view would keep
    // the step it showed before.
    if (view) {
        updateAuxLine(view, scheme, step);
    } else {
        QvView* active = views.GetActiveView();
        // Walks a copy of the list of views. The active view gets the scheme passed in, the others
        // the one tied to their ID.
        for (QvView* each : std::vector<QvView*>(views.GetViews()))
            updateAuxLine(each, each == active ? scheme : RVDMDrawStatus::shared().schemeWithViewId(each->GetID()), step);
    }

    QvModel* model = getModel();
    QvSchemeMgr* schemes = model ? QvGetSchemeMgr(*model) : nullptr;
    // With one view, or while a compare scheme is set, only one scheme's attachments are replaced
    // in one view. The other path empties the model's whole attachment list and gives all views
    // the same ones, which would drop those of a second scheme.
    if (views.GetViewCount() < 2 || (schemes && schemes->GetCompareScheme()))
        updateAttachment(view, scheme, step);
    else
        updateAttachmentAndMultiView(scheme, step);

    if (view) {
        updateJawBone(view, scheme, step);
        updateVirtualTeeth(view, scheme, step);
    } else {
        for (QvView* each : std::vector<QvView*>(views.GetViews())) {
            // May be null: updateJawBone then returns at once, and updateVirtualTeeth tries to
            // resolve it again.
            QvScheme* own = RVDMDrawStatus::shared().schemeWithViewId(each->GetID());
            updateVirtualTeeth(each, own, step);
            updateJawBone(each, own, step);
        }
    }
    // Called with off as well, so that comparison matrices from an earlier update are removed. A
    // null view means just the active one here.
    showCompareShow(RVDMOprationManager::shared().showCompare(), view, scheme);
}

// Only the lower bone and the hinge axis take the bite matrix. The step is not clamped: where the
// scheme has no list for it, LowerJawAt gives the identity. A null scheme is not looked up but
// ends the call.
void RVDMViewHandle::updateJawBone(QvView* view, QvScheme* scheme, int step)
{
    QvModel* model = getModel();
    view = ResolveView(view);
    if (!model || !view || !scheme)
        return;
    const QvMatrix jaw = LowerJawAt(*scheme, step);
    if (QvJawBone* bone = model->GetJawBone(false))
        view->GetDrawInfo()->SetEntityMatrix(bone, jaw, false);
    if (QvHingeAxis* hinge = model->GetHingeAxis())
        view->GetDrawInfo()->SetEntityMatrix(hinge, jaw, false);
}

void RVDMViewHandle::updateVirtualTeeth(QvView* view, QvScheme* scheme, int step)
{
    view = ResolveView(view);
    if (!view)
        return;
    scheme = ResolveScheme(scheme, view);
    if (!scheme || scheme->GetStepCount() <= 0)
        return;
    // Clamped again because updateView limited the step by another scheme: step 25 is valid with
    // 30 steps, but a view whose scheme has 20 needs 19.
    step = Clamp(step, scheme->GetStepCount());
    for (QvToothBase* base : scheme->GetVirtualTeeth()) {
        const QvTreatStep* placed = scheme->FindStep(step, base);
        auto* tooth = dynamic_cast<QvVirtualTooth*>(base);
        if (!placed || !tooth)
            continue;
        QvMatrix matrix = *placed->GetMatrix() * tooth->m_matrix;
        // A tooth that appears during treatment does not exist before its start step.
        if (tooth->m_nKind == 1 && step < tooth->m_nStartStep)
            matrix = QvMatrix(4, 4);
        // Set before the start step too. With m_nStartStep 5, going back from step 5 to step 4
        // must replace the matrix that step 5 left.
        view->GetDrawInfo()->SetEntityMatrix(tooth, matrix, false);
    }
}

void RVDMViewHandle::updateAuxLine(QvView* view, QvScheme* scheme, int step)
{
    // Each overlay is called whether its box is checked or not, since off is what removes old
    // marks. Without a bar all three are hidden.
    const std::shared_ptr<RVDMToolBarState> bar = RVDMOprationManager::shared().toolBar();
    showOcclusion(bar && bar->isCollisionChecked(), view, scheme, step);
    showAdjacent(bar && bar->isGapChecked(), view, scheme, step);
    showIPR(bar && bar->isIPRChecked(), view, scheme, step);
}

// ---------------------------------------------------------------- overlays

void RVDMViewHandle::showOcclusion(bool show, QvView* view, QvScheme* scheme, int step)
{
    SwitchOverlay(show, view, scheme, step, &QvScheme::GetStepCount, &QvCacheStuff::HideOcclusion,
                  [](QvCacheStuff& cache, QvScheme& placed, int at) { cache.ShowOcclusion(StepContacts(placed, at, false)); });
}

// Clamped by the treatment steps: at an over-correction step the gap marks stay those of
// the last treatment step, the arrangement the plan ends in.
void RVDMViewHandle::showAdjacent(bool show, QvView* view, QvScheme* scheme, int step)
{
    SwitchOverlay(show, view, scheme, step, &QvScheme::GetTreatStepCount, &QvCacheStuff::HideAdjacent,
                  [](QvCacheStuff& cache, QvScheme& placed, int at) { cache.ShowAdjacent(StepContacts(placed, at, true)); });
}

void RVDMViewHandle::showIPR(bool show, QvView* view, QvScheme* scheme, int step)
{
    SwitchOverlay(show, view, scheme, step, &QvScheme::GetStepCount, &QvCacheStuff::HideIPR,
                  [](QvCacheStuff& cache, QvScheme& placed, int at) {
                      // The clinical info is optional, and without it ShowIPR is not called.
                      if (const QvClinicalInfo* info = placed.m_pClinicalInfo)
                          cache.ShowIPR(info->GetIprMap(), at, QvColor(0, 255, 255));
                  });
}

void RVDMViewHandle::showCompareShow(bool show, QvView* view, QvScheme* scheme)
{
    view = ResolveView(view);
    scheme = ResolveScheme(scheme, view);
    if (!view || !scheme)
        return;
    std::vector<QvToothBase*> teeth;
    scheme->GetTeeth(teeth);
    QvViewDrawInfo* info = view->GetDrawInfo();
    if (!show) {
        // Removes only the second matrix, the one stored with true, so the tooth's normal
        // placement stays.
        for (QvToothBase* tooth : teeth)
            info->RemoveEntityMatrix(tooth, true);
        return;
    }
    int step = RVDMDrawStatus::shared().currentStep();
    const int treat = scheme->GetTreatStepCount();
    // With 20 treatment steps, step 22 uses the bite of step 19.
    if (step >= treat)
        step = treat - 1;
    const QvMatrix jaw = LowerJawAt(*scheme, step);
    for (QvToothBase* tooth : teeth) {
        // Step 0 is the arrangement compared against. A tooth not placed there gets no comparison
        // matrix.
        const QvTreatStep* initial = scheme->FindStep(0, tooth);
        if (!initial)
            continue;
        // A lower tooth's first position is carried by the bite of the current step, so that it is
        // compared within the lower jaw as it now stands. Upper teeth do not follow the bite.
        const QvMatrix ghost = tooth->IsUpper() ? *initial->GetMatrix() : jaw * *initial->GetMatrix();
        info->SetEntityMatrix(tooth, ghost, true);
    }
}

// ---------------------------------------------------------------- attachments

namespace {

void TakeAttachmentsOut(QvModel& model, bool showInViews)
{
    // A copy, because RemoveEntity below changes the model's list while it is being walked.
    const std::vector<QvEntity*> listed = model.m_attachments;
    for (QvEntity* attachment : listed) {
        attachment->SetVisible(false);
        Views().ClearEntityMatrices(attachment);
        // Lifts the hiding in the views, so that an attachment added again later does not start
        // out hidden. hideAllAttachMent leaves that state alone.
        if (showInViews)
            Views().ShowEntity(attachment);
    }
    // Only taken out of the model: the scheme still lists these objects, and the update methods
    // add them again, so they must stay alive.
    for (QvEntity* attachment : listed)
        model.RemoveEntity(attachment->GetID(), false);
}

// In the view as its tooth is: hidden with it, shown with it.
void ShowWithTooth(QvViewDrawInfo& info, QvAttachment& attachment, const QvToothBase& tooth)
{
    if (info.IsEntityHidden(&tooth))
        info.HideEntity(&attachment);
    else
        info.ShowEntity(&attachment);
}

} // namespace

void RVDMViewHandle::hideAllAttachMent()
{
    if (QvModel* model = getModel())
        TakeAttachmentsOut(*model, false);
}

void RVDMViewHandle::clearAllAttachment()
{
    if (QvModel* model = getModel())
        TakeAttachmentsOut(*model, true);
}

namespace {

// The scheme's attachments out of the model, their placements dropped in the one view
// given, or in every view without one.
void TakeSchemeAttachmentsOut(QvModel* model, QvScheme& scheme, QvView* only)
{
    // This list is gathered from the scheme, so removing entities from the model does not disturb
    // the loop.
    for (QvAttachment* attachment : SchemeAttachments(&scheme)) {
        attachment->SetVisible(false);
        if (only)
            only->GetDrawInfo()->ClearEntityMatrices(attachment);
        else
            Views().ClearEntityMatrices(attachment);
        if (model)
            model->RemoveEntity(attachment->GetID(), false);
    }
}

} // namespace

void RVDMViewHandle::hideAllAttachMentWithScheme(QvScheme* scheme)
{
    if (scheme)
        TakeSchemeAttachmentsOut(getModel(), *scheme, nullptr);
}

void RVDMViewHandle::updateAttachment(QvView* view, QvScheme* scheme, int step)
{
    QvModel* model = getModel();
    view = ResolveView(view);
    scheme = ResolveScheme(scheme, view);
    if (!model || !view || !scheme || scheme->GetStepCount() <= 0)
        return;
    step = Clamp(step, scheme->GetStepCount());
    // Placed in this view only, so dropped from this view only: a view beside it showing
    // the same scheme keeps its attachments on its teeth (the 附件 box places each view
    // in turn).
    TakeSchemeAttachmentsOut(model, *scheme, view);
    // Asked only after the old attachments are out, so switching the box off and updating is
    // enough to make them disappear.
    if (!RVDMOprationManager::shared().showAttachment())
        return;
    QvViewDrawInfo* info = view->GetDrawInfo();
    std::vector<QvToothBase*> teeth;
    scheme->GetTeeth(teeth);
    for (QvToothBase* tooth : teeth) {
        std::vector<QvAttachment*> attachments;
        // The set depends on the step as well as the tooth, so it is gathered again for each
        // update.
        scheme->GetAttachmentsAtStep(tooth, step, attachments);
        for (QvAttachment* attachment : attachments) {
            if (IsLowerDev(attachment))
                continue;
            // Shown itself, hidden in the view with its tooth: whatever shows the jaw again
            // in the view (a view direction) shows the attachment with it.
            attachment->SetVisible(true);
            ShowWithTooth(*info, *attachment, *tooth);
            // The model is shared by all views, so adding the attachment would also bring it into
            // views that show another scheme. It is hidden there, while a view with the same
            // scheme keeps its own state.
            for (QvView* other : Views().GetViews())
                if (other != view && RVDMDrawStatus::shared().schemeWithViewId(other->GetID()) != scheme)
                    other->GetDrawInfo()->HideEntity(attachment);
            model->AddEntity(attachment);
            info->SetEntityMatrix(attachment, AttachmentPlacement(*scheme, step, tooth, *attachment), false);
        }
    }
}

void RVDMViewHandle::updateAttachmentAndMultiView(QvScheme* scheme, int step)
{
    QvModel* model = getModel();
    if (!model || !scheme || scheme->GetStepCount() <= 0)
        return;
    step = Clamp(step, scheme->GetStepCount());
    // Clears the attachments of all schemes, not just this one, because all views are about to
    // show the same scheme.
    hideAllAttachMent();
    if (!RVDMOprationManager::shared().showAttachment())
        return;
    QvViewManager& views = Views();
    std::vector<QvToothBase*> teeth;
    scheme->GetTeeth(teeth);
    for (QvToothBase* tooth : teeth) {
        std::vector<QvAttachment*> attachments;
        scheme->GetAttachmentsAtStep(tooth, step, attachments);
        for (QvAttachment* attachment : attachments) {
            if (IsLowerDev(attachment))
                continue;
            attachment->SetVisible(true);
            // Each view is asked about its own hidden teeth. In the two-view layout an upper tooth
            // is hidden on the left, so its attachment appears only on the right.
            for (QvView* each : views.GetViews())
                ShowWithTooth(*each->GetDrawInfo(), *attachment, *tooth);
            model->AddEntity(attachment);
            // One matrix for all views, since they share the scheme and the step on this path.
            views.SetEntityMatrix(attachment, AttachmentPlacement(*scheme, step, tooth, *attachment), false);
        }
    }
}
