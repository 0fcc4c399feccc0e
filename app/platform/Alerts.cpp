// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Alerts.h"

#include "app/platform/PlainText.h"
#include "app/platform/WindowCentre.h"
#include "app/platform/Unattended.h"

#include <QEventLoop>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {
namespace {

AlertResponder g_responder;

struct ModalRun {
    QWidget* window;
    QEventLoop* loop;
    int code;
    bool ended; // stopped, or its window gone: it only waits for the runs above it
};
std::vector<ModalRun*> g_modalRuns;

QMessageBox::Icon IconOf(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Informational:
        return QMessageBox::Information;
    case AlertStyle::Critical:
        return QMessageBox::Critical;
    case AlertStyle::Warning:
        break;
    }
    return QMessageBox::Warning;
}

// The text cut with "…" after as many lines as fit in the height, laid out at the width.
QString FitLines(const QString& text, const QFont& font, qreal width, qreal height)
{
    const int room = std::max(1, int(height / QFontMetricsF(font).lineSpacing()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QString kept;
    int lines = 0;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            kept += QLatin1Char('\n');
        QTextLayout layout(paragraphs[i], font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (++lines > room) {
                const int start = line.textStart();
                layout.endLayout();
                return kept + paragraphs[i].left(start) + QChar(0x2026);
            }
        }
        layout.endLayout();
        kept += paragraphs[i];
    }
    return kept;
}

// A box's texts as it shows them: bounded as every text from outside, and no more lines
// than leave the box, its buttons with it, on the smallest screen it may open on. The box
// sizes itself to its text (up to 32767 pixels high) and wraps at no less than half the
// screen's width, 500 pixels at most; the estimate takes it narrower, with room for the
// icon, so it counts at least the lines the box will lay out.
std::pair<QString, QString> FitToScreen(const QString& message, const QString& informativeText, const QFont& font)
{
    QSize screen(640, 480);
    const auto screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QSize available = screens[i]->availableGeometry().size();
        screen = i == 0 ? available : screen.boundedTo(available);
    }
    const qreal width = std::max(100, std::min(screen.width() / 2, 500) - 150);
    // Half the screen for the texts: the rest holds the buttons, margins and the frame.
    const qreal height = informativeText.isEmpty() ? screen.height() / 2.0 : screen.height() / 4.0;
    return {FitLines(ShownText(message), font, width, height),
            informativeText.isEmpty() ? QString() : FitLines(ShownText(informativeText), font, width, height)};
}

// Builds the box with its buttons in order; the first is the default, the last the
// one Escape presses.
std::vector<QPushButton*> Fill(QMessageBox& box, const QString& message, const QStringList& buttons,
                               AlertStyle style, const QString& informativeText)
{
    box.setIcon(IconOf(style));
    const auto [shown, informative] = FitToScreen(message, informativeText, box.font());
    box.setText(shown);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    // Alerts carry services' and pages' texts: shown as typed, never laid out as HTML. The
    // box passes its format to its main label only: the informative one is set here too.
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> made;
    for (int i = 0; i < buttons.size(); ++i)
        made.push_back(box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!made.empty()) {
        box.setDefaultButton(made.front());
        box.setEscapeButton(made.back());
    }
    return made;
}

int IndexOf(const QMessageBox& box, const std::vector<QPushButton*>& buttons)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    return -1;
}

// Once the box is up, lets the responder press a button. An alert it does not answer (no
// responder, or a negative index: not an alert it expected) waits for the person; with
// nobody at the screen it is closed as Escape closes it, by its last button, and reported.
void ScheduleResponder(QMessageBox& box, const std::vector<QPushButton*>& buttons)
{
    QTimer::singleShot(0, &box, [&box, buttons] {
        const int choice = g_responder ? g_responder(box) : -1;
        if (choice >= 0 && choice < static_cast<int>(buttons.size())) {
            buttons[choice]->click();
            return;
        }
        if (!box.isVisible() || !NobodyAnswers(Waiting::Alert, box.text()))
            return;
        if (!buttons.empty())
            buttons.back()->click();
        else
            box.reject();
    });
}

} // namespace

int RunAlert(const QString& message, const QStringList& buttons, AlertStyle style, const QString& informativeText)
{
    QMessageBox box;
    const auto made = Fill(box, message, buttons, style, informativeText);
    ScheduleResponder(box, made);
    box.exec();
    return IndexOf(box, made);
}

void ShowMessage(const QString& message)
{
    RunAlert(message, {QStringLiteral("确定")});
}

void ShowError(const QString& message)
{
    RunAlert(message, {QStringLiteral("确定")}, AlertStyle::Critical);
}

bool AskQuestion(const QString& question)
{
    return RunAlert(question, {QStringLiteral("确定"), QStringLiteral("取消")}) == 0;
}

void ShowSheet(QWidget* window, const QString& message, const QStringList& buttons, std::function<void(int)> completion)
{
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    const auto made = Fill(*box, message, buttons, AlertStyle::Warning, {});
    QObject::connect(box, &QMessageBox::finished, box, [box, made, completion = std::move(completion)](int) {
        if (completion)
            completion(IndexOf(*box, made));
    });
    ScheduleResponder(*box, made);
    box->open();
}

void SetAlertResponder(AlertResponder responder)
{
    g_responder = std::move(responder);
}

int RunModal(QWidget* window)
{
    QEventLoop loop;
    ModalRun run{window, &loop, kModalResponseAbort, false};
    g_modalRuns.push_back(&run);
    QPointer<QWidget> guard(window);
    QMetaObject::Connection gone;
    if (window) {
        gone = QObject::connect(window, &QObject::destroyed, &loop, [&run] {
            run.code = kModalResponseAbort;
            run.ended = true; // another window may come to live at its address
            run.loop->quit();
        });
        window->setWindowModality(Qt::ApplicationModal);
        // On the screen it opens on, and again once its frame is known.
        KeepOnScreen(window);
        window->show();
        KeepOnScreen(window);
    }
    // Ended while being shown: a loop told to quit before it runs would run on.
    if (!run.ended)
        loop.exec();
    QObject::disconnect(gone);
    g_modalRuns.erase(std::find(g_modalRuns.begin(), g_modalRuns.end(), &run));
    if (guard) {
        // Hidden while still modal: only then does the toolkit lift the block on the other
        // windows. Made non-modal while shown, the window stays on its list of modal
        // windows, and they stay blocked after the caller closes or deletes it.
        guard->hide();
        guard->setWindowModality(Qt::NonModal);
    }
    return run.code;
}

void StopModal(QWidget* window, int code)
{
    // Quitting an outer loop leaves the inner ones running: the window above keeps its
    // run, and this one returns when that one has.
    for (auto it = g_modalRuns.rbegin(); it != g_modalRuns.rend(); ++it) {
        ModalRun* run = *it;
        if (run->window != window || run->ended)
            continue;
        run->code = code;
        run->ended = true;
        run->loop->quit();
        return;
    }
}

} // namespace platform
