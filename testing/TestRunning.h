// SPDX-License-Identifier: GPL-3.0-or-later
// Which test runs, for a test program that overruns its bound: ctest's kill says nothing
// of it, and the brief output names no test. Both mains of the test programs watch
// their bound with it.
#pragma once

#include "testing/HangReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

namespace testrunning {

// Never deleted: the watch may read it while the program ends.
struct Running {
    std::mutex mutex;
    std::string name;
    std::string last;
    std::chrono::steady_clock::time_point since;
    int ended = 0;

    std::string Describe()
    {
        std::lock_guard lock(mutex);
        if (name.empty())
            return "between tests, " + std::to_string(ended) + " ended" +
                   (last.empty() ? std::string() : ", the last " + last);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since).count();
        return "in " + name + " for " + std::to_string(seconds) + " s, " + std::to_string(ended) +
               " tests ended before it";
    }
};

class RunningListener : public ::testing::EmptyTestEventListener {
public:
    explicit RunningListener(Running* running) : m_running(running) {}
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard lock(m_running->mutex);
        m_running->name = std::string(info.test_suite_name()) + "." + info.name();
        m_running->since = std::chrono::steady_clock::now();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(m_running->mutex);
        m_running->last = m_running->name;
        m_running->name.clear();
        ++m_running->ended;
    }

private:
    Running* m_running;
};

inline Running* g_running = nullptr;

inline std::string WhereItRuns()
{
    return g_running->Describe();
}

// Follows the tests as they run and watches the program's bound; removeAtBound goes
// should the bound end the program.
inline void WatchTheBound(std::string removeAtBound = {})
{
    g_running = new Running;
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningListener(g_running));
    hangreport::WatchProgramBound(&WhereItRuns, std::move(removeAtBound));
}

} // namespace testrunning
