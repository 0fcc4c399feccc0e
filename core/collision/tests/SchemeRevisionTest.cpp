// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor's revision without a window: set-up and closing on the demo case (the
// pontic handed back and written whole), the normalisation of final steps, choosing
// and undo, carrying a lower-jaw edit forward through the bite lists, extraction
// limits and restoring.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/collision/QvCollisionDetectMgr.h"
#include "core/collision/QvSchemeRevision.h"
#include "core/design/QvAttachment.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/geometry/QvIdentity4.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvModel.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/mesh/QvStoredPlacement.h"
#include "core/scheme/QvRestepVirtualTeeth.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeTargetMgr.h"
#include "core/scheme/QvTreatStepList.h"
#include "core/scheme/tests/SchemeFixtures.h"
#include "testing/DemoCase.h"
#include "testing/DemoFrames.h"

namespace {

using namespace qvschemetest;

// Every step of every tooth, as (tooth, step, type, matrix) in list order.
struct StepRecord
{
    const QvToothBase* tooth;
    int step;
    int type;
    QvMatrix matrix;
};
std::vector<StepRecord> Snapshot(const QvScheme& scheme)
{
    std::vector<StepRecord> out;
    for (const QvTreatStepList* list : scheme.m_stepLists)
        for (const QvTreatStep* step : list->m_steps)
            out.push_back({step->m_pTooth, step->m_nStep, step->m_nType, step->m_matrix});
    return out;
}
::testing::AssertionResult SameSteps(const std::vector<StepRecord>& a, const std::vector<StepRecord>& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " steps against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].step != b[i].step || a[i].type != b[i].type || MaxDifference(a[i].matrix, b[i].matrix) > 0)
            return ::testing::AssertionFailure() << "step record " << i << " differs";
    return ::testing::AssertionSuccess();
}

class DemoRevision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QvOBBTreeMgr::Instance()->Clear();
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 400;
        ASSERT_TRUE(qvtest::BuildDemoCase(demo, options));
        schemes = QvGetSchemeMgr(*demo.model);
        ASSERT_NE(schemes, nullptr);
    }
    void TearDown() override
    {
        revision.reset();
        demo.model.reset();
        QvOBBTreeMgr::Instance()->Clear();
    }

    qvtest::DemoCase demo;
    QvSchemeMgr* schemes = nullptr;
    std::unique_ptr<QvSchemeRevision> revision = std::make_unique<QvSchemeRevision>();
};

TEST_F(DemoRevision, OpensAtTheFinalStepAndClosesBackToTheSchemeAsItCame)
{
    QvScheme* scheme = demo.scheme;
    const std::size_t count = schemes->GetSchemes().size();
    const int index = schemes->GetCurIndex();
    ASSERT_TRUE(revision->Initialize(*schemes, true));
    EXPECT_FALSE(revision->Initialize(*schemes, true)) << "a second start while one runs";
    const auto before = Snapshot(*revision->BackScheme());

    EXPECT_EQ(revision->TargetStep(), 26);
    EXPECT_EQ(revision->OpStep(), std::make_pair(INT_MAX, INT_MAX));
    EXPECT_EQ(schemes->GetSchemes().size(), count + 1);
    EXPECT_EQ(schemes->GetSchemes().back(), revision->BackScheme());
    EXPECT_EQ(schemes->GetCurScheme(), scheme);
    EXPECT_EQ(revision->ExtractedButtons(), std::vector<int>{25});

    // The initial state: the extracted 25 present at steps 0 and 1, no pontic.
    QvScheme* blank = revision->BlankScheme();
    QvTooth* t25 = demo.model->FindTooth(25);
    ASSERT_NE(t25, nullptr);
    EXPECT_TRUE(blank->GetVirtualTeeth().empty());
    EXPECT_FALSE(blank->IsExtracted(t25));
    EXPECT_EQ(StepsOf(*blank, t25), (std::vector<std::pair<int, int>>{{0, kQvStepInitial}, {1, kQvStepInitial}}));
    for (const QvTreatStepList* list : blank->m_stepLists)
        for (const QvTreatStep* step : list->m_steps)
            EXPECT_FALSE(step->m_pTooth->IsKindOf(kQvTypeVirtualTooth));

    // Choosing 11 at the target step; then moving it.
    QvTooth* t11 = demo.model->FindTooth(11);
    QvTreatStep* chosen = revision->Choose(t11, scheme, true);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(revision->OpStep().first, 26);
    EXPECT_EQ(revision->OpStep().second, INT_MAX);
    revision->BeginDrag();
    revision->DragTo(Translation(0.4, 0, 0) * chosen->m_matrix);
    revision->EndDrag();

    // Both jaws' gums of 26 to the last step: the lower jaw sits on bite steps at 26.
    const QvRevisionGumPlan plan = revision->ClosingGumPlan();
    EXPECT_EQ(plan.upperFrom, 26);
    EXPECT_EQ(plan.lowerFrom, 26);
    EXPECT_EQ(plan.end, 30);

    revision->Clear();
    EXPECT_FALSE(revision->IsRunning());
    EXPECT_EQ(schemes->GetSchemes().size(), count);
    EXPECT_EQ(schemes->GetCurIndex(), index);
    EXPECT_EQ(schemes->GetCurScheme(), scheme);
    EXPECT_TRUE(SameSteps(Snapshot(*scheme), before));
    EXPECT_EQ(scheme->GetVirtualTeeth().size(), 1u);

    // Nothing running: a second close touches no scheme.
    const auto after = Snapshot(*scheme);
    revision->Clear();
    EXPECT_EQ(schemes->GetSchemes().size(), count);
    EXPECT_TRUE(SameSteps(Snapshot(*scheme), after));
}

TEST_F(DemoRevision, NothingChosenRebuildsOnlyTheBiteStepGums)
{
    ASSERT_TRUE(revision->Initialize(*schemes, true));
    const QvRevisionGumPlan plan = revision->ClosingGumPlan();
    EXPECT_EQ(plan.upperFrom, plan.end) << "no upper tooth edited";
    EXPECT_EQ(plan.lowerFrom, 26);
    EXPECT_FALSE(revision->HasEdits());
}

TEST_F(DemoRevision, ExtractionAndRestoringChangeTheToothSetAndEndInFullGums)
{
    QvScheme* scheme = demo.scheme;
    ASSERT_TRUE(revision->Initialize(*schemes, true));
    QvTooth* t21 = demo.model->FindTooth(21);
    ASSERT_NE(revision->Choose(t21, scheme, true), nullptr);
    ASSERT_TRUE(revision->ExtractSelected());
    EXPECT_TRUE(scheme->IsExtracted(t21));
    EXPECT_TRUE(StepsOf(*scheme, t21).empty());
    EXPECT_FALSE(revision->BackScheme()->IsExtracted(t21)) << "the scheme as it came keeps the tooth";
    EXPECT_EQ(revision->Selected(), nullptr);
    EXPECT_EQ(revision->UndoCount(), 0u);
    EXPECT_EQ(revision->ExtractedButtons(), (std::vector<int>{25, 21}));
    EXPECT_TRUE(revision->HasEdits());

    // Restoring 25: initial at 0 and final at 1, both at its initial placement.
    QvTooth* t25 = demo.model->FindTooth(25);
    ASSERT_TRUE(revision->Restore(25));
    EXPECT_FALSE(revision->Restore(25)) << "no longer extracted";
    EXPECT_EQ(StepsOf(*scheme, t25), (std::vector<std::pair<int, int>>{{0, kQvStepInitial}, {1, kQvStepFinal}}));
    EXPECT_EQ(revision->ExtractedButtons(), std::vector<int>{21});

    revision->Clear();
    EXPECT_FALSE(scheme->IsExtracted(t21));
    EXPECT_TRUE(scheme->IsExtracted(t25));
}

bool Holds(const std::vector<QvAttachment*>& list, const QvAttachment* attachment)
{
    return std::find(list.begin(), list.end(), attachment) != list.end();
}

std::vector<QvAttachment*> ModelAttachments(const QvModel& model)
{
    std::vector<QvAttachment*> out;
    for (QvEntity* entity : model.m_attachments)
        out.push_back(static_cast<QvAttachment*>(entity));
    return out;
}

// Attachments of tooth fdi that scheme draws at step.
std::vector<QvAttachment*> OnTooth(const QvScheme& scheme, int step, int fdi)
{
    std::vector<QvAttachment*> out;
    for (QvAttachment* attachment : QvAttachmentsShownAt(scheme, step))
        if (attachment->m_pTooth && attachment->m_pTooth->IsKindOf(kQvTypeTooth) &&
            static_cast<const QvTooth*>(attachment->m_pTooth)->GetFdi() == fdi)
            out.push_back(attachment);
    return out;
}

TEST_F(DemoRevision, EachHalfOfTheComparisonDrawsOnlyItsOwnSchemesAttachments)
{
    QvScheme* current = demo.scheme;
    ASSERT_TRUE(revision->Initialize(*schemes, true));
    QvScheme* back = revision->BackScheme();
    QvScheme* blank = revision->BlankScheme();
    const int step = revision->TargetStep();
    QvModel& model = *demo.model;
    const std::vector<const QvScheme*> copies{back, blank};
    // 13 carries an attachment to the final step.
    ASSERT_EQ(OnTooth(*current, step, 13).size(), 1u);
    ASSERT_EQ(OnTooth(*back, step, 13).size(), 1u);
    EXPECT_NE(OnTooth(*back, step, 13)[0], OnTooth(*current, step, 13)[0]);

    // Extracting 13 in the revision: the scheme as it came still draws its attachment.
    QvTooth* t13 = model.FindTooth(13);
    ASSERT_NE(revision->Choose(t13, current, true), nullptr);
    ASSERT_TRUE(revision->ExtractSelected());
    EXPECT_TRUE(OnTooth(*current, step, 13).empty());

    struct Case
    {
        const char* what;
        std::vector<const QvScheme*> shown;
    };
    const Case cases[] = {
        {"initial | revised", {blank, current}},
        {"as it came | revised", {back, current}},
        {"initial | as it came", {blank, back}},
        {"initial | revised again", {blank, current}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QvCompareAttachments sorted = QvSortCompareAttachments(model, c.shown, copies, step, true);
        ASSERT_EQ(sorted.hidden.size(), 2u);
        const std::vector<QvAttachment*> listed = ModelAttachments(model);
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(std::count(listed.begin(), listed.end(), listed[i]), 1) << "listed once";
        for (std::size_t half = 0; half < 2; ++half) {
            const std::vector<QvAttachment*> own = QvAttachmentsShownAt(*c.shown[half], step);
            for (QvAttachment* attachment : own) {
                EXPECT_TRUE(Holds(listed, attachment)) << "drawn, so in the model";
                EXPECT_FALSE(Holds(sorted.hidden[half], attachment));
                EXPECT_TRUE(Holds(sorted.hidden[1 - half], attachment));
            }
            EXPECT_EQ(sorted.hidden[half].size(), listed.size() - own.size());
        }
        // A copy no half shows has nothing left in the model.
        for (const QvScheme* copy : copies)
            if (copy != c.shown[0] && copy != c.shown[1]) {
                std::vector<QvAttachment*> owned;
                copy->GetAllAttachments(owned);
                for (QvAttachment* attachment : owned)
                    EXPECT_FALSE(Holds(listed, attachment));
            }
    }

    // One view again: only the revised scheme's attachments stay; with attachments
    // turned off nothing joins.
    (void)QvSortCompareAttachments(model, {back, current}, copies, step, true);
    QvCompareAttachments sorted = QvSortCompareAttachments(model, {current}, copies, step, true);
    EXPECT_EQ(sorted.removed.size(), QvAttachmentsShownAt(*back, step).size());
    EXPECT_EQ(ModelAttachments(model).size(), QvAttachmentsShownAt(*current, step).size());
    sorted = QvSortCompareAttachments(model, {back, current}, copies, step, false);
    EXPECT_EQ(ModelAttachments(model).size(), QvAttachmentsShownAt(*current, step).size());
    EXPECT_EQ(sorted.hidden[0].size(), ModelAttachments(model).size());
    EXPECT_EQ(sorted.hidden[1].size(), ModelAttachments(model).size());

    // The copies go with closing; the model holds nothing of theirs.
    std::vector<QvAttachment*> copied;
    back->GetAllAttachments(copied);
    blank->GetAllAttachments(copied);
    (void)QvSortCompareAttachments(model, {back, blank}, copies, step, true);
    (void)QvSortCompareAttachments(model, {current}, copies, step, true);
    for (QvAttachment* attachment : copied)
        EXPECT_FALSE(Holds(ModelAttachments(model), attachment));
    revision->Clear();
}

TEST_F(DemoRevision, AHalfShowingTheSchemeAsItCamePlacesThePonticsWhereThatSchemeHasThem)
{
    QvScheme* current = demo.scheme;
    ASSERT_TRUE(revision->Initialize(*schemes, true));
    QvScheme* back = revision->BackScheme();
    ASSERT_EQ(current->GetVirtualTeeth().size(), 1u);
    ASSERT_EQ(back->GetVirtualTeeth().size(), 1u);
    auto* pontic = static_cast<QvVirtualTooth*>(current->GetVirtualTeeth()[0]);
    const QvToothBase* copy = back->GetVirtualTeeth()[0];
    EXPECT_NE(copy, pontic) << "the scheme as it came holds a copy";
    const int last = back->GetTreatStepCount() - 1;
    QvTreatStep* copied = back->FindStep(last, copy);
    ASSERT_NE(copied, nullptr);
    // The copy's step moves on its own: the pontic follows it in that half only.
    copied->m_matrix = Translation(0, 0.7, 0) * copied->m_matrix;

    const std::vector<QvPonticPlacement> asCame = QvPonticsAsShownBy(*current, *back);
    ASSERT_EQ(asCame.size(), 1u);
    EXPECT_EQ(asCame[0].pontic, pontic);
    EXPECT_LT(MaxDifference(asCame[0].matrix, copied->m_matrix * pontic->m_matrix), 1e-12);
    const std::vector<QvPonticPlacement> revised = QvPonticsAsShownBy(*current, *current);
    ASSERT_EQ(revised.size(), 1u);
    EXPECT_LT(MaxDifference(revised[0].matrix, current->FindStep(last, pontic)->m_matrix * pontic->m_matrix), 1e-12);
    EXPECT_GT(MaxDifference(asCame[0].matrix, revised[0].matrix), 0.5);
    EXPECT_TRUE(QvPonticsAsShownBy(*current, *revision->BlankScheme()).empty()) << "no pontic in the initial state";

    // Closing turns the overlays off for the copies first and the revised scheme last.
    EXPECT_EQ(revision->OverlaySchemes(), (std::vector<QvScheme*>{revision->BlankScheme(), back, current}));
    revision->Clear();
    EXPECT_TRUE(revision->OverlaySchemes().empty());
}

// Closing a revision in which the doctor moved the pontic's neighbour: the scheme is
// handed back with its pontic (a copy of the one it came with) standing where it
// stood, and the file the submission writes carries the pontic as it was revised. A
// saved target may name the pontic, as a scheme file's does when its reader finds the
// step's tooth among the scheme's virtual teeth; it must name the copy afterwards.
TEST_F(DemoRevision, ClosingAfterANeighbourMovedHandsThePonticBackWholeAndWritable)
{
    QvScheme* scheme = demo.scheme;
    ASSERT_NE(demo.pontic, nullptr);
    const int last = scheme->GetStepCount() - 1;
    scheme->GetTargetMgr().GetSnapshots().at(0)->AddNewStep(demo.pontic, 0, kQvStepFinal, QvIdentity4());
    struct Entry
    {
        int step;
        int type;
        QvMatrix matrix;
    };
    const auto entries = [](const QvScheme& s, const QvToothBase* pontic) {
        std::vector<QvTreatStep*> steps;
        s.GetToothSteps(pontic, steps);
        std::vector<Entry> out;
        for (const QvTreatStep* step : steps)
            out.push_back({step->m_nStep, step->m_nType, step->m_matrix});
        return out;
    };
    const auto same = [](const std::vector<Entry>& a, const std::vector<Entry>& b) -> ::testing::AssertionResult {
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << a.size() << " steps against " << b.size();
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].step != b[i].step || a[i].type != b[i].type || MaxDifference(a[i].matrix, b[i].matrix) > 1e-12)
                return ::testing::AssertionFailure() << "step " << a[i].step << " differs";
        return ::testing::AssertionSuccess();
    };
    const auto targetNames = [](QvScheme& s, const QvToothBase* pontic) {
        for (const QvTreatStep* step : s.GetTargetMgr().GetSnapshots().at(0)->m_steps)
            if (step->m_pTooth == pontic)
                return true;
        return false;
    };
    // The scheme written the way the submission writes it, read back: its one pontic.
    const std::string path = ::testing::TempDir() + "/revised-pontic-" + std::to_string(::getpid()) + ".RVS";
    const auto writtenPontic = [&](std::vector<Entry>& out) {
        QvReadWriteFile file(demo.model.get(), 0);
        ASSERT_TRUE(file.WriteRVSScheme(path, QvFileVersionMgr::Instance().GetLatestVersion(kQvFileRVS), scheme));
        std::vector<QvScheme*> read;
        ASSERT_EQ(file.ReadRVS(path, read, nullptr), 0);
        std::vector<std::unique_ptr<QvScheme>> owned(read.begin(), read.end());
        ASSERT_EQ(owned.size(), 1u);
        ASSERT_EQ(owned[0]->GetVirtualTeeth().size(), 1u);
        const QvToothBase* pontic = owned[0]->GetVirtualTeeth()[0];
        EXPECT_EQ(pontic->GetPositionFdi(), 25);
        EXPECT_TRUE(targetNames(*owned[0], pontic));
        out = entries(*owned[0], pontic);
    };

    ASSERT_TRUE(revision->Initialize(*schemes, true));
    const int target = revision->TargetStep();
    const std::vector<Entry> came = entries(*scheme, demo.pontic);
    ASSERT_EQ(came.size(), static_cast<std::size_t>(last + 1));
    QvTooth* t24 = demo.model->FindTooth(24);
    QvTreatStep* chosen = revision->Choose(t24, scheme, true);
    ASSERT_NE(chosen, nullptr);
    revision->BeginDrag();
    revision->DragTo(Translation(0.4, 0, 0) * chosen->m_matrix);
    revision->EndDrag();
    ASSERT_TRUE(QvVirtualToothNeighbourMoved(*scheme, demo.pontic, target, revision->Backups()));

    // Re-stepping waits for the close: the file carries the pontic's own run.
    std::vector<Entry> sent;
    writtenPontic(sent);
    EXPECT_TRUE(same(sent, came));

    revision->Clear();
    ASSERT_EQ(scheme->GetVirtualTeeth().size(), 1u);
    const QvToothBase* pontic = scheme->GetVirtualTeeth()[0];
    EXPECT_EQ(pontic->GetPositionFdi(), 25);
    EXPECT_FALSE(pontic->m_state & kQvStateSelected);
    for (int s = 0; s <= last; ++s)
        EXPECT_NE(scheme->GetTreatStep(s, pontic), nullptr) << "no step " << s;
    ASSERT_NE(scheme->GetTreatStep(target, pontic), nullptr);
    EXPECT_EQ(scheme->GetTreatStep(target, pontic)->m_nType, kQvStepFinal);
    // 24 stands in the scheme handed back where it was chosen, so the pontic keeps its run.
    EXPECT_TRUE(same(entries(*scheme, pontic), came));
    for (const QvTreatStepList* list : scheme->m_stepLists)
        for (const QvTreatStep* step : list->m_steps)
            if (step->m_pTooth->GetType() == kQvTypeVirtualTooth) {
                EXPECT_EQ(step->m_pTooth, pontic);
            }
    EXPECT_TRUE(targetNames(*scheme, pontic)) << "the saved target names a pontic that is gone";

    std::vector<Entry> saved;
    writtenPontic(saved);
    EXPECT_TRUE(same(saved, came));
    std::remove(path.c_str());
}

// A small case of both jaws for the editing rules.
class RevisionEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        c = std::make_unique<SchemeCase>(std::vector<int>{11, 21, 22, 31, 41, 42});
        for (QvTooth* tooth : c->teeth)
        {
            c->scheme->InsertTreatStep(tooth, 0, kQvStepInitial, Identity());
            c->scheme->InsertTreatStep(tooth, 1, kQvStepMoving, Translation(0.1, 0, 0));
            c->scheme->InsertTreatStep(tooth, 2, kQvStepFinal, Translation(0.2, 0, 0));
        }
        manager.SetModel(&c->model);
        scheme = c->scheme.release();
        manager.AddScheme(0, scheme, true);
    }

    std::unique_ptr<SchemeCase> c;
    QvSchemeMgr manager;
    QvScheme* scheme = nullptr;
    QvSchemeRevision revision;
};

TEST_F(RevisionEdit, AToothWhoseLastStepMovesGetsAFinalStepAfterIt)
{
    QvTooth* t22 = c->Tooth(22);
    ASSERT_TRUE(scheme->RemoveToothSteps(t22));
    scheme->InsertTreatStep(t22, 0, kQvStepInitial, Identity());
    scheme->InsertTreatStep(t22, 1, kQvStepMoving, Translation(0.1, 0, 0));
    const auto untouched = StepsOf(*scheme, c->Tooth(11));
    const QvMatrix final11 = scheme->FindFinalStep(c->Tooth(11))->m_matrix;

    ASSERT_TRUE(revision.Initialize(manager, true));
    EXPECT_EQ(StepsOf(*scheme, t22),
              (std::vector<std::pair<int, int>>{{0, kQvStepInitial}, {1, kQvStepMoving}, {2, kQvStepFinal}}));
    EXPECT_TRUE(Near(scheme->GetTreatStep(2, t22)->m_matrix, Identity()));
    EXPECT_EQ(StepsOf(*scheme, c->Tooth(11)), untouched);
    EXPECT_TRUE(Near(scheme->FindFinalStep(c->Tooth(11))->m_matrix, final11));
    EXPECT_TRUE(Consistent(*scheme));
}

TEST_F(RevisionEdit, TheSavedTargetMovesOnlyTheRevisedScheme)
{
    QvTooth* t11 = c->Tooth(11);
    QvTreatStep* final11 = scheme->FindFinalStep(t11);
    const QvMatrix came = final11->m_matrix;
    final11->m_matrix = Translation(3, 0, 0);
    scheme->GetTargetMgr().Capture(3);
    final11->m_matrix = came;

    ASSERT_TRUE(revision.Initialize(manager, true));
    EXPECT_TRUE(Near(scheme->FindFinalStep(t11)->m_matrix, Translation(3, 0, 0)));
    EXPECT_TRUE(Near(revision.BackScheme()->FindFinalStep(t11)->m_matrix, came));
    revision.Clear();
    EXPECT_TRUE(Near(scheme->FindFinalStep(t11)->m_matrix, came)) << "closing puts back the scheme as it came";
}

TEST_F(RevisionEdit, ChoosingTwiceKeepsOneRecordAndUndoReturnsWhereTheDragBegan)
{
    ASSERT_TRUE(revision.Initialize(manager, true));
    QvTooth* t11 = c->Tooth(11);
    QvTreatStep* step = revision.Choose(t11, scheme, true);
    ASSERT_NE(step, nullptr);
    const QvMatrix start = step->m_matrix;
    revision.Choose(t11, scheme, true);
    EXPECT_EQ(revision.UndoCount(), 1u);

    revision.BeginDrag();
    revision.DragTo(Translation(1, 0, 0) * start);
    revision.EndDrag();
    EXPECT_EQ(revision.UndoCount(), 1u) << "the drag began where the choice left it";
    revision.BeginDrag();
    revision.DragTo(Translation(2, 0, 0) * start);
    EXPECT_EQ(revision.UndoCount(), 2u);
    ASSERT_TRUE(revision.Undo());
    EXPECT_TRUE(Near(step->m_matrix, Translation(1, 0, 0) * start));

    // The panel's "撤销": back to the placement when first chosen.
    revision.DragTo(Translation(3, 0, 0) * start);
    revision.ResetSelected();
    EXPECT_TRUE(Near(step->m_matrix, start));

    // Display only: a tooth chosen from the scheme as it came is not edited.
    EXPECT_NE(revision.Choose(c->Tooth(21), revision.BackScheme(), false), nullptr);
    EXPECT_EQ(revision.Selected(), nullptr);
    EXPECT_EQ(revision.Backups().count(c->Tooth(21)), 0u);
    EXPECT_EQ(revision.Choose(nullptr, scheme, true), nullptr);
}

TEST_F(RevisionEdit, ResetAllTouchesOnlyMovedTeeth)
{
    ASSERT_TRUE(revision.Initialize(manager, true));
    QvTreatStep* a = revision.Choose(c->Tooth(11), scheme, true);
    const QvMatrix startA = a->m_matrix;
    revision.DragTo(Translation(0, 1, 0) * startA);
    QvTreatStep* b = revision.Choose(c->Tooth(21), scheme, true);
    const QvMatrix startB = b->m_matrix;
    const std::size_t records = revision.UndoCount();
    revision.ResetAll();
    EXPECT_TRUE(Near(a->m_matrix, startA));
    EXPECT_TRUE(Near(b->m_matrix, startB));
    EXPECT_EQ(revision.Selected(), nullptr);
    EXPECT_EQ(revision.Backups().size(), 2u);
    EXPECT_EQ(revision.UndoCount(), records);
}

// An undo record or a backup puts the steps back to the last bit only while their bites
// stand: after the lower jaw of the edited step moved (a bite edit), 31 comes back to its
// placement relative to the new bite, as the Parts keep it, never where it stood.
TEST_F(RevisionEdit, TakenBackAfterTheBiteMovedTheToothFollowsTheBite)
{
    ASSERT_TRUE(revision.Initialize(manager, true));
    QvTreatStep* step = revision.Choose(c->Tooth(31), scheme, true);
    ASSERT_NE(step, nullptr);
    const QvMatrix relative = step->GetJawRelativeMatrix();
    revision.BeginDrag();
    revision.DragTo(Translation(0, 0, 1) * step->m_matrix);
    scheme->SetStepJawMatrix(step->m_nStep, Translation(0, 3, 0));
    ASSERT_TRUE(revision.Undo());
    EXPECT_TRUE(Near(step->GetJawRelativeMatrix(), relative)) << "撤销";
    EXPECT_TRUE(Near(step->m_matrix, Translation(0, 3, 0) * relative));

    revision.BeginDrag();
    revision.DragTo(Translation(0, 0, 1) * step->m_matrix);
    scheme->SetStepJawMatrix(step->m_nStep, Translation(0, 5, 0));
    revision.ResetSelected();
    EXPECT_TRUE(Near(step->GetJawRelativeMatrix(), relative)) << "重置";
    EXPECT_TRUE(Near(step->m_matrix, Translation(0, 5, 0) * relative));
}

// The selected mark follows the edited step: an undo back to another tooth's edit
// chooses that tooth alone, a reset chooses none.
TEST_F(RevisionEdit, UndoToAnotherToothChoosesItAloneAndResetChoosesNone)
{
    ASSERT_TRUE(revision.Initialize(manager, true));
    QvTooth* t11 = c->Tooth(11);
    QvTooth* t31 = c->Tooth(31);
    const auto marked = [this] {
        std::vector<int> out;
        for (QvTooth* tooth : c->teeth)
            if (tooth->m_state & kQvStateSelected)
                out.push_back(tooth->GetFdi());
        return out;
    };
    // 11 and then 31 chosen and dragged; 31 is a lower tooth, so its writes go through
    // the jaw of its list too.
    QvTreatStep* edited[2] = {nullptr, nullptr};
    QvMatrix start[2];
    const std::pair<QvTooth*, QvMatrix> drags[] = {{t11, Translation(0, 1, 0)}, {t31, Translation(0, 0, 1)}};
    for (int i = 0; i < 2; ++i)
    {
        edited[i] = revision.Choose(drags[i].first, scheme, true);
        ASSERT_NE(edited[i], nullptr);
        EXPECT_EQ(marked(), std::vector<int>{drags[i].first->GetFdi()});
        start[i] = edited[i]->m_matrix;
        revision.BeginDrag();
        revision.DragTo(drags[i].second * start[i]);
    }
    QvTreatStep* a = edited[0];
    QvTreatStep* b = edited[1];
    const QvMatrix startA = start[0];
    const QvMatrix startB = start[1];

    ASSERT_TRUE(revision.Undo());
    EXPECT_EQ(revision.Selected(), b);
    EXPECT_TRUE(Near(b->m_matrix, startB));
    EXPECT_EQ(marked(), std::vector<int>{31});
    ASSERT_TRUE(revision.Undo());
    EXPECT_EQ(revision.Selected(), a) << "the undone edit is 11's";
    EXPECT_TRUE(Near(a->m_matrix, startA));
    EXPECT_EQ(marked(), std::vector<int>{11}) << "31 is let go";

    // "重置" after 31 moves again: 31 back, nothing chosen, nothing marked.
    ASSERT_EQ(revision.Choose(t31, scheme, true), b);
    revision.DragTo(Translation(0, 0, 2) * startB);
    revision.ResetAll();
    EXPECT_TRUE(Near(b->m_matrix, startB));
    EXPECT_EQ(revision.Selected(), nullptr);
    EXPECT_TRUE(marked().empty());

    // A tooth shown but not editable is still marked; the choice before it is let go.
    ASSERT_EQ(revision.Choose(t11, scheme, true), a);
    EXPECT_NE(revision.Choose(c->Tooth(21), revision.BackScheme(), false), nullptr);
    EXPECT_EQ(revision.Selected(), nullptr);
    EXPECT_EQ(marked(), std::vector<int>{21});
}

TEST_F(RevisionEdit, ExtractionLeavesAtLeastTwoTeethInTheJaw)
{
    ASSERT_TRUE(revision.Initialize(manager, true));
    ASSERT_NE(revision.Choose(c->Tooth(11), scheme, true), nullptr);
    EXPECT_TRUE(revision.AllowExtract(c->Tooth(11))) << "three upper teeth";
    ASSERT_TRUE(revision.ExtractSelected());
    ASSERT_NE(revision.Choose(c->Tooth(21), scheme, true), nullptr);
    EXPECT_FALSE(revision.AllowExtract(c->Tooth(21))) << "two upper teeth";
    EXPECT_FALSE(revision.ExtractSelected());
    EXPECT_FALSE(scheme->IsExtracted(c->Tooth(21)));
    EXPECT_FALSE(revision.ExtractSelected()) << "nothing chosen";
}

TEST_F(RevisionEdit, ALowerDragAfterTheFinalStepFollowsEachBiteListsJaw)
{
    // Lower teeth end at 2; lists 3 and 4 advance the lower jaw 0.5 and 1.0 mm in y.
    for (QvTooth* tooth : c->teeth)
        if (tooth->IsUpper())
        {
            scheme->InsertTreatStep(tooth, 3, kQvStepMoving, Translation(0.3, 0, 0));
            scheme->InsertTreatStep(tooth, 4, kQvStepMoving, Translation(0.4, 0, 0));
            ASSERT_TRUE(scheme->SetStepType(2, tooth, kQvStepMoving));
            ASSERT_TRUE(scheme->SetStepType(4, tooth, kQvStepFinal));
        }
    for (const int s : {3, 4})
    {
        scheme->GetStepList(s)->m_jawMatrix = Translation(0, 0.5 * (s - 2), 0);
        scheme->GetStepList(s)->m_bBite = true;
    }
    QvTooth* t31 = c->Tooth(31);

    ASSERT_TRUE(revision.Initialize(manager, true));
    ASSERT_EQ(revision.TargetStep(), 4);
    QvTreatStep* edited = revision.Choose(t31, scheme, true);
    ASSERT_NE(edited, nullptr);
    ASSERT_EQ(edited->m_nStep, 4);
    EXPECT_EQ(revision.OpStep().second, 4);

    const QvMatrix m = Placement(QvVector(0, 0, 1), 7.0, 0.3, -0.2, 0.1);
    revision.DragTo(m);
    EXPECT_TRUE(Near(scheme->GetTreatStep(4, t31)->m_matrix, m));
    EXPECT_TRUE(Near(scheme->GetTreatStep(3, t31)->m_matrix, Translation(0, -0.5, 0) * m));
    EXPECT_TRUE(Near(scheme->GetTreatStep(2, t31)->m_matrix, Translation(0, -1.0, 0) * m));
    EXPECT_TRUE(Near(scheme->GetTreatStep(1, t31)->m_matrix, Translation(0.1, 0, 0))) << "before the final step";
}

// A lower tooth's entries carry their list's jaw, and behind its final step it follows
// the bite lists' jaw: dragged there, extracted and restored, it stands where the drag
// left it at every step, under each list's jaw, its bite entries built again.
TEST_F(RevisionEdit, ALowerToothRestoredStandsUnderEachListsJawAsBefore)
{
    // Lower teeth end at 2 under a jaw of their own; lists 3 and 4 are bite lists.
    for (QvTooth* tooth : c->teeth)
        if (tooth->IsUpper())
        {
            scheme->InsertTreatStep(tooth, 3, kQvStepMoving, Translation(0.3, 0, 0));
            scheme->InsertTreatStep(tooth, 4, kQvStepMoving, Translation(0.4, 0, 0));
            ASSERT_TRUE(scheme->SetStepType(2, tooth, kQvStepMoving));
            ASSERT_TRUE(scheme->SetStepType(4, tooth, kQvStepFinal));
        }
    for (const int s : {1, 2, 3, 4})
        scheme->GetStepList(s)->m_jawMatrix = Translation(0, 0.2 * s, 0.1);
    for (const int s : {3, 4})
        scheme->GetStepList(s)->m_bBite = true;
    QvTooth* t31 = c->Tooth(31);
    ASSERT_TRUE(revision.Initialize(manager, true));
    ASSERT_NE(revision.Choose(t31, scheme, true), nullptr);
    revision.DragTo(Placement(QvVector(0, 0, 1), 7.0, 0.3, -0.2, 0.1));
    std::vector<std::pair<int, QvMatrix>> before;
    for (int s = 0; s <= 4; ++s)
        before.emplace_back(scheme->GetTreatStep(s, t31)->m_nType, scheme->GetTreatStep(s, t31)->m_matrix);
    ASSERT_EQ(before[4].first, kQvStepBite);
    ASSERT_TRUE(revision.ExtractSelected());
    ASSERT_TRUE(revision.Restore(31));
    for (int s = 0; s <= 4; ++s)
    {
        const QvTreatStep* step = scheme->GetTreatStep(s, t31);
        ASSERT_NE(step, nullptr) << s;
        EXPECT_EQ(step->m_nType, before[s].first) << s;
        EXPECT_TRUE(Near(step->m_matrix, before[s].second)) << s;
    }
}

// What an extraction took is the plan's: kept through a revision's run (which puts the
// plan back as it came), given back by a restore, and gone with the plan's contents
// when the plan is read or copied over.
TEST_F(RevisionEdit, ThePlanKeepsWhatItsExtractionTookThroughARevisionUntilItIsCleared)
{
    QvTooth* t11 = c->Tooth(11);
    scheme->GetTreatStep(2, t11)->m_matrix = Translation(0.7, 0.1, 0);
    const auto entries = StepsOf(*scheme, t11);
    const QvMatrix final11 = scheme->GetTreatStep(2, t11)->m_matrix;
    QvPlacementBackups backups;
    scheme->GetExtractions().Extract(*scheme, t11, backups);
    ASSERT_TRUE(scheme->IsExtracted(t11));

    ASSERT_TRUE(revision.Initialize(manager, true));
    revision.Clear();
    ASSERT_TRUE(scheme->IsExtracted(t11));
    ASSERT_FALSE(scheme->GetExtractions().Empty()) << "the revision's close ended the plan's keeping";
    ASSERT_TRUE(scheme->GetExtractions().Restore(*scheme, t11, backups));
    EXPECT_EQ(StepsOf(*scheme, t11), entries);
    EXPECT_TRUE(Near(scheme->GetTreatStep(2, t11)->m_matrix, final11));

    scheme->GetExtractions().Extract(*scheme, t11, backups);
    scheme->Clear(false);
    EXPECT_TRUE(scheme->GetExtractions().Empty()) << "a plan read anew keeps nothing of the one before";
}

TEST_F(RevisionEdit, AnUpperDragAfterTheFinalStepIgnoresTheJaw)
{
    // 11 ends at 2 with a moving step at 3 after it; 21 and 22 end at 3.
    QvTooth* t11 = c->Tooth(11);
    scheme->InsertTreatStep(t11, 3, kQvStepMoving, Translation(0.3, 0, 0));
    for (const int fdi : {21, 22})
    {
        ASSERT_TRUE(scheme->SetStepType(2, c->Tooth(fdi), kQvStepMoving));
        scheme->InsertTreatStep(c->Tooth(fdi), 3, kQvStepFinal, Translation(0.3, 0, 0));
    }
    scheme->GetStepList(3)->m_jawMatrix = Translation(0, 0.5, 0);
    ASSERT_TRUE(revision.Initialize(manager, true));
    QvTreatStep* edited = revision.Choose(t11, scheme, true);
    ASSERT_EQ(edited->m_nStep, 3);
    const QvMatrix m = Translation(1, 2, 3);
    revision.DragTo(m);
    EXPECT_TRUE(Near(scheme->GetTreatStep(2, t11)->m_matrix, m));
}

TEST(RevisionCandidates, MissingStepsCopyTheLastListRenumbered)
{
    SchemeCase c;
    QvCollisionDetectMgr collisions;
    auto& lists = collisions.GetCandidates();
    lists.resize(2);
    lists[1].emplace_back(1, c.Tooth(11), c.Tooth(21));
    QvGrowCandidateLists(collisions, 4);
    ASSERT_EQ(lists.size(), 4u);
    for (int s : {2, 3})
    {
        ASSERT_EQ(lists[s].size(), 1u);
        EXPECT_EQ(lists[s][0].m_nStep, s);
        EXPECT_TRUE(lists[s][0].IsPair(c.Tooth(11), c.Tooth(21)));
        EXPECT_TRUE(lists[s][0].m_bDirty);
    }
    QvCollisionDetectMgr empty;
    QvGrowCandidateLists(empty, 4);
    EXPECT_TRUE(empty.GetCandidates().empty()) << "no list to copy";
}

// Each tooth frame the reader accepts, given to 11 of the demo and read back from the case
// document: the revision's drags as its pane makes them (the gizmo moved 1 mm along its X
// arrow, turned 5 degrees on its Z ring and on its X ring) move 11 rigidly by what the
// gizmo did, and the plan and the case document written then read back. A never-set
// frame moves 11 about its placement alone.
class RevisionFrames : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(RevisionFrames, DragsAboutAFrameTheReaderAcceptsWriteWhatReadsBack)
{
    const qvtest::DemoFrameRow row = qvtest::DemoFramesTheReaderAccepts().at(GetParam());
    QvOBBTreeMgr::Instance()->Clear();
    qvtest::DemoCase demo;
    qvtest::DemoOptions options;
    options.dentition.facesPerTooth = 400;
    ASSERT_TRUE(qvtest::BuildDemoCase(demo, options));
    row.craft(demo.model->FindTooth(11)->m_frame);
    const std::string stem = ::testing::TempDir() + "/revision-frame-" + std::to_string(::getpid());
    const int os = QvFileVersionMgr::Instance().GetLatestVersion(kQvFileOS);
    const int rvs = QvFileVersionMgr::Instance().GetLatestVersion(kQvFileRVS);
    ASSERT_TRUE(QvReadWriteFile(demo.model.get(), 0).WriteOS(stem + ".OS", os));
    QvModel opened;
    ASSERT_EQ(QvReadWriteFile(&opened, 0).ReadOS(stem + ".OS"), 0) << "the reader accepts the frame";
    QvSchemeMgr* schemes = QvGetSchemeMgr(opened);
    ASSERT_NE(schemes, nullptr);
    QvTooth* t11 = opened.FindTooth(11);
    ASSERT_NE(t11, nullptr);

    QvSchemeRevision revision;
    ASSERT_TRUE(revision.Initialize(*schemes, true));
    QvScheme* scheme = revision.CurScheme();
    ASSERT_NE(revision.Choose(t11, scheme, true), nullptr);
    const std::function<QvFrame(const QvFrame&)> drags[] = {
        [](const QvFrame& f) { return qvtest::GizmoArrowDrag(f, 1.0); },
        [](const QvFrame& f) { return qvtest::GizmoRingTurn(f, 2, 5.0); },
        [](const QvFrame& f) { return qvtest::GizmoRingTurn(f, 0, 5.0); },
    };
    for (std::size_t d = 0; d < std::size(drags); ++d)
    {
        SCOPED_TRACE("drag " + std::to_string(d));
        QvFrame gizmo;
        ASSERT_TRUE(revision.GizmoFrame(gizmo));
        const QvFrame moved = drags[d](gizmo);
        revision.BeginDrag();
        ASSERT_TRUE(revision.DragGizmoTo(moved));
        revision.EndDrag();
        const QvMatrix& placed = revision.Selected()->m_matrix;
        EXPECT_TRUE(QvIsStoredMotion(placed)) << "the step is not a rotation";
        // The tooth stands where the gizmo was left: its centre and its turned axes.
        QvFrame after;
        ASSERT_TRUE(revision.GizmoFrame(after));
        EXPECT_LT((after.m_centre - moved.m_centre).Length(), 1e-9);
        EXPECT_NEAR(after.m_dirX.Dot(moved.m_dirX), 1.0, 1e-9);
        EXPECT_NEAR(after.m_dirY.Dot(moved.m_dirY), 1.0, 1e-9);
    }

    QvReadWriteFile writer(&opened, 0);
    ASSERT_TRUE(writer.WriteRVSScheme(stem + ".RVS", rvs, scheme));
    ASSERT_TRUE(writer.WriteOS(stem + "-sent.OS", os));
    QvModel back;
    EXPECT_EQ(QvReadWriteFile(&back, 0).ReadOS(stem + "-sent.OS"), 0) << "the case document";
    std::vector<QvScheme*> read;
    EXPECT_EQ(QvReadWriteFile(&back, 0).ReadRVS(stem + ".RVS", read, nullptr), 0) << "the plan";
    std::vector<std::unique_ptr<QvScheme>> owned(read.begin(), read.end());
    revision.Clear();
    for (const char* end : {".OS", "-sent.OS", ".RVS"})
        std::remove((stem + end).c_str());
    QvOBBTreeMgr::Instance()->Clear();
}

INSTANTIATE_TEST_SUITE_P(ReaderAccepts, RevisionFrames,
                         ::testing::Range<std::size_t>(0, qvtest::DemoFramesTheReaderAccepts().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return qvtest::DemoFramesTheReaderAccepts().at(info.param).name;
                         });

} // namespace
