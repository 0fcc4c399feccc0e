// SPDX-License-Identifier: GPL-3.0-or-later
// What the editors keep within what the plan reader accepts (QvSchemeCaseBounds.h,
// QvStoredPlacement.h), so that every plan the program writes reads back: a move is
// held at the case-as-placed bound where it is applied, a placement composed of two
// turns is made a rotation again before it is kept, and a plan the reader would refuse
// names the tooth it refuses.
#pragma once

#include <map>
#include <unordered_map>
#include <vector>

#include "core/geometry/QvMatrix.h"
#include "core/model/QvCaseBounds.h"

class QvEntity;
class QvModel;
class QvScheme;
class QvToothBase;
class QvTreatStep;

// A placement composed for a step of tooth (a jaw times a jaw-relative placement, a
// move times a placement), as it is kept: a tooth's turn made a rotation again
// (QvNearestMotion); a pontic's, which may scale, as composed.
[[nodiscard]] QvMatrix QvComposedStep(const QvToothBase* tooth, const QvMatrix& composed);

// How far what a plan places reaches past the box of the case's own meshes (the
// scheme's pontics with them), as the plan reader measures it, the gums' meshes left
// out: a case document keeps its gums without them, so the case opened from it is
// measured without them, and what fits here fits both. The box and each tooth's box are
// taken once: a drag asks at every mouse move.
class QvSchemeReach
{
public:
    QvSchemeReach(const QvScheme& scheme, const QvModel& model);

    // The tooth (crown and root; a pontic under its own placement as well) under a
    // step's placement.
    double Tooth(const QvToothBase& tooth, const QvMatrix& step);
    // The lower jaw (its scan, or its teeth without one) under a bite's placement.
    double LowerJaw(const QvMatrix& jaw);

private:
    const QvCaseBox& ToothBox(const QvToothBase& tooth);
    QvCaseBox MeshBox(const QvEntity& mesh) const;

    const QvModel& m_model;
    QvCaseBox m_box;
    std::unordered_map<const QvEntity*, QvCaseBox> m_meshes;
    std::unordered_map<const QvToothBase*, QvCaseBox> m_teeth;
    QvCaseBox m_lower;
    bool m_lowerTaken = false;
};

// Which steps an edit of a tooth behind its final step is carried to: the revision carries
// it to every step from the final one up to the edited one; target design carries an edit
// of a bite entry to the final entry and the bite entries between, the over-correction
// entries keeping theirs.
enum class QvCarry
{
    EveryStep,
    FinalAndBite,
};

// The steps of edited's tooth an edit of edited is carried to, by carry (none when the
// edited step is not behind the tooth's final step).
[[nodiscard]] std::vector<QvTreatStep*> QvCarriedSteps(const QvScheme& scheme, const QvTreatStep& edited,
                                                       QvCarry carry);
// What a step an edit is carried to is written, the edited step standing at `relative`
// to its own bite (QvTreatStep::GetJawRelativeMatrix): a lower tooth's, the carried
// step's bite times it, kept as a composed step; an upper tooth's, `relative` itself.
// The editors write with it and the hold measures with it, so that what is measured is
// what is written, to the last bit.
[[nodiscard]] QvMatrix QvCarriedPlacement(const QvTreatStep& carried, const QvMatrix& relative);

// The world placement an edit of step keeps, moving it from `from` to `to`: `to` when
// what the edit writes (the step, and for a tooth edited behind its final step the
// steps QvCarriedSteps names, as QvCarriedPlacement writes them) stays within
// kQvMaxPlacedReach of the case, reaches no farther than from did, or reaches past the
// bound itself by no more than a rounding (1e-9 mm: a move along the bound); past that a
// move stops at the bound itself (its translation scaled back to the largest that fits,
// `from` when none does) and a turn is not taken (`from`). The rounding is counted from
// the bound, not from where the tooth stood, so that no chain of moves takes a tooth
// farther past the bound than a rounding. An edit from a placement already past the
// bound is taken when it reaches no farther.
[[nodiscard]] QvMatrix QvHoldEdit(QvSchemeReach& reach, const QvScheme& scheme, const QvTreatStep& step,
                                  const QvMatrix& from, const QvMatrix& to, QvCarry carry);

// What an undo or a reset of a tooth's edit gives back: the edited step's placement
// relative to its bite (the editors' backup, QvTreatStep::GetJawRelativeMatrix), and, to
// the last bit, the placement of every step the undo writes (the edited step, and for a
// lower tooth the steps `carry` names) with the bite each stood under. Recomposing the
// relative placement gives the recorded one to a rounding only, and at the bound that
// rounding is a step past it.
struct QvRecordedPlacement
{
    QvMatrix relative;
    struct Step
    {
        int step = -1;
        QvMatrix jaw;
        QvMatrix matrix;
    };
    std::vector<Step> steps; // the edited step first
};
[[nodiscard]] QvRecordedPlacement QvRecordPlacement(const QvScheme& scheme, const QvTreatStep& edited, QvCarry carry);
// The editors' records of their backups (QvPlacementBackups), tooth by tooth.
using QvPlacementRecords = std::map<const QvToothBase*, QvRecordedPlacement>;
// The record of tooth's backup while it stands for it (its relative placement the
// backup's to the last bit); else one of the backup alone, written as it is recomposed,
// and held.
[[nodiscard]] QvRecordedPlacement QvBackupPlacement(const QvPlacementRecords& records, const QvToothBase* tooth,
                                                    const QvMatrix& backup);

// Puts edited's tooth back where record has it, as the editors' undo does: an upper
// tooth's edited step takes the relative placement; a lower tooth's its bite times it,
// carried to the steps `carry` names (QvCarriedPlacement). While the record names those
// very steps under the bites they stood under, each takes its recorded placement to the
// last bit, which the plan held when it was recorded. Otherwise (a bite changed, the
// tooth's steps rebuilt otherwise, a record of the relative placement alone) what is
// composed is held as a drag from where the tooth stands (QvHoldEdit, the boxes taken
// from model); held where it stands, nothing is written.
void QvWriteRecordedPlacement(QvScheme& scheme, const QvModel* model, QvTreatStep& edited,
                              const QvRecordedPlacement& record, QvCarry carry);

// What of a plan the reader refuses: the first step whose placement is none the reader
// takes (a tooth's turn no rotation) or that places its tooth past the case's bound as
// QvSchemeReach measures it, or the lower jaw's bite. None found: found is false.
struct QvUnreadablePart
{
    bool found = false;
    const QvToothBase* tooth = nullptr; // null with found: the lower jaw
    bool pastBound = false;             // else no placement the reader takes
};
QvUnreadablePart QvFindUnreadablePart(const QvScheme& scheme, const QvModel& model);
