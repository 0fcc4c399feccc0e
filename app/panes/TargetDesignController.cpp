// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/TargetDesignController.h"

#include "app/design/RVDesignBarPorts.h"
#include "app/design/RivelaDoc.h"
#include "app/panes/StepPaneServices.h"
#include "core/geometry/QvIdentity4.h"
#include "core/base/QvTypeCodes.h"
#include "core/collision/QvCollisionDetectMgr.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvGum.h"
#include "core/model/QvJawBone.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothMotionFrame.h"
#include "core/model/QvVirtualTooth.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvSessionExtractions.h"
#include "core/scheme/QvTreatStepList.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Handed to ApplyTarget in Initialize before the scheme is prepared, so the final, bite and gum
// work below starts from the steps which that call leaves.
constexpr int kSavedTargetId = 3;
// The ports answer the model kind as an int.
constexpr int kModelKindWithGums = int(kRVModelStepAnimation);

// The tooth frame with its origin at the mesh's vertex mean (untransformed), as the
// revision takes it too.
QvFrame CentredFrame(const QvToothBase& tooth) { return QvToothMotionFrame(tooth); }

// The tooth's candidates at exactly that step: the edited entry may be a key step,
// which SetToothDirty leaves out.
void MarkDirtyAt(QvCollisionDetectMgr& mgr, int step, const QvToothBase* tooth)
{
    // The lists are held by reference, so the marks land in the manager itself. A step without a
    // list is ignored: with 5 lists, steps -1 and 5 do nothing and step 4 is the last one marked.
    auto& lists = mgr.GetCandidates();
    if (step < 0 || step >= static_cast<int>(lists.size()))
        return;
    for (Candidate& c : lists[static_cast<std::size_t>(step)])
        if (c.HasTooth(tooth))
            c.m_bDirty = true;
}

} // namespace

// Binds the manager only when it holds another scheme, so repeated calls for one scheme skip
// SetScheme. The code here reaches the manager through this function, which keeps dirty marks and
// lists from going to a scheme that was bound earlier.
QvCollisionDetectMgr& Collisions(QvScheme& scheme)
{
    QvCollisionDetectMgr& mgr = QvGetCollisionDetectMgr(scheme);
    if (mgr.GetScheme() != &scheme)
        mgr.SetScheme(&scheme);
    return mgr;
}

// Works in a fixed order: final steps first, then bite steps behind them, then collision lists and
// gums for the resulting step count. A tooth that already has a final step is passed over, so a
// second run on a prepared scheme adds no further final step for it.
void TargetDesignCheckScheme(QvScheme& scheme, int modelType)
{
    const int n = scheme.GetStepCount();
    std::vector<QvToothBase*> teeth;
    scheme.GetTeeth(teeth);
    const QvMatrix identity = QvIdentity4();
    // Bite entries go first so that the lookup of a tooth's last entry below does not stop at one
    // of them; the final step would otherwise be placed behind the bite steps. They are added
    // again once every tooth has been handled.
    scheme.RemoveBiteSteps();
    for (QvToothBase* tooth : teeth) {
        if (scheme.FindFinalStep(tooth))
            continue;
        QvTreatStep* last = scheme.FindStep(n, tooth);
        if (!last || last->GetType() == kQvStepFinal)
            continue;
        // The final step directly follows the tooth's own last entry, not the end of the scheme: a
        // tooth whose last entry is at step 9 gets its final step at 10, even if other teeth go on
        // to 14.
        const int next = last->GetStep() + 1;
        // An entry already standing at that step is turned into the final one, so the tooth does
        // not end up with two entries at the same step.
        if (QvTreatStep* there = scheme.GetTreatStep(next, tooth)) {
            there->SetType(kQvStepFinal);
            there->SetMatrix(identity);
        } else {
            scheme.AddTreatStep(tooth, next, kQvStepFinal, identity);
            // Adding a step brings the bite entries back, so they are removed again before the
            // next tooth's last entry is looked up.
            scheme.RemoveBiteSteps();
        }
    }
    scheme.AddBiteSteps();
    // Counted again after the final and bite steps are in, because the collision lists and the
    // gums below must reach those steps as well.
    const int m = scheme.GetStepCount();

    // Collision lists of new steps copy the last list; without any they are built.
    QvCollisionDetectMgr& mgr = Collisions(scheme);
    auto& lists = mgr.GetCandidates();
    if (lists.empty()) {
        if (m > 0)
            mgr.BuildCandidates();
    } else {
        // With 10 lists and 12 steps, lists 10 and 11 are appended, each copied from the one
        // before it. The copied candidates still carry the old step number and the results of
        // another step, so the number is rewritten and the candidate marked dirty. Lists that
        // already exist are left alone.
        for (int s = static_cast<int>(lists.size()); s < m; ++s) {
            QvCollisionDetectMgr::CandidateList copy = lists.back();
            for (Candidate& c : copy) {
                c.m_nStep = s;
                c.m_bDirty = true;
            }
            lists.push_back(std::move(copy));
        }
    }

    // Gums of new steps.
    QvGumMgr& gums = scheme.GetGumMgr();
    // Four outcomes: no gums at all means a full creation; the copying model kind repeats its last
    // entry up to the step count; another kind whose count differs keeps step 0 and has the rest
    // created again; a matching count leaves the gums as they are.
    const int g = static_cast<int>(gums.GetEntries().size());
    if (g == 0) {
        scheme.CreateGums(true, -1);
    } else if (modelType == kModelKindWithGums) {
        gums.RepeatLastEntry(m);
    } else if (g != m) {
        gums.KeepStepZero();
        scheme.CreateGums(false, -1);
    }
}

// These three ports get defaults because they are called without a test for being empty. The other
// ports are tested at each place of use, so a new call to one of them needs its own test.
TargetDesignController::TargetDesignController(TargetDesignPorts ports) : m_ports(std::move(ports))
{
    if (!m_ports.renderStatus)
        m_ports.renderStatus = []() -> QvRenderStatus& { return StepPanes().renderStatus(); };
    if (!m_ports.pickHandle)
        m_ports.pickHandle = [](QvAuxTransform& gizmo, const QvGDIPoint& p) { return gizmo.PickHandle(p.x, p.y); };
    if (!m_ports.dragHandle)
        m_ports.dragHandle = [](QvAuxTransform& gizmo, const QvGDIPoint& from, const QvGDIPoint& to) {
            gizmo.GetDragMatrix(from, to, true);
        };
    m_table = QvTargetMovementTexts(QvVector(0, 0, 0), QvVector(0, 0, 0), 0);
}

// Takes the gizmo out of the auxiliary render list if the pane is destroyed while still open.
// After Clear the pointer is already null and nothing happens here.
TargetDesignController::~TargetDesignController()
{
    if (m_pAuxTransform) {
        m_ports.renderStatus().GetAuxRender()->RemoveObject(m_pAuxTransform, true);
        m_pAuxTransform = nullptr;
    }
}

// The model and the scheme are asked for on every call and never stored, so a scheme exchanged
// behind the port is seen at the next call. Callers must be ready for null.
QvModel* TargetDesignController::Model() const { return m_ports.model ? m_ports.model() : nullptr; }
QvScheme* TargetDesignController::Scheme() const { return m_ports.scheme ? m_ports.scheme() : nullptr; }

void TargetDesignController::Place(QvEntity* entity, const QvMatrix& m)
{
    if (m_ports.setEntityMatrix)
        m_ports.setEntityMatrix(entity, m);
}

bool TargetDesignController::Initialize()
{
    QvScheme* scheme = Scheme();
    // All refusals come before the first change. The m_open test also protects the saved pick
    // mask: a second opening would store the tooth mask as the one to go back to.
    if (m_open || !Model() || !scheme || scheme->GetStepCount() <= 0)
        return false;
    m_open = true;
    m_pSelTooth = nullptr;
    QvRenderStatus* status = &m_ports.renderStatus();
    m_selectTypeBackup = status->m_pickMask;
    status->m_pickMask = kQvTypeTooth;

    scheme->GetTargetMgr().ApplyTarget(kSavedTargetId);
    checkScheme();

    // The gizmo starts hidden and stays so until showTransform finds a chosen tooth with an entry
    // at the target step.
    m_pAuxTransform = new QvAuxTransform(1, true);
    m_pAuxTransform->m_handleScale = 8.0;
    m_pAuxTransform->SetVisible(false);
    m_pAuxTransform->SetGizmoFlag(true);
    status->GetAuxRender()->AddObject(m_pAuxTransform);

    // Read only after checkScheme, which may have added final and bite steps. With 12 steps the
    // target step is 11. The gum, collision and view calls that follow all depend on this value.
    m_targetStep = scheme->GetStepCount() - 1;
    m_hinge.m_targetStep = m_targetStep;
    updateGums(m_targetStep, true, false);
    updateGums(m_targetStep, false, true);
    setCollisionToTarget();
    if (m_ports.switchStep)
        m_ports.switchStep(m_targetStep, scheme);
    if (m_ports.setStepLocked)
        m_ports.setStepLocked(true);
    if (RVStepBarPort* bar = m_ports.stepBar ? m_ports.stepBar() : nullptr) {
        bar->didSelectStep(m_targetStep, false);
        bar->disableStepBar();
    }

    // One button per tooth of the extracted set, in the set's order.
    m_extractedFdis.clear();
    for (const QvToothBase* tooth : scheme->GetExtractedTeeth())
        if (tooth)
            m_extractedFdis.push_back(tooth->GetPositionFdi());
    if (onExtractedChanged)
        onExtractedChanged();
    updateTable(QvVector(0, 0, 0), QvVector(0, 0, 0), 0);
    return true;
}

void TargetDesignController::Clear()
{
    // Lets the closing work run once per successful Initialize; a call on a pane that was never
    // opened does nothing, so the unset mask backup is not written to the render state.
    if (!m_open)
        return;
    m_open = false;
    QvRenderStatus* status = &m_ports.renderStatus();
    status->m_pickMask = m_selectTypeBackup;
    QvScheme* scheme = Scheme();

    // The pontics are stepped anew before either gum branch runs, so that the gums are rebuilt
    // from their new placements.
    updateVirtualSteps();
    // An extraction or a restoration changes which teeth a jaw holds, so the gums of all steps are
    // dropped and created again. Without one, doBeforeClose updates the existing gums step by
    // step.
    if (scheme && m_bExtract) {
        scheme->GetGumMgr().Clear();
        scheme->CreateGums(true, -1);
        if (QvModel* model = Model()) {
            const bool modelGums = m_ports.modelType && m_ports.modelType() == kModelKindWithGums;
            for (const bool upper : {true, false}) {
                QvGum* stored = scheme->GetGumMgr().FindGum(0, upper);
                QvGum* own = model->GetGum(upper);
                if (!stored || !own)
                    continue;
                // The copy runs in opposite directions. For the copying model kind the new step 0
                // gum replaces the mesh of the model's own gum, which is why only that kind needs
                // its bounding box renewed; for the others the model's mesh is put into the stored
                // step 0 gum.
                if (modelGums) {
                    own->CopyMeshData(*stored);
                    own->m_bModified = true;
                } else {
                    stored->CopyMeshData(*own);
                    stored->m_bModified = true;
                }
            }
            if (modelGums)
                model->UpdateBBox();
        }
    } else {
        doBeforeClose();
    }

    if (m_pAuxTransform) {
        status->GetAuxRender()->RemoveObject(m_pAuxTransform, true);
        m_pAuxTransform = nullptr;
    }
    if (m_ports.setStepLocked)
        m_ports.setStepLocked(false);
    if (m_ports.switchStep)
        m_ports.switchStep(0, scheme);
    if (RVStepBarPort* bar = m_ports.stepBar ? m_ports.stepBar() : nullptr)
        bar->switchStepBegin(true);
    // The gizmo is already gone here, so the showTransform call inside returns at once and only
    // the selection marks are cleared.
    clearSelectTooth();
    if (m_ports.invalidate)
        m_ports.invalidate();
    m_extractedFdis.clear();
    if (onExtractedChanged)
        onExtractedChanged();
}

// ---- Mouse

void TargetDesignController::LButtonDown(const QvGDIPoint& p)
{
    // The first drag step is measured from this point. Dropping the reach makes the drag take the
    // case's boxes as they are now, after whatever edits came before.
    m_lastPoint = p;
    m_reach.reset();
    if (m_pAuxTransform)
        m_ports.pickHandle(*m_pAuxTransform, p);
}

void TargetDesignController::Draging(const QvGDIPoint& p)
{
    // A drag runs from the pointer to the gizmo's frame, from there to an absolute tooth
    // placement, through holdMove to the entry, the views and the movement table. Gums and
    // collisions wait for LButtonUp. Without a grabbed handle only the pointer is remembered, so a
    // later drag step does not start with a jump.
    QvTreatStep* entry = selectedEntry();
    if (!m_pAuxTransform || m_pAuxTransform->m_dragHandle == -1 || !entry) {
        m_lastPoint = p;
        return;
    }
    m_ports.dragHandle(*m_pAuxTransform, m_lastPoint, p);
    m_lastPoint = p;
    QvToothBase* tooth = entry->GetTooth();
    // This is the whole way from the untransformed tooth to the gizmo's present frame, not the
    // increment of one mouse move. The entry is therefore replaced rather than multiplied, and
    // rounding does not build up over a long drag. The returned matrix is owned here; null leaves
    // the entry unchanged.
    std::unique_ptr<QvMatrix> moved(CentredFrame(*tooth).GetTransformTo(m_pAuxTransform->m_curFrame));
    if (!moved)
        return;
    // Must come before SetMatrix, since holdMove reads the entry's present matrix as the placement
    // the move starts from.
    const QvMatrix kept = holdMove(*entry, *moved);
    entry->SetMatrix(kept);
    Place(tooth, kept);
    if (m_ports.updateAttachment)
        m_ports.updateAttachment();
    updateMoveData();
}

void TargetDesignController::LButtonUp(const QvGDIPoint& p)
{
    // Read before the handle is let go at the end of this method. A release without a grabbed
    // handle skips the gum, gap and table updates.
    const bool grabbed = m_pAuxTransform && m_pAuxTransform->m_dragHandle != -1;
    QvTreatStep* entry = selectedEntry();
    if (entry && grabbed) {
        QvToothBase* tooth = entry->GetTooth();
        const bool upper = tooth->IsUpper();
        // Done before the gum update, so that the entries behind the gum already agree with the
        // edit. An edit made directly on a final entry needs no carrying.
        if (!upper && entry->GetType() == kQvStepBite)
            carryBiteEdit(entry);
        updateGums(m_targetStep, upper, !upper);
        updateGap(m_targetStep);
        if (m_ports.gumIdentity)
            m_ports.gumIdentity(upper);
        updateStepMoveDataWithTooth(nullptr);
    }
    m_lastPoint = p;
    m_reach.reset();
    if (m_pAuxTransform)
        m_ports.pickHandle(*m_pAuxTransform, QvGDIPoint{-1, -1});
}

QvMatrix TargetDesignController::holdMove(const QvTreatStep& entry, const QvMatrix& moved)
{
    // Turns the raw drag result into a composed step placement, then lets QvHoldEdit limit the way
    // from the entry's present matrix to it. Without a scheme or a model there is nothing to limit
    // against and the composed placement is returned as it is. The entry itself is not written
    // here.
    QvScheme* scheme = Scheme();
    QvModel* model = Model();
    const QvMatrix composed = QvComposedStep(entry.GetTooth(), moved);
    if (!scheme || !model)
        return composed;
    // The case's boxes are taken once a drag, not at every mouse move.
    if (!m_reach)
        m_reach = std::make_unique<QvSchemeReach>(*scheme, *model);
    // Uses the same carry kind as carryBiteEdit, so the limit takes in the entries that the
    // release is going to write.
    const QvMatrix kept = QvHoldEdit(*m_reach, *scheme, entry, *entry.GetMatrix(), composed, QvCarry::FinalAndBite);
    bool held = false;
    // Compared without a tolerance: one differing element among the 16 counts as held. If all are
    // equal, the gizmo keeps the frame that the drag gave it.
    for (int i = 0; i < 16 && !held; ++i)
        held = kept.m_pData[i] != composed.m_pData[i];
    if (held && m_pAuxTransform) {
        // The gizmo stays on the tooth held at the bound, so that the pointer's way back
        // moves it back at once.
        QvFrame frame = CentredFrame(*entry.GetTooth());
        frame.Transform(kept);
        m_pAuxTransform->SetFrame(frame);
    }
    return kept;
}

// ---- Selection

QvTreatStep* TargetDesignController::getSelectTreat(const QvGDIPoint& p) const
{
    // Null stands for every miss: nothing under the point, something other than a tooth, a tooth
    // in the refused state, or one the scheme has no entry for. selectTooth takes each of these as
    // choosing nothing.
    QvScheme* scheme = Scheme();
    QvObject* picked = m_ports.pick ? m_ports.pick(p) : nullptr;
    if (!scheme || !picked || !picked->IsKindOf(kQvTypeTooth))
        return nullptr;
    auto* tooth = dynamic_cast<QvToothBase*>(picked);
    if (!tooth)
        return nullptr;
    // Only a QvTooth has this state to test; other kinds of QvToothBase pass on to the lookup.
    if (const auto* real = dynamic_cast<const QvTooth*>(tooth); real && real->GetState() == kQvToothStateI)
        return nullptr;
    return scheme->FindStep(m_targetStep, tooth);
}

void TargetDesignController::selectTooth(const QvGDIPoint& p)
{
    // Clearing comes first, so a double click beside the teeth ends the selection.
    clearSelectTooth();
    const QvTreatStep* entry = getSelectTreat(p);
    m_pSelTooth = entry ? entry->GetTooth() : nullptr;
    if (entry) {
        QvToothBase* tooth = m_pSelTooth;
        tooth->SetSelected(true);
        // An existing backup is not overwritten. If a tooth is chosen, moved, left and chosen
        // again, undo still goes back to its placement before the first move, not to the one at
        // the second choice.
        if (!m_bakRetStep.count(tooth)) {
            QvRecordedPlacement placement = QvRecordPlacement(*Scheme(), *entry, QvCarry::EveryStep);
            // Copied before the record is moved into the other map on the next line; in the
            // reverse order it would be read from a moved-from object.
            m_bakRetStep[tooth] = placement.relative;
            m_bakPlacements.insert_or_assign(tooth, std::move(placement));
            int& first = tooth->IsUpper() ? m_opStep.first : m_opStep.second;
            first = std::min(first, entry->GetStep());
        }
    }
    showTransform();
    updateMoveData();
}

void TargetDesignController::clearSelectTooth()
{
    if (QvModel* model = Model())
        for (QvEntity* entity : model->m_teeth)
            if (entity)
                entity->SetSelected(false);
    // The chosen tooth is cleared on its own too, in case it is not among the model's teeth.
    if (m_pSelTooth)
        m_pSelTooth->SetSelected(false);
    m_pSelTooth = nullptr;
    showTransform();
}

QvTreatStep* TargetDesignController::selectedEntry() const
{
    QvScheme* scheme = Scheme();
    return scheme && m_pSelTooth ? scheme->FindStep(m_targetStep, m_pSelTooth) : nullptr;
}

void TargetDesignController::showTransform()
{
    if (!m_pAuxTransform)
        return;
    if (const QvTreatStep* entry = selectedEntry()) {
        QvToothBase* tooth = entry->GetTooth();
        // The entry's matrix applies to the untransformed tooth, so the same matrix that places
        // the tooth also brings the centred frame onto it. Placing the tooth here makes the views
        // follow the entry after an undo as well.
        QvFrame frame = CentredFrame(*tooth);
        frame.Transform(*entry->GetMatrix());
        Place(tooth, *entry->GetMatrix());
        m_pAuxTransform->SetFrame(frame);
        m_pAuxTransform->SetVisible(true);
    } else {
        m_pAuxTransform->SetVisible(false);
    }
    if (QvEntity* owner = m_pAuxTransform->GetOwner(); owner && m_ports.gizmoInActiveViewOnly)
        m_ports.gizmoInActiveViewOnly(owner);
}

void TargetDesignController::updateMoveData()
{
    QvScheme* scheme = Scheme();
    const QvTreatStep* entry = selectedEntry();
    // Without a chosen tooth the table keeps its last contents; whoever removes the tooth has to
    // empty the table, as OnBtnClickExtract does.
    if (!entry || !scheme)
        return;
    const QvToothBase* tooth = entry->GetTooth();
    QvToothMovement movement;
    movement.translation = QvVector(0, 0, 0);
    movement.rotation = QvVector(0, 0, 0);
    // A tooth without an initial step has not moved as far as the table goes.
    if (const QvTreatStep* initial = scheme->GetInitialStep(tooth))
        movement = QvComputeToothMovement(*tooth, kQvMoveCrownCentre, *initial->GetMatrix(),
                                          *entry->GetMatrix());
    updateTable(movement.translation, movement.rotation, tooth->GetPositionFdi());
}

void TargetDesignController::updateTable(const QvVector& translation, const QvVector& rotation, int fdi)
{
    m_table = QvTargetMovementTexts(translation, rotation, fdi);
    if (onTableChanged)
        onTableChanged();
}

void TargetDesignController::updateGap(int step)
{
    QvScheme* scheme = Scheme();
    // The marks are set before the display is asked to show the step, so that the moved tooth's
    // pairs are not shown from old results. With no tooth chosen, as after an extraction, nothing
    // is marked and the step is only shown again.
    if (scheme && m_pSelTooth) {
        QvCollisionDetectMgr& mgr = Collisions(*scheme);
        mgr.SetToothDirty(step, m_pSelTooth);
        MarkDirtyAt(mgr, step, m_pSelTooth);
    }
    if (m_ports.showCollision)
        m_ports.showCollision(step);
}

void TargetDesignController::setCollisionToTarget()
{
    QvScheme* scheme = Scheme();
    if (!scheme)
        return;
    QvCollisionDetectMgr& mgr = Collisions(*scheme);
    std::vector<QvToothBase*> teeth;
    scheme->GetTeeth(teeth);
    for (QvToothBase* tooth : teeth) {
        mgr.SetToothDirty(m_targetStep, tooth);
        MarkDirtyAt(mgr, m_targetStep, tooth);
    }
}

// ---- Undo

void TargetDesignController::undoAction()
{
    // The entries go back first; the gizmo, the table and the movement window then read the
    // restored values. The tooth stays chosen.
    resetScheme();
    showTransform();
    updateMoveData();
    if (m_ports.invalidate)
        m_ports.invalidate();
    updateStepMoveDataWithTooth(nullptr);
}

void TargetDesignController::resetScheme()
{
    QvTreatStep* entry = selectedEntry();
    if (!entry)
        return;
    QvToothBase* tooth = entry->GetTooth();
    const int step = entry->GetStep();
    const auto backup = m_bakRetStep.find(tooth);
    // The backup stays in place after use, so a further undo after new edits returns to the same
    // placement.
    if (backup != m_bakRetStep.end()) {
        const bool upper = tooth->IsUpper();
        // The steps as they stood when the tooth was chosen, to the last bit: recomposed
        // from the relative placement, a tooth held at the bound comes back a rounding
        // past it (recomposed only when they no longer stand for the backup, and held).
        QvWriteRecordedPlacement(*Scheme(), Model(), *entry, QvBackupPlacement(m_bakPlacements, tooth, backup->second),
                                 QvCarry::EveryStep);
        updateGums(m_targetStep, upper, !upper);
        showTransform();
    }
    updateGap(step);
}

void TargetDesignController::updateToothTransform(QvTreatStep* entry)
{
    QvScheme* scheme = Scheme();
    if (!scheme || !entry || !entry->GetTooth())
        return;
    QvToothBase* tooth = entry->GetTooth();
    const QvTreatStep* finalStep = scheme->FindFinalStep(tooth);
    if (!finalStep)
        return;
    const int f = finalStep->GetStep();
    const int s = entry->GetStep();
    if (f >= s)
        return;
    // Taken relative to the jaw and composed anew with each step's own jaw matrix, so the tooth
    // keeps its place in the jaw while the jaw differs between steps. With the final step at 10
    // and the edit at 13, entries 12, 11 and 10 are written. An edit at or before the final step
    // changes nothing.
    const QvMatrix relative = entry->GetJawRelativeMatrix();
    for (int i = s - 1; i >= f; --i) {
        QvTreatStep* own = scheme->GetTreatStep(i, tooth);
        const QvTreatStepList* list = scheme->GetStepList(i);
        if (own && list)
            own->SetMatrix(QvComposedStep(tooth, list->m_jawMatrix * relative));
    }
}

void TargetDesignController::carryBiteEdit(QvTreatStep* entry)
{
    QvScheme* scheme = Scheme();
    if (!scheme || !entry)
        return;
    // Bite entries are rebuilt from the tooth's final entry whenever a step is added or
    // removed (restoring a tooth, re-stepping the pontics, the next opening): an edit
    // kept in the bite entry alone would silently go. The final entry and the bite
    // entries before the edited one take the edited jaw-relative placement; the
    // over-correction entries between keep theirs.
    const QvMatrix relative = entry->GetJawRelativeMatrix();
    for (QvTreatStep* own : QvCarriedSteps(*scheme, *entry, QvCarry::FinalAndBite))
        own->SetMatrix(QvCarriedPlacement(*own, relative));
}

void TargetDesignController::updateStepMoveDataWithTooth(const QvToothBase* tooth)
{
    // Only while a tooth is chosen; an extraction or a restoration sees to its own column.
    if (!m_pSelTooth || !m_ports.moveTableShowing || !m_ports.moveTableShowing() || !m_ports.moveTableTooth)
        return;
    if (!tooth)
        tooth = m_pSelTooth;
    if (tooth)
        m_ports.moveTableTooth(tooth->GetPositionFdi());
}

// ---- Scheme preparation, extraction, restoration

void TargetDesignController::checkScheme()
{
    if (QvScheme* scheme = Scheme())
        TargetDesignCheckScheme(*scheme, m_ports.modelType ? m_ports.modelType() : 0);
}

bool TargetDesignController::allowExtractTooth(const QvToothBase* tooth) const
{
    QvModel* model = Model();
    QvScheme* scheme = Scheme();
    if (!model || !scheme || !tooth)
        return false;
    // The tooth asked about is counted too while it is not extracted. A jaw with 3 remaining teeth
    // allows one extraction and keeps 2; with 2 remaining it is refused. Null entities and
    // entities that are not teeth fail the cast and are not counted.
    int count = 0;
    for (QvEntity* entity : model->m_teeth) {
        auto* other = dynamic_cast<QvToothBase*>(entity);
        if (other && other->IsUpper() == tooth->IsUpper() && !scheme->IsExtracted(other))
            ++count;
    }
    return count >= 3;
}

bool TargetDesignController::OnBtnClickExtract()
{
    QvScheme* scheme = Scheme();
    if (!selectedEntry() || !scheme)
        return false;
    // Kept in a local because clearSelectTooth below sets m_pSelTooth to null, while the
    // extraction, the button list and the marks still need the tooth.
    QvToothBase* tooth = m_pSelTooth;
    if (!allowExtractTooth(tooth)) {
        std::fputs("不满足拔牙数量\n", stderr);
        return false;
    }
    const bool upper = tooth->IsUpper();
    tooth->SetVisible(false);
    clearSelectTooth();
    scheme->GetExtractions().Extract(*scheme, tooth, m_bakRetStep);
    // Kept out of the model until a restore: no view holds on to them meanwhile.
    if (m_ports.clearEntityMatrices)
        for (QvAttachment* attachment : scheme->GetExtractions().Attachments(tooth))
            m_ports.clearEntityMatrices(attachment);
    // Told only after the scheme holds the extraction; the gums and the gap display that follow
    // then deal with the remaining teeth.
    Collisions(*scheme).OnToothExtracted();
    updateGums(m_targetStep, upper, !upper);
    updateGap(m_targetStep);
    m_bExtract = true;
    m_extractedFdis.push_back(tooth->GetPositionFdi());
    if (onExtractedChanged)
        onExtractedChanged();
    // Nothing of it stays on screen: the table showed its movement, the marks and the
    // window's column were drawn while it stood.
    updateTable(QvVector(0, 0, 0), QvVector(0, 0, 0), 0);
    refreshToothMarks(*tooth);
    if (m_ports.invalidate)
        m_ports.invalidate();
    return true;
}

bool TargetDesignController::OnBtnClickFDI(int fdi)
{
    QvModel* model = Model();
    QvScheme* scheme = Scheme();
    // The tooth is null whenever the model or the scheme is, so the test below also covers the use
    // of the scheme.
    QvTooth* tooth = model && scheme ? model->FindTooth(fdi) : nullptr;
    if (!tooth || !scheme->GetExtractions().Restore(*scheme, tooth, m_bakRetStep))
        return false;
    tooth->SetVisible(true);
    // Drawn where it stands at the step shown, with the attachments it has there. Erasing
    // the views' placements instead drew a tooth given back its own entries at its unplaced
    // position (and without its attachments) until it was chosen again; for a tooth the plan
    // extracted, its identity entry places it as the erasing did.
    if (const QvTreatStep* entry = scheme->FindStep(m_targetStep, tooth))
        Place(tooth, *entry->GetMatrix());
    if (m_ports.updateAttachment)
        m_ports.updateAttachment();
    Collisions(*scheme).OnToothRecovered();
    const bool upper = tooth->IsUpper();
    updateGums(m_targetStep, upper, !upper);
    updateGap(m_targetStep);
    // A restoration sets the flag as an extraction does, because the jaw's teeth changed here too
    // and Clear must create all gums again.
    m_bExtract = true;
    const auto at = std::find(m_extractedFdis.begin(), m_extractedFdis.end(), fdi);
    if (at != m_extractedFdis.end())
        m_extractedFdis.erase(at);
    if (onExtractedChanged)
        onExtractedChanged();
    refreshToothMarks(*tooth);
    if (m_ports.invalidate)
        m_ports.invalidate();
    return true;
}

void TargetDesignController::refreshToothMarks(const QvToothBase& tooth)
{
    // The overlay leaves out the extracted teeth's IPR pairs when it is drawn again.
    if (m_ports.showIPR)
        m_ports.showIPR(m_targetStep);
    // With or without a chosen tooth: the window's column of this one changed.
    if (m_ports.moveTableShowing && m_ports.moveTableShowing() && m_ports.moveTableTooth)
        m_ports.moveTableTooth(tooth.GetPositionFdi());
}

// ---- Gums and pontics

void TargetDesignController::updateGums(int step, bool upper, bool lower)
{
    if (QvScheme* scheme = Scheme())
        scheme->UpdateGum(step, upper, lower);
    // initGumTransform
    if (m_ports.gumIdentity)
        m_ports.gumIdentity(false);
}

void TargetDesignController::updateVirtualSteps()
{
    if (QvScheme* scheme = Scheme())
        QvRestepVirtualTeeth(*scheme, m_bakRetStep, {.keepKindOne = true, .keepOffsets = true});
}

void TargetDesignController::doBeforeClose()
{
    QvScheme* scheme = Scheme();
    // No backup means that no tooth was chosen, hence nothing moved, and the gums can stay.
    // Otherwise each jaw is updated from its own start step to the end.
    if (!scheme || m_bakRetStep.empty())
        return;
    const int n = scheme->GetStepCount();
    for (int i = m_opStep.first; i < n; ++i)
        scheme->UpdateGum(i, true, false);
    for (int j = std::min(n, m_opStep.second); j < n; ++j)
        scheme->UpdateGum(j, false, true);
}

// ---- Hinge turns

void TargetDesignController::applyHingeUpdate(const QvHingeViewUpdate& update)
{
    QvModel* model = Model();
    QvScheme* scheme = Scheme();
    // Only the active view's placements and the collision marks change here; no step entry is
    // written. The marks are set even when there is no active view.
    QvViewDrawInfo* info = m_ports.activeDrawInfo ? m_ports.activeDrawInfo() : nullptr;
    if (info && model)
        if (QvJawBone* bone = model->GetJawBone(false)) {
            // The bone's present placement is looked up first because the new one is computed from
            // it; null tells the computation that the bone has none yet.
            const QvViewDrawInfo::Entry* placed = info->FindEntityMatrix(bone, false);
            info->SetEntityMatrix(bone, QvHingeJawBonePlacement(update.rotation, placed ? &placed->second : nullptr),
                                  false);
        }
    for (const QvHingePlacement& tooth : update.teeth) {
        if (info)
            info->SetEntityMatrix(tooth.tooth, tooth.matrix, false);
        if (tooth.markDirty && scheme)
            Collisions(*scheme).SetToothDirty(tooth.step, tooth.tooth);
    }
}

bool TargetDesignController::takeBackHinge(HingeTakeBack takeBack, bool pendingPart)
{
    QvModel* model = Model();
    QvScheme* scheme = Scheme();
    if (!model || !scheme)
        return false;
    // hinge() gives out the state for writing, so its target step is set again before the
    // take-back uses it.
    m_hinge.m_targetStep = m_targetStep;
    const QvHingeViewUpdate update = takeBack(m_hinge, *scheme, model->GetHingeAxis());
    // Nothing was turned, so the views, the gaps and the lower gum need no refresh.
    if (!update.turned)
        return false;
    applyHingeUpdate(update);
    if (pendingPart) {
        if (m_ports.updateAttachment)
            m_ports.updateAttachment();
        updateGap(m_targetStep);
    }
    updateGums(m_targetStep, false, true);
    return true;
}

// The leading :: picks the free function; without it the name would mean this member.
bool TargetDesignController::recoverHingeMovement() { return takeBackHinge(&::recoverHingeMovement, true); }

bool TargetDesignController::recoverTeethBiteParams() { return takeBackHinge(&::recoverTeethBiteParams, false); }

void TargetDesignController::onChkClickedShowJawBoneOriginPos()
{
    QvModel* model = Model();
    if (QvJawBone* bone = model ? model->GetJawBone(false) : nullptr)
        bone->SetVisible(true);
}
