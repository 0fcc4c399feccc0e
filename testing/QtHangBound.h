// SPDX-License-Identifier: GPL-3.0-or-later
// A bound on a step that holds the GUI thread without turning its event loop (a layout, a
// modal box's whole run): a waiting loop's bound never gets its turn there. Should the
// step outlast the bound, the program says what it waited for and ends failed, at once,
// rather than hang until ctest's bound for the whole program.
#pragma once

#include "testing/QtWait.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace qtwait {

class HangBound {
public:
    explicit HangBound(std::string what, int milliseconds = kHangMs)
        : m_watch([this, what = std::move(what), milliseconds] {
              std::unique_lock lock(m_mutex);
              if (m_ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_done; }))
                  return;
              std::fprintf(stderr, "FAILED: still %s after %d ms (a bound against a hang)\n", what.c_str(), milliseconds);
              std::fflush(stderr);
              std::_Exit(1);
          })
    {
    }
    ~HangBound()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_one();
        m_watch.join();
    }
    HangBound(const HangBound&) = delete;
    HangBound& operator=(const HangBound&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watch; // last: it starts once the rest is made
};

} // namespace qtwait
