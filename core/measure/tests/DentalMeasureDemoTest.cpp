// SPDX-License-Identifier: GPL-3.0-or-later
// The dental measures on the demo case: crown widths against the generator's crowns,
// Bolton sums, arch widths, the symmetry of the aligned arches, contact pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "core/measure/QvDentalMeasure.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvJaw.h"
#include "core/model/QvJawRef.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "testing/DemoCase.h"
#include "testing/MeshRealTeeth.h"

namespace {

// The options are kept beside the case because some tests generate the crowns again and need the
// same face count to get the same mesh.
struct Demo
{
    qvtest::DemoOptions options;
    qvtest::DemoCase demo;
};

// The full demo case (scheme, steps, attachments), on coarse crowns.
Demo* BuildCase()
{
    // The caller owns the result. A null pointer means the case could not be built, and the
    // fixture turns that into a test failure.
    auto* d = new Demo();
    d->options.dentition.facesPerTooth = 1000;
    d->options.steps = 10;
    if (!qvtest::BuildDemoCase(d->demo, d->options))
    {
        delete d;
        return nullptr;
    }
    return d;
}

// The aligned demo dentition at 5k faces with a scheme of initial steps only: 25
// extracted, occlusal planes and arch forms as the demo case sets them. Building the
// whole case at this size takes most of a minute under the sanitizers.
Demo* BuildAligned()
{
    auto* d = new Demo();
    // Without crowding the left and right teeth are mirror images, which the symmetry test relies
    // on.
    d->options.dentition.crowding = 0.0;
    d->demo.model = std::make_unique<QvModel>();
    QvModel& model = *d->demo.model;
    qvtest::GenerateDentition(model, d->options.dentition);
    QvScheme* scheme = QvEnsureSchemeMgr(model).CreateScheme(0, "default", false, true);
    if (!scheme)
    {
        delete d;
        return nullptr;
    }
    d->demo.scheme = scheme;
    scheme->CreateInitialSteps();
    // BuildDemoCase is not used here, so the scheme and the extracted tooth have to be entered in
    // the case by hand for the tests that read them.
    d->demo.extractedFdi = 25;
    scheme->SetExtracted(model.FindTooth(25), true);
    QvFrame mid;
    double size = 0.0;
    // Without a reference jaw or a middle plane no arch form is set. The occlusal planes are set
    // either way, and MeasureOf passes on only what is there.
    const bool haveMid = model.GetJawRef() && model.GetJawRef()->GetMiddlePlane(mid, size);
    for (const bool upper : {true, false})
    {
        QvOcclusalPlane plane;
        // The occlusal plane takes over the jaw's frame. The arch form gets the same plane,
        // through the frame's centre and normal to its z axis.
        plane.m_frame = *model.GetJaw(upper)->GetFrame();
        QvArchForm form(upper, &model, QvPlane(plane.m_frame.m_centre, plane.m_frame.m_dirZ));
        if (haveMid && form.Create(QvPlane(mid.m_centre, mid.m_dirZ)))
            upper ? scheme->SetArchForm(&form) : scheme->SetArchForm2(&form);
        upper ? scheme->SetOcclusalPlane(&plane) : scheme->SetOcclusalPlane2(&plane);
    }
    return d;
}

// The measure of a step with the scheme's occlusal planes and arch forms.
QvDentalMeasure MeasureOf(const Demo& d, int step)
{
    // The measure gets its own step but shares the model, so each test can set flags on it without
    // touching the others. Planes and arch forms the scheme does not have are simply not passed
    // on.
    QvDentalMeasure m(d.demo.model.get(), step);
    const QvScheme& s = *d.demo.scheme;
    if (s.m_pOcclusalPlane1)
        m.SetFirstOcclusalPlane(*s.m_pOcclusalPlane1);
    if (s.m_pOcclusalPlane2)
        m.SetSecondOcclusalPlane(*s.m_pOcclusalPlane2);
    if (s.m_pArchForm1)
        m.SetFirstArchForm(*s.m_pArchForm1);
    if (s.m_pArchForm2)
        m.SetSecondArchForm(*s.m_pArchForm2);
    return m;
}

class DentalMeasureDemo : public testing::Test
{
protected:
    // Both cases are built once for the whole suite, because building them is slow. All tests
    // share the two models, so a test that changes one has to put it back.
    static void SetUpTestSuite()
    {
        s_crowded.reset(BuildCase());
        s_aligned.reset(BuildAligned());
    }
    static void TearDownTestSuite()
    {
        s_crowded.reset();
        s_aligned.reset();
    }
    void SetUp() override
    {
        // A failed build leaves a null pointer; stopping here keeps the tests from dereferencing
        // it.
        ASSERT_NE(s_crowded, nullptr);
        ASSERT_NE(s_aligned, nullptr);
    }
    static std::unique_ptr<Demo> s_crowded;
    static std::unique_ptr<Demo> s_aligned;
};

std::unique_ptr<Demo> DentalMeasureDemo::s_crowded;
std::unique_ptr<Demo> DentalMeasureDemo::s_aligned;

// Extent along the crown frame's x of the generated crown's crown faces.
double GeneratorWidth(int fdi, int faces)
{
    const QvMesh mesh = qvtest::MakeToothMesh(fdi, faces, false);
    // The limits start the wrong way round, so the first crown vertex replaces both.
    double lo = 1e30, hi = -1e30;
    // The loop goes through faces and not vertices, because the tag that marks the crown, 0,
    // belongs to the face. Vertices used only by other faces do not widen the result.
    for (const QvFace& f : mesh.m_faces)
        if (f.m_tag == 0)
            for (int v : f.m_vertices)
            {
                lo = std::min(lo, mesh.m_vertices[static_cast<std::size_t>(v)].m_point.m_coord[0]);
                hi = std::max(hi, mesh.m_vertices[static_cast<std::size_t>(v)].m_point.m_coord[0]);
            }
    return hi - lo;
}

TEST_F(DentalMeasureDemo, CrownWidthsAreTheGeneratedCrownsAtEveryStep)
{
    const Demo& d = *s_crowded;
    // Moving a tooth must not change its own width, so the same generated width is expected at the
    // start, at the key step and at the end.
    for (const int step : {0, d.demo.keyStep, d.demo.finalStep})
    {
        QvDentalMeasure m = MeasureOf(d, step);
        ASSERT_TRUE(m.ComputeCrownSizes(0));
        EXPECT_EQ(m.GetToothMeasures().count(d.demo.extractedFdi), 0u) << "extracted teeth are not measured";
        for (QvEntity* e : d.demo.model->m_teeth)
        {
            const auto* tooth = dynamic_cast<QvTooth*>(e);
            if (!tooth || tooth->GetFdi() == d.demo.extractedFdi)
                continue;
            const auto it = m.GetToothMeasures().find(tooth->GetFdi());
            ASSERT_NE(it, m.GetToothMeasures().end()) << tooth->GetFdi();
            // The face count must be the one the case was built with, because a mesh of another
            // density can have slightly different extremes.
            EXPECT_NEAR(it->second.m_dCrownWidth, GeneratorWidth(tooth->GetFdi(), d.options.dentition.facesPerTooth),
                        1e-6)
                << "tooth " << tooth->GetFdi() << " step " << step;
            EXPECT_GT(it->second.m_dCrownThickness, 0.0);
            EXPECT_GT(it->second.m_dCrownHeight, 0.0);
        }
    }
    // With the untreated model the extracted tooth is measured too.
    QvDentalMeasure initial = MeasureOf(d, 0);
    // This flag makes the measure look at the teeth before treatment, so the scheme's extraction
    // no longer leaves the tooth out.
    initial.m_bInitial = true;
    (void)initial.ComputeCrownSizes(0);
    EXPECT_EQ(initial.GetToothMeasures().count(d.demo.extractedFdi), 1u);
}

TEST_F(DentalMeasureDemo, CrownSizesByToothStateAndExtraction)
{
    const Demo& d = *s_crowded;
    QvTooth* tooth = d.demo.model->FindTooth(12);
    ASSERT_NE(tooth, nullptr);
    // The model is shared by the suite, so the state is kept here and put back after each case.
    const int state = tooth->GetState();
    struct Case
    {
        int fdi;
        int state; // 0: leave as it is
        bool initial;
        bool measured;
    };
    const int extracted = d.demo.extractedFdi;
    // The state and the scheme's extraction are separate. kQvToothNotMeasured leaves a tooth out
    // with or without the initial flag. kQvToothExtracted as a state does not leave tooth 12 out.
    // The tooth the scheme extracts is left out unless the initial flag is set.
    for (const Case c : {Case{12, kQvToothOrdinary, false, true}, Case{12, kQvToothNotMeasured, false, false},
                         Case{12, kQvToothNotMeasured, true, false}, Case{12, kQvToothExtracted, false, true},
                         Case{extracted, 0, false, false}, Case{extracted, 0, true, true}})
    {
        if (c.state != 0)
            tooth->SetState(c.state);
        QvDentalMeasure m = MeasureOf(d, d.demo.keyStep);
        m.m_bInitial = c.initial;
        (void)m.ComputeCrownSizes(1);
        EXPECT_EQ(m.GetToothMeasures().count(c.fdi), c.measured ? 1u : 0u)
            << c.fdi << " state " << c.state << (c.initial ? " initial" : "");
        tooth->SetState(state);
    }
}

TEST_F(DentalMeasureDemo, BoltonSumsOfTheDemoCrowns)
{
    // Crown widths do not depend on the pose: the aligned 5k dentition gives the figures.
    const Demo& d = *s_aligned;
    QvDentalMeasure m = MeasureOf(d, 0);
    // No crown sizes were computed beforehand, so the call has to measure the crowns itself. Entry
    // 0 holds the anterior ratio and entry 1 the overall one.
    ASSERT_TRUE(m.ComputeBoltonRatios());
    const QvBoltonRatio& anterior = m.GetBoltonRatios().at(0);
    const QvBoltonRatio& overall = m.GetBoltonRatios().at(1);
    EXPECT_NEAR(anterior.m_dUpperSum, 44.9310, 1e-4);
    EXPECT_NEAR(anterior.m_dLowerSum, 34.9414, 1e-4);
    EXPECT_EQ(anterior.m_nKind, 1);
    EXPECT_FALSE(anterior.m_bOverall);
    // 25 extracted: the lower sum is too large for the upper one.
    EXPECT_NEAR(overall.m_dUpperSum, 85.8632, 1e-4);
    EXPECT_NEAR(overall.m_dLowerSum, 84.8579, 1e-4);
    EXPECT_EQ(overall.m_nKind, 3);
    // The excess in millimetres: 0.9301 * 85.8632 = 79.8614, and the lower sum of 84.8579 is
    // 4.9965 above it.
    EXPECT_NEAR(overall.m_dLowerSum - 0.9301 * overall.m_dUpperSum, 4.9965, 1e-4);

    // Counting tooth 25 again adds 92.8505 - 85.8632 = 6.9873 mm to the upper sum and nothing to
    // the lower one. That is enough to bring the overall kind from 3 back to 1.
    QvDentalMeasure initial = MeasureOf(d, 0);
    initial.m_bInitial = true;
    ASSERT_TRUE(initial.ComputeBoltonRatios());
    const QvBoltonRatio& all = initial.GetBoltonRatios().at(1);
    EXPECT_NEAR(all.m_dUpperSum, 92.8505, 1e-4);
    EXPECT_NEAR(all.m_dLowerSum, 84.8579, 1e-4);
    EXPECT_EQ(all.m_nKind, 1);
    // Both ratios lie in Bolton's bands (77.2 +- 1.65 and 91.3 +- 1.91 %).
    EXPECT_NEAR(100.0 * anterior.m_dLowerSum / anterior.m_dUpperSum, 77.77, 0.01);
    EXPECT_NEAR(100.0 * all.m_dLowerSum / all.m_dUpperSum, 91.39, 0.01);
}

TEST_F(DentalMeasureDemo, BoltonClassifiesTheExcessInMillimetres)
{
    // Widths laid onto the demo teeth: six equal upper and lower anterior crowns.
    const Demo& d = *s_crowded;
    struct Case
    {
        double upper;
        double lower;
        int kind;
    };
    // Kind 2 stands for an upper sum that is too large, kind 3 for a lower sum that is too large,
    // and kind 1 for a pair that fits. In the second case the lower sum is 33 / 40 = 82.5 % of the
    // upper.
    for (const Case c : {Case{47.0, 36.0, 2}, Case{40.0, 33.0, 3}, Case{40.0, 31.5, 1}})
    {
        QvDentalMeasure m(d.demo.model.get(), 0);
        // The widths have to be in place before the ratios are computed: the call then uses them
        // as they are and does not measure the demo crowns.
        for (int fdi : {13, 12, 11, 21, 22, 23})
            m.GetToothMeasure(fdi).m_dCrownWidth = c.upper / 6.0;
        for (int fdi : {33, 32, 31, 41, 42, 43})
            m.GetToothMeasure(fdi).m_dCrownWidth = c.lower / 6.0;
        ASSERT_TRUE(m.ComputeBoltonRatios());
        EXPECT_EQ(m.GetBoltonRatios().at(0).m_nKind, c.kind) << c.upper << "/" << c.lower;
        // Posterior teeth without widths count 0: no crown sizes were computed.
        EXPECT_NEAR(m.GetBoltonRatios().at(1).m_dUpperSum, c.upper, 1e-9);
    }
    // 90 against 83.718: 0.009 mm over the band, below the 0.01 tolerance.
    QvDentalMeasure m(d.demo.model.get(), 0);
    // Tooth 25 is one of the twelve upper teeth and is extracted in this case. Without the flag
    // the upper sum would be 82.5 instead of 90, and the lower sum would be far too large for it.
    m.m_bInitial = true;
    // Twelve teeth of 7.5 mm make 90. The limit is 0.9301 * 90 = 83.709, and the lower sum of
    // 83.718 lies 0.009 above it.
    for (int fdi : {13, 12, 11, 21, 22, 23, 16, 15, 14, 24, 25, 26})
        m.GetToothMeasure(fdi).m_dCrownWidth = 90.0 / 12.0;
    for (int fdi : {33, 32, 31, 41, 42, 43, 36, 35, 34, 44, 45, 46})
        m.GetToothMeasure(fdi).m_dCrownWidth = 83.718 / 12.0;
    ASSERT_TRUE(m.ComputeBoltonRatios());
    EXPECT_EQ(m.GetBoltonRatios().at(1).m_nKind, 1);
}

TEST_F(DentalMeasureDemo, ArchWidthsOfTheAlignedArchAtAnyStep)
{
    const Demo& d = *s_aligned;
    // The same widths are expected at both steps, because this scheme has only its initial steps.
    for (const int step : {0, 3})
    {
        QvDentalMeasure m = MeasureOf(d, step);
        m.ComputeArchWidths();
        const auto& widths = m.GetArchWidths();
        ASSERT_EQ(widths.count(0), 1u);
        ASSERT_EQ(widths.count(1), 1u);
        EXPECT_NEAR(widths.at(0).m_dWidth, 43.358, 1e-3);
        EXPECT_NEAR(widths.at(1).m_dWidth, 60.966, 1e-3);
        ASSERT_EQ(widths.count(2), 1u);
        ASSERT_EQ(widths.count(3), 1u);
        // No fixed figure is given for entries 2 and 3; the test only asks that the width equals
        // the distance between the two end points stored with it.
        EXPECT_NEAR(widths.at(2).m_first.Distance(widths.at(2).m_second), widths.at(2).m_dWidth, 1e-12);
        EXPECT_NEAR(widths.at(3).m_first.Distance(widths.at(3).m_second), widths.at(3).m_dWidth, 1e-12);
    }
}

TEST_F(DentalMeasureDemo, MirrorTeethOfTheAlignedArchMeasureAlike)
{
    const Demo& d = *s_aligned;
    QvDentalMeasure m = MeasureOf(d, 0);
    m.ComputeAll();
    const auto& teeth = m.GetToothMeasures();
    int compared = 0;
    for (const auto& [fdi, t] : teeth)
    {
        // Adding 10 leads from quadrant 1 to 2 and from 3 to 4, so 11 is compared with 21 and 34
        // with 44. Starting from quadrants 1 and 3 only compares each pair once.
        const int q = fdi / 10;
        if (q != 1 && q != 3)
            continue;
        const auto mirror = teeth.find(fdi + 10);
        if (mirror == teeth.end())
            continue;
        if (fdi == 15) // its mirror 25 is extracted
            continue;
        const QvToothMeasure& u = mirror->second;
        EXPECT_NEAR(t.m_dTorque, u.m_dTorque, 1e-4) << fdi;
        // The arch form's fit is symmetric only to a few thousandths of a degree.
        EXPECT_NEAR(t.m_dTip, u.m_dTip, 1e-3) << fdi;
        EXPECT_NEAR(t.m_dRotation, u.m_dRotation, 1e-2) << fdi;
        EXPECT_NEAR(t.m_dArchOffset, u.m_dArchOffset, 1e-3) << fdi;
        EXPECT_NEAR(t.m_dOcclusalHeight, u.m_dOcclusalHeight, 1e-6) << fdi;
        ++compared;
    }
    // Teeth without a mirror are skipped above, so this makes sure the loop did compare a good
    // number of pairs.
    EXPECT_GE(compared, 10);
    // In a symmetric dentition both midlines must lie in the middle, with no deviation and status
    // 1.
    ASSERT_EQ(m.GetMidlines().size(), 2u);
    for (const auto& [key, midline] : m.GetMidlines())
    {
        EXPECT_NEAR(midline.m_dDeviation, 0.0, 1e-6);
        EXPECT_EQ(midline.m_nStatus, 1);
    }
    EXPECT_EQ(m.GetSpeeCurves().size(), 2u);
    EXPECT_EQ(m.GetBoltonRatios().size(), 2u);
}

// On crowded teeth there are no simple figures to expect, so this checks that all the computations
// run together and give results of the right shape: the number of entries, finite depths and a
// status within its range.
TEST_F(DentalMeasureDemo, EveryMeasureRunsOnTheCrowdedCase)
{
    const Demo& d = *s_crowded;
    for (const int step : {0, d.demo.finalStep})
    {
        QvDentalMeasure m = MeasureOf(d, step);
        m.ComputeAll();
        m.ComputeArchWidths();
        m.ComputeExtendedSet();
        QvDentalMeasure initial = MeasureOf(d, step);
        // ComputeInitialSet sets the initial flag itself; the caller does not have to do it first.
        initial.ComputeInitialSet();
        EXPECT_TRUE(initial.m_bInitial);
        EXPECT_EQ(initial.GetBoltonRatios().size(), 2u);
        for (const auto& [key, spee] : initial.GetSpeeCurves())
            EXPECT_TRUE(std::isfinite(spee.m_dDepth));
        for (const auto& [key, overjet] : m.GetOverjets())
        {
            EXPECT_GE(overjet.m_nStatus, 1);
            EXPECT_LE(overjet.m_nStatus, 6);
        }
    }
}

TEST_F(DentalMeasureDemo, ContactPairsMatchTheAllPairsScan)
{
    const Demo& d = *s_crowded;
    int withPairs = 0;
    // Three pairs are neighbours in one arch, and 16 and 46 face each other across the bite.
    for (const auto& [fa, fb] : {std::pair{34, 35}, std::pair{44, 45}, std::pair{11, 21}, std::pair{16, 46}})
    {
        const QvTooth* a = d.demo.model->FindTooth(fa);
        const QvTooth* b = d.demo.model->FindTooth(fb);
        ASSERT_TRUE(a && b);
        std::map<int, int> fast, slow;
        QvDentalMeasure::FindContactPairs(a, b, fast);
        QvDentalMeasure::FindContactPairsBruteForce(a, b, slow);
        // The maps are compared whole, so each vertex must have the same partner in both, not
        // merely the same number of contacts.
        EXPECT_EQ(fast, slow) << fa << "-" << fb;
        withPairs += fast.empty() ? 0 : 1;
    }
    // Two empty maps are equal as well, so at least one pair of teeth must really touch for the
    // comparison to mean anything.
    EXPECT_GE(withPairs, 1);
}

} // namespace

namespace {

// Real neighbouring premolars (14 and 15 of one patient), every third vertex so that
// the all-pairs scan stays quick under the sanitizers.
TEST(DentalMeasureRealTeeth, ContactPairsMatchTheAllPairsScan)
{
    const std::string folder = RIVELA_REAL_TEETH_DIR;
    // The scans are optional data; without the folder the test is skipped and does not fail.
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "no real teeth in " << folder;
    QvMesh first, second;
    ASSERT_TRUE(qvtest::ReadBinaryStl(folder + "/tooth_5.stl", first));
    ASSERT_TRUE(qvtest::ReadBinaryStl(folder + "/tooth_4.stl", second));
    // The teeth get vertices only, with no faces and no model, which is all that both contact
    // searches are given here.
    QvTooth a, b;
    for (std::size_t i = 0; i < first.m_vertices.size(); i += 3)
        (void)a.AddVertex(first.m_vertices[i].m_point);
    for (std::size_t i = 0; i < second.m_vertices.size(); i += 3)
        (void)b.AddVertex(second.m_vertices[i].m_point);
    std::map<int, int> fast, slow;
    QvDentalMeasure::FindContactPairs(&a, &b, fast);
    QvDentalMeasure::FindContactPairsBruteForce(&a, &b, slow);
    EXPECT_EQ(fast, slow);
    // These neighbours must have contacts, otherwise the equality above would compare nothing.
    EXPECT_FALSE(fast.empty());
}

} // namespace

TEST_F(DentalMeasureDemo, MolarRelationReadsTheCrownsOwnVerticesNotTheStoredPoints)
{
    const Demo& d = *s_crowded;
    QvDentalMeasure before = MeasureOf(d, 0);
    before.ComputeMolarRelation();
    ASSERT_FALSE(before.GetMolarRelations().empty());
    // At least one value after the first has to differ from zero, since comparing zeros before and
    // after would prove nothing about the later values.
    bool further = false;
    for (const auto& [key, relation] : before.GetMolarRelations())
        for (std::size_t i = 1; i < relation.m_values.size(); ++i)
            further = further || relation.m_values[i] != 0.0;
    ASSERT_TRUE(further) << "the fixture must reach the premolar and second-molar values";

    // Positions stored with the feature points drift away from the crowns (as an
    // edited or re-read crown leaves them), each tooth's its own way: one shift for all
    // would cancel in every value. The measure must not follow them.
    std::vector<std::pair<QvPoint*, QvPoint>> saved;
    for (QvEntity* entity : d.demo.model->m_teeth)
        if (auto* tooth = dynamic_cast<QvTooth*>(entity); tooth && tooth->GetToothRef())
            for (QvFeaturePoint& f : tooth->GetToothRef()->m_featurePoints)
            {
                // The address is kept with the old value so that the point can be put back. It
                // stays valid because the feature point lists are not resized in between.
                saved.emplace_back(&f.m_position, f.m_position);
                // The shift grows with the tooth number: tooth 11 moves by 1.1 times the vector,
                // (2.75, -1.65, 0.825), and tooth 16 by 1.6 times, (4, -2.4, 1.2). Differences
                // between teeth therefore change as well.
                f.m_position = f.m_position + QvVector(2.5, -1.5, 0.75) * (tooth->GetFdi() / 10.0);
            }
    QvDentalMeasure after = MeasureOf(d, 0);
    after.ComputeMolarRelation();
    // The points are put back before the first check below, because a failing ASSERT leaves the
    // test at once and the shared model would stay shifted for the tests after it.
    for (auto& [where, was] : saved)
        *where = was;
    ASSERT_EQ(after.GetMolarRelations().size(), before.GetMolarRelations().size());
    for (const auto& [key, relation] : before.GetMolarRelations())
    {
        const QvMolarRelation& other = after.GetMolarRelations().at(key);
        EXPECT_EQ(other.m_nClass, relation.m_nClass) << key;
        ASSERT_EQ(other.m_values.size(), relation.m_values.size()) << key;
        for (std::size_t i = 0; i < relation.m_values.size(); ++i)
            EXPECT_NEAR(other.m_values[i], relation.m_values[i], 1e-9) << key << " value " << i;
    }
}
