// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run as main() makes it: a login abandoned at start-up ends the program
// through its terminate request, and what is done at termination (the web images'
// cache cleared) still happens.
#include "app/main/AppStart.h"
#include "app/platform/Alerts.h"
#include "app/shell/window/ShellSubsystems.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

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
    watchdog.start(20000);

    EXPECT_EQ(rivela::RunApplication(), 0);
    EXPECT_FALSE(overran) << "the event loop did not end after the abandoned login";
    EXPECT_EQ(calls, (QStringList{QStringLiteral("clearHTTPCookie"), QStringLiteral("login window"),
                                  QStringLiteral("clearWebImageCache")}))
        << calls.join(QStringLiteral(", ")).toStdString();
    ShellSubsystems::Reset();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
