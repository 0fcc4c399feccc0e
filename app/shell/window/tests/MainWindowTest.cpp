// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Alerts.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/DoctorNotices.h"
#include "app/platform/Folders.h"
#include "app/platform/UserDefaults.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/QVNetworkAgent.h"
#include "app/service/RVCaseManager.h"
#include "app/foundation/IniFile.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/window/RivelaApp.h"
#include "testing/LoopbackServer.h"
#include "testing/QtChild.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"
#include "tools/rivela-standin/Standin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QPixmap>
#include <QScreen>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace {

// Everything the registered stand-ins of the other subsystems were told, in order.
QStringList g_calls;

QWidget* ColouredView(const QString& text, const QColor& colour)
{
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(new QLabel(text), 0, Qt::AlignCenter);
    return view;
}

class RecordingCaseList : public RVCaseListViewController {
public:
    ~RecordingCaseList() override { delete m_view.data(); }
    QWidget* view() override
    {
        if (!m_view)
            m_view = ColouredView(QStringLiteral("病例列表"), QColor(250, 250, 250));
        return m_view;
    }
    void setWebUrl(const QUrl& url) override { g_calls << QStringLiteral("setWebUrl ") + url.toString(); }

private:
    QPointer<QWidget> m_view;
};

class RecordingDesign : public RVDMViewController {
public:
    RecordingDesign() { g_calls << QStringLiteral("design made"); }
    ~RecordingDesign() override { delete m_view.data(); }
    QWidget* view() override
    {
        if (!m_view)
            m_view = ColouredView(QStringLiteral("三维设计"), QColor(60, 64, 72));
        return m_view;
    }
    void setCaseInfo(std::shared_ptr<RVCaseInfo> info) override { g_calls << QStringLiteral("design case ") + info->caseNo; }
    void closeOpenAll() override { g_calls << QStringLiteral("closeOpenAll"); }
    void exportOS() override { g_calls << QStringLiteral("exportOS"); }

private:
    QPointer<QWidget> m_view;
};

class RecordingImage : public RVScreenageDataViewController {
public:
    RecordingImage() { g_calls << QStringLiteral("image made"); }
    ~RecordingImage() override { delete m_view.data(); }
    QWidget* view() override
    {
        if (!m_view)
            m_view = ColouredView(QStringLiteral("影像资料"), QColor(230, 240, 230));
        return m_view;
    }
    void setCaseInfo(std::shared_ptr<RVCaseInfo> info) override
    {
        g_calls << QStringLiteral("image case ") + (info ? info->caseNo : QString());
    }
    void clear() override { g_calls << QStringLiteral("image clear"); }

private:
    QPointer<QWidget> m_view;
};

struct Account {
    QList<int> loginCodes; // what each login window ends with, in turn
    QString typed = QStringLiteral("doctor"); // the login field's text
    QString userId;                           // the profile's user id; empty: none
    QString udcHost = QStringLiteral("http://127.0.0.1:9");
    QStringList roles;
    int apiType = 4;
    std::function<void()> duringLogin;
};

void RegisterStandIns(std::shared_ptr<Account> account)
{
    RVLoginSubsystem login;
    login.createLoginWindow = [account]() -> std::unique_ptr<QWidget> {
        const int code = account->loginCodes.isEmpty() ? platform::kModalResponseStop : account->loginCodes.takeFirst();
        g_calls << QStringLiteral("login window");
        if (account->duringLogin)
            account->duringLogin();
        auto window = std::make_unique<QWidget>();
        QTimer::singleShot(0, window.get(), [w = window.get(), code] { platform::StopModal(w, code); });
        return window;
    };
    login.clearHTTPCookie = [] {
        g_calls << QStringLiteral("clearHTTPCookie");
        platform::CookieStorage::Shared().DeleteAll();
    };
    login.clearData = [] { g_calls << QStringLiteral("clearData"); };
    login.username = [account] { return std::optional<QString>(account->typed); };
    login.userId = [account] { return account->userId; };
    login.password = [] { return QStringLiteral("secret"); };
    login.udcHost = [account] { return account->udcHost; };
    login.roles = [account] { return account->roles; };
    login.APIType = [account] { return account->apiType; };
    login.loginToUrl = [](const QString& url, const QString& sso, std::function<void()> complete) {
        g_calls << QStringLiteral("loginToUrl %1 %2").arg(url, sso);
        QTimer::singleShot(0, std::move(complete));
    };
    ShellSubsystems::RegisterLogin(login);
    ShellSubsystems::RegisterCaseList({[] { return std::make_unique<RecordingCaseList>(); },
                                       [] { g_calls << QStringLiteral("clearWebImageCache"); },
                                       [] { g_calls << QStringLiteral("updateFileDirectory"); }});
    ShellSubsystems::RegisterDesign({[] { return std::make_unique<RecordingDesign>(); },
                                     [] { g_calls << QStringLiteral("clearDocument"); }});
    ShellSubsystems::RegisterImage({[] { return std::make_unique<RecordingImage>(); }});
}

using qtwait::WaitFor;

void SpinEvents(int ms = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        ASSERT_TRUE(m_dir.isValid());
        platform::UserDefaults::UseFileForTesting(m_dir.filePath(QStringLiteral("defaults.ini")));
        platform::CookieStorage::Shared().DeleteAll();
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        RVCaseManager::shared().clear();
        m_account = std::make_shared<Account>();
        RegisterStandIns(m_account);
        m_app = std::make_unique<RivelaApp>();
        m_app->setTerminateHandler([] { g_calls << QStringLiteral("terminate"); });
    }
    void TearDown() override
    {
        platform::SetAlertResponder({});
        platform::SetResourceFolder({});
        m_app.reset();
        ShellSubsystems::Reset();
        SpinEvents(10);
    }
    static void StoreApplicationList(const QString& json)
    {
        platform::UserDefaults::Standard().SetValue(platform::defaults::kAllApplicationURL, json);
    }
    // Launches with a completed login and waits until the service choice has run.
    MainWindowController& Launch()
    {
        m_account->loginCodes = {platform::kModalResponseContinue};
        EXPECT_TRUE(m_app->applicationDidFinishLaunching());
        SpinEvents();
        return *m_app->getMainWindow();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<Account> m_account;
    std::unique_ptr<RivelaApp> m_app;
};

// Answers each alert with the button of the given title, recording its text.
void AnswerAlerts(QStringList* seen, const QString& button)
{
    platform::SetAlertResponder([seen, button](QMessageBox& box) {
        *seen << box.text();
        const QList<QAbstractButton*> buttons = box.buttons();
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i]->text() == button)
                return i;
        return -1;
    });
}

} // namespace

TEST_F(MainWindowFixture, OnlyACompletedLoginMakesTheMainWindow)
{
    m_account->loginCodes = {platform::kModalResponseStop};
    EXPECT_FALSE(m_app->applicationDidFinishLaunching());
    EXPECT_EQ(m_app->getMainWindow(), nullptr);
    EXPECT_EQ(g_calls, (QStringList{QStringLiteral("clearHTTPCookie"), QStringLiteral("login window"),
                                    QStringLiteral("terminate")}));
    EXPECT_NE(m_app->menu(), nullptr);

    g_calls.clear();
    platform::UserDefaults::Standard().Remove(platform::defaults::kInitialToolTipDelay);
    MainWindowController& main = Launch();
    // Made and hidden in the order design, image, case list.
    EXPECT_EQ(g_calls.mid(1, 3), (QStringList{QStringLiteral("login window"), QStringLiteral("design made"),
                                              QStringLiteral("image made")}));
    EXPECT_TRUE(main.hasCaseViewController() && main.hasDMViewController() && main.hasImageViewController());
    ASSERT_EQ(main.arrangedViews().size(), 3);
    EXPECT_EQ(main.arrangedViews()[0], main.dmViewController().view());
    EXPECT_EQ(main.arrangedViews()[2], main.caseViewController().view());
    for (QWidget* view : main.arrangedViews())
        EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(main.window()->isVisible());
    // Zoomed: the whole window, frame and title bar included, on the screen's available
    // area (a window manager frames it a moment later).
    QWindow* handle = main.window()->windowHandle();
    ASSERT_NE(handle, nullptr);
    const QRect available = handle->screen()->availableGeometry();
    auto frame = [&] { return main.window()->geometry().marginsAdded(handle->frameMargins()); };
    EXPECT_TRUE(WaitFor([&] { return available.contains(frame()) && frame().height() > available.height() / 2; }))
        << "frame " << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height()
        << " in " << available.width() << "x" << available.height();
    const QPixmap screen = handle->screen()->grabWindow(0);
    if (!screen.isNull())
        screen.save(screens::PathOf(QStringLiteral("main_window_zoomed")));
    EXPECT_TRUE(main.toolBar()->rowTypes().isEmpty()) << "no application list: no case list";
    EXPECT_EQ(platform::UserDefaults::Standard().Value(platform::defaults::kInitialToolTipDelay).toInt(), 50);
    m_app->applicationWillTerminate();
    EXPECT_EQ(g_calls.last(), QStringLiteral("clearWebImageCache"));
}


TEST_F(MainWindowFixture, CaseListSignedInByTicketFromTheEntrysOwnLoginHost)
{
    standin::Server service(m_dir.path().toStdString());
    const int servicePort = service.Start();
    ASSERT_GT(servicePort, 0);
    testing_http::LoopbackServer sso;
    ASSERT_GT(sso.Port(), 0);
    testing_http::Reply created = testing_http::Reply::Make(201, "text/plain", "");
    created.headers.push_back({"Location", sso.Url("/v1/tickets/TGT-1-abc")});
    sso.Route("POST", "/v1/tickets", created);

    const QString ssoHost = QStringLiteral("127.0.0.1:%1").arg(sso.Port());
    const QString webHost = QStringLiteral("127.0.0.1:%1").arg(servicePort);
    struct Case {
        const char* name;
        QString udcHost;
        QStringList roles;
        QString path;
        int tickets;
    };
    const Case cases[] = {
        {"other login host", QStringLiteral("http://127.0.0.1:%1").arg(servicePort), {QStringLiteral("RVM2C_DOCTOR")},
         QStringLiteral("rvmds"), 1},
        // The port is part of the host compared.
        {"same login host", QStringLiteral("http://") + ssoHost, {QStringLiteral("RVMMC")}, QStringLiteral("rvmmc"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sso.ClearLog();
        service.Reset();
        g_calls.clear();
        m_app = std::make_unique<RivelaApp>();
        m_app->setTerminateHandler([] { g_calls << QStringLiteral("terminate"); });
        m_account->udcHost = c.udcHost;
        m_account->roles = c.roles;
        // An old ticket of that host (the start-up has cleared the cookies before the
        // login) is replaced, not kept beside the new one.
        m_account->duringLogin = [ssoHost] {
            QNetworkCookie old("CASTGC", "TGT-0-old");
            old.setDomain(ssoHost);
            old.setPath(QStringLiteral("/"));
            (void)platform::CookieStorage::Shared().SetCookie(old);
        };
        StoreApplicationList(QStringLiteral(R"({"currList":[{"serviceName":"BVS","url":"x","ssoUrl":"y"},)"
                                            R"({"serviceName":"RVM","url":"%1","ssoUrl":"%2"}]})")
                                 .arg(webHost, ssoHost));
        MainWindowController& main = Launch();
        const QString domain = QStringLiteral("http://%1/%2").arg(webHost, c.path);
        ASSERT_TRUE(WaitFor([&] { return g_calls.contains(QStringLiteral("setWebUrl ") + domain); })) << g_calls.join('\n').toStdString();
        EXPECT_TRUE(g_calls.contains(QStringLiteral("loginToUrl %1 %2").arg(domain, ssoHost)));
        EXPECT_EQ(QvUtilityObj::getURLWith(QStringLiteral("RivelaWebUrl")), domain);
        EXPECT_EQ(main.toolBar()->currentItemType(), 1u);
        EXPECT_TRUE(main.caseViewController().view()->isVisible());
        EXPECT_EQ(int(sso.Count("/v1/tickets")), c.tickets);

        QList<QNetworkCookie> tickets;
        for (const QNetworkCookie& cookie : platform::CookieStorage::Shared().Cookies())
            if (cookie.name() == "CASTGC")
                tickets << cookie;
        ASSERT_EQ(tickets.size(), 1);
        EXPECT_EQ(tickets[0].value(), c.tickets ? QByteArray("TGT-1-abc") : QByteArray("TGT-0-old"));
        EXPECT_EQ(tickets[0].path(), QStringLiteral("/"));
        EXPECT_EQ(tickets[0].domain(), ssoHost);
        if (c.tickets) {
            const auto log = sso.Log();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].body.find("username=doctor"), std::string::npos);
            EXPECT_NE(log[0].body.find("password=secret"), std::string::npos);
        }

        // The statistics report goes to the business domain once it is set, which the
        // stand-in serves for either role.
        auto active = [&service] {
            std::vector<std::string> lines;
            for (const std::string& line : service.Log())
                if (line.find("/restful/active") != std::string::npos)
                    lines.push_back(line);
            return lines;
        };
        ASSERT_TRUE(WaitFor([&] { return !active().empty(); }));
        SpinEvents(100);
        ASSERT_EQ(active().size(), 1u);
        EXPECT_NE(active()[0].find("terminal=3"), std::string::npos) << active()[0];
        EXPECT_NE(active()[0].find("/" + c.path.toStdString() + "/restful/active"), std::string::npos) << active()[0];
        platform::CookieStorage::Shared().DeleteAll();
    }
}

// Without an "RVM" entry, a list that is not valid JSON included, the test and
// development environments take their configured entry; the others load nothing.
TEST_F(MainWindowFixture, EnvironmentEntryWhenTheListNamesNoCaseList)
{
    IniFile& ini = IniFile::Instance();
    ini.SetValue("Domain", "DevCaseListHost", "127.0.0.1:1");
    ini.SetValue("Domain", "DevSsoHost", "127.0.0.1:9");
    struct Cleanup {
        ~Cleanup()
        {
            IniFile::Instance().DeleteKey("Domain", "DevCaseListHost");
            IniFile::Instance().DeleteKey("Domain", "DevSsoHost");
        }
    } cleanup;
    struct Case {
        const char* name;
        QString list;
        int apiType;
        bool fallback;
    };
    const Case cases[] = {
        {"no list", QString(), 4, true},
        {"not JSON", QStringLiteral("{\"currList\": [ {\"serviceName\": \"RVM\""), 4, true},
        {"no RVM entry", QStringLiteral(R"({"currList":[{"serviceName":"BVS","url":"x","ssoUrl":"y"}]})"), 4, true},
        {"not JSON, production", QStringLiteral("{\"currList\": ["), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        m_app = std::make_unique<RivelaApp>();
        m_app->setTerminateHandler([] { g_calls << QStringLiteral("terminate"); });
        m_account->apiType = c.apiType;
        if (c.list.isNull())
            platform::UserDefaults::Standard().Remove(platform::defaults::kAllApplicationURL);
        else
            StoreApplicationList(c.list);
        MainWindowController& main = Launch();
        if (!c.fallback) {
            EXPECT_FALSE(main.model());
            EXPECT_TRUE(main.toolBar()->rowTypes().isEmpty());
            EXPECT_TRUE(g_calls.filter(QStringLiteral("loginToUrl")).isEmpty());
            continue;
        }
        ASSERT_TRUE(main.model());
        EXPECT_EQ(main.model()->ssoUrl, QStringLiteral("127.0.0.1:9"));
        EXPECT_TRUE(WaitFor([] { return g_calls.contains(QStringLiteral("setWebUrl http://127.0.0.1:1/rvmmc")); }));
    }
}

TEST_F(MainWindowFixture, TabsOpenCloseAndTheQuitQuestion)
{
    MainWindowController& main = Launch();
    main.toolBar()->clickItem(1);
    auto info = std::make_shared<RVCaseInfo>();
    info->caseNo = QStringLiteral("C1001");
    info->phaseNo = QStringLiteral("2");
    info->patientName = QStringLiteral("张三");
    RVCaseManager::shared().setCaseInfo(info);
    main.viewType(1, info);
    main.viewType(2, info);
    RVToolBar& bar = *main.toolBar();
    EXPECT_EQ(bar.rowTypes(), (QList<quint64>{1, 3, 2}));
    EXPECT_EQ(bar.button(2)->currentTitle(), QStringLiteral("张三/C1001(2)"));
    EXPECT_EQ(bar.currentItemType(), 2u);
    EXPECT_TRUE(main.dmViewController().view()->isVisible());
    EXPECT_FALSE(main.imageViewController().view()->isVisible());
    EXPECT_TRUE(g_calls.contains(QStringLiteral("image case C1001")));
    EXPECT_TRUE(g_calls.contains(QStringLiteral("design case C1001")));
    main.window()->resize(1100, 520);
    SpinEvents(); // widgets added to a shown layout appear on the next turn
    const QImage shot = screens::Save(*main.window(), QStringLiteral("main_window"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(screens::InkPixels(shot, QRect(76, 20, 600, 40)), 300) << "tab titles drawn";
    EXPECT_EQ(shot.pixelColor(76 + 400 + 100, 40), QColor(Qt::white)) << "tab 2, third in the row, selected";

    // Tab 3: "取消" keeps it, "确定" closes it and shows tab 1.
    QStringList alerts;
    AnswerAlerts(&alerts, QStringLiteral("取消"));
    bar.closeButton(3)->click();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("确认关闭影像资料?")});
    EXPECT_EQ(bar.rowTypes(), (QList<quint64>{1, 3, 2}));
    EXPECT_TRUE(main.hasImageViewController());
    AnswerAlerts(&alerts, QStringLiteral("确定"));
    bar.closeButton(3)->click();
    EXPECT_EQ(bar.rowTypes(), (QList<quint64>{1, 2}));
    EXPECT_FALSE(main.hasImageViewController());
    EXPECT_TRUE(g_calls.contains(QStringLiteral("image clear")));
    EXPECT_EQ(bar.currentItemType(), 1u);
    EXPECT_TRUE(main.caseViewController().view()->isVisible());

    // Tab 2: the design window closes everything, the document and the case go.
    g_calls.clear();
    bar.closeButton(2)->click();
    EXPECT_EQ(g_calls.mid(0, 2), (QStringList{QStringLiteral("closeOpenAll"), QStringLiteral("clearDocument")}));
    EXPECT_EQ(RVCaseManager::shared().caseInfo(), nullptr);
    EXPECT_FALSE(main.hasDMViewController());
    EXPECT_EQ(bar.rowTypes(), QList<quint64>{1});
    // The menu's "导出模型" then finds no case: no design window is made for it.
    m_app->menu()->saveModelAction()->trigger();
    EXPECT_FALSE(main.hasDMViewController());
    EXPECT_FALSE(g_calls.contains(QStringLiteral("exportOS")));
    main.viewType(2, info);
    EXPECT_TRUE(main.hasDMViewController()) << "made again on next use";

    // The close box never closes; "确定" in the quit question ends the program.
    alerts.clear();
    AnswerAlerts(&alerts, QStringLiteral("取消"));
    main.window()->close();
    EXPECT_TRUE(main.window()->isVisible());
    EXPECT_FALSE(g_calls.contains(QStringLiteral("terminate")));
    AnswerAlerts(&alerts, QStringLiteral("确定"));
    main.window()->close();
    EXPECT_TRUE(main.window()->isVisible());
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("系统将退出，是否继续？"), QStringLiteral("系统将退出，是否继续？")}));
    EXPECT_TRUE(g_calls.contains(QStringLiteral("terminate")));

    // Quitting with the design window open closes its case before the program ends.
    g_calls.clear();
    m_app->applicationWillTerminate();
    EXPECT_EQ(g_calls.mid(0, 2), (QStringList{QStringLiteral("closeOpenAll"), QStringLiteral("clearDocument")}));
    EXPECT_FALSE(main.hasDMViewController());
}

// A patient's name longer than the bar has room for: the case tab shows what fits, cut with
// "…", its close box and the tabs beside it on the window at every size, a tab opened
// after it too; the title whole again once the window has room for it. The close box is
// the control under its own centre, and a press on it closes the case.
TEST_F(MainWindowFixture, TheCaseTabsCloseBoxStaysOnTheWindowWhateverThePatientsName)
{
    MainWindowController& main = Launch();
    main.toolBar()->clickItem(1);
    RVToolBar& bar = *main.toolBar();
    QWidget& window = *main.window();
    const auto OnWindow = [&](QWidget* widget) {
        return window.rect().contains(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()));
    };
    const struct {
        int nameLength; // of 王晓明 repeated
        bool imagesFirst; // the image tab before the case tab, else after it
        QSize size;
        bool whole;
    } rows[] = {
        {30, true, {1600, 1000}, true},   {30, true, {1280, 800}, true},    {30, true, {700, 400}, false},
        {30, true, {1280, 800}, true},    {80, true, {1600, 1000}, false},  {80, true, {1280, 800}, false},
        {80, false, {1280, 800}, false},  {80, false, {700, 400}, false},   {80, false, {1600, 1000}, false},
    };
    for (const auto& row : rows) {
        const QString size = QStringLiteral("%1-%2x%3").arg(row.nameLength).arg(row.size.width()).arg(row.size.height());
        SCOPED_TRACE(size.toStdString());
        auto info = std::make_shared<RVCaseInfo>();
        info->caseNo = QStringLiteral("RV2024-0001");
        info->phaseNo = QStringLiteral("1");
        info->patientName = QStringLiteral("王晓明").repeated(row.nameLength).left(row.nameLength);
        RVCaseManager::shared().setCaseInfo(info);
        if (!row.imagesFirst && bar.rowTypes() != QList<quint64>{1, 2, 3}) {
            // The tabs opened the other way round: the doctor closes both first.
            QStringList alerts;
            AnswerAlerts(&alerts, QStringLiteral("确定"));
            bar.closeButton(3)->click();
            bar.closeButton(2)->click();
            platform::SetAlertResponder({});
            main.viewType(2, info);
            main.watchCaseImages();
        } else if (row.imagesFirst) {
            main.viewType(1, info);
        }
        main.viewType(2, info);
        window.resize(row.size);
        SpinEvents();
        EXPECT_EQ(bar.rowTypes(), (row.imagesFirst ? QList<quint64>{1, 3, 2} : QList<quint64>{1, 2, 3}));
        RVButton* tab = bar.button(2);
        const QString whole = info->patientName + QStringLiteral("/RV2024-0001(1)");
        const QString title = tab->currentTitle();
        if (row.whole) {
            EXPECT_EQ(title.toStdString(), whole.toStdString());
        } else {
            EXPECT_TRUE(title.endsWith(QChar(0x2026)) && whole.startsWith(title.chopped(1)) && title.size() > 10)
                << title.size() << " characters of " << whole.size();
        }
        EXPECT_EQ(tab->toolTip().toStdString(), row.whole ? std::string() : whole.toStdString())
            << "the whole title its tooltip where it is cut";
        for (const quint64 type : {1, 2, 3})
            EXPECT_TRUE(OnWindow(bar.button(type))) << "tab " << type << " ends at "
                                                    << bar.button(type)->mapTo(&window, QPoint(bar.button(type)->width(), 0)).x()
                                                    << " past the window's " << window.width();
        RVButton* close = bar.closeButton(2);
        const QPoint centre = close->mapTo(&window, close->rect().center());
        EXPECT_TRUE(OnWindow(close)) << "the close box at " << centre.x() << " in " << window.width();
        EXPECT_EQ(window.childAt(centre), close);
        const double titleEnd = tab->contentInsets().left() + 5 + tab->currentImage().width() + 5 +
                                QFontMetricsF(tab->titleFont()).horizontalAdvance(title);
        EXPECT_LE(titleEnd, close->x()) << "the title runs under the close box";
        screens::Save(bar, QStringLiteral("tab-bar-long-name-%1-images-%2").arg(size, row.imagesFirst ? "first" : "after"));
    }
    QTest::mouseClick(bar.closeButton(2), Qt::LeftButton);
    EXPECT_EQ(bar.rowTypes(), (QList<quint64>{1, 3}));
    EXPECT_FALSE(main.hasDMViewController());
}

// Below the smallest screen's window the design window's bars, buttons and caption would
// lie over each other: the window keeps 700 x 400 however small it is asked to be.
TEST_F(MainWindowFixture, TheWindowIsNeverSmallerThanTheSmallestScreensWindow)
{
    QWidget& window = *Launch().window();
    for (const QSize asked : {QSize(500, 350), QSize(700, 300), QSize(400, 300), QSize(700, 400)}) {
        window.resize(asked);
        EXPECT_EQ(window.size(), asked.expandedTo(QSize(700, 400))) << asked.width() << " x " << asked.height();
    }
    window.resize(1024, 600);
    EXPECT_EQ(window.size(), QSize(1024, 600));
}

// After the doctor's "确定" the program ends without asking again: a question that
// came back would never let it end. Quitting ends the event loop for good, so each
// road runs in a child process, in the real event loop, whose end is what the doctor
// waits for.
TEST_F(MainWindowFixture, ConfirmedQuitEndsTheEventLoopAfterOneQuestion)
{
    constexpr char kRoad[] = "RIVELA_QUIT_ROAD";
    if (const QByteArray road = qgetenv(kRoad); !road.isEmpty()) {
        m_app->setTerminateHandler({}); // the program's own end: the event loop quits
        MainWindowController& main = Launch();
        ASSERT_TRUE(main.window()->isVisible());
        QStringList alerts;
        AnswerAlerts(&alerts, QStringLiteral("确定"));
        QTimer::singleShot(0, main.window(), [&] {
            if (road == "close box")
                main.window()->close();
            else
                m_app->terminate(); // as the menu's and a failed re-login's end do
        });
        // Only a bound for the failure: the loop that never ends.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(qtchild::kOwnBoundMs);
        const int code = QApplication::exec();
        std::printf("loop ended %d after %d questions\n", code, int(alerts.size()));
        std::fflush(stdout);
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(main.window()->isVisible());
        return;
    }
    struct Road {
        const char* name;
        int questions;
    };
    for (const Road road : {Road{"close box", 1}, Road{"terminate", 0}}) {
        SCOPED_TRACE(road.name);
        const qtchild::Outcome out =
            qtchild::RunSelf(QStringLiteral("MainWindowFixture.ConfirmedQuitEndsTheEventLoopAfterOneQuestion"),
                             QString::fromLatin1(kRoad), QString::fromLatin1(road.name));
        EXPECT_TRUE(out.clean) << out.output.toStdString();
        EXPECT_TRUE(out.output.contains(QStringLiteral("loop ended 0 after %1 questions").arg(road.questions).toUtf8()))
            << out.output.toStdString();
    }
}

TEST_F(MainWindowFixture, SwitchOfAccount)
{
    MainWindowController* first = &Launch();
    first->toolBar()->clickItem(3);
    QStringList alerts;
    AnswerAlerts(&alerts, QStringLiteral("取消"));
    m_app->reLogin();
    ASSERT_TRUE(WaitFor([&] { return !alerts.isEmpty(); }));
    SpinEvents();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("确认注销？")});
    EXPECT_EQ(m_app->getMainWindow(), first);

    // "确定", then a completed login: one new main window.
    struct Case {
        int code;
        bool mainWindow;
    };
    for (const Case c : {Case{platform::kModalResponseContinue, true}, Case{platform::kModalResponseStop, false}}) {
        g_calls.clear();
        m_account->loginCodes = {c.code};
        QPointer<RVMainWindow> oldWindow = m_app->getMainWindow()->window();
        AnswerAlerts(&alerts, QStringLiteral("确定"));
        m_app->reLogin();
        ASSERT_TRUE(WaitFor([&] { return g_calls.contains(QStringLiteral("login window")); }));
        SpinEvents();
        // The design window lets go of the document's teeth before the document goes.
        EXPECT_EQ(g_calls.mid(0, 4), (QStringList{QStringLiteral("closeOpenAll"), QStringLiteral("clearDocument"),
                                                  QStringLiteral("clearData"), QStringLiteral("clearHTTPCookie")}));
        if (c.mainWindow) {
            ASSERT_NE(m_app->getMainWindow(), nullptr);
            EXPECT_TRUE(oldWindow.isNull()) << "the old main window is gone";
            EXPECT_TRUE(m_app->getMainWindow()->window()->isVisible());
        } else {
            EXPECT_TRUE(g_calls.contains(QStringLiteral("terminate")));
            EXPECT_FALSE(oldWindow->isVisible());
        }
    }
}

// What work told its doctor after the sign-out waits for that doctor, who is the user id
// the login service returned: signed in again by the account's number instead of its
// name, the doctor is shown it at the sign-in; another account is not. A login that names
// no user id makes the typed account the doctor, never the user id that text spells: an
// account typed "10010" is not the doctor whose user id is 10010, either way round. A
// login with neither signs nobody in: nothing is held for such a session, and the next
// one like it is shown nothing. A user id that begins with the mark typed accounts' doctors
// begin with is never taken for a typed account.
TEST_F(MainWindowFixture, ANoticeHeldAtSignOutReachesItsDoctorHoweverTheAccountIsTyped)
{
    const auto reset = qScopeGuard([] { platform::ResetDoctorNoticesForTests(); });
    const QString notice = QStringLiteral("病例 RV2024-0002（张三）：方案提交成功");
    struct Login {
        QString typed;
        QString userId;
    };
    struct Row {
        const char* what;
        Login first; // who sent the work
        Login next;  // who signs in when it has answered
        bool shown;
    };
    const Login byName{QStringLiteral("doctor"), QStringLiteral("10010")};
    const Login nobody{QString(), QString()};
    const Row rows[] = {
        {"the same account by its number", byName, {QStringLiteral("1001"), QStringLiteral("10010")}, true},
        {"another account", byName, {QStringLiteral("doctor2"), QStringLiteral("10020")}, false},
        {"the user id's text typed, no id named", byName, {QStringLiteral("10010"), QString()}, false},
        {"the user id after its text typed with no id named", {QStringLiteral("10010"), QString()}, byName, false},
        {"the same account typed again, no id named", {QStringLiteral("doctor"), QString()},
         {QStringLiteral("doctor"), QString()}, true},
        {"neither named, twice", nobody, nobody, false},
        // A user id that begins with the typed account's mark spells no typed account's doctor.
        {"a user id spelling a typed account's doctor", {QStringLiteral("doctor"), QString()},
         {QStringLiteral("doctor"), QChar(0x1) + QStringLiteral(":doctor")}, false},
        {"a typed account after a user id that spells its doctor",
         {QStringLiteral("doctor"), QChar(0x1) + QStringLiteral(":doctor")}, {QStringLiteral("doctor"), QString()},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::ResetDoctorNoticesForTests();
        m_app = std::make_unique<RivelaApp>();
        m_app->setTerminateHandler([] { g_calls << QStringLiteral("terminate"); });
        m_account->typed = row.first.typed;
        m_account->userId = row.first.userId;
        m_account->duringLogin = {};
        Launch();
        // As work notes the doctor it starts under.
        const QString doctor = platform::SignedInDoctor().value_or(QString());
        EXPECT_EQ(doctor.isEmpty(), row.first.typed.isEmpty() && row.first.userId.isEmpty())
            << "signed in: " << doctor.toStdString();

        QStringList alerts;
        AnswerAlerts(&alerts, QStringLiteral("确定"));
        // Signed out, the doctor's work answers; then the next sign-in.
        m_account->duringLogin = [&] {
            platform::TellDoctor(doctor, platform::NoticeKind::Message, QStringLiteral("方案提交成功"),
                                 QStringLiteral("病例 RV2024-0002（张三）"));
            m_account->typed = row.next.typed;
            m_account->userId = row.next.userId;
        };
        m_account->loginCodes = {platform::kModalResponseContinue};
        g_calls.clear();
        m_app->reLogin();
        ASSERT_TRUE(WaitFor([&] { return m_app->getMainWindow() && m_app->getMainWindow()->window()->isVisible(); }))
            << "waiting for the next main window";
        SpinEvents();
        const QStringList told = row.shown ? QStringList{QStringLiteral("确认注销？"), notice}
                                           : QStringList{QStringLiteral("确认注销？")};
        EXPECT_EQ(alerts, told) << "told: " << alerts.join(QStringLiteral(" | ")).toStdString();
        platform::SetAlertResponder({});
        m_account->duringLogin = {};
    }
}

TEST_F(MainWindowFixture, MenuCommands)
{
    Launch();
    RivelaMenu* menu = m_app->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 4);
    g_calls.clear();
    menu->saveModelAction()->trigger();
    menu->updateFilePathAction()->trigger();
    menu->updatePasswordAction()->trigger(); // no account window registered: nothing
    EXPECT_EQ(g_calls, (QStringList{QStringLiteral("exportOS"), QStringLiteral("updateFileDirectory")}));
    QStringList alerts;
    AnswerAlerts(&alerts, QStringLiteral("取消"));
    menu->switchAccountAction()->trigger();
    EXPECT_TRUE(WaitFor([&] { return alerts == QStringList{QStringLiteral("确认注销？")}; }));
}

// Closing the login window after a sign-out quits at once when nothing is out. With work
// still out that the quit would end (a revision's scheme sent before the sign-out) the
// doctor is asked as the main window's quit asks: "取消" brings the login back and leaves
// the work running, "确定" quits.
TEST_F(MainWindowFixture, ClosingTheLoginWindowWithWorkOutAsksAsTheQuitDoes)
{
    struct Row {
        const char* what;
        bool workOut;
        QStringList quitAnswers; // to each "系统将退出，是否继续？", in turn
        int loginWindows;
    };
    const Row rows[] = {
        {"nothing out", false, {}, 1},
        {"a scheme out, quit at once", true, {QStringLiteral("确定")}, 1},
        {"a scheme out, asked twice", true, {QStringLiteral("取消"), QStringLiteral("确定")}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_app = std::make_unique<RivelaApp>();
        m_app->setTerminateHandler([] { g_calls << QStringLiteral("terminate"); });
        Launch();
        std::shared_ptr<platform::Work> work;
        if (row.workOut) {
            work = platform::WorkInFlight::Start({QStringLiteral("RevisionScheme"), QStringLiteral("RV1"), QStringLiteral("#1")},
                                                 {}, platform::WorkBound::Of(std::chrono::minutes(30)),
                                                 platform::SecondStart::Refuse);
            ASSERT_TRUE(work);
        }
        QStringList alerts;
        QStringList answers = row.quitAnswers;
        platform::SetAlertResponder([&](QMessageBox& box) {
            alerts << box.text();
            const QString answer = box.text() == QStringLiteral("系统将退出，是否继续？") && !answers.isEmpty()
                                       ? answers.takeFirst()
                                       : QStringLiteral("确定");
            const QList<QAbstractButton*> buttons = box.buttons();
            for (int i = 0; i < buttons.size(); ++i)
                if (buttons[i]->text() == answer)
                    return i;
            return -1;
        });
        m_account->loginCodes = {platform::kModalResponseStop, platform::kModalResponseStop};
        g_calls.clear();
        m_app->reLogin();
        ASSERT_TRUE(WaitFor([&] { return g_calls.contains(QStringLiteral("terminate")); })) << g_calls.join('\n').toStdString();
        QStringList asked{QStringLiteral("确认注销？")};
        for (int i = 0; i < row.quitAnswers.size(); ++i)
            asked << QStringLiteral("系统将退出，是否继续？");
        EXPECT_EQ(alerts, asked);
        EXPECT_EQ(g_calls.count(QStringLiteral("login window")), row.loginWindows);
        if (work) {
            EXPECT_FALSE(work->ended()) << "only the quit ends it";
            work->finish();
        }
        platform::SetAlertResponder({});
    }
}

// The ticket of the case list's own login host belongs to the session that asked for it.
// Its answer, held until the doctor has signed out and the next doctor's login window is
// up, changes nothing there: no ticket back in the emptied cookies, no sign-on and no
// case list loaded in the hidden window. The next main window signs on with its own.
TEST_F(MainWindowFixture, ATicketAnsweredAfterSignOutChangesNothing)
{
    standin::Server service(m_dir.path().toStdString());
    const int servicePort = service.Start();
    ASSERT_GT(servicePort, 0);
    testing_http::LoopbackServer sso;
    ASSERT_GT(sso.Port(), 0);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    bool letGo = false;
    const auto letItGo = [&] {
        if (!std::exchange(letGo, true))
            release.set_value();
    };
    struct Guard {
        std::function<void()> atEnd;
        ~Guard() { atEnd(); }
    } guard{letItGo}; // a failed check leaves no reply waiting for the server's stop
    sso.Route("POST", "/v1/tickets", [&sso, released](const testing_http::LoggedRequest&) {
        released.wait();
        testing_http::Reply created = testing_http::Reply::Make(201, "text/plain", "");
        created.headers.push_back({"Location", sso.Url("/v1/tickets/TGT-1-abc")});
        return created;
    });
    const QString ssoHost = QStringLiteral("127.0.0.1:%1").arg(sso.Port());
    const QString webHost = QStringLiteral("127.0.0.1:%1").arg(servicePort);
    m_account->udcHost = QStringLiteral("http://") + webHost;
    m_account->roles = {QStringLiteral("RVM2C_DOCTOR")};
    StoreApplicationList(QStringLiteral(R"({"currList":[{"serviceName":"RVM","url":"%1","ssoUrl":"%2"}]})")
                             .arg(webHost, ssoHost));
    const auto tickets = [] {
        QList<QByteArray> values;
        for (const QNetworkCookie& cookie : platform::CookieStorage::Shared().Cookies())
            if (cookie.name() == "CASTGC")
                values << cookie.value();
        return values;
    };

    Launch();
    ASSERT_TRUE(WaitFor([&] { return sso.Count("/v1/tickets") == 1; }));
    QVTaskPtr ticket;
    {
        const std::vector<QVTaskPtr> out = QVNetworkAgent::sharedInstance().tasks();
        ASSERT_EQ(out.size(), 1u);
        ticket = out[0];
    }
    ASSERT_TRUE(ticket->originalRequest().url.toString().endsWith(QStringLiteral("/v1/tickets")));

    QStringList callsInLogin;
    QList<QByteArray> ticketsInLogin;
    m_account->duringLogin = [&] {
        letItGo();
        // Handled once nothing but this test holds the request's task (its handlers and
        // their hop to this thread hold it until they have run).
        EXPECT_TRUE(WaitFor([&] { return ticket.use_count() == 1; })) << "waiting for the late answer";
        ticket.reset();
        callsInLogin = g_calls;
        ticketsInLogin = tickets();
    };
    QStringList alerts;
    AnswerAlerts(&alerts, QStringLiteral("确定"));
    g_calls.clear();
    m_account->loginCodes = {platform::kModalResponseContinue};
    m_app->reLogin();
    ASSERT_TRUE(WaitFor([&] { return g_calls.contains(QStringLiteral("login window")); }));
    EXPECT_TRUE(ticketsInLogin.isEmpty()) << "the signed-out doctor's ticket is back in the cookies";
    EXPECT_TRUE(callsInLogin.filter(QStringLiteral("loginToUrl")).isEmpty()) << callsInLogin.join('\n').toStdString();
    EXPECT_TRUE(callsInLogin.filter(QStringLiteral("setWebUrl")).isEmpty()) << callsInLogin.join('\n').toStdString();

    // The next doctor's window asks for a ticket of its own and loads the list.
    const QString domain = QStringLiteral("http://%1/rvmds").arg(webHost);
    ASSERT_TRUE(WaitFor([&] { return g_calls.contains(QStringLiteral("setWebUrl ") + domain); }))
        << g_calls.join('\n').toStdString();
    EXPECT_EQ(sso.Count("/v1/tickets"), 2u);
    EXPECT_EQ(tickets(), QList<QByteArray>{"TGT-1-abc"});
    platform::CookieStorage::Shared().DeleteAll();
}

TEST(MainWindowZoom, TheFrameFitsTheAvailableArea)
{
    const struct {
        QRect available;
        QMargins frame;
        QRect client;
    } cases[] = {
        {QRect(0, 0, 1366, 768), QMargins(1, 24, 1, 1), QRect(1, 24, 1364, 743)}, // a title bar and a border
        {QRect(0, 0, 1600, 1000), QMargins(), QRect(0, 0, 1600, 1000)},           // no window manager
        {QRect(0, 30, 1600, 970), QMargins(4, 22, 4, 4), QRect(4, 52, 1592, 944)}, // a panel above
        {QRect(1920, 0, 1280, 1024), QMargins(2, 20, 2, 2), QRect(1922, 20, 1276, 1002)}, // a second screen
        {QRect(0, 0, 30, 20), QMargins(20, 20, 20, 20), QRect(20, 20, 0, 0)},     // nothing left: empty
    };
    for (const auto& c : cases) {
        const QRect client = ZoomedClientGeometry(c.available, c.frame);
        EXPECT_EQ(client, c.client) << c.available.width() << "x" << c.available.height();
        if (!client.isEmpty()) {
            EXPECT_EQ(client.marginsAdded(c.frame), c.available);
        }
    }
}

// The window keeps the smallest screen's 700 x 400, but never past a screen smaller still.
TEST(MainWindowZoom, TheSmallestSizeFitsTheScreen)
{
    const struct {
        QRect available;
        QMargins frame;
        QSize smallest;
    } cases[] = {
        {QRect(0, 0, 1366, 768), QMargins(1, 24, 1, 1), QSize(700, 400)},
        {QRect(0, 0, 700, 400), QMargins(), QSize(700, 400)},
        {QRect(0, 0, 700, 424), QMargins(0, 24, 0, 0), QSize(700, 400)},
        {QRect(0, 0, 700, 400), QMargins(1, 24, 1, 1), QSize(698, 375)},
        {QRect(0, 0, 640, 360), QMargins(), QSize(640, 360)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SmallestClientSize(c.available, c.frame), c.smallest)
            << c.available.width() << "x" << c.available.height();
}

TEST(LoadIniSettings, SystemVersionsOrderedAsText)
{
    struct Case {
        const char* version;
        bool before;
    };
    const Case cases[] = {{"10.10.5", true}, {"10.9.5", false}, {"10.13.4", false}, {"11.0.0", false}, {"6.1.0", false}};
    for (const Case& c : cases)
        EXPECT_EQ(VersionOrdersBefore1011(QString::fromLatin1(c.version)), c.before) << c.version;
}
