// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QVNetworkAgent.h"

#include "app/platform/NotificationHub.h"
#include "app/service/tests/NetTestSupport.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using nettest::Outcome;
using nettest::Url;
using nettest::WaitFor;
using testing_http::LoopbackServer;
using testing_http::Reply;

// Drives QVNetworkAgent against an HTTP server on the loopback interface. A test registers
// delayed, broken or plain replies, sends requests through an engine of its own, and waits until
// the handlers have reported to an Outcome. The server's log then shows what was really sent, or
// that nothing was. Handlers can run on other threads and write to objects that are destroyed
// before the engine, so a test waits for its requests, has them replaced or cancels them before
// those objects go.
TEST(QVNetworkAgent, OfflineRefusesAndPostsItsFailure)
{
    LoopbackServer server;
    server.Route("GET", "/a", Reply::Json("{}"));
    QVNetworkAgent engine;
    std::vector<QString> posted;
    QObject observer;
    auto& hub = platform::NotificationHub::Shared();
    // Both observers write to one vector, so it records the order of the two notices as well as
    // their content.
    hub.AddObserver(&observer, platform::notifications::kMonitoringNoNet, [&](const QVariantMap&) {
        posted.push_back(QStringLiteral("none"));
    });
    hub.AddObserver(&observer, platform::notifications::kNetworkDidChange, [&](const QVariantMap& info) {
        posted.push_back(info.value(QStringLiteral("object")).toString());
    });

    EXPECT_EQ(engine.netType(), 1); // online until the monitor says otherwise
    // Status 0 means no network. The two notices are checked with no wait in between, so they must
    // have been delivered by the time this call returns, the no-network one first.
    engine.applyReachabilityStatus(0);
    EXPECT_EQ(engine.netType(), 0);
    EXPECT_EQ(engine.netTypeString(), QStringLiteral("网络已断开"));
    EXPECT_EQ(posted, (std::vector<QString>{"none", "0"}));

    Outcome outcome;
    // Starts as true so that the expectation below passes only if the assignment inside the block
    // has really run.
    bool calledInside = true;
    {
        // Held across the call so that the failure count can be read straight after it, even if
        // the posted handler is already starting on another thread.
        std::lock_guard lock(outcome.mutex);
        const quint64 result = engine.requestDataWithURLString(Url(server, "/a"), 0, {}, false, outcome.Success(),
                                                               outcome.Failure());
        calledInside = outcome.failures > 0;
        EXPECT_EQ(result, QVNetworkAgent::kRefused);
    }
    EXPECT_FALSE(calledInside); // posted, never called inside the operation
    ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; }));
    EXPECT_EQ(outcome.ErrorCode(), kQVErrorOffline);
    // The refusal comes before a task is made: the handler gets a null task, the task list stays
    // empty and the server sees no request.
    EXPECT_EQ(outcome.task, nullptr);
    EXPECT_TRUE(engine.tasks().empty());
    EXPECT_EQ(server.Log().size(), 0u);
    // Without a failure handler the refusal is only the result.
    EXPECT_EQ(engine.requestDataWithURLString(Url(server, "/a"), 0, {}, false, {}, {}), QVNetworkAgent::kRefused);

    // Unknown counts as reachable; cellular and Wi-Fi as the table says.
    posted.clear();
    // The status given and the type reported are two different scales: -1 gives type 1, 0 gives 0
    // and 1 gives 2. An unknown state posts only the change, with "-1" as its object, and no
    // no-network notice.
    engine.applyReachabilityStatus(-1);
    EXPECT_EQ(engine.netType(), 1);
    EXPECT_EQ(posted, (std::vector<QString>{"-1"}));
    engine.applyReachabilityStatus(1);
    EXPECT_EQ(engine.netType(), 2);
    EXPECT_EQ(engine.netTypeString(), QStringLiteral("2G/3G/4G"));
    engine.applyReachabilityStatus(2);
    EXPECT_EQ(engine.netTypeString(), QStringLiteral("WIFI"));
    // The hub is shared and outlives this test, while the callbacks hold a reference to the local
    // vector. They have to be removed before it is destroyed.
    hub.RemoveObserver(&observer);

    Outcome online;
    engine.requestDataWithURLString(Url(server, "/a"), 0, {}, false, online.Success(), online.Failure());
    ASSERT_TRUE(WaitFor([&] { return online.Calls() == 1; }));
    EXPECT_EQ(online.successes, 1);
    EXPECT_FALSE(online.onGuiThread); // the completion pool, never the GUI thread
}

// A newer request can replace an identical one still in flight, and the replaced one calls neither
// handler. The 400 ms delay keeps the first request open while the second is made.
TEST(QVNetworkAgent, IdenticalOlderRequestGivesWay)
{
    LoopbackServer server;
    server.Route("*", "/slow", Reply::Delayed(std::chrono::milliseconds(400), R"({"ok":1})"));
    QVNetworkAgent engine;

    // Here firstRuns tells whether the older request still completes. For POSTs that depends on
    // the bodies: {a:1} twice drops the older, {a:1} then {a:2} keeps both. GETs without
    // parameters replace each other, but GETs with parameters both run even when these are equal.
    struct Pair {
        const char* name;
        int method;
        QVariantMap first;
        QVariantMap second;
        bool firstRuns;
    };
    const Pair pairs[] = {
        {"POSTs with equal bodies", 1, {{"a", 1}}, {{"a", 1}}, false},
        {"POSTs with different bodies", 1, {{"a", 1}}, {{"a", 2}}, true},
        {"GETs without parameters", 0, {}, {}, false},
        {"GETs with parameters", 0, {{"q", 1}}, {{"q", 1}}, true},
    };
    for (const Pair& pair : pairs) {
        Outcome first;
        Outcome second;
        engine.requestDataWithURLString(Url(server, "/slow"), pair.method, pair.first, false, first.Success(),
                                        first.Failure());
        engine.requestDataWithURLString(Url(server, "/slow"), pair.method, pair.second, false, second.Success(),
                                        second.Failure());
        ASSERT_TRUE(WaitFor([&] { return second.Calls() == 1; })) << pair.name;
        // A request that should stay silent can't be waited for, so the other branch lets 600 ms
        // pass. That is longer than the 400 ms reply, so a first request that had survived would
        // have reported by then.
        if (pair.firstRuns)
            ASSERT_TRUE(WaitFor([&] { return first.Calls() == 1; })) << pair.name;
        else
            nettest::Settle(600);
        EXPECT_EQ(second.successes, 1) << pair.name;
        EXPECT_EQ(first.Calls(), pair.firstRuns ? 1 : 0) << pair.name;
    }
}

TEST(QVNetworkAgent, FaultsEndInFailure)
{
    LoopbackServer server;
    server.Route("GET", "/slow", Reply::Delayed(std::chrono::milliseconds(3000)));
    server.Route("GET", "/500", Reply::Status(500, R"({"status":500})"));
    server.Route("GET", "/404", Reply::Status(404));
    server.Route("GET", "/cut", Reply::Cut(std::string(20000, 'x')));
    QVNetworkAgent engine;
    // Half a second is well below the 3 s the slow route takes, so that request is ended by the
    // clock and not by its reply.
    engine.setTimeoutInterval(0.5);

    struct Fault {
        const char* path;
        qint64 code;
    };
    const Fault faults[] = {
        {"/slow", kQVURLErrorTimedOut},
        {"/500", kQVURLErrorBadServerResponse},
        {"/404", kQVURLErrorBadServerResponse},
        {"/cut", kQVURLErrorNetworkConnectionLost},
    };
    for (const Fault& fault : faults) {
        Outcome outcome;
        engine.requestDataWithURLString(Url(server, fault.path), 0, {}, false, outcome.Success(), outcome.Failure());
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; })) << fault.path;
        EXPECT_EQ(outcome.failures, 1) << fault.path;
        EXPECT_EQ(outcome.ErrorCode(), fault.code) << fault.path;
        // These requests were started before they failed, so their handler receives the task,
        // unlike a request refused while offline.
        EXPECT_NE(outcome.task, nullptr) << fault.path;
    }

    // Nothing listens on the port of a server that has gone.
    int port = 0;
    {
        LoopbackServer gone;
        // The port is noted while the server still holds it and used after the block has destroyed
        // the server, so the number is one that was just given up.
        port = gone.Port();
    }
    Outcome refused;
    engine.requestDataWithURLString(QStringLiteral("http://127.0.0.1:%1/x").arg(port), 0, {}, false,
                                    refused.Success(), refused.Failure());
    ASSERT_TRUE(WaitFor([&] { return refused.Calls() == 1; }));
    EXPECT_EQ(refused.failures, 1);

    // A URL the encoder cannot use: result 0, the failure posted with no task.
    Outcome bad;
    EXPECT_EQ(engine.requestDataWithURLString(QStringLiteral("no scheme at all"), 0, {}, false, bad.Success(),
                                              bad.Failure()),
              0u);
    ASSERT_TRUE(WaitFor([&] { return bad.Calls() == 1; }));
    EXPECT_EQ(bad.ErrorCode(), kQVURLErrorBadURL);
    // The URL is good here, but 7 is not one of the encoder types used in these tests (0, 1 and
    // 2). It ends as an unusable URL does: result 0 and the same error code. The outcome is shared
    // with the request above, hence the wait for a second call.
    EXPECT_EQ(engine.requestDataWithURLString(Url(server, "/500"), 0, {}, false, 7, bad.Success(), bad.Failure()),
              0u);
    ASSERT_TRUE(WaitFor([&] { return bad.Calls() == 2; }));
    EXPECT_EQ(bad.ErrorCode(), kQVURLErrorBadURL);
}

// Escapes already in the URL are kept and only what still needs escaping is changed. "%20" stays
// "%20" instead of becoming "%2520", a raw space becomes "%20", the two Chinese characters become
// their six UTF-8 bytes, and a percent sign that starts no escape becomes "%25".
TEST(QVNetworkAgent, UrlsAreEscapedOnce)
{
    LoopbackServer server;
    QVNetworkAgent engine;
    struct Row {
        QString path;
        std::string sent;
    };
    const Row rows[] = {
        {QStringLiteral("/a%20b"), "/a%20b"},
        {QStringLiteral("/a b"), "/a%20b"},
        {QStringLiteral("/病例"), "/%E7%97%85%E4%BE%8B"},
        {QStringLiteral("/p?sig=x%2By&t=1"), "/p?sig=x%2By&t=1"},
        {QStringLiteral("/100%"), "/100%25"},
    };
    for (const Row& row : rows) {
        server.ClearLog();
        Outcome outcome;
        engine.requestDataWithURLString(Url(server, "") + row.path, 0, {}, false, outcome.Success(),
                                        outcome.Failure());
        // No route is registered in this test, so either handler may end the request; only the
        // logged target matters.
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; })) << row.path.toStdString();
        ASSERT_EQ(server.Log().size(), 1u);
        EXPECT_EQ(server.Log()[0].target, row.sent);
    }
}

TEST(QVNetworkAgent, EncodersPlaceParametersAndHeaders)
{
    LoopbackServer server;
    server.Route("*", "/echo", Reply::Json("{}"));
    QVNetworkAgent engine;
    // The handler gets the serializer while a request is being built. The setter takes the value
    // first and the field name second, and the header has to appear in the log for every row
    // below.
    engine.setHeaderHandler([](QVRequestSerializer& serializer) {
        serializer.setValueForHTTPHeaderField(QStringLiteral("yes"), QStringLiteral("X-Extra"));
    });
    // QVariantMap keeps its keys sorted, which is why the expected texts have flag, n, name and
    // not the order written here.
    const QVariantMap params{{"name", "a b&c"}, {"n", 3}, {"flag", true}};

    // Methods 0 and 4 carry the parameters in the query, 1 and 3 in the body. Type 0 writes form
    // text, where true becomes 1, while type 1 writes JSON, where it stays true. An empty
    // contentType means that the header is not checked.
    struct Row {
        int method;
        int type;
        std::string target;
        std::string body;
        std::string contentType;
    };
    const Row rows[] = {
        {0, 0, "/echo?flag=1&n=3&name=a%20b%26c", "", ""},
        {4, 1, "/echo?flag=1&n=3&name=a%20b%26c", "", "application/json;charset=utf-8"},
        {1, 0, "/echo", "flag=1&n=3&name=a%20b%26c", "application/x-www-form-urlencoded"},
        {3, 1, "/echo", R"({"flag":true,"n":3,"name":"a b&c"})", "application/json;charset=utf-8"},
    };
    for (const Row& row : rows) {
        server.ClearLog();
        Outcome outcome;
        engine.requestDataWithURLString(Url(server, "/echo"), row.method, params, false, row.type, outcome.Success(),
                                        outcome.Failure());
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; }));
        ASSERT_EQ(server.Log().size(), 1u);
        const auto logged = server.Log()[0];
        EXPECT_EQ(logged.method, QVNetworkAgent::methodText(row.method).toStdString());
        EXPECT_EQ(logged.target, row.target);
        EXPECT_EQ(logged.body, row.body);
        if (!row.contentType.empty()) {
            EXPECT_EQ(logged.Header("Content-Type"), row.contentType);
        }
        EXPECT_EQ(logged.Header("X-Extra"), "yes");
        EXPECT_NE(logged.Header("User-Agent").find(" (Linux "), std::string::npos);
        EXPECT_NE(logged.Header("Accept-Language").find(";q=1"), std::string::npos);
    }

    // Property-list bodies.
    server.ClearLog();
    Outcome plist;
    engine.requestDataWithURLString(Url(server, "/echo"), 1, {{"k", "v"}}, false, 2, plist.Success(),
                                    plist.Failure());
    ASSERT_TRUE(WaitFor([&] { return plist.Calls() == 1; }));
    EXPECT_EQ(server.Log()[0].Header("Content-Type"), "application/x-plist;charset=utf-8");
    EXPECT_NE(server.Log()[0].body.find("<dict><key>k</key><string>v</string></dict>"), std::string::npos);
    // A character XML cannot carry: refused before anything is sent, not sent without it.
    Outcome refused;
    // The literal is split because b is a hexadecimal digit: "\x01b" would be read as the single
    // character 0x1B.
    engine.requestDataWithURLString(Url(server, "/echo"), 1, {{"k", QStringLiteral("a\x01" "b")}}, false, 2,
                                    refused.Success(), refused.Failure());
    ASSERT_TRUE(WaitFor([&] { return refused.Calls() == 1; }));
    {
        std::lock_guard lock(refused.mutex);
        EXPECT_EQ(refused.failures, 1);
        ASSERT_TRUE(refused.error);
        EXPECT_TRUE(refused.error->failureReason.contains(QLatin1String("U+0001")));
    }
    // The log was cleared before the property-list request, so a size of 1 means that the refused
    // request never reached the server.
    EXPECT_EQ(server.Log().size(), 1u);

    // A number outside the method table falls back to GET.
    EXPECT_EQ(QVNetworkAgent::methodText(9), QStringLiteral("GET"));
}

TEST(QVNetworkAgent, XmlRepliesAndReaders)
{
    LoopbackServer server;
    server.Route("GET", "/xml", Reply::Text("<a><b>1</b></a>", "application/xml"));
    server.Route("GET", "/html", Reply::Text("<a>1</a>", "text/html"));
    QVNetworkAgent engine;
    for (const char* path : {"/xml", "/html"}) {
        std::mutex mutex;
        int calls = 0;
        QString firstElement;
        engine.requestXMLWithURLString(
            Url(server, path), 0, {}, false,
            [&](const QVTaskPtr&, std::shared_ptr<QXmlStreamReader> parser) {
                // The element name is written under the same lock as the count, so once the wait
                // sees a count above zero the name is settled too.
                std::lock_guard lock(mutex);
                ++calls;
                if (parser && parser->readNextStartElement())
                    firstElement = parser->name().toString();
            },
            [&](const QVTaskPtr&, const QVErrorOpt&) {
                std::lock_guard lock(mutex);
                // Adding 100 keeps a failure apart from a success: the expected count of 1 can
                // only come from one success and no failure.
                calls += 100;
            });
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard lock(mutex);
            return calls > 0;
        }));
        EXPECT_EQ(calls, 1) << path;
        // An HTML reply still ends in the success handler, but without a readable element, so the
        // name stays empty.
        EXPECT_EQ(firstElement, std::string(path) == "/xml" ? QStringLiteral("a") : QString()) << path;
    }
}

TEST(QVNetworkAgent, CancelOperations)
{
    LoopbackServer server;
    server.Route("GET", "/slow", Reply::Delayed(std::chrono::milliseconds(1500)));
    server.Route("GET", "/fast", Reply::Json("{}"));
    QVNetworkAgent engine;

    Outcome first;
    const quint64 id = engine.requestDataWithURLString(Url(server, "/slow"), 0, {}, false, first.Success(),
                                                       first.Failure());
    // Waiting until the server has seen the request makes sure that the cancel hits a task in
    // flight and not one still to be sent.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/slow") == 1; }));
    engine.cancelTaskForIdentifier(id);
    ASSERT_TRUE(WaitFor([&] { return engine.tasks().empty(); }));

    Outcome done;
    const quint64 doneId = engine.requestDataWithURLString(Url(server, "/fast"), 0, {}, false, done.Success(),
                                                           done.Failure());
    ASSERT_TRUE(WaitFor([&] { return done.Calls() == 1; }));
    engine.cancelTaskForIdentifier(doneId); // completed: nothing to cancel
    EXPECT_EQ(done.successes, 1);

    Outcome a;
    Outcome b;
    // GETs with parameters don't replace each other, so both are there for the cancel that
    // follows.
    engine.requestDataWithURLString(Url(server, "/slow"), 0, {{"x", 1}}, false, a.Success(), a.Failure());
    engine.requestDataWithURLString(Url(server, "/slow"), 0, {{"x", 2}}, false, b.Success(), b.Failure());
    engine.cancelAllRequests();
    ASSERT_TRUE(WaitFor([&] { return engine.tasks().empty(); }));
    // The task list may empty before a stray handler arrives, so a short pause gives one the
    // chance to show up in the sum.
    nettest::Settle(200);
    EXPECT_EQ(first.Calls() + a.Calls() + b.Calls(), 0); // cancelled tasks call nothing
}

TEST(QVNetworkAgent, SynchronousRequestsWaitAndAreReleased)
{
    LoopbackServer server;
    server.Route("GET", "/fast", Reply::Json(R"({"v":1})"));
    // Held until the server goes at the test's end.
    server.Route("GET", "/slow", Reply::Delayed(std::chrono::hours(1)));
    QVNetworkAgent engine;

    Outcome outcome;
    engine.requestDataWithURLString(Url(server, "/fast"), 0, {}, true, outcome.Success(), outcome.Failure());
    EXPECT_EQ(outcome.Calls(), 1); // the handler has run when the call returns
    EXPECT_EQ(outcome.body, QByteArray(R"({"v":1})"));

    // A waiter whose task is replaced by an identical newer one is released, not left
    // hanging. Its own bound (the time-out and a little more) lies past the wait's guard:
    // released within the guard, it was released by the replacement.
    engine.setTimeoutInterval(600);
    std::atomic<bool> returned{false};
    Outcome waiting;
    // The synchronous call blocks its thread until it is released, so it runs on one of its own
    // while this thread sends the request that replaces it.
    std::thread waiter([&] {
        engine.requestDataWithURLString(Url(server, "/slow"), 0, {}, true, waiting.Success(), waiting.Failure());
        returned = true;
    });
    // The waiter's request must be the older of the two, so the newer one is sent only after the
    // server has counted it.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/slow") == 1; }));
    Outcome newer;
    engine.requestDataWithURLString(Url(server, "/slow"), 0, {}, false, newer.Success(), newer.Failure());
    const bool released = WaitFor([&] { return returned.load(); });
    EXPECT_TRUE(released) << "the replaced waiter was left to its own bound";
    if (!released)
        engine.cancelAllRequests(); // lets it go, so that the test ends
    waiter.join();
    // Released by replacement, the waiter returns without either of its handlers being called.
    EXPECT_EQ(waiting.Calls(), 0);
    // The newer request would otherwise stay open on a route that holds its reply for an hour.
    engine.cancelAllRequests();

    // A synchronous request times out like any other.
    engine.setTimeoutInterval(0.3);
    Outcome timed;
    server.Route("GET", "/slow2", Reply::Delayed(std::chrono::milliseconds(3000)));
    engine.requestDataWithURLString(Url(server, "/slow2"), 0, {}, true, timed.Success(), timed.Failure());
    EXPECT_EQ(timed.ErrorCode(), kQVURLErrorTimedOut);
}

TEST(QVNetworkAgent, SettingsAndErrorForwarding)
{
    LoopbackServer server;
    server.Route("GET", "/500", Reply::Status(500));
    QVNetworkAgent engine;
    EXPECT_EQ(engine.timeoutInterval(), 20.0);
    // A negative interval does not take effect, and reading it back still gives 20 seconds.
    engine.setTimeoutInterval(-1);
    EXPECT_EQ(engine.timeoutInterval(), 20.0);
    engine.setTimeoutInterval(7);
    EXPECT_EQ(engine.timeoutInterval(), 7.0);

    QString message;
    bool onGui = false;
    // This handler is set on the engine and is told of failures in addition to the request's own
    // failure handler. It runs on the application's thread, whereas completions run on a pool. For
    // this request its first two arguments are the same string.
    engine.setErrorAdditionalHandler([&](const QString& method, const QString& url, const QVariantMap&,
                                         const QString& text) {
        message = text;
        onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_EQ(method, url);
    });
    Outcome outcome;
    engine.requestDataWithURLString(Url(server, "/500"), 0, {}, false, outcome.Success(), outcome.Failure());
    ASSERT_TRUE(WaitFor([&] { return !message.isEmpty(); }));
    EXPECT_TRUE(onGui);
    // The error code is appended to the text after four spaces and four asterisks; a 500 reply
    // gives -1011.
    EXPECT_TRUE(message.endsWith(QStringLiteral("    ****error_code=-1011"))) << message.toStdString();
    // The request has ended only once its own handler ran: not before the engine and the
    // outcome it writes to go.
    ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; }));

    // A response that names no character set, or one that is unknown, is read as UTF-8. A known
    // name such as ISO-8859-1 is returned as it stands.
    EXPECT_EQ(QVNetworkAgent::stringEncodingWithResponse({}), QStringLiteral("UTF-8"));
    QVHTTPResponse latin;
    latin.textEncodingName = QStringLiteral("ISO-8859-1");
    EXPECT_EQ(QVNetworkAgent::stringEncodingWithResponse(latin), QStringLiteral("ISO-8859-1"));
    latin.textEncodingName = QStringLiteral("no-such-set");
    EXPECT_EQ(QVNetworkAgent::stringEncodingWithResponse(latin), QStringLiteral("UTF-8"));
}

} // namespace
