// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run as main() makes it: a login abandoned at start-up ends the program
// through its terminate request, and what is done at termination (the web images'
// cache cleared) still happens; a confirmed quit ends it whatever tool windows are open.
#include "app/login/UpdatePasswordWindowController.h"
#include "app/main/AppStart.h"
#include "app/main/LoginWiring.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Alerts.h"
#include "app/shell/window/RivelaApp.h"
#include "app/shell/window/ShellSubsystems.h"
#include "testing/QtChild.h"
#include "testing/QtUnattended.h"
#include "testing/QtWait.h"
#include "testing/TestRunning.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr char kRoad[] = "RIVELA_START_ROAD";

// A login that completes at once, and the main window where the panes look for it (as
// the design window's wiring gives it).
void RegisterCompletedLogin()
{
    RVLoginSubsystem login = ShellSubsystems::Login();
    login.createLoginWindow = []() -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<QWidget>();
        QTimer::singleShot(0, window.get(),
                           [w = window.get()] { platform::StopModal(w, platform::kModalResponseContinue); });
        return window;
    };
    ShellSubsystems::RegisterLogin(std::move(login));
    StepPanes().mainWindow = []() -> QWidget* {
        RivelaApp* app = RivelaApp::shared();
        MainWindowController* main = app ? app->getMainWindow() : nullptr;
        return main ? main->window() : nullptr;
    };
}

// Runs the step once the main window is shown, from the event loop that follows the login.
void WhenMainWindowShown(std::function<void()> step)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, step = std::move(step)] {
        RivelaApp* app = RivelaApp::shared();
        MainWindowController* main = app ? app->getMainWindow() : nullptr;
        if (!main || !main->window()->isVisible() || app->loginRunning())
            return;
        poll->deleteLater();
        poll->stop();
        step();
    });
    poll->start(10);
}

// main()'s run with a bound: should the event loop never end, it ends with 7.
int RunBounded()
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(qtchild::kOwnBoundMs);
    return rivela::RunApplication();
}

// Runs the test again in a child process taking the road; it must end by itself, clean,
// having said what it saw.
void ExpectChildSays(const char* test, const char* road, const char* said)
{
    const qtchild::Outcome out = qtchild::RunSelf(QStringLiteral("StartRun.") + QLatin1String(test),
                                                  QString::fromLatin1(kRoad), QString::fromLatin1(road));
    EXPECT_TRUE(out.clean) << out.output.toStdString();
    EXPECT_TRUE(out.output.contains(said)) << out.output.toStdString();
}

TEST(StartRun, AnAbandonedLoginEndsThroughTermination)
{
    QStringList calls;
    RVLoginSubsystem login;
    login.clearHTTPCookie = [&calls] { calls << QStringLiteral("clearHTTPCookie"); };
    login.createLoginWindow = [&calls]() -> std::unique_ptr<QWidget> {
        calls << QStringLiteral("login window");
        auto window = std::make_unique<QWidget>();
        // The doctor closes the login window.
        QTimer::singleShot(0, window.get(),
                           [w = window.get()] { platform::StopModal(w, platform::kModalResponseStop); });
        return window;
    };
    ShellSubsystems::RegisterLogin(std::move(login));
    RVCaseListSubsystem caseList;
    caseList.clearWebImageCache = [&calls] { calls << QStringLiteral("clearWebImageCache"); };
    ShellSubsystems::RegisterCaseList(std::move(caseList));

    // Should the event loop never end, the test fails instead of hanging.
    bool overran = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&overran] {
        overran = true;
        QCoreApplication::exit(3);
    });
    watchdog.start(qtwait::kHangMs);

    EXPECT_EQ(rivela::RunApplication(), 0);
    EXPECT_FALSE(overran) << "the event loop did not end after the abandoned login";
    EXPECT_EQ(calls, (QStringList{QStringLiteral("clearHTTPCookie"), QStringLiteral("login window"),
                                  QStringLiteral("clearWebImageCache")}))
        << calls.join(QStringLiteral(", ")).toStdString();
    ShellSubsystems::Reset();
}

// Quitting asks the top-level windows to close in the order of the toolkit's set of
// widgets (by address); the movement table keeps itself open on close. Made to come
// before the main window there, it decides the quit when windows are asked.
TEST(StartRun, AConfirmedQuitEndsWithTheMovementTableOpen)
{
    if (qgetenv(kRoad) == "movement table") {
        RegisterCompletedLogin();
        int questions = 0;
        platform::SetAlertResponder([&questions](QMessageBox& box) {
            questions += box.text() == QStringLiteral("系统将退出，是否继续？");
            return 0;
        });
        bool first = false;
        std::vector<std::unique_ptr<RVStepMoveDataWindow>> spent; // their addresses stay taken
        WhenMainWindowShown([&] {
            RVStepMoveDataViewManager& table = RVStepMoveDataViewManager::shared();
            table.show();
            RivelaApp* app = RivelaApp::shared();
            const auto ordered = [&] {
                const QWidgetList all = QApplication::topLevelWidgets();
                return all.indexOf(table.window()) < all.indexOf(app->getMainWindow()->window());
            };
            for (int i = 0; i < 256 && !ordered(); ++i) {
                if (i % 16 == 15) {
                    app->initMainWindow(); // the table goes with its parent
                } else {
                    delete table.window();
                    spent.push_back(std::make_unique<RVStepMoveDataWindow>());
                }
                table.show();
            }
            first = ordered();
            if (!table.window()->isVisible() || !app->getMainWindow()->window()->isVisible())
                first = false;
            app->getMainWindow()->window()->close(); // the close box
        });
        const int code = RunBounded();
        std::printf("table first %d, loop ended %d after %d questions\n", int(first), code, questions);
        std::fflush(stdout);
        platform::SetAlertResponder({});
        return;
    }
    ExpectChildSays("AConfirmedQuitEndsWithTheMovementTableOpen", "movement table",
                    "table first 1, loop ended 0 after 1 questions");
}

// The account window's restart ("网页使用GPU加速", then "确定" to the restart) ends the
// program through its own termination, with no quit question, and starts the new
// instance once, after the event loop has ended.
TEST(StartRun, TheAccountWindowsRestartEndsTheProgramThenStartsItAnew)
{
    if (qgetenv(kRoad) == "restart") {
        RegisterLoginWithShell();
        RegisterCompletedLogin();
        int questions = 0, starts = 0, loopsAtStart = -1;
        platform::SetAlertResponder([&questions](QMessageBox& box) {
            if (box.text() != QStringLiteral("系统将退出，是否继续？"))
                return 0;
            ++questions;
            return 1; // "取消": a quit the doctor refused leaves the program running
        });
        WhenMainWindowShown([&] {
            RivelaApp* app = RivelaApp::shared();
            app->setRelaunchStarter([&] {
                ++starts;
                loopsAtStart = QThread::currentThread()->loopLevel();
            });
            QTimer::singleShot(0, [] { // inside the account window's run
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* account = dynamic_cast<UpdatePasswordWindowController*>(window);
                        account && account->isVisible())
                        account->cefGPUCheckbox->click();
            });
            app->menu()->updatePasswordAction()->trigger();
        });
        const int code = RunBounded();
        std::printf("loop ended %d after %d quit questions; %d starts, %d loops running then\n", code, questions,
                    starts, loopsAtStart);
        std::fflush(stdout);
        platform::SetAlertResponder({});
        return;
    }
    ExpectChildSays("TheAccountWindowsRestartEndsTheProgramThenStartsItAnew", "restart",
                    "loop ended 0 after 0 quit questions; 1 starts, 0 loops running then");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testrunning::WatchTheBound();
    QApplication application(argc, argv);
    const qtunattended::Guard unattended;
    return RUN_ALL_TESTS();
}
