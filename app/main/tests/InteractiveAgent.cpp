// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into rivela itself (LD_PRELOAD) by the test of the README's interactive
// start: once the application object exists it does what a person at the screen
// does, through the widgets only (it links nothing of rivela, so the program runs
// exactly as built): signs in through the login window, looks at the case-list tab,
// signs out through the account menu and closes the login window, which ends rivela.
//   RIVELA_AGENT_ACCOUNT  the account signed in ("doctor" when unset)
//   RIVELA_AGENT_HOSPITAL, RIVELA_AGENT_OFFICE  the 院区 and 科室 chosen, then 确定,
//                        when the account has several to choose from
//   RIVELA_AGENT_EXPECT  "page": the case list's page loaded and drawn;
//                        "message": the tab's message saying why the page cannot start
//   RIVELA_AGENT_SHOT    the PNG written of the main window at the case-list tab
//   RIVELA_AGENT_RESULT  the file that receives "passed", or what was not reached
#include "testing/QtTyping.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kPassword = QString::fromUtf8("Pa55-\xe7\xa7\x98\xe5\xaf\x86");

QAbstractButton* ButtonWithText(QWidget* in, const QString& text)
{
    for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// The visible window with a password field and the sign-in button.
QWidget* LoginWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !ButtonWithText(w, QStringLiteral("登录")))
            continue;
        for (QLineEdit* field : w->findChildren<QLineEdit*>())
            if (field->isVisible() && field->echoMode() == QLineEdit::Password)
                return w;
    }
    return nullptr;
}

// The visible read-only field of the login window's hospital stage with the placeholder.
QLineEdit* ChoiceField(const QString& placeholder)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            for (QLineEdit* field : w->findChildren<QLineEdit*>())
                if (field->isVisible() && field->placeholderText() == placeholder)
                    return field;
    return nullptr;
}

// Chooses the entry in the list the field's drop-down button opens, one click a call:
// true once the field shows it.
bool Choose(const QString& placeholder, const QString& entry)
{
    QLineEdit* field = ChoiceField(placeholder);
    if (!field)
        return false;
    if (field->text() == entry)
        return true;
    // The list's row of the entry, when the list is open (its text may be elided).
    for (QPushButton* row : field->window()->findChildren<QPushButton*>())
        if (row->isVisible() && (row->text() == entry || row->toolTip() == entry)) {
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
            return false;
        }
    // Else the drop-down button on the field's row opens it.
    QToolButton* more = nullptr;
    for (QToolButton* button : field->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (button->isVisible() &&
            (!more || qAbs(button->geometry().center().y() - field->geometry().center().y()) <
                          qAbs(more->geometry().center().y() - field->geometry().center().y())))
            more = button;
    if (more && !more->isChecked())
        QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
    return false;
}

// The top level showing the case-list tab's view.
QWidget* CaseListView()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            if (auto* view = w->findChild<QWidget*>(QStringLiteral("caseListView")); view && view->isVisible())
                return view;
    return nullptr;
}

// The visible top levels, for a step that was not reached: a message box by its text.
QString VisibleWindows()
{
    QStringList seen;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(w))
            seen << QStringLiteral("message \"%1\"").arg(box->text());
        else
            seen << QString::fromLatin1(w->metaObject()->className());
    }
    return QStringLiteral("visible: ") + (seen.isEmpty() ? QStringLiteral("nothing") : seen.join(QStringLiteral(", ")));
}

// A step is retried every 100 ms until it answers true or its time is up.
struct Step {
    QString name;
    int timeoutMs;
    std::function<bool()> done;
};

class Agent : public QObject {
public:
    Agent() : QObject(qApp)
    {
        m_expectPage = qEnvironmentVariable("RIVELA_AGENT_EXPECT") != QStringLiteral("message");
        m_shot = qEnvironmentVariable("RIVELA_AGENT_SHOT");
        m_result = qEnvironmentVariable("RIVELA_AGENT_RESULT");
        m_account = qEnvironmentVariable("RIVELA_AGENT_ACCOUNT", QStringLiteral("doctor"));
        m_hospital = qEnvironmentVariable("RIVELA_AGENT_HOSPITAL");
        m_office = qEnvironmentVariable("RIVELA_AGENT_OFFICE");
        build();
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(100);
        m_started = QDateTime::currentMSecsSinceEpoch();
    }

private:
    void build()
    {
        m_steps.push_back({QStringLiteral("login window"), 30000, [] { return LoginWindow() != nullptr; }});
        m_steps.push_back({QStringLiteral("credentials typed and sign-in clicked"), 5000, [this] {
                               QWidget* login = LoginWindow();
                               if (!login)
                                   return false;
                               QLineEdit *account = nullptr, *password = nullptr;
                               for (QLineEdit* field : login->findChildren<QLineEdit*>())
                                   if (field->isVisible() && field->echoMode() == QLineEdit::Password)
                                       password = password ? password : field;
                                   else if (field->isVisible())
                                       account = account ? account : field;
                               QAbstractButton* signIn = ButtonWithText(login, QStringLiteral("登录"));
                               if (!account || !password || !signIn)
                                   return false;
                               qttyping::TypeInto(account, m_account);
                               qttyping::TypeInto(password, kPassword);
                               if (!signIn->isEnabled())
                                   return false;
                               QTest::mouseClick(signIn, Qt::LeftButton, {}, signIn->rect().center());
                               return true;
                           }});
        if (!m_hospital.isEmpty()) {
            m_steps.push_back({QStringLiteral("院区 chosen"), 30000,
                               [this] { return Choose(QStringLiteral("请选择院区"), m_hospital); }});
            m_steps.push_back({QStringLiteral("科室 chosen"), 10000,
                               [this] { return Choose(QStringLiteral("请选择科室"), m_office); }});
            m_steps.push_back({QStringLiteral("确定 clicked"), 5000, [] {
                                   QLineEdit* field = ChoiceField(QStringLiteral("请选择科室"));
                                   QAbstractButton* sure = field ? ButtonWithText(field->window(), QStringLiteral("确定")) : nullptr;
                                   if (!sure || !sure->isEnabled())
                                       return false;
                                   QTest::mouseClick(sure, Qt::LeftButton, {}, sure->rect().center());
                                   return true;
                               }});
        }
        m_steps.push_back({QStringLiteral("main window at the case-list tab"), 30000,
                           [] { return CaseListView() != nullptr && !LoginWindow(); }});
        if (m_expectPage)
            m_steps.push_back({QStringLiteral("the case list's page loaded and drawn"), 60000, [this] { return pageDrawn(); }});
        else
            m_steps.push_back({QStringLiteral("the message saying why the page cannot start"), 10000, [] {
                                   QWidget* view = CaseListView();
                                   QWidget* message = view ? view->findChild<QWidget*>(QStringLiteral("caseListEngineMessage")) : nullptr;
                                   auto* reason = message ? message->findChild<QLabel*>(QStringLiteral("reason")) : nullptr;
                                   auto* remedy = message ? message->findChild<QLabel*>(QStringLiteral("remedy")) : nullptr;
                                   return message && message->isVisible() && reason && !reason->text().isEmpty() &&
                                          remedy && !remedy->text().isEmpty() && !view->findChild<QWebEngineView*>();
                               }});
        m_steps.push_back({QStringLiteral("screenshot of the case-list tab"), 15000, [this] { return screenshot(); }});
        // The window still answers: the account menu's sign-out.
        m_steps.push_back({QStringLiteral("sign-out asked from the account menu"), 10000, [] {
                               QWidget* view = CaseListView();
                               QMenuBar* bar = view ? view->window()->findChild<QMenuBar*>() : nullptr;
                               if (!bar)
                                   return false;
                               for (QAction* menu : bar->actions())
                                   if (menu->menu())
                                       for (QAction* action : menu->menu()->actions())
                                           if (action->text() == QStringLiteral("切换账号")) {
                                               // Queued: the question runs modal.
                                               QTimer::singleShot(0, action, &QAction::trigger);
                                               return true;
                                           }
                               return false;
                           }});
        m_steps.push_back({QStringLiteral("sign-out confirmed"), 10000, [] {
                               for (QWidget* w : QApplication::topLevelWidgets()) {
                                   auto* box = qobject_cast<QMessageBox*>(w);
                                   if (box && box->isVisible() && box->text() == QStringLiteral("确认注销？"))
                                       if (QAbstractButton* yes = ButtonWithText(box, QStringLiteral("确定"))) {
                                           QTest::mouseClick(yes, Qt::LeftButton, {}, yes->rect().center());
                                           return true;
                                       }
                               }
                               return false;
                           }});
        m_steps.push_back({QStringLiteral("signed out at the login window"), 20000,
                           [] { return LoginWindow() != nullptr && !CaseListView(); }});
    }

    // The page's table of cases is built; half a second later Chromium has drawn it.
    bool pageDrawn()
    {
        QWidget* view = CaseListView();
        auto* web = view ? view->findChild<QWebEngineView*>() : nullptr;
        if (!web || !web->isVisible() || !web->page())
            return false;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_pageSince == 0 && !m_asking) {
            m_asking = true;
            web->page()->runJavaScript(
                QStringLiteral("document.readyState === 'complete' && !!document.getElementById('open0')"),
                [this](const QVariant& answer) {
                    m_asking = false;
                    if (answer.toBool())
                        m_pageSince = QDateTime::currentMSecsSinceEpoch();
                });
        }
        return m_pageSince != 0 && now - m_pageSince >= 500;
    }

    // The main window as the screen shows it (the page is drawn by the GPU path, so
    // from the screen, not from the widget), judged loosely: more than one colour in
    // the tab's area.
    bool screenshot()
    {
        QWidget* view = CaseListView();
        if (!view)
            return false;
        QWidget* window = view->window();
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        if (shot.isNull())
            return false;
        if (!m_shot.isEmpty() && !shot.save(m_shot))
            return fail(QStringLiteral("cannot write %1").arg(m_shot));
        const QRect area(view->mapTo(window, QPoint(0, 0)), view->size());
        QSet<QRgb> colours;
        int ink = 0;
        const QRgb ground = shot.pixel(area.topLeft() + QPoint(2, 2));
        for (int y = area.top(); y <= area.bottom() && y < shot.height(); y += 3)
            for (int x = area.left(); x <= area.right() && x < shot.width(); x += 3) {
                const QRgb p = shot.pixel(x, y);
                colours.insert(p);
                ink += qAbs(qGray(p) - qGray(ground)) > 40;
            }
        // Chromium may draw a moment after the document is complete: asked again.
        m_note = QStringLiteral("the case-list tab looks blank (%1 colours, %2 inked samples)").arg(colours.size()).arg(ink);
        return colours.size() >= 4 && ink >= 200;
    }

    bool fail(const QString& why)
    {
        m_failure = why;
        return false;
    }

    void poll()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_index >= m_steps.size()) {
            m_timer.stop();
            write(QStringLiteral("passed"));
            // The doctor closes the login window: rivela ends.
            if (QWidget* login = LoginWindow())
                login->close();
            return;
        }
        const Step& step = m_steps[m_index];
        if (step.done()) {
            m_note.clear();
            std::fprintf(stderr, "agent: %s (%lld ms)\n", qPrintable(step.name), now - m_started);
            ++m_index;
            m_started = now;
            return;
        }
        if (!m_failure.isEmpty() || now - m_started > step.timeoutMs) {
            m_timer.stop();
            QString detail = m_failure.isEmpty() ? m_note : m_failure;
            detail += (detail.isEmpty() ? QString() : QStringLiteral("; ")) + VisibleWindows();
            const QString why = QStringLiteral("not reached: %1%2")
                                    .arg(step.name, detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')');
            std::fprintf(stderr, "agent: %s\n", qPrintable(why));
            write(why);
            QCoreApplication::exit(1);
        }
    }

    void write(const QString& text) const
    {
        QFile file(m_result);
        if (!m_result.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8() + '\n');
    }

    bool m_expectPage = true;
    QString m_shot, m_result, m_failure;
    QString m_account, m_hospital, m_office;
    QString m_note; // why the current step is not reached yet
    std::vector<Step> m_steps;
    std::size_t m_index = 0;
    qint64 m_started = 0;
    qint64 m_pageSince = 0;
    bool m_asking = false;
    QTimer m_timer;
};

void StartAgent()
{
    // Only in rivela: not in the page engine's helper processes it starts.
    qunsetenv("LD_PRELOAD");
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Once the event loop runs; the agent lives as long as the application object.
    QTimer::singleShot(0, qApp, [] { new Agent; }); // owned by the application object
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartAgent)
