// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QVBaseRequest.h"

#include "app/service/tests/NetTestSupport.h"

#include "app/foundation/AESCrypt.h"
#include "testing/RawReplyServer.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using nettest::Url;
using nettest::WaitFor;
using testing_http::LoopbackServer;
using testing_http::Reply;

// The result of the encryption is dereferenced unchecked, so the key must be one it accepts. It is
// the same key the succeeding rows of OutcomesAndCallbackOrder give their requests, which is why
// those replies can be decoded.
std::string Encrypted(const QByteArray& plain)
{
    return foundation::Base64Encoding(*foundation::AES256EncryptWithKey(plain, QStringLiteral("mvrtqzpwsxnykcla")))
        .toStdString();
}

// Records the order of every callback and hook.
class Recorded : public QVGetRequest {
public:
    using QVGetRequest::QVGetRequest;
    // Not owned. Both filter hooks write through it without a null check, so it must be set before
    // the request starts; Make points it at the delegate's list.
    std::vector<std::string>* order = nullptr;
    // Answers requestMethod(): 0 sends a GET, and the outcome table uses 9 as a method for which
    // no task can be made.
    int method = 0;
    int priority = 0;
    int requestMethod() const override { return method; }
    qint64 requestPriority() const override { return priority; }
    void requestCompleteFilter() override { order->push_back("completeFilter"); }
    void requestFailedFilter() override { order->push_back("failedFilter"); }
};

// Owns the list that the whole test reads. Make lets the request's hooks, handlers and blocks
// write to the same list, so a single vector shows how all of them interleave.
class Delegate : public HttpRequestDelegate {
public:
    std::vector<std::string> order;
    void requestSuccess(QVBaseRequest&) override { order.push_back("delegateSuccess"); }
    void requestFailed(QVBaseRequest&) override { order.push_back("delegateFailed"); }
};

// Wires eight reporters to one list: two filter hooks, two delegate methods, two handlers and two
// blocks. A finished request uses the four of its outcome, so a list of size 4 means one complete
// report.
std::shared_ptr<Recorded> Make(QVNetworkAgent& engine, const QString& url, const std::shared_ptr<Delegate>& delegate)
{
    auto request = std::make_shared<Recorded>(url);
    request->agent = &engine;
    request->order = &delegate->order;
    request->delegate = delegate;
    // The lambdas hold this raw pointer rather than the shared delegate, so the caller must keep
    // the delegate alive for as long as the request can still report.
    auto* order = &delegate->order;
    request->successHandler = [order](QVBaseRequest&) { order->push_back("success"); };
    request->failureHandler = [order](QVBaseRequest&, const QVError&) { order->push_back("failure"); };
    request->completionBlock = [order] { order->push_back("completion"); };
    request->failedBlock = [order] { order->push_back("failed"); };
    return request;
}

// Runs one request per row and compares the full callback sequence and the error code. The rows
// cover a decoded reply, an empty one, unusable keys, an HTTP error and a method that yields no
// task.
TEST(QVBaseRequest, OutcomesAndCallbackOrder)
{
    LoopbackServer server;
    server.Route("GET", "/aes", Reply::Text(Encrypted(R"({"a":1})"), "text/plain"));
    server.Route("GET", "/empty", Reply::Json(""));
    server.Route("GET", "/404", Reply::Status(404));
    QVNetworkAgent engine;

    struct Row {
        const char* path;
        bool needAES;
        QString key;
        int method;
        std::vector<std::string> order;
        // 0 stands for a request that ends without an error object.
        qint64 code;
    };
    // The two sequences are not mirror images: the filter hook comes last after a success but
    // first after a failure, ahead of the delegate. Code that prepares state in a filter depends
    // on this.
    const std::vector<std::string> succeeded{"delegateSuccess", "success", "completion", "completeFilter"};
    const std::vector<std::string> failed{"failedFilter", "delegateFailed", "failure", "failed"};
    // The same path can end differently. "/empty" fails to decode with AES on but succeeds with it
    // off, and "/aes" fails with the key error for a key of 10 characters as well as for an empty
    // one.
    const Row rows[] = {
        {"/aes", true, QStringLiteral("mvrtqzpwsxnykcla"), 0, succeeded, 0},
        {"/empty", true, QStringLiteral("mvrtqzpwsxnykcla"), 0, failed, kQVErrorAESDecode},
        {"/empty", false, QStringLiteral("mvrtqzpwsxnykcla"), 0, succeeded, 0},
        {"/aes", true, QString(10, 'k'), 0, failed, kQVErrorAESKey},
        {"/aes", true, QString(), 0, failed, kQVErrorAESKey},
        {"/404", true, QStringLiteral("mvrtqzpwsxnykcla"), 0, failed, kQVURLErrorBadServerResponse},
        {"/aes", true, QStringLiteral("mvrtqzpwsxnykcla"), 9, failed, kQVErrorNoTask},
    };
    for (const Row& row : rows) {
        // A fresh delegate per row keeps the count below to this row's callbacks.
        auto delegate = std::make_shared<Delegate>();
        auto request = Make(engine, Url(server, row.path), delegate);
        request->needAES = row.needAES;
        request->aesKey = row.key;
        request->method = row.method;
        const quint64 id = request->startAsynchronous();
        // A refused start is visible in the returned id at once, yet the four failure callbacks
        // still arrive, as the wait below requires.
        if (row.code == kQVErrorNoTask) {
            EXPECT_EQ(id, QVNetworkAgent::kRefused);
        }
        // The size must be exactly 4 before the lists are compared. The assertion also ends the
        // test on a timeout, so later rows don't run after a missing callback.
        ASSERT_TRUE(WaitFor([&] { return delegate->order.size() == 4; })) << row.path;
        EXPECT_EQ(delegate->order, row.order) << row.path;
        // A missing error is read as 0, so the same comparison covers succeeding and failing rows.
        EXPECT_EQ(request->error ? request->error->code : 0, row.code) << row.path;
        // Picks out the row whose reply was decrypted: the JSON document must hold the value that
        // went into Encrypted, here a = 1.
        if (row.order == succeeded && row.needAES) {
            ASSERT_TRUE(request->responseJSONObject);
            EXPECT_EQ(request->responseJSONObject->object().value("a").toInt(), 1);
        }
        // With AES off an empty body is a valid result, and the response string is simply empty.
        if (row.order == succeeded && !row.needAES) {
            EXPECT_TRUE(request->responseString.isEmpty());
        }
    }
}

// Covers how the agent tracks running requests by delegate and APIName, how cancelling and
// stopping keep them quiet, and how a request's priority reaches its task.
TEST(QVBaseRequest, RecordsReplaceAndCancel)
{
    LoopbackServer server;
    // The delay keeps a request in flight long enough for the next start, cancel or stop to hit it
    // while it is still running.
    server.Route("GET", "/slow", Reply::Delayed(std::chrono::milliseconds(600), "{}"));
    QVNetworkAgent engine;
    auto delegate = std::make_shared<Delegate>();

    // The two URLs differ in their query but the requests share delegate and APIName, so the
    // replacement can't depend on equal URLs.
    auto first = Make(engine, Url(server, "/slow") + "?n=1", delegate);
    first->needAES = false;
    first->APIName = QStringLiteral("list");
    auto second = Make(engine, Url(server, "/slow") + "?n=2", delegate);
    second->needAES = false;
    second->APIName = QStringLiteral("list");
    first->startAsynchronous();
    second->startAsynchronous(); // replaces and cancels the first
    ASSERT_TRUE(WaitFor([&] { return delegate->order.size() == 4; }));
    // Leaves time for a late report from the replaced request. If both had reported, the list
    // would hold eight entries instead of four.
    nettest::Settle(200);
    EXPECT_EQ(delegate->order.size(), 4u);

    // Cancelling by target reaches a recorded object; stop silences one.
    delegate->order.clear();
    auto third = Make(engine, Url(server, "/slow") + "?n=3", delegate);
    third->needAES = false;
    third->APIName = QStringLiteral("detail");
    third->startAsynchronous();
    // The request has to be running before it is cancelled, otherwise the first cancel below might
    // find nothing to act on.
    ASSERT_TRUE(WaitFor([&] { return third->isExecuting(); }));
    EXPECT_TRUE(engine.cancelRequestWithTarget(delegate.get(), QStringLiteral("detail")));
    // The first cancel has dropped the record, so a second one with the same target and name finds
    // nothing and returns false.
    EXPECT_FALSE(engine.cancelRequestWithTarget(delegate.get(), QStringLiteral("detail")));

    // This request gets no APIName: stop() works on the request object itself and needs no name to
    // find it.
    auto fourth = Make(engine, Url(server, "/slow") + "?n=4", delegate);
    fourth->needAES = false;
    fourth->startAsynchronous();
    fourth->stop();
    // Longer than the 600 ms delay of the route, so an answer to the third or fourth request would
    // have shown up by now. The empty list therefore proves both silent.
    nettest::Settle(900);
    EXPECT_TRUE(delegate->order.empty());

    // Priorities map onto the task.
    for (const auto& [priority, expected] : {std::pair{4, 0.75}, std::pair{-4, 0.25}, std::pair{7, 0.5}}) {
        auto request = Make(engine, Url(server, "/slow") + "?p=" + QString::number(priority), delegate);
        request->priority = priority;
        request->startAsynchronous();
        // The task must already exist when startAsynchronous returns, as it is used without
        // waiting. Priority 4 gives 0.75 and -4 gives 0.25, while 7 falls back to 0.5.
        EXPECT_EQ(request->requestTask()->priority(), expected);
        // Ends the delayed request before the loop moves on, so it doesn't report later.
        request->stop();
    }
}

// Sends one POST with an added part and one without, and checks on the server's side how each was
// encoded.
TEST(QVBaseRequest, PostPartsAndHeaders)
{
    LoopbackServer server;
    server.Route("POST", "/post", Reply::Json("{}"));
    QVNetworkAgent engine;
    auto post = std::make_shared<QVPostRequest>(Url(server, "/post"));
    post->agent = &engine;
    post->needAES = false;
    post->requestArgument = {{"a", "1"}};
    // No file name or content type is given here; the checks below expect "file" and
    // "application/octet-stream" to be filled in.
    post->addData("BYTES", QStringLiteral("upload"));
    bool done = false;
    post->asyncRequestWithSuccessHandler([&](QVBaseRequest&) { done = true; }, [&](QVBaseRequest&, const QVError&) {
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done; }));
    const auto logged = server.Log().at(0);
    // One part is the argument a = 1, the other the added data.
    ASSERT_EQ(logged.parts.size(), 2u);
    // Picks the part by name, because the test makes no demand on the order in which the two are
    // sent.
    const auto& file = logged.parts[0].name == "upload" ? logged.parts[0] : logged.parts[1];
    EXPECT_EQ(file.fileName, "file");
    EXPECT_EQ(file.contentType, "application/octet-stream");
    EXPECT_EQ(file.content, "BYTES");
    EXPECT_NE(logged.Header("Accept-Encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(logged.Header("Connection").empty(), false);

    // Without parts a POST is a plain form post.
    server.ClearLog();
    auto plain = std::make_shared<QVPostRequest>(Url(server, "/post"));
    plain->agent = &engine;
    plain->needAES = false;
    plain->requestArgument = {{"a", "1"}};
    // Without the reset the wait below would end at once on the first request's result, before the
    // log has an entry to read.
    done = false;
    plain->asyncRequestWithSuccessHandler([&](QVBaseRequest&) { done = true; }, [&](QVBaseRequest&, const QVError&) {
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(server.Log().at(0).body, "a=1");
}

// Only a POST carries the object's parts: every other method is built without them,
// its arguments in the query or, for PUT and PATCH, in a form body.
TEST(QVBaseRequest, OnlyAPostCarriesTheParts)
{
    // Derives from the POST class so that addData is available whatever method is sent. That lets
    // the test give parts to a GET or PUT and see them left out.
    class AnyMethod : public QVPostRequest {
    public:
        using QVPostRequest::QVPostRequest;
        int method = 1;
        int requestMethod() const override { return method; }
    };
    LoopbackServer server;
    // The wildcard answers whichever method a row uses, so a wrong method shows up in the log
    // check rather than as a failed request.
    server.Route("*", "/call", Reply::Json("{}"));
    QVNetworkAgent engine;
    // The method number is what requestMethod() returns, and the name is what must appear on the
    // wire: 3 is sent as PUT, for example.
    const struct Row {
        int method;
        const char* name;
        // Not compared for the POST row, whose content is checked through its parts instead.
        const char* body;  // arrived as a plain body
        bool argumentInQuery;
    } rows[] = {
        {0, "GET", "", true},   {1, "POST", "", false},   {2, "HEAD", "", true},
        {3, "PUT", "a=1", false}, {4, "DELETE", "", true}, {5, "PATCH", "a=1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row expects exactly one logged request and reads entry 0, so entries of earlier
        // rows must be gone.
        server.ClearLog();
        auto request = std::make_shared<AnyMethod>(Url(server, "/call"));
        request->method = row.method;
        request->agent = &engine;
        request->needAES = false;
        request->requestArgument = {{"a", "1"}};
        request->addData("BYTES", QStringLiteral("upload"));
        int successes = 0, failures = 0;
        request->asyncRequestWithSuccessHandler([&](QVBaseRequest&) { ++successes; },
                                                [&](QVBaseRequest&, const QVError&) { ++failures; });
        ASSERT_TRUE(WaitFor([&] { return successes + failures > 0; }));
        EXPECT_EQ(successes, 1);
        ASSERT_EQ(server.Log().size(), 1u);
        const testing_http::LoggedRequest logged = server.Log().at(0);
        EXPECT_EQ(logged.method, row.name);
        // Only the start is compared, since the header goes on with a boundary parameter.
        const bool multipart = logged.Header("Content-Type").starts_with("multipart/form-data");
        EXPECT_EQ(multipart, row.method == 1) << logged.Header("Content-Type");
        if (row.method == 1) {
            ASSERT_EQ(logged.parts.size(), 2u);
            const auto& file = logged.parts[0].name == "upload" ? logged.parts[0] : logged.parts[1];
            EXPECT_EQ(file.content, "BYTES");
        } else {
            EXPECT_TRUE(logged.parts.empty());
            EXPECT_EQ(logged.body, row.body);
            // The argument travels in one place: GET is logged as "/call?a=1" with an empty body,
            // PUT as "/call" with the body "a=1".
            EXPECT_EQ(logged.target, row.argumentInQuery ? "/call?a=1" : "/call");
        }
        const auto built = request->originalRequest();
        ASSERT_TRUE(built);
        // Checks the request as the client built it, in addition to what the server logged.
        EXPECT_EQ(built->body.contains("BYTES"), row.method == 1);
    }
}

// The original request stays as it was built; the current one follows the redirects
// (a 303 turns the POST into a GET without its body).
TEST(QVBaseRequest, CurrentRequestFollowsTheRedirects)
{
    LoopbackServer server;
    Reply moved = Reply::Make(303, "text/plain", "");
    moved.headers.push_back({"Location", server.Url("/to")});
    server.Route("POST", "/from", moved);
    server.Route("GET", "/to", Reply::Json("{}"));
    QVNetworkAgent engine;
    // "/from" is a POST that gets redirected, "/to" a GET answered directly. The second pass shows
    // that without a redirect the current request still matches the original.
    for (const char* path : {"/from", "/to"}) {
        SCOPED_TRACE(path);
        const bool post = std::string(path) == "/from";
        std::shared_ptr<QVBaseRequest> request;
        if (post)
            request = std::make_shared<QVPostRequest>(Url(server, path));
        else
            request = std::make_shared<QVGetRequest>(Url(server, path));
        request->agent = &engine;
        request->needAES = false;
        request->requestArgument = {{"a", "1"}};
        // Neither request exists before the start, so callers must be ready for an empty result.
        EXPECT_FALSE(request->currentRequest());
        EXPECT_FALSE(request->originalRequest());
        int successes = 0, failures = 0;
        request->asyncRequestWithSuccessHandler([&](QVBaseRequest&) { ++successes; },
                                                [&](QVBaseRequest&, const QVError&) { ++failures; });
        ASSERT_TRUE(WaitFor([&] { return successes + failures > 0; }));
        EXPECT_EQ(successes, 1);
        const auto original = request->originalRequest();
        const auto current = request->currentRequest();
        ASSERT_TRUE(original && current);
        EXPECT_EQ(original->url.path(), QString::fromLatin1(path));
        EXPECT_EQ(original->method, post ? "POST" : "GET");
        // The POST carries its argument in the body, the GET in the query, which leaves its body
        // empty.
        EXPECT_EQ(original->body, post ? QByteArray("a=1") : QByteArray());
        EXPECT_EQ(current->url.path(), "/to");
        EXPECT_EQ(current->method, "GET");
        EXPECT_TRUE(current->body.isEmpty());
        if (post) {
            EXPECT_FALSE(original->header("Content-Type").isEmpty());
            // The content type described the dropped body, so it must not survive into the
            // redirected GET.
            EXPECT_TRUE(current->header("Content-Type").isEmpty());
        } else {
            EXPECT_EQ(current->url, original->url);
        }
    }
}

// The JSON reader takes the seven content types it names, whatever their case and
// parameters, and nothing else: a reply that names no type is refused as well.
TEST(QVBaseRequest, TheJsonReaderTakesOnlyItsContentTypes)
{
    // The near misses matter: "application/jsonx" would pass a prefix comparison, and the
    // mixed-case row with a charset would fail a plain string comparison.
    const struct {
        const char* type;
        bool read;
    } rows[] = {
        {"application/json", true}, {"text/html", true}, {"text/json", true}, {"text/javascript", true},
        {"image/jpeg", true}, {"image/png", true}, {"application/octet-stream", true},
        {"Application/JSON; charset=utf-8", true}, {"text/plain", false}, {"application/xml", false},
        {"application/jsonx", false}, {nullptr, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type ? row.type : "no type");
        QVHTTPResponse response;
        // A good status, together with the same valid JSON body in each row, leaves the content
        // type as the only reason to refuse.
        response.statusCode = 200;
        if (row.type)
            response.headers.append({QByteArray("Content-Type"), QByteArray(row.type)});
        QVError error;
        const auto json = QVNetworkAgent::readJSONResponse(response, R"({"a":1})", &error);
        EXPECT_EQ(json.has_value(), row.read);
        if (row.read) {
            EXPECT_EQ(json->object().value("a").toInt(), 1);
        } else {
            EXPECT_EQ(error.code, kQVURLErrorBadServerResponse);
        }
    }

    // Through a request object that reads its reply as JSON.
    class JsonRequest : public QVGetRequest {
    public:
        using QVGetRequest::QVGetRequest;
        // Selects the JSON reader for the reply, so the content type check above also applies to a
        // real request.
        int responseSerializerType() const override { return 1; }
    };
    QVNetworkAgent engine;
    // Declaring the element as std::string, not a char pointer, makes the header concatenation
    // below possible. The empty string leaves the Content-Type line out altogether.
    for (const std::string type : {"Content-Type: text/json\r\n", ""}) {
        SCOPED_TRACE(type);
        // The announced length of 7 is the exact size of the body {"a":1}, so the reply is
        // complete and only its type can make it fail.
        testing_http::RawReplyServer server("HTTP/1.1 200 OK\r\n" + type + "Content-Length: 7\r\n", 7, false,
                                            R"({"a":1})");
        auto request = std::make_shared<JsonRequest>(QString::fromStdString(server.Url("/json")));
        request->agent = &engine;
        request->needAES = false;
        int successes = 0, failures = 0;
        request->asyncRequestWithSuccessHandler([&](QVBaseRequest&) { ++successes; },
                                                [&](QVBaseRequest&, const QVError&) { ++failures; });
        ASSERT_TRUE(WaitFor([&] { return successes + failures > 0; }));
        EXPECT_EQ(successes, type.empty() ? 0 : 1);
        EXPECT_EQ(failures, type.empty() ? 1 : 0);
        if (type.empty()) {
            ASSERT_TRUE(request->error);
            EXPECT_EQ(request->error->code, kQVURLErrorBadServerResponse);
        }
    }
}

} // namespace
