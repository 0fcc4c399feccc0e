// SPDX-License-Identifier: GPL-3.0-or-later
// A page's tooltip as a person brings it up: the mouse rests on an element with a title in
// a web view, and Qt's tooltip shows what the page engine set. For the web tests; their
// programs link Qt WebEngine and Qt Test.
#pragma once

#include "app/platform/OutsideToolTips.h"
#include "testing/HangReport.h"
#include "testing/HeapMark.h"
#include "testing/QtPictures.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWebEngineView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace pagetooltip {

// The box the tests give a title: fixed at the view's top left, above the page.
inline constexpr QRect kBox(20, 20, 240, 120);

// The script that gives the page that box with the title.
inline QString TitledBoxScript(const QString& title)
{
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{title}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function(){var d=document.getElementById('rivelaTitled');if(!d){d=document.createElement('div');"
                          "d.id='rivelaTitled';d.style.cssText='position:fixed;left:%1px;top:%2px;width:%3px;height:%4px;"
                          "z-index:2147483647;background:#cde';document.body.appendChild(d);}d.title=%5[0];return true;})()")
        .arg(kBox.x())
        .arg(kBox.y())
        .arg(kBox.width())
        .arg(kBox.height())
        .arg(literal);
}

// What the tooltip's text shows: a text Qt takes for HTML as the document it lays out
// (here without reading anything it names), any other as it is.
inline QString Shown(const QString& tip)
{
    class NothingRead : public QTextDocument {
    protected:
        QVariant loadResource(int, const QUrl&) override { return {}; }
    };
    if (!Qt::mightBeRichText(tip))
        return tip;
    NothingRead document;
    document.setHtml(tip);
    return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
}

// Ends the program, saying what it waited for, once the GUI thread has not turned for the
// bound while this lives: a tooltip that reads the file it names ("/dev/zero") never
// returns, and the test fails in seconds instead of at the program's bound.
class StallWatch {
public:
    StallWatch(const char* what, std::chrono::milliseconds bound) : m_what(what), m_bound(bound)
    {
        Beat();
        QObject::connect(&m_beat, &QTimer::timeout, [this] { Beat(); });
        m_beat.start(50);
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_done) {
                m_wake.wait_for(lock, std::chrono::milliseconds(200));
                if (!m_done && Now() - m_last.load() > m_bound.count()) {
                    std::fprintf(stdout, "\nthe GUI thread did not turn for %lld ms while %s\n",
                                 static_cast<long long>(m_bound.count()), m_what);
                    std::fflush(stdout);
                    // Nothing may throw out of this thread: the program ends all the same.
                    try {
                        hangreport::EndChildProcesses();
                    } catch (...) {
                    }
                    _exit(1);
                }
            }
        });
    }
    ~StallWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    static long long Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Beat() { m_last = Now(); }

    const char* m_what;
    std::chrono::milliseconds m_bound;
    QTimer m_beat;
    std::atomic<long long> m_last{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

// Rests the mouse on the box once the page engine has given the view the title, as a
// person would, until Qt's tooltip shows; leaves the box first so that the engine sets the
// title anew. The window shows tooltips without being active (Xvfb has no window manager
// to make it so).
inline ::testing::AssertionResult RestOnBox(QWebEngineView& view, const QString& title)
{
    // A tooltip may come up at any step once the title is there.
    const StallWatch watch("the mouse rested on a page's title", std::chrono::seconds(15));
    view.window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    QWidget* surface = view.focusProxy() ? view.focusProxy() : &view;
    QToolTip::hideText();
    QTest::mouseMove(surface, QPoint(view.width() - 4, view.height() - 4));
    if (!qtwait::WaitFor([&] { return view.toolTip().isEmpty() && !QToolTip::isVisible(); }))
        return ::testing::AssertionFailure() << "the last title stayed after the mouse left the box";
    const QPoint centre = kBox.center();
    QTest::mouseMove(surface, centre);
    if (!qtwait::WaitFor([&] { return view.toolTip() == title; }))
        return ::testing::AssertionFailure() << "the engine never gave the view the box's title";
    // The rest that brings the tooltip up starts again: the title may have come after it.
    QTest::mouseMove(surface, centre + QPoint(1, 1));
    if (!qtwait::WaitFor([] { return QToolTip::isVisible() && !QToolTip::text().isEmpty(); }))
        return ::testing::AssertionFailure() << "no tooltip showed";
    return ::testing::AssertionSuccess();
}

// The label Qt's tooltip shows, while it shows.
inline QWidget* ToolTipLabel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("qtooltip_label") && widget->isVisible())
            return widget;
    return nullptr;
}

// Whether the screen shows the widget as it draws itself: the X server maps and draws a
// window when it comes to it, late on a busy machine.
inline bool DrawnOnScreen(QWidget& widget)
{
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect at(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    const QImage shown = widget.screen()
                             ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    return !drawn.isNull() && shown == drawn;
}

// The page's titles, rested on one by one, show in Qt's tooltip as the characters they
// are, and nothing they name is read or decoded: tags, "/dev/zero" (read until memory ran
// out), a picture as a data: address (64 MB decoded) in a title of 100 KB and one of
// 300,000 characters and 50 lines (both cut to the tooltip's bound). The label stays on
// the screen. run answers whether the page ran the script; the first row's tooltip goes to
// screens/NAME.png, the 300,000 characters' to NAME-cut.png.
inline void ExpectPlainToolTips(QWebEngineView& view, const std::function<bool(const QString&)>& run,
                                const QString& screenName)
{
    QImage blue(4096, 4096, QImage::Format_RGB32);
    blue.fill(QColor(40, 90, 200));
    const QString png = QString::fromLatin1(qtpictures::Encoded(blue, "PNG").toBase64());
    const struct Row {
        QString title;
        bool whole;
    } rows[] = {
        {QStringLiteral("<b>张三</b> &amp; 李四 <i>复诊</i>"), true},
        {QStringLiteral("<img src=\"/dev/zero\">"), true},
        {QStringLiteral("<img src=\"data:image/png;base64,%1\"> 照片").arg(png), false},
        {QString(300000, u'C') + QStringLiteral("\n第二行").repeated(50), false},
    };
    for (const auto& [title, whole] : rows) {
        SCOPED_TRACE(title.left(60).toStdString());
        ASSERT_TRUE(run(TitledBoxScript(title)));
#ifdef RIVELA_HEAP_HOOKS
        const heapmark::HeapMark mark;
#endif
        ASSERT_TRUE(RestOnBox(view, title));
#ifdef RIVELA_HEAP_HOOKS
        EXPECT_LT(mark.MostAbove(), 24 << 20) << "the picture the title names was decoded";
#endif
        const QString shown = Shown(QToolTip::text());
        if (whole) {
            EXPECT_EQ(shown.toStdString(), title.toStdString());
        } else {
            const QStringList lines = shown.split(u'\n');
            EXPECT_LE(lines.size(), platform::kToolTipLines);
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.right(40).toStdString();
            EXPECT_TRUE(title.startsWith(lines[0].chopped(lines.size() == 1 ? 1 : 0))) << lines[0].left(40).toStdString();
        }
        QWidget* label = ToolTipLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(view.screen()->geometry().contains(label->geometry())) << label->width() << " x " << label->height();
        if (&title == &rows[0].title || &title == &rows[3].title) {
            const QString name = screenName + (&title == &rows[0].title ? QString() : QStringLiteral("-cut"));
            const QRect around =
                view.window()->frameGeometry().united(label->geometry()).intersected(view.screen()->geometry());
            EXPECT_TRUE(qtwait::WaitFor([&] { return DrawnOnScreen(*label); })) << "the label drawn on the screen";
            QDir().mkpath(QFileInfo(screens::PathOf(name)).path());
            view.screen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()).save(screens::PathOf(name));
        }
        QToolTip::hideText();
    }
}

} // namespace pagetooltip
