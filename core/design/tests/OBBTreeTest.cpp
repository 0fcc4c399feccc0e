// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <gtest/gtest.h>

#include "core/design/QvOBBTree.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/design/tests/CollisionFixtures.h"
#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvPlane.h"
#include "testing/MeshRealTeeth.h"

namespace {

using qvtest::FacePairs;
using qvtest::IsFinite;
using qvtest::Rigid;
using qvtest::Skew;
using qvtest::Translation;
using qvtest::Triangle;

using K = CGAL::Exact_predicates_inexact_constructions_kernel;

// Checks the OBB tree and its cache by comparing query results with an answer reached another way:
// CGAL's exact predicates over all face pairs, a fresh box fit, or coordinates worked out by hand.
// The helpers carry mesh triangles through a placement matrix into CGAL, and walk tree nodes
// recursively to gather faces and boxes. A tree reads its triangles from the mesh it was built on,
// so a mesh has to outlive its tree and stay unedited while it is queried, except where the edit
// is what is tested. The cache is one shared instance, so its tests run in a fixture that empties
// it before and after.
K::Point_3 ToCgal(const QvPoint& p) { return K::Point_3(p[0], p[1], p[2]); }
// This kernel stores plain doubles, so neither conversion rounds a coordinate; what rounding there
// is comes from the placement or from CGAL's constructed points.
QvPoint FromCgal(const K::Point_3& p) { return QvPoint(p.x(), p.y(), p.z()); }

// The corners keep the face's own order and are placed in double arithmetic before CGAL sees them.
// The predicates are exact for these rounded corners, not for the ideal motion.
K::Triangle_3 PlacedTriangle(const QvMesh& mesh, int face, const QvMatrix& m)
{
    const QvFace& f = mesh.m_faces[static_cast<std::size_t>(face)];
    return K::Triangle_3(ToCgal(m * mesh.m_vertices[static_cast<std::size_t>(f.m_vertices[0])].m_point),
                         ToCgal(m * mesh.m_vertices[static_cast<std::size_t>(f.m_vertices[1])].m_point),
                         ToCgal(m * mesh.m_vertices[static_cast<std::size_t>(f.m_vertices[2])].m_point));
}

// The oracle: every face pair of the two placed meshes tested with CGAL's exact
// predicates; non-coplanar crossings with the stretch CGAL constructs.
struct OracleCrossing
{
    // A crossing in a single point has both ends equal. Which end is the start follows CGAL's
    // segment and says nothing about the order the tree uses.
    QvPoint m_start;
    QvPoint m_end;
};

// The key is (face index in a, face index in b), so swapping the meshes swaps each key. The work
// grows with the product of the face counts, which keeps this usable for small meshes only.
std::map<std::pair<int, int>, OracleCrossing> OracleCrossings(const QvMesh& a, const QvMatrix& ma, const QvMesh& b,
                                                              const QvMatrix& mb)
{
    std::map<std::pair<int, int>, OracleCrossing> crossings;
    // The triangles of b are placed once up front, because the inner loop goes over them again for
    // each face of a.
    std::vector<K::Triangle_3> tb;
    for (std::size_t j = 0; j < b.m_faces.size(); ++j)
        tb.push_back(PlacedTriangle(b, static_cast<int>(j), mb));
    for (std::size_t i = 0; i < a.m_faces.size(); ++i)
    {
        const K::Triangle_3 ta = PlacedTriangle(a, static_cast<int>(i), ma);
        for (std::size_t j = 0; j < tb.size(); ++j)
        {
            // The boxes of the triangles only skip pairs that cannot meet.
            if (!CGAL::do_overlap(ta.bbox(), tb[j].bbox()))
                continue;
            // The zero-area test has to come first: CGAL's triangle predicates require triangles
            // that are not degenerate, and the short circuit keeps such a pair from reaching
            // do_intersect. Leaving these pairs out also agrees with the tree, which reports no
            // crossing for a zero-area face.
            if (ta.is_degenerate() || tb[j].is_degenerate() || !CGAL::do_intersect(ta, tb[j]))
                continue;
            // All three corners of the second triangle must lie in the plane of the first. Two are
            // not enough: a triangle standing on the face with one edge still counts as a
            // crossing. What passes this test can meet in a segment or a point, but not in an
            // area.
            if (CGAL::coplanar(ta[0], ta[1], ta[2], tb[j][0]) && CGAL::coplanar(ta[0], ta[1], ta[2], tb[j][1]) &&
                CGAL::coplanar(ta[0], ta[1], ta[2], tb[j][2]))
                continue; // coplanar: never a crossing here
            // The result is an optional variant, opened as a segment or as a point. The decision
            // that the triangles meet was exact, but the points constructed here are rounded, so
            // the ends can only be compared within a tolerance.
            const auto result = CGAL::intersection(ta, tb[j]);
            OracleCrossing c;
            if (const K::Segment_3* s = boost::get<K::Segment_3>(&*result))
            {
                c.m_start = FromCgal(s->source());
                c.m_end = FromCgal(s->target());
            }
            else if (const K::Point_3* p = boost::get<K::Point_3>(&*result))
                c.m_start = c.m_end = FromCgal(*p);
            else
                continue;
            crossings[{static_cast<int>(i), static_cast<int>(j)}] = c;
        }
    }
    return crossings;
}

// The tree query against the oracle: the same face pairs, and each stretch with the
// same ends (in either order). Answers the number of crossings.
std::size_t ExpectSameAsOracle(QvMesh& a, const QvMatrix& ma, QvMesh& b, const QvMatrix& mb, const std::string& what)
{
    // Adds the name of the case to each failure below, which otherwise would not tell which pair
    // of meshes was being compared.
    SCOPED_TRACE(what);
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    ta.SetPlacement(ma);
    tb.SetPlacement(mb);
    std::vector<QvTriSegment> segments;
    ta.Intersect(&tb, segments);

    // The meshes go to the oracle in the same order as to the query, a first. The face pairs of
    // both sides can therefore be compared without swapping.
    const auto oracle = OracleCrossings(a, ma, b, mb);
    std::set<std::pair<int, int>> expected;
    for (const auto& entry : oracle)
        expected.insert(entry.first);
    // Equality of the sets catches both kinds of error: a crossing the tree missed and one it made
    // up.
    EXPECT_EQ(FacePairs(segments), expected);
    // The set drops repeats, so only the comparison of the counts shows a pair that came twice.
    EXPECT_EQ(segments.size(), FacePairs(segments).size()) << "a face pair reported twice";
    for (const QvTriSegment& s : segments)
    {
        // A pair unknown to the oracle has already failed the set comparison; skipping it here
        // keeps the end iterator from being dereferenced.
        const auto it = oracle.find({s.m_pFirst->m_nIndex, s.m_pSecond->m_nIndex});
        if (it == oracle.end())
            continue;
        const QvPoint& p = it->second.m_start;
        const QvPoint& q = it->second.m_end;
        // Each pairing of the ends is judged by its worse end, and the better pairing counts. If
        // the tree gives (0,0,0) to (1,0,0) and the oracle the reverse, same is 1 and swapped is
        // 0, so the smaller value 0 passes.
        const double same = std::max(s.m_start.Distance(p), s.m_end.Distance(q));
        const double swapped = std::max(s.m_start.Distance(q), s.m_end.Distance(p));
        EXPECT_LT(std::min(same, swapped), 1e-7) << "faces " << s.m_pFirst->m_nIndex << ", " << s.m_pSecond->m_nIndex;
        EXPECT_FALSE(s.m_bFlag);
    }
    // The count lets a caller make sure that the comparison was not between two empty results.
    return oracle.size();
}

// Faces under a node, from its leaves.
void SubtreeFaces(const QvOBBTree& tree, const QvOBBTreeNode* node, std::vector<const QvOBBFace*>& out)
{
    // The node must not be null, and an inner node must have both children, since neither is
    // checked here. LeavesPartitionTheFacesAndBoxesHoldThem tests that nodes have two children or
    // none.
    if (node->IsLeaf())
    {
        // Faces are added leaf by leaf, first child before second, so they come in tree order and
        // not by face index. The pointers lead to the tree's own records and are valid only as
        // long as the tree is.
        const QvOBBFaceList faces = tree.GetNodeFaces(node);
        out.insert(out.end(), faces.begin(), faces.end());
        return;
    }
    SubtreeFaces(tree, node->GetFirst(), out);
    SubtreeFaces(tree, node->GetSecond(), out);
}

// Visits the node before its children, and the first subtree before the second.
// PlacementMovesTheFittedBoxes relies on this fixed order to match boxes by a running index.
void ForEachNode(const QvOBBTreeNode* node, const std::function<void(const QvOBBTreeNode*)>& visit)
{
    // Null ends the recursion below a leaf, and it also makes a tree without a root visit nothing.
    if (!node)
        return;
    visit(node);
    ForEachNode(node->GetFirst(), visit);
    ForEachNode(node->GetSecond(), visit);
}

// Projects the offset from the centre onto each axis and compares it with the half size, which
// works because the axes are unit vectors. With half size 2 and tolerance 1e-9, a projection of
// 2.0000000005 or -2 is inside and 2.1 is outside.
bool BoxContains(const QvOBB& box, const QvPoint& p, double tolerance)
{
    const QvVector d = p - box.m_frame.m_centre;
    return std::fabs(d.Dot(box.m_frame.m_dirX)) <= box.m_halfSize[0] + tolerance &&
           std::fabs(d.Dot(box.m_frame.m_dirY)) <= box.m_halfSize[1] + tolerance &&
           std::fabs(d.Dot(box.m_frame.m_dirZ)) <= box.m_halfSize[2] + tolerance;
}

// Every node's placed box holds the placed corners of every face below it.
void ExpectBoxesHoldFaces(const QvOBBTree& tree, const QvMatrix& m)
{
    // The mesh vertices are in mesh coordinates, while the box comes back placed. The matrix
    // passed in must therefore be the one set on the tree, or the identity if none is set.
    const QvMesh& mesh = *tree.GetMesh();
    // Inner nodes are checked as well as leaves. A failed ASSERT leaves only the lambda, so the
    // walk goes on with the next node.
    ForEachNode(tree.GetRoot(), [&](const QvOBBTreeNode* node) {
        const QvOBB box = tree.GetPlacedBox(node);
        std::vector<const QvOBBFace*> faces;
        SubtreeFaces(tree, node, faces);
        for (const QvOBBFace* f : faces)
            for (const int c : f->m_corners)
                ASSERT_TRUE(BoxContains(box, m * mesh.m_vertices[static_cast<std::size_t>(c)].m_point, 1e-9));
    });
}

// Compares the axes by position and sign. A box with its X axis reversed fills the same space, yet
// the axis difference then has length 2 and the boxes count as different. Use it only for boxes
// that come from the same fit.
bool SameBox(const QvOBB& a, const QvOBB& b, double tolerance)
{
    return a.m_frame.m_centre.Distance(b.m_frame.m_centre) < tolerance &&
           (a.m_frame.m_dirX - b.m_frame.m_dirX).Length() < tolerance &&
           (a.m_frame.m_dirY - b.m_frame.m_dirY).Length() < tolerance &&
           (a.m_frame.m_dirZ - b.m_frame.m_dirZ).Length() < tolerance &&
           std::fabs(a.m_halfSize[0] - b.m_halfSize[0]) < tolerance &&
           std::fabs(a.m_halfSize[1] - b.m_halfSize[1]) < tolerance &&
           std::fabs(a.m_halfSize[2] - b.m_halfSize[2]) < tolerance;
}

// ---------------------------------------------------------------- structure

TEST(OBBTree, SmallMeshesAreOneLeafHoldingEveryFace)
{
    struct Case
    {
        const char* name;
        QvMesh mesh;
    };
    QvMesh five = qvtest::MakeGrid(4, 2); // 6 faces: trimmed to 5 below
    // The face has to go before the array below is filled, because the array holds copies of the
    // meshes.
    ASSERT_TRUE(five.RemoveFace(5, true));
    Case cases[] = {
        {"one triangle", Triangle(QvPoint(0, 0, 0), QvPoint(1, 0, 0), QvPoint(0, 1, 0))},
        {"strip", qvtest::MakeTwoTriangleStrip()},
        {"five faces", five},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The loop variable is a reference, so the tree is built on the mesh inside the array, and
        // that mesh lives as long as the tree does.
        QvOBBTree tree(&c.mesh);
        ASSERT_NE(tree.GetRoot(), nullptr);
        EXPECT_TRUE(tree.GetRoot()->IsLeaf());
        EXPECT_EQ(tree.GetNodeFaces(tree.GetRoot()).size(), c.mesh.m_faces.size());
        EXPECT_EQ(tree.GetLeaves().size(), 1u);
        // A node is split only when it holds more than this many faces. One, two and five faces
        // all stay within it, so the root remains the single leaf.
        EXPECT_EQ(tree.GetLeafSize(), 5);
        EXPECT_TRUE(tree.GetPlacement().IsIdentity());
    }
}

TEST(OBBTree, LeavesPartitionTheFacesAndBoxesHoldThem)
{
    QvMesh sphere = qvtest::MakeSphere(4, 3.0); // 2048 faces
    QvMesh crown = qvtest::MakeCrown(3);
    for (QvMesh* mesh : {&sphere, &crown})
    {
        QvOBBTree tree(mesh);
        // Counts how often each face turns up in a leaf. The end value has to be 1 throughout: 0
        // would be a lost face and 2 a face held by two leaves.
        std::vector<int> seen(mesh->m_faces.size(), 0);
        std::size_t large = 0;
        for (const QvOBBTreeNode* leaf : tree.GetLeaves())
        {
            // More than 5 faces only where no centre plane separates them (typically a
            // fan whose shared corner lies just below every plane).
            const QvOBBFaceList leafFaces = tree.GetNodeFaces(leaf);
            if (leafFaces.size() > 5)
            {
                ++large;
                const QvOBB box = leaf->GetBox();
                // Goes through all three axes of the box, since a single axis that separates the
                // faces would be enough to split the node.
                for (int rank = 1; rank <= 3; ++rank)
                {
                    // The plane goes through the box centre, square to the chosen axis.
                    const QvPlane plane(box.m_frame.m_centre, box.GetAxisByExtent(rank));
                    // Counts faces with at least one corner strictly below the plane; a face that
                    // straddles it counts as below. In a leaf of 8 faces, a count of 0 or 8 means
                    // the plane leaves one side empty, whereas 3 would mean it could have split
                    // them into 3 and 5.
                    std::size_t below = 0;
                    for (const QvOBBFace* f : leafFaces)
                    {
                        bool any = false;
                        for (const int c : f->m_corners)
                            any = any || plane.Distance(mesh->m_vertices[static_cast<std::size_t>(c)].m_point, true) < 0.0;
                        below += any ? 1 : 0;
                    }
                    EXPECT_TRUE(below == 0 || below == leafFaces.size());
                }
            }
            EXPECT_FALSE(leafFaces.empty());
            for (const QvOBBFace* f : leafFaces)
                ++seen[static_cast<std::size_t>(f->m_nIndex)];
        }
        // The number of ones equals the number of faces only if no entry is 0 or above 1.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
        // Oversized leaves must stay below one in twenty: among 400 leaves, at most 19 may hold
        // more than 5 faces.
        EXPECT_LT(large * 20, tree.GetLeaves().size());
        ForEachNode(tree.GetRoot(), [](const QvOBBTreeNode* node) {
            // Children come in pairs or not at all, which SubtreeFaces depends on when it descends
            // into both.
            EXPECT_EQ(node->GetFirst() == nullptr, node->GetSecond() == nullptr);
            EXPECT_TRUE(node->HasBox());
        });
        // The root keeps every face record in face order.
        const QvOBBFaceList rootFaces = tree.GetNodeFaces(tree.GetRoot());
        // The sizes must agree before the loop, which uses the mesh's face index to read the
        // tree's list.
        ASSERT_EQ(rootFaces.size(), mesh->m_faces.size());
        for (std::size_t i = 0; i < mesh->m_faces.size(); ++i)
            EXPECT_EQ(tree.FaceOf(rootFaces[i]), &mesh->m_faces[i]);
        // A record that is not the tree's has no face of its mesh.
        const QvOBBFace stranger;
        EXPECT_EQ(tree.FaceOf(&stranger), nullptr);
        EXPECT_EQ(tree.FaceOf(nullptr), nullptr);
        ExpectBoxesHoldFaces(tree, QvIdentity4());
        const QvMatrix m = Skew(QvVector(4.0, -2.0, 7.5));
        tree.SetPlacement(m);
        ExpectBoxesHoldFaces(tree, m);
    }
}

// Every box is the principal-axes fit of its node's distinct vertices in ascending
// order, to the bit: the build's own gathering and fitting (no heap, positions side by
// side, corners moved with the faces) must not change a single split.
TEST(OBBTree, EveryBoxIsTheFitOfItsVertices)
{
    std::vector<QvMesh> meshes;
    meshes.push_back(qvtest::MakeCrown(3));
    meshes.push_back(qvtest::BumpySphere(4, 1.0, 0.1, 7));
    for (const int number : qvtest::RealToothNumbers())
    {
        // The tooth is loaded straight into the new last element, so nothing is copied.
        meshes.emplace_back();
        ASSERT_TRUE(qvtest::LoadRealTooth(number, meshes.back()));
        // Two meshes are in the list already, so the first tooth loaded makes three and ends the
        // loop. With no tooth numbers at all, the test runs on the two generated meshes.
        if (meshes.size() == 3)
            break;
    }
    for (QvMesh& mesh : meshes)
    {
        const QvOBBTree tree(&mesh);
        std::size_t checked = 0;
        ForEachNode(tree.GetRoot(), [&](const QvOBBTreeNode* node) {
            std::vector<const QvOBBFace*> faces;
            SubtreeFaces(tree, node, faces);
            std::vector<int> corners;
            for (const QvOBBFace* f : faces)
                corners.insert(corners.end(), std::begin(f->m_corners), std::end(f->m_corners));
            // Neighbouring faces share corners, so each index is kept once, in ascending order.
            // The order matters as well as the set: sums of doubles depend on the order of adding,
            // and the boxes are compared without a tolerance.
            std::sort(corners.begin(), corners.end());
            corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
            std::vector<QvPoint> points;
            // The root is fitted to all vertices of the mesh, including those no face uses. The
            // nodes below are fitted to the corners of their own faces.
            if (node == tree.GetRoot())
                for (const QvVertex& v : mesh.m_vertices)
                    points.push_back(v.m_point);
            else
                for (const int c : corners)
                    points.push_back(mesh.m_vertices[static_cast<std::size_t>(c)].m_point);
            // FromPoints hands over a new box, and the unique_ptr frees it even when an ASSERT
            // leaves the lambda early.
            const std::unique_ptr<QvOBB> fitted(QvOBB::FromPoints(points));
            ASSERT_NE(fitted, nullptr);
            ASSERT_TRUE(node->HasBox());
            const QvOBB box = node->GetBox();
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(box.m_frame.m_centre[i], fitted->m_frame.m_centre[i]);
                EXPECT_EQ(box.m_frame.m_dirX[i], fitted->m_frame.m_dirX[i]);
                EXPECT_EQ(box.m_frame.m_dirY[i], fitted->m_frame.m_dirY[i]);
                EXPECT_EQ(box.m_frame.m_dirZ[i], fitted->m_frame.m_dirZ[i]);
                EXPECT_EQ(box.m_halfSize[i], fitted->m_halfSize[i]);
            }
            // The radius is half the diagonal of the box: half sizes 1, 2 and 2 give the square
            // root of 9, which is 3. The terms are added in a set order here too, as the result
            // must be equal to the bit.
            EXPECT_EQ(node->m_dRadius, std::sqrt(box.m_halfSize[0] * box.m_halfSize[0] +
                                                 box.m_halfSize[1] * box.m_halfSize[1] +
                                                 box.m_halfSize[2] * box.m_halfSize[2]));
            ++checked;
        });
        // Guards against a walk that compared too little, since a failed ASSERT ends only one
        // visit. If no leaf held more than 5 of 2048 faces, there would be at least 410 leaves and
        // 819 nodes, well above the limit of 512.
        EXPECT_GT(checked, mesh.m_faces.size() / 4);
    }
}

TEST(OBBTree, FacesNoPlaneSeparatesStayInOneLeaf)
{
    // Eight copies of one triangle (own vertices, same positions): every plane leaves
    // them on one side, so the root stays a leaf of 8.
    QvMesh mesh;
    // Each copy gets three vertices of its own, so the faces share positions but no vertex index.
    for (int k = 0; k < 8; ++k)
    {
        const int a = mesh.AddVertex(QvPoint(0, 0, 0));
        const int b = mesh.AddVertex(QvPoint(1, 0, 0));
        const int c = mesh.AddVertex(QvPoint(0, 1, 0.5));
        ASSERT_TRUE(mesh.AddFace(a, b, c, 0));
    }
    QvOBBTree tree(&mesh);
    // Eight faces are more than the leaf size of 5, so a single leaf shows that the split was
    // given up and not that it was never needed.
    ASSERT_EQ(tree.GetLeaves().size(), 1u);
    EXPECT_EQ(tree.GetNodeFaces(tree.GetLeaves()[0]).size(), 8u);
}

TEST(OBBTree, MeshWithoutBoxFindsNothing)
{
    // This mesh has vertices but no face, and its points lie on one line. The empty mesh has
    // neither vertices nor faces. Both get a root node, but one without a box.
    QvMesh twoPoints;
    twoPoints.AddVertex(QvPoint(0, 0, 0));
    twoPoints.AddVertex(QvPoint(1, 0, 0));
    QvMesh empty;
    QvMesh sphere = qvtest::MakeSphere(2);
    QvOBBTree treeSphere(&sphere);
    for (QvMesh* mesh : {&twoPoints, &empty})
    {
        QvOBBTree tree(mesh);
        ASSERT_NE(tree.GetRoot(), nullptr);
        EXPECT_FALSE(tree.GetRoot()->HasBox());
        std::vector<QvTriSegment> segments;
        // The tree without a box is used once as the caller and once as the argument, as either
        // side can be the one that has nothing to offer.
        tree.Intersect(&treeSphere, segments);
        treeSphere.Intersect(&tree, segments);
        EXPECT_TRUE(segments.empty());
        std::vector<QvLineHit> hits;
        tree.IntersectLine(QvLine(QvPoint(0, 0, 0), QvVector(0, 0, 1)), hits);
        EXPECT_TRUE(hits.empty());
        // With no face records there is nothing to reset, and the call must simply return.
        tree.ResetFaceMarks();
    }
    // Without a mesh there is no root at all, unlike the empty mesh above, whose root exists but
    // has no box.
    QvOBBTree none(nullptr);
    EXPECT_EQ(none.GetRoot(), nullptr);
    std::vector<QvTriSegment> segments;
    // Intersect takes a tree without a root as well as a null pointer, and adds nothing for
    // either.
    treeSphere.Intersect(&none, segments);
    treeSphere.Intersect(nullptr, segments);
    EXPECT_TRUE(segments.empty());
}

// ---------------------------------------------------------------- placement

TEST(OBBTree, PlacementMovesTheFittedBoxes)
{
    QvMesh mesh = qvtest::MakeCrown(3);
    QvOBBTree tree(&mesh);
    std::vector<QvOBB> fitted;
    // No placement has been set yet, so the placed boxes are the fitted ones in mesh coordinates.
    ForEachNode(tree.GetRoot(), [&](const QvOBBTreeNode* node) { fitted.push_back(tree.GetPlacedBox(node)); });

    const QvMatrix m = Skew(QvVector(1.0, 2.0, -3.0));
    tree.SetPlacement(m);
    std::vector<QvOBB> placed;
    ForEachNode(tree.GetRoot(), [&](const QvOBBTreeNode* node) { placed.push_back(tree.GetPlacedBox(node)); });
    // Setting the same matrix again must change nothing. If placements added up, the boxes would
    // now have moved twice and differ from those recorded just before.
    tree.SetPlacement(m);
    // Runs along with the walk; it fits because ForEachNode visits the same tree in the same order
    // each time.
    std::size_t i = 0;
    ForEachNode(tree.GetRoot(), [&](const QvOBBTreeNode* node) {
        EXPECT_TRUE(SameBox(tree.GetPlacedBox(node), placed[i], 1e-12));
        EXPECT_TRUE(SameBox(placed[i], QvOBB(fitted[i], m), 1e-12));
        ++i;
    });

    // After another motion, the identity must bring back the fitted boxes. That holds if each
    // placement starts from the fit and not from the boxes left by the previous one.
    tree.SetPlacement(Rigid(QvVector(1, 0, 0), 2.0, QvVector(-5, 0, 1)));
    tree.SetPlacement(QvIdentity4());
    i = 0;
    ForEachNode(tree.GetRoot(), [&](const QvOBBTreeNode* node) {
        EXPECT_TRUE(SameBox(tree.GetPlacedBox(node), fitted[i], 1e-12));
        ++i;
    });
}

TEST(OBBTree, UnusablePlacementsFindNothingUntilReplaced)
{
    QvMesh a = qvtest::MakeSphere(2);
    QvMesh b = qvtest::MakeSphere(2);
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    tb.SetPlacement(Translation(QvVector(1.0, 0.3, 0.1)));
    std::vector<QvTriSegment> base;
    ta.Intersect(&tb, base);
    // Without a crossing here, the empty results further down would prove nothing.
    ASSERT_FALSE(base.empty());

    QvMatrix flat(4, 4); // rank 0: the mesh collapses to a point
    flat[3][3] = 1.0;
    // Only the x translation is not a number. The rotation part is still that of the identity, so
    // looking at the rotation alone would not reveal this placement.
    QvMatrix nan = QvIdentity4();
    nan[0][3] = std::nan("");
    for (const QvMatrix* bad : {&flat, &nan})
    {
        ta.SetPlacement(*bad);
        std::vector<QvTriSegment> segments;
        // The badly placed tree is tried on both sides of the query, and the results share one
        // vector because both must add nothing.
        ta.Intersect(&tb, segments);
        tb.Intersect(&ta, segments);
        EXPECT_TRUE(segments.empty());
        std::vector<QvLineHit> hits;
        ta.IntersectLine(QvLine(QvPoint(0, 0, 0), QvVector(0.1, 0.2, 1)), hits);
        EXPECT_TRUE(hits.empty());
    }
    // A 3 x 3 matrix is not a placement: the tree stays where it was.
    const QvMatrix turn(QvVector(0, 0, 1), 1.0);
    // The identity goes in first to replace the matrix that is not a number. The check after the
    // next call can then tell whether the 3 x 3 turn was ignored.
    ta.SetPlacement(QvIdentity4());
    ta.SetPlacement(turn);
    EXPECT_TRUE(ta.GetPlacement().IsIdentity());
    std::vector<QvTriSegment> again;
    ta.Intersect(&tb, again);
    // The same pairs as at the start show that an unusable placement leaves no lasting trace in
    // the tree.
    EXPECT_EQ(FacePairs(again), FacePairs(base));
}

TEST(OBBTree, TreeOfAnEditedMeshFindsNothing)
{
    // The tree reads triangles from the mesh: once the mesh's storage changed, its face
    // records and corners no longer describe it, and the old tree must not read it.
    QvMesh a = qvtest::MakeSphere(2);
    QvMesh b = qvtest::MakeSphere(2);
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    tb.SetPlacement(Translation(QvVector(0.5, 0.2, 0.1)));
    const QvLine line(QvPoint(0.1, 0.05, 0), QvVector(0.2, 0.1, 1));
    std::vector<QvTriSegment> segments;
    std::vector<QvLineHit> hits;
    ta.Intersect(&tb, segments);
    ta.IntersectLine(line, hits);
    // Both queries must find something before the edit, or finding nothing after it would mean
    // little.
    ASSERT_FALSE(segments.empty());
    ASSERT_FALSE(hits.empty());
    EXPECT_TRUE(ta.IsCurrent());

    // The new vertex belongs to no face, so all triangles stay as they were. The change to the
    // mesh's vertices alone is enough to make the tree out of date.
    a.AddVertex(QvPoint(9, 9, 9));
    EXPECT_FALSE(ta.IsCurrent());
    // Queries append to their vectors, so the earlier results must go before the vectors are
    // expected to be empty.
    segments.clear();
    hits.clear();
    ta.Intersect(&tb, segments);
    tb.Intersect(&ta, segments);
    ta.IntersectLine(line, hits);
    EXPECT_TRUE(segments.empty());
    EXPECT_TRUE(hits.empty());
}

// ---------------------------------------------------------------- crossings

TEST(OBBTree, TrianglePairCases)
{
    const QvPoint o(0, 0, 0), x(2, 0, 0), y(0, 2, 0);
    struct Case
    {
        const char* name;
        QvPoint b[3];
        int segments;     // expected count (0 or 1)
        QvPoint from, to; // expected stretch, either order
    };
    // The first triangle is fixed in the plane z = 0. In the first case, two edges run from z = -1
    // to z = 1 and cross that plane halfway, at x = (0.2 + 0.6) / 2 = 0.4 and x = (1.0 + 0.6) / 2
    // = 0.8, both inside the triangle. In the second, the other triangle cuts the plane along x =
    // 1 for y from -1 to 0, which meets this one only at (1, 0, 0).
    const Case cases[] = {
        {"crossing through the interior", {{0.2, 0.5, -1}, {1.0, 0.5, -1}, {0.6, 0.5, 1}}, 1, {0.4, 0.5, 0}, {0.8, 0.5, 0}},
        {"edge across edge", {{1, -1, -1}, {1, 1, 1}, {1, -1, 1}}, 1, {1, 0, 0}, {1, 0, 0}},
        {"vertex on the face", {{0.5, 0.5, 0}, {0.5, 0.2, 1}, {0.9, 0.5, 1}}, 1, {0.5, 0.5, 0}, {0.5, 0.5, 0}},
        {"coincident", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, 0, {}, {}},
        {"coplanar overlapping", {{0.5, 0.5, 0}, {2.5, 0.5, 0}, {0.5, 2.5, 0}}, 0, {}, {}},
        {"parallel apart", {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}, 0, {}, {}},
        {"apart", {{5, 5, -1}, {6, 5, 1}, {5, 6, 1}}, 0, {}, {}},
        {"plane misses above", {{0.2, 0.5, 0.1}, {1.0, 0.5, 0.1}, {0.6, 0.5, 1}}, 0, {}, {}},
        // Zero area: a needle through the face. Never a crossing, and nothing not finite.
        {"collinear needle", {{0.5, 0.5, -1}, {0.5, 0.5, 1}, {0.5, 0.5, 0.3}}, 0, {}, {}},
        // A sliver tilted out of the face's plane by less than the on-plane tolerance:
        // every corner counts as on the plane although the planes are not parallel.
        {"sliver flat in the plane", {{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.5, 0.200001, 5e-9}}, 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case is asked from both sides, since which triangle is the caller must not change
        // the result.
        for (const bool swap : {false, true})
        {
            QvMesh a = Triangle(o, x, y);
            QvMesh b = Triangle(c.b[0], c.b[1], c.b[2]);
            // Placed apart by the same skew motion: the answer does not depend on the placement.
            const QvMatrix m = Skew(QvVector(3, -1, 2));
            QvOBBTree ta(&a);
            QvOBBTree tb(&b);
            ta.SetPlacement(m);
            tb.SetPlacement(m);
            std::vector<QvTriSegment> segments;
            (swap ? tb : ta).Intersect(swap ? &ta : &tb, segments);
            // Has to be an ASSERT on the exact count: where 0 is expected, the loop below then
            // does not run and the empty from and to of that case are not used.
            ASSERT_EQ(static_cast<int>(segments.size()), c.segments) << (swap ? "swapped" : "");
            for (const QvTriSegment& s : segments)
            {
                EXPECT_TRUE(IsFinite(s.m_start) && IsFinite(s.m_end));
                // The expected ends are written in the coordinates of the unplaced triangles and
                // need the same motion before they can be compared.
                const QvPoint from = m * c.from;
                const QvPoint to = m * c.to;
                const double same = std::max(s.m_start.Distance(from), s.m_end.Distance(to));
                const double swapped = std::max(s.m_start.Distance(to), s.m_end.Distance(from));
                EXPECT_LT(std::min(same, swapped), 1e-9);
            }
        }
    }
}

TEST(OBBTree, IntersectMatchesAllPairsOnRandomMeshes)
{
    // The crossings are added up over all seeds, so a single seed with few crossings does no harm.
    std::size_t soupCrossings = 0;
    std::size_t sphereCrossings = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed)
    {
        qvtest::Rng rng(seed);
        // Draws from the generator by reference, so each call gives a new axis, angle and
        // translation. A larger spread moves the meshes further apart on average.
        const auto randomPlacement = [&rng](double spread) {
            const QvVector axis(qvtest::Uniform(rng, -1, 1), qvtest::Uniform(rng, -1, 1), qvtest::Uniform(rng, -1, 1));
            return Rigid(axis, qvtest::Uniform(rng, 0, 3),
                         QvVector(qvtest::Uniform(rng, -spread, spread), qvtest::Uniform(rng, -spread, spread),
                                  qvtest::Uniform(rng, -spread, spread)));
        };
        // Even and odd seeds keep the two soups of a round different, and no soup comes back in
        // another round: the seeds run from 2 to 25.
        QvMesh soupA = qvtest::TriangleSoup(80, 0.6, seed * 2);
        QvMesh soupB = qvtest::TriangleSoup(80, 0.6, seed * 2 + 1);
        soupCrossings += ExpectSameAsOracle(soupA, randomPlacement(0.5), soupB, randomPlacement(0.5),
                                            "soups " + std::to_string(seed));

        // The two spheres differ in fineness, radius and bumps, so the two trees have different
        // shapes and the descent is not symmetric.
        QvMesh bumpyA = qvtest::BumpySphere(3, 1.0, 0.15, seed * 3);
        QvMesh bumpyB = qvtest::BumpySphere(2, 0.8, 0.2, seed * 3 + 1);
        sphereCrossings += ExpectSameAsOracle(bumpyA, randomPlacement(0.3), bumpyB, randomPlacement(1.5),
                                              "bumpy spheres " + std::to_string(seed));
    }
    // Enough crossings for the comparison to mean something.
    EXPECT_GT(soupCrossings, 200u);
    EXPECT_GT(sphereCrossings, 200u);
}

TEST(OBBTree, IntersectMatchesAllPairsOnSpheresAtOffsets)
{
    // Unit spheres with centres d apart along a skew direction: overlapping, barely
    // overlapping, touching (the inscribed meshes then stay apart) and apart.
    QvVector dir(0.37, -0.52, 0.77);
    // Unit length makes d the true distance between the centres.
    dir.Normalize();
    struct Case
    {
        const char* name;
        double d;
        bool crossing;
    };
    // With radius 1, a distance of 1.95 leaves an overlap only 0.05 deep, which a coarse box test
    // could easily misjudge. At 2.0 the spheres would touch in one point, but the flat faces lie
    // inside them.
    const Case cases[] = {{"deep", 1.0, true}, {"shallow", 1.95, true}, {"touching", 2.0, false}, {"apart", 2.6, false}};
    for (const Case& c : cases)
    {
        QvMesh a = qvtest::MakeSphere(3);
        QvMesh b = qvtest::MakeSphere(3);
        // Both placements share one base translation and differ by dir times d. The rotations turn
        // each sphere about its own centre and so do not alter the distance.
        const QvMatrix ma = Rigid(QvVector(1, 2, 3), 0.4, QvVector(0.5, -0.25, 2.0));
        const QvMatrix mb = Rigid(QvVector(-2, 1, 0.5), 1.1, QvVector(0.5, -0.25, 2.0) + dir * c.d);
        ExpectSameAsOracle(a, ma, b, mb, c.name);
        // The trees are built again to compare with the expected answer of the table. The call
        // above only shows that tree and oracle agree, not that the spheres cross where geometry
        // says they should.
        QvOBBTree ta(&a);
        QvOBBTree tb(&b);
        ta.SetPlacement(ma);
        tb.SetPlacement(mb);
        std::vector<QvTriSegment> segments;
        ta.Intersect(&tb, segments);
        EXPECT_EQ(!segments.empty(), c.crossing) << c.name;
    }
}

// Leaves of a tree whose placed boxes meet the query box, by descent from the root.
void OverlappingLeaves(const QvOBBTree& tree, const QvOBBTreeNode* node, const QvOBB& query,
                       std::vector<const QvOBBTreeNode*>& out)
{
    // A node's box holds everything below it, so one box clear of the query rules out its whole
    // subtree.
    if (!node || tree.GetPlacedBox(node).IsOutside(query))
        return;
    if (node->IsLeaf())
    {
        // Leaves are added first child before second, and this order is what
        // SegmentsComeInLeafOrder compares with.
        out.push_back(node);
        return;
    }
    OverlappingLeaves(tree, node->GetFirst(), query, out);
    OverlappingLeaves(tree, node->GetSecond(), query, out);
}

TEST(OBBTree, SegmentsComeInLeafOrder)
{
    // The order of a plain descent: this tree's leaves meeting the other's root box,
    // each with the other's leaves meeting its box, then face by face.
    QvMesh a = qvtest::BumpySphere(4, 1.0, 0.1, 5);
    QvMesh b = qvtest::BumpySphere(4, 1.0, 0.1, 6);
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    ta.SetPlacement(Rigid(QvVector(1, 0, 1), 0.5, QvVector(0, 0, 0)));
    tb.SetPlacement(Rigid(QvVector(0, 1, 1), 1.5, QvVector(1.2, 0.6, 0.3)));
    std::vector<QvTriSegment> segments;
    ta.Intersect(&tb, segments);
    ASSERT_GT(segments.size(), 50u);
    // Serves as a filter for the walk below, which also passes face pairs that do not cross. This
    // test is therefore about the order alone; whether the right pairs are found is checked
    // against the oracle elsewhere.
    const std::set<std::pair<int, int>> found = FacePairs(segments);

    std::vector<std::pair<int, int>> expected;
    std::vector<const QvOBBTreeNode*> leavesA;
    // The leaves of a are first cut down by the root box of b, and each one left then searches b
    // with its own box. Swapping the two trees would give another order.
    OverlappingLeaves(ta, ta.GetRoot(), tb.GetPlacedBox(tb.GetRoot()), leavesA);
    for (const QvOBBTreeNode* leafA : leavesA)
    {
        std::vector<const QvOBBTreeNode*> leavesB;
        OverlappingLeaves(tb, tb.GetRoot(), ta.GetPlacedBox(leafA), leavesB);
        for (const QvOBBTreeNode* leafB : leavesB)
            for (const QvOBBFace* fa : ta.GetNodeFaces(leafA))
                for (const QvOBBFace* fb : tb.GetNodeFaces(leafB))
                    if (found.count({fa->m_nIndex, fb->m_nIndex}) != 0)
                        expected.emplace_back(fa->m_nIndex, fb->m_nIndex);
    }
    std::vector<std::pair<int, int>> order;
    for (const QvTriSegment& s : segments)
        order.emplace_back(s.m_pFirst->m_nIndex, s.m_pSecond->m_nIndex);
    // Vectors are compared here and not sets, so a pair in the wrong place or reported twice fails
    // as well.
    EXPECT_EQ(order, expected);
}

TEST(OBBTree, ResultsAreAppended)
{
    QvMesh a = qvtest::MakeSphere(2);
    QvMesh b = qvtest::MakeSphere(2);
    QvOBBTree ta(&a);
    QvOBBTree tb(&b);
    tb.SetPlacement(Translation(QvVector(0.7, 0.2, -0.1)));

    std::vector<QvTriSegment> fresh;
    ta.Intersect(&tb, fresh);
    ASSERT_FALSE(fresh.empty());
    // One marked entry stands at the front. If the query cleared the vector, or wrote from the
    // start, the size or the flag would give it away.
    std::vector<QvTriSegment> segments(1);
    segments[0].m_bFlag = true;
    ta.Intersect(&tb, segments);
    ASSERT_EQ(segments.size(), fresh.size() + 1);
    EXPECT_TRUE(segments[0].m_bFlag);
    // Both queries use the same two trees, so the face records can be compared by pointer.
    EXPECT_EQ(segments[1].m_pFirst, fresh[0].m_pFirst);

    const QvLine line(QvPoint(0.1, 0.05, 0), QvVector(0.2, 0.1, 1));
    std::vector<QvLineHit> hits(1);
    ta.IntersectLine(line, hits);
    // One entry was there before, and the line adds two: where it enters the sphere and where it
    // leaves it.
    EXPECT_EQ(hits.size(), 3u);
    // The entry from before the query has no face, which shows that the new hits went in behind
    // it.
    EXPECT_EQ(hits[0].m_pFace, nullptr);
}

// ---------------------------------------------------------------- lines

TEST(OBBTree, LineCases)
{
    // Faces (0, 1, 2) and (2, 1, 3) of the unit square share the diagonal (1,0,0)-(0,1,0).
    QvMesh strip = qvtest::MakeTwoTriangleStrip();
    QvOBBTree tree(&strip);
    const QvVector up(0, 0, 1);
    struct Case
    {
        const char* name;
        QvLine line;
        std::set<int> faces;
    };
    // A line is unbounded both ways: the first case starts at z = 3 and points up, yet hits at z =
    // 0, behind its start. Each face hit counts for itself, so a point on the shared edge gives
    // two hits. The slanted line reaches the plane at (0.2, 0.2, 0), which is in face 0 because x
    // + y is below 1.
    const Case cases[] = {
        {"inside face 0", QvLine(QvPoint(0.25, 0.25, 3), up), {0}},
        {"inside face 1", QvLine(QvPoint(0.75, 0.75, -2), up), {1}},
        {"through the shared edge", QvLine(QvPoint(0.5, 0.5, 1), up), {0, 1}},
        {"through the shared corner", QvLine(QvPoint(1, 0, 1), up), {0, 1}},
        {"through a corner of one face", QvLine(QvPoint(0, 0, 1), up), {0}},
        {"beside the strip", QvLine(QvPoint(2, 2, 0), up), {}},
        {"in the strip's plane", QvLine(QvPoint(0, 0.5, 0), QvVector(1, 0, 0)), {}},
        {"slanted", QvLine(QvPoint(0.1, 0.1, -1), QvVector(0.1, 0.1, 1)), {0}},
        {"no direction", QvLine(), {}},
    };
    for (const Case& c : cases)
    {
        std::vector<QvLineHit> hits;
        tree.IntersectLine(c.line, hits);
        std::set<int> faces;
        for (const QvLineHit& h : hits)
        {
            faces.insert(h.m_pFace->m_nIndex);
            EXPECT_TRUE(IsFinite(h.m_point));
            // The strip lies in the plane z = 0, so a hit on it must too. The next check puts the
            // same point on the line.
            EXPECT_NEAR(h.m_point[2], 0.0, 1e-12) << c.name;
            EXPECT_LT(c.line.Distance(h.m_point), 1e-12) << c.name;
        }
        EXPECT_EQ(faces, c.faces) << c.name;
        // The set above hides a face that was reported twice; the number of hits does not.
        EXPECT_EQ(hits.size(), c.faces.size()) << c.name;
    }

    // Placed: the hit lies on the placed face; a zero-area face is never hit.
    tree.SetPlacement(Translation(QvVector(0, 0, 5)));
    std::vector<QvLineHit> hits;
    tree.IntersectLine(QvLine(QvPoint(0.25, 0.25, 0), up), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_LT(hits[0].m_point.Distance(QvPoint(0.25, 0.25, 5)), 1e-12);

    // All three corners lie on the z axis, and the line passes through the origin, which is on
    // that needle. There is still no hit, because the face has no area.
    QvMesh needle = Triangle(QvPoint(0, 0, -1), QvPoint(0, 0, 1), QvPoint(0, 0, 0.5));
    QvOBBTree needleTree(&needle);
    hits.clear();
    needleTree.IntersectLine(QvLine(QvPoint(0, 0, 0), QvVector(1, 0, 0)), hits);
    EXPECT_TRUE(hits.empty());
}

TEST(OBBTree, LineMatchesAllFacesOnAPlacedMesh)
{
    QvMesh mesh = qvtest::BumpySphere(4, 2.0, 0.1, 7);
    QvOBBTree tree(&mesh);
    const QvMatrix m = Skew(QvVector(1, -2, 0.5));
    tree.SetPlacement(m);
    // A fixed seed gives the same 200 lines on each run, so a failure can be repeated by its line
    // number.
    qvtest::Rng rng(99);
    for (int k = 0; k < 200; ++k)
    {
        // The start is drawn in a cube around the unplaced mesh, whose radius is at most 2.2, and
        // then moved with the mesh. Some lines hit and others miss.
        const QvPoint p = m * QvPoint(qvtest::Uniform(rng, -2.5, 2.5), qvtest::Uniform(rng, -2.5, 2.5),
                                      qvtest::Uniform(rng, -2.5, 2.5));
        const QvVector d(qvtest::Uniform(rng, -1, 1), qvtest::Uniform(rng, -1, 1), qvtest::Uniform(rng, -1, 1));
        const QvLine line(p, d);
        std::vector<QvLineHit> hits;
        tree.IntersectLine(line, hits);
        std::set<int> found;
        for (const QvLineHit& h : hits)
            found.insert(h.m_pFace->m_nIndex);
        ASSERT_EQ(found.size(), hits.size());

        // Built from the point and direction stored in the line, not from p and d, so that both
        // sides test the same numbers whatever the line does with its direction.
        const K::Line_3 oracleLine(ToCgal(line.m_point), K::Vector_3(line.m_direction[0], line.m_direction[1],
                                                                     line.m_direction[2]));
        std::set<int> expected;
        for (std::size_t f = 0; f < mesh.m_faces.size(); ++f)
            if (CGAL::do_intersect(oracleLine, PlacedTriangle(mesh, static_cast<int>(f), m)))
                expected.insert(static_cast<int>(f));
        // An ASSERT, as comparing the hit points makes no sense once the faces differ.
        ASSERT_EQ(found, expected) << "line " << k;
        for (const QvLineHit& h : hits)
        {
            const K::Triangle_3 t = PlacedTriangle(mesh, h.m_pFace->m_nIndex, m);
            // The face was decided exactly, but the hit point is a rounded one. It is therefore
            // checked within a tolerance, first against the placed triangle and then against the
            // line.
            EXPECT_LT(std::sqrt(CGAL::squared_distance(t, ToCgal(h.m_point))), 1e-9);
            EXPECT_LT(line.Distance(h.m_point), 1e-9);
        }
    }
}

// The faces with an edge that a plane section can pass (corners not all strictly on
// one side, within 1e-7 counting as on the plane).
std::set<int> FacesTouchingPlane(const QvMesh& mesh, const QvPlane& plane)
{
    std::set<int> faces;
    for (std::size_t f = 0; f < mesh.m_faces.size(); ++f)
    {
        // Adds +1 for a corner above the plane, -1 for one below and 0 for one on it. Corners (1,
        // 1, 1) give 3 and lie wholly above, (1, 1, 0) give 2 and touch with one corner, and (1,
        // -1, 1) give 1 and are cut. Only 3 and -3 rule a face out.
        int sum = 0;
        for (const int c : mesh.m_faces[f].m_vertices)
        {
            const double d = plane.Distance(mesh.m_vertices[static_cast<std::size_t>(c)].m_point, true);
            sum += std::fabs(d) < 1e-7 ? 0 : (d > 0.0 ? 1 : -1);
        }
        if (sum != 3 && sum != -3)
            faces.insert(static_cast<int>(f));
    }
    return faces;
}

TEST(OBBTree, FacesNearPlaneHoldEveryFaceThePlaneMeets)
{
    QvMesh mesh = qvtest::BumpySphere(4, 2.0, 0.1, 11);
    QvOBBTree tree(&mesh);
    tree.SetPlacement(Skew(QvVector(3.0, 1.0, -2.0))); // the query ignores the placement
    QvVector n(0.3, -0.8, 0.5);
    n.Normalize();
    // Planes through a vertex, across the middle, grazing and missing; one with an
    // unnormalised normal.
    const QvPoint& corner = mesh.m_vertices[7].m_point;
    QvPlane scaled(QvPoint(0.2, 0.0, 0.1), n);
    // All coefficients are scaled alike, so the plane stays where it was while its normal becomes
    // three times as long.
    for (double& c : scaled.m_coef)
        c *= 3.0;
    // The bumpy sphere reaches at most 2 x 1.1 = 2.2 from its centre. The plane at 2.15 can
    // therefore do no more than graze it, and the one at 5.0 misses it entirely.
    const QvPlane planes[] = {QvPlane(corner, n), QvPlane(QvPoint(0.1, 0.2, 0.0), n), scaled,
                              QvPlane(QvPoint(0.0, 0.0, 2.15), QvVector(0, 0, 1)),
                              QvPlane(QvPoint(0.0, 0.0, 5.0), QvVector(0, 0, 1))};
    for (const QvPlane& plane : planes)
    {
        std::vector<const QvOBBFace*> found;
        // The margin of 1e-6 is wider than the 1e-7 within which FacesTouchingPlane takes a corner
        // as on the plane. A null region means the whole mesh.
        tree.FindFacesNearPlane(plane, 1e-6, nullptr, found);
        std::set<int> faces;
        for (const QvOBBFace* f : found)
            EXPECT_TRUE(faces.insert(f->m_nIndex).second) << "each face once";
        // Checked in one direction only: the query may return faces the plane does not meet, but
        // it must not leave out one that it does.
        for (const int f : FacesTouchingPlane(mesh, plane))
            EXPECT_TRUE(faces.count(f)) << "face " << f;
        // The query is a filter, not a scan: most faces stay out.
        EXPECT_LT(faces.size(), mesh.m_faces.size() / 2);

        // Within a region: at least the faces met whose corners lie in it.
        const QvOBB region(QvFrame(QvPoint(1.0, 0.5, 0.0), QvVector(1, 0, 0), QvVector(0, 1, 0)), 1.0, 1.0, 1.0);
        // Emptied so that inRegion holds the faces of this query alone.
        found.clear();
        tree.FindFacesNearPlane(plane, 1e-6, &region, found);
        std::set<int> inRegion;
        for (const QvOBBFace* f : found)
            inRegion.insert(f->m_nIndex);
        for (const int f : FacesTouchingPlane(mesh, plane))
        {
            bool inside = false;
            for (const int c : mesh.m_faces[static_cast<std::size_t>(f)].m_vertices)
            {
                const QvPoint& p = mesh.m_vertices[static_cast<std::size_t>(c)].m_point;
                // The region's axes are the coordinate axes, so it can be tested by hand: x from 0
                // to 2, y from -0.5 to 1.5 and z from -1 to 1. One corner inside is enough to
                // require the face.
                inside = inside || (std::fabs(p[0] - 1.0) <= 1.0 && std::fabs(p[1] - 0.5) <= 1.0 && std::fabs(p[2]) <= 1.0);
            }
            if (inside)
            {
                EXPECT_TRUE(inRegion.count(f)) << "face " << f;
            }
        }
    }
}

TEST(OBBTree, MatchesMeshUntilAVertexOrCornerChanges)
{
    QvMesh mesh = qvtest::BumpySphere(2, 1.0, 0.1, 5);
    QvOBBTree tree(&mesh);
    EXPECT_TRUE(tree.MatchesMesh());
    tree.SetPlacement(Translation(QvVector(1, 2, 3)));
    EXPECT_TRUE(tree.MatchesMesh()) << "placing the tree is no edit";

    const QvPoint kept = mesh.m_vertices[3].m_point;
    // The vertex is changed in place, by far less than the tolerances used elsewhere in these
    // tests. MatchesMesh has to compare the values exactly to notice it.
    mesh.m_vertices[3].m_point[1] += 1e-9;
    EXPECT_FALSE(tree.MatchesMesh());
    // Putting back the old value makes the tree match again, so the check looks at the present
    // contents and does not remember that there was an edit.
    mesh.m_vertices[3].m_point = kept;
    EXPECT_TRUE(tree.MatchesMesh());

    // Flipping moves no vertex, so the mismatch has to come from the corners of the face.
    mesh.m_faces[2].Flip();
    EXPECT_FALSE(tree.MatchesMesh());
}

// MayCross is a filter in front of Intersect: whenever Intersect finds a crossing, it
// must say so; apart meshes it clears.
TEST(OBBTree, MayCrossNeverMissesACrossing)
{
    QvVector dir(0.37, -0.52, 0.77);
    dir.Normalize();
    struct Case
    {
        const char* name;
        double d;
    };
    const Case cases[] = {{"deep", 1.0}, {"shallow", 1.95}, {"grazing", 1.999}, {"touching", 2.0}, {"close", 2.01},
                          {"apart", 2.6}};
    // Counts the runs the filter cleared. Without it, a filter that always answered yes would pass
    // the crossing check.
    int cleared = 0;
    for (const Case& c : cases)
        for (std::uint64_t seed = 1; seed <= 3; ++seed)
        {
            QvMesh a = qvtest::BumpySphere(3, 1.0, 0.02, seed);
            QvMesh b = qvtest::BumpySphere(3, 1.0, 0.02, seed + 10);
            // The turn grows with the seed, so the same distance is tried with different parts of
            // the bumpy surfaces facing each other.
            const QvMatrix ma = Rigid(QvVector(1, 2, 3), 0.4 * seed, QvVector(0.5, -0.25, 2.0));
            const QvMatrix mb = Rigid(QvVector(-2, 1, 0.5), 1.1, QvVector(0.5, -0.25, 2.0) + dir * c.d);
            QvOBBTree ta(&a), tb(&b);
            ta.SetPlacement(ma);
            tb.SetPlacement(mb);
            std::vector<QvTriSegment> segments;
            ta.Intersect(&tb, segments);
            const bool may = ta.MayCross(&tb, 1e-5);
            // The rule goes one way: a crossing requires a yes from both sides, but a yes without
            // a crossing is allowed.
            if (!segments.empty())
            {
                EXPECT_TRUE(may && tb.MayCross(&ta, 1e-5)) << c.name << " seed " << seed;
            }
            cleared += !may;
            // The bumps reach at most 1.02 from each centre, 2.04 together, so at 2.6 a gap of at
            // least 0.56 remains and the filter must say no. At 2.01 the meshes might still touch,
            // so nothing is demanded there.
            if (c.d >= 2.6)
            {
                EXPECT_FALSE(may) << c.name;
            }
        }
    // The three seeds at distance 2.6 are enough to reach this number.
    EXPECT_GE(cleared, 3) << "the filter clears meshes that do not cross";
}

TEST(OBBTree, ResetFaceMarksClearsMarksAndNumbersFaces)
{
    QvMesh mesh = qvtest::MakeSphere(1);
    QvOBBTree tree(&mesh);
    for (QvOBBFace& f : tree.GetFaces())
    {
        // All marks and indices are spoiled first, so the checks below see the effect of the reset
        // and not the state after building.
        f.m_marks[0] = f.m_marks[1] = f.m_marks[2] = true;
        f.m_nIndex = 77;
    }
    tree.ResetFaceMarks();
    for (std::size_t i = 0; i < tree.GetFaces().size(); ++i)
    {
        const QvOBBFace& f = tree.GetFaces()[i];
        EXPECT_FALSE(f.m_marks[0] || f.m_marks[1] || f.m_marks[2]);
        // The index must equal the position of the record again, because query results use it to
        // look up the face in the mesh.
        EXPECT_EQ(f.m_nIndex, static_cast<int>(i));
    }
}

// ---------------------------------------------------------------- cache

class OBBTreeMgrTest : public ::testing::Test
{
protected:
    // The cache outlives each test and finds trees by mesh address. A tree left behind could be
    // taken for that of a later mesh at the same address.
    void SetUp() override { QvOBBTreeMgr::Instance()->Clear(); }
    // Runs after the local meshes of the test body are gone, and drops the trees that were built
    // on them.
    void TearDown() override { QvOBBTreeMgr::Instance()->Clear(); }
};

TEST_F(OBBTreeMgrTest, AddFindRemoveClear)
{
    QvOBBTreeMgr* mgr = QvOBBTreeMgr::Instance();
    EXPECT_EQ(mgr, QvOBBTreeMgr::Instance());
    QvMesh a = qvtest::MakeSphere(1);
    QvMesh b = qvtest::MakeCube();

    EXPECT_FALSE(mgr->HasTree(&a));
    EXPECT_EQ(mgr->FindTree(&a), nullptr);
    // Removing a mesh that was never added and adding null are both allowed and change nothing.
    mgr->RemoveMesh(&a); // nothing to remove
    mgr->AddMesh(nullptr);

    mgr->AddMesh(&a);
    QvOBBTree* tree = mgr->FindTree(&a);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetMesh(), &a);
    // The placement serves as a mark: a tree built anew would have the identity again, even if it
    // happened to get the same address.
    tree->SetPlacement(Translation(QvVector(1, 2, 3)));
    mgr->AddMesh(&a); // already cached: the same tree, placement kept
    EXPECT_EQ(mgr->FindTree(&a), tree);
    EXPECT_FALSE(mgr->FindTree(&a)->GetPlacement().IsIdentity());

    mgr->AddMesh(&b);
    EXPECT_TRUE(mgr->HasTree(&b));
    mgr->RemoveMesh(&a);
    EXPECT_FALSE(mgr->HasTree(&a));
    EXPECT_TRUE(mgr->HasTree(&b));

    mgr->AddMesh(&a);
    // The repeated mesh finds its tree already gone the second time, which must do no harm.
    mgr->RemoveMeshes({&a, &b, &a});
    EXPECT_FALSE(mgr->HasTree(&a) || mgr->HasTree(&b));

    mgr->AddMesh(&a);
    mgr->AddMesh(&b);
    mgr->Clear();
    EXPECT_EQ(mgr->FindTree(&a), nullptr);
    EXPECT_EQ(mgr->FindTree(&b), nullptr);
}

// Eight threads add, find, query and remove trees of shared meshes at once. Run the
// test program under ThreadSanitizer (a -fsanitize=thread build) to check the locking;
// under the other sanitizers it checks that no tree is lost or freed twice.
TEST_F(OBBTreeMgrTest, ManyThreadsShareTheCache)
{
    QvOBBTreeMgr* mgr = QvOBBTreeMgr::Instance();
    // All meshes are in the vector before a pointer to one is taken. A later push_back could move
    // them, and the cache knows a mesh by its address.
    std::vector<QvMesh> meshes;
    for (int i = 0; i < 6; ++i)
        meshes.push_back(qvtest::MakeSphere(2, 1.0 + 0.1 * i));
    QvMesh shared = qvtest::MakeSphere(3);
    // Added before the threads start and never removed by them, so the pointer to its tree stays
    // valid throughout.
    mgr->AddMesh(&shared);
    QvOBBTree* sharedTree = mgr->FindTree(&shared);

    std::atomic<int> lineHits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round)
            {
                // Eight threads go round six meshes, so some always meet: threads 0 and 6 work on
                // the same mesh in each round.
                QvMesh* mesh = &meshes[static_cast<std::size_t>((t + round) % 6)];
                mgr->AddMesh(mesh);
                // Another thread may remove it at any moment: the pointer is not used.
                (void)mgr->FindTree(mesh);
                // Each thread removes in about every third round. Threads 0 and 6 do so in the
                // same rounds, so one of them may find the mesh already removed, while others add
                // and look up at that time.
                if (round % 3 == t % 3)
                    mgr->RemoveMesh(mesh);
                // Line queries only read a tree: any number may run on the shared one.
                QvOBBTree* tree = mgr->FindTree(&shared);
                // A wrong tree is not reported here; it skips the query and shows up afterwards as
                // a total of hits that is too small.
                if (tree == sharedTree)
                {
                    std::vector<QvLineHit> hits;
                    tree->IntersectLine(QvLine(QvPoint(0.01 * t, 0.02, 0), QvVector(0.1, 0.05, 1)), hits);
                    lineHits += static_cast<int>(hits.size());
                }
                mgr->HasTree(mesh);
            }
        });
    for (std::thread& th : threads)
        th.join();
    for (QvMesh& mesh : meshes)
    {
        const QvOBBTree* tree = mgr->FindTree(&mesh);
        // Whether a mesh still has a tree depends on which thread came last, so both outcomes are
        // accepted. A tree that is there must belong to its mesh.
        EXPECT_TRUE(tree == nullptr || tree->GetMesh() == &mesh);
    }
    // Each of the 8 x 40 queries passes through the closed sphere and hits it twice, which makes
    // 640.
    EXPECT_EQ(lineHits, 8 * 40 * 2);
    EXPECT_EQ(mgr->FindTree(&shared), sharedTree);

    // Many threads adding one mesh at once: one tree survives.
    QvMesh one = qvtest::MakeSphere(3);
    // The old threads are joined already, so their objects can be dropped and the vector used
    // again.
    threads.clear();
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] { mgr->AddMesh(&one); });
    for (std::thread& th : threads)
        th.join();
    ASSERT_NE(mgr->FindTree(&one), nullptr);
    EXPECT_EQ(mgr->FindTree(&one)->GetMesh(), &one);
}

// The trees of a case's meshes built side by side: each the same as one built alone
// (leaves, their faces in order, boxes to the bit), every mesh once, nulls and repeats
// skipped, a tree already cached kept. Run under ThreadSanitizer as well.
TEST_F(OBBTreeMgrTest, AddMeshesBuildsTheSameTreesSideBySide)
{
    QvOBBTreeMgr* mgr = QvOBBTreeMgr::Instance();
    std::vector<QvMesh> meshes;
    // Mixes soups of 380, 500 and 620 triangles with bumpy spheres of two levels, so the trees
    // take unequal time to build and need not finish in list order.
    for (int i = 0; i < 9; ++i)
        meshes.push_back(i % 3 == 2 ? qvtest::TriangleSoup(300 + 40 * i, 2.0, static_cast<std::uint64_t>(i))
                                    : qvtest::BumpySphere(2 + i % 2, 1.0 + 0.1 * i, 0.1, static_cast<std::uint64_t>(i)));
    // One tree is made beforehand; the pointer shows later whether AddMeshes kept it or built
    // another.
    mgr->AddMesh(&meshes[4]);
    QvOBBTree* kept = mgr->FindTree(&meshes[4]);
    // Starts with a null and later gets the first mesh a second time: 11 entries for 9 meshes, so
    // the count of trees must be 9.
    std::vector<QvMesh*> list{nullptr};
    for (QvMesh& m : meshes)
        list.push_back(&m);
    list.push_back(&meshes[0]);

    mgr->AddMeshes(list, 4);
    EXPECT_EQ(mgr->GetTreeCount(), meshes.size());
    EXPECT_EQ(mgr->FindTree(&meshes[4]), kept);
    for (QvMesh& m : meshes)
    {
        const QvOBBTree* built = mgr->FindTree(&m);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->GetMesh(), &m);
        // Built here on the test's own thread from the same mesh, as the measure for the tree from
        // the cache.
        const QvOBBTree alone(&m);
        ASSERT_EQ(built->GetLeaves().size(), alone.GetLeaves().size());
        for (std::size_t l = 0; l < alone.GetLeaves().size(); ++l)
        {
            const QvOBBTreeNode* a = built->GetLeaves()[l];
            const QvOBBTreeNode* b = alone.GetLeaves()[l];
            const QvOBBFaceList facesA = built->GetNodeFaces(a);
            const QvOBBFaceList facesB = alone.GetNodeFaces(b);
            ASSERT_EQ(facesA.size(), facesB.size());
            // The two trees have separate face records, so indices are compared and not pointers.
            // Going through them in step checks the order within the leaf as well as the contents.
            for (std::size_t k = 0; k < facesA.size(); ++k)
                EXPECT_EQ(facesA[k]->m_nIndex, facesB[k]->m_nIndex);
            // An ASSERT, since box values can be compared only when both leaves have one.
            ASSERT_EQ(a->HasBox(), b->HasBox());
            if (a->HasBox())
            {
                for (int i = 0; i < 3; ++i)
                {
                    EXPECT_EQ(a->m_box.m_centre[i], b->m_box.m_centre[i]);
                    EXPECT_EQ(a->m_box.m_axes[0][i], b->m_box.m_axes[0][i]);
                    EXPECT_EQ(a->m_box.m_halfSize[i], b->m_box.m_halfSize[i]);
                }
            }
        }
        EXPECT_TRUE(built->MatchesMesh());
    }

    // One thread, and more threads than meshes, build the same.
    mgr->Clear();
    mgr->AddMeshes(list, 1);
    EXPECT_EQ(mgr->GetTreeCount(), meshes.size());
    mgr->Clear();
    mgr->AddMeshes(list, 64);
    EXPECT_EQ(mgr->GetTreeCount(), meshes.size());
    // An empty list with a thread count of 0 must return without adding or dropping a tree.
    mgr->AddMeshes({}, 0);
    EXPECT_EQ(mgr->GetTreeCount(), meshes.size());
}

} // namespace
