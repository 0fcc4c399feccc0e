// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvBSplineSurface.h"
#include "core/gum/QvCreateGumCommandOld.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"
#include "testing/DemoCase.h"

namespace {

// A flat disc tooth: a fan of n rim points around its centre, axis +Z.
std::unique_ptr<QvTooth> Disc(const QvPoint& centre, double radius, int n, double phase, int fdi)
{
    auto tooth = std::make_unique<QvTooth>();
    tooth->SetFdi(fdi);
    // The centre is added first, so the rim points are vertices 1 to n, which the faces below rely
    // on.
    const int c = tooth->AddVertex(centre);
    for (int i = 0; i < n; ++i)
    {
        const double a = phase + 2.0 * M_PI * i / n;
        tooth->AddVertex(centre + QvVector(radius * std::cos(a), radius * std::sin(a), 0.0));
    }
    // The modulo closes the fan: with n = 40 the last face joins rim vertices 40 and 1. The
    // winding is counter-clockwise seen from +Z.
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(tooth->AddFace(c, 1 + i, 1 + (i + 1) % n, 0));
    tooth->SetFrame(QvFrame(centre, QvVector(1, 0, 0), QvVector(0, 1, 0)));
    return tooth;
}

// A demo case with 1500 faces per tooth. A constructor cannot use fatal assertions, so the outcome
// is kept in ok and each test asserts it before touching the demo.
struct SmallDemo
{
    SmallDemo()
    {
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 1500;
        ok = qvtest::BuildDemoCase(demo, options);
    }
    // The matrices in the returned map belong to the caller, who frees them with Delete.
    std::map<QvToothBase*, QvMatrix*> Teeth(int step, bool upper) const
    {
        std::map<QvToothBase*, QvMatrix*> teeth;
        demo.scheme->BuildGumTeeth(step, upper, teeth);
        return teeth;
    }
    QvFrame Frame(bool upper) const { return demo.model->GetJaw(upper)->m_frame; }
    qvtest::DemoCase demo;
    bool ok = false;
};

// Frees the placements but not the teeth. The map keeps its now dangling pointers, so this comes
// last in a test.
void Delete(std::map<QvToothBase*, QvMatrix*>& teeth)
{
    for (auto& e : teeth)
        delete e.second;
}

} // namespace

TEST(GumCommand, OrderBasePlaneAndTooFewTeeth)
{
    SmallDemo d;
    ASSERT_TRUE(d.ok);
    std::map<QvToothBase*, QvMatrix*> teeth = d.Teeth(5, true);
    ASSERT_GT(teeth.size(), 10u);
    const QvFrame frame = d.Frame(true);
    QvCreateGumCommandOld a(frame, teeth);
    // The map's order is by pointer; the arch order does not depend on it and runs
    // from the +Y end of the arch; negating Y reverses it.
    std::vector<QvToothBase*> order = a.m_orderedTeeth;
    ASSERT_EQ(order.size(), teeth.size());
    // The way from the first tooth to the last has a negative Y part, which means the order starts
    // at the +Y end.
    EXPECT_LT((order.back()->GetCenter() - order.front()->GetCenter()).Dot(frame.m_dirY), 0.0);
    QvFrame flipped = frame;
    flipped.m_dirY = -flipped.m_dirY;
    QvCreateGumCommandOld b(flipped, teeth);
    std::reverse(order.begin(), order.end());
    EXPECT_EQ(b.m_orderedTeeth, order);

    // Two builds that differ just in the first base parameter, so a difference between their
    // planes comes from it.
    QvCreateGumCommandOld low(frame, teeth), high(frame, teeth);
    low.SetBaseParameters(1.0, 1.2);
    high.SetBaseParameters(5.0, 1.2);
    low.SetCapToothRings(false);
    low.SetStitchBorder(false);
    high.SetCapToothRings(false);
    high.SetStitchBorder(false);
    ASSERT_TRUE(low.Execute());
    ASSERT_TRUE(high.Execute());
    QvVector up = frame.m_dirZ;
    up.Normalize();
    const QvPoint o(0, 0, 0);
    // The parameter rises by 4 and the origin's signed distance falls by 2, so the plane moves
    // along its normal by half the change.
    EXPECT_NEAR(high.m_basePlane.Distance(o, true) - low.m_basePlane.Distance(o, true), -2.0, 1e-9);
    EXPECT_NEAR(high.m_basePlane.GetNormal().Dot(up), 1.0, 1e-12);

    // A single tooth has no neighbour to link with; BuildToothInfos needs at least two, and the
    // refusal must leave no mesh behind.
    std::map<QvToothBase*, QvMatrix*> one = {*teeth.begin()};
    QvCreateGumCommandOld single(frame, one);
    EXPECT_FALSE(single.Execute());
    EXPECT_EQ(single.m_pGumMesh, nullptr);
    // The map called one shares its matrix with teeth, so deleting through both would free it
    // twice.
    Delete(teeth);
}

TEST(GumCommand, TwoToothJawAndCapsAgainstUp)
{
    SmallDemo d;
    ASSERT_TRUE(d.ok);
    std::map<QvToothBase*, QvMatrix*> teeth = d.Teeth(10, false);
    const QvFrame frame = d.Frame(false);
    std::map<QvToothBase*, QvMatrix*> two;
    // This command is not executed; its constructor already sorts the teeth, and that order is
    // what is needed here.
    QvCreateGumCommandOld all(frame, teeth);
    // Positions 5 and 6 are neighbours along the arch. Two is the smallest count that builds, with
    // one first tooth, one last and none between. The matrices stay owned by teeth.
    for (QvToothBase* t : {all.m_orderedTeeth[5], all.m_orderedTeeth[6]})
        two[t] = teeth[t];
    QvCreateGumCommandOld pair(frame, two);
    pair.SetCapToothRings(false);
    pair.SetStitchBorder(false);
    EXPECT_TRUE(pair.Execute());

    // Neither setter is called on this command, so capping and stitching run with their defaults.
    QvCreateGumCommandOld both(frame, teeth);
    ASSERT_TRUE(both.Execute());
    // Every cap's middle face looks away from the base, as do the faces oriented with it.
    const QvMesh& mesh = *both.m_pGumMesh;
    int against = 0, with = 0;
    for (const QvFace& f : mesh.m_faces)
        if (f.m_tag == 0)
            (f.m_normal.Dot(frame.m_dirZ) < 0.0 ? against : with)++;
    // Just a majority is asked for, so single faces with tag 0 may still point along Z.
    EXPECT_GT(against, with);
    Delete(teeth);
}

TEST(GumCommand, CrossingRingsShareOneContactCurve)
{
    // Ring a's contact arc wraps its index 0 (phase 0 points at b).
    for (const double phase : {0.0, 0.9})
    {
        // Unit circles 1.8 apart cross at x = 0.9, so each has an arc of about 52 degrees inside
        // the other. That is some 6 points of a at 9 degrees apart but about 3 of b at 15, which
        // is why b is the ring that grows. With phase 0.9, index 0 lies at about 52 degrees,
        // outside the arc, and nothing wraps.
        std::unique_ptr<QvTooth> ta = Disc(QvPoint(0, 0, 0), 1.0, 40, phase, 11);
        std::unique_ptr<QvTooth> tb = Disc(QvPoint(1.8, 0, 0), 1.0, 24, 0.3, 12);
        // The records read their rings from the crown loops, so the loops are updated before a and
        // b are made.
        ta->UpdateBoundaryLoop();
        tb->UpdateBoundaryLoop();
        QvCreateGumCommandOld command(QvFrame(QvPoint(), QvVector(1, 0, 0), QvVector(0, 1, 0)),
                                      std::map<QvToothBase*, QvMatrix*>{{ta.get(), nullptr}, {tb.get(), nullptr}});
        QvGumToothInfo a(ta.get(), nullptr), b(tb.get(), nullptr);
        // The records are made by hand here, so the end positions that BuildToothInfos would
        // assign are set by hand as well.
        a.m_nPosition = 0;
        b.m_nPosition = 2;
        ASSERT_TRUE(command.MatchContactArcs(a, b));
        // The arc runs from slot 3 up to slot 0, and adding 40 keeps the difference from going
        // negative across index 0: from 38 to 2 gives (2 - 38 + 40) % 40 + 1 = 5 points.
        const int lenA = (a.m_nContactEnd[0] - a.m_nContactEnd[3] + 40) % 40 + 1;
        EXPECT_GT(lenA, 2);
        // The shorter arc's ring gained the difference; both rings run through one curve.
        EXPECT_EQ(a.m_ring.size(), 40u);
        EXPECT_GT(b.m_ring.size(), 24u);
        for (int k = 0; k < lenA; ++k)
        {
            const QvPoint& p = a.m_ring[static_cast<std::size_t>((a.m_nContactEnd[3] + k) % 40)];
            // The nearest point of b is searched for, so the test does not depend on where b's arc
            // starts or which way it runs.
            double best = 1e9;
            for (const QvPoint& q : b.m_ring)
                best = std::min(best, p.Distance(q));
            EXPECT_LT(best, 1e-12);
        }
        // No corners have been chosen yet; the contact end alone settles kind 2 before a corner
        // index is read.
        EXPECT_EQ(command.ClassifyLink(a, b), 2);
    }
}

TEST(GumCommand, FarRingsMeetAtOnePoint)
{
    // Unit discs 3 apart leave a gap of about 1 between the rims, so there is no arc to share.
    std::unique_ptr<QvTooth> ta = Disc(QvPoint(0, 0, 0), 1.0, 30, 0.05, 11);
    std::unique_ptr<QvTooth> tb = Disc(QvPoint(3.0, 0, 0), 1.0, 30, 0.05, 12);
    ta->UpdateBoundaryLoop();
    tb->UpdateBoundaryLoop();
    QvCreateGumCommandOld command(QvFrame(QvPoint(), QvVector(1, 0, 0), QvVector(0, 1, 0)),
                                  std::map<QvToothBase*, QvMatrix*>{{ta.get(), nullptr}, {tb.get(), nullptr}});
    QvGumToothInfo a(ta.get(), nullptr), b(tb.get(), nullptr);
    a.m_nPosition = 0;
    b.m_nPosition = 2;
    ASSERT_TRUE(command.MatchContactArcs(a, b));
    // Equal slots mean a contact of one point, and neither ring gains points from it.
    EXPECT_EQ(a.m_nContactEnd[0], a.m_nContactEnd[3]);
    EXPECT_EQ(a.m_ring.size(), 30u);
    EXPECT_EQ(b.m_ring.size(), 30u);
    // The corners must exist before ClassifyLink can measure the gap. The plane's height of 5 has
    // no effect on projected directions.
    ASSERT_TRUE(a.BuildSides(QvPlane(QvPoint(0, 0, 5), QvVector(0, 0, 1))));
    ASSERT_TRUE(b.BuildSides(QvPlane(QvPoint(0, 0, 5), QvVector(0, 0, 1))));
    EXPECT_EQ(a.m_nContactEnd[0], -1); // a one-point contact is no shared arc
    // The corners are about 1 apart and the limit is half the mean radius, about 0.5, so the gap
    // is wide.
    EXPECT_EQ(command.ClassifyLink(a, b), 4);
    // MarkContactStretches needs at least one segment on each side.
    for (const QvGumToothSide& side : a.m_sides)
        EXPECT_GE(side.m_points.size(), 2u);
}

// The neighbour placed so far (a translation or a scale of 1e300, as a damaged step can
// carry) that every squared distance between the rings overflows: the contact is found
// among the rings' own points.
TEST(GumCommand, ContactWithAFarRingStaysInsideTheRings)
{
    std::unique_ptr<QvTooth> ta = Disc(QvPoint(0, 0, 0), 1.0, 30, 0.05, 11);
    std::unique_ptr<QvTooth> tb = Disc(QvPoint(3.0, 0, 0), 1.0, 30, 0.05, 12);
    ta->UpdateBoundaryLoop();
    tb->UpdateBoundaryLoop();
    // Entry 3 of the first row is the translation along X, entry 0 the scale along X.
    for (const int entry : {3, 0})
    {
        QvMatrix placement(4, 4);
        for (int i = 0; i < 4; ++i)
            placement[i][i] = 1.0;
        // Its square would be 1e600, far above the largest double of about 1.8e308, so comparisons
        // of squared distances see infinities.
        placement[0][entry] = 1e300;
        QvCreateGumCommandOld command(QvFrame(QvPoint(), QvVector(1, 0, 0), QvVector(0, 1, 0)),
                                      std::map<QvToothBase*, QvMatrix*>{{ta.get(), nullptr}, {tb.get(), &placement}});
        QvGumToothInfo a(ta.get(), nullptr), b(tb.get(), &placement);
        a.m_nPosition = 0;
        b.m_nPosition = 2;
        // Success and failure are both acceptable here; what counts is that the indexes stay in
        // range.
        static_cast<void>(command.MatchContactArcs(a, b));
        // Slots 0 and 3 are the ends on a's next side, slots 1 and 2 those on b's previous side. A
        // value of -1 stands for no contact.
        for (const int k : {0, 3})
            EXPECT_TRUE(a.m_nContactEnd[k] >= -1 && a.m_nContactEnd[k] < static_cast<int>(a.m_ring.size())) << entry;
        for (const int k : {1, 2})
            EXPECT_TRUE(b.m_nContactEnd[k] >= -1 && b.m_nContactEnd[k] < static_cast<int>(b.m_ring.size())) << entry;
        // The whole build refuses such teeth before it starts.
        EXPECT_FALSE(command.Execute()) << entry;
        EXPECT_EQ(command.m_pGumMesh, nullptr);
    }
}

TEST(GumCommand, SkirtSplitOutlineFactorAndApartColumns)
{
    SmallDemo d;
    ASSERT_TRUE(d.ok);
    std::map<QvToothBase*, QvMatrix*> teeth = d.Teeth(0, true);
    QvCreateGumCommandOld command(d.Frame(true), teeth);
    command.SetCapToothRings(false);
    command.SetStitchBorder(false);
    // The calls below read the tooth records and the base plane, so the command has to be executed
    // first.
    ASSERT_TRUE(command.Execute());
    const double e = command.m_dMeanEdgeLength;

    // Surfaces giving 3 and 5 columns put the split after the eighth column.
    std::vector<std::unique_ptr<QvBSplineSurface>> owned;
    std::vector<QvBSplineSurface*> surfaces;
    std::vector<std::unique_ptr<QvBSplineCurve>> curves;
    // Each surface is a flat unit square skinned between two straight curves. The curves are held
    // outside the loop so that they outlive the surfaces.
    for (int k = 0; k < 4; ++k)
    {
        curves.emplace_back(QvBSplineCurve::FromEndTangents(QvPoint(0, 0, 0), QvPoint(1, 0, 0), QvVector(1, 0, 0), QvVector(1, 0, 0)));
        curves.emplace_back(QvBSplineCurve::FromEndTangents(QvPoint(0, 1, 0), QvPoint(1, 1, 0), QvVector(1, 0, 0), QvVector(1, 0, 0)));
        owned.emplace_back(QvBSplineSurface::Skin({curves[curves.size() - 2].get(), curves.back().get()}));
        ASSERT_TRUE(owned.back());
        surfaces.push_back(owned.back().get());
    }
    std::vector<std::vector<int>> columns;
    int split = -1;
    command.SampleSkirtSurfaces({9.0 * e, 15.0 * e, 3.0 * e, 0.0}, surfaces, columns, split);
    // The first two lengths give 3 + 5 columns, whose last index is 7; the lengths 3e and 0 add
    // one more, which makes nine.
    EXPECT_EQ(split, 7);
    EXPECT_EQ(columns.size(), 9u);

    // The end teeth's outline points are not relaxed: flank 2 carries the tooth-type
    // factor (a second molar: 1 + 2 / 7), flank 1 none.
    const QvGumToothInfo* first = command.m_toothInfos.front();
    std::vector<QvPoint> o2, o1;
    command.BuildOutlinePoints(true, o2);
    command.BuildOutlinePoints(false, o1);
    // There are two more points than teeth, and the first tooth's point is at index 1.
    ASSERT_EQ(o2.size(), command.m_toothInfos.size() + 2);
    const QvPlane& plane = command.m_basePlane;
    const QvPoint foot = plane.ProjectPoint(first->m_centre);
    // The factor below holds for a tooth whose number ends in 7, so another first tooth would make
    // the expected value meaningless.
    ASSERT_EQ(static_cast<const QvTooth*>(first->m_pTooth)->GetFdi() % 10, 7);
    // A corner radius of 7 would give 7 * 1.2 * 9 / 7 = 10.8 here, against 8.4 on flank 1, which
    // is corner kind 3.
    EXPECT_NEAR(o2[1].Distance(foot), first->GetCornerRadius(plane, 2) * 1.2 * (1.0 + 2.0 / 7.0), 1e-9);
    EXPECT_NEAR(o1[1].Distance(foot), first->GetCornerRadius(plane, 3) * 1.2, 1e-9);
    Delete(teeth);
}

TEST(GumCommand, PlaneCrossingAndRelax)
{
    const std::vector<QvPoint> line = {QvPoint(-3, 0, 0), QvPoint(-1, 0, 0), QvPoint(1, 0, 0), QvPoint(3, 0, 0),
                                       QvPoint(5, 0, 0)};
    QvPoint out;
    // Cut twice: the segment nearer the middle of the list wins.
    const std::vector<QvPoint> zig = {QvPoint(-1, 0, 0), QvPoint(1, 0, 0), QvPoint(1, 1, 0), QvPoint(-1, 1, 0),
                                      QvPoint(-1, 2, 0), QvPoint(1, 2, 0)};
    // The plane x = 0 meets the segments starting at indexes 0, 2 and 4, and the middle one is
    // returned.
    EXPECT_EQ(QvCreateGumCommandOld::FindPlaneCrossing(QvPlane(QvPoint(0, 0, 0), QvVector(1, 0, 0)), zig, out), 2);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    // The plane x = 9 lies beyond the whole line; the result is the index of the last point, the
    // one closest to it.
    EXPECT_EQ(QvCreateGumCommandOld::FindPlaneCrossing(QvPlane(QvPoint(9, 0, 0), QvVector(1, 0, 0)), line, out), 4);
    // The heights alternate between 0 and 1, so smoothing of either checked point would show in
    // its Y value.
    std::vector<QvPoint> pts = {QvPoint(0, 0, 0), QvPoint(1, 1, 0), QvPoint(2, 0, 0), QvPoint(3, 1, 0)};
    QvCreateGumCommandOld::RelaxPolyline(pts, 1, 2, 5, 0.5); // first = 1, last = 2 moves nothing
    EXPECT_EQ(pts[1][1], 1.0);
    EXPECT_EQ(pts[2][1], 0.0);
}
