// SPDX-License-Identifier: GPL-3.0-or-later
// The approval window over the stand-in's approval page, in a real web view.
#include "app/panes/RVSchemeRatifyWindow.h"

#include "app/panes/RVTargetDesignSelectSchemeWindow.h"
#include "app/shell/widgets/RVButton.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/login/QVUserInfoManager.h"
#include "app/platform/Alerts.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/NotificationHub.h"
#include "app/platform/PlainText.h"
#include "app/service/RVHttpTransfer.h"
#include "testing/QtPageToolTip.h"
#include "testing/QtScreens.h"
#include "testing/PacedServer.h"
#include "testing/QtWait.h"
#include "tools/rivela-standin/Standin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <optional>

namespace {

class RatifyWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<standin::Server>(dir.path().toStdString());
        ASSERT_GT(server->Start(), 0);
        QvUtilityObj::resetDomain(QString::fromStdString(server->Domain()));
        platform::NotificationHub::Shared().AddObserver(&observer, platform::notifications::kWebRefreshCaseDetail,
                                                        [this](const QVariantMap&) { ++refreshes; });
    }
    void TearDown() override
    {
        platform::NotificationHub::Shared().RemoveObserver(&observer);
        QVUserInfoManager::sharedInstance().resetForTesting();
        platform::CookieStorage::Shared().DeleteAll();
        server->Stop();
    }

    // Asks the page until the answer is true. A loaded machine can take long to start
    // the page engine, hence the generous wait.
    // The script's result, asked once; none when the page did not answer in time.
    static std::optional<QVariant> Ask(QWebEnginePage& page, const QString& script)
    {
        auto answer = std::make_shared<std::optional<QVariant>>();
        page.runJavaScript(script, [answer](const QVariant& v) { *answer = v; });
        if (!qtwait::WaitFor([&] { return answer->has_value(); }))
            return std::nullopt;
        return *answer;
    }

    static bool PageSays(QWebEnginePage& page, const QString& script, int ms = qtwait::kHangMs)
    {
        bool yes = false, asking = false;
        return qtwait::WaitFor(
            [&] {
                if (!asking && !yes) {
                    asking = true;
                    page.runJavaScript(script, [&](const QVariant& v) {
                        yes = v.toBool();
                        asking = false;
                    });
                }
                return yes;
            },
            ms);
    }

    // Ends the window's run if nothing else has after the time: a lost page message then
    // fails the test instead of hanging it.
    static std::unique_ptr<QTimer> Watchdog(RVSchemeRatifyWindow& window, bool& fired, int ms = 120000)
    {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, &window, [&window, &fired] {
            if (window.isVisible()) {
                fired = true;
                window.close();
            }
        });
        timer->start(ms);
        return timer;
    }

    int Logged(const std::string& fragment) const
    {
        const auto log = server->Log();
        return int(std::count_if(log.begin(), log.end(),
                                 [&](const std::string& l) { return l.find(fragment) != std::string::npos; }));
    }

    QTemporaryDir dir;
    std::unique_ptr<standin::Server> server;
    QObject observer;
    int refreshes = 0;
};

TEST_F(RatifyWindowTest, PageApprovesWithTheCookiesAndEndsTheRun)
{
    auto hospital = std::make_shared<QVHospitalItem>();
    hospital->hospitalId = "h1";
    auto office = std::make_shared<QVOfficeItem>();
    office->officeId = "o2";
    QVUserInfoManager::sharedInstance().updateHospital(hospital);
    QVUserInfoManager::sharedInstance().updateOffice(office);

    RVSchemeRatifyWindow window;
    window.setWindowTitle(QStringLiteral("审核分步"));
    int closes = 0;
    bool shownAtClose = false;
    window.setCloseBlock([&] {
        ++closes;
        shownAtClose = window.isVisible();
        window.hide();
    });

    bool pageReady = false;
    QTimer::singleShot(0, &window, [&] {
        pageReady = PageSays(*window.page(), "(function(){var t=document.getElementById('task'),"
                                             "c=document.getElementById('cookies');return !!t&&!!c&&"
                                             "t.textContent==='501'&&c.textContent.indexOf('hid=h1_o2')>=0&&"
                                             "c.textContent.indexOf('lang=zh_CN')>=0;})()");
        if (!pageReady) {
            window.close();
            return;
        }
        // The web view draws through a surface of its own, a moment after the page is
        // complete: take what the screen shows once it shows the page.
        QImage shot;
        qtwait::WaitFor(
            [&] {
                shot = window.screen()->grabWindow(window.winId()).toImage();
                return screens::InkPixels(shot) > 500;
            });
        QDir().mkpath(QFileInfo(screens::PathOf("approval-window")).path());
        shot.save(screens::PathOf("approval-window"));
        EXPECT_GT(screens::InkPixels(shot), 500);
        // Another message name does nothing.
        window.didReceiveScriptMessage(QStringLiteral("ExecuteMainCommand"), QJsonValue());
        EXPECT_EQ(closes, 0);
        window.page()->runJavaScript("document.getElementById('pass').click()");
    });
    bool stuck = false;
    std::unique_ptr<QTimer> watchdog = Watchdog(window, stuck);
    window.loadRequestWitTaskId(501);
    EXPECT_EQ(window.requestTimer()->interval(), 30000);
    const int code = platform::RunModal(&window);
    EXPECT_FALSE(window.requestTimer()->isActive()) << "the loaded page still has its time-out running";
    EXPECT_FALSE(stuck) << "the page's approval never ended the run";
    ASSERT_TRUE(pageReady);
    EXPECT_EQ(code, platform::kModalResponseStop);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(shownAtClose); // the page's message does not close the window itself
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(Logged("PAGE taskId=501 cookies="), 1);
    EXPECT_EQ(Logged("hid=h1_o2"), 1);
    EXPECT_EQ(Logged("POST /rvmds/mycase/caseInfo/partner/auditStepPass.htm"), 1);

    // The same window again: the page is loaded anew; the close button ends it the same way.
    QVUserInfoManager::sharedInstance().resetForTesting();
    bool again = false;
    QTimer::singleShot(0, &window, [&] {
        again = PageSays(*window.page(), "(function(){var c=document.getElementById('cookies'),"
                                         "s=document.getElementById('status');return !!c&&!!s&&"
                                         "s.textContent==='PASS'&&c.textContent.indexOf('hid=_')>=0;})()");
        window.close();
    });
    watchdog = Watchdog(window, stuck);
    window.loadRequestWitTaskId(501);
    EXPECT_EQ(platform::RunModal(&window), platform::kModalResponseStop);
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(again);
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(shownAtClose);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(Logged("PAGE taskId=501 cookies="), 2);
}

// The doctor presses "通过" and, before the service's answer brings the page's
// "CloseForm", opens another window above the approval window (a plan chooser here,
// the picture editor of "EditPic" alike), or closes the approval window first. The
// late "CloseForm" ends the approval window's run only: the other window stays until
// its own "确认", and the approval run, when it still runs, returns once that one has.
TEST_F(RatifyWindowTest, ALateCloseFormEndsTheApprovalRunOnly)
{
    RVSchemeRatifyWindow window;
    int closes = 0;
    window.setCloseBlock([&] {
        ++closes;
        window.hide();
    });
    RVTargetDesignSelectSchemeWindow chooser;
    RVPlanModel plan;
    plan.planName = QStringLiteral("1");
    plan.planId = QStringLiteral("120");
    chooser.setSchemeNames({plan});
    for (const bool approvalRunning : {true, false}) {
        SCOPED_TRACE(approvalRunning ? "above the running approval window" : "after the approval window closed");
        bool chooserRanOn = false, chooserReturned = false;
        int chooserCode = 0;
        // The chooser's run, in which the page's message arrives; then its own "确认".
        const auto runChooser = [&](int closesBefore) {
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &chooser, [&] {
                if (closes == closesBefore)
                    return;
                poll.stop();
                // Queued behind the message: it runs inside the chooser's run only if that went on.
                QTimer::singleShot(0, &chooser, [&] {
                    chooserRanOn = !chooserReturned && chooser.isVisible();
                    chooser.sureBtn()->click();
                });
            });
            poll.start(10);
            chooserCode = platform::RunModal(&chooser);
            chooserReturned = true;
            chooser.hide();
        };
        const int closesBefore = closes;
        bool loaded = false, pageReady = false;
        const QMetaObject::Connection load =
            QObject::connect(window.page(), &QWebEnginePage::loadFinished, &window, [&](bool ok) { loaded = ok; });
        QTimer::singleShot(0, &window, [&] {
            pageReady = qtwait::WaitFor([&] { return loaded; });
            window.page()->runJavaScript("document.getElementById('pass').click()");
            if (approvalRunning)
                runChooser(closesBefore);
            else
                window.close(); // the close box, before the answer
        });
        // Only a bound for the failure: a run left without its end.
        bool stuck = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            stuck = true;
            chooser.close();
            window.finish();
        });
        watchdog.start(qtwait::kHangMs);
        window.loadRequestWitTaskId(501);
        EXPECT_EQ(platform::RunModal(&window), platform::kModalResponseStop);
        QObject::disconnect(load);
        if (!approvalRunning)
            runChooser(closesBefore + 1);
        EXPECT_FALSE(stuck);
        ASSERT_TRUE(pageReady);
        EXPECT_TRUE(chooserRanOn);
        EXPECT_EQ(chooserCode, 1);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(closes, closesBefore + (approvalRunning ? 1 : 2));
    }
    EXPECT_EQ(Logged("POST /rvmds/mycase/caseInfo/partner/auditStepPass.htm"), 2);
}

// The page's time-out counts silence: a page that keeps arriving on a slow link for
// several bounds loads whole; one that stops arriving is stopped about a bound later.
TEST_F(RatifyWindowTest, ThePageBoundIsOneOfSilence)
{
    constexpr int kBoundMs = 1500;
    // About four bounds at the trickle; the end mark comes last.
    const std::string body = "<html><body><p id='start'>start</p>" +
                             std::string(size_t(4 * kBoundMs / 20 * 64), ' ') + "<p id='end'>end</p></body></html>";
    const struct Row {
        const char* name;
        testing_http::Pace pace;
        bool whole;
        int atLeastMs; // the load ran this long before it ended
    } rows[] = {
        {"a page that keeps arriving", {64, std::chrono::milliseconds(20), -1}, true, 3 * kBoundMs},
        {"a page that stops arriving", {64, std::chrono::milliseconds(20), 1024}, false, kBoundMs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_http::PacedServer pages(testing_http::PacedServer::Side::Down, row.pace,
                                        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                        "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                                        body);
        ASSERT_GT(pages.Port(), 0);
        QvUtilityObj::resetDomain(QString::fromStdString(pages.Url("/rvmds")));
        RVSchemeRatifyWindow window;
        window.setRequestTimeout(kBoundMs);
        window.show();
        std::optional<bool> finished;
        QElapsedTimer clock;
        QObject::connect(window.page(), &QWebEnginePage::loadStarted, &window, [&] { clock.start(); });
        QObject::connect(window.page(), &QWebEnginePage::loadFinished, &window, [&](bool ok) { finished = ok; });
        window.loadRequestWitTaskId(501);
        ASSERT_TRUE(qtwait::WaitFor([&] { return finished.has_value(); }));
        EXPECT_EQ(*finished, row.whole);
        EXPECT_GE(clock.elapsed(), row.atLeastMs);
        // The answer's state outlives the wait: a late answer writes nowhere it should not.
        auto answer = std::make_shared<std::optional<bool>>();
        window.page()->runJavaScript("!!document.getElementById('end')",
                                     [answer](const QVariant& v) { *answer = v.toBool(); });
        ASSERT_TRUE(qtwait::WaitFor([&] { return answer->has_value(); }));
        EXPECT_EQ(**answer, row.whole);
        EXPECT_FALSE(window.requestTimer()->isActive());
        window.hide();
    }
}

// The approval page's alerts and questions show the page's text as written, in the
// program's own boxes: never laid out as HTML, never shown with the engine's escapes.
TEST_F(RatifyWindowTest, ThePagesAlertsShowTheirTextAsWritten)
{
    QStringList alerts, engineBoxes;
    QList<Qt::TextFormat> formats;
    platform::SetAlertResponder([&](QMessageBox& box) {
        alerts << box.text();
        const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        formats << (label ? label->textFormat() : Qt::AutoText);
        return 0;
    });
    // A box the program did not make (the engine's own) is closed, so that the page goes on.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            engineBoxes << box->text();
            box->done(0);
        }
    });
    closer.start(100);
    RVSchemeRatifyWindow window;
    window.show();
    window.loadRequestWitTaskId(501);
    ASSERT_TRUE(PageSays(*window.page(), "!!document.getElementById('task')"));
    const QString texts[] = {QStringLiteral("<b>张三</b> 的方案已通过"),
                             QStringLiteral("<img src=\"no-such-picture.png\"> 审核失败"),
                             QStringLiteral("王 &amp; 李 & 赵")};
    for (const char* call : {"(alert(%1[0]), true)", "confirm(%1[0])"}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(call) + " " + text.toStdString());
            alerts.clear();
            formats.clear();
            engineBoxes.clear();
            const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
            EXPECT_TRUE(PageSays(*window.page(), QString::fromLatin1(call).arg(literal)));
            EXPECT_EQ(alerts.join('|').toStdString(), text.toStdString());
            EXPECT_EQ(formats, QList<Qt::TextFormat>{Qt::PlainText});
            EXPECT_TRUE(engineBoxes.isEmpty()) << "the engine's own box showed: " << engineBoxes.join('|').toStdString();
        }
    }
    closer.stop();
    platform::SetAlertResponder(nullptr);
    window.hide();
}

// The approval page's prompt() asks in the program's own box: the page's text as
// written, its default answer in the line, "确定" answering what the line then holds and
// "取消" nothing; a text larger than the screen scrolls inside a box that stays on it.
TEST_F(RatifyWindowTest, ThePagesPromptAsksInTheProgramsOwnBox)
{
    struct Box {
        QString text, line;
        Qt::TextFormat format = Qt::AutoText;
        QStringList buttons;
        bool onScreen = false;
    };
    QList<Box> boxes;
    QStringList engineBoxes;
    bool cancel = false, type = false;
    int shots = 0;
    // Answers the box as the doctor does: types at the line's end, then presses a button. A
    // box the program did not make (the engine's own) is closed, so that the page goes on.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (modal->objectName() != QStringLiteral("pagePrompt")) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                const auto* label = dialog->findChild<QLabel*>();
                engineBoxes << (label ? label->text() : dialog->windowTitle());
                dialog->reject();
            }
            return;
        }
        Box box;
        const auto* label = modal->findChild<QLabel*>();
        auto* line = modal->findChild<QLineEdit*>(QStringLiteral("pagePromptLine"));
        ASSERT_TRUE(label && line);
        box.text = label->text();
        box.format = label->textFormat();
        box.line = line->text();
        QPushButton* press = nullptr;
        const QRect screen = modal->screen()->availableGeometry();
        box.onScreen = screen.contains(modal->frameGeometry());
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            box.buttons << button->text();
            box.onScreen = box.onScreen && screen.contains(QRect(button->mapToGlobal(QPoint()), button->size()));
            if (button->text() == (cancel ? QStringLiteral("取消") : QStringLiteral("确定")))
                press = button;
        }
        screens::Save(*modal, QStringLiteral("approval-prompt-%1").arg(++shots));
        boxes << box;
        if (type) {
            QTest::keyClick(line, Qt::Key_End);
            QTest::keyClicks(line, QStringLiteral(" ok"));
        }
        ASSERT_TRUE(press);
        press->click();
    });
    answerer.start(100);
    RVSchemeRatifyWindow window;
    window.show();
    window.loadRequestWitTaskId(501);
    ASSERT_TRUE(PageSays(*window.page(), "!!document.getElementById('task')"));
    const QString tall = QStringLiteral("第一行") + QString(5000, u'\n') + QStringLiteral("末行");
    const QString answer = QStringLiteral("默认 &amp; <i>答</i>");
    const QString longAnswer(1000000, u'A');
    const struct Row {
        QString text;
        bool cancel, type;
        QString answer, line; // the page's default answer, what the line shows of it
    } rows[] = {
        {QStringLiteral("王 & 李：请填写 <b>原因</b>"), false, false, answer, answer},
        {QStringLiteral("<img src=\"no-such-picture.png\"> 驳回原因"), true, true, answer, answer},
        {tall, false, true, answer, answer},
        {QString(200000, u'C'), false, false, answer, answer}, // the engine hands over its start
        // A default of one long word stays as it came: typed onto, it answers as the doctor sees it.
        {QStringLiteral("驳回原因"), false, true, QString(120, u'w'), QString(120, u'w')},
        // One longer than any shown text shows bounded, and answers whole when left untouched,
        // as the doctor sees it when typed onto.
        {QStringLiteral("驳回原因"), false, false, longAnswer, platform::ShownText(longAnswer)},
        {QStringLiteral("驳回原因"), false, true, longAnswer, platform::ShownText(longAnswer)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.left(40).toStdString() + " default of " + std::to_string(row.answer.size()));
        boxes.clear();
        engineBoxes.clear();
        cancel = row.cancel;
        type = row.type;
        const QString literal =
            QString::fromUtf8(QJsonDocument(QJsonArray{row.text, row.answer}).toJson(QJsonDocument::Compact));
        const std::optional<QVariant> result =
            Ask(*window.page(), QStringLiteral("(function(t){var r=prompt(t[0],t[1]);return r===null?'(null)':r;})(%1)").arg(literal));
        ASSERT_TRUE(result);
        const QString expected = row.cancel ? QStringLiteral("(null)") : row.type ? row.line + QStringLiteral(" ok") : row.answer;
        EXPECT_TRUE(result->toString() == expected) << result->toString().left(60).toStdString() << " ("
                                                    << result->toString().size() << " characters), not "
                                                    << expected.left(60).toStdString() << " (" << expected.size() << ")";
        EXPECT_TRUE(engineBoxes.isEmpty()) << "the engine's own box showed: " << engineBoxes.join('|').toStdString();
        ASSERT_EQ(boxes.size(), 1);
        // The engine hands over the text's first 10,240 characters; the box shows them as any
        // text from outside, bounded.
        EXPECT_EQ(boxes[0].text.toStdString(), platform::ShownText(row.text.left(10240)).toStdString());
        EXPECT_EQ(boxes[0].format, Qt::PlainText);
        EXPECT_TRUE(boxes[0].line == row.line) << boxes[0].line.left(60).toStdString() << " (" << boxes[0].line.size()
                                               << " characters)";
        EXPECT_EQ(boxes[0].buttons, (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
        EXPECT_TRUE(boxes[0].onScreen);
    }
    answerer.stop();
    window.hide();
}

// The approval page's titles, brought up with the mouse as the doctor does.
TEST_F(RatifyWindowTest, ThePagesTitlesShowAsPlainText)
{
    RVSchemeRatifyWindow window;
    window.show();
    window.loadRequestWitTaskId(501);
    ASSERT_TRUE(PageSays(*window.page(), "!!document.getElementById('task')"));
    pagetooltip::ExpectPlainToolTips(
        *window.webView(), [&](const QString& script) { return PageSays(*window.page(), script); },
        QStringLiteral("approval-tooltip"));
    window.hide();
}

} // namespace
