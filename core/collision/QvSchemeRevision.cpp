// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/collision/QvSchemeRevision.h"

#include "core/geometry/QvIdentity4.h"

#include <algorithm>

#include "core/collision/QvCollisionDetectMgr.h"
#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvGum.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothMotionFrame.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvGumMgr.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvSchemeTargetMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"

namespace {

// GetTeeth fills a vector it is given; this wraps it so that callers can loop over a list of their
// own while they add or retype steps.
std::vector<QvToothBase*> PresentTeeth(const QvScheme& scheme)
{
    std::vector<QvToothBase*> teeth;
    scheme.GetTeeth(teeth);
    return teeth;
}

void MarkVirtualTeethModified(QvScheme& scheme)
{
    for (QvToothBase* tooth : scheme.GetVirtualTeeth())
        tooth->m_bModified = true;
}

} // namespace

// Bite steps are taken out first and built again at the end, so the search for a tooth's last step
// does not stop at one of them.
int QvNormaliseFinalSteps(QvScheme& scheme)
{
    // The count is read before the bite steps go, so the lookup below starts from the scheme's
    // full length even if their removal shortens it.
    const int n = scheme.GetStepCount();
    scheme.RemoveBiteSteps();
    for (QvToothBase* tooth : PresentTeeth(scheme))
    {
        if (scheme.FindFinalStep(tooth))
            continue;
        // FindStep answers the step at n or the nearest earlier one, which here is the tooth's
        // last step. A tooth without one is left alone.
        const QvTreatStep* last = scheme.FindStep(n, tooth);
        if (!last || last->m_nType == kQvStepFinal)
            continue;
        // A tooth whose last staged step is 7 gets its final step at 8. The number is copied out
        // before AddTreatStep can touch the lists that last points into.
        const int next = last->m_nStep + 1;
        if (QvTreatStep* after = scheme.GetTreatStep(next, tooth))
        {
            after->m_nType = kQvStepFinal;
            after->m_matrix = QvIdentity4();
        }
        else
        {
            scheme.AddTreatStep(tooth, next, kQvStepFinal, QvIdentity4());
            // Adding a step rebuilds the lower bite steps, so they are removed again before the
            // next tooth is looked up; otherwise its last step could be a bite step.
            scheme.RemoveBiteSteps();
        }
    }
    scheme.AddBiteSteps();
    return scheme.GetStepCount();
}

// A list's index is its step number, which is why the missing lists go on at the end, in order.
// With no list at all there is nothing to copy from and the manager stays empty.
void QvGrowCandidateLists(QvCollisionDetectMgr& collisions, int stepCount)
{
    auto& lists = collisions.GetCandidates();
    if (lists.empty() || static_cast<int>(lists.size()) >= stepCount)
        return;
    // A copy, not a reference: push_back may move the lists in memory, and a reference to the last
    // one would then dangle.
    const QvCollisionDetectMgr::CandidateList last = lists.back();
    while (static_cast<int>(lists.size()) < stepCount)
    {
        QvCollisionDetectMgr::CandidateList copy = last;
        for (Candidate& candidate : copy)
        {
            // The size before push_back is the index the new list will get: with 5 lists (steps 0
            // to 4) the copy becomes step 5.
            candidate.m_nStep = static_cast<int>(lists.size());
            candidate.ClearResult();
            candidate.m_bDirty = true;
        }
        lists.push_back(std::move(copy));
    }
}

void QvCandidatesWithoutVirtualTeeth(QvCollisionDetectMgr& collisions, const QvModel* model)
{
    if (!model)
        return;
    // Takes the pointer by reference and replaces it in place. It answers true only when it did
    // so; a virtual tooth without a real counterpart in the model stays named as it was.
    auto real = [model](QvToothBase*& tooth) {
        if (!tooth || !tooth->IsKindOf(kQvTypeVirtualTooth))
            return false;
        QvTooth* found = model->FindTooth(tooth->GetPositionFdi());
        if (!found)
            return false;
        tooth = found;
        return true;
    };
    for (auto& list : collisions.GetCandidates())
        for (Candidate& candidate : list)
        {
            // Both calls are made before the test. Written straight into the condition, a replaced
            // first tooth would short-circuit the || and leave the second one virtual.
            const bool first = real(candidate.m_pFirst);
            const bool second = real(candidate.m_pSecond);
            if (first || second)
            {
                // The stored result was measured with the virtual tooth, so it no longer holds for
                // the new pair.
                candidate.ClearResult();
                candidate.m_bDirty = true;
            }
        }
}

// Order matters: the pontics' steps go and the candidates are renamed before the steps are reset,
// and the extracted teeth get their steps only after the reset, which therefore cannot drop them.
std::unique_ptr<QvScheme> QvMakeBlankScheme(const QvScheme& scheme)
{
    auto blank = std::make_unique<QvScheme>();
    // Without its virtual teeth: their steps would point at the source's pontics.
    blank->CopyFrom(scheme, false);
    for (QvToothBase* pontic : scheme.GetVirtualTeeth())
        blank->RemoveToothSteps(pontic);
    QvCandidatesWithoutVirtualTeeth(QvGetCollisionDetectMgr(*blank), scheme.GetModel());
    (void)blank->ResetSteps(true);
    (void)blank->CopyEndAttachments();
    // Copied before the set is emptied, because the loop below still needs the teeth. Emptying it
    // first makes them present again by the time their steps are added.
    const std::set<QvToothBase*> extracted = blank->GetExtractedTeeth();
    blank->SetExtractedTeeth({});
    for (QvToothBase* tooth : extracted)
    {
        blank->RemoveToothSteps(tooth);
        blank->AddTreatStep(tooth, 0, kQvStepInitial, QvIdentity4());
        blank->AddTreatStep(tooth, 1, kQvStepInitial, QvIdentity4());
    }
    blank->SetModel(scheme.GetModel());
    // The copied collision manager has to point at the copy and not at the scheme it was copied
    // from.
    QvGetCollisionDetectMgr(*blank).SetScheme(blank.get());
    return blank;
}

void QvCarryEditForward(QvScheme& scheme, const QvTreatStep* edited)
{
    if (!edited || !edited->m_pTooth)
        return;
    // Held by value, so the steps written in the loop cannot change the placement being carried.
    const QvMatrix relative = edited->GetJawRelativeMatrix();
    for (QvTreatStep* step : QvCarriedSteps(scheme, *edited, QvCarry::EveryStep))
        step->m_matrix = QvCarriedPlacement(*step, relative);
}

QvSchemeRevision::QvSchemeRevision() = default;

// Closing works through the raw pointers to the manager and the scheme, so both must outlive a
// running revision.
QvSchemeRevision::~QvSchemeRevision() { Clear(); }

// The order is normalise, fill up candidates and gums, copy, apply the saved target, then fix the
// target step. Each stage relies on the step count or content left by the one before.
bool QvSchemeRevision::Initialize(QvSchemeMgr& schemes, bool stepAnimation)
{
    QvScheme* scheme = schemes.GetCurScheme();
    if (!scheme || IsRunning())
        return false;
    m_pSchemes = &schemes;
    m_pScheme = scheme;
    // Read before the back scheme joins the manager's list. Clear sets it again after that scheme
    // has left, so the index refers to the same list both times.
    m_nSchemeIndex = schemes.GetCurIndex();
    m_bStepAnimation = stepAnimation;
    // INT_MAX means that no step was chosen in that jaw yet, so the first std::min in Choose takes
    // the chosen step as it is.
    m_opStep = {INT_MAX, INT_MAX};
    m_pSelectedTooth = nullptr;
    m_bExtract = false;
    m_backups.clear();
    m_backupPlacements.clear();
    m_undo.clear();

    // checkScheme
    const int steps = QvNormaliseFinalSteps(*scheme);
    QvCollisionDetectMgr& collisions = QvGetCollisionDetectMgr(*scheme);
    QvGrowCandidateLists(collisions, steps);
    // Gum entries are compared with the step count after normalising, which may have added steps.
    const int stored = static_cast<int>(scheme->GetGumMgr().GetEntries().size());
    if (stepAnimation && stored >= 1)
    {
        scheme->GetGumMgr().RepeatLastEntry(steps);
    }
    else if (!stepAnimation && stored != steps)
    {
        // Step 0 stays the model's own gums.
        scheme->GetGumMgr().KeepStepZero();
        (void)scheme->CreateGums(false, -1);
    }

    // createBackScheme
    auto back = std::make_unique<QvScheme>();
    // Copied after normalising and before the saved target is applied: closing brings back a plan
    // with its final steps and without that target.
    back->CopyFrom(*scheme, true);
    QvGetCollisionDetectMgr(*back).SetScheme(back.get());
    m_pBlank = QvMakeBlankScheme(*scheme);
    (void)m_pBlank->CreateGums(true, m_pBlank->GetTreatStepCount() - 1);
    (void)back->CreateGums(false, back->GetTreatStepCount() - 1);
    MarkVirtualTeethModified(*back);
    // The manager takes ownership with AddScheme. The raw pointer is kept for comparison and for
    // removing the scheme in Clear.
    m_pBack = back.release();
    schemes.AddScheme(0, m_pBack, false);

    // Only the revised scheme takes the doctor's saved target.
    if (scheme->GetTargetMgr().HasEntry(3))
        (void)scheme->GetTargetMgr().ApplyTarget(3);
    // Taken once the saved target is in place and before the gum and contact updates, which all
    // work at this step.
    m_targetStep = scheme->GetTreatStepCount() - 1;
    UpdateGum(true);
    UpdateGum(false);
    SetCollisionToTarget();
    // The list holds FDI numbers for Restore, which looks up real teeth by them; the type check
    // also makes the cast to QvTooth valid.
    for (QvToothBase* tooth : scheme->GetExtractedTeeth())
        if (tooth->GetType() == kQvTypeTooth)
            m_extractedFdis.push_back(static_cast<QvTooth*>(tooth)->GetFdi());
    return true;
}

// Updates exactly one jaw at the target step, then calls the window's callback, even when the
// update itself reports a failure.
void QvSchemeRevision::UpdateGum(bool upper)
{
    if (m_pScheme)
        (void)m_pScheme->UpdateGum(m_targetStep, upper, !upper);
    if (m_gumUpdated)
        m_gumUpdated();
}

void QvSchemeRevision::SetCollisionToTarget()
{
    if (!m_pScheme || m_targetStep == 0)
        return;
    QvCollisionDetectMgr& collisions = QvGetCollisionDetectMgr(*m_pScheme);
    for (QvToothBase* tooth : PresentTeeth(*m_pScheme))
        collisions.SetToothDirty(m_targetStep, tooth);
}

void QvSchemeRevision::DirtyTooth(QvToothBase* tooth)
{
    if (m_pScheme && tooth)
        QvGetCollisionDetectMgr(*m_pScheme).SetToothDirty(m_targetStep, tooth);
}

// An empty range is written as from == end. With end 12 and only a lower tooth chosen at step 9,
// the plan is upper [12, 12) and lower [9, 12).
QvRevisionGumPlan QvSchemeRevision::ClosingGumPlan() const
{
    QvRevisionGumPlan plan;
    if (!m_pScheme)
        return plan;
    const int end = m_pScheme->GetStepCount();
    plan.end = end;
    plan.upperFrom = end;
    // Nothing to rebuild until a chosen upper step is found below; INT_MAX in m_opStep also ends
    // up as end.
    plan.lowerFrom = std::min(end, m_opStep.second);
    bool bite = false;
    for (QvToothBase* tooth : PresentTeeth(*m_pScheme))
        if (!tooth->IsUpper())
            if (const QvTreatStep* step = m_pScheme->FindStep(m_targetStep, tooth); step && step->m_nType == kQvStepBite)
                bite = true;
    // One lower bite step at the target step widens the range to the earliest step found for any
    // lower tooth: with found steps 11 and 4, the lower gums are rebuilt from 4 on.
    if (bite)
        for (QvToothBase* tooth : PresentTeeth(*m_pScheme))
            if (!tooth->IsUpper())
                if (const QvTreatStep* step = m_pScheme->FindStep(m_targetStep, tooth))
                    plan.lowerFrom = std::min(plan.lowerFrom, step->m_nStep);
    // Without a backup or a bite step both ranges are empty, whatever m_opStep still holds.
    if (m_backups.empty() && !bite)
    {
        plan.lowerFrom = end;
        return plan;
    }
    if (m_opStep.first < end)
        plan.upperFrom = m_opStep.first;
    return plan;
}

// After an extraction or a restore the gums of all steps are built anew. The model's gum and the
// step 0 gum are then made equal: a step animation case copies step 0 to the model, other cases
// copy the model to step 0.
void QvSchemeRevision::RebuildAllGums()
{
    m_pScheme->GetGumMgr().Clear();
    (void)m_pScheme->CreateGums(true, -1);
    QvModel* model = m_pScheme->GetModel();
    if (!model)
        return;
    for (const bool upper : {true, false})
    {
        QvGum* modelGum = model->GetGum(upper);
        QvGum* stepGum = m_pScheme->GetGumMgr().FindGum(0, upper);
        if (!modelGum || !stepGum)
            continue;
        // The mesh part only: each gum keeps its own entity id.
        if (m_bStepAnimation)
            static_cast<QvMesh&>(*modelGum) = static_cast<const QvMesh&>(*stepGum);
        else
            static_cast<QvMesh&>(*stepGum) = static_cast<const QvMesh&>(*modelGum);
        (m_bStepAnimation ? modelGum : stepGum)->m_bModified = true;
    }
    // Only in this case did the model's own gum change shape, so only then is its box out of date.
    if (m_bStepAnimation)
        model->UpdateBBox();
}

void QvSchemeRevision::Clear()
{
    // Makes a second call, or the destructor after an explicit Clear, do nothing.
    if (!IsRunning())
        return;
    QvScheme* scheme = m_pScheme;
    // The comparison ends before the back scheme, which it may be showing, is removed.
    if (m_pSchemes->GetCompareIndex() >= 0)
        m_pSchemes->ClearCompareIndex();
    if (m_pBack)
    {
        // The plan comes back as it was, with what the target design's extractions
        // keep of it: the copy would end that keeping.
        QvSessionExtractions kept;
        kept.Swap(scheme->GetExtractions());
        scheme->CopyFrom(*m_pBack, true);
        scheme->GetExtractions().Swap(kept);
        MarkVirtualTeethModified(*scheme);
        // Only after its content has been copied back, and m_pBack is reset at once because the
        // manager no longer holds that scheme.
        m_pSchemes->RemoveScheme(m_pBack);
        m_pBack = nullptr;
    }
    m_pBlank.reset();
    m_pSchemes->SetCurIndex(m_nSchemeIndex);
    QvGetCollisionDetectMgr(*scheme).SetScheme(scheme);
    m_pSelectedTooth = nullptr;

    // Needs the backups, as does ClosingGumPlan below, so they are cleared only after the gums are
    // done.
    QvRestepVirtualTeeth(*scheme, m_backups);
    UpdateGum(true);
    UpdateGum(false);
    SetCollisionToTarget();
    if (m_bExtract)
        RebuildAllGums();
    else
    {
        // Planned from the content that was just put back, with the pontics already re-stepped, so
        // the bite steps it looks at are those of the closed scheme.
        const QvRevisionGumPlan plan = ClosingGumPlan();
        for (int s = plan.upperFrom; s < plan.end; ++s)
            (void)scheme->UpdateGum(s, true, false);
        for (int s = plan.lowerFrom; s < plan.end; ++s)
            (void)scheme->UpdateGum(s, false, true);
    }
    m_backups.clear();
    m_backupPlacements.clear();
    m_undo.clear();
    m_extractedFdis.clear();
    m_extractions.Drop();
    // Reset last: IsRunning, UpdateGum and the closing plan all depend on this pointer.
    m_pScheme = nullptr;
    m_pSchemes = nullptr;
    m_nSchemeIndex = -1;
}

// FindStep falls back to the nearest earlier step, so a tooth whose list ends before the target
// step still has one to edit. With no revision running and no scheme given the answer is null.
QvTreatStep* QvSchemeRevision::EditedStep(const QvToothBase* tooth, const QvScheme* scheme) const
{
    if (!scheme)
        scheme = m_pScheme;
    return scheme && tooth ? scheme->FindStep(m_targetStep, tooth) : nullptr;
}

void QvSchemeRevision::ClearSelection()
{
    if (const QvModel* model = m_pScheme ? m_pScheme->GetModel() : nullptr)
        for (QvEntity* tooth : model->m_teeth)
            tooth->SetSelected(false);
    m_pSelectedTooth = nullptr;
}

QvTreatStep* QvSchemeRevision::Choose(QvToothBase* tooth, const QvScheme* scheme, bool canEdit)
{
    // Runs before the checks, so a click on empty space or on a tooth that is refused still leaves
    // nothing chosen.
    ClearSelection();
    if (!IsRunning() || !tooth)
        return nullptr;
    if (tooth->GetType() == kQvTypeTooth && static_cast<QvTooth*>(tooth)->GetState() == kQvToothStateI)
        return nullptr;
    QvTreatStep* step = EditedStep(tooth, scheme);
    if (step)
        tooth->SetSelected(true);
    // A null scheme finds the revised scheme's step but differs from m_pScheme, so it only shows.
    // The tooth is then marked selected while m_pSelectedTooth stays null, and drags and resets do
    // nothing.
    if (!step || !canEdit || scheme != m_pScheme)
        return step;
    m_pSelectedTooth = tooth;
    AddUndo(*step);
    // Only the first choice records a backup. Choosing the tooth again after moving it must not
    // replace the placement that a reset returns to.
    if (!m_backups.count(tooth))
    {
        QvRecordedPlacement placement = QvRecordPlacement(*m_pScheme, *step, QvCarry::EveryStep);
        m_backups.emplace(tooth, placement.relative);
        m_backupPlacements.insert_or_assign(tooth, std::move(placement));
        // Binds to the entry of the tooth's jaw. Choosing lower teeth at steps 9 and then 7 leaves
        // 7 there.
        int& op = tooth->IsUpper() ? m_opStep.first : m_opStep.second;
        op = std::min(op, step->m_nStep);
    }
    return step;
}

void QvSchemeRevision::AddUndo(const QvTreatStep& step)
{
    QvRecordedPlacement placement = QvRecordPlacement(*m_pScheme, step, QvCarry::EveryStep);
    // Choosing a tooth records it and grabbing its handle records it again; with no move in
    // between, the second record is dropped, so one undo does not seem to do nothing.
    if (!m_undo.empty() && m_undo.back().tooth == step.m_pTooth &&
        !qvscheme::PlacementsDiffer(m_undo.back().placement.relative, placement.relative))
        return;
    m_undo.push_back({step.m_pTooth, std::move(placement)});
}

void QvSchemeRevision::BeginDrag()
{
    // Drops the boxes of an earlier drag, so that HoldMove takes new ones with the teeth where
    // they stand now.
    m_reach.reset();
    if (const QvTreatStep* step = Selected())
        AddUndo(*step);
}

// Every mouse move holds the placement, writes it and carries it on. Gums and contacts wait for
// EndDrag. With no tooth chosen the placement is answered unchanged.
QvMatrix QvSchemeRevision::DragTo(const QvMatrix& placement)
{
    QvTreatStep* step = Selected();
    if (!step)
        return placement;
    step->m_matrix = HoldMove(*step, placement);
    QvCarryEditForward(*m_pScheme, step);
    return step->m_matrix;
}

// The move runs from the step's present matrix to the composed one, so DragTo must write the step
// only after this returns. Without a model there is no bound and the composed placement is kept.
QvMatrix QvSchemeRevision::HoldMove(const QvTreatStep& step, const QvMatrix& placement)
{
    const QvMatrix composed = QvComposedStep(step.m_pTooth, placement);
    const QvModel* model = m_pScheme->GetModel();
    if (!model)
        return composed;
    // The case's boxes are taken once a drag, not at every mouse move.
    if (!m_reach)
        m_reach = std::make_unique<QvSchemeReach>(*m_pScheme, *model);
    return QvHoldEdit(*m_reach, *m_pScheme, step, step.m_matrix, composed, QvCarry::EveryStep);
}

bool QvSchemeRevision::GizmoFrame(QvFrame& out) const
{
    const QvTreatStep* step = Selected();
    if (!step || !step->m_pTooth)
        return false;
    out = QvToothMotionFrame(*step->m_pTooth);
    out.Transform(step->m_matrix);
    return true;
}

bool QvSchemeRevision::DragGizmoTo(const QvFrame& gizmo, bool* held)
{
    const QvTreatStep* step = Selected();
    if (!step || !step->m_pTooth)
        return false;
    // GetTransformTo hands over a new matrix, which the pointer frees; null means there is no such
    // transform and nothing moves.
    const std::unique_ptr<QvMatrix> placement(QvToothMotionFrame(*step->m_pTooth).GetTransformTo(gizmo));
    if (!placement)
        return false;
    const QvMatrix kept = DragTo(*placement);
    // Compared with the composed placement, not the raw one: composing alone may alter the
    // request, and that must not be reported as stopping at the bound.
    if (held)
        *held = qvscheme::PlacementsDiffer(kept, QvComposedStep(step->m_pTooth, *placement));
    return true;
}

void QvSchemeRevision::EndDrag()
{
    m_reach.reset();
    if (!Selected())
        return;
    UpdateGum(m_pSelectedTooth->IsUpper());
    DirtyTooth(m_pSelectedTooth);
}

// Shared by undo and both resets. It adds no undo record, so undoing steps back through the list
// instead of growing it.
void QvSchemeRevision::WriteTooth(QvToothBase* tooth, const QvRecordedPlacement& placement)
{
    QvTreatStep* step = EditedStep(tooth);
    if (!step)
        return;
    if (tooth != m_pSelectedTooth)
    {
        // An undo may return to another tooth's edit: that tooth alone is chosen then.
        ClearSelection();
        m_pSelectedTooth = tooth;
        tooth->SetSelected(true);
    }
    QvWriteRecordedPlacement(*m_pScheme, m_pScheme->GetModel(), *step, placement, QvCarry::EveryStep);
    UpdateGum(tooth->IsUpper());
    DirtyTooth(tooth);
}

bool QvSchemeRevision::Undo()
{
    if (m_undo.empty())
        return false;
    // Moved out before pop_back destroys the entry. The record is used up even if its tooth has no
    // step to write any more.
    const UndoRecord record = std::move(m_undo.back());
    m_undo.pop_back();
    WriteTooth(record.tooth, record.placement);
    return true;
}

void QvSchemeRevision::ResetSelected()
{
    if (!Selected())
        return;
    QvToothBase* tooth = m_pSelectedTooth;
    const auto it = m_backups.find(tooth);
    if (it != m_backups.end())
        WriteTooth(tooth, QvBackupPlacement(m_backupPlacements, tooth, it->second));
}

void QvSchemeRevision::ResetAll()
{
    // Writing may not add or drop backups, but copy the keys to be safe.
    const QvPlacementBackups backups = m_backups;
    for (const auto& [tooth, backup] : backups)
    {
        const QvTreatStep* step = EditedStep(tooth);
        // Teeth still at their backup are skipped, which spares them a gum update. The map's keys
        // are const pointers, hence the cast.
        if (step && qvscheme::PlacementsDiffer(step->GetJawRelativeMatrix(), backup))
            WriteTooth(const_cast<QvToothBase*>(tooth), QvBackupPlacement(m_backupPlacements, tooth, backup));
    }
    // Each WriteTooth leaves its tooth chosen, so the selection is cleared after the loop.
    ClearSelection();
}

bool QvSchemeRevision::AllowExtract(const QvToothBase* tooth) const
{
    if (!m_pScheme || !tooth || !m_pScheme->GetModel())
        return false;
    int left = 0;
    for (QvEntity* entity : m_pScheme->GetModel()->m_teeth)
    {
        auto* other = static_cast<QvToothBase*>(entity);
        if (other->IsUpper() == tooth->IsUpper() && !m_pScheme->IsExtracted(other))
            ++left;
    }
    // The count includes the tooth itself: with 3 present in the jaw, 2 stay and the extraction is
    // allowed; with 2 it is refused.
    return left > 2;
}

bool QvSchemeRevision::ExtractSelected()
{
    if (!Selected())
        return false;
    QvToothBase* tooth = m_pSelectedTooth;
    if (!AllowExtract(tooth) || tooth->GetType() != kQvTypeTooth)
        return false;
    // The whole undo list goes, other teeth's records included, because it describes the scheme
    // before the extraction.
    m_undo.clear();
    // Done while the tooth is still present; the local pointer keeps it for the calls below.
    ClearSelection();
    m_extractions.Extract(*m_pScheme, tooth, m_backups);
    QvGetCollisionDetectMgr(*m_pScheme).OnToothExtracted();
    UpdateGum(tooth->IsUpper());
    // Makes Clear rebuild every gum instead of the planned ranges, and counts as an edit even if
    // no backup is left.
    m_bExtract = true;
    m_extractedFdis.push_back(static_cast<QvTooth*>(tooth)->GetFdi());
    return true;
}

bool QvSchemeRevision::Restore(int fdi)
{
    if (!m_pScheme || !m_pScheme->GetModel())
        return false;
    QvTooth* tooth = m_pScheme->GetModel()->FindTooth(fdi);
    // The backups are passed along so that the tooth's own backup can return with it. Nothing
    // below runs when the restore is refused.
    if (!tooth || !m_extractions.Restore(*m_pScheme, tooth, m_backups))
        return false;
    tooth->SetVisible(true);
    QvGetCollisionDetectMgr(*m_pScheme).OnToothRecovered();
    UpdateGum(tooth->IsUpper());
    m_bExtract = true;
    m_undo.clear();
    m_extractedFdis.erase(std::remove(m_extractedFdis.begin(), m_extractedFdis.end(), fdi), m_extractedFdis.end());
    return true;
}

std::vector<QvScheme*> QvSchemeRevision::OverlaySchemes() const
{
    std::vector<QvScheme*> out;
    for (QvScheme* scheme : {m_pBlank.get(), m_pBack, m_pScheme})
        if (scheme)
            out.push_back(scheme);
    return out;
}

// Pairs pontics and copies by their position in the two lists, so both must keep the same order;
// extra entries on either side are ignored.
std::vector<QvPonticPlacement> QvPonticsAsShownBy(const QvScheme& current, const QvScheme& shown)
{
    std::vector<QvPonticPlacement> out;
    const std::vector<QvToothBase*>& pontics = current.GetVirtualTeeth();
    const std::vector<QvToothBase*>& copies = shown.GetVirtualTeeth();
    const int last = shown.GetTreatStepCount() - 1;
    for (std::size_t j = 0; j < pontics.size() && j < copies.size(); ++j) {
        auto* pontic = dynamic_cast<QvVirtualTooth*>(pontics[j]);
        const QvTreatStep* placed = last >= 0 ? shown.FindStep(last, copies[j]) : nullptr;
        // The pontic's own matrix is applied first and the step's placement after it.
        if (pontic && placed)
            out.push_back({pontic, *placed->GetMatrix() * pontic->m_matrix});
    }
    return out;
}

std::vector<QvAttachment*> QvAttachmentsShownAt(const QvScheme& scheme, int step)
{
    std::vector<QvAttachment*> out;
    // As the views place a scheme: beyond its steps it stands at its last one.
    if (scheme.GetStepCount() > 0 && step >= scheme.GetStepCount())
        step = scheme.GetStepCount() - 1;
    for (QvToothBase* tooth : PresentTeeth(scheme)) {
        std::vector<QvAttachment*> attachments;
        scheme.GetAttachmentsAtStep(tooth, step, attachments);
        for (QvAttachment* attachment : attachments) {
            const QvAttachGeo* geo = attachment ? attachment->GetGeometry() : nullptr;
            // Attachments without geometry and those of kind kQvAttachKindLowerDev are left out.
            if (geo && geo->GetKindCode() != kQvAttachKindLowerDev)
                out.push_back(attachment);
        }
    }
    return out;
}

// Works in a fixed order: collect what is drawn, remove the copies' undrawn attachments, add the
// drawn ones, then work out what each view hides from the final model list.
QvCompareAttachments QvSortCompareAttachments(QvModel& model, const std::vector<const QvScheme*>& shown,
                                              const std::vector<const QvScheme*>& copies, int step, bool show)
{
    QvCompareAttachments out;
    std::vector<std::vector<QvAttachment*>> drawn;
    std::vector<QvAttachment*> all;
    for (const QvScheme* scheme : shown) {
        // A null scheme, or show being false, still adds an empty list, so that drawn[i] and
        // hidden[i] keep matching shown[i].
        drawn.push_back(show && scheme ? QvAttachmentsShownAt(*scheme, step) : std::vector<QvAttachment*>());
        all.insert(all.end(), drawn.back().begin(), drawn.back().end());
    }
    const auto contains = [](const std::vector<QvAttachment*>& list, const QvEntity* entity) {
        return std::find(list.begin(), list.end(), entity) != list.end();
    };
    // The copies' attachments go before their schemes do; nothing may keep them then.
    for (const QvScheme* copy : copies) {
        if (!copy)
            continue;
        std::vector<QvAttachment*> owned;
        copy->GetAllAttachments(owned);
        const std::vector<QvEntity*>& listed = model.m_attachments;
        // Three conditions: no view draws it, the model lists it, and it was not removed already,
        // so removed holds no attachment twice.
        for (QvAttachment* attachment : owned)
            if (!contains(all, attachment) && std::find(listed.begin(), listed.end(), attachment) != listed.end() &&
                !contains(out.removed, attachment)) {
                model.RemoveEntity(attachment->GetID(), false);
                out.removed.push_back(attachment);
            }
    }
    for (QvAttachment* attachment : all)
        model.AddEntity(attachment);
    // With show false each own list is empty, so every attachment left in the model is hidden in
    // every view.
    for (const std::vector<QvAttachment*>& own : drawn) {
        std::vector<QvAttachment*> hidden;
        for (QvEntity* entity : model.m_attachments)
            if (auto* attachment = dynamic_cast<QvAttachment*>(entity); attachment && !contains(own, attachment))
                hidden.push_back(attachment);
        out.hidden.push_back(std::move(hidden));
    }
    return out;
}
