// SPDX-License-Identifier: GPL-3.0-or-later
// Turning the lower jaw about the case's hinge axis at the last treatment step, and
// taking such turns back. The scheme side only: what the view must show afterwards
// (jaw bone, lower teeth) comes back as placements for the pane to apply, and the
// pane marks the returned teeth dirty for collision. Main thread.
#pragma once

#include <vector>

#include "core/geometry/QvMatrix.h"

class QvHingeAxis;
class QvScheme;
class QvToothBase;

// One hinge movement: angles in degrees, the movement split into m_movementTimes parts.
struct HingeMovementParam_s {
    double m_curAngle = 0.0;
    double m_maxAngle = 0.0;
    int m_movementTimes = 5;
    int m_curTime = 0;
    bool m_bStart = false;
    bool m_bReverse = false;
};

// The hinge fields of the target-design pane. The control that offers hinge movements
// fills the stack, the pending flag and the saved bite matrix.
struct QvHingeState {
    HingeMovementParam_s m_hingeMovementParams;
    std::vector<HingeMovementParam_s> m_bakHingeMovement;
    bool m_bRecoverHingeMovement = false;
    QvMatrix m_bakMatrixBite; // empty until saved: an unset matrix is never applied
    bool m_bCreateBiteSteps = false;
    bool m_bBakBiteStepState = false;
    int m_targetStep = 0;
};

// Where a tooth must be drawn after a turn; markDirty: its collisions at step are stale.
struct QvHingePlacement {
    QvToothBase* tooth = nullptr;
    QvMatrix matrix;
    int step = 0;
    bool markDirty = false;
};

// What a turn asks of the view.
struct QvHingeViewUpdate {
    bool turned = false;
    QvMatrix rotation; // the jaw bone's placement P becomes rotation x P (QvHingeJawBonePlacement)
    std::vector<QvHingePlacement> teeth; // empty when the teeth were not asked for
};

// The lower-jaw matrix of the last treatment step; identity without that list.
QvMatrix getCurrenJawTransform(const QvScheme& scheme);

// T(A) x R x T(-A): the turn by degrees about the direction from J x A to J x B (J the
// current jaw transform), pivoting on the untransformed first point A. Identity for a
// null axis or a degenerate direction.
QvMatrix CalcRotateMatrixWithDegree(const QvScheme& scheme, const QvHingeAxis* axis, double degrees);

// The jaw bone's new placement: rotation x placement, or rotation for a bone without one.
QvMatrix QvHingeJawBonePlacement(const QvMatrix& rotation, const QvMatrix* placement);

// The placements of the lower teeth with an entry at step: real teeth of the model at
// the entry's matrix (collisions dirty at the entry's step), virtual teeth of the scheme
// at entry x base matrix.
std::vector<QvHingePlacement> QvHingeTeethPlacements(const QvScheme& scheme, int step);

// Applies the turn: with updateTooth the last treatment step's jaw matrix becomes
// rotation x current (its lower teeth carried along) and the teeth at targetStep are
// returned for the view. The jaw bone's placement is the view's (QvHingeJawBonePlacement).
QvHingeViewUpdate transformDataMat(QvScheme& scheme, const QvMatrix& rotation, bool updateTooth, int targetStep);

// Every over-correction step list (from the treatment step count on) takes jaw.
void updateJawMatrixOfOverTreatStepsWithNewJawMat(QvScheme& scheme, const QvMatrix& jaw);

// Takes back the pending part of the hinge movement: turns by
// m_curTime x (-m_maxAngle / m_movementTimes) and clears the pending state. Nothing
// changes (turned false) when no movement is pending, without an axis, or with
// m_movementTimes <= 0. The caller then refreshes attachments, gaps and the lower gum
// at m_targetStep.
QvHingeViewUpdate recoverHingeMovement(QvHingeState& state, QvScheme& scheme, const QvHingeAxis* axis);

// Takes back the last stacked movement: turns by the angle difference, carries the
// over-correction steps along and restores the stacked parameters; when the stack runs
// empty (and the bite step state was not saved) the bite of the last treatment step is
// taken out and the saved bite matrix, when one is set, restored. Nothing changes on an
// empty stack or without an axis. The teeth returned are those after every change; the
// caller then rebuilds the lower gum at m_targetStep.
QvHingeViewUpdate recoverTeethBiteParams(QvHingeState& state, QvScheme& scheme, const QvHingeAxis* axis);
