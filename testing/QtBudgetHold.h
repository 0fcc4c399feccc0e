// SPDX-License-Identifier: GPL-3.0-or-later
// Other decodes holding the whole decode budget, for tests of what waits behind them.
#pragma once

#include "app/platform/DecodeBudget.h"
#include "app/platform/Dispatch.h"
#include "testing/QtWait.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace qtbudget {

// Other decodes holding the whole budget, on a thread of their own, until released. Once
// a decode waits behind them it asks the window's thread for a zero-timer and notes
// whether it fired; a window that does not answer gets the budget back after the bound,
// so that the test ends.
class BudgetHold {
public:
    static constexpr std::chrono::seconds kAnswerBound{30};
    BudgetHold() : m_thread([state = m_state] { Run(*state, state); })
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return m_state->held; });
    }
    ~BudgetHold()
    {
        Release();
        m_thread.join();
    }
    void Release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->release = true;
        m_state->changed.notify_all();
    }
    bool Answered() const { return m_state->answered; } // the window's zero-timer fired meanwhile
    bool GaveUp() const { return m_state->gaveUp; }

private:
    // Shared with the zero-timer, which may fire after the hold has gone.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, release = false;
        std::atomic<bool> answered{false}, gaveUp{false};
    };
    static void Run(State& s, const std::shared_ptr<State>& shared)
    {
        const platform::DecodeReservation all(platform::DecodeBudgetBytes());
        {
            std::lock_guard lock(s.mutex);
            s.held = true;
            s.changed.notify_all();
        }
        const auto released = [&s] {
            std::lock_guard lock(s.mutex);
            return s.release;
        };
        const auto hang = std::chrono::steady_clock::now() + std::chrono::milliseconds(qtwait::kHangMs);
        while (platform::DecodesWaiting() == 0 && !released() && std::chrono::steady_clock::now() < hang)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::unique_lock lock(s.mutex);
        if (platform::DecodesWaiting() > 0 && !s.release) {
            QTimer::singleShot(0, qApp, [shared] {
                std::lock_guard lock(shared->mutex);
                shared->answered = !shared->gaveUp; // on time, not once the budget came back
                shared->changed.notify_all();
            });
            if (!s.changed.wait_for(lock, kAnswerBound, [&s] { return s.answered || s.release; })) {
                s.gaveUp = true;
                return;
            }
        }
        s.changed.wait_until(lock, hang, [&s] { return s.release; });
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::thread m_thread;
};

// Waits until no decode waits and the work queue has run what it was given (the decodes
// that waited, and what they asked of the GUI thread is queued there).
inline ::testing::AssertionResult WaitForDecodes()
{
    return qtwait::WaitFor(
        [] { return platform::DecodesWaiting() == 0 && platform::WaitForGlobal(std::chrono::milliseconds(0)); });
}

} // namespace qtbudget
