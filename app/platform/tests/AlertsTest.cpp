// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Alerts.h"
#include "app/platform/DoctorNotices.h"
#include "app/platform/FilePanels.h"
#include "app/platform/PlainText.h"

#include "testing/QtHangBound.h"
#include "testing/QtScreens.h"
#include "testing/QtUnattended.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

struct Seen {
    QString text;
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

Seen Look(QMessageBox& box)
{
    Seen seen;
    seen.text = box.text();
    for (QAbstractButton* b : box.buttons())
        seen.buttons << b->text();
    seen.defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
    seen.icon = box.icon();
    return seen;
}

// Ends a modal window that has stood for its bound, as closing it would, and fails the
// test: the guard's watch ends one long before, so only a guard taken out leaves one to
// it, and the test fails in seconds instead of hanging.
class Backstop {
public:
    explicit Backstop(int boundMs)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, boundMs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != m_seen) {
                m_seen = modal;
                m_since.start();
            } else if (modal && m_since.elapsed() >= boundMs) {
                m_seen = nullptr;
                ADD_FAILURE() << "the guard left standing: " << modal->metaObject()->className() << " \""
                              << modal->windowTitle().toStdString() << "\"";
                qtunattended::CloseAsClosingWould(modal);
            }
        });
        m_timer.start(100);
    }

private:
    QTimer m_timer;
    QPointer<QWidget> m_seen;
    QElapsedTimer m_since;
};

// The guard's own tests: a modal window stands for seconds here, not the long guard.
class AlertsTest : public ::testing::Test {
protected:
    static constexpr int kModalBoundMs = 2000;

    void SetUp() override { qtunattended::ModalBoundMs() = kModalBoundMs; }
    void TearDown() override
    {
        platform::SetAlertResponder({});
        platform::ResetDoctorNoticesForTests();
        qtunattended::ModalBoundMs() = m_keptBound;
    }
    // What the guard's failure says of each way it ends what nobody answers.
    static std::string AnAlert(const char* text) { return std::string("an alert no test answered: \"") + text + "\""; }
    static std::string AFilePanel(const char* title)
    {
        return std::string("a file panel no test answered: \"") + title + "\"";
    }
    static std::string AModalWindow(const char* kind, const char* title)
    {
        return "a modal window nothing ended in " + std::to_string(kModalBoundMs) + " ms: " + kind + " \"" + title +
               "\"";
    }
    // Every road a text from outside takes to a box (below).
    struct Road;
    std::vector<Road> Roads();

    QWidget window; // the sheets' window

private:
    const int m_keptBound = qtunattended::ModalBoundMs();
    const Backstop m_backstop{5 * kModalBoundMs / 2};
};

TEST_F(AlertsTest, QuestionIsYesOnlyForTheFirstButtonAndIsDrawnInChinese)
{
    Seen seen;
    QImage shot;
    platform::SetAlertResponder([&](QMessageBox& box) {
        seen = Look(box);
        shot = screens::Save(box, QStringLiteral("question-close-images"));
        return 0;
    });
    EXPECT_TRUE(platform::AskQuestion(QStringLiteral("确认关闭影像资料?")));
    EXPECT_EQ(seen.text, QStringLiteral("确认关闭影像资料?"));
    EXPECT_EQ(seen.defaultButton, QStringLiteral("确定"));
    EXPECT_TRUE(seen.buttons.contains(QStringLiteral("确定")) && seen.buttons.contains(QStringLiteral("取消")));
    ASSERT_FALSE(shot.isNull());
    // The question and both buttons leave ink: the CJK glyphs were found and drawn.
    EXPECT_GT(screens::InkPixels(shot), 200);

    platform::SetAlertResponder([](QMessageBox&) { return 1; });
    EXPECT_FALSE(platform::AskQuestion(QStringLiteral("确认注销？")));
}

// No test waits for a person. An alert no responder answers, or one its responder did not
// expect (a negative answer), is closed at once as Escape closes it, by its last button,
// and fails the test that showed it, naming its text; a file panel nothing answers is
// cancelled likewise. Each row says which of the guard's ways ends it: the modal watch
// ending an alert or a panel that stood is its hook missing.
TEST_F(AlertsTest, WhatNothingAnswersIsClosedAtOnceAndFailsTheTest)
{
    bool yes = true;
    EXPECT_NONFATAL_FAILURE(yes = platform::AskQuestion(QStringLiteral("是否提交方案")), AnAlert("是否提交方案"));
    EXPECT_FALSE(yes) << "closed is no yes";

    platform::SetAlertResponder(
        [](QMessageBox& box) { return box.text() == QStringLiteral("确认注销？") ? 0 : -1; });
    EXPECT_TRUE(platform::AskQuestion(QStringLiteral("确认注销？"))) << "the responder's own question";
    yes = true;
    EXPECT_NONFATAL_FAILURE(yes = platform::AskQuestion(QStringLiteral("系统将退出，是否继续？")),
                            AnAlert("系统将退出，是否继续？"));
    EXPECT_FALSE(yes);
    int index = -5;
    EXPECT_NONFATAL_FAILURE(index = platform::RunAlert(QStringLiteral("下载失败"), {QStringLiteral("确定")}),
                            AnAlert("下载失败"));
    EXPECT_EQ(index, 0) << "a message's one button, as closing it";

    platform::SetAlertResponder({});
    window.resize(300, 200);
    window.show();
    int answer = -5;
    EXPECT_NONFATAL_FAILURE(
        {
            platform::ShowSheet(&window, QStringLiteral("确认关闭影像资料?"),
                                {QStringLiteral("确定"), QStringLiteral("取消")}, [&](int choice) { answer = choice; });
            EXPECT_TRUE(qtwait::WaitFor([&] { return answer != -5; }));
        },
        AnAlert("确认关闭影像资料?"));
    EXPECT_EQ(answer, 1);

    platform::FilePanelRequest request;
    request.title = QStringLiteral("打开方案");
    std::optional<QStringList> chosen = QStringList{};
    EXPECT_NONFATAL_FAILURE(chosen = platform::RunOpenPanel(nullptr, request), AFilePanel("打开方案"));
    EXPECT_FALSE(chosen) << "cancelled";
}

// A modal window or dialog that nothing ends is closed once it has stood for the bound
// (here seconds), as closing it would, and fails the test, naming its title.
TEST_F(AlertsTest, AModalWindowNothingEndsIsClosedAfterTheBoundAndFailsTheTest)
{
    QWidget lone;
    lone.setWindowTitle(QStringLiteral("无人结束的窗口"));
    int code = 0;
    EXPECT_NONFATAL_FAILURE(code = platform::RunModal(&lone), AModalWindow("QWidget", "无人结束的窗口"));
    EXPECT_EQ(code, platform::kModalResponseStop);
    EXPECT_FALSE(lone.isVisible());

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("无人回答的对话框"));
    int result = -5;
    EXPECT_NONFATAL_FAILURE(result = dialog.exec(), AModalWindow("QDialog", "无人回答的对话框"));
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST_F(AlertsTest, MessageAndErrorHaveOneButton)
{
    std::vector<Seen> seen;
    platform::SetAlertResponder([&](QMessageBox& box) {
        seen.push_back(Look(box));
        screens::Save(box, seen.size() == 1 ? QStringLiteral("alert-message") : QStringLiteral("alert-error"));
        return 0;
    });
    platform::ShowMessage(QStringLiteral("正在开发中..."));
    platform::ShowError(QStringLiteral("下载失败"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].buttons, QStringList{QStringLiteral("确定")});
    EXPECT_EQ(seen[1].buttons, QStringList{QStringLiteral("确定")});
    EXPECT_EQ(seen[1].icon, QMessageBox::Critical);
    EXPECT_EQ(seen[1].text, QStringLiteral("下载失败"));
}

TEST_F(AlertsTest, SheetReturnsAtOnceAndCompletesWithTheChoice)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    platform::SetAlertResponder([&window](QMessageBox& box) {
        EXPECT_EQ(box.windowModality(), Qt::WindowModal);
        EXPECT_EQ(box.parentWidget(), &window);
        screens::Save(box, QStringLiteral("sheet-logout"));
        return 1;
    });
    int answer = -5;
    platform::ShowSheet(&window, QStringLiteral("确认注销？"), {QStringLiteral("确定"), QStringLiteral("取消")},
                        [&](int choice) { answer = choice; });
    EXPECT_EQ(answer, -5); // not yet: the sheet does not block
    for (int i = 0; i < 50 && answer == -5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(answer, 1);
}

// Every road a text from outside takes to a box: a page's alert, a service's refusal, a
// notice naming a patient held for the doctor's sign-in.
struct AlertsTest::Road {
    const char* name;
    std::function<void(const QString&)> show;
    bool informative = false; // the text is the informative text too
    bool about = false;       // the text names what the notice is about too
};

std::vector<AlertsTest::Road> AlertsTest::Roads()
{
    window.resize(300, 200);
    window.show();
    return {
        {"message", [](const QString& t) { platform::ShowMessage(t); }},
        {"error", [](const QString& t) { platform::ShowError(t); }},
        {"question", [](const QString& t) { (void)platform::AskQuestion(t); }},
        {"alert with an informative text",
         [](const QString& t) { (void)platform::RunAlert(t, {QStringLiteral("确定")}, platform::AlertStyle::Warning, t); },
         true},
        {"sheet",
         [this](const QString& t) {
             bool done = false;
             platform::ShowSheet(&window, t, {QStringLiteral("确定")}, [&](int) { done = true; });
             EXPECT_TRUE(qtwait::WaitFor([&] { return done; }));
         }},
        {"notice held for its doctor, about a patient",
         [](const QString& t) {
             platform::DoctorSignedOut();
             platform::TellDoctor(QStringLiteral("7@login"), platform::NoticeKind::Message, t, t);
             platform::DoctorSignedIn(QStringLiteral("7@login"));
         },
         false, true},
    };
}

// Texts from outside that Qt would take for HTML: each alert shows the characters as
// they came, whichever road brought it (a page's alert, a service's refusal, a notice
// naming a patient held for the doctor's sign-in). Laid out as HTML, the picture would be
// fetched and decoded by Qt itself, the name would lose its tags.
TEST_F(AlertsTest, EveryAlertShowsItsTextAsTyped)
{
    const QString texts[] = {
        QStringLiteral("<b>张三</b> 的方案已提交"),
        QStringLiteral("<img src=\"data:image/png;base64,iVBORw0KGgo=\"> 账号已停用"),
        QStringLiteral("<img src=\"no-such-picture.png\">"),
        QStringLiteral("a<b & c>d\n<i>second line</i>"),
        QStringLiteral("<table><tr><td>王&amp;五</td></tr></table>"),
    };
    struct Shown {
        Qt::TextFormat format = Qt::AutoText, labelFormat = Qt::AutoText, informativeFormat = Qt::AutoText;
        QString label, informative;
    };
    std::vector<Shown> shown;
    platform::SetAlertResponder([&](QMessageBox& box) {
        Shown s;
        s.format = box.textFormat();
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            s.labelFormat = label->textFormat();
            s.label = label->text();
        }
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            s.informativeFormat = label->textFormat();
            s.informative = label->text();
        }
        shown.push_back(s);
        return 0;
    });
    for (const Road& road : Roads()) {
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(road.name) + ": " + text.toStdString());
            shown.clear();
            road.show(text);
            ASSERT_EQ(shown.size(), 1u);
            const QString expected = road.about ? text + QStringLiteral("：") + text : text;
            EXPECT_EQ(shown[0].format, Qt::PlainText);
            EXPECT_EQ(shown[0].labelFormat, Qt::PlainText);
            EXPECT_EQ(shown[0].label.toStdString(), expected.toStdString());
            if (road.informative) {
                EXPECT_EQ(shown[0].informativeFormat, Qt::PlainText);
                EXPECT_EQ(shown[0].informative.toStdString(), text.toStdString());
            }
        }
    }
}

std::string Rect(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

// Texts longer than a box can show, on every road: a page's alert of 5000 line breaks (a
// box 32767 pixels high, its button far below the screen) and a service's 1 MB line, of
// letters or of CJK (laid out at length, minutes). Each box opens within the bound, on the
// screen with its buttons, and shows the start of the text, cut with "…".
TEST_F(AlertsTest, EveryBoxFitsTheScreenWithItsButtons)
{
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"5000 lines", QStringLiteral("第一行") + QString(5000, QLatin1Char('\n')) + QStringLiteral("末行")},
        {"a line of 1,000,000 letters", QString(1'000'000, QLatin1Char('C'))},
        {"a line of 1,000,000 CJK", QString(1'000'000, QChar(0x738B))},
    };
    struct Placed {
        QRect box;
        std::vector<QRect> buttons;
        QString label, informative;
    };
    std::vector<Placed> placed;
    QString shotName;
    platform::SetAlertResponder([&](QMessageBox& box) {
        Placed p;
        p.box = box.frameGeometry();
        for (QAbstractButton* button : box.buttons())
            p.buttons.emplace_back(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            p.label = label->text();
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            p.informative = label->text();
        if (!shotName.isEmpty()) {
            EXPECT_GT(screens::InkPixels(screens::Save(box, shotName)), 200);
        }
        placed.push_back(p);
        return 0;
    });
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Road& road : Roads()) {
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(road.name) + ": " + name);
            placed.clear();
            shotName = road.name == std::string("message") ? QStringLiteral("alert-") + QString::fromLatin1(name) : QString();
            {
                const qtwait::HangBound bound(std::string("opening the box of the ") + road.name + " with " + name);
                road.show(text);
            }
            ASSERT_EQ(placed.size(), 1u);
            const Placed& p = placed[0];
            EXPECT_TRUE(screen.contains(p.box)) << "the box at " << Rect(p.box) << " on " << Rect(screen);
            EXPECT_FALSE(p.buttons.empty());
            for (const QRect& button : p.buttons)
                EXPECT_TRUE(screen.contains(button)) << "a button at " << Rect(button) << " on " << Rect(screen);
            EXPECT_TRUE(p.label.startsWith(text.left(3)) && p.label.endsWith(QChar(0x2026))) << p.label.size();
            if (road.informative) {
                EXPECT_TRUE(p.informative.startsWith(text.left(3)) && p.informative.endsWith(QChar(0x2026)));
            }
        }
    }
}

// What a widget shows of a text from outside: the text itself unless it is longer than a
// pane shows or holds a run without a break opportunity that Qt would lay out at length.
TEST(ShownText, CutsLongTextsAndBreaksLongRunsOnly)
{
    const QChar zwsp(0x200B), ellipsis(0x2026);
    const QString accented = QStringLiteral("e\u0301"); // one character of two code units
    const QString emoji = QStringLiteral("\U0001F600");
    const struct {
        const char* name;
        QString text, shown;
    } rows[] = {
        {"a name", QStringLiteral("<b>张三</b> 口腔医院"), QStringLiteral("<b>张三</b> 口腔医院")},
        {"a run of 50", QString(50, QLatin1Char('C')), QString(50, QLatin1Char('C'))},
        {"a run of 120", QString(120, QLatin1Char('C')),
         QString(50, QLatin1Char('C')) + zwsp + QString(50, QLatin1Char('C')) + zwsp + QString(20, QLatin1Char('C'))},
        {"lines of 50 each", QString(50, QLatin1Char('7')) + QLatin1Char('\n') + QString(50, QLatin1Char('7')),
         QString(50, QLatin1Char('7')) + QLatin1Char('\n') + QString(50, QLatin1Char('7'))},
        {"a run of accented letters", accented.repeated(51), accented.repeated(50) + zwsp + accented},
        {"CJK breaks anywhere", QString(200, QChar(0x738B)), QString(200, QChar(0x738B))},
        {"words, cut", QStringLiteral("word ").repeated(1000), QStringLiteral("word ").repeated(800) + ellipsis},
        {"never inside a character", QString(3999, QLatin1Char(' ')) + emoji.repeated(2),
         QString(3999, QLatin1Char(' ')) + ellipsis},
        {"empty", QString(), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::ShownText(row.text).toStdU32String(), row.shown.toStdU32String());
    }
    // A 16 MiB reply's text: the start of it, each run broken.
    const QString shown = platform::ShownText(QString(8 << 20, QLatin1Char('C')));
    EXPECT_TRUE(shown.endsWith(ellipsis));
    QString without = shown;
    without.remove(zwsp);
    EXPECT_EQ(without, QString(platform::kShownTextChars, QLatin1Char('C')) + ellipsis);
    for (const QString& run : shown.split(zwsp))
        EXPECT_LE(run.size(), platform::kShownRunChars + 1);
}

// A tooltip has no plain format: what it is given shows the text's own characters.
TEST_F(AlertsTest, PlainToolTipsShowTheirCharacters)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    for (const QString& text : {QStringLiteral("doctor"), QStringLiteral("<b>演示</b>口腔医院"),
                               QStringLiteral("a < b && c > d"), QStringLiteral("<img src=\"no-such-picture.png\">"),
                               QStringLiteral("&lt;not an entity&gt;"), QStringLiteral("<i>两行</i>\n  第二行")}) {
        SCOPED_TRACE(text.toStdString());
        const QString tip = platform::PlainToolTip(text);
        QToolTip::showText(window.mapToGlobal(QPoint(10, 10)), tip, &window);
        ASSERT_TRUE(qtwait::WaitFor([] { return QToolTip::isVisible(); }));
        EXPECT_EQ(QToolTip::text(), tip);
        // What the tooltip's label shows: the document Qt lays out when it takes the text
        // for HTML, the text itself otherwise.
        QString seen = tip;
        if (Qt::mightBeRichText(tip)) {
            QTextDocument document;
            document.setHtml(tip);
            seen = document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
        }
        EXPECT_EQ(seen.toStdString(), text.toStdString());
        QToolTip::hideText();
    }
}

TEST_F(AlertsTest, ModalRunsEndWithTheirCode)
{
    QWidget window;
    QTimer::singleShot(0, [&window] { platform::StopModal(&window, platform::kModalResponseContinue); });
    EXPECT_EQ(platform::RunModal(&window), -1002);

    // A window that goes away ends its run instead of leaving it hanging.
    auto* doomed = new QWidget;
    QTimer::singleShot(0, [doomed] { delete doomed; });
    EXPECT_EQ(platform::RunModal(doomed), platform::kModalResponseAbort);

    platform::StopModal(&window, 7); // no run: nothing happens
}

// Two nested runs, A below and B above (a picture editor over the approval window, a
// plan chooser over the account window). While B runs, a row asks for an end; B then
// ends itself with 2. B must run on until then, and A end with 1, once B has returned.
TEST_F(AlertsTest, AWindowEndsItsOwnRunOnly)
{
    struct Row {
        const char* name;
        std::function<void(QWidget& a, QWidget& over)> act; // while B runs
        bool aEnded;                                          // by the act
    };
    const Row rows[] = {
        {"nothing: B ends itself first", [](QWidget&, QWidget&) {}, false},
        {"A ends while B runs", [](QWidget& a, QWidget&) { platform::StopModal(&a, 1); }, true},
        {"A ends twice: the first code stands",
         [](QWidget& a, QWidget&) {
             platform::StopModal(&a, 1);
             platform::StopModal(&a, 3);
         },
         true},
        {"a window whose run is over", [](QWidget&, QWidget& over) { platform::StopModal(&over, 4); }, false},
        {"a window that never ran",
         [](QWidget&, QWidget&) {
             QWidget stranger;
             platform::StopModal(&stranger, 4);
         },
         false},
        {"no window", [](QWidget&, QWidget&) { platform::StopModal(nullptr, 4); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget a, b, over;
        QTimer::singleShot(0, [&over] { platform::StopModal(&over, 0); });
        ASSERT_EQ(platform::RunModal(&over), 0);

        // Only a bound for the failure: a run left without its end.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            platform::StopModal(&b, -7);
            platform::StopModal(&a, -7);
        });
        watchdog.start(qtwait::kHangMs);

        bool bReturned = false, bRanOn = false, bShown = false;
        int bCode = 0;
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, &b, [&] {
                row.act(a, over);
                // Queued behind the act: it runs inside B's run only if that run went on.
                QTimer::singleShot(0, &b, [&] {
                    bRanOn = !bReturned;
                    bShown = b.isVisible();
                    platform::StopModal(&b, 2);
                });
            });
            bCode = platform::RunModal(&b);
            bReturned = true;
            if (!row.aEnded)
                platform::StopModal(&a, 1);
        });
        EXPECT_EQ(platform::RunModal(&a), 1);
        EXPECT_TRUE(bRanOn);
        EXPECT_TRUE(bShown);
        EXPECT_EQ(bCode, 2);
        EXPECT_TRUE(watchdog.isActive()) << "a run was left without its end";
    }
}

// A window counting the presses that reach it.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// However a modal run ends and whatever its caller then does with the window, the
// other windows take input again (pressed through the window system, where a modal
// window's block applies).
TEST_F(AlertsTest, EveryWindowTakesInputAfterAModalRun)
{
    PressCounter other;
    other.resize(200, 120);
    other.show();
    ASSERT_TRUE(qtwait::WaitExposed(other));
    enum class End { StopThenClose, StopThenDelete, StopThenHide, ClosedThenStopped, Destroyed };
    for (const End end : {End::StopThenClose, End::StopThenDelete, End::StopThenHide, End::ClosedThenStopped,
                          End::Destroyed}) {
        SCOPED_TRACE(int(end));
        auto* window = new QWidget;
        window->resize(160, 90);
        QPointer<QWidget> guard(window);
        QTimer::singleShot(0, [window, end] {
            if (end == End::ClosedThenStopped) {
                window->close(); // as the window manager closes it
                platform::StopModal(window, 1);
            } else if (end == End::Destroyed) {
                delete window;
            } else {
                platform::StopModal(window, 0);
            }
        });
        (void)platform::RunModal(window);
        if (end == End::StopThenClose || end == End::ClosedThenStopped)
            window->close();
        else if (end == End::StopThenHide)
            window->hide();
        if (end != End::Destroyed)
            delete guard.data();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        const int before = other.presses;
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        EXPECT_EQ(other.presses, before + 1) << "the press reached the other window";
    }
}

} // namespace
