// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/mesh/QvMesh.h"
#include "core/mesh/QvMeshSmoothCommand.h"
#include "core/mesh/tests/MeshTestUtil.h"
#include "testing/MeshFixtures.h"

namespace {

using meshtest::MeshOf;
using meshtest::Positions;

// These tests check the fairing solves of QvMeshSmoothCommand, which move a set of free vertices
// to the solution of a linear system of order one, two or three while the rest of the mesh
// supplies fixed positions. Fixtures are built, usually displaced by a seeded jitter, and then
// solved through one dispatcher that selects the order. Results are compared with a dense
// reference solution, with a known plane or with hand-computed values. Because a successful solve
// overwrites vertex positions, reference results and position snapshots have to be taken
// beforehand. Refused or failed solves are compared with such snapshots.
void ExpectUnchanged(const QvMesh& mesh, const std::vector<QvPoint>& before)
{
    // A fatal assertion leaves only this helper, so the calling test carries on; here it stops the
    // loop from indexing past the shorter list.
    ASSERT_EQ(mesh.m_vertices.size(), before.size());
    for (std::size_t v = 0; v < before.size(); ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(mesh.m_vertices[v].m_point[k], before[v][k]) << "vertex " << v;
}

// Vertices of the disc fixture within `rings` rings of the centre.
std::set<int> DiscInside(const QvMesh& disc, int rings)
{
    std::set<int> inside;
    // The distance is three-dimensional and uses current positions, so the result depends on
    // whether the set is taken before or after vertices are moved. With rings = 3 the limit is
    // 3.5: a vertex at distance 3 is in, one at 4 is out.
    for (int v = 0; v < static_cast<int>(disc.m_vertices.size()); ++v)
        if (disc.m_vertices[v].m_point.Distance(QvPoint()) < rings + 0.5)
            inside.insert(v);
    return inside;
}

// Moves the given vertices by a deterministic jitter (xy within +-xy, z within +-z).
void Jitter(QvMesh& mesh, const std::set<int>& vertices, double xy, double z, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // A set iterates in ascending order, so the same seed and set hand the same draws to the same
    // vertices on every run of a build.
    for (const int v : vertices)
    {
        QvPoint& p = mesh.m_vertices[v].m_point;
        p = QvPoint(p[0] + xy * unit(rng), p[1] + xy * unit(rng), p[2] + z * unit(rng));
    }
}

// Lets the tests loop over the order as a number. Every value other than 1 and 2 selects the third
// order, and the result is the command's own success flag.
bool Fair(QvMeshSmoothCommand& command, int order, const std::set<int>& freeVertices, const std::set<int>& held,
          int kind)
{
    switch (order)
    {
    case 1:
        return command.FairLaplacian(freeVertices, held, kind);
    case 2:
        return command.FairBiLaplacian(freeVertices, held, kind);
    default:
        return command.FairTriLaplacian(freeVertices, held, kind);
    }
}

// The same system from the dense operator C = I - (I - W)^order: row v reads
// x_v - sum_u C(v, u) x_u = 0, with u on the right-hand side when it is held or not free.
Eigen::MatrixXd DenseFair(const QvMesh& mesh, const std::set<int>& freeVertices, const std::set<int>& held, int kind,
                          int order)
{
    const int n = static_cast<int>(mesh.m_vertices.size());
    Eigen::MatrixXd w = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
    {
        std::vector<int> ring;
        mesh.GetNeighborVertices(i, ring);
        double sum = 0.0;
        // Dividing by the sum makes each row of w add up to 1, so the sum must not be zero. A
        // vertex without neighbours skips both loops and keeps a zero row.
        for (const int j : ring)
            sum += QvMeshSmoothCommand::EdgeWeight(&mesh, i, j, kind);
        for (const int j : ring)
            w(i, j) = QvMeshSmoothCommand::EdgeWeight(&mesh, i, j, kind) / sum;
    }
    const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(n, n);
    Eigen::MatrixXd m = identity;
    // After the loop m is (I - W)^order. Order 1 gives C = W, and order 2 gives C = 2W - W * W,
    // which also reaches the neighbours of neighbours; each further order widens the reach by one
    // ring.
    for (int k = 0; k < order; ++k)
        m = m * (identity - w);
    const Eigen::MatrixXd c = identity - m;

    std::vector<int> variable(n, -1);
    int count = 0;
    // Unknowns are numbered in ascending vertex order, and -1 marks a fixed vertex. Callers rely
    // on this order when they read the rows of the result.
    for (const int v : freeVertices)
        variable[v] = count++;
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(count, count);
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(count, 3);
    for (const int v : freeVertices)
    {
        const int r = variable[v];
        // Added rather than assigned because the diagonal can receive a second term below: from
        // order 2 on, a walk to a neighbour and back makes C(v, v) non-zero.
        a(r, r) += 1.0;
        for (int u = 0; u < n; ++u)
        {
            if (c(v, u) == 0.0)
                continue;
            // A vertex that is both free and held still has its own row, but its column moves to
            // the right-hand side with its old position, so the other rows do not see its new one.
            if (held.count(u) || variable[u] < 0)
            {
                for (int k = 0; k < 3; ++k)
                    b(r, k) += c(v, u) * mesh.m_vertices[u].m_point[k];
            }
            else
            {
                a(r, variable[u]) -= c(v, u);
            }
        }
    }
    return a.fullPivLu().solve(b);
}

TEST(MeshEdgeWeight, KindsOnAGrid)
{
    // 3 x 3 grid: 0 (0,0), 1 (1,0), 3 (0,1), 4 (1,1); cells split along 1-3 and 2-4.
    const QvMesh grid = qvtest::MakeGrid(3, 3);
    // The angle opposite side 0-2 is 180 degrees and the one opposite side 0-1 is 0, where the
    // cotangent has no finite value; the weight is expected to be 0 instead.
    const QvMesh collinear = MeshOf({QvPoint(0, 0, 0), QvPoint(1, 0, 0), QvPoint(2, 0, 0)}, {{0, 1, 2}});
    const QvMesh coincident = MeshOf({QvPoint(0, 0, 0), QvPoint(0, 0, 0), QvPoint(0, 1, 0)}, {{0, 1, 2}});
    struct Case
    {
        std::string name;
        const QvMesh* mesh;
        int i, j, kind;
        double expected;
    };
    // The cotangent values follow from the corners opposite the edge. Edge 3-4 faces 45 degrees in
    // both its triangles, giving 1 + 1 = 2; diagonal 1-3 faces two right angles, giving 0; border
    // edge 0-1 has one triangle, whose cotangent of 1 counts twice. Kind 0 is 1 even without an
    // edge or a mesh.
    const Case cases[] = {
        {"uniform", &grid, 1, 3, 0, 1.0},
        {"uniform, no edge", &grid, 0, 8, 0, 1.0},
        {"uniform, no mesh", nullptr, 0, 1, 0, 1.0},
        {"length of a diagonal", &grid, 1, 3, 1, std::sqrt(2.0)},
        {"cotangent on the border: twice cot 45", &grid, 0, 1, 2, 2.0},
        {"cotangent across right angles", &grid, 1, 3, 2, 0.0},
        {"cotangent inside, horizontal", &grid, 3, 4, 2, 2.0},
        {"cotangent inside, vertical", &grid, 1, 4, 2, 2.0},
        {"cotangent, not joined", &grid, 0, 4, 2, 0.0},
        {"cotangent, collinear corners", &collinear, 0, 1, 2, 0.0},
        {"cotangent, straight angle", &collinear, 0, 2, 2, 0.0},
        {"cotangent, coincident corners", &coincident, 0, 2, 2, 0.0},
        {"unknown kind 5", &grid, 0, 1, 5, 0.0},
        {"unknown kind -1", &grid, 0, 1, -1, 0.0},
    };
    for (const Case& c : cases)
    {
        const double w = QvMeshSmoothCommand::EdgeWeight(c.mesh, c.i, c.j, c.kind);
        EXPECT_NEAR(w, c.expected, 1e-12) << c.name;
        EXPECT_TRUE(std::isfinite(w)) << c.name;
    }
}

TEST(MeshFairing, FirstOrderUniformMovesToTheCentroidOfHeldNeighbours)
{
    QvMesh diamond = MeshOf({QvPoint(0.3, -0.2, 5), QvPoint(2, 0, 1), QvPoint(0, 1, 0), QvPoint(-1, 0, 3),
                             QvPoint(0, -3, 0)},
                            {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
    QvMeshSmoothCommand command(&diamond);
    // The four neighbours average to x = (2 + 0 - 1 + 0) / 4 = 0.25, y = (0 + 1 + 0 - 3) / 4 =
    // -0.5 and z = (1 + 0 + 3 + 0) / 4 = 1. The start position of vertex 0 has no influence.
    ASSERT_TRUE(command.FairLaplacian({0}, {1, 2, 3, 4}, 0));
    EXPECT_NEAR(diamond.m_vertices[0].m_point[0], 0.25, 1e-14);
    EXPECT_NEAR(diamond.m_vertices[0].m_point[1], -0.5, 1e-14);
    EXPECT_NEAR(diamond.m_vertices[0].m_point[2], 1.0, 1e-14);
}

TEST(MeshFairing, MatchesTheDenseOperatorPower)
{
    // Free: the inner three rings of a jittered disc. Second variant: one free vertex is
    // also held (its own row solved, its position used by the others), and the held set
    // covers only part of the rest (the others are fixed all the same).
    QvMesh base = qvtest::MakeDisc(6);
    // Taken before the jitter, while distances from the centre still reflect the regular rings.
    const std::set<int> inner = DiscInside(base, 3);
    Jitter(base, DiscInside(base, 6), 0.15, 0.4, 5);
    struct Variant
    {
        std::string name;
        std::set<int> held;
    };
    std::set<int> partial = {2, 40, 41, 42};
    const Variant variants[] = {{"plain", {}}, {"free and held", partial}};
    for (const Variant& variant : variants)
        for (int order = 1; order <= 3; ++order)
            for (int kind = 0; kind <= 2; ++kind)
            {
                SCOPED_TRACE(variant.name + " order " + std::to_string(order) + " kind " + std::to_string(kind));
                QvMesh mesh = base;
                // Must come before the solve, because both the weights and the right-hand side are
                // read from the positions that the solve overwrites.
                const Eigen::MatrixXd expected = DenseFair(mesh, inner, variant.held, kind, order);
                QvMeshSmoothCommand command(&mesh);
                ASSERT_TRUE(Fair(command, order, inner, variant.held, kind));
                // Row r belongs to the r-th vertex of the ordered set, matching the numbering in
                // DenseFair.
                int r = 0;
                for (const int v : inner)
                {
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(mesh.m_vertices[v].m_point[k], expected(r, k), 1e-9);
                    ++r;
                }
                for (int v = 0; v < static_cast<int>(mesh.m_vertices.size()); ++v)
                {
                    if (!inner.count(v))
                    {
                        EXPECT_EQ(mesh.m_vertices[v].m_point[2], base.m_vertices[v].m_point[2]);
                    }
                }
            }
}

TEST(MeshFairing, PerturbedPlanarDiscReturnsToItsPlane)
{
    // The disc lies in a tilted plane; its inner rings are pushed off it and jittered
    // within it. Three outer rings stay fixed, enough for the third order.
    QvMesh base = qvtest::MakeDisc(9);
    auto plane = [](double x, double y) { return 0.3 * x - 0.2 * y + 1.0; };
    for (QvVertex& v : base.m_vertices)
        v.m_point[2] = plane(v.m_point[0], v.m_point[1]);
    // The heights are already set and count towards the distance: a point at (6, 0) has height 2.8
    // and lies about 6.62 from the origin, beyond the limit of 6.5.
    const std::set<int> inner = DiscInside(base, 6);
    Jitter(base, inner, 0.2, 0.8, 9);
    for (int order = 1; order <= 3; ++order)
        for (int kind = 0; kind <= 2; ++kind)
        {
            SCOPED_TRACE("order " + std::to_string(order) + " kind " + std::to_string(kind));
            QvMesh mesh = base;
            QvMeshSmoothCommand command(&mesh);
            // Rows of W add up to 1, hence so do those of C, whatever the weights. All three
            // coordinates share one matrix, so a linear relation that holds between x, y and z at
            // the fixed vertices carries over to the free ones.
            ASSERT_TRUE(Fair(command, order, inner, {}, kind));
            double worst = 0.0;
            for (const int v : inner)
            {
                const QvPoint& p = mesh.m_vertices[v].m_point;
                // The height is compared at the solved x and y, since vertices may also slide
                // within the plane.
                worst = std::max(worst, std::fabs(p[2] - plane(p[0], p[1])));
            }
            EXPECT_LT(worst, 1e-9);
        }
}

TEST(MeshFairing, RefusalsLeaveTheMeshUnchanged)
{
    QvMesh disc = qvtest::MakeDisc(4);
    Jitter(disc, DiscInside(disc, 4), 0.1, 0.3, 2);
    const std::vector<QvPoint> before = Positions(disc);
    const std::set<int> inner = DiscInside(disc, 2);
    QvMeshSmoothCommand command(&disc);

    QvMeshSmoothCommand empty;
    EXPECT_FALSE(empty.FairBiLaplacian(inner, {}, 0));
    EXPECT_FALSE(command.FairLaplacian({}, {}, 0));
    std::set<int> outOfRange = inner;
    // The vertex count is the first index past the end; -1 below tests the other side of the
    // range.
    outOfRange.insert(static_cast<int>(disc.m_vertices.size()));
    EXPECT_FALSE(command.FairLaplacian(outOfRange, {}, 0));
    outOfRange = inner;
    outOfRange.insert(-1);
    EXPECT_FALSE(command.FairLaplacian(outOfRange, {}, 0));
    // Kind 5 gives every edge the weight 0, so there is nothing to normalise by.
    EXPECT_FALSE(command.FairTriLaplacian(inner, {}, 5));
    ExpectUnchanged(disc, before);

    // A whole closed mesh set free has nothing to hold it: no unique answer.
    QvMesh sphere = qvtest::MakeSphere(2);
    const std::vector<QvPoint> sphereBefore = Positions(sphere);
    std::set<int> all;
    for (int v = 0; v < static_cast<int>(sphere.m_vertices.size()); ++v)
        all.insert(v);
    QvMeshSmoothCommand onSphere(&sphere);
    // Shifting all vertices by the same offset satisfies the equations equally well, so the matrix
    // is singular for each order and kind.
    for (int order = 1; order <= 3; ++order)
        for (int kind = 0; kind <= 2; ++kind)
            EXPECT_FALSE(Fair(onSphere, order, all, {}, kind)) << order << " " << kind;
    ExpectUnchanged(sphere, sphereBefore);
    // One held vertex anchors it.
    EXPECT_TRUE(onSphere.FairLaplacian(all, {0}, 0));
}

TEST(MeshFairing, FailedSolveMovesNothing)
{
    // A fixed neighbour at infinity makes the solution non-finite: the solve fails.
    QvMesh disc = qvtest::MakeDisc(3);
    disc.m_vertices[disc.m_vertices.size() - 1].m_point = QvPoint(std::numeric_limits<double>::infinity(), 0, 0);
    const std::vector<QvPoint> before = Positions(disc);
    QvMeshSmoothCommand command(&disc);
    // The infinite vertex fails the distance test, so it is not in the free set and acts only as a
    // fixed position.
    EXPECT_FALSE(command.FairBiLaplacian(DiscInside(disc, 2), {}, 0));
    for (std::size_t v = 0; v < before.size(); ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(disc.m_vertices[v].m_point[k] == before[v][k]) << v;
}

TEST(MeshFairing, FreeVertexWithoutNeighboursStaysPut)
{
    QvMesh grid = qvtest::MakeGrid(4, 4);
    grid.m_vertices[5].m_point[2] = 2.0;
    const int lonely = grid.AddVertex(QvPoint(7, 8, 9));
    QvMeshSmoothCommand command(&grid);
    // The isolated vertex needs its own treatment: its row of C is zero, so the plain equation
    // would read x = 0 and send it to the origin. Vertex 5 sinks from height 2 to 0 because the
    // fixed grid vertices all lie at height 0.
    ASSERT_TRUE(command.FairBiLaplacian({5, 6, lonely}, {}, 1));
    EXPECT_EQ(grid.m_vertices[lonely].m_point[0], 7.0);
    EXPECT_EQ(grid.m_vertices[lonely].m_point[1], 8.0);
    EXPECT_EQ(grid.m_vertices[lonely].m_point[2], 9.0);
    EXPECT_NEAR(grid.m_vertices[5].m_point[2], 0.0, 1e-12);
}

TEST(MeshFairing, DegenerateTrianglesNeverProduceNaN)
{
    // Duplicate positions, a collinear (and folded) face, and a triangle on one point
    // whose ring has no length.
    QvMesh base = qvtest::MakeGrid(7, 7);
    // Vertices 16 and 17 are neighbours in a row of the grid, so this makes an edge of length
    // zero.
    base.m_vertices[16].m_point = base.m_vertices[17].m_point;
    base.m_vertices[15].m_point = QvPoint(3.0, 1.0, 0.0); // face (8, 9, 15) on one line
    base.m_vertices[24].m_point[2] = 3.0;
    const QvPoint p(9, 9, 9);
    const int a = base.AddVertex(p), b = base.AddVertex(p), c = base.AddVertex(p);
    EXPECT_TRUE(base.AddFace(a, b, c, 0));
    std::set<int> freeVertices = {a};
    // In a 7 x 7 grid the interior runs from index 8 (column 1, row 1) to 40 (column 5, row 5);
    // the border vertices in between are skipped and stay fixed.
    for (int v = 8; v <= 40; ++v)
        if (!base.IsBoundaryVertex(v))
            freeVertices.insert(v);

    for (int order = 1; order <= 3; ++order)
        for (int kind = 0; kind <= 2; ++kind)
        {
            SCOPED_TRACE("order " + std::to_string(order) + " kind " + std::to_string(kind));
            QvMesh mesh = base;
            QvMeshSmoothCommand command(&mesh);
            // Either outcome is accepted, as long as the coordinates stay finite and a refusal
            // moves nothing.
            const bool solved = Fair(command, order, freeVertices, {}, kind);
            for (const QvVertex& v : mesh.m_vertices)
                for (int k = 0; k < 3; ++k)
                    EXPECT_TRUE(std::isfinite(v.m_point[k]));
            if (solved)
            {
                // The point triangle's free corner stays on its point.
                EXPECT_NEAR(mesh.m_vertices[a].m_point.Distance(p), 0.0, 1e-12);
            }
            else
            {
                ExpectUnchanged(mesh, Positions(base));
            }
        }
}

} // namespace
