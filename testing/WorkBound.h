// SPDX-License-Identifier: GPL-3.0-or-later
// A bound on a piece of work that could run without end or grow without end: should it
// outlast its seconds, or the process's resident memory grow past its megabytes, the
// program says what ran and ends failed at once, rather than hang or take the machine's
// memory until the test program's own bound.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace workbound {

// Resident megabytes of this process (0 when the kernel does not say).
inline long ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

class WorkBound {
public:
    WorkBound(std::string what, double seconds, long megabytes)
        : m_watch([this, what = std::move(what), seconds, megabytes] {
              const long base = ResidentMb();
              const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
              std::unique_lock lock(m_mutex);
              while (!m_ended.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; }))
              {
                  const long grown = ResidentMb() - base;
                  const bool late = std::chrono::steady_clock::now() > end;
                  if (!late && grown <= megabytes)
                      continue;
                  if (late)
                      std::fprintf(stderr, "FAILED: still %s after %g s (a bound against a hang)\n", what.c_str(), seconds);
                  else
                      std::fprintf(stderr, "FAILED: %s took %ld MB more, over its bound of %ld MB\n", what.c_str(), grown,
                                   megabytes);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~WorkBound()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_one();
        m_watch.join();
    }
    WorkBound(const WorkBound&) = delete;
    WorkBound& operator=(const WorkBound&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watch; // last: it starts once the rest is made
};

} // namespace workbound
