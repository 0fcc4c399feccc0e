// SPDX-License-Identifier: GPL-3.0-or-later
// The revision view on an opened demo case, without the 3-D view: what starting holds
// (step bar, pick mask, extracted teeth's buttons, table), the panel's "撤销" and
// "拔牙" with the step-movement window, restoring, and closing back to the case; the
// comparison's halves on views without a window (attachments, pontics, overlays).
#include "StepPanesTestSupport.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/panes/ApproveSchemeCompareControl.h"
#include "app/panes/ApproveSchemeCompareView.h"
#include "app/panes/BracketHandle.h"
#include "app/panes/DoctorRevisionView.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/panes/TargetDesignController.h"
#include "app/shell/widgets/RVButton.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvGum.h"
#include "core/model/QvModel.h"
#include "core/model/QvVirtualTooth.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxObject.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/model/QvTooth.h"
#include "core/render/QvRenderStatus.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

class DoctorRevisionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(steptest::OpenRevisionDemo(dir.path()), QString());
        doc = RVModelManager::shared().currentDocument();
        ASSERT_TRUE(doc && doc->getModel());
        StepPanes().document = [this] { return doc; };
        schemes = QvGetSchemeMgr(*doc->getModel());
        ASSERT_NE(schemes, nullptr);
        StepPanes().renderStatus().m_pickMask = kQvDefaultPickMask;
    }
    void TearDown() override
    {
        doc.reset();
        RVModelManager::shared().ResetForTests();
    }

    QTemporaryDir dir;
    steptest::Services services;
    std::shared_ptr<RivelaDoc> doc;
    QvSchemeMgr* schemes = nullptr;
};

TEST_F(DoctorRevisionViewTest, StartHoldsTheFinalStepAndClosingHandsEverythingBack)
{
    const std::size_t count = schemes->GetSchemes().size();
    QvScheme* scheme = schemes->GetCurScheme();
    DoctorRevisionView view;
    view.resize(400, 806);
    ASSERT_TRUE(view.Initialize());
    view.setupSubviews();
    ASSERT_TRUE(view.revision().IsRunning());
    EXPECT_EQ(view.revision().TargetStep(), 26);
    ASSERT_FALSE(services.stepBar.selected.empty());
    EXPECT_EQ(services.stepBar.selected.back(), std::make_pair(26, false));
    EXPECT_TRUE(services.stepBar.disabled);
    EXPECT_EQ(StepPanes().renderStatus().m_pickMask, 0x80u);
    ASSERT_NE(view.auxTransform(), nullptr);
    EXPECT_TRUE(view.auxTransform()->m_state & kQvStateGizmo) << "the move and rotate handle is marked a gizmo";
    ASSERT_EQ(view.fdiButtons().size(), 1u);
    EXPECT_EQ(view.fdiButtons()[0]->currentTitle(), QStringLiteral("25"));
    EXPECT_EQ(view.dataArray()[2][0], "0.00mm");

    // Chosen, moved, then the panel's "撤销": back where it was first chosen; the
    // step-movement window, when shown, follows the tooth.
    QvTooth* t11 = doc->getModel()->FindTooth(11);
    QvTreatStep* step = view.revision().Choose(t11, scheme, true);
    ASSERT_NE(step, nullptr);
    const QvMatrix start = step->m_matrix;
    QvMatrix moved = start;
    moved[0][3] += 1.0;
    view.revision().DragTo(moved);
    view.updateMoveData(step, scheme);
    EXPECT_NE(view.dataArray()[2][0], "0.00mm");
    view.undoAction();
    EXPECT_DOUBLE_EQ(step->m_matrix[0][3], start[0][3]);

    // "拔牙" takes 11 out and adds its button; its "11" button brings it back.
    view.OnBtnClickExtract();
    EXPECT_TRUE(scheme->IsExtracted(t11));
    ASSERT_EQ(view.fdiButtons().size(), 2u);
    EXPECT_EQ(view.dataArray()[2][0], "0.00mm");
    view.OnBtnClickFDI(11);
    EXPECT_FALSE(scheme->IsExtracted(t11));
    EXPECT_EQ(view.fdiButtons().size(), 1u);

    view.Clear();
    EXPECT_FALSE(view.revision().IsRunning());
    EXPECT_FALSE(services.stepBar.disabled);
    EXPECT_EQ(StepPanes().renderStatus().m_pickMask, kQvDefaultPickMask);
    EXPECT_EQ(schemes->GetSchemes().size(), count);
    EXPECT_EQ(schemes->GetCurScheme(), scheme);
    EXPECT_TRUE(view.fdiButtons().empty());
    view.Clear(); // nothing running: nothing happens
    EXPECT_EQ(schemes->GetSchemes().size(), count);
}

struct Window3D : RVDMDrawDelegate {
    int currentStep() override { return 0; }
    void displayModel() override {}
    QvAuxRender* auxRender() override { return StepPanes().renderStatus().GetAuxRender(); }
};

struct ToolBar : RVDMToolBarState {
    bool isAttachmentChecked() const override { return true; }
    bool isCompareChecked() const override { return false; }
    bool isCollisionChecked() const override { return true; }
    bool isGapChecked() const override { return true; }
    bool isIPRChecked() const override { return false; }
    void setCompareChecked(bool) override {}
    void uncheckCollisionAndGap() override {}
};

QvAttachment* AttachmentOf(const QvScheme& scheme, const QvToothBase* tooth, int step)
{
    std::vector<QvAttachment*> out;
    scheme.GetAttachmentsAtStep(tooth, step, out);
    return out.empty() ? nullptr : out.front();
}

double MaxDifference(const QvMatrix& a, const QvMatrix& b)
{
    double d = 0.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d = std::max(d, std::abs(a[r][c] - b[r][c]));
    return d;
}

long Listed(const QvModel& model, const QvEntity* entity)
{
    return std::count(model.m_attachments.begin(), model.m_attachments.end(), entity);
}

// One 1000 x 700 view, no window, a tool bar with attachments shown; all reset on leaving.
struct ViewsWithoutWindow {
    ViewsWithoutWindow()
    {
        StepPanes().renderStatus().ResetForTests();
        views->ResetForTests();
        views->SetSize(1000, 700);
        views->InitActiveView();
        StepPanes().drawStatus().delegate = window;
        StepPanes().operations().setToolBar(bar);
    }
    ~ViewsWithoutWindow()
    {
        StepPanes().operations().ResetForTests();
        StepPanes().drawStatus().ResetForTests();
        views->ResetForTests();
        StepPanes().renderStatus().ResetForTests();
    }
    QvViewManager* views = &StepPanes().viewManager();
    std::shared_ptr<Window3D> window = std::make_shared<Window3D>();
    std::shared_ptr<ToolBar> bar = std::make_shared<ToolBar>();
};

// Every gum rebuild of the revision puts the case's lower gum back at its own placement
// in the views (a hinge turn or a comparison may have left it elsewhere).
TEST_F(DoctorRevisionViewTest, GumRebuildsPutTheLowerGumBackInEveryView)
{
    ViewsWithoutWindow scene;
    QvGum* gum = doc->getModel()->GetGum(false);
    ASSERT_NE(gum, nullptr);
    QvViewDrawInfo* info = scene.views->GetView(0)->GetDrawInfo();
    QvMatrix away(4, 4);
    away.SetIdentity();
    away[2][3] = -7.0;
    const auto atOwnPlace = [&] {
        const QvViewDrawInfo::Entry* placed = info->FindEntityMatrix(gum, false);
        // No placement of its own in the view is its own place too.
        return !placed || placed->second.IsIdentity();
    };

    info->SetEntityMatrix(gum, away, false);
    DoctorRevisionView view;
    view.resize(400, 806);
    ASSERT_TRUE(view.Initialize());
    EXPECT_TRUE(atOwnPlace()) << "starting rebuilds the target step's gums";

    // The end of a drag of a lower tooth, of an upper tooth, and closing.
    for (const int fdi : {31, 11}) {
        info->SetEntityMatrix(gum, away, false);
        QvTreatStep* step = view.revision().Choose(doc->getModel()->FindTooth(fdi), view.revision().CurScheme(), true);
        ASSERT_NE(step, nullptr);
        view.revision().BeginDrag();
        view.revision().DragTo(step->m_matrix);
        view.revision().EndDrag();
        EXPECT_TRUE(atOwnPlace()) << fdi;
    }
    info->SetEntityMatrix(gum, away, false);
    view.Clear();
    EXPECT_TRUE(atOwnPlace()) << "closing";
}

TEST_F(DoctorRevisionViewTest, ClosingAfterAnExtractionDrawsTheToothAgain)
{
    ViewsWithoutWindow scene;
    QvViewManager* views = scene.views;

    QvScheme* scheme = schemes->GetCurScheme();
    QvTooth* t11 = doc->getModel()->FindTooth(11);
    DoctorRevisionView view;
    view.resize(400, 806);
    ASSERT_TRUE(view.Initialize());
    view.setupSubviews();
    ASSERT_NE(view.revision().Choose(t11, scheme, true), nullptr);
    view.OnBtnClickExtract();
    ASSERT_TRUE(scheme->IsExtracted(t11));
    ASSERT_FALSE(views->GetViews().empty());
    for (QvView* v : views->GetViews())
        EXPECT_TRUE(v->GetDrawInfo()->IsEntityHidden(t11));

    // Closing hands the scheme back with 11 in it, and every view draws it again.
    view.Clear();
    EXPECT_FALSE(schemes->GetCurScheme()->IsExtracted(t11));
    for (QvView* v : views->GetViews())
        EXPECT_FALSE(v->GetDrawInfo()->IsEntityHidden(t11));
}

// A double click chooses only a tooth. Before each row 11 is chosen and moved, so the
// table, the gizmo and the selected bit show what the click left; every miss leaves the
// same as a click on nothing.
TEST_F(DoctorRevisionViewTest, ADoubleClickChoosesOnlyATooth)
{
    ViewsWithoutWindow scene;
    QvModel* model = doc->getModel();
    QvTooth* t11 = model->FindTooth(11);
    QvTooth* t21 = model->FindTooth(21);

    enum class Under { Tooth21, Pontic, Attachment, Nothing };
    struct Row {
        const char* name;
        Under under;
        bool chosen;
    };
    const Row rows[] = {
        {"a tooth is chosen", Under::Tooth21, true},
        {"a pontic is not chosen", Under::Pontic, false},
        {"a non-tooth is not chosen", Under::Attachment, false},
        {"nothing under the pointer", Under::Nothing, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DoctorRevisionView view;
        view.resize(400, 806);
        ASSERT_TRUE(view.Initialize());
        view.setupSubviews();
        // What the revision edits: closing an earlier row may have handed back other objects.
        QvScheme* scheme = view.revision().CurScheme();
        ASSERT_TRUE(scheme);
        ASSERT_EQ(scheme->GetVirtualTeeth().size(), 1u);
        QvToothBase* pontic = scheme->GetVirtualTeeth()[0];
        ASSERT_EQ(pontic->GetPositionFdi(), 25);
        ASSERT_FALSE(pontic->IsKindOf(kQvTypeTooth));
        std::vector<QvAttachment*> attachments;
        scheme->GetAllAttachments(attachments);
        ASSERT_FALSE(attachments.empty());
        const int target = view.revision().TargetStep();
        QvTreatStep* ponticStep = scheme->FindStep(target, pontic);
        ASSERT_NE(ponticStep, nullptr);
        const QvMatrix ponticBefore = ponticStep->m_matrix;

        QvObject* picked = row.under == Under::Tooth21      ? static_cast<QvObject*>(t21)
                           : row.under == Under::Pontic     ? static_cast<QvObject*>(pontic)
                           : row.under == Under::Attachment ? static_cast<QvObject*>(attachments.front())
                                                            : nullptr;
        view.setPicker([picked](const QvGDIPoint&) { return picked; });
        QvTreatStep* first = view.revision().Choose(t11, scheme, true);
        ASSERT_NE(first, nullptr);
        t11->SetSelected(true);
        QvMatrix moved = first->m_matrix;
        moved[0][3] += 1.0;
        view.revision().DragTo(moved);
        view.updateMoveData(first, scheme);
        ASSERT_NE(view.dataArray()[2][0], "0.00mm");
        const std::size_t undo = view.revision().UndoCount();

        view.OnLButtonDblClkCallback({100, 100});
        const QvTreatStep* step = view.revision().Selected();
        EXPECT_FALSE(t11->m_state & kQvStateSelected) << "the earlier choice is let go";
        EXPECT_FALSE(pontic->m_state & kQvStateSelected);
        EXPECT_EQ(view.revision().Backups().count(pontic), 0u);
        EXPECT_LT(MaxDifference(ponticStep->m_matrix, ponticBefore), 1e-12);
        if (row.chosen) {
            ASSERT_NE(step, nullptr);
            EXPECT_EQ(step->m_pTooth, t21);
            EXPECT_TRUE(t21->m_state & kQvStateSelected);
            EXPECT_TRUE(view.auxTransform()->IsShown());
            EXPECT_EQ(view.revision().UndoCount(), undo + 1);
        } else {
            EXPECT_EQ(step, nullptr);
            EXPECT_FALSE(view.auxTransform()->IsShown());
            EXPECT_EQ(view.dataArray()[2][0], "0.00mm") << "no table";
            EXPECT_EQ(view.revision().UndoCount(), undo) << "no undo entry";
        }
        view.Clear();
        t21->SetSelected(false);
    }
}

// The compare bar's "撤销" back to another tooth's edit shows that tooth alone chosen
// with the gizmo on it; its "重置" leaves nothing chosen and the gizmo hidden.
TEST_F(DoctorRevisionViewTest, TheCompareBarsUndoAndResetKeepOneChoiceOrNone)
{
    ViewsWithoutWindow scene;
    QvModel* model = doc->getModel();
    QvTooth* t11 = model->FindTooth(11);
    QvTooth* t21 = model->FindTooth(21);
    DoctorRevisionView view;
    view.resize(400, 806);
    ASSERT_TRUE(view.Initialize());
    view.setupSubviews();
    QvObject* under = nullptr;
    view.setPicker([&under](const QvGDIPoint&) { return under; });
    const auto marked = [model] {
        std::vector<int> out;
        for (QvEntity* entity : model->m_teeth)
            if (entity->m_state & kQvStateSelected)
                out.push_back(static_cast<QvTooth*>(entity)->GetFdi());
        return out;
    };
    // 11 and then 21 chosen and moved.
    for (QvTooth* tooth : {t11, t21}) {
        under = tooth;
        view.OnLButtonDblClkCallback({100, 100});
        QvTreatStep* step = view.revision().Selected();
        ASSERT_NE(step, nullptr);
        ASSERT_EQ(step->m_pTooth, tooth);
        QvMatrix moved = step->m_matrix;
        moved[0][3] += 1.0;
        view.revision().BeginDrag();
        view.revision().DragTo(moved);
    }
    const QvTreatStep* edited11 = view.revision().EditedStep(t11);
    ASSERT_NE(edited11, nullptr);

    view.approveSchemeEditType(1); // no edit
    EXPECT_EQ(marked(), std::vector<int>{21});
    view.approveSchemeEditType(0);
    EXPECT_EQ(marked(), std::vector<int>{21});
    view.approveSchemeEditType(0);
    EXPECT_EQ(view.revision().Selected(), edited11);
    EXPECT_EQ(marked(), std::vector<int>{11}) << "one tooth highlighted";
    ASSERT_TRUE(view.auxTransform()->IsShown());
    EXPECT_LT((view.auxTransform()->m_curFrame.m_centre - edited11->m_matrix * t11->GetCenter()).Length(), 1e-9)
        << "the gizmo is on 11";
    EXPECT_NE(view.dataArray()[2][0], "0.00mm") << "the table shows 11's movement";

    // 21 is still moved: the reset puts it back and chooses nothing.
    view.approveSchemeEditType(2);
    EXPECT_EQ(view.revision().Selected(), nullptr);
    EXPECT_TRUE(marked().empty());
    EXPECT_FALSE(view.auxTransform()->IsShown());
    EXPECT_EQ(view.dataArray()[2][0], "0.00mm");
    view.Clear();
}

// A lower tooth's edited step at the target step is a bite step, and every step added to
// the scheme builds the bite steps anew: restoring a tooth adds two, another pane opening
// under a running revision (the target design's preparation) rebuilds them, closing
// re-steps the pontic whose neighbour moved. The chosen tooth comes through each, with
// the gizmo, drags and undo on its step of the moment (the sanitizers catch an old one).
enum class Act { Choose24, Choose31, Restore, OtherPaneOpens, Drag, Undo, Close };
struct LowerChoiceRow {
    const char* name;
    std::vector<Act> acts;
};

class RevisionLowerChoiceTest : public DoctorRevisionViewTest, public ::testing::WithParamInterface<LowerChoiceRow> {
};

TEST_P(RevisionLowerChoiceTest, TheChosenToothComesThroughStepsAddedToTheScheme)
{
    ViewsWithoutWindow scene;
    QvModel* model = doc->getModel();
    QvTooth* t31 = model->FindTooth(31);
    DoctorRevisionView view;
    view.resize(400, 806);
    ASSERT_TRUE(view.Initialize());
    view.setupSubviews();
    QvSchemeRevision& revision = view.revision();
    QvScheme* scheme = revision.CurScheme();
    ASSERT_NE(scheme, nullptr);
    QvObject* under = nullptr;
    view.setPicker([&under](const QvGDIPoint&) { return under; });
    const auto gizmoOnChosen = [&] {
        const QvTreatStep* step = revision.Selected();
        return step && view.auxTransform()->IsShown() &&
               (view.auxTransform()->m_curFrame.m_centre - step->m_matrix * step->m_pTooth->GetCenter()).Length() < 1e-9;
    };
    for (const Act act : GetParam().acts) {
        switch (act) {
        case Act::Choose24:
        case Act::Choose31:
            under = model->FindTooth(act == Act::Choose24 ? 24 : 31);
            view.OnLButtonDblClkCallback({100, 100});
            ASSERT_NE(revision.Selected(), nullptr);
            break;
        case Act::Restore:
        case Act::OtherPaneOpens: {
            ASSERT_EQ(revision.SelectedTooth(), t31);
            ASSERT_EQ(revision.Selected()->m_nType, kQvStepBite) << "the case this is about";
            if (act == Act::Restore) {
                view.OnBtnClickFDI(25);
                EXPECT_FALSE(scheme->IsExtracted(model->FindTooth(25)));
            } else {
                TargetDesignCheckScheme(*scheme, 1049);
            }
            const QvTreatStep* step = revision.Selected();
            ASSERT_NE(step, nullptr);
            EXPECT_EQ(step->m_pTooth, t31);
            EXPECT_EQ(step->m_nStep, revision.TargetStep());
            EXPECT_TRUE(t31->m_state & kQvStateSelected);
            EXPECT_TRUE(gizmoOnChosen());
            break;
        }
        case Act::Drag: {
            QvMatrix moved = revision.Selected()->m_matrix;
            moved[0][3] += 1.0;
            revision.BeginDrag();
            revision.DragTo(moved);
            revision.EndDrag();
            const QvTreatStep* step = revision.Selected();
            ASSERT_NE(step, nullptr);
            EXPECT_LT(MaxDifference(step->m_matrix, moved), 1e-12);
            break;
        }
        case Act::Undo: {
            QvToothBase* tooth = revision.SelectedTooth();
            view.undoAction();
            ASSERT_NE(revision.Selected(), nullptr);
            EXPECT_LT(MaxDifference(revision.Selected()->GetJawRelativeMatrix(), revision.Backups().at(tooth)), 1e-12);
            EXPECT_TRUE(gizmoOnChosen());
            break;
        }
        case Act::Close:
            ASSERT_EQ(revision.SelectedTooth(), t31);
            view.Clear();
            EXPECT_FALSE(revision.IsRunning());
            EXPECT_EQ(revision.Selected(), nullptr);
            EXPECT_FALSE(t31->m_state & kQvStateSelected);
            break;
        }
    }
    view.Clear();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RevisionLowerChoiceTest,
    ::testing::Values(LowerChoiceRow{"Restore", {Act::Choose31, Act::Restore}},
                      LowerChoiceRow{"RestoreThenDragAndUndo", {Act::Choose31, Act::Restore, Act::Drag, Act::Undo}},
                      LowerChoiceRow{"AnotherPaneOpensUnderTheRevision",
                                     {Act::Choose31, Act::OtherPaneOpens, Act::Drag, Act::Undo}},
                      LowerChoiceRow{"CloseAfterAPonticsNeighbourMoved",
                                     {Act::Choose24, Act::Drag, Act::Choose31, Act::Close}}),
    [](const ::testing::TestParamInfo<LowerChoiceRow>& info) { return std::string(info.param.name); });

TEST_F(DoctorRevisionViewTest, EachHalfDrawsItsSchemesAttachmentsAndPonticsAndClosingKeepsNoCopy)
{
    ViewsWithoutWindow scene;
    QvViewManager* views = scene.views;

    QvModel* model = doc->getModel();
    QvScheme* scheme = schemes->GetCurScheme();
    DoctorRevisionView view;
    view.resize(400, 806);
    ASSERT_TRUE(view.Initialize());
    view.setupSubviews();
    QvScheme* back = view.revision().BackScheme();
    const int step = view.revision().TargetStep();
    QvTooth* t13 = model->FindTooth(13);
    QvAttachment* came = AttachmentOf(*back, t13, step);
    QvAttachment* revised = AttachmentOf(*scheme, t13, step);
    ASSERT_TRUE(came && revised && came != revised);
    ASSERT_EQ(scheme->GetVirtualTeeth().size(), 1u);
    auto* pontic = static_cast<QvVirtualTooth*>(scheme->GetVirtualTeeth()[0]);
    // The scheme as it came has its pontic elsewhere, so that its half shows where.
    QvTreatStep* copied = back->FindStep(step, back->GetVirtualTeeth()[0]);
    ASSERT_NE(copied, nullptr);
    copied->m_matrix[1][3] += 0.8;

    // The texts of an earlier upper/lower comparison do not stay over the halves.
    StepPanes().screenCache().ShowCompareTexts();
    ASSERT_FALSE(StepPanes().screenCache().m_screenTexts.empty());
    view.startSchemeCompare();
    ASSERT_EQ(views->GetViewCount(), 2u);
    EXPECT_TRUE(StepPanes().screenCache().m_screenTexts.empty());
    QvViewDrawInfo* left = view.leftView()->GetDrawInfo();
    QvViewDrawInfo* right = view.rightView()->GetDrawInfo();
    EXPECT_EQ(view.leftScheme(), view.revision().BlankScheme());
    EXPECT_EQ(view.rightScheme(), scheme);
    EXPECT_EQ(Listed(*model, revised), 1);
    EXPECT_FALSE(right->IsEntityHidden(revised));
    EXPECT_TRUE(left->IsEntityHidden(revised));
    EXPECT_EQ(Listed(*model, came), 0);
    EXPECT_TRUE(left->IsEntityHidden(pontic)) << "no pontic in the initial state";

    // Right: the scheme as it came, with its own attachment and its pontic's place.
    view.compareClickSection(1, 0);
    EXPECT_EQ(view.rightScheme(), back);
    EXPECT_EQ(Listed(*model, came), 1);
    EXPECT_FALSE(right->IsEntityHidden(came));
    EXPECT_TRUE(left->IsEntityHidden(came));
    EXPECT_EQ(Listed(*model, revised), 0);
    EXPECT_FALSE(right->IsEntityHidden(pontic));
    const QvViewDrawInfo::Entry* placed = right->FindEntityMatrix(pontic, false);
    ASSERT_NE(placed, nullptr);
    EXPECT_LT(MaxDifference(placed->second, copied->m_matrix * pontic->m_matrix), 1e-9);

    // Back to the revision on the right, the scheme as it came on the left.
    view.compareClickSection(1, 1);
    EXPECT_EQ(Listed(*model, came), 0);
    view.compareClickSection(0, 1);
    EXPECT_EQ(view.leftScheme(), back);
    EXPECT_EQ(Listed(*model, came), 1);
    EXPECT_FALSE(left->IsEntityHidden(came));
    EXPECT_TRUE(right->IsEntityHidden(came));
    EXPECT_FALSE(right->IsEntityHidden(revised));
    EXPECT_TRUE(left->IsEntityHidden(revised));

    // Ending and starting again: the copy's attachment is listed once at most.
    view.quitSchemeCompare();
    EXPECT_EQ(Listed(*model, came), 0);
    view.startSchemeCompare();
    view.compareClickSection(0, 1);
    EXPECT_EQ(Listed(*model, came), 1);

    // Closing from inside the comparison: the overlays of both views end bound to
    // the revised scheme, and the model lists only its attachments.
    view.Clear();
    for (int id : {0, 1}) {
        const QvScheme* bound = StepPanes().renderStatus().GetAuxRender()->GetViewCache(id)->m_pScheme;
        EXPECT_TRUE(bound == nullptr || bound == scheme) << "view " << id;
    }
    std::vector<QvAttachment*> own;
    scheme->GetAllAttachments(own);
    for (QvEntity* entity : model->m_attachments)
        EXPECT_NE(std::find(own.begin(), own.end(), entity), own.end());
}

// Something else ends the two views while the revision compares: the tool bar's bracket
// box (its road out of two views) or the bracket pane's start. The comparison ends with
// them and the revision goes on in the one view left: the drag repeated in the other
// view, a compare-bar section and the extracted tooth's button reach no view that is
// gone, and the left half's contact and gap marks leave the renderer with it.
TEST_F(DoctorRevisionViewTest, TwoViewsEndedFromOutsideEndTheComparisonWithThem)
{
    ViewsWithoutWindow scene;
    QvViewManager* views = scene.views;
    QvModel* model = doc->getModel();
    StepPanes().model = [model] { return model; };
    RVBracketDesignHandle bracket;
    struct Row {
        const char* what;
        std::function<void()> end;
        std::function<void()> after;
    };
    const Row rows[] = {
        {"the bracket box", [] { RVDMViewHandle::toOneCompView(); }, [] {}},
        {"the bracket pane's start", [&] { ASSERT_TRUE(bracket.Initialize()); }, [&] { bracket.clear(); }},
    };
    // Registered marks drawn only in a view other than the main one.
    const auto strayMarks = [views] {
        int count = 0;
        for (const QvAuxObject* object : StepPanes().renderStatus().GetAuxRender()->GetObjects())
            count += object->m_pAssView && object->m_pAssView != views->GetView(0);
        return count;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DoctorRevisionView view;
        view.resize(400, 806);
        ASSERT_TRUE(view.Initialize());
        view.setupSubviews();
        ASSERT_EQ(view.fdiButtons().size(), 1u);
        ASSERT_EQ(view.fdiButtons()[0]->currentTitle(), QStringLiteral("25"));
        view.startSchemeCompare();
        ASSERT_EQ(views->GetViewCount(), 2u);
        ASSERT_NE(view.leftView(), view.rightView());
        EXPECT_GT(strayMarks(), 0) << "the left half draws its own marks";

        row.end();
        EXPECT_EQ(view.leftView(), views->GetView(0));
        EXPECT_EQ(view.rightView(), views->GetView(0));
        EXPECT_EQ(schemes->GetCompareIndex(), -1);
        EXPECT_EQ(strayMarks(), 0);
        EXPECT_TRUE(view.revision().IsRunning());

        RVDMMouseActionManager::digitalModelRotateTo({120, 80});
        RVDMMouseActionManager::digitalModelMoveTo({130, 90});
        StepPanes().compare().compareClickSection(1, 0);
        EXPECT_EQ(view.rightScheme(), view.revision().CurScheme()) << "no section outside the comparison";
        view.fdiButtons()[0]->click();
        EXPECT_FALSE(view.revision().CurScheme()->IsExtracted(model->FindTooth(25)));
        row.after();
        view.Clear();
        EXPECT_EQ(views->GetViewCount(), 1u);
    }
}

// The bracket pane's four views, opened while the revision runs, are the bracket
// design's: the compare bar's "与原始方案对比" starts no comparison in them (the bar stays
// editing, the views keep what they hide), and neither "返回" nor the revision's close
// takes them. With the pane closed the comparison splits the one view and "返回" ends
// its two; no mark or cache keeps a view that is gone.
TEST_F(DoctorRevisionViewTest, TheBracketPanesFourViewsAreNoComparisons)
{
    ViewsWithoutWindow scene;
    QvViewManager* views = scene.views;
    QvModel* model = doc->getModel();
    StepPanes().model = [model] { return model; };
    QvAuxRender* aux = StepPanes().renderStatus().GetAuxRender();
    const auto live = [views](const QvView* v) {
        const std::vector<QvView*>& all = views->GetViews();
        return !v || std::find(all.begin(), all.end(), v) != all.end();
    };
    const auto nothingStale = [&] {
        for (const QvAuxObject* object : aux->GetObjects())
            if (!live(object->m_pAssView))
                return false;
        for (const auto& [id, cache] : aux->m_viewCaches)
            if (cache && !live(cache->m_pView))
                return false;
        return true;
    };
    // Which teeth each view hides, by view id.
    const auto hidden = [&] {
        std::vector<std::vector<bool>> out;
        for (QvView* v : views->GetViews()) {
            std::vector<bool>& row = out.emplace_back();
            for (QvEntity* tooth : model->m_teeth)
                row.push_back(v->GetDrawInfo()->IsEntityHidden(tooth));
        }
        return out;
    };

    DoctorRevisionView view;
    view.resize(400, 806);
    ASSERT_TRUE(view.Initialize());
    view.setupSubviews();
    ApproveSchemeCompareView bar;
    bar.resize(1000, 700);
    RVBracketDesignHandle bracket;
    ASSERT_TRUE(bracket.Initialize());
    ASSERT_EQ(views->GetViewCount(), 4u);
    const std::vector<QvView*> four = views->GetViews();
    const auto before = hidden();

    bar.startCompareBtn()->click();
    EXPECT_FALSE(bar.areCompared());
    EXPECT_TRUE(bar.backBtn()->isHidden()) << "no \"返回\" offered";
    EXPECT_FALSE(bar.startCompareBtn()->isHidden());
    EXPECT_EQ(view.leftView(), view.rightView());
    EXPECT_EQ(schemes->GetCompareIndex(), -1);
    EXPECT_EQ(views->GetViews(), four);
    EXPECT_EQ(hidden(), before) << "the side views still show the bracket design's tooth only";
    // "返回" all the same (the mediator hears it from anywhere): the four views stay.
    bar.backBtn()->click();
    EXPECT_EQ(views->GetViews(), four);
    EXPECT_EQ(hidden(), before);
    EXPECT_TRUE(nothingStale());

    bracket.clear();
    ASSERT_EQ(views->GetViewCount(), 1u);
    bar.startCompareBtn()->click();
    EXPECT_TRUE(bar.areCompared());
    ASSERT_EQ(views->GetViewCount(), 2u);
    EXPECT_NE(view.leftView(), view.rightView());
    bar.backBtn()->click();
    EXPECT_FALSE(bar.areCompared());
    EXPECT_EQ(views->GetViewCount(), 1u);
    EXPECT_TRUE(nothingStale());

    // The revision closed ("放弃", or its submit) while the pane is open again.
    ASSERT_TRUE(bracket.Initialize());
    ASSERT_EQ(views->GetViewCount(), 4u);
    const std::vector<QvView*> again = views->GetViews();
    view.Clear();
    EXPECT_EQ(views->GetViews(), again);
    EXPECT_TRUE(nothingStale());
    bracket.clear();
    EXPECT_EQ(views->GetViewCount(), 1u);
    EXPECT_TRUE(nothingStale());
}

} // namespace
