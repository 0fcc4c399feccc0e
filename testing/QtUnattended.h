// SPDX-License-Identifier: GPL-3.0-or-later
// No test waits for a person. An alert or a file panel that nothing answers is closed at
// once, as closing it would close it; a modal window or dialog that nothing ends is
// closed once it has stood for the long guard. Each is a failure of the test that was
// running, naming what it was: a test whose fault is back fails, never hangs till its
// program's bound.
#pragma once

#include "app/platform/Alerts.h"
#include "app/platform/Unattended.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace qtunattended {

namespace detail {

inline int& PanelsOnScreen()
{
    static int depth = 0;
    return depth;
}

} // namespace detail

// How long a modal window may stand with nothing ending it; only the guard's own tests
// shorten it (to seconds: a half of the guard taken out fails them at once).
inline int& ModalBoundMs()
{
    static int bound = qtwait::kHangMs;
    return bound;
}

// Ends a modal window or dialog as closing it would.
inline void CloseAsClosingWould(QWidget* modal)
{
    const QPointer<QWidget> window(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
    // A window whose close does not end its run (platform::RunModal) is ended as closed.
    if (window)
        platform::StopModal(window, platform::kModalResponseStop);
}

// While one lives, the program's real file panels are shown: the test answers them on
// the screen as a person would (and the modal bound still ends a panel it never answers).
class PanelsOnScreen {
public:
    PanelsOnScreen() { ++detail::PanelsOnScreen(); }
    ~PanelsOnScreen() { --detail::PanelsOnScreen(); }
    PanelsOnScreen(const PanelsOnScreen&) = delete;
    PanelsOnScreen& operator=(const PanelsOnScreen&) = delete;
};

// One in a test program's main, made after its application object.
class Guard {
public:
    Guard()
    {
        platform::SetUnattended([](platform::Waiting kind, const QString& what) {
            if (kind == platform::Waiting::FilePanel && detail::PanelsOnScreen() > 0)
                return false;
            const char* shown = kind == platform::Waiting::Alert ? "an alert" : "a file panel";
            ADD_FAILURE() << shown << " no test answered: \"" << what.toStdString()
                          << "\" (closed as closing it would)";
            return true;
        });
        QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] { Look(); });
        m_watch.start(100);
    }
    ~Guard() { platform::SetUnattended({}); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    void Look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != m_modal) {
            m_modal = modal;
            m_since.start();
            return;
        }
        if (!modal || m_since.elapsed() < ModalBoundMs())
            return;
        ADD_FAILURE() << "a modal window nothing ended in " << ModalBoundMs()
                      << " ms: " << modal->metaObject()->className() << " \"" << modal->windowTitle().toStdString()
                      << "\" (closed as closing it would)";
        m_modal = nullptr;
        CloseAsClosingWould(modal);
    }

    QTimer m_watch;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_since;
};

} // namespace qtunattended
