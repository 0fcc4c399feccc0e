// SPDX-License-Identifier: GPL-3.0-or-later
// Hinge turns of the lower jaw and their recoveries on a small scheme: three
// treatment steps (0..2) and one over-correction step (3).
#include <gtest/gtest.h>

#include <cmath>

#include "SchemeFixtures.h"
#include "core/model/QvHingeAxis.h"
#include "core/scheme/QvSchemeHinge.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"

namespace {

using namespace qvschemetest;

// Checks how a hinge angle becomes a turn matrix, how that turn reaches the jaw matrix and the
// lower teeth of the target step, and how two kinds of recovery turn the jaw back. Pending
// recovery works out its turn from a time and a maximum angle; stacked recovery takes it from the
// difference between the current parameters and the last saved ones. The calls change both the
// scheme and the hinge state, so checks in one test build on the calls before them. Expected
// matrices are composed here from translations and axis turns instead of being taken from the code
// under test.
QvMatrix JawAt(const QvScheme& scheme, int step) { return scheme.GetStepList(step)->m_jawMatrix; }

// The turn about the line through a along d by degrees, built independently.
QvMatrix TurnAbout(const QvPoint& a, const QvVector& d, double degrees)
{
    // The rightmost factor acts first: the point a goes to the origin, the turn is made there, and
    // a is put back. Points on the line therefore stay where they are.
    return Translation(a[0], a[1], a[2]) * Placement(d, degrees) * Translation(-a[0], -a[1], -a[2]);
}

// GoogleTest builds a new instance for each test, so a jaw matrix or a popped entry from one test
// does not reach the next.
class HingeTest : public ::testing::Test
{
protected:
    HingeTest()
    {
        // The axis runs along X but through y = 10, z = 5. A turn about it therefore has a
        // translation part, and a turn wrongly made about the world origin would not compare
        // equal.
        axis.m_first = QvPoint(-40, 10, 5);
        axis.m_second = QvPoint(40, 10, 5);
        for (QvTooth* tooth : c.teeth) {
            c.scheme->InsertTreatStep(tooth, 0, kQvStepInitial, Identity());
            c.scheme->InsertTreatStep(tooth, 2, kQvStepFinal, Translation(0, 1, 0));
            c.scheme->InsertTreatStep(tooth, 3, kQvStepOverCorrectionEnd, Translation(0, 1.5, 0));
        }
        // The virtual tooth has a matrix of its own besides its step matrices. It must not be the
        // identity, or a placement that leaves it out would go unnoticed.
        virtualTooth = c.AddVirtualTooth(31, Translation(2, 0, 0));
        c.scheme->InsertTreatStep(virtualTooth, 2, kQvStepFinal, Translation(0, 0, 1));
        // Step 2 is the last treatment step; list 3 holds only the over-correction.
        state.m_targetStep = 2;
    }

    SchemeCase c;
    QvHingeAxis axis;
    QvVirtualTooth* virtualTooth = nullptr;
    QvHingeState state;
};

TEST_F(HingeTest, TurnPivotsOnTheStoredPointAndFollowsTheJawDirection)
{
    // The over-correction list 3 is not counted, so the count less one is the index of the last
    // treatment step.
    ASSERT_EQ(c.scheme->GetTreatStepCount(), 3);
    EXPECT_TRUE(Near(CalcRotateMatrixWithDegree(*c.scheme, &axis, 0.0), Identity()));
    EXPECT_TRUE(Near(CalcRotateMatrixWithDegree(*c.scheme, nullptr, 30.0), Identity()));
    QvHingeAxis point;
    // Two equal points give a zero direction, about which no turn is defined. The result is the
    // identity, as it is for a null axis.
    point.m_first = point.m_second = QvPoint(1, 2, 3);
    EXPECT_TRUE(Near(CalcRotateMatrixWithDegree(*c.scheme, &point, 30.0), Identity()));

    EXPECT_TRUE(Near(CalcRotateMatrixWithDegree(*c.scheme, &axis, -6.0), TurnAbout(axis.m_first, QvVector(1, 0, 0), -6.0),
                     1e-9));

    // The jaw of the last treatment step turns the direction (X into Y) and moves A, but
    // the pivot stays at the untransformed A.
    c.scheme->SetStepJawMatrix(2, Placement(QvVector(0, 0, 1), 90.0, 0, 0, 7));
    EXPECT_TRUE(Near(CalcRotateMatrixWithDegree(*c.scheme, &axis, 20.0), TurnAbout(axis.m_first, QvVector(0, 1, 0), 20.0),
                     1e-9));
}

TEST_F(HingeTest, TransformTurnsTheLastTreatmentJawAndReportsTheLowerTeeth)
{
    const QvMatrix R = CalcRotateMatrixWithDegree(*c.scheme, &axis, 10.0);
    // With false as the third argument the turn is reported as made, yet the scheme's jaw matrix
    // stays as it was and no teeth are listed.
    const QvHingeViewUpdate bone = transformDataMat(*c.scheme, R, false, 2);
    EXPECT_TRUE(bone.turned);
    EXPECT_TRUE(bone.teeth.empty());
    EXPECT_TRUE(Near(JawAt(*c.scheme, 2), Identity()));
    const QvMatrix placed = Translation(1, 2, 3);
    // The turn is a motion in world space, so it goes to the left of an existing placement. A null
    // placement counts as the identity.
    EXPECT_TRUE(Near(QvHingeJawBonePlacement(R, &placed), R * placed));
    EXPECT_TRUE(Near(QvHingeJawBonePlacement(R, nullptr), R));

    const QvHingeViewUpdate update = transformDataMat(*c.scheme, R, true, 2);
    EXPECT_TRUE(Near(JawAt(*c.scheme, 2), R));
    // The step matrices hold the jaw's motion already multiplied in, so turning the jaw must also
    // multiply the lower teeth's steps from the left. The upper tooth below keeps its step.
    EXPECT_TRUE(Near(c.scheme->GetTreatStep(2, c.Tooth(31))->m_matrix, R * Translation(0, 1, 0)));
    EXPECT_TRUE(Near(c.scheme->GetTreatStep(2, c.Tooth(11))->m_matrix, Translation(0, 1, 0)));
    EXPECT_TRUE(Near(JawAt(*c.scheme, 3), Identity())) << "over-correction steps follow only on request";

    ASSERT_EQ(update.teeth.size(), 3u); // 31, 41 and the virtual 31
    for (const QvHingePlacement& p : update.teeth) {
        EXPECT_FALSE(p.tooth->IsUpper());
        EXPECT_EQ(p.step, 2);
        if (p.tooth == virtualTooth) {
            EXPECT_FALSE(p.markDirty);
            // The reported matrix is the turned step matrix times the tooth's own matrix, in that
            // order. For a real tooth the step matrix alone is reported.
            EXPECT_TRUE(Near(p.matrix, R * Translation(0, 0, 1) * Translation(2, 0, 0)));
        } else {
            EXPECT_TRUE(p.markDirty);
            EXPECT_TRUE(Near(p.matrix, c.scheme->GetTreatStep(2, p.tooth)->m_matrix));
        }
    }
}

TEST_F(HingeTest, PendingMovementRecovery)
{
    struct Row {
        int curTime;
        double maxAngle;
        int times;
        bool pending;
        bool withAxis;
        bool turns;
        // The expected turn is -maxAngle * curTime / times: 10 * 3 / 5 gives -6. With 5 of 4
        // movements at 12 degrees it is -15, so the result is not limited to maxAngle.
        double degrees;
    };
    // The second row turns by 0 degrees and still counts as a recovery. A count of zero or below,
    // a cleared pending flag and a missing axis are refused instead.
    const Row rows[] = {
        {3, 10.0, 5, true, true, true, -6.0},   {0, 10.0, 5, true, true, true, 0.0},
        {5, 12.0, 4, true, true, true, -15.0},  {3, 10.0, 0, true, true, false, 0.0},
        {3, 10.0, -5, true, true, false, 0.0},  {3, 10.0, 5, false, true, false, 0.0},
        {3, 10.0, 5, true, false, false, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.curTime << " x " << row.maxAngle << " / " << row.times);
        // Each row needs its own scheme, because a recovery multiplies into the jaw matrix and
        // would carry into the next row.
        SchemeCase fresh;
        for (QvTooth* tooth : fresh.teeth) {
            fresh.scheme->InsertTreatStep(tooth, 0, kQvStepInitial, Identity());
            fresh.scheme->InsertTreatStep(tooth, 2, kQvStepFinal, Translation(0, 1, 0));
        }
        QvHingeState s;
        s.m_targetStep = 2;
        // Starting at 1 shows that the turn is added to the angle: the first row ends at 1 - 6 =
        // -5.
        s.m_hingeMovementParams.m_curAngle = 1.0;
        s.m_hingeMovementParams.m_curTime = row.curTime;
        s.m_hingeMovementParams.m_maxAngle = row.maxAngle;
        s.m_hingeMovementParams.m_movementTimes = row.times;
        s.m_bRecoverHingeMovement = row.pending;

        const QvHingeViewUpdate update = recoverHingeMovement(s, *fresh.scheme, row.withAxis ? &axis : nullptr);
        EXPECT_EQ(update.turned, row.turns);
        const QvMatrix expected = TurnAbout(axis.m_first, QvVector(1, 0, 0), row.degrees);
        EXPECT_TRUE(Near(JawAt(*fresh.scheme, 2), expected, 1e-9));
        if (row.turns) {
            EXPECT_DOUBLE_EQ(s.m_hingeMovementParams.m_curAngle, 1.0 + row.degrees);
            EXPECT_EQ(s.m_hingeMovementParams.m_curTime, 0);
            EXPECT_FALSE(s.m_bRecoverHingeMovement);
            EXPECT_TRUE(Near(update.rotation, expected, 1e-9));
            EXPECT_EQ(update.teeth.size(), 2u);
        } else {
            // A refusal leaves angle, time and flag alone, so the movement stays pending if it
            // was.
            EXPECT_DOUBLE_EQ(s.m_hingeMovementParams.m_curAngle, 1.0);
            EXPECT_EQ(s.m_hingeMovementParams.m_curTime, row.curTime);
            EXPECT_EQ(s.m_bRecoverHingeMovement, row.pending);
        }
    }
}

TEST_F(HingeTest, StackedRecoveryRestoresParametersAndTheSavedBite)
{
    HingeMovementParam_s older;
    older.m_curAngle = 0.0;
    older.m_maxAngle = 8.0;
    older.m_curTime = 2;
    older.m_bStart = true;
    HingeMovementParam_s middle = older;
    middle.m_curAngle = -4.0;
    // The back of the list is popped first: middle, then older. The angles go from -10 to -4 and
    // then to 0.
    state.m_bakHingeMovement = {older, middle};
    state.m_hingeMovementParams.m_curAngle = -10.0;
    state.m_bakMatrixBite = Translation(0, 0, 0.25);
    const QvMatrix J0 = Placement(QvVector(1, 0, 0), -10.0);
    c.scheme->SetStepJawMatrix(2, J0);

    // First pop: turn by +6, over-correction follows, the bite stays.
    QvHingeViewUpdate update = recoverTeethBiteParams(state, *c.scheme, &axis);
    ASSERT_TRUE(update.turned);
    // The turn is the popped angle less the current one, -4 - (-10) = 6, and multiplies the
    // present jaw from the left.
    const QvMatrix J1 = TurnAbout(axis.m_first, QvVector(1, 0, 0), 6.0) * J0;
    EXPECT_TRUE(Near(JawAt(*c.scheme, 2), J1, 1e-9));
    EXPECT_TRUE(Near(JawAt(*c.scheme, 3), J1, 1e-9));
    EXPECT_DOUBLE_EQ(state.m_hingeMovementParams.m_curAngle, -4.0);
    EXPECT_EQ(state.m_bakHingeMovement.size(), 1u);

    // Last pop: the bite is taken out and the saved matrix restored.
    state.m_bCreateBiteSteps = true;
    update = recoverTeethBiteParams(state, *c.scheme, &axis);
    ASSERT_TRUE(update.turned);
    EXPECT_TRUE(state.m_bakHingeMovement.empty());
    EXPECT_DOUBLE_EQ(state.m_hingeMovementParams.m_curAngle, 0.0);
    EXPECT_TRUE(state.m_hingeMovementParams.m_bStart);
    EXPECT_FALSE(state.m_bCreateBiteSteps);
    // The jaw ends at the saved matrix itself, with neither J0 nor the turns left in it.
    EXPECT_TRUE(Near(JawAt(*c.scheme, 2), Translation(0, 0, 0.25), 1e-9));
    // Taking the old jaw out leaves the tooth's own move (0, 1, 0); the restored jaw then adds
    // 0.25 in z.
    EXPECT_TRUE(Near(c.scheme->GetTreatStep(2, c.Tooth(31))->m_matrix, Translation(0, 1, 0.25), 1e-9));
    // The reported placements must match the steps as they stand after the bite is restored, not
    // as they were just after the turn.
    for (const QvHingePlacement& p : update.teeth)
        EXPECT_TRUE(Near(p.matrix, p.tooth == virtualTooth ? c.scheme->GetTreatStep(2, p.tooth)->m_matrix *
                                                                 virtualTooth->m_matrix
                                                           : c.scheme->GetTreatStep(2, p.tooth)->m_matrix));

    // Nothing is stacked any more.
    EXPECT_FALSE(recoverTeethBiteParams(state, *c.scheme, &axis).turned);
}

TEST_F(HingeTest, StackedRecoveryKeepsTheJawWhenNoBiteWasSaved)
{
    HingeMovementParam_s stacked;
    state.m_bakHingeMovement = {stacked};
    state.m_hingeMovementParams.m_curAngle = 5.0;
    const QvMatrix J0 = Placement(QvVector(1, 0, 0), 5.0);

    // An unset saved matrix is not applied: the bite is taken out, the jaw is the identity.
    c.scheme->SetStepJawMatrix(2, J0);
    // Popping changes the state, so each variant works on a copy that still has its one entry. The
    // scheme is shared, which is why the jaw is set again before the next variant.
    QvHingeState unset = state;
    ASSERT_TRUE(recoverTeethBiteParams(unset, *c.scheme, &axis).turned);
    EXPECT_TRUE(Near(JawAt(*c.scheme, 2), Identity(), 1e-9));
    EXPECT_TRUE(Consistent(*c.scheme));

    // A saved bite step state leaves the turned jaw in place.
    c.scheme->SetStepJawMatrix(2, J0);
    QvHingeState kept = state;
    kept.m_bBakBiteStepState = true;
    // A matrix far from the expected jaw shows at once if it is applied despite the flag.
    kept.m_bakMatrixBite = Translation(9, 9, 9);
    ASSERT_TRUE(recoverTeethBiteParams(kept, *c.scheme, &axis).turned);
    EXPECT_TRUE(Near(JawAt(*c.scheme, 2), TurnAbout(axis.m_first, QvVector(1, 0, 0), -5.0) * J0, 1e-9));

    // Without an axis nothing is popped.
    QvHingeState noAxis = state;
    EXPECT_FALSE(recoverTeethBiteParams(noAxis, *c.scheme, nullptr).turned);
    EXPECT_EQ(noAxis.m_bakHingeMovement.size(), 1u);
}

} // namespace
