// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/geometry/QvIdentity4.h"
#include "core/model/QvToothMotionFrame.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"
#include "core/scheme/QvSchemeReadBack.h"

namespace {

// Fills in a tooth's moving steps between two key steps and keeps lower teeth in line with the jaw
// matrix of each step list. ReinterpolateAround ties the parts together: it takes the jaw out of
// the tooth's steps, interpolates on both sides of the given step and puts the jaw back. Bite
// steps are handled apart: they are derived from an earlier anchor step and the jaw matrices of
// the two lists. The Euler conversions serve the interpolation, which scales angles rather than
// matrices.
bool IsLower(const QvToothBase* tooth) { return tooth && !tooth->IsUpper(); }

// Moving and bite steps are left out because they are themselves computed from other steps.
bool IsAnchor(const QvTreatStep* step)
{
    return step && (step->m_nType == kQvStepKey || step->m_nType == kQvStepInitial || step->m_nType == kQvStepFinal);
}

// The tooth's stored frame placed by matrix x own placement (the world's axes where its
// axes were never set, as the editors take them).
QvFrame PlacedFrame(const QvToothBase* tooth, const QvMatrix& matrix, const QvMatrix& own)
{
    QvFrame frame = QvFrameOrWorldAxes(tooth->m_frame);
    // The tooth's own placement applies first, then the step's matrix.
    frame.Transform(matrix * own);
    return frame;
}

} // namespace

// Returns (yaw, pitch, roll), the order in which EulerToQuaternion takes its arguments. With w = z
// = 0.7071 and x = y = 0, yaw is atan2(1, 0), or 90 degrees, and the other two are 0.
QvVector QuaternionToEuler(const QvQuaternion& q)
{
    const double w = q.m_w, x = q.m_x, y = q.m_y, z = q.m_z;
    const double yaw = std::atan2(2.0 * (w * z + x * y), w * w + x * x - y * y - z * z);
    // Rounding can push the argument just past 1 near pitch +-90 degrees, where asin
    // would give not-a-number and poison every interpolated placement.
    const double pitch = std::asin(std::clamp(-2.0 * (x * z - w * y), -1.0, 1.0));
    const double roll = std::atan2(2.0 * (w * x + y * z), w * w - x * x - y * y + z * z);
    return QvVector(yaw, pitch, roll);
}

// Gives the same angles in the reverse order, roll first, so the result cannot be passed on to
// EulerToQuaternion index by index. The 1 - 2(...) terms equal the sums of squares in
// QuaternionToEuler only for a unit quaternion.
QvVector QuaternionToEulerRPY(const QvQuaternion& q)
{
    const double w = q.m_w, x = q.m_x, y = q.m_y, z = q.m_z;
    const double roll = std::atan2(2.0 * (w * x + y * z), 1.0 - 2.0 * (x * x + y * y));
    const double pitch = std::asin(std::clamp(-2.0 * (x * z - w * y), -1.0, 1.0));
    const double yaw = std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (y * y + z * z));
    return QvVector(roll, pitch, yaw);
}

// Angles are in radians; roll about x applies first, then pitch about y, then yaw about z. A yaw
// of 90 degrees alone gives w = z = 0.7071.
QvQuaternion EulerToQuaternion(double yaw, double pitch, double roll)
{
    const double s0 = std::sin(yaw / 2.0), c0 = std::cos(yaw / 2.0);
    const double s1 = std::sin(pitch / 2.0), c1 = std::cos(pitch / 2.0);
    const double s2 = std::sin(roll / 2.0), c2 = std::cos(roll / 2.0);
    return QvQuaternion(c0 * c1 * c2 + s0 * s1 * s2, c0 * c1 * s2 - s0 * s1 * c2, c0 * s1 * c2 + s0 * c1 * s2,
                        s0 * c1 * c2 - c0 * s1 * s2);
}

void QvScheme::RemoveBiteSteps()
{
    for (QvTreatStepList* list : m_stepLists)
        std::erase_if(list->m_steps, [](QvTreatStep* step) {
            if (step->m_nType != kQvStepBite || !IsLower(step->m_pTooth))
                return false;
            // The list holds raw pointers, so the step is freed before its pointer is dropped;
            // erase_if calls the predicate once per element, so none is freed twice.
            delete step;
            return true;
        });
}

void QvScheme::AddBiteSteps()
{
    std::vector<const QvToothBase*> teeth;
    {
        std::vector<QvToothBase*> present;
        GetTeeth(present);
        for (QvToothBase* tooth : present)
            if (IsLower(tooth))
                teeth.push_back(tooth);
        for (QvToothBase* tooth : m_virtualTeeth)
            if (IsLower(tooth) && GetInitialStep(tooth))
                teeth.push_back(tooth);
    }
    for (const QvToothBase* tooth : teeth)
    {
        for (std::size_t i = 0; i < m_stepLists.size(); ++i)
        {
            QvTreatStepList* list = m_stepLists[i];
            if (!list->m_bBite)
                continue;
            // A step of the tooth in this very list already follows this list's jaw:
            // J x inverse(J) would only add rounding.
            if (list->FindStep(tooth))
                continue;
            const QvTreatStep* anchor = nullptr;
            // Searches backwards for the nearest anchor: for i = 3 it tries 2, 1, 0. Testing k
            // before the decrement keeps the unsigned index from wrapping when i is 0.
            for (std::size_t k = i; k-- > 0 && !anchor;)
                if (QvTreatStep* g = m_stepLists[k]->FindStep(tooth); IsAnchor(g))
                    anchor = g;
            // Without an earlier anchor there is no jaw-relative position to follow.
            if (!anchor)
                continue;
            // The anchor's jaw is taken out and this list's jaw put in. With pure shifts along one
            // axis, an anchor at 3 under a jaw at 2 lands at 6 under a jaw at 5.
            QvMatrix inverse;
            (void)QvInvertJaw(anchor->m_pStepList->m_jawMatrix, inverse);
            // Two turns each a little off a rotation compose to one twice as far off.
            list->AddNewStep(const_cast<QvToothBase*>(tooth), static_cast<int>(i), kQvStepBite,
                             QvComposedStep(tooth, list->m_jawMatrix * inverse * anchor->m_matrix));
        }
    }
}

// Makes the tooth's step matrices relative to the jaw, so that jaw movement does not mix into the
// interpolation. ApplyJawTransform must follow, or the steps stay without their jaw.
void QvScheme::StripJawTransform(const QvToothBase* tooth)
{
    if (!IsLower(tooth))
        return;
    for (QvTreatStepList* list : m_stepLists)
        if (QvTreatStep* step = list->FindStep(tooth); step && !QvIsExactIdentity(list->m_jawMatrix))
        {
            QvMatrix inverse;
            // A jaw matrix that cannot be inverted is ignored both ways.
            if (QvInvertJaw(list->m_jawMatrix, inverse))
                step->m_matrix = QvComposedStep(tooth, inverse * step->m_matrix);
        }
}

void QvScheme::ApplyJawTransform(const QvToothBase* tooth)
{
    if (!IsLower(tooth))
        return;
    for (QvTreatStepList* list : m_stepLists)
        if (QvTreatStep* step = list->FindStep(tooth); step && !QvIsExactIdentity(list->m_jawMatrix))
        {
            QvMatrix inverse;
            // The inverse itself is not used: the call only repeats the test in StripJawTransform,
            // so a jaw that was not taken out is not put in either.
            if (QvInvertJaw(list->m_jawMatrix, inverse))
                step->m_matrix = QvComposedStep(tooth, list->m_jawMatrix * step->m_matrix);
        }
}

// Both ends are excluded: from step 2 to step 6 it looks at 3, 4 and 5. A null end gives 0.
int QvScheme::CountMovingSteps(const QvTreatStep* from, const QvTreatStep* to) const
{
    if (!from || !to)
        return 0;
    int count = 0;
    const int end = std::min(to->m_nStep, static_cast<int>(m_stepLists.size()));
    for (int n = std::max(from->m_nStep + 1, 0); n < end; ++n)
        if (const QvTreatStep* step = m_stepLists[static_cast<std::size_t>(n)]->FindStep(from->m_pTooth);
            step && step->m_nType == kQvStepMoving)
            ++count;
    return count;
}

void QvScheme::InterpolateSteps(QvTreatStep* from, QvTreatStep* to)
{
    // A missing neighbour key step arrives here as null and counts as 0, so the return below also
    // protects the dereferences after it.
    const int c = CountMovingSteps(from, to);
    if (c == 0)
        return;
    QvToothBase* tooth = from->m_pTooth;
    if (!tooth)
        return;
    const bool isVirtual = tooth->GetType() == kQvTypeVirtualTooth;
    double scale[3] = {1.0, 1.0, 1.0};
    // The placements below are rebuilt from frames, so the scales of the starting step are kept
    // here and put back on each moving step.
    if (isVirtual)
        from->GetAxisScales(scale[0], scale[1], scale[2]);

    const QvMatrix own = QvOwnPlacement(tooth);
    const QvTreatStep* initial = GetInitialStep(tooth);
    // Every tooth of a scheme has an initial step; without one the stored position
    // stands in for it.
    const QvFrame f0 = PlacedFrame(tooth, initial ? initial->m_matrix : QvIdentity4(), own);
    const QvFrame fa = PlacedFrame(tooth, from->m_matrix, own);
    const QvFrame fb = PlacedFrame(tooth, to->m_matrix, own);

    const std::unique_ptr<QvMatrix> motion(fa.GetTransformTo(fb));
    const QvVector angles = QuaternionToEuler(QvQuaternion(*motion));
    // Only the rotation is taken from the motion; the centre is interpolated on its own, so it
    // travels along a straight line.
    const QvVector shift = fb.m_centre - fa.m_centre;

    int skipped = 0;
    const QvTreatStep* previous = from;
    const int span = to->m_nStep - from->m_nStep;
    for (int i = 1; i < span; ++i)
    {
        const int n = from->m_nStep + i;
        QvTreatStep* x = n >= 0 && n < static_cast<int>(m_stepLists.size())
                             ? m_stepLists[static_cast<std::size_t>(n)]->FindStep(tooth)
                             : nullptr;
        if (!x)
        {
            ++skipped;
            continue;
        }
        if (x->m_nType != kQvStepMoving)
        {
            // A step of another type holds the last placed position, or that of from when nothing
            // has been placed yet.
            x->m_matrix = previous->m_matrix;
            ++skipped;
            continue;
        }
        // Skipped steps use up no share of the movement. From step 2 to 6 with 3 and 5 moving and
        // 4 absent, c is 2: step 3 gets 1/3 and step 5 gets (3 - 1)/3 = 2/3.
        const double t = static_cast<double>(i - skipped) / static_cast<double>(c + 1);
        QvMatrix rotation(3, 3);
        EulerToQuaternion(t * angles[0], t * angles[1], t * angles[2]).ToMatrix(rotation);
        const QvFrame ft(fa.m_centre + shift * t, rotation * fa.m_dirX, rotation * fa.m_dirY);
        const std::unique_ptr<QvMatrix> placement(f0.GetTransformTo(ft));
        x->m_matrix = *placement;
        if (isVirtual)
            FixVirtualToothScale(x, scale);
        previous = x;
    }
}

// Rebuilds the step's matrix so that the given scales act along the axes of the tooth's own frame,
// keeping the position and orientation it has.
void QvScheme::FixVirtualToothScale(QvTreatStep* step, const double scale[3])
{
    if (!step || !step->m_pTooth || step->m_pTooth->GetType() != kQvTypeVirtualTooth)
        return;
    const QvToothBase* tooth = step->m_pTooth;
    const QvMatrix own = QvOwnPlacement(tooth);
    QvMatrix ownInverse = own;
    // Without an inverse the own placement cannot be cancelled below, so the step is left as it
    // is.
    if (!ownInverse.Invert())
        return;
    const QvFrame fr = QvFrameOrWorldAxes(tooth->m_frame);
    const QvFrame world(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
    const std::unique_ptr<QvMatrix> place(world.GetTransformTo(fr));
    const std::unique_ptr<QvMatrix> unplace(fr.GetTransformTo(world));
    QvMatrix s(4, 4);
    s[0][0] = scale[0];
    s[1][1] = scale[1];
    s[2][2] = scale[2];
    s[3][3] = 1.0;
    // Right to left: the tooth's frame is brought to the world axes, scaled there and taken back.
    // The frame's centre stays fixed, and with scale[0] = 2 a point 1 away along its x axis ends
    // up 2 away.
    const QvMatrix k = *place * s * *unplace;

    QvFrame fp = fr;
    fp.Transform(step->m_matrix * own);
    const std::unique_ptr<QvMatrix> g(fr.GetTransformTo(fp));
    // Placing the tooth multiplies by its own placement again, which cancels ownInverse and leaves
    // g x k.
    step->m_matrix = *g * k * ownInverse;
}

void QvScheme::ReinterpolateAround(int step, QvToothBase* tooth)
{
    QvTreatStep* here = GetTreatStep(step, tooth);
    if (!here)
        return;
    // Must come before both interpolations: each list can have a different jaw, and the key steps
    // are comparable only without it.
    StripJawTransform(tooth);
    InterpolateSteps(FindPrevKeyStep(step, tooth), here);
    // Interpolation writes only strictly between its ends, so the given step keeps its placement
    // through both calls.
    InterpolateSteps(here, FindNextKeyStep(step, tooth));
    ApplyJawTransform(tooth);
}
