// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "core/mesh/QvHolePatchBuilder.h"
#include "core/mesh/tests/MeshTestUtil.h"
#include "testing/MeshInvariants.h"
#include "testing/PointSets.h"

namespace {

// Checks QvHolePatchBuilder by handing it outlines and points whose correct triangulation can be
// measured independently. The helpers make outlines, turn them into closed segment chains, sample
// points inside them and measure the result with plain xy geometry. Most tests construct a
// builder, call Run and then read m_patch; given a closed chain of segments the patch must fill
// just the outline, while with points alone the enclosing triangle stays in it. Other tests fill
// m_patch by hand and call a single step, such as TriangulatePolygon or SplitCavity, without Run.
// Every point used here is flat or flattened to z = 0, since the helpers ignore z.
std::vector<QvLineSeg> ChainOf(const std::vector<QvPoint>& outline)
{
    std::vector<QvLineSeg> segments;
    // Segment i starts at point i, and the modulo closes the chain: with four points the last
    // segment runs from point 3 back to point 0. Tests rely on this order when they compare
    // boundary indices with the outline.
    for (std::size_t i = 0; i < outline.size(); ++i)
        segments.emplace_back(outline[i], outline[(i + 1) % outline.size()]);
    return segments;
}

// Twice the signed area of a, b, c in the xy plane: positive when they turn counter-clockwise,
// negative when clockwise, zero when collinear. For (0,0), (2,0), (0,1) it gives 2 * 1 - 0 * 0 =
// 2, so an area of 1.
double Orient(const QvPoint& a, const QvPoint& b, const QvPoint& c)
{
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// The corners come back as copies in the face's own order, so the sign of Orient on them shows how
// the face is wound.
std::array<QvPoint, 3> CornersOf(const QvMesh& patch, const QvFace& f)
{
    return {patch.m_vertices[f.m_vertices[0]].m_point, patch.m_vertices[f.m_vertices[1]].m_point,
            patch.m_vertices[f.m_vertices[2]].m_point};
}

// Even-odd test: a ray from p towards +x flips the answer at each side it crosses, so the winding
// of the outline does not matter. For a unit square and p = (0.5, 0.5) only the side at x = 1 is
// crossed, which leaves one flip and so true.
bool InsidePolygon(const QvPoint& p, const std::vector<QvPoint>& outline)
{
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing side is covered too.
    for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++)
    {
        const QvPoint& a = outline[i];
        const QvPoint& b = outline[j];
        // Comparing with > on both ends makes a corner at exactly p's height belong to only one of
        // two sides that pass through it. It also skips level sides, so the division never has a
        // zero height difference.
        if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0])
            inside = !inside;
    }
    return inside;
}

// Smallest distance from p to a side, the closing one included. InteriorGrid needs it because
// InsidePolygon alone would accept points that almost touch a side.
double DistanceToOutline(const QvPoint& p, const std::vector<QvPoint>& outline)
{
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < outline.size(); ++i)
        best = std::min(best, QvLineSeg(outline[i], outline[(i + 1) % outline.size()]).Distance(p));
    return best;
}

// Star-shaped about the origin, so simple, and deeply non-convex when the radii vary.
std::vector<QvPoint> RandomStarPolygon(qvtest::Rng& rng, int n, double minRadius)
{
    std::vector<double> angles;
    // Each corner gets its own sector of 2 pi / n and stays within 10 to 90 percent of it, so the
    // angles rise strictly. With n = 5 a sector is 72 degrees and neighbours lie between 14.4 and
    // 129.6 degrees apart, below the 180 at which the origin could fall outside.
    for (int i = 0; i < n; ++i)
        angles.push_back((i + qvtest::Uniform(rng, 0.1, 0.9)) * 6.283185307179586 / n);
    std::vector<QvPoint> outline;
    for (const double a : angles)
    {
        // A radius drawn separately for each corner makes the spikes and dents; the smaller
        // minRadius is, the deeper they can go.
        const double r = qvtest::Uniform(rng, minRadius, 1.0);
        outline.emplace_back(r * std::cos(a), r * std::sin(a), 0.0);
    }
    return outline;
}

// A comb: V-shaped notches cut down from the top edge, a classic trap for ear cutting.
std::vector<QvPoint> Comb(int teeth)
{
    // Counter-clockwise from the bottom left, 3 * teeth + 2 corners in all. Comb(2) gives (0,0),
    // (3,0), (3,3), (2.5,0.7), (2,3), (1,3), (0.5,0.7), (0,3).
    std::vector<QvPoint> outline{QvPoint(0, 0, 0), QvPoint(2.0 * teeth - 1.0, 0, 0)};
    for (int t = teeth - 1; t >= 0; --t)
    {
        outline.emplace_back(2.0 * t + 1.0, 3.0, 0.0);
        outline.emplace_back(2.0 * t + 0.5, 0.7, 0.0);
        // For t = 0 this corner would be (0, 3), which is appended after the loop; adding it here
        // as well would repeat a point.
        if (t > 0)
            outline.emplace_back(2.0 * t, 3.0, 0.0);
    }
    outline.emplace_back(0.0, 3.0, 0.0);
    return outline;
}

// Grid points inside the outline, kept a quarter spacing clear of it, as the smooth fill
// samples them.
std::vector<QvPoint> InteriorGrid(const std::vector<QvPoint>& outline, double spacing)
{
    // The box starts inside out so that the first outline point sets all four limits.
    double minX = 1e10, minY = 1e10, maxX = -1e10, maxY = -1e10;
    for (const QvPoint& p : outline)
    {
        minX = std::min(minX, p[0]);
        minY = std::min(minY, p[1]);
        maxX = std::max(maxX, p[0]);
        maxY = std::max(maxY, p[1]);
    }
    std::vector<QvPoint> points;
    for (double x = minX; x < maxX; x += spacing)
        for (double y = minY; y < maxY; y += spacing)
        {
            const QvPoint p(x, y, 0.0);
            // With a spacing of 0.13 a point must be more than 0.0325 away from every side. A
            // point lying on a segment would make Run fail, as the EdgeCases test shows.
            if (InsidePolygon(p, outline) && DistanceToOutline(p, outline) > 0.25 * spacing)
                points.push_back(p);
        }
    return points;
}

// The patch covers exactly the polygon: every face non-degenerate with its centroid
// inside, face areas adding up to the polygon's area (any overlap would add area), one
// boundary loop through exactly the outline's vertices, and every point used.
void ExpectTriangulatesOutline(const QvHolePatchBuilder& builder, const std::vector<QvPoint>& outline,
                               std::size_t interiorPoints)
{
    const QvMesh& patch = builder.m_patch;
    // A failing ASSERT leaves only this helper, not the test that called it, so a loop over trials
    // goes on with the next one.
    ASSERT_TRUE(qvtest::MeshInvariantsHold(patch));
    double area = 0.0;
    for (const QvFace& f : patch.m_faces)
    {
        const auto [a, b, c] = CornersOf(patch, f);
        // The absolute value accepts either winding, because this helper does not prescribe one.
        const double twice = std::fabs(Orient(a, b, c));
        EXPECT_GT(twice, 0.0) << "degenerate face " << f.m_index;
        area += 0.5 * twice;
        QvPoint centroid = a;
        centroid += b;
        centroid += c;
        centroid /= 3.0;
        EXPECT_TRUE(InsidePolygon(centroid, outline)) << "face " << f.m_index << " outside";
    }
    // The allowed error grows with the area, and the added 1.0 keeps it from shrinking to nothing
    // for tiny outlines.
    EXPECT_NEAR(area, meshtest::PlaneArea(outline), 1e-9 * (1.0 + meshtest::PlaneArea(outline)));
    // An exact count also shows that the three corners of the enclosing triangle are gone once
    // segments were given.
    EXPECT_EQ(patch.m_vertices.size(), outline.size() + interiorPoints);
    for (const QvVertex& v : patch.m_vertices)
        EXPECT_FALSE(v.m_edges.empty()) << "loose vertex " << v.m_index;

    std::vector<std::vector<int>> loops;
    patch.GetBoundaryLoops(loops);
    // A second loop would mean a hole or a separate piece, so the patch has to be a single sheet.
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(loops[0].size(), outline.size());
    std::set<int> rim(loops[0].begin(), loops[0].end());
    for (const QvPoint& p : outline)
    {
        // Vertices are matched by exact coordinates. If no vertex equals p, found stays -1, which
        // is not in the rim, and the expectation below fails. Together with the equal sizes above
        // this proves that the loop holds the outline's vertices and no others; their order is not
        // checked.
        int found = -1;
        for (const QvVertex& v : patch.m_vertices)
            if (v.m_point == p)
                found = v.m_index;
        EXPECT_EQ(rim.count(found), 1u);
    }
}

TEST(HolePatchBuilder, RandomPolygonsWithGridPointsTriangulateInsideTheirOutline)
{
    qvtest::Rng rng(20240611);
    for (int trial = 0; trial < 40; ++trial)
    {
        // Outlines grow from 5 corners in the first trial to 83 in the last.
        const int n = 5 + trial * 2;
        std::vector<QvPoint> outline = RandomStarPolygon(rng, n, trial % 2 == 0 ? 0.2 : 0.6);
        // Both windings: the builder finds the orientation itself.
        if (trial % 3 == 0)
            std::reverse(outline.begin(), outline.end());
        // Every fourth trial uses the finer grid, which puts many more interior points into the
        // same outline.
        const std::vector<QvPoint> grid = InteriorGrid(outline, trial % 4 == 0 ? 0.05 : 0.13);
        std::vector<QvPoint> points = grid;
        // The outline goes in after the grid points, so the builder has to find the segment ends
        // somewhere behind the interior points.
        points.insert(points.end(), outline.begin(), outline.end());
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << n << " outline points, " << grid.size()
                                          << " grid points");

        QvHolePatchBuilder builder(points, ChainOf(outline));
        ASSERT_TRUE(builder.Run());
        ExpectTriangulatesOutline(builder, outline, grid.size());
    }
}

TEST(HolePatchBuilder, NonConvexOutlinesWithoutInteriorPointsTriangulateInside)
{
    // Without interior points the outline's segments cut through many Delaunay faces,
    // so the re-triangulated cavities are long and non-convex.
    qvtest::Rng rng(7);
    // Outlines 0 and 1 are the combs, with 8 and 20 corners. The stars follow, so star trial t is
    // traced as outline t + 2; they have 8 to 95 corners and radii down to 0.05.
    std::vector<std::vector<QvPoint>> outlines{Comb(2), Comb(6)};
    for (int trial = 0; trial < 30; ++trial)
        outlines.push_back(RandomStarPolygon(rng, 8 + 3 * trial, 0.05));
    for (std::size_t k = 0; k < outlines.size(); ++k)
    {
        SCOPED_TRACE(::testing::Message() << "outline " << k);
        QvHolePatchBuilder builder(outlines[k], ChainOf(outlines[k]));
        ASSERT_TRUE(builder.Run());
        ExpectTriangulatesOutline(builder, outlines[k], 0);
    }
}

// Runs TriangulatePolygon alone on vertices added by hand. In polygon order the corners are U, V,
// W, (10, 5) and R, so R = (5, -0.5) lies straight above V = (5, -1) and below the line U-W at y =
// 0.
TEST(HolePatchBuilder, EarCuttingSkipsTheFlattestCornerWhenItsEarHoldsAVertex)
{
    // The flattest convex corner is V (about 157 degrees), but its ear U-V-W holds the
    // reflex vertex R: cutting it would overlap the rest of the polygon.
    const std::vector<QvPoint> polygon{QvPoint(0, 0, 0), QvPoint(5, -1, 0), QvPoint(10, 0, 0), QvPoint(10, 5, 0),
                                       QvPoint(5, -0.5, 0)};
    for (const bool clockwise : {false, true})
    {
        QvHolePatchBuilder builder;
        for (const QvPoint& p : polygon)
            builder.m_patch.AddVertex(p);
        // The loop holds vertex indices, which equal positions in polygon because the points were
        // added in that order.
        std::vector<int> loop{0, 1, 2, 3, 4};
        if (clockwise)
            std::reverse(loop.begin(), loop.end());
        ASSERT_TRUE(builder.TriangulatePolygon(loop));
        // A polygon of n corners is cut into n - 2 triangles, here 5 - 2 = 3.
        ASSERT_EQ(builder.m_patch.m_faces.size(), 3u);
        double area = 0.0;
        for (const QvFace& f : builder.m_patch.m_faces)
        {
            // There is no absolute value here: faces must come out counter-clockwise even when the
            // loop was handed over clockwise.
            const double twice = Orient(polygon[f.m_vertices[0]], polygon[f.m_vertices[1]], polygon[f.m_vertices[2]]);
            EXPECT_GT(twice, 0.0);
            area += 0.5 * twice;
        }
        EXPECT_NEAR(area, meshtest::PlaneArea(polygon), 1e-12);
        std::vector<int> reflex{0, 1, 2, 3, 4};
        // The second argument is the position of the corner in the loop. At R the path from (10,
        // 5) to (0, 0) turns right, and a reflex corner is reported as a negative angle.
        EXPECT_LT(builder.GetCornerAngle(reflex, 4), 0.0);
        // From V the neighbours lie at (-5, 1) and (5, 1): the dot product is -24 and each length
        // is the square root of 26, hence the cosine -24 / 26.
        EXPECT_NEAR(builder.GetCornerAngle(reflex, 1), std::acos(-24.0 / 26.0), 1e-12);
    }
}

// Covers boxes of different shape: a square, a single point with no extent, two points on a level
// line, and a tiny cluster far from the origin, where a small box meets large coordinates.
TEST(HolePatchBuilder, EnclosingTriangleStrictlyHoldsEveryPoint)
{
    // The corners of the points' box: a triangle sized from the largest |x| or |y| alone
    // would pass through (1, 1).
    const std::vector<std::vector<QvPoint>> sets{
        {QvPoint(1, 1, 0), QvPoint(-1, -1, 0), QvPoint(1, -1, 0), QvPoint(-1, 1, 0)},
        {QvPoint(0, 0, 0)},
        {QvPoint(5, 5, 0), QvPoint(5.5, 5, 0)},
        qvtest::RandomPointsInCube(60, 3, 100.0, 100.001),
    };
    // Each set is taken by value because the loop below flattens its points.
    for (std::vector<QvPoint> points : sets)
    {
        for (QvPoint& p : points)
            p[2] = 0.0;
        QvHolePatchBuilder builder(points);
        ASSERT_TRUE(builder.Run());
        const QvMesh& patch = builder.m_patch;
        ASSERT_GE(patch.m_vertices.size(), 3u);
        // The enclosing triangle's corners are vertices 0, 1 and 2 of the patch, ahead of the
        // inserted points.
        const QvPoint& a = patch.m_vertices[0].m_point;
        const QvPoint& b = patch.m_vertices[1].m_point;
        const QvPoint& c = patch.m_vertices[2].m_point;
        // The triangle may be wound either way; multiplying by its sign makes inside positive for
        // all three sides. The strict comparison rejects a point that lies on a side.
        const double sign = Orient(a, b, c) > 0.0 ? 1.0 : -1.0;
        for (const QvPoint& p : points)
        {
            EXPECT_GT(sign * Orient(a, b, p), 0.0);
            EXPECT_GT(sign * Orient(b, c, p), 0.0);
            EXPECT_GT(sign * Orient(c, a, p), 0.0);
        }
        // Points only: the Delaunay triangulation of the points inside the triangle,
        // 2n + 1 faces, all proper.
        EXPECT_EQ(patch.m_vertices.size(), points.size() + 3);
        // A point put inside a face replaces it with three, a gain of two. Starting from the one
        // enclosing triangle, four points give 9 faces and 7 vertices.
        EXPECT_EQ(patch.m_faces.size(), 2 * points.size() + 1);
        for (int f = 0; f < static_cast<int>(patch.m_faces.size()); ++f)
            EXPECT_TRUE(builder.IsFaceValid(f));
        EXPECT_TRUE(qvtest::MeshInvariantsHold(patch));
    }
}

TEST(HolePatchBuilder, EdgeCases)
{
    const std::vector<QvPoint> rectangle{QvPoint(0, 0, 0), QvPoint(2, 0, 0), QvPoint(2, 1, 0), QvPoint(0, 1, 0)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // What Run must return and the sizes m_patch must have afterwards. The sizes are checked for
    // refused input too, so a refusal has to leave the patch empty.
    struct Case
    {
        const char* name;
        std::vector<QvPoint> points;
        std::vector<QvLineSeg> segments;
        bool ok;
        std::size_t vertices;
        std::size_t faces;
    };
    // Empty input counts as success with an empty patch, even when segments are given, while
    // crossing segments and coordinates that are not numbers make Run return false.
    const Case cases[] = {
        {"nothing", {}, {}, true, 0, 0},
        {"segments without points", {}, ChainOf(rectangle), true, 0, 0},
        {"rectangle", rectangle, ChainOf(rectangle), true, 4, 2},
        // Segments 0 and 2 of the bow tie cross: refused before anything is built.
        {"crossing segments",
         {QvPoint(0, 0, 0), QvPoint(2, 0, 0), QvPoint(0, 1, 0), QvPoint(2, 1, 0)},
         ChainOf({QvPoint(0, 0, 0), QvPoint(2, 0, 0), QvPoint(0, 1, 0), QvPoint(2, 1, 0)}),
         false,
         0,
         0},
        {"not a number", {QvPoint(0, 0, 0), QvPoint(nan, 1, 0), QvPoint(1, 0, 0)}, {}, false, 0, 0},
        // A repeated point joins no face; the patch is otherwise the rectangle's.
        {"repeated point",
         {QvPoint(0, 0, 0), QvPoint(2, 0, 0), QvPoint(2, 1, 0), QvPoint(0, 1, 0), QvPoint(2, 1, 0)},
         ChainOf(rectangle),
         true,
         5,
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QvHolePatchBuilder builder(c.points, c.segments);
        EXPECT_EQ(builder.Run(), c.ok);
        EXPECT_EQ(builder.m_patch.m_vertices.size(), c.vertices);
        EXPECT_EQ(builder.m_patch.m_faces.size(), c.faces);
    }

    // A point inside a segment would be swallowed by the segment's cavity.
    std::vector<QvPoint> onSide = rectangle;
    // (1, 0) is the middle of the segment from (0, 0) to (2, 0), though it is not one of its ends.
    onSide.emplace_back(1.0, 0.0, 0.0);
    QvHolePatchBuilder swallowed(onSide, ChainOf(rectangle));
    EXPECT_FALSE(swallowed.Run());
}

TEST(HolePatchBuilder, BoundaryIndicesFollowTheSegmentsAndAppendOnEveryCall)
{
    const std::vector<QvPoint> outline{QvPoint(0, 0, 0), QvPoint(3, 0, 0), QvPoint(3, 2, 0), QvPoint(1.5, 0.8, 0),
                                       QvPoint(0, 2, 0)};
    // Two interior points come first, so the boundary indices cannot simply be 0 to 4.
    std::vector<QvPoint> points{QvPoint(1.5, 0.4, 0), QvPoint(2.5, 0.9, 0)};
    points.insert(points.end(), outline.begin(), outline.end());
    QvHolePatchBuilder builder(points, ChainOf(outline));
    ASSERT_TRUE(builder.Run());
    QvMesh copy;
    builder.GetPatch(copy);
    EXPECT_EQ(copy.m_faces.size(), builder.m_patch.m_faces.size());

    // A copy, because the next call lengthens the list and the two results are compared below.
    const std::vector<int> first = builder.GetBoundaryVertexIndices();
    ASSERT_EQ(first.size(), outline.size());
    // Entry i is the vertex at the start of segment i, so the indices follow the outline's order.
    for (std::size_t i = 0; i < outline.size(); ++i)
        EXPECT_EQ(builder.m_patch.m_vertices[first[i]].m_point, outline[i]);
    const std::vector<int>& second = builder.GetBoundaryVertexIndices();
    // The second call adds the same five indices again, giving ten. A caller that wants a single
    // run should call once.
    ASSERT_EQ(second.size(), 2 * outline.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin() + outline.size()));
}

// Works on one triangle whose base, from vertex 0 to vertex 1, is the segment to cut in.
TEST(HolePatchBuilder, CavitySplitEmptiesASideWithOnlyTheSegmentEnds)
{
    QvHolePatchBuilder builder;
    builder.m_patch.AddVertex(QvPoint(0, 0, 0));
    builder.m_patch.AddVertex(QvPoint(2, 0, 0));
    builder.m_patch.AddVertex(QvPoint(1, 1, 0));
    ASSERT_TRUE(builder.m_patch.AddFace(0, 1, 2, 0));
    std::vector<int> loop;
    // The cavity is given as face indices and comes back as a loop of vertex indices, here ending
    // at vertex 0, where the segment starts.
    ASSERT_TRUE(builder.GetCavityBoundary({0}, loop));
    EXPECT_EQ(loop.size(), 3u);
    EXPECT_EQ(loop.back(), 0);

    std::vector<int> right;
    std::vector<int> left;
    // Seen from (0, 0) towards (2, 0), vertex 2 at (1, 1) lies to the left. The right side would
    // hold only the two segment ends, which form no polygon, so it is returned empty.
    ASSERT_TRUE(builder.SplitCavity(loop, QvLineSeg(QvPoint(0, 0, 0), QvPoint(2, 0, 0)), right, left));
    EXPECT_TRUE(right.empty());
    ASSERT_EQ(left.size(), 3u);
    // Vertex 2 sits in the middle, between the two segment ends.
    EXPECT_EQ(left[1], 2);
    // Nothing lies to the right, so cutting the segment in cannot account for a loop
    // without both of its ends.
    EXPECT_FALSE(builder.SplitCavity({0, 2}, QvLineSeg(QvPoint(0, 0, 0), QvPoint(2, 0, 0)), right, left));
}

// Insertion finds each point's face by walking from the newest face and tests only the
// circles of the faces it reaches: scattered points (far jumps between insertions) and
// a grid in row order with a wobble must still give the Delaunay triangulation, every
// circumcircle empty and the faces tiling the enclosing triangle exactly once.
TEST(HolePatchBuilder, PointInsertionKeepsEveryCircumcircleEmpty)
{
    std::vector<QvPoint> grid;
    // Four corners of an exact grid square lie on one circle, which leaves the choice of diagonal
    // open. The wobble of up to 0.01 breaks such ties.
    const std::vector<QvPoint> jitter = qvtest::RandomPointsInCube(400, 11, -0.01, 0.01);
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            grid.emplace_back(i + jitter[20 * i + j][0], j + jitter[20 * i + j][1], 0.0);
    std::vector<QvPoint> scattered = qvtest::RandomPointsInCube(300, 5, -10.0, 10.0);
    for (QvPoint& p : scattered)
        p[2] = 0.0;
    for (const std::vector<QvPoint>& points : {grid, scattered})
    {
        QvHolePatchBuilder builder(points);
        ASSERT_TRUE(builder.Run());
        const QvMesh& patch = builder.m_patch;
        ASSERT_EQ(patch.m_faces.size(), 2 * points.size() + 1);
        EXPECT_TRUE(qvtest::MeshInvariantsHold(patch));
        double area = 0.0;
        for (const QvFace& f : patch.m_faces)
        {
            const auto [a, b, c] = CornersOf(patch, f);
            const double o = Orient(a, b, c);
            area += 0.5 * std::fabs(o);
            // p lies inside the circle through a, b, c (the classic in-circle determinant,
            // its sign fixed by the triangle's orientation).
            for (const QvPoint& p : points)
            {
                // Moving p to the origin leaves a 3 by 3 determinant. When p is one of the face's
                // own corners its terms are zero and so is the determinant, which is why corners
                // need no special case.
                const double ax = a[0] - p[0], ay = a[1] - p[1];
                const double bx = b[0] - p[0], by = b[1] - p[1];
                const double cx = c[0] - p[0], cy = c[1] - p[1];
                // Positive inside for a counter-clockwise face: (1,0), (0,1), (-1,0) around p =
                // (0,0) gives 1 - 0 + 1 = 2.
                const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
                                   (cx * cx + cy * cy) * (ax * by - bx * ay);
                // The determinant grows with the fourth power of length and scale with the second,
                // so scale squared keeps the tolerance independent of size.
                const double scale = (ax * ax + ay * ay + bx * bx + by * by + cx * cx + cy * cy);
                EXPECT_LE((o > 0.0 ? det : -det), 1e-9 * scale * scale) << "a circumcircle holds a point";
            }
        }
        const QvPoint& a = patch.m_vertices[0].m_point;
        // Vertices 0 to 2 span the enclosing triangle. Faces that overlapped or left a gap would
        // change the sum.
        EXPECT_NEAR(area, 0.5 * std::fabs(Orient(a, patch.m_vertices[1].m_point, patch.m_vertices[2].m_point)),
                    1e-9 * area);
    }
}

// After Run the patch also holds the enclosing triangle. Removing it must take its three corners
// and every face touching them, going from 7 vertices and 9 faces to 4 and 2.
TEST(HolePatchBuilder, RemoveSuperTriangleKeepsOnlyThePointsTriangulation)
{
    const std::vector<QvPoint> points{QvPoint(0, 0, 0), QvPoint(1, 0, 0), QvPoint(0, 1, 0), QvPoint(1, 1.2, 0)};
    QvHolePatchBuilder builder(points);
    ASSERT_TRUE(builder.Run());
    builder.RemoveSuperTriangle();
    EXPECT_EQ(builder.m_patch.m_vertices.size(), 4u);
    EXPECT_EQ(builder.m_patch.m_faces.size(), 2u);
    EXPECT_TRUE(qvtest::MeshInvariantsHold(builder.m_patch));

    // On a builder without any patch the removal must do nothing, and face 0 does not exist, so it
    // is not valid.
    QvHolePatchBuilder empty;
    empty.RemoveSuperTriangle();
    EXPECT_FALSE(empty.IsFaceValid(0));
}

TEST(HolePatchBuilder, IsFaceValidRejectsDegenerateFaces)
{
    // AddFace accepts the two flat faces, so it is IsFaceValid that has to tell them apart from
    // the proper one. In face 1 the vertices 1 and 3 are different indices at the same position.
    QvHolePatchBuilder builder;
    builder.m_patch.AddVertex(QvPoint(0, 0, 0));
    builder.m_patch.AddVertex(QvPoint(1, 0, 0));
    builder.m_patch.AddVertex(QvPoint(2, 0, 0));
    builder.m_patch.AddVertex(QvPoint(1, 0, 0));
    builder.m_patch.AddVertex(QvPoint(0, 1, 0));
    ASSERT_TRUE(builder.m_patch.AddFace(0, 1, 2, 0)); // collinear
    ASSERT_TRUE(builder.m_patch.AddFace(1, 3, 4, 0)); // coincident corners
    ASSERT_TRUE(builder.m_patch.AddFace(0, 1, 4, 0)); // proper
    EXPECT_FALSE(builder.IsFaceValid(0));
    EXPECT_FALSE(builder.IsFaceValid(1));
    EXPECT_TRUE(builder.IsFaceValid(2));
    // Three faces were added, so 3 is one past the end. Indices outside the range are answered
    // with false.
    EXPECT_FALSE(builder.IsFaceValid(3));
    EXPECT_FALSE(builder.IsFaceValid(-1));
}

} // namespace
