// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting in tests for handlers posted to the GUI thread: its events keep flowing
// while the test waits, so replies delivered there arrive.
#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace qtwait {

// The bound of a wait for something that is sure to come. It guards against a hang and
// is no measure of speed: a sanitizer build on a machine that compilers keep busy takes
// many times its quiet time, and what must be fast is measured in a benchmark.
inline constexpr int kHangMs = 120000;

namespace detail {

// One turn: the events that have come, or a wait for the next one of at most a few
// milliseconds (a condition set by another thread posts nothing that would wake it).
// Posted events go first and by hand: waiting inside a handler of one, the loop takes the
// queue for empty until something new is posted, and an event queued behind that handler
// (a box's answer, a reply) would wait with it.
inline void Turn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(2);
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
        QThread::msleep(2);
    }
}

} // namespace detail

// Waits until done() holds. Should it never, the failure says for how long it was
// awaited; the condition's text says what.
inline ::testing::AssertionResult WaitFor(const std::function<bool()>& done, int milliseconds = kHangMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return ::testing::AssertionFailure() << "still not so after " << timer.elapsed() << " ms (a bound against a hang)";
        detail::Turn();
    }
    return ::testing::AssertionSuccess();
}

// Waits until the widget's window is exposed, so that what it paints from then on reaches
// the screen: an X server exposes a window when it comes to it, late on a busy machine.
inline ::testing::AssertionResult WaitExposed(QWidget& widget, int milliseconds = kHangMs)
{
    return WaitFor(
        [&] {
            const QWindow* window = widget.window()->windowHandle();
            return window && window->isExposed();
        },
        milliseconds);
}

// Lets handlers that were going to run have run: a window of that length, whatever comes.
inline void Settle(int milliseconds = 300)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        detail::Turn();
}

// Acts once on the first top-level window of type W that is shown and ready, whenever
// that is (inside a modal run too): a test closes a window as the doctor would, after no
// fixed delay that a busy machine outlasts.
template <typename W>
class OnceShown {
public:
    explicit OnceShown(std::function<void(W&)> act, std::function<bool(W&)> ready = {})
        : m_act(std::move(act)), m_ready(std::move(ready))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<W*>(widget);
                if (window && window->isVisible() && (!m_ready || m_ready(*window))) {
                    m_timer.stop();
                    m_act(*window);
                    return;
                }
            }
        });
        m_timer.start(50);
    }

private:
    std::function<void(W&)> m_act;
    std::function<bool(W&)> m_ready;
    QTimer m_timer;
};

} // namespace qtwait
