// SPDX-License-Identifier: GPL-3.0-or-later
// The steps' gums kept packed: what comes back out is the gum that went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>
#include <string>

#include "core/model/QvGum.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvGumMgr.h"
#include "core/scheme/QvPackedGum.h"
#include "core/scheme/QvScheme.h"
#include "testing/DemoCase.h"
#include "testing/GumCompare.h"

namespace {

struct BuiltSteps
{
    BuiltSteps()
    {
        qvtest::DemoOptions options;
        options.steps = 10;
        options.dentition.facesPerTooth = 1200;
        ok = qvtest::BuildDemoCase(demo, options);
        if (!ok)
            return;
        for (const bool upper : {true, false})
            demo.scheme->GetGumMgr().SetGumFrame(demo.model->GetJaw(upper)->m_frame, upper);
        ok = demo.scheme->CreateGums(true, -1);
    }
    QvGumMgr& Gums() { return demo.scheme->GetGumMgr(); }
    qvtest::DemoCase demo;
    bool ok = false;
};

std::unique_ptr<QvGum> Unpacked(const QvPackedGum& packed)
{
    auto gum = std::make_unique<QvGum>();
    packed.Unpack(*gum);
    return gum;
}

} // namespace

// Each step's gum as played, as copied into the shown gum and as unpacked for good is
// one and the same, and packing that again gives it back.
TEST(PackedGum, EveryStepComesBackAsBuilt)
{
    BuiltSteps f;
    ASSERT_TRUE(f.ok);
    QvGumMgr& gums = f.Gums();
    for (const QvGumEntry& entry : std::vector<QvGumEntry>(gums.GetEntries()))
        for (const bool upper : {true, false})
        {
            const std::string where = std::to_string(entry.m_nStep) + (upper ? " upper" : " lower");
            ASSERT_TRUE(upper ? entry.m_packedUpper : entry.m_packedLower) << where;
            const QvGum* played = gums.GetPlayedGum(entry.m_nStep, upper);
            ASSERT_NE(played, nullptr);
            QvGum shown;
            ASSERT_TRUE(gums.CopyGumMeshData(entry.m_nStep, upper, shown));
            QvGum* whole = gums.FindGum(entry.m_nStep, upper);
            ASSERT_NE(whole, nullptr);
            // Unpacked once: the same pointer from now on, and no packed copy kept beside it.
            EXPECT_EQ(gums.FindGum(entry.m_nStep, upper), whole);
            EXPECT_EQ(gums.GetPlayedGum(entry.m_nStep, upper), whole);
            qvtest::ExpectIdenticalGums(*played, *whole, "played " + where);
            QvGum copied;
            copied.CopyMeshData(*whole);
            qvtest::ExpectIdenticalGums(shown, copied, "shown " + where, false);
            const std::shared_ptr<QvPackedGum> again = QvPackedGum::Pack(*whole);
            ASSERT_TRUE(again);
            qvtest::ExpectIdenticalGums(*Unpacked(*again), *whole, "packed again " + where);
        }
    const QvGumEntry& last = gums.GetEntries().back();
    EXPECT_FALSE(last.m_packedUpper || last.m_packedLower);
}

// What the packed form must also carry, or refuse, beyond what the builder writes.
TEST(PackedGum, UnusualGumsComeBackOrStayWhole)
{
    BuiltSteps f;
    ASSERT_TRUE(f.ok);
    const QvGum& built = *f.Gums().FindGum(2, true);
    ASSERT_GT(built.m_faces.size(), 100u);
    struct Case
    {
        const char* name;
        void (*edit)(QvGum&, QvJaw*);
        bool packs;
    };
    const Case cases[] = {
        {"element states", [](QvGum& g, QvJaw*) {
             g.m_vertices[3].SetMarked(true);
             g.m_edges[5].m_state = 0;
             g.m_faces[7].m_state = 0x80;
         }, true},
        {"colours, flags, entity", [](QvGum& g, QvJaw*) {
             g.m_colors.assign(g.m_vertices.size(), QvColor(1, 2, 3));
             g.m_colors[1] = QvColor(7, 8, 9);
             g.m_bFirstFlag = true;
             g.m_bModified = false;
             g.m_bThirdFlag = false;
             g.m_bFlag = true;
             g.m_value = -2.5;
             g.m_state = 0;
             g.SetID(4242);
         }, true},
        {"a normal the corners do not give", [](QvGum& g, QvJaw*) { g.m_faces[9].m_normal = QvVector(0, 0, 1); },
         true},
        {"an edge's faces in the other order", [](QvGum& g, QvJaw*) {
             for (QvEdge& e : g.m_edges)
                 if (!e.IsBoundary())
                 {
                     e.SetFaces(e.m_faces[1], e.m_faces[0]);
                     break;
                 }
         }, true},
        {"a vertex's edges in another order", [](QvGum& g, QvJaw*) {
             QvInlineIntList& edges = g.m_vertices[10].m_edges;
             std::reverse(edges.begin(), edges.end());
         }, true},
        {"a face's sides in another order", [](QvGum& g, QvJaw*) {
             QvFace& face = g.m_faces[13];
             face.SetEdges(face.m_edges[2], face.m_edges[0], face.m_edges[1]);
         }, true},
        {"tags that differ", [](QvGum& g, QvJaw*) { g.m_faces[6].m_tag = kQvFaceTagGumFill; }, true},
        {"tags beyond a byte and below zero", [](QvGum& g, QvJaw*) {
             g.m_faces[6].m_tag = 300;
             g.m_faces[8].m_tag = -1;
         }, true},
        {"a flipped face", [](QvGum& g, QvJaw*) { g.m_faces[11].Flip(); }, true},
        {"an empty gum", [](QvGum& g, QvJaw*) { g.Clear(); }, true},
        {"a vertex list", [](QvGum& g, QvJaw*) { g.SetVertexList({1, 2, 3}); }, false},
        {"a jaw", [](QvGum& g, QvJaw* jaw) { g.SetJaw(jaw); }, false},
        {"an index out of place", [](QvGum& g, QvJaw*) { g.m_faces[4].m_index = 5; }, false},
        {"a corner out of range", [](QvGum& g, QvJaw*) { g.m_faces[4].m_vertices[1] = -1; }, false},
    };
    for (const Case& c : cases)
    {
        QvGum gum;
        static_cast<QvMesh&>(gum) = built;
        gum.m_bThirdFlag = built.m_bThirdFlag;
        c.edit(gum, f.demo.model->GetJaw(true));
        const std::shared_ptr<QvPackedGum> packed = QvPackedGum::Pack(gum);
        EXPECT_EQ(packed != nullptr, c.packs) << c.name;
        if (packed)
            qvtest::ExpectIdenticalGums(*Unpacked(*packed), gum, c.name);
        gum.SetJaw(nullptr);
    }
}

// Each list in the fewest bytes that hold all its values, every value back as it went in.
TEST(PackedInts, NarrowestWidthThatHoldsAll)
{
    struct Case
    {
        std::vector<std::int32_t> values;
        int width;
    };
    const Case cases[] = {
        {{}, 1},
        {{0, 7, 255}, 1},
        {{3, 256}, 2},
        {{65535, 0}, 2},
        {{1, 65536}, 4},
        {{5, -1}, 4},
        {{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}, 4},
    };
    for (const Case& c : cases)
    {
        const QvPackedInts packed(c.values);
        EXPECT_EQ(packed.Width(), c.width) << c.values.size();
        ASSERT_EQ(packed.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(packed[i], c.values[i]);
        EXPECT_TRUE(packed == QvPackedInts(c.values));
    }
    // Equal only value for value, whatever the width.
    EXPECT_FALSE(QvPackedInts({1, 2}) == QvPackedInts({1, 3}));
    EXPECT_FALSE(QvPackedInts({1, 2}) == QvPackedInts({1, 2, 0}));
    EXPECT_FALSE(QvPackedInts({1, 2}) == QvPackedInts({1, 70000}));
}

// A gum that does not pack is kept whole; the played gum of a packed step is refilled
// only when the step changes, and then marked for the drawers.
TEST(PackedGum, PlayedGumFollowsTheStep)
{
    BuiltSteps f;
    ASSERT_TRUE(f.ok);
    QvGumMgr& gums = f.Gums();
    QvGum* atOne = gums.GetPlayedGum(1, true);
    ASSERT_NE(atOne, nullptr);
    atOne->m_bModified = false;
    EXPECT_EQ(gums.GetPlayedGum(1, true), atOne);
    EXPECT_FALSE(atOne->m_bModified);
    QvGum* atTwo = gums.GetPlayedGum(2, true);
    EXPECT_EQ(atTwo, atOne);
    EXPECT_TRUE(atTwo->m_bModified);
    // Steps with the same shape (teeth that stopped moving) change only the gum's own
    // fields: the drawers' buffers stay.
    const std::vector<QvGumEntry>& entries = gums.GetEntries();
    int sameShape = 0;
    for (std::size_t i = 1; i < entries.size(); ++i)
    {
        const QvPackedGum* before = entries[i - 1].m_packedLower.get();
        const QvPackedGum* now = entries[i].m_packedLower.get();
        if (!before || !now || !now->SharesGeometryWith(*before))
            continue;
        ++sameShape;
        QvGum* played = gums.GetPlayedGum(entries[i - 1].m_nStep, false);
        played->m_bModified = false;
        ASSERT_EQ(gums.GetPlayedGum(entries[i].m_nStep, false), played);
        EXPECT_FALSE(played->m_bModified);
        EXPECT_EQ(played->GetID(), now->GetID());
    }
    EXPECT_GT(sameShape, 0);
    // Edits go to the whole gum, and playing shows them.
    QvGum* whole = gums.FindGum(1, true);
    whole->m_vertices[0].m_point = QvPoint(1e3, 0, 0);
    EXPECT_EQ(gums.GetPlayedGum(1, true), whole);
    EXPECT_EQ(gums.GetPlayedGum(7, true), atOne);
    EXPECT_EQ(gums.GetPlayedGum(99, true), nullptr);
    // Repeated steps copy the last step's gums as a whole copy would.
    const int count = static_cast<int>(gums.GetEntries().size());
    gums.RepeatLastEntry(count + 2);
    ASSERT_EQ(static_cast<int>(gums.GetEntries().size()), count + 2);
    const QvGum copy(*gums.FindGum(count - 1, false));
    for (const int step : {count, count + 1})
    {
        EXPECT_EQ(gums.GetEntries()[static_cast<std::size_t>(step)].m_nStep, step);
        qvtest::ExpectIdenticalGums(*gums.FindGum(step, false), copy, "repeat " + std::to_string(step));
    }
}

// Played forward, the next step's gum is filled beside the drawing; in whatever order the
// steps come (forward, again, back, a jump, past the end, forward from the start), the
// played gum is the step's own and marked for the drawers when its shape changed.
TEST(PackedGum, PlayedInAnyOrderShowsEachStepsGum)
{
    BuiltSteps f;
    ASSERT_TRUE(f.ok);
    QvGumMgr& gums = f.Gums();
    const int steps = static_cast<int>(gums.GetEntries().size());
    ASSERT_GE(steps, 8);
    std::vector<int> order;
    for (int s = 0; s < steps; ++s)
        order.push_back(s);
    for (const int s : {3, 3, 4, 2, 1, 6, 7, 8, 0, 1, 2, 3, steps - 2, steps - 1, 5, 6})
        order.push_back(s);
    std::shared_ptr<const QvPackedGum> shown[2];
    for (std::size_t i = 0; i < order.size(); ++i)
        for (const bool upper : {true, false})
        {
            const int step = order[i];
            const std::string where = "#" + std::to_string(i) + " step " + std::to_string(step) +
                                      (upper ? " upper" : " lower");
            const QvGumEntry* entry = gums.FindEntry(step);
            ASSERT_NE(entry, nullptr) << where;
            const std::shared_ptr<const QvPackedGum>& packed = upper ? entry->m_packedUpper : entry->m_packedLower;
            if (!packed)
                continue; // the last step keeps its gums whole
            std::shared_ptr<const QvPackedGum>& before = shown[upper ? 0 : 1];
            const bool sameShape = before && before->SharesShapeWith(*packed);
            QvGum* played = gums.GetPlayedGum(step, upper);
            ASSERT_NE(played, nullptr) << where;
            if (before && !sameShape)
            {
                EXPECT_TRUE(played->m_bModified) << where;
            }
            // Unpacking marks a gum modified, as a shape change does.
            played->m_bModified = true;
            qvtest::ExpectIdenticalGums(*played, *Unpacked(*packed), where);
            played->m_bModified = false;
            before = packed;
        }
}

// A store that goes while the next step's gum is being filled waits for the fill; the
// fill's packed gums stay alive though the store's entries are cleared first.
TEST(PackedGum, StoreGoesWhileTheNextStepIsFilled)
{
    for (const bool clearFirst : {false, true})
    {
        BuiltSteps f;
        ASSERT_TRUE(f.ok);
        auto gums = std::make_unique<QvGumMgr>();
        for (const QvGumEntry& entry : f.Gums().GetEntries())
        {
            QvGumEntry copy(nullptr, nullptr, entry.m_nStep);
            copy.m_packedUpper = entry.m_packedUpper;
            copy.m_packedLower = entry.m_packedLower;
            gums->AddGums(copy);
        }
        f.Gums().Clear();
        for (const int step : {0, 1, 2})
        {
            for (const bool upper : {true, false})
            {
                ASSERT_NE(gums->GetPlayedGum(step, upper), nullptr);
            }
        }
        if (clearFirst)
            gums->Clear();
        gums.reset();
    }
}
