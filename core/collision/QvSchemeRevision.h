// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor's revision of a scheme, without a window: the scheme is normalised and
// copied twice (the scheme as it came, kept in the manager for comparison, and the
// initial state), teeth are chosen, moved, extracted and restored at the final
// treatment step, edits are undone or reset, and closing puts the scheme back as it
// came, re-steps the pontics and rebuilds the gums the edits touched. The window side
// (picking, the gizmo, the views, the step bar) lives in the revision pane.
// Main thread only.
#pragma once

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/geometry/QvMatrix.h"
#include "core/scheme/QvRestepVirtualTeeth.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvSessionExtractions.h"

class QvAttachment;
class QvCollisionDetectMgr;
class QvFrame;
class QvModel;
class QvScheme;
class QvSchemeMgr;
class QvToothBase;
class QvTreatStep;

// Every present tooth without a final step gets one: a tooth whose last step is not
// final gets (or turns its next step into) a final step with the identity at the
// step after. Bite steps are rebuilt. Answers the new step count.
int QvNormaliseFinalSteps(QvScheme& scheme);

// When the manager holds at least one per-step candidate list but fewer than
// stepCount, copies of the last list (renumbered, marked dirty) fill the missing steps.
void QvGrowCandidateLists(QvCollisionDetectMgr& collisions, int stepCount);

// Candidates naming a virtual tooth name the model's real tooth of that FDI number
// instead (when it has one) and are marked dirty.
void QvCandidatesWithoutVirtualTeeth(QvCollisionDetectMgr& collisions, const QvModel* model);

// The initial state of scheme: no virtual teeth, only step 0 (and step 1 for the
// teeth it has extracted, which are present again at their initial placement), the
// attachments of each tooth's final step from step 1 on. Null without a scheme.
std::unique_ptr<QvScheme> QvMakeBlankScheme(const QvScheme& scheme);

// When the edited step lies after its tooth's final step, the final step and every
// step up to the edited one take the edited jaw-relative placement, each under the
// jaw matrix of its own list for a lower tooth. Nothing otherwise.
void QvCarryEditForward(QvScheme& scheme, const QvTreatStep* edited);

// Which gums closing a revision without extraction rebuilds: the upper gums of steps
// [upperFrom, end) and the lower gums of [lowerFrom, end); an empty range for none.
struct QvRevisionGumPlan
{
    int upperFrom = 0;
    int lowerFrom = 0;
    int end = 0;
};

// Where the model's pontics (the revised scheme's virtual teeth) stand in a view that
// shows another scheme: the j-th pontic takes the place of shown's j-th virtual tooth
// at shown's last treatment step (that step's placement times the pontic's own
// matrix). A pontic shown has no step for is left out, and so is every pontic for a
// scheme without virtual teeth (the initial state).
struct QvPonticPlacement
{
    QvToothBase* pontic = nullptr;
    QvMatrix matrix;
};
std::vector<QvPonticPlacement> QvPonticsAsShownBy(const QvScheme& current, const QvScheme& shown);

// The attachments a view showing scheme draws at step (beyond its steps: its last
// step): those of its present teeth present there with a template that is drawn.
std::vector<QvAttachment*> QvAttachmentsShownAt(const QvScheme& scheme, int step);

// Puts the model's attachments in order for views showing the given schemes at step.
// With show, what each scheme draws joins the model (once); the attachments of the
// copies that no view draws leave it (removed). hidden[i]: the model's attachments a
// view showing shown[i] must not draw, i.e. all those shown[i] does not draw.
struct QvCompareAttachments
{
    std::vector<QvAttachment*> removed;
    std::vector<std::vector<QvAttachment*>> hidden;
};
QvCompareAttachments QvSortCompareAttachments(QvModel& model, const std::vector<const QvScheme*>& shown,
                                              const std::vector<const QvScheme*>& copies, int step, bool show);

class QvSchemeRevision
{
public:
    QvSchemeRevision();
    ~QvSchemeRevision();
    QvSchemeRevision(const QvSchemeRevision&) = delete;
    QvSchemeRevision& operator=(const QvSchemeRevision&) = delete;

    // Starts on the manager's current scheme (normalises it, copies it, applies its
    // saved target 3 and fixes the target step). stepAnimation: a case of model kind
    // 1049, whose missing gums are copied rather than built. False, nothing changed,
    // without a current scheme or while a revision runs.
    [[nodiscard]] bool Initialize(QvSchemeMgr& schemes, bool stepAnimation);
    // Ends the revision: the revised scheme takes the content it came with, the back
    // scheme leaves the manager, the scheme current at Initialize is current again,
    // the pontics are re-stepped and the gums rebuilt. With no revision running it
    // touches no scheme.
    void Clear();
    bool IsRunning() const { return m_pScheme != nullptr; }

    QvScheme* CurScheme() const { return m_pScheme; }
    QvScheme* BackScheme() const { return m_pBack; }
    QvScheme* BlankScheme() const { return m_pBlank.get(); }
    // The schemes whose overlays closing turns off, the revised one last: a view's
    // overlay stays bound to the last scheme named, and the copies are about to go.
    std::vector<QvScheme*> OverlaySchemes() const;
    int SchemeIndex() const { return m_nSchemeIndex; }
    int TargetStep() const { return m_targetStep; }
    // Smallest chosen step of the upper and lower teeth (INT_MAX for none).
    std::pair<int, int> OpStep() const { return m_opStep; }
    bool Extracted() const { return m_bExtract; }
    const QvPlacementBackups& Backups() const { return m_backups; }
    // FDI numbers of the teeth extracted in the revised scheme, in button order.
    const std::vector<int>& ExtractedButtons() const { return m_extractedFdis; }
    // Something to upload: a tooth was chosen, extracted or restored.
    bool HasEdits() const { return !m_backups.empty() || m_bExtract; }

    // The tooth's step edited at the target step (or the nearest earlier) in scheme
    // (null: the revised scheme).
    QvTreatStep* EditedStep(const QvToothBase* tooth, const QvScheme* scheme = nullptr) const;
    // The chosen tooth's edited step, looked up on every call: adding a step anywhere in
    // the scheme (restoring a tooth, another pane's opening, re-stepping the pontics)
    // rebuilds every lower bite step, so the revision keeps the tooth, never its step.
    QvTreatStep* Selected() const { return EditedStep(m_pSelectedTooth); }
    QvToothBase* SelectedTooth() const { return m_pSelectedTooth; }

    // A double click on tooth (null: empty space) shown from scheme: the selection is
    // cleared, then the tooth of the step to show (answered) is marked selected. With
    // canEdit (the revised scheme, the editable view) the step becomes the edited one:
    // an undo record and, the first time, the tooth's backup.
    QvTreatStep* Choose(QvToothBase* tooth, const QvScheme* scheme, bool canEdit);
    // No step edited and no tooth of the case model marked selected.
    void ClearSelection();

    // A grabbed handle: one undo record for the whole drag.
    void BeginDrag();
    // The edited step takes the world placement, made a rotation and held at the case's
    // bound (QvHoldEdit), and carries it forward; answers the placement kept (that of
    // the bound when the drag went past it).
    QvMatrix DragTo(const QvMatrix& placement);
    // The gum of the tooth's jaw at the target step and its contacts.
    void EndDrag();
    // The gizmo's frame over the chosen tooth: its motion frame (QvToothMotionFrame)
    // carried by the edited step; false with no tooth chosen.
    [[nodiscard]] bool GizmoFrame(QvFrame& out) const;
    // A drag that left the gizmo at `gizmo`: DragTo the placement carrying the chosen
    // tooth's motion frame onto it; false with no tooth chosen.
    // held, when given, tells whether the move stopped at the case's bound.
    bool DragGizmoTo(const QvFrame& gizmo, bool* held = nullptr);

    std::size_t UndoCount() const { return m_undo.size(); }
    // One record back; false with none.
    bool Undo();
    // The edited tooth back to its backup ("撤销" of the panel).
    void ResetSelected();
    // Every backed-up tooth that moved back to its backup ("重置"); no step edited and
    // no tooth marked selected after.
    void ResetAll();

    // At least two teeth of the jaw stay when tooth goes.
    bool AllowExtract(const QvToothBase* tooth) const;
    // Extracts the edited tooth; false (nothing changed) without one or when refused.
    [[nodiscard]] bool ExtractSelected();
    // Restores the extracted tooth of that number: one this revision extracted as it
    // stood before (its entries at every step, its attachments and its backup), one the
    // plan extracted at its initial placement from step 1 on; false when the revised
    // scheme has no such extracted tooth.
    [[nodiscard]] bool Restore(int fdi);
    // What the extractions of this revision keep until a restore.
    const QvSessionExtractions& Extractions() const { return m_extractions; }

    // What closing without extraction would rebuild now.
    QvRevisionGumPlan ClosingGumPlan() const;

    // Called after every rebuild of a target-step gum (starting, dragging, undoing,
    // extracting, restoring, closing): the window puts the model's lower gum back at
    // its own placement in every view.
    void SetGumUpdated(std::function<void()> updated) { m_gumUpdated = std::move(updated); }

private:
    // The tooth's edited step goes back where the record has it (undo and reset,
    // QvWriteRecordedPlacement); it becomes the edited step and, when it was not, the one
    // tooth marked selected.
    void WriteTooth(QvToothBase* tooth, const QvRecordedPlacement& placement);
    // Undo records: a record of the placement the last one has is not stored again.
    void AddUndo(const QvTreatStep& step);
    QvMatrix HoldMove(const QvTreatStep& step, const QvMatrix& placement);
    void UpdateGum(bool upper);
    void SetCollisionToTarget();
    void DirtyTooth(QvToothBase* tooth);
    void RebuildAllGums();

    QvSchemeMgr* m_pSchemes = nullptr;
    QvScheme* m_pScheme = nullptr;
    QvScheme* m_pBack = nullptr; // owned by the manager once added
    std::unique_ptr<QvScheme> m_pBlank;
    int m_nSchemeIndex = -1;
    bool m_bStepAnimation = false;
    int m_targetStep = 0;
    std::pair<int, int> m_opStep{0, 0};
    bool m_bExtract = false;
    QvPlacementBackups m_backups;
    // Each backup as the tooth's steps stood, to the last bit (QvRecordPlacement).
    QvPlacementRecords m_backupPlacements;
    std::vector<int> m_extractedFdis;
    // What this revision's extractions took, until the tooth is restored or the
    // revision ends.
    QvSessionExtractions m_extractions;
    QvToothBase* m_pSelectedTooth = nullptr;
    struct UndoRecord
    {
        QvToothBase* tooth;
        QvRecordedPlacement placement;
    };
    std::vector<UndoRecord> m_undo;
    std::function<void()> m_gumUpdated;
    std::unique_ptr<QvSchemeReach> m_reach; // the case's boxes, during one drag
};
