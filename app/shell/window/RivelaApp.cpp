// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/window/RivelaApp.h"

#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/Folders.h"
#include "app/platform/UserDefaults.h"
#include "app/platform/WorkInFlight.h"
#include "app/foundation/IniFile.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/service/RVHttpTransfer.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/XibManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <utility>

namespace {
RivelaApp* g_app = nullptr;
} // namespace

bool VersionOrdersBefore1011(const QString& version)
{
    return version.compare(QStringLiteral("10.11")) < 0;
}

void LoadIniSettings()
{
    IniFile& ini = IniFile::Instance();
    const QString path = platform::PathForResource(QStringLiteral("Rivela"), QStringLiteral("ini"));
    (void)ini.Load(path.toStdString()); // a missing file leaves what was read
    if (VersionOrdersBefore1011(QvUtilityObj::getSystemVersion()))
        ini.SetValue("General", "CEFGPU", "0", "");
}

RivelaMenu::RivelaMenu(QWidget* parent) : QMenu(QStringLiteral("Rivela"), parent)
{
    m_saveModel = addAction(QStringLiteral("导出模型"), this, &RivelaMenu::saveModel);
    m_saveModel->setShortcut(QKeySequence::Save);
    m_switchAccount = addAction(QStringLiteral("切换账号"), this, &RivelaMenu::switchAccount);
    m_updatePassword = addAction(QStringLiteral("修改密码"), this, &RivelaMenu::updatePassword);
    m_updateFilePath = addAction(QStringLiteral("设置同步文件夹"), this, &RivelaMenu::updateFilePath);
}

void RivelaMenu::saveModel()
{
    if (RivelaApp* app = RivelaApp::shared())
        app->saveModel();
}

void RivelaMenu::switchAccount()
{
    if (RivelaApp* app = RivelaApp::shared())
        app->reLogin();
}

void RivelaMenu::updatePassword()
{
    const auto& create = ShellSubsystems::Login().createUpdatePasswordWindow;
    if (!create)
        return;
    m_updatePasswordWC = create([] {
        if (RivelaApp* app = RivelaApp::shared())
            app->relaunch();
    });
    if (m_updatePasswordWC)
        (void)platform::RunModal(m_updatePasswordWC.get());
}

void RivelaMenu::updateFilePath()
{
    ShellSubsystems::CaseList().updateFileDirectory();
}

RivelaApp::RivelaApp()
{
    g_app = this;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    QvPane::SetActiveViewProvider([] {
        MainWindowController* window = g_app ? g_app->getMainWindow() : nullptr;
        return window ? window->getActiveView() : nullptr;
    });
    XibManager::RegisterXib(QStringLiteral("RivelaMenu"), [] { return QList<QObject*>{new RivelaMenu}; });
}

RivelaApp::~RivelaApp()
{
    m_pMainWindow.reset();
    if (g_app == this) {
        g_app = nullptr;
        QvPane::SetActiveViewProvider({});
    }
}

RivelaApp* RivelaApp::shared()
{
    return g_app;
}

void RivelaApp::terminate()
{
    if (m_pMainWindow)
        m_pMainWindow->setTerminating();
    if (m_terminate) {
        m_terminate();
        return;
    }
    m_ending = true;
    // Queued: a login abandoned at start-up asks before the event loop runs, and a
    // quit then would be dropped; this one ends the loop as soon as it starts. (An exit
    // outside the loop would end every later loop at once.)
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool RivelaApp::eventFilter(QObject* watched, QEvent* event)
{
    // The toolkit's quit asks each shown window to close and gives up at the first that
    // stays (the movement table does, by hiding itself): once this end has been asked
    // for, no window is shown to it.
    if (m_ending && event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
    return QObject::eventFilter(watched, event);
}

void RivelaApp::relaunch()
{
    m_relaunch = true;
    terminate();
}

bool RivelaApp::applicationDidFinishLaunching()
{
    ShellSubsystems::Login().clearHTTPCookie();
    initMenu();
    if (!initLoginWindow()) {
        terminate();
        return false;
    }
    initMainWindow();
    platform::UserDefaults::Standard().SetValue(platform::defaults::kInitialToolTipDelay, 50);
    return true;
}

void RivelaApp::applicationWillTerminate()
{
    // A case still open goes now, while all that closing it reaches still stands: left
    // to the program's end, the document manager was destroyed after the attachment
    // link it calls (a crash on quitting with the design window open).
    if (m_pMainWindow)
        m_pMainWindow->closeDMViewController();
    ShellSubsystems::CaseList().clearWebImageCache();
    // Downloads and uploads still running end now, as cancelled: their threads must
    // not outlive the application object. A task waiting for the GUI thread cannot
    // end, so the wait is bounded.
    if (!RVEndNetworkTransfers(std::chrono::milliseconds(3000)))
        qWarning("rivela: network tasks still running at exit");
    // Last: the new instance finds this one's files settled.
    if (std::exchange(m_relaunch, false)) {
        if (m_relaunchStarter)
            m_relaunchStarter();
        else if (!QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                          QCoreApplication::arguments().mid(1)))
            qWarning("rivela: the program could not be started anew");
    }
}

void RivelaApp::initMenu()
{
    m_menu = XibManager::shared().objectFromClass<RivelaMenu>();
}

bool RivelaApp::initLoginWindow()
{
    const auto& create = ShellSubsystems::Login().createLoginWindow;
    for (;;) {
        std::unique_ptr<QWidget> window = create ? create() : nullptr;
        int code = platform::kModalResponseStop;
        if (window) {
            m_loginRunning = true;
            code = platform::RunModal(window.get());
            m_loginRunning = false;
            window->close();
            window.reset();
        }
        if (code == platform::kModalResponseContinue)
            return true;
        // Closing the login window quits. Work still out (a revision's scheme sent before
        // the sign-out) would end with it: the doctor is asked as the main window's quit
        // asks, and "取消" brings the login back.
        if (!create)
            return false;
        if (platform::WorkInFlight::All().empty() || MainWindowController::ConfirmQuit())
            return false;
    }
}

void RivelaApp::initMainWindow()
{
    m_pMainWindow.reset();
    m_pMainWindow = std::make_unique<MainWindowController>();
    connect(m_pMainWindow.get(), &MainWindowController::terminateRequested, this, &RivelaApp::terminate);
    if (m_menu)
        m_pMainWindow->setMainMenu(m_menu);
    // The content takes the screen's available area; zooming at login then fits the
    // whole window, frame included, into it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    m_pMainWindow->window()->resize(screen ? screen->availableGeometry().size() : QSize());
    m_pMainWindow->login();
}

void RivelaApp::saveModel()
{
    if (m_pMainWindow)
        m_pMainWindow->exportOS();
}

void RivelaApp::reLogin()
{
    if (!m_pMainWindow)
        return;
    QPointer<RivelaApp> self(this);
    platform::ShowSheet(m_pMainWindow->window(), QStringLiteral("确认注销？"), {QStringLiteral("确定"), QStringLiteral("取消")},
                        [self](int button) {
                            if (button != 0)
                                return;
                            // Later: the sheet belongs to the window this replaces.
                            platform::AsyncOnGui([self] {
                                if (!self || !self->m_pMainWindow)
                                    return;
                                self->m_pMainWindow->logout();
                                ShellSubsystems::Login().clearHTTPCookie();
                                if (!self->initLoginWindow()) {
                                    self->terminate();
                                    return;
                                }
                                self->initMainWindow();
                            });
                        });
}
