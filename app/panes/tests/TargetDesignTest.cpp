// SPDX-License-Identifier: GPL-3.0-or-later
// The target-design controller on the demo case (30 steps: upper final 26, lower final
// 24, bite lists 25 and 26, over-correction 27 to 29, pontic 25): opening and closing
// orders, scheme preparation, drags, release, undo, extraction and restoration, the
// pontic after closing.
#include <gtest/gtest.h>

#include "app/design/RVDesignBarPorts.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/RVStepMoveDataGrid.h"
#include "app/panes/TargetDesignController.h"
#include "app/panes/StepPaneServices.h"
#include "app/panes/TargetDesignPane.h"
#include "app/platform/Folders.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "testing/QtScreens.h"
#include "core/collision/QvCollisionDetectMgr.h"
#include "core/design/QvAttachStepList.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvGum.h"
#include "core/model/QvHingeAxis.h"
#include "core/model/QvJawBone.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothMotionFrame.h"
#include "core/model/QvVirtualTooth.h"
#include "core/mesh/QvStoredPlacement.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/geometry/QvPlane.h"
#include "core/base/QvText.h"
#include "core/measure/QvToothMovement.h"
#include "core/scheme/QvAutoAdjustPontic.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStepList.h"
#include "app/panes/tests/DampedDrag.h"
#include "testing/DemoCase.h"
#include "testing/DemoFrames.h"
#include "testing/QtWait.h"
#include "testing/SchemeStepView.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

QvMatrix Translation(double x, double y, double z)
{
    QvMatrix m(4, 4);
    m.SetIdentity();
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
    return m;
}

double MaxDiff(const QvMatrix& a, const QvMatrix& b)
{
    double d = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            d = std::max(d, std::abs(a[i][j] - b[i][j]));
    return d;
}

struct Bar : RVStepBarPort {
    QWidget w;
    std::vector<std::string> calls;
    QWidget* widget() override { return &w; }
    void setUpStep(const QString&) override {}
    void setDownStep(const QString&) override {}
    void setUpExceedStep(const QString&) override {}
    void setDownExceedStep(const QString&) override {}
    void createAuxPane() override {}
    void SetTargetStep(bool) override {}
    bool didSelectStep(int step, bool play) override
    {
        calls.push_back("select " + std::to_string(step) + (play ? " play" : ""));
        return true;
    }
    void disableStepBar() override { calls.push_back("disable"); }
    void switchStepBegin(bool first) override { calls.push_back(first ? "begin first" : "begin last"); }
};

class TargetDesignTest : public ::testing::Test {
protected:
    // Coarse crowns; the gum builder needs finer ones at the last steps.
    virtual int Faces() const { return 300; }
    void SetUp() override
    {
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = Faces();
        ASSERT_TRUE(qvtest::BuildDemoCase(demo, options));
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
        ports.setEntityMatrix = [this](QvEntity* e, const QvMatrix& m) { placed[e] = m; };
        ports.switchStep = [this](int step, QvScheme*) { log.push_back("switch " + std::to_string(step)); };
        ports.setStepLocked = [this](bool on) { log.push_back(on ? "lock" : "unlock"); };
        ports.stepBar = [this]() -> RVStepBarPort* { return &bar; };
        ports.showCollision = [this](int step) { log.push_back("collision " + std::to_string(step)); };
        ports.moveTableShowing = [this] { return tableShown; };
        ports.moveTableTooth = [this](int fdi) { tableTeeth.push_back(fdi); };
    }
    void TearDown() override
    {
        controller.reset();
    }

    TargetDesignController& Open()
    {
        controller = std::make_unique<TargetDesignController>(ports);
        EXPECT_TRUE(controller->Initialize());
        return *controller;
    }
    QvTooth* Tooth(int fdi) { return demo.model->FindTooth(fdi); }
    void Select(int fdi)
    {
        picked = Tooth(fdi);
        controller->OnLButtonDblClk({100, 100});
    }
    // A press on handle, a drag by travel (mm or degrees of pointer motion), the release.
    void Drag(int handle, double travel)
    {
        controller->LButtonDown({handle, 0});
        controller->Draging({handle, int(travel)});
        controller->LButtonUp({handle, int(travel)});
    }
    QvPoint CentreAt(const QvToothBase& tooth, const QvTreatStep& step) { return *step.GetMatrix() * tooth.GetCenter(); }

    qvtest::DemoCase demo;
    // The controller's own render state: the pick mask and the gizmo land here.
    QvRenderStatus render;
    TargetDesignPorts ports;
    std::unique_ptr<TargetDesignController> controller;
    QvObject* picked = nullptr;
    std::map<QvEntity*, QvMatrix> placed;
    std::vector<std::string> log;
    Bar bar;
    bool tableShown = false;
    std::vector<int> tableTeeth;
};

TEST_F(TargetDesignTest, OpeningAndClosingTakeTheStepsOverAndHandThemBack)
{
    render.m_pickMask = 0x55;
    TargetDesignController& c = Open();
    const int last = demo.scheme->GetStepCount() - 1;
    EXPECT_EQ(c.targetStep(), last);
    EXPECT_EQ(render.m_pickMask, 128u);
    ASSERT_NE(c.gizmo(), nullptr);
    EXPECT_EQ(c.gizmo()->m_handleScale, 8.0);
    EXPECT_TRUE(render.GetAuxRender()->GetObjects().count(c.gizmo()));
    EXPECT_EQ(log, (std::vector<std::string>{"switch " + std::to_string(last), "lock"}));
    EXPECT_EQ(bar.calls, (std::vector<std::string>{"select " + std::to_string(last), "disable"}));
    // The pontic's tooth is the one extracted tooth: one button.
    EXPECT_EQ(c.extractedFdis(), std::vector<int>{demo.extractedFdi});
    // Before any selection the table reads zero movement on the right side.
    EXPECT_EQ(c.table().values[0], "0.00mm");
    EXPECT_EQ(c.table().Height(), 150.0);

    log.clear();
    bar.calls.clear();
    c.Clear();
    EXPECT_EQ(render.m_pickMask, 0x55u);
    EXPECT_EQ(c.gizmo(), nullptr);
    EXPECT_TRUE(render.GetAuxRender()->GetObjects().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"unlock", "switch 0"}));
    EXPECT_EQ(bar.calls, (std::vector<std::string>{"begin first"}));
    c.Clear(); // once
    EXPECT_EQ(bar.calls.size(), 1u);
}

TEST_F(TargetDesignTest, PreparationGivesAFinalStepAndGrowsListsAndGumsFromTheLastStep)
{
    QvScheme& scheme = *demo.scheme;
    QvTooth* tooth = Tooth(11);
    // Tooth 11 loses its final step: its last entry is then the over-correction end.
    ASSERT_TRUE(scheme.SetStepType(demo.finalStep, tooth, kQvStepMoving));
    const int before = scheme.GetStepCount();
    QvCollisionDetectMgr& mgr = Collisions(scheme);
    if (mgr.GetCandidates().empty())
        mgr.BuildCandidates();
    ASSERT_EQ(int(mgr.GetCandidates().size()), before);
    const std::size_t lastListSize = mgr.GetCandidates().back().size();

    TargetDesignCheckScheme(scheme, 1049);
    // The new final step follows the last entry; the over-correction steps line up behind it.
    const int after = scheme.GetStepCount();
    ASSERT_GT(after, before);
    const QvTreatStep* finalStep = scheme.FindFinalStep(tooth);
    ASSERT_NE(finalStep, nullptr);
    EXPECT_EQ(finalStep->GetStep(), before);
    EXPECT_TRUE(finalStep->GetMatrix()->IsIdentity());
    ASSERT_EQ(int(mgr.GetCandidates().size()), after);
    for (int s = before; s < after; ++s) {
        EXPECT_EQ(mgr.GetCandidates()[std::size_t(s)].size(), lastListSize);
        for (const Candidate& candidate : mgr.GetCandidates()[std::size_t(s)])
            EXPECT_EQ(candidate.m_nStep, s);
    }
    EXPECT_EQ(int(scheme.GetGumMgr().GetEntries().size()), after);

    // Without any list the lists are built, not copied from nowhere.
    mgr.Clear();
    TargetDesignCheckScheme(scheme, 1049);
    ASSERT_EQ(int(mgr.GetCandidates().size()), scheme.GetStepCount());
    EXPECT_FALSE(mgr.GetCandidates().front().empty());
}

TEST_F(TargetDesignTest, DragsFollowTheGizmoAndUndoReturnsToTheFirstSelection)
{
    TargetDesignController& c = Open();
    Select(11);
    QvTreatStep* entry = c.selectedEntry();
    ASSERT_NE(entry, nullptr);
    const QvMatrix first = *entry->GetMatrix();
    const QvPoint start = CentreAt(*Tooth(11), *entry);
    const QvVector axis = c.gizmo()->m_curFrame.m_dirX;
    EXPECT_TRUE(Tooth(11)->m_state & kQvStateSelected);
    EXPECT_TRUE(c.gizmo()->m_state & kQvStateShown);

    // 10 mm of arrow travel move the tooth 2 mm along the arrow.
    Drag(0, 10);
    const QvVector moved = CentreAt(*Tooth(11), *entry) - start;
    EXPECT_NEAR(moved.Dot(axis), 2.0, 1e-9);
    EXPECT_NEAR((moved - axis * 2.0).Length(), 0.0, 1e-9);
    EXPECT_LT(MaxDiff(placed[Tooth(11)], *entry->GetMatrix()), 1e-12);

    // 10 degrees of ring sweep turn it 4 degrees about the gizmo's Z axis.
    const QvFrame before = c.gizmo()->m_curFrame;
    Drag(8, 10);
    QvFrame after = c.gizmo()->m_curFrame;
    const double turned = std::acos(std::clamp(before.m_dirX.Dot(after.m_dirX), -1.0, 1.0)) * 180.0 / 3.14159265359;
    EXPECT_NEAR(turned, 4.0, 1e-6);
    QvFrame placedFrame = *Tooth(11)->GetFrame();
    placedFrame.Transform(*entry->GetMatrix());
    EXPECT_NEAR(placedFrame.m_dirX.Dot(after.m_dirX), 1.0, 1e-9);

    // Re-selection keeps the first reference; undo goes back to it.
    Select(21);
    Select(11);
    Drag(0, 5);
    c.undoAction();
    EXPECT_LT(MaxDiff(*c.selectedEntry()->GetMatrix(), first), 1e-12);
    c.undoAction();
    EXPECT_LT(MaxDiff(*c.selectedEntry()->GetMatrix(), first), 1e-12);
    EXPECT_EQ(c.backups().size(), 2u);
}

class TargetDesignGumTest : public TargetDesignTest {
protected:
    int Faces() const override { return 1000; }
};

TEST_F(TargetDesignGumTest, ReleaseRebuildsOnlyTheDraggedJawsGumAndTellsTheMovementTable)
{
    TargetDesignController& c = Open();
    QvGumMgr& gums = demo.scheme->GetGumMgr();
    QvGum* upper = gums.FindGum(c.targetStep(), true);
    ASSERT_TRUE(upper);
    // The demo's lower gums of the last steps cannot be built: a lower drag must leave
    // the upper gum alone, an upper drag rebuild it.
    upper->m_bModified = false;
    Select(31);
    Drag(0, 10);
    EXPECT_FALSE(upper->m_bModified);
    tableShown = true;
    Select(11);
    Drag(0, 10);
    EXPECT_TRUE(upper->m_bModified);
    EXPECT_EQ(tableTeeth, std::vector<int>{11});
    EXPECT_EQ(log.back(), "collision " + std::to_string(c.targetStep()));
    // A press beside every handle grabs nothing: drags and the release change nothing.
    const QvMatrix held = *c.selectedEntry()->GetMatrix();
    c.LButtonDown({-1, 0});
    c.Draging({-1, 40});
    c.LButtonUp({-1, 40});
    EXPECT_EQ(MaxDiff(*c.selectedEntry()->GetMatrix(), held), 0.0);
    EXPECT_EQ(tableTeeth.size(), 1u);
}

TEST_F(TargetDesignTest, LowerToothOnABiteEntryCarriesItsEditDownToTheFinalStep)
{
    TargetDesignController& c = Open();
    Select(31);
    QvTreatStep* entry = c.selectedEntry();
    ASSERT_NE(entry, nullptr);
    const int bite = entry->GetStep();
    ASSERT_EQ(bite, demo.lowerFinalStep + 2);
    Drag(0, 10);
    const QvMatrix m = *entry->GetMatrix();
    QvScheme& scheme = *demo.scheme;
    const QvTreatStep* one = scheme.GetTreatStep(bite - 1, Tooth(31));
    const QvTreatStep* two = scheme.GetTreatStep(bite - 2, Tooth(31));
    ASSERT_TRUE(one && two);
    EXPECT_LT(MaxDiff(*one->GetMatrix(), Translation(0, -0.5, 0) * m), 1e-9);
    EXPECT_LT(MaxDiff(*two->GetMatrix(), Translation(0, -1.0, 0) * m), 1e-9);
    // Bite steps built again keep the edit.
    scheme.RemoveBiteSteps();
    scheme.AddBiteSteps();
    EXPECT_LT(MaxDiff(*scheme.FindStep(bite, Tooth(31))->GetMatrix(), m), 1e-9);
}

// An edit on a tooth's own (not a bite) entry at the target step stays there: the
// release writes no other entry of the tooth.
TEST_F(TargetDesignTest, ReleaseOnAnOwnEntryLeavesTheToothsOtherEntries)
{
    TargetDesignController& c = Open();
    QvScheme& scheme = *demo.scheme;
    for (const int fdi : {11, 31}) {
        QvTooth* tooth = Tooth(fdi);
        // Tooth 31's entry at the target step made its own (a final entry there).
        if (fdi == 31) {
            QvTreatStep* at = scheme.FindStep(c.targetStep(), tooth);
            ASSERT_NE(at, nullptr);
            at->SetType(kQvStepFinal);
        }
        std::vector<QvTreatStep*> steps;
        scheme.GetToothSteps(tooth, steps);
        std::vector<QvMatrix> before;
        for (const QvTreatStep* step : steps)
            before.push_back(*step->GetMatrix());
        Select(fdi);
        QvTreatStep* entry = c.selectedEntry();
        ASSERT_NE(entry, nullptr);
        Drag(0, 10);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i] != entry) {
                EXPECT_EQ(MaxDiff(*steps[i]->GetMatrix(), before[i]), 0.0) << fdi << " step " << steps[i]->GetStep();
            }
        }
    }
}

TEST_F(TargetDesignTest, ExtractionAndRestoration)
{
    TargetDesignController& c = Open();
    QvScheme& scheme = *demo.scheme;
    Select(12);
    const QvMatrix found = c.backups().at(Tooth(12));
    Drag(0, 10);
    const std::string moved = qvtest::ToothEntries(scheme, Tooth(12));
    // The step-movement window's column of the extracted tooth is recomputed; after it
    // nothing is chosen, and an undo asks the window for nothing.
    tableShown = true;
    tableTeeth.clear();
    ASSERT_TRUE(c.OnBtnClickExtract());
    EXPECT_EQ(tableTeeth, std::vector<int>{12});
    c.undoAction();
    EXPECT_EQ(tableTeeth, std::vector<int>{12});
    QvTooth* tooth = Tooth(12);
    EXPECT_TRUE(scheme.IsExtracted(tooth));
    EXPECT_FALSE(tooth->m_state & kQvStateShown);
    EXPECT_EQ(c.selectedEntry(), nullptr);
    EXPECT_EQ(scheme.GetInitialStep(tooth), nullptr);
    EXPECT_FALSE(c.backups().count(tooth));
    EXPECT_TRUE(c.extracted());
    EXPECT_EQ(c.extractedFdis(), (std::vector<int>{demo.extractedFdi, 12}));
    for (const auto& list : Collisions(scheme).GetCandidates())
        for (const Candidate& candidate : list)
            EXPECT_FALSE(candidate.HasTooth(tooth));

    // Extracted in this session: back as it stood, moved, with the placement an undo
    // returns to.
    ASSERT_TRUE(c.OnBtnClickFDI(12));
    EXPECT_FALSE(scheme.IsExtracted(tooth));
    EXPECT_TRUE(tooth->m_state & kQvStateShown);
    EXPECT_EQ(qvtest::ToothEntries(scheme, tooth), moved);
    EXPECT_EQ(c.extractedFdis(), std::vector<int>{demo.extractedFdi});
    EXPECT_FALSE(c.OnBtnClickFDI(12)) << "no longer extracted";
    EXPECT_EQ(qvtest::ToothEntries(scheme, tooth), moved);
    EXPECT_FALSE(c.OnBtnClickFDI(99));
    Select(12);
    c.undoAction();
    EXPECT_LT(MaxDiff(c.selectedEntry()->GetJawRelativeMatrix(), found), 1e-12) << "撤销";

    // Extracted by the plan: at its initial placement from step 1 on.
    QvTooth* planned = Tooth(demo.extractedFdi);
    ASSERT_TRUE(c.OnBtnClickFDI(demo.extractedFdi));
    std::vector<QvTreatStep*> steps;
    scheme.GetToothSteps(planned, steps);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]->GetStep(), 0);
    EXPECT_EQ(steps[0]->GetType(), kQvStepInitial);
    EXPECT_EQ(steps[1]->GetStep(), 1);
    EXPECT_EQ(steps[1]->GetType(), kQvStepFinal);
    EXPECT_TRUE(scheme.FindStep(c.targetStep(), planned)->GetMatrix()->IsIdentity());
    EXPECT_TRUE(c.extractedFdis().empty());
}

// What belongs to an extracted tooth leaves the screen with it and comes back with it:
// its IPR mark (the overlay drawn again by the view's own code), the pane's movement
// values and its column of the step-movement window (the window's own grid).
TEST_F(TargetDesignTest, AnExtractedToothTakesItsMarksAndValuesAlongAndBringsThemBack)
{
    QvScheme& scheme = *demo.scheme;
    ASSERT_NE(scheme.m_pClinicalInfo, nullptr);
    QvCacheStuff overlay;
    overlay.m_pModel = demo.model.get();
    overlay.m_pScheme = &scheme;
    ports.showIPR = [&](int step) { overlay.ShowIPR(scheme.m_pClinicalInfo->GetIprMap(), step, QvColor(0, 255, 255)); };
    RVStepMoveDataGrid window;
    tableShown = true;
    ports.moveTableTooth = [&](int fdi) { (void)window.updateToothGridDataWithFdi(fdi, demo.model.get(), &scheme); };
    const auto marked = [&](int a, int b) {
        return std::any_of(overlay.m_iprMarks.begin(), overlay.m_iprMarks.end(),
                           [&](const QvIprMark& m) { return m.m_fdi == QvCacheStuff::IprKey(a, b); });
    };
    const auto column = [&](int fdi) {
        const auto& teeth = window.shownTeeth();
        const int col = int(std::find(teeth.begin(), teeth.end(), fdi) - teeth.begin()) + 1;
        QStringList texts;
        for (int row = 1; row <= 6; ++row)
            texts << window.text(row, col);
        return texts.join(QStringLiteral(" | ")).toStdString();
    };
    const std::string unknown = "-- | -- | -- | -- | -- | --";

    TargetDesignController& c = Open();
    // What the view drew at the target step before anything was chosen.
    window.initGrid(demo.model.get(), &scheme);
    window.switchStep(c.targetStep(), demo.model.get(), &scheme);
    ports.showIPR(c.targetStep());
    ASSERT_TRUE(marked(11, 21));
    ASSERT_TRUE(marked(12, 13));
    Select(11);
    Drag(0, 10);
    const QvTargetMovementTable none = QvTargetMovementTexts(QvVector(0, 0, 0), QvVector(0, 0, 0), 0);
    ASSERT_NE(c.table().values, none.values) << "the drag moved tooth 11";
    ASSERT_NE(column(11), unknown);

    ASSERT_TRUE(c.OnBtnClickExtract());
    EXPECT_EQ(c.table().values, none.values) << "the pane still shows the extracted tooth's movement";
    EXPECT_EQ(c.table().labels, none.labels);
    EXPECT_FALSE(marked(11, 21)) << "the IPR mark of the extracted tooth stays";
    EXPECT_TRUE(marked(12, 13));
    EXPECT_EQ(column(11), unknown) << "the movement window still shows the extracted tooth's column";

    ASSERT_TRUE(c.OnBtnClickFDI(11));
    EXPECT_TRUE(marked(11, 21)) << "the restored tooth's IPR mark did not come back";
    EXPECT_TRUE(marked(12, 13));
    QvToothMovement restored;
    ASSERT_TRUE(QvToothMovementAtStep(scheme, *Tooth(11), c.targetStep(), 0, restored));
    QStringList expected;
    for (const std::string& text : QvMovementTexts(11, restored))
        expected << QString::fromStdString(Utf8FromGb18030(text));
    EXPECT_EQ(column(11), expected.join(QStringLiteral(" | ")).toStdString()) << "the restored tooth's column did not come back";
    overlay.HideIPR();
}

// Taking hinge turns back: the pending part, then the last stacked state; the lower jaw
// bone and the lower teeth are placed in the active view alone.
TEST_F(TargetDesignTest, HingeRecoveriesTurnTheLowerJawInTheActiveView)
{
    QvViewDrawInfo active;
    ports.activeDrawInfo = [&active] { return &active; };
    ports.updateAttachment = [this] { log.push_back("attachment"); };
    TargetDesignController& c = Open();
    QvScheme& scheme = *demo.scheme;
    const QvHingeAxis* axis = demo.model->GetHingeAxis();
    ASSERT_NE(axis, nullptr);
    QvJawBone* bone = demo.model->GetJawBone(false);
    ASSERT_NE(bone, nullptr);
    const QvMatrix before = getCurrenJawTransform(scheme);
    const auto differ = [](const QvMatrix& a, const QvMatrix& b) {
        double d = 0;
        for (int i = 0; i < 16; ++i)
            d = std::max(d, std::abs(a.m_pData[i] - b.m_pData[i]));
        return d;
    };

    EXPECT_FALSE(c.recoverHingeMovement()) << "nothing pending";
    EXPECT_FALSE(c.recoverTeethBiteParams()) << "nothing stacked";
    EXPECT_EQ(active.FindEntityMatrix(bone, false), nullptr);

    QvHingeState& state = c.hinge();
    HingeMovementParam_s& hinge = state.m_hingeMovementParams;
    state.m_bRecoverHingeMovement = true;
    hinge.m_curTime = 3;
    hinge.m_maxAngle = 10;
    hinge.m_movementTimes = 5;
    hinge.m_curAngle = 0;
    const QvMatrix turn = CalcRotateMatrixWithDegree(scheme, axis, -6.0);
    log.clear();
    ASSERT_TRUE(c.recoverHingeMovement());
    EXPECT_DOUBLE_EQ(hinge.m_curAngle, -6.0);
    EXPECT_FALSE(state.m_bRecoverHingeMovement);
    EXPECT_EQ(hinge.m_curTime, 0);
    const QvViewDrawInfo::Entry* placed = active.FindEntityMatrix(bone, false);
    ASSERT_NE(placed, nullptr);
    EXPECT_LT(differ(placed->second, turn), 1e-9);
    EXPECT_LT(differ(getCurrenJawTransform(scheme), turn * before), 1e-9);
    const QvTreatStep* lower = scheme.FindStep(c.targetStep(), Tooth(31));
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(active.FindEntityMatrix(Tooth(31), false), nullptr);
    EXPECT_LT(differ(active.FindEntityMatrix(Tooth(31), false)->second, *lower->GetMatrix()), 1e-9);
    EXPECT_EQ(active.FindEntityMatrix(Tooth(11), false), nullptr) << "the upper jaw stays";
    EXPECT_EQ(log, (std::vector<std::string>{"attachment", "collision " + std::to_string(c.targetStep())}));

    // The state stacked before the turn comes back and so does the jaw.
    HingeMovementParam_s stacked;
    stacked.m_maxAngle = 10;
    state.m_bakHingeMovement.push_back(stacked);
    state.m_bBakBiteStepState = true;
    ASSERT_TRUE(c.recoverTeethBiteParams());
    EXPECT_TRUE(state.m_bakHingeMovement.empty());
    EXPECT_DOUBLE_EQ(hinge.m_curAngle, 0.0);
    EXPECT_LT(differ(getCurrenJawTransform(scheme), before), 1e-9);
    QvMatrix identity(4, 4);
    identity.SetIdentity();
    EXPECT_LT(differ(active.FindEntityMatrix(bone, false)->second, identity), 1e-9);

    bone->SetVisible(false);
    c.onChkClickedShowJawBoneOriginPos();
    EXPECT_NE(bone->m_state & kQvStateShown, 0u);
}

TEST_F(TargetDesignTest, ExtractionNeedsThreeTeethLeftInTheJaw)
{
    TargetDesignController& c = Open();
    QvScheme& scheme = *demo.scheme;
    // All lower teeth but 31, 32 and 41 extracted in the scheme.
    for (QvEntity* e : demo.model->m_teeth) {
        auto* t = static_cast<QvTooth*>(e);
        if (!t->IsUpper() && t->GetPositionFdi() != 31 && t->GetPositionFdi() != 32 && t->GetPositionFdi() != 41)
            scheme.SetExtracted(t, true);
    }
    EXPECT_TRUE(c.allowExtractTooth(Tooth(31)));
    scheme.SetExtracted(Tooth(41), true);
    EXPECT_FALSE(c.allowExtractTooth(Tooth(31)));
    Select(31);
    ASSERT_NE(c.selectedEntry(), nullptr);
    EXPECT_FALSE(c.OnBtnClickExtract());
    EXPECT_FALSE(scheme.IsExtracted(Tooth(31)));
    EXPECT_NE(c.selectedEntry(), nullptr);
    EXPECT_FALSE(c.extracted());
}

TEST_F(TargetDesignTest, ClosingAfterMovingAPonticsNeighbourLeavesTheRePonticValid)
{
    TargetDesignController& c = Open();
    QvScheme& scheme = *demo.scheme;
    QvToothBase* pontic = demo.pontic;
    ASSERT_NE(pontic, nullptr);
    const int steps = scheme.GetStepCount();
    std::vector<QvToothBase*> triple(3, nullptr);
    double came[2] = {0.0, 0.0};
    scheme.FindVirtualToothNeighbours(pontic, triple, came);
    ASSERT_TRUE(triple[0] && triple[2]);
    ASSERT_TRUE(triple[0] == Tooth(24) || triple[2] == Tooth(24));
    Select(24);
    Drag(0, 10);
    c.Clear();
    EXPECT_EQ(scheme.GetStepCount(), steps);
    const QvTreatStep* initial = scheme.GetInitialStep(pontic);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->GetStep(), 0);
    const QvTreatStep* finalStep = scheme.FindFinalStep(pontic);
    ASSERT_NE(finalStep, nullptr);
    std::vector<QvTreatStep*> own;
    scheme.GetToothSteps(pontic, own);
    for (const QvTreatStep* step : own)
        EXPECT_TRUE(step->HasMatrix()) << step->GetStep();
    // At the jaw's last step it followed 24 and kept its height and lateral offsets
    // from its neighbours' midpoint.
    const int last = scheme.GetJawLastStep(pontic->IsUpper());
    const auto relative = [&](const QvToothBase* tooth) {
        const QvTreatStep* step = scheme.FindStep(last, tooth);
        EXPECT_NE(step, nullptr);
        return step ? step->GetJawRelativeMatrix() : QvMatrix();
    };
    QvFrame f1 = *pontic->GetFrame();
    f1.Transform(QvOwnPlacement(pontic));
    f1.Transform(relative(pontic));
    const QvMatrix m0 = relative(triple[0]), m2 = relative(triple[2]);
    const QvFrame f0 = QvPonticNeighbourFrame(*triple[0], &m0);
    const QvFrame f2 = QvPonticNeighbourFrame(*triple[2], &m2);
    const QvPonticAxes axes = QvPonticArchAxes(f1, &f0, &f2);
    const QvPoint mid((f0.m_centre[0] + f2.m_centre[0]) / 2, (f0.m_centre[1] + f2.m_centre[1]) / 2,
                      (f0.m_centre[2] + f2.m_centre[2]) / 2);
    EXPECT_NEAR(QvPlane(mid, axes.z).Distance(f1.m_centre, true), came[0], 1e-6);
    EXPECT_NEAR(QvPlane(mid, axes.y).Distance(f1.m_centre, true), came[1], 1e-6);
    // Gums of every step rebuilt, none lost.
    EXPECT_EQ(int(scheme.GetGumMgr().GetEntries().size()), steps);
}

// A lower tooth's entry at the target step is a bite entry, and every step added to the
// scheme builds the bite entries anew: restoring a tooth adds two, closing re-steps the
// pontic whose neighbour moved. The chosen tooth must come through each, with drags
// and undo landing on its entry of the moment (the sanitizers catch an old one).
enum class Act { Choose24, Choose31, Restore, Drag, Undo, Close };
struct LowerChoiceRow {
    const char* name;
    std::vector<Act> acts;
};

class TargetDesignLowerChoiceTest : public TargetDesignTest, public ::testing::WithParamInterface<LowerChoiceRow> {
};

TEST_P(TargetDesignLowerChoiceTest, TheChosenToothComesThroughStepsAddedToTheScheme)
{
    TargetDesignController& c = Open();
    QvScheme& scheme = *demo.scheme;
    QvTooth* t31 = Tooth(31);
    for (const Act act : GetParam().acts) {
        switch (act) {
        case Act::Choose24:
        case Act::Choose31:
            Select(act == Act::Choose24 ? 24 : 31);
            ASSERT_NE(c.selectedEntry(), nullptr);
            break;
        case Act::Restore: {
            ASSERT_EQ(c.selectedTooth(), t31);
            ASSERT_EQ(c.selectedEntry()->GetType(), kQvStepBite) << "the case this is about";
            const int step = c.selectedEntry()->GetStep();
            ASSERT_TRUE(c.OnBtnClickFDI(demo.extractedFdi));
            EXPECT_FALSE(scheme.IsExtracted(Tooth(demo.extractedFdi)));
            const QvTreatStep* entry = c.selectedEntry();
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->GetTooth(), t31);
            EXPECT_EQ(entry->GetStep(), step);
            EXPECT_EQ(entry->GetType(), kQvStepBite);
            EXPECT_TRUE(t31->m_state & kQvStateSelected);
            break;
        }
        case Act::Drag: {
            QvToothBase* tooth = c.selectedTooth();
            const QvPoint start = CentreAt(*tooth, *c.selectedEntry());
            Drag(0, 10);
            const QvTreatStep* entry = c.selectedEntry();
            ASSERT_NE(entry, nullptr);
            EXPECT_NEAR((CentreAt(*tooth, *entry) - start).Length(), 2.0, 1e-9);
            EXPECT_LT(MaxDiff(placed[tooth], *entry->GetMatrix()), 1e-12) << "the views show the entry";
            break;
        }
        case Act::Undo:
            c.undoAction();
            ASSERT_NE(c.selectedEntry(), nullptr);
            EXPECT_LT(MaxDiff(c.selectedEntry()->GetJawRelativeMatrix(), c.backups().at(t31)), 1e-12);
            break;
        case Act::Close: {
            ASSERT_EQ(c.selectedTooth(), t31);
            c.Clear();
            EXPECT_FALSE(c.IsOpen());
            EXPECT_EQ(c.selectedEntry(), nullptr);
            EXPECT_FALSE(t31->m_state & kQvStateSelected);
            std::vector<QvTreatStep*> own;
            scheme.GetToothSteps(demo.pontic, own);
            ASSERT_FALSE(own.empty());
            for (const QvTreatStep* step : own)
                EXPECT_TRUE(step->HasMatrix()) << step->GetStep();
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TargetDesignLowerChoiceTest,
    ::testing::Values(LowerChoiceRow{"Restore", {Act::Choose31, Act::Restore}},
                      LowerChoiceRow{"RestoreThenDragAndUndo", {Act::Choose31, Act::Restore, Act::Drag, Act::Undo}},
                      LowerChoiceRow{"CloseAfterAPonticsNeighbourMoved",
                                     {Act::Choose24, Act::Drag, Act::Choose31, Act::Close}}),
    [](const ::testing::TestParamInfo<LowerChoiceRow>& info) { return std::string(info.param.name); });

TEST_F(TargetDesignTest, ClosingWithoutASelectionRebuildsNoGum)
{
    TargetDesignController& c = Open();
    // Every gum whole and unmarked: a rebuilt one would come back packed, and marked
    // once asked for.
    QvGumMgr& gums = demo.scheme->GetGumMgr();
    std::vector<QvGum*> before;
    for (const QvGumEntry& e : gums.GetEntries())
        for (const bool upper : {true, false})
            if (QvGum* gum = gums.FindGum(e.m_nStep, upper)) {
                gum->m_bModified = false;
                before.push_back(gum);
            }
    ASSERT_FALSE(before.empty());
    c.Clear();
    std::vector<QvGum*> after;
    for (const QvGumEntry& e : gums.GetEntries())
        for (const bool upper : {true, false})
            if (QvGum* gum = gums.FindGum(e.m_nStep, upper)) {
                EXPECT_FALSE(gum->m_bModified);
                after.push_back(gum);
            }
    EXPECT_EQ(after, before);
}

TEST_F(TargetDesignTest, PaneNineLaysOutItsButtonsAndDrawsTheMovementTable)
{
    RegisterDesignPanes();
    {
        std::unique_ptr<QvPane> made(QvPane::CreatePaneWithID(9));
        EXPECT_NE(qobject_cast<TargetDesignPane*>(made.get()), nullptr);
    }
    QvPane::UnregisterAllPaneClasses();

    platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
    TargetDesignPane pane(ports, TargetSubmitPorts{});
    pane.resize(320, 420);
    auto info = std::make_shared<RVCaseInfo>();
    info->caseId = 7004;
    pane.setCaseInfo(info);
    ASSERT_TRUE(pane.Initialize());
    EXPECT_EQ(pane.undoButton()->geometry(), QRect(264, 10, 45, 45));
    EXPECT_EQ(pane.extractToothButton()->geometry(), QRect(208, 10, 45, 45));
    EXPECT_EQ(pane.submitBtn()->geometry(), QRect(15, 20, 80, 30));
    // The half-point grey edge of the other text buttons.
    EXPECT_EQ(pane.submitBtn()->borderColor(), QColor(128, 128, 128));
    EXPECT_EQ(pane.submitBtn()->borderWidth(), 0.5);
    ASSERT_EQ(pane.fdiButtonArray().size(), 1);
    EXPECT_EQ(pane.fdiButtonArray()[0]->geometry(), QRect(10, 115, 30, 30));
    EXPECT_EQ(pane.fdiButtonArray()[0]->text(), QString::number(demo.extractedFdi));
    // Resizing keeps the image buttons at the right edge.
    pane.OnSizeCallback(QRect(0, 0, 400, 420));
    EXPECT_EQ(pane.undoButton()->x(), 400 - 56);
    EXPECT_EQ(pane.extractToothButton()->x(), 400 - 112);

    picked = Tooth(11);
    pane.OnLButtonDblClkCallback({1, 1});
    pane.LButtonDownCallback({0, 0});
    pane.DragingCallback({0, 10});
    pane.LButtonUpCallback({0, 10});
    // The extract button takes the selected tooth out: a second button.
    pane.OnBtnClickExtract();
    ASSERT_EQ(pane.fdiButtonArray().size(), 2);
    EXPECT_EQ(pane.fdiButtonArray()[1]->geometry(), QRect(42, 115, 30, 30));
    const QImage shot = screens::Save(pane, QStringLiteral("target-design-pane"));
    // The table's grid and texts below y = 200.
    EXPECT_GT(screens::InkPixels(shot, QRect(10, 200, 380, 150)), 1500);
    // Its button restores the tooth.
    pane.fdiButtonArray()[1]->click();
    EXPECT_EQ(pane.fdiButtonArray().size(), 1);
    EXPECT_FALSE(demo.scheme->IsExtracted(Tooth(11)));

    // More extracted teeth than one row holds: the row wraps inside the pane, and the
    // 移动量 caption and table move down below it.
    pane.show();
    for (int fdi : {11, 12, 13, 14, 15, 21, 22, 23, 24, 31, 32, 33, 41, 42, 43}) {
        picked = Tooth(fdi);
        pane.OnLButtonDblClkCallback({1, 1});
        pane.OnBtnClickExtract();
    }
    const QList<QPushButton*>& row = pane.fdiButtonArray();
    ASSERT_GT(row.size(), 12) << "not past one row";
    QRect all;
    for (QPushButton* button : row) {
        EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry()))
            << button->text().toStdString() << " off the pane at " << button->x();
        for (QPushButton* other : row)
            EXPECT_TRUE(other == button || !other->geometry().intersects(button->geometry()));
        all |= button->geometry();
    }
    EXPECT_GE(pane.tableTop(), all.bottom() + 56) << "the 移动量 caption and table under the row, as under one row";
    screens::Save(pane, QStringLiteral("target-design-pane-many-extracted"));
    pane.Clear();
    EXPECT_TRUE(pane.fdiButtonArray().isEmpty());
    platform::SetResourceFolder({});
}

// 目标位模拟 on the pane's own buttons: 13 chosen, 拔牙, then "13" in the 拔牙 row, in
// one stretch or with the pane dropped and made again between (目标位模拟 unticked and
// ticked): chosen again it reads the movement it read before, and 方案提交 sends it
// with its entries at every step and its attachments; 23, extracted and kept so, goes
// without its own, and no other tooth changes.
class TargetDesignLeaveTest : public TargetDesignTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TargetDesignLeaveTest, PaneNineGivesARestoredToothBackAsItStoodAndSubmitsIt)
{
    platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
    StepPanes().model = [this] { return demo.model.get(); };
    StepPanes().scheme = [this] { return demo.scheme; };
    QTemporaryDir temp;
    QByteArray sent;
    TargetSubmitPorts submit;
    submit.canSubmit = [](const QString&, const RVCancelFlag&) { return true; };
    submit.plans = [](const QString&, const RVCancelFlag&) -> std::optional<QList<RVPlanModel>> {
        RVPlanModel plan;
        plan.planId = QStringLiteral("120");
        return QList<RVPlanModel>{plan};
    };
    submit.ask = [](const QString&) { return true; };
    submit.message = submit.error = [](const QString&) {};
    submit.write = TargetDesignSubmit::ApplicationPorts().write;
    submit.upload = [&sent](const QString&, const QJsonObject&, const QByteArray& bytes, const RVCancelFlag&,
                            std::function<void(const QJsonValue&)>, std::function<void(const QString&)> failure) {
        sent = bytes;
        QTimer::singleShot(0, [failure] { failure(QStringLiteral("kept by the test")); });
    };
    submit.tempFolder = [&temp] { return temp.path(); };
    auto info = std::make_shared<RVCaseInfo>();
    info->caseId = 7004;
    info->caseNo = QStringLiteral("RV2024-0004");
    std::unique_ptr<TargetDesignPane> made;
    // As the pane host makes the tool's pane when 目标位模拟 is ticked.
    const auto Take = [&] {
        made = std::make_unique<TargetDesignPane>(ports, submit);
        made->resize(320, 420);
        made->setCaseInfo(info);
        return made->Initialize();
    };
    ASSERT_TRUE(Take());
    const auto pane = [&]() -> TargetDesignPane& { return *made; };

    QvScheme& scheme = *demo.scheme;
    const auto Attachments = qvtest::ToothAttachments;
    const auto Entries = [this](const QvScheme& of) {
        std::map<int, std::string> out;
        for (QvEntity* tooth : demo.model->m_teeth)
            out[static_cast<QvTooth*>(tooth)->GetFdi()] = qvtest::ToothEntries(of, static_cast<QvTooth*>(tooth));
        return out;
    };
    const auto Choose = [&](int fdi) {
        picked = Tooth(fdi);
        pane().OnLButtonDblClkCallback({1, 1});
        return pane().controller().table().values;
    };
    const auto Row = [&](int fdi) -> QPushButton* {
        for (QPushButton* button : pane().fdiButtonArray())
            if (button->text() == QString::number(fdi))
                return button;
        return nullptr;
    };
    const std::vector<std::string> attachments = Attachments(scheme, Tooth(13));
    ASSERT_FALSE(attachments.empty()) << "13 carries no attachment in the demo's plan";
    ASSERT_FALSE(Attachments(scheme, Tooth(23)).empty());
    const std::map<int, std::string> entries = Entries(scheme);
    const auto table = Choose(13);
    ASSERT_NE(table, QvTargetMovementTexts(QvVector(0, 0, 0), QvVector(0, 0, 0), 13).values)
        << "13 stands still in the demo's plan";

    QTest::mouseClick(pane().extractToothButton(), Qt::LeftButton);
    ASSERT_TRUE(scheme.IsExtracted(Tooth(13)));
    if (GetParam()) {
        made.reset(); // unticked: the host clears and deletes the pane
        ASSERT_TRUE(scheme.IsExtracted(Tooth(13))) << "the plan keeps 13 extracted";
        ASSERT_TRUE(Take());
    }
    ASSERT_NE(Row(13), nullptr) << "13 is not in the 拔牙 row";
    QTest::mouseClick(Row(13), Qt::LeftButton);
    ASSERT_FALSE(scheme.IsExtracted(Tooth(13)));
    EXPECT_EQ(Attachments(scheme, Tooth(13)), attachments);
    EXPECT_EQ(Choose(13), table) << "the restored tooth's movement table";
    screens::Save(pane(), QStringLiteral("target-design-restored-tooth-table%1").arg(GetParam() ? "-after-leaving" : ""));
    Choose(23);
    QTest::mouseClick(pane().extractToothButton(), Qt::LeftButton);
    ASSERT_TRUE(scheme.IsExtracted(Tooth(23)));

    QTest::mouseClick(pane().submitBtn(), Qt::LeftButton);
    ASSERT_TRUE(qtwait::WaitFor([&] { return !sent.isEmpty() && !pane().submission().busy(); }));
    const QString path = temp.filePath(QStringLiteral("sent.RVS"));
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(sent) == sent.size());
    copy.close();
    std::vector<QvScheme*> read;
    QvPatientInfo patient;
    QvReadWriteFile reader(demo.model.get(), 0);
    ASSERT_EQ(reader.ReadRVS(path.toStdString(), read, &patient), 0);
    std::vector<std::unique_ptr<QvScheme>> owned(read.begin(), read.end());
    ASSERT_EQ(owned.size(), 1u);
    const QvScheme& file = *owned.front();
    EXPECT_EQ(Attachments(file, Tooth(13)), attachments);
    EXPECT_TRUE(Attachments(file, Tooth(23)).empty());
    EXPECT_TRUE(file.IsExtracted(Tooth(23)));
    std::map<int, std::string> expected = entries;
    expected[23] = "";
    EXPECT_EQ(Entries(file), expected);
    owned.clear();
    made.reset();
    ResetStepPaneServices();
    platform::SetResourceFolder({});
}

INSTANTIATE_TEST_SUITE_P(OneStretchOrLeft, TargetDesignLeaveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? std::string("LeftAndTakenUpAgain") : std::string("OneStretch");
                         });

// Each tooth frame the reader accepts, given to 11 of the demo and read back from the case
// document: target design's drags (1 mm along the gizmo's X arrow, 5 degrees on its Z
// ring and on its X ring, each as the gizmo moves its frame) move 11 rigidly, and the
// plan and the case document written then read back. A never-set frame moves 11 about
// its placement alone.
class TargetDesignFrameTest : public TargetDesignTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    std::unique_ptr<QvModel> opened; // outlives the controller, which TearDown ends
};

TEST_P(TargetDesignFrameTest, DragsAboutAFrameTheReaderAcceptsWriteWhatReadsBack)
{
    const qvtest::DemoFrameRow row = qvtest::DemoFramesTheReaderAccepts().at(GetParam());
    row.craft(Tooth(11)->m_frame);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string document = temp.filePath(QStringLiteral("case.OS")).toStdString();
    ASSERT_TRUE(QvReadWriteFile(demo.model.get(), 0).WriteOS(document, 0x413));
    opened = std::make_unique<QvModel>();
    ASSERT_EQ(QvReadWriteFile(opened.get(), 0).ReadOS(document), 0) << "the reader accepts the frame";
    QvSchemeMgr* schemes = QvGetSchemeMgr(*opened);
    ASSERT_TRUE(schemes && schemes->GetCurScheme());
    QvScheme* scheme = schemes->GetCurScheme();
    ports.model = [this] { return opened.get(); };
    ports.scheme = [scheme] { return scheme; };
    // The pointer's travel in tenths: an arrow moves a fifth of it (mm), a ring turns two
    // fifths of it (degrees); the handles are the gizmo's (0 the +X arrow, 6 and 8 the
    // rings about X and Z).
    ports.dragHandle = [](QvAuxTransform& gizmo, const QvGDIPoint& from, const QvGDIPoint& to) {
        const double travel = (to.y - from.y) / 10.0;
        const int handle = gizmo.m_dragHandle;
        gizmo.SetFrame(handle == 0 ? qvtest::GizmoArrowDrag(gizmo.m_curFrame, travel / 5.0)
                                   : qvtest::GizmoRingTurn(gizmo.m_curFrame, handle - QvAuxTransform::kFirstRing,
                                                           2.0 * travel / 5.0));
    };
    TargetDesignController& c = Open();
    picked = opened->FindTooth(11);
    ASSERT_NE(picked, nullptr);
    c.OnLButtonDblClk({100, 100});
    ASSERT_NE(c.selectedEntry(), nullptr);
    for (const auto& [handle, travel] : {std::pair{0, 50}, std::pair{8, 125}, std::pair{6, 125}}) {
        SCOPED_TRACE("handle " + std::to_string(handle));
        c.LButtonDown({handle, 0});
        const QvFrame before = c.gizmo()->m_curFrame;
        c.Draging({handle, travel});
        const QvFrame moved = c.gizmo()->m_curFrame;
        c.LButtonUp({handle, travel});
        if (handle == 0) {
            EXPECT_NEAR((moved.m_centre - before.m_centre).Length(), 1.0, 1e-9);
        } else {
            const double trace = before.m_dirX.Dot(moved.m_dirX) + before.m_dirY.Dot(moved.m_dirY) +
                                 before.m_dirZ.Dot(moved.m_dirZ);
            EXPECT_NEAR(std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / 3.14159265358979323846, 5.0,
                        1e-6);
        }
        const QvMatrix& placed = *c.selectedEntry()->GetMatrix();
        EXPECT_TRUE(QvIsStoredMotion(placed)) << "the step is not a rotation";
        // The tooth stands where the gizmo was left.
        QvFrame at = QvToothMotionFrame(*static_cast<QvToothBase*>(picked));
        at.Transform(placed);
        EXPECT_LT((at.m_centre - moved.m_centre).Length(), 1e-9);
        EXPECT_NEAR(at.m_dirX.Dot(moved.m_dirX), 1.0, 1e-9);
        EXPECT_NEAR(at.m_dirY.Dot(moved.m_dirY), 1.0, 1e-9);
    }

    const std::string plan = temp.filePath(QStringLiteral("sent.RVS")).toStdString();
    const std::string sent = temp.filePath(QStringLiteral("sent.OS")).toStdString();
    QvReadWriteFile writer(opened.get(), 0);
    ASSERT_TRUE(writer.WriteRVS(plan, 0x2007, {scheme}));
    ASSERT_TRUE(writer.WriteOS(sent, 0x413));
    QvModel back;
    EXPECT_EQ(QvReadWriteFile(&back, 0).ReadOS(sent), 0) << "the case document";
    std::vector<QvScheme*> read;
    EXPECT_EQ(QvReadWriteFile(&back, 0).ReadRVS(plan, read, nullptr), 0) << "the plan";
    std::vector<std::unique_ptr<QvScheme>> owned(read.begin(), read.end());
    controller.reset();
}

INSTANTIATE_TEST_SUITE_P(ReaderAccepts, TargetDesignFrameTest,
                         ::testing::Range<std::size_t>(0, qvtest::DemoFramesTheReaderAccepts().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return qvtest::DemoFramesTheReaderAccepts().at(info.param).name;
                         });

} // namespace
