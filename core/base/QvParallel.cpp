// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/QvParallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

// glibc reads the online CPUs from /sys at every call: once is enough.
unsigned HardwareThreads()
{
    static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

// One job's state, shared by the caller and the threads that help it.
struct Job
{
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;
    const std::function<void()>* finish = nullptr;
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures;

    void Run(unsigned worker)
    {
        try
        {
            for (std::size_t i = next++; i < count; i = next++)
                (*work)(i);
        }
        catch (...)
        {
            failures[worker] = std::current_exception();
        }
        if (finish == nullptr || !*finish)
            return;
        try
        {
            (*finish)();
        }
        catch (...)
        {
            if (!failures[worker])
                failures[worker] = std::current_exception();
        }
    }
};

void RethrowFirst(const Job& job)
{
    for (const std::exception_ptr& failure : job.failures)
        if (failure)
            std::rethrow_exception(failure);
}

// Threads kept for the jobs of one caller at a time. Starting a thread per job cost more
// than the job for the small ones played every step (a step's gum is refilled in about a
// millisecond). A job asked for while the threads serve another, or from inside one, starts
// its own threads as before. Never destroyed, so that leaving the process does not wait on
// threads blocked in it; a forked child, which has none of them, does not use it.
class Pool
{
public:
    static Pool& Instance()
    {
        static Pool* pool = new Pool;
        return *pool;
    }

    // False when the job is not taken: the threads are busy, too few, or not this process's.
    bool TryRun(Job& job, unsigned threads)
    {
        if (t_inPool || getpid() != m_pid || threads > m_workers + 1)
            return false;
        std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        job.failures.resize(threads);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = &job;
            m_helpers = threads - 1;
            m_running = threads - 1;
            ++m_generation;
        }
        m_wake.notify_all();
        // A job asked for inside this one starts its own threads (the busy lock is ours).
        t_inPool = true;
        job.Run(0);
        t_inPool = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_done.wait(lock, [this] { return m_running == 0; });
            m_job = nullptr;
        }
        RethrowFirst(job);
        return true;
    }

private:
    Pool() : m_pid(getpid())
    {
        const unsigned hardware = HardwareThreads();
        try
        {
            for (unsigned t = 1; t < hardware; ++t)
            {
                std::thread thread(&Pool::Serve, this, t);
                thread.detach();
                m_workers = t;
            }
        }
        catch (...)
        {
            // Fewer threads than the hardware has: the ones started serve.
        }
    }

    void Serve(unsigned worker)
    {
        t_inPool = true;
        std::uint64_t seen = 0;
        for (;;)
        {
            Job* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_generation != seen; });
                seen = m_generation;
                if (worker > m_helpers)
                    continue;
                job = m_job;
            }
            job->Run(worker);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (--m_running == 0)
                    m_done.notify_one();
            }
        }
    }

    static thread_local bool t_inPool;
    const pid_t m_pid;
    unsigned m_workers = 0;
    std::mutex m_busy;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Job* m_job = nullptr;
    std::uint64_t m_generation = 0;
    unsigned m_helpers = 0;
    unsigned m_running = 0;
};

thread_local bool Pool::t_inPool = false;

} // namespace

void QvParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work)
{
    QvParallelFor(count, threads, work, {});
}

void QvParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                   const std::function<void()>& finish)
{
    if (count == 0)
        return;
    if (threads == 0)
        threads = HardwareThreads();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    Job job;
    job.count = count;
    job.work = &work;
    job.finish = &finish;
    if (threads == 1)
    {
        job.failures.resize(1);
        job.Run(0);
        RethrowFirst(job);
        return;
    }
    if (Pool::Instance().TryRun(job, threads))
        return;

    job.failures.resize(threads);
    std::vector<std::thread> pool;
    try
    {
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(&Job::Run, &job, t);
    }
    catch (...)
    {
        // Fewer threads than asked: the ones started and this one do the work.
    }
    job.Run(0);
    for (std::thread& t : pool)
        t.join();
    RethrowFirst(job);
}
