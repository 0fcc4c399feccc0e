// SPDX-License-Identifier: GPL-3.0-or-later
// Every hole-filling strategy on holes cut into real teeth (across the cusps, flat and
// from a noisy surface with a wavy rim): a fill either fails with the mesh as it was
// or closes the hole with a consistently oriented patch that crosses neither itself nor
// the surface around it (CGAL's exact triangle tests), and covers a flat outline exactly.
// The smooth fill's interpolant is checked against the unpivoted factorisation it had.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/QvInterpolation.h"
#include "core/geometry/QvMatrix.h"
#include "core/mesh/QvFillHoleCommand.h"
#include "core/mesh/QvMeshParameterize.h"
#include "testing/MeshInvariants.h"
#include "testing/MeshRealTeeth.h"

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Loops up to this size get every strategy, which keeps the program fast under the
// sanitizers; the gum-line loops (200 to 400 vertices) are the benchmark's.
constexpr std::size_t kSmallHole = 100;

// How much a fill costs under the sanitizers, and how much a hole may be given: a fill
// runs on the holes whose budget reaches its cost.
enum Cost
{
    kCornersOnly, // the corner-cutting fills
    kRefining,    // the fills that add vertices
};

// A few small holes, read once for the whole program: the cusp tips of an upper molar cut
// flat and cut from a noisy surface with a wavy rim (slivers, a loop off its plane, one
// of 6 vertices), a curved hole of 24 vertices punched around its crown tip, and the
// incisal edge of an incisor (a long, non-convex flat loop).
struct Hole
{
    qvtest::QvRealHole hole;
    Cost budget;
};

const std::vector<Hole>& Holes()
{
    static const std::vector<Hole> holes = [] {
        std::vector<Hole> all;
        for (const qvtest::QvRealCut cut : {qvtest::QvRealCut::Cusps, qvtest::QvRealCut::NoisyCusps})
            for (qvtest::QvRealHole& hole : qvtest::CutRealTooth(3, cut, 1.0))
                if (hole.loop.size() <= kSmallHole)
                    all.push_back({std::move(hole), kRefining});
        qvtest::QvRealHole punched = qvtest::PunchRealTooth(3, 24);
        if (!punched.loop.empty())
            all.push_back({std::move(punched), kRefining});
        for (qvtest::QvRealHole& hole : qvtest::CutRealTooth(7, qvtest::QvRealCut::Cusps, 1.0))
            all.push_back({std::move(hole), kCornersOnly});
        // A wavy, noisy gum rim whose sharpest corners would cut through the wall beside it.
        for (qvtest::QvRealHole& hole : qvtest::CutRealTooth(8, qvtest::QvRealCut::Scalloped, 1.0))
            all.push_back({std::move(hole), kCornersOnly});
        return all;
    }();
    return holes;
}

bool HaveRealTeeth()
{
    QvMesh probe;
    return qvtest::LoadRealTooth(7, probe);
}

// Positions, corners, tags and normals: what "unchanged" means.
std::vector<double> Fingerprint(const QvMesh& mesh)
{
    std::vector<double> print{static_cast<double>(mesh.m_vertices.size()), static_cast<double>(mesh.m_edges.size()),
                              static_cast<double>(mesh.m_faces.size())};
    for (const QvVertex& v : mesh.m_vertices)
        for (int k = 0; k < 3; ++k)
            print.push_back(v.m_point[k]);
    for (const QvFace& f : mesh.m_faces)
    {
        for (const int c : f.m_vertices)
            print.push_back(c);
        print.push_back(f.m_tag);
        for (int k = 0; k < 3; ++k)
            print.push_back(f.m_normal[k]);
    }
    return print;
}

// Pairs of faces that intersect other than in a shared corner or side, at least one of
// them a face from firstFace on.
int PatchIntersections(const QvMesh& mesh, int firstFace)
{
    SurfaceMesh sm;
    std::vector<SurfaceMesh::Vertex_index> vertices;
    vertices.reserve(mesh.m_vertices.size());
    for (const QvVertex& v : mesh.m_vertices)
        vertices.push_back(sm.add_vertex(Kernel::Point_3(v.m_point[0], v.m_point[1], v.m_point[2])));
    std::vector<int> original;
    for (int f = 0; f < static_cast<int>(mesh.m_faces.size()); ++f)
    {
        const std::int32_t* c = mesh.m_faces[f].m_vertices;
        if (sm.add_face(vertices[c[0]], vertices[c[1]], vertices[c[2]]) != SurfaceMesh::null_face())
            original.push_back(f);
    }
    std::vector<std::pair<SurfaceMesh::Face_index, SurfaceMesh::Face_index>> pairs;
    PMP::self_intersections(sm, std::back_inserter(pairs));
    int count = 0;
    for (const auto& [a, b] : pairs)
        if (original[a.idx()] >= firstFace || original[b.idx()] >= firstFace)
            ++count;
    return count;
}

double TriangleArea(const QvMesh& mesh, int f)
{
    const std::int32_t* c = mesh.m_faces[f].m_vertices;
    const QvPoint& a = mesh.m_vertices[c[0]].m_point;
    return 0.5 * (mesh.m_vertices[c[1]].m_point - a).Cross(mesh.m_vertices[c[2]].m_point - a).Length();
}

// Area enclosed by a loop (Newell's vector area); equal to the plain area for a flat loop.
double OutlineArea(const QvMesh& mesh, const std::vector<int>& loop)
{
    QvVector n;
    for (std::size_t i = 0; i < loop.size(); ++i)
    {
        const QvPoint& p = mesh.m_vertices[loop[i]].m_point;
        const QvPoint& q = mesh.m_vertices[loop[(i + 1) % loop.size()]].m_point;
        n += QvVector(p[0], p[1], p[2]).Cross(QvVector(q[0], q[1], q[2]));
    }
    return 0.5 * n.Length();
}

int BoundaryEdges(const QvMesh& mesh)
{
    int count = 0;
    for (const QvEdge& e : mesh.m_edges)
        count += e.m_faces[1] == -1 ? 1 : 0;
    return count;
}

struct Strategy
{
    const char* name;
    bool flat;  // every patch vertex stays in the loop's plane
    Cost cost;
    std::function<bool(QvFillHoleCommand&, const std::vector<int>&)> fill;
};

const Strategy kStrategies[] = {
    {"front", true, kCornersOnly, [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoop(l, 7) > 0; }},
    {"planar", true, kCornersOnly, [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoopPlanar(l, 7); }},
    {"refined", true, kRefining, [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoopRefined(l, 7); }},
    {"mincost", true, kCornersOnly,
     [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoopFaired(l, false, -1, nullptr); }},
    {"mincost_refined", true, kRefining,
     [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoopFaired(l, true, 3, nullptr); }},
    {"faired_0", false, kRefining,
     [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoopFaired(l, true, 0, nullptr); }},
    {"faired_1", false, kRefining,
     [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoopFaired(l, true, 1, nullptr); }},
    {"faired_2", false, kRefining,
     [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoopFaired(l, true, 2, nullptr); }},
    {"smooth", false, kRefining, [](QvFillHoleCommand& c, const std::vector<int>& l) { return c.FillLoopSmooth(l, 7); }},
};

class RealHoleFill : public ::testing::TestWithParam<Strategy>
{
};

TEST_P(RealHoleFill, FailsUntouchedOrClosesWithoutCrossings)
{
    if (!HaveRealTeeth())
        GTEST_SKIP() << "the real teeth are not on this machine";
    const Strategy& strategy = GetParam();
    ASSERT_GE(Holes().size(), 6u);
    int closed = 0;
    int tried = 0;
    for (const auto& [hole, budget] : Holes())
    {
        if (strategy.cost > budget)
            continue;
        ++tried;
        SCOPED_TRACE(hole.name + " (" + std::to_string(hole.loop.size()) + " loop vertices)");
        QvMesh mesh = hole.mesh;
        // Normals a caller has not renewed yet: a fill that renews them all shows here.
        for (QvFace& face : mesh.m_faces)
            face.m_normal = QvVector();
        const std::vector<double> before = Fingerprint(mesh);
        const int firstFace = static_cast<int>(mesh.m_faces.size());
        const int openEdges = BoundaryEdges(mesh);
        QvFillHoleCommand command(&mesh);
        if (!strategy.fill(command, hole.loop))
        {
            EXPECT_TRUE(Fingerprint(mesh) == before) << "a failed fill changed the mesh";
            continue;
        }
        ++closed;
        EXPECT_TRUE(qvtest::MeshInvariantsHold(mesh));
        EXPECT_TRUE(qvtest::IsConsistentlyOriented(mesh));
        EXPECT_EQ(BoundaryEdges(mesh), openEdges - static_cast<int>(hole.loop.size())) << "the hole is not closed";
        EXPECT_EQ(PatchIntersections(mesh, firstFace), 0);
        if (strategy.flat && hole.name.find("cusps") != std::string::npos && hole.name.find("noisy") == std::string::npos)
        {
            double area = 0.0;
            for (int f = firstFace; f < static_cast<int>(mesh.m_faces.size()); ++f)
                area += TriangleArea(mesh, f);
            const double outline = OutlineArea(hole.mesh, hole.loop);
            EXPECT_NEAR(area, outline, 1e-9 * (1.0 + outline)) << "the patch overlaps itself";
        }
    }
    std::printf("[ %s ] closed %d of %d real holes\n", strategy.name, closed, tried);
    // Every strategy must close real holes, not merely refuse them.
    EXPECT_GT(closed, tried / 2);
}

INSTANTIATE_TEST_SUITE_P(Strategies, RealHoleFill, ::testing::ValuesIn(kStrategies),
                         [](const ::testing::TestParamInfo<Strategy>& info) { return std::string(info.param.name); });

// The smooth fill's interpolation system on each real hole, as the fill builds it: the
// pivoted solve answers wherever the unpivoted one did, with the same surface.
TEST(RealHoleSmoothFill, PivotedSolveKeepsTheUnpivotedAnswerAndSolvesMore)
{
    if (!HaveRealTeeth())
        GTEST_SKIP() << "the real teeth are not on this machine";
    int oldSolved = 0;
    int newSolved = 0;
    for (const auto& [hole, budget] : Holes())
    {
        if (budget < kRefining)
            continue;
        SCOPED_TRACE(hole.name);
        QvMesh mesh = hole.mesh;
        QvFillHoleCommand command(&mesh);
        const int rough = command.FillLoop(hole.loop, 0);
        if (rough == 0)
            continue;
        std::vector<int> boundary;
        ASSERT_TRUE(command.ExtractPatch(hole.loop, boundary, rough, 2));
        QvMesh piece = *command.GetExtractedPatch();
        QvMeshParameterize parameterization(&piece, 0);
        if (!parameterization.Run())
            continue;
        const int n = static_cast<int>(piece.m_vertices.size());
        std::vector<double> x(n), y(n);
        std::vector<QvPoint> values(n);
        for (int i = 0; i < n; ++i)
        {
            parameterization.GetUV(i, x[i], y[i]);
            values[i] = piece.m_vertices[i].m_point;
        }

        QvMatrix m(n + 1, n + 1);
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < n; ++j)
                m[i][j] = std::sqrt((y[i] - y[j]) * (y[i] - y[j]) + (x[i] - x[j]) * (x[i] - x[j]) + 0.02 * 0.02);
            m[i][n] = 1.0;
            m[n][i] = 1.0;
        }
        m[n][n] = 0.0;
        std::vector<QvPoint> rhs(values);
        rhs.emplace_back(0.0, 0.0, 0.0);
        std::vector<QvPoint> old(rhs.size());
        const bool oldOk = m.LUDecomposeNoPivot() && m.LUSolvePoints(rhs, old);

        QvMultiquadricInterpolator interpolant(values, x, y, 0.02);
        const bool newOk = interpolant.Solve();
        oldSolved += oldOk ? 1 : 0;
        newSolved += newOk ? 1 : 0;
        EXPECT_TRUE(newOk || !oldOk) << "the pivoted solve lost a hole the old one solved";
        if (!(oldOk && newOk))
            continue;
        for (int i = 0; i < n; i += 7)
        {
            const double u = 0.5 * (x[i] + 0.5);
            const double v = 0.5 * (y[i] + 0.5);
            QvPoint expected = old[n];
            for (int j = 0; j < n; ++j)
                expected += old[j] * std::sqrt((u - x[j]) * (u - x[j]) + (v - y[j]) * (v - y[j]) + 0.02 * 0.02);
            // Two factorisations of one ill-conditioned system agree to rounding: 1e-7 mm.
            EXPECT_LT(interpolant.Evaluate(u, v).Distance(expected), 1e-7);
        }
    }
    std::printf("[ interpolant ] unpivoted solved %d, pivoted %d small real holes\n", oldSolved, newSolved);
    EXPECT_GE(newSolved, oldSolved);
}

// On tooth 8's scalloped rim the sharpest corners' triangles cut through the wall beside
// the hole; the front passes over them and still closes the hole cleanly.
TEST(RealHoleFrontFill, ClosesAScallopedRimByPassingOverCrossingCorners)
{
    if (!HaveRealTeeth())
        GTEST_SKIP() << "the real teeth are not on this machine";
    int tried = 0;
    for (const auto& [hole, budget] : Holes())
    {
        if (hole.name.find("tooth8_scallop") == std::string::npos)
            continue;
        ++tried;
        QvMesh mesh = hole.mesh;
        const int firstFace = static_cast<int>(mesh.m_faces.size());
        const int openEdges = BoundaryEdges(mesh);
        QvFillHoleCommand command(&mesh);
        ASSERT_EQ(command.FillLoop(hole.loop, 7), static_cast<int>(hole.loop.size()) - 2);
        EXPECT_EQ(BoundaryEdges(mesh), openEdges - static_cast<int>(hole.loop.size()));
        EXPECT_EQ(PatchIntersections(mesh, firstFace), 0);
        EXPECT_TRUE(qvtest::IsConsistentlyOriented(mesh));
    }
    EXPECT_EQ(tried, 1);
}

// Tooth 6's scalloped rim, where no corner order of the front keeps clear of the wall: the
// front leaves the hole open, so the piece around it is a ring, not a disc, and the smooth
// fill fails with the mesh as it was. The planar fill still closes that hole.
TEST(RealHoleSmoothFill, FailsWhereTheFrontCannotCloseTheHole)
{
    if (!HaveRealTeeth())
        GTEST_SKIP() << "the real teeth are not on this machine";
    const std::vector<qvtest::QvRealHole> holes = qvtest::CutRealTooth(6, qvtest::QvRealCut::Scalloped, 1.0);
    ASSERT_EQ(holes.size(), 1u);
    QvMesh mesh = holes[0].mesh;
    const std::vector<int>& loop = holes[0].loop;
    const std::vector<double> before = Fingerprint(mesh);
    const int firstFace = static_cast<int>(mesh.m_faces.size());
    const int openEdges = BoundaryEdges(mesh);
    QvFillHoleCommand command(&mesh);
    ASSERT_EQ(command.FillLoop(loop, 7), 0);
    ASSERT_TRUE(Fingerprint(mesh) == before);
    EXPECT_FALSE(command.FillLoopSmooth(loop, 7));
    EXPECT_TRUE(Fingerprint(mesh) == before) << "a failed fill changed the mesh";
    EXPECT_EQ(command.GetExtractedPatch(), nullptr);

    ASSERT_TRUE(command.FillLoopPlanar(loop, 7));
    EXPECT_EQ(BoundaryEdges(mesh), openEdges - static_cast<int>(loop.size()));
    EXPECT_TRUE(qvtest::IsConsistentlyOriented(mesh));
    EXPECT_EQ(PatchIntersections(mesh, firstFace), 0);
}

} // namespace
