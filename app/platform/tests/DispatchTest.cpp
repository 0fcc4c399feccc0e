// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Dispatch.h"
#include "testing/QtChild.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs the GUI thread's events until the flag is set (a guard of minutes against a hang).
bool PumpUntil(const std::atomic<bool>& flag)
{
    QElapsedTimer t;
    t.start();
    while (!flag && t.elapsed() < qtwait::kHangMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return flag;
}

TEST(Dispatch, SerialQueueRunsInOrderOnOneThread)
{
    std::vector<int> order;
    std::set<std::thread::id> threads;
    {
        platform::SerialQueue queue("rivela.test.serial");
        for (int i = 0; i < 200; ++i)
            queue.Async([&, i] {
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            });
        int seen = -1;
        queue.Sync([&] { seen = static_cast<int>(order.size()); });
        EXPECT_EQ(seen, 200); // Sync runs after everything queued before it
        queue.Async([&] { order.push_back(200); });
    } // the destructor drains the queue
    ASSERT_EQ(order.size(), 201u);
    for (int i = 0; i <= 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(Dispatch, SyncOnGuiRunsAtOnceOnTheGuiThreadAndWaitsFromAWorker)
{
    ASSERT_TRUE(platform::IsGuiThread());
    bool ran = false;
    EXPECT_TRUE(platform::SyncOnGui([&] { ran = true; }));
    EXPECT_TRUE(ran); // no event loop turn needed

    std::atomic<bool> done{false};
    std::atomic<bool> onGui{false};
    std::atomic<int> valueAfterHop{0};
    int guiValue = 0;
    platform::AsyncGlobal([&] {
        EXPECT_FALSE(platform::IsGuiThread());
        EXPECT_TRUE(platform::SyncOnGui([&] {
            onGui = platform::IsGuiThread();
            guiValue = 42;
        }));
        valueAfterHop = guiValue; // visible once SyncOnGui has returned
        done = true;
    });
    ASSERT_TRUE(PumpUntil(done));
    EXPECT_TRUE(onGui);
    EXPECT_EQ(valueAfterHop, 42);

    std::atomic<bool> asyncRan{false};
    platform::AsyncGlobal([&] { platform::AsyncOnGui([&] { asyncRan = platform::IsGuiThread(); }); });
    EXPECT_TRUE(PumpUntil(asyncRan));
}

// Tasks that wait (for a hung transfer, say) in numbers beyond the cores do not hold back
// the next task, as with the platform queue the global queue stands for; a quick task
// runs at once beside them, and the waiting ones end once released.
TEST(Dispatch, GlobalQueueRunsANewTaskWhileMoreTasksThanCoresWait)
{
    const int blocked = std::max(QThread::idealThreadCount(), 1) * 2 + 2;
    ASSERT_LT(blocked, platform::kGlobalQueueThreads);
    platform::Semaphore gate(0);
    std::atomic<int> waiting{0};
    std::atomic<int> released{0};
    for (int i = 0; i < blocked; ++i)
        platform::AsyncGlobal([&] {
            ++waiting;
            EXPECT_TRUE(gate.Wait(20s));
            ++released;
        });
    QElapsedTimer t;
    t.start();
    while (waiting < blocked && t.elapsed() < qtwait::kHangMs)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(waiting, blocked); // every one of them is waiting at once

    std::atomic<bool> ran{false};
    platform::AsyncGlobal([&] { ran = true; });
    EXPECT_TRUE(PumpUntil(ran));
    EXPECT_EQ(released, 0); // it ran beside them, not after them

    for (int i = 0; i < blocked; ++i)
        gate.Signal();
    EXPECT_TRUE(platform::WaitForGlobal(10s));
    EXPECT_EQ(released, blocked);
    EXPECT_TRUE(platform::WaitForGlobal(0ms)); // nothing queued
}

// The control: with nothing waiting, tasks run off the GUI thread, and WaitForGlobal
// reports a task that has not ended yet.
TEST(Dispatch, GlobalQueueRunsTasksOffTheGuiThread)
{
    platform::Semaphore gate(0);
    std::atomic<int> done{0};
    std::atomic<bool> offGui{true};
    for (int i = 0; i < 8; ++i)
        platform::AsyncGlobal([&] {
            if (platform::IsGuiThread())
                offGui = false;
            ++done;
        });
    platform::AsyncGlobal([&] { EXPECT_TRUE(gate.Wait(10s)); });
    EXPECT_FALSE(platform::WaitForGlobal(30ms)); // held at the gate
    gate.Signal();
    EXPECT_TRUE(platform::WaitForGlobal(10s));
    EXPECT_EQ(done, 8);
    EXPECT_TRUE(offGui);
}

// The plain wait, and the wait for a GUI answer while the GUI thread's loop runs.
TEST(Dispatch, SemaphoreTimesOutAndCounts)
{
    using WaitFor = bool (platform::Semaphore::*)(platform::Timeout);
    for (const WaitFor wait : {&platform::Semaphore::Wait, &platform::Semaphore::WaitForGuiAnswer}) {
        platform::Semaphore semaphore(0);
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE((semaphore.*wait)(40ms));
        EXPECT_GE(t.elapsed(), 35);

        semaphore.Signal();
        semaphore.Signal();
        EXPECT_TRUE((semaphore.*wait)(0ms));
        EXPECT_TRUE((semaphore.*wait)(std::nullopt));
        EXPECT_FALSE((semaphore.*wait)(0ms));

        // A signal from another thread wakes a waiter without a time-out.
        std::thread signaller([&] {
            std::this_thread::sleep_for(10ms);
            semaphore.Signal();
        });
        EXPECT_TRUE((semaphore.*wait)(std::nullopt));
        signaller.join();
    }

    // The answer that hops to the GUI thread reaches a worker's wait.
    platform::Semaphore answer(0);
    std::atomic<bool> came{false};
    platform::AsyncGlobal([&] {
        platform::AsyncOnGui([&] { answer.Signal(); });
        came = answer.WaitForGuiAnswer(5s);
    });
    EXPECT_TRUE(PumpUntil(came));
    EXPECT_TRUE(platform::WaitForGlobal()); // the task refers to this frame's locals
}

TEST(Dispatch, GroupWaitsForEveryTaskOfAConcurrentQueue)
{
    platform::ConcurrentQueue queue(4);
    platform::DispatchGroup group;
    std::atomic<int> finished{0};
    platform::Semaphore gate(0);
    for (int i = 0; i < 8; ++i)
        queue.Async(
            [&] {
                EXPECT_TRUE(gate.Wait(5s));
                ++finished;
            },
            &group);
    EXPECT_FALSE(group.Wait(30ms)); // held at the gate
    for (int i = 0; i < 8; ++i)
        gate.Signal();
    EXPECT_TRUE(group.Wait(5s));
    EXPECT_EQ(finished, 8);
    EXPECT_TRUE(group.Wait(0ms)); // nothing in flight
}

TEST(Dispatch, DelayedCallIsDroppedWithItsReceiver)
{
    std::atomic<bool> kept{false};
    bool dropped = false;
    QObject alive;
    auto* gone = new QObject;
    platform::CallLater(gone, 10ms, [&] { dropped = true; });
    platform::CallLater(&alive, 20ms, [&] { kept = true; });
    delete gone;
    ASSERT_TRUE(PumpUntil(kept));
    EXPECT_FALSE(dropped);
}

// Quitting ends the event loop for good, so each row runs in a child process: the
// application quits while a task is about to hop to the GUI thread (or waits in the hop),
// then the program returns from main as rivela's does. The process must end by itself.
// The control hops while the loop still runs.
TEST(Dispatch, QuittingWhileATaskHopsToTheGuiThreadEndsTheProcess)
{
    const QByteArray row = qgetenv("RIVELA_QUIT_HOP_ROW");
    if (!row.isEmpty()) {
        std::atomic<bool> waiting{false};
        const auto hop = [](const char* when) {
            const bool ran = platform::SyncOnGui([] {});
            std::printf("hop %s: %s\n", when, ran ? "ran" : "dropped");
            std::fflush(stdout);
        };
        if (row == "after-the-loop") {
            platform::AsyncGlobal([hop] {
                std::this_thread::sleep_for(800ms);
                hop("after-the-loop");
            });
            QTimer::singleShot(50, [] { QCoreApplication::quit(); });
        } else if (row == "queued-as-the-loop-ends") {
            // The GUI thread is busy when the hop is queued, and quits before it turns.
            QTimer::singleShot(50, [&] {
                platform::AsyncGlobal([hop, &waiting] {
                    waiting = true; // the test's frame outlives this line, not the hop
                    hop("queued-as-the-loop-ends");
                });
                while (!waiting)
                    std::this_thread::sleep_for(1ms);
                std::this_thread::sleep_for(50ms);
                QCoreApplication::quit();
            });
        } else if (row == "answer-lost-in-the-quit" || row == "answer-hops-back") {
            // A task waits, without a time-out, for an answer that hops to the GUI thread
            // and back: given while the loop runs, or never, the quit coming first.
            const bool answers = row == "answer-hops-back";
            platform::AsyncGlobal([answers] {
                auto answer = std::make_shared<platform::Semaphore>();
                if (answers)
                    platform::AsyncOnGui([answer] { answer->Signal(); });
                const bool came = answer->WaitForGuiAnswer();
                std::printf("answer %s\n", came ? "came" : "lost");
                std::fflush(stdout);
            });
            QTimer::singleShot(300, [] { QCoreApplication::quit(); });
        } else {
            platform::AsyncGlobal([hop] { hop("while-the-loop-runs"); });
            QTimer::singleShot(500, [] { QCoreApplication::quit(); });
        }
        QApplication::exec();
        return; // the rest happens as the application object goes
    }
    struct Row {
        const char* name;
        const char* printed; // what the hop said, when it must say one thing
    } rows[] = {{"after-the-loop", "hop after-the-loop: dropped"},
                {"queued-as-the-loop-ends", nullptr},
                {"while-the-loop-runs", "hop while-the-loop-runs: ran"},
                {"answer-lost-in-the-quit", "answer lost"},
                {"answer-hops-back", "answer came"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qtchild::Outcome child =
            qtchild::RunSelf("Dispatch.QuittingWhileATaskHopsToTheGuiThreadEndsTheProcess", "RIVELA_QUIT_HOP_ROW", r.name);
        ASSERT_TRUE(child.ended) << "still running after " << child.elapsedMs << " ms:\n" << child.output.constData();
        EXPECT_TRUE(child.clean) << child.output.constData();
        // Every task ended with the loop: the application's end did not have to wait one out.
        EXPECT_FALSE(child.output.contains("tasks still running as the application ends")) << child.output.constData();
        if (r.printed)
            EXPECT_TRUE(child.output.contains(r.printed)) << child.output.constData();
        else
            EXPECT_TRUE(child.output.contains("hop queued-as-the-loop-ends: ")) << child.output.constData();
    }
}

} // namespace
