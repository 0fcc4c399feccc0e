// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSchemeHinge.h"

#include "core/geometry/QvIdentity4.h"
#include "core/model/QvHingeAxis.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"

namespace {

// Turns the lower jaw about a hinge axis at the last treatment step and takes such turns back. A
// rotation is computed against the jaw matrix stored there, transformDataMat multiplies it into
// that matrix, and the teeth's placements are read only afterwards, so they show the turned state.
// The two recover functions derive their angle from QvHingeState and update it along with the
// scheme, so the two must not be changed separately. Nothing is drawn here: the result goes back
// as a QvHingeViewUpdate.
QvMatrix TranslationBy(const QvVector& v)
{
    QvMatrix m = QvIdentity4();
    m[0][3] = v[0];
    m[1][3] = v[1];
    m[2][3] = v[2];
    return m;
}

bool Is4x4(const QvMatrix& m) { return m.Rows() == 4 && m.Cols() == 4; }

} // namespace

QvMatrix getCurrenJawTransform(const QvScheme& scheme)
{
    const QvTreatStepList* list = scheme.GetStepList(scheme.GetTreatStepCount() - 1);
    // A jaw matrix of any other size counts as no jaw movement, so callers can multiply by the
    // result unchecked.
    if (!list || !Is4x4(list->m_jawMatrix))
        return QvIdentity4();
    return list->m_jawMatrix;
}

QvMatrix CalcRotateMatrixWithDegree(const QvScheme& scheme, const QvHingeAxis* axis, double degrees)
{
    if (!axis)
        return QvIdentity4();
    const QvMatrix J = getCurrenJawTransform(scheme);
    // Both ends go through J, so its translation cancels in the difference and only the direction
    // is turned.
    QvVector d = (J * axis->m_second) - (J * axis->m_first);
    if (d.Length() <= 1e-12)
        return QvIdentity4();
    d.Normalize();
    const QvMatrix r3(d, degrees * 3.14159265359 / 180.0);
    QvMatrix r4 = QvIdentity4();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r4[i][j] = r3[i][j];
    const QvVector a(axis->m_first[0], axis->m_first[1], axis->m_first[2]);
    // Applied right to left: A is moved to the origin, the turn is made there, and A is moved
    // back, so A itself stays put.
    return TranslationBy(a) * r4 * TranslationBy(-a);
}

QvMatrix QvHingeJawBonePlacement(const QvMatrix& rotation, const QvMatrix* placement)
{
    if (placement && Is4x4(*placement))
        return rotation * *placement;
    return rotation;
}

std::vector<QvHingePlacement> QvHingeTeethPlacements(const QvScheme& scheme, int step)
{
    std::vector<QvHingePlacement> out;
    if (const QvModel* model = scheme.GetModel()) {
        for (QvEntity* entity : model->m_teeth) {
            auto* tooth = static_cast<QvTooth*>(entity);
            if (!tooth || tooth->IsUpper())
                continue;
            if (const QvTreatStep* entry = scheme.FindStep(step, tooth))
                out.push_back({tooth, entry->m_matrix, entry->m_nStep, true});
        }
    }
    for (QvToothBase* base : scheme.GetVirtualTeeth()) {
        auto* tooth = static_cast<QvVirtualTooth*>(base);
        if (!tooth || tooth->IsUpper())
            continue;
        if (const QvTreatStep* entry = scheme.FindStep(step, tooth)) {
            // Unlike a model tooth, a virtual tooth has a base matrix that applies before the
            // entry's; one that is not 4x4 counts as identity.
            const QvMatrix own = Is4x4(tooth->m_matrix) ? tooth->m_matrix : QvIdentity4();
            out.push_back({tooth, entry->m_matrix * own, entry->m_nStep, false});
        }
    }
    return out;
}

QvHingeViewUpdate transformDataMat(QvScheme& scheme, const QvMatrix& rotation, bool updateTooth, int targetStep)
{
    QvHingeViewUpdate update;
    update.turned = true;
    update.rotation = rotation;
    if (!updateTooth)
        return update;
    // SetStepJawMatrix moves the lower teeth by new x inverse(old), which here comes down to the
    // rotation itself. It must run before the placements are read below.
    scheme.SetStepJawMatrix(scheme.GetTreatStepCount() - 1, rotation * getCurrenJawTransform(scheme));
    update.teeth = QvHingeTeethPlacements(scheme, targetStep);
    return update;
}

void updateJawMatrixOfOverTreatStepsWithNewJawMat(QvScheme& scheme, const QvMatrix& jaw)
{
    // Treatment lists end at count - 1, so the count is the first over-correction index; the first
    // null list ends the loop.
    for (int i = scheme.GetTreatStepCount(); scheme.GetStepList(i); ++i)
        scheme.SetStepJawMatrix(i, jaw);
}

QvHingeViewUpdate recoverHingeMovement(QvHingeState& state, QvScheme& scheme, const QvHingeAxis* axis)
{
    HingeMovementParam_s& p = state.m_hingeMovementParams;
    // Without parts the step angle is undefined: a division by zero would turn the jaw by NaN.
    if (!state.m_bRecoverHingeMovement || !axis || p.m_movementTimes <= 0)
        return {};
    // With m_curTime 2, m_maxAngle 10 and 5 parts this is 2 x -2 = -4 degrees.
    const double a = static_cast<double>(p.m_curTime) * (-p.m_maxAngle / static_cast<double>(p.m_movementTimes));
    p.m_curAngle += a;
    QvHingeViewUpdate update =
        transformDataMat(scheme, CalcRotateMatrixWithDegree(scheme, axis, a), true, state.m_targetStep);
    p.m_curTime = 0;
    state.m_bRecoverHingeMovement = false;
    return update;
}

QvHingeViewUpdate recoverTeethBiteParams(QvHingeState& state, QvScheme& scheme, const QvHingeAxis* axis)
{
    if (state.m_bakHingeMovement.empty() || !axis)
        return {};
    // A copy, because pop_back below destroys the stacked element.
    const HingeMovementParam_s last = state.m_bakHingeMovement.back();
    // A stacked angle of 3 and a current one of 8 turn the jaw by -5 degrees.
    QvHingeViewUpdate update = transformDataMat(
        scheme, CalcRotateMatrixWithDegree(scheme, axis, last.m_curAngle - state.m_hingeMovementParams.m_curAngle),
        true, state.m_targetStep);
    updateJawMatrixOfOverTreatStepsWithNewJawMat(scheme, getCurrenJawTransform(scheme));
    state.m_hingeMovementParams = last;
    state.m_bakHingeMovement.pop_back();
    if (state.m_bakHingeMovement.empty() && !state.m_bBakBiteStepState) {
        const int n = scheme.GetTreatStepCount();
        scheme.RecoverTeethBite(n - 1);
        // Must follow RecoverTeethBite, which resets the jaw matrix to identity and would wipe the
        // saved one.
        if (Is4x4(state.m_bakMatrixBite))
            scheme.SetStepJawMatrix(n - 1, state.m_bakMatrixBite);
        state.m_bCreateBiteSteps = false;
        // The bite change moved the lower teeth again: show where they now stand.
        update.teeth = QvHingeTeethPlacements(scheme, state.m_targetStep);
    }
    return update;
}
