// SPDX-License-Identifier: GPL-3.0-or-later
// Key-step interpolation, the Z-Y-X angle split, jaw handling and bite steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/mesh/QvStoredPlacement.h"

#include "SchemeFixtures.h"

namespace {

using namespace qvschemetest;

// Checks the placements filled in between two key steps of a tooth, and the angle conversions, jaw
// transforms and bite steps around them. The interpolation tests first insert the keys and the
// steps between them, then call InterpolateSteps with the two keys and read the matrices back from
// the scheme. All steps must be in place before that call, since the share of each moving step
// depends on how many there are. Most path checks compare the tooth's frame as placed by a step,
// because the motion is defined by the frame's origin and axes and not by matrix elements. The jaw
// and bite tests work on the jaw matrices of the step lists, which concern lower teeth only.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Rz(yaw) Ry(pitch) Rx(roll) as a 4 x 4 matrix, built from axis rotations.
QvMatrix ZyxRotation(double yaw, double pitch, double roll)
{
    // The rightmost factor acts first: roll about X, then pitch about the fixed Y, then yaw about
    // the fixed Z. Another order would give another rotation for the same three angles.
    return Placement(QvVector(0, 0, 1), yaw) * Placement(QvVector(0, 1, 0), pitch) *
           Placement(QvVector(1, 0, 0), roll);
}

QvFrame Placed(const QvToothBase* tooth, const QvMatrix& m)
{
    // The frame is copied, so the tooth's own frame stays the reference for the other steps.
    QvFrame f = tooth->m_frame;
    f.Transform(m);
    return f;
}

::testing::AssertionResult SameFrame(const QvFrame& a, const QvFrame& b, double tolerance = 1e-9)
{
    // One tolerance serves both the origin and the axes. For unit axes a small difference in
    // length is about the angle between them in radians.
    const QvVector d[4] = {a.m_centre - b.m_centre, a.m_dirX - b.m_dirX, a.m_dirY - b.m_dirY, a.m_dirZ - b.m_dirZ};
    for (const QvVector& v : d)
        if (v.Length() > tolerance)
            return ::testing::AssertionFailure() << "frames differ by " << v.Length();
    return ::testing::AssertionSuccess();
}

// The placement that carries frame f by the world rotation r about f's origin and
// then by d.
QvMatrix MoveAbout(const QvFrame& f, const QvMatrix& r, const QvVector& d)
{
    const QvPoint o = f.m_centre;
    // The shift is added after the turn, so it is the move of the frame's origin itself and is not
    // rotated by r.
    return Translation(o[0] + d[0], o[1] + d[1], o[2] + d[2]) * r * Translation(-o[0], -o[1], -o[2]);
}

struct PathCase
{
    const char* name;
    double yaw, pitch, roll; // the turn from A to B, degrees
    QvVector shift;          // the move of the frame's origin from A to B
    const char* layout;      // per step from A: A, m(oving), h(old), -(none), B
    // t[0] belongs to the step after A, so t[i] goes with layout[i + 1]. The entry under a '-'
    // only keeps the places aligned and is not checked.
    std::vector<double> t;   // expected fraction per step between A and B (-1: a hold)
};

TEST(Interpolation, MovingStepsShareTranslationAndEachAngleEqually)
{
    // The divisor is the number of moving steps plus one. "AmmhmB" has three, so they stand at
    // 1/4, 2/4 and 3/4 and the hold takes no share; "Am-mB" has two, at 1/3 and 2/3, although B is
    // four step numbers away.
    const PathCase cases[] = {
        {"three moving", 40, 25, -30, QvVector(1, -2, 0.5), "AmmmB", {0.25, 0.5, 0.75}},
        {"hold between", 40, 25, -30, QvVector(1, -2, 0.5), "AmmhmB", {0.25, 0.5, -1, 0.75}},
        {"step number without a step", 10, 0, 5, QvVector(0, 0, 1), "Am-mB", {1.0 / 3, 0, 2.0 / 3}},
        {"pure translation", 0, 0, 0, QvVector(0, 0, 3), "AmmB", {1.0 / 3, 2.0 / 3}},
        {"quarter turn about Z", 90, 0, 0, QvVector(0, 0, 0), "AmmB", {1.0 / 3, 2.0 / 3}},
    };
    for (const bool keyAfterInitial : {false, true})
        for (const PathCase& k : cases)
        {
            SchemeCase c({11});
            QvScheme& s = *c.scheme;
            QvTooth* tooth = c.teeth[0];
            // A is the initial step itself, or a key step placed away from it.
            const int a = keyAfterInitial ? 2 : 0;
            // A key away from the identity shows that the path starts from A's placement and not
            // from the tooth's unmoved position.
            const QvMatrix pa = keyAfterInitial ? Placement(QvVector(1, 1, 0), 15, 0.5, 0, -1) : Identity();
            if (keyAfterInitial)
                s.InsertTreatStep(tooth, 0, kQvStepInitial);
            const QvFrame fa = Placed(tooth, pa);
            const QvMatrix rw = ZyxRotation(k.yaw, k.pitch, k.roll);
            // The motion from A to B goes to the left of pa because it is made in world space,
            // about the origin of the frame as A has placed it.
            const QvMatrix pb = MoveAbout(fa, rw, k.shift) * pa;
            const std::string layout = k.layout;
            QvTreatStep* from = nullptr;
            QvTreatStep* to = nullptr;
            for (std::size_t i = 0; i < layout.size(); ++i)
            {
                const int n = a + static_cast<int>(i);
                switch (layout[i])
                {
                case 'A':
                    from = s.InsertTreatStep(tooth, n, keyAfterInitial ? kQvStepKey : kQvStepInitial, pa);
                    break;
                case 'B':
                    to = s.InsertTreatStep(tooth, n, kQvStepFinal, pb);
                    break;
                case 'm':
                    // The far-off matrix is a marker: a step that the interpolation fails to write
                    // keeps it and does not match. The hold below is filled in the same way.
                    s.InsertTreatStep(tooth, n, kQvStepMoving, Translation(9, 9, 9));
                    break;
                case 'h':
                    s.InsertTreatStep(tooth, n, kQvStepHold, Translation(9, 9, 9));
                    break;
                }
            }
            s.InterpolateSteps(from, to);
            // The keys are compared with no tolerance, since they are input and must not even be
            // recomputed.
            EXPECT_EQ(MaxDifference(from->m_matrix, pa), 0.0) << k.name;
            EXPECT_EQ(MaxDifference(to->m_matrix, pb), 0.0) << k.name;
            for (std::size_t i = 0; i < k.t.size(); ++i)
            {
                const QvTreatStep* x = s.GetTreatStep(a + 1 + static_cast<int>(i), tooth);
                if (layout[i + 1] == '-')
                    continue;
                ASSERT_NE(x, nullptr);
                if (k.t[i] < 0)
                {
                    // A hold repeats the step just before it exactly. In "AmmhmB" that is the
                    // second moving step, which must therefore be computed before the hold is
                    // filled.
                    EXPECT_EQ(MaxDifference(x->m_matrix, s.GetTreatStep(a + static_cast<int>(i), tooth)->m_matrix), 0.0)
                        << k.name;
                    continue;
                }
                const double t = k.t[i];
                // Each angle is scaled by itself: halfway through 40, 25, -30 the turn is made of
                // 20, 12.5 and -15. This is in general not the halfway point of a single turn
                // about one fixed axis.
                const QvMatrix rt = ZyxRotation(t * k.yaw, t * k.pitch, t * k.roll);
                const QvFrame expected(fa.m_centre + k.shift * t, rt * fa.m_dirX, rt * fa.m_dirY);
                EXPECT_TRUE(SameFrame(Placed(tooth, x->m_matrix), expected)) << k.name << " step " << i + 1;
            }
            EXPECT_TRUE(Consistent(s));
        }
}

TEST(Interpolation, EqualKeysGiveTheKeyPlacementAtEveryMovingStep)
{
    SchemeCase c({21});
    QvScheme& s = *c.scheme;
    QvTooth* tooth = c.teeth[0];
    // With both keys at this placement the turn and the shift between them are zero, so each of
    // the four moving steps must come out as p, whatever its share.
    const QvMatrix p = Placement(QvVector(0.3, -1, 2), 33, 4, -5, 6);
    s.InsertTreatStep(tooth, 0, kQvStepInitial);
    QvTreatStep* a = s.InsertTreatStep(tooth, 2, kQvStepKey, p);
    for (int n = 3; n < 7; ++n)
        s.InsertTreatStep(tooth, n, kQvStepMoving);
    QvTreatStep* b = s.InsertTreatStep(tooth, 7, kQvStepKey, p);
    s.InterpolateSteps(a, b);
    for (int n = 3; n < 7; ++n)
        EXPECT_TRUE(Near(s.GetTreatStep(n, tooth)->m_matrix, p, 1e-12)) << n;
}

TEST(Interpolation, APureRotationTurnsMonotonically)
{
    // Scaling the three angles separately does not turn at an even rate about one axis, so the
    // test asks only that the turn away from A grows and the turn left to B shrinks.
    const std::pair<QvVector, double> turns[] = {{QvVector(0, 0, 1), 170}, {QvVector(1, 0, 0), 90},
                                                 {QvVector(1, 2, 3), 100}, {QvVector(0, 1, 1), 60},
                                                 {QvVector(-1, 0.5, 0.2), 135}};
    for (const auto& [axis, degrees] : turns)
    {
        SchemeCase c({11});
        QvScheme& s = *c.scheme;
        QvTooth* tooth = c.teeth[0];
        QvTreatStep* a = s.InsertTreatStep(tooth, 0, kQvStepInitial);
        // Eleven moving steps between 0 and 12 divide the path into twelve equal shares.
        for (int n = 1; n < 12; ++n)
            s.InsertTreatStep(tooth, n, kQvStepMoving);
        const QvFrame fa = Placed(tooth, Identity());
        // The turn is made about the frame's own origin, so that origin has to stay put at each
        // step, as checked below.
        QvTreatStep* b =
            s.InsertTreatStep(tooth, 12, kQvStepFinal, MoveAbout(fa, Placement(axis, degrees), QvVector()));
        s.InterpolateSteps(a, b);
        const QvFrame fb = Placed(tooth, b->m_matrix);
        double fromA = 0.0;
        // The length of the rotation vector is the angle in degrees, which the next check confirms
        // against the turn that was put in.
        double toB = GetFrameRotation(fa, fb).Length();
        EXPECT_NEAR(toB, degrees, 1e-9);
        for (int n = 1; n <= 12; ++n)
        {
            const QvFrame f = Placed(tooth, s.GetTreatStep(n, tooth)->m_matrix);
            EXPECT_LT(f.m_centre.Distance(fa.m_centre), 1e-9);
            const double nextFromA = GetFrameRotation(fa, f).Length();
            const double nextToB = GetFrameRotation(f, fb).Length();
            EXPECT_GT(nextFromA, fromA) << degrees << " step " << n;
            // The last step is B itself, where the turn left is zero but for rounding, so the
            // comparison gets a little room there.
            EXPECT_LT(nextToB, toB + (n == 12 ? 1e-9 : 0.0)) << degrees << " step " << n;
            fromA = nextFromA;
            toB = nextToB;
        }
    }
}

// A tooth whose frame was never set (all axes zero, as a case may give it) is interpolated
// about the world's axes: every moving step only turns and moves, a share of the turn.
TEST(Interpolation, AToothWhoseFrameWasNeverSetTurnsRigidly)
{
    SchemeCase c({11});
    QvScheme& s = *c.scheme;
    QvTooth* tooth = c.teeth[0];
    // Zero axes remain zero under any rotation, so the turn between the keys cannot be read from
    // the placed frames.
    tooth->m_frame.m_dirX = tooth->m_frame.m_dirY = tooth->m_frame.m_dirZ = QvVector(0, 0, 0);
    QvTreatStep* a = s.InsertTreatStep(tooth, 0, kQvStepInitial);
    for (int n = 1; n < 4; ++n)
        s.InsertTreatStep(tooth, n, kQvStepMoving);
    QvTreatStep* b = s.InsertTreatStep(tooth, 4, kQvStepFinal, Placement(QvVector(0, 0, 1), 40, 1, -2, 0.5));
    s.InterpolateSteps(a, b);
    for (int n = 1; n < 4; ++n)
    {
        const QvMatrix& m = s.GetTreatStep(n, tooth)->m_matrix;
        EXPECT_TRUE(QvIsStoredMotion(m)) << "step " << n << " is not a rotation";
        // The trace of a rotation is 1 + 2 cos(angle). Rounding can push the quotient just past 1
        // or -1, where acos gives NaN, hence the clamp. For 40 degrees over four shares the steps
        // come to 10, 20 and 30.
        const double turned = std::acos(std::clamp((m[0][0] + m[1][1] + m[2][2] - 1.0) / 2.0, -1.0, 1.0));
        EXPECT_NEAR(turned / kDeg, 10.0 * n, 1e-6) << "step " << n;
    }
}

TEST(Interpolation, NothingMovesWithoutMovingStepsOrKeys)
{
    SchemeCase c({11});
    QvScheme& s = *c.scheme;
    QvTreatStep* a = s.InsertTreatStep(c.teeth[0], 0, kQvStepInitial);
    QvTreatStep* h = s.InsertTreatStep(c.teeth[0], 1, kQvStepHold, Translation(5, 0, 0));
    QvTreatStep* b = s.InsertTreatStep(c.teeth[0], 2, kQvStepFinal, Translation(1, 0, 0));
    // A hold is not a moving step, and a missing key makes the count zero.
    EXPECT_EQ(s.CountMovingSteps(a, b), 0);
    EXPECT_EQ(s.CountMovingSteps(nullptr, b), 0);
    // With no moving step between the keys the call leaves the hold alone too, although a hold
    // normally takes the matrix of the step before it.
    s.InterpolateSteps(a, b);
    s.InterpolateSteps(nullptr, b);
    EXPECT_TRUE(Near(h->m_matrix, Translation(5, 0, 0), 0));
}

TEST(EulerAngles, SplitAndComposeGiveTheSameRotationAndNeverNaN)
{
    // w = y = sqrt(1/2): the asin argument rounds to just above 1.
    const double h = std::sqrt(0.5);
    const QvVector steep = QuaternionToEuler(QvQuaternion(h, 0, h, 0));
    EXPECT_FALSE(std::isnan(steep[1]));
    // asin is vertical at 1, so a rounding error near 1e-16 in its argument can become about 1e-8
    // in the angle. The tolerance allows for that.
    EXPECT_NEAR(steep[1], 3.14159265358979323846 / 2, 1e-7);
    EXPECT_FALSE(std::isnan(QuaternionToEulerRPY(QvQuaternion(h, 0, h, 0))[1]));

    // The fixed seed gives the same rotations on each run of a build, so a failing index can be
    // reproduced.
    std::mt19937 random(3);
    std::normal_distribution<double> g;
    for (int i = 0; i < 200; ++i)
    {
        QvQuaternion q(g(random), g(random), g(random), g(random));
        const double n = std::sqrt(q.m_w * q.m_w + q.m_x * q.m_x + q.m_y * q.m_y + q.m_z * q.m_z);
        // Four normal values scaled to length 1 spread evenly over all rotations, without
        // favouring any axis.
        q = QvQuaternion(q.m_w / n, q.m_x / n, q.m_y / n, q.m_z / n);
        const QvVector e = QuaternionToEuler(q);
        const QvQuaternion back = EulerToQuaternion(e[0], e[1], e[2]);
        QvMatrix m1(3, 3), m2(3, 3);
        q.ToMatrix(m1);
        back.ToMatrix(m2);
        // The matrices are compared because q and -q are the same rotation, and the way through
        // the angles may return either sign.
        EXPECT_TRUE(Near(m1, m2, 1e-9)) << i;
        const QvVector rpy = QuaternionToEulerRPY(q);
        // Both functions use the same split and differ in the order of the result: the first and
        // last angles are exchanged.
        EXPECT_NEAR(rpy[0], e[2], 1e-9);
        EXPECT_NEAR(rpy[2], e[0], 1e-9);
    }
}

TEST(JawTransform, StripThenApplyLeavesEveryStepAsItWas)
{
    SchemeCase c({11, 31});
    QvScheme& s = *c.scheme;
    for (int n = 0; n < 4; ++n)
    {
        s.InsertTreatStep(c.Tooth(11), n, n == 0 ? kQvStepInitial : kQvStepKey, Placement(QvVector(1, 0, 0), n, n));
        s.InsertTreatStep(c.Tooth(31), n, n == 0 ? kQvStepInitial : kQvStepKey, Placement(QvVector(0, 1, 0), n, 0, n));
        // Each list gets a different jaw, so stripping or applying the jaw of the wrong list
        // cannot cancel out.
        s.m_stepLists[static_cast<std::size_t>(n)]->m_jawMatrix = Placement(QvVector(1, 0.2, 0), -2.0 * n, 0, 0.3 * n);
    }
    // The matrices are recorded list by list and compared later in the same walk, so the order of
    // steps within a list must survive both calls.
    std::vector<QvMatrix> before;
    for (int n = 0; n < 4; ++n)
        for (const QvTreatStep* step : s.m_stepLists[static_cast<std::size_t>(n)]->m_steps)
            before.push_back(step->m_matrix);
    s.StripJawTransform(c.Tooth(11));
    s.StripJawTransform(c.Tooth(31));
    const QvTreatStep* lower = s.GetTreatStep(2, c.Tooth(31));
    // Stripping multiplies the step by the inverse of its list's jaw from the left, so the jaw
    // times the stripped step gives the old placement back.
    EXPECT_TRUE(Near(s.m_stepLists[2]->m_jawMatrix * lower->m_matrix, Placement(QvVector(0, 1, 0), 2, 0, 2)));
    // The upper tooth must be untouched, not merely close, hence the tolerance of 0.
    EXPECT_TRUE(Near(s.GetTreatStep(2, c.Tooth(11))->m_matrix, Placement(QvVector(1, 0, 0), 2, 2), 0));
    s.ApplyJawTransform(c.Tooth(11));
    s.ApplyJawTransform(c.Tooth(31));
    std::size_t i = 0;
    for (int n = 0; n < 4; ++n)
        for (const QvTreatStep* step : s.m_stepLists[static_cast<std::size_t>(n)]->m_steps)
            EXPECT_TRUE(Near(step->m_matrix, before[i++], 1e-12));
}

TEST(BiteSteps, LowerTeethFollowTheJawOfFlaggedLists)
{
    SchemeCase c({11, 31, 41});
    QvScheme& s = *c.scheme;
    const QvMatrix m0 = Placement(QvVector(0, 0, 1), 3, 0.2);
    const QvMatrix j0 = Translation(0, 0, -0.5);
    const QvMatrix j5 = Placement(QvVector(1, 0, 0), 4, 0, 0.1, -1);
    for (QvTooth* tooth : {c.Tooth(11), c.Tooth(31)})
    {
        s.InsertTreatStep(tooth, 0, kQvStepInitial, m0);
        // The keys at 0 and 10 leave lists 5 and 6 without a step for these teeth, so one found
        // there later was added by AddBiteSteps.
        s.InsertTreatStep(tooth, 10, kQvStepFinal, Translation(1, 1, 1));
    }
    s.InsertTreatStep(c.Tooth(41), 7, kQvStepInitial); // no anchor before list 5
    QvVirtualTooth* lowerPontic = c.AddVirtualTooth(36, Identity());
    QvVirtualTooth* upperPontic = c.AddVirtualTooth(16, Identity());
    s.InsertTreatStep(lowerPontic, 0, kQvStepInitial, m0);
    s.InsertTreatStep(upperPontic, 0, kQvStepInitial, m0);
    s.m_stepLists[0]->m_jawMatrix = j0;
    s.m_stepLists[5]->m_jawMatrix = j5;
    // The flag decides, not the jaw matrix: list 6 gets the same jaw below and must receive no
    // bite step.
    s.m_stepLists[5]->m_bBite = true;
    s.m_stepLists[6]->m_jawMatrix = j5; // same jaw, but no flag

    s.AddBiteSteps();
    // Invert works in place, so the inverse is made on a copy and j0 stays as it is.
    QvMatrix j0Inverse = j0;
    ASSERT_TRUE(j0Inverse.Invert());
    for (const QvToothBase* tooth : {static_cast<QvToothBase*>(c.Tooth(31)), static_cast<QvToothBase*>(lowerPontic)})
    {
        const QvTreatStep* bite = s.GetTreatStep(5, tooth);
        ASSERT_NE(bite, nullptr);
        EXPECT_EQ(bite->m_nType, kQvStepBite);
        // The anchor is the step at 0. Its own list's jaw is taken out of m0 first, then the jaw
        // of list 5 is applied; leaving out the inverse would count both jaws.
        EXPECT_TRUE(Near(bite->m_matrix, j5 * j0Inverse * m0, 1e-12));
        EXPECT_EQ(s.GetTreatStep(6, tooth), nullptr);
    }
    // Upper teeth, real or virtual, do not follow the lower jaw. Tooth 41 gets nothing either, as
    // its first step comes after list 5.
    EXPECT_EQ(s.GetTreatStep(5, c.Tooth(11)), nullptr);
    EXPECT_EQ(s.GetTreatStep(5, upperPontic), nullptr);
    EXPECT_EQ(s.GetTreatStep(5, c.Tooth(41)), nullptr);
    EXPECT_TRUE(Consistent(s));

    s.RemoveBiteSteps();
    for (const QvTreatStepList* list : s.m_stepLists)
        for (const QvTreatStep* step : list->m_steps)
            EXPECT_NE(step->m_nType, kQvStepBite);
    EXPECT_EQ(s.GetTreatStep(5, c.Tooth(31)), nullptr);
}

TEST(VirtualTooth, MovingStepsKeepTheScaleTheToothHasAtTheKey)
{
    SchemeCase c({11});
    QvScheme& s = *c.scheme;
    QvMatrix own = Identity();
    // Three different scales make a mix-up of axes visible, which equal ones would hide.
    own[0][0] = 1.2;
    own[1][1] = 0.9;
    own[2][2] = 1.1;
    own[0][3] = 0.5;
    QvVirtualTooth* pontic = c.AddVirtualTooth(26, own);
    QvTreatStep* a = s.InsertTreatStep(pontic, 0, kQvStepInitial);
    for (int n = 1; n < 4; ++n)
        s.InsertTreatStep(pontic, n, kQvStepMoving);
    QvTreatStep* b = s.InsertTreatStep(pontic, 4, kQvStepFinal, Placement(QvVector(0, 0, 1), 60, 2, 1, 0));
    double sa[3];
    a->GetAxisScales(sa[0], sa[1], sa[2]);
    // The scale read through a step includes the tooth's own matrix: 1.2 is own[0][0].
    EXPECT_NEAR(sa[0], 1.2, 1e-12);
    s.InterpolateSteps(a, b);
    for (int n = 1; n < 4; ++n)
    {
        double sx, sy, sz;
        s.GetTreatStep(n, pontic)->GetAxisScales(sx, sy, sz);
        // The keys differ by a turn of 60 degrees. Interpolating matrix elements directly would
        // shrink or shear the tooth on the way, so the scales are compared at each moving step.
        EXPECT_NEAR(sx, sa[0], 1e-9) << n;
        EXPECT_NEAR(sy, sa[1], 1e-9) << n;
        EXPECT_NEAR(sz, sa[2], 1e-9) << n;
    }
    EXPECT_TRUE(Consistent(s));
}

} // namespace
