// SPDX-License-Identifier: GPL-3.0-or-later
// The scheme's gums per step, and moving the lower jaw of a step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry/QvIdentity4.h"
#include "core/gum/QvCreateGumCommandOld.h"
#include "core/model/QvGum.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeGums.h"
#include "testing/DemoCase.h"

namespace {

// Builds demo cases and checks the gums a scheme makes for its steps: which entries exist, whether
// they match gums built one by one, and how they follow the lower jaw. The fixture hands the jaw
// frames to the gum manager before a test asks for gums. CreateGums then fills the manager's
// entries, UpdateGum rebuilds one entry after teeth or jaw have moved, and ShowStepGums copies an
// entry into the model. The tests read the results back through FindGum, so a moved jaw shows in a
// gum after the rebuild and not before it.
struct TenSteps
{
    TenSteps()
    {
        qvtest::DemoOptions options;
        options.steps = 10;
        options.dentition.facesPerTooth = 1200;
        // A constructor can't hold a fatal gtest assertion, so the outcome is kept in ok and the
        // tests assert it before they use the scheme.
        ok = qvtest::BuildDemoCase(demo, options);
        if (ok)
            for (const bool upper : {true, false})
                demo.scheme->GetGumMgr().SetGumFrame(demo.model->GetJaw(upper)->m_frame, upper);
    }
    qvtest::DemoCase demo;
    bool ok = false;
};

// Returns the centre by value, so one taken before UpdateGum can still be compared after the gum
// has been rebuilt.
QvPoint BoxCentre(QvMesh& mesh)
{
    QvPoint c = mesh.GetCenter();
    return c;
}

QvMatrix Translation(double x, double y, double z) { return qvtest::Translation4(x, y, z); }

// Every member the builder writes, compared bit for bit.
void ExpectSameGum(const QvGum* a, const QvGum* b, const std::string& where)
{
    // Two missing gums count as equal, while one missing gum fails. A fatal failure here leaves
    // this helper but not the calling test, which goes on to its next gum.
    ASSERT_EQ(a == nullptr, b == nullptr) << where;
    if (!a)
        return;
    EXPECT_EQ(a->GetID(), b->GetID()) << where;
    EXPECT_EQ(a->m_bModified, b->m_bModified) << where;
    // The sizes must agree before the loops below, which run to the counts of a and index b with
    // the same numbers.
    ASSERT_EQ(a->m_vertices.size(), b->m_vertices.size()) << where;
    ASSERT_EQ(a->m_edges.size(), b->m_edges.size()) << where;
    ASSERT_EQ(a->m_faces.size(), b->m_faces.size()) << where;
    EXPECT_EQ(a->m_colors.size(), b->m_colors.size()) << where;
    // Comparing bytes is stricter than ==: 0.0 and -0.0 differ, and a NaN equals itself if its
    // bits agree. An array member is taken by reference, so sizeof covers the whole array and not
    // a pointer.
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_TRUE(same(a->m_bbox.m_minPoint.m_coord[k], b->m_bbox.m_minPoint.m_coord[k])) << where;
        EXPECT_TRUE(same(a->m_bbox.m_maxPoint.m_coord[k], b->m_bbox.m_maxPoint.m_coord[k])) << where;
    }
    for (std::size_t i = 0; i < a->m_vertices.size(); ++i)
    {
        const QvVertex& x = a->m_vertices[i];
        const QvVertex& y = b->m_vertices[i];
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(same(x.m_point.m_coord[k], y.m_point.m_coord[k])) << where << " vertex " << i;
        ASSERT_EQ(x.m_index, y.m_index) << where << " vertex " << i;
        ASSERT_EQ(x.m_edges, y.m_edges) << where << " vertex " << i;
    }
    for (std::size_t i = 0; i < a->m_edges.size(); ++i)
    {
        const QvEdge& x = a->m_edges[i];
        const QvEdge& y = b->m_edges[i];
        // The members are compared one by one rather than the whole record, so padding bytes
        // between them can't cause a false difference.
        ASSERT_TRUE(x.m_index == y.m_index && same(x.m_vertices, y.m_vertices) && same(x.m_faces, y.m_faces))
            << where << " edge " << i;
    }
    for (std::size_t i = 0; i < a->m_faces.size(); ++i)
    {
        const QvFace& x = a->m_faces[i];
        const QvFace& y = b->m_faces[i];
        ASSERT_TRUE(x.m_index == y.m_index && x.m_tag == y.m_tag && same(x.m_vertices, y.m_vertices) &&
                    same(x.m_edges, y.m_edges))
            << where << " face " << i;
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(same(x.m_normal.m_coord[k], y.m_normal.m_coord[k])) << where << " face " << i;
    }
}

} // namespace

TEST(SchemeGums, CreateGumsPerStepAndEmptyScheme)
{
    TenSteps f;
    ASSERT_TRUE(f.ok);
    QvScheme& scheme = *f.demo.scheme;
    const int n = scheme.GetStepCount();
    // A step number builds the gums of that step alone; -1, as used further down, asks for all
    // steps.
    ASSERT_TRUE(scheme.CreateGums(true, 2));
    ASSERT_EQ(scheme.GetGumMgr().m_entries.size(), 1u);
    EXPECT_EQ(scheme.GetGumMgr().m_entries[0].m_nStep, 2);
    EXPECT_NE(scheme.GetGumMgr().FindGum(2, true), nullptr);
    EXPECT_NE(scheme.GetGumMgr().FindGum(2, false), nullptr);

    // Step 2 already has an entry from the call above. The count of n shows that it isn't entered
    // twice, and the loop shows that an entry's index equals its step number.
    ASSERT_TRUE(PrepareSchemeGums(scheme, false));
    const std::vector<QvGumEntry>& entries = scheme.GetGumMgr().m_entries;
    ASSERT_EQ(static_cast<int>(entries.size()), n); // steps 1 .. n-1, and step 0 from the model
    EXPECT_EQ(entries.front().m_nStep, 0);
    for (int i = 1; i < n; ++i)
    {
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].m_nStep, i);
        EXPECT_TRUE(entries[static_cast<std::size_t>(i)].HasGum(true)) << i;
        EXPECT_TRUE(entries[static_cast<std::size_t>(i)].HasGum(false)) << i;
    }
    // Step 0 holds copies of the model's own gums.
    ASSERT_NE(entries.front().m_pUpper, nullptr);
    EXPECT_EQ(entries.front().m_pUpper->m_faces.size(), f.demo.model->GetGum(true)->m_faces.size());

    // This scheme has a model but no steps, so building all gums must report failure and leave no
    // entry behind.
    QvScheme empty;
    empty.SetModel(f.demo.model.get());
    EXPECT_FALSE(empty.CreateGums(true, -1));
    EXPECT_TRUE(empty.GetGumMgr().m_entries.empty());
}

// A case's gums are built side by side; each must be the gum, id included, that building
// them one after another from the same entity counter gives, on every demo step.
TEST(SchemeGums, SideBySideEqualsOneAfterAnother)
{
    qvtest::DemoOptions options;
    options.dentition.facesPerTooth = 1200;
    qvtest::DemoCase demo;
    ASSERT_TRUE(qvtest::BuildDemoCase(demo, options));
    QvScheme& scheme = *demo.scheme;
    // This test doesn't use TenSteps, so it sets the gum frames itself; both ways of building
    // below start from them.
    for (const bool upper : {true, false})
        scheme.GetGumMgr().SetGumFrame(demo.model->GetJaw(upper)->m_frame, upper);
    const int n = scheme.GetStepCount();
    ASSERT_GE(n, 30);

    // Both runs start from this same number, which lies beyond the ids given out so far. Rewinding
    // the counter later therefore repeats the ids of the gums in one and not those of the demo's
    // entities.
    const std::int32_t start = QvEntity::PeekNextId() + 1000;
    QvEntity::SetNextId(start);
    // The upper gum of a step is at 2 * step and the lower at 2 * step + 1, so the lower gum of
    // step 7 is at 15.
    std::vector<std::unique_ptr<QvGum>> one; // step-major, upper first
    for (int step = 0; step < n; ++step)
        for (const bool upper : {true, false})
        {
            // BuildGumTeeth fills the map with matrices that the caller has to delete. They must
            // outlive the command, so they are freed at the end of the loop body.
            std::map<QvToothBase*, QvMatrix*> teeth;
            scheme.BuildGumTeeth(step, upper, teeth);
            QvFrame frame = scheme.GetGumMgr().GetGumFrame(upper);
            // The frame is a local copy, so moving it with the step's jaw leaves the manager's
            // frame as it was for the next step.
            if (!upper)
                frame.Transform(scheme.m_stepLists[static_cast<std::size_t>(step)]->m_jawMatrix);
            std::unique_ptr<QvGum> gum;
            // With fewer than two teeth there is no gum, and the pointer stays null.
            if (teeth.size() >= 2)
            {
                QvCreateGumCommandOld command(frame, teeth);
                command.SetCapToothRings(false);
                command.SetStitchBorder(false);
                if (command.Execute())
                {
                    // Ids are compared later, so the order in which entities are created in this
                    // loop is part of the expected result.
                    gum = std::make_unique<QvGum>();
                    gum->CopyMeshData(*command.m_pGumMesh);
                    gum->m_bModified = true;
                }
            }
            // A null gum is stored too; leaving it out would shift the positions of all later
            // steps.
            one.push_back(std::move(gum));
            for (auto& e : teeth)
                delete e.second;
        }
    const std::int32_t end = QvEntity::PeekNextId();

    QvEntity::SetNextId(start);
    ASSERT_TRUE(scheme.CreateGums(true, -1));
    // The counter must also end at the same number, so entities created afterwards get the same
    // ids either way.
    EXPECT_EQ(QvEntity::PeekNextId(), end);
    const std::vector<QvGumEntry>& entries = scheme.GetGumMgr().m_entries;
    ASSERT_EQ(static_cast<int>(entries.size()), n);
    for (int step = 0; step < n; ++step)
    {
        const QvGumEntry& entry = entries[static_cast<std::size_t>(step)];
        EXPECT_EQ(entry.m_nStep, step);
        // The upper gum is required at each step. A lower one may be missing, provided the
        // one-by-one run has none there either.
        EXPECT_TRUE(entry.HasGum(true)) << step;
        // The gum played from the packed form, then the one unpacked for good.
        const QvGumMgr& gums = scheme.GetGumMgr();
        // The played gum is checked before FindGum is called, because FindGum unpacks the entry
        // and the packed form would then go untested.
        ExpectSameGum(one[static_cast<std::size_t>(2 * step)].get(), gums.GetPlayedGum(step, true),
                      "played upper step " + std::to_string(step));
        ExpectSameGum(one[static_cast<std::size_t>(2 * step + 1)].get(), gums.GetPlayedGum(step, false),
                      "played lower step " + std::to_string(step));
        ExpectSameGum(one[static_cast<std::size_t>(2 * step)].get(), gums.FindGum(step, true),
                      "upper step " + std::to_string(step));
        ExpectSameGum(one[static_cast<std::size_t>(2 * step + 1)].get(), gums.FindGum(step, false),
                      "lower step " + std::to_string(step));
    }
}

TEST(SchemeGums, UpdateShowAndVirtualTeeth)
{
    TenSteps f;
    ASSERT_TRUE(f.ok);
    QvScheme& scheme = *f.demo.scheme;
    // No entry for step 3: nothing to update or show, nothing breaks.
    EXPECT_TRUE(scheme.UpdateGum(3, true, false));
    const std::size_t before = f.demo.model->GetGum(true)->m_faces.size();
    scheme.ShowStepGums(3);
    EXPECT_EQ(f.demo.model->GetGum(true)->m_faces.size(), before);

    // A null stored gum takes the rebuilt one; showing copies it into the model.
    scheme.GetGumMgr().AddGums(QvGumEntry{nullptr, nullptr, 3});
    // The two flags choose the upper and the lower gum. Only the upper is asked for, so the lower
    // must still be null afterwards.
    EXPECT_TRUE(scheme.UpdateGum(3, true, false));
    ASSERT_NE(scheme.GetGumMgr().FindGum(3, true), nullptr);
    EXPECT_EQ(scheme.GetGumMgr().FindGum(3, false), nullptr);
    scheme.ShowStepGums(3);
    EXPECT_EQ(f.demo.model->GetGum(true)->m_faces.size(), scheme.GetGumMgr().FindGum(3, true)->m_faces.size());

    // The pontic stands in for its tooth from its start step on.
    QvVirtualTooth* pontic = f.demo.pontic;
    ASSERT_NE(pontic, nullptr);
    // Steps 3 and 4 lie on either side of this start, so the pontic must be absent from the first
    // map and present in the second.
    pontic->m_nStartStep = 4;
    std::map<QvToothBase*, QvMatrix*> at3, at4;
    scheme.BuildGumTeeth(3, pontic->IsUpper(), at3);
    scheme.BuildGumTeeth(4, pontic->IsUpper(), at4);
    EXPECT_EQ(at3.count(pontic), 0u);
    EXPECT_EQ(at4.count(pontic), 1u);
    for (const auto& e : at4) {
        // The pontic is left out of the check because it may itself stand at the position of the
        // extracted tooth.
        if (e.first != pontic) {
            EXPECT_NE(e.first->GetPositionFdi(), f.demo.extractedFdi) << "replaced tooth left in";
        }
    }
    for (auto* m : {&at3, &at4})
        for (auto& e : *m)
            delete e.second;
}

TEST(SchemeGums, JawMatrixMovesLowerStepsAndGum)
{
    TenSteps f;
    ASSERT_TRUE(f.ok);
    QvScheme& scheme = *f.demo.scheme;
    const int s = 3;
    ASSERT_TRUE(scheme.CreateGums(true, s));
    QvPoint lowerBefore = BoxCentre(*scheme.GetGumMgr().FindGum(s, false));
    QvPoint upperBefore = BoxCentre(*scheme.GetGumMgr().FindGum(s, true));
    QvTreatStepList* list = scheme.m_stepLists[static_cast<std::size_t>(s)];
    // The matrices are saved by value, since SetStepJawMatrix changes those of the steps in place.
    std::vector<std::pair<QvTreatStep*, QvMatrix>> saved;
    for (QvTreatStep* step : list->m_steps)
        saved.emplace_back(step, step->m_matrix);

    scheme.SetStepJawMatrix(s, list->m_jawMatrix); // the same jaw: nothing moves
    for (const auto& [step, m] : saved)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(step->m_matrix[r][c], m[r][c], 1e-12);

    // Multiplying from the left applies the shift after the present jaw matrix, so it runs along
    // the world Z axis. A lower step at z = 2.0 goes to 3.5, and an upper step at 2.0 stays there.
    scheme.SetStepJawMatrix(s, Translation(0.0, 0.0, 1.5) * list->m_jawMatrix);
    for (const auto& [step, m] : saved)
    {
        const double dz = step->GetTooth()->IsUpper() ? 0.0 : 1.5;
        EXPECT_NEAR(step->m_matrix[2][3], m[2][3] + dz, 1e-9);
    }
    // Both gums are rebuilt from the moved steps: the lower must have risen by the same 1.5, and
    // the upper must come out where it was.
    EXPECT_TRUE(scheme.UpdateGum(s, true, true));
    const QvPoint lowerAfter = BoxCentre(*scheme.GetGumMgr().FindGum(s, false));
    const QvPoint upperAfter = BoxCentre(*scheme.GetGumMgr().FindGum(s, true));
    EXPECT_NEAR(lowerAfter[2] - lowerBefore[2], 1.5, 1e-6);
    EXPECT_NEAR(upperAfter.Distance(upperBefore), 0.0, 1e-9);

    // Bite recovery takes the jaw out again and drops the bite steps.
    list->m_bBite = true;
    scheme.RecoverTeethBite(s);
    EXPECT_TRUE(list->m_jawMatrix.IsIdentity());
    EXPECT_FALSE(list->m_bBite);
    for (const QvTreatStep* step : list->m_steps)
        EXPECT_NE(step->GetType(), kQvStepBite);

    // A singular jaw matrix leaves the step as it is.
    QvMatrix singular = QvIdentity4();
    // A zero on the diagonal of an identity makes the determinant 0, so the matrix has no inverse
    // and the old jaw can't be taken out of the steps. It is written into the list directly, past
    // SetStepJawMatrix.
    singular[0][0] = 0.0;
    list->m_jawMatrix = singular;
    const QvMatrix kept = list->m_steps.front()->m_matrix;
    scheme.SetStepJawMatrix(s, QvIdentity4());
    scheme.RecoverTeethBite(s);
    // Had either call stored its new jaw, this element would be 1 instead of 0.
    EXPECT_EQ(list->m_jawMatrix[0][0], 0.0);
    EXPECT_EQ(list->m_steps.front()->m_matrix[0][3], kept[0][3]);
}

TEST(SchemeGums, BiteListsMoveTheLowerGum)
{
    TenSteps f;
    ASSERT_TRUE(f.ok);
    QvScheme& scheme = *f.demo.scheme;
    // The demo's last bite list advances the lower jaw: the lower gum follows its teeth.
    int bite = -1;
    // There is no break, so the last list with a moved jaw wins. If none has one, bite stays -1
    // and the assertion below stops the test.
    for (int i = 0; i < static_cast<int>(scheme.m_stepLists.size()); ++i)
        if (!scheme.m_stepLists[static_cast<std::size_t>(i)]->m_jawMatrix.IsIdentity())
            bite = i;
    ASSERT_GT(bite, 1);
    const int before = f.demo.lowerFinalStep;
    ASSERT_TRUE(scheme.CreateGums(true, before));
    // The second call adds its step and keeps the entry of the first, so both gums can be
    // compared.
    ASSERT_TRUE(scheme.CreateGums(true, bite));
    const QvMatrix& jaw = scheme.m_stepLists[static_cast<std::size_t>(bite)]->m_jawMatrix;
    const QvPoint a = scheme.GetGumMgr().FindGum(before, false)->GetCenter();
    const QvPoint b = scheme.GetGumMgr().FindGum(bite, false)->GetCenter();
    const QvVector moved = b - a;
    const QvVector advance(jaw[0][3], jaw[1][3], jaw[2][3]);
    EXPECT_GT(advance.Length(), 0.4);
    // The bound is relative: for an advance of 2.0 the gum's centre may be off by less than 0.1.
    // The check above keeps the advance large enough for this to mean something.
    EXPECT_LT((moved - advance).Length(), 0.05 * advance.Length());
}
