// SPDX-License-Identifier: GPL-3.0-or-later
// The design window's controller with recording bars and panes: opening cases from
// the stand-in, the panes a case gets, selection, closing and the failure alerts.
#include "app/design/RVDesignViewController.h"
#include "app/design/tests/DesignTestSupport.h"
#include "app/design/tests/FakeBars.h"
#include "app/platform/Alerts.h"
#include "app/platform/FilePanels.h"
#include "app/service/RVCaseManager.h"
#include "app/service/RVHttpTransfer.h"
#include "app/shell/widgets/RVToolBar.h"
#include "core/design/QvBracketSeriesMgr.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <mutex>

using namespace designtest;

namespace {

class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RVModelManager::shared().ResetForTests();
        ResetStandin();
        RVTimeouts().transferMs = 5000;
        RegisterFakeBars();
        RegisterRecordingPanes();
        BarLog().clear();
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts << box.text();
            return 0;
        });
        controller = std::make_unique<RVDesignViewController>();
    }
    void TearDown() override
    {
        if (controller)
            WaitFor([&] { return !controller->loadingView(); });
        controller.reset();
        platform::SetAlertResponder({});
        UnregisterRecordingPanes();
        UnregisterFakeBars();
        RVCaseManager::shared().clear();
        RVModelManager::shared().ResetForTests();
    }
    void Open(const std::shared_ptr<RVCaseInfo>& info)
    {
        controller->setCaseInfo(info);
        ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));
    }
    QList<int> Ids() { return controller->rightHost().paneIds(); }
    int ActiveId() { return controller->getActivePane() ? controller->getActivePane()->GetID() : 0; }

    std::unique_ptr<RVDesignViewController> controller;
    QStringList alerts;
};

TEST_F(ViewControllerTest, OpensTheDemoCaseBehindTheLoadingView)
{
    controller->initialize();
    EXPECT_TRUE(controller->hasViewDidLoad());
    EXPECT_EQ(controller->layout().currentSpaceStyle(), 1u);
    BarLog().clear();
    const auto info = Case(kRVModelStepAnimation, 7004, "demo.OS");
    controller->setCaseInfo(info);
    // The open runs on a worker: the loading view stands meanwhile.
    ASSERT_NE(controller->loadingView(), nullptr);
    EXPECT_EQ(controller->loadingView()->parentWidget(), controller->view());
    EXPECT_EQ(RVCaseManager::shared().caseInfo(), info);
    ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));

    EXPECT_EQ(controller->caseInfo(), info);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
    EXPECT_EQ(Ids(), QList<int>({6, 7, 8}));
    EXPECT_EQ(ActiveId(), 6);
    EXPECT_EQ(controller->layout().currentSpaceStyle(), 15u);
    ASSERT_NE(controller->heldRenderView(), nullptr);
    EXPECT_EQ(controller->leftHost().contentView(), controller->heldRenderView());
    const QStringList log = BarLog();
    EXPECT_TRUE(log.contains("above setAttachBtnEnable 1 0"));
    EXPECT_TRUE(log.contains("above setIsApproveSchemeStep 0"));
    EXPECT_TRUE(log.contains(QStringLiteral("below up %1").arg(kDemoSteps - 1))) << log.join('|').toStdString();
    EXPECT_TRUE(log.contains("below createAuxPane"));
    // The icon strip lists the non-dummy panes in order.
    EXPECT_EQ(controller->paneMenuBar()->iconItems().size(), 3);
}

// A shown document hides the step-movement table, and its 3-D view lays the tool
// bar's buttons out through the bar.
TEST_F(ViewControllerTest, AnOpenedDocumentHidesTheTableAndBindsTheBar)
{
    controller->initialize();
    auto* bar = static_cast<FakeToolBar*>(controller->auxToolBar());
    EXPECT_EQ(bar->tabDelegate, static_cast<RivelaTabBarDelegate*>(controller.get()));
    const auto table = std::make_shared<RecordingStepMoveTable>();
    RegisterStepMoveData(table);
    table->showing = true;
    BarLog().clear();
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    EXPECT_FALSE(table->showing);
    EXPECT_EQ(BarLog().count("table hide"), 1) << "hidden when the bars reload, not again after";
    ASSERT_NE(controller->heldRenderView(), nullptr);
    EXPECT_EQ(controller->heldRenderView()->aboveDelegate(), bar->above);

    table->showing = true;
    BarLog().clear();
    controller->watchThreeModel();
    EXPECT_FALSE(table->showing);
    EXPECT_TRUE(BarLog().contains("table hide"));
    controller->watchThreeModel();
    EXPECT_EQ(BarLog().count("table hide"), 1) << "a hidden table is left alone";
    RegisterStepMoveData({});
}

TEST_F(ViewControllerTest, PanesOfACaseByKindServiceAndApproval)
{
    struct Row {
        quint64 kind;
        const char* file;
        const char* service;
        bool approve;
        QList<int> panes;
        int active;
    };
    const Row rows[] = {
        {kRVModelStepAnimation, "demo.OS", "", false, {6, 7, 8}, 6},
        {kRVModelStepAnimation, "demo.OS", "3", false, {6, 8}, 6},
        {kRVModelDigital, "demo-model.zip", "", false, {6}, 6},
        {kRVModelStepAnimation, "demo.OS", "", true, {6, 7, 8, 11}, 11},
    };
    controller->initialize();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        BarLog().clear();
        auto info = Case(row.kind, 7004, row.file);
        info->serviceType = QString::fromUtf8(row.service);
        info->approveSchemeStep = row.approve;
        Open(info);
        EXPECT_EQ(Ids(), row.panes);
        EXPECT_EQ(ActiveId(), row.active);
        EXPECT_EQ(BarLog().contains(QStringLiteral("pane11 setCaseNo %1 %2").arg(info->caseNo, info->casePhaseId)),
                  row.approve);
        EXPECT_TRUE(BarLog().contains(QStringLiteral("above setIsApproveSchemeStep %1").arg(row.approve)));
    }
}

TEST_F(ViewControllerTest, OnlyBracketCasesGetBracketDesignAndLoseAttachments)
{
    controller->initialize();
    Open(Case(kRVModelSchemeBracket, 7005, "demo-3.RVS"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
    EXPECT_TRUE(BarLog().contains("above setAttachBtnEnable 0 1"));
    EXPECT_FALSE(BarLog().contains("above setAttachBtnEnable 1 0"));
}

// The main window names the tab before it hands the case over, as here.
void HandOver(RVDesignViewController& controller, RVToolBar& bar, const std::shared_ptr<RVCaseInfo>& info)
{
    bar.setCaseTitle(info.get());
    controller.setCaseInfo(info);
}

std::shared_ptr<RVCaseInfo> Named(std::shared_ptr<RVCaseInfo> info, const char* patient)
{
    info->patientName = QString::fromUtf8(patient);
    return info;
}

TEST_F(ViewControllerTest, ASecondCaseWhileLoadingIsRefused)
{
    RVToolBar bar;
    controller->setToolBar(&bar);
    controller->initialize();
    const auto first = Named(Case(kRVModelStepAnimation, 7004, "demo.OS"), "刘芳");
    controller->setCaseInfo(nullptr);
    EXPECT_EQ(controller->caseInfo(), nullptr);
    EXPECT_EQ(controller->loadingView(), nullptr);
    HandOver(*controller, bar, first);
    HandOver(*controller, bar, Named(Case(kRVModelDigital, 7001, "demo-model.zip"), "王晓明"));
    EXPECT_EQ(alerts, QStringList({"正在加载其他模型，请等待！"}));
    EXPECT_EQ(controller->caseInfo(), first);
    // The refused case names nothing: the tab and the commands keep the loading case.
    EXPECT_EQ(bar.titleForItemType(2), QStringLiteral("刘芳/RV2024-7004(1)"));
    EXPECT_EQ(RVCaseManager::shared().caseInfo(), first);
    ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));
    EXPECT_EQ(RVModelManager::shared().currentDocument()->caseInfo, first);
    EXPECT_EQ(bar.titleForItemType(2), QStringLiteral("刘芳/RV2024-7004(1)"));
}

// An open that fails leaves the case open before it, or none: the window, the tab and
// the commands name what is really shown, never the patient whose open failed, and
// the failed case is downloaded and read anew when it is opened again.
TEST_F(ViewControllerTest, AFailedOpenNamesTheCaseReallyShown)
{
    struct Row {
        const char* name;
        bool earlier;     // a case was open before
        const char* file; // the new case's model
        bool downloadFails;
        bool earlierStays;
    };
    const Row rows[] = {
        {"download fails after a case", true, "demo-model.zip", true, true},
        {"download fails, no case before", false, "demo-model.zip", true, false},
        {"damaged model after a case", true, "corrupt-empty.zip", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller.reset();
        RVCaseManager::shared().clear();
        RVModelManager::shared().ResetForTests();
        ResetStandin();
        RVToolBar bar;
        controller = std::make_unique<RVDesignViewController>();
        controller->setToolBar(&bar);
        controller->initialize();
        const auto earlier = Named(Case(kRVModelStepAnimation, 7004, "demo.OS"), "刘芳");
        if (row.earlier) {
            HandOver(*controller, bar, earlier);
            ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));
        }
        if (row.downloadFails)
            FailPath(std::string("/files/") + row.file, 404);
        alerts.clear();
        const auto failing = Named(Case(kRVModelDigital, 7001, QString::fromUtf8(row.file)), "王晓明");
        HandOver(*controller, bar, failing);
        ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));
        ASSERT_EQ(alerts.size(), 1);

        const std::shared_ptr<RivelaDoc> document = RVModelManager::shared().currentDocument();
        const std::shared_ptr<RVCaseInfo> shown = row.earlierStays ? earlier : nullptr;
        EXPECT_EQ(document ? document->caseInfo : nullptr, shown);
        EXPECT_EQ(controller->caseInfo(), shown);
        EXPECT_EQ(RVCaseManager::shared().caseInfo(), shown);
        EXPECT_EQ(bar.titleForItemType(2),
                  row.earlierStays ? QStringLiteral("刘芳/RV2024-7004(1)") : QStringLiteral("数字模型"));
        if (row.earlierStays) {
            // The kept case is shown again, whole.
            ASSERT_NE(controller->heldRenderView(), nullptr);
            EXPECT_EQ(controller->leftHost().contentView(), controller->heldRenderView());
            EXPECT_EQ(Ids(), QList<int>({6, 7, 8}));
            EXPECT_TRUE(controller->layout().isExist(RVDMLayout::kBottom));
        } else {
            EXPECT_EQ(controller->heldRenderView(), nullptr);
            EXPECT_TRUE(Ids().isEmpty());
            EXPECT_FALSE(controller->layout().isExist(RVDMLayout::kBottom)) << "no step bar of another case";
        }

        if (!row.downloadFails)
            continue;
        // Opened again once the download works: the case's own model, under its name.
        ResetStandin();
        const int downloads = CountRequests(std::string("/files/") + row.file);
        const auto again = Named(Case(kRVModelDigital, 7001, QString::fromUtf8(row.file)), "王晓明");
        HandOver(*controller, bar, again);
        ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));
        EXPECT_EQ(CountRequests(std::string("/files/") + row.file), downloads + 1);
        ASSERT_NE(RVModelManager::shared().currentDocument(), nullptr);
        EXPECT_EQ(RVModelManager::shared().currentDocument()->caseInfo, again);
        EXPECT_EQ(RVCaseManager::shared().caseInfo(), again);
        EXPECT_EQ(bar.titleForItemType(2), QStringLiteral("王晓明/RV2024-7001(1)"));
    }
    controller.reset();
}

TEST_F(ViewControllerTest, ACaseHandedInBeforeTheViewLoadedOpensWhenItLoads)
{
    const auto info = Case(kRVModelStepAnimation, 7004, "demo.OS");
    controller->setCaseInfo(info);
    EXPECT_EQ(controller->caseInfo(), info);
    EXPECT_EQ(controller->loadingView(), nullptr);
    controller->initialize();
    EXPECT_NE(controller->loadingView(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));
    EXPECT_EQ(Ids(), QList<int>({6, 7, 8}));
}

TEST_F(ViewControllerTest, FailuresAlertAndClearAllButSchemeKinds)
{
    controller->initialize();
    // A scheme case whose scheme file is missing: the model opened first stays.
    Open(Case(kRVModelSchemeBackEnd, 7002, "missing.RVS", "1"));
    EXPECT_EQ(alerts, QStringList({"文件下载失败"}));
    EXPECT_NE(controller->heldRenderView(), nullptr);
    EXPECT_EQ(ActiveId(), 6);

    struct Row {
        quint64 kind;
        int failure;
        const char* message; // "" for none
        bool cleared;
    };
    const Row rows[] = {
        {1047, 4, "文件下载失败", false}, {1048, 2, "不兼容的文件版本", false}, {1050, 9, "", false},
        {1041, 1, "文件打开失败", true},  {1049, 3, "暂未支持的文件版本", true}, {1041, 5, "文件打开异常", true},
        {1041, 0, "", true},
    };
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failure);
        // The document stays open: the window is rebuilt on it as after an open.
        controller->reloadModelView();
        controller->watchThreeModel();
        alerts.clear();
        controller->managerOpenDocumentFailerByID(QString(), row.kind, row.failure);
        EXPECT_EQ(alerts, *row.message ? QStringList({QString::fromUtf8(row.message)}) : QStringList());
        EXPECT_EQ(controller->heldRenderView() == nullptr, row.cleared);
        EXPECT_EQ(Ids().isEmpty(), row.cleared);
        EXPECT_EQ(controller->getActivePane() == nullptr, row.cleared);
    }
}

// Holds every read that reaches the stage until the test lets that many go; lets all go
// when it ends, and then waits for the opens still running.
class HeldReads {
public:
    explicit HeldReads(std::string stage) : m_gate(std::make_shared<Gate>())
    {
        RivelaDoc::SetStageHookForTests([gate = m_gate, stage = std::move(stage)](std::string_view at) {
            if (at != stage)
                return;
            std::unique_lock lock(gate->mutex);
            const int mine = ++gate->arrived;
            gate->cv.wait(lock, [&] { return gate->released >= mine; });
        });
    }
    ~HeldReads()
    {
        Release(INT_MAX);
        WaitForOpensToEnd();
        RivelaDoc::SetStageHookForTests({});
    }
    int Arrived()
    {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->arrived;
    }
    void Release(int count)
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->released = count;
        m_gate->cv.notify_all();
    }
    // The manager opens one case at a time: one more open, whose window has already gone,
    // ends only after every open begun before it.
    static void WaitForOpensToEnd()
    {
        std::atomic<bool> done{false};
        platform::AsyncGlobal([&done] {
            (void)RVModelManager::shared().openDocumentWithFileURL(
                QString(), nullptr, std::make_shared<RVCaseInfo>(), std::make_shared<std::atomic_bool>(true));
            done = true;
        });
        WaitFor([&] { return done.load(); });
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        int arrived = 0;
        int released = 0;
    };
    std::shared_ptr<Gate> m_gate;
};

// What the main window does when the design tab closes; sign-out and quit close it so too.
void CloseTab(std::unique_ptr<RVDesignViewController>& controller)
{
    controller->closeOpenAll();
    RVModelManager::shared().clear();
    RVCaseManager::shared().clear();
    controller.reset();
}

// A case whose tab closes while its model or its scheme file is read: when the read ends
// nothing of it is (or stays) the current document, "导出模型" finds no case, its bracket
// series has left the library, nobody is alerted; the same case then opens in a new tab.
TEST_F(ViewControllerTest, ACaseWhoseTabClosesWhileItIsReadLeavesNothing)
{
    int panels = 0;
    platform::SetFilePanelResponder([&](platform::FilePanelRequest&) {
        ++panels;
        return std::optional<QStringList>();
    });
    for (const char* stage : {"read", "scheme"}) {
        SCOPED_TRACE(stage);
        {
            HeldReads held(stage);
            controller = std::make_unique<RVDesignViewController>();
            controller->initialize();
            controller->setCaseInfo(Case(kRVModelSchemeBracket, 7005, "demo-3.RVS"));
            ASSERT_TRUE(WaitFor([&] { return held.Arrived() == 1; }));
            CloseTab(controller);
            held.Release(1);
            HeldReads::WaitForOpensToEnd();
            EXPECT_EQ(RVModelManager::shared().currentDocument(), nullptr);
            EXPECT_EQ(QvBracketSeriesMgr::Instance()->FindSeries("DEMO"), nullptr);
            RVModelManager::shared().exportOS();
            EXPECT_EQ(panels, 0) << "exported a case no tab shows";
        }
        controller = std::make_unique<RVDesignViewController>();
        controller->initialize();
        const auto again = Case(kRVModelSchemeBracket, 7005, "demo-3.RVS");
        Open(again);
        const std::shared_ptr<RivelaDoc> document = RVModelManager::shared().currentDocument();
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->caseInfo, again);
        EXPECT_EQ(controller->caseInfo(), again);
        EXPECT_NE(QvBracketSeriesMgr::Instance()->FindSeries("DEMO"), nullptr);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
        CloseTab(controller);
    }
    platform::SetFilePanelResponder({});
}

// The first case's tab closes while its model is read, and a second case opens in a new
// tab meanwhile: the second waits for that read to end, hears nothing of the first case
// (no alert, no view rebuilt for it) and then opens.
TEST_F(ViewControllerTest, ACaseOpenedWhileAClosedTabsCaseIsReadHearsNothingOfIt)
{
    HeldReads held("read");
    controller->initialize();
    controller->setCaseInfo(Case(kRVModelSchemeBracket, 7005, "demo-3.RVS"));
    ASSERT_TRUE(WaitFor([&] { return held.Arrived() == 1; }));
    CloseTab(controller);

    controller = std::make_unique<RVDesignViewController>();
    controller->initialize();
    BarLog().clear();
    const auto second = Case(kRVModelStepAnimation, 7004, "demo.OS");
    controller->setCaseInfo(second);
    held.Release(1);
    ASSERT_TRUE(WaitFor([&] { return held.Arrived() == 2; })) << "the second case's own read";
    EXPECT_EQ(RVModelManager::shared().currentDocument(), nullptr);
    EXPECT_FALSE(BarLog().contains(QStringLiteral("above setAttachBtnEnable 1 0")))
        << "the second tab rebuilt its views for the first case";
    EXPECT_NE(controller->loadingView(), nullptr);
    held.Release(2);
    ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));
    const std::shared_ptr<RivelaDoc> document = RVModelManager::shared().currentDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->caseInfo, second);
    EXPECT_EQ(controller->caseInfo(), second);
    EXPECT_EQ(QvBracketSeriesMgr::Instance()->FindSeries("DEMO"), nullptr) << "the first case's series";
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
}

TEST_F(ViewControllerTest, SelectionRules)
{
    controller->initialize();
    for (int id : {6, 7, 8, 11})
        controller->createPane(id);
    EXPECT_EQ(controller->getActivePane(), nullptr) << "created panes are not selected";
    controller->setActivePane(10);
    EXPECT_EQ(ActiveId(), 10);
    controller->setActivePane(9);
    EXPECT_EQ(Ids(), QList<int>({6, 7, 8, 11, 9}));
    EXPECT_EQ(ActiveId(), 9);

    // A dummy pane becomes active while the box keeps the pane it showed.
    controller->setActivePane(3);
    EXPECT_EQ(ActiveId(), 3);
    EXPECT_EQ(Ids(), QList<int>({6, 7, 8, 11, 3}));
    EXPECT_TRUE(controller->rightHost().IsPaneIDSelected(9) || !controller->rightHost().GetPaneByID(9));

    controller->setActivePane(0);
    EXPECT_EQ(controller->getActivePane(), nullptr);
    EXPECT_EQ(Ids(), QList<int>({6, 7, 8, 11}));

    // A pane that can be made ends absent; one that cannot changes nothing.
    controller->updatePane(9);
    controller->updatePane(12);
    EXPECT_EQ(Ids(), QList<int>({6, 7, 8, 11}));
    controller->removePane(11);
    EXPECT_EQ(Ids(), QList<int>({6, 7, 8}));

    // Selecting 8 keeps the layout flags; 6 resets them; 5 and 12 do nothing.
    controller->layout().resetState(13, false, true);
    controller->paneDidSelect(8);
    EXPECT_EQ(ActiveId(), 8);
    EXPECT_FALSE(controller->getSplitPane());
    EXPECT_TRUE(controller->GetFullScreen());
    EXPECT_EQ(controller->layout().currentSpaceStyle(), 15u);
    controller->paneDidSelect(5);
    controller->paneDidSelect(12);
    EXPECT_EQ(ActiveId(), 8);
    controller->paneDidSelect(6);
    EXPECT_EQ(ActiveId(), 6);
    EXPECT_TRUE(controller->getSplitPane());
    EXPECT_FALSE(controller->GetFullScreen());
    EXPECT_EQ(controller->leftHost().contentView(), controller->heldRenderView());
}

TEST_F(ViewControllerTest, TheStepBarsStepReachesAnActiveStepChart)
{
    controller->initialize();
    auto* bar = dynamic_cast<FakeStepBar*>(controller->treatStepToolBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->stepPaneUpdater);
    controller->createPane(8);
    controller->setActivePane(6);
    BarLog().clear();
    bar->stepPaneUpdater(4);
    EXPECT_FALSE(BarLog().contains(QStringLiteral("pane8 UpdateDraws 4")));
    controller->paneDidSelect(8);
    bar->stepPaneUpdater(5);
    EXPECT_TRUE(BarLog().contains(QStringLiteral("pane8 UpdateDraws 5")));
    EXPECT_FALSE(BarLog().contains(QStringLiteral("pane6 UpdateDraws 5")));
}

TEST_F(ViewControllerTest, ClosingReleasesPanesViewAndBoxes)
{
    controller->initialize();
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    // The floating movement table shows this case's teeth: it goes with the case, as
    // when its tab closes.
    const auto table = std::make_shared<RecordingStepMoveTable>();
    RegisterStepMoveData(table);
    table->showing = true;
    BarLog().clear();
    QvMenuBar* strip = controller->paneMenuBar();
    controller->closeOpenAll();
    EXPECT_FALSE(table->showing);
    RegisterStepMoveData({});
    EXPECT_TRUE(Ids().isEmpty());
    EXPECT_EQ(controller->getActivePane(), nullptr);
    EXPECT_EQ(controller->heldRenderView(), nullptr);
    EXPECT_TRUE(BarLog().contains("pane6 Clear") && BarLog().contains("pane8 Clear"));
    EXPECT_TRUE(BarLog().contains("above reset"));
    // The strip still shows the old icons; clicking one selects nothing.
    EXPECT_EQ(strip->iconItems().size(), 3);
    controller->rightHost().paneMenuBar(*strip, 1);
    EXPECT_EQ(controller->getActivePane(), nullptr);
    EXPECT_TRUE(Ids().isEmpty());

    // The document manager's close: the side buttons are disabled too.
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    auto* bar = static_cast<FakeToolBar*>(controller->auxToolBar());
    EXPECT_TRUE(bar->right->isEnable());
    RVModelManager::shared().closeDocument();
    EXPECT_FALSE(bar->right->isEnable());
    EXPECT_FALSE(bar->left->isEnable());
    EXPECT_TRUE(Ids().isEmpty());
    EXPECT_EQ(controller->heldRenderView(), nullptr);
}

TEST_F(ViewControllerTest, TargetDesignCheckedMakesTheSplitHandlerShowEverything)
{
    controller->initialize();
    auto* bar = static_cast<FakeToolBar*>(controller->auxToolBar());
    ASSERT_TRUE(bar->splitHandler);
    controller->setSpace(11);
    bar->splitHandler();
    EXPECT_EQ(controller->layout().currentSpaceStyle(), 11u);
    bar->targetDesign = true;
    bar->splitHandler();
    EXPECT_EQ(controller->layout().currentSpaceStyle(), 15u);
    EXPECT_EQ(bar->menuDelegate, controller.get());
    // The window lays the boxes out by the layout.
    controller->view()->resize(1600, 1000);
    controller->applyLayout();
    EXPECT_EQ(controller->rightContainerView()->geometry(), QRect(1200, 0, 400, 872));
    EXPECT_EQ(controller->bottomBox()->geometry(), QRect(0, 936, 1600, 64));
}

} // namespace
