// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SecretStore.h"

#include <QCoreApplication>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// A locked keyring may ask the user to unlock it; a doctor at the login window
// answers within this, a missing or hung service is given up.
constexpr auto kWait = std::chrono::seconds(10);
// A service that let a call wait that long is left alone for this long, by every
// caller of the process: each call would otherwise hold its thread as long again.
constexpr auto kSilence = std::chrono::minutes(5);

enum class Kind { Read, Write, Delete };

struct Outcome {
    SecretAnswer answer = SecretAnswer::Unavailable;
    QString text;
};

std::mutex g_mutex;
QThread* g_thread = nullptr;
QObject* g_anchor = nullptr;

// When the store last let a call wait in vain, and the timing tests may change.
struct Silence {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> since;
    std::chrono::milliseconds wait = kWait;
    std::function<std::chrono::steady_clock::time_point()> clock;
    int asked = 0; // calls that asked the store since the timing was last set

    std::chrono::steady_clock::time_point Now() const { return clock ? clock() : std::chrono::steady_clock::now(); }
};

Silence& TheSilence()
{
    static Silence silence;
    return silence;
}

// True while a silence is remembered: the caller gives up without asking.
bool StillSilent()
{
    Silence& s = TheSilence();
    std::lock_guard lock(s.mutex);
    if (s.since && s.Now() - *s.since < kSilence)
        return true;
    s.since.reset();
    return false;
}

std::chrono::milliseconds Wait()
{
    Silence& s = TheSilence();
    std::lock_guard lock(s.mutex);
    return s.wait;
}

void NoteSilence()
{
    Silence& s = TheSilence();
    std::lock_guard lock(s.mutex);
    s.since = s.Now();
}

// An answer, however late (a keyring unlocked after a long prompt), ends a silence.
void ForgetSilence()
{
    Silence& s = TheSilence();
    std::lock_guard lock(s.mutex);
    s.since.reset();
}

void StopStoreThread()
{
    std::lock_guard lock(g_mutex);
    if (!g_thread)
        return;
    g_anchor->deleteLater();
    g_thread->quit();
    g_thread->wait();
    delete g_thread;
    g_thread = nullptr;
    g_anchor = nullptr;
}

// One thread for every job: the store's client keeps its connection on the thread that
// opened it, so jobs on threads that have gone would wait for replies nobody reads.
QObject* StoreAnchor()
{
    std::lock_guard lock(g_mutex);
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("secret store"));
        g_anchor = new QObject;
        g_anchor->moveToThread(g_thread);
        g_thread->start();
        qAddPostRoutine(StopStoreThread);
    }
    return g_anchor;
}

SecretAnswer Run(Kind kind, const QString& service, const QString& key, const QString& in, QString* out)
{
    if (service.isEmpty() || key.isEmpty() || !QCoreApplication::instance() || StillSilent())
        return SecretAnswer::Unavailable;
    {
        Silence& s = TheSilence();
        std::lock_guard lock(s.mutex);
        ++s.asked;
    }
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    QMetaObject::invokeMethod(StoreAnchor(), [kind, service, key, in, promise] {
        QKeychain::Job* job = nullptr;
        switch (kind) {
        case Kind::Read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
        case Kind::Write: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(in);
            job = write;
            break;
        }
        case Kind::Delete:
            job = new QKeychain::DeletePasswordJob(service);
            break;
        }
        // Never the clear-text fallback into a settings file.
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* done) {
            Outcome outcome;
            switch (done->error()) {
            case QKeychain::NoError:
                outcome.answer = SecretAnswer::Done;
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                    outcome.text = read->textData();
                break;
            case QKeychain::EntryNotFound:
                outcome.answer = SecretAnswer::NotFound;
                break;
            default:
                qWarning("the secret store did not answer: %s", qPrintable(done->errorString()));
                break;
            }
            if (outcome.answer != SecretAnswer::Unavailable)
                ForgetSilence();
            promise->set_value(outcome);
        });
        job->start(); // deletes itself once finished
    });
    if (future.wait_for(Wait()) != std::future_status::ready) {
        NoteSilence();
        // An answer may have come between the two.
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            qWarning("the secret store took too long; it is left alone for a while");
            return SecretAnswer::Unavailable;
        }
    }
    const Outcome outcome = future.get();
    if (outcome.answer != SecretAnswer::Unavailable)
        ForgetSilence();
    if (outcome.answer == SecretAnswer::Done && out)
        *out = outcome.text;
    return outcome.answer;
}

} // namespace

SecretAnswer ReadSecret(const QString& service, const QString& key, QString* value)
{
    return Run(Kind::Read, service, key, {}, value);
}

SecretAnswer WriteSecret(const QString& service, const QString& key, const QString& value)
{
    return Run(Kind::Write, service, key, value, nullptr);
}

SecretAnswer DeleteSecret(const QString& service, const QString& key)
{
    return Run(Kind::Delete, service, key, {}, nullptr);
}

bool SecretStoreSilent()
{
    return StillSilent();
}

void SetSecretStoreTimingForTesting(std::chrono::milliseconds wait,
                                    std::function<std::chrono::steady_clock::time_point()> clock)
{
    Silence& s = TheSilence();
    std::lock_guard lock(s.mutex);
    s.wait = wait > std::chrono::milliseconds::zero() ? wait : kWait;
    s.clock = std::move(clock);
    s.since.reset();
    s.asked = 0;
}

int SecretStoreAskedForTesting()
{
    Silence& s = TheSilence();
    std::lock_guard lock(s.mutex);
    return s.asked;
}

} // namespace platform
