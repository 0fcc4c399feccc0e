// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor's revision over the real 3-D view and its bars, in a GL context (Xvfb,
// Mesa): the view-direction bar's buttons, clicked where the doctor clicks them, reach
// the view while the revision's compare bar lies over it, in one view and in both
// halves of the comparison; the IPR amounts keep their figures when a tooth is chosen.
#include "../StepPanesTestSupport.h"
#include "ShownView.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMLayout.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/design/bars/RVDesignBarAdapters.h"
#include "app/design/tests/FakeBars.h"
#include "app/panes/ApproveSchemeCompareView.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/DoctorRevisionView.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Folders.h"
#include "app/platform/NotificationHub.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "core/design/QvAttachStepList.h"
#include "core/design/QvAttachment.h"
#include "core/measure/QvRevisionMovementTable.h"
#include "core/model/QvGum.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"
#include "testing/SchemeStepView.h"

#include <QAbstractButton>
#include <QOpenGLContext>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using qvtest::UndrawnAttachments;

QvMatrix Turn(const QvView* view) { return view->GetTransform().m_rotation; }

bool SameRotation(const QvMatrix& a, const QvMatrix& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[r][c] - b[r][c]) > 1e-9)
                return false;
    return true;
}

class RevisionViewBarGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        RegisterRealDesignBars();
        RegisterDesignPanes();
        ASSERT_EQ(steptest::OpenRevisionDemo(dir.path()), QString());
        model = RVModelManager::shared().currentDocument()->getModel();

        view = steptest::ShownDesignView();
        ASSERT_NE(view, nullptr) << "the view exposed";
        view->reloadData();
        StepPanes().view = [this]() -> QWidget* { return view.get(); };
        RVDMOprationManager::shared().setToolBar(toolBar);
        bar = view->findChild<RVDMSubToolBar*>();
        ASSERT_NE(bar, nullptr);

        // "+ 新的方案", as the approval pane starts the revision.
        platform::NotificationHub::Shared().Post(platform::notifications::kCreateNewScheme);
        revision.resize(400, 806);
        ASSERT_TRUE(revision.Initialize());
        revision.setupSubviews();
        ASSERT_TRUE(revision.revision().IsRunning());
        compareBar = qobject_cast<ApproveSchemeCompareView*>(view->compareView());
        ASSERT_TRUE(compareBar && compareBar->isVisible());
        ASSERT_TRUE(FrameDrawn()) << "the revision drawn";
    }
    void TearDown() override
    {
        revision.Clear();
        platform::NotificationHub::Shared().Post(platform::notifications::kApproveSchemeNewSchemeQuit);
        if (view)
            view->Clear();
        view.reset();
        ResetStepPaneServices();
        CreateNewSchemeView::SetMaker({});
        steptest::ResetDesignWindowForTests();
    }

    // Waits until the view has drawn what is set now and what that frame queued has run:
    // the view-direction bar follows the views the frame laid out, after it.
    [[nodiscard]] ::testing::AssertionResult FrameDrawn()
    {
        int frames = 0;
        const QMetaObject::Connection counting =
            QObject::connect(view.get(), &QOpenGLWidget::frameSwapped, [&] { ++frames; });
        view->update();
        const ::testing::AssertionResult drawn = qtwait::WaitFor([&] { return frames > 0; });
        QObject::disconnect(counting);
        QCoreApplication::sendPostedEvents();
        return drawn;
    }
    // A click where the doctor clicks: the window, not the test, finds the widget under
    // the pointer.
    void Click(QWidget* target)
    {
        const QPoint at = target->mapTo(view.get(), target->rect().center());
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    QvViewManager& Views() const { return *QvViewManager::Instance(); }
    // Every view draws the upper jaw alone, with or without its gum.
    ::testing::AssertionResult UpperJawAloneInEveryView(bool gum) const
    {
        QvToothBase* upper = model->FindTooth(11);
        QvToothBase* lower = model->FindTooth(31);
        if (!upper || !lower || !model->GetGum(true))
            return ::testing::AssertionFailure() << "the demo case lacks 11, 31 or its upper gum";
        for (QvView* v : Views().GetViews()) {
            const QvViewDrawInfo* info = v->GetDrawInfo();
            if (info->IsEntityHidden(upper) || !info->IsEntityHidden(lower) ||
                info->IsEntityHidden(model->GetGum(true)) == gum)
                return ::testing::AssertionFailure() << "view " << v->GetID() << " upper " << !info->IsEntityHidden(upper)
                                                     << " lower " << !info->IsEntityHidden(lower) << " gum "
                                                     << !info->IsEntityHidden(model->GetGum(true));
        }
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir dir;
    std::shared_ptr<designtest::IprTicked> toolBar = std::make_shared<designtest::IprTicked>();
    QvModel* model = nullptr;
    std::unique_ptr<RivelaView> view;
    RVDMSubToolBar* bar = nullptr;
    ApproveSchemeCompareView* compareBar = nullptr;
    DoctorRevisionView revision;
};

TEST_F(RevisionViewBarGL, TheViewBarTurnsAndCutsTheViewInOneViewAndInBothHalves)
{
    ASSERT_NE(Views().GetActiveView(), nullptr);
    const QvMatrix front = Turn(Views().GetActiveView());
    screens::Save(*view, QStringLiteral("revision-view-bar-front"));

    // One view: a side, the front again, the upper jaw.
    Click(bar->leftSideBtn);
    EXPECT_FALSE(SameRotation(Turn(Views().GetActiveView()), front)) << "左侧 turns the view";
    screens::Save(*view, QStringLiteral("revision-view-bar-left"));
    Click(bar->frontSideBtn);
    EXPECT_TRUE(SameRotation(Turn(Views().GetActiveView()), front)) << "正面 turns it back";
    Click(bar->upJawBtn);
    EXPECT_EQ(RVDMDrawStatus::shared().drawJawType, kRVJawUpper);
    EXPECT_TRUE(UpperJawAloneInEveryView(true));
    screens::Save(*view, QStringLiteral("revision-view-bar-upper"));

    // The comparison: each command reaches both halves.
    Click(compareBar->startCompareBtn());
    ASSERT_EQ(Views().GetViewCount(), 2u);
    const QvMatrix leftBefore = Turn(Views().GetView(1));
    const QvMatrix rightBefore = Turn(Views().GetView(0));
    Click(bar->upJawBtn);
    EXPECT_TRUE(UpperJawAloneInEveryView(true));
    Click(bar->viewGumBtn);
    EXPECT_TRUE(UpperJawAloneInEveryView(false)) << "牙龈 hides the gum in both halves";
    screens::Save(*view, QStringLiteral("revision-view-bar-compare-upper"));
    Click(bar->rightSideBtn);
    EXPECT_FALSE(SameRotation(Turn(Views().GetView(1)), leftBefore));
    EXPECT_FALSE(SameRotation(Turn(Views().GetView(0)), rightBefore));
    EXPECT_TRUE(SameRotation(Turn(Views().GetView(0)), Turn(Views().GetView(1)))) << "both halves from the same side";
    screens::Save(*view, QStringLiteral("revision-view-bar-compare-right"));

    // The compare bar's own buttons still take their clicks.
    Click(compareBar->backBtn());
    EXPECT_EQ(Views().GetViewCount(), 1u);
}

// The window rectangle of a label's text quad as last drawn, in the picture's pixels.
QRect TextRect(const QvView& right, const QvAuxText3D& text, const QImage& shot)
{
    QRect rect;
    for (const QvPoint& corner : text.m_corners) {
        const QvGDIPoint w = DoctorRevisionView::ProjectToWindow(right, corner);
        rect |= QRect(w.x, shot.height() - w.y, 1, 1);
    }
    return rect;
}

// The IPR amounts are textures: the double click that chooses a tooth rebuilds them,
// and they must come out with their figures in the view's own context, not as blank
// quads.
TEST_F(RevisionViewBarGL, TheIprAmountsKeepTheirFiguresWhenAToothIsChosen)
{
    QvView* right = revision.rightView();
    ASSERT_NE(right, nullptr);
    QvCacheStuff* cache = QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(right->GetID());
    ASSERT_EQ(cache->m_iprMarks.size(), 2u) << "the demo's 0.3 at 11/21 and 0.2 at 12/13";
    const auto figures = [&](const QImage& shot) {
        QStringList faults;
        for (const QvIprMark& mark : cache->m_iprMarks) {
            const QvAuxNotation& label = *mark.m_pLabel;
            const QvAuxText3D* amount = label.mTexture1 ? label.mTexture1 : label.mTexture0;
            if (!amount || amount->m_textureId < 0) {
                faults << QStringLiteral("%1: no text").arg(mark.m_fdi);
                continue;
            }
            const QRect rect = TextRect(*right, *amount, shot).adjusted(1, 1, -1, -1);
            const int ink = screens::InkPixels(shot, rect);
            // A figure's strokes differ from what shows around them; a blank quad is one
            // colour throughout.
            if (rect.width() < 4 || rect.height() < 4 || ink < rect.width() * rect.height() / 10)
                faults << QStringLiteral("%1 (%2): %3 ink pixels in %4x%5 at %6,%7")
                              .arg(mark.m_fdi)
                              .arg(QString::fromStdString(label.mtexts[label.mQvAuxTextureCount - 1]))
                              .arg(ink)
                              .arg(rect.width())
                              .arg(rect.height())
                              .arg(rect.x())
                              .arg(rect.y());
        }
        return faults.join(QStringLiteral("; "));
    };
    const QImage before = screens::Save(*view, QStringLiteral("revision-ipr-before-choice"));
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(figures(before).toStdString(), "") << "before any choice";

    // A point of the window where the view's own picking finds 11's crown, looked for as
    // the road does: the view's context made current for each pick and released.
    QvTooth* tooth = model->FindTooth(11);
    const QvTreatStep* edited = revision.revision().EditedStep(tooth);
    ASSERT_NE(edited, nullptr);
    QvOpenGLSelect* selector = QvRenderStatus::Instance()->GetSelector();
    std::optional<QvGDIPoint> at;
    for (const double along : {0.0, -1.0, 1.0, -2.0, 2.0}) {
        const QvPoint crown = tooth->GetCenterExcludingRoot() + tooth->GetFrame()->m_dirX * along;
        const QvGDIPoint candidate = DoctorRevisionView::ProjectToWindow(*right, edited->m_matrix * crown);
        view->makeCurrent();
        const bool hit = selector->Pick(candidate).m_pObject == tooth;
        view->doneCurrent();
        if (hit) {
            at = candidate;
            break;
        }
    }
    ASSERT_TRUE(at) << "no point of the window shows 11";
    // The approval pane hands the view's mouse to its revision.
    view->setActivePaneSource([this]() -> QvPane* { return &revision; });
    const double scale = view->devicePixelRatioF();
    QTest::mouseDClick(view->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       QPointF(at->x / scale, view->height() - at->y / scale).toPoint());
    QCoreApplication::processEvents();
    ASSERT_NE(revision.revision().Selected(), nullptr) << "the double click chose no tooth";
    ASSERT_EQ(revision.revision().Selected()->m_pTooth, tooth);
    ASSERT_EQ(cache->m_iprMarks.size(), 2u);

    const QImage after = screens::Save(*view, QStringLiteral("revision-ipr-after-choice"));
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(figures(after).toStdString(), "") << "after 11 was chosen";
}

// A section host of the design window's kind: 截面 makes the real section pane.
class SectionHost : public RivelaViewHost {
public:
    // The pane comes from the interface loader, which keeps it; one left is cleared.
    void setActivePane(int id) override
    {
        if (m_active && id != 4)
            m_active->Clear();
        if (id == 4 && !m_section)
            m_section = QvPane::CreatePaneWithID(4);
        m_active = id == 4 ? m_section : nullptr;
    }
    QvPane* getActivePane() override { return m_active; }
    RVDesignToolBarPort* viewAbovePane() override { return nullptr; }
    RVStepBarPort* viewBelowPane() override { return nullptr; }

private:
    QvPane* m_section = nullptr;
    QvPane* m_active = nullptr;
};

// Whether the renderer draws the entity in the view (and a tooth's number with it).
bool Drawn(const QvView& view, const QvEntity& entity)
{
    return (entity.m_state & 0x1001u) == 1u && !view.GetDrawInfo()->IsEntityHidden(&entity);
}

// The pixels of the view that the tooth's number changes: where the frame differs from
// one drawn with that number left out.
int NumberInk(QOpenGLWidget& view, const QvTooth* tooth)
{
    std::map<const QvTooth*, QvAuxTexture*>& numbers = QvCacheStuff::Instance().m_fdiLabels;
    const auto it = numbers.find(tooth);
    if (it == numbers.end())
        return -1;
    QvAuxTexture* number = it->second;
    const QImage with = view.grabFramebuffer();
    numbers.erase(it);
    const QImage without = view.grabFramebuffer();
    numbers[tooth] = number;
    int ink = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            ink += with.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
    return ink;
}

// A tooth the plan extracted stays out of the view after a revision, whatever shows the
// jaws again: the doctor chooses 11, extracts it, restores it from the 拔牙 list and
// gives the revision up (放弃), turns the section on and off and asks for the front view;
// the pontic 25 then stands alone, with no tooth under it and no number "25", through a
// step forward and back.
TEST_F(RevisionViewBarGL, AToothThePlanExtractedStaysHiddenAfterTheRevision)
{
    QvScheme* scheme = RVModelManager::shared().currentDocument()->currentScheme();
    QvTooth* extracted = model->FindTooth(25);
    QvTooth* neighbour = model->FindTooth(24);
    ASSERT_TRUE(scheme && extracted && neighbour);
    ASSERT_TRUE(scheme->IsExtracted(extracted)) << "the demo plan extracts 25";
    QvView* view0 = Views().GetActiveView();
    ASSERT_FALSE(Drawn(*view0, *extracted)) << "before the revision";
    // 牙位 ticked.
    toolBar->fdi = true;
    view->WithContext([&] { RVDMOprationManager::shared().toolBarShowFDI(toolBar.get(), true); });
    // 放弃 as the approval pane answers it.
    revision.setCancelBlock([this] {
        platform::NotificationHub::Shared().Post(platform::notifications::kApproveSchemeNewSchemeQuit);
        revision.Clear();
    });

    QvTooth* chosen = model->FindTooth(11);
    revision.setPicker([chosen](const QvGDIPoint&) -> QvObject* { return chosen; });
    revision.OnLButtonDblClkCallback(QvGDIPoint{0, 0});
    ASSERT_TRUE(revision.revision().Selected() && revision.revision().Selected()->m_pTooth == chosen);
    revision.OnBtnClickExtract();
    ASSERT_TRUE(revision.revision().CurScheme()->IsExtracted(chosen));
    auto* restore = revision.findChild<QAbstractButton*>(QStringLiteral("extracted11"));
    ASSERT_NE(restore, nullptr) << "11 in the 拔牙 list";
    EXPECT_FALSE(Drawn(*Views().GetActiveView(), *extracted)) << "during the revision";
    restore->click();
    ASSERT_FALSE(revision.revision().CurScheme()->IsExtracted(chosen));
    auto* cancel = revision.findChild<QAbstractButton*>(QStringLiteral("revisionCancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_FALSE(revision.revision().IsRunning());

    SectionHost host;
    view->setHost(&host);
    RVDMOprationManager::shared().toolBarShowSection(toolBar.get(), true);
    ASSERT_NE(view->sectionPane(), nullptr) << "截面 shows the section";
    RVDMOprationManager::shared().toolBarShowSection(toolBar.get(), false);
    Click(bar->frontSideBtn);

    const int step = view->currentStep();
    const std::pair<const char*, int> shown[] = {
        {"the front view", step}, {"a step forward", step + 1}, {"and back", step}};
    for (const auto& [name, at] : shown) {
        SCOPED_TRACE(name);
        view->WithContext([&] { RVDMOprationManager::shared().switchStep(at, nullptr, nullptr); });
        QvView* active = Views().GetActiveView();
        ASSERT_NE(active, nullptr);
        EXPECT_FALSE(Drawn(*active, *extracted)) << "25 is drawn again";
        EXPECT_TRUE(Drawn(*active, *neighbour));
        screens::Save(*view, QStringLiteral("revision-given-up-front-%1").arg(at));
        EXPECT_GT(NumberInk(*view, neighbour), 20) << "the number 24 shows";
        EXPECT_EQ(NumberInk(*view, extracted), 0) << "the number 25 shows";
    }
    view->setHost(nullptr);
}

// The revision's extract and restore rebuild the IPR amounts: in the view's context,
// whatever the button that asked left current (a reload of the view ends releasing
// its own), never as blank quads.
TEST_F(RevisionViewBarGL, TheIprAmountsKeepTheirFiguresWhenAToothIsExtractedAndRestored)
{
    QvView* right = revision.rightView();
    ASSERT_NE(right, nullptr);
    const QvCacheStuff* cache = QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(right->GetID());
    const auto textures = [&] {
        std::string out;
        for (const QvIprMark& mark : cache->m_iprMarks) {
            const QvAuxNotation& label = *mark.m_pLabel;
            const QvAuxText3D* amount = label.mTexture1 ? label.mTexture1 : label.mTexture0;
            out += std::to_string(mark.m_fdi) + (amount && amount->m_textureId > 0 ? " " : " blank ");
        }
        return out;
    };
    QvTooth* chosen = model->FindTooth(14);
    ASSERT_NE(chosen, nullptr);
    revision.setPicker([chosen](const QvGDIPoint&) -> QvObject* { return chosen; });
    view->WithContext([&] { revision.OnLButtonDblClkCallback(QvGDIPoint{0, 0}); });
    ASSERT_TRUE(revision.revision().Selected() && revision.revision().Selected()->m_pTooth == chosen);
    const std::pair<const char*, std::function<void()>> clicks[] = {
        {"拔牙", [&] { revision.OnBtnClickExtract(); }},
        {"restored from the 拔牙 list", [&] {
             auto* restore = revision.findChild<QAbstractButton*>(QStringLiteral("extracted14"));
             ASSERT_NE(restore, nullptr);
             restore->click();
         }},
    };
    for (const auto& [name, click] : clicks) {
        SCOPED_TRACE(name);
        if (QOpenGLContext::currentContext())
            QOpenGLContext::currentContext()->doneCurrent();
        click();
        EXPECT_EQ(textures(), "13 21 ");
    }
    EXPECT_FALSE(revision.revision().CurScheme()->IsExtracted(chosen));
}

// 附件 ticked, 13 extracted with the panel's 拔牙 and restored from its row comes back
// as it stood: its entries at every step, its movement table chosen again, and its
// attachments drawn at the revision's step; the file a submission sends keeps all of
// it. 25, which the plan extracted, restored from its row stands at its initial
// placement from step 1 on; 23, extracted and kept so, leaves the file without its
// entries and attachments; no other tooth changes.
TEST_F(RevisionViewBarGL, AToothRestoredInTheRevisionComesBackAsItStood)
{
    toolBar->attachments = true;
    view->WithContext([&] { RVDMOprationManager::shared().toolBarShowAtt(toolBar.get(), true); });
    revision.show();
    QvScheme* scheme = revision.revision().CurScheme();
    const int step = revision.revision().TargetStep();
    const auto Attachments = qvtest::ToothAttachments;
    // Every tooth's entries, by number.
    const auto Entries = [this](const QvScheme& of) {
        std::map<int, std::string> out;
        for (QvEntity* tooth : model->m_teeth)
            out[static_cast<QvTooth*>(tooth)->GetFdi()] = qvtest::ToothEntries(of, static_cast<QvTooth*>(tooth));
        return out;
    };
    QvTooth* restored = model->FindTooth(13);
    QvTooth* kept = model->FindTooth(23);
    QvTooth* planned = model->FindTooth(25);
    ASSERT_TRUE(restored && kept && planned);
    ASSERT_TRUE(scheme->IsExtracted(planned)) << "the demo plan extracts 25";
    const auto Choose = [&](QvTooth* tooth) {
        revision.setPicker([tooth](const QvGDIPoint&) -> QvObject* { return tooth; });
        view->WithContext([&] { revision.OnLButtonDblClkCallback(QvGDIPoint{0, 0}); });
        return revision.dataArray();
    };
    const auto Extract = [&](QvTooth* tooth) {
        Choose(tooth);
        QTest::mouseClick(revision.extractToothButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        return scheme->IsExtracted(tooth);
    };
    const auto Restore = [&](QvTooth* tooth) {
        auto* row = revision.findChild<QAbstractButton*>(QStringLiteral("extracted%1").arg(tooth->GetFdi()));
        if (!row)
            return false;
        QTest::mouseClick(row, Qt::LeftButton);
        QCoreApplication::processEvents();
        return !scheme->IsExtracted(tooth);
    };
    const std::vector<std::string> before = Attachments(*scheme, restored);
    ASSERT_FALSE(before.empty()) << "13 carries no attachment in the demo's plan";
    const std::map<int, std::string> entries = Entries(*scheme);
    const QvMovementTableColumns table = Choose(restored);
    ASSERT_NE(table[2], QvRevisionMovementTable(QvVector(0, 0, 0), QvVector(0, 0, 0), 13)[2])
        << "13 stands still in the demo's plan";

    ASSERT_TRUE(Extract(restored));
    EXPECT_TRUE(Attachments(*scheme, restored).empty());
    EXPECT_EQ(qvtest::ToothEntries(*scheme, restored), "");
    ASSERT_TRUE(Restore(restored)) << "13 is not in the 拔牙 row";
    EXPECT_EQ(Attachments(*scheme, restored), before);
    EXPECT_EQ(qvtest::ToothEntries(*scheme, restored), entries.at(13));
    EXPECT_EQ(Choose(restored), table) << "the restored tooth's movement table";
    QvView* shown = Views().GetActiveView();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(UndrawnAttachments(*model, *scheme, *shown, step), std::set<int>{}) << "after the restore";
    screens::Save(*view, QStringLiteral("revision-restored-tooth-attachments"));
    screens::Save(revision, QStringLiteral("revision-restored-tooth-table"));

    ASSERT_TRUE(Restore(planned)) << "25 is not in the 拔牙 row";
    const QvTreatStep* initial = scheme->GetTreatStep(0, planned);
    const QvTreatStep* last = scheme->GetTreatStep(1, planned);
    ASSERT_TRUE(initial && last);
    EXPECT_TRUE(initial->m_nType == kQvStepInitial && initial->GetMatrix()->IsIdentity());
    EXPECT_TRUE(last->m_nType == kQvStepFinal && last->GetMatrix()->IsIdentity());
    const std::string plannedEntries = qvtest::ToothEntries(*scheme, planned);
    ASSERT_TRUE(Extract(kept));

    const RVRevisionSchemeFile file = DoctorRevisionView::SaveSchemeFile(
        *RVModelManager::shared().currentDocument(), QStringLiteral("RV2024-0002"), dir.filePath("sent"),
        revision.revision().HasEdits());
    ASSERT_FALSE(file.path.isEmpty());
    revision.Clear();
    ASSERT_EQ(RVModelManager::shared().currentDocument()->openNewSchemeWithPath(file.path), 0);
    const QvScheme* sent = QvGetSchemeMgr(*model)->GetCurScheme();
    ASSERT_TRUE(sent && sent != scheme);
    EXPECT_EQ(Attachments(*sent, restored), before);
    EXPECT_FALSE(sent->IsExtracted(restored));
    EXPECT_TRUE(Attachments(*sent, kept).empty());
    EXPECT_TRUE(sent->IsExtracted(kept));
    std::map<int, std::string> expected = entries;
    expected[23] = "";
    expected[25] = plannedEntries;
    EXPECT_EQ(Entries(*sent), expected);
}

// A tooth moved, extracted and restored stands where it was moved, and the panel's 撤销
// and the compare bar's 重置 still take it back to where the revision found it.
TEST_F(RevisionViewBarGL, UndoAndResetTakeARestoredToothBackToWhereTheRevisionFoundIt)
{
    QvScheme* scheme = revision.revision().CurScheme();
    QvTooth* tooth = model->FindTooth(13);
    ASSERT_NE(tooth, nullptr);
    const std::string found = qvtest::ToothEntries(*scheme, tooth);
    revision.setPicker([tooth](const QvGDIPoint&) -> QvObject* { return tooth; });
    const auto Choose = [&] { view->WithContext([&] { revision.OnLButtonDblClkCallback(QvGDIPoint{0, 0}); }); };
    const std::pair<const char*, std::function<void()>> controls[] = {
        {"the panel's 撤销", [&] { QTest::mouseClick(revision.undoButton(), Qt::LeftButton); }},
        {"the compare bar's 重置", [&] { Click(compareBar->leftResetBtn()); }},
    };
    for (const auto& [name, press] : controls) {
        SCOPED_TRACE(name);
        Choose();
        QvSchemeRevision& edits = revision.revision();
        ASSERT_NE(edits.Selected(), nullptr);
        QvMatrix moved = edits.Selected()->m_matrix;
        moved[0][3] += 1.0;
        edits.BeginDrag();
        edits.DragTo(moved);
        edits.EndDrag();
        const std::string dragged = qvtest::ToothEntries(*scheme, tooth);
        ASSERT_NE(dragged, found);
        QTest::mouseClick(revision.extractToothButton(), Qt::LeftButton);
        ASSERT_TRUE(scheme->IsExtracted(tooth));
        auto* row = revision.findChild<QAbstractButton*>(QStringLiteral("extracted13"));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_FALSE(scheme->IsExtracted(tooth));
        EXPECT_EQ(qvtest::ToothEntries(*scheme, tooth), dragged) << "the restored tooth lost its move";
        Choose();
        press();
        QCoreApplication::processEvents();
        EXPECT_EQ(qvtest::ToothEntries(*scheme, tooth), found);
    }
}

// 截面 on during a revision, at the 3-D view's size in both window sizes: the section's
// strip lies over none of the compare bar's shown controls, before the comparison and in
// it, nor over the view-direction bar; "与原始方案对比" takes a click where it shows.
TEST_F(RevisionViewBarGL, TheSectionsSliderLiesOverNoControlOfTheRevision)
{
    SectionHost host;
    view->setHost(&host);
    RVDMOprationManager::shared().toolBarShowSection(toolBar.get(), true);
    QWidget* strip = view->sectionPane();
    ASSERT_NE(strip, nullptr) << "截面 shows the section";
    const auto Overlaps = [&] {
        std::string out;
        QList<QWidget*> controls = compareBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        controls.push_back(bar);
        for (QWidget* control : controls)
            if (control->isVisible() &&
                QRect(control->mapTo(view.get(), QPoint(0, 0)), control->size()).intersects(strip->geometry()))
                out += control->objectName().toStdString() + " \"" +
                       (qobject_cast<QAbstractButton*>(control) ? qobject_cast<QAbstractButton*>(control)->text()
                                                                : QString())
                           .toStdString() +
                       "\" ";
        return out;
    };
    for (const QSize window : {QSize(1280, 800), QSize(1600, 1000)}) {
        SCOPED_TRACE(window.width());
        const QSize size(window.width() - RVDMLayout::kColumnWidth, window.height() - 2 * RVDMLayout::kBarHeight);
        view->resize(size);
        ASSERT_TRUE(qtwait::WaitFor([&] { return view->size() == size && compareBar->size() == size; }));
        ASSERT_TRUE(FrameDrawn());
        ASSERT_TRUE(strip->isVisible());
        EXPECT_EQ(Overlaps(), "") << "before the comparison";
        Click(compareBar->startCompareBtn());
        ASSERT_TRUE(compareBar->areCompared()) << "与原始方案对比 took no click";
        ASSERT_TRUE(FrameDrawn()) << "the comparison drawn";
        EXPECT_EQ(Overlaps(), "") << "in the comparison";
        screens::Save(*view, QStringLiteral("revision-section-compared-%1").arg(window.width()));
        Click(compareBar->backBtn());
        ASSERT_FALSE(compareBar->areCompared());
    }
    RVDMOprationManager::shared().toolBarShowSection(toolBar.get(), false);
    view->setHost(nullptr);
}

// During a revision, 附件 ticked: the lower jaw alone and then a side, the back or the
// front, each clicked on the view-direction bar, leave every attachment the revised
// plan gives at the step drawn (at the revision's step of the demo: 13 and 23).
TEST_F(RevisionViewBarGL, EveryAttachmentOfTheStepIsDrawnAfterOneJawWasShownAlone)
{
    toolBar->attachments = true;
    view->WithContext([&] { RVDMOprationManager::shared().toolBarShowAtt(toolBar.get(), true); });
    QvView* shown = Views().GetActiveView();
    ASSERT_NE(shown, nullptr);
    QvScheme* scheme = RVDMDrawStatus::shared().schemeWithViewId(shown->GetID());
    ASSERT_NE(scheme, nullptr);
    const int step = view->currentStep();
    using Teeth = std::set<int>;
    ASSERT_EQ(UndrawnAttachments(*model, *scheme, *shown, step), Teeth{}) << "before any view button";
    std::vector<QvAttachment*> on13;
    scheme->GetAttachmentsAtStep(model->FindTooth(13), step, on13);
    ASSERT_FALSE(on13.empty()) << "13 carries an attachment at the revision's step " << step;
    struct Row {
        const char* name;
        NSButtonEx* alone;
        Teeth hidden; // the other jaw's, out of view with their teeth
        NSButtonEx* both;
    };
    const Row rows[] = {
        {"下颌面, 右侧", bar->faceLowerJawBtn, {13, 23}, bar->rightSideBtn},
        {"下颌面, 左侧", bar->faceLowerJawBtn, {13, 23}, bar->leftSideBtn},
        {"下颌面, 舌侧", bar->faceLowerJawBtn, {13, 23}, bar->backSideBtn},
        {"下颌, 正面", bar->lowerJawBtn, {13, 23}, bar->frontSideBtn},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Click(row.alone);
        EXPECT_EQ(UndrawnAttachments(*model, *scheme, *Views().GetActiveView(), step), row.hidden) << "one jaw";
        Click(row.both);
        EXPECT_EQ(UndrawnAttachments(*model, *scheme, *Views().GetActiveView(), step), Teeth{}) << "both jaws";
    }
    screens::Save(*view, QStringLiteral("revision-attachments-after-one-jaw"));
}

} // namespace
