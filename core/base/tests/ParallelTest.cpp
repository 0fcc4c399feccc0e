// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/base/QvParallel.h"

namespace
{

// Every index once, whatever the count and threads, the kept threads' jobs one after
// another included.
TEST(ParallelTest, EveryIndexRunsOnce)
{
    const struct
    {
        std::size_t count;
        unsigned threads;
    } cases[] = {{1, 0}, {3, 0}, {1000, 0}, {1000, 1}, {1000, 2}, {5, 64}, {100000, 0}};
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases)
        {
            std::vector<std::atomic<int>> hits(c.count);
            QvParallelFor(c.count, c.threads, [&](std::size_t i) { ++hits[i]; });
            for (std::size_t i = 0; i < c.count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << "count " << c.count << " threads " << c.threads << " index " << i;
        }
    QvParallelFor(0, 0, [](std::size_t) { FAIL() << "nothing to do"; });
}

// A job inside a job, and jobs asked for from several threads at once, all finish.
TEST(ParallelTest, NestedAndConcurrentJobsFinish)
{
    std::atomic<int> inner{0};
    QvParallelFor(8, 0, [&](std::size_t) { QvParallelFor(50, 0, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 400);

    std::atomic<long> sum{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int k = 0; k < 20; ++k)
                QvParallelFor(100, 0, [&](std::size_t i) { sum += static_cast<long>(i); });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(sum.load(), 4L * 20L * 4950L);
}

TEST(ParallelTest, AFailureReachesTheCallerAndTheNextJobRuns)
{
    EXPECT_THROW(QvParallelFor(1000, 0,
                               [](std::size_t i) {
                                   if (i == 500)
                                       throw std::runtime_error("index 500");
                               }),
                 std::runtime_error);
    std::atomic<int> hits{0};
    QvParallelFor(1000, 0, [&](std::size_t) { ++hits; });
    EXPECT_EQ(hits.load(), 1000);
}

// What a thread keeps for a job is let go on that thread after its last index, failing
// or not: the threads outlive the job.
TEST(ParallelTest, FinishRunsOnceOnEveryThreadAfterItsLastIndex)
{
    for (const bool failing : {false, true})
    {
        std::mutex mutex;
        std::map<std::thread::id, int> kept, finished;
        static thread_local int t_kept = 0;
        const auto work = [&](std::size_t i) {
            ++t_kept;
            if (failing && i == 7)
                throw std::runtime_error("index 7");
        };
        const auto finish = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            kept[std::this_thread::get_id()] += t_kept;
            ++finished[std::this_thread::get_id()];
            t_kept = 0;
        };
        if (failing)
        {
            EXPECT_THROW(QvParallelFor(2000, 0, work, finish), std::runtime_error);
        }
        else
        {
            QvParallelFor(2000, 0, work, finish);
        }
        int total = 0;
        for (const auto& [thread, count] : finished)
        {
            EXPECT_EQ(count, 1);
            total += kept[thread];
        }
        EXPECT_TRUE(failing || total == 2000) << total;
        EXPECT_EQ(t_kept, 0) << "the calling thread kept its count";
    }
}

// A forked child has none of the parent's threads: its jobs must not wait for them.
TEST(ParallelTest, AForkedChildRunsItsJobs)
{
    QvParallelFor(100, 0, [](std::size_t) {});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        alarm(20);
        std::atomic<int> hits{0};
        QvParallelFor(1000, 0, [&](std::size_t) { ++hits; });
        _exit(hits.load() == 1000 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child's job hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
