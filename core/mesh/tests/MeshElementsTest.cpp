// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "core/mesh/QvMeshElements.h"
#include "testing/ByteSweep.h"

namespace {

// Pins down the vertex, edge and face elements a mesh is built from: type codes, default values,
// neighbour queries, flipping, marking, copying and their binary records. Elements refer to each
// other by index, with -1 for none, so they can be tested without a mesh. MakeEdge and MakeFace
// supply filled elements, and the record tests send them through Write and Read to show which
// fields travel and which the reader leaves alone.
QvEdge MakeEdge(int v0, int v1, int f0, int f1)
{
    QvEdge e;
    e.SetVertices(v0, v1);
    e.SetFaces(f0, f1);
    return e;
}

QvFace MakeFace(int a, int b, int c)
{
    QvFace f;
    f.SetVertices(a, b, c);
    // Side indices lie well apart from the small corner numbers used in the tests, so a query that
    // mixes up the two arrays gives a visibly wrong answer.
    f.SetEdges(10, 11, 12);
    return f;
}

TEST(MeshElements, TypeCodesAndKinds)
{
    const QvVertex v;
    const QvEdge e;
    const QvFace f;
    // Each element answers only to its own code and to the object code; in particular it is not an
    // entity, although the mesh streams start with an entity record.
    const auto expectKinds = [](const auto& element, QvTypeCode own) {
        EXPECT_EQ(element.GetType(), own);
        for (QvTypeCode code : {kQvTypeObject, kQvTypeEntity, kQvTypeMesh, kQvTypeVertex, kQvTypeEdge, kQvTypeFace})
            EXPECT_EQ(element.IsKindOf(code), code == own || code == kQvTypeObject) << own << " " << code;
    };
    expectKinds(v, kQvTypeVertex);
    expectKinds(e, kQvTypeEdge);
    expectKinds(f, kQvTypeFace);
    // No table of virtual functions: a state word, an index and the element's own fields.
    static_assert(sizeof(QvEdge) == 24);
    // Checked at compile time: a field or virtual function that enlarges an element stops the
    // build here.
    static_assert(sizeof(QvFace) == 64);
    static_assert(sizeof(QvVertex) == 64);
}

TEST(MeshElements, NewElementsHoldNoReferences)
{
    const QvVertex v(QvPoint(1, 2, 3));
    // 0x11 is the state of every new element; the byte-exact record tests expect it as the first
    // word.
    EXPECT_EQ(v.m_state, 0x11u);
    EXPECT_EQ(v.m_index, -1);
    EXPECT_TRUE(v.m_edges.empty());
    EXPECT_EQ(v.m_point, QvPoint(1, 2, 3));
    const QvEdge e;
    EXPECT_EQ(e.m_vertices[0], -1);
    EXPECT_EQ(e.m_faces[1], -1);
    // An edge with no face at all counts as boundary too, not just one with a single face.
    EXPECT_TRUE(e.IsBoundary());
    const QvFace f;
    EXPECT_EQ(f.m_index, -1);
    EXPECT_EQ(f.m_vertices[2], -1);
    EXPECT_EQ(f.m_edges[0], -1);
    EXPECT_EQ(f.m_tag, 0);
    EXPECT_TRUE(f.m_normal.IsZero());
}

TEST(MeshElements, EdgeOtherEndAndOtherFace)
{
    const QvEdge inner = MakeEdge(3, 8, 5, 9);
    const QvEdge border = MakeEdge(3, 8, 5, -1);
    struct Case
    {
        const QvEdge* edge;
        int asked;
        int otherVertex;
        int otherFace;
    } cases[] = {
        {&inner, 3, 8, 5},   // 3 is the first vertex; as a face it is neither: the first face
        {&inner, 8, 3, 5},
        {&inner, 5, 3, 9},   // first face gives the second
        {&inner, 9, 3, 5},
        {&inner, 42, 3, 5},  // neither: the first one
        {&border, 5, 3, -1}, // border edge asked for its face
        {&border, -1, 3, 5}, // -1 given on a border edge: the edge's face
    };
    for (const Case& c : cases)
    {
        // Both queries get the same number, although it may name only a vertex or only a face. On
        // the inner edge, 5 is a face: GetOtherVertex falls back to the first vertex, 3, while
        // GetOtherFace gives 9.
        EXPECT_EQ(c.edge->GetOtherVertex(c.asked), c.otherVertex) << c.asked;
        EXPECT_EQ(c.edge->GetOtherFace(c.asked), c.otherFace) << c.asked;
    }
    EXPECT_FALSE(inner.IsBoundary());
    EXPECT_TRUE(border.IsBoundary());
}

TEST(MeshElements, FaceCornerAndSideQueries)
{
    const QvFace f = MakeFace(3, 5, 7);
    struct Case
    {
        int v;
        int next, afterNext;
    } corners[] = {{3, 5, 7}, {5, 7, 3}, {7, 3, 5}, {99, 3, 5}};
    for (const Case& c : corners)
    {
        int a = 0, b = 0;
        // The two results follow the face's own cyclic order. A vertex that is not a corner yields
        // the first two corners, the same answer as for the last corner, so a caller cannot detect
        // the mistake from the result.
        f.GetOtherVertices(c.v, a, b);
        EXPECT_EQ(a, c.next) << c.v;
        EXPECT_EQ(b, c.afterNext) << c.v;
    }
    const Case sides[] = {{10, 11, 12}, {11, 12, 10}, {12, 10, 11}, {99, 10, 11}};
    for (const Case& c : sides)
    {
        int a = 0, b = 0;
        f.GetOtherEdges(c.v, a, b);
        EXPECT_EQ(a, c.next) << c.v;
        EXPECT_EQ(b, c.afterNext) << c.v;
    }
    struct Third
    {
        // The answer is the first corner that equals neither given vertex: (3, 3) leaves 5, and
        // (1, 2) matches no corner and gives 3.
        int a, b, third;
    } thirds[] = {{3, 5, 7}, {7, 3, 5}, {5, 7, 3}, {3, 3, 5}, {1, 2, 3}};
    for (const Third& t : thirds)
        EXPECT_EQ(f.GetThirdVertex(t.a, t.b), t.third) << t.a << "," << t.b;

    // Every corner is 4 or 6, so no third vertex is left and the result is -1.
    QvFace twice = MakeFace(4, 6, 4); // corners all among the two given vertices
    EXPECT_EQ(twice.GetThirdVertex(4, 6), -1);
}

TEST(MeshElements, FlipExchangesOuterCornersAndNegatesNormal)
{
    QvFace f = MakeFace(1, 2, 3);
    f.SetNormal(QvVector(0, 0, 2), true);
    // Corners 0 and 2 trade places, which reverses the winding; the side indices stay in their
    // slots. The normal, scaled from (0, 0, 2) to unit length beforehand, turns to (0, 0, -1).
    f.Flip();
    EXPECT_EQ(f.m_vertices[0], 3);
    EXPECT_EQ(f.m_vertices[1], 2);
    EXPECT_EQ(f.m_vertices[2], 1);
    EXPECT_EQ(f.m_edges[0], 10);
    EXPECT_EQ(f.m_edges[1], 11);
    EXPECT_EQ(f.m_edges[2], 12);
    EXPECT_EQ(f.m_normal, QvVector(0, 0, -1));
}

TEST(MeshElements, SetNormalNormalisesOnRequest)
{
    QvFace f;
    // A zero vector has no direction to scale, so the request to normalise gives the x axis
    // instead of a division by zero.
    f.SetNormal(QvVector(0, 0, 0), true);
    EXPECT_EQ(f.m_normal, QvVector(1, 0, 0));
    f.SetNormal(QvVector(0, 3, 4), false);
    EXPECT_EQ(f.m_normal, QvVector(0, 3, 4));
    f.SetNormal(QvVector(0, 3, 4), true);
    EXPECT_EQ(f.m_normal, QvVector(0, 0.6, 0.8));
}

TEST(MeshElements, RemoveEdgeTakesFirstOccurrenceOnly)
{
    QvVertex v;
    // Edge 4 is listed twice; removal takes the one in front and keeps the order of the rest.
    // Removing 5, which is absent, changes nothing.
    for (int e : {4, 7, 4, 9})
        v.AddEdge(e);
    v.RemoveEdge(4);
    EXPECT_EQ(v.m_edges, (std::vector<int>{7, 4, 9}));
    v.RemoveEdge(5);
    EXPECT_EQ(v.m_edges, (std::vector<int>{7, 4, 9}));
}

TEST(MeshElements, MarkUsesBit24Only)
{
    QvVertex v;
    v.SetMarked(true);
    // Bit 24 is 0x1000000, so the marked state is 0x1000011, and clearing the mark must restore
    // the other bits exactly.
    EXPECT_EQ(v.m_state, 0x11u | 0x1000000u);
    EXPECT_TRUE(v.IsMarked());
    v.SetMarked(false);
    EXPECT_EQ(v.m_state, 0x11u);
    EXPECT_FALSE(v.IsMarked());
}

TEST(MeshElements, CopiesCarryEveryField)
{
    QvVertex v(QvPoint(1, 2, 3));
    v.m_index = 4;
    v.m_state = 0x1234;
    v.AddEdge(8);
    const QvVertex copy(v);
    EXPECT_EQ(copy.m_state, 0x1234u);
    EXPECT_EQ(copy.m_index, 4);
    EXPECT_EQ(copy.m_edges, std::vector<int>{8});
    // Assignment replaces a default face, whose tag is 0 and whose references are -1, so any field
    // left behind would show.
    QvFace f = MakeFace(1, 2, 3);
    f.m_tag = 6;
    f.m_state = 7;
    QvFace g;
    g = f;
    EXPECT_EQ(g.m_state, 7u);
    EXPECT_EQ(g.m_tag, 6);
    EXPECT_EQ(g.m_edges[2], 12);
}

TEST(MeshElements, RecordsAreLittleEndianFieldByField)
{
    QvVertex v(QvPoint(1.5, -2, 0.25));
    // 258 is 0x0102, stored low byte first as 02 01 00 00; a value below 256 would not reveal the
    // order of the two bytes.
    v.m_index = 258;
    const std::string vb = qvtest::BytesOf([&](std::ostream& os) { v.Write(os, 7); });
    // State and index take 4 bytes each and the three coordinates 8 each, which makes 32; the edge
    // list is not part of the record.
    ASSERT_EQ(vb.size(), 32u);
    // The length is passed explicitly because the literal holds zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(vb.substr(0, 8), std::string("\x11\0\0\0\x02\x01\0\0", 8));
    double x = 0;
    std::memcpy(&x, vb.data() + 8, 8);
    EXPECT_EQ(x, 1.5);

    // 70000 is 0x11170 and needs a third byte, giving 70 11 01 00. The record runs state, three
    // corners, index, tag: six words, 24 bytes.
    QvFace f = MakeFace(1, 2, 70000);
    f.m_index = 3;
    f.m_tag = -1;
    const std::string fb = qvtest::BytesOf([&](std::ostream& os) { f.Write(os, 7); });
    EXPECT_EQ(fb, std::string("\x11\0\0\0"
                              "\x01\0\0\0"
                              "\x02\0\0\0"
                              "\x70\x11\x01\0"
                              "\x03\0\0\0"
                              "\xff\xff\xff\xff",
                              24));
    // Four bytes cannot hold two ends and two faces: the links of an edge are not stored, and the
    // mesh readers rebuild edges from the faces.
    EXPECT_EQ(qvtest::BytesOf([](std::ostream& os) { QvEdge().Write(os, 0); }).size(), 4u);
}

TEST(MeshElements, FaceReadRestoresRecordButNotSidesOrNormal)
{
    QvFace stored = MakeFace(4, 5, 6);
    stored.m_index = 9;
    stored.m_tag = 4;
    stored.m_state = 0x13;
    const std::string bytes = qvtest::BytesOf([&](std::ostream& os) { stored.Write(os, 0); });

    QvFace target;
    // Sides and normal are set beforehand to values the record does not carry; Read must leave
    // them alone, so whoever reads a face has to supply them afterwards.
    target.SetEdges(1, 2, 3);
    target.SetNormal(QvVector(0, 1, 0), false);
    std::istringstream is(bytes);
    ASSERT_TRUE(target.Read(is, 0, nullptr));
    EXPECT_EQ(target.m_index, 9);
    EXPECT_EQ(target.m_tag, 4);
    EXPECT_EQ(target.m_state, 0x13u);
    EXPECT_EQ(target.m_vertices[1], 5);
    EXPECT_EQ(target.m_edges[0], 1);
    EXPECT_EQ(target.m_normal, QvVector(0, 1, 0));
}

TEST(MeshElements, VertexReadKeepsEdgeList)
{
    QvVertex stored(QvPoint(7, 8, 9));
    stored.m_index = 2;
    const std::string bytes = qvtest::BytesOf([&](std::ostream& os) { stored.Write(os, 0); });
    QvVertex target;
    // Edge 5 stands for links the target already has; the record does not mention them and reading
    // must not clear them.
    target.AddEdge(5);
    std::istringstream is(bytes);
    ASSERT_TRUE(target.Read(is, 0, nullptr));
    EXPECT_EQ(target.m_point, QvPoint(7, 8, 9));
    EXPECT_EQ(target.m_index, 2);
    EXPECT_EQ(target.m_edges, std::vector<int>{5});
}

// A short record is a failed read and leaves the element as it was.
TEST(MeshElements, ShortRecordsFailAndChangeNothing)
{
    QvVertex v(QvPoint(1, 1, 1));
    v.m_index = 3;
    QvFace f = MakeFace(1, 2, 3);
    f.m_index = 5;
    const std::string vb = qvtest::BytesOf([&](std::ostream& os) { QvVertex(QvPoint(9, 9, 9)).Write(os, 0); });
    const std::string fb = qvtest::BytesOf([&](std::ostream& os) { MakeFace(7, 8, 9).Write(os, 0); });
    qvtest::ExpectReaderSurvivesDamage(vb, [](std::istream& is) { return QvVertex().Read(is, 0, nullptr); });
    qvtest::ExpectReaderSurvivesDamage(fb, [](std::istream& is) { return QvFace().Read(is, 0, nullptr); });
    // Nothing, the state word alone, and one byte short of the full 32. A reader that stored
    // fields as they arrived would fail the checks below, so the whole record must be in hand
    // before anything is assigned.
    for (std::size_t len : {0, 4, 31})
    {
        std::istringstream is(vb.substr(0, len));
        QvVertex copy = v;
        EXPECT_FALSE(copy.Read(is, 0, nullptr));
        EXPECT_EQ(copy.m_point, QvPoint(1, 1, 1));
        EXPECT_EQ(copy.m_index, 3);
    }
    // The same for the 24-byte face record; 8 bytes end just after the first corner.
    for (std::size_t len : {0, 8, 23})
    {
        std::istringstream is(fb.substr(0, len));
        QvFace copy = f;
        EXPECT_FALSE(copy.Read(is, 0, nullptr));
        EXPECT_EQ(copy.m_vertices[0], 1);
        EXPECT_EQ(copy.m_index, 5);
    }
}

} // namespace
