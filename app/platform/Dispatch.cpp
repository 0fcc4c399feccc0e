// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <pthread.h>

#include <cassert>
#include <future>
#include <set>

namespace platform {

bool IsGuiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Ends every WaitForGuiAnswer under way: its answer can no longer come.
void WakeGuiAnswerWaiters();

namespace {

// Not Qt's global pool: that one is as wide as the machine has cores, which is right for
// computing and wrong for waiting. Two tasks waiting for a hung transfer filled it on a
// two-core machine and every later task waited behind them.
QThreadPool& GlobalPool()
{
    // Never destroyed: its idle threads may outlive the application object.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("rivela.global"));
        p->setMaxThreadCount(kGlobalQueueThreads);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// Whether the GUI thread's loop still runs, for the hops that would wait for it. Never
// destroyed: workers may still ask while the program ends.
struct GuiLoop {
    std::mutex mutex;
    std::condition_variable hopEnded;
    QPointer<QCoreApplication> app; // the application watched; null once it is gone
    bool ended = false;             // its loop returned, or it is being destroyed
    std::set<Semaphore*> answerWaiters; // in WaitForGuiAnswer now
};

GuiLoop& Loop()
{
    static auto* loop = new GuiLoop;
    return *loop;
}

void EndGuiLoop()
{
    GuiLoop& loop = Loop();
    {
        std::lock_guard lock(loop.mutex);
        loop.ended = true;
    }
    loop.hopEnded.notify_all();
    WakeGuiAnswerWaiters();
}

void WaitAtApplicationEnd()
{
    // Hops still waiting fail now, so the tasks that make them end instead of waiting
    // for a loop that never runs again.
    EndGuiLoop();
    if (!GlobalPool().waitForDone(int(kGlobalQueueEndWait.count())))
        qWarning("rivela: work queue tasks still running as the application ends");
}

// The application whose loop takes hops, or null when there is none or its loop has
// ended. The first call for an application watches it: its loop's end, and its
// destruction, which waits for the global queue as Qt's own pool makes it wait.
// Called with Loop().mutex held.
QCoreApplication* LiveApplication()
{
    GuiLoop& loop = Loop();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (loop.app.data() != app) {
        loop.app = app;
        loop.ended = false;
        qAddPostRoutine(WaitAtApplicationEnd);
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, EndGuiLoop, Qt::DirectConnection);
    }
    return loop.ended ? nullptr : app;
}

} // namespace

void AsyncOnGui(Task task)
{
    std::lock_guard lock(Loop().mutex);
    if (QCoreApplication* app = LiveApplication())
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void RunOnGui(Task task)
{
    if (IsGuiThread())
        task();
    else
        AsyncOnGui(std::move(task));
}

bool SyncOnGui(const Task& task)
{
    if (IsGuiThread()) {
        task();
        return true;
    }
    // Not a blocking queued call: that waits for ever once the loop has ended.
    enum class Hop { Queued, Running, Done, Dropped };
    GuiLoop& loop = Loop();
    auto hop = std::make_shared<Hop>(Hop::Queued); // guarded by loop.mutex
    std::unique_lock lock(loop.mutex);
    QCoreApplication* app = LiveApplication();
    if (!app)
        return false;
    QMetaObject::invokeMethod(
        app,
        [hop, &task] {
            GuiLoop& loop = Loop();
            {
                std::lock_guard lock(loop.mutex);
                if (*hop != Hop::Queued)
                    return; // the caller gave up: task is gone with its frame
                *hop = Hop::Running;
            }
            task();
            {
                std::lock_guard lock(loop.mutex);
                *hop = Hop::Done;
            }
            loop.hopEnded.notify_all();
        },
        Qt::QueuedConnection);
    // A task already running on the GUI thread is waited for, whatever happens to the loop.
    loop.hopEnded.wait(lock, [&] { return *hop == Hop::Done || (*hop == Hop::Queued && loop.ended); });
    if (*hop == Hop::Done)
        return true;
    *hop = Hop::Dropped;
    return false;
}

void AsyncGlobal(Task task)
{
    {
        // As with Qt's own pool, the application object's end waits for the queue's
        // tasks: they may still reach it.
        std::lock_guard lock(Loop().mutex);
        (void)LiveApplication();
    }
    GlobalPool().start(std::move(task));
}

bool WaitForGlobal(Timeout timeout)
{
    return GlobalPool().waitForDone(timeout ? int(timeout->count()) : -1);
}

void CallLater(QObject* receiver, std::chrono::milliseconds delay, Task task)
{
    // A single-shot timer with a context object is cancelled with its context.
    QTimer::singleShot(delay, receiver, std::move(task));
}

Semaphore::Semaphore(int value) : m_value(value) {}

void Semaphore::Signal()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_value;
    }
    m_cv.notify_one();
}

bool Semaphore::Wait(Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return m_value > 0; };
    if (!timeout)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_for(lock, *timeout, ready))
        return false;
    --m_value;
    return true;
}

bool Semaphore::WaitForGuiAnswer(Timeout timeout)
{
    GuiLoop& loop = Loop();
    {
        std::lock_guard lock(loop.mutex);
        if (!LiveApplication()) {
            // An answer that came before the loop ended still counts.
            std::lock_guard own(m_mutex);
            if (m_value <= 0)
                return false;
            --m_value;
            return true;
        }
        loop.answerWaiters.insert(this);
        std::lock_guard own(m_mutex);
        m_answerLost = false; // from a wake that came as an earlier wait was leaving
    }
    bool taken = false;
    {
        std::unique_lock lock(m_mutex);
        const auto ready = [this] { return m_value > 0 || m_answerLost; };
        if (!timeout)
            m_cv.wait(lock, ready);
        else
            (void)m_cv.wait_for(lock, *timeout, ready);
        if (m_value > 0) {
            --m_value;
            taken = true;
        }
        m_answerLost = false;
    }
    std::lock_guard lock(loop.mutex);
    loop.answerWaiters.erase(this);
    return taken;
}

void WakeGuiAnswerWaiters()
{
    GuiLoop& loop = Loop();
    std::lock_guard lock(loop.mutex);
    for (Semaphore* waiter : loop.answerWaiters) {
        {
            std::lock_guard own(waiter->m_mutex);
            waiter->m_answerLost = true;
        }
        waiter->m_cv.notify_all();
    }
}

void DispatchGroup::Enter()
{
    std::lock_guard lock(m_mutex);
    ++m_count;
}

void DispatchGroup::Leave()
{
    {
        std::lock_guard lock(m_mutex);
        assert(m_count > 0 && "DispatchGroup::Leave without Enter");
        --m_count;
    }
    m_cv.notify_all();
}

bool DispatchGroup::Wait(Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    const auto done = [this] { return m_count == 0; };
    if (!timeout) {
        m_cv.wait(lock, done);
        return true;
    }
    return m_cv.wait_for(lock, *timeout, done);
}

SerialQueue::SerialQueue(std::string name) : m_name(std::move(name))
{
    m_thread = std::thread([this] { Run(); });
    // Thread names are cut to 15 bytes by the kernel.
    pthread_setname_np(m_thread.native_handle(), m_name.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void SerialQueue::Async(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_cv.notify_all();
}

void SerialQueue::Sync(const Task& task)
{
    assert(std::this_thread::get_id() != m_thread.get_id() && "SerialQueue::Sync from its own task deadlocks");
    std::promise<void> done;
    Async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::Run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return; // stopping with nothing left
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

ConcurrentQueue::ConcurrentQueue(int maxThreads) : m_pool(std::make_unique<QThreadPool>())
{
    if (maxThreads > 0)
        m_pool->setMaxThreadCount(maxThreads);
}

ConcurrentQueue::~ConcurrentQueue()
{
    m_pool->waitForDone();
}

void ConcurrentQueue::Async(Task task, DispatchGroup* group)
{
    if (group)
        group->Enter();
    m_pool->start([task = std::move(task), group] {
        task();
        if (group)
            group->Leave();
    });
}

} // namespace platform
