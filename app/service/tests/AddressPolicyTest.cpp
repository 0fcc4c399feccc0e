// SPDX-License-Identifier: GPL-3.0-or-later
// Both HTTP engines fetch only http and https (http only in the development
// environment), and an address a page or reply named only on a service host: a
// refused request fails before the server hears of it, beside a control that passes.
#include "NetTestSupport.h"

#include "app/platform/UrlPolicy.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace nettest;
using testing_http::LoopbackServer;
using testing_http::Reply;

namespace {

// The server's host and port are the service's; the same host on another port is not.
struct Policy {
    explicit Policy(const LoopbackServer& server)
    {
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
    }
    ~Policy()
    {
        platform::SetServiceHosts(QStringLiteral("test"), {});
        platform::SetNetworkEnvironment(4);
    }
};

// The doctor's private key, which no address from outside may reach.
bool WriteKey(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("PRIVATE KEY") == 11;
}

// A redirect whose own body, length and headers the final reply must not inherit.
Reply Redirect(int status, const std::string& to)
{
    Reply reply = Reply::Make(status, "text/html", std::string(300, 'm'));
    reply.headers.emplace_back("Location", to);
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"moved.html\"");
    return reply;
}

// Every request that reached the path was asked as a GET without a body.
void ExpectAskedAsGet(const LoopbackServer& server, const std::string& path)
{
    for (const auto& logged : server.Log()) {
        if (logged.path == path) {
            EXPECT_EQ(logged.method, "GET");
            EXPECT_EQ(logged.body, "");
        }
    }
}

TEST(AddressPolicy, TheTransferFetchesOnlyWhatThePolicyAllows)
{
    LoopbackServer server;
    Policy policy(server);
    server.Route("GET", "/file", Reply::Text("served", "text/plain"));
    QTemporaryDir home;
    const QString key = home.filePath("id_rsa");
    ASSERT_TRUE(WriteKey(key));
    const QString folder = home.filePath("sync");
    const QString local = QStringLiteral("http://127.0.0.1:%1/file").arg(server.Port());
    const QString named = QStringLiteral("http://localhost:%1/file").arg(server.Port());
    LoopbackServer otherPort;
    otherPort.Route("GET", "/file", Reply::Text("served", "text/plain"));
    const QString beside = QStringLiteral("http://127.0.0.1:%1/file").arg(otherPort.Port());
    struct Case {
        int environment;
        QString url;
        bool namedOutside;
        bool fetched;
    } cases[] = {
        {4, beside, true, false},       // the service's host on another port
        {4, QUrl::fromLocalFile(key).toString(), false, false},
        {4, QUrl::fromLocalFile(key).toString(), true, false},
        {4, QStringLiteral("qrc:/x"), false, false},
        {1, local, false, false},       // plain http outside development
        {4, named, true, false},        // the same server, not under a service host's name
        {4, named, false, true},        // the service's own addresses are not limited to its hosts
        {4, local, true, true},         // the control
    };
    for (const Case& c : cases) {
        platform::SetNetworkEnvironment(c.environment);
        server.ClearLog();
        RVHttpRequest request;
        request.url = QUrl(c.url);
        request.namedOutside = c.namedOutside;
        request.downloadFolder = folder;
        const RVHttpResponse r = RVPerformHttp(request);
        EXPECT_EQ(r.ok(), c.fetched) << c.url.toStdString() << " " << r.error.toStdString();
        EXPECT_EQ(server.Count("/file"), c.fetched ? 1u : 0u) << c.url.toStdString();
        if (c.fetched) {
            QFile got(r.tempFile);
            ASSERT_TRUE(got.open(QIODevice::ReadOnly));
            EXPECT_EQ(got.readAll(), "served");
            got.remove();
        } else {
            EXPECT_FALSE(r.error.isEmpty());
            EXPECT_TRUE(r.tempFile.isEmpty());
            EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.url.toStdString();
        }
    }
    EXPECT_EQ(otherPort.Count("/file"), 0u);
}

TEST(AddressPolicy, TheRequestEngineRefusesOtherSchemes)
{
    LoopbackServer server;
    Policy policy(server);
    server.Route("GET", "/x", Reply::Json(R"({"status":200})"));
    QTemporaryDir home;
    const QString key = home.filePath("id_rsa");
    ASSERT_TRUE(WriteKey(key));
    QVNetworkAgent engine;
    struct Case {
        int environment;
        QString url;
        bool fetched;
    } cases[] = {
        {4, QUrl::fromLocalFile(key).toString(), false},
        {1, Url(server, "/x"), false},
        {4, Url(server, "/x"), true},
    };
    for (const Case& c : cases) {
        platform::SetNetworkEnvironment(c.environment);
        Outcome outcome;
        engine.requestDataWithURLString(c.url, 0, {}, false, outcome.Success(), outcome.Failure());
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; })) << c.url.toStdString();
        EXPECT_EQ(outcome.successes, c.fetched ? 1 : 0) << c.url.toStdString();
        if (!c.fetched) {
            EXPECT_EQ(outcome.ErrorCode(), kQVURLErrorUnsupportedURL) << c.url.toStdString();
            EXPECT_FALSE(outcome.body.contains("PRIVATE"));
        }
    }
}

// A redirect leads only where the first address could have gone: off the service's
// hosts it is refused before the other host hears of it, on them it is followed, and
// the caller sees the last reply alone (its headers not mixed with the redirect's).
TEST(AddressPolicy, RedirectsFollowTheRuleOfTheFirstAddress)
{
    LoopbackServer server;
    Policy policy(server);
    platform::SetNetworkEnvironment(4);
    server.Route("GET", "/file", Reply::Text("served", "text/plain"));
    const std::string port = std::to_string(server.Port());
    server.Route("GET", "/away", Redirect(302, "http://localhost:" + port + "/file"));
    server.Route("GET", "/home", Redirect(302, "http://127.0.0.1:" + port + "/file"));
    LoopbackServer otherPort;
    otherPort.Route("GET", "/file", Reply::Text("served", "text/plain"));
    server.Route("GET", "/beside", Redirect(302, "http://127.0.0.1:" + std::to_string(otherPort.Port()) + "/file"));
    server.Route("GET", "/relative", Redirect(301, "/file"));
    server.Route("GET", "/local", Redirect(302, "file:///etc/hostname"));
    server.Route("GET", "/loop", Redirect(302, "/loop"));
    server.Route("POST", "/posted", Redirect(303, "/file"));
    struct Case {
        const char* method;
        const char* path;
        bool namedOutside;
        bool fetched;
    } cases[] = {
        {"GET", "/away", true, false},  // a named address sent off the service's hosts
        {"GET", "/beside", true, false}, // or to the service's host on another port
        {"GET", "/local", false, false}, // no address is sent to a file
        {"GET", "/loop", false, false},  // a loop ends
        {"GET", "/away", false, true},   // the service's own addresses are not limited to its hosts
        {"GET", "/home", true, true},    // the control
        {"GET", "/relative", true, true},
        {"POST", "/posted", false, true}, // asked again as a GET, without the body
    };
    for (const Case& c : cases) {
        for (const bool toFile : {false, true}) {
            SCOPED_TRACE(std::string(c.method) + " " + c.path + (toFile ? " to a file" : ""));
            server.ClearLog();
            QTemporaryDir folder;
            RVHttpRequest request;
            request.method = c.method;
            request.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.Port()).arg(c.path));
            request.body = "payload";
            request.namedOutside = c.namedOutside;
            if (toFile)
                request.downloadFolder = folder.path();
            const RVHttpResponse r = RVPerformHttp(request);
            EXPECT_EQ(r.ok(), c.fetched) << r.error.toStdString();
            EXPECT_EQ(server.Count("/file"), c.fetched ? 1u : 0u);
            if (!c.fetched) {
                EXPECT_FALSE(r.error.isEmpty());
                EXPECT_TRUE(r.tempFile.isEmpty());
                EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
                continue;
            }
            EXPECT_EQ(r.contentType, "text/plain");
            EXPECT_EQ(r.suggestedName, "file");
            if (toFile) {
                QFile body(r.tempFile);
                ASSERT_TRUE(body.open(QIODevice::ReadOnly));
                EXPECT_EQ(body.readAll(), "served");
            } else {
                EXPECT_EQ(r.body, "served");
            }
            ExpectAskedAsGet(server, "/file");
        }
    }
    EXPECT_EQ(otherPort.Count("/file"), 0u);
}

// The login's engine asks each hop itself as well: its caller reads the last reply's
// own headers, a POST answered by 303 is asked again as a GET, and a loop or a file
// ends the request with the unsupported-address error.
TEST(AddressPolicy, TheRequestEngineFollowsRedirectsHopByHop)
{
    LoopbackServer server;
    Policy policy(server);
    platform::SetNetworkEnvironment(4);
    server.Route("GET", "/x", Reply::Json(R"({"status":200})"));
    const std::string port = std::to_string(server.Port());
    server.Route("GET", "/away", Redirect(302, "http://localhost:" + port + "/x"));
    server.Route("POST", "/posted", Redirect(303, "/x"));
    server.Route("GET", "/local", Redirect(302, "file:///etc/hostname"));
    server.Route("GET", "/loop", Redirect(307, "/loop"));
    QVNetworkAgent engine;
    struct Case {
        int method; // 0 GET, 1 POST
        const char* path;
        bool fetched;
    } cases[] = {
        {0, "/away", true},
        {1, "/posted", true},
        {0, "/local", false},
        {0, "/loop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.ClearLog();
        Outcome outcome;
        engine.requestDataWithURLString(Url(server, c.path), c.method, {{"a", 1}}, false, outcome.Success(),
                                        outcome.Failure());
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; }));
        EXPECT_EQ(outcome.successes, c.fetched ? 1 : 0);
        EXPECT_EQ(server.Count("/x"), c.fetched ? 1u : 0u);
        if (!c.fetched) {
            EXPECT_EQ(outcome.ErrorCode(), kQVURLErrorUnsupportedURL);
            continue;
        }
        EXPECT_EQ(outcome.body, R"({"status":200})");
        EXPECT_EQ(outcome.task->response().header("Content-Type"), "application/json");
        ExpectAskedAsGet(server, "/x");
    }
}

// The client's calls carry where their address came from: a page-named address's
// redirect off the service's hosts fails the call before the other host hears of it;
// the same call for the service's own address follows it.
TEST(AddressPolicy, ClientCallsCarryWhereTheirAddressCameFrom)
{
    LoopbackServer server;
    Policy policy(server);
    platform::SetNetworkEnvironment(4);
    server.Route("GET", "/x", Reply::Json(R"({"status":200})"));
    server.Route("POST", "/x", Reply::Json(R"({"status":200})"));
    const Reply away = Redirect(307, "http://localhost:" + std::to_string(server.Port()) + "/x");
    server.Route("GET", "/away", away);
    server.Route("POST", "/away", away);
    for (const RVAddressFrom from : {RVAddressFrom::Named, RVAddressFrom::Service}) {
        const bool followed = from == RVAddressFrom::Service;
        server.ClearLog();
        std::atomic<int> answers{0}, successes{0};
        const auto ok = [&](const QJsonValue&) {
            ++successes;
            ++answers;
        };
        const auto failed = [&](const QString&) { ++answers; };
        RVNetworkClient::shared().requestWithURL(Url(server, "/away"), 1, {}, nullptr, ok, failed, from);
        RVNetworkClient::shared().requestFormDataWithURL(Url(server, "/away"), {{"a", 1}}, nullptr, ok, failed, from);
        RVNetworkClient::uploadFileWihtURL(Url(server, "/away"), "f.bin", {}, RVUploadFile(QByteArray("bytes")),
                                           nullptr, ok, failed, from);
        ASSERT_TRUE(WaitFor([&] { return answers.load() == 3; }));
        EXPECT_EQ(successes.load(), followed ? 3 : 0);
        EXPECT_EQ(server.Count("/x"), followed ? 3u : 0u);
    }
}

// The credentials a request carries: set by hand (Authorization, Cookie) and a token
// taken from an earlier reply; Accept-Language carries none.
const std::pair<const char*, const char*> kCredentials[] = {
    {"Authorization", "Bearer s3cret"}, {"Cookie", "SESSION=abc"}, {"X-Auth-Token", "t0ken"}};

// Where the redirect hops and whether the credentials arrive there.
struct CrossingCase {
    const char* method;
    const char* path;
    bool sameOrigin; // else the target is another port of the same host
};
const CrossingCase kCrossings[] = {
    {"GET", "/away", false},   // 302 to another origin
    {"POST", "/away307", false}, // 307 re-sends the body, not the credentials
    {"GET", "/home", true},    // the control: a redirect within the origin keeps them
};

void RouteCrossings(LoopbackServer& server, LoopbackServer& other)
{
    const std::string there = "http://127.0.0.1:" + std::to_string(other.Port()) + "/x";
    server.Route("GET", "/away", Redirect(302, there));
    server.Route("POST", "/away307", Redirect(307, there));
    server.Route("GET", "/home", Redirect(302, "/x"));
    server.Route("*", "/x", Reply::Json(R"({"status":200})"));
    other.Route("*", "/x", Reply::Json(R"({"status":200})"));
}

void ExpectCredentials(const LoopbackServer& server, const LoopbackServer& other, const CrossingCase& c)
{
    const auto log = (c.sameOrigin ? server : other).Log();
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const auto& l) { return l.path == "/x"; });
    ASSERT_NE(last, log.rend());
    for (const auto& [name, value] : kCredentials)
        EXPECT_EQ(last->Header(name), c.sameOrigin ? value : "") << name;
    EXPECT_EQ(last->Header("Accept-Language"), "zh-CN");
    EXPECT_EQ(last->method, c.method);
    if (std::string(c.method) == "POST") {
        EXPECT_EQ(last->body, "a=1");
    }
}

TEST(AddressPolicy, RedirectsLeaveCredentialsAtTheOrigin)
{
    LoopbackServer server, other;
    Policy policy(server);
    platform::SetNetworkEnvironment(4);
    RouteCrossings(server, other);
    for (const CrossingCase& c : kCrossings) {
        SCOPED_TRACE(c.path);
        server.ClearLog();
        other.ClearLog();
        RVHttpRequest request;
        request.method = c.method;
        request.url = QUrl(Url(server, c.path));
        request.body = "a=1";
        request.contentType = "application/x-www-form-urlencoded";
        for (const auto& [name, value] : kCredentials)
            request.headers.append(qMakePair(QByteArray(name), QByteArray(value)));
        request.headers.append(qMakePair(QByteArray("Accept-Language"), QByteArray("zh-CN")));
        const RVHttpResponse r = RVPerformHttp(request);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        ExpectCredentials(server, other, c);
    }
}

TEST(AddressPolicy, TheRequestEngineLeavesCredentialsAtTheOrigin)
{
    LoopbackServer server, other;
    Policy policy(server);
    platform::SetNetworkEnvironment(4);
    RouteCrossings(server, other);
    QVNetworkAgent engine;
    engine.setHeaderHandler([](QVRequestSerializer& serializer) {
        for (const auto& [name, value] : kCredentials)
            serializer.setValueForHTTPHeaderField(QString::fromLatin1(value), QString::fromLatin1(name));
        serializer.setValueForHTTPHeaderField(QStringLiteral("zh-CN"), QStringLiteral("Accept-Language"));
    });
    for (const CrossingCase& c : kCrossings) {
        SCOPED_TRACE(c.path);
        server.ClearLog();
        other.ClearLog();
        Outcome outcome;
        const bool post = std::string(c.method) == "POST";
        engine.requestDataWithURLString(Url(server, c.path), post ? 1 : 0, post ? QVariantMap{{"a", 1}} : QVariantMap{},
                                        false, outcome.Success(), outcome.Failure());
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; }));
        EXPECT_EQ(outcome.successes, 1);
        ExpectCredentials(server, other, c);
    }
}

} // namespace
