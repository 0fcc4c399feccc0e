// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <CGAL/Eigen_solver_traits.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_parameterization/Mean_value_coordinates_parameterizer_3.h>
#include <CGAL/Surface_mesh_parameterization/parameterize.h>

#include <Eigen/SparseLU>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/geometry/QvPolyline.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvMeshLocalParameterize.h"
#include "core/mesh/QvMeshParameterize.h"
#include "core/mesh/QvParameterizeMgr.h"
#include "testing/MeshFixtures.h"
#include "testing/MeshInvariants.h"

namespace {

using Faces = std::vector<std::array<int, 3>>;
using UV = std::pair<double, double>;

// Vertices go in first, in the order of the table, so an index in a face row is the position of
// its point in that table. A rejected face is recorded as a test failure, but the mesh is still
// returned without it.
QvMesh MeshOf(const std::vector<QvPoint>& points, const Faces& faces)
{
    QvMesh mesh;
    for (const QvPoint& p : points)
        mesh.AddVertex(p);
    // EXPECT rather than ASSERT, because ASSERT returns from the function without a value and so
    // does not compile in one that returns a mesh.
    for (const auto& f : faces)
        EXPECT_TRUE(mesh.AddFace(f[0], f[1], f[2], 0));
    // Has to come after the last AddFace, since the normals belong to the faces just added.
    mesh.UpdateFaceNormals();
    return mesh;
}

// Axis-aligned square [1, 3]^2 in the XY plane, four triangles around its centre (vertex 4).
QvMesh SquareWithCentre(double z = 0.0)
{
    // All four faces turn counter-clockwise seen from +z: for {4, 0, 1} twice the signed area is
    // (-1)(-1) - (-1)(1) = 2. The centre is equally far from all corners, which is what lets the
    // tests expect it exactly in the middle of the flat copy.
    return MeshOf({{1, 1, z}, {3, 1, z}, {3, 3, z}, {1, 3, z}, {2, 2, z}}, {{4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}});
}

// A disc whose border vertex 7 is not a number: no plane, no placement.
QvMesh DiscWithBrokenBorder()
{
    QvMesh mesh = qvtest::MakeDisc(2);
    // Guards the numbering this helper relies on. If the disc were built differently and 7 became
    // an inner vertex, the border would still be sound and the tests using it would check
    // something else.
    EXPECT_TRUE(mesh.IsBoundaryVertex(7));
    // One coordinate is enough, as any sum or product with it is again not a number.
    mesh.m_vertices[7].m_point[0] = std::nan("");
    return mesh;
}

// Reads the pairs of vertices 0 to n - 1, so the position in the result is the vertex index. The
// caller passes the vertex count of the mesh that p was built on.
std::vector<UV> AllUV(const QvMeshParameterize& p, int n)
{
    std::vector<UV> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        p.GetUV(i, out[static_cast<std::size_t>(i)].first, out[static_cast<std::size_t>(i)].second);
    return out;
}

// Twice the signed area of each face in the flat copy (x, y).
std::vector<double> FlatAreas(const QvMesh& flat)
{
    // The sign gives the turning direction: (0,0), (1,0), (0,1) yields 1, and the same corners
    // with the last two swapped yield -1. A face that folds over in the flat copy therefore shows
    // up with the opposite sign to its neighbours. Results are in face order.
    std::vector<double> out;
    for (const QvFace& f : flat.m_faces)
    {
        const QvPoint& r = flat.m_vertices[f.m_vertices[0]].m_point;
        const QvPoint& s = flat.m_vertices[f.m_vertices[1]].m_point;
        const QvPoint& t = flat.m_vertices[f.m_vertices[2]].m_point;
        out.push_back((s[0] - r[0]) * (t[1] - r[1]) - (s[1] - r[1]) * (t[0] - r[0]));
    }
    return out;
}

// Length here is the number of vertices, not a distance. Among loops of equal size the first one
// reported wins, because the comparison is strict. A closed mesh has no loops and gives an empty
// vector.
std::vector<int> LongestLoop(const QvMesh& mesh)
{
    std::vector<std::vector<int>> loops;
    mesh.GetBoundaryLoops(loops);
    // Index 0 is only a starting guess and is not valid when there are no loops, hence the empty
    // check before it is used in the return.
    std::size_t best = 0;
    for (std::size_t i = 1; i < loops.size(); ++i)
        if (loops[i].size() > loops[best].size())
            best = i;
    return loops.empty() ? std::vector<int>() : loops[best];
}

// The crown's equator: the vertices at z = 0, in angular order; consecutive ones share an edge.
std::vector<int> EquatorLoop(const QvMesh& crown)
{
    // Pairs of angle and vertex index, so that the plain sort of pairs orders by angle. The angle
    // runs from -pi to pi, so the loop starts near the negative x axis and its last vertex is the
    // neighbour of its first.
    std::vector<std::pair<double, int>> around;
    for (const QvVertex& v : crown.m_vertices)
        if (std::fabs(v.m_point[2]) < 1e-12)
            around.emplace_back(std::atan2(v.m_point[1], v.m_point[0]), v.m_index);
    std::sort(around.begin(), around.end());
    std::vector<int> loop;
    for (const auto& a : around)
        loop.push_back(a.second);
    return loop;
}

// ---------------------------------------------------------------- CGAL mean-value oracle

using Kernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using SmVertex = SurfaceMesh::Vertex_index;
namespace SMP = CGAL::Surface_mesh_parameterization;
using LuTraits = CGAL::Eigen_solver_traits<
    Eigen::SparseLU<CGAL::Eigen_sparse_matrix<double>::EigenType, Eigen::COLAMDOrdering<int>>>;

// Holds the border at the values our parameterisation placed it at.
struct GivenBorder
{
    // Not owned. The vector has to outlive the parameterisation call and be indexed by vertex
    // number.
    const std::vector<UV>* m_uv = nullptr;

    template <typename UVMap, typename IndexMap, typename ParameterizedMap>
    SMP::Error_code parameterize(const SurfaceMesh& mesh, SurfaceMesh::Halfedge_index border, UVMap uvmap, IndexMap,
                                 ParameterizedMap parameterized)
    {
        // Follows the halfedges of the hole next to the given border halfedge. Taking the target
        // of each one visits every vertex of that border loop; other loops are not touched and
        // stay unknowns.
        for (const auto h : CGAL::halfedges_around_face(border, mesh))
        {
            const SmVertex v = CGAL::target(h, mesh);
            const UV& uv = (*m_uv)[v.idx()];
            put(uvmap, v, Kernel::Point_2(uv.first, uv.second));
            // Marks the vertex as fixed. Without it CGAL would treat the position as an unknown
            // and solve for it instead of keeping the value just stored.
            put(parameterized, v, true);
        }
        return SMP::OK;
    }
    // Part of the interface CGAL expects of a border parameterizer. The answer is a constant and
    // does not look at the values in m_uv.
    bool is_border_convex() const { return true; }
};

// CGAL's mean-value parameterisation of the mesh with its longest border held at the given
// values; vertex i of ours is vertex i of CGAL's. False when CGAL fails.
bool CgalMeanValue(const QvMesh& mesh, const std::vector<UV>& border, std::vector<UV>& out)
{
    // Surface_mesh numbers new vertices from 0 upwards, so adding ours in order makes both
    // numberings equal. The face loop, the border lookup and the final copy all depend on that.
    SurfaceMesh sm;
    for (const QvVertex& v : mesh.m_vertices)
        sm.add_vertex(Kernel::Point_3(v.m_point[0], v.m_point[1], v.m_point[2]));
    // add_face returns the null face when the triangle would break the manifold structure, for
    // instance by using the same directed edge twice. The comparison then stops being possible and
    // the caller gets false.
    for (const QvFace& f : mesh.m_faces)
        if (sm.add_face(SmVertex(f.m_vertices[0]), SmVertex(f.m_vertices[1]), SmVertex(f.m_vertices[2])) ==
            SurfaceMesh::null_face())
            return false;
    // CGAL measures the longest border by its geometric length, while LongestLoop above counts
    // vertices. The meshes compared need one clear longest border for both sides to hold the same
    // loop.
    const auto bhd = CGAL::Polygon_mesh_processing::longest_border(sm).first;
    auto uvmap = sm.add_property_map<SmVertex, Kernel::Point_2>("v:uv").first;
    // The parameterizer keeps a copy of GivenBorder, but that copy still points at the caller's
    // border vector. The direct LU solver leaves no iteration error to allow for in the
    // comparison.
    SMP::Mean_value_coordinates_parameterizer_3<SurfaceMesh, GivenBorder, LuTraits> parameterizer(
        GivenBorder{&border});
    if (SMP::parameterize(sm, parameterizer, bhd, uvmap) != SMP::OK)
        return false;
    // Only resized once CGAL has succeeded, so out is left as it was on every false return.
    out.resize(mesh.m_vertices.size());
    for (const SmVertex v : sm.vertices())
        out[v.idx()] = {uvmap[v].x(), uvmap[v].y()};
    return true;
}

// ================================================================ global parameterisation

TEST(MeshParameterize, SquareMapsOntoTheUnitSquareWithCentreInTheMiddle)
{
    // The height of 7 checks that the plane of the square does not have to pass through the
    // origin.
    QvMesh mesh = SquareWithCentre(7.0);
    QvMeshParameterize p(&mesh, 0);
    ASSERT_TRUE(p.Run());
    const std::vector<UV> uv = AllUV(p, 5);
    std::set<std::pair<long, long>> corners;
    // Two checks together: each corner must sit on whole numbers, and the set of rounded pairs
    // must hold all four corners of the unit square. Two vertices sharing a corner would leave the
    // set one entry short.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(uv[i].first, std::round(uv[i].first), 1e-12);
        EXPECT_NEAR(uv[i].second, std::round(uv[i].second), 1e-12);
        corners.emplace(std::lround(uv[i].first), std::lround(uv[i].second));
    }
    EXPECT_EQ(corners, (std::set<std::pair<long, long>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    // Neighbouring corners stay neighbours (a rotation or mirror at most).
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::fabs(uv[i].first - uv[(i + 1) % 4].first) + std::fabs(uv[i].second - uv[(i + 1) % 4].second),
                    1.0, 1e-12);
    // By symmetry all four neighbours weigh the same, so the centre is the plain mean of the
    // corners: (0 + 0 + 1 + 1) / 4 = 0.5 in each coordinate.
    EXPECT_NEAR(uv[4].first, 0.5, 1e-12);
    EXPECT_NEAR(uv[4].second, 0.5, 1e-12);
}

// Mode 1 lays the border on a circle by arc length. Four edges of length 2 make steps of 90
// degrees starting at angle 0, and the range [-1, 1] is then brought to [0, 1]: cos 0 = 1 becomes
// 1 and sin 0 = 0 becomes 0.5, giving (1, 0.5) for the first loop vertex.
TEST(MeshParameterize, CircleModePlacesFourEqualEdgesAtQuarterTurns)
{
    QvMesh mesh = SquareWithCentre();
    const std::vector<int> loop = LongestLoop(mesh);
    ASSERT_EQ(loop.size(), 4u);
    QvMeshParameterize p(&mesh, 1);
    ASSERT_TRUE(p.Run());
    const UV expected[4] = {{1, 0.5}, {0.5, 1}, {0, 0.5}, {0.5, 0}};
    for (int k = 0; k < 4; ++k)
    {
        // Starts outside the unit square, so a GetUV that writes nothing cannot pass by accident.
        double u = -1, v = -1;
        p.GetUV(loop[k], u, v);
        EXPECT_NEAR(u, expected[k].first, 1e-9) << k;
        EXPECT_NEAR(v, expected[k].second, 1e-9) << k;
    }
}

TEST(MeshParameterize, OfTwoEqualLoopsTheFirstIsPlacedAndTheOtherHeldAtTheOrigin)
{
    // A band of 8 around has two loops of 8; on the unit circle the raw values span
    // [-1, 1] both ways, so the origin normalises to (0.5, 0.5).
    QvMesh band = qvtest::MakeBand(8, 3);
    std::vector<std::vector<int>> loops;
    band.GetBoundaryLoops(loops);
    ASSERT_EQ(loops.size(), 2u);
    QvMeshParameterize p(&band, 1);
    ASSERT_TRUE(p.Run());
    // The second loop takes no part in the placement, and all of its vertices end up on the one
    // point the origin maps to.
    for (const int v : loops[1])
    {
        double u = -1, w = -1;
        p.GetUV(v, u, w);
        EXPECT_NEAR(u, 0.5, 1e-9);
        EXPECT_NEAR(w, 0.5, 1e-9);
    }
    // A vertex of the first loop must lie on the circle itself: radius 1 before the rescale is 0.5
    // after it, measured from the centre (0.5, 0.5).
    double u = -1, w = -1;
    p.GetUV(loops[0][0], u, w);
    EXPECT_NEAR(std::hypot(u - 0.5, w - 0.5), 0.5, 1e-9);
}

// Run and CreateParameterMesh have to agree in every row: a flat copy exists exactly when Run
// succeeded. Both are checked on the same object, so the second one sees the state the first one
// left.
TEST(MeshParameterize, RunAnswersFalseWhereNoSoundFlatCopyExists)
{
    struct Case
    {
        const char* name;
        std::function<QvMesh()> make;
        int mode;
        bool ok;
    };
    // The mode rows use a mesh that succeeds with modes 0 and 1, so only the mode can make them
    // fail. The last row is a triangle with three collinear corners, which has a border loop but
    // spans no plane. The strip has no inner vertex and so nothing to solve for, which still
    // counts as success.
    const Case cases[] = {
        {"square, mode 0", [] { return SquareWithCentre(); }, 0, true},
        {"square, mode 1", [] { return SquareWithCentre(); }, 1, true},
        {"every vertex on the border", [] { return qvtest::MakeTwoTriangleStrip(); }, 0, true},
        {"closed mesh", [] { return qvtest::MakeCube(); }, 0, false},
        {"closed mesh, mode 1", [] { return qvtest::MakeSphere(1); }, 1, false},
        {"mode 2", [] { return SquareWithCentre(); }, 2, false},
        {"mode -1", [] { return SquareWithCentre(); }, -1, false},
        {"empty mesh", [] { return QvMesh(); }, 0, false},
        {"border not a number", [] { return DiscWithBrokenBorder(); }, 0, false},
        {"border on a line", [] { return MeshOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}); }, 0, false},
    };
    for (const Case& c : cases)
    {
        QvMesh mesh = c.make();
        QvMeshParameterize p(&mesh, c.mode);
        EXPECT_EQ(p.Run(), c.ok) << c.name;
        EXPECT_EQ(p.CreateParameterMesh() != nullptr, c.ok) << c.name;
    }
}

// Runs the stages of Run by hand so that the system can be spoiled between building and solving.
// The solver must report the bad entry, keep the border positions set by MapBoundary, and leave no
// flat copy to fetch.
TEST(MeshParameterize, FailedSolveLeavesThePairsAndReportsIt)
{
    for (const int mode : {0, 1})
    {
        QvMesh mesh = qvtest::MakeDisc(2);
        QvMeshParameterize p(&mesh, mode);
        ASSERT_TRUE(p.MapBoundary());
        p.BuildSystem();
        const int n = static_cast<int>(mesh.m_vertices.size());
        // Taken after the border is placed and before the solve, so the later comparison shows
        // whether a failed solve wrote partial results.
        const std::vector<UV> placed = AllUV(p, n);
        p.m_triplets.emplace_back(n, 0, 1.0); // outside the system
        EXPECT_FALSE(p.Solve());
        EXPECT_EQ(AllUV(p, n), placed);
        EXPECT_FALSE(p.CreateParameterMesh());
    }
    QvMesh mesh = qvtest::MakeDisc(2);
    QvMeshLocalParameterize local(&mesh);
    ASSERT_TRUE(local.MapBoundary());
    local.BuildSystem();
    // The local variant gets the bad index as a column instead of a row. Valid indices end at the
    // vertex count minus 1, so this one is the first past the end.
    local.m_triplets.emplace_back(0, static_cast<int>(mesh.m_vertices.size()), 1.0);
    EXPECT_FALSE(local.Solve());
}

// The one rescale both parameterisations use: the counted values set the extent, every
// value moves by it, and an extent that is flat or not made of numbers leaves them alone.
TEST(MeshParameterize, RescaleToUnitTakesTheCountedExtentAndRefusesFlatOrNonNumbers)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // One flag per value: the fourth value is moved with the others but does not help set the
    // extent.
    const std::vector<char> firstThree{1, 1, 1, 0};
    struct Case
    {
        std::vector<double> values;
        const std::vector<char>* counted;
        bool usable;
        std::vector<double> after;
    };
    // In the second row the counted values 2, 4, 3 give a minimum of 2 and an extent of 2, so the
    // uncounted 8 becomes (8 - 2) / 2 = 3, outside [0, 1] on purpose. A value that is not a number
    // does no harm when uncounted, but spoils the whole row when counted, whether it comes first
    // or later.
    const Case cases[] = {
        {{2.0, 4.0, 3.0}, nullptr, true, {0.0, 1.0, 0.5}},
        {{2.0, 4.0, 3.0, 8.0}, &firstThree, true, {0.0, 1.0, 0.5, 3.0}},
        {{2.0, 4.0, 3.0, nan}, &firstThree, true, {0.0, 1.0, 0.5, nan}},
        {{5.0, 5.0, 5.0}, nullptr, false, {5.0, 5.0, 5.0}},
        {{1.0, nan, 3.0}, nullptr, false, {1.0, nan, 3.0}},
        {{nan, 1.0, 3.0}, nullptr, false, {nan, 1.0, 3.0}},
        {{1.0, inf, 3.0}, nullptr, false, {1.0, inf, 3.0}},
        {{}, nullptr, false, {}},
    };
    for (const Case& c : cases)
    {
        // The query and the rescale must decide alike: where the query says false, the expected
        // values equal the input.
        EXPECT_EQ(QvHasUnitExtent(c.values, c.counted), c.usable);
        std::vector<double> values = c.values;
        QvRescaleToUnit(values, c.counted);
        ASSERT_EQ(values.size(), c.after.size());
        // NaN never compares equal, not even to itself, so those positions need their own check.
        for (std::size_t i = 0; i < values.size(); ++i)
            if (std::isnan(c.after[i]))
                EXPECT_TRUE(std::isnan(values[i]));
            else
                EXPECT_DOUBLE_EQ(values[i], c.after[i]) << i;
    }
}

// With all four vertices on the border there are no unknowns. The iterative solver must treat that
// as solved and not disturb the values, which is why the comparison is exact and not within a
// tolerance.
TEST(MeshParameterize, BiconjugateGradientLeavesAnAllBorderMeshAlone)
{
    QvMesh mesh = qvtest::MakeTwoTriangleStrip();
    QvMeshParameterize p(&mesh, 0);
    ASSERT_TRUE(p.Run());
    const std::vector<UV> before = AllUV(p, 4);
    EXPECT_TRUE(p.SolveBcg());
    EXPECT_EQ(AllUV(p, 4), before);
}

// Solves the same mesh with both solvers and compares every vertex, border included.
TEST(MeshParameterize, BiconjugateGradientReachesTheDirectSolution)
{
    QvMesh mesh = qvtest::MakeCrownCap(6, 16);
    QvMeshParameterize direct(&mesh, 0);
    ASSERT_TRUE(direct.Run());

    QvMeshParameterize iterative(&mesh, 0);
    // Run is replaced by its separate stages in order: border, system, solve, rescale. Normalize
    // is needed at the end because the direct result it is compared with is already scaled to the
    // unit square.
    ASSERT_TRUE(iterative.MapBoundary());
    iterative.BuildSystem();
    EXPECT_TRUE(iterative.SolveBcg());
    iterative.Normalize();
    const int n = static_cast<int>(mesh.m_vertices.size());
    const std::vector<UV> a = AllUV(direct, n), b = AllUV(iterative, n);
    // An iterative solver only approaches the solution, hence a much wider tolerance than in the
    // tests of the direct one.
    for (int i = 0; i < n; ++i)
    {
        EXPECT_NEAR(a[i].first, b[i].first, 1e-4) << i;
        EXPECT_NEAR(a[i].second, b[i].second, 1e-4) << i;
    }
}

TEST(MeshParameterize, FlatCopyKeepsTheNumberingAndLiesInTheUnitSquare)
{
    QvMesh mesh = qvtest::MakeCrownCap(8, 24);
    QvMeshParameterize p(&mesh, 0);
    ASSERT_TRUE(p.Run());
    const std::unique_ptr<QvMesh> flat = p.CreateParameterMesh();
    ASSERT_TRUE(flat);
    EXPECT_TRUE(qvtest::MeshInvariantsHold(*flat));
    ASSERT_EQ(flat->m_vertices.size(), mesh.m_vertices.size());
    ASSERT_EQ(flat->m_edges.size(), mesh.m_edges.size());
    ASSERT_EQ(flat->m_faces.size(), mesh.m_faces.size());
    // Corner by corner, so the order within a face counts as well. Callers can then carry a
    // vertex, edge or face index from one mesh to the other without a table.
    for (std::size_t f = 0; f < mesh.m_faces.size(); ++f)
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(flat->m_faces[f].m_vertices[c], mesh.m_faces[f].m_vertices[c]);
            EXPECT_EQ(flat->m_faces[f].m_edges[c], mesh.m_faces[f].m_edges[c]);
        }
    for (std::size_t e = 0; e < mesh.m_edges.size(); ++e)
        EXPECT_EQ(std::vector<int>(flat->m_edges[e].m_vertices, flat->m_edges[e].m_vertices + 2),
                  std::vector<int>(mesh.m_edges[e].m_vertices, mesh.m_edges[e].m_vertices + 2));
    // The minimum starts at 1 and the maximum at 0, the wrong ends, so the checks below pass only
    // if some vertex really reaches each side of the square and none lies beyond it.
    double umin = 1, umax = 0, vmin = 1, vmax = 0;
    for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i)
    {
        double u = -1, v = -1;
        p.GetUV(static_cast<int>(i), u, v);
        // Exact equality: the flat copy must hold the very numbers GetUV returns, not recomputed
        // ones.
        EXPECT_EQ(flat->m_vertices[i].m_point[0], u);
        EXPECT_EQ(flat->m_vertices[i].m_point[1], v);
        EXPECT_EQ(flat->m_vertices[i].m_point[2], 0.0);
        umin = std::min(umin, u), umax = std::max(umax, u), vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    }
    EXPECT_DOUBLE_EQ(umin, 0.0);
    EXPECT_DOUBLE_EQ(umax, 1.0);
    EXPECT_DOUBLE_EQ(vmin, 0.0);
    EXPECT_DOUBLE_EQ(vmax, 1.0);
}

// Uniform scaling changes neither angles nor length ratios, so the same flat result is expected
// from a mesh a thousand times smaller or larger. Fixed tolerances inside the parameterisation
// that depend on the size of the model would show up here.
TEST(MeshParameterize, CrownCapFlattensWithoutFoldsAndAgreesWithCgalMeanValue)
{
    for (const auto& [rings, around] : {std::pair{12, 32}, std::pair{20, 60}})
    {
        QvMesh mesh = qvtest::MakeCrownCap(rings, around);
        for (const double scale : {1e-3, 1.0, 1e3})
        {
            QvMesh scaled = mesh;
            for (QvVertex& v : scaled.m_vertices)
                v.m_point = v.m_point * scale;
            QvMeshParameterize p(&scaled, 0);
            ASSERT_TRUE(p.Run());
            const std::unique_ptr<QvMesh> flat = p.CreateParameterMesh();
            ASSERT_TRUE(flat);
            const std::vector<double> areas = FlatAreas(*flat);
            // The border may be laid out in either direction, so the first face decides which sign
            // is the right one. A face of zero area fails in both cases, as both comparisons are
            // strict.
            const bool positive = areas.front() > 0;
            for (std::size_t f = 0; f < areas.size(); ++f)
                EXPECT_TRUE(positive ? areas[f] > 0 : areas[f] < 0) << "face " << f << " folds, scale " << scale;

            const int n = static_cast<int>(scaled.m_vertices.size());
            const std::vector<UV> ours = AllUV(p, n);
            std::vector<UV> cgal;
            ASSERT_TRUE(CgalMeanValue(scaled, ours, cgal));
            // Border vertices are left out because CGAL was given our own values for them; they
            // agree by construction and would prove nothing.
            double worst = 0.0;
            for (int i = 0; i < n; ++i)
                if (!scaled.IsBoundaryVertex(i))
                    worst = std::max({worst, std::fabs(ours[i].first - cgal[i].first),
                                      std::fabs(ours[i].second - cgal[i].second)});
            EXPECT_LT(worst, 1e-8) << rings << " x " << around << ", scale " << scale;
        }
    }
}

TEST(MeshParameterize, SelfCrossingBorderIsStraightenedAlongItsHull)
{
    // The square A B C D with two points between C and D that double back across the
    // middle: C-P and Q-D cross at (2, 2). P and Q are not hull corners, so the run
    // C P Q D is laid along C-D by its own arc length.
    const QvPoint a(0, 0, 0), b(4, 0, 0), c(4, 4, 0), pp(1, 1, 0), q(3, 1, 0), d(0, 4, 0);
    // The first three lengths are sqrt(18) = 4.243, 2 and 4.243, in total 10.485. Laid along C-D,
    // which is 4 long, the run becomes pieces of about 1.619, 0.763 and 1.619, which add up to 4
    // again.
    std::vector<QvPoint> placed;
    ASSERT_TRUE(QvPlaceLoopByProjection({a, b, c, pp, q, d}, placed));
    ASSERT_EQ(placed.size(), 6u);
    // Closing adds the edge from the last point back to the first, so a crossing with that edge is
    // found too.
    QvPolyline closed(placed);
    closed.Close();
    EXPECT_FALSE(closed.IsSelfIntersecting());
    const double cp = c.Distance(pp), pq = pp.Distance(q), qd = q.Distance(d);
    const double total = cp + pq + qd;
    EXPECT_NEAR(placed[2].Distance(placed[3]), 4.0 * cp / total, 1e-12);
    EXPECT_NEAR(placed[3].Distance(placed[4]), 4.0 * pq / total, 1e-12);
    EXPECT_NEAR(placed[4].Distance(placed[5]), 4.0 * qd / total, 1e-12);
    // Hull corners keep their places (up to the turn into the XY plane).
    EXPECT_NEAR(placed[0].Distance(placed[2]), a.Distance(c), 1e-12);
    EXPECT_NEAR(placed[1].Distance(placed[5]), b.Distance(d), 1e-12);

    // A plain convex loop keeps its projection.
    const std::vector<QvPoint> square = {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}};
    // Reuses the vector filled by the first call, so the old six points must be replaced and not
    // added to.
    ASSERT_TRUE(QvPlaceLoopByProjection(square, placed));
    for (std::size_t k = 1; k < 4; ++k)
        EXPECT_NEAR(placed[k].Distance(placed[k - 1]), 1.0, 1e-12);
    // Two points span no plane and enclose nothing, so there is no placement.
    EXPECT_FALSE(QvPlaceLoopByProjection({{0, 0, 0}, {1, 0, 0}}, placed));
}

// ================================================================ local parameterisation

class LocalParameterize : public ::testing::Test
{
protected:
    // Must stay declared before m_equator: members are initialised in the order of declaration,
    // and the equator is read from the finished crown.
    QvMesh m_crown = qvtest::MakeCrown(3);
    std::vector<int> m_equator = EquatorLoop(m_crown);

    // Picks a seed well clear of the equator: the first vertex above 1 or below -1 in z. Returns
    // -1 if there is none.
    int VertexWithZ(bool above) const
    {
        for (const QvVertex& v : m_crown.m_vertices)
            if (above ? v.m_point[2] > 1.0 : v.m_point[2] < -1.0)
                return v.m_index;
        return -1;
    }
};

// The equator cuts the crown into two halves, and the seed alone says which one becomes the patch.
// Both halves are tried, and the classes of vertices, faces and edges are derived afresh from the
// z coordinate to compare with.
TEST_F(LocalParameterize, SeedPicksTheRegionAndTheRestIsLeftOut)
{
    ASSERT_EQ(m_equator.size(), 32u);
    for (const bool above : {true, false})
    {
        QvMeshLocalParameterize p(&m_crown, m_equator, VertexWithZ(above));
        ASSERT_TRUE(p.Run());
        const std::unique_ptr<QvMesh> flat = p.CreateParameterMesh();
        ASSERT_TRUE(flat);
        for (const QvVertex& v : m_crown.m_vertices)
        {
            const double z = v.m_point[2];
            const bool onLoop = std::fabs(z) < 1e-12;
            const bool inside = !onLoop && (z > 0) == above;
            // Vertices on the loop are border whichever half was chosen; the others are inside
            // only on the seed's side.
            const std::uint32_t expected = onLoop ? kQvPatchBorder : (inside ? kQvPatchInside : kQvPatchOutside);
            EXPECT_EQ(p.m_vertexClasses[v.m_index], expected);
            const QvPoint& q = flat->m_vertices[v.m_index].m_point;
            // Outside vertices stay in the flat copy so that the numbering matches the crown, but
            // are parked at (-1, -1, -1), which no patch vertex can have since those lie at z = 0.
            if (expected == kQvPatchOutside)
                EXPECT_EQ(q, QvPoint(-1, -1, -1));
            else
            {
                EXPECT_EQ(q[2], 0.0);
                EXPECT_GE(q[0], 0.0);
                EXPECT_LE(q[0], 1.0);
            }
        }
        for (const QvFace& f : m_crown.m_faces)
        {
            // The sum of the three heights tells the side even for faces touching the equator: two
            // corners at 0 leave the sign to the third.
            double z = 0;
            for (const int v : f.m_vertices)
                z += m_crown.m_vertices[v].m_point[2];
            EXPECT_EQ(p.m_faceClasses[f.m_index], (z > 0) == above ? kQvPatchInside : kQvPatchOutside);
        }
        for (const QvEdge& e : m_crown.m_edges)
        {
            const double za = m_crown.m_vertices[e.m_vertices[0]].m_point[2];
            const double zb = m_crown.m_vertices[e.m_vertices[1]].m_point[2];
            // An edge with just one end on the equator is not a loop edge; its other end decides
            // the side through the sum.
            const bool loopEdge = std::fabs(za) < 1e-12 && std::fabs(zb) < 1e-12;
            const bool inside = (za + zb > 0) == above;
            EXPECT_EQ(p.m_edgeClasses[e.m_index],
                      loopEdge ? kQvPatchBorder : (inside ? kQvPatchInside : kQvPatchOutside));
        }
        // The patch lies flat without folds.
        std::vector<double> areas = FlatAreas(*flat);
        // Faces of the patch are counted by orientation, and one of the two counts has to stay at
        // zero. A face without area is counted as negative. Faces outside the patch are skipped,
        // since their parked corners have no meaningful area.
        int positive = 0, negative = 0;
        for (const QvFace& f : flat->m_faces)
            if (p.m_faceClasses[f.m_index] == kQvPatchInside)
                (areas[f.m_index] > 0 ? positive : negative) += 1;
        EXPECT_TRUE(positive == 0 || negative == 0) << positive << " / " << negative;
    }
}

// A seed on the loop touches faces of both halves, so it does not settle the side by itself. The
// rule checked here is that regions are tried in face order, and the first one that reaches the
// seed is taken.
TEST_F(LocalParameterize, SeedOnTheLoopTakesTheFirstRegionInFaceOrder)
{
    const int seed = m_equator.front();
    // The edges the fill may not cross, one per pair of neighbours on the equator. The modulo adds
    // the edge from the last vertex back to the first; without it the fill would leak through the
    // gap into the other half.
    std::vector<int> barrier;
    for (std::size_t k = 0; k < m_equator.size(); ++k)
        barrier.push_back(m_crown.FindEdge(m_equator[k], m_equator[(k + 1) % m_equator.size()]));
    std::vector<int> faces;
    ASSERT_TRUE(QvMeshLocalParameterize::FindRegionFaces(&m_crown, barrier, seed, faces));
    // Face 0 lies in one half; the fill from it reaches the seed on the loop.
    double z0 = 0;
    for (const int v : m_crown.m_faces[0].m_vertices)
        z0 += m_crown.m_vertices[v].m_point[2];
    EXPECT_EQ(faces.front(), 0);
    // The halves are mirror images, so a fill that stops at the barrier collects exactly half of
    // the faces. A leak would give all of them.
    EXPECT_EQ(faces.size(), m_crown.m_faces.size() / 2);
    for (const int f : faces)
    {
        double z = 0;
        for (const int v : m_crown.m_faces[f].m_vertices)
            z += m_crown.m_vertices[v].m_point[2];
        EXPECT_EQ(z > 0, z0 > 0);
    }
    // The classes are read without calling Run, so they have to be set by the constructor already.
    QvMeshLocalParameterize p(&m_crown, m_equator, seed);
    EXPECT_EQ(p.m_faceClasses[0], kQvPatchInside);
}

TEST_F(LocalParameterize, SeedWithoutFacesLeavesOnlyTheLoop)
{
    QvMesh mesh = m_crown;
    // A vertex with no edges and no faces, so no region can reach it.
    const int lone = mesh.AddVertex(QvPoint(50, 50, 50));
    std::vector<int> faces;
    EXPECT_FALSE(QvMeshLocalParameterize::FindRegionFaces(&mesh, {}, lone, faces));
    EXPECT_TRUE(faces.empty());

    QvMeshLocalParameterize p(&mesh, m_equator, lone);
    // Succeeds although the patch has no faces: the loop alone can still be placed. Everything off
    // the loop counts as outside and is parked.
    ASSERT_TRUE(p.Run());
    const std::unique_ptr<QvMesh> flat = p.CreateParameterMesh();
    ASSERT_TRUE(flat);
    const std::set<int> loop(m_equator.begin(), m_equator.end());
    for (const QvVertex& v : flat->m_vertices)
    {
        if (loop.count(v.m_index))
            EXPECT_EQ(v.m_point[2], 0.0);
        else
            EXPECT_EQ(v.m_point, QvPoint(-1, -1, -1));
    }
    EXPECT_EQ(std::count(p.m_faceClasses.begin(), p.m_faceClasses.end(), kQvPatchInside), 0);
}

TEST_F(LocalParameterize, PatchAloneSetsTheUnitSquare)
{
    // Moves the crown away from the origin, so an unscaled or wrongly included position would land
    // far from [0, 1].
    QvMesh moved = m_crown;
    for (QvVertex& v : moved.m_vertices)
        v.m_point = v.m_point + QvVector(500, -300, 80);
    // Vertex 0 is outside the patch; the bounds must not come from it.
    QvMeshLocalParameterize p(&moved, m_equator, VertexWithZ(false));
    ASSERT_TRUE(p.Run());
    double umin = 9, umax = -9, vmin = 9, vmax = -9;
    for (const QvVertex& v : moved.m_vertices)
    {
        // Outside vertices carry no usable pair and would distort the bounds measured here.
        if (p.m_vertexClasses[v.m_index] == kQvPatchOutside)
            continue;
        double u = 0, w = 0;
        p.GetUV(v.m_index, u, w);
        umin = std::min(umin, u), umax = std::max(umax, u), vmin = std::min(vmin, w), vmax = std::max(vmax, w);
    }
    EXPECT_NEAR(umin, 0.0, 1e-12);
    EXPECT_NEAR(umax, 1.0, 1e-12);
    EXPECT_NEAR(vmin, 0.0, 1e-12);
    EXPECT_NEAR(vmax, 1.0, 1e-12);
}

TEST_F(LocalParameterize, WholeMeshSolvesShorterLoopsAsInnerVertices)
{
    // A disc with its centre fan removed: an outer loop of 18 and an inner one of 6.
    QvMesh mesh = qvtest::MakeDisc(3);
    // Counts down, so that if a removal closes the gap in the face list, only faces already looked
    // at change their index.
    for (int f = static_cast<int>(mesh.m_faces.size()) - 1; f >= 0; --f)
    {
        const auto& c = mesh.m_faces[f].m_vertices;
        // Vertex 0 is the centre of the disc; every face that uses it belongs to the fan.
        if (c[0] == 0 || c[1] == 0 || c[2] == 0)
        {
            ASSERT_TRUE(mesh.RemoveFace(f, true));
        }
    }
    std::vector<std::vector<int>> loops;
    mesh.GetBoundaryLoops(loops);
    ASSERT_EQ(loops.size(), 2u);
    // Refers into loops and is used to the end of the test, so loops must not be changed after
    // this.
    const std::vector<int>& inner = loops[0].size() < loops[1].size() ? loops[0] : loops[1];

    QvMeshLocalParameterize p(&mesh);
    ASSERT_TRUE(p.Run());
    for (const int v : inner)
    {
        // Without a given loop only the longest one is fixed. The shorter one is classed as inside
        // and solved for like any inner vertex.
        EXPECT_EQ(p.m_vertexClasses[v], kQvPatchInside);
        // Each inner-loop vertex is the weighted mean of its neighbours.
        double u = 0, w = 0, su = 0, sw = 0;
        p.GetUV(v, u, w);
        // m_weights[v] runs parallel to the vertex's own edge list: entry k belongs to the
        // neighbour across edge k. Shifting and scaling all values keeps such a mean intact when
        // the weights add up to 1, so the check can be made on the final pairs.
        const auto& incident = mesh.m_vertices[v].m_edges;
        for (std::size_t k = 0; k < incident.size(); ++k)
        {
            double nu = 0, nw = 0;
            p.GetUV(mesh.m_edges[incident[k]].GetOtherVertex(v), nu, nw);
            su += p.m_weights[v][k] * nu;
            sw += p.m_weights[v][k] * nw;
        }
        EXPECT_NEAR(u, su, 1e-12);
        EXPECT_NEAR(w, sw, 1e-12);
    }
}

// With a single border loop there is nothing to leave out, and both classes should build the same
// system from the same border placement.
TEST_F(LocalParameterize, WholeMeshOfOneLoopEqualsTheGlobalParameterisation)
{
    QvMesh mesh = qvtest::MakeCrownCap(10, 30);
    QvMeshParameterize global(&mesh, 0);
    QvMeshLocalParameterize local(&mesh);
    ASSERT_TRUE(global.Run());
    ASSERT_TRUE(local.Run());
    for (const QvVertex& v : mesh.m_vertices)
    {
        // The two sides start from different values, so they cannot match if neither call writes
        // anything.
        double gu = 0, gv = 0, lu = 1, lv = 1;
        global.GetUV(v.m_index, gu, gv);
        local.GetUV(v.m_index, lu, lv);
        EXPECT_NEAR(gu, lu, 1e-12);
        EXPECT_NEAR(gv, lv, 1e-12);
    }
}

TEST_F(LocalParameterize, FailuresAnswerFalse)
{
    // A cube has no border, so there is no loop to place and no flat copy afterwards.
    QvMesh cube = qvtest::MakeCube();
    QvMeshLocalParameterize closed(&cube);
    EXPECT_FALSE(closed.Run());
    EXPECT_FALSE(closed.CreateParameterMesh());

    // Two vertices make no loop that encloses an area, even though both are valid.
    QvMeshLocalParameterize shortLoop(&m_crown, {m_equator[0], m_equator[1]}, VertexWithZ(true));
    EXPECT_FALSE(shortLoop.Run());

    std::vector<int> bad = m_equator;
    // Lies past the last vertex; the loop must be refused and not used to index the mesh.
    bad[3] = static_cast<int>(m_crown.m_vertices.size()) + 5;
    QvMeshLocalParameterize outOfRange(&m_crown, bad, VertexWithZ(true));
    EXPECT_FALSE(outOfRange.Run());

    QvMesh broken = DiscWithBrokenBorder();
    QvMeshLocalParameterize whole(&broken);
    EXPECT_FALSE(whole.Run());
    EXPECT_FALSE(whole.CreateParameterMesh());
}

TEST(LocalParameterizeDump, WritesRowsWithTwoSpacesAfterEachValue)
{
    // A temporary folder of its own, removed again: the dump's name is fixed.
    std::string folder = (std::filesystem::temp_directory_path() / "rivela-dump-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, which is why folder is not
    // const and is passed through data().
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const char* before = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may no longer be good after setenv.
    const std::string saved = before ? before : "";
    // On POSIX temp_directory_path reads TMPDIR on each call, so from here on the dump path leads
    // into the new folder.
    ASSERT_EQ(setenv("TMPDIR", folder.c_str(), 1), 0);
    // A destructor does the clean-up because a failing ASSERT leaves the test early and would skip
    // code at its end. The flag had keeps apart a variable that was not set and one that was set
    // to an empty text.
    struct Restore {
        std::string folder, saved;
        bool had;
        ~Restore()
        {
            if (had)
                setenv("TMPDIR", saved.c_str(), 1);
            else
                unsetenv("TMPDIR");
            // With an error code remove_all reports trouble instead of throwing, which would end
            // the program from a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } restore{folder, saved, before != nullptr};
    // Asserted before anything is written, so the dump cannot land outside the test's own folder.
    ASSERT_EQ(QvMeshLocalParameterize::DumpTablePath(), (std::filesystem::path(folder) / "t.txt").string());
    QvMeshLocalParameterize::DumpTable({{1, 2}, {3}});
    std::ifstream in(QvMeshLocalParameterize::DumpTablePath());
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1  2  \n3  \n");
    // A second dump must replace the first one: appending would leave the two old rows in front.
    QvMeshLocalParameterize::DumpTable({{0.5}});
    std::ifstream again(QvMeshLocalParameterize::DumpTablePath());
    std::stringstream replaced;
    replaced << again.rdbuf();
    EXPECT_EQ(replaced.str(), "0.5  \n");
}

// ================================================================ the cache

class ParameterizeMgr : public ::testing::Test
{
protected:
    // The cache is one object for the whole process and is asked by mesh address. The meshes here
    // are locals of each test, so a left-over entry could answer for a later mesh at the same
    // address. Clearing on both sides keeps the tests independent of their order.
    void SetUp() override { QvParameterizeMgr::Instance()->RemoveAll(); }
    void TearDown() override { QvParameterizeMgr::Instance()->RemoveAll(); }
};

TEST_F(ParameterizeMgr, HoldsOneFlatCopyPerMeshUntilRemoved)
{
    QvParameterizeMgr* cache = QvParameterizeMgr::Instance();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache, QvParameterizeMgr::Instance());
    QvMesh mesh = qvtest::MakeCrownCap(6, 16);
    // An unknown mesh is no error: lookups answer with null and a length of 0, and removal does
    // nothing.
    EXPECT_EQ(cache->FindFlatMesh(&mesh), nullptr);
    EXPECT_EQ(cache->GetMeanEdgeLength(&mesh), 0.0);
    cache->RemoveMesh(&mesh); // nothing to remove

    cache->AddMesh(&mesh);
    QvMesh* flat = cache->FindFlatMesh(&mesh);
    ASSERT_NE(flat, nullptr);
    QvMeshParameterize p(&mesh, 0);
    ASSERT_TRUE(p.Run());
    // The cached copy must match a fresh mode 0 run exactly, which also fixes the mode that
    // AddMesh uses.
    for (const QvVertex& v : mesh.m_vertices)
    {
        double u = 0, w = 0;
        p.GetUV(v.m_index, u, w);
        EXPECT_EQ(flat->m_vertices[v.m_index].m_point, QvPoint(u, w, 0));
    }
    // The mean is taken over the edges of the original mesh in space, not over those of the flat
    // copy.
    double sum = 0;
    for (const QvEdge& e : mesh.m_edges)
        sum += mesh.m_vertices[e.m_vertices[0]].m_point.Distance(mesh.m_vertices[e.m_vertices[1]].m_point);
    EXPECT_DOUBLE_EQ(cache->GetMeanEdgeLength(&mesh), sum / mesh.m_edges.size());

    // A second add of either kind changes nothing.
    cache->AddMesh(&mesh);
    cache->AddLocalMesh(&mesh, LongestLoop(mesh), 0);
    // Comparing the pointers shows that the entry was neither rebuilt nor replaced, so a caller
    // holding flat can go on using it after repeated adds.
    EXPECT_EQ(cache->FindFlatMesh(&mesh), flat);

    cache->RemoveMesh(&mesh);
    EXPECT_EQ(cache->FindFlatMesh(&mesh), nullptr);
    EXPECT_EQ(cache->GetMeanEdgeLength(&mesh), 0.0);

    // The local kind first: the global one does not replace it.
    QvMesh crown = qvtest::MakeCrown(2);
    const std::vector<int> equator = EquatorLoop(crown);
    // The loop does not stop at the first hit, so the seed ends as the last vertex above 1. Any
    // vertex of the upper half would serve.
    int seed = -1;
    for (const QvVertex& v : crown.m_vertices)
        if (v.m_point[2] > 1.0)
            seed = v.m_index;
    cache->AddLocalMesh(&crown, equator, seed);
    QvMesh* local = cache->FindFlatMesh(&crown);
    ASSERT_NE(local, nullptr);
    // A parked vertex occurs only in a local flattening that leaves part of the mesh out. Finding
    // one proves that the entry is of the local kind.
    EXPECT_TRUE(std::any_of(local->m_vertices.begin(), local->m_vertices.end(),
                            [](const QvVertex& v) { return v.m_point == QvPoint(-1, -1, -1); }));
    cache->AddMesh(&crown);
    EXPECT_EQ(cache->FindFlatMesh(&crown), local);
}

TEST_F(ParameterizeMgr, MeshWhoseFlatteningFailsGetsNoEntry)
{
    QvParameterizeMgr* cache = QvParameterizeMgr::Instance();
    QvMesh closed = qvtest::MakeCube();
    QvMesh broken = DiscWithBrokenBorder();
    cache->AddMesh(&closed);
    cache->AddMesh(&broken);
    // The local route has to fail too, since its loop runs through the broken vertex.
    cache->AddLocalMesh(&broken, LongestLoop(broken), 0);
    EXPECT_EQ(cache->FindFlatMesh(&closed), nullptr);
    EXPECT_EQ(cache->FindFlatMesh(&broken), nullptr);
    EXPECT_EQ(cache->GetMeanEdgeLength(&broken), 0.0);
    // Null is accepted without effect, and looking it up finds nothing.
    cache->AddMesh(nullptr);
    EXPECT_EQ(cache->FindFlatMesh(nullptr), nullptr);
}

TEST_F(ParameterizeMgr, ThreadsAddAndLookUpTogether)
{
    QvParameterizeMgr* cache = QvParameterizeMgr::Instance();
    constexpr int kThreads = 8;
    std::vector<QvMesh> meshes;
    // All meshes are built before any thread starts. Growing the vector later would move them and
    // change the addresses the cache knows them by. Rings run from 4 to 6 and the count around
    // from 12 to 26, so the threads take different times.
    for (int i = 0; i < kThreads; ++i)
        meshes.push_back(qvtest::MakeCrownCap(4 + i % 3, 12 + 2 * i));

    // Different meshes at once, half of them twice from two threads.
    std::atomic<int> go{0};
    std::vector<std::thread> threads;
    // Sixteen threads for eight meshes: mesh m is handled by threads m and m + 8. Both numbers are
    // even or both odd, so the two threads race with the same kind of add, for example 0 and 8
    // with AddMesh on mesh 0, and 1 and 9 with AddLocalMesh on mesh 1.
    for (int t = 0; t < 2 * kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds every thread until all have been created; otherwise the early ones could
            // finish before the late ones start and nothing would overlap.
            while (go.load() == 0)
                std::this_thread::yield();
            QvMesh* mesh = &meshes[static_cast<std::size_t>(t % kThreads)];
            if (t % 2 == 0)
                cache->AddMesh(mesh);
            else
                cache->AddLocalMesh(mesh, LongestLoop(*mesh), 0);
        });
    // Releases all waiting threads at once.
    go = 1;
    for (std::thread& th : threads)
        th.join();

    // Lookups from many threads at once, with no writer.
    std::atomic<int> found{0};
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Each of the eight threads looks up all eight meshes and counts the ones with a copy
            // and a positive length, so the full count is 64. The counter is atomic because all
            // threads add to it.
            for (QvMesh& mesh : meshes)
                if (cache->FindFlatMesh(&mesh) && cache->GetMeanEdgeLength(&mesh) > 0)
                    ++found;
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(found.load(), kThreads * kThreads);
    for (QvMesh& mesh : meshes)
    {
        const QvMesh* flat = cache->FindFlatMesh(&mesh);
        ASSERT_NE(flat, nullptr);
        EXPECT_EQ(flat->m_vertices.size(), mesh.m_vertices.size());
    }

    // Removal and insertion of different meshes at once.
    threads.clear();
    // Each thread works on a mesh of its own, so the outcome per mesh is fixed although the cache
    // is changed from all sides. All entries are removed, and only the even ones are added again.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            QvMesh* mesh = &meshes[static_cast<std::size_t>(t)];
            cache->RemoveMesh(mesh);
            if (t % 2 == 0)
                cache->AddMesh(mesh);
        });
    for (std::thread& th : threads)
        th.join();
    // Even meshes must be back and odd ones gone. A lost insert or a removal that hit the wrong
    // mesh would break the pattern.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(cache->FindFlatMesh(&meshes[static_cast<std::size_t>(t)]) != nullptr, t % 2 == 0) << t;
}

} // namespace
