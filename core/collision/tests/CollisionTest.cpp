// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/collision/QvCollisionDetecter.h"
#include "core/design/tests/CollisionFixtures.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvGapInfo.h"

namespace {

using qvtest::Rigid;
using qvtest::Translation;
using qvtest::Triangle;

// A mesh with the faces of both meshes, b moved by m.
QvMesh Joined(const QvMesh& a, QvMesh b, const QvMatrix& m)
{
    // Works on a copy of a, and b comes in by value, so moving and appending leave the caller's
    // meshes as they were.
    QvMesh joined(a);
    b.Transform(m);
    std::map<int, int> oldToNew;
    EXPECT_TRUE(joined.AppendMesh(b, oldToNew));
    // Normals and box are recomputed after the append so that they cover b's faces as well.
    joined.UpdateFaceNormals();
    joined.UpdateBBox();
    return joined;
}

// Copies the positions out, so a list taken before detection can be compared with one taken after
// it. Comparing two lists uses QvPoint's own ==, which is tolerant.
std::vector<QvPoint> Positions(const QvMesh& mesh)
{
    std::vector<QvPoint> positions;
    for (const QvVertex& v : mesh.m_vertices)
        positions.push_back(v.m_point);
    return positions;
}

// Compares the 4 x 4 entries exactly, with no tolerance: a placement that was moved and moved back
// with rounding would count as changed.
bool SameMatrix(const QvMatrix& a, const QvMatrix& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a[i][j] != b[i][j])
                return false;
    return true;
}

TEST(CollisionDetecter, NoCrossingTrianglesMeansNoCollision)
{
    // A small sphere inside a large one: the boxes overlap, the surfaces never meet.
    QvMesh outer = qvtest::MakeSphere(3, 2.0);
    QvMesh inner = qvtest::MakeSphere(3, 0.5);
    QvOBBTree ta(&outer);
    QvOBBTree tb(&inner);
    // The placement goes on the tree; the mesh keeps its own coordinates. The shift is about 0.37
    // long, so the inner sphere reaches at most about 0.87 from the centre of the outer one, well
    // short of its radius of 2.
    tb.SetPlacement(Translation(QvVector(0.3, -0.2, 0.1)));
    QvCollisionDetecter detecter(&ta, &tb);
    EXPECT_FALSE(detecter.Detect());
    EXPECT_EQ(detecter.GetGapInfo(), nullptr);
    EXPECT_TRUE(detecter.m_segments.empty());
    EXPECT_TRUE(detecter.m_faceRegionA.empty());

    // A null tree must give the same answer as two surfaces that do not meet: false, and no
    // record.
    QvCollisionDetecter missing(&ta, nullptr);
    EXPECT_FALSE(missing.Detect());
    EXPECT_EQ(missing.GetGapInfo(), nullptr);
}

TEST(CollisionDetecter, OneIntersectionLoopIsOneRegionWithAFittedPlane)
{
    QvMesh a = qvtest::MakeSphere(4);
    QvMesh b = qvtest::MakeSphere(4);
    QvVector dir(0.4, 0.8, -0.45);
    // Unit length makes d the true distance between the centres. With two unit spheres 1.3 apart,
    // the loop lies 0.65 from either centre and has a radius of about sqrt(1 - 0.65 * 0.65) =
    // 0.76.
    dir.Normalize();
    const QvPoint ca(1.0, 2.0, 3.0);
    const double d = 1.3;
    // The two placements turn the same tessellation differently, so the facets of the spheres do
    // not simply mirror each other across the loop.
    const QvMatrix ma = Rigid(QvVector(1, 1, 0), 0.3, QvVector(ca[0], ca[1], ca[2]));
    const QvMatrix mb = Rigid(QvVector(0, 1, 1), 1.2, QvVector(ca[0], ca[1], ca[2]) + dir * d);
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    ta.SetPlacement(ma);
    tb.SetPlacement(mb);
    const std::vector<QvPoint> before = Positions(a);

    QvCollisionDetecter detecter(&ta, &tb);
    ASSERT_TRUE(detecter.Detect());

    // The ids of both meshes go into one set, so the result {0} shows a single region and also
    // that A and B number it alike.
    std::set<int> regions;
    for (const auto& entry : detecter.m_faceRegionA)
        regions.insert(entry.second);
    for (const auto& entry : detecter.m_faceRegionB)
        regions.insert(entry.second);
    EXPECT_EQ(regions, std::set<int>{0});
    EXPECT_EQ(detecter.m_regionOrder, std::vector<int>{0});
    // Every crossing face is in its mesh's region, and marked as crossing.
    for (const QvTriSegment& s : detecter.m_segments)
    {
        EXPECT_EQ(detecter.m_faceRegionA.count(s.m_pFirst->m_nIndex), 1u);
        EXPECT_EQ(detecter.m_faceRegionB.count(s.m_pSecond->m_nIndex), 1u);
        EXPECT_TRUE(s.m_pFirst->m_marks[1] && s.m_pSecond->m_marks[1]);
    }
    // The map is walked in ascending face index, so the comparison below also requires the
    // region's face list to be sorted.
    std::vector<int> facesA;
    for (const auto& entry : detecter.m_faceRegionA)
        facesA.push_back(entry.first);
    EXPECT_EQ(detecter.m_regionFacesA[0], facesA);

    // The loop is a circle around the line of centres, halfway between them.
    ASSERT_NE(detecter.m_regionPlanes[0], nullptr);
    const QvPlane& plane = *detecter.m_regionPlanes[0];
    // The fitted normal may point either way along the line of centres, hence the absolute value.
    // A cosine of 0.999 allows a tilt of about 2.5 degrees.
    EXPECT_GT(std::fabs(plane.GetNormal().Dot(dir)), 0.999);
    EXPECT_LT(plane.Distance(ca + dir * (d / 2.0), false), 0.01);

    // Detection moves neither mesh nor tree.
    EXPECT_EQ(Positions(a), before);
    EXPECT_TRUE(SameMatrix(ta.GetPlacement(), ma));
    EXPECT_TRUE(SameMatrix(tb.GetPlacement(), mb));
}

TEST(CollisionDetecter, SeparateLoopsAreSeparateRegionsLongestFirst)
{
    // A long ellipsoid crossed near both ends by two spheres of one mesh; the smaller
    // sphere at the low end gives the shorter contour.
    QvMesh a = qvtest::MakeSphere(4);
    QvMatrix stretch(4, 4);
    stretch.SetIdentity();
    // Stretches x alone, giving semi-axes of 6, 1 and 1.
    stretch[0][0] = 6.0;
    a.Transform(stretch);
    const QvMesh big = qvtest::MakeSphere(3, 0.9);
    const QvMesh joinedB = Joined(qvtest::MakeSphere(3, 0.5), big, Translation(QvVector(9.0, 0.0, 0.0)));
    QvMesh b(joinedB);
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    ta.SetPlacement(Rigid(QvVector(0.2, 0.3, 1), 0.7, QvVector(0, 0, 0)));
    // Both placements share the same rigid motion, so in A's own frame the spheres of B sit at
    // (-4.5, 0.7, 0.3) and (4.5, 0.7, 0.3). There the ellipsoid's section has radius sqrt(1 - 0.75
    // * 0.75) = 0.66 and the centres are 0.76 off the axis: both spheres cut the near side without
    // reaching through to the far one.
    tb.SetPlacement(Rigid(QvVector(0.2, 0.3, 1), 0.7, QvVector(0, 0, 0)) * Translation(QvVector(-4.5, 0.7, 0.3)));

    QvCollisionDetecter detecter(&ta, &tb);
    ASSERT_TRUE(detecter.Detect());
    ASSERT_EQ(detecter.m_regionFacesA.size(), 2u);
    // Ids follow the lowest crossing face of mesh A.
    EXPECT_LT(detecter.m_regionFacesA[0].front(), detecter.m_regionFacesA[1].front());
    // Segment counts stand in for contour length; a segment belongs to the region of its face in
    // A.
    std::map<int, int> segmentsPerRegion;
    for (const QvTriSegment& s : detecter.m_segments)
        ++segmentsPerRegion[detecter.m_faceRegionA[s.m_pFirst->m_nIndex]];
    ASSERT_EQ(detecter.m_regionOrder.size(), 2u);
    EXPECT_GT(segmentsPerRegion[detecter.m_regionOrder[0]], segmentsPerRegion[detecter.m_regionOrder[1]]);
    EXPECT_NE(detecter.m_regionPlanes[0], nullptr);
    EXPECT_NE(detecter.m_regionPlanes[1], nullptr);
}

TEST(CollisionDetecter, RegionsJoinThroughSharedVertices)
{
    // Mesh A: two triangles in z = 0, either sharing one corner (a bow tie) or apart.
    // Mesh B: a triangle in y = 0 crossing both, so 2 segments: too few for a contour.
    struct Case
    {
        const char* name;
        bool shareCorner;
        std::size_t regions;
    };
    for (const Case& c : {Case{"bow tie", true, 1}, Case{"apart", false, 2}})
    {
        QvMesh a;
        const int centre = a.AddVertex(QvPoint(0, 0, 0));
        const int r1 = a.AddVertex(QvPoint(1, 0.2, 0));
        const int r2 = a.AddVertex(QvPoint(1, -0.2, 0));
        // Reusing the index of centre is what joins the triangles. In the other case the corner is
        // a separate vertex 0.1 away.
        const int left = c.shareCorner ? centre : a.AddVertex(QvPoint(-0.1, 0, 0));
        const int l1 = a.AddVertex(QvPoint(-1, -0.2, 0));
        const int l2 = a.AddVertex(QvPoint(-1, 0.2, 0));
        ASSERT_TRUE(a.AddFace(centre, r1, r2, 0));
        ASSERT_TRUE(a.AddFace(left, l1, l2, 0));
        // At z = 0 this triangle spans x from -0.975 to 1.025, so it cuts both triangles of A in
        // either case.
        QvMesh b = Triangle(QvPoint(-2, 0, -1), QvPoint(2, 0, -1), QvPoint(0.05, 0, 1));
        QvOBBTree ta(&a);
        QvOBBTree tb(&b);
        QvCollisionDetecter detecter(&ta, &tb);
        ASSERT_TRUE(detecter.Detect()) << c.name;
        // Both segments lie on the one face of B, yet the apart case expects two regions: a common
        // face on the other mesh does not join faces of A.
        EXPECT_EQ(detecter.m_regionFacesA.size(), c.regions) << c.name;
        EXPECT_EQ(detecter.m_faceRegionA.size(), 2u) << c.name;
        // Under 3 segments per region: in the maps, but without plane or order.
        EXPECT_TRUE(detecter.m_regionOrder.empty()) << c.name;
        EXPECT_TRUE(detecter.m_regionPlanes.empty()) << c.name;
        EXPECT_TRUE(detecter.m_patches.empty()) << c.name;
    }
}

TEST(CollisionDetecter, CrossingWithoutPatchesGivesAZeroDepthRecordWithSegments)
{
    QvMesh a = Triangle(QvPoint(0, 0, 0), QvPoint(2, 0, 0), QvPoint(0, 2, 0));
    // The slanted sides pass z = 0 at their midpoints, x = (0.2 + 0.6) / 2 = 0.4 and (1.0 + 0.6) /
    // 2 = 0.8, which gives the segment ends expected below.
    QvMesh b = Triangle(QvPoint(0.2, 0.5, -1), QvPoint(1.0, 0.5, -1), QvPoint(0.6, 0.5, 1));
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    QvCollisionDetecter detecter(&ta, &tb);
    ASSERT_TRUE(detecter.Detect());
    EXPECT_EQ(detecter.m_faceRegionA, (std::map<int, int>{{0, 0}}));
    EXPECT_EQ(detecter.m_faceRegionB, (std::map<int, int>{{0, 0}}));
    EXPECT_TRUE(detecter.m_regionOrder.empty());
    // Too few segments for a region plane must not suppress the record: the crossing is still
    // reported, with depth and point at zero.
    const QvGapInfo* info = detecter.GetGapInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_nKind, kQvGapKindContact);
    EXPECT_EQ(info->m_dDistance, 0.0);
    EXPECT_EQ(info->m_point, QvPoint(0, 0, 0));
    EXPECT_TRUE(info->m_firstFaces.empty() && info->m_secondFaces.empty());
    EXPECT_TRUE(info->m_firstContacts.empty() && info->m_secondContacts.empty());
    ASSERT_EQ(info->m_segments.size(), 1u);
    // Segments refer to the faces of the input meshes themselves, so addresses are compared. The
    // record is therefore usable only while those meshes and their face arrays stay in place.
    EXPECT_EQ(info->m_segments[0].m_pFirst, &a.m_faces[0]);
    EXPECT_EQ(info->m_segments[0].m_pSecond, &b.m_faces[0]);
    // The sum bounds both errors at once, and it also fixes the direction: start must be the end
    // at x = 0.4.
    EXPECT_LT(info->m_segments[0].m_start.Distance(QvPoint(0.4, 0.5, 0)) +
                  info->m_segments[0].m_end.Distance(QvPoint(0.8, 0.5, 0)),
              1e-12);
    // The record names the meshes that met; plain meshes are no teeth.
    EXPECT_EQ(info->m_pFirst, &a);
    EXPECT_EQ(info->m_pSecond, &b);
    EXPECT_EQ(info->GetTooth(0), nullptr);
    EXPECT_EQ(info->GetTooth(1), nullptr);
}

TEST(CollisionDetecter, ZeroAreaFacesLeaveEveryResultFinite)
{
    // Sphere A with slivers where it meets B: some corners pulled onto a neighbour
    // (two equal corners) and some onto the middle of an opposite edge (collinear).
    QvMesh a = qvtest::MakeSphere(4);
    QvMesh b = qvtest::MakeSphere(4);
    const QvMatrix mb = qvtest::Skew(QvVector(1.1, 0.4, 0.2));
    // Counts the faces that pass the distance test; the short circuit leaves it alone for the
    // others. Numbers 0, 7, 14 and so on are collapsed.
    int near = 0;
    int collapsed = 0;
    for (QvFace& f : a.m_faces)
    {
        // A reference into the shared vertex array: moving this corner reshapes all faces around
        // the vertex, and later rounds of the loop read the moved position.
        QvPoint& p0 = a.m_vertices[static_cast<std::size_t>(f.m_vertices[0])].m_point;
        const QvPoint& p1 = a.m_vertices[static_cast<std::size_t>(f.m_vertices[1])].m_point;
        const QvPoint& p2 = a.m_vertices[static_cast<std::size_t>(f.m_vertices[2])].m_point;
        // Every seventh face near B's surface.
        if (std::fabs((mb * QvPoint(0, 0, 0)).Distance(p0) - 1.0) > 0.05 || near++ % 7 != 0)
            continue;
        // Even counts copy p1, giving two equal corners; odd counts take the midpoint of p1 and
        // p2, giving three collinear ones.
        p0 = collapsed++ % 2 == 0 ? p1 : QvPoint((p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2, (p1[2] + p2[2]) / 2);
    }
    // Guards the test itself: without enough collapsed faces the finiteness checks would prove
    // little.
    ASSERT_GT(collapsed, 10);
    // The corners moved, so the normals are recomputed before the tree is built on the mesh.
    a.UpdateFaceNormals();
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    tb.SetPlacement(mb);
    QvCollisionDetecter detecter(&ta, &tb);
    ASSERT_TRUE(detecter.Detect());
    const QvGapInfo* info = detecter.GetGapInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(std::isfinite(info->m_dDistance));
    EXPECT_TRUE(qvtest::IsFinite(info->m_point));
    for (const QvGapSegment& s : info->m_segments)
        EXPECT_TRUE(qvtest::IsFinite(s.m_start) && qvtest::IsFinite(s.m_end));
    for (const auto* depths : {&info->m_firstContacts, &info->m_secondContacts})
        for (const auto& entry : *depths)
            EXPECT_TRUE(std::isfinite(entry.second));
    for (const auto& entry : detecter.m_regionPlanes)
    {
        // A region may have an entry with a null plane, which has no coefficients to check.
        if (!entry.second)
            continue;
        for (const double c : entry.second->m_coef)
            EXPECT_TRUE(std::isfinite(c));
    }
}

// With teeth as input, the record must point to the very objects given to the trees, in the order
// in which the trees were passed.
TEST(CollisionDetecter, RecordNamesTheTeeth)
{
    QvTooth first;
    QvTooth second;
    first.CopyMeshData(qvtest::MakeSphere(3));
    second.CopyMeshData(qvtest::MakeSphere(3));
    QvOBBTree ta(&first);
    QvOBBTree tb(&second);
    tb.SetPlacement(qvtest::Skew(QvVector(1.2, 0.5, 0.3)));
    QvCollisionDetecter detecter(&ta, &tb);
    ASSERT_TRUE(detecter.Detect());
    ASSERT_NE(detecter.GetGapInfo(), nullptr);
    EXPECT_EQ(detecter.GetGapInfo()->m_pFirst, &first);
    EXPECT_EQ(detecter.GetGapInfo()->m_pSecond, &second);
}

} // namespace
