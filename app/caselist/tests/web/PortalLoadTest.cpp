// SPDX-License-Identifier: GPL-3.0-or-later
// The portal's load against a service that takes the request and never answers.
#include "WebFixtures.h"

#include <QElapsedTimer>
#include <QWebEnginePage>

using namespace caselisttest;

// The load is stopped once it has gone the time-out without progress and has not
// finished: no cookies come back and the equipment report waits for a load that ends
// with a page. The portal is held, so only a time-out can end the load.
TEST(PortalLoad, APortalThatNeverAnswersIsStoppedAtTheTimeOut)
{
    World world;
    // Held until the server stops: only the time-out below can end the load.
    standin::Fault held;
    held.held = true;
    held.times = 1;
    world.server->SetFault("", held);
    CaseList list;
    Show(list);
    const std::chrono::milliseconds standard = list.controller->loadTimeout();
    EXPECT_EQ(standard, std::chrono::seconds(30));
    list.controller->setLoadTimeout(std::chrono::milliseconds(1500));

    QList<bool> finished;
    QObject recording; // ends before the list it records
    QObject::connect(list.controller->page(), &QWebEnginePage::loadFinished, &recording,
                     [&](bool ok) { finished << ok; });
    // The bound runs from the engine's start of the load: the engine's own start-up
    // before it (seconds for the first page of a process on a busy machine) is no
    // silence of the service.
    QElapsedTimer clock;
    QObject::connect(list.controller->page(), &QWebEnginePage::loadStarted, &recording, [&] { clock.start(); });
    list.controller->setWebUrl(QUrl(world.Domain()));
    ASSERT_TRUE(qtwait::WaitFor([&] { return clock.isValid(); }));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished, QList<bool>{false});
    EXPECT_GE(clock.elapsed(), 1400);
    // The default is fixed: an end within half of it is the bound set here, not the default.
    EXPECT_LT(clock.elapsed(), 15000) << "the load ran on to the default time-out";
    EXPECT_TRUE(list.controller->firstLoad());
    qtwait::Settle(500); // nor later: a report sent would reach the stand-in within this
    EXPECT_FALSE(world.Logged("POST /rvmds/log/equipmentInfo/save.htm"));

    // The next load is answered, if only with the service's error page: it finishes
    // all the same, and the report follows it. The short bound above was for the
    // portal that never answers; this load has the default's, so a busy machine's slow
    // answer is never taken for silence.
    list.controller->setLoadTimeout(standard);
    standin::Fault failing;
    failing.status = 500;
    failing.times = 1;
    world.server->SetFault("", failing);
    list.controller->setWebUrl(QUrl(world.Domain()));
    ASSERT_TRUE(qtwait::WaitFor([&] { return finished.size() == 2; }));
    EXPECT_FALSE(list.controller->firstLoad());
    EXPECT_TRUE(qtwait::WaitFor([&] { return world.Logged("POST /rvmds/log/equipmentInfo/save.htm"); }));
    list.controller.reset();
    list.window.reset();
    world.server->Stop(); // lets the held reply go
}

// A load that reaches no service (the connection refused) has not finished either: the
// first load is still to come, and no report is tried against the dead service.
TEST(PortalLoad, APortalThatRefusesTheConnectionIsNoFirstLoad)
{
    World world;
    CaseList list;
    Show(list);
    const QUrl portal(world.Domain());
    world.server->Stop();
    QList<bool> finished;
    QObject recording; // ends before the list it records
    QObject::connect(list.controller->page(), &QWebEnginePage::loadFinished, &recording,
                     [&](bool ok) { finished << ok; });
    list.controller->setWebUrl(portal);
    ASSERT_TRUE(qtwait::WaitFor([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished, QList<bool>{false});
    qtwait::Settle(300); // nothing later takes the failed load for the first
    EXPECT_TRUE(list.controller->firstLoad());
    list.controller.reset();
    list.window.reset();
}
