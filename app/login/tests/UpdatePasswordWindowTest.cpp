// SPDX-License-Identifier: GPL-3.0-or-later
// The account window against the stand-in: the three checks, the change itself and
// its replies, the campus lines and the "CEFGPU" setting with its restart question.
#include "app/login/UpdatePasswordWindowController.h"
#include "app/login/tests/LoginTestSupport.h"
#include "app/platform/Alerts.h"
#include "app/foundation/IniFile.h"
#include "testing/QtScreens.h"
#include "testing/QtSmallScreen.h"
#include "testing/QtWait.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

using namespace logintest;

const QString kQuestion = QStringLiteral("配置必须重新启动应用程序才能生效。立即重启？");

class UpdatePasswordTest : public LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts.push_back(box.text());
            return box.text() == kQuestion ? restartAnswer : 0;
        });
        LoadConfiguration("[General]\nCEFGPU=1\n");
    }
    void TearDown() override
    {
        platform::SetAlertResponder({});
        IniFile::Instance().Release();
        LoginTest::TearDown();
    }
    void LoadConfiguration(const QByteArray& text)
    {
        iniPath = folder.filePath(QStringLiteral("rivela.ini"));
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ASSERT_EQ(IniFile::Instance().Load(iniPath.toStdString()), 0);
    }
    static void Fill(UpdatePasswordWindowController& w, const QString& old, const QString& fresh, const QString& confirm)
    {
        w.oldPasswordTextField->setText(old);
        w.freshPasswordTextField->setText(fresh);
        w.confirmPasswordTextField->setText(confirm);
    }
    // Signs the doctor in at the stand-in, which leaves the ticket cookie the change needs.
    void SignIn()
    {
        QVLoginService service;
        ASSERT_EQ(Login(service, QStringLiteral("doctor")).at(0)->resultType, 1u);
        IniFile::Instance().SetValue("Url", "ChangePasswordUrl",
                                     (Base(primary) + QStringLiteral(" /client/ changePasswd.do ")).toStdString());
    }
    int Changes() const { return Count(primary, "POST /client/changePasswd.do"); }

    QStringList alerts;
    int restartAnswer = 1;
    int relaunched = 0;
    QString iniPath;
};

TEST_F(UpdatePasswordTest, ChecksStopAtTheirFirstFault)
{
    SignIn();
    struct Case {
        const char* old;
        const char* fresh;
        const char* confirm;
        const char* alert;
    };
    const Case cases[] = {
        {"", "", "", "请输入原密码"},
        {"", "new-pw", "new-pw", "请输入原密码"},
        {"old", "", "new-pw", "请输入新密码"},
        {"old", "New-Pw", "new-pw", "两次输入的密码不一致"},
        {"old", "new-pw", "", "两次输入的密码不一致"},
    };
    UpdatePasswordWindowController window;
    for (const Case& c : cases) {
        alerts.clear();
        Fill(window, QString::fromUtf8(c.old), QString::fromUtf8(c.fresh), QString::fromUtf8(c.confirm));
        window.updateButton->click();
        EXPECT_EQ(alerts, QStringList{QString::fromUtf8(c.alert)}) << c.old << "/" << c.fresh << "/" << c.confirm;
    }
    EXPECT_EQ(Changes(), 0);
}

TEST_F(UpdatePasswordTest, ChangesThePasswordAtTheService)
{
    SignIn();
    UpdatePasswordWindowController window;
    window.show();
    // A wrong old password: the service's message, the window stays as it was.
    Fill(window, QStringLiteral("wrong"), QStringLiteral("Neu-密码1"), QStringLiteral("Neu-密码1"));
    window.updateButton->click();
    window.updateButton->click(); // while the first runs: nothing sent
    ASSERT_TRUE(WaitFor([&] { return !alerts.isEmpty(); }));
    Settle(); // a second request or alert would come in this while
    EXPECT_EQ(Changes(), 1);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("原密码不正确")});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.oldPasswordTextField->text(), QStringLiteral("wrong"));

    // The right one: success, and the window's modal run ends.
    alerts.clear();
    Fill(window, kPassword, QStringLiteral("Neu-密码1"), QStringLiteral("Neu-密码1"));
    QTimer::singleShot(0, &window, [&] { window.updateButton->click(); });
    EXPECT_EQ(platform::RunModal(&window), 0);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("修改密码成功")});
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.oldPasswordTextField->text().isEmpty());

    // The blanks of the configured address were dropped, and the new password works.
    QVLoginService again;
    EXPECT_EQ(Login(again, QStringLiteral("doctor"), QStringLiteral("Neu-密码1")).at(0)->resultType, 1u);
}

// The change succeeds while another window runs modal above the account window (a
// picture editor, a plan chooser), or after the account window's own run has ended:
// the other window stays until it ends itself, and the account window's run, when it
// still runs, ends with 0 once the other's has returned.
TEST_F(UpdatePasswordTest, ASuccessEndsTheAccountWindowsOwnRunOnly)
{
    SignIn();
    QString current = kPassword;
    for (const bool accountRunning : {true, false}) {
        SCOPED_TRACE(accountRunning ? "above the running account window" : "after its run");
        alerts.clear();
        UpdatePasswordWindowController window;
        QWidget other;
        other.resize(200, 100);
        bool otherStayed = false;
        int otherCode = 99;
        // Inside the other window's run: the reply arrives, then that window ends itself.
        const auto runOther = [&] {
            QTimer::singleShot(0, &other, [&] {
                if (accountRunning)
                    window.updateButton->click();
                (void)WaitFor([&] { return alerts.contains(QStringLiteral("修改密码成功")) && !window.isVisible(); });
                Settle(50); // the other window, were it ended too, would go in this while
                otherStayed = other.isVisible();
                platform::StopModal(&other, 5);
            });
            otherCode = platform::RunModal(&other);
        };
        const QString fresh = current + QStringLiteral("+");
        Fill(window, current, fresh, fresh);
        // Should a run be left without its end, it ends here and the test fails.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            platform::StopModal(&other, 42);
            platform::StopModal(&window, 42);
        });
        watchdog.start(qtwait::kHangMs);
        QTimer::singleShot(0, &window, [&] {
            if (accountRunning) {
                runOther();
            } else {
                window.updateButton->click(); // pending while the window closes
                window.close();
            }
        });
        EXPECT_EQ(platform::RunModal(&window), 0);
        if (!accountRunning)
            runOther();
        EXPECT_TRUE(watchdog.isActive()) << "a run was left without its end";
        EXPECT_TRUE(otherStayed);
        EXPECT_EQ(otherCode, 5);
        EXPECT_EQ(alerts, QStringList{QStringLiteral("修改密码成功")});
        EXPECT_FALSE(window.isVisible());
        current = fresh;
    }
}

// A double click on a service slow to answer: the first request has changed the
// password when the second would arrive, and the engine drops the older of two
// identical requests, so a second request would tell the doctor "原密码不正确" for a
// change that was made. The click that comes while a change is pending sends nothing.
TEST_F(UpdatePasswordTest, ADoubleClickChangesOnceAndSaysSo)
{
    SignIn();
    UpdatePasswordWindowController window;
    window.show();
    Fill(window, kPassword, QStringLiteral("Neu-1"), QStringLiteral("Neu-1"));
    standin::Fault slow;
    slow.delayMs = 600;
    slow.times = 1;
    primary->SetFault("/client/changePasswd.do", slow);
    window.updateButton->click();
    ASSERT_TRUE(WaitFor([&] { return Changes() == 1; }));
    window.updateButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window.requestIng() && !alerts.isEmpty(); }));
    Settle(); // a second request or alert would come in this while
    EXPECT_EQ(Changes(), 1);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("修改密码成功")});
    EXPECT_FALSE(window.isVisible());
}

TEST_F(UpdatePasswordTest, UnclearRepliesAreFailedRequests)
{
    SignIn();
    struct Case {
        int status;
        const char* body;
        const char* alert;
    };
    const Case cases[] = {
        {200, R"({"errorMsg":"不会成功"})", "发送请求失败"}, // no status
        {200, R"({"status":"ok"})", "发送请求失败"},
        {200, R"({"status":0.5})", "发送请求失败"},
        {200, R"([0])", "发送请求失败"},
        {200, R"({"status":1})", "发送请求失败"}, // refused without a reason
        {200, R"({"status":2,"errorMsg":"密码太简单"})", "密码太简单"},
        {200, R"(not json)", "发送请求失败"},
        {500, R"({"status":0})", "发送请求失败"},
    };
    UpdatePasswordWindowController window;
    window.show();
    for (const Case& c : cases) {
        standin::Fault fault;
        fault.status = c.status;
        fault.body = c.body;
        fault.replaceBody = true;
        fault.contentType = "application/json";
        primary->SetFault("/client/changePasswd.do", fault);
        alerts.clear();
        Fill(window, kPassword, QStringLiteral("x"), QStringLiteral("x"));
        window.updateButton->click();
        ASSERT_TRUE(WaitFor([&] { return !window.requestIng(); })) << c.body;
        EXPECT_EQ(alerts, QStringList{QString::fromUtf8(c.alert)}) << c.body;
        EXPECT_TRUE(window.isVisible()) << c.body;
    }

    // No address configured: the request fails.
    IniFile::Instance().DeleteKey("Url", "ChangePasswordUrl");
    EXPECT_TRUE(UpdatePasswordWindowController::getURL().isEmpty());
    alerts.clear();
    window.updateButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window.requestIng(); }));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("发送请求失败")});
}

TEST_F(UpdatePasswordTest, CampusAndOfficeLines)
{
    {
        UpdatePasswordWindowController window;
        EXPECT_EQ(window.hospitalLabel->text(), QStringLiteral("院区:  无"));
        EXPECT_EQ(window.departmentLabel->text(), QStringLiteral("科室:  无"));
    }
    auto hospital = std::make_shared<QVHospitalItem>();
    hospital->hospitalName = QStringLiteral("北京总院");
    auto office = std::make_shared<QVOfficeItem>();
    office->officeName = QStringLiteral("正畸科");
    auto& user = QVUserInfoManager::sharedInstance();
    user.setUsername(QStringLiteral("doctor"));
    user.updateHospital(hospital);
    user.updateOffice(office);
    UpdatePasswordWindowController window;
    EXPECT_EQ(window.hospitalLabel->text(), QStringLiteral("院区:  北京总院"));
    EXPECT_EQ(window.departmentLabel->text(), QStringLiteral("科室:  正畸科"));
    window.oldPasswordTextField->setText(QStringLiteral("abc"));
    // Kept with its alpha channel like the login window's, though this window is opaque.
    ASSERT_FALSE(screens::Save(window, QStringLiteral("account_window")).isNull());
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(shot.save(screens::PathOf(QStringLiteral("account_window"))));
    EXPECT_GT(screens::InkPixels(shot), 500);
}

// The account's names come from the login service and show as they are written, tags
// and all; no caption of the window lays its text out as HTML.
TEST_F(UpdatePasswordTest, NamesFromTheServiceShowAsWritten)
{
    const struct Row {
        QString account, hospital, office;
    } rows[] = {
        {QStringLiteral("<b>doctor</b>"), QStringLiteral("<i>北京</i>总院"), QStringLiteral("正畸科<br>二部")},
        {QStringLiteral("a<b"), QStringLiteral("<img src=\"no-such-picture.png\"> 分院"), QStringLiteral("<a href=\"x\">科</a>")},
        {QStringLiteral("李&amp;四"), QStringLiteral("<table><tr><td>院</td></tr></table>"), QStringLiteral("<p>x</p>\ny")},
    };
    auto& user = QVUserInfoManager::sharedInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hospital.toStdString());
        auto hospital = std::make_shared<QVHospitalItem>();
        hospital->hospitalName = row.hospital;
        auto office = std::make_shared<QVOfficeItem>();
        office->officeName = row.office;
        user.setUsername(row.account);
        user.updateHospital(hospital);
        user.updateOffice(office);
        UpdatePasswordWindowController window;
        window.show();
        const std::pair<QLabel*, QString> lines[] = {{window.accountLabel, QStringLiteral("账号:  ") + row.account},
                                                     {window.hospitalLabel, QStringLiteral("院区:  ") + row.hospital},
                                                     {window.departmentLabel, QStringLiteral("科室:  ") + row.office}};
        for (const auto& [label, text] : lines) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
            EXPECT_EQ(label->text().toStdString(), text.toStdString());
        }
        for (const QLabel* label : window.findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

// The frames and buttons are edged with half a point of the system grey: on a doubled
// screen one device pixel of it, the next one already the inside.
TEST_F(UpdatePasswordTest, FramesAndButtonsHaveHalfPointGreyEdges)
{
    UpdatePasswordWindowController window;
    window.show();
    QImage shot(window.size() * 2, QImage::Format_RGB32);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::white);
    window.render(&shot);
    const QColor back = window.palette().color(QPalette::Window);
    const struct {
        const char* name;
        QWidget* widget;
        QColor inside;
    } cases[] = {
        {"basicInfoView", window.basicInfoView, back},
        {"updatePasswordView", window.updatePasswordView, back},
        {"updateButton", window.updateButton, QColor(218, 218, 218)},
        {"closeButton", window.closeButton, QColor(218, 218, 218)},
    };
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect at = c.widget->geometry();
        // The middle of the left and the bottom edges, in device pixels.
        const QPoint left(at.left() * 2, (at.top() + at.height() / 2) * 2);
        const QPoint bottom((at.left() + at.width() / 2) * 2, at.bottom() * 2 + 1);
        for (const auto& [edge, inward] : {std::pair{left, QPoint(1, 0)}, std::pair{bottom, QPoint(0, -1)}}) {
            const QColor line = shot.pixelColor(edge);
            const QColor next = shot.pixelColor(edge + inward);
            EXPECT_TRUE(near(line, QColor(128, 128, 128))) << qPrintable(line.name());
            EXPECT_TRUE(near(next, c.inside)) << qPrintable(next.name());
        }
    }
}

TEST_F(UpdatePasswordTest, GraphicsSettingAndRestart)
{
    struct Case {
        const char* file;
        bool on;
    };
    const Case cases[] = {{"[General]\nCEFGPU=1\n", true},   {"[General]\nCEFGPU=0\n", false},
                          {"[General]\nCEFGPU=11\n", false}, {"[General]\nCEFGPU=true\n", false},
                          {"[General]\n", false}};
    for (const Case& c : cases) {
        LoadConfiguration(c.file);
        UpdatePasswordWindowController window;
        EXPECT_EQ(window.cefGPUCheckbox->isChecked(), c.on) << c.file;
    }

    // Turning it on stores "1" at once; cancelling the restart keeps it.
    LoadConfiguration("[General]\nCEFGPU=11\n");
    UpdatePasswordWindowController window;
    window.setRelaunch([this] { ++relaunched; });
    window.show();
    restartAnswer = 1;
    window.cefGPUCheckbox->click();
    ASSERT_TRUE(WaitFor([&] { return alerts.contains(kQuestion); }));
    Settle(); // a restart not asked for would come in this while
    EXPECT_EQ(relaunched, 0);
    EXPECT_EQ(IniFile::Instance().GetValue("General", "CEFGPU"), "1");
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("CEFGPU=1"));

    // Off again, and "确定" restarts.
    alerts.clear();
    restartAnswer = 0;
    window.cefGPUCheckbox->click();
    ASSERT_TRUE(WaitFor([&] { return relaunched == 1; }));
    EXPECT_EQ(IniFile::Instance().GetValue("General", "CEFGPU"), "0");
}

} // namespace

namespace {

// The account window on a small screen (the program's small-screen runs).
class UpdatePasswordSmallScreen : public UpdatePasswordTest {};

} // namespace

// The form scrolls inside a window no taller than the screen: every field and button is
// reached, whole on the screen, and 修改 and 关闭 answer a click there.
TEST_F(UpdatePasswordSmallScreen, EveryControlIsReachedAndAnswers)
{
    RIVELA_SMALL_SCREEN_OR_SKIP(screen);
    UpdatePasswordWindowController window;
    bool checked = false;
    QTimer::singleShot(0, &window, [&] {
        QTimer::singleShot(qtwait::kHangMs, &window, [&window] {
            ADD_FAILURE() << "the window's run never ended";
            platform::StopModal(&window, -1);
        });
        ASSERT_TRUE(smallscreen::Shown(window));
        EXPECT_TRUE(smallscreen::FrameInside(window, *screen));
        for (QWidget* control : std::initializer_list<QWidget*>{
                 window.oldPasswordTextField, window.freshPasswordTextField, window.confirmPasswordTextField,
                 window.updateButton, window.cefGPUCheckbox, window.closeButton}) {
            smallscreen::ScrollTo(*control);
            EXPECT_TRUE(smallscreen::WholeOnScreen(*control, *screen)) << control->metaObject()->className();
        }
        smallscreen::ScrollTo(*window.updateButton);
        smallscreen::ClickAt(*window.updateButton);
        EXPECT_EQ(alerts, QStringList{QStringLiteral("请输入原密码")});
        smallscreen::ScrollTo(*window.closeButton);
        smallscreen::Shot(*screen, QStringLiteral("account-window-scrolled-to-its-end"));
        checked = true;
        smallscreen::ClickAt(*window.closeButton);
    });
    EXPECT_EQ(platform::RunModal(&window), 0);
    EXPECT_TRUE(checked);
}
