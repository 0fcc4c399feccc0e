// SPDX-License-Identifier: GPL-3.0-or-later
// The case built from a real patient's segmented teeth, read back through the core
// alone and checked tooth by tooth; and the folders the builder must refuse. The
// tests on the real teeth skip where the shared data is not on this machine.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/design/QvAttachGeoMgr.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvStlCorners.h"
#include "core/measure/QvDentalMeasure.h"
#include "core/model/QvGum.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualRootCommand.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvGumMgr.h"
#include "core/scheme/QvPackedGum.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeGums.h"
#include "core/scheme/QvSchemeFileLinkImpl.h"
#include "core/scheme/QvSchemeMgr.h"
#include "testing/ArchPicture.h"
#include "testing/DemoCase.h"
#include "testing/DemoRealCase.h"
#include "testing/GumCompare.h"
#include "testing/OffscreenGL.h"

namespace {

namespace fs = std::filesystem;

bool HaveRealTeeth() { return fs::exists(fs::path(RIVELA_REAL_TEETH_DIR) / "tooth_8.stl"); }

QvPoint Mean(const std::vector<QvPoint>& points)
{
    QvPoint sum;
    for (const QvPoint& p : points)
        sum += p;
    return points.empty() ? sum : sum / static_cast<double>(points.size());
}

double Along(const QvPoint& p, const QvFrame& f, const QvVector& axis) { return (p - f.m_centre).Dot(axis); }

// The crown faces' vertices (grown root left out) and the rim's.
struct Crown
{
    QvTooth* tooth = nullptr;
    QvPoint crownMean, loopMean;
    double tip = 0.0, rimDeepest = 0.0, rimShallowest = 0.0; // along the tooth's Z
};

Crown Measure(QvTooth& tooth)
{
    Crown c;
    c.tooth = &tooth;
    const QvFrame& f = *tooth.GetFrame();
    std::vector<char> used(tooth.m_vertices.size(), 0);
    for (const QvFace& face : tooth.m_faces)
        if (face.m_tag != kQvFaceTagVirtualRoot)
            for (int v : face.m_vertices)
                used[static_cast<std::size_t>(v)] = 1;
    std::vector<QvPoint> crown, loop;
    c.tip = 1e300;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i])
        {
            crown.push_back(tooth.m_vertices[i].m_point);
            c.tip = std::min(c.tip, Along(tooth.m_vertices[i].m_point, f, f.m_dirZ));
        }
    c.rimDeepest = -1e300;
    c.rimShallowest = 1e300;
    for (int v : *tooth.GetBoundaryLoop())
    {
        const QvPoint& p = tooth.m_vertices[static_cast<std::size_t>(v)].m_point;
        loop.push_back(p);
        c.rimDeepest = std::max(c.rimDeepest, Along(p, f, f.m_dirZ));
        c.rimShallowest = std::min(c.rimShallowest, Along(p, f, f.m_dirZ));
    }
    c.crownMean = Mean(crown);
    c.loopMean = Mean(loop);
    return c;
}

// Arch neighbours within a jaw: (a, a + 1) in a quadrant, and the two centrals.
bool Neighbours(int a, int b)
{
    if (FdiIsUpper(a) != FdiIsUpper(b))
        return false;
    return (a / 10 == b / 10 && b == a + 1) || (a % 10 == 1 && b % 10 == 1 && a < b);
}

class RealCase : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!HaveRealTeeth())
            return;
        s_folder = fs::temp_directory_path() / ("rivela-real-case-" + std::to_string(::getpid()));
        s_built = std::make_unique<qvtest::RealCase>();
        std::string error;
        ASSERT_TRUE(qvtest::BuildRealCase(RIVELA_REAL_TEETH_DIR, *s_built, &error)) << error;
        ASSERT_TRUE(qvtest::WriteRealCaseFiles(s_folder.string(), *s_built, &error)) << error;
    }
    static void TearDownTestSuite()
    {
        s_built.reset();
        if (!s_folder.empty())
            fs::remove_all(s_folder);
    }

    void SetUp() override
    {
        if (!HaveRealTeeth())
            GTEST_SKIP() << "no real teeth at " << RIVELA_REAL_TEETH_DIR;
        ASSERT_TRUE(s_built);
        QvReadWriteFile reader(&m_model, 0);
        ASSERT_EQ(reader.ReadOS((s_folder / "real.OS").string()), 0);
        for (QvEntity* entity : m_model.m_teeth)
        {
            auto* tooth = static_cast<QvTooth*>(entity);
            m_crowns[tooth->GetFdi()] = Measure(*tooth);
        }
        const QvSchemeMgr* mgr = QvGetSchemeMgr(m_model);
        m_scheme = mgr ? mgr->GetCurScheme() : nullptr;
        ASSERT_NE(m_scheme, nullptr);
    }

    QvModel m_model;
    std::map<int, Crown> m_crowns;
    QvScheme* m_scheme = nullptr;
    static fs::path s_folder;
    static std::unique_ptr<qvtest::RealCase> s_built;
};

fs::path RealCase::s_folder;
std::unique_ptr<qvtest::RealCase> RealCase::s_built;

// What was built is what reads back: teeth, faces, frames, steps, attachments, IPR.
TEST_F(RealCase, ReadsBackAsBuilt)
{
    ASSERT_EQ(m_crowns.size(), s_built->teeth.size());
    EXPECT_EQ(m_crowns.size(), 17u);
    for (const qvtest::RealToothRecord& r : s_built->teeth)
    {
        SCOPED_TRACE(r.fdi);
        ASSERT_TRUE(m_crowns.count(r.fdi));
        EXPECT_EQ(r.fdi, qvtest::UniversalToFdi(r.universal));
        const QvTooth& read = *m_crowns.at(r.fdi).tooth;
        const QvTooth& built = *s_built->model->FindTooth(r.fdi);
        EXPECT_EQ(read.m_faces.size(), built.m_faces.size());
        EXPECT_EQ(read.m_vertices.size(), built.m_vertices.size());
        EXPECT_LT(read.m_faces.size(), static_cast<std::size_t>(r.importedFaces)); // the root is cut off
        EXPECT_LT((read.GetFrame()->m_centre - r.frame.m_centre).Length(), 1e-6);
        EXPECT_LT((read.GetFrame()->m_dirX - r.frame.m_dirX).Length(), 1e-6);
        EXPECT_LT((read.GetFrame()->m_dirZ - r.frame.m_dirZ).Length(), 1e-6);
        EXPECT_TRUE(r.fromAxesFile == FdiIsUpper(r.fdi)); // the axes file has the upper teeth
    }
    EXPECT_EQ(m_scheme->GetStepCount(), s_built->finalStep + 1);
    EXPECT_EQ(m_scheme->GetStepCount(), s_built->scheme->GetStepCount());
    EXPECT_GE(m_scheme->GetStepCount(), 5);
    std::vector<QvAttachment*> attachments;
    m_scheme->GetAllAttachments(attachments);
    EXPECT_EQ(attachments.size(), s_built->attachments.size());
    EXPECT_EQ(attachments.size(), 4u);
    ASSERT_NE(m_scheme->m_pClinicalInfo, nullptr);
    EXPECT_EQ(m_scheme->m_pClinicalInfo->GetIprMap().count(s_built->iprStep), 1u);
    EXPECT_NE(m_scheme->m_pArchForm1, nullptr);
    EXPECT_EQ(m_model.m_gums.size(), 2u); // the scanned gums, one a jaw
}

// The world as the case wants it, found from the meshes: +x the patient's right, +y
// anterior, +z superior; jaw and tooth frames as the demo's.
TEST_F(RealCase, FramesFollowTheConventions)
{
    // Sides and midline: the right teeth at +x, the centrals astride x = 0.
    EXPECT_GT(m_crowns.at(11).crownMean[0], 1.0);
    EXPECT_LT(m_crowns.at(21).crownMean[0], -1.0);
    EXPECT_LT(std::fabs(m_crowns.at(11).crownMean[0] + m_crowns.at(21).crownMean[0]), 2.0);
    for (const int q : {10, 20})
        EXPECT_GT(m_crowns.at(q + 1).crownMean[1] - m_crowns.at(q + 7).crownMean[1], 25.0) << q;
    // The upper crowns hang below their roots; the lower ones stand below the upper.
    EXPECT_GT(m_crowns.at(16).crownMean[2] - m_crowns.at(46).crownMean[2], 2.0);
    for (const bool upper : {true, false})
    {
        const QvFrame& f = *m_model.GetJaw(upper)->GetFrame();
        EXPECT_NEAR((f.m_dirX.Cross(f.m_dirY) - f.m_dirZ).Length(), 0.0, 1e-9);
        EXPECT_GT(f.m_dirX[1], 0.999);
        EXPECT_GT(f.m_dirZ[2] * (upper ? 1.0 : -1.0), 0.999);
    }
    std::vector<QvPoint> upperArch;
    for (const auto& [fdi, c] : m_crowns)
        if (FdiIsUpper(fdi))
            upperArch.push_back(c.crownMean);
    for (const auto& [fdi, c] : m_crowns)
    {
        SCOPED_TRACE(fdi);
        const QvFrame& f = *c.tooth->GetFrame();
        EXPECT_NEAR(f.m_dirX.Length(), 1.0, 1e-9);
        EXPECT_NEAR(f.m_dirX.Dot(f.m_dirY), 0.0, 1e-9);
        EXPECT_NEAR((f.m_dirX.Cross(f.m_dirY) - f.m_dirZ).Length(), 0.0, 1e-9);
        const QvFrame& jaw = *m_model.GetJaw(FdiIsUpper(fdi))->GetFrame();
        EXPECT_GT(f.m_dirZ.Dot(jaw.m_dirZ), 0.7);
        EXPECT_GT(f.m_dirZ.Dot(c.loopMean - c.crownMean), 1.0);
        // Crowns stand on the base side of their jaw's occlusal plane.
        EXPECT_GT(jaw.m_dirZ.Dot(c.crownMean - jaw.m_centre), 0.0);
        // X towards the mesial neighbour, away from the distal one.
        const int quadrant = fdi / 10, unit = fdi % 10;
        const int mesial = unit == 1 ? (quadrant % 2 == 1 ? fdi + 10 : fdi - 10) : fdi - 1;
        if (m_crowns.count(mesial)) {
            EXPECT_GT(f.m_dirX.Dot(m_crowns.at(mesial).tooth->GetFrame()->m_centre - f.m_centre), 2.0);
        }
        if (m_crowns.count(fdi + 1)) {
            EXPECT_LT(f.m_dirX.Dot(m_crowns.at(fdi + 1).tooth->GetFrame()->m_centre - f.m_centre), -2.0);
        }
        // Y lingual in quadrants 1 and 3, buccal in 2 and 4.
        if (FdiIsUpper(fdi))
        {
            QvVector outward = c.crownMean - Mean(upperArch);
            outward = outward - jaw.m_dirZ * outward.Dot(jaw.m_dirZ);
            const double buccal = f.m_dirY.Dot(outward) / outward.Length();
            if (quadrant == 2)
                EXPECT_GT(buccal, 0.3);
            else
                EXPECT_LT(buccal, -0.3);
        }
    }
}

// Without the axes file the frames come from the meshes: they agree with the file's.
TEST_F(RealCase, MeshFramesAgreeWithTheAxesFile)
{
    const fs::path bare = s_folder / "bare";
    fs::create_directories(bare);
    for (const auto& entry : fs::directory_iterator(RIVELA_REAL_TEETH_DIR))
        if (entry.path().extension() == ".stl")
            fs::create_symlink(entry.path(), bare / entry.path().filename());
    qvtest::RealCase plain;
    std::string error;
    ASSERT_TRUE(qvtest::BuildRealCase(bare.string(), plain, &error)) << error;
    ASSERT_EQ(plain.teeth.size(), s_built->teeth.size());
    for (std::size_t i = 0; i < plain.teeth.size(); ++i)
    {
        const qvtest::RealToothRecord& a = plain.teeth[i];
        const qvtest::RealToothRecord& b = s_built->teeth[i];
        SCOPED_TRACE(a.fdi);
        EXPECT_FALSE(a.fromAxesFile);
        // The same world frame: it is found from the meshes alone.
        EXPECT_LT((a.frame.m_centre - b.frame.m_centre).Length(), 2.0);
        if (b.fromAxesFile)
        {
            EXPECT_GT(a.frame.m_dirZ.Dot(b.frame.m_dirZ), std::cos(25.0 * M_PI / 180.0));
            EXPECT_GT(a.frame.m_dirX.Dot(b.frame.m_dirX), std::cos(40.0 * M_PI / 180.0));
        }
    }
}

// Each crown is open along one rim at its neck; a root grown there goes away from
// the cusps and stays rootward of the rim.
TEST_F(RealCase, CrownsHaveOneRimAndRootsGrowAwayFromThem)
{
    for (auto& [fdi, c] : m_crowns)
    {
        SCOPED_TRACE(fdi);
        QvTooth& tooth = *c.tooth;
        std::vector<std::vector<int>> loops;
        tooth.GetBoundaryLoops(loops);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].size(), tooth.GetBoundaryLoop()->size());
        EXPECT_FALSE(tooth.HasRootFaces());
        // The rim is the crown's far end from the tip, and a crown's worth away from it.
        const double height = c.rimShallowest - c.tip;
        EXPECT_GT(height, 4.5);
        EXPECT_LT(height, 12.0);
        const QvFrame f = *tooth.GetFrame();
        QvVirtualRootCommand grow(&tooth, *tooth.GetBoundaryLoop(), 2.0, 0.5);
        ASSERT_TRUE(grow.Execute());
        double deepest = -1e300;
        for (const QvFace& face : tooth.m_faces)
            if (face.m_tag == kQvFaceTagVirtualRoot)
                for (int v : face.m_vertices)
                {
                    const double z = Along(tooth.m_vertices[static_cast<std::size_t>(v)].m_point, f, f.m_dirZ);
                    deepest = std::max(deepest, z);
                    EXPECT_GT(z, c.rimShallowest - 0.3);
                }
        EXPECT_GT(deepest, c.rimDeepest + 1.0);
    }
}

// The case stands as it is planned in, whatever the scanner's frame: seen from the front
// the upper arch is symmetric and level, from above square. This patient's arch is wider
// on the left and a lateral incisor is longer than the other: each mirror pair is checked
// for what a turned or tipped frame would show, not for a perfect mirror.
TEST_F(RealCase, TheArchStandsSquareInTheCaseFrame)
{
    auto tip = [](const Crown& c) {
        double z = 1e300;
        for (const QvVertex& v : c.tooth->m_vertices)
            z = std::min(z, v.m_point[2]);
        return z;
    };
    int pairs = 0;
    double rise = 0.0, span = 0.0, front = 0.0, back = 0.0;
    for (int unit = 1; unit <= 8; ++unit)
    {
        if (!m_crowns.count(10 + unit) || !m_crowns.count(20 + unit))
            continue;
        SCOPED_TRACE(unit);
        const Crown& r = m_crowns.at(10 + unit);
        const Crown& l = m_crowns.at(20 + unit);
        // Not turned: both sides' teeth of a place stand equally far forward.
        EXPECT_NEAR(r.crownMean[1], l.crownMean[1], 1.0);
        const double across = r.crownMean[0] - l.crownMean[0];
        rise += (tip(r) - tip(l)) * across;
        span += across * across;
        (unit <= 3 ? front : back) += 0.5 * (tip(r) + tip(l));
        ++pairs;
    }
    ASSERT_EQ(pairs, 7);
    // Not rolled: the tips do not climb from one side to the other.
    EXPECT_LT(std::fabs(std::atan(rise / span)) * 180.0 / M_PI, 1.0);
    // Not pitched: the front teeth's tips at the height of the back teeth's.
    EXPECT_NEAR(front / 3.0, back / 4.0, 1.0);
    // The midline on x = 0.
    EXPECT_NEAR(m_crowns.at(11).crownMean[0], -m_crowns.at(21).crownMean[0], 1.0);
}

#ifdef RIVELA_RENDER_TOOL
// The case's own front and upper occlusal views, drawn as the doctor sees them (the upper
// jaw alone): from the front the crowns' edge runs level and the arch mirrors onto itself,
// from above it is not turned. The pictures stay in screens/ for people to look at.
TEST_F(RealCase, FrontAndOcclusalViewsShowTheArchSquare)
{
    struct View
    {
        const char* name;
        int orient;
        double mirrored; // least share of the crowns that mirror across a vertical line
    };
    for (const View view : {View{"front", 4, 0.82}, View{"upper-occlusal", 6, 0.67}})
    {
        SCOPED_TRACE(view.name);
        const fs::path png = s_folder / (std::string("real-") + view.name + ".png");
        const std::string render = std::string("LSAN_OPTIONS=suppressions=") + RIVELA_LSAN_SUPPRESSIONS +
                                   ":print_suppressions=0 " + RIVELA_RENDER_TOOL + " '" + (s_folder / "real.OS").string() +
                                   "' '" + png.string() + "' --orient " + std::to_string(view.orient) +
                                   " --jaw 1 --width 640 --height 400 >/dev/null";
        ASSERT_EQ(std::system(render.c_str()), 0);
        rivela::testing::RgbaImage picture;
        ASSERT_TRUE(rivela::testing::ReadPng(png.string(), picture));
        fs::create_directories("screens");
        fs::copy_file(png, fs::path("screens") / png.filename(), fs::copy_options::overwrite_existing);
        const rivela::testing::PictureRect all{0, 0, picture.width, picture.height};
        auto pixel = [&picture](int x, int y) {
            const std::uint8_t* p = picture.At(x, y);
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        EXPECT_GT(rivela::testing::ToothMirrorScore(all, pixel), view.mirrored);
        if (view.orient == 4) {
            EXPECT_LT(std::fabs(rivela::testing::ToothEdgeTiltDegrees(all, pixel)), 2.0);
        }
    }
}
#endif

// Neighbours do not touch at step 0 (the data's nearest vertices are 0.16-0.60 mm apart).
TEST_F(RealCase, NeighboursDoNotCollideAtTheStart)
{
    int pairs = 0;
    for (const auto& [a, ca] : m_crowns)
        for (const auto& [b, cb] : m_crowns)
            if (Neighbours(a, b))
            {
                SCOPED_TRACE(std::to_string(a) + "/" + std::to_string(b));
                const double clearance = qvtest::DemoClearance(*ca.tooth, qvtest::DemoStepMatrix(*m_scheme, ca.tooth, 0),
                                                               *cb.tooth, qvtest::DemoStepMatrix(*m_scheme, cb.tooth, 0));
                EXPECT_GT(clearance, 0.1);
                EXPECT_LT(clearance, 1.5);
                ++pairs;
            }
    EXPECT_EQ(pairs, 15); // 14 upper, 45/46
}

// The steps' gums are kept packed: each played gum is the whole gum unpacked from it,
// packs again to itself, and is what building that step's gum whole gives.
TEST_F(RealCase, PackedStepGumsAreTheBuiltGums)
{
    for (QvEntity* entity : m_model.m_teeth)
    {
        auto* tooth = static_cast<QvTooth*>(entity);
        QvVirtualRootCommand grow(tooth, *tooth->GetBoundaryLoop(), 2.0, 0.5);
        ASSERT_TRUE(grow.Execute()) << tooth->GetFdi();
    }
    ASSERT_TRUE(PrepareSchemeGums(*m_scheme, true));
    QvGumMgr& gums = m_scheme->GetGumMgr();
    const int last = m_scheme->GetStepCount() - 1;
    int packed = 0;
    for (const QvGumEntry& entry : std::vector<QvGumEntry>(gums.GetEntries()))
        for (const bool upper : {true, false})
        {
            const std::string where = std::to_string(entry.m_nStep) + (upper ? " upper" : " lower");
            packed += (upper ? entry.m_packedUpper : entry.m_packedLower) ? 1 : 0;
            const QvGum* played = gums.GetPlayedGum(entry.m_nStep, upper);
            if (!played)
                continue;
            QvGum snapshot;
            static_cast<QvMesh&>(snapshot) = *played;
            QvGum* whole = gums.FindGum(entry.m_nStep, upper);
            ASSERT_NE(whole, nullptr) << where;
            qvtest::ExpectIdenticalGums(snapshot, *whole, "played " + where);
            const std::shared_ptr<QvPackedGum> again = QvPackedGum::Pack(*whole);
            ASSERT_TRUE(again) << where;
            QvGum unpacked;
            again->Unpack(unpacked);
            qvtest::ExpectIdenticalGums(unpacked, *whole, "packed again " + where);
            if (entry.m_nStep == 0 || entry.m_nStep == m_scheme->GetJawLastStep(upper) || entry.m_nStep == last)
            {
                // Rebuilt whole, the old way, into the same gum (which keeps its id).
                ASSERT_TRUE(m_scheme->UpdateGum(entry.m_nStep, upper, !upper));
                qvtest::ExpectIdenticalGums(snapshot, *gums.FindGum(entry.m_nStep, upper), "rebuilt " + where);
            }
        }
    EXPECT_GT(packed, 2 * last);
}

// Gums built as the case opens: a manifold per jaw that stays off the crowns' tips.
TEST_F(RealCase, GumsAreManifoldAndKeepOffTheCrowns)
{
    for (QvEntity* entity : m_model.m_teeth)
    {
        auto* tooth = static_cast<QvTooth*>(entity);
        QvVirtualRootCommand grow(tooth, *tooth->GetBoundaryLoop(), 2.0, 0.5);
        ASSERT_TRUE(grow.Execute()) << tooth->GetFdi();
    }
    ASSERT_TRUE(PrepareSchemeGums(*m_scheme, true));
    const QvGum* gum = m_scheme->GetGumMgr().FindGum(0, true);
    ASSERT_NE(gum, nullptr);
    ASSERT_GT(gum->m_faces.size(), 100u);
    std::vector<int> all, fan;
    for (int v = 0; v < static_cast<int>(gum->m_vertices.size()); ++v)
    {
        gum->GetVertexFaces(v, all, false);
        fan.clear();
        gum->GetVertexFaces(v, fan, true);
        ASSERT_EQ(all.size(), fan.size()) << "pinched gum vertex " << v;
    }
    for (const auto& [fdi, c] : m_crowns)
    {
        if (!FdiIsUpper(fdi))
            continue;
        SCOPED_TRACE(fdi);
        const QvFrame& f = *c.tooth->GetFrame();
        QvBBox box = c.tooth->m_bbox;
        int near = 0;
        for (const QvVertex& v : gum->m_vertices)
        {
            const QvVector d = v.m_point - f.m_centre;
            if (std::fabs(d.Dot(f.m_dirX)) > 2.0 || std::fabs(d.Dot(f.m_dirY)) > 2.0)
                continue;
            ++near;
            EXPECT_GT(d.Dot(f.m_dirZ), c.tip + 2.0);
        }
        (void)box;
        (void)near;
    }
}

// Crown widths of the dental measures (along each tooth's X) equal those measured
// directly on the imported STL vertices on the crown side of the neck.
TEST_F(RealCase, CrownWidthsAgreeWithTheImportedVertices)
{
    QvDentalMeasure measure(&m_model, 0);
    ASSERT_TRUE(measure.ComputeCrownSizes(1));
    for (const qvtest::RealToothRecord& r : s_built->teeth)
    {
        SCOPED_TRACE(r.fdi);
        const Crown& c = m_crowns.at(r.fdi);
        const QvFrame& f = *c.tooth->GetFrame();
        std::vector<QvPoint> corners;
        ASSERT_TRUE(QvReadStlCorners(r.path, corners));
        double lo = 1e300, hi = -1e300;
        for (const QvPoint& source : corners)
        {
            const QvPoint p = s_built->toCase * source;
            if (Along(p, f, f.m_dirZ) > c.rimShallowest)
                continue; // root side of the neck
            lo = std::min(lo, Along(p, f, f.m_dirX));
            hi = std::max(hi, Along(p, f, f.m_dirX));
        }
        const double direct = hi - lo;
        EXPECT_GT(direct, 5.0);
        EXPECT_NEAR(measure.GetToothMeasure(r.fdi).GetCrownWidth(), direct, 0.1);
    }
}

// The plan is staged as aligners are: at most 0.25 mm a tooth a step.
TEST_F(RealCase, StepsMoveNoToothMoreThanAQuarterMillimetre)
{
    const int steps = m_scheme->GetStepCount();
    double moved = 0.0;
    for (const auto& [fdi, c] : m_crowns)
    {
        SCOPED_TRACE(fdi);
        for (int s = 1; s < steps; ++s)
        {
            const QvMatrix a = qvtest::DemoStepMatrix(*m_scheme, c.tooth, s - 1);
            const QvMatrix b = qvtest::DemoStepMatrix(*m_scheme, c.tooth, s);
            double worst = 0.0;
            for (const QvVertex& v : c.tooth->m_vertices)
                worst = std::max(worst, (b * v.m_point - a * v.m_point).Length());
            EXPECT_LE(worst, 0.25 + 1e-9) << "step " << s;
            moved = std::max(moved, worst);
        }
    }
    EXPECT_GT(moved, 0.05);
}

// Folders the builder refuses, with a message naming the file, and nothing written.
TEST(RealCaseInput, BadFoldersAreRefusedByName)
{
    const fs::path root = fs::temp_directory_path() / ("rivela-real-bad-" + std::to_string(::getpid()));
    auto binaryStl = [](const fs::path& path, const std::vector<std::array<float, 9>>& triangles) {
        std::ofstream os(path, std::ios::binary);
        const std::string header(80, ' ');
        os.write(header.data(), 80);
        const std::uint32_t n = static_cast<std::uint32_t>(triangles.size());
        os.write(reinterpret_cast<const char*>(&n), 4);
        for (const auto& t : triangles)
        {
            const float normal[3] = {0.0f, 0.0f, 0.0f};
            const std::uint16_t attribute = 0xFFFF;
            os.write(reinterpret_cast<const char*>(normal), 12);
            os.write(reinterpret_cast<const char*>(t.data()), 36);
            os.write(reinterpret_cast<const char*>(&attribute), 2);
        }
    };
    // A closed tetrahedron: a valid mesh, if no tooth.
    const std::vector<std::array<float, 9>> tetra = {{0, 0, 0, 0, 1, 0, 1, 0, 0},
                                                     {0, 0, 0, 1, 0, 0, 0, 0, 1},
                                                     {0, 0, 0, 0, 0, 1, 0, 1, 0},
                                                     {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // Three triangles on one edge.
    const std::vector<std::array<float, 9>> fin = {
        {0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 0, 0, -1, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 1}};
    struct Row
    {
        const char* name;
        const char* bad; // the file the message must name
        std::function<void(const fs::path&)> make;
    };
    const Row rows[] = {
        {"not STL", "tooth_4.stl", [&](const fs::path& d) { std::ofstream(d / "tooth_4.stl") << "hello, not a mesh\n"; }},
        {"empty", "tooth_4.stl", [&](const fs::path& d) { binaryStl(d / "tooth_4.stl", {}); }},
        {"non-manifold", "tooth_4.stl", [&](const fs::path& d) { binaryStl(d / "tooth_4.stl", fin); }},
        {"number outside", "tooth_33.stl", [&](const fs::path& d) { binaryStl(d / "tooth_33.stl", tetra); }},
        {"number zero", "tooth_0.stl", [&](const fs::path& d) { binaryStl(d / "tooth_0.stl", tetra); }},
        {"two files one tooth", "tooth_03.stl", [&](const fs::path& d) { binaryStl(d / "tooth_03.stl", tetra); }},
        {"axes do not parse", "teeth_axes.json",
         [&](const fs::path& d) { std::ofstream(d / "teeth_axes.json") << "{\"3\": {\"c\": [1, 2,"; }},
        {"axes name a missing tooth", "teeth_axes.json",
         [&](const fs::path& d) {
             std::ofstream(d / "teeth_axes.json")
                 << "{\"5\": {\"c\": [0, 0, 0], \"x\": [1, 0, 0], \"y\": [0, 1, 0], \"z\": [0, 0, 1]}}";
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path dir = root / "in";
        fs::remove_all(root);
        fs::create_directories(dir);
        binaryStl(dir / "tooth_3.stl", tetra);
        row.make(dir);
        qvtest::RealCase real;
        std::string error;
        EXPECT_FALSE(qvtest::BuildRealCase(dir.string(), real, &error));
        EXPECT_NE(error.find(row.bad), std::string::npos) << error;
        // The program says so and writes nothing.
        const fs::path out = root / "out";
        const std::string command = std::string(RIVELA_DEMO_CASE_TOOL) + " --real-teeth '" + dir.string() +
                                    "' --out '" + out.string() + "' 2>'" + (root / "err").string() + "'";
        EXPECT_NE(std::system(command.c_str()), 0);
        EXPECT_FALSE(fs::exists(out));
        std::ifstream err(root / "err");
        const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find(row.bad), std::string::npos) << said;
    }
    fs::remove_all(root);
}

// A patient scanned on one arch: the upper teeth alone (with their axes file) and the
// two lower teeth alone. Each folder builds a case that reads back, opens its gums and
// turns to every view, or is refused by the program with a reason and nothing written.
TEST(RealCaseOneJaw, EachJawAloneBuildsACaseOrIsRefusedWithAReason)
{
    if (!HaveRealTeeth())
        GTEST_SKIP() << "no real teeth at " << RIVELA_REAL_TEETH_DIR;
    const fs::path root = fs::temp_directory_path() / ("rivela-real-one-jaw-" + std::to_string(::getpid()));
    struct Row
    {
        const char* name;
        bool upper;
    };
    for (const Row row : {Row{"upper alone", true}, Row{"lower 29 and 30", false}})
    {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        const fs::path in = root / "in", out = root / "out";
        fs::create_directories(in);
        for (const auto& entry : fs::directory_iterator(RIVELA_REAL_TEETH_DIR))
        {
            const std::string name = entry.path().filename().string();
            const bool axes = name.find("axes") != std::string::npos;
            const bool tooth = name.rfind("tooth_", 0) == 0;
            const int universal = tooth ? std::atoi(name.c_str() + 6) : 0;
            if ((axes && row.upper) || (tooth && (universal <= 16) == row.upper))
                fs::create_symlink(entry.path(), in / name);
        }
        const std::string command = std::string(RIVELA_DEMO_CASE_TOOL) + " --real-teeth '" + in.string() +
                                    "' --out '" + out.string() + "' >/dev/null 2>'" + (root / "err").string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "the program did not end by itself";
        std::ifstream err(root / "err");
        const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        if (WEXITSTATUS(status) != 0)
        {
            EXPECT_NE(said.find(in.string()), std::string::npos) << "a refusal names the folder: " << said;
            EXPECT_FALSE(fs::exists(out / "real.OS"));
            continue;
        }
        // Read as the render tool reads it: the attachment templates from beside the case.
        QvEnsureSchemeFileLink();
        QvAttachGeoMgr::ReadFolder(QvAttachGeoMgr::Instance(), (out / "Attachment").string().c_str());
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        ASSERT_EQ(reader.ReadOS((out / "real.OS").string()), 0);
        EXPECT_NE(model.GetJaw(row.upper), nullptr);
        EXPECT_EQ(model.GetJaw(!row.upper), nullptr);
        for (QvEntity* entity : model.m_teeth)
            EXPECT_EQ(static_cast<QvTooth*>(entity)->IsUpper(), row.upper);
        QvScheme* scheme = QvGetSchemeMgr(model) ? QvGetSchemeMgr(model)->GetCurScheme() : nullptr;
        ASSERT_NE(scheme, nullptr);
        EXPECT_GT(scheme->GetStepCount(), 1);
#ifdef RIVELA_RENDER_TOOL
        for (int orient = 0; orient < 8; ++orient)
        {
            const fs::path png = root / ("orient" + std::to_string(orient) + ".png");
            const std::string render = std::string("LSAN_OPTIONS=suppressions=") + RIVELA_LSAN_SUPPRESSIONS +
                                       ":print_suppressions=0 " + RIVELA_RENDER_TOOL + " '" +
                                       (out / "real.OS").string() + "' '" + png.string() + "' --orient " +
                                       std::to_string(orient) + " --width 160 --height 120 >/dev/null";
            EXPECT_EQ(std::system(render.c_str()), 0) << "orientation " << orient;
        }
#endif
    }
    fs::remove_all(root);
}

} // namespace
