// SPDX-License-Identifier: GPL-3.0-or-later
// Bracket placement on a crown, its seating and the FACC trace, each at the identity
// placement and at a rotated and shifted one: placed results must be the identity
// results moved by the placement.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/geometry/QvIdentity4.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketPlacement.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvPlane.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "testing/MeshFixtures.h"
#include "testing/MeshRealTeeth.h"

namespace {

constexpr double kPi = 3.14159265359;

QvMatrix Rigid(const QvVector& axis, double angle, const QvVector& shift)
{
    QvVector unit = axis;
    unit.Normalize();
    const QvMatrix r(unit, angle);
    QvMatrix m = QvIdentity4();
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j];
        m[i][3] = shift[i];
    }
    return m;
}

QvMatrix Inverted(const QvMatrix& m)
{
    QvMatrix inverse = m;
    EXPECT_TRUE(inverse.Invert());
    return inverse;
}

struct Placement
{
    std::string name;
    QvMatrix M;
};

std::vector<Placement> Placements()
{
    return {{"identity", QvIdentity4()}, {"moved", Rigid(QvVector(1.0, 2.0, 3.0), 0.7, QvVector(3.0, -2.0, 7.0))}};
}

// A unit cube body whose frame sits at its centre, axes along the world's: the four
// vertices at z = 0 are its base.
std::unique_ptr<QvBracketGeo> CubeBody()
{
    auto body = std::make_unique<QvBracketGeo>();
    body->CopyMeshData(qvtest::MakeCube(1.0));
    body->m_frame = QvFrame(QvPoint(0.5, 0.5, 0.5), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
    body->m_params[0] = 1.0;
    return body;
}

// The body's centre at `at`, tilted by `tilt` degrees about the body's local Y, in the
// tooth's own coordinates, then placed by M.
QvMatrix BodyMatrix(const QvMatrix& M, const QvPoint& at, double tilt)
{
    const QvMatrix toOrigin = Rigid(QvVector(0.0, 0.0, 1.0), 0.0, QvVector(-0.5, -0.5, -0.5));
    const QvMatrix turn = Rigid(QvVector(0.0, 1.0, 0.0), tilt * kPi / 180.0, QvVector(at[0], at[1], at[2]));
    return M * (turn * toOrigin);
}

// The bracket's frame in the tooth's own coordinates.
QvFrame LocalFrame(const QvBracket& bracket, const QvMatrix& M)
{
    QvFrame frame = bracket.GetWorldFrame();
    frame.Transform(Inverted(M));
    return frame;
}

// The lowest and highest base corner (z in the tooth's own coordinates).
void BaseHeights(const QvBracket& bracket, const QvMatrix& M, double& lowest, double& highest)
{
    const QvMatrix toLocal = Inverted(M) * bracket.m_matrix;
    lowest = 1e300;
    highest = -1e300;
    for (const int v : {0, 1, 2, 3})
    {
        const double z = (toLocal * bracket.m_pGeo->m_vertices[static_cast<std::size_t>(v)].m_point)[2];
        lowest = std::min(lowest, z);
        highest = std::max(highest, z);
    }
}

class BracketPlacementTest : public ::testing::Test
{
protected:
    void TearDown() override { QvOBBTreeMgr::Instance()->Clear(); }
};

// ---------------------------------------------------------------- crown point, normal, convexity

TEST_F(BracketPlacementTest, ConvexityOverAFlatPatch)
{
    struct Case
    {
        double height;
        bool valid;
        double expected;
    };
    const Case cases[] = {{1.5, true, 1.5}, {1.5001, false, 1.5001}, {-0.2, true, -0.2}, {0.4, true, 0.4}};
    QvMesh patch = qvtest::MakeGrid(11, 11, 1.0);
    for (const Placement& placement : Placements())
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(placement.name + " height " + std::to_string(c.height));
            QvFrame frame(QvPoint(4.3, 5.6, c.height), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
            frame.Transform(placement.M);
            double convexity = 99.0;
            EXPECT_EQ(calCurrentConvexityByTooth(patch, placement.M, frame, convexity), c.valid);
            EXPECT_NEAR(convexity, c.expected, 1e-9);
        }
        // Off the patch the line meets nothing: no value.
        QvFrame away(QvPoint(40.0, 5.0, 0.5), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
        away.Transform(placement.M);
        double convexity = 99.0;
        EXPECT_FALSE(calCurrentConvexityByTooth(patch, placement.M, away, convexity));
        EXPECT_EQ(convexity, 99.0);
    }
}

TEST_F(BracketPlacementTest, CrownPointIsTheNearestCrownHitAndSkipsRootFaces)
{
    QvMesh ball = qvtest::MakeSphere(3, 5.0);
    for (const Placement& placement : Placements())
    {
        SCOPED_TRACE(placement.name);
        // From just above the top along -z the line crosses top and bottom: the top wins.
        const QvLine line(placement.M * QvPoint(0.1, 0.2, 6.0), placement.M * QvVector(0.0, 0.0, -1.0));
        QvPoint hit;
        const int top = getIntersectFaceByLine(line, ball, placement.M, hit);
        ASSERT_GE(top, 0);
        EXPECT_GT((Inverted(placement.M) * hit)[2], 4.8);

        // With the upper half tagged as root only the bottom counts.
        QvMesh rooted = ball;
        for (QvFace& face : rooted.m_faces)
            if (rooted.m_vertices[static_cast<std::size_t>(face.m_vertices[0])].m_point[2] > 0.0)
                face.m_tag = kQvFaceTagVirtualRoot;
        QvPoint low;
        ASSERT_GE(getIntersectFaceByLine(line, rooted, placement.M, low), 0);
        EXPECT_LT((Inverted(placement.M) * low)[2], -4.8);

        // A miss leaves the point as it was.
        QvPoint untouched(1.0, 2.0, 3.0);
        const QvLine miss(placement.M * QvPoint(20.0, 0.0, 0.0), placement.M * QvVector(0.0, 0.0, 1.0));
        EXPECT_EQ(getIntersectFaceByLine(miss, ball, placement.M, untouched), -1);
        EXPECT_EQ(untouched, QvPoint(1.0, 2.0, 3.0));
    }
}

TEST_F(BracketPlacementTest, MeanNormalGrowsByRingsAndFallsBackToTheSeedFace)
{
    QvMesh ball = qvtest::MakeSphere(4, 5.0);
    const int seed = 17;
    const QvFace& face = ball.m_faces[seed];
    QvPoint centre(0.0, 0.0, 0.0);
    for (const int v : face.m_vertices)
        centre += ball.m_vertices[static_cast<std::size_t>(v)].m_point;
    centre /= 3.0;
    QvVector radial = centre - QvPoint(0.0, 0.0, 0.0);
    radial.Normalize();

    // No ring within the radius: the seed face's own normal.
    const QvVector tiny = CalMeanNormalByMesh(ball, seed, centre, 1e-3);
    EXPECT_NEAR(tiny.Dot(face.m_normal), 1.0, 1e-12);
    // Rings around the seed: a unit mean close to the radial direction, not the seed's.
    const QvVector wide = CalMeanNormalByMesh(ball, seed, centre, 2.0);
    EXPECT_NEAR(wide.Length(), 1.0, 1e-12);
    EXPECT_GT(wide.Dot(radial), 0.999);
    EXPECT_LT(wide.Dot(face.m_normal), 1.0 - 1e-9);
    // On a flat patch every face agrees.
    QvMesh patch = qvtest::MakeGrid(9, 9, 1.0);
    const QvVector flat = CalMeanNormalByMesh(patch, 60, QvPoint(4.3, 4.6, 0.0), 3.0);
    EXPECT_NEAR(flat.Dot(QvVector(0.0, 0.0, 1.0)), 1.0, 1e-12);
    EXPECT_EQ(CalMeanNormalByMesh(patch, 100000, QvPoint(0.0, 0.0, 0.0), 3.0), QvVector(0.0, 0.0, 0.0));
}

// ---------------------------------------------------------------- seating

TEST_F(BracketPlacementTest, SeatingOnAFlatPatch)
{
    struct Case
    {
        std::string name;
        double height; // of the body's centre above the patch
        double tilt;   // degrees about local Y
        bool automatic;
        double expectedTilt;
    };
    // Half the cube's diagonal in x-z at a tilt t: 0.5 * (cos t + sin |t|).
    const double tilted = 0.5 * (std::cos(3.0 * kPi / 180.0) + std::sin(3.0 * kPi / 180.0));
    const Case cases[] = {
        {"floating plain", 0.8, 0.0, false, 0.0},
        {"floating auto keeps its tilt", 0.8, 0.0, true, 0.0},
        {"corner 0.1 inside plain", 0.4, 0.0, false, 0.0},
        {"tilted corner 0.1 inside plain", tilted - 0.1, 3.0, false, 3.0},
        {"tilt of 3 degrees undone", tilted + 0.3, 3.0, true, 0.0},
        {"tilt of -7 degrees undone", 0.9, -7.0, true, 0.0},
    };
    auto body = CubeBody();
    for (const Placement& placement : Placements())
    {
        QvMesh patch = qvtest::MakeGrid(21, 21, 0.5);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(placement.name + ": " + c.name);
            QvBracket bracket(body.get());
            bracket.m_matrix = BodyMatrix(placement.M, QvPoint(5.1, 4.7, c.height), c.tilt);
            const QvPoint before = LocalFrame(bracket, placement.M).m_centre;
            ASSERT_TRUE(autoAdjustBracket(bracket, patch, placement.M, c.automatic, 3));

            const QvFrame after = LocalFrame(bracket, placement.M);
            double lowest = 0.0;
            double highest = 0.0;
            BaseHeights(bracket, placement.M, lowest, highest);
            EXPECT_NEAR(lowest, 0.0, 1e-9) << "the base touches the patch";
            const double tiltNow = std::atan2(after.m_dirZ[0], after.m_dirZ[2]) * 180.0 / kPi;
            EXPECT_NEAR(tiltNow, c.expectedTilt, 1e-7);
            EXPECT_NEAR(after.m_dirZ[1], 0.0, 1e-9);
            if (!c.automatic)
            {
                // A plain seat only slides along the bracket's axis.
                const QvVector moved = after.m_centre - before;
                EXPECT_NEAR(moved.Cross(after.m_dirZ).Length(), 0.0, 1e-9);
            }
        }
    }
}

TEST_F(BracketPlacementTest, SeatingWithoutAnyHitLeavesTheBracket)
{
    auto body = CubeBody();
    QvMesh patch = qvtest::MakeGrid(5, 5, 1.0);
    for (const Placement& placement : Placements())
        for (const bool automatic : {false, true})
        {
            SCOPED_TRACE(placement.name + (automatic ? " auto" : " plain"));
            QvBracket bracket(body.get());
            bracket.m_matrix = BodyMatrix(placement.M, QvPoint(30.0, 30.0, 2.0), 4.0);
            const QvMatrix before = bracket.m_matrix;
            EXPECT_FALSE(autoAdjustBracket(bracket, patch, placement.M, automatic, 2));
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_EQ(bracket.m_matrix[i][j], before[i][j]);
        }
}

TEST_F(BracketPlacementTest, EqualGapsGoToTheLowerAngleForAnyThreadCount)
{
    // A body with a single base vertex: every candidate leaves a mean gap of exactly
    // zero, so all 21 tie in both passes and -10 degrees must win each time.
    auto body = std::make_unique<QvBracketGeo>();
    const QvPoint tip(0.0, 0.0, -1.0);
    const QvPoint a(1.0, 0.0, 1.0);
    const QvPoint b(-0.5, 0.9, 1.0);
    const QvPoint c(-0.5, -0.9, 1.0);
    ASSERT_TRUE(body->BuildFromTriangleSoup({tip, b, a, tip, c, b, tip, a, c, a, b, c}));
    body->m_frame = QvFrame(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
    QvMesh patch = qvtest::MakeGrid(21, 21, 1.0);
    const QvMatrix M = Placements()[1].M;

    std::vector<QvMatrix> results;
    for (const unsigned threads : {1u, 2u, 5u, 0u})
    {
        QvBracket bracket(body.get());
        bracket.m_matrix = M * Rigid(QvVector(0.0, 0.0, 1.0), 0.0, QvVector(10.0, 10.0, 3.0));
        ASSERT_TRUE(autoAdjustBracket(bracket, patch, M, true, threads));
        results.push_back(bracket.m_matrix);
    }
    for (std::size_t k = 1; k < results.size(); ++k)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(results[k][i][j], results[0][i][j]) << "threads run " << k;
    // The second pass turns about local X, so X still shows the first pass: -10 about Y.
    QvBracket bracket(body.get());
    bracket.m_matrix = results[0];
    const QvFrame frame = LocalFrame(bracket, M);
    const double first = -10.0 * kPi / 180.0;
    EXPECT_NEAR(frame.m_dirX.Dot(QvVector(std::cos(first), 0.0, -std::sin(first))), 1.0, 1e-9);
    EXPECT_NEAR(frame.m_dirZ[1], std::sin(10.0 * kPi / 180.0), 1e-9) << "the second pass: -10 about local X";
}

// ---------------------------------------------------------------- placement on the FACC

// A ball tooth whose FACC runs up a meridian on the -y side, from z = -2.5 to z = 3.5;
// tooth axis +z. The meridian's plane is turned off the ball's own symmetry planes, on
// which its edges lie.
constexpr double kTurn = 0.3;
const QvVector kFaccNormal(std::cos(kTurn), std::sin(kTurn), 0.0);

struct BallTooth
{
    QvTooth tooth;
    double lowZ = -2.5;
    double highZ = 3.5;

    BallTooth(int fdi, bool drawnDownwards)
    {
        tooth.CopyMeshData(qvtest::MakeSphere(4, 5.0));
        tooth.SetFdi(fdi);
        tooth.SetFrame(QvFrame(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0)));
        std::vector<QvPoint> points;
        for (int k = 0; k <= 8; ++k)
        {
            const double z = lowZ + (highZ - lowZ) * k / 8.0;
            const double r = std::sqrt(25.0 - z * z);
            points.emplace_back(r * std::sin(kTurn), -r * std::cos(kTurn), z);
        }
        if (drawnDownwards)
            std::reverse(points.begin(), points.end());
        auto* ref = new QvToothRef();
        ref->m_facc.m_pCurve = QvBSplineCurve::Fit(points, {}, false, 1e-5);
        tooth.SetToothRef(ref);
    }
};

TEST_F(BracketPlacementTest, CrownCentrePlacementSitsHalfWayUpTheFacc)
{
    auto body = CubeBody();
    for (const bool downwards : {false, true})
    {
        BallTooth ball(11, downwards);
        double crownHeight = 0.0;
        ASSERT_TRUE(calCrownHeight(ball.tooth, crownHeight));
        const QvBSplineCurve& facc = *ball.tooth.GetToothRef()->m_facc.m_pCurve;
        EXPECT_NEAR(crownHeight, std::fabs(facc.Evaluate(1.0)[2] - facc.Evaluate(0.0)[2]), 1e-12);
        EXPECT_NEAR(crownHeight, 6.0, 0.02);

        std::vector<QvMatrix> placed;
        for (const Placement& placement : Placements())
        {
            SCOPED_TRACE(placement.name + (downwards ? " drawn downwards" : ""));
            QvBracket bracket(body.get());
            bracket.m_pTooth = &ball.tooth;
            bracket.m_matrix = placement.M;
            ASSERT_TRUE(designByCrownCenterWithBracket(bracket, ball.tooth, placement.M, crownHeight, false, 2));
            placed.push_back(Inverted(placement.M) * bracket.m_matrix);

            const QvFrame local = LocalFrame(bracket, placement.M);
            // On the FACC side, facing out of the crown, Y up the tooth axis.
            EXPECT_LT(local.m_centre[1], -4.0);
            EXPECT_NEAR((local.m_centre - QvPoint(0.0, 0.0, 0.0)).Dot(kFaccNormal), 0.0, 0.05);
            QvVector radial = local.m_centre - QvPoint(0.0, 0.0, 0.0);
            radial.Normalize();
            EXPECT_GT(local.m_dirZ.Dot(radial), 0.99);
            EXPECT_GT(local.m_dirY[2], 0.9);

            double bracketHeight = 0.0;
            QvPoint lowerEnd;
            ASSERT_TRUE(calBracketHeight(ball.tooth, placement.M, bracket, bracketHeight, lowerEnd));
            EXPECT_NEAR(bracketHeight, 0.5 * crownHeight, 0.05);
            EXPECT_NEAR((Inverted(placement.M) * lowerEnd)[2], std::min(facc.Evaluate(0.0)[2], facc.Evaluate(1.0)[2]),
                        1e-9);

            double convexity = 0.0;
            ASSERT_TRUE(calCurrentConvexityByTooth(ball.tooth, placement.M, bracket.GetWorldFrame(), convexity));
            EXPECT_GT(convexity, 0.4);
            EXPECT_LT(convexity, 0.6);
        }
        // The moved tooth's bracket is the unmoved one carried along.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(placed[1][i][j], placed[0][i][j], 1e-7);
    }
}

TEST_F(BracketPlacementTest, HeightPlacementAndTheQuadrantRule)
{
    auto body = CubeBody();
    struct Case
    {
        int fdi;
        double height;
        bool negativeY; // the side the quadrant rule picks for a line crossing both
    };
    // The FACC plane crosses the ball on both sides; the rule picks by quadrant, with
    // deciduous numbers folded onto the permanent quadrants.
    const Case cases[] = {{11, 0.0, true},  {21, 0.0, false}, {31, 2.0, true},
                          {41, 2.0, false}, {52, 1.0, true},  {62, 1.0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("fdi " + std::to_string(c.fdi));
        BallTooth ball(c.fdi, false);
        const QvMatrix M = Placements()[1].M;
        QvBracket bracket(body.get());
        bracket.m_matrix = M;
        ASSERT_TRUE(placeBracketAtFaccHeight(bracket, ball.tooth, M, c.height, false, 1));
        const QvFrame local = LocalFrame(bracket, M);
        EXPECT_EQ(local.m_centre[1] < 0.0, c.negativeY);
        double bracketHeight = 0.0;
        QvPoint lowerEnd;
        ASSERT_TRUE(calBracketHeight(ball.tooth, M, bracket, bracketHeight, lowerEnd));
        EXPECT_NEAR(bracketHeight, c.height, 0.05);
    }

    // Without a curve nothing moves and nothing is measured.
    BallTooth bare(11, false);
    bare.tooth.SetToothRef(nullptr);
    QvBracket bracket(body.get());
    bracket.m_matrix = QvIdentity4();
    EXPECT_FALSE(designByCrownCenterWithBracket(bracket, bare.tooth, QvIdentity4(), 6.0, true));
    EXPECT_TRUE(bracket.m_matrix.IsIdentity());
    double height = 7.0;
    EXPECT_FALSE(calCrownHeight(bare.tooth, height));
    EXPECT_EQ(height, 7.0);
}

// ---------------------------------------------------------------- FACC trace

TEST_F(BracketPlacementTest, TraceWalksTheShortWayRoundASectionLoop)
{
    // Ring 3 of a band is a section loop of 40 vertices; from vertex 5 to vertex 30 the
    // short way round passes 35 and 0: 16 points, from the start vertex to the end.
    QvMesh band = qvtest::MakeBand(40, 7, 5.0);
    const int ring = 3 * 40;
    const int a = ring + 5;
    const int b = ring + 30;
    QvVector chord = band.m_vertices[b].m_point - band.m_vertices[a].m_point;
    const QvVector across = chord.Cross(QvVector(0.0, 0.0, 1.0));
    for (const bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "from 30 to 5" : "from 5 to 30");
        const int from = reversed ? b : a;
        const int to = reversed ? a : b;
        std::unique_ptr<QvBSplineCurve> curve(tryCreateToothCurveByTooth(band, from, to, across));
        ASSERT_TRUE(curve);
        ASSERT_EQ(curve->m_dataPoints.size(), 16u);
        EXPECT_NEAR(curve->m_dataPoints.front().Distance(band.m_vertices[from].m_point), 0.0, 1e-9);
        EXPECT_NEAR(curve->m_dataPoints.back().Distance(band.m_vertices[to].m_point), 0.0, 1e-9);
        for (const QvPoint& p : curve->m_dataPoints)
        {
            EXPECT_NEAR(p[2], band.m_vertices[a].m_point[2], 1e-9);
            // The short way round: nothing on the chord's far side, where vertex 17 lies.
            const double side = (p - band.m_vertices[a].m_point).Dot(across);
            EXPECT_LT(side * (band.m_vertices[ring + 17].m_point - band.m_vertices[a].m_point).Dot(across), 1e-9);
        }
    }
    EXPECT_EQ(tryCreateToothCurveByTooth(band, a, a, across), nullptr);
    EXPECT_EQ(tryCreateToothCurveByTooth(band, a, b, chord), nullptr);
    EXPECT_EQ(tryCreateToothCurveByTooth(band, a, 100000, across), nullptr);
}

TEST_F(BracketPlacementTest, DraggedFaccEndRetracesOverARealCrown)
{
    QvMesh mesh;
    ASSERT_TRUE(qvtest::LoadRealTooth(8, mesh));
    // Two vertices some millimetres apart on the crown, seen from the side.
    const int a = 0;
    int b = -1;
    for (std::size_t v = 0; v < mesh.m_vertices.size() && b < 0; ++v)
    {
        const double d = mesh.m_vertices[v].m_point.Distance(mesh.m_vertices[a].m_point);
        if (d > 4.0 && d < 6.0)
            b = static_cast<int>(v);
    }
    ASSERT_GE(b, 0);
    QvVector chord = mesh.m_vertices[b].m_point - mesh.m_vertices[a].m_point;
    chord.Normalize();
    QvVector view = chord.Cross(QvVector(0.3, 0.4, 0.5));
    view.Normalize();
    std::unique_ptr<QvBSplineCurve> direct(tryCreateToothCurveByTooth(mesh, a, b, view));
    ASSERT_TRUE(direct);
    const QvPlane cut(mesh.m_vertices[b].m_point, chord.Cross(view));
    for (const QvPoint& p : direct->m_dataPoints)
        EXPECT_NEAR(cut.Distance(p, false), 0.0, 1e-6);
    EXPECT_EQ(direct->m_dataPoints.front(), mesh.m_vertices[a].m_point);
    EXPECT_EQ(direct->m_dataPoints.back(), mesh.m_vertices[b].m_point);

    for (const Placement& placement : Placements())
    {
        SCOPED_TRACE(placement.name);
        QvTooth tooth;
        tooth.CopyMeshData(mesh);
        auto* ref = new QvToothRef();
        ref->m_facc.m_pCurve = new QvBSplineCurve(QvPoint(1.0, 2.0, 3.0), false);
        tooth.SetToothRef(ref);
        // The fixed end a little off vertex a, placed; the view placed too.
        const QvPoint fixedEnd = placement.M * (mesh.m_vertices[a].m_point + QvVector(0.01, 0.0, 0.0));
        ASSERT_TRUE(updateFacc(tooth, placement.M, fixedEnd, b, placement.M * view));
        const QvBSplineCurve& traced = *tooth.GetToothRef()->m_facc.m_pCurve;
        ASSERT_EQ(traced.m_dataPoints.size(), direct->m_dataPoints.size());
        for (std::size_t k = 0; k < traced.m_dataPoints.size(); ++k)
            EXPECT_NEAR(traced.m_dataPoints[k].Distance(direct->m_dataPoints[k]), 0.0, 1e-6);

        // No vertex within 10 of the fixed end: the curve stays.
        const QvBSplineCurve before = traced;
        EXPECT_FALSE(updateFacc(tooth, placement.M, placement.M * QvPoint(500.0, 0.0, 0.0), b, placement.M * view));
        EXPECT_EQ(tooth.GetToothRef()->m_facc.m_pCurve->m_ctrlPoints.size(), before.m_ctrlPoints.size());
        EXPECT_EQ(tooth.GetToothRef()->m_facc.m_pCurve->m_dataPoints.front(), before.m_dataPoints.front());
    }
}

TEST_F(BracketPlacementTest, SeatingOnARealCrownLeavesTheBaseOnTheSurface)
{
    QvMesh mesh;
    ASSERT_TRUE(qvtest::LoadRealTooth(29, mesh));
    mesh.UpdateBBox();
    auto body = CubeBody();
    // Above the highest vertex, the cube's axis down the world z.
    std::size_t top = 0;
    for (std::size_t v = 0; v < mesh.m_vertices.size(); ++v)
        if (mesh.m_vertices[v].m_point[2] > mesh.m_vertices[top].m_point[2])
            top = v;
    const QvPoint above = mesh.m_vertices[top].m_point + QvVector(0.1, -0.1, 2.0);
    for (const Placement& placement : Placements())
        for (const bool automatic : {false, true})
        {
            SCOPED_TRACE(placement.name + (automatic ? " auto" : " plain"));
            QvBracket bracket(body.get());
            bracket.m_matrix = BodyMatrix(placement.M, above, 2.0);
            ASSERT_TRUE(autoAdjustBracket(bracket, mesh, placement.M, automatic, 0));
            // Oracle: the mesh's own line test, all faces, in the tooth's coordinates.
            const QvMatrix toLocal = Inverted(placement.M) * bracket.m_matrix;
            const QvFrame frame = LocalFrame(bracket, placement.M);
            double deepest = -1e300;
            for (const int v : {0, 1, 2, 3})
            {
                const QvPoint corner = toLocal * body->m_vertices[static_cast<std::size_t>(v)].m_point;
                std::vector<QvPoint> hits;
                if (!mesh.IntersectLine(QvLine(corner, frame.m_dirZ), hits))
                    continue;
                for (const QvPoint& h : hits)
                    deepest = std::max(deepest, (h - corner).Dot(frame.m_dirZ));
            }
            EXPECT_NEAR(deepest, 0.0, 1e-7);
        }
}

} // namespace
