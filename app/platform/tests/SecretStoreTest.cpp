// SPDX-License-Identifier: GPL-3.0-or-later
// The secret store against a keyring of its own ("rivela_platform_secret_service") and
// against a secret service that owns the name and never answers
// ("rivela_platform_silent_secret_service"); the main run leaves both out.
#include "app/platform/SecretStore.h"
#include "testing/QtWait.h"

#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using platform::SecretAnswer;
using Clock = std::chrono::steady_clock;

const QString kService = QStringLiteral("rivela-test");

// How long a call took, and what it answered.
template <typename Call>
std::pair<SecretAnswer, Clock::duration> Timed(Call call)
{
    const auto start = Clock::now();
    const SecretAnswer answer = call();
    return {answer, Clock::now() - start};
}

// The clock of the silence, moved on by hand.
struct MovedClock {
    std::atomic<Clock::rep> ahead{0};
    std::function<Clock::time_point()> Function()
    {
        return [this] { return Clock::now() + Clock::duration(ahead.load()); };
    }
    void Advance(Clock::duration by) { ahead += by.count(); }
};

TEST(SecretStoreWithSecretService, StoresReadsAndForgets)
{
    platform::SetSecretStoreTimingForTesting({});
    const QString secret = QStringLiteral("Pa55-秘密 \"quoted\"");
    ASSERT_EQ(platform::WriteSecret(kService, QStringLiteral("amy"), secret), SecretAnswer::Done);
    QString read;
    ASSERT_EQ(platform::ReadSecret(kService, QStringLiteral("amy"), &read), SecretAnswer::Done);
    EXPECT_EQ(read, secret);
    EXPECT_EQ(platform::DeleteSecret(kService, QStringLiteral("amy")), SecretAnswer::Done);
    QString untouched = QStringLiteral("as before");
    EXPECT_EQ(platform::ReadSecret(kService, QStringLiteral("amy"), &untouched), SecretAnswer::NotFound);
    EXPECT_EQ(untouched, QStringLiteral("as before"));
    EXPECT_FALSE(platform::SecretStoreSilent());
    // No service name or key: nothing is asked.
    EXPECT_EQ(platform::WriteSecret({}, QStringLiteral("amy"), secret), SecretAnswer::Unavailable);
    EXPECT_EQ(platform::ReadSecret(kService, {}, &read), SecretAnswer::Unavailable);

    // A caller that gave up before the answer came: the late answer ends the silence.
    platform::SetSecretStoreTimingForTesting(1ms);
    if (platform::ReadSecret(kService, QStringLiteral("amy"), &read) == SecretAnswer::Unavailable) {
        bool ended = false;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(qtwait::kHangMs);
             !ended && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(50ms);
            ended = !platform::SecretStoreSilent();
        }
        EXPECT_TRUE(ended) << "the late answer never came";
    }
    platform::SetSecretStoreTimingForTesting({});
    EXPECT_EQ(platform::ReadSecret(kService, QStringLiteral("amy"), &read), SecretAnswer::NotFound);
}

// The first call waits its while; then every call of the process, on any thread, is
// answered at once until five minutes have passed, and the store is asked again. What
// tells a call that waits from one that does not is whether it asked the store (the
// store's own count), never how long it took: a busy machine blurs that.
TEST(SilentSecretService, IsAskedOnceInAWhile)
{
    constexpr auto kWait = 6000ms;
    MovedClock clock;
    platform::SetSecretStoreTimingForTesting(kWait, clock.Function());
    QString read = QStringLiteral("as before");

    const auto [first, firstTook] = Timed([&] { return platform::ReadSecret(kService, QStringLiteral("amy"), &read); });
    EXPECT_EQ(first, SecretAnswer::Unavailable);
    EXPECT_GE(firstTook, kWait - 100ms);
    EXPECT_EQ(platform::SecretStoreAskedForTesting(), 1) << "asked more than once";
    EXPECT_TRUE(platform::SecretStoreSilent());

    // The second call from a worker, the third here: neither waits.
    auto worker = std::async(std::launch::async, [] {
        return platform::WriteSecret(kService, QStringLiteral("amy"), QStringLiteral("p"));
    });
    EXPECT_EQ(worker.get(), SecretAnswer::Unavailable);
    EXPECT_EQ(platform::DeleteSecret(kService, QStringLiteral("amy")), SecretAnswer::Unavailable);
    EXPECT_EQ(platform::SecretStoreAskedForTesting(), 1) << "a call during the silence asked the store";
    EXPECT_EQ(read, QStringLiteral("as before"));

    // Still left alone after four minutes; asked again, and waited for, after five.
    clock.Advance(4min);
    EXPECT_EQ(platform::ReadSecret(kService, QStringLiteral("amy"), &read), SecretAnswer::Unavailable);
    EXPECT_EQ(platform::SecretStoreAskedForTesting(), 1) << "asked within the five minutes";
    clock.Advance(61s);
    EXPECT_FALSE(platform::SecretStoreSilent());
    const auto [again, againTook] = Timed([&] { return platform::ReadSecret(kService, QStringLiteral("amy"), &read); });
    EXPECT_EQ(again, SecretAnswer::Unavailable);
    EXPECT_GE(againTook, kWait - 100ms);
    EXPECT_EQ(platform::SecretStoreAskedForTesting(), 2);
    EXPECT_TRUE(platform::SecretStoreSilent());

    platform::SetSecretStoreTimingForTesting({});
    EXPECT_FALSE(platform::SecretStoreSilent());
}

} // namespace
