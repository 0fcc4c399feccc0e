// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/WorkInFlight.h"
#include "testing/QtWait.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::SecondStart;
using platform::WorkBound;
using platform::WorkEnd;
using platform::WorkInFlight;
using platform::WorkKey;
using platform::WorkOwners;

namespace {

const WorkBound kLong = WorkBound::Of(10min);

struct Ends {
    std::vector<WorkEnd> seen;
    platform::Work::EndHandler handler()
    {
        return [this](WorkEnd why) { seen.push_back(why); };
    }
};

class WorkInFlightTest : public ::testing::Test {
protected:
    void TearDown() override { WorkInFlight::ResetForTests(); }
};

// Each of the program's events ends what it owns and nothing else, once, with its reason.
TEST_F(WorkInFlightTest, EachEventEndsWhatItOwnsOnly)
{
    const int pane = 0;
    const int caseA = 0;
    const int caseB = 0;
    struct Row {
        const char* name;
        std::function<void()> event;
        WorkEnd why;
    };
    const std::vector<Row> rows = {
        {"its owner goes", [&] { WorkInFlight::EndOwner(&pane); }, WorkEnd::OwnerGone},
        {"its case closes", [&] { WorkInFlight::EndCase(&caseA); }, WorkEnd::CaseClosed},
        {"sign-out", [] { WorkInFlight::EndSession(); }, WorkEnd::SignedOut},
        {"quit", [] { WorkInFlight::EndAll(); }, WorkEnd::Quit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ends ownedByPane, ofCaseA, ofCaseB, ofSession, ofNobody;
        const auto start = [](const char* kind, WorkOwners owners, Ends& ends) {
            auto work = WorkInFlight::Start({kind, {}, {}}, std::move(owners), kLong, SecondStart::Refuse,
                                            ends.handler());
            EXPECT_NE(work, nullptr);
            return work;
        };
        WorkOwners byPane;
        byPane.objects = {&pane};
        WorkOwners byA;
        byA.caseModel = &caseA;
        WorkOwners byB;
        byB.caseModel = &caseB;
        WorkOwners bySession;
        bySession.session = true;
        auto w1 = start("pane", byPane, ownedByPane);
        auto w2 = start("a", byA, ofCaseA);
        auto w3 = start("b", byB, ofCaseB);
        auto w4 = start("session", bySession, ofSession);
        auto w5 = start("nobody", {}, ofNobody);
        row.event();
        row.event(); // a second time ends nothing more
        const bool quit = row.why == WorkEnd::Quit;
        const auto expect = [&](const Ends& ends, bool owned) {
            if (owned || quit)
                EXPECT_EQ(ends.seen, std::vector<WorkEnd>{row.why});
            else
                EXPECT_TRUE(ends.seen.empty());
        };
        expect(ownedByPane, row.why == WorkEnd::OwnerGone);
        expect(ofCaseA, row.why == WorkEnd::CaseClosed);
        expect(ofCaseB, false);
        expect(ofSession, row.why == WorkEnd::SignedOut);
        expect(ofNobody, false);
        EXPECT_EQ(w2->ended(), row.why == WorkEnd::CaseClosed || quit);
        EXPECT_TRUE(w2->ended() ? w2->flag()->load() : !w2->flag()->load());
        WorkInFlight::ResetForTests();
    }
}

TEST_F(WorkInFlightTest, ASecondStartIsRefusedOrEndsTheFirst)
{
    Ends first;
    const WorkKey key{"CBCTUpload", "RV2024-0005", "scan.zip"};
    auto one = WorkInFlight::Start(key, {}, kLong, SecondStart::Refuse, first.handler());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(WorkInFlight::Start(key, {}, kLong, SecondStart::Refuse), nullptr);
    EXPECT_TRUE(first.seen.empty());
    // Another case, or another file, is other work.
    EXPECT_NE(WorkInFlight::Start({key.kind, "RV2024-0006", key.file}, {}, kLong, SecondStart::Refuse), nullptr);
    EXPECT_NE(WorkInFlight::Start({key.kind, key.caseId, "other.zip"}, {}, kLong, SecondStart::Refuse), nullptr);

    auto two = WorkInFlight::Start(key, {}, kLong, SecondStart::EndFirst);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(first.seen, std::vector<WorkEnd>{WorkEnd::SecondStart});
    EXPECT_TRUE(one->ended());
    EXPECT_EQ(WorkInFlight::Find(key), two);

    // Finished, the key is free again and nothing ends it any more.
    two->finish();
    EXPECT_EQ(WorkInFlight::Find(key), nullptr);
    EXPECT_FALSE(WorkInFlight::End(two, WorkEnd::Cancelled));
    EXPECT_FALSE(two->ended());
    EXPECT_NE(WorkInFlight::Start(key, {}, kLong, SecondStart::Refuse), nullptr);
}

TEST_F(WorkInFlightTest, TheAskerTheWindowAndTheBoundEndIt)
{
    Ends byAsker, byWindow, byBound;
    WorkOwners askerOwned;
    askerOwned.asker = std::make_shared<std::atomic_bool>(false);
    auto a = WorkInFlight::Start({"page", {}, {}}, askerOwned, kLong, SecondStart::Refuse, byAsker.handler());
    auto window = std::make_unique<QObject>();
    WorkOwners windowOwned;
    windowOwned.qobjects = {window.get()};
    auto w = WorkInFlight::Start({"window", {}, {}}, windowOwned, kLong, SecondStart::Refuse, byWindow.handler());
    auto b = WorkInFlight::Start({"bounded", {}, {}}, {}, WorkBound::Of(50ms), SecondStart::Refuse,
                                 byBound.handler());
    ASSERT_TRUE(a && w && b);

    askerOwned.asker->store(true);
    window.reset();
    EXPECT_TRUE(w->ended()); // at once, as the window goes; its handler once it is wholly gone
    ASSERT_TRUE(qtwait::WaitFor(
        [&] { return !byAsker.seen.empty() && !byBound.seen.empty() && !byWindow.seen.empty(); }))
        << "waited for the asker's watch, a 50 ms bound and a gone window to end their work";
    EXPECT_EQ(byWindow.seen, std::vector<WorkEnd>{WorkEnd::OwnerGone});
    EXPECT_EQ(byAsker.seen, std::vector<WorkEnd>{WorkEnd::AskerGone});
    EXPECT_EQ(byBound.seen, std::vector<WorkEnd>{WorkEnd::Bound});

    // A window already gone when the work starts leaves nothing to answer.
    Ends late;
    auto gone = std::make_unique<QObject>();
    QPointer<QObject> pointer = gone.get();
    gone.reset();
    WorkOwners goneOwned;
    goneOwned.qobjects = {pointer};
    auto g = WorkInFlight::Start({"late", {}, {}}, goneOwned, kLong, SecondStart::Refuse, late.handler());
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->ended());

    // So does a page that went before its command's work started, at once: a transfer
    // started right after would otherwise run until the asker's watch comes round.
    Ends unasked;
    WorkOwners askerGone;
    askerGone.asker = std::make_shared<std::atomic_bool>(true);
    auto u = WorkInFlight::Start({"unasked", {}, {}}, askerGone, kLong, SecondStart::Refuse, unasked.handler());
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->ended());
    EXPECT_EQ(unasked.seen, std::vector<WorkEnd>{WorkEnd::AskerGone});
    EXPECT_EQ(WorkInFlight::Find({"unasked", {}, {}}), nullptr);
}

// The asker's watch rests once no work has an asker; a page's work started right after,
// in the same turn, is watched all the same.
TEST_F(WorkInFlightTest, APagesWorkStartedAsTheWatchRestsIsWatched)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Ends ends;
        WorkOwners owners;
        owners.asker = std::make_shared<std::atomic_bool>(false);
        auto work = WorkInFlight::Start({"page", {}, QString::number(round)}, owners, kLong, SecondStart::Refuse,
                                        ends.handler());
        ASSERT_NE(work, nullptr);
        owners.asker->store(true);
        ASSERT_TRUE(qtwait::WaitFor([&] { return !ends.seen.empty(); }))
            << "waited for the watch to see the page go";
    }
}

// An end handler may start work again (a waiting submission, a retry). What it starts for
// the owner that is going must not outlive that owner's end, even when every end starts it
// once more; what it starts for another owner is that owner's and runs on.
TEST_F(WorkInFlightTest, AnEndLeavesNothingOfItsOwnerWhateverItsHandlersStart)
{
    const int pane = 0;
    const int model = 0;
    WorkOwners byPane;
    byPane.objects = {&pane};
    WorkOwners byCase;
    byCase.caseModel = &model;
    WorkOwners bySession;
    bySession.session = true;
    struct Row {
        const char* name;
        WorkOwners owners;
        std::function<void()> event;
        bool endsEverything;
    };
    const std::vector<Row> rows = {
        {"its owner goes", byPane, [&] { WorkInFlight::EndOwner(&pane); }, false},
        {"its case closes", byCase, [&] { WorkInFlight::EndCase(&model); }, false},
        {"sign-out", bySession, [] { WorkInFlight::EndSession(); }, false},
        {"quit", bySession, [] { WorkInFlight::EndAll(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::shared_ptr<platform::Work>> started;
        std::shared_ptr<platform::Work> elsewhere;
        int restarts = 0;
        // Each end of its work starts it again (a bounded number of times, so that a
        // registry that ends it over and over still lets the test end), and starts work
        // of nobody's once.
        std::function<void(WorkEnd)> again = [&](WorkEnd) {
            if (!elsewhere)
                elsewhere = WorkInFlight::Start({"elsewhere", {}, {}}, {}, kLong, SecondStart::Refuse);
            if (++restarts > 50)
                return;
            started.push_back(WorkInFlight::Start({"retry", {}, QString::number(restarts)}, row.owners, kLong,
                                                  SecondStart::Refuse, again));
        };
        auto first = WorkInFlight::Start({"first", {}, {}}, row.owners, kLong, SecondStart::Refuse, again);
        ASSERT_NE(first, nullptr);
        row.event();
        EXPECT_TRUE(first->ended());
        for (const auto& work : started)
            EXPECT_TRUE(!work || work->ended()) << "started again and left running";
        for (const auto& work : WorkInFlight::All())
            EXPECT_FALSE(work->key().kind == QLatin1String("retry")) << "left running: " << qPrintable(work->key().file);
        if (row.endsEverything) {
            EXPECT_TRUE(WorkInFlight::All().empty());
        } else {
            ASSERT_NE(elsewhere, nullptr) << "work of another owner is not refused";
            EXPECT_FALSE(elsewhere->ended());
            EXPECT_EQ(WorkInFlight::Find({"elsewhere", {}, {}}).get(), elsewhere.get());
        }
        WorkInFlight::ResetForTests();
    }
}

// A second start that ends the first, whose handler starts the same work again: still one
// run on the key, the second start's, and whatever the handler got is not running.
TEST_F(WorkInFlightTest, ASecondStartLeavesOneRunWhenTheFirstsHandlerStartsItAgain)
{
    const WorkKey key{"TargetPlan", "RV2024-0002", {}};
    for (const SecondStart inHandler : {SecondStart::Refuse, SecondStart::EndFirst}) {
        SCOPED_TRACE(inHandler == SecondStart::Refuse ? "the handler's start refuses" : "the handler's start ends");
        std::vector<std::shared_ptr<platform::Work>> fromHandler;
        int restarts = 0;
        std::function<void(WorkEnd)> again = [&](WorkEnd) {
            if (++restarts <= 50)
                fromHandler.push_back(WorkInFlight::Start(key, {}, kLong, inHandler, again));
        };
        auto one = WorkInFlight::Start(key, {}, kLong, SecondStart::Refuse, again);
        ASSERT_NE(one, nullptr);
        auto two = WorkInFlight::Start(key, {}, kLong, SecondStart::EndFirst);
        ASSERT_NE(two, nullptr);
        EXPECT_TRUE(one->ended());
        EXPECT_FALSE(two->ended());
        std::size_t onKey = 0;
        for (const auto& work : WorkInFlight::All())
            onKey += work->key() == key ? 1 : 0;
        EXPECT_EQ(onKey, 1u);
        EXPECT_EQ(WorkInFlight::Find(key).get(), two.get());
        for (const auto& work : fromHandler)
            EXPECT_TRUE(!work || work->ended()) << "started again by the first's handler and left running";
        WorkInFlight::ResetForTests();
    }
}

// An answer that comes on a network thread as its case closes: exactly one of the two
// wins, and the end handler runs only when the end won.
TEST_F(WorkInFlightTest, AnAnswerAndAnEndRaceToOneOutcome)
{
    const int model = 0;
    for (int i = 0; i < 200; ++i) {
        Ends ends;
        WorkOwners owners;
        owners.caseModel = &model;
        auto work = WorkInFlight::Start({"race", {}, {}}, owners, kLong, SecondStart::Refuse, ends.handler());
        ASSERT_NE(work, nullptr);
        std::thread answer([work] { work->finish(); });
        WorkInFlight::EndCase(&model);
        answer.join();
        EXPECT_EQ(ends.seen.size(), work->ended() ? 1u : 0u);
        EXPECT_TRUE(work->finished());
        EXPECT_TRUE(WorkInFlight::All().empty());
    }
}

} // namespace
