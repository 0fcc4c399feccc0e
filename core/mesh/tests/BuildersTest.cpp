// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry/QvPlane.h"
#include "core/geometry/QvPolyline.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/tests/MeshTestUtil.h"
#include "testing/MeshFixtures.h"
#include "testing/MeshInvariants.h"
#include "testing/MeshRealTeeth.h"
#include "testing/PointSets.h"

namespace {

using qvtest::IsConsistentlyOriented;
using qvtest::MeshInvariantsHold;

double MeshArea(const QvMesh& mesh)
{
    double area = 0.0;
    for (const QvFace& f : mesh.m_faces)
    {
        const QvPoint& a = mesh.m_vertices[f.m_vertices[0]].m_point;
        const QvPoint& b = mesh.m_vertices[f.m_vertices[1]].m_point;
        const QvPoint& c = mesh.m_vertices[f.m_vertices[2]].m_point;
        area += 0.5 * (b - a).Cross(c - a).Length();
    }
    return area;
}

// A rigid placement that tilts the x-y plane in every axis.
struct Placement
{
    QvVector u = QvVector(1, 2, 2) / 3.0;
    QvVector v = QvVector(2, 1, -2) / 3.0;
    QvVector n = QvVector(-2, 2, -1) / 3.0; // u x v
    QvPoint origin = QvPoint(12.5, -4.0, 31.0);

    QvPoint operator()(const QvPoint& p) const { return origin + p[0] * u + p[1] * v + p[2] * n; }
};

QvPolyline Closed(std::vector<QvPoint> points)
{
    points.push_back(points.front());
    return QvPolyline(points);
}

std::vector<QvPoint> RandomStar(qvtest::Rng& rng, int n, double scale)
{
    std::vector<QvPoint> out;
    const double step = 2.0 * M_PI / n;
    for (int i = 0; i < n; ++i)
    {
        const double angle = step * (i + qvtest::Uniform(rng, 0.05, 0.95));
        // Every fourth corner pulled in deep: concave notches.
        const double r = i % 4 == 0 && n > 6 ? qvtest::Uniform(rng, 0.05, 0.1) : qvtest::Uniform(rng, 0.4, 1.0);
        out.push_back(QvPoint(scale * r * std::cos(angle), scale * r * std::sin(angle), 0.0));
    }
    return out;
}

// Flat, filled, consistently wound, normals all along one side of the plane normal. The
// outline points come first: as given when the triangulation added none, otherwise put
// back into the outline's plane, and the added ones after them, on the outline's sides.
void ExpectFilledOutline(const QvMesh& mesh, const std::vector<QvPoint>& outline, double area, const QvVector& normal)
{
    ASSERT_TRUE(MeshInvariantsHold(mesh));
    EXPECT_TRUE(IsConsistentlyOriented(mesh));
    const std::size_t n = outline.size();
    ASSERT_GE(mesh.m_vertices.size(), n);
    // Rounding in the turn into the plane and back grows with the coordinates.
    double size = 0.0;
    for (const QvPoint& p : outline)
        for (int k = 0; k < 3; ++k)
            size = std::max(size, std::fabs(p[k]));
    for (std::size_t i = 0; i < n; ++i)
    {
        const double moved = mesh.m_vertices[i].m_point.Distance(outline[i]);
        EXPECT_LE(moved, mesh.m_vertices.size() == n ? 0.0 : 1e-12 * size);
    }
    for (std::size_t i = n; i < mesh.m_vertices.size(); ++i)
    {
        const QvPoint& p = mesh.m_vertices[i].m_point;
        double nearest = std::numeric_limits<double>::max();
        for (std::size_t k = 0; k < n; ++k)
        {
            const QvPoint& a = outline[k];
            const QvVector side = outline[(k + 1) % n] - a;
            const double t = std::clamp((p - a).Dot(side) / side.Dot(side), 0.0, 1.0);
            nearest = std::min(nearest, p.Distance(a + side * t));
        }
        EXPECT_LT(nearest, 1e-12 * size) << "added vertex " << i << " is off the outline";
    }
    EXPECT_EQ(mesh.m_faces.size(), mesh.m_vertices.size() - 2);
    EXPECT_NEAR(MeshArea(mesh), area, 1e-9 * area);
    // Winding from the positions: every face turns the same way about the plane normal.
    // Stored normals only where the zero test lets a face have one (tiny faces get (1, 0, 0)).
    double side = 0.0;
    for (const QvFace& f : mesh.m_faces)
    {
        const QvPoint& a = mesh.m_vertices[f.m_vertices[0]].m_point;
        const QvPoint& b = mesh.m_vertices[f.m_vertices[1]].m_point;
        const QvPoint& c = mesh.m_vertices[f.m_vertices[2]].m_point;
        const QvVector turn = (b - a).Cross(c - b);
        const double s = turn.Dot(normal) > 0.0 ? 1.0 : -1.0;
        if (side == 0.0)
            side = s;
        EXPECT_EQ(s, side);
        EXPECT_NEAR(std::fabs(turn.Dot(normal)), turn.Length(), 1e-9 * turn.Length());
        if (!turn.IsZero())
        {
            EXPECT_NEAR(f.m_normal.Dot(normal), side, 1e-9);
        }
    }
    std::vector<std::vector<int>> loops;
    mesh.GetBoundaryLoops(loops);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), mesh.m_vertices.size());
}

TEST(CreateFromPolygon, ClosedSquareGivesTwoTrianglesFacingOneWay)
{
    const std::vector<QvPoint> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::unique_ptr<QvMesh> mesh = QvMesh::CreateFromPolygon(Closed(square));
    ASSERT_NE(mesh, nullptr);
    ExpectFilledOutline(*mesh, square, 1.0, QvVector(0, 0, 1));
    ASSERT_EQ(mesh->m_faces.size(), 2u);
    EXPECT_EQ(mesh->m_faces[0].m_normal, mesh->m_faces[1].m_normal);
    EXPECT_EQ(mesh->m_faces[0].m_tag, 0);
    EXPECT_EQ(mesh->m_bbox.m_maxPoint, QvPoint(1, 1, 0));
}

// Null without a closed outline of three distinct points, or for a point that is not a
// number; an outline the triangulation refuses (on one line, or with crossing sides, with
// or without area) still gives a mesh, without vertices or faces.
TEST(CreateFromPolygon, NullOnlyWithoutAnOutlineARefusedOneGivesAnEmptyMesh)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<QvPoint> points; // as given to the polyline, closing point included
        bool null;
    };
    const std::vector<Case> cases = {
        {"empty", {}, true},
        {"open", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
        {"three points, two distinct", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, true},
        {"two distinct of four", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true},
        {"not a number", {{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {0, 0, 0}}, true},
        {"on one line", {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {0, 0, 0}}, false},
        {"bow-tie without area", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, false},
        {"bow-tie with area", {{0, 0, 0}, {4, 3, 0}, {4, 0, 0}, {0, 1, 0}, {0, 0, 0}}, false},
        {"pentagram", {{0, 0, 0}, {2, 4, 0}, {4, 0, 0}, {-1, 2.5, 0}, {5, 2.5, 0}, {0, 0, 0}}, false},
    };
    for (const Case& c : cases)
    {
        const std::unique_ptr<QvMesh> mesh = QvMesh::CreateFromPolygon(QvPolyline(c.points));
        if (c.null)
        {
            EXPECT_EQ(mesh, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(mesh, nullptr) << c.name;
        EXPECT_TRUE(mesh->m_vertices.empty()) << c.name;
        EXPECT_TRUE(mesh->m_edges.empty()) << c.name;
        EXPECT_TRUE(mesh->m_faces.empty()) << c.name;
    }
}

TEST(CreateFromPolygon, RandomOutlinesInSpaceAreFilledExactly)
{
    qvtest::Rng rng(4242);
    const Placement place;
    for (int trial = 0; trial < 30; ++trial)
    {
        const double scale = trial % 3 == 0 ? 1e-3 : (trial % 3 == 1 ? 1.0 : 1e3);
        const int n = 3 + trial * 7;
        const std::vector<QvPoint> flat = RandomStar(rng, n, scale);
        std::vector<QvPoint> outline;
        for (const QvPoint& p : flat)
            outline.push_back(place(p));
        SCOPED_TRACE(trial);
        const std::unique_ptr<QvMesh> mesh = QvMesh::CreateFromPolygon(Closed(outline));
        ASSERT_NE(mesh, nullptr);
        ExpectFilledOutline(*mesh, outline, meshtest::PlaneArea(flat), place.n);
    }
}

TEST(CreateFromPolygon, StraightOrReflexFirstCornerStillFindsThePlane)
{
    // A straight first corner has no normal of its own; small outlines also make the
    // corner's cross product smaller than the zero test.
    const Placement place;
    for (const double scale : {1e-4, 1.0, 1e3})
    {
        const std::vector<QvPoint> straight = {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const std::vector<QvPoint> reflex = {{0, 0, 0}, {0.5, 0.3, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (const std::vector<QvPoint>* shape : {&straight, &reflex})
        {
            std::vector<QvPoint> outline;
            for (const QvPoint& p : *shape)
                outline.push_back(place(p * scale));
            const std::unique_ptr<QvMesh> mesh = QvMesh::CreateFromPolygon(Closed(outline));
            ASSERT_NE(mesh, nullptr) << scale;
            ExpectFilledOutline(*mesh, outline, meshtest::PlaneArea(*shape) * scale * scale, place.n);
        }
    }
}

// A corner in the circle over another side makes the triangulation split that side: the
// added vertices lie on it, in the outline's plane.
TEST(CreateFromPolygon, SidesTheTriangulationSplitsGetVerticesInThePlane)
{
    const Placement place;
    const std::vector<QvPoint> notch = {{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {5, 0.1, 0}, {0, 1, 0}};
    std::vector<QvPoint> outline;
    for (const QvPoint& p : notch)
        outline.push_back(place(p));
    const std::unique_ptr<QvMesh> mesh = QvMesh::CreateFromPolygon(Closed(outline));
    ASSERT_NE(mesh, nullptr);
    EXPECT_GT(mesh->m_vertices.size(), outline.size());
    ExpectFilledOutline(*mesh, outline, meshtest::PlaneArea(notch), place.n);
}

// Sections of real teeth across and along their axes, as the section pane fills them.
TEST(CreateFromPolygon, FillsTheSectionsOfRealTeeth)
{
    if (qvtest::RealToothFiles().empty())
        GTEST_SKIP() << "the real teeth are not on this machine";
    int filled = 0;
    for (const int number : {3, 7, 30})
    {
        QvMesh tooth;
        ASSERT_TRUE(qvtest::LoadRealTooth(number, tooth));
        tooth.UpdateBBox();
        const QvPoint low = tooth.m_bbox.m_minPoint, high = tooth.m_bbox.m_maxPoint;
        for (const QvVector& normal : {QvVector(0, 0, 1), QvVector(0.3, 0.2, 1), QvVector(1, 0.1, 0)})
            for (const double at : {0.2, 0.5, 0.8})
            {
                QvVector unit = normal;
                unit.Normalize();
                const QvPlane plane(low + (high - low) * at, unit);
                std::vector<std::vector<QvSectionPoint>> sections;
                tooth.IntersectPlane(plane, sections);
                for (const std::vector<QvSectionPoint>& section : sections)
                {
                    std::vector<QvPoint> points;
                    for (const QvSectionPoint& entry : section)
                        points.push_back(entry.m_point);
                    const QvPolyline outline(points);
                    if (points.size() < 4 || !outline.IsClosed())
                        continue;
                    SCOPED_TRACE("tooth " + std::to_string(number) + " at " + std::to_string(at));
                    points.pop_back();
                    QvVector area;
                    for (std::size_t i = 0; i < points.size(); ++i)
                        area += (points[i] - points[0]).Cross(points[(i + 1) % points.size()] - points[0]);
                    const std::unique_ptr<QvMesh> mesh = QvMesh::CreateFromPolygon(outline);
                    ASSERT_NE(mesh, nullptr);
                    ExpectFilledOutline(*mesh, points, 0.5 * area.Length(), unit);
                    ++filled;
                }
            }
    }
    EXPECT_GE(filled, 27);
}

TEST(CreateFromPolygon, KeepsOutlinePointsThatAreNotCoplanar)
{
    // Corners on a circle: none comes near another side, so nothing is added.
    qvtest::Rng rng(9);
    std::vector<QvPoint> outline;
    for (int i = 0; i < 40; ++i)
    {
        const double angle = 2.0 * M_PI * (i + qvtest::Uniform(rng, 0.05, 0.95)) / 40;
        outline.push_back(QvPoint(5.0 * std::cos(angle), 5.0 * std::sin(angle), qvtest::Uniform(rng, -0.05, 0.05)));
    }
    const std::unique_ptr<QvMesh> mesh = QvMesh::CreateFromPolygon(Closed(outline));
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(MeshInvariantsHold(*mesh));
    EXPECT_TRUE(IsConsistentlyOriented(*mesh));
    ASSERT_EQ(mesh->m_vertices.size(), outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i)
        EXPECT_EQ(mesh->m_vertices[i].m_point.Distance(outline[i]), 0.0);
    EXPECT_EQ(mesh->m_faces.size(), outline.size() - 2);
}

std::vector<QvPoint> SoupOf(const QvMesh& mesh)
{
    std::vector<QvPoint> corners;
    for (const QvFace& f : mesh.m_faces)
        for (int k = 0; k < 3; ++k)
            corners.push_back(mesh.m_vertices[f.m_vertices[k]].m_point);
    return corners;
}

TEST(BuildFromTriangleSoup, WeldsCornersWithinTolerance)
{
    // Two triangles sharing an edge whose copies differ by 1e-8; a degenerate triangle;
    // a trailing pair of corners.
    const std::vector<QvPoint> corners = {
        {0, 0, 0},   {1, 0, 0},        {0, 1, 0},        // first
        {1, 1e-8, 0}, {1, 1, 0},       {1e-8, 1, 1e-8}, // second, sharing (1,0,0)-(0,1,0)
        {5, 5, 5},   {5, 5, 5 + 5e-8}, {6, 5, 5},        // two corners coincide: dropped
        {7, 7, 7},   {8, 8, 8},                          // incomplete
    };
    QvMesh mesh;
    ASSERT_TRUE(mesh.BuildFromTriangleSoup(corners));
    ASSERT_TRUE(MeshInvariantsHold(mesh));
    EXPECT_EQ(mesh.m_faces.size(), 2u);
    // Corners of the dropped triangle still become vertices, in order of appearance.
    ASSERT_EQ(mesh.m_vertices.size(), 6u);
    EXPECT_EQ(mesh.m_vertices[1].m_point, QvPoint(1, 0, 0));
    EXPECT_EQ(mesh.m_vertices[3].m_point[0], 1.0);
    EXPECT_EQ(mesh.m_vertices[3].m_point[1], 1.0);
    EXPECT_EQ(mesh.m_edges.size(), 5u);
    EXPECT_TRUE(IsConsistentlyOriented(mesh));
    for (const QvFace& f : mesh.m_faces)
        EXPECT_EQ(f.m_normal, QvVector(0, 0, 1));

    // Just over the tolerance apart: two vertices.
    QvMesh apart;
    ASSERT_TRUE(apart.BuildFromTriangleSoup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + 2e-7, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(apart.m_vertices.size(), 5u);
}

TEST(BuildFromTriangleSoup, RebuildsClosedMeshesAtEveryScale)
{
    qvtest::Rng rng(3);
    for (const double scale : {1e-3, 1.0, 1e3})
    {
        for (const QvMesh& source : {qvtest::MakeCube(scale), qvtest::MakeSphere(3, scale)})
        {
            std::vector<QvPoint> corners = SoupOf(source);
            // Copies of one corner disagree in the last bits, as written by float STL.
            for (QvPoint& p : corners)
                for (int k = 0; k < 3; ++k)
                    p[k] += qvtest::Uniform(rng, -2e-8, 2e-8);
            QvMesh mesh;
            ASSERT_TRUE(mesh.BuildFromTriangleSoup(corners));
            ASSERT_TRUE(MeshInvariantsHold(mesh));
            EXPECT_EQ(mesh.m_vertices.size(), source.m_vertices.size()) << scale;
            EXPECT_EQ(mesh.m_faces.size(), source.m_faces.size());
            EXPECT_EQ(mesh.m_edges.size(), source.m_edges.size());
            EXPECT_TRUE(mesh.IsClosed());
            EXPECT_TRUE(IsConsistentlyOriented(mesh));
            for (std::size_t f = 0; f < mesh.m_faces.size(); ++f)
                EXPECT_GT(mesh.m_faces[f].m_normal.Dot(source.m_faces[f].m_normal), 0.999) << f;
            double lowest = 1e10, highest = -1e10;
            for (const QvVertex& v : source.m_vertices)
            {
                lowest = std::min(lowest, v.m_point[2]);
                highest = std::max(highest, v.m_point[2]);
            }
            EXPECT_NEAR(mesh.m_bbox.m_minPoint[2], lowest, 1e-7);
            EXPECT_NEAR(mesh.m_bbox.m_maxPoint[2], highest, 1e-7);
        }
    }
}

TEST(BuildFromTriangleSoup, SkipsWhatTheMeshCannotHold)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three triangles on one edge (the third is refused) and one with a corner that is
    // not a number.
    const std::vector<QvPoint> corners = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0},  {1, 0, 0},   {0, 0, 0}, {0, -1, 0},
        {0, 0, 0}, {1, 0, 0}, {0, 0, 1},  {nan, 0, 0}, {2, 0, 0}, {2, 1, 0},
    };
    QvMesh mesh;
    ASSERT_TRUE(mesh.BuildFromTriangleSoup(corners));
    ASSERT_TRUE(MeshInvariantsHold(mesh));
    EXPECT_EQ(mesh.m_faces.size(), 2u);
    EXPECT_EQ(mesh.m_vertices.size(), 5u);

    // A mesh that already has elements is left alone.
    QvMesh strip = qvtest::MakeTwoTriangleStrip();
    EXPECT_FALSE(strip.BuildFromTriangleSoup(corners));
    EXPECT_EQ(strip.m_vertices.size(), 4u);
    EXPECT_EQ(strip.m_faces.size(), 2u);

    QvMesh empty;
    ASSERT_TRUE(empty.BuildFromTriangleSoup({}));
    EXPECT_TRUE(empty.m_vertices.empty());
}

} // namespace
