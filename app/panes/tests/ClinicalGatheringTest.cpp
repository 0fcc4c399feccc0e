// SPDX-License-Identifier: GPL-3.0-or-later
// Gathering the clinical sheet's records from a scheme: the demo case end to end, and a
// small case of cube teeth for the rules the demo does not reach.
#include "StepPanesTestSupport.h"

#include "app/panes/ClinicalInfoGathering.h"
#include "core/base/QvText.h"
#include "core/design/QvAttachGeoCutInstruction.h"
#include "core/design/QvAttachGeoPressureSpot.h"
#include "core/design/QvAttachGeoStd.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeAttachLinkImpl.h"
#include "core/scheme/QvTreatStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <memory>

namespace {

// Builds a homogeneous translation whose offset sits in the last column, so Moved(1, 2, 3) has 1,
// 2, 3 at [0][3], [1][3], [2][3]. With three zeros it is the identity, which the step helpers use
// as a pose without movement.
QvMatrix Moved(double x, double y, double z)
{
    QvMatrix m(4, 4);
    m.SetIdentity();
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
    return m;
}

// Teeth of eight points 4 mm apart along x, framed with y = (0, 1, 0): lingual for quadrants 1 and
// 3, buccal for 2 and 4, so a buccal attachment of quadrant 1 sits at -y.
struct SmallCase {
    explicit SmallCase(const std::vector<int>& fdis)
    {
        QvInstallSchemeAttachLink();
        upper = new QvJaw();
        upper->SetUpper(true);
        lower = new QvJaw();
        lower->SetUpper(false);
        model.AddEntity(upper);
        model.AddEntity(lower);
        for (std::size_t i = 0; i < fdis.size(); ++i) {
            auto* tooth = new QvTooth();
            tooth->SetFdi(fdis[i]);
            tooth->SetJaw(FdiIsUpper(fdis[i]) ? upper : lower);
            // The corners of a 2 mm cube: all the gathering reads of a tooth's mesh.
            for (int corner = 0; corner < 8; ++corner)
                tooth->m_vertices.emplace_back(QvPoint(4.0 * double(i) + (corner & 1 ? 1 : -1), corner & 2 ? 1 : -1,
                                                       corner & 4 ? 1 : -1));
            // The frame starts at the tooth's centre, so it is set after the corners are in. Tooth
            // i has its corners evenly round (4i, 0, 0): the third tooth spans x from 7 to 9, and
            // neighbours stay 2 mm apart.
            tooth->SetFrame(QvFrame(tooth->GetCenter(), QvVector(1, 0, 0), QvVector(0, 1, 0)));
            model.AddEntity(tooth);
        }
        scheme = std::make_unique<QvScheme>();
        scheme->SetModel(&model);
    }
    // The scheme goes while the model it points to and the shared geometries still exist. Reverse
    // declaration order would do the same as long as scheme stays the last member; the explicit
    // reset does not depend on that.
    ~SmallCase() { scheme.reset(); }

    QvTooth* Tooth(int fdi) const { return model.FindTooth(fdi); }
    // T = last + 1 (a final step at last), the given steps on tooth 11.
    void Steps(int last)
    {
        // The bound is inclusive, so last = 10 inserts eleven steps: 0 initial, 1 to 9 moving, 10
        // final. Index 0 is tested first and stays initial even when last is 0.
        for (int s = 0; s <= last; ++s)
            (void)scheme->InsertTreatStep(Tooth(11), s, s == 0 ? kQvStepInitial : s == last ? kQvStepFinal : kQvStepMoving,
                                          Moved(0, 0, 0));
    }
    // An attachment on the buccal (or lingual) side of the tooth.
    QvAttachment* Attach(int fdi, QvAttachGeo* geo, bool buccal, int first = 1, int last = 5)
    {
        QvTooth* tooth = Tooth(fdi);
        const QvPoint c = tooth->GetCenter();
        // Decides the sign of the offset. For quadrant 1 yIsBuccal is false, so a buccal
        // attachment goes 3 mm towards -y and a lingual one towards +y; for quadrant 2 it is the
        // reverse. Three millimetres from the centre is clear of the cube, whose half width is 1.
        const bool yIsBuccal = FdiQuadrant(fdi) == 2 || FdiQuadrant(fdi) == 4;
        auto* a = new QvAttachment(geo);
        a->m_pTooth = tooth;
        a->m_matrix = Moved(c[0], c[1] + (buccal == yIsBuccal ? 3.0 : -3.0), c[2]);
        a->m_nFirstStep = first;
        a->m_nLastStep = last;
        // A cut instruction lies on the surface: its picked vertices tell the side.
        if (geo->GetKindCode() == kQvAttachKindCutInstruction)
            for (std::size_t i = 0; i < tooth->m_vertices.size(); ++i)
                if ((tooth->m_vertices[i].m_point[1] > c[1]) == (buccal == yIsBuccal))
                    a->m_vertices.push_back(int(i));
        // Matrix, step range and picked vertices are filled in before the scheme gets the
        // attachment. The pointer is also returned so that a test can change the vertices
        // afterwards, as TractionLabels does with its spot.
        scheme->AddAttachment(tooth, a);
        return a;
    }
    // Keeps the geometry alive in geos and hands out the bare pointer Attach takes. The pointer
    // stays good when the vector grows, because the unique_ptr objects move and the geometries
    // themselves do not.
    QvAttachGeo* Shared(std::unique_ptr<QvAttachGeo> geo, const std::string& name)
    {
        geo->m_name = name;
        geos.push_back(std::move(geo));
        return geos.back().get();
    }
    // Puts an empty record on the scheme at the first call and returns the scheme's own record
    // from then on, so what a test writes through the reference is what the gathering reads. A
    // test that has not called it yet checks the state without a record.
    QvClinicalInfo& Clinical()
    {
        if (!scheme->m_pClinicalInfo) {
            QvClinicalInfo empty;
            scheme->SetClinicalInfo(&empty);
        }
        return *scheme->m_pClinicalInfo;
    }

    std::vector<std::unique_ptr<QvAttachGeo>> geos; // outlive the scheme's attachments
    QvModel model;
    QvJaw* upper = nullptr;
    QvJaw* lower = nullptr;
    std::unique_ptr<QvScheme> scheme;
};

// The mode is stored as m_nMaxVertexCount. The tests below tell the modes apart: mode 2 is
// expected to give flag 1 and label C, mode 3 flag 0, and mode 0 label B.
QvAttachGeo* CutInstruction(int mode, const std::string& name = "E-Cut")
{
    auto* geo = new QvAttachGeoCutInstruction(); // owned by its attachment
    geo->m_name = name;
    geo->m_nMaxVertexCount = mode;
    return geo;
}

TEST(ClinicalGathering, DemoCaseRecords)
{
    QvScheme* scheme = steptest::Demo().scheme;
    const std::vector<int> valid = ClinicalValidFdi(scheme);
    // The 32 permanent positions less the five in the loop below, four wisdom teeth and 25, leave
    // 27.
    EXPECT_EQ(valid.size(), 27u);
    for (int absent : {18, 28, 38, 48, 25})
        EXPECT_EQ(std::count(valid.begin(), valid.end(), absent), 0) << absent;

    // The second argument chooses which of two maps is gathered: false for the attachment chart,
    // true for the free attachments. Each map is compared whole, so a record landing in the wrong
    // one fails on both sides.
    const AttachInfoMap attach = GatherClinicalAttachInfo(scheme, false);
    const AttachInfo upper{1, 26, kQvAttachKindStd, 0}, lower{1, 24, kQvAttachKindStd, 0};
    const AttachInfoMap wantAttach{{13, {upper}}, {23, {upper}}, {36, {lower}}, {46, {lower}}};
    EXPECT_EQ(attach, wantAttach);
    // The kind alone does not decide the map: 14 and 24 are kQvAttachKindStd like the four teeth
    // above and still belong here.
    const AttachInfoMap wantFree{{14, {{2, 14, kQvAttachKindStd, 0}}}, {24, {{2, 14, kQvAttachKindStd, 0}}}};
    EXPECT_EQ(GatherClinicalAttachInfo(scheme, true), wantFree);

    const IprInfoMap ipr = GatherClinicalIprInfo(scheme);
    const IprInfoMap wantIpr{{13, {{11, 21, 13, 0.3}, {12, 13, 13, 0.2}}}};
    EXPECT_EQ(ipr, wantIpr);

    const std::optional<ClinicalRemarks> r = GatherClinicalRemarks(scheme);
    ASSERT_TRUE(r.has_value());
    // An unset optional shows up as the word absent in the failure message, instead of being
    // dereferenced while empty.
    EXPECT_EQ(r->overcorrectSteps.value_or(QStringLiteral("absent")), QStringLiteral("27-29"));
    EXPECT_EQ(r->extractedTeeth, QStringLiteral("25"));
    ASSERT_EQ(r->reconcile.size(), 1u);
    EXPECT_EQ(r->reconcile[0].value, QStringLiteral("11-21(0.1),12-22(0.2)"));
    EXPECT_EQ(r->reconcile[0].time, QString());
    ASSERT_EQ(r->traction.size(), 1u);
    const ClinicalTractionExplain& t = r->traction[0];
    // The seven fields go into one list so that a single comparison covers the row and a failure
    // prints it whole.
    const QStringList row{t.info, t.fdi1, t.type1, t.fdi2, t.type2, t.startStep, t.endStep};
    EXPECT_EQ(row, (QStringList{QStringLiteral("颌内牵引"), "13", "Q", "16*", "", "1", "26"}));
    EXPECT_FALSE(r->remark.isEmpty());
}

TEST(ClinicalGathering, StepCutsAndCounts)
{
    SmallCase c({11, 12, 21, 22, 14, 25, 44, 31});
    QvToothBase* t11 = c.Tooth(11);
    QvToothBase* t21 = c.Tooth(21);
    QvToothBase* t12 = c.Tooth(12);
    QvToothBase* t22 = c.Tooth(22);
    // No clinical record: nothing to show, the table hidden.
    EXPECT_TRUE(GatherClinicalIprInfo(c.scheme.get()).empty());
    EXPECT_FALSE(GatherClinicalRemarks(c.scheme.get()).has_value());
    EXPECT_FALSE(GatherClinicalRemarks(nullptr).has_value());

    // Filled before the scheme has a step, so the same record serves twice: first with T = 0,
    // where nothing may show, then with T = 30. Key 5 holds an entry whose own step is 7, to tell
    // the two numbers apart; keys 30 and 31 are the first ones past the end.
    QvClinicalInfo& info = c.Clinical();
    info.GetIprMap()[5] = {QvIprEntry(t11, t21, 7, 0.25)};
    info.GetIprMap()[30] = {QvIprEntry(t12, t11, 30, 0.2)};
    info.GetIprMap()[31] = {QvIprEntry(t21, t22, 31, 0.2)};
    QvIprMap adjustments;
    // An empty list under key 3 and an entry under key 40, past T, must both leave no row. The two
    // entries under key 5 share one row, joined by a comma, hence the single reconcile record
    // expected below.
    adjustments[3] = {};
    adjustments[5] = {QvIprEntry(t11, t21, 5, 0.3), QvIprEntry(t12, t22, 5, 0.2)};
    adjustments[40] = {QvIprEntry(t11, t12, 40, 0.1)};
    info.SetAdjustments(adjustments);
    // T = 0: no step, no reduction shown.
    EXPECT_TRUE(GatherClinicalIprInfo(c.scheme.get()).empty());

    // Has to follow the check for T = 0 above, since the expected result changes from empty to one
    // entry as soon as the steps exist.
    c.Steps(29); // T = 30
    // Keyed by the entry's own step; keys from T on dropped.
    const IprInfoMap wantIpr{{7, {{11, 21, 7, 0.25}}}};
    EXPECT_EQ(GatherClinicalIprInfo(c.scheme.get()), wantIpr);

    // Marked in the order 44, 14, 25, while the text is expected as 14,25,44: the order of marking
    // must not show.
    for (int fdi : {44, 14, 25})
        c.scheme->SetExtracted(c.Tooth(fdi), true);
    // Over-correction of the lower jaw only: three steps after a final step at 26.
    SmallCase o({11, 31});
    for (int s = 0; s <= 26; ++s)
        (void)o.scheme->InsertTreatStep(o.Tooth(11), s, s == 0 ? kQvStepInitial : s == 26 ? kQvStepFinal : kQvStepMoving,
                                        Moved(0, 0, 0));
    // Steps 27 and 28 of tooth 31 are plain moving steps and 29 alone carries the over-correction
    // kind. The expected 27-29 runs from the step after tooth 11's final one to tooth 31's last.
    for (int s = 0; s <= 29; ++s)
        (void)o.scheme->InsertTreatStep(o.Tooth(31), s, s == 0 ? kQvStepInitial : s == 29 ? kQvStepOverCorrectionEnd
                                                                                           : kQvStepMoving,
                                        Moved(0, 0, 0));
    o.Clinical();

    const std::optional<ClinicalRemarks> r = GatherClinicalRemarks(c.scheme.get());
    ASSERT_TRUE(r.has_value());
    // Case c ends with a final step and has no over-correction step, so the value is unset, which
    // is not the same as an empty text.
    EXPECT_FALSE(r->overcorrectSteps.has_value());
    EXPECT_EQ(r->extractedTeeth, QStringLiteral("14,25,44"));
    ASSERT_EQ(r->reconcile.size(), 1u);
    EXPECT_EQ(r->reconcile[0].value, QStringLiteral("11-21(0.3),12-22(0.2)"));
    EXPECT_EQ(r->reconcile[0].time, QString());
    EXPECT_TRUE(r->traction.empty());

    const std::optional<ClinicalRemarks> lowerOnly = GatherClinicalRemarks(o.scheme.get());
    ASSERT_TRUE(lowerOnly.has_value());
    EXPECT_EQ(lowerOnly->overcorrectSteps.value_or(QString()), QStringLiteral("27-29"));
    EXPECT_EQ(lowerOnly->extractedTeeth, QString()); // none extracted: empty, nothing cut
}

TEST(ClinicalGathering, FlagsAndDeciduousKeys)
{
    SmallCase c({13, 12, 16, 55, 63, 21, 22});
    c.Steps(10);
    // Three hooks that differ in their names. G-HK13 is expected to be flagged, G-HK12 is not
    // because its number is even, and G-HK1 is not although 1 is odd, being one character short.
    c.Attach(13, c.Shared(std::make_unique<QvAttachGeoTowingHook>(), "G-HK13"), true);
    c.Attach(12, c.Shared(std::make_unique<QvAttachGeoTowingHook>(), "G-HK12"), true);
    c.Attach(16, c.Shared(std::make_unique<QvAttachGeoTowingHook>(), "G-HK1"), true);
    c.Attach(21, CutInstruction(2), true);
    c.Attach(22, CutInstruction(3), true);
    c.Attach(55, c.Shared(std::make_unique<QvAttachGeoStd>(), "A-Rect"), true);
    // The range 2 to 9 differs from the default 1 to 5, so a record that took its steps from
    // another attachment would show.
    c.Attach(63, c.Shared(std::make_unique<QvAttachGeoStd>(), "B-Rect"), true, 2, 9);

    const AttachInfoMap free = GatherClinicalAttachInfo(c.scheme.get(), true);
    const AttachInfoMap wantFree{{13, {{1, 5, kQvAttachKindTowingHook, 1}}},
                                 {12, {{1, 5, kQvAttachKindTowingHook, 0}}},
                                 {16, {{1, 5, kQvAttachKindTowingHook, 0}}}, // name too short
                                 {21, {{1, 5, kQvAttachKindCutInstruction, 1}}},
                                 {22, {{1, 5, kQvAttachKindCutInstruction, 0}}}};
    EXPECT_EQ(free, wantFree);
    // Deciduous teeth keep their own numbers 55 and 63 in the gathered map. Moving them to
    // positions 15 and 23 is left to the chart, see ClinicalChartFold.
    const AttachInfoMap wantChart{{55, {{1, 5, kQvAttachKindStd, 0}}}, {63, {{2, 9, kQvAttachKindStd, 0}}}};
    EXPECT_EQ(GatherClinicalAttachInfo(c.scheme.get(), false), wantChart);
    const std::vector<int> valid = ClinicalValidFdi(c.scheme.get());
    EXPECT_EQ(std::count(valid.begin(), valid.end(), 55), 1);

    // The rule on bare names, without a tooth: a missing or non-numeric number gives 0, while
    // G-HK7a is long enough and its leading 7 is odd, so the trailing letter does no harm.
    EXPECT_EQ(ClinicalTowingHookFlag("G-HK13"), 1);
    EXPECT_EQ(ClinicalTowingHookFlag("G-HK12"), 0);
    EXPECT_EQ(ClinicalTowingHookFlag("G-HK"), 0);
    EXPECT_EQ(ClinicalTowingHookFlag("G-HKxy"), 0);
    EXPECT_EQ(ClinicalTowingHookFlag("G-HK7a"), 1);
}

TEST(ClinicalGathering, TractionLabels)
{
    SmallCase c({11, 21, 31, 41, 12});
    c.Steps(10);
    c.Attach(11, c.Shared(std::make_unique<QvAttachGeoStd>(), "A-Rect"), true);    // plain, buccal
    c.Attach(21, CutInstruction(2), true);                                          // cut, mode 2
    c.Attach(31, CutInstruction(0), false);                                         // cut, lingual
    c.Attach(41, c.Shared(std::make_unique<QvAttachGeoStd>(), "A-Rect"), false);   // plain, lingual
    // Attachments of the surface kinds need picked vertices on the buccal side.
    auto* spotGeo = new QvAttachGeoPressureSpot(); // owned by its attachment
    spotGeo->m_name = "D-Spot";
    // Attach picks vertices for cut instructions alone, so this spot starts with an empty list
    // although its matrix lies on the buccal side.
    QvAttachment* spot = c.Attach(12, spotGeo, true);

    struct Case {
        int type, fdi;
        bool buccal;
        const char* label;
    };
    // On a plain attachment types 5 and 6 read Q, types 3, 4 and 7 read B, and type 1 reads
    // nothing; on a cut, type 1 reads C or B by mode. The same tooth asked for the other side
    // gives an empty label, as do tooth 0 and tooth 16, which this case does not have.
    const Case cases[] = {
        {5, 11, true, "Q"}, {6, 11, true, "Q"}, {3, 11, true, "B"}, {4, 11, true, "B"}, {7, 11, true, "B"},
        {1, 11, true, ""},  {5, 11, false, ""}, {1, 21, true, "C"}, {2, 21, true, "C"}, {1, 31, false, "B"},
        {1, 31, true, ""},  {5, 41, false, "Q"}, {5, 41, true, ""}, {5, 0, true, ""},   {5, 16, true, ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GetTractionAttachLabel(c.scheme.get(), k.type, k.fdi, k.buccal), QString::fromUtf8(k.label))
            << "type " << k.type << " tooth " << k.fdi << (k.buccal ? " buccal" : " lingual");

    // The spot: no picked vertex is not buccal; vertices outside the mesh do not count.
    QvTooth& t12 = *c.Tooth(12);
    // The matrix was placed on the buccal side, so a true here would mean the side was read from
    // it and not from the picked vertices.
    EXPECT_FALSE(IsAttachOnBuccalSide(*spot, t12));
    std::vector<int> buccalVertices, lingualVertices;
    const double cy = t12.GetCenter()[1];
    // Tooth 12 is in quadrant 1, where buccal is the lower y. The corners lie 1 mm either side of
    // the centre, so none falls on the dividing value and each list gets four.
    for (std::size_t i = 0; i < t12.m_vertices.size(); ++i)
        (t12.m_vertices[i].m_point[1] < cy ? buccalVertices : lingualVertices).push_back(int(i));
    ASSERT_FALSE(buccalVertices.empty());
    // Of four indices one lies within the eight vertices, and it is buccal. Counted against the
    // valid ones it is one of one, a majority; counted against the whole list it would be one of
    // four and fail.
    spot->m_vertices = {buccalVertices[0], 100000, -1, 99999};
    EXPECT_TRUE(IsAttachOnBuccalSide(*spot, t12));
    spot->m_vertices = {buccalVertices[0], lingualVertices[0]}; // a tie is not a majority
    EXPECT_FALSE(IsAttachOnBuccalSide(*spot, t12));
}

TEST(ClinicalGathering, RemarkAndTractionTexts)
{
    SmallCase c({13, 16});
    c.Steps(5);
    QvClinicalInfo& info = c.Clinical();
    // The record holds its remark as GB18030 bytes and the gathering must return Unicode. The
    // ASCII remark further down has the same bytes in both encodings and must pass unchanged.
    info.SetRemark(Gb18030FromUtf8("每天佩戴22小时"));
    QvTractionEntry t;
    // Kind 9 lies past the last named type, 7, and tooth 0 names no tooth: both must come out as
    // empty texts while the other end and the steps of the same row are still filled in.
    t.m_nKind = 9;
    t.m_nFdi1 = 0;
    t.m_nFdi2 = 16;
    t.m_bFlag2 = false;
    t.m_nStartStep = 2;
    t.m_nEndStep = 4;
    info.SetTractions({t});
    std::optional<ClinicalRemarks> r = GatherClinicalRemarks(c.scheme.get());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->remark, QStringLiteral("每天佩戴22小时"));
    ASSERT_EQ(r->traction.size(), 1u);
    EXPECT_EQ(r->traction[0].info, QString());
    EXPECT_EQ(r->traction[0].fdi1, QString());
    EXPECT_EQ(r->traction[0].type1, QString());
    EXPECT_EQ(r->traction[0].fdi2, QStringLiteral("16*"));
    EXPECT_EQ(r->traction[0].startStep, QStringLiteral("2"));
    EXPECT_EQ(r->traction[0].endStep, QStringLiteral("4"));

    info.SetRemark("22 h a day");
    // Gathered anew, because the earlier result holds the texts as they were at the time of that
    // call.
    r = GatherClinicalRemarks(c.scheme.get());
    EXPECT_EQ(r->remark, QStringLiteral("22 h a day"));
    const QStringList names{"无", "II类", "III类", "颌内交互牵引", "颌间交互牵引", "颌内牵引", "斜形牵引", "垂直牵引"};
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(ClinicalTractionTypeName(type), names[type]);
    EXPECT_EQ(ClinicalTractionTypeName(-1), QString());
}

} // namespace
