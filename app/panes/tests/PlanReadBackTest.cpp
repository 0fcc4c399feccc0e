// SPDX-License-Identifier: GPL-3.0-or-later
// Every plan the editors write reads back: target design's drags and the revision's, on
// the demo case and on the real patient's, each plan written as the submissions write it
// (and the case document with it) and read back with the program's own readers; a drag
// past the case-as-placed bound stops at it, and a tooth stopped there and pushed on stays
// at it to the last bit, and one moved along it slides the whole way; bite entries built
// anew from teeth held there, under bites that turn the jaw, still fit the case; the bite
// entries target design composes when it opens stay rotations; a submission of a plan the reader would refuse names the tooth and sends
// nothing. The cases are built once for the suite and each test's plan put back after it.
#include <gtest/gtest.h>

#include "app/panes/StepPaneServices.h"
#include "app/panes/TargetDesignController.h"
#include "app/panes/TargetDesignSubmit.h"
#include "core/collision/QvCollisionDetectMgr.h"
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
#include "core/scheme/QvSchemeCaseBounds.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvTreatStepList.h"
#include "app/panes/tests/DampedDrag.h"
#include "testing/DemoCase.h"
#include "testing/DemoRealCase.h"
#include "testing/QtWait.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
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

enum class Editor { TargetDesign, Revision };
// Demo: generated crowns of 300 faces, quick to write and read a drag at a time. Written:
// the demo as rivela-demo-case writes it (crowns of 5,000 faces, as fine as a scan's),
// opened from its case document as the doctor opens it; its boxes meet roundings at the
// bound that the coarse crowns never do.
// WrittenSecondSeed: the same, of the second seed (rivela-demo-case --seed 2).
enum class Patient { Demo, Real, Written, WrittenSecondSeed };

// Handles as the gizmo numbers them: arrows 0 to 5 (+X, -X, +Y, -Y, +Z, -Z), the ring
// about Z 8.
constexpr int kRingZ = 8;

struct Drag {
    int handle;
    double travel; // the gizmo's: mm along an arrow, degrees around a ring
};

struct MoveRow {
    const char* name;
    Editor editor;
    Patient patient;
    int fdi; // 0: the plan's first pontic
    std::vector<Drag> drags;
    int moves;         // mouse moves a drag arrives as
    bool reachesBound; // and is pushed on past it by the arrow drags after
};

std::vector<Drag> Repeat(Drag drag, int times) { return std::vector<Drag>(static_cast<std::size_t>(times), drag); }

std::vector<Drag> Then(std::vector<Drag> first, const std::vector<Drag>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class PlanReadBackTest : public ::testing::Test {
protected:
    // Built once: the demo case and the real patient's take seconds each.
    static void SetUpTestSuite()
    {
        demo = new qvtest::DemoCase();
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 300;
        ASSERT_TRUE(qvtest::BuildDemoCase(*demo, options));
    }
    static void TearDownTestSuite()
    {
        delete written;
        written = nullptr;
        delete secondSeed;
        secondSeed = nullptr;
        delete demo;
        demo = nullptr;
        delete real;
        real = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(demo, nullptr);
        ASSERT_TRUE(folder.isValid());
        ports.renderStatus = [this]() -> QvRenderStatus& { return render; };
        ports.model = [this] { return model; };
        ports.scheme = [this] { return scheme; };
        ports.modelType = [] { return 1049; };
        ports.pick = [this](const QvGDIPoint&) -> QvObject* { return picked; };
        ports.pickHandle = [](QvAuxTransform& gizmo, const QvGDIPoint& p) {
            gizmo.m_dragHandle = p.x < 0 ? -1 : p.x;
            return p.x >= 0;
        };
        ports.dragHandle = [this](QvAuxTransform& gizmo, const QvGDIPoint& from, const QvGDIPoint& to) {
            if (nudge == 0.0) {
                qvtest::DampedGizmoDrag(gizmo, from, to);
                return;
            }
            // A nudge: the gizmo moved `nudge` mm along the arrow grabbed, whatever the pointer did.
            QvFrame f = gizmo.m_curFrame;
            f.m_centre = f.m_centre + qvtest::GizmoArrow(f, gizmo.m_dragHandle) * nudge;
            gizmo.SetFrame(f);
        };
    }
    void TearDown() override
    {
        controller.reset();
        revision.reset();
        ResetStepPaneServices();
        // The plan as it was before the test, as a revision puts back its own.
        if (scheme && saved) {
            scheme->CopyFrom(*saved, true);
            QvGetCollisionDetectMgr(*scheme).SetScheme(scheme);
        }
    }

    // The case the test works on; its plan is put back after the test. False when the
    // case cannot be had (the real teeth missing: the test is skipped).
    bool Use(Patient patient)
    {
        if (patient == Patient::Real && !real) {
            if (!QDir(QStringLiteral(RIVELA_REAL_TEETH_DIR)).exists())
                return false;
            real = new qvtest::RealCase();
            std::string error;
            EXPECT_TRUE(qvtest::BuildRealCase(RIVELA_REAL_TEETH_DIR, *real, &error)) << error;
        }
        WrittenDemo*& files = patient == Patient::WrittenSecondSeed ? secondSeed : written;
        if ((patient == Patient::Written || patient == Patient::WrittenSecondSeed) && !files) {
            files = new WrittenDemo();
            std::string error;
            EXPECT_TRUE(files->Open(patient == Patient::WrittenSecondSeed ? 2 : 1, &error)) << error;
        }
        switch (patient) {
        case Patient::Demo:
            model = demo->model.get();
            scheme = demo->scheme;
            break;
        case Patient::Real:
            model = real->model.get();
            scheme = real->scheme;
            break;
        case Patient::Written:
        case Patient::WrittenSecondSeed:
            model = files->model.get();
            scheme = files->model ? QvGetSchemeMgr(*files->model)->GetCurScheme() : nullptr;
            break;
        }
        if (!model || !scheme)
            return false;
        saved = std::make_unique<QvScheme>();
        saved->CopyFrom(*scheme, true);
        return true;
    }

    QvToothBase* Tooth(int fdi) const
    {
        if (fdi != 0)
            return model->FindTooth(fdi);
        const std::vector<QvToothBase*>& pontics = scheme->GetVirtualTeeth();
        return pontics.empty() ? nullptr : pontics.front();
    }

    // The plan written as 方案提交 writes it, read back with its reader: the code it reads
    // with, -1 when it was not written.
    int PlanReadsBackAs()
    {
        QvReadWriteFile file(model, 0);
        const std::string plan = folder.filePath(QStringLiteral("plan.RVS")).toStdString();
        if (!file.WriteRVS(plan, QvFileVersionMgr::Instance().GetLatestVersion(kQvFileRVS), {scheme}))
            return -1;
        std::vector<QvScheme*> read;
        const int code = file.ReadRVS(plan, read, nullptr);
        for (QvScheme* each : read)
            delete each;
        return code;
    }

    // The plan written as 方案提交 writes it and the case document with it, each read back
    // with its reader: true when both read.
    ::testing::AssertionResult ReadsBack(const std::string& when)
    {
        const int planCode = PlanReadsBackAs();
        if (planCode < 0)
            return ::testing::AssertionFailure() << when << ": the plan was not written";
        QvReadWriteFile file(model, 0);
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

    // How far the tooth reaches past the case at its farthest step, as the reader
    // measures it.
    double Farthest(const QvToothBase* tooth) const
    {
        QvSchemeReach reach(*scheme, *model);
        double far = 0.0;
        for (const QvTreatStepList* list : scheme->m_stepLists)
            if (const QvTreatStep* step = list->FindStep(tooth))
                far = std::max(far, reach.Tooth(*tooth, step->m_matrix));
        return far;
    }

    // A drag through target design's controller as a pane gives it: the press on the
    // handle, the pointer's travel in `moves` mouse moves, the release.
    void DragInTargetDesign(const Drag& drag, int moves)
    {
        const double perUnit = drag.handle == kRingZ ? 2.5 : 5.0;
        const int travel = static_cast<int>(drag.travel * perUnit);
        controller->LButtonDown({drag.handle, 0});
        for (int i = 1; i <= moves; ++i)
            controller->Draging({drag.handle, travel * i / moves});
        controller->LButtonUp({drag.handle, travel});
    }

    // A drag as the revision's view makes it: the gizmo on the frame GizmoFrame gives,
    // moved along its arrow or turned about its Z in `moves` mouse moves, each handed to
    // DragGizmoTo; held at the bound, the gizmo goes back onto the tooth.
    void DragInRevision(const Drag& drag, int moves)
    {
        QvFrame gizmo;
        ASSERT_TRUE(revision->GizmoFrame(gizmo));
        revision->BeginDrag();
        for (int i = 0; i < moves; ++i) {
            if (drag.handle == kRingZ) {
                const QvMatrix r(gizmo.m_dirZ, drag.travel / moves * 3.14159265359 / 180.0);
                gizmo.SetAxes(r * gizmo.m_dirX, r * gizmo.m_dirY);
            } else {
                gizmo.m_centre = gizmo.m_centre + qvtest::GizmoArrow(gizmo, drag.handle) * (drag.travel / moves);
            }
            bool held = false;
            ASSERT_TRUE(revision->DragGizmoTo(gizmo, &held));
            if (held) {
                ASSERT_TRUE(revision->GizmoFrame(gizmo));
            }
        }
        revision->EndDrag();
    }

    // The demo's files as the tool writes them, and the case opened from them.
    struct WrittenDemo {
        qvtest::DemoCase built; // its attachment templates stay in the library
        QTemporaryDir files;
        std::unique_ptr<QvModel> model;

        bool Open(std::uint32_t seed, std::string* error)
        {
            qvtest::DemoOptions options;
            options.dentition.seed = seed;
            if (!qvtest::BuildDemoCase(built, options) || !files.isValid()) {
                *error = "the demo case was not built";
                return false;
            }
            if (!qvtest::WriteDemoFiles(files.path().toStdString(), built, options, error))
                return false;
            model = std::make_unique<QvModel>();
            const int code = QvReadWriteFile(model.get(), 0).ReadOS(files.filePath(QStringLiteral("demo.OS")).toStdString());
            if (code != 0 || !QvGetSchemeMgr(*model) || !QvGetSchemeMgr(*model)->GetCurScheme()) {
                *error = "the demo's case document reads " + std::to_string(code);
                model.reset();
                return false;
            }
            return true;
        }
    };

    // The demo's lower teeth, the molars first.
    std::vector<QvToothBase*> LowerTeeth() const
    {
        std::vector<QvToothBase*> lower;
        for (QvEntity* entity : model->m_teeth) {
            auto* tooth = static_cast<QvToothBase*>(entity);
            if (!tooth->IsUpper() && tooth->GetType() == kQvTypeTooth)
                lower.push_back(tooth);
        }
        std::stable_sort(lower.begin(), lower.end(), [](const QvToothBase* a, const QvToothBase* b) {
            return a->GetPositionFdi() % 10 > b->GetPositionFdi() % 10;
        });
        return lower;
    }

    // The editor opened on the plan, a tooth chosen in it as a double click chooses it, a
    // drag in it: fatal failures inside, for ASSERT_NO_FATAL_FAILURE.
    void Open(Editor editor)
    {
        if (editor == Editor::TargetDesign) {
            controller = std::make_unique<TargetDesignController>(ports);
            ASSERT_TRUE(controller->Initialize());
        } else {
            revision = std::make_unique<QvSchemeRevision>();
            ASSERT_TRUE(revision->Initialize(*QvGetSchemeMgr(*model), true));
        }
    }
    void Choose(Editor editor, QvToothBase* tooth)
    {
        if (editor == Editor::TargetDesign) {
            picked = tooth;
            controller->OnLButtonDblClk({100, 100});
            ASSERT_EQ(controller->selectedTooth(), tooth);
        } else {
            ASSERT_NE(revision->Choose(tooth, scheme, true), nullptr);
        }
    }
    void DragIn(Editor editor, const Drag& drag, int moves)
    {
        if (editor == Editor::TargetDesign)
            DragInTargetDesign(drag, moves);
        else
            DragInRevision(drag, moves);
    }

    static qvtest::DemoCase* demo;
    static qvtest::RealCase* real;
    static WrittenDemo* written;
    static WrittenDemo* secondSeed;
    QvModel* model = nullptr;
    QvScheme* scheme = nullptr;
    std::unique_ptr<QvScheme> saved;
    QTemporaryDir folder;
    QvRenderStatus render;
    TargetDesignPorts ports;
    std::unique_ptr<TargetDesignController> controller;
    std::unique_ptr<QvSchemeRevision> revision;
    QvObject* picked = nullptr;
    // While not 0, each of target design's mouse moves takes the gizmo this far along its
    // arrow (mm), below what a pointer's pixel moves it.
    double nudge = 0.0;
};

qvtest::DemoCase* PlanReadBackTest::demo = nullptr;
qvtest::RealCase* PlanReadBackTest::real = nullptr;
PlanReadBackTest::WrittenDemo* PlanReadBackTest::written = nullptr;
PlanReadBackTest::WrittenDemo* PlanReadBackTest::secondSeed = nullptr;

class PlanMoveTest : public PlanReadBackTest, public ::testing::WithParamInterface<MoveRow> {};

// Arrow drags of 20 mm take a tooth 240 mm along its arrow in twelve: far past the 60 mm
// the reader lets a plan place it beyond the case. Each drag's plan and case document read
// back, and the tooth stops at the bound (never short of it) however far the pointer goes
// on: a tooth already held there and pushed again stays within it to the last bit, where
// the move's turn, the held one but for rounding, would have carried it a rounding step
// past. Turns there are taken while they keep it within. (Target design picks teeth
// alone, never a pontic.)
TEST_P(PlanMoveTest, EveryDragWritesAPlanThatReadsBackAndStopsAtTheBound)
{
    const MoveRow& row = GetParam();
    if (!Use(row.patient))
        GTEST_SKIP() << "no real teeth at " << RIVELA_REAL_TEETH_DIR;
    QvToothBase* tooth = Tooth(row.fdi);
    ASSERT_NE(tooth, nullptr);
    ASSERT_NO_FATAL_FAILURE(Open(row.editor));
    ASSERT_NO_FATAL_FAILURE(Choose(row.editor, tooth));
    ASSERT_TRUE(ReadsBack("opened"));
    // The entry the editor moves.
    const auto edited = [&]() -> const QvTreatStep* {
        return row.editor == Editor::TargetDesign ? controller->selectedEntry() : revision->Selected();
    };
    ASSERT_NE(edited(), nullptr);
    const QvMatrix first = edited()->m_matrix;
    double reached = 0.0;
    bool held = false;
    for (std::size_t i = 0; i < row.drags.size(); ++i) {
        const Drag& drag = row.drags[i];
        if (row.editor == Editor::TargetDesign)
            DragInTargetDesign(drag, row.moves);
        else
            DragInRevision(drag, row.moves);
        ASSERT_TRUE(ReadsBack("drag " + std::to_string(i + 1)));
        const double far = Farthest(tooth);
        reached = std::max(reached, far);
        EXPECT_LE(far, kQvMaxPlacedReach) << "drag " << i + 1 << " reaches past the bound by "
                                          << far - kQvMaxPlacedReach;
        // Pushed on along the arrow that took it there, it stays at the bound.
        if (held && drag.handle != kRingZ && drag.handle == row.drags[i - 1].handle) {
            EXPECT_GE(far, kQvMaxPlacedReach - 1e-9) << "drag " << i + 1 << " left the bound";
        }
        held = far >= kQvMaxPlacedReach - 1e-9;
    }
    const QvMatrix& last = edited()->m_matrix;
    EXPECT_TRUE(row.fdi == 0 || QvIsStoredMotion(last));
    double moved = 0.0;
    for (int i = 0; i < 16; ++i)
        moved = std::max(moved, std::abs(last.m_pData[i] - first.m_pData[i]));
    EXPECT_GT(moved, 1e-3) << "the drags moved the tooth";
    if (row.reachesBound) {
        EXPECT_NEAR(reached, kQvMaxPlacedReach, 1e-6) << "the tooth stops at the bound";
    }
}

const Drag kArrow{0, 20.0};
const Drag kRing{kRingZ, 12.0};


// Twelve drags of 20 mm take a tooth four times as far as the bound along its arrow: it
// reaches the bound at the third to the seventh and is pushed on five more times or
// more. The teeth and arrows besides 11, 21, 41 and the pontic are those whose held
// placement crept a rounding step past the bound when pushed on, in that editor and as
// the drags arrive there (the demo's 16 along +X in one mouse move a drag; its 13 along
// -Y in ten; the real patient's 18 along -X in the revision).
INSTANTIATE_TEST_SUITE_P(
    Moves, PlanMoveTest,
    ::testing::Values(
        MoveRow{"TargetUpperArrow", Editor::TargetDesign, Patient::Demo, 11, Repeat(kArrow, 12), 1, true},
        MoveRow{"TargetUpperArrowThenRing", Editor::TargetDesign, Patient::Demo, 11,
                Then(Repeat(kArrow, 6), Repeat(kRing, 3)), 1, true},
        MoveRow{"TargetUpperRing", Editor::TargetDesign, Patient::Demo, 21, Repeat(kRing, 3), 1, false},
        MoveRow{"TargetUpperArrowInMouseMoves", Editor::TargetDesign, Patient::Demo, 21, Repeat(kArrow, 12), 10,
                true},
        MoveRow{"TargetLowerInABite", Editor::TargetDesign, Patient::Demo, 41, Repeat(kArrow, 12), 1, true},
        MoveRow{"TargetPushedOn16", Editor::TargetDesign, Patient::Demo, 16, Repeat(Drag{0, 20.0}, 12), 1, true},
        MoveRow{"TargetPushedOn17", Editor::TargetDesign, Patient::Demo, 17, Repeat(Drag{1, 20.0}, 12), 1, true},
        MoveRow{"TargetPushedOn13InMouseMoves", Editor::TargetDesign, Patient::Demo, 13, Repeat(Drag{3, 20.0}, 12),
                10, true},
        MoveRow{"RevisionUpperArrow", Editor::Revision, Patient::Demo, 11, Repeat(kArrow, 12), 10, true},
        MoveRow{"RevisionUpperRing", Editor::Revision, Patient::Demo, 21, Repeat(kRing, 3), 10, false},
        MoveRow{"RevisionLowerInABite", Editor::Revision, Patient::Demo, 41, Then(Repeat(kArrow, 12), Repeat(kRing, 2)),
                10, true},
        MoveRow{"RevisionPontic", Editor::Revision, Patient::Demo, 0, Repeat(kArrow, 12), 10, true},
        MoveRow{"RevisionPushedOn13", Editor::Revision, Patient::Demo, 13, Repeat(Drag{0, 20.0}, 12), 10, true},
        MoveRow{"RevisionPushedOn22", Editor::Revision, Patient::Demo, 22, Repeat(Drag{1, 20.0}, 12), 10, true},
        MoveRow{"RevisionPushedOn23", Editor::Revision, Patient::Demo, 23, Repeat(Drag{2, 20.0}, 12), 10, true},
        // The real patient's meshes cost more a drag: five drags reach the bound at the
        // third and push on twice.
        MoveRow{"RealTargetPushedOn18", Editor::TargetDesign, Patient::Real, 18, Repeat(Drag{1, 20.0}, 5), 10, true},
        MoveRow{"RealRevisionPushedOn18", Editor::Revision, Patient::Real, 18, Repeat(Drag{1, 20.0}, 5), 10, true}),
    [](const ::testing::TestParamInfo<MoveRow>& info) { return std::string(info.param.name); });

struct HoldRow {
    const char* name;
    Editor editor;
    int moves; // mouse moves a drag arrives as
};

class PlanHoldTest : public PlanReadBackTest, public ::testing::WithParamInterface<HoldRow> {
protected:
    // The tooth's steps as they were before the test: the next arrow starts from there.
    void PutBack(const QvToothBase* tooth)
    {
        for (int i = 0; i < scheme->GetTreatStepCount(); ++i)
            if (QvTreatStep* step = scheme->GetTreatStep(i, tooth))
                if (const QvTreatStep* was = saved->GetTreatStep(i, tooth))
                    step->m_matrix = was->m_matrix;
    }
};

// Every lower tooth of the demo as the doctor opens it, pushed along each of its six
// arrows: twelve drags of 20 mm reach the bound and push on past it. A lower tooth edited
// at a bite step has its edit carried to the steps before it (target design's bite and
// final entries, the revision's every step back to the final one), each of them the
// step's bite times the edit made a rotation again, and at the bound that product's
// rounding is a step past it: after every drag, however many mouse moves it arrives as,
// what the plan places at every step is within the bound as the plan reader holds it, and
// the plan written at the end reads back.
TEST_P(PlanHoldTest, EveryLowerToothPushedOnAtTheBoundStaysWithinItInEveryCarriedStep)
{
    const HoldRow& row = GetParam();
    ASSERT_TRUE(Use(Patient::Written));
    ASSERT_NO_FATAL_FAILURE(Open(row.editor));
    const QvSchemeCaseCheck check(*model);
    ASSERT_TRUE(check.Fits(*scheme, false));
    // The molars first, where carried steps were seen to creep past the bound: a fault
    // shows in the first runs.
    const std::vector<QvToothBase*> lower = LowerTeeth();
    ASSERT_EQ(lower.size(), 14u) << "the demo's lower teeth";
    for (QvToothBase* tooth : lower) {
        for (int arrow = 0; arrow < 6; ++arrow) {
            SCOPED_TRACE("tooth " + std::to_string(tooth->GetPositionFdi()) + ", arrow " + std::to_string(arrow));
            ASSERT_NO_FATAL_FAILURE(Choose(row.editor, tooth));
            for (int drag = 1; drag <= 12; ++drag) {
                DragIn(row.editor, Drag{arrow, 20.0}, row.moves);
                if (!check.Fits(*scheme, false)) {
                    ADD_FAILURE() << "drag " << drag << " leaves a step past the bound by "
                                  << Farthest(tooth) - kQvMaxPlacedReach << " mm";
                    break;
                }
            }
            EXPECT_NEAR(Farthest(tooth), kQvMaxPlacedReach, 1e-6) << "the tooth stops at the bound";
            EXPECT_EQ(PlanReadsBackAs(), 0);
            PutBack(tooth);
        }
    }
}

// Drags that arrive as several mouse moves each: at the bound a move of a millimetre or two
// leaves the tooth nearer to it than a whole drag does, within the carried steps' rounding.
// (Drags of one move are PlanMoveTest's; target design's gums, built anew at each release,
// make its row the costlier.)
INSTANTIATE_TEST_SUITE_P(
    LowerTeeth, PlanHoldTest,
    ::testing::Values(HoldRow{"TargetTwentyMoves", Editor::TargetDesign, 20},
                      HoldRow{"RevisionTenMoves", Editor::Revision, 10},
                      HoldRow{"RevisionTwentyMoves", Editor::Revision, 20}),
    [](const ::testing::TestParamInfo<HoldRow>& info) { return std::string(info.param.name); });

// How an editor takes a tooth back: the revision's compare-bar 撤销 (its undo records),
// its panel's 撤销 (ResetSelected) and 重置 (ResetAll), target design's 撤销 (undoAction,
// its resetScheme).
enum class Way { Undo, Reset, ResetAll };

struct UndoRow {
    const char* name;
    Editor pushedIn; // where the teeth are pushed to the bound
    Editor editor;   // where they are taken back
    Way way;
    bool reopened; // the plan saved with the teeth held and opened again before
};

// Every lower tooth of the written demo worked in either editor.
class PlanLowerTeethTest : public PlanReadBackTest {
protected:
    // The tooth's placement at every step it has.
    std::vector<QvMatrix> Steps(const QvToothBase* tooth) const
    {
        std::vector<QvMatrix> out;
        for (int i = 0; i < scheme->GetTreatStepCount(); ++i)
            if (const QvTreatStep* step = scheme->GetTreatStep(i, tooth))
                out.push_back(step->m_matrix);
        return out;
    }
    static bool SameBits(const std::vector<QvMatrix>& a, const std::vector<QvMatrix>& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int k = 0; k < 16; ++k)
                if (!(a[i].m_pData[k] == b[i].m_pData[k]))
                    return false;
        return true;
    }

    // The plan as it was before the test, the editors gone.
    void PutBackPlan()
    {
        controller.reset();
        revision.reset();
        scheme->CopyFrom(*saved, true);
        QvGetCollisionDetectMgr(*scheme).SetScheme(scheme);
    }

    // Each lower tooth pushed along the arrow to the bound and on past it, in drags of a
    // few mouse moves (where the carried steps' roundings fall past the bound as often as
    // anywhere); with undo, each then dragged back in and taken back through its undo
    // records, those made at the bound among them, to where it was chosen.
    void PushEveryLowerTooth(Editor editor, int arrow, const QvSchemeCaseCheck& check, bool undo)
    {
        Open(editor);
        for (QvToothBase* tooth : LowerTeeth()) {
            SCOPED_TRACE("tooth " + std::to_string(tooth->GetPositionFdi()) + ", arrow " + std::to_string(arrow));
            const std::size_t before = revision ? revision->UndoCount() : 0;
            const std::vector<QvMatrix> chosen = Steps(tooth);
            Choose(editor, tooth);
            for (int drag = 0; drag < 3; ++drag)
                DragIn(editor, Drag{arrow, 100.0}, 2);
            ASSERT_NEAR(Farthest(tooth), kQvMaxPlacedReach, 1e-6) << "the tooth stops at the bound";
            if (!undo)
                continue;
            DragIn(editor, Drag{arrow ^ 1, 5.0}, 1);
            for (int back = 1; revision->UndoCount() > before; ++back) {
                ASSERT_TRUE(revision->Undo());
                if (!check.Fits(*scheme, false)) {
                    ADD_FAILURE() << "undo " << back << " leaves a step past the bound by "
                                  << Farthest(tooth) - kQvMaxPlacedReach << " mm";
                    break;
                }
            }
            EXPECT_TRUE(SameBits(Steps(tooth), chosen)) << "undone to where it was chosen";
        }
    }
};

class PlanUndoTest : public PlanLowerTeethTest, public ::testing::WithParamInterface<UndoRow> {
protected:
    static void TearDownTestSuite()
    {
        delete plans;
        plans = nullptr;
        PlanReadBackTest::TearDownTestSuite();
    }

    // The saved plan read back into the case as the next opening reads it: every tooth's
    // placement and every bite as read.
    void Reopen(const std::string& plan)
    {
        QvReadWriteFile file(model, 0);
        std::vector<QvScheme*> read;
        ASSERT_EQ(file.ReadRVS(plan, read, nullptr), 0);
        ASSERT_EQ(read.size(), 1u);
        const std::unique_ptr<QvScheme> owned(read.front());
        ASSERT_EQ(owned->m_stepLists.size(), scheme->m_stepLists.size());
        for (std::size_t i = 0; i < scheme->m_stepLists.size(); ++i) {
            QvTreatStepList* list = scheme->m_stepLists[i];
            const QvTreatStepList* was = owned->m_stepLists[i];
            list->m_jawMatrix = was->m_jawMatrix;
            for (QvTreatStep* step : list->m_steps)
                if (step->m_pTooth && step->m_pTooth->GetType() == kQvTypeTooth) {
                    const QvTreatStep* same = was->FindStep(step->m_pTooth);
                    ASSERT_NE(same, nullptr) << "step " << i;
                    step->m_matrix = same->m_matrix;
                }
        }
    }
    // The plan saved with every lower tooth held at the bound along the arrow in the
    // editor, as 方案提交 writes it: pushed once for the suite, the plan before put back.
    std::string HeldPlan(Editor editor, int arrow, const QvSchemeCaseCheck& check)
    {
        if (!plans)
            plans = new HeldPlans();
        const std::string path = plans->folder.filePath(QStringLiteral("held-%1-%2.RVS")
                                                            .arg(int(editor))
                                                            .arg(arrow))
                                     .toStdString();
        if (plans->saved.count(path))
            return path;
        PushEveryLowerTooth(editor, arrow, check, false);
        QvReadWriteFile file(model, 0);
        const bool written =
            !HasFatalFailure() &&
            file.WriteRVS(path, QvFileVersionMgr::Instance().GetLatestVersion(kQvFileRVS), {scheme});
        EXPECT_TRUE(written);
        // Closing the revision puts its plan back as it came (its plan is the one sent).
        PutBackPlan();
        if (written)
            plans->saved.insert(path);
        return path;
    }
    struct HeldPlans {
        QTemporaryDir folder;
        std::set<std::string> saved;
    };
    static HeldPlans* plans;
};

PlanUndoTest::HeldPlans* PlanUndoTest::plans = nullptr;

// Every lower tooth of the demo as the doctor opens it pushed to the bound along each
// arrow, dragged back in and taken back: an undo or a reset puts back the placements it
// recorded to the last bit (the edited step's and every step the edit is carried to), so
// the plan it leaves reads back. Recomposed from the placement relative to its bite, a
// tooth recorded at the bound came back a rounding past it. Recorded as the editor pushed
// the tooth, or as the plan saved at the bound was read when it was opened again.
TEST_P(PlanUndoTest, TakenBackAfterAHoldEveryStepStaysWithinTheBound)
{
    const UndoRow& row = GetParam();
    ASSERT_TRUE(Use(Patient::Written));
    const QvSchemeCaseCheck check(*model);
    ASSERT_TRUE(check.Fits(*scheme, false));
    for (int arrow = 0; arrow < 6; ++arrow) {
        if (!row.reopened) {
            PushEveryLowerTooth(row.editor, arrow, check, true);
            PutBackPlan();
            if (HasFatalFailure())
                return;
            continue;
        }
        const std::string plan = HeldPlan(row.pushedIn, arrow, check);
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Reopen(plan));
        ASSERT_NO_FATAL_FAILURE(Open(row.editor));
        std::vector<std::vector<QvMatrix>> held;
        for (QvToothBase* tooth : LowerTeeth()) {
            SCOPED_TRACE("tooth " + std::to_string(tooth->GetPositionFdi()) + ", arrow " + std::to_string(arrow));
            held.push_back(Steps(tooth));
            Choose(row.editor, tooth);
            DragIn(row.editor, Drag{arrow ^ 1, 5.0}, 1);
            ASSERT_LT(Farthest(tooth), kQvMaxPlacedReach - 1e-3) << "dragged back in";
            switch (row.way) {
            case Way::Undo:
                if (row.editor == Editor::TargetDesign)
                    controller->undoAction();
                else
                    ASSERT_TRUE(revision->Undo());
                break;
            case Way::Reset:
                revision->ResetSelected();
                break;
            case Way::ResetAll:
                continue;
            }
            EXPECT_TRUE(check.Fits(*scheme, false))
                << "taken back " << Farthest(tooth) - kQvMaxPlacedReach << " mm past the bound";
            EXPECT_TRUE(SameBits(Steps(tooth), held.back())) << "taken back where it was read";
        }
        if (row.way == Way::ResetAll) {
            revision->ResetAll();
            EXPECT_TRUE(check.Fits(*scheme, false)) << "重置 leaves a step past the bound";
            const std::vector<QvToothBase*> lower = LowerTeeth();
            for (std::size_t i = 0; i < lower.size(); ++i)
                EXPECT_TRUE(SameBits(Steps(lower[i]), held[i])) << lower[i]->GetPositionFdi() << " reset where it was read";
        }
        EXPECT_EQ(PlanReadsBackAs(), 0);
        PutBackPlan();
    }
}

// Rows of one pushing editor share its held plans within a test program (an entry of
// their own).
INSTANTIATE_TEST_SUITE_P(
    LowerTeeth, PlanUndoTest,
    ::testing::Values(UndoRow{"RevisionUndo", Editor::Revision, Editor::Revision, Way::Undo, false},
                      UndoRow{"TargetHeldRevisionUndo", Editor::TargetDesign, Editor::Revision, Way::Undo, true},
                      UndoRow{"TargetHeldRevisionResetAll", Editor::TargetDesign, Editor::Revision, Way::ResetAll, true},
                      UndoRow{"RevisionHeldTargetUndo", Editor::Revision, Editor::TargetDesign, Way::Undo, true},
                      UndoRow{"RevisionHeldRevisionReset", Editor::Revision, Editor::Revision, Way::Reset, true}),
    [](const ::testing::TestParamInfo<UndoRow>& info) { return std::string(info.param.name); });

struct BiteTurnRow {
    const char* name;
    double degrees[2]; // the turn of the demo's first and second bite, opening the mouth
};

class PlanBiteTurnTest : public PlanLowerTeethTest, public ::testing::WithParamInterface<BiteTurnRow> {
protected:
    // Each bite of the plan turned as well as moved: the lower jaw opened about a
    // transverse axis behind the teeth (30 mm behind the last molars, 30 mm above their
    // crowns, about where the jaw hinges), then its bite entries built anew.
    void TurnBites(const double (&degrees)[2])
    {
        QvCaseBox lower;
        for (const QvToothBase* tooth : LowerTeeth())
            lower.Add(QvMeshBox(*tooth));
        ASSERT_FALSE(lower.Empty());
        const QvVector hinge(0.5 * (lower.lo[0] + lower.hi[0]), lower.lo[1] - 30.0, lower.hi[2] + 30.0);
        std::size_t bite = 0;
        for (QvTreatStepList* list : scheme->m_stepLists) {
            if (!list->m_bBite)
                continue;
            ASSERT_LT(bite, 2u) << "the demo has two bites";
            const QvMatrix turn(QvVector(1.0, 0.0, 0.0), -degrees[bite++] * 3.14159265358979323846 / 180.0);
            QvMatrix about(4, 4);
            about.SetIdentity();
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    about[r][c] = turn[r][c];
                about[r][3] = hinge.m_coord[r];
            }
            list->m_jawMatrix = about * Translation(QvVector(-hinge.m_coord[0], -hinge.m_coord[1], -hinge.m_coord[2])) *
                                list->m_jawMatrix;
        }
        ASSERT_EQ(bite, 2u) << "the demo has two bites";
        scheme->RemoveBiteSteps();
        scheme->AddBiteSteps();
    }
};

// Bites that turn the lower jaw (a planning service's may) and every lower tooth of the
// demo pushed to the bound along each arrow in the revision, each held in every step its
// edit is carried to; then the bite entries built anew from the final steps as a restore,
// a re-step and every opening build them, the jaw times the final step grouped otherwise
// than the hold measured it. Such a rebuild lands a rounding off the bound, which is no
// reason to refuse the plan: it still fits the case and reads back.
TEST_P(PlanBiteTurnTest, BiteEntriesBuiltAnewFromHeldTeethFitTheCase)
{
    const BiteTurnRow& row = GetParam();
    ASSERT_TRUE(Use(Patient::Written));
    for (int arrow = 0; arrow < 6; ++arrow) {
        SCOPED_TRACE("arrow " + std::to_string(arrow));
        ASSERT_NO_FATAL_FAILURE(TurnBites(row.degrees));
        const QvSchemeCaseCheck check(*model);
        ASSERT_TRUE(check.Fits(*scheme, false)) << "the turned bites alone";
        PushEveryLowerTooth(Editor::Revision, arrow, check, false);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(check.Fits(*scheme, false)) << "held by the revision";
        scheme->RemoveBiteSteps();
        scheme->AddBiteSteps();
        if (!check.Fits(*scheme, false)) {
            const QvUnreadablePart part = QvFindUnreadablePart(*scheme, *model);
            ADD_FAILURE() << "the bite entries built anew leave tooth "
                          << (part.tooth ? part.tooth->GetPositionFdi() : 0) << " (0: the jaw) past the bound by "
                          << (part.tooth ? Farthest(part.tooth) - kQvMaxPlacedReach : 0.0) << " mm";
        }
        EXPECT_TRUE(ReadsBack("the bite entries built anew"));
        PutBackPlan();
    }
}

INSTANTIATE_TEST_SUITE_P(LowerTeeth, PlanBiteTurnTest,
                         ::testing::Values(BiteTurnRow{"OpenedOneAndAHalfThenThreeDegrees", {1.5, 3.0}}),
                         [](const ::testing::TestParamInfo<BiteTurnRow>& info) { return std::string(info.param.name); });

struct SlideRow {
    const char* name;
    int fdi;
    int pushed; // the arrow that takes it to the bound
    std::vector<int> along; // the arrows it then slides along, one drag of 5 mm each
};

class PlanSlideTest : public PlanReadBackTest, public ::testing::WithParamInterface<SlideRow> {};

// A tooth of the second seed pushed to the bound and on in the revision, then moved 5 mm
// across the arrow that took it there, each way: a move along the bound takes it no
// farther out, so it is taken whole, and every plan reads back. (Composed at the bound,
// each mouse move of such a drag measures a rounding past it, with the move's turn and
// with the held one alike: held to the bound itself, the tooth kept half of each move, or
// none.)
TEST_P(PlanSlideTest, AToothHeldAtTheBoundSlidesTheWholeWayAlongIt)
{
    const SlideRow& row = GetParam();
    ASSERT_TRUE(Use(Patient::WrittenSecondSeed));
    QvToothBase* tooth = Tooth(row.fdi);
    ASSERT_NE(tooth, nullptr);
    const QvSchemeCaseCheck check(*model);
    revision = std::make_unique<QvSchemeRevision>();
    ASSERT_TRUE(revision->Initialize(*QvGetSchemeMgr(*model), true));
    ASSERT_NE(revision->Choose(tooth, scheme, true), nullptr);
    for (int i = 0; i < 12; ++i)
        DragInRevision(Drag{row.pushed, 20.0}, 10);
    ASSERT_NEAR(Farthest(tooth), kQvMaxPlacedReach, 1e-6) << "held at the bound";
    for (const int arrow : row.along) {
        SCOPED_TRACE("arrow " + std::to_string(arrow));
        const QvMatrix before = revision->Selected()->m_matrix;
        DragInRevision(Drag{arrow, 5.0}, 10);
        const QvMatrix& after = revision->Selected()->m_matrix;
        double moved = 0.0;
        for (int r = 0; r < 3; ++r)
            moved += (after[r][3] - before[r][3]) * (after[r][3] - before[r][3]);
        EXPECT_NEAR(std::sqrt(moved), 5.0, 1e-6) << "slid the whole way along the bound";
        EXPECT_TRUE(check.Fits(*scheme, false));
        EXPECT_NEAR(Farthest(tooth), kQvMaxPlacedReach, 1e-6) << "along the bound";
    }
    EXPECT_TRUE(ReadsBack("slid"));
}

// Each tooth pushed along the gizmo's arrow named, then slid along the arrows where it
// kept half of each move or none of it; 43 also slides back over its way.
INSTANTIATE_TEST_SUITE_P(
    SecondSeed, PlanSlideTest,
    ::testing::Values(SlideRow{"Lower43MinusY", 43, 3, {4, 5, 5, 4}}, SlideRow{"Lower46MinusX", 46, 1, {4, 5}},
                      SlideRow{"Lower37MinusX", 37, 1, {4, 5}}, SlideRow{"Lower42MinusX", 42, 1, {4, 5}},
                      SlideRow{"Lower36PlusY", 36, 2, {4, 5}}, SlideRow{"Upper24MinusY", 24, 3, {4, 5}},
                      SlideRow{"Upper27MinusY", 27, 3, {4, 5}}, SlideRow{"Upper24PlusZ", 24, 4, {0, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<SlideRow>& info) { return std::string(info.param.name); });

struct CreepRow {
    const char* name;
    Editor editor;
    Patient patient;
    int fdi;
    int arrow; // the arrow that takes it to the bound, and on
};

class PlanCreepTest : public PlanReadBackTest, public ::testing::WithParamInterface<CreepRow> {
protected:
    // One drag of `moves` mouse moves, each taking the gizmo `step` mm along the arrow.
    void Nudge(const CreepRow& row, double step, int moves)
    {
        if (row.editor == Editor::TargetDesign) {
            nudge = step;
            controller->LButtonDown({row.arrow, 0});
            for (int i = 1; i <= moves; ++i)
                controller->Draging({row.arrow, i});
            controller->LButtonUp({row.arrow, moves});
            nudge = 0.0;
            return;
        }
        QvFrame gizmo;
        ASSERT_TRUE(revision->GizmoFrame(gizmo));
        revision->BeginDrag();
        for (int i = 0; i < moves; ++i) {
            gizmo.m_centre = gizmo.m_centre + qvtest::GizmoArrow(gizmo, row.arrow) * step;
            bool held = false;
            ASSERT_TRUE(revision->DragGizmoTo(gizmo, &held));
            if (held) {
                ASSERT_TRUE(revision->GizmoFrame(gizmo));
            }
        }
        revision->EndDrag();
    }
};

// A tooth pushed to the bound, then pushed on outward in small mouse moves, each taking
// it a fraction of the reader's micrometre (0.4 um) or less than the hold's rounding
// (9e-10 mm) farther out than it stood. However many there are, the tooth ends no farther
// past the bound than a rounding, and a push after them leaves it there: the hold counts
// its rounding from the bound itself. (Counted from where the tooth stood, the moves
// chained: 1.2 million moves of 9e-10 mm walked the second seed's 46 9.4e-4 mm past the
// bound; and with the rounding a micrometre, moves of 0.4 um walk a tooth past it too.)
TEST_P(PlanCreepTest, SmallMovesOutwardNeverWalkAToothPastTheBound)
{
    const CreepRow& row = GetParam();
    ASSERT_TRUE(Use(row.patient));
    QvToothBase* tooth = Tooth(row.fdi);
    ASSERT_NE(tooth, nullptr);
    const QvSchemeCaseCheck check(*model);
    ASSERT_NO_FATAL_FAILURE(Open(row.editor));
    ASSERT_NO_FATAL_FAILURE(Choose(row.editor, tooth));
    const auto push = [&] { DragIn(row.editor, Drag{row.arrow, 20.0}, 10); };
    for (int i = 0; i < 12; ++i)
        push();
    ASSERT_NEAR(Farthest(tooth), kQvMaxPlacedReach, 1e-6) << "held at the bound";
    // What a move may take a tooth past the bound: the hold's rounding, never the reader's
    // micrometre.
    constexpr double kRounding = 1e-9;
    const struct {
        double step;
        int moves, drags;
    } creeps[] = {{4e-4, 50, 2}, {9e-10, 5000, 4}};
    for (const auto& creep : creeps) {
        SCOPED_TRACE(::testing::Message() << "moves of " << creep.step << " mm");
        for (int drag = 1; drag <= creep.drags; ++drag) {
            Nudge(row, creep.step, creep.moves);
            if (HasFatalFailure())
                return;
            const double past = Farthest(tooth) - kQvMaxPlacedReach;
            EXPECT_LE(past, kRounding) << drag * creep.moves << " moves walk the tooth " << past
                                       << " mm past the bound";
            if (past > kRounding)
                break;
        }
    }
    push();
    EXPECT_LE(Farthest(tooth) - kQvMaxPlacedReach, kRounding) << "pushed on after the small moves";
    EXPECT_NEAR(Farthest(tooth), kQvMaxPlacedReach, 1e-6) << "still at the bound";
    EXPECT_TRUE(check.Fits(*scheme, false));
    EXPECT_TRUE(ReadsBack("crept"));
}

// The second seed's 46 of the report, in either editor (each lower tooth's edit carried to
// other steps), and an upper incisor of the demo.
INSTANTIATE_TEST_SUITE_P(
    SmallMoves, PlanCreepTest,
    ::testing::Values(CreepRow{"Revision46MinusX", Editor::Revision, Patient::WrittenSecondSeed, 46, 1},
                      CreepRow{"Target46MinusX", Editor::TargetDesign, Patient::WrittenSecondSeed, 46, 1},
                      CreepRow{"Revision11PlusX", Editor::Revision, Patient::Demo, 11, 0},
                      CreepRow{"Target11PlusX", Editor::TargetDesign, Patient::Demo, 11, 0}),
    [](const ::testing::TestParamInfo<CreepRow>& info) { return std::string(info.param.name); });

// Bite lists and lower final steps each 0.9e-4 off a rotation read; target design's
// opening rebuilds the bite entries as jaw x final, which composes to nearly twice that,
// so what it keeps is made a rotation again: the plan sent unchanged reads back.
TEST_F(PlanReadBackTest, BiteEntriesComposedFromTwoAcceptedTurnsReadBack)
{
    ASSERT_TRUE(Use(Patient::Demo));
    const double off = 0.9e-4;
    // Column 1 leans toward column 0 by off: the cosine between them is off.
    const auto lean = [off](QvMatrix& m) {
        for (int r = 0; r < 3; ++r)
            m[r][1] += off * m[r][0];
    };
    int lists = 0, finals = 0;
    for (QvTreatStepList* list : scheme->m_stepLists)
        if (list->m_bBite) {
            lean(list->m_jawMatrix);
            ++lists;
        }
    for (QvEntity* entity : model->m_teeth) {
        auto* tooth = static_cast<QvTooth*>(entity);
        if (tooth->IsUpper())
            continue;
        if (QvTreatStep* final = scheme->FindFinalStep(tooth)) {
            lean(final->m_matrix);
            ++finals;
        }
    }
    ASSERT_EQ(lists, 2);
    ASSERT_GE(finals, 10);
    scheme->RemoveBiteSteps();
    ASSERT_TRUE(ReadsBack("crafted")) << "each placement alone is one the reader takes";

    controller = std::make_unique<TargetDesignController>(ports);
    ASSERT_TRUE(controller->Initialize());
    EXPECT_TRUE(ReadsBack("target design opened, nothing changed"));
    for (const QvTreatStepList* list : scheme->m_stepLists)
        for (const QvTreatStep* step : list->m_steps)
            if (step->m_nType == kQvStepBite && step->m_pTooth->GetType() == kQvTypeTooth) {
                ASSERT_TRUE(QvIsStoredMotion(step->m_matrix)) << "bite entry at step " << step->m_nStep;
            }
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
    ASSERT_TRUE(Use(Patient::Demo));
    StepPanes().model = [this] { return model; };
    StepPanes().scheme = [this] { return scheme; };
    controller = std::make_unique<TargetDesignController>(ports);
    ASSERT_TRUE(controller->Initialize());
    QvTreatStep* entry = scheme->FindStep(controller->targetStep(), Tooth(row.fdi));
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
