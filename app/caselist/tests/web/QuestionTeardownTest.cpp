// SPDX-License-Identifier: GPL-3.0-or-later
// The page's question waits on an address that never answers while the case list goes
// away under it: signed out, its tab closed, the application quitting. Each ends
// without a crash, and the page of the next case list still answers.
#include "WebFixtures.h"

#include "app/caselist/PageText.h"
#include "app/caselist/RVCaseListWebController.h"
#include "app/platform/Dispatch.h"
#include "testing/QtChild.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>

using namespace caselisttest;

namespace {

const char kPicture[] = "/files/pic.png";

QString Question(const QString& address)
{
    return QStringLiteral("prompt(JSON.stringify({path: '/rivela/GetSmallPic', value: {picPath: %1, onlySmall: 'Y'}}), '')")
        .arg(pagetext::ScriptLiteral(address));
}

// Asks the page's question of the picture and, once its fetch has reached the server,
// runs the action inside the question's wait; true when the action ran.
bool ActWhileAsking(const World& world, QWebEnginePage* page, const std::function<void()>& action)
{
    bool acted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!acted && world.Logged(std::string("GET /rvmds") + kPicture)) {
            acted = true;
            action();
        }
    });
    watch.start(20);
    page->runJavaScript(Question(world.Domain() + kPicture));
    return qtwait::WaitFor([&] { return acted; });
}

void ExpectAnswers(const World& world)
{
    CaseList again;
    Open(again, world);
    const auto answer = RunScript(again.controller->page(), Question(world.caseDir + "/pic.png"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(QJsonDocument::fromJson(answer->toString().toUtf8()).object().value("status").toString(), "200");
}

} // namespace

TEST(PageQuestionTeardown, SignOutAndClosingTheListDuringAQuestion)
{
    struct Row {
        const char* name;
        std::function<void(CaseList&)> teardown;
    };
    const Row rows[] = {
        // Signing out takes the view out of the window, then drops the controller.
        {"sign-out", [](CaseList& l) {
             l.controller->view()->setParent(nullptr);
             l.controller.reset();
         }},
        // Closing the tab: the window with the web view goes first.
        {"close-tab", [](CaseList& l) {
             l.window.reset();
             l.controller.reset();
         }},
    };
    World world;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        world.server->Reset();
        standin::Fault hang;
        hang.hang = true;
        world.server->SetFault(kPicture, hang);
        CaseList list;
        Open(list, world);
        ASSERT_TRUE(ActWhileAsking(world, list.controller->page(), [&] { row.teardown(list); }));
        EXPECT_FALSE(list.controller);
        // The question's fetch was cancelled with its case list, not left to its deadline.
        EXPECT_TRUE(platform::WaitForGlobal(std::chrono::seconds(15)));
        // What the ended fetch posted back runs in this while, with its list gone.
        qtwait::Settle(500);
        list.window.reset();
        world.server->Reset();
        ExpectAnswers(world);
    }
    world.server->Stop(); // lets the hanging fetches go
}

// "EditPic" of a picture the service holds, while the page that asked goes: signed out,
// its tab closed, or the list loading its page anew. The fetch ends with that page
// instead of holding a worker, and nothing follows it: no editor, no alert, no answer in
// a page that did not ask.
TEST(PageQuestionTeardown, AnEditedPictureEndsWithThePageThatAskedForIt)
{
    struct Row {
        const char* name;
        std::function<void(CaseList&, const World&)> teardown;
    };
    const Row rows[] = {
        {"sign-out", [](CaseList& l, const World&) {
             l.controller->view()->setParent(nullptr);
             l.controller.reset();
         }},
        {"close-tab", [](CaseList& l, const World&) {
             l.window.reset();
             l.controller.reset();
         }},
        {"page loaded anew", [](CaseList& l, const World& world) {
             bool loaded = false;
             QObject waiting;
             QObject::connect(l.controller->page(), &QWebEnginePage::loadFinished, &waiting, [&](bool) { loaded = true; });
             l.controller->setWebUrl(QUrl(world.Domain()));
             ASSERT_TRUE(qtwait::WaitFor([&] { return loaded; }));
         }},
    };
    EditorCloser editors;
    World world;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        world.server->Reset();
        world.alerts.clear();
        standin::Fault hang;
        hang.hang = true;
        world.server->SetFault(kPicture, hang);
        CaseList list;
        Open(list, world);
        list.controller->page()->runJavaScript(
            QStringLiteral("mainCommand('/rivela/EditPic', {picPath: domain + '%1', tag: 'held'})").arg(kPicture));
        ASSERT_TRUE(qtwait::WaitFor([&] { return world.Logged(std::string("GET /rvmds") + kPicture); }));
        row.teardown(list, world);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        EXPECT_TRUE(platform::WaitForGlobal(std::chrono::seconds(15)));
        qtwait::Settle(300); // an editor, an alert or an answer posted back would come in this while
        EXPECT_EQ(editors.opened, 0);
        EXPECT_TRUE(world.alerts.isEmpty()) << world.alerts.join(' ').toStdString();
        if (list.controller) {
            const auto calls = RunScript(list.controller->page(),
                                         "window.rivelaCalls.filter(function(c){return c.name==='EditPicCallBack';}).length");
            ASSERT_TRUE(calls);
            EXPECT_EQ(calls->toInt(), 0);
        }
        list.controller.reset();
        list.window.reset();
    }
    world.server->Stop(); // lets the hanging fetches go
}

// A case opened from the list that closes while the service holds its plan list: the
// lookup ends with the list instead of holding a worker to its deadline. Beside it, a
// list that stays opens its case through a slow plan list.
TEST(PageQuestionTeardown, ClosingTheListWhileACaseOpens)
{
    struct Opened : RVCaseListViewControllerDelegate {
        int calls = 0;
        void viewType(int, std::shared_ptr<RVCaseInfo>) override { ++calls; }
    };
    World world;
    // Held until the reset below, and the lookup's own bound (minutes) lies past the
    // guard: only the list's end can free the worker within it.
    standin::Fault held;
    held.held = true;
    held.times = 1;
    world.server->SetFault("/restful/getAllPlan.htm", held);
    CaseList list;
    Open(list, world);
    list.controller->page()->runJavaScript(QStringLiteral("openCase(2)"));
    ASSERT_TRUE(qtwait::WaitFor([&] { return world.Logged("GET /rvmds/restful/getAllPlan.htm"); }));
    list.window.reset();
    list.controller.reset();
    EXPECT_TRUE(platform::WaitForGlobal(std::chrono::milliseconds(qtwait::kHangMs)));

    world.server->Reset();
    standin::Fault fault;
    fault.delayMs = 400;
    fault.times = 1;
    world.server->SetFault("/restful/getAllPlan.htm", fault);
    Opened opened;
    CaseList stays;
    Open(stays, world);
    stays.controller->setDelegate(&opened);
    stays.controller->page()->runJavaScript(QStringLiteral("openCase(2)"));
    EXPECT_TRUE(qtwait::WaitFor([&] { return opened.calls == 1; }));
    stays.controller.reset();
    stays.window.reset();
    world.server->Stop();
}

// Quitting runs in a child process: it ends this process's event loops.
TEST(PageQuestionTeardown, QuittingDuringAQuestion)
{
    if (qEnvironmentVariableIsSet("RIVELA_QUIT_DURING_QUESTION")) {
        World world;
        standin::Fault hang;
        hang.hang = true;
        world.server->SetFault(kPicture, hang);
        CaseList list;
        Open(list, world);
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(ActWhileAsking(world, list.controller->page(), [] { QCoreApplication::quit(); }));
        });
        QApplication::exec();
        list.controller.reset();
        list.window.reset();
        world.server->Stop();
        return;
    }
    const qtchild::Outcome child =
        qtchild::RunSelf("PageQuestionTeardown.QuittingDuringAQuestion", "RIVELA_QUIT_DURING_QUESTION", "1");
    ASSERT_TRUE(child.ended) << child.output.constData();
    EXPECT_TRUE(child.clean) << child.output.constData();
}
