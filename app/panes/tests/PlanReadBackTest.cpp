// SPDX-License-Identifier: GPL-3.0-or-later
// Every plan the editors write reads back: target design's drags and the revision's on
// the demo case, each plan written as the submissions write it (and the case document
// with it) and read back with the program's own readers; a drag past the case-as-placed
// bound stops at it; the bite entries target design composes when it opens stay
// rotations; a submission of a plan the reader would refuse names the tooth and sends
// nothing.
#include <gtest/gtest.h>

#include "app/panes/StepPaneServices.h"
#include "app/panes/TargetDesignController.h"
#include "app/panes/TargetDesignSubmit.h"
#include "core/collision/QvSchemeRevision.h"
#include "core/mesh/QvStoredPlacement.h"
#include "core/model/QvCaseBounds.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvModel.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvTreatStepList.h"
#include "app/panes/tests/DampedDrag.h"
#include "testing/DemoCase.h"
#include "testing/QtWait.h"

#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

QvMatrix Translation(const QvVector& v)
{
    QvMatrix m(4, 4);
    m.SetIdentity();
    for (int r = 0; r < 3; ++r)
        m[r][3] = v.m_coord[r];
    return m;
}

// A turn of degrees about axis through centre.
QvMatrix TurnAbout(const QvPoint& centre, const QvVector& axis, double degrees)
{
    const QvMatrix r(axis, degrees * 3.14159265359 / 180.0);
    QvMatrix m(4, 4);
    m.SetIdentity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j];
    const QvVector c(centre.m_coord[0], centre.m_coord[1], centre.m_coord[2]);
    return Translation(c) * m * Translation(c * -1.0);
}

enum class Editor { TargetDesign, Revision };
enum class Handle { Arrow, Ring };

struct Drag {
    Handle handle;
    double travel; // the pointer's: mm along an arrow, degrees around a ring
};

struct MoveRow {
    const char* name;
    Editor editor;
    int fdi; // 0: the demo's pontic
    std::vector<Drag> drags;
    bool reachesBound;
};

std::vector<Drag> Repeat(Drag drag, int times) { return std::vector<Drag>(static_cast<std::size_t>(times), drag); }

std::vector<Drag> Then(std::vector<Drag> first, const std::vector<Drag>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class PlanReadBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 300;
        ASSERT_TRUE(qvtest::BuildDemoCase(demo, options));
        ASSERT_TRUE(folder.isValid());
        ports.renderStatus = [this]() -> QvRenderStatus& { return render; };
        ports.model = [this] { return demo.model.get(); };
        ports.scheme = [this] { return demo.scheme; };
        ports.modelType = [] { return 1049; };
        ports.pick = [this](const QvGDIPoint&) -> QvObject* { return picked; };
        ports.pickHandle = [](QvAuxTransform& gizmo, const QvGDIPoint& p) {
            gizmo.m_dragHandle = p.x < 0 ? -1 : p.x;
            return p.x >= 0;
        };
        ports.dragHandle = qvtest::DampedGizmoDrag;
    }
    void TearDown() override
    {
        controller.reset();
        revision.reset();
        ResetStepPaneServices();
    }

    QvToothBase* Tooth(int fdi) const
    {
        return fdi == 0 ? static_cast<QvToothBase*>(demo.pontic) : demo.model->FindTooth(fdi);
    }

    // The plan written as 方案提交 writes it and the case document with it, each read back
    // with its reader: true when both read.
    ::testing::AssertionResult ReadsBack(const std::string& when)
    {
        QvReadWriteFile file(demo.model.get(), 0);
        const std::string plan = folder.filePath(QStringLiteral("plan.RVS")).toStdString();
        if (!file.WriteRVS(plan, QvFileVersionMgr::Instance().GetLatestVersion(kQvFileRVS), {demo.scheme}))
            return ::testing::AssertionFailure() << when << ": the plan was not written";
        std::vector<QvScheme*> read;
        const int planCode = file.ReadRVS(plan, read, nullptr);
        for (QvScheme* scheme : read)
            delete scheme;
        const std::string document = folder.filePath(QStringLiteral("case.os")).toStdString();
        if (!file.WriteOS(document, QvFileVersionMgr::Instance().GetLatestVersion(kQvFileOS)))
            return ::testing::AssertionFailure() << when << ": the case document was not written";
        QvModel fresh;
        const int documentCode = QvReadWriteFile(&fresh, 0).ReadOS(document);
        if (planCode != 0 || documentCode != 0)
            return ::testing::AssertionFailure() << when << ": the plan reads " << planCode << ", the case document "
                                                 << documentCode;
        return ::testing::AssertionSuccess();
    }

    // How far the tooth reaches past the case at its farthest step.
    double Farthest(const QvToothBase* tooth) const
    {
        QvSchemeReach reach(*demo.scheme, *demo.model);
        double far = 0.0;
        for (const QvTreatStepList* list : demo.scheme->m_stepLists)
            if (const QvTreatStep* step = list->FindStep(tooth))
                far = std::max(far, reach.Tooth(*tooth, step->m_matrix));
        return far;
    }

    // A drag through target design's controller: the press on the handle, the move,
    // the release.
    void DragInTargetDesign(const Drag& drag)
    {
        const int handle = drag.handle == Handle::Arrow ? 0 : 8;
        const int travel = static_cast<int>(drag.travel * (drag.handle == Handle::Arrow ? 5.0 : 2.5));
        controller->LButtonDown({handle, 0});
        controller->Draging({handle, travel});
        controller->LButtonUp({handle, travel});
    }

    // A drag as the revision's view makes it: the gizmo on the tooth's frame as placed,
    // moved along its X arrow or turned about its Z, and the placement that takes the
    // tooth's own frame there.
    void DragInRevision(QvToothBase* tooth, const Drag& drag)
    {
        const QvTreatStep* step = revision->Selected();
        ASSERT_NE(step, nullptr);
        QvFrame placed = *tooth->GetFrame();
        placed.m_centre = tooth->GetCenter();
        placed.Transform(step->m_matrix);
        const QvMatrix move = drag.handle == Handle::Arrow
                                  ? Translation(placed.m_dirX * drag.travel)
                                  : TurnAbout(placed.m_centre, placed.m_dirZ, drag.travel);
        revision->BeginDrag();
        (void)revision->DragTo(move * step->m_matrix);
        revision->EndDrag();
    }

    qvtest::DemoCase demo;
    QTemporaryDir folder;
    QvRenderStatus render;
    TargetDesignPorts ports;
    std::unique_ptr<TargetDesignController> controller;
    std::unique_ptr<QvSchemeRevision> revision;
    QvObject* picked = nullptr;
};

class PlanMoveTest : public PlanReadBackTest, public ::testing::WithParamInterface<MoveRow> {};

// Arrow drags of 20 mm take a tooth 120 mm along its arrow in six: far past the 60 mm
// the reader lets a plan place it beyond the case. Each drag's plan reads back, and the
// tooth stops at the bound, however far the pointer went on; turns there are taken
// while they keep it within. (Target design picks teeth alone, never a pontic.)
TEST_P(PlanMoveTest, EveryDragWritesAPlanThatReadsBackAndStopsAtTheBound)
{
    const MoveRow& row = GetParam();
    QvToothBase* tooth = Tooth(row.fdi);
    ASSERT_NE(tooth, nullptr);
    if (row.editor == Editor::TargetDesign) {
        controller = std::make_unique<TargetDesignController>(ports);
        ASSERT_TRUE(controller->Initialize());
        picked = tooth;
        controller->OnLButtonDblClk({100, 100});
        ASSERT_EQ(controller->selectedTooth(), tooth);
    } else {
        revision = std::make_unique<QvSchemeRevision>();
        ASSERT_TRUE(revision->Initialize(*QvGetSchemeMgr(*demo.model), true));
        ASSERT_NE(revision->Choose(tooth, demo.scheme, true), nullptr);
    }
    ASSERT_TRUE(ReadsBack("opened"));
    // The entry the editor moves.
    const auto edited = [&]() -> const QvTreatStep* {
        return row.editor == Editor::TargetDesign ? controller->selectedEntry() : revision->Selected();
    };
    ASSERT_NE(edited(), nullptr);
    const QvMatrix first = edited()->m_matrix;
    double reached = 0.0;
    for (std::size_t i = 0; i < row.drags.size(); ++i) {
        if (row.editor == Editor::TargetDesign)
            DragInTargetDesign(row.drags[i]);
        else
            DragInRevision(tooth, row.drags[i]);
        ASSERT_TRUE(ReadsBack("drag " + std::to_string(i + 1)));
        reached = std::max(reached, Farthest(tooth));
        EXPECT_LE(Farthest(tooth), kQvMaxPlacedReach) << "drag " << i + 1;
    }
    const QvMatrix& last = edited()->m_matrix;
    EXPECT_TRUE(row.fdi == 0 || QvIsStoredMotion(last));
    double moved = 0.0;
    for (int i = 0; i < 16; ++i)
        moved = std::max(moved, std::abs(last.m_pData[i] - first.m_pData[i]));
    EXPECT_GT(moved, 1e-3) << "the drags moved the tooth";
    if (row.reachesBound)
        EXPECT_NEAR(reached, kQvMaxPlacedReach, 1e-3) << "the tooth stops at the bound";
}

const Drag kArrow{Handle::Arrow, 20.0};
const Drag kRing{Handle::Ring, 12.0};

INSTANTIATE_TEST_SUITE_P(
    Moves, PlanMoveTest,
    ::testing::Values(MoveRow{"TargetUpperArrow", Editor::TargetDesign, 11, Repeat(kArrow, 6), true},
                      MoveRow{"TargetUpperArrowThenRing", Editor::TargetDesign, 11,
                              Then(Repeat(kArrow, 6), Repeat(kRing, 3)), true},
                      MoveRow{"TargetUpperRing", Editor::TargetDesign, 21, Repeat(kRing, 3), false},
                      MoveRow{"TargetLowerInABite", Editor::TargetDesign, 41, Repeat(kArrow, 6), true},
                      MoveRow{"RevisionUpperArrow", Editor::Revision, 11, Repeat(kArrow, 6), true},
                      MoveRow{"RevisionUpperRing", Editor::Revision, 21, Repeat(kRing, 3), false},
                      MoveRow{"RevisionLowerInABite", Editor::Revision, 41,
                              Then(Repeat(kArrow, 6), Repeat(kRing, 2)), true},
                      MoveRow{"RevisionPontic", Editor::Revision, 0, Repeat(kArrow, 6), true}),
    [](const ::testing::TestParamInfo<MoveRow>& info) { return std::string(info.param.name); });

// Bite lists and lower final steps each 0.9e-4 off a rotation read; target design's
// opening rebuilds the bite entries as jaw x final, which composes to nearly twice that,
// so what it keeps is made a rotation again: the plan sent unchanged reads back.
TEST_F(PlanReadBackTest, BiteEntriesComposedFromTwoAcceptedTurnsReadBack)
{
    const double off = 0.9e-4;
    // Column 1 leans toward column 0 by off: the cosine between them is off.
    const auto lean = [off](QvMatrix& m) {
        for (int r = 0; r < 3; ++r)
            m[r][1] += off * m[r][0];
    };
    int lists = 0, finals = 0;
    for (QvTreatStepList* list : demo.scheme->m_stepLists)
        if (list->m_bBite) {
            lean(list->m_jawMatrix);
            ++lists;
        }
    for (QvEntity* entity : demo.model->m_teeth) {
        auto* tooth = static_cast<QvTooth*>(entity);
        if (tooth->IsUpper())
            continue;
        if (QvTreatStep* final = demo.scheme->FindFinalStep(tooth)) {
            lean(final->m_matrix);
            ++finals;
        }
    }
    ASSERT_EQ(lists, 2);
    ASSERT_GE(finals, 10);
    demo.scheme->RemoveBiteSteps();
    ASSERT_TRUE(ReadsBack("crafted")) << "each placement alone is one the reader takes";

    controller = std::make_unique<TargetDesignController>(ports);
    ASSERT_TRUE(controller->Initialize());
    EXPECT_TRUE(ReadsBack("target design opened, nothing changed"));
    for (const QvTreatStepList* list : demo.scheme->m_stepLists)
        for (const QvTreatStep* step : list->m_steps)
            if (step->m_nType == kQvStepBite && step->m_pTooth->GetType() == kQvTypeTooth)
                ASSERT_TRUE(QvIsStoredMotion(step->m_matrix)) << "bite entry at step " << step->m_nStep;
}

struct SubmitRow {
    const char* name;
    int fdi;
    bool pastBound; // else a step that is no turn
    const char* told;
};

class PlanSubmitTest : public PlanReadBackTest, public ::testing::WithParamInterface<SubmitRow> {};

// A plan made by hand that the reader would refuse: 方案提交 writes it, reads it back,
// sends nothing and tells the doctor which tooth.
TEST_P(PlanSubmitTest, APlanThatWouldNotReadBackIsNotSentAndNamesTheTooth)
{
    const SubmitRow& row = GetParam();
    StepPanes().model = [this] { return demo.model.get(); };
    StepPanes().scheme = [this] { return demo.scheme; };
    controller = std::make_unique<TargetDesignController>(ports);
    ASSERT_TRUE(controller->Initialize());
    QvTreatStep* entry = demo.scheme->FindStep(controller->targetStep(), Tooth(row.fdi));
    ASSERT_NE(entry, nullptr);
    if (row.pastBound) {
        entry->m_matrix = Translation(QvVector(0, 0, 150)) * entry->m_matrix;
    } else {
        for (int r = 0; r < 3; ++r)
            entry->m_matrix[r][0] *= 1.5;
    }

    int uploads = 0;
    QStringList errors;
    TargetSubmitPorts submit = TargetDesignSubmit::ApplicationPorts();
    submit.canSubmit = [](const QString&, const RVCancelFlag&) { return true; };
    submit.plans = [](const QString&, const RVCancelFlag&) -> std::optional<QList<RVPlanModel>> {
        RVPlanModel plan;
        plan.planId = QStringLiteral("120");
        return QList<RVPlanModel>{plan};
    };
    submit.ask = [](const QString&) { return true; };
    submit.message = [](const QString&) {};
    submit.error = [&errors](const QString& text) { errors << text; };
    submit.upload = [&uploads](const QString&, const QJsonObject&, const QByteArray&, const RVCancelFlag&,
                               std::function<void(const QJsonValue&)>, std::function<void(const QString&)> failure) {
        ++uploads;
        QTimer::singleShot(0, [failure] { failure(QStringLiteral("kept by the test")); });
    };
    submit.tempFolder = [this] { return folder.path(); };
    TargetDesignSubmit submission(submit);
    TargetSubmitCase info;
    info.caseId = 7005;
    info.caseNo = QStringLiteral("RV2024-0005");
    info.schemeName = QStringLiteral("default");
    ASSERT_TRUE(submission.submitAction(info));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !submission.busy(); }));
    EXPECT_EQ(uploads, 0);
    EXPECT_EQ(errors, QStringList{QString::fromUtf8(row.told)});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlanSubmitTest,
    ::testing::Values(SubmitRow{"PastTheBound", 11, true, "牙位11移动超出范围，方案未提交"},
                      SubmitRow{"NoTurn", 31, false, "牙位31的位置数据异常，方案未提交"}),
    [](const ::testing::TestParamInfo<SubmitRow>& info) { return std::string(info.param.name); });

} // namespace
