// SPDX-License-Identifier: GPL-3.0-or-later
// The scheme approval pane and its plan list against the stand-in service.
#include "app/panes/ApproveSchemePane.h"
#include "app/panes/CreateNewSchemeView.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/DoctorRevisionView.h"
#include "app/panes/RVSchemeRatifyWindow.h"
#include "app/panes/RVTreatmentPlanList.h"
#include "app/panes/RVTreatmentPlanListView.h"
#include "app/panes/StepPaneServices.h"
#include "app/panes/TargetDesignPane.h"
#include "app/service/RVCaseInfo.h"

#include "app/design/RVDMLayout.h"
#include "app/design/RivelaDoc.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/login/QVUserInfoManager.h"
#include "app/platform/Alerts.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/Dispatch.h"
#include "app/platform/Folders.h"
#include "app/platform/DoctorNotices.h"
#include "app/platform/NotificationHub.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVHttpTransfer.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVLabel.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "app/shell/widgets/RVToolBar.h"
#include "app/shell/widgets/RVTreatmentPlanListCell.h"
#include "testing/QtHangBound.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"
#include "core/collision/QvSchemeRevision.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvSchemeMgr.h"
#include "tools/rivela-standin/Standin.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtwait::WaitFor;

standin::Server* g_server = nullptr;

class StandinEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<standin::Server>(m_dir->path().toStdString());
        ASSERT_GT(m_server->Start(), 0);
        g_server = m_server.get();
        QvUtilityObj::resetDomain(QString::fromStdString(m_server->Domain()));
        RVTimeouts().transferMs = 5000;
    }
    void TearDown() override
    {
        RVWaitForNetworkThreads();
        platform::WaitForGlobal();
        m_server->Stop();
        g_server = nullptr;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<standin::Server> m_server;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new StandinEnvironment);

int Count(const std::string& fragment)
{
    const auto log = g_server->Log();
    return int(std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.find(fragment) != std::string::npos; }));
}

void FaultBody(const std::string& path, const std::string& body, int times = -1, int delayMs = 0)
{
    standin::Fault fault;
    fault.body = body;
    fault.replaceBody = true;
    fault.contentType = "application/json";
    fault.times = times;
    fault.delayMs = delayMs;
    g_server->SetFault(path, fault);
}

void FaultStatus(const std::string& path, int status)
{
    standin::Fault fault;
    fault.status = status;
    fault.body = "down";
    fault.replaceBody = true;
    fault.contentType = "text/plain";
    g_server->SetFault(path, fault);
}

const std::string kPlans = "/restful/getAllPlan.htm";
const std::string kAudit = "/restful/getAuditStepResult.htm";

class ApprovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_server->Reset();
        RegisterDesignPanes();
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts << box.text();
            return 0;
        });
        for (const QString& name : {platform::notifications::kCreateNewScheme,
                                    platform::notifications::kApproveSchemeNewSchemeQuit,
                                    platform::notifications::kWebRefreshCaseDetail})
            platform::NotificationHub::Shared().AddObserver(&observer, name,
                                                            [this, name](const QVariantMap&) { posted << name; });
    }
    void TearDown() override
    {
        platform::NotificationHub::Shared().RemoveObserver(&observer);
        platform::SetAlertResponder({});
        CreateNewSchemeView::SetMaker({});
        QvPane::UnregisterAllPaneClasses();
        qtwait::Settle(100);
    }
    static std::shared_ptr<RVCaseInfo> Case(qint64 caseId, qint64 taskId)
    {
        auto info = std::make_shared<RVCaseInfo>();
        info->caseId = caseId;
        info->taskId = taskId;
        return info;
    }
    QObject observer;
    QStringList posted;
    QStringList alerts;
};

TEST_F(ApprovalTest, PlansAreNamedAndReloadsKeepTheirRowsOnFailure)
{
    RVTreatmentPlanListView view;
    view.setCaseId(7003);
    view.reloadData();
    ASSERT_TRUE(WaitFor([&] { return view.numberOfRows() == 4; }));
    EXPECT_EQ(Count("GET /rvmds/restful/getAllPlan.htm?caseId=7003"), 1);
    EXPECT_EQ(Count("getRivelaToBelvistaByCaseId.htm?caseId=7003"), 1);
    // Plan 122: type "3" named "1" of a handed-over case.
    EXPECT_EQ(RVTreatmentPlanListCell::titleOf(view.list().data()[3]), QStringLiteral("【Belvista】后台专家方案1"));
    EXPECT_EQ(view.cells().size(), 4);

    // A failed request keeps the rows; so does a reply that is not an object.
    for (int status : {500, 0}) {
        if (status)
            FaultStatus(kPlans, status);
        else
            FaultBody(kPlans, "[1,2]");
        const int before = Count("getAllPlan.htm");
        view.reloadData();
        ASSERT_TRUE(WaitFor([&] { return Count("getAllPlan.htm") > before && !view.list().loading(); }));
        qtwait::Settle(100);
        EXPECT_EQ(view.numberOfRows(), 4) << status;
    }
    // An object without a "data" array: no rows at all.
    FaultBody(kPlans, R"({"status":200,"msg":"ok"})");
    view.reloadData();
    ASSERT_TRUE(WaitFor([&] { return view.numberOfRows() == 0; }));
    EXPECT_TRUE(view.cells().isEmpty());

    g_server->Reset();
    view.setCaseId(7002);
    view.reloadData();
    ASSERT_TRUE(WaitFor([&] { return view.numberOfRows() == 4; }));
    EXPECT_EQ(RVTreatmentPlanListCell::titleOf(view.list().data()[3]), QStringLiteral("后台专家方案1"));
}

TEST_F(ApprovalTest, ASupersededReloadsLateReplyIsDropped)
{
    // The first reload's reply comes late and lists one plan only.
    FaultBody(kPlans, R"({"status":200,"data":[{"planId":"1","planName":"旧","planType":"1"}]})", 1, 800);
    RVTreatmentPlanList list;
    int changes = 0;
    list.setChanged([&] { ++changes; });
    list.setCaseId(7002);
    list.reloadData();
    ASSERT_TRUE(WaitFor([&] { return Count("getAllPlan.htm") == 1; }));
    list.reloadData();
    ASSERT_TRUE(WaitFor([&] { return list.data().size() == 4; }));
    qtwait::Settle(1200);
    EXPECT_EQ(list.data().size(), 4);
    EXPECT_EQ(changes, 1);

    // A reply after the list is gone changes nothing (and touches nothing).
    FaultBody(kPlans, R"({"status":200,"data":[]})", 1, 300);
    {
        RVTreatmentPlanList gone;
        gone.setCaseId(7002);
        gone.setChanged([&] { ++changes; });
        gone.reloadData();
        ASSERT_TRUE(WaitFor([&] { return Count("getAllPlan.htm") == 3; }));
    }
    qtwait::Settle(600);
    EXPECT_EQ(changes, 1);
}

// A pane's own questions (its plan list, the audit's state) end with it and with the
// session: with the reply held, nothing is left waiting for it once either goes.
TEST_F(ApprovalTest, APanesQuestionsEndWithThePaneAndTheSession)
{
    RVTimeouts().transferMs = 600000; // no time-out of the exchange's own ends it here
    for (const bool planList : {true, false}) {
        for (const bool signOut : {false, true}) {
            const std::string path = planList ? kPlans : kAudit;
            SCOPED_TRACE(std::string(planList ? "plan list" : "audit state") + (signOut ? ", sign-out" : ", it goes"));
            g_server->Reset();
            standin::Fault held;
            held.held = true;
            held.times = 1;
            g_server->SetFault(path, held);
            int changes = 0;
            auto list = std::make_unique<RVTreatmentPlanList>();
            auto pane = std::make_unique<ApproveSchemePane>();
            if (planList) {
                list->setCaseId(7002);
                list->setChanged([&] { ++changes; });
                list->reloadData();
            } else {
                pane->Initialize();
                pane->setCaseInfo(Case(7002, 501));
                pane->updateAuditStatus();
            }
            ASSERT_TRUE(WaitFor([&] { return g_server->Held(path) == 1; }, 120000))
                << "waited two minutes for the stand-in to hold the question";
            if (signOut)
                platform::WorkInFlight::EndSession();
            else if (planList)
                list.reset();
            else
                pane.reset();
            auto idle = std::async(std::launch::async, [] { RVWaitForNetworkThreads(); });
            const bool ended = WaitFor([&] {
                return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }, 120000);
            g_server->Release(path);
            idle.get();
            EXPECT_TRUE(ended) << "the question still waited for its held reply two minutes after its owner went";
            qtwait::Settle(100);
            EXPECT_EQ(changes, 0);
            if (list) {
                EXPECT_FALSE(list->loading());
            }
            if (pane && !planList) {
                EXPECT_FALSE(pane->createBtn()->isHidden()); // nothing answered: the state stays unknown
            }
        }
    }
}

TEST_F(ApprovalTest, PaneListsThePlansWithoutAskingForTheAudit)
{
    std::unique_ptr<QvPane> made(QvPane::CreatePaneWithID(11));
    auto* pane = dynamic_cast<ApproveSchemePane*>(made.get());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetTitle(), QStringLiteral("审核分步"));
    EXPECT_FALSE(pane->IsDummy());
    ASSERT_TRUE(pane->iconItem().has_value());
    pane->setCaseInfo(Case(7002, 501));
    ASSERT_TRUE(QMetaObject::invokeMethod(pane, "setCaseNo", Q_ARG(QString, "RV2024-0002"), Q_ARG(QString, "31002")));
    EXPECT_EQ(pane->caseNo(), "RV2024-0002");
    EXPECT_EQ(pane->casePhaseId(), "31002");
    pane->resize(400, 760);
    pane->show();
    ASSERT_TRUE(WaitFor([&] { return pane->planListView()->numberOfRows() == 4; }));
    EXPECT_TRUE(WaitFor([&] { return pane->createBtn()->isVisible() && pane->ratifyBtn()->isVisible(); }));
    EXPECT_EQ(Count("getAuditStepResult"), 0);
    const QImage shot = screens::Save(*pane, "approval-pane");
    EXPECT_GT(screens::InkPixels(shot), 2000);
    // At the design window's sizes the plans fit the pane's width: nothing is cut at its side.
    for (const int windowHeight : {800, 1000}) {
        pane->resize(RVDMLayout::kColumnWidth, windowHeight - 2 * RVDMLayout::kBarHeight - RVDMLayout::kTabHeight);
        QCoreApplication::sendPostedEvents();
        EXPECT_LE(pane->contentView()->width(), pane->contentScrollView()->viewport()->width())
            << "window " << windowHeight << " high";
        screens::Save(*pane, QStringLiteral("approval-pane-%1").arg(windowHeight));
    }
}

// A plan list reply whose name and content are a million characters without a break
// opportunity (Qt lays such a line out in minutes): the pane lists them within the bound,
// each cut with "…" in a card as wide as the list.
TEST_F(ApprovalTest, PlansOfAMillionCharactersAreListedCut)
{
    const std::string letters(1'000'000, 'C');
    FaultBody(kPlans, R"({"status":200,"data":[{"planId":"1","planType":"1","planName":")" + letters +
                          R"(","content":")" + letters + R"(","createTime":"1700000000000"}]})");
    std::unique_ptr<QvPane> made(QvPane::CreatePaneWithID(11));
    auto* pane = dynamic_cast<ApproveSchemePane*>(made.get());
    ASSERT_NE(pane, nullptr);
    pane->setCaseInfo(Case(7002, 501));
    pane->resize(400, 760);
    {
        const qtwait::HangBound bound("listing a plan whose name and content are 1,000,000 letters");
        pane->show();
        ASSERT_TRUE(WaitFor([&] { return pane->planListView()->numberOfRows() == 1; }));
        EXPECT_TRUE(WaitFor([&] { return screens::InkPixels(pane->grab().toImage()) > 2000; }));
        EXPECT_GT(screens::InkPixels(screens::Save(*pane, "approval-pane-long-plan")), 2000);
    }
    const QList<RVTreatmentPlanListCell*> cells = pane->planListView()->cells();
    ASSERT_EQ(cells.size(), 1);
    EXPECT_EQ(cells[0]->model().content.size(), 1'000'000); // the plan keeps its content
    const QString shown = cells[0]->contentLabel()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("CCC")) && shown.endsWith(QChar(0x2026))) << shown.size();
    EXPECT_TRUE(cells[0]->titleLabel()->text().endsWith(QChar(0x2026)));
    // As high as what it shows (some 3,000 pixels), not as the million letters would be.
    EXPECT_LT(cells[0]->contentLabel()->height(), 20'000);
    EXPECT_LE(cells[0]->width(), pane->contentScrollView()->viewport()->width())
        << "the long name widens the card past the pane";
}

TEST_F(ApprovalTest, AuditStatusShowsOrHidesBothButtons)
{
    ApproveSchemePane pane;
    pane.Initialize();
    pane.setCaseInfo(Case(7002, 501));
    pane.resize(400, 600);
    pane.show();
    struct Row {
        const char* body; // null: the stand-in's own answer
        int status;
        bool hidden;
    };
    const Row rows[] = {
        {R"({"status":200,"data":{"status":"PASS"}})", 0, true},
        {R"({"status":200,"data":{"status":"pass"}})", 0, false},
        {R"({"status":200,"data":{"status":"PASS"}})", 0, true},
        {nullptr, 500, false},
        {nullptr, 0, false}, // "WAIT"
    };
    for (const Row& r : rows) {
        g_server->Reset();
        if (r.body)
            FaultBody(kAudit, r.body);
        else if (r.status)
            FaultStatus(kAudit, r.status);
        pane.updateAuditStatus();
        ASSERT_TRUE(WaitFor([&] { return Count("getAuditStepResult.htm?taskId=501") == 1; }));
        // The reply lands some time after the server counted the request: a loaded machine
        // needs longer than a fixed pause, and a row that keeps the state still gets the pause.
        WaitFor([&] { return pane.createBtn()->isHidden() == r.hidden; });
        qtwait::Settle(200);
        EXPECT_EQ(pane.createBtn()->isHidden(), r.hidden) << (r.body ? r.body : "status");
        EXPECT_EQ(pane.ratifyBtn()->isHidden(), r.hidden);
        EXPECT_TRUE(pane.planListView()->isVisible());
    }
}

TEST_F(ApprovalTest, WithoutARevisionTheNewSchemeButtonOnlySaysSo)
{
    CreateNewSchemeView::SetMaker({});
    ApproveSchemePane pane;
    pane.setCaseInfo(Case(7002, 501));
    pane.createNewScheme();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("正在开发中...")});
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(pane.editingScheme());
    // Dropping the pane still ends a revision that never ran.
    pane.Clear();
    EXPECT_EQ(posted, QStringList{platform::notifications::kApproveSchemeNewSchemeQuit});
}

struct RevisionJournal {
    QStringList calls;
};

class FakeRevision : public CreateNewSchemeView {
public:
    explicit FakeRevision(std::shared_ptr<RevisionJournal> journal) : m_journal(std::move(journal)) {}
    bool Initialize() override
    {
        m_journal->calls << QString("Initialize %1 %2").arg(taskId()).arg(isDemoCase());
        return true;
    }
    void setupSubviews() override { m_journal->calls << QString("setupSubviews %1").arg(width()); }
    void Clear() override { m_journal->calls << "Clear"; }
    void LButtonDownCallback(const QvGDIPoint&) override { m_journal->calls << "down"; }
    void DragingCallback(const QvGDIPoint&) override { m_journal->calls << "drag"; }
    void LButtonUpCallback(const QvGDIPoint&) override { m_journal->calls << "up"; }
    void MouseMoveCallback(const QvGDIPoint&) override { m_journal->calls << "move"; }
    void OnLButtonDblClkCallback(const QvGDIPoint&) override { m_journal->calls << "dbl"; }
    void rightMouseDownCallback(const QvGDIPoint&) override { m_journal->calls << "right"; }

private:
    std::shared_ptr<RevisionJournal> m_journal;
};

TEST_F(ApprovalTest, RevisionEntersLeavesAndSucceedsInOrder)
{
    auto journal = std::make_shared<RevisionJournal>();
    int made = 0;
    CreateNewSchemeView::SetMaker([&, journal] {
        ++made;
        return new FakeRevision(journal);
    });
    ApproveSchemePane pane;
    auto info = Case(7002, 501);
    info->isDemoCase = true;
    pane.setCaseInfo(info);
    pane.resize(380, 700);
    pane.show();
    const auto mouse = [&] {
        const QvGDIPoint p;
        pane.LButtonDownCallback(p);
        pane.DragingCallback(p);
        pane.LButtonUpCallback(p);
        pane.MouseMoveCallback(p);
        pane.OnLButtonDblClkCallback(p);
        pane.rightMouseDownCallback(p);
        pane.rightMouseUpCallback(p);
    };
    mouse(); // not revising: nothing goes anywhere
    EXPECT_TRUE(journal->calls.isEmpty());

    QTest::mouseClick(pane.createBtn(), Qt::LeftButton);
    EXPECT_TRUE(pane.editingScheme());
    EXPECT_TRUE(pane.contentView()->isHidden());
    ASSERT_NE(pane.scrollView(), nullptr);
    EXPECT_TRUE(pane.scrollView()->isVisible());
    EXPECT_EQ(posted, QStringList{platform::notifications::kCreateNewScheme});
    mouse();
    EXPECT_EQ(journal->calls, (QStringList{"Initialize 501 1", "setupSubviews 380", "down", "drag", "up", "move", "dbl"}));

    // "放弃": leave, then Clear; the second entry reuses the view and lays it out once only.
    journal->calls.clear();
    posted.clear();
    pane.createNewSchemeView()->cancelBlock()();
    EXPECT_FALSE(pane.editingScheme());
    EXPECT_FALSE(pane.contentView()->isHidden());
    EXPECT_TRUE(pane.scrollView()->isHidden());
    EXPECT_EQ(posted, QStringList{platform::notifications::kApproveSchemeNewSchemeQuit});
    EXPECT_EQ(journal->calls, QStringList{"Clear"});
    mouse();
    EXPECT_EQ(journal->calls, QStringList{"Clear"});
    pane.createNewScheme();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(journal->calls.last(), "Initialize 501 1");

    // A submitted revision: plans again, buttons hidden at once, leave, Clear, the
    // audit query (which shows them again unless it passed), the case list refreshed.
    journal->calls.clear();
    posted.clear();
    const int plansBefore = Count("getAllPlan.htm");
    FaultBody(kAudit, R"({"status":200,"data":{"status":"WAIT"}})", 1, 300);
    pane.createNewSchemeView()->successBlock()();
    EXPECT_TRUE(pane.createBtn()->isHidden());
    EXPECT_TRUE(pane.ratifyBtn()->isHidden());
    EXPECT_FALSE(pane.editingScheme());
    EXPECT_EQ(journal->calls, QStringList{"Clear"});
    EXPECT_EQ(posted, (QStringList{platform::notifications::kApproveSchemeNewSchemeQuit,
                                   platform::notifications::kWebRefreshCaseDetail}));
    ASSERT_TRUE(WaitFor([&] { return Count("getAllPlan.htm") > plansBefore && Count("getAuditStepResult") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return pane.createBtn()->isVisible(); }));
    EXPECT_TRUE(pane.ratifyBtn()->isVisible());

    posted.clear();
    journal->calls.clear();
    pane.Clear();
    EXPECT_EQ(posted, QStringList{platform::notifications::kApproveSchemeNewSchemeQuit});
    EXPECT_EQ(journal->calls, QStringList{"Clear"});

    // A pane dropped before any revision still clears one (made for that) and owns it.
    ApproveSchemePane fresh;
    journal->calls.clear();
    fresh.Clear();
    EXPECT_EQ(journal->calls, QStringList{"Clear"});
    EXPECT_EQ(fresh.createNewSchemeView()->parentWidget(), &fresh);
}

// The revision panel in the design window's side pane at the window sizes the doctor's
// road meets (the pane 400 wide, as high as the window leaves it under the tool bar and the
// pane tabs and above the step bar), entered with "+ 新的方案", also when the window is
// made smaller or larger afterwards: it scrolls up and down only, and every button and
// text box, scrolled to, shows whole beside the vertical scroll bar.
TEST_F(ApprovalTest, TheRevisionPanelShowsItsButtonsWholeAtTheWindowsSizes)
{
    // The scroll view a text scrolls in: its box with its frame.
    const auto BoxOf = [](QWidget* text) -> QWidget* {
        for (QWidget* box = text; box; box = box->parentWidget())
            if (qobject_cast<QScrollArea*>(box))
                return box;
        return text;
    };
    DoctorRevisionView::Register();
    const auto PaneHeight = [](int windowHeight) {
        return windowHeight - 2 * RVDMLayout::kBarHeight - RVDMLayout::kTabHeight;
    };
    const struct {
        int enteredAt; // the window's height at "+ 新的方案"
        int shownAt;   // and then
    } rows[] = {{800, 800}, {1000, 1000}, {1000, 775}, {775, 1000}};
    for (const auto& row : rows) {
        const int windowWidth = row.shownAt >= 1000 ? 1600 : 1280;
        const QString size = QStringLiteral("%1x%2").arg(windowWidth).arg(row.shownAt) +
                             (row.enteredAt != row.shownAt ? QStringLiteral("-from-%1").arg(row.enteredAt) : QString());
        SCOPED_TRACE(size.toStdString());
        ApproveSchemePane pane;
        pane.setCaseInfo(Case(7002, 501));
        pane.resize(RVDMLayout::kColumnWidth, PaneHeight(row.enteredAt));
        pane.show();
        QTest::mouseClick(pane.createBtn(), Qt::LeftButton);
        pane.resize(RVDMLayout::kColumnWidth, PaneHeight(row.shownAt));
        QCoreApplication::sendPostedEvents(); // the scroll view's layout, as the event loop makes it
        auto* panel = qobject_cast<DoctorRevisionView*>(pane.createNewSchemeView());
        ASSERT_NE(panel, nullptr);
        QScrollArea* scroll = pane.scrollView();
        ASSERT_TRUE(scroll && scroll->isVisible());
        EXPECT_EQ(scroll->height(), pane.height()) << "the scroll view does not follow the pane";
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the panel scrolls sideways";
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        const struct {
            const char* name;
            QWidget* widget;
        } parts[] = {
            {"提交", panel->submitBtn()},
            {"放弃", panel->cancelBtn()},
            {"撤销", panel->undoButton()},
            {"拔牙", panel->extractToothButton()},
            {"the new scheme's text", panel->schemeTextView()},
            {"the new scheme's text box", BoxOf(panel->schemeTextView())},
            {"the message's text", panel->suggestTextView()},
            {"the message's text box", BoxOf(panel->suggestTextView())},
        };
        for (const auto& part : parts) {
            // Scrolled to as a whole (a text box alone would be scrolled to its cursor).
            const QRect inPanel(part.widget->mapTo(panel, QPoint(0, 0)), part.widget->size());
            scroll->ensureVisible(inPanel.center().x(), inPanel.center().y(), inPanel.width() / 2 + 1,
                                  inPanel.height() / 2 + 1);
            const QRect shown(part.widget->mapTo(scroll->viewport(), QPoint(0, 0)), part.widget->size());
            EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0) << part.name << " is scrolled to sideways";
            EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
                << part.name << " at (" << shown.x() << ", " << shown.y() << ") " << shown.width() << " x "
                << shown.height() << " in " << scroll->viewport()->width() << " x " << scroll->viewport()->height();
            const QRect inPane(part.widget->mapTo(&pane, QPoint(0, 0)), part.widget->size());
            EXPECT_TRUE(pane.rect().contains(inPane)) << part.name << " ends at " << inPane.bottom()
                                                      << " below the pane's edge at " << pane.height();
        }
        scroll->ensureWidgetVisible(panel->submitBtn(), 0, 0);
        EXPECT_GT(screens::InkPixels(screens::Save(pane, QStringLiteral("revision-panel-") + size)), 1000);
        pane.Clear();
    }
}

// 目标位模拟 as tall as the design window gives it below the tab bar at the program's
// sizes, 1024 x 600 and 700 x 400 among them: every button and every row of the 移动量
// table, scrolled to, shows whole in the pane, which scrolls up and down only; the mouse
// wheel takes it down to the last row.
TEST(TargetDesignPaneTest, EveryButtonAndRowIsReachedAtTheWindowsSizes)
{
    platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
    const auto unset = qScopeGuard([] { platform::SetResourceFolder({}); });
    for (const QSize window : {QSize(1280, 800), QSize(1024, 600), QSize(700, 400)}) {
        const QString size = QStringLiteral("%1x%2").arg(window.width()).arg(window.height());
        SCOPED_TRACE(size.toStdString());
        TargetDesignPane pane(TargetDesignPorts{}, TargetSubmitPorts{});
        pane.resize(RVDMLayout::kColumnWidth,
                    window.height() - RVToolBar::kHeight - 2 * RVDMLayout::kBarHeight - RVDMLayout::kTabHeight);
        pane.setCaseInfo(std::make_shared<RVCaseInfo>());
        (void)pane.Initialize();
        pane.show();
        QCoreApplication::sendPostedEvents();
        QScrollArea* scroll = pane.scrollView();
        QWidget* content = scroll->widget();
        const QvTargetMovementTable& table = pane.controller().table();
        std::vector<std::pair<std::string, QRect>> parts; // in the content
        for (QWidget* button : {static_cast<QWidget*>(pane.submitBtn()), static_cast<QWidget*>(pane.undoButton()),
                                static_cast<QWidget*>(pane.extractToothButton())})
            parts.emplace_back(button->toolTip().isEmpty() ? "方案提交" : button->toolTip().toStdString(),
                               button->geometry());
        for (std::size_t row = 0; row < table.values.size(); ++row)
            parts.emplace_back("row " + std::to_string(row + 1),
                               QRectF(10, pane.tableTop() + row * table.kRowHeight, content->width() - 20,
                                      table.kRowHeight)
                                   .toAlignedRect());
        for (const auto& [name, part] : parts) {
            scroll->ensureVisible(part.center().x(), part.center().y(), part.width() / 2 + 1, part.height() / 2 + 1);
            const QRect shown(content->mapTo(&pane, part.topLeft()), part.size());
            EXPECT_TRUE(QRect(scroll->viewport()->mapTo(&pane, QPoint(0, 0)), scroll->viewport()->size())
                            .contains(shown))
                << name << " at (" << shown.x() << ", " << shown.y() << ") " << shown.width() << " x "
                << shown.height() << " in a pane " << pane.width() << " x " << pane.height();
            EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0) << name << " is scrolled to sideways";
        }
        // The wheel, from the top, down to the table's last row (扭转) with its texts.
        scroll->verticalScrollBar()->setValue(0);
        for (int turn = 0; turn < 20; ++turn) {
            const QPointF at(100, 50);
            QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &wheel);
        }
        const QRect last = parts.back().second;
        const QRect lastShown(content->mapTo(&pane, last.topLeft()), last.size());
        const QImage shot = screens::Save(pane, QStringLiteral("target-design-pane-scrolled-") + size);
        EXPECT_TRUE(pane.rect().contains(lastShown)) << "the wheel stops at " << lastShown.bottom();
        EXPECT_GT(screens::InkPixels(shot, lastShown.adjusted(1, 2, -1, -2)), 40) << "the last row's texts";
    }
}

TEST_F(ApprovalTest, HidNamesTheHospitalAndOfficeChosenAtLogin)
{
    auto& user = QVUserInfoManager::sharedInstance();
    user.resetForTesting();
    platform::CookieStorage::Shared().DeleteAll();
    RVSchemeRatifyWindow::configCookieWithDomain("127.0.0.1");
    const QUrl page("http://127.0.0.1:8080/rvmds/x");
    QStringList seen;
    for (const QNetworkCookie& c : RVSchemeRatifyWindow::getHttpCookieArray(page))
        seen << QString::fromUtf8(c.name() + "=" + c.value()) + "@" + c.domain() + c.path();
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"hid=_@127.0.0.1/", "lang=zh_CN@127.0.0.1/"}));
    // Bound to that host only.
    EXPECT_TRUE(RVSchemeRatifyWindow::getHttpCookieArray(QUrl("http://localhost/x")).isEmpty());

    auto hospital = std::make_shared<QVHospitalItem>();
    hospital->hospitalId = "h7";
    user.updateHospital(hospital);
    EXPECT_EQ(RVSchemeRatifyWindow::hidValue(), "h7_");
    auto office = std::make_shared<QVOfficeItem>();
    office->officeId = "o3";
    user.updateOffice(office);
    EXPECT_EQ(RVSchemeRatifyWindow::hidValue(), "h7_o3");
    user.resetForTesting();
    platform::CookieStorage::Shared().DeleteAll();
}

} // namespace

// ---- The doctor's revision: submitting texts, and the revised scheme file

namespace {

const std::string kUnPass = "/mycase/caseInfo/partner/auditStepUnPass.htm";

// Each test has a temporary folder of its own (the session's runtime folder), so that
// it sees only its own scheme files.
class RevisionSubmitTest : public ApprovalTest {
protected:
    void SetUp() override
    {
        ApprovalTest::SetUp();
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        ASSERT_TRUE(DoctorRevisionView::SchemeFolder().startsWith(m_runtime.path()));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        ApprovalTest::TearDown();
    }
    // The scheme files under the folder of revised schemes.
    static QStringList SchemeFiles()
    {
        QStringList files;
        QDirIterator it(DoctorRevisionView::SchemeFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    // The stand-in's next replies to the path wait until the test lets each go.
    static void Hold(const std::string& path, int times)
    {
        standin::Fault fault;
        fault.held = true;
        fault.times = times;
        g_server->SetFault(path, fault);
    }
    // Every answer out has come and been handled, and so has that of an exchange an
    // answer started (the upload after the rejection); no reply may still be held.
    static void Answered()
    {
        for (int exchange = 0; exchange < 2; ++exchange) {
            RVWaitForNetworkThreads();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
    }

private:
    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

TEST_F(RevisionSubmitTest, TextsAloneRejectWithoutAFileAndFailuresKeepTheRevisionOpen)
{
    DoctorRevisionView view;
    view.setTaskId(501);
    view.resize(400, 806);
    view.Initialize(); // no case open: nothing to revise, only texts to send
    view.setupSubviews();
    int successes = 0;
    view.setSuccessBlock([&] { ++successes; });
    view.show();

    view.submitAction();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("新的方案为空，请输入新的方案")});
    EXPECT_EQ(Count("auditStepUnPass"), 0);

    view.schemeTextView()->setPlainText(QStringLiteral("上颌内收"));
    view.suggestTextView()->setPlainText(QStringLiteral("请减少附件"));
    alerts.clear();
    FaultBody(kUnPass, R"({"status":500,"data":null})", 1);
    view.submitAction();
    ASSERT_TRUE(WaitFor([&] { return alerts.contains(QStringLiteral("提交失败")); }));
    EXPECT_EQ(successes, 0);

    alerts.clear();
    view.submitAction();
    ASSERT_TRUE(WaitFor([&] { return alerts.contains(QStringLiteral("提交成功")); }));
    EXPECT_EQ(alerts.first(), QStringLiteral("是否提交方案"));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(Count("uploadFile"), 0) << "nothing edited, nothing uploaded";
    ASSERT_FALSE(g_server->DoctorSchemes().empty());
    EXPECT_EQ(g_server->DoctorSchemes().back().second, "上颌内收");
    screens::Save(view, QStringLiteral("revision-panel"));
    view.Clear();
}

// A small case of one upper jaw with three teeth at their final steps.
std::vector<QvTooth*> MakeSmallCase(RivelaDoc& doc)
{
    doc.initModel();
    QvModel& model = *doc.getModel();
    auto* jaw = new QvJaw();
    jaw->SetUpper(true);
    jaw->SetFrame(QvFrame(QvPoint(0, 0, 0), QvVector(1, 0, 0), QvVector(0, 1, 0)));
    model.AddEntity(jaw);
    std::vector<QvTooth*> teeth;
    for (const int fdi : {11, 21, 22}) {
        auto* tooth = new QvTooth();
        tooth->SetFdi(fdi);
        tooth->SetJaw(jaw);
        tooth->SetFrame(QvFrame(QvPoint(fdi, 0, 0), QvVector(1, 0, 0), QvVector(0, 1, 0)));
        model.AddEntity(tooth);
        teeth.push_back(tooth);
    }
    QvScheme* scheme = QvEnsureSchemeMgr(model).CreateScheme(0, "default", true, true);
    QvMatrix identity(4, 4);
    identity.SetIdentity();
    for (QvTooth* tooth : teeth)
        scheme->InsertTreatStep(tooth, 1, kQvStepFinal, identity);
    return teeth;
}

// A small case open as caseNo and its revision with one tooth chosen: choosing counts
// as an edit, so a submit has a file to send. Closed, and the services put back, at
// the end of the test.
struct EditedRevision {
    struct Restore {
        ~Restore() { ResetStepPaneServices(); }
    } restore;
    std::shared_ptr<RivelaDoc> doc = std::make_shared<RivelaDoc>();
    DoctorRevisionView view;

    ~EditedRevision() { view.revision().Clear(); }
    ::testing::AssertionResult Open(const QString& caseNo, qint64 taskId)
    {
        const std::vector<QvTooth*> teeth = MakeSmallCase(*doc);
        doc->caseInfo = std::make_shared<RVCaseInfo>();
        doc->caseInfo->caseNo = caseNo;
        StepPanes().document = [d = doc] { return d; };
        view.setTaskId(taskId);
        view.resize(400, 806);
        view.setupSubviews();
        QvSchemeMgr& schemes = *QvGetSchemeMgr(*doc->getModel());
        if (!view.revision().Initialize(schemes, true))
            return ::testing::AssertionFailure() << "the revision did not start";
        if (!view.revision().Choose(teeth[0], schemes.GetCurScheme(), true))
            return ::testing::AssertionFailure() << "no tooth chosen";
        return ::testing::AssertionSuccess();
    }
};

// After a failed upload the doctor may change the texts; submitting again rejects
// again with them and files the scheme under the new scheme id.
TEST_F(RevisionSubmitTest, ASubmitAfterAFailedUploadRejectsAgainUnderANewSchemeId)
{
    EditedRevision revision;
    ASSERT_TRUE(revision.Open(QStringLiteral("RV2024-0002"), 501));
    DoctorRevisionView& view = revision.view;
    const QString folder = DoctorRevisionView::SchemeFolder();
    EXPECT_EQ(folder, QvUtilityObj::getTempFolder() + QStringLiteral("/org.rivela.Rivela"));
    int successes = 0;
    view.setSuccessBlock([&] { ++successes; });

    view.schemeTextView()->setPlainText(QStringLiteral("方案甲"));
    FaultBody("/resourceFile/uploadFile.htm", R"({"status":500,"data":null})", 1);
    view.submitAction();
    ASSERT_TRUE(WaitFor([&] { return alerts.contains(QStringLiteral("数据解析错误")); }));
    EXPECT_EQ(successes, 0);
    EXPECT_TRUE(SchemeFiles().isEmpty()) << "removed once sent";

    alerts.clear();
    view.schemeTextView()->setPlainText(QStringLiteral("方案乙"));
    view.submitAction();
    ASSERT_TRUE(WaitFor([&] { return alerts.contains(QStringLiteral("方案提交成功")); }));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(Count("auditStepUnPass"), 2);
    const auto rejections = g_server->DoctorSchemes();
    ASSERT_EQ(rejections.size(), 2u);
    EXPECT_EQ(rejections[1].second, "方案乙");
    EXPECT_NE(rejections[0].first, rejections[1].first);
    EXPECT_EQ(Count("DOCTOR SCHEME bizId=" + std::to_string(rejections[1].first) + " file=RV2024-0002.RVS"), 1);
    // The failed upload went under the first id, and only that once.
    EXPECT_EQ(Count("DOCTOR SCHEME bizId=" + std::to_string(rejections[0].first) + " "), 1);
}

// A revised plan the program's own reader would refuse (made here by hand: the chosen
// tooth's step stretched, no turn) is never sent: the doctor is told which tooth, the
// audit is not rejected and nothing is uploaded.
TEST_F(RevisionSubmitTest, APlanThatWouldNotReadBackIsNotSentAndNamesTheTooth)
{
    EditedRevision revision;
    ASSERT_TRUE(revision.Open(QStringLiteral("RV2024-0006"), 506));
    DoctorRevisionView& view = revision.view;
    view.schemeTextView()->setPlainText(QStringLiteral("方案丁"));
    QvTreatStep* step = view.revision().Selected();
    ASSERT_NE(step, nullptr);
    for (int r = 0; r < 3; ++r)
        step->m_matrix[r][0] *= 1.5;
    alerts.clear();
    // Refused before the question: nothing is out when it returns.
    view.submitAction();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("牙位11的位置数据异常，方案未提交")});
    EXPECT_EQ(Count("auditStepUnPass"), 0);
    EXPECT_EQ(Count("uploadFile"), 0);
    EXPECT_TRUE(SchemeFiles().isEmpty()) << "the file written to be read back goes";
}

// The file is written before the question and serves only the upload: a doctor who
// answers "取消", or a rejection that fails, leaves nothing behind in the folder.
TEST_F(RevisionSubmitTest, ACancelledOrFailedSubmitLeavesNoSchemeFile)
{
    EditedRevision revision;
    ASSERT_TRUE(revision.Open(QStringLiteral("RV2024-0003"), 502));
    DoctorRevisionView& view = revision.view;
    view.schemeTextView()->setPlainText(QStringLiteral("方案丙"));

    struct Case {
        const char* what;
        int answer; // to "是否提交方案"
        std::function<void()> fault;
        QString shown;
    };
    standin::Fault dropped;
    dropped.cut = true;
    dropped.times = 1;
    const Case cases[] = {
        {"cancelled", 1, [] {}, QString()},
        {"rejection refused", 0, [] { FaultBody(kUnPass, R"({"status":500,"data":null})", 1); },
         QStringLiteral("提交失败")},
        {"rejection request failed", 0, [&] { g_server->SetFault(kUnPass, dropped); }, QStringLiteral("提交失败")},
    };
    bool writtenWhenAsked = false;
    int answer = 0;
    platform::SetAlertResponder([&](QMessageBox& box) {
        alerts << box.text();
        if (box.text() != QStringLiteral("是否提交方案"))
            return 0;
        const QStringList files = SchemeFiles();
        writtenWhenAsked = files.size() == 1 && QFileInfo(files[0]).fileName() == QStringLiteral("RV2024-0003.RVS") &&
                           QFileInfo(files[0]).size() > 0;
        return answer;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        writtenWhenAsked = false;
        answer = c.answer;
        c.fault();
        view.submitAction();
        if (!c.shown.isEmpty()) {
            ASSERT_TRUE(WaitFor([&] { return alerts.contains(c.shown); }));
        }
        EXPECT_TRUE(writtenWhenAsked) << "the file is there while the doctor decides";
        EXPECT_TRUE(SchemeFiles().isEmpty());
        EXPECT_EQ(Count("uploadFile"), 0);
    }
}

// Revision A of a case is rejected while the service is slow, the case closes, and
// revision B of the same case is submitted: each writes a file of its own, and neither
// waits on disk for an answer (the upload sends the bytes read once the doctor
// confirmed), so A's late answer cannot take B's file away. A's rejection cannot be
// taken back: its scheme still reaches the service, from memory, under the scheme id
// A's rejection issued, and B's under its own, each whole; the doctor is told of each
// once, and only B's revision, still open, closes.
TEST_F(RevisionSubmitTest, TwoSubmissionsOfOneCaseShareNoFile)
{
    QList<QStringList> asked; // the scheme files there at each question
    platform::SetAlertResponder([&](QMessageBox& box) {
        alerts << box.text();
        if (box.text() == QStringLiteral("是否提交方案"))
            asked << SchemeFiles();
        return 0;
    });
    Hold(kUnPass, 2);
    auto first = std::make_unique<EditedRevision>();
    ASSERT_TRUE(first->Open(QStringLiteral("RV2024-0002"), 501));
    first->view.schemeTextView()->setPlainText(QStringLiteral("方案甲"));
    first->view.submitAction();
    ASSERT_TRUE(WaitFor([] { return g_server->Held(kUnPass) == 1; }));
    first.reset(); // the case closed with A's rejection out

    EditedRevision second;
    ASSERT_TRUE(second.Open(QStringLiteral("RV2024-0002"), 501));
    int successes = 0;
    second.view.setSuccessBlock([&] { ++successes; });
    second.view.schemeTextView()->setPlainText(QStringLiteral("方案乙"));
    second.view.submitAction();
    ASSERT_TRUE(WaitFor([] { return g_server->Held(kUnPass) == 2; }));
    ASSERT_EQ(asked.size(), 2);
    ASSERT_EQ(asked[0].size(), 1);
    ASSERT_EQ(asked[1].size(), 1) << "A's file went with its view";
    EXPECT_NE(asked[0][0], asked[1][0]) << "each submission writes a file of its own";
    EXPECT_EQ(QFileInfo(asked[1][0]).fileName(), QStringLiteral("RV2024-0002.RVS"));
    EXPECT_TRUE(SchemeFiles().isEmpty()) << "no file waits on disk for an answer";

    g_server->Release(kUnPass); // A's late answer
    g_server->Release(kUnPass);
    ASSERT_TRUE(WaitFor([&] { return alerts.count(QStringLiteral("方案提交成功")) == 2; }, 120000))
        << "waiting for both schemes to be told sent: " << alerts.join(' ').toStdString();
    Answered();
    EXPECT_EQ(alerts.count(QStringLiteral("方案提交成功")), 2) << "each told once";
    EXPECT_FALSE(alerts.contains(QStringLiteral("数据解析错误")));
    EXPECT_EQ(successes, 1) << "only the revision still open closes";
    const auto rejections = g_server->DoctorSchemes();
    ASSERT_EQ(rejections.size(), 2u);
    EXPECT_NE(rejections[0].first, rejections[1].first);
    for (const auto& [id, text] : rejections) {
        SCOPED_TRACE(text);
        const std::string uploaded = "DOCTOR SCHEME bizId=" + std::to_string(id) + " file=RV2024-0002.RVS size=";
        EXPECT_EQ(Count(uploaded), 1) << "the rejected audit has its doctor's scheme";
        EXPECT_EQ(Count(uploaded + "0"), 0) << "the whole scheme, not an empty part";
    }
    EXPECT_TRUE(SchemeFiles().isEmpty());
}

// A submission whose rejection was sent, held while its revision closes, its view and
// case go, the doctor signs out or the program quits, its bound passes, or the doctor
// submits again; held at the rejection and at the scheme's upload. The rejection cannot
// be taken back, so only the quit ends the submission (nothing more sent or said) and
// its bound (told as the step's failure); otherwise the scheme goes from memory and the
// doctor is told once (after a sign-out not on this screen: it waits for that doctor),
// and only a view that still holds the submission closes its revision, never after a
// sign-out. The busy cover goes with the view's hold; a second start is refused.
TEST_F(RevisionSubmitTest, ASentSubmissionEndsOnlyAtQuitAndTellsItsEndOnce)
{
    enum class End { GoesOn, SignedOut, Quit, Bound };
    struct Row {
        const char* what;
        End end;
        bool viewHolds; // the view still holds the submission when it answers
        std::function<void(std::unique_ptr<EditedRevision>&)> road;
    };
    const auto endBound = [] {
        for (const std::shared_ptr<platform::Work>& work : platform::WorkInFlight::All())
            if (work->key().kind == QStringLiteral("RevisionScheme"))
                platform::WorkInFlight::End(work, platform::WorkEnd::Bound);
    };
    const Row rows[] = {
        {"the revision closes", End::GoesOn, false, [](std::unique_ptr<EditedRevision>& r) { r->view.Clear(); }},
        {"the view and its case go", End::GoesOn, false, [](std::unique_ptr<EditedRevision>& r) { r.reset(); }},
        {"sign-out", End::SignedOut, true,
         [](std::unique_ptr<EditedRevision>&) { platform::WorkInFlight::EndSession(); }},
        {"a second start", End::GoesOn, true, [](std::unique_ptr<EditedRevision>& r) { r->view.submitAction(); }},
        {"quit", End::Quit, false, [](std::unique_ptr<EditedRevision>&) { platform::WorkInFlight::EndAll(); }},
        {"its bound passes", End::Bound, false, [&](std::unique_ptr<EditedRevision>&) { endBound(); }},
    };
    const std::string kUpload = "/resourceFile/uploadFile.htm";
    for (const bool atUpload : {false, true})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (atUpload ? ", held at the upload" : ", held at the rejection"));
            g_server->Reset();
            alerts.clear();
            const std::string held = atUpload ? kUpload : kUnPass;
            Hold(held, 1);
            auto revision = std::make_unique<EditedRevision>();
            ASSERT_TRUE(revision->Open(QStringLiteral("RV2024-0004"), 504));
            int successes = 0;
            revision->view.setSuccessBlock([&] { ++successes; });
            revision->view.schemeTextView()->setPlainText(QStringLiteral("方案丁"));
            revision->view.submitAction();
            ASSERT_TRUE(WaitFor([&] { return g_server->Held(held) == 1; }, 120000))
                << "waiting for the held reply";
            QPointer<RVProgressIndicator> cover = revision->view.findChild<RVProgressIndicator*>();
            ASSERT_TRUE(cover && cover->displayCount() == 1);

            row.road(revision);
            EXPECT_TRUE(SchemeFiles().isEmpty());
            if (!row.viewHolds) {
                EXPECT_TRUE(!cover || cover->displayCount() == 0) << "the cover goes with the view's hold";
                EXPECT_TRUE(!revision || !revision->view.submitting());
            }
            const QStringList toldAtEnd = alerts;
            g_server->Release(held);
            if (row.end == End::SignedOut) {
                ASSERT_TRUE(WaitFor([&] { return platform::WorkInFlight::All().empty(); }, 120000))
                    << "waiting for the scheme's answer";
                Answered();
                EXPECT_EQ(alerts, QStringList{QStringLiteral("是否提交方案")}) << "nobody's screen is told";
                EXPECT_EQ(Count("DOCTOR SCHEME bizId=" + std::to_string(g_server->DoctorSchemes().back().first) +
                                " file=RV2024-0004.RVS"),
                          1);
                EXPECT_EQ(successes, 0) << "a revision is not closed after its sign-out";
                EXPECT_FALSE(revision->view.submitting());
                platform::ResetDoctorNoticesForTests();
            } else if (row.end == End::GoesOn) {
                ASSERT_TRUE(WaitFor([&] { return alerts.contains(QStringLiteral("方案提交成功")); }, 120000))
                    << "waiting for the scheme to be told sent: " << alerts.join(' ').toStdString();
                Answered();
                EXPECT_EQ(alerts, (QStringList{QStringLiteral("是否提交方案"), QStringLiteral("方案提交成功")}));
                EXPECT_EQ(Count("auditStepUnPass"), 1);
                EXPECT_EQ(Count("uploadFile"), 1);
                EXPECT_EQ(Count("DOCTOR SCHEME bizId=" + std::to_string(g_server->DoctorSchemes().back().first) +
                                " file=RV2024-0004.RVS"),
                          1);
                EXPECT_EQ(successes, row.viewHolds ? 1 : 0);
            } else {
                Answered();
                const QStringList told =
                    row.end == End::Quit
                        ? QStringList{QStringLiteral("是否提交方案")}
                        : QStringList{QStringLiteral("是否提交方案"),
                                      atUpload ? QStringLiteral("排牙文件提交失败") : QStringLiteral("提交失败")};
                EXPECT_EQ(toldAtEnd, told) << "told as it ends";
                EXPECT_EQ(alerts, told) << "and nothing more when the held reply comes";
                EXPECT_EQ(Count("uploadFile"), atUpload ? 1 : 0) << "nothing sent after the end";
                EXPECT_EQ(successes, 0);
            }
            if (cover) {
                EXPECT_EQ(cover->displayCount(), 0);
            }
            EXPECT_TRUE(platform::WorkInFlight::All().empty());
            EXPECT_TRUE(SchemeFiles().isEmpty());
        }
}

// Doctor A's submission is held; A signs out (the view goes with the window's content)
// and doctor B signs in to the service of another business domain, with a session
// cookie of B's own; then A's reply comes. A's scheme goes to A's service with A's
// cookie, filed under the scheme id A's rejection issued; B's service hears nothing and
// B's screen is told nothing; A is told the outcome when A signs in again, B never.
// A is the user id the login service returned, however the account is typed: by name
// when A sent it, by number when A is back. The notice names its case, held for A or
// shown at once when A is signed in again already: the session that knew the case ended.
// Held at the rejection and at the scheme's upload, the upload accepted and refused.
TEST_F(RevisionSubmitTest, ARevisionAnsweredAfterSignOutGoesToItsOwnSessionAndDoctor)
{
    QTemporaryDir otherFolder;
    standin::Server other(otherFolder.path().toStdString());
    ASSERT_GT(other.Start(), 0);
    const QString domainA = QString::fromStdString(g_server->Domain());
    const QString domainB = QString::fromStdString(other.Domain());
    QVUserInfoManager& user = QVUserInfoManager::sharedInstance();
    platform::CookieStorage& cookies = platform::CookieStorage::Shared();
    struct Restore {
        QString domain;
        ~Restore()
        {
            QvUtilityObj::resetDomain(domain);
            QVUserInfoManager::sharedInstance().resetForTesting();
            platform::CookieStorage::Shared().DeleteAll();
            platform::ResetDoctorNoticesForTests();
        }
    } restore{domainA};
    struct Doctor {
        QString typed;
        QString userId;
        QString domain;
        QByteArray session;
    };
    const Doctor aByName{QStringLiteral("doctorA"), QStringLiteral("20010"), domainA, "A-session"};
    const Doctor aByNumber{QStringLiteral("2001"), QStringLiteral("20010"), domainA, "A-session"};
    const Doctor b{QStringLiteral("doctorB"), QStringLiteral("30010"), domainB, "B-session"};
    // As the login and the main window do it: the service, the session's cookie, the doctor.
    const auto signIn = [&](const Doctor& doctor) {
        user.setUsername(doctor.typed);
        user.setUdcHost(QStringLiteral("https://sso.example"));
        QvUtilityObj::resetDomain(doctor.domain);
        QNetworkCookie cookie("JSESSIONID", doctor.session);
        cookie.setDomain(QStringLiteral("127.0.0.1"));
        cookie.setPath(QStringLiteral("/"));
        EXPECT_TRUE(cookies.SetCookie(cookie));
        platform::DoctorSignedIn(platform::DoctorOf(doctor.userId, user.udcHost()));
    };
    const auto signOut = [&] {
        platform::DoctorSignedOut();
        platform::WorkInFlight::EndSession();
        cookies.DeleteAll();
    };
    const std::string kUpload = "/resourceFile/uploadFile.htm";
    const QString kAsked = QStringLiteral("是否提交方案");
    struct Row {
        const char* what;
        std::string held;
        bool refused;    // the upload's reply says no success
        bool backFirst;  // A is signed in again when the reply comes (else B is)
        QString told;
    };
    const Row rows[] = {
        {"held at the rejection", kUnPass, false, false, QStringLiteral("方案提交成功")},
        {"held at the upload, refused", kUpload, true, false, QStringLiteral("数据解析错误")},
        {"A back before the reply", kUnPass, false, true, QStringLiteral("方案提交成功")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_server->Reset();
        other.Reset();
        alerts.clear();
        cookies.DeleteAll();
        platform::ResetDoctorNoticesForTests();
        signIn(aByName);
        standin::Fault fault;
        fault.held = true;
        fault.times = 1;
        if (row.refused) {
            fault.body = R"({"status":500,"data":null})";
            fault.replaceBody = true;
            fault.contentType = "application/json";
        }
        g_server->SetFault(row.held, fault);
        auto revision = std::make_unique<EditedRevision>();
        ASSERT_TRUE(revision->Open(QStringLiteral("RV2024-0005"), 505));
        revision->doc->caseInfo->patientName = QStringLiteral("王晓明");
        revision->view.schemeTextView()->setPlainText(QStringLiteral("方案戊"));
        revision->view.submitAction();
        ASSERT_TRUE(WaitFor([&] { return g_server->Held(row.held) == 1; }, 120000)) << "waiting for the held reply";

        signOut();
        revision.reset();
        signIn(row.backFirst ? aByNumber : b);
        g_server->Release(row.held);
        ASSERT_TRUE(WaitFor([] { return platform::WorkInFlight::All().empty(); }, 120000))
            << "waiting for A's submission to answer: " << alerts.join(' ').toStdString();
        Answered();

        if (row.backFirst) {
            EXPECT_EQ(alerts, (QStringList{kAsked, QStringLiteral("病例 RV2024-0005（王晓明）：") + row.told}))
                << "A is told at once, of which case: " << alerts.join(' ').toStdString();
        } else {
            EXPECT_EQ(alerts, QStringList{kAsked}) << "doctor B is told nothing: " << alerts.join(' ').toStdString();
        }
        const auto seenByB = other.Log();
        EXPECT_EQ(std::count_if(seenByB.begin(), seenByB.end(),
                                [](const std::string& line) {
                                    return line.find("uploadFile") != std::string::npos ||
                                           line.find("auditStepUnPass") != std::string::npos;
                                }),
                  0)
            << "nothing of A's goes to B's service";
        ASSERT_EQ(g_server->DoctorSchemes().size(), 1u);
        EXPECT_EQ(Count("uploadFile"), 1);
        if (!row.refused) {
            const std::string filed = "DOCTOR SCHEME bizId=" + std::to_string(g_server->DoctorSchemes()[0].first) +
                                      " file=RV2024-0005.RVS";
            ASSERT_EQ(Count(filed), 1) << "A's audit has A's scheme";
            for (const std::string& line : g_server->Log())
                if (line.find(filed) != std::string::npos) {
                    EXPECT_NE(line.find("JSESSIONID=A-session"), std::string::npos) << line;
                    EXPECT_EQ(line.find("B-session"), std::string::npos) << line;
                }
        }
        if (!row.backFirst) {
            for (const QNetworkCookie& cookie : cookies.Cookies())
                EXPECT_NE(cookie.value(), QByteArray("A-session")) << "nothing of A's session reaches B's cookies";

            // B signs out and signs in again: still nothing. A signs in, typing the account's
            // number this time: A is told, once, of which case.
            signOut();
            signIn(b);
            EXPECT_EQ(alerts, QStringList{kAsked}) << alerts.join(' ').toStdString();
            signOut();
            signIn(aByNumber);
            EXPECT_EQ(alerts, (QStringList{kAsked, QStringLiteral("病例 RV2024-0005（王晓明）：") + row.told}))
                << alerts.join(' ').toStdString();
        }
        const QStringList toldOnce = alerts;
        signOut();
        signIn(aByName);
        EXPECT_EQ(alerts, toldOnce) << "told once: " << alerts.join(' ').toStdString();
        signOut();
    }
}

TEST(RevisionSchemeFile, OnlyAPlainCaseNumberIsWrittenIntoAPrivateFolder)
{
    QTemporaryDir dir;
    RivelaDoc doc;
    doc.initModel();
    ASSERT_NE(QvEnsureSchemeMgr(*doc.getModel()).CreateScheme(0, "default", true, true), nullptr);
    const QString folder = dir.path() + QStringLiteral("/revisions");

    const RVRevisionSchemeFile none = DoctorRevisionView::SaveSchemeFile(doc, QStringLiteral("RV1"), folder, false);
    EXPECT_FALSE(none.shouldUpload);
    EXPECT_TRUE(none.path.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing edited: nothing written";

    for (const QString& bad : {QString(), QStringLiteral("../RV1"), QStringLiteral("a/b"), QStringLiteral(".."),
                               QString::fromUtf16(u"RV\0001", 4)}) {
        const RVRevisionSchemeFile file = DoctorRevisionView::SaveSchemeFile(doc, bad, folder, true);
        EXPECT_TRUE(file.shouldUpload);
        EXPECT_TRUE(file.path.isEmpty()) << qPrintable(bad);
    }

    std::optional<RVRevisionSchemeFile> file =
        DoctorRevisionView::SaveSchemeFile(doc, QStringLiteral("RV2024-0002"), folder, true);
    const QFileInfo written(file->path);
    ASSERT_EQ(written.fileName(), QStringLiteral("RV2024-0002.RVS"));
    EXPECT_EQ(QFileInfo(written.path()).path(), folder) << "in a folder of the submission's own";
    EXPECT_GT(written.size(), 0);
    for (const QString& made : {folder, written.path()})
        EXPECT_EQ(QFileInfo(made).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
    EXPECT_EQ(QDir(written.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no partial file left";
    file.reset();
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << "gone with the file";
}

// A link, or another account's folder, where the scheme folder should be is not
// written through: the file goes into a fresh folder of this user's own.
TEST(RevisionSchemeFile, AFolderThatIsNotTheUsersOwnIsNotWrittenInto)
{
    RivelaDoc doc;
    doc.initModel();
    ASSERT_NE(QvEnsureSchemeMgr(*doc.getModel()).CreateScheme(0, "default", true, true), nullptr);
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<bool(const QString& folder, const QString& elsewhere)> plant;
    };
    const Case cases[] = {
        {"a link to a folder", false,
         [](const QString& folder, const QString& elsewhere) { return QFile::link(elsewhere, folder); }},
        {"another account's folder", true,
         [](const QString& folder, const QString&) {
             return QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0 &&
                    ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a folder away
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("revisions"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().mkdir(elsewhere));
        ASSERT_TRUE(c.plant(folder, elsewhere));

        const RVRevisionSchemeFile file = DoctorRevisionView::SaveSchemeFile(doc, QStringLiteral("RV1"), folder, true);
        ASSERT_FALSE(file.path.isEmpty()) << "written into a folder of our own instead";
        EXPECT_GT(QFileInfo(file.path).size(), 0);
        EXPECT_NE(QFileInfo(file.path).dir().canonicalPath().toStdString(),
                  QFileInfo(folder).canonicalFilePath().toStdString());
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QFile::remove(file.path);
    }
}

TEST(RevisionSchemeFile, TheFileReadBackHoldsTheDrag)
{
    QTemporaryDir dir;
    RivelaDoc doc;
    const std::vector<QvTooth*> teeth = MakeSmallCase(doc);
    QvModel& model = *doc.getModel();
    QvSchemeMgr& schemes = *QvGetSchemeMgr(model);
    QvScheme* scheme = schemes.GetCurScheme();
    ASSERT_NE(scheme, nullptr);
    QvMatrix identity(4, 4);
    identity.SetIdentity();

    QvSchemeRevision revision;
    ASSERT_TRUE(revision.Initialize(schemes, true));
    ASSERT_NE(revision.Choose(teeth[0], scheme, true), nullptr);
    QvMatrix moved = identity;
    moved[0][3] = 0.75;
    moved[2][3] = -0.25;
    revision.DragTo(moved);
    const RVRevisionSchemeFile file = DoctorRevisionView::SaveSchemeFile(doc, QStringLiteral("RV2024-0002"), dir.path(),
                                                                        revision.HasEdits());
    ASSERT_FALSE(file.path.isEmpty());
    revision.Clear();
    EXPECT_DOUBLE_EQ(scheme->FindFinalStep(teeth[0])->m_matrix[0][3], 0.0) << "closing puts the scheme back";

    ASSERT_EQ(doc.openNewSchemeWithPath(file.path), 0);
    QvScheme* read = QvGetSchemeMgr(model)->GetCurScheme();
    ASSERT_NE(read, scheme);
    const QvTreatStep* step = read->FindFinalStep(teeth[0]);
    ASSERT_NE(step, nullptr);
    EXPECT_DOUBLE_EQ(step->m_matrix[0][3], 0.75);
    EXPECT_DOUBLE_EQ(step->m_matrix[2][3], -0.25);
    EXPECT_DOUBLE_EQ(read->FindFinalStep(teeth[1])->m_matrix[0][3], 0.0);
}

} // namespace
