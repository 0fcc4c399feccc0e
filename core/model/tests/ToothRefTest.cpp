// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvStreamIO.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "testing/ByteSweep.h"
#include "testing/MeshFixtures.h"

namespace {

// Checks the reference data attached to a tooth: a FACC with two end vertices and a curve, a mid
// curve given as a vertex list, and feature points with keys. The newer form stores vertex
// indices, so the reference must be bound to a tooth before reading, and positions come from that
// tooth. The older form stores positions and looks its tooth up in the model; on success that
// tooth owns the reference, which decides who deletes it. Later tests work without streams on
// lookups, editing, key assignment and refitting the curve.
QvFeaturePoint Feature(int vertex, int key, const QvPoint& position = QvPoint())
{
    QvFeaturePoint point(vertex);
    point.m_nKey = key;
    point.m_position = position;
    return point;
}

// An empty string means that Write has no form for the version, which one test below relies on.
std::string BytesOf(const QvToothRef& ref, int version)
{
    return qvtest::BytesOf([&](std::ostream& os) { ref.Write(os, version); });
}

class ToothRefs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QvEntity::SetNextId(100);
        tooth = NewTooth(11);
        model.AddEntity(tooth);
        // The twin carries the same number and mesh but is never added to the model, so a lookup
        // by number can find nothing but the first tooth, and TearDown has to delete the twin
        // itself.
        twin = NewTooth(11);
    }
    void TearDown() override
    {
        delete twin;
        QvEntity::SetNextId(100);
    }

    // A 5 x 5 grid crown: vertex j * 5 + i at (i, j, 0).
    static QvTooth* NewTooth(int fdi)
    {
        auto* t = new QvTooth();
        t->CopyMeshData(qvtest::MakeGrid(5, 5));
        t->SetFdi(fdi);
        return t;
    }

    // Reference data with every part filled; stored positions differ from the vertices.
    void Fill(QvToothRef& ref) const
    {
        // With j * 5 + i, vertex 2 is at (2, 0, 0) and vertex 22 at (2, 4, 0), the two ends of the
        // curve below. Vertices 10, 12 and 14 lie on the row y = 2.
        ref.m_facc.m_vertices = {2, 22};
        ref.m_facc.m_pCurve =
            QvBSplineCurve::FromEndTangents(QvPoint(2, 0, 0), QvPoint(2, 4, 0), QvVector(0, 1, 1), QvVector(0, 1, -1));
        ref.m_midCurve.m_vertices = {10, 12, 14};
        // Vertices 7 and 17 are at (2, 1, 0) and (2, 3, 0). The stored positions are far from
        // both, so a test can tell which of the two a reader used.
        ref.m_featurePoints = {Feature(7, 1, QvPoint(9, 9, 9)), Feature(17, 2, QvPoint(8, 8, 8))};
    }

    QvModel model;
    QvTooth* tooth = nullptr; // owned by the model
    QvTooth* twin = nullptr;  // same mesh, outside the model
};

TEST_F(ToothRefs, NewFormRestoresIndicesAndTakesPositionsFromTheTooth)
{
    QvToothRef ref(tooth);
    Fill(ref);
    for (int version : {1041, 1043, 2054})
    {
        std::istringstream in(BytesOf(ref, version));
        // Bound to the twin and not to the model's tooth: the new form must keep the tooth it was
        // given.
        QvToothRef back(twin);
        ASSERT_TRUE(back.Read(in, version, &model)) << version;
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
        EXPECT_EQ(back.GetTooth(), twin);
        EXPECT_EQ(back.m_facc.m_vertices, (std::vector<int>{2, 22}));
        ASSERT_NE(back.m_facc.m_pCurve, nullptr);
        EXPECT_EQ(back.m_facc.m_pCurve->m_ctrlPoints.size(), ref.m_facc.m_pCurve->m_ctrlPoints.size());
        EXPECT_TRUE(back.m_facc.m_pCurve->Evaluate(0.5) == ref.m_facc.m_pCurve->Evaluate(0.5));
        EXPECT_EQ(back.m_midCurve.m_vertices, (std::vector<int>{10, 12, 14}));
        ASSERT_EQ(back.m_featurePoints.size(), 2u);
        EXPECT_EQ(back.GetFeatureVertex(1), 7);
        EXPECT_EQ(back.GetFeatureVertex(2), 17);
        // Vertex 7 is 1 * 5 + 2, hence (2, 1, 0). The stored (9, 9, 9) must not appear.
        EXPECT_TRUE(back.FindFeaturePoint(1)->m_position == QvPoint(2, 1, 0));
        EXPECT_TRUE(back.FindFeaturePoint(2)->m_position == QvPoint(2, 3, 0));
        EXPECT_TRUE(back.HasFacc());
        EXPECT_TRUE(back.HasMidCurve());
    }
}

TEST_F(ToothRefs, OldFormBindsTheToothAndKeepsStoredPositions)
{
    QvToothRef ref(tooth);
    Fill(ref);
    for (int version : {1025, 1040, 2049, 2053})
    {
        std::istringstream in(BytesOf(ref, version));
        // Allocated on the heap because a successful read hands the reference to the tooth; a
        // local object would end up with two owners.
        auto* back = new QvToothRef();
        ASSERT_TRUE(back->Read(in, version, &model)) << version;
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
        EXPECT_EQ(back->GetTooth(), tooth);
        EXPECT_EQ(tooth->GetToothRef(), back); // the tooth owns it now
        // The old form has no indices: the FACC keeps its curve only.
        EXPECT_FALSE(back->HasFacc());
        ASSERT_NE(back->m_facc.m_pCurve, nullptr);
        EXPECT_TRUE(back->m_facc.m_pCurve->Evaluate(0.25) == ref.m_facc.m_pCurve->Evaluate(0.25));
        EXPECT_FALSE(back->HasMidCurve());
        ASSERT_EQ(back->m_featurePoints.size(), 2u);
        EXPECT_TRUE(back->FindFeaturePoint(1)->m_position == QvPoint(9, 9, 9));
        EXPECT_TRUE(back->FindFeaturePoint(2)->m_position == QvPoint(8, 8, 8));
        // The key is found, but no index was stored for it, so the vertex stays 0. An unknown key
        // would give -1 instead.
        EXPECT_EQ(back->GetFeatureVertex(2), 0);
    }
}

TEST_F(ToothRefs, OldFormOfAToothLeftOutOfMeasurementsEndsAfterTheState)
{
    tooth->SetState(4);
    QvToothRef ref(tooth);
    Fill(ref);
    const std::string bytes = BytesOf(ref, 1040);
    // Twelve bytes are three values of four bytes. The curves and points that Fill supplied are
    // not written for this state.
    EXPECT_EQ(bytes.size(), 12u);

    // Found: bound. Not found: still a success, unbound.
    std::istringstream in(bytes);
    auto* bound = new QvToothRef();
    ASSERT_TRUE(bound->Read(in, 1040, &model));
    EXPECT_EQ(tooth->GetToothRef(), bound);

    // With an empty model the tooth cannot be found, yet nothing that depends on it follows in the
    // record, so the read succeeds and leaves the reference unbound.
    QvModel empty;
    std::istringstream again(bytes);
    QvToothRef unbound;
    ASSERT_TRUE(unbound.Read(again, 1040, &empty));
    EXPECT_EQ(unbound.GetTooth(), nullptr);
    EXPECT_EQ(again.peek(), std::char_traits<char>::eof());
}

TEST_F(ToothRefs, OldFormForAMissingToothFailsAndBindsNothing)
{
    QvToothRef ref(twin);
    Fill(ref);
    // The number is changed before BytesOf runs, so the record names 21, while the model's one
    // tooth is 11.
    twin->SetFdi(21); // not in the model
    std::istringstream in(BytesOf(ref, 1040));
    QvToothRef back;
    // Unlike the short record of state 4, a full one needs its tooth. The failure must leave the
    // reference empty and must not hand it to the tooth the model does have.
    EXPECT_FALSE(back.Read(in, 1040, &model));
    EXPECT_EQ(back.GetTooth(), nullptr);
    EXPECT_TRUE(back.m_featurePoints.empty());
    EXPECT_EQ(tooth->GetToothRef(), nullptr);
}

TEST_F(ToothRefs, VersionsWithoutAForm)
{
    QvToothRef ref(tooth);
    Fill(ref);
    // 1044 and 2055 come right after 1043 and 2054, the highest versions of their ranges that the
    // tests above read. A newer number is refused and not treated like the last known one.
    for (int version : {1044, 0x413 + 1, 2055, 0x2007, 0x8005, 0x107, 0})
    {
        EXPECT_TRUE(BytesOf(ref, version).empty()) << version;
        // The bytes are a sound 1043 record and the reference is bound, so the version alone
        // causes the failure.
        std::istringstream in(BytesOf(ref, 1043));
        QvToothRef back(twin);
        EXPECT_FALSE(back.Read(in, version, &model)) << version;
    }
    // The new form needs the tooth the indices belong to.
    std::istringstream in(BytesOf(ref, 1043));
    QvToothRef unbound;
    EXPECT_FALSE(unbound.Read(in, 1043, &model));
}

TEST_F(ToothRefs, EmptyCurvesStillReadTheWholeRecord)
{
    QvToothRef ref(tooth);
    ref.m_featurePoints = {Feature(3, 1), Feature(4, 2)};
    std::istringstream in(BytesOf(ref, 1043));
    QvToothRef back(twin);
    // Filled beforehand so that the check below can tell a list that was kept from one that was
    // cleared.
    back.m_midCurve.m_vertices = {1, 2, 3};
    ASSERT_TRUE(back.Read(in, 1043, &model));
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    EXPECT_FALSE(back.HasFacc());
    EXPECT_EQ(back.m_midCurve.m_vertices, (std::vector<int>{1, 2, 3})); // an empty list keeps what was there
    EXPECT_EQ(back.GetFeatureVertex(2), 4);
}

TEST_F(ToothRefs, IndicesOutsideTheToothRejectTheRecord)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*spoil)(QvToothRef&);
    };
    // The 5 x 5 grid has vertices 0 to 24, so 25 is the first index past the end and -1 the last
    // one before the start. Each case spoils one part, so each check in the reader is exercised
    // alone.
    const std::vector<Case> cases = {
        {"facc", [](QvToothRef& r) { r.m_facc.m_vertices[1] = 25; }},
        {"mid curve", [](QvToothRef& r) { r.m_midCurve.m_vertices[2] = 25; }},
        {"feature point", [](QvToothRef& r) { r.m_featurePoints[1].m_nVertex = -1; }},
    };
    for (const Case& c : cases)
    {
        QvToothRef ref(tooth);
        Fill(ref);
        c.spoil(ref);
        std::istringstream in(BytesOf(ref, 1043));
        QvToothRef back(twin);
        // The point with key 3 acts as a marker. Even when the bad index sits in the feature
        // points, after both curves have been read, the target must keep its old content and take
        // nothing new.
        back.m_featurePoints = {Feature(5, 3)};
        EXPECT_FALSE(back.Read(in, 1043, &model)) << c.what;
        EXPECT_TRUE(back.m_facc.m_vertices.empty()) << c.what;
        EXPECT_TRUE(back.m_midCurve.m_vertices.empty()) << c.what;
        EXPECT_EQ(back.GetFeatureVertex(3), 5) << c.what;
    }
}

TEST_F(ToothRefs, ReadersSurviveDamage)
{
    QvToothRef ref(tooth);
    Fill(ref);
    qvtest::ExpectReaderSurvivesDamage(BytesOf(ref, 1043), [&](std::istream& is) {
        QvToothRef back(twin);
        return back.Read(is, 1043, &model);
    });
    qvtest::ExpectReaderSurvivesDamage(BytesOf(ref, 1040), [&](std::istream& is) {
        auto* back = new QvToothRef();
        const bool ok = back->Read(is, 1040, &model);
        if (!ok)
        {
            // A failed read must not have bound the reference, or the delete below would leave the
            // tooth with a dangling pointer.
            EXPECT_NE(tooth->GetToothRef(), back);
        }
        // A bound reference belongs to its tooth from then on.
        if (!ok || back->GetTooth() == nullptr)
            delete back;
        return ok;
    });
    for (int version : {1040, 1043})
    {
        // The same damage is tried on a single feature point, in the old form and the new. The
        // twin is passed in because the new form takes the position from its vertices.
        const std::string bytes = qvtest::BytesOf([&](std::ostream& os) { ref.m_featurePoints[0].Write(os, version); });
        qvtest::ExpectReaderSurvivesDamage(bytes, [&](std::istream& is) {
            QvFeaturePoint point;
            return point.Read(is, twin, version);
        });
    }
}

TEST_F(ToothRefs, UnversionedForms)
{
    QvToothRef ref(tooth);
    Fill(ref);
    // The unversioned writer must give the same bytes as version 1043, so that either can be read
    // by the other's reader.
    EXPECT_EQ(qvtest::BytesOf([&](std::ostream& os) { ref.WriteNewForm(os); }), BytesOf(ref, 1043));

    // The flagged form has no room for the curves: a reference with a FACC is written
    // with its flags and feature points, but reading it back fails at the set flag.
    tooth->SetFdi(16);
    ref.m_featurePoints = {Feature(1, 3), Feature(2, 4), Feature(3, 5), Feature(4, 6)};
    const std::string flagged = qvtest::BytesOf([&](std::ostream& os) { ref.WriteFlagged(os); });
    // The sum is 12 + 32 = 44 bytes: three values of four bytes, then eight bytes for each of the
    // four feature points.
    EXPECT_EQ(flagged.size(), 4u + 4u + 4u + 4u * 8u);
    std::istringstream in(flagged);
    QvToothRef back(twin);
    EXPECT_FALSE(back.ReadFlagged(in));

    QvToothRef bare(tooth);
    const std::string renumbered = qvtest::BytesOf([&](std::ostream& os) { bare.WriteRenumbered(os); });
    EXPECT_EQ(renumbered.size(), 4u * 5u); // id, FDI, state, no pairs, FACC flag 0
    // Pairs renumber what the reference holds.
    const std::string withPairs = qvtest::BytesOf([](std::ostream& os) {
        // In order: id 0, FDI 16, state 1, two pairs, 7 to 70, 12 to 120, and FACC flag 0.
        for (std::int32_t v : {0, 16, 1, 2, 7, 70, 12, 120, 0})
            qvio::WriteI32(os, v);
    });
    QvToothRef target(twin);
    Fill(target);
    std::istringstream pairs(withPairs);
    ASSERT_TRUE(target.ReadRenumbered(pairs));
    // Of the indices that Fill sets, 7 becomes 70 in the feature points, and from 10, 12, 14 the
    // mid curve keeps 12 as 120. The FACC's 2 and 22 have no pairs, so its list stays as it was
    // and is not cut to a half.
    EXPECT_EQ(target.GetFeatureVertex(1), 70);
    EXPECT_EQ(target.m_midCurve.m_vertices, (std::vector<int>{120})); // unmapped indices drop out
    EXPECT_EQ(target.m_facc.m_vertices, (std::vector<int>{2, 22}));   // both ends must map
    qvtest::ExpectReaderSurvivesDamage(withPairs, [&](std::istream& is) {
        QvToothRef r(twin);
        return r.ReadRenumbered(is);
    });
}

TEST_F(ToothRefs, EmptyReadAndWrite)
{
    QvToothRef ref(tooth);
    Fill(ref);
    std::ostringstream os;
    // The overload without a version writes nothing and leaves the stream good, so the stream
    // state does not tell a caller that no data was stored.
    ref.Write(os);
    EXPECT_TRUE(os.good());
    EXPECT_TRUE(os.str().empty());

    // A whole record in front of it: still false, nothing taken, nothing changed.
    std::istringstream in(BytesOf(ref, 1043));
    QvToothRef back(twin);
    back.m_featurePoints = {Feature(3, 4, QvPoint(1, 2, 3))};
    EXPECT_FALSE(back.Read(in));
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_EQ(back.GetTooth(), twin);
    EXPECT_TRUE(back.m_facc.m_vertices.empty());
    ASSERT_EQ(back.m_featurePoints.size(), 1u);
    EXPECT_EQ(back.m_featurePoints[0].m_nKey, 4);
    EXPECT_EQ(back.m_featurePoints[0].m_nVertex, 3);
}

TEST_F(ToothRefs, LookupsAndPresenceTests)
{
    QvToothRef ref(tooth);
    // A FACC needs exactly two vertices, so a third one makes it invalid, while a mid curve needs
    // three or more.
    const std::vector<std::pair<std::vector<int>, bool>> faccs = {{{}, false}, {{1}, false}, {{1, 2}, true}, {{1, 2, 3}, false}};
    for (const auto& [list, expected] : faccs)
    {
        ref.m_facc.m_vertices = list;
        EXPECT_EQ(ref.HasFacc(), expected) << list.size();
    }
    const std::vector<std::pair<std::vector<int>, bool>> mids = {{{1, 2}, false}, {{1, 2, 3}, true}, {{1, 2, 3, 4}, true}};
    for (const auto& [list, expected] : mids)
    {
        ref.m_midCurve.m_vertices = list;
        EXPECT_EQ(ref.HasMidCurve(), expected) << list.size();
    }

    ref.m_featurePoints = {Feature(4, 3), Feature(8, 2), Feature(9, 3)};
    EXPECT_EQ(ref.GetFeatureVertex(3), 4); // the first of two with the same key
    EXPECT_EQ(ref.FindFeaturePoint(3), &ref.m_featurePoints[0]);
    EXPECT_EQ(ref.GetFeatureVertex(5), -1);
    EXPECT_EQ(ref.FindFeaturePoint(5), nullptr);

    // Vertex 24 is 4 * 5 + 4, the last of the grid. Indices on either side of the range, or a
    // reference without a tooth, give a default point and no out-of-range access.
    EXPECT_TRUE(ref.GetVertex(24) == QvPoint(4, 4, 0));
    EXPECT_TRUE(ref.GetVertex(25) == QvPoint());
    EXPECT_TRUE(ref.GetVertex(-1) == QvPoint());
    EXPECT_TRUE(QvToothRef().GetVertex(0) == QvPoint());
}

TEST_F(ToothRefs, ClearAndFeatureEditing)
{
    QvToothRef ref(tooth);
    Fill(ref);
    // The argument picks a part: 1 the FACC with its curve, 2 the mid curve, 3 the feature points,
    // 0 all of them. A number such as 7 leaves the FACC in place.
    ref.Clear(7);
    EXPECT_TRUE(ref.HasFacc());
    ref.Clear(2);
    EXPECT_TRUE(ref.m_midCurve.m_vertices.empty());
    EXPECT_TRUE(ref.HasFacc());
    ref.Clear(1);
    EXPECT_FALSE(ref.HasFacc());
    EXPECT_EQ(ref.m_facc.m_pCurve, nullptr);
    ref.Clear(3);
    EXPECT_TRUE(ref.m_featurePoints.empty());

    ref.AddFeaturePoint(tooth->m_vertices[6]);
    ref.AddFeaturePoint(tooth->m_vertices[8]);
    // Replacing keeps the place in the list, so 6, 8 becomes 6, 9.
    ref.ReplaceFeatureVertex(tooth->m_vertices[8], tooth->m_vertices[9]);
    EXPECT_EQ(ref.GetFeatureVertices(), (std::vector<int>{6, 9}));
    EXPECT_EQ(ref.m_featurePoints[0].m_nKey, 1);
    ref.RemoveFeaturePoint(tooth->m_vertices[6]);
    // The second removal finds no such vertex and must leave the remaining point alone.
    ref.RemoveFeaturePoint(tooth->m_vertices[6]);
    EXPECT_EQ(ref.GetFeatureVertices(), (std::vector<int>{9}));
    // Filled again because the calls above emptied the parts; otherwise Clear(0) would have
    // nothing to show.
    Fill(ref);
    ref.Clear(0);
    EXPECT_FALSE(ref.HasFacc());
    EXPECT_FALSE(ref.HasMidCurve());
    EXPECT_TRUE(ref.m_featurePoints.empty());
}

TEST_F(ToothRefs, CompletenessFollowsTheToothKind)
{
    struct Case
    {
        int fdi;
        std::size_t points;
        bool complete;
        bool odd;
    };
    // The last digit sets the number of points: one for 11, two for 23, 34 and 55, four for 46.
    // The count must match exactly, so 11 with two points is not complete, and 19 is no tooth kind
    // at all. A quadrant digit of 1, 3 or 5 is odd.
    const std::vector<Case> cases = {
        {11, 1, true, true}, {11, 2, false, true}, {23, 2, true, false}, {34, 2, true, true},
        {46, 4, true, false}, {46, 3, false, false}, {19, 1, false, true}, {55, 2, true, true},
    };
    for (const Case& c : cases)
    {
        tooth->SetFdi(c.fdi);
        QvToothRef ref(tooth);
        Fill(ref);
        // Fill supplies both curves and two points; resizing then drops one or adds default ones,
        // so the number of points is what varies.
        ref.m_featurePoints.resize(c.points);
        EXPECT_EQ(ref.IsComplete(), c.complete) << c.fdi << " " << c.points;
        EXPECT_EQ(ref.IsOddQuadrant(), c.odd) << c.fdi;
    }
    // Both answers depend on the tooth's number, so without a tooth they are false.
    QvToothRef unbound;
    EXPECT_FALSE(unbound.HasAllFeaturePoints());
    EXPECT_FALSE(unbound.IsOddQuadrant());
}

// Loose vertices: the FACC from 0 to 1, the mid curve's second vertex 2, so that the
// crown plane is z = 0; feature points at vertices 3 to 6.
class FeatureKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QvPoint& p : {QvPoint(0, 0, 0), QvPoint(0, 10, 0), QvPoint(5, 0, 0), QvPoint(1, 0, 2),
                                 QvPoint(1, 1, -1), QvPoint(8, 0, 1), QvPoint(8, 1, 3)})
            tooth.AddVertex(p);
        ref.SetTooth(&tooth);
        ref.m_facc.m_vertices = {0, 1};
        // The list repeats vertex 1 because a mid curve needs at least three entries. Its middle
        // entry, vertex 2, completes the plane with the two FACC vertices.
        ref.m_midCurve.m_vertices = {1, 2, 1};
    }
    std::vector<int> Keys() const
    {
        std::vector<int> keys;
        for (const QvFeaturePoint& p : ref.m_featurePoints)
            keys.push_back(p.m_nKey);
        return keys;
    }

    QvTooth tooth;
    QvToothRef ref;
};

TEST_F(FeatureKeys, AssignmentByKindDistanceAndHeight)
{
    struct Case
    {
        int fdi;
        std::vector<int> vertices;
        QvVector direction;
        std::vector<int> keys;
    };
    // For the molar cases, vertices 3, 4, 5 and 6 have heights 2, -1, 1 and 3 over z = 0. Towards
    // +z, 3 beats 4 and takes key 3, and 6 beats 5 and takes key 5, which gives 3, 4, 6, 5 in list
    // order. Towards -z the signs flip and both pairs swap.
    const std::vector<Case> cases = {
        {11, {5}, QvVector(0, 0, 1), {1}},
        {14, {3, 5}, QvVector(0, 0, 1), {2, 1}},    // the nearer point takes 2
        {13, {5, 3}, QvVector(0, 0, 1), {1, 2}},
        // Molars: nearest pair (4, 3), farthest pair (5, 6); the higher point of each pair
        // over the crown plane, turned towards the direction, takes the lower key.
        {16, {3, 4, 5, 6}, QvVector(0, 0, 1), {3, 4, 6, 5}},
        {16, {3, 4, 5, 6}, QvVector(0, 0, -1), {4, 3, 5, 6}},
    };
    for (const Case& c : cases)
    {
        tooth.SetFdi(c.fdi);
        ref.m_featurePoints.clear();
        // Key 9 is never a result of the assignment, so a point that was passed over would be
        // noticed.
        for (int v : c.vertices)
            ref.m_featurePoints.push_back(Feature(v, 9));
        ASSERT_TRUE(ref.AssignFeatureKeys(c.direction)) << c.fdi;
        EXPECT_EQ(Keys(), c.keys) << c.fdi;
    }
}

TEST_F(FeatureKeys, MissingPartsLeaveTheKeysAlone)
{
    tooth.SetFdi(16);
    ref.m_featurePoints = {Feature(3, 9), Feature(4, 9), Feature(5, 9)};
    EXPECT_FALSE(ref.AssignFeatureKeys(QvVector(0, 0, 1))); // a molar needs four
    // This fourth point satisfies the count, so the next call gets as far as the vertex lookup and
    // fails there.
    ref.m_featurePoints.push_back(Feature(70, 9));
    EXPECT_FALSE(ref.AssignFeatureKeys(QvVector(0, 0, 1))); // a vertex the tooth lacks
    tooth.SetFdi(19);
    EXPECT_FALSE(ref.AssignFeatureKeys(QvVector(0, 0, 1))); // no tooth kind
    tooth.SetFdi(11);
    ref.m_midCurve.m_vertices = {1};
    EXPECT_FALSE(ref.AssignFeatureKeys(QvVector(0, 0, 1))); // no crown plane
    // All four keys are still 9: the requirements are checked before the first key is written, so
    // no failure leaves the points half numbered.
    EXPECT_EQ(Keys(), (std::vector<int>{9, 9, 9, 9}));

    QvPlane plane;
    // The 3.0 is a marker that shows the output plane is not touched when the call fails.
    plane.m_coef[3] = 3.0;
    EXPECT_FALSE(ref.GetCrownPlane(plane));
    EXPECT_EQ(plane.m_coef[3], 3.0);
}

TEST_F(FeatureKeys, TipVerticesAndFaccOrientation)
{
    tooth.SetFdi(13);
    ref.m_featurePoints = {Feature(5, 2), Feature(6, 1)};
    std::vector<int> tips;
    ref.CollectTipVertices(tips);
    // Vertex 1 is the FACC's second vertex, and 6 is the feature point with key 1, not the first
    // in the list. Tooth 14 below gives the FACC vertex alone.
    EXPECT_EQ(tips, (std::vector<int>{1, 6}));
    tooth.SetFdi(14);
    tips.clear();
    ref.CollectTipVertices(tips);
    EXPECT_EQ(tips, (std::vector<int>{1}));

    // The mid curve's middle vertex 2 at (5, 0, 0) is nearer the FACC's first vertex.
    ref.m_facc.m_pCurve = QvBSplineCurve::FromEndTangents(QvPoint(0, 0, 0), QvPoint(0, 10, 0), QvVector(0, 1, 0),
                                                          QvVector(0, 1, 0));
    ref.OrientFacc();
    EXPECT_EQ(ref.m_facc.m_vertices, (std::vector<int>{0, 1}));
    // Vertex 2 is 5 from vertex 0 and about 11.2 from vertex 1, so the order 1, 0 has to be
    // turned. Curve and vertices are reversed together, which is why the curve, untouched by the
    // first call, now starts at (0, 10, 0).
    ref.m_facc.m_vertices = {1, 0};
    ref.OrientFacc();
    EXPECT_EQ(ref.m_facc.m_vertices, (std::vector<int>{0, 1}));
    EXPECT_TRUE(ref.m_facc.m_pCurve->Evaluate(0.0) == QvPoint(0, 10, 0));
}

TEST(ToothRefFit, RefitFollowsTheSectionThroughTheFaccVertices)
{
    const double radius = 5.0;
    QvTooth tooth;
    tooth.CopyMeshData(qvtest::MakeSphere(3, radius));
    // A linear search over the mesh. The strict comparison keeps the first of equally near
    // vertices, so the choice is repeatable.
    auto nearest = [&](const QvPoint& p) {
        int best = 0;
        for (const QvVertex& v : tooth.m_vertices)
            if (v.m_point.Distance(p) < tooth.m_vertices[best].m_point.Distance(p))
                best = v.m_index;
        return best;
    };
    const int a = nearest(QvPoint(radius, 0, 0));
    // The point (0, 3, 4) has length 5 and so lies on the sphere, a quarter turn away from the
    // first point.
    const int b = nearest(QvPoint(0, radius * 0.6, radius * 0.8));
    QvToothRef ref(&tooth);
    ref.m_facc.m_vertices = {a, b};
    // The sphere is centred at the origin, so this is the outward direction at vertex a.
    const QvVector direction = tooth.m_vertices[a].m_point - QvPoint(0, 0, 0);
    ASSERT_TRUE(ref.m_facc.Fit(tooth, direction));
    // Taken before RefitFacc, which replaces the curve; afterwards the old middle could no longer
    // be read.
    const QvPoint middle = ref.m_facc.m_pCurve->Evaluate(0.5);

    ASSERT_TRUE(ref.RefitFacc());
    ASSERT_NE(ref.m_facc.m_pCurve, nullptr);
    // The plane through both vertices and the old curve's middle: the same great circle.
    const QvPlane plane(tooth.m_vertices[a].m_point, tooth.m_vertices[b].m_point, middle);
    // Eleven samples from 0 to 1, both ends included. The tolerances allow for the flat triangles
    // of the mesh and for the fit, which do not follow the sphere exactly.
    for (int k = 0; k <= 10; ++k)
        EXPECT_LT(plane.Distance(ref.m_facc.m_pCurve->Evaluate(k / 10.0), false), 2e-2) << k;
    EXPECT_LT(ref.m_facc.m_pCurve->Evaluate(0.0).Distance(tooth.m_vertices[a].m_point), 5e-3);
    EXPECT_LT(ref.m_facc.m_pCurve->Evaluate(1.0).Distance(tooth.m_vertices[b].m_point), 5e-3);

    QvToothRef empty(&tooth);
    EXPECT_FALSE(empty.RefitFacc());
    // Without a curve the crown plane is needed, and with it the mid curve.
    QvToothRef noMid(&tooth);
    noMid.m_facc.m_vertices = {a, b};
    EXPECT_FALSE(noMid.RefitFacc());
}

} // namespace
