// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPlane.h"
#include "core/geometry/QvStreamIO.h"
#include "core/model/QvCrownCurve.h"
#include "testing/ByteSweep.h"
#include "testing/MeshFixtures.h"
#include "testing/MeshRealTeeth.h"

namespace {

// Checks how QvFacc and QvMidCurve are stored, edited and fitted to a mesh. The fixture tests
// write a record into a string, read it back under a version number and compare the indices, the
// curve and the stream state, so a reader that takes too few bytes or half-fills its target shows
// up. The later tests need no fixture: they thin point lists, collect arcs from plane sections,
// and fit curves on spheres, bands and real teeth, checking end points, distance to the cut plane
// and arc length. Both halves start from small helpers that build a known curve, record or point
// list.
QvBSplineCurve* SampleCurve()
{
    return QvBSplineCurve::FromEndTangents(QvPoint(0, 0, 0), QvPoint(3, 1, 0), QvVector(1, 1, 0), QvVector(1, -1, 0));
}

// Compares control points and knots exactly, with no tolerance, so a stored form that rounded a
// coordinate would fail. Two null pointers count as equal and one null does not.
bool SameCurve(const QvBSplineCurve* a, const QvBSplineCurve* b)
{
    if (!a || !b)
        return a == b;
    // The sizes are compared before the loop, which indexes b with the count of a.
    if (a->m_ctrlPoints.size() != b->m_ctrlPoints.size() || a->m_knots.m_values != b->m_knots.m_values)
        return false;
    for (std::size_t i = 0; i < a->m_ctrlPoints.size(); ++i)
    {
        if (!(a->m_ctrlPoints[i] == b->m_ctrlPoints[i]))
            return false;
    }
    return true;
}

// Both indices are below the 16 vertices of the fixture's grid, so readers accept them. Each call
// builds a new curve, so two results never share a pointer and SameCurve has to compare contents.
QvFacc MakeFacc()
{
    QvFacc facc;
    facc.m_vertices = {3, 12};
    facc.m_pCurve = SampleCurve();
    return facc;
}

// Takes any callable that writes to a stream. A test can therefore put several fields into one
// record, such as a curve followed by a marker integer, or a hand-made count with its indices.
template <typename Writer>
std::string Bytes(Writer writer)
{
    return qvtest::BytesOf([&](std::ostream& os) { writer(os); });
}

class CrownCurves : public ::testing::Test
{
protected:
    // Readers check stored indices against this vertex count: 15 is the last index accepted and 16
    // the first refused. The edge cases below spell those numbers out, so another grid size means
    // changing them too.
    QvMesh tooth = qvtest::MakeGrid(4, 4); // 16 vertices
};

TEST_F(CrownCurves, FaccFormsByVersion)
{
    const QvFacc facc = MakeFacc();
    // New forms keep curve and indices.
    for (int version : {1041, 1043, 2054})
    {
        std::istringstream in(Bytes([&](std::ostream& os) { facc.Write(os, version); }));
        QvFacc back;
        ASSERT_TRUE(back.Read(in, version, &tooth)) << version;
        EXPECT_EQ(back.m_vertices, facc.m_vertices);
        EXPECT_TRUE(SameCurve(back.m_pCurve, facc.m_pCurve));
        // Reaching the end shows that the reader took as many bytes as the writer produced. A
        // leftover byte would shift the fields that follow in an enclosing record.
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    }
    // Old forms keep the curve and lose the indices.
    for (int version : {1025, 1040, 2049, 2053})
    {
        std::istringstream in(Bytes([&](std::ostream& os) { facc.Write(os, version); }));
        QvFacc back;
        // An old form has no indices to give, yet the read counts as a success. In the new form a
        // record without indices returns false, so the result has to be judged together with the
        // version.
        ASSERT_TRUE(back.Read(in, version, &tooth)) << version;
        EXPECT_TRUE(back.m_vertices.empty());
        EXPECT_TRUE(SameCurve(back.m_pCurve, facc.m_pCurve));
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    }
    // Versions without a form write nothing and read nothing.
    for (int version : {1044, 2055, 0x2007, 0x8005, 263, 0})
    {
        EXPECT_TRUE(Bytes([&](std::ostream& os) { facc.Write(os, version); }).empty()) << version;
        // The stream holds a sound 1043 record, so the refusal comes from the version alone. The
        // position check then shows that no byte was consumed before the version was rejected.
        std::istringstream in(Bytes([&](std::ostream& os) { facc.Write(os, 1043); }));
        QvFacc back;
        EXPECT_FALSE(back.Read(in, version, &tooth)) << version;
        EXPECT_EQ(in.tellg(), 0);
    }
}

// A false result has two meanings that only the stream tells apart. With a good stream the list
// was empty, the curve was still read and the caller can go on; with a failed stream the record is
// damaged.
TEST_F(CrownCurves, FaccWithoutIndicesStillCarriesItsCurve)
{
    QvFacc curveOnly;
    curveOnly.m_pCurve = SampleCurve();
    std::istringstream in(Bytes([&](std::ostream& os) {
        curveOnly.Write(os, 1043);
        qvio::WriteI32(os, 77); // the next field of the enclosing record
    }));
    QvFacc back;
    // Preset indices let the check tell a list that was left alone from one that was cleared.
    back.m_vertices = {1, 2};
    EXPECT_FALSE(back.Read(in, 1043, &tooth));
    EXPECT_TRUE(in.good()); // the record goes on
    EXPECT_EQ(back.m_vertices, (std::vector<int>{1, 2}));
    EXPECT_TRUE(SameCurve(back.m_pCurve, curveOnly.m_pCurve));
    std::int32_t next = 0;
    ASSERT_TRUE(qvio::ReadI32(in, next));
    EXPECT_EQ(next, 77);
}

TEST_F(CrownCurves, FaccIndexOutsideTheToothFailsTheRecord)
{
    // 16 is the vertex count, one past the last valid index, and -1 tests the lower bound. Each
    // replaces the second index, so the first one, 3, has already passed as valid when the bad one
    // is met.
    for (int bad : {16, -1})
    {
        QvFacc facc = MakeFacc();
        facc.m_vertices[1] = bad;
        std::istringstream in(Bytes([&](std::ostream& os) { facc.Write(os, 1043); }));
        QvFacc back = MakeFacc();
        // These differ from the indices in the record, so a reader that stored the valid 3 before
        // meeting the bad index would be caught.
        back.m_vertices = {4, 5};
        EXPECT_FALSE(back.Read(in, 1043, &tooth)) << bad;
        EXPECT_TRUE(in.fail());
        EXPECT_EQ(back.m_vertices, (std::vector<int>{4, 5}));
    }
    QvFacc lastVertex = MakeFacc();
    // 15 is the highest index of a 16-vertex tooth and must still pass, which pins the bound from
    // the other side.
    lastVertex.m_vertices[1] = 15;
    std::istringstream in(Bytes([&](std::ostream& os) { lastVertex.Write(os, 1043); }));
    QvFacc back;
    EXPECT_TRUE(back.Read(in, 1043, &tooth));
}

// QvMidCurve::Read takes the mesh before the version, the reverse of QvFacc::Read.
TEST_F(CrownCurves, MidCurveFormsByVersion)
{
    QvMidCurve mid;
    mid.m_vertices = {2, 9, 14};
    for (int version : {1041, 1043, 2054})
    {
        std::istringstream in(Bytes([&](std::ostream& os) { mid.Write(os, version); }));
        QvMidCurve back;
        ASSERT_TRUE(back.Read(in, &tooth, version));
        EXPECT_EQ(back.m_vertices, mid.m_vertices);
    }
    for (int version : {1040, 2053})
    {
        const std::string bytes = Bytes([&](std::ostream& os) { mid.Write(os, version); });
        // Four bytes are a single 32-bit value, so none of the three indices is in the old form.
        // The read succeeds all the same and leaves the list empty.
        EXPECT_EQ(bytes.size(), 4u);
        std::istringstream in(bytes);
        QvMidCurve back;
        ASSERT_TRUE(back.Read(in, &tooth, version));
        EXPECT_TRUE(back.m_vertices.empty());
    }
    // An old record holding a curve: read and dropped, the stream left after it.
    std::unique_ptr<QvBSplineCurve> curve(SampleCurve());
    // Assembled by hand, since the old form written above is only four bytes long and carries no
    // curve. The flag 1 announces the curve that follows, and the reader has to step over all of
    // it to end at the end of the stream.
    std::istringstream withCurve(Bytes([&](std::ostream& os) {
        qvio::WriteI32(os, 1);
        curve->Write(os, true);
    }));
    QvMidCurve back;
    ASSERT_TRUE(back.Read(withCurve, &tooth, 1040));
    EXPECT_EQ(withCurve.peek(), std::char_traits<char>::eof());
}

// One stored record with its expected outcome. Not ok with a sound stream is an absent list that
// the caller may pass over; not ok with a failed stream is damage.
struct MidCase
{
    // The count may disagree with the number of indices on purpose: {5, 1, 2} promises five and
    // holds two, so the read runs off the end.
    std::vector<std::int32_t> stored; // count, then indices
    bool ok;
    bool streamFailed;
};

TEST_F(CrownCurves, MidCurveNewFormEdgeCases)
{
    // Zero and a negative count are treated alike: false, the stream still good, the old list
    // kept. A positive count commits the reader to its indices, and from there a bad index or a
    // short stream fails the stream.
    const std::vector<MidCase> cases = {
        {{0}, false, false},          // empty: keeps what it had, the record goes on
        {{-3}, false, false},
        {{3, 0, 1, 15}, true, false}, // one below the vertex count
        {{3, 0, 1, 16}, false, true}, // the vertex count itself
        {{2, -1, 4}, false, true},
        {{5, 1, 2}, false, true},     // short
    };
    for (const MidCase& c : cases)
    {
        std::istringstream in(Bytes([&](std::ostream& os) {
            for (std::int32_t v : c.stored)
                qvio::WriteI32(os, v);
        }));
        QvMidCurve mid;
        mid.m_vertices = {7, 8, 9};
        EXPECT_EQ(mid.Read(in, &tooth, 1043), c.ok) << c.stored[0];
        EXPECT_EQ(in.fail(), c.streamFailed) << c.stored[0];
        // On success the list must equal the stored values after the leading count, hence begin()
        // + 1. On either kind of refusal the preset 7, 8, 9 must survive, even where valid indices
        // came before the bad one.
        if (c.ok)
            EXPECT_EQ(mid.m_vertices, (std::vector<int>(c.stored.begin() + 1, c.stored.end())));
        else
            EXPECT_EQ(mid.m_vertices, (std::vector<int>{7, 8, 9}));
    }
    // Without a tooth the indices cannot be checked: damage, not a guess.
    std::istringstream in(Bytes([&](std::ostream& os) {
        qvio::WriteI32(os, 1);
        qvio::WriteI32(os, 0);
    }));
    QvMidCurve mid;
    // Index 0 would be valid on a mesh with vertices, so it is the null tooth that causes the
    // refusal.
    EXPECT_FALSE(mid.Read(in, nullptr, 1043));
}

TEST_F(CrownCurves, MidCurveLookups)
{
    // The expected triple is first, last and middle vertex. Zero is the answer when there is none,
    // although it is also a valid vertex index, so a caller has to look at the list size to tell
    // the two apart. A middle comes back for three entries but not for none, one or four.
    const std::vector<std::pair<std::vector<int>, std::array<int, 3>>> cases = {
        {{}, {0, 0, 0}},
        {{4}, {4, 4, 0}},
        {{4, 5, 6}, {4, 6, 5}},
        {{4, 5, 6, 7}, {4, 7, 0}}, // four: no middle
    };
    for (const auto& [list, expected] : cases)
    {
        QvMidCurve mid;
        mid.m_vertices = list;
        EXPECT_EQ(mid.GetFirstVertex(), expected[0]);
        EXPECT_EQ(mid.GetLastVertex(), expected[1]);
        EXPECT_EQ(mid.GetMiddleVertex(), expected[2]);
    }
}

TEST_F(CrownCurves, ReadersSurviveDamage)
{
    const QvFacc facc = MakeFacc();
    QvMidCurve mid;
    mid.m_vertices = {2, 9, 14};
    for (int version : {1040, 1043})
    {
        SCOPED_TRACE(version);
        qvtest::ExpectReaderSurvivesDamage(Bytes([&](std::ostream& os) { facc.Write(os, version); }),
                                           [&](std::istream& is) {
                                               QvFacc back = MakeFacc();
                                               const bool ok = back.Read(is, version, &tooth);
                                               // Only a refusal with a failed stream promises an
                                               // untouched target. A false with a good stream may
                                               // already have taken the curve from the record, as
                                               // for a record without indices, so comparing then
                                               // would fail for a correct reader.
                                               if (!ok && is.fail())
                                               {
                                                   EXPECT_EQ(back.m_vertices, facc.m_vertices);
                                                   EXPECT_TRUE(SameCurve(back.m_pCurve, facc.m_pCurve));
                                               }
                                               return ok;
                                           });
    }
    qvtest::ExpectReaderSurvivesDamage(Bytes([&](std::ostream& os) { mid.Write(os, 1043); }), [&](std::istream& is) {
        QvMidCurve back;
        return back.Read(is, &tooth, 1043);
    });
}

TEST_F(CrownCurves, UnversionedFormsRoundTrip)
{
    const QvFacc facc = MakeFacc();
    std::istringstream newForm(Bytes([&](std::ostream& os) { facc.WriteNewForm(os); }));
    QvFacc a;
    ASSERT_TRUE(a.ReadNewForm(newForm, &tooth));
    EXPECT_EQ(a.m_vertices, facc.m_vertices);
    EXPECT_TRUE(SameCurve(a.m_pCurve, facc.m_pCurve));

    std::istringstream vectorForm(Bytes([&](std::ostream& os) { facc.WriteVectorForm(os); }));
    QvFacc b;
    ASSERT_TRUE(b.ReadVectorForm(vectorForm, &tooth));
    EXPECT_EQ(b.m_vertices, facc.m_vertices);
    EXPECT_TRUE(SameCurve(b.m_pCurve, facc.m_pCurve));
    EXPECT_EQ(vectorForm.peek(), std::char_traits<char>::eof());
    // Without the flagged curve only the leading (empty) curve is there: no curve.
    QvFacc noCurve;
    noCurve.m_vertices = {1, 2};
    std::istringstream empty(Bytes([&](std::ostream& os) { noCurve.WriteVectorForm(os); }));
    // b still holds the curve from the previous read, so the null pointer below shows that the
    // reader clears an old curve and does not merely leave a new object empty.
    ASSERT_TRUE(b.ReadVectorForm(empty, &tooth));
    EXPECT_EQ(b.m_pCurve, nullptr);
    EXPECT_EQ(b.m_vertices, (std::vector<int>{1, 2}));

    QvMidCurve mid;
    mid.m_vertices = {2, 9, 14};
    for (bool paired : {false, true})
    {
        // The same flag selects the writer here and the reader below. The two forms are not
        // interchangeable, so the choices must stay in step.
        std::istringstream in(Bytes([&](std::ostream& os) { paired ? mid.WritePaired(os) : mid.WriteList(os); }));
        QvMidCurve back;
        ASSERT_TRUE(paired ? back.ReadPaired(in, &tooth) : back.ReadList(in, &tooth));
        EXPECT_EQ(back.m_vertices, mid.m_vertices);
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    }
    qvtest::ExpectReaderSurvivesDamage(Bytes([&](std::ostream& os) { mid.WritePaired(os); }), [&](std::istream& is) {
        QvMidCurve back;
        return back.ReadPaired(is, &tooth);
    });
    qvtest::ExpectReaderSurvivesDamage(Bytes([&](std::ostream& os) { facc.WriteVectorForm(os); }),
                                       [&](std::istream& is) {
                                           QvFacc back;
                                           return back.ReadVectorForm(is, &tooth);
                                       });
}

TEST_F(CrownCurves, CopiesOwnTheirCurves)
{
    QvFacc facc = MakeFacc();
    QvFacc copy(facc);
    // The pointers must differ while the contents match. If copies shared one curve, changing or
    // releasing it through one object would reach into the other.
    EXPECT_NE(copy.m_pCurve, facc.m_pCurve);
    EXPECT_TRUE(SameCurve(copy.m_pCurve, facc.m_pCurve));
    QvFacc assigned;
    assigned = facc;
    // Self-assignment must keep the curve: an operator that released its own curve before copying
    // from the source would read freed memory here.
    assigned = assigned;
    EXPECT_TRUE(SameCurve(assigned.m_pCurve, facc.m_pCurve));
    // Assigning from an object without a curve has to drop the old one, not keep it.
    assigned = QvFacc();
    EXPECT_EQ(assigned.m_pCurve, nullptr);
}

TEST_F(CrownCurves, ListEditing)
{
    QvFacc facc = MakeFacc();
    facc.Remap({{3, 30}, {12, 120}});
    EXPECT_EQ(facc.m_vertices, (std::vector<int>{30, 120}));
    // The map has 30 but lacks 120, and the whole list stays as it was: QvFacc remaps all of its
    // indices or none. QvMidCurve below behaves differently.
    facc.Remap({{30, 1}});
    EXPECT_EQ(facc.m_vertices, (std::vector<int>{30, 120}));
    facc.Reverse();
    EXPECT_EQ(facc.m_vertices, (std::vector<int>{120, 30}));
    // SampleCurve ends at (3, 1, 0), so finding that point at parameter 0 shows that Reverse
    // turned the curve along with the list. Without a curve, as in the next case, the list is not
    // reversed either.
    EXPECT_TRUE(facc.m_pCurve->Evaluate(0.0) == QvPoint(3, 1, 0));
    QvFacc bare;
    bare.m_vertices = {1, 2};
    bare.Reverse();
    EXPECT_EQ(bare.m_vertices, (std::vector<int>{1, 2}));

    QvMidCurve mid;
    // AddVertex returns true only for the call that completes the list: false for the first and
    // second vertex, true for the third.
    EXPECT_FALSE(mid.AddVertex(tooth.m_vertices[4]));
    EXPECT_FALSE(mid.AddVertex(tooth.m_vertices[5]));
    EXPECT_TRUE(mid.AddVertex(tooth.m_vertices[6]));
    EXPECT_TRUE(mid.IsComplete());
    bool atEnd = false;
    EXPECT_TRUE(mid.FindEndVertex(tooth.m_vertices[6], atEnd));
    EXPECT_TRUE(atEnd);
    // The return value says whether the vertex is in the list and atEnd whether it is an end.
    // Vertex 5 is the middle entry, so it is found with atEnd false; vertex 9 is absent and the
    // call returns false.
    EXPECT_TRUE(mid.FindEndVertex(tooth.m_vertices[5], atEnd));
    EXPECT_FALSE(atEnd);
    EXPECT_FALSE(mid.FindEndVertex(tooth.m_vertices[9], atEnd));
    mid.ReplaceVertex(tooth.m_vertices[5], tooth.m_vertices[9]);
    EXPECT_TRUE(mid.HasVertex(tooth.m_vertices[9]));
    // The list is 4, 9, 6 at this point. The map lacks 9, so that entry is dropped and 40, 60
    // remain, where QvFacc would have kept its list unchanged.
    mid.Remap({{4, 40}, {6, 60}});
    EXPECT_EQ(mid.m_vertices, (std::vector<int>{40, 60}));
    // Vertex 0 is not in the list, so nothing is removed.
    mid.RemoveVertex(tooth.m_vertices[0]);
    EXPECT_EQ(mid.m_vertices.size(), 2u);
}

// ---------------------------------------------------------------- thinning and fit

std::vector<QvPoint> OnXAxis(const std::vector<double>& xs)
{
    // With y and z at zero the distance between neighbours is the difference of their x values, so
    // the segment lengths of a case can be read straight from its numbers.
    std::vector<QvPoint> out;
    for (double x : xs)
        out.emplace_back(x, 0.0, 0.0);
    return out;
}

TEST(CrownCurveFit, ThinningDropsThePointsOfShortSegments)
{
    struct Case
    {
        std::vector<double> in;
        std::vector<double> out;
    };
    // The first and last points survive in each case. In the second, five segments span 4.05,
    // about 0.81 on average; the one from 2 to 2.05 is far shorter, so its far point 2.05 goes. In
    // the third the short segment is the last one, where dropping the far point would lose the end
    // of the arc, so 4 goes instead.
    const std::vector<Case> cases = {
        {{0, 1, 2, 2.05, 3.05}, {0, 1, 2, 2.05, 3.05}},                     // five points: no thinning
        {{0, 1, 2, 2.05, 3.05, 4.05}, {0, 1, 2, 3.05, 4.05}},               // the far point goes
        {{0, 1, 2, 3, 4, 4.05}, {0, 1, 2, 3, 4.05}},                        // last segment: its near point
        {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}},                     // even spacing stays
        {{0, 1, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},                              // a repeated point
        {{0, 0.1, 0.2, 0.3, 0.4, 0.5, 10}, {0, 10}},                       // one pass eats the short run
    };
    for (const Case& c : cases)
    {
        std::vector<QvPoint> points = OnXAxis(c.in);
        QvThinArcPoints(points);
        // Stops the test on a size mismatch, since the loop below indexes the expected list with
        // the count of the thinned one.
        ASSERT_EQ(points.size(), c.out.size()) << c.in.size() << " -> " << points.size();
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR(points[i][0], c.out[i], 1e-12) << i;
    }
}

// The vertex of the mesh nearest a point.
int NearestVertex(const QvMesh& mesh, const QvPoint& p)
{
    // Stays -1 for a mesh without vertices, so callers, which use the result as an index, must
    // pass a mesh that has some. On equal distances the first vertex wins, because the comparison
    // is strict.
    int best = -1;
    double bestDistance = 1e300;
    for (const QvVertex& v : mesh.m_vertices)
    {
        const double d = v.m_point.Distance(p);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = v.m_index;
        }
    }
    return best;
}

TEST(CrownCurveFit, FitFollowsTheSurfaceFromTheFirstVertexToTheSecond)
{
    const double radius = 5.0;
    const QvMesh sphere = qvtest::MakeSphere(3, radius);
    const int a = NearestVertex(sphere, QvPoint(radius, 0.0, 0.0));
    // Normalised and scaled by the radius, this gives a point on the sphere about 72 degrees from
    // the x axis. That is well short of half a turn, so the short way round is unambiguous.
    QvVector toward(0.3, 0.5, 0.8);
    toward.Normalize();
    const int b = NearestVertex(sphere, QvPoint(0, 0, 0) + toward * radius);
    const QvPoint pa = sphere.m_vertices[a].m_point;
    const QvPoint pb = sphere.m_vertices[b].m_point;
    // The direction from the centre makes the cut a great circle.
    const QvVector direction = pa - QvPoint(0, 0, 0);

    QvFacc facc;
    facc.m_vertices = {a, b};
    ASSERT_TRUE(facc.Fit(sphere, direction));
    ASSERT_NE(facc.m_pCurve, nullptr);
    // A least-squares fit within squared deviation 1e-5: ends within about 3e-3.
    EXPECT_LT(facc.m_pCurve->Evaluate(0.0).Distance(pa), 5e-3);
    EXPECT_LT(facc.m_pCurve->Evaluate(1.0).Distance(pb), 5e-3);
    const QvPlane plane = QvFacc::GetCutPlane(pa, pb, direction);
    // A chord of 1.2 in a circle of radius 5 sags about 1.2 * 1.2 / (8 * 5) = 0.036, so 0.2 leaves
    // room for the error of the fit on top of the flat faces.
    const double chordSagitta = 0.2; // faces of a level-3 sphere of radius 5 are about 1.2 wide
    for (int k = 0; k <= 20; ++k)
    {
        const QvPoint p = facc.m_pCurve->Evaluate(k / 20.0);
        EXPECT_LT(plane.Distance(p, false), 1e-2) << k;
        const double fromCentre = p.Distance(QvPoint(0, 0, 0));
        EXPECT_LT(fromCentre, radius + 1e-2) << k;
        EXPECT_GT(fromCentre, radius - chordSagitta) << k;
    }
    // The short way round: a quarter-ish arc, far shorter than the rest of the circle.
    const double angle = (pa - QvPoint(0, 0, 0)).Angle(pb - QvPoint(0, 0, 0));
    // For an angle of about 1.26 the short arc is about 6.3 long and the other way round about 25,
    // so five per cent of slack cannot let the wrong arc through.
    EXPECT_LT(facc.m_pCurve->ArcLength(false, 0.0, 1.0), radius * angle * 1.05);

    // Reversed vertices give the curve from the other end.
    QvFacc reversed;
    reversed.m_vertices = {b, a};
    ASSERT_TRUE(reversed.Fit(sphere, direction));
    EXPECT_LT(reversed.m_pCurve->Evaluate(0.0).Distance(pb), 5e-3);
}

TEST(CrownCurveFit, WayRoundAClosedSectionTakesItsClosingEntry)
{
    // A horizontal cut through the middle ring of a band meets only the ring's eight
    // vertices: a closed section whose last entry repeats its first.
    const int around = 8;
    const QvMesh band = qvtest::MakeBand(around, 3);
    // The band's vertices are numbered ring by ring, so index `around` is the first vertex of the
    // middle ring.
    const QvPoint onRing = band.m_vertices[around].m_point;
    const QvPlane plane(onRing, QvVector(0, 0, 1));
    std::vector<std::vector<QvSectionPoint>> sections;
    band.IntersectPlane(plane, sections);
    ASSERT_EQ(sections.size(), 1u);
    const std::vector<QvSectionPoint>& section = sections[0];
    const int n = static_cast<int>(section.size());
    ASSERT_EQ(n, around + 1);
    ASSERT_EQ(section.front().m_pElement, section.back().m_pElement);
    // Section entries carry an untyped element with a separate type, so the type is checked along
    // with the cast to a vertex.
    auto vertexAt = [&](int k) {
        EXPECT_EQ(section[static_cast<std::size_t>(k)].m_elementType, kQvTypeVertex);
        return static_cast<const QvVertex*>(section[static_cast<std::size_t>(k)].m_pElement)->m_index;
    };
    auto pointAt = [&](int k) { return section[static_cast<std::size_t>(k)].m_point; };

    for (const bool closedOnly : {true, false})
    {
        SCOPED_TRACE(closedOnly);
        // Positions 1 and n - 2 lie far apart in the list: the arc goes round past its
        // end, through the closing entry and the first one, the same point twice.
        std::vector<QvPoint> arc;
        // With n = 9 the positions are 1 and 7. Straight along the list is six steps, while 1, 0,
        // 8, 7 is three, so the arc goes round the end. Entries 0 and 8 are the same point, which
        // gives four points with a zero-length step in the middle.
        ASSERT_TRUE(QvCollectSectionArc(band, plane, vertexAt(1), vertexAt(n - 2), closedOnly, arc));
        ASSERT_EQ(arc.size(), 4u);
        EXPECT_TRUE(arc[0] == pointAt(1));
        EXPECT_TRUE(arc[1] == pointAt(0));
        EXPECT_TRUE(arc[2] == pointAt(n - 1));
        EXPECT_EQ(arc[1].Distance(arc[2]), 0.0);
        EXPECT_TRUE(arc[3] == pointAt(n - 2));

        // Close together in the list: straight along it.
        ASSERT_TRUE(QvCollectSectionArc(band, plane, vertexAt(3), vertexAt(1), closedOnly, arc));
        // The same vector held four points from the call before, so a size of 3 also shows that
        // the arc is replaced and not appended to. The list is walked backwards here, 3, 2, 1, to
        // keep the requested order.
        ASSERT_EQ(arc.size(), 3u);
        EXPECT_TRUE(arc[0] == pointAt(3) && arc[2] == pointAt(1));
    }

    // On a finer ring the arcs that go round are long enough to thin: the thinning takes
    // the repeated point out and every such pair gets a curve from its first vertex to
    // its second.
    const int fine = 16;
    const QvMesh ring = qvtest::MakeBand(fine, 3);
    int thinnedRoundArcs = 0;
    for (int i = 0; i < fine; ++i)
        for (int j = 0; j < fine; ++j)
        {
            if (i == j)
                continue;
            const QvPoint pa = ring.m_vertices[fine + i].m_point;
            const QvPoint pb = ring.m_vertices[fine + j].m_point;
            // A direction in the ring's plane, across the chord: the cut is the ring's plane.
            const QvVector direction = (pb - pa).Cross(QvVector(0, 0, 1));
            std::vector<QvPoint> arc;
            ASSERT_TRUE(QvCollectSectionArc(ring, QvFacc::GetCutPlane(pa, pb, direction), fine + i, fine + j,
                                            false, arc));
            bool repeats = false;
            for (std::size_t k = 0; k + 1 < arc.size(); ++k)
                repeats = repeats || arc[k].Distance(arc[k + 1]) == 0.0;
            // A repeated point marks an arc that went round the end of the list. Arcs of five
            // points or fewer are not thinned, as the first thinning case shows, so only six or
            // more exercise the removal of the repeat.
            if (!repeats || arc.size() < 6)
                continue;
            ++thinnedRoundArcs;
            QvFacc facc;
            facc.m_vertices = {fine + i, fine + j};
            ASSERT_TRUE(facc.Fit(ring, direction)) << i << " " << j;
            ASSERT_NE(facc.m_pCurve, nullptr) << i << " " << j;
            // A least-squares fit over a coarse polygon: its ends lie within the sagitta
            // of a ring side (about 0.02).
            EXPECT_LT(facc.m_pCurve->Evaluate(0.0).Distance(pa), 2e-2) << i << " " << j;
            EXPECT_LT(facc.m_pCurve->Evaluate(1.0).Distance(pb), 2e-2) << i << " " << j;
            // The short way round the ring.
            const double angle = (pa - QvPoint(0, 0, pa[2])).Angle(pb - QvPoint(0, 0, pb[2]));
            // The angle serves directly as a length, which holds for a ring of radius 1.
            EXPECT_LT(facc.m_pCurve->ArcLength(false, 0.0, 1.0), angle * 1.05) << i << " " << j;
        }
    // The loop skips the pairs that do not qualify, so without this count the test could pass
    // having fitted nothing.
    EXPECT_GT(thinnedRoundArcs, 0);
}

TEST(CrownCurveFit, FitsAroundRealTeeth)
{
    const std::vector<std::string> files = qvtest::RealToothFiles();
    if (files.empty())
        GTEST_SKIP() << "no real teeth on this machine";
    // Vertical cuts through opposite extreme vertices of each tooth: closed sections of
    // hundreds of points, some collected round past the end of their list.
    // Every other tooth: molars, premolars, canines and incisors all come up.
    int roundArcs = 0;
    for (std::size_t i = 0; i < files.size(); i += 2)
    {
        const std::string& file = files[i];
        QvMesh tooth;
        ASSERT_TRUE(qvtest::ReadBinaryStl(file, tooth)) << file;
        // Multiplying by the sign turns one comparison into a search for either the maximum or the
        // minimum. For -4 and 3 with sign -1 the values compared are 4 and -3, so the vertex at -4
        // wins.
        auto extreme = [&](int axis, double sign) {
            int best = 0;
            for (const QvVertex& v : tooth.m_vertices)
                if (sign * v.m_point[axis] > sign * tooth.m_vertices[best].m_point[axis])
                    best = v.m_index;
            return best;
        };
        const std::pair<int, int> pairs[] = {{extreme(0, 1), extreme(0, -1)}, {extreme(1, 1), extreme(1, -1)}};
        for (const auto& [a, b] : pairs)
        {
            const QvPoint pa = tooth.m_vertices[a].m_point;
            const QvPoint pb = tooth.m_vertices[b].m_point;
            const QvVector up(0, 0, 1);
            std::vector<QvPoint> arc;
            ASSERT_TRUE(QvCollectSectionArc(tooth, QvFacc::GetCutPlane(pa, pb, up), a, b, false, arc)) << file;
            // A zero-length step is the closing entry next to the first one, the sign of an arc
            // that went round. The total over all teeth is checked at the end, so no single tooth
            // has to produce one.
            for (std::size_t k = 0; k + 1 < arc.size(); ++k)
                roundArcs += arc[k].Distance(arc[k + 1]) == 0.0 ? 1 : 0;

            QvFacc facc;
            facc.m_vertices = {a, b};
            ASSERT_TRUE(facc.Fit(tooth, up)) << file;
            ASSERT_NE(facc.m_pCurve, nullptr) << file;
            EXPECT_LT(facc.m_pCurve->Evaluate(0.0).Distance(pa), 5e-2) << file;
            EXPECT_LT(facc.m_pCurve->Evaluate(1.0).Distance(pb), 5e-2) << file;
            const QvPlane plane = QvFacc::GetCutPlane(pa, pb, up);
            for (int k = 0; k <= 10; ++k)
                EXPECT_LT(plane.Distance(facc.m_pCurve->Evaluate(k / 10.0), false), 5e-2) << file << " " << k;
        }
    }
    EXPECT_GT(roundArcs, 0);
}

TEST(CrownCurveFit, FitFailureLeavesTheCurve)
{
    // Two separate pieces: no section holds a vertex of each.
    QvMesh pieces = qvtest::MakeGrid(3, 3);
    QvMesh other = qvtest::MakeGrid(3, 3);
    QvMatrix shift(4, 4);
    shift.SetIdentity();
    shift[0][3] = 10.0;
    other.Transform(shift);
    std::map<int, int> renumbering;
    ASSERT_TRUE(pieces.AppendMesh(other, renumbering));
    QvFacc facc = MakeFacc();
    // Each 3 by 3 grid has 9 vertices, so the appended piece starts at 9 and 3 + 9 is the
    // counterpart of vertex 3, shifted by 10 along x.
    facc.m_vertices = {3, 3 + 9};
    // The address is kept, not a copy, so the checks below show that a failed fit did not even
    // replace the curve with an equal one.
    const QvBSplineCurve* before = facc.m_pCurve;
    EXPECT_FALSE(facc.Fit(pieces, QvVector(0, 0, 1)));
    EXPECT_EQ(facc.m_pCurve, before);

    facc.m_vertices = {3, 99}; // not a vertex of the mesh
    EXPECT_FALSE(facc.Fit(pieces, QvVector(0, 0, 1)));
    EXPECT_EQ(facc.m_pCurve, before);
    EXPECT_FALSE(facc.AddVertex(pieces, pieces.m_vertices[0], QvVector(0, 0, 1)));
    EXPECT_EQ(facc.m_vertices, (std::vector<int>{3, 99}));

    QvMesh bare; // no edges: nothing to cut, the curve stays
    bare.AddVertex(QvPoint(0, 0, 0));
    bare.AddVertex(QvPoint(1, 0, 0));
    facc.m_vertices = {0, 1};
    // True does not promise a new curve. With no edges to cut, Fit succeeds and keeps the old
    // curve; with a single vertex, below, it succeeds and removes the curve. Callers have to check
    // the pointer as well.
    EXPECT_TRUE(facc.Fit(bare, QvVector(0, 0, 1)));
    EXPECT_EQ(facc.m_pCurve, before);

    facc.m_vertices = {0};
    EXPECT_TRUE(facc.Fit(bare, QvVector(0, 0, 1)));
    EXPECT_EQ(facc.m_pCurve, nullptr);

    QvPlane plane;
    // A recognisable value in the output plane shows that GetPlane, refusing a list of one vertex,
    // leaves its argument alone.
    plane.m_coef[3] = 5.0;
    EXPECT_FALSE(facc.GetPlane(bare, QvVector(0, 0, 1), plane));
    EXPECT_EQ(plane.m_coef[3], 5.0);
}

TEST(CrownCurveFit, CutPlaneHoldsBothPointsAndTheDirection)
{
    const QvPoint p0(1, 2, 3);
    const QvPoint p1(4, -1, 2);
    const QvVector direction(0.2, 0.3, 1.0);
    // The chord is (3, -3, -1), and its cross product with the direction is (-2.7, -3.2, 1.5) up
    // to sign, perpendicular to both. Its length is about 4.45, so the unit length checked below
    // needs a normalising step.
    const QvPlane plane = QvFacc::GetCutPlane(p0, p1, direction);
    EXPECT_NEAR(plane.Distance(p0, true), 0.0, 1e-12);
    EXPECT_NEAR(plane.Distance(p1, true), 0.0, 1e-12);
    EXPECT_NEAR(plane.GetNormal().Dot(direction), 0.0, 1e-12);
    EXPECT_NEAR(plane.GetNormal().Length(), 1.0, 1e-12);
}

} // namespace
