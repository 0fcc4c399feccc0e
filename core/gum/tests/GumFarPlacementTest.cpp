// SPDX-License-Identifier: GPL-3.0-or-later
// Teeth placed far from the rest of the arch, as a damaged or hostile case can place them:
// the gum build reads only inside its buffers and does work bounded by the teeth it
// joins, whatever vertices no face uses a mesh carries besides. Every build runs under a
// bound of time and memory, so a regression reports in seconds instead of hanging and
// taking the machine's memory.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/geometry/QvMatrix.h"
#include "core/gum/QvCreateGumCommandOld.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvToothBase.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvScheme.h"
#include "testing/DemoCase.h"
#include "testing/GumCompare.h"
#include "testing/WorkBound.h"

namespace {

constexpr int kStep = 3;
// A refused build ends at once and an accepted one takes a fraction of a second here; a
// build whose work follows the distance grows by gigabytes.
constexpr double kSeconds = 15.0;
constexpr long kMegabytes = 400;

struct Demo
{
    Demo()
    {
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 1500;
        ok = qvtest::BuildDemoCase(demo, options);
    }
    QvToothBase* Tooth(int fdi) const
    {
        for (QvEntity* entity : demo.model->m_teeth)
            if (static_cast<QvToothBase*>(entity)->GetPositionFdi() == fdi)
                return static_cast<QvToothBase*>(entity);
        return nullptr;
    }
    qvtest::DemoCase demo;
    bool ok = false;
};

// A million vertices no face uses: as a file can carry them, enough that a reach which
// counted them would let a tooth 3 m away in.
constexpr int kManyUnused = 1000000;

// Appends vertices no face uses to the mesh, all at one point; the destructor drops them.
struct Unused
{
    Unused(QvToothBase* mesh, int count, QvPoint at) : mesh(mesh), kept(mesh->m_vertices.size())
    {
        for (int i = 0; i < count; ++i)
            static_cast<void>(mesh->AddVertex(at));
    }
    ~Unused() { mesh->m_vertices.resize(kept); }
    Unused(const Unused&) = delete;
    Unused& operator=(const Unused&) = delete;
    QvToothBase* mesh;
    std::size_t kept;
};

// The upper gum at the step: built or not, its vertex count and the gum.
struct Built
{
    bool built = false;
    bool mesh = false;
    std::size_t vertices = 0;
    std::unique_ptr<QvGum> gum;
};

Built BuildUpper(QvScheme& scheme, const std::string& what)
{
    std::map<QvToothBase*, QvMatrix*> teeth;
    scheme.BuildGumTeeth(kStep, true, teeth);
    Built out;
    {
        const workbound::WorkBound bound("building the gum with " + what, kSeconds, kMegabytes);
        QvCreateGumCommandOld command(scheme.GetModel()->GetJaw(true)->m_frame, teeth);
        command.SetCapToothRings(false);
        command.SetStitchBorder(false);
        out.built = command.Execute();
        out.mesh = command.m_pGumMesh != nullptr;
        if (out.built)
        {
            out.vertices = command.m_pGumMesh->m_vertices.size();
            out.gum = std::make_unique<QvGum>();
            out.gum->CopyMeshData(*command.m_pGumMesh);
        }
    }
    for (auto& entry : teeth)
        delete entry.second;
    return out;
}

} // namespace

TEST(GumFarPlacement, ToothOrPonticOutOfReachIsRefused)
{
    Demo d;
    ASSERT_TRUE(d.ok);
    QvScheme& scheme = *d.demo.scheme;
    QvToothBase* t11 = d.Tooth(11);
    ASSERT_NE(t11, nullptr);
    QvTreatStep* placed = scheme.m_stepLists[kStep]->FindStep(t11);
    ASSERT_NE(placed, nullptr);
    ASSERT_TRUE(d.demo.pontic && d.demo.pontic->IsUpper());
    const Built untouched = BuildUpper(scheme, "the demo's own placements");
    ASSERT_TRUE(untouched.built);

    const QvMatrix kept = placed->m_matrix;
    const QvFrame& jaw = scheme.GetModel()->GetJaw(true)->m_frame;
    const QvPoint onTooth = t11->m_vertices.front().m_point;
    struct Case
    {
        const char* what;
        int row, col;
        double value; // set into tooth 11's placement at the step
        bool built;
        int unused = 0; // vertices no face uses tooth 11 carries
        QvPoint at = QvPoint(); // where they lie
    };
    const Case cases[] = {
        // 1e300 read before the ring's first point: every squared distance overflowed and
        // the nearest-point search answered -1.
        {"tooth 11 at x = 1e300", 0, 3, 1e300, false},
        {"tooth 11 scaled by m00 = 1e300", 0, 0, 1e300, false},
        // Sampled along the distance: minutes and gigabytes.
        {"tooth 11 at x = 9999 mm", 0, 3, 9999.0, false},
        {"tooth 11 at z = 9999 mm", 2, 3, 9999.0, false},
        {"tooth 11 at x = 1e6 mm", 0, 3, 1e6, false},
        // Out of the arch by a jaw's width: still one arch's gum, its work near the rest's.
        {"tooth 11 moved 100 mm along x", 0, 3, kept[0][3] + 100.0, true},
        // Counted in the reach, the vertices no face uses let the tooth in: a 3 m strip.
        {"tooth 11 at x = 2999 mm carrying a million vertices no face uses", 0, 3, 2999.0, false, kManyUnused,
         onTooth},
        // Read by the base plane or the arch order they would move the gum: it stays the
        // untouched one.
        {"tooth 11 carrying vertices no face uses 300 mm toward the base and the side", 0, 3, kept[0][3], true, 1000,
         onTooth + (jaw.m_dirZ + jaw.m_dirY) * 300.0},
    };
    for (const Case& c : cases)
    {
        placed->m_matrix = kept;
        placed->m_matrix[c.row][c.col] = c.value;
        const Unused unused(t11, c.unused, c.at);
        const Built far = BuildUpper(scheme, c.what);
        EXPECT_EQ(far.built, c.built) << c.what;
        if (!c.built)
            EXPECT_FALSE(far.mesh) << c.what << ": refused before the surface";
        else if (!far.built)
            continue;
        else if (c.unused > 0)
            qvtest::ExpectIdenticalGums(*far.gum, *untouched.gum, c.what, false);
        else
            EXPECT_LT(far.vertices, 3 * untouched.vertices) << c.what;
    }
    placed->m_matrix = kept;

    // Every vertex of the pontic moved, as a damaged file would give it; with a million
    // vertices no face uses, a reach that counted them would let it in 900 mm away.
    struct Moved
    {
        int axis;
        double by;
        int unused;
    };
    for (const Moved m : {Moved{0, 9999.0, 0}, Moved{2, 9999.0, 0}, Moved{0, 900.0, kManyUnused}})
    {
        const std::string what = "the pontic moved " + std::to_string(m.by) + " mm along axis " +
                                 std::to_string(m.axis) + " carrying " + std::to_string(m.unused) +
                                 " vertices no face uses";
        const Unused unused(d.demo.pontic, m.unused, d.demo.pontic->m_vertices.front().m_point);
        for (QvVertex& v : d.demo.pontic->m_vertices)
            v.m_point[m.axis] += m.by;
        const Built far = BuildUpper(scheme, what);
        EXPECT_FALSE(far.built) << what;
        EXPECT_FALSE(far.mesh) << what;
        for (QvVertex& v : d.demo.pontic->m_vertices)
            v.m_point[m.axis] -= m.by;
    }
    const Built again = BuildUpper(scheme, "the placements put back");
    EXPECT_TRUE(again.built);
    EXPECT_EQ(again.vertices, untouched.vertices);
}

// The scheme stores no gum for the jaw whose build is refused and every other gum as
// before, so the case opens with that one gum missing.
TEST(GumFarPlacement, SchemeKeepsTheOtherGums)
{
    struct Case
    {
        const char* what;
        double x;   // tooth 11 at the step
        int unused; // vertices no face uses it carries at every step
    };
    const Case cases[] = {
        {"tooth 11 at x = 9999 mm", 9999.0, 0},
        {"tooth 11 at x = 2999 mm carrying a million vertices no face uses", 2999.0, kManyUnused},
    };
    Demo d;
    ASSERT_TRUE(d.ok);
    QvScheme& scheme = *d.demo.scheme;
    QvToothBase* t11 = d.Tooth(11);
    QvTreatStep* placed = scheme.m_stepLists[kStep]->FindStep(t11);
    ASSERT_NE(placed, nullptr);
    for (const bool upper : {true, false})
        scheme.GetGumMgr().SetGumFrame(d.demo.model->GetJaw(upper)->m_frame, upper);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        placed->m_matrix[0][3] = c.x;
        const Unused unused(t11, c.unused, t11->m_vertices.front().m_point);
        scheme.GetGumMgr().Clear();
        {
            const workbound::WorkBound bound(std::string("building the gums of three steps with ") + c.what,
                                             4 * kSeconds, kMegabytes);
            for (const int step : {kStep - 1, kStep, kStep + 1})
                ASSERT_TRUE(scheme.CreateGums(true, step)) << step;
        }
        const QvGumEntry* far = scheme.GetGumMgr().FindEntry(kStep);
        ASSERT_NE(far, nullptr);
        EXPECT_FALSE(far->HasGum(true));
        EXPECT_TRUE(far->HasGum(false));
        for (const int step : {kStep - 1, kStep + 1})
        {
            const QvGumEntry* entry = scheme.GetGumMgr().FindEntry(step);
            ASSERT_NE(entry, nullptr) << step;
            EXPECT_TRUE(entry->HasGum(true) && entry->HasGum(false)) << step;
        }
    }
}
