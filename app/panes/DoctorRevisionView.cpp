// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/DoctorRevisionView.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/panes/ApproveSchemeCompareControl.h"
#include "app/panes/ApproveSchemeCompareView.h"
#include "app/panes/StepPaneServices.h"
#include "app/shell/widgets/RVButton.h"
#include "core/base/QvTypeCodes.h"
#include "core/design/QvAttachment.h"
#include "core/geometry/QvIdentity4.h"
#include "core/model/QvGum.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/render/QvViewManager.h"
#include "core/render/QvViewOrient.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvTreatStep.h"

namespace {

// Null stands for no document as well as for a document with no model, so callers test a single
// pointer. A result that isn't null also proves that doc is set, which is why Clear and
// startSchemeCompare use doc without testing it again.
QvSchemeMgr* SchemesOf(const std::shared_ptr<RivelaDoc>& doc)
{
    QvModel* model = doc ? doc->getModel() : nullptr;
    return model ? QvGetSchemeMgr(*model) : nullptr;
}

// The position in group 0 of the manager's scheme at index.
int GroupPosition(const QvSchemeMgr& schemes, int index)
{
    // The group list is tested before front(), which is undefined on an empty container. The
    // answer -1 means the same here as at the end: the scheme has no position to switch to.
    if (schemes.GetGroups().empty())
        return -1;
    const auto& indices = schemes.GetGroups().front().indices;
    // The result is the place in the group's list, not the manager's index: with indices {4, 7,
    // 9}, index 7 gives 1 and index 5 gives -1.
    for (std::size_t i = 0; i < indices.size(); ++i)
        if (indices[i] == index)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// The receivers the hubs and the compare mediator keep weakly.
struct DoctorRevisionView::Receivers : RV3DOprationDelegate, ApproveSchemeCompareDelegate, RVDMMouseActionDelegate {
    // A QPointer turns null once the widget is destroyed, and every override tests it first. A
    // call that arrives late from a hub then does nothing, and startSchemeCompare answers false.
    QPointer<DoctorRevisionView> view;
    bool startSchemeCompare() override { return view && view->startSchemeCompare(); }
    void quitSchemeCompare() override
    {
        if (view)
            view->quitSchemeCompare();
    }
    void compareClickSection(int section, int col) override
    {
        if (view)
            view->compareClickSection(section, col);
    }
    void approveSchemeEditType(unsigned type) override
    {
        if (view)
            view->approveSchemeEditType(type);
    }
    void subToolBarShowView(RVDMSubToolBarState*, RVViewDirection direction, bool on) override
    {
        if (view)
            view->repeatInOtherView(direction, on);
    }
    void subToolBarShowGum(RVDMSubToolBarState*, bool on) override
    {
        if (view)
            view->repeatGumInOtherView(on);
    }
    void digitalModelMoveTo(const QvGDIPoint& p) override
    {
        if (view)
            view->repeatMoveInOtherView(p, false);
    }
    void digitalModelRotateTo(const QvGDIPoint& p) override
    {
        if (view)
            view->repeatMoveInOtherView(p, true);
    }
    void compareViewsWillEnd() override
    {
        if (view)
            view->endCompareWithViews();
    }
};

void DoctorRevisionView::Register()
{
    // Hands the base class a factory, so that code knowing only CreateNewSchemeView can obtain
    // this view.
    CreateNewSchemeView::SetMaker([] { return new DoctorRevisionView; });
}

DoctorRevisionView::DoctorRevisionView(QWidget* parent)
    : CreateNewSchemeView(parent), m_receivers(std::make_shared<Receivers>())
{
    setObjectName(QStringLiteral("createNewSchemeView"));
    m_receivers->view = this;
    m_dataArray = QvRevisionMovementTable(QvVector(0, 0, 0), QvVector(0, 0, 0), 0);
    // The callback captures nothing: initGumTransform finds the document through StepPanes, so the
    // revision never reaches back into this view through it.
    m_revision.SetGumUpdated([] { initGumTransform(); });
}

void DoctorRevisionView::initGumTransform()
{
    const std::shared_ptr<RivelaDoc> doc = StepPanes().document();
    QvModel* model = doc ? doc->getModel() : nullptr;
    if (QvGum* gum = model ? model->GetGum(false) : nullptr)
        StepPanes().viewManager().SetEntityMatrix(gum, QvIdentity4(), false);
}

DoctorRevisionView::~DoctorRevisionView()
{
    // Cut off before Clear runs. The QPointer would still be set here, since Qt clears it only in
    // the base class destructors, and whatever Clear sets off in the hubs could call back into a
    // view that is being destroyed.
    m_receivers->view = nullptr;
    // A view dropped while revising leaves the scheme as it came.
    if (m_running)
        Clear();
}

void DoctorRevisionView::listenToMouse() { RVDMMouseActionManager::addDelegate(m_receivers); }

std::shared_ptr<RivelaDoc> DoctorRevisionView::document() const { return StepPanes().document(); }

RivelaView* DoctorRevisionView::mainView() const
{
    // The view getter may be unset, and qobject_cast gives null for null and for a widget of
    // another class. Callers therefore have to expect null; several go on without a view, using
    // the shared step bar or running their drawing code directly.
    return qobject_cast<RivelaView*>(StepPanes().view ? StepPanes().view() : nullptr);
}

// Returns true whether or not a revision starts; m_running is what tells the two apart. The
// receivers are registered before the check, so Clear takes them off the operations even when no
// revision ran.
bool DoctorRevisionView::Initialize()
{
    StepPanes().operations().addDelegate(m_receivers);
    StepPanes().compare().setDelegate(m_receivers);
    if (m_submitBtn)
        m_submitBtn->setEnabled(!isDemoCase());
    QvViewManager* views = &StepPanes().viewManager();
    // Equal pointers mean one view, different pointers mean that a comparison is on. There is no
    // separate flag: canEdit, otherView, startSchemeCompare and quitSchemeCompare all go by this,
    // so both must change together.
    m_leftView = m_rightView = views->GetActiveView();

    const std::shared_ptr<RivelaDoc> doc = document();
    QvSchemeMgr* schemes = SchemesOf(doc);
    const bool stepAnimation = doc && doc->caseInfo && doc->caseInfo->modelType == kRVModelStepAnimation;
    // The order of the tests matters. The short circuit keeps m_revision.Initialize from being
    // called without a scheme manager, or a second time while a revision is running.
    if (!schemes || m_running || !m_revision.Initialize(*schemes, stepAnimation)) {
        updateMoveData(nullptr, nullptr);
        return true;
    }
    m_running = true;
    // Whole teeth only, through the selection buffer; Clear gives the mask back.
    QvRenderStatus* render = &StepPanes().renderStatus();
    m_selectTypeBackup = render->m_pickMask;
    render->m_pickMask = kQvTypeTooth;
    QvScheme* scheme = m_revision.CurScheme();
    m_leftScheme = m_rightScheme = scheme;

    // Owned by this view through a raw pointer, although the aux render below also holds it. Clear
    // has to take it out of there before deleting it.
    m_pAuxTransform = new QvAuxTransform(1, true);
    m_pAuxTransform->m_handleScale = 8.0;
    m_pAuxTransform->SetVisible(false);
    m_pAuxTransform->SetGizmoFlag(true);
    if (render->GetAuxRender())
        render->GetAuxRender()->AddObject(m_pAuxTransform);

    const int target = m_revision.TargetStep();
    RivelaView* view = mainView();
    // When there is a main view, its own bar decides, even if that is null; the shared bar is used
    // only when there is no main view. Clear chooses in the same way, so that it reaches the bar
    // that was disabled here.
    if (RVStepBarPort* bar = view ? view->GetBelowPane() : StepPanes().stepBar()) {
        bar->didSelectStep(target, false);
        bar->disableStepBar();
    }
    // The target step's overlays make their textures here, in the view's context
    // whatever the button that started the revision left current.
    const auto showTarget = [&] {
        StepPanes().operations().switchStep(target, scheme, m_rightView);
        RVDMViewHandle::updateView(m_rightView, scheme, target);
    };
    if (view)
        view->WithContext(showTarget);
    else
        showTarget();
    if (view)
        view->SetStepLocked(true);
    // Qt paints a child widget's Window colour only when it fills its own background; without this
    // the palette set below would not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(248, 248, 248));
    setPalette(palette);
    rebuildFDIButtons();
    updateMoveData(nullptr, nullptr);
    StepPanes().operations().updateAttachment();
    RVDMViewHandle::hideExtractedTeeth();
    return true;
}

// The submission, the overlay switches and the receiver are dropped even when no revision ran; the
// rest needs a running one. In that part the comparison, the selection, the gizmo and the
// attachments go while m_revision still holds its schemes. Only then does m_revision.Clear close
// them, and the document's own scheme is chosen again.
void DoctorRevisionView::Clear()
{
    // The revision lets go of its submission: one not yet sent ends here, one sent goes
    // on alone and its answer closes nothing.
    endSubmission();
    const std::shared_ptr<RivelaDoc> doc = document();
    if (m_running && m_revision.BackScheme())
        RVDMViewHandle::hideAllAttachMentWithScheme(m_revision.BackScheme());
    if (m_running) {
        // Done before quitSchemeCompare, while both views of a comparison still exist, so the
        // overlays are switched off in each of them.
        const std::vector<QvView*> views = StepPanes().viewManager().GetViews();
        for (QvScheme* scheme : m_revision.OverlaySchemes())
            for (QvView* view : views) {
                RVDMViewHandle::showAdjacent(false, view, scheme, m_revision.TargetStep());
                RVDMViewHandle::showOcclusion(false, view, scheme, m_revision.TargetStep());
            }
    }
    StepPanes().operations().resetCollisionAndGapStatus();
    StepPanes().operations().resetGumStatus();
    StepPanes().drawStatus().resetJawType();
    StepPanes().operations().removeDelegate(m_receivers.get());
    if (!m_running)
        return;
    // m_running is still true here, so ending a comparison also refreshes the one view left, with
    // schemes that m_revision has not yet closed.
    quitSchemeCompare();
    clearSelectTooth();
    if (m_pAuxTransform) {
        // Removed from the render first, or the render would keep a pointer to the object deleted
        // just below.
        if (QvAuxRender* aux = StepPanes().renderStatus().GetAuxRender())
            aux->RemoveObject(m_pAuxTransform, false);
        delete m_pAuxTransform;
        m_pAuxTransform = nullptr;
    }
    // Closing destroys the copies and the revised scheme's own attachments (it takes
    // the back scheme's content): neither the model nor a view may keep them.
    dropAttachments({m_revision.CurScheme(), m_revision.BackScheme(), m_revision.BlankScheme()});
    // Read before m_revision.Clear, because the scheme is looked up only after the revision has
    // closed.
    const int index = m_revision.SchemeIndex();
    m_revision.Clear();
    m_running = false;
    StepPanes().renderStatus().m_pickMask = m_selectTypeBackup;
    QvScheme* current = nullptr;
    if (QvSchemeMgr* schemes = SchemesOf(doc)) {
        // switchScheme is given a position in group 0, not the manager's index, hence the
        // translation. A scheme outside that group gives -1, and the current scheme then stays as
        // it is.
        const int position = GroupPosition(*schemes, index);
        if (position >= 0)
            doc->switchScheme(position);
        current = schemes->GetCurScheme();
    }
    // The views hid the revision's extracted teeth; they now draw the scheme handed back.
    updateExtraTooth(current, current);
    m_leftScheme = m_rightScheme = nullptr;
    rebuildFDIButtons();
    RivelaView* view = mainView();
    if (view)
        view->SetStepLocked(false);
    StepPanes().operations().switchStep(0, nullptr, nullptr);
    if (RVStepBarPort* bar = view ? view->GetBelowPane() : StepPanes().stepBar())
        bar->switchStepBegin(true);
    if (QvModel* model = doc ? doc->getModel() : nullptr)
        for (QvEntity* tooth : model->m_virtualTeeth)
            tooth->SetVisible(true);
    if (view)
        view->update();
}

// ---- Choosing and the gizmo

bool DoctorRevisionView::canEdit() const
{
    // With one view, editing is always allowed. In a comparison the right half must be the active
    // one and must show the working scheme; a click in the left half, or in a right half showing a
    // copy, can choose a tooth but not make it editable.
    if (m_leftView == m_rightView)
        return true;
    return StepPanes().viewManager().GetActiveView() == m_rightView && m_rightScheme == m_revision.CurScheme();
}

QvObject* DoctorRevisionView::pickObject(const QvGDIPoint& p)
{
    // A picker that has been set replaces the selection buffer entirely; the document, the
    // selector and the main view are then not consulted.
    if (m_pick)
        return m_pick(p);
    const std::shared_ptr<RivelaDoc> doc = document();
    QvOpenGLSelect* selector = StepPanes().renderStatus().GetSelector();
    if (!doc || !doc->getModel() || !selector)
        return nullptr;
    RivelaView* view = mainView();
    if (!view)
        return nullptr;
    // The selection buffer draws with the view's own context, which the double click
    // that picks goes on using.
    QvObject* hit = nullptr;
    // hit is captured by reference and read straight after the call, so this depends on
    // WithContext running the function before it returns.
    view->WithContext([&] {
        selector->SetModel(doc->getModel());
        hit = selector->Pick(p).m_pObject;
    });
    return hit;
}

QvToothBase* DoctorRevisionView::pickTooth(const QvGDIPoint& p)
{
    auto* entity = dynamic_cast<QvEntity*>(pickObject(p));
    // Only a tooth counts; a pontic (a virtual tooth) is no kind of it and follows its
    // neighbours when the revision closes.
    if (!entity || !entity->IsKindOf(kQvTypeTooth))
        return nullptr;
    // The kind test above is what permits this unchecked cast.
    return static_cast<QvToothBase*>(entity);
}

QvTreatStep* DoctorRevisionView::selectTooth(const QvGDIPoint& p)
{
    clearSelectTooth();
    QvToothBase* tooth = pickTooth(p);
    // With a single view the active view equals m_leftView too, so the second test is needed to
    // make the choice fall to the right scheme there.
    const bool left = StepPanes().viewManager().GetActiveView() == m_leftView && m_leftView != m_rightView;
    QvScheme* scheme = left ? m_leftScheme : m_rightScheme;
    // The step comes from the scheme shown in the half being worked in, which may be a copy;
    // canEdit goes along so that the revision can tell a choice for editing from one for reading.
    // A click beside the teeth passes a null tooth after the old selection has already been
    // cleared.
    QvTreatStep* step = m_revision.Choose(tooth, scheme, canEdit());
    showTransform();
    updateMoveData(step, scheme);
    return step;
}

void DoctorRevisionView::clearSelectTooth()
{
    m_revision.ClearSelection();
    showTransform();
}

void DoctorRevisionView::showTransform()
{
    if (!m_pAuxTransform)
        return;
    QvTreatStep* step = m_revision.Selected();
    QvFrame frame;
    // All three are needed to place the gizmo: a chosen step, its tooth and a frame from the
    // revision. If one is missing the gizmo is hidden, so calling this after clearing the
    // selection is enough to remove it.
    if (step && step->m_pTooth && m_revision.GizmoFrame(frame)) {
        if (m_rightScheme == m_revision.CurScheme() && m_rightView)
            m_rightView->GetDrawInfo()->SetEntityMatrix(step->m_pTooth, step->m_matrix, false);
        m_pAuxTransform->SetFrame(frame);
        m_pAuxTransform->SetVisible(true);
    } else {
        m_pAuxTransform->SetVisible(false);
    }
    if (QvEntity* owner = m_pAuxTransform->GetOwner()) {
        QvView* active = StepPanes().viewManager().GetActiveView();
        // The gizmo's owner is shown in one view at most: the active one, if it is also the right
        // view and shows the working scheme. During a comparison with the left half active it is
        // hidden in both.
        for (QvView* view : StepPanes().viewManager().GetViews()) {
            if (view == active && view == m_rightView && m_rightScheme == m_revision.CurScheme())
                view->GetDrawInfo()->ShowEntity(owner);
            else
                view->GetDrawInfo()->HideEntity(owner);
        }
    }
}

void DoctorRevisionView::OnLButtonDblClkCallback(const QvGDIPoint& p)
{
    if (!m_running)
        return;
    selectTooth(p);
    updateStepMoveData(nullptr);
    refreshView();
}

void DoctorRevisionView::LButtonDownCallback(const QvGDIPoint& p)
{
    if (!m_running || !m_pAuxTransform)
        return;
    if (m_leftView != m_rightView && m_rightScheme != m_revision.CurScheme())
        return;
    // A negative m_dragHandle means that no handle is held. DragingCallback and LButtonUpCallback
    // go by the same value, so a press beside the gizmo starts no drag in either.
    if (!m_pAuxTransform->PickHandle(p.x, p.y) || m_pAuxTransform->m_dragHandle < 0)
        return;
    m_revision.BeginDrag();
}

void DoctorRevisionView::DragingCallback(const QvGDIPoint& p)
{
    QvTreatStep* step = m_revision.Selected();
    if (!m_running || !m_pAuxTransform || m_pAuxTransform->m_dragHandle < 0 || !step)
        return;
    (void)m_pAuxTransform->GetDragMatrix(StepPanes().renderStatus().m_lastMousePoint, p, true);
    bool held = false;
    // The move is taken from m_curFrame, not from the matrix returned above, which is dropped. If
    // the revision answers false, neither the view nor the figures are touched.
    if (!m_revision.DragGizmoTo(m_pAuxTransform->m_curFrame, &held))
        return;
    if (held) {
        // Held at the case's bound: the gizmo stays on the tooth, so that the pointer's
        // way back moves it back at once.
        QvFrame on;
        if (m_revision.GizmoFrame(on))
            m_pAuxTransform->SetFrame(on);
    }
    // During the drag only this tooth's matrix is set in the right view; the full updateView of
    // the step waits for the button to be released.
    if (m_rightView)
        m_rightView->GetDrawInfo()->SetEntityMatrix(step->m_pTooth, step->m_matrix, false);
    StepPanes().operations().updateAttachment();
    updateMoveData(step, m_revision.CurScheme());
}

void DoctorRevisionView::LButtonUpCallback(const QvGDIPoint&)
{
    if (!m_pAuxTransform)
        return;
    if (m_running && m_revision.Selected() && m_pAuxTransform->m_dragHandle >= 0) {
        m_revision.EndDrag();
        RVDMViewHandle::updateView(m_rightView, m_revision.CurScheme(), m_revision.TargetStep());
        updateStepMoveData(nullptr);
    }
    // Picking at a point outside the window lets go of the handle. This runs even when nothing was
    // dragged, so that no handle stays held for the next mouse move.
    m_pAuxTransform->PickHandle(-1, -1);
}

void DoctorRevisionView::refreshView()
{
    RivelaView* view = mainView();
    if (m_running) {
        // The step's overlays (the IPR amounts, the contact figures) make their textures
        // here: in the view's context, whatever the button that asked left current.
        const auto refresh = [&] {
            RVDMViewHandle::updateView(m_rightView, m_rightScheme, m_revision.TargetStep());
            if (m_leftView != m_rightView)
                RVDMViewHandle::updateView(m_leftView, m_leftScheme, m_revision.TargetStep());
            // The order counts. updateExtraTooth shows the pontics again, which
            // updateComparePontics may then hide in a half that shows a copy.
            // updateCompareAttachments asks whether a tooth is hidden in a view, so it needs the
            // marks that updateExtraTooth has just set.
            updateExtraTooth(m_leftScheme, m_rightScheme);
            updateComparePontics();
            updateCompareAttachments();
            showTransform();
        };
        if (view)
            view->WithContext(refresh);
        else
            refresh();
    }
    update();
    if (view)
        view->update();
}

// ---- Undo, extraction, restoring

void DoctorRevisionView::undoAction()
{
    // This takes back the chosen tooth alone; the compare bar's commands in approveSchemeEditType
    // undo the last change or reset everything instead.
    m_revision.ResetSelected();
    showTransform();
    StepPanes().operations().updateAttachment();
    updateMoveData(m_revision.Selected(), m_revision.CurScheme());
    refreshView();
    updateStepMoveData(nullptr);
}

void DoctorRevisionView::OnBtnClickExtract()
{
    QvTreatStep* step = m_revision.Selected();
    if (!step)
        return;
    // Kept in a variable because clearSelectTooth below drops the selection, while
    // updateStepMoveData at the end still needs the tooth.
    QvToothBase* tooth = step->m_pTooth;
    if (!m_revision.AllowExtract(tooth)) {
        qInfo("%s", qPrintable(QStringLiteral("不满足拔牙数量")));
        return;
    }
    if (!m_revision.ExtractSelected())
        return;
    // Kept out of the model until a restore: no view holds on to them meanwhile.
    for (QvAttachment* attachment : m_revision.Extractions().Attachments(tooth))
        forgetInViews(attachment);
    // In a comparison the left half may show a scheme that still has this tooth, so there the
    // decision is left to updateExtraTooth, which refreshView calls.
    if (m_leftView == m_rightView)
        tooth->SetVisible(false);
    clearSelectTooth();
    rebuildFDIButtons();
    updateMoveData(nullptr, nullptr);
    refreshView();
    updateStepMoveData(tooth);
}

void DoctorRevisionView::OnBtnClickFDI(int fdi)
{
    if (!m_revision.Restore(fdi))
        return;
    if (const std::shared_ptr<RivelaDoc> doc = document(); doc && doc->getModel())
        if (QvTooth* tooth = doc->getModel()->FindTooth(fdi)) {
            // With one view both entries are the same pointer and the second pass changes nothing.
            // The hidden mark goes in both halves here, and updateExtraTooth, through refreshView,
            // sets it again where a scheme still lacks the tooth.
            for (QvView* view : {m_leftView, m_rightView})
                if (view)
                    view->GetDrawInfo()->ShowEntity(tooth);
            if (m_rightScheme == m_revision.CurScheme() && m_rightView)
                m_rightView->GetDrawInfo()->ClearEntityMatrices(tooth);
        }
    rebuildFDIButtons();
    refreshView();
}

void DoctorRevisionView::updateExtraTooth(QvScheme* left, QvScheme* right)
{
    const std::shared_ptr<RivelaDoc> doc = document();
    QvModel* model = doc ? doc->getModel() : nullptr;
    if (!model)
        return;
    const unsigned jaw = StepPanes().drawStatus().drawJawType;
    // An upper setting hides the lower teeth and a lower setting the upper ones; with any other
    // jaw type this is false for every tooth.
    const auto jawHidden = [jaw](const QvToothBase& tooth) {
        return ((jaw == kRVJawUpper || jaw == kRVJawUpperOcclusal) && !tooth.IsUpper()) ||
               ((jaw == kRVJawLower || jaw == kRVJawLowerOcclusal) && tooth.IsUpper());
    };
    // A null scheme counts as lacking no tooth, so Clear can pass a null current scheme and the
    // teeth are shown again.
    const auto gone = [](const QvScheme* scheme, const QvToothBase* tooth) {
        return scheme && (scheme->IsExtracted(tooth) || scheme->IsHidden(tooth));
    };
    const bool halves = m_leftView && m_leftView != m_rightView;
    // A tooth that no shown scheme has stays hidden itself, not only in the views' draw
    // information: whatever shows a jaw again (a view direction, the section's end)
    // shows its teeth in the view, and would bring the tooth back with its number.
    for (QvEntity* entity : model->m_teeth) {
        auto* tooth = static_cast<QvToothBase*>(entity);
        // Visible if at least one shown scheme has the tooth. Say it is extracted in the working
        // scheme on the right but present in the initial state on the left: it stays visible here,
        // and only the right view's draw information hides it below. With one view the same tooth
        // is hidden altogether.
        tooth->SetVisible(!gone(right, tooth) || (halves && !gone(left, tooth)));
    }
    for (QvView* view : StepPanes().viewManager().GetViews()) {
        // Only the left half of a comparison takes the left scheme; any further view draws the
        // right one.
        QvScheme* scheme = view == m_leftView && halves ? left : right;
        for (QvEntity* entity : model->m_teeth) {
            auto* tooth = static_cast<QvToothBase*>(entity);
            if (jawHidden(*tooth) || gone(scheme, tooth))
                view->GetDrawInfo()->HideEntity(tooth);
            else
                view->GetDrawInfo()->ShowEntity(tooth);
        }
        // The initial state has no pontics.
        const bool blank = scheme && scheme == m_revision.BlankScheme();
        for (QvEntity* pontic : model->m_virtualTeeth) {
            auto* tooth = static_cast<QvToothBase*>(pontic);
            if (blank || jawHidden(*tooth))
                view->GetDrawInfo()->HideEntity(tooth);
            else
                view->GetDrawInfo()->ShowEntity(tooth);
        }
    }
}

// Each half draws the attachments of the scheme it shows and no other; the copies'
// attachments leave the model when no half shows them.
void DoctorRevisionView::updateCompareAttachments()
{
    const std::shared_ptr<RivelaDoc> doc = document();
    QvModel* model = doc ? doc->getModel() : nullptr;
    if (!model || !m_running || !m_rightView)
        return;
    // halves and shown run in parallel, the right half at 0 and the left, if there is one, at 1.
    // sorted.hidden is read with the same index, so an entry must be added to both lists or to
    // neither.
    std::vector<QvView*> halves{m_rightView};
    std::vector<const QvScheme*> shown{m_rightScheme};
    if (m_leftView && m_leftView != m_rightView) {
        halves.push_back(m_leftView);
        shown.push_back(m_leftScheme);
    }
    const QvCompareAttachments sorted =
        QvSortCompareAttachments(*model, shown, {m_revision.BackScheme(), m_revision.BlankScheme()},
                                 m_revision.TargetStep(), StepPanes().operations().showAttachment());
    for (QvAttachment* attachment : sorted.removed)
        forgetInViews(attachment);
    for (std::size_t i = 0; i < halves.size(); ++i) {
        QvViewDrawInfo* info = halves[i]->GetDrawInfo();
        const std::vector<QvAttachment*>& hidden = sorted.hidden[i];
        for (QvEntity* entity : model->m_attachments) {
            auto* attachment = dynamic_cast<QvAttachment*>(entity);
            if (!attachment)
                continue;
            if (std::find(hidden.begin(), hidden.end(), attachment) != hidden.end() ||
                (attachment->m_pTooth && info->IsEntityHidden(attachment->m_pTooth)))
                info->HideEntity(attachment);
            else
                info->ShowEntity(attachment);
        }
    }
}

// A half showing a copy places the model's pontics where that copy has its own.
void DoctorRevisionView::updateComparePontics()
{
    QvScheme* current = m_revision.CurScheme();
    if (!current || m_leftView == m_rightView)
        return;
    // Only halves showing a copy need this, since the pontics in the model already stand where the
    // working scheme has them. A pontic with no counterpart in the copy is hidden in that half;
    // the others get the copy's matrix in that view's draw information, and the model stays
    // unchanged.
    for (const auto& [view, scheme] : {std::pair{m_leftView, m_leftScheme}, std::pair{m_rightView, m_rightScheme}}) {
        if (!view || !scheme || scheme == current)
            continue;
        const std::vector<QvPonticPlacement> placed = QvPonticsAsShownBy(*current, *scheme);
        for (QvToothBase* pontic : current->GetVirtualTeeth()) {
            const auto it = std::find_if(placed.begin(), placed.end(),
                                         [pontic](const QvPonticPlacement& p) { return p.pontic == pontic; });
            if (it == placed.end())
                view->GetDrawInfo()->HideEntity(pontic);
            else
                view->GetDrawInfo()->SetEntityMatrix(pontic, it->matrix, false);
        }
    }
}

// Hidden, and no view keeps a placement or a hidden mark for it.
void DoctorRevisionView::forgetInViews(QvAttachment* attachment)
{
    attachment->SetVisible(false);
    StepPanes().viewManager().ClearEntityMatrices(attachment);
    // ShowEntity here only takes away the views' hidden marks; the attachment itself stays out of
    // sight through SetVisible(false) above.
    StepPanes().viewManager().ShowEntity(attachment);
}

void DoctorRevisionView::dropAttachments(const std::vector<QvScheme*>& schemes)
{
    const std::shared_ptr<RivelaDoc> doc = document();
    QvModel* model = doc ? doc->getModel() : nullptr;
    for (QvScheme* scheme : schemes) {
        if (!scheme)
            continue;
        // Collected into a list of its own before anything is removed. The views forget an
        // attachment even when there is no model to remove it from.
        std::vector<QvAttachment*> owned;
        scheme->GetAllAttachments(owned);
        for (QvAttachment* attachment : owned) {
            forgetInViews(attachment);
            // Removal takes it out of the model only; the scheme still has it, and
            // m_revision.Clear, which Clear calls next, destroys it.
            if (model)
                model->RemoveEntity(attachment->GetID(), false);
        }
    }
}

// ---- Comparison

bool DoctorRevisionView::startSchemeCompare()
{
    const std::shared_ptr<RivelaDoc> doc = document();
    QvSchemeMgr* schemes = SchemesOf(doc);
    if (!m_running || !schemes || !doc->getModel())
        return false;
    // A comparison already on counts as success and is left as it stands, with the schemes its
    // halves show.
    if (m_leftView != m_rightView)
        return true;
    QvViewManager* views = &StepPanes().viewManager();
    // Views besides the one (the bracket pane's four) are laid out and filled by whoever
    // made them: a comparison would draw in one of them and its end would take them all.
    if (views->GetViewCount() != 1)
        return false;
    // The back scheme was appended last when the revision started.
    schemes->SetCompareIndex(static_cast<int>(schemes->GetSchemes().size()) - 1);
    StepPanes().drawStatus().resetJawType();
    views->ResetDrawInfos();
    views->ShowAllEntities();
    views->ToTwoCompView();
    if (auto bar = StepPanes().operations().toolBar())
        bar->setCompareChecked(false);
    StepPanes().screenCache().ClearScreenTexts();
    // The manager links scaling alone; moving and turning reach the other half through
    // repeatMoveInOtherView.
    views->m_linkFlags = kQvLinkScale;
    // From here the two pointers differ, which is what switches the comparison on for the other
    // methods. View 0 becomes the right half because it is the one quitSchemeCompare keeps, so the
    // working scheme stays in the view that survives.
    m_leftView = views->GetView(1);
    m_rightView = views->GetView(0);
    views->SetActiveView(m_rightView);
    RVDMViewHandle::viewShowModelOrient(m_leftView, kQvOrientFront);
    RVDMViewHandle::viewShowModelOrient(m_rightView, kQvOrientFront);
    m_leftScheme = m_revision.BlankScheme();
    m_rightScheme = m_revision.CurScheme();
    updateDrawInfoFromScheme();
    refreshView();
    StepPanes().drawStatus().display();
    return true;
}

void DoctorRevisionView::quitSchemeCompare()
{
    // No comparison, nothing to end: the views (the bracket pane's four, say) stay as
    // whoever made them left them.
    if (m_leftView == m_rightView)
        return;
    const std::shared_ptr<RivelaDoc> doc = document();
    QvSchemeMgr* schemes = SchemesOf(doc);
    StepPanes().operations().resetGumStatus();
    if (schemes)
        schemes->ClearCompareIndex();
    m_leftScheme = m_rightScheme = m_revision.CurScheme();
    QvViewManager* views = &StepPanes().viewManager();
    if (views->GetViewCount() > 1) {
        RVDMViewHandle::endExtraViews();
        views->ResetDrawInfos();
        views->ShowAllEntities();
        views->SetActiveView(views->GetView(0));
        // m_leftView pointed to a view that has just been ended. Making both pointers equal marks
        // the comparison as over, and it must come before refreshView below, which would otherwise
        // still draw the left half.
        m_leftView = m_rightView = views->GetActiveView();
        views->m_linkFlags = 0;
        if (auto bar = StepPanes().operations().toolBar())
            bar->setCompareChecked(false);
        updateDrawInfoFromScheme();
        StepPanes().operations().switchStep(m_revision.TargetStep(), m_rightScheme, m_rightView);
    }
    StepPanes().drawStatus().resetJawType();
    if (m_leftView)
        RVDMViewHandle::viewShowOrient(m_leftView, kQvOrientFront);
    if (m_running) {
        refreshView();
        if (m_revision.BackScheme())
            RVDMViewHandle::hideAllAttachMentWithScheme(m_revision.BackScheme());
        // The initial state's attachments would stay drawn in the one view left.
        updateCompareAttachments();
    }
}

// Something else ends the two views (the tool bar's bracket box, the bracket pane): the
// comparison ends with them and the compare bar shows its start button again; the
// revision goes on in the one view left.
void DoctorRevisionView::endCompareWithViews()
{
    if (!m_running || m_leftView == m_rightView)
        return;
    quitSchemeCompare();
    if (RivelaView* view = mainView())
        if (auto* bar = qobject_cast<ApproveSchemeCompareView*>(view->compareView()))
            bar->clear();
}

void DoctorRevisionView::compareClickSection(int section, int col)
{
    if (!m_running || m_leftView == m_rightView)
        return;
    QvScheme* current = m_revision.CurScheme();
    QvScheme* back = m_revision.BackScheme();
    // Section 0 is the left half, any other the right. Choosing the back scheme on one side moves
    // the other off it: (0, 1) gives back and current, (1, 0) gives initial and back. (0, 0) and
    // (1, 1) change their own half only. So the back scheme never stands in both halves, and the
    // initial state never on the right.
    if (section == 0 && col == 0) {
        m_leftScheme = m_revision.BlankScheme();
    } else if (section == 0) {
        m_leftScheme = back;
        m_rightScheme = current;
    } else if (col == 0) {
        m_rightScheme = back;
        m_leftScheme = m_revision.BlankScheme();
    } else {
        m_rightScheme = current;
    }
    updateDrawInfoFromScheme();
    RVDMViewHandle::clearAllAttachment();
    // The selection was made in a scheme that its half may no longer show, so the gizmo and the
    // figures go with it.
    clearSelectTooth();
    refreshView();
    StepPanes().drawStatus().display();
    updateMoveData(nullptr, nullptr);
}

void DoctorRevisionView::approveSchemeEditType(unsigned type)
{
    // While the right half shows a copy, undoing or resetting would change a scheme the doctor
    // cannot see there.
    if (!m_running || m_rightScheme != m_revision.CurScheme())
        return;
    // Type 0 undoes the last change and keeps the selection; type 2 resets everything and drops
    // it. Other types change nothing in the revision and only redraw.
    if (type == 0) {
        (void)m_revision.Undo();
    } else if (type == 2) {
        m_revision.ResetAll();
        clearSelectTooth();
    }
    updateMoveData(m_revision.Selected(), m_revision.CurScheme());
    refreshView();
    StepPanes().drawStatus().display();
}

// The view the doctor is not working in; null outside the comparison.
QvView* DoctorRevisionView::otherView() const
{
    if (!m_running || m_leftView == m_rightView)
        return nullptr;
    // Should neither half be active, this answers the left one. Callers take null as the sign that
    // there is nothing to repeat.
    return StepPanes().viewManager().GetActiveView() == m_leftView ? m_rightView : m_leftView;
}

void DoctorRevisionView::repeatInOtherView(RVViewDirection direction, bool on)
{
    QvView* other = otherView();
    if (!other)
        return;
    RVDMViewHandle::viewShow(other, direction, on);
    clearSelectTooth();
    refreshView();
}

void DoctorRevisionView::repeatGumInOtherView(bool on)
{
    QvView* other = otherView();
    if (!other)
        return;
    RVDMViewHandle::viewShowGum(other, on);
    clearSelectTooth();
    refreshView();
}

void DoctorRevisionView::repeatMoveInOtherView(const QvGDIPoint& p, bool rotate)
{
    QvView* other = otherView();
    if (!other)
        return;
    if (rotate)
        RVDMViewHandle::viewRotate(other, p);
    else
        RVDMViewHandle::viewTranslate(other, p);
}

void DoctorRevisionView::updateDrawInfoFromScheme()
{
    RVDMDrawStatus& status = StepPanes().drawStatus();
    // Emptied first, so that no scheme stays recorded under the ID of a view that has ended. The
    // left one is entered only if it is a view of its own: with one view both IDs are the same,
    // and it would overwrite the right scheme's entry.
    status.clearScheme();
    if (m_rightView)
        status.setScheme(m_rightScheme, m_rightView->GetID());
    if (m_leftView && m_leftView != m_rightView)
        status.setScheme(m_leftScheme, m_leftView->GetID());
}

QvGDIPoint DoctorRevisionView::ProjectToWindow(const QvView& view, const QvPoint& point)
{
    const QvPoint w = StepPanes().renderStatus().GetRender()->ProjectToWindow(&view, point);
    // The casts cut the fraction towards zero instead of rounding: 120.9 becomes 120 and -0.5
    // becomes 0.
    return QvGDIPoint(static_cast<std::int32_t>(w[0]), static_cast<std::int32_t>(w[1]));
}
