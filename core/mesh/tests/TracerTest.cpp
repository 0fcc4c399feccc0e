// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "core/geometry/QvBSplineCurve.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvMeshLocalParameterize.h"
#include "core/mesh/QvParameterizeMgr.h"
#include "core/mesh/QvSurfaceCurveTracer.h"
#include "testing/MeshFixtures.h"

namespace {

// Checks QvSurfaceCurveTracer on small generated meshes. A test hands the tracer a mesh and a
// chain of vertex indices, calls Run for an open or closed chain, then compares the samples,
// anchors and fitted curve with values worked out separately; the last two tests call the single
// steps of the walk and the weighting directly. The tracer works through flat copies held by the
// QvParameterizeMgr singleton and looked up by mesh pointer. The meshes are locals of the tests,
// so the fixture empties that shared store before and after each one, and no flat copy outlives
// its test.
class SurfaceCurveTracer : public ::testing::Test
{
protected:
    void SetUp() override { QvParameterizeMgr::Instance()->RemoveAll(); }
    void TearDown() override { QvParameterizeMgr::Instance()->RemoveAll(); }
};

// Twice the signed area of triangle o-a-b in the xy plane, z ignored: positive when
// counter-clockwise, zero when collinear. For (0, 0), (1, 0), (0, 1) it gives 1.
double Cross2(const QvPoint& o, const QvPoint& a, const QvPoint& b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Edges whose inside the open segment p-q crosses properly (a planar mesh).
std::set<int> EdgesCrossed(const QvMesh& mesh, const QvPoint& p, const QvPoint& q)
{
    std::set<int> out;
    for (const QvEdge& e : mesh.m_edges)
    {
        const QvPoint& a = mesh.m_vertices[e.m_vertices[0]].m_point;
        const QvPoint& b = mesh.m_vertices[e.m_vertices[1]].m_point;
        // Both products must be strictly negative: a and b on opposite sides of p-q, and p and q
        // on opposite sides of a-b. An edge that merely touches an end of p-q gives a zero
        // product, so edges meeting at the end vertices are not counted.
        if (Cross2(p, q, a) * Cross2(p, q, b) < 0 && Cross2(a, b, p) * Cross2(a, b, q) < 0)
            out.insert(e.m_index);
    }
    return out;
}

double DistanceToSegment(const QvPoint& x, const QvPoint& a, const QvPoint& b)
{
    const QvVector ab = b - a;
    // The clamp keeps the foot of the perpendicular between the ends. With a = (0, 0), b = (4, 0)
    // and x = (6, 0), t is 24 / 16 = 1.5, cut to 1, and the distance is 2. The ends must differ,
    // since their squared length is the divisor.
    const double t = std::clamp((x - a).Dot(ab) / ab.SquaredLength(), 0.0, 1.0);
    return x.Distance(a + ab * t);
}

// Returns positions in the sample list, not mesh vertex numbers, so the difference of two
// neighbouring entries minus one is the number of crossings between them.
std::vector<int> VertexSampleIndices(const std::vector<QvSurfacePoint>& samples)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i].m_kind == kQvSurfaceOnVertex)
            out.push_back(static_cast<int>(i));
    return out;
}

// Every sample lies on the mesh element it names, with weights that add up to 1.
void ExpectOnMesh(const QvMesh& mesh, const std::vector<QvSurfacePoint>& samples)
{
    for (const QvSurfacePoint& s : samples)
    {
        if (s.m_kind == kQvSurfaceOnVertex)
        {
            // Compared exactly: a vertex sample must carry the mesh position itself, not one
            // rebuilt by interpolation.
            EXPECT_EQ(s.m_point, mesh.m_vertices[s.m_element].m_point);
            continue;
        }
        // Samples inside a face are not accepted from a run. A failed ASSERT leaves only this
        // helper; the calling test carries on with its own checks.
        ASSERT_EQ(s.m_kind, kQvSurfaceOnEdge);
        const QvEdge& e = mesh.m_edges[s.m_element];
        // The vertex order matters because the weights follow it: m_weight1 belongs to the edge's
        // first vertex, m_weight2 to its second.
        EXPECT_EQ(s.m_vertex1, e.m_vertices[0]);
        EXPECT_EQ(s.m_vertex2, e.m_vertices[1]);
        EXPECT_NEAR(s.m_weight1 + s.m_weight2, 1.0, 1e-15);
        EXPECT_GE(s.m_weight2, 0.0);
        EXPECT_LE(s.m_weight2, 1.0);
        EXPECT_LT(DistanceToSegment(s.m_point, mesh.m_vertices[e.m_vertices[0]].m_point,
                                    mesh.m_vertices[e.m_vertices[1]].m_point),
                  1e-12);
    }
}

TEST_F(SurfaceCurveTracer, ChainAcrossAStripCrossesEveryEdgeOnceInOrder)
{
    // 6 x 3 grid: the straight chain from (0, 0) to (5, 2) meets no vertex on the way.
    QvMesh grid = qvtest::MakeGrid(6, 3);
    const QvPoint from = grid.m_vertices[0].m_point, to = grid.m_vertices[17].m_point;
    QvSurfaceCurveTracer tracer(&grid, {0, 17});
    ASSERT_TRUE(tracer.Run(false));
    const std::vector<QvSurfacePoint>& samples = tracer.GetSamples();
    ExpectOnMesh(grid, samples);

    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(samples.front().m_kind, kQvSurfaceOnVertex);
    EXPECT_EQ(samples.front().m_element, 0);
    EXPECT_EQ(samples.back().m_kind, kQvSurfaceOnVertex);
    EXPECT_EQ(samples.back().m_element, 17);
    // A multiset keeps repeats, so an edge crossed twice shows up as a difference from the
    // expected set.
    std::multiset<int> crossed;
    // Progress is the unnormalised dot product with to - from, which starts at 0 at the first
    // vertex, so -1 lets the first crossing pass. Each later one must be strictly farther along.
    double along = -1.0;
    for (std::size_t i = 1; i + 1 < samples.size(); ++i)
    {
        crossed.insert(samples[i].m_element);
        // On the straight line (the flat copy of a plane is an affine image), in order.
        EXPECT_LT(DistanceToSegment(samples[i].m_point, from, to), 1e-5);
        const double t = (samples[i].m_point - from).Dot(to - from);
        EXPECT_GT(t, along);
        along = t;
    }
    const std::set<int> expected = EdgesCrossed(grid, from, to);
    EXPECT_EQ(crossed, std::multiset<int>(expected.begin(), expected.end()));
}

TEST_F(SurfaceCurveTracer, OpenAndClosedChainsGiveOneVertexSampleEach)
{
    QvMesh cap = qvtest::MakeCrownCap(10, 32);
    // Ring 6, a quarter turn apart.
    const std::vector<int> chain = {1 + 5 * 32, 1 + 5 * 32 + 8, 1 + 5 * 32 + 16, 1 + 5 * 32 + 24};
    for (const bool closed : {false, true})
    {
        QvSurfaceCurveTracer tracer(&cap, chain);
        ASSERT_TRUE(tracer.Run(closed));
        const std::vector<QvSurfacePoint>& samples = tracer.GetSamples();
        ExpectOnMesh(cap, samples);
        const std::vector<int> at = VertexSampleIndices(samples);
        // The count is the same for both runs: a closed chain does not repeat its first vertex at
        // the end. The check must stop the test on failure because at[k] is indexed below.
        ASSERT_EQ(at.size(), chain.size());
        for (std::size_t k = 0; k < chain.size(); ++k)
        {
            EXPECT_EQ(samples[at[k]].m_element, chain[k]);
            if (k > 0)
            {
                EXPECT_GT(at[k] - at[k - 1], 1) << "no crossing between chain vertices " << k - 1 << " and " << k;
            }
        }
        EXPECT_EQ(at.front(), 0);
        // When closed, the samples behind the last chain vertex belong to the segment leading back
        // to the first. When open, nothing may follow the last chain vertex.
        if (closed)
            EXPECT_GT(static_cast<int>(samples.size()) - 1, at.back()) << "closing segment without crossings";
        else
            EXPECT_EQ(at.back(), static_cast<int>(samples.size()) - 1);
    }
}

TEST_F(SurfaceCurveTracer, FittedCurvePassesThroughTheChainAndSkipsCrowdedCrossings)
{
    QvMesh cap = qvtest::MakeCrownCap(24, 72);
    const std::vector<int> chain = {1 + 3 * 72 + 5, 1 + 12 * 72 + 20, 1 + 20 * 72 + 30, 1 + 14 * 72 + 50};
    QvSurfaceCurveTracer tracer(&cap, chain);
    ASSERT_TRUE(tracer.Run(false));
    const QvBSplineCurve* curve = tracer.GetCurve();
    ASSERT_NE(curve, nullptr);
    for (const int v : chain)
    {
        double t = 0;
        QvPoint closest;
        ASSERT_TRUE(curve->ClosestPoint(cap.m_vertices[v].m_point, t, closest));
        EXPECT_LT(closest.Distance(cap.m_vertices[v].m_point), 1e-6);
    }

    // Fitting points between two chain vertices: the crossings farther than the mean edge
    // length from the last kept point.
    const double mean = QvParameterizeMgr::Instance()->GetMeanEdgeLength(&cap);
    // A mean of zero would make the spacing rule below keep practically every crossing and so test
    // nothing.
    ASSERT_GT(mean, 0.0);
    const std::vector<QvSurfacePoint>& samples = tracer.GetSamples();
    const std::vector<int> at = VertexSampleIndices(samples);
    // Anchors give the places of the chain vertices among the fitting points, so anchors 0 and 4
    // mean three crossings were kept between the first two vertices.
    const std::vector<int>& anchors = tracer.GetAnchorIndices();
    ASSERT_EQ(anchors.size(), chain.size());
    EXPECT_EQ(anchors.front(), 0);
    bool someSkipped = false;
    for (std::size_t k = 0; k + 1 < at.size(); ++k)
    {
        // The distance restarts at each chain vertex, which is itself a fitting point. With a mean
        // of 1 and crossings at 0.6, 1.2, 1.9 and 2.5 along a straight line, 1.2 and 2.5 are kept:
        // 1.9 is only 0.7 past the last kept one.
        QvPoint last = samples[at[k]].m_point;
        int kept = 0;
        for (int i = at[k] + 1; i < at[k + 1]; ++i)
            if (samples[i].m_point.Distance(last) > mean)
            {
                ++kept;
                last = samples[i].m_point;
            }
        EXPECT_EQ(anchors[k + 1] - anchors[k] - 1, kept);
        someSkipped = someSkipped || kept < at[k + 1] - at[k] - 1;
    }
    // Guards against an empty proof: if no segment had dropped a crossing, a tracer that keeps
    // them all would pass too.
    EXPECT_TRUE(someSkipped);
}

TEST_F(SurfaceCurveTracer, WithoutFittingThereIsNoCurve)
{
    QvMesh cap = qvtest::MakeCrownCap(8, 24);
    QvSurfaceCurveTracer tracer(&cap, {1 + 3 * 24, 1 + 6 * 24 + 12});
    // Must come before Run, which is where the curve would be built.
    tracer.SetFitCurve(false);
    ASSERT_TRUE(tracer.Run(false));
    EXPECT_EQ(tracer.GetCurve(), nullptr);
    // More than the two chain vertices, so the crossings are still sampled without a curve.
    EXPECT_GT(tracer.GetSamples().size(), 2u);
}

TEST_F(SurfaceCurveTracer, UncachedMeshIsFlattenedByTheRunAndUnflattenableOnesFail)
{
    QvParameterizeMgr* cache = QvParameterizeMgr::Instance();
    QvMesh cap = qvtest::MakeCrownCap(6, 16);
    // Shows that the flat copy found after the run was put there by the run.
    ASSERT_EQ(cache->FindFlatMesh(&cap), nullptr);
    QvSurfaceCurveTracer tracer(&cap, {1, 1 + 5 * 16 + 8});
    ASSERT_TRUE(tracer.Run(false));
    EXPECT_NE(cache->FindFlatMesh(&cap), nullptr);

    struct Case
    {
        const char* name;
        QvMesh* mesh;
        std::vector<int> chain;
    };
    QvMesh cube = qvtest::MakeCube();
    const Case cases[] = {
        {"no mesh", nullptr, {0, 1}},
        {"one chain vertex", &cap, {3}},
        {"vertex outside the mesh", &cap, {0, 9999}},
        {"closed mesh, no flat copy", &cube, {0, 7}},
    };
    // The cap already has its flat copy from the run above, so its two cases fail because of their
    // chains and not for want of a flat mesh.
    for (const Case& c : cases)
    {
        QvSurfaceCurveTracer failing(c.mesh, c.chain);
        EXPECT_FALSE(failing.Run(false)) << c.name;
    }
    // A mesh that could not be flattened leaves no entry in the cache.
    EXPECT_EQ(cache->FindFlatMesh(&cube), nullptr);
}

TEST_F(SurfaceCurveTracer, WalkNeverLeavesTheLocalPatch)
{
    QvMesh crown = qvtest::MakeCrown(3);
    std::vector<std::pair<double, int>> around;
    int top = -1;
    for (const QvVertex& v : crown.m_vertices)
    {
        // Picks the vertices at height zero; the tolerance absorbs rounding in generated
        // coordinates. Sorting them by angle afterwards turns them into a connected loop,
        // counter-clockwise seen from +z.
        if (std::fabs(v.m_point[2]) < 1e-12)
            around.emplace_back(std::atan2(v.m_point[1], v.m_point[0]), v.m_index);
        if (top == -1 || v.m_point[2] > crown.m_vertices[top].m_point[2])
            top = v.m_index;
    }
    std::sort(around.begin(), around.end());
    std::vector<int> loop;
    for (const auto& a : around)
        loop.push_back(a.second);
    ASSERT_EQ(loop.size(), 32u);

    QvParameterizeMgr* cache = QvParameterizeMgr::Instance();
    // Only the part bounded by the loop and holding the top vertex is flattened. It is cached
    // before the tracers run, so they work on this patch.
    cache->AddLocalMesh(&crown, loop, top);
    ASSERT_NE(cache->FindFlatMesh(&crown), nullptr);
    // Built from the same loop and top vertex as the cached patch, to tell independently which
    // edges lie outside it.
    QvMeshLocalParameterize classes(&crown, loop, top);

    // Chains that hug or run along the border, where the flat curve bulges out of the patch.
    const std::vector<std::vector<int>> chains = {
        {loop[0], top, loop[16]}, {loop[0], loop[5], loop[10], loop[15]}, {loop[2], loop[9], top, loop[24], loop[30]}};
    int crossings = 0;
    for (const auto& chain : chains)
        for (const bool closed : {false, true})
        {
            QvSurfaceCurveTracer tracer(&crown, chain);
            ASSERT_TRUE(tracer.Run(closed));
            ExpectOnMesh(crown, tracer.GetSamples());
            for (const QvSurfacePoint& s : tracer.GetSamples())
            {
                if (s.m_kind != kQvSurfaceOnEdge)
                    continue;
                ++crossings;
                EXPECT_NE(classes.m_edgeClasses[s.m_element], kQvPatchOutside);
                // The loop lies at height zero with the top above it, so a sample below zero would
                // have left the patch.
                EXPECT_GE(s.m_point[2], -1e-12);
            }
        }
    // The checks above sit behind a filter on the sample kind and would pass unnoticed if there
    // were no edge samples.
    EXPECT_GT(crossings, 0);
    cache->RemoveMesh(&crown);
}

TEST_F(SurfaceCurveTracer, CollapsedAndZeroAreaFacesAreNeverEntered)
{
    // Face 0 is a real triangle; face 1 across its edge 1-2 has a corner left out at
    // (-1, -1, -1); face 2 across edge 2-0 has its corners on a line; face 3 is collapsed
    // at (-1, -1, -1) as a left-out patch face is.
    QvMesh flat;
    flat.AddVertex(QvPoint(0, 0, 0));
    flat.AddVertex(QvPoint(1, 0, 0));
    flat.AddVertex(QvPoint(0, 1, 0));
    flat.AddVertex(QvPoint(-1, -1, -1));
    flat.AddVertex(QvPoint(0, 2, 0));
    flat.AddVertex(QvPoint(-1, -1, -1));
    flat.AddVertex(QvPoint(-1, -1, -1));
    ASSERT_TRUE(flat.AddFace(0, 1, 2, 0));
    ASSERT_TRUE(flat.AddFace(2, 1, 3, 0));
    ASSERT_TRUE(flat.AddFace(0, 2, 4, 0));
    ASSERT_TRUE(flat.AddFace(3, 1, 5, 0));
    ASSERT_TRUE(flat.AddFace(3, 5, 6, 0));
    QvSurfaceCurveTracer tracer(&flat, {0, 1});

    // Face 4 has all three corners at (-1, -1, -1), and the point test accepts points anywhere for
    // it. That test alone therefore cannot keep a walk out of collapsed faces; IsWalkableFace has
    // to.
    for (const QvPoint& p : {QvPoint(5, 5, 0), QvPoint(-3, 0.2, 0), QvPoint(0.25, 0.25, 0)})
        EXPECT_TRUE(tracer.IsPointInFace(&flat, p, 4));
    EXPECT_TRUE(tracer.IsPointInFace(&flat, QvPoint(0.5, 0.5, 0), 0)); // on an edge
    EXPECT_TRUE(tracer.IsPointInFace(&flat, QvPoint(0, 0, 0), 0));     // on a corner
    // Edge 1-2 is the line x + y = 1: 0.5 + 0.5 lies on it, 0.6 + 0.6 = 1.2 is beyond.
    EXPECT_FALSE(tracer.IsPointInFace(&flat, QvPoint(0.6, 0.6, 0), 0));
    EXPECT_FALSE(tracer.IsPointInFace(nullptr, QvPoint(0, 0, 0), 0));

    EXPECT_TRUE(tracer.IsWalkableFace(&flat, 0));
    // This face does have area in the plane (its cross product is -3), so it must be refused for
    // its corner at (-1, -1, -1). Face 2 is refused for lack of area, its corners all having x =
    // 0.
    EXPECT_FALSE(tracer.IsWalkableFace(&flat, 1));
    EXPECT_FALSE(tracer.IsWalkableFace(&flat, 2));
    EXPECT_FALSE(tracer.IsWalkableFace(&flat, 4));
    int face = -1, edge = -1;
    // The first point lies past edge 1-2, towards face 1, the second on edge 2-0, next to face 2.
    // Neither neighbour is walkable, and a failed search leaves the face output at -1.
    EXPECT_FALSE(tracer.FindNeighborFace(&flat, QvPoint(0.6, 0.6, 0), 0, face, edge));
    EXPECT_FALSE(tracer.FindNeighborFace(&flat, QvPoint(0, 0.5, 0), 0, face, edge));
    EXPECT_EQ(face, -1);

    // Around vertex 2 only face 0 may start a walk, wherever the curve heads.
    std::unique_ptr<QvBSplineCurve> away(QvBSplineCurve::Interpolate({QvPoint(0, 1, 0), QvPoint(3, 3, 0)}, false));
    ASSERT_TRUE(away);
    double t = 0;
    // The curve leaves vertex 2 along (3, 2), where x + y grows past 1, so it never enters face 0.
    // The next curve heads for (0.2, 0.2), inside face 0.
    EXPECT_EQ(tracer.FindStartFace(&flat, away.get(), 2, t, 0.0, 1e-6), -1);
    std::unique_ptr<QvBSplineCurve> in(QvBSplineCurve::Interpolate({QvPoint(0, 1, 0), QvPoint(0.2, 0.2, 0)}, false));
    EXPECT_EQ(tracer.FindStartFace(&flat, in.get(), 2, t, 0.0, 1e-6), 0);
    // The parameter comes back one step of 1e-6 past the start value 0.0.
    EXPECT_NEAR(t, 1e-6, 1e-18);
}

TEST_F(SurfaceCurveTracer, WeightsComeFromTheCachedFlatCopy)
{
    QvMesh cap = qvtest::MakeCrownCap(6, 16);
    QvSurfaceCurveTracer tracer(&cap, {1, 40});
    QvSurfacePoint inFace;
    inFace.m_kind = kQvSurfaceInFace;
    inFace.m_element = 20;
    EXPECT_FALSE(tracer.ComputeWeights(inFace)); // nothing cached yet
    // A failed weighting clears the kind, marking the sample as unusable.
    EXPECT_EQ(inFace.m_kind, kQvSurfaceNone);

    QvParameterizeMgr::Instance()->AddMesh(&cap);
    const QvMesh* flat = QvParameterizeMgr::Instance()->FindFlatMesh(&cap);
    ASSERT_NE(flat, nullptr);
    const QvFace& f = flat->m_faces[20];
    const QvPoint r = flat->m_vertices[f.m_vertices[0]].m_point, s = flat->m_vertices[f.m_vertices[1]].m_point,
                  t = flat->m_vertices[f.m_vertices[2]].m_point;
    // The failed call cleared the kind, so it is set again; m_element must still be 20.
    inFace.m_kind = kQvSurfaceInFace;
    // Mixed with 0.2 + 0.5 + 0.3 = 1, so the weights must come back as exactly these shares, in
    // the face's vertex order.
    inFace.m_point = QvPoint(0.2 * r[0] + 0.5 * s[0] + 0.3 * t[0], 0.2 * r[1] + 0.5 * s[1] + 0.3 * t[1], 0);
    ASSERT_TRUE(tracer.ComputeWeights(inFace));
    EXPECT_EQ(inFace.m_vertex1, f.m_vertices[0]);
    EXPECT_EQ(inFace.m_vertex3, f.m_vertices[2]);
    EXPECT_NEAR(inFace.m_weight1, 0.2, 1e-12);
    EXPECT_NEAR(inFace.m_weight2, 0.5, 1e-12);
    EXPECT_NEAR(inFace.m_weight3, 0.3, 1e-12);

    QvSurfacePoint onEdge;
    onEdge.m_kind = kQvSurfaceOnEdge;
    onEdge.m_element = 7;
    const QvEdge& e = flat->m_edges[7];
    const QvPoint a = flat->m_vertices[e.m_vertices[0]].m_point, b = flat->m_vertices[e.m_vertices[1]].m_point;
    // A quarter of the way from the first vertex, which therefore weighs 0.75 and the second 0.25.
    onEdge.m_point = a + (b - a) * 0.25;
    ASSERT_TRUE(tracer.ComputeWeights(onEdge));
    EXPECT_NEAR(onEdge.m_weight1, 0.75, 1e-12);
    EXPECT_NEAR(onEdge.m_weight2, 0.25, 1e-12);

    QvSurfacePoint vertex;
    vertex.m_kind = kQvSurfaceOnVertex;
    vertex.m_element = 3;
    // Vertex samples get no weights, yet unlike the failures they keep their kind.
    EXPECT_FALSE(tracer.ComputeWeights(vertex));
    EXPECT_EQ(vertex.m_kind, kQvSurfaceOnVertex);

    // The band's second border is held at one flat point: its edges have no flat length
    // and the faces on them no flat area, so samples there cannot be weighted.
    QvMesh band = qvtest::MakeBand(8, 3);
    std::vector<std::vector<int>> loops;
    band.GetBoundaryLoops(loops);
    ASSERT_EQ(loops.size(), 2u);
    QvParameterizeMgr::Instance()->AddMesh(&band);
    const QvMesh* bandFlat = QvParameterizeMgr::Instance()->FindFlatMesh(&band);
    ASSERT_NE(bandFlat, nullptr);
    const int collapsedEdge = band.FindEdge(loops[1][0], loops[1][1]);
    // The index is used on the edge list below, so a missing edge has to end the test here.
    ASSERT_NE(collapsedEdge, -1);
    QvSurfaceCurveTracer onBand(&band, {0, 1});
    QvSurfacePoint zeroLength;
    zeroLength.m_kind = kQvSurfaceOnEdge;
    zeroLength.m_element = collapsedEdge;
    zeroLength.m_point = bandFlat->m_vertices[loops[1][0]].m_point;
    EXPECT_FALSE(onBand.ComputeWeights(zeroLength));
    EXPECT_EQ(zeroLength.m_kind, kQvSurfaceNone);
    QvSurfacePoint zeroArea;
    zeroArea.m_kind = kQvSurfaceInFace;
    zeroArea.m_element = band.m_edges[collapsedEdge].m_faces[0];
    zeroArea.m_point = zeroLength.m_point;
    EXPECT_FALSE(onBand.ComputeWeights(zeroArea));
    EXPECT_EQ(zeroArea.m_kind, kQvSurfaceNone);

    QvSurfacePoint stray;
    stray.m_kind = kQvSurfaceOnEdge;
    // One past the last valid edge index.
    stray.m_element = static_cast<int>(flat->m_edges.size());
    EXPECT_FALSE(tracer.ComputeWeights(stray));
    EXPECT_EQ(stray.m_kind, kQvSurfaceNone);
}

} // namespace
