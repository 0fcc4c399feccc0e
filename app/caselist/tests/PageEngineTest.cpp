// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/PageEngine.h"
#include "app/caselist/RVCaseListWebController.h"
#include "app/platform/NotificationHub.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QLabel>
#include <QVBoxLayout>

#include <QByteArray>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace pageengine;

namespace {

// Sets an environment variable (or unsets it: null) for one scope.
class ScopedEnv {
public:
    // Whether the variable existed is recorded apart from its value, because qgetenv returns an
    // empty array both for an unset variable and for one set to nothing. The destructor needs that
    // difference to restore the right state.
    ScopedEnv(const char* name, const char* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // Scopes on the same name may nest: C++ destroys them in reverse order, so each puts back what
    // it found when it was built.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object. The tests pass
    // string literals, which do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Each row feeds hand-made facts to CheckEngine, so no result depends on the machine or the user
// running the test. Sandbox obstacles (root, no user namespaces) disappear once the sandbox is
// off.
TEST(PageEngine, RefusalsInTheOrderChromiumMeetsThem)
{
    struct Case {
        const char* what;
        EngineFacts facts;
        const char* reasonHas; // null: the engine can start
        // Read only when a refusal came back, so it may be null wherever reasonHas is null.
        const char* remedyHas;
    };
    // Default facts must describe an engine that can start: the first row expects no refusal from
    // them, and the other cases change just the fields they are about.
    EngineFacts fine;
    EngineFacts root = fine;
    root.root = true;
    EngineFacts rootNoSandbox = root;
    rootNoSandbox.sandboxOff = true;
    EngineFacts noNamespaces = fine;
    noNamespaces.userNamespaces = false;
    EngineFacts noNamespacesNoSandbox = noNamespaces;
    noNamespacesNoSandbox.sandboxOff = true;
    EngineFacts noHelper = fine;
    noHelper.helperFound = false;
    noHelper.helperProgram = QStringLiteral("/nowhere/QtWebEngineProcess");
    EngineFacts noResources = fine;
    noResources.resourcesFound = false;
    // Two folders, so that the row can check how the reason joins them: "/a、/b".
    noResources.resourceFolders = {QStringLiteral("/a"), QStringLiteral("/b")};
    // Two obstacles at once fix the order of the checks. The reason must mention root, which the
    // helper's path does not contain, so a refusal about the helper alone would fail here.
    EngineFacts rootAndNoHelper = noHelper;
    rootAndNoHelper.root = true;
    const Case cases[] = {
        {"a normal user with the sandbox", fine, nullptr, nullptr},
        {"root with the sandbox", root, "root", "QTWEBENGINE_DISABLE_SANDBOX=1"},
        {"root without the sandbox", rootNoSandbox, nullptr, nullptr},
        {"no user namespaces", noNamespaces, "命名空间", "QTWEBENGINE_DISABLE_SANDBOX=1"},
        {"no user namespaces, no sandbox", noNamespacesNoSandbox, nullptr, nullptr},
        {"helper missing", noHelper, "/nowhere/QtWebEngineProcess", "QTWEBENGINEPROCESS_PATH"},
        {"resources missing", noResources, "/a、/b", "QTWEBENGINE_RESOURCES_PATH"},
        {"root and helper missing", rootAndNoHelper, "root", "普通用户"},
    };
    for (const Case& c : cases) {
        const auto refusal = CheckEngine(c.facts);
        // A mismatch ends the test here. Past this line, a refusal that exists therefore has
        // non-null texts to be compared with.
        ASSERT_EQ(refusal.has_value(), c.reasonHas != nullptr) << c.what;
        if (!refusal)
            continue;
        EXPECT_TRUE(refusal->reason.contains(QString::fromUtf8(c.reasonHas))) << c.what;
        EXPECT_TRUE(refusal->remedy.contains(QString::fromUtf8(c.remedyHas))) << c.what;
        EXPECT_FALSE(refusal->log.isEmpty()) << c.what;
    }
}

TEST(PageEngine, SandboxSwitchesAsTheEngineReadsThem)
{
    const QStringList plain{"rivela"};
    // What follows --webEngineArgs is meant for the engine; the marker is also accepted in
    // capitals, as a later row shows.
    const QStringList passed{"rivela", "--webEngineArgs", "--no-sandbox"};
    // The flags are compared as whole switch names, after quotes, leading dashes and a "=value"
    // tail are set aside. So "-no-sandbox" and "--no-sandbox=1" count, while "--no-sandboxes" does
    // not.
    struct Case {
        bool disableSet;
        // No value means the variable is unset, and the arguments are consulted. An empty string
        // is a variable that is set, and it still replaces the arguments: with the same passed
        // list, nullopt gives true and QString() gives false.
        std::optional<QString> flags;
        QStringList arguments;
        bool off;
    } cases[] = {
        {true, std::nullopt, plain, true},
        {false, std::nullopt, plain, false},
        {false, QStringLiteral("--disable-gpu --no-sandbox"), plain, true},
        {false, QStringLiteral("\"--no-sandbox\""), plain, true},
        {false, QStringLiteral("--no-sandbox=1 --disable-gpu"), plain, true},
        {false, QStringLiteral("-no-sandbox"), plain, true},
        {false, QStringLiteral("--no-sandboxes --sandbox"), plain, false},
        {false, std::nullopt, passed, true},
        {false, std::nullopt, {"rivela", "--WEBENGINEARGS", "--no-sandbox"}, true},
        // A bare argument is not the engine's; the flags variable replaces the arguments.
        {false, std::nullopt, {"rivela", "--no-sandbox"}, false},
        {false, QStringLiteral("--disable-gpu"), passed, false},
        {false, QString(), passed, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SandboxSwitchedOff(c.disableSet, c.flags, c.arguments), c.off)
            << c.flags.value_or(QStringLiteral("(unset)")).toStdString() << " " << c.arguments.join(' ').toStdString();
}

TEST(PageEngine, FactsOfThisProcessFollowItsEnvironment)
{
    // These three are cleared for the whole test, so that settings of the calling shell cannot
    // decide the results. The blocks below set on top of them what they need.
    ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", nullptr);
    ScopedEnv helper("QTWEBENGINEPROCESS_PATH", nullptr);
    ScopedEnv resources("QTWEBENGINE_RESOURCES_PATH", nullptr);
    {
        ScopedEnv off("QTWEBENGINE_DISABLE_SANDBOX", "1");
        const EngineFacts facts = GatherEngineFacts();
        EXPECT_EQ(facts.root, getuid() == 0);
        EXPECT_TRUE(facts.sandboxOff);
        // The engine is installed where it is built against.
        EXPECT_TRUE(facts.helperFound) << facts.helperProgram.toStdString();
        EXPECT_TRUE(facts.resourcesFound) << facts.resourceFolders.join(' ').toStdString();
        // With the sandbox off, neither root nor missing namespaces can cause a refusal, so this
        // holds for whichever user runs the tests.
        EXPECT_FALSE(CheckEngine(facts).has_value());
    }
    {
        ScopedEnv on("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
        const EngineFacts facts = GatherEngineFacts();
        EXPECT_FALSE(facts.sandboxOff);
        // Here the answer depends on the machine, so it is derived from the gathered facts. Helper
        // and resources were found above under the same paths, which leaves root and namespaces as
        // the possible reasons.
        EXPECT_EQ(CheckEngine(facts).has_value(), facts.root || !facts.userNamespaces);
    }
    {
        ScopedEnv off("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ScopedEnv missingHelper("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
        ScopedEnv missingResources("QTWEBENGINE_RESOURCES_PATH", "/nonexistent");
        const EngineFacts facts = GatherEngineFacts();
        EXPECT_FALSE(facts.helperFound);
        EXPECT_EQ(facts.helperProgram, QStringLiteral("/nonexistent/QtWebEngineProcess"));
        EXPECT_FALSE(facts.resourcesFound);
        // The variable's folder is the whole list, not an addition to default folders, so a wrong
        // path is reported instead of being covered by a fallback.
        EXPECT_EQ(facts.resourceFolders, QStringList{"/nonexistent"});
    }
}

TEST(PageEngine, APageProcessThatEndsSaysHow)
{
    const EngineRefusal crashed = PageProcessEnded(PageEnd::Crashed, 11);
    EXPECT_TRUE(crashed.reason.contains(QStringLiteral("崩溃")) && crashed.reason.contains(QStringLiteral("11")));
    EXPECT_TRUE(PageProcessEnded(PageEnd::Killed, 9).log.contains(QStringLiteral("killed")));
    EXPECT_TRUE(PageProcessEnded(PageEnd::NotStarted, 0).reason.contains(QStringLiteral("没能启动")));
    // The advice about switching accounts must appear for all three endings, whatever the reason
    // text says.
    for (PageEnd how : {PageEnd::Crashed, PageEnd::Killed, PageEnd::NotStarted})
        EXPECT_TRUE(PageProcessEnded(how, 0).remedy.contains(QStringLiteral("切换账号")));
}

// An engine that cannot start (here: its helper program is missing) is never
// started (nor is any in this program): the controller shows why in its view and
// every call stays harmless.
TEST(PageEngine, ARefusedEngineLeavesAMessageAndASafeController)
{
    // Declared outside the block so that the controller outlives the two variables. The message
    // checked further down must still name the missing path after the environment is restored, so
    // the facts have to be gathered during construction.
    std::unique_ptr<RVCaseListWebController> controller;
    {
        ScopedEnv off("QTWEBENGINE_DISABLE_SANDBOX", "1"); // whoever runs the tests
        ScopedEnv missing("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
        controller = std::make_unique<RVCaseListWebController>();
    }
    EXPECT_EQ(controller->webView(), nullptr);
    EXPECT_EQ(controller->page(), nullptr);
    QWidget window;
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to the installed layout makes it a child of window, which matters for the
    // clean-up at the end.
    layout->addWidget(controller->view());
    window.show();
    ASSERT_NE(controller->engineMessage(), nullptr);
    ASSERT_TRUE(qtwait::WaitFor([&] { return controller->engineMessage()->isVisible(); }));
    const auto* reason = controller->engineMessage()->findChild<QLabel*>(QStringLiteral("reason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->text().contains(QStringLiteral("/nonexistent/QtWebEngineProcess")));

    // From here to the notification, the calls run while webView() and page() are null. They must
    // return without touching either, and beforeNavigation must still answer true.
    controller->setWebUrl(QUrl(QStringLiteral("http://127.0.0.1:9/rvmds")));
    controller->evaluate(QStringLiteral("globalRefresh()"));
    EXPECT_TRUE(controller->beforeNavigation(QUrl(QStringLiteral("http://127.0.0.1:9/rvmds"))));
    controller->navigationFinished(true);
    platform::NotificationHub::Shared().Post(QStringLiteral("WebRefreshCaseDetailNotificationName"), {});
    // Painting may take a few turns of the event loop, so the picture is grabbed again until it
    // holds enough ink. The saved picture must then pass the same bound.
    EXPECT_TRUE(qtwait::WaitFor([&] { return screens::InkPixels(window.grab().toImage()) > 500; }));
    EXPECT_GT(screens::InkPixels(screens::Save(window, QStringLiteral("caselist-engine-refused"))), 500);
    // Locals die in reverse order, so window would go before the controller and delete its child
    // view with it. Taking the view out of the layout and resetting the controller first ends the
    // controller while window still exists.
    layout->removeWidget(controller->view());
    controller.reset();
}

// The portal's idle bound runs from the engine's start of a load the application asked
// for: the engine's own start-up before it is not counted (a stop sent then would drop
// the load without a word), and the page's own navigations are not bounded.
TEST(LoadBound, RunsFromTheStartOfARequestedLoadUntilItsEnd)
{
    int stops = 0;
    LoadBound bound([&] { ++stops; });
    bound.SetInterval(std::chrono::milliseconds(50));
    // A request alone only arms the bound; progress reported before Started must not set it
    // running.
    bound.Requested();
    bound.Progressed();
    EXPECT_FALSE(bound.Running()); // the engine has not started the load yet
    bound.Started();
    EXPECT_TRUE(bound.Running());
    bound.Progressed();
    EXPECT_TRUE(bound.Running());
    // The end of the load also uses up the request, which is why the next Started, without a new
    // Requested, leaves the bound idle.
    bound.Ended();
    EXPECT_FALSE(bound.Running());
    bound.Started(); // a navigation of the page's own
    EXPECT_FALSE(bound.Running());
    EXPECT_EQ(stops, 0);

    // A started load that goes silent is stopped, once.
    bound.Requested();
    bound.Started();
    ASSERT_TRUE(qtwait::WaitFor([&] { return stops > 0; }));
    EXPECT_FALSE(bound.Running());
    // The count was still 0 after the first load, so this single stop belongs to the second one,
    // which got no Progressed within the 50 ms.
    EXPECT_EQ(stops, 1);
}
