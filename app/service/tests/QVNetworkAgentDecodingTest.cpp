// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QVBaseVo.h"
#include "app/service/QVNetworkAgent.h"
#include "app/service/QVNetworkUtils.h"
#include "app/service/tests/NetTestSupport.h"

#include "app/foundation/AESCrypt.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using nettest::Url;
using nettest::WaitFor;
using testing_http::LoopbackServer;
using testing_http::Reply;

// 16 characters long, so appending eight more below gives a key of the accepted length 24.
const QString kKey = QStringLiteral("mvrtqzpwsxnykcla");

// The result is dereferenced unchecked, so the key must have an accepted length. Tests that need a
// decodable reply ask for it with this same key.
std::string Encrypted(const QByteArray& plain, const QString& key = kKey)
{
    return foundation::Base64Encoding(*foundation::AES256EncryptWithKey(plain, key)).toStdString();
}

// Collects the result of one agent call. The handlers hold a pointer to it, so it must outlive the
// request. They write under the mutex, and tests read the fields directly only after Calls() has
// seen the count change.
struct JsonOutcome {
    std::mutex mutex;
    int successes = 0;
    int failures = 0;
    QJsonDocument json;
    std::shared_ptr<QVModel> object;
    QVErrorOpt error;
    QVTaskPtr task;

    // Taking the lock means that a changed count is seen only once the handler has finished
    // writing, so the other fields are complete by then.
    int Calls()
    {
        std::lock_guard lock(mutex);
        return successes + failures;
    }
    QVNetworkAgent::JSONSuccessHandler Json()
    {
        return [this](const QVTaskPtr& t, const QJsonDocument& j) {
            std::lock_guard lock(mutex);
            ++successes;
            json = j;
            task = t;
        };
    }
    QVNetworkAgent::ObjectSuccessHandler Object()
    {
        return [this](const QVTaskPtr& t, std::shared_ptr<QVModel> o) {
            std::lock_guard lock(mutex);
            ++successes;
            object = std::move(o);
            task = t;
        };
    }
    QVNetworkAgent::FailureHandler Failure()
    {
        return [this](const QVTaskPtr& t, const QVErrorOpt& e) {
            std::lock_guard lock(mutex);
            ++failures;
            error = e;
            // Can be null: a call refused for its key reports a failure without ever having a
            // task.
            task = t;
        };
    }
};

// Exercises the helpers directly, without a server: key lengths, the JSON check, decoding, the
// text ciphers and generated file names.
TEST(QVNetworkUtils, ChecksAndDecoding)
{
    // Having no key and having an empty one both pass the check, although they select different
    // behaviour in a request, as the rows of JsonAndAesRequests show.
    EXPECT_TRUE(QVNetworkUtils::isAesKeyValiable(std::nullopt));
    EXPECT_TRUE(QVNetworkUtils::isAesKeyValiable(QString()));
    for (int length : {16, 24, 32})
        EXPECT_TRUE(QVNetworkUtils::isAesKeyValiable(QString(length, 'k'))) << length;
    // Includes the neighbours of the accepted lengths, such as 15 and 17, and 20, which lies
    // between two of them.
    for (int length : {1, 15, 17, 20, 33})
        EXPECT_FALSE(QVNetworkUtils::isAesKeyValiable(QString(length, 'k'))) << length;

    // A marker value that shows whether the check wrote to the error.
    QVErrorOpt error = QVError{QStringLiteral("untouched"), 1, {}, {}};
    // Empty data is rejected without touching the error, so a caller can't rely on one being set
    // after a false result.
    EXPECT_FALSE(QVNetworkUtils::isValiableJSONWithData({}, &error));
    EXPECT_EQ(error->domain, QStringLiteral("untouched"));
    // A bare number is not accepted as a document, and this time the error is replaced.
    EXPECT_FALSE(QVNetworkUtils::isValiableJSONWithData("42", &error));
    EXPECT_NE(error->domain, QStringLiteral("untouched"));
    // The error pointer is optional.
    EXPECT_TRUE(QVNetworkUtils::isValiableJSONWithData("[1]", nullptr));

    // The non-ASCII text shows that the characters survive encryption, Base64 and the way back to
    // a QString.
    const QByteArray base64 = QByteArray::fromStdString(Encrypted(R"({"a":"病例"})"));
    EXPECT_EQ(QVNetworkUtils::AESDecode(base64, kKey), QStringLiteral(R"({"a":"病例"})"));
    // Empty input yields no value rather than an empty string.
    EXPECT_FALSE(QVNetworkUtils::AESDecode({}, kKey));
    // Keys longer than 16 bytes use their first 16.
    EXPECT_EQ(QVNetworkUtils::AESDecode(base64, kKey + QStringLiteral("12345678")), QStringLiteral(R"({"a":"病例"})"));

    // Text operations round-trip.
    const auto cipher = AESCryptText::AES256EncryptWithKey(QStringLiteral("hello"), kKey);
    ASSERT_TRUE(cipher);
    // Only the beginning is compared, so the check makes no claim about what may follow the five
    // characters after decryption.
    EXPECT_TRUE(AESCryptText::AES256DecryptWithKey(*cipher, kKey)->startsWith(QStringLiteral("hello")));
    // Exactly 16 characters, one full AES block, which this pair of operations returns unchanged.
    const QString block = QStringLiteral("0123456789abcdef");
    const auto ecb = AESCryptText::AES128EncryptWithKey1(block, kKey);
    ASSERT_TRUE(ecb);
    EXPECT_EQ(AESCryptText::AES128DecryptWithKey(*ecb, kKey), block);
    // At 11 characters the text doesn't fill a block, and the call returns no value instead of
    // padding it.
    EXPECT_FALSE(AESCryptText::AES128EncryptWithKey(QStringLiteral("not a block"), kKey));

    // Both files leave the file name empty, so each must receive a generated one: 36 characters,
    // the length of a hyphenated UUID, in upper case and different every time.
    const QVUploadFile a({}, QStringLiteral("f"), {}, QStringLiteral("image/png"));
    const QVUploadFile b({}, QStringLiteral("f"), {}, QStringLiteral("image/png"));
    EXPECT_EQ(a.fileName.size(), 36);
    EXPECT_EQ(a.fileName, a.fileName.toUpper());
    EXPECT_NE(a.fileName, b.fileName);
}

// Sends replies of several kinds through the JSON call, with and without a key, then checks that
// an unusable key stops the request before it reaches the server.
TEST(QVNetworkAgent, JsonAndAesRequests)
{
    LoopbackServer server;
    server.Route("GET", "/aes", Reply::Text(Encrypted(R"({"status":{"code":"0","msg":"ok"}})"), "text/plain"));
    // Encrypted properly, but its content is a single character, which the agent is expected to
    // report as a decoding error.
    server.Route("GET", "/aes1", Reply::Text(Encrypted("x"), "text/plain"));
    server.Route("GET", "/json", Reply::Json(R"([1,2])"));
    server.Route("GET", "/empty", Reply::Json(""));
    server.Route("GET", "/nocontent", Reply::Make(204, "application/json", ""));
    server.Route("GET", "/bad", Reply::BadJson());
    server.Route("GET", "/login", Reply::LoginPage());
    QVNetworkAgent engine;

    struct Row {
        const char* path;
        // No value means the reply is read as it is, while an empty string still selects
        // decryption.
        std::optional<QString> key;
        int successes;
        qint64 code;        // of the failure; 0: none expected
        bool errorObject;   // a failure carries an error object
    };
    // An empty body is judged by its status: "/empty" fails without an error object, while
    // "/nocontent" with status 204 succeeds.
    const Row rows[] = {
        {"/aes", kKey, 1, 0, false},
        {"/aes", QString(), 0, 0, true}, // an empty key still selects decryption (and gives no JSON)
        {"/aes1", kKey, 0, kQVErrorAESDecode, true},
        {"/json", std::nullopt, 1, 0, false},
        {"/empty", std::nullopt, 0, 0, false},
        {"/nocontent", std::nullopt, 1, 0, false},
        {"/bad", std::nullopt, 0, 3840, true},
        {"/login", std::nullopt, 0, 3840, true},
    };
    for (const Row& row : rows) {
        JsonOutcome outcome;
        engine.requestJSONWithAESKey(row.key, Url(server, row.path), 0, {}, false, 0, outcome.Json(),
                                     outcome.Failure());
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; })) << row.path;
        EXPECT_EQ(outcome.successes, row.successes) << row.path;
        EXPECT_EQ(outcome.error.has_value(), row.errorObject) << row.path;
        // Skipped when no code is given. The row with the empty key uses this: it must have an
        // error object, but its code is left open.
        if (row.code) {
            EXPECT_EQ(outcome.error->code, row.code) << row.path;
        }
    }

    // The table only counts outcomes, so this repeats the encrypted request to look into the
    // document it delivers.
    JsonOutcome decoded;
    engine.requestJSONWithAESKey(kKey, Url(server, "/aes"), 0, {}, false, 0, decoded.Json(), decoded.Failure());
    ASSERT_TRUE(WaitFor([&] { return decoded.Calls() == 1; }));
    EXPECT_EQ(decoded.json.object().value("status").toObject().value("msg").toString(), QStringLiteral("ok"));

    // A refused key: nothing is sent.
    server.ClearLog();
    JsonOutcome refused;
    // 15 characters is one short of the smallest accepted length. The refusal shows in the
    // returned id, and the failure handler is called as well.
    EXPECT_EQ(engine.requestJSONWithAESKey(QString(15, 'k'), Url(server, "/aes"), 0, {}, false, 0, refused.Json(),
                                           refused.Failure()),
              QVNetworkAgent::kRefused);
    ASSERT_TRUE(WaitFor([&] { return refused.Calls() == 1; }));
    EXPECT_EQ(refused.error->code, kQVErrorAESKey);
    EXPECT_EQ(refused.task, nullptr);
    // The log was cleared just before, so an empty one proves that the refused call sent nothing.
    EXPECT_TRUE(server.Log().empty());
}

TEST(QVNetworkAgent, ObjectRequests)
{
    LoopbackServer server;
    // The status uses the alternative field names, so the test also covers their translation when
    // they are nested in a full reply.
    server.Route("GET", "/vo", Reply::Json(R"({"status":{"error_code":5,"errorMsg":"x"}})"));
    server.Route("GET", "/list", Reply::Json(R"([1])"));
    QVNetworkAgent engine;

    JsonOutcome mapped;
    engine.requestObjectWithURLString(Url(server, "/vo"), 0, {}, QVModelClass::Of<QVBaseVo>(), false,
                                      mapped.Object(), mapped.Failure());
    ASSERT_TRUE(WaitFor([&] { return mapped.Calls() == 1; }));
    auto vo = std::dynamic_pointer_cast<QVBaseVo>(mapped.object);
    ASSERT_TRUE(vo);
    EXPECT_EQ(vo->status->code, QStringLiteral("5"));
    EXPECT_EQ(vo->msg(), QStringLiteral("x"));

    JsonOutcome unmapped;
    engine.requestObjectWithURLString(Url(server, "/list"), 0, {}, QVModelClass::Of<QVBaseVo>(), false,
                                      unmapped.Object(), unmapped.Failure());
    ASSERT_TRUE(WaitFor([&] { return unmapped.Calls() == 1; }));
    // Asserted rather than expected, because the next lines dereference the error and it is only
    // set by a failure.
    ASSERT_EQ(unmapped.failures, 1);
    EXPECT_EQ(unmapped.error->code, kQVErrorObjectConversion);
    // The reason names the class that was asked for, which tells a reader of the message which
    // mapping failed.
    EXPECT_TRUE(unmapped.error->failureReason.contains(QStringLiteral("QVBaseVo")));
}

// A reply that maps to no object reaches the error forwarding as the service wrote it
// (spacing, escapes and all), decrypted when it came encrypted: not the parsed value
// written out again.
TEST(QVNetworkAgent, AnUnmappedReplyIsForwardedAsItCame)
{
    // The odd spacing is the point: parsing this array and writing it out again would lose it, so
    // the comparison below would notice.
    const std::string plain = R"([ 1,  "é" ])";
    LoopbackServer server;
    server.Route("GET", "/list", Reply::Json(plain));
    server.Route("GET", "/aes", Reply::Text(Encrypted(QByteArray::fromStdString(plain)), "text/plain"));
    QVNetworkAgent engine;
    QStringList forwarded;
    engine.setErrorAdditionalHandler(
        [&](const QString&, const QString&, const QVariantMap&, const QString& text) { forwarded << text; });
    // The forwarded text is the reply itself followed by this suffix with the error code.
    const QString expected = QString::fromStdString(plain) + QStringLiteral("    ****error_code=20005");
    // The pair type is spelled out because nullopt and a QString would otherwise give the two
    // elements different types, and the list could not be deduced.
    for (const auto& [path, key] : {std::pair<const char*, std::optional<QString>>{"/list", std::nullopt},
                                    std::pair<const char*, std::optional<QString>>{"/aes", kKey}}) {
        forwarded.clear();
        JsonOutcome outcome;
        engine.requestObjectWithAESKey(key, Url(server, path), 0, {}, QVModelClass::Of<QVBaseVo>(), false, 0,
                                       outcome.Object(), outcome.Failure());
        // Waits for the failure handler and the forwarding together, so the test doesn't depend on
        // which comes first.
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1 && !forwarded.isEmpty(); })) << path;
        ASSERT_EQ(outcome.failures, 1) << path;
        EXPECT_EQ(outcome.error->code, kQVErrorObjectConversion) << path;
        // Comparing with a list of one also proves that the reply was forwarded exactly once.
        EXPECT_EQ(forwarded, QStringList{expected}) << path;
    }
}

// Checks the timeout and multipart content of uploads, then cancels an upload and a JSON request
// to show that they react differently.
TEST(QVNetworkAgent, UploadsAndCancelling)
{
    LoopbackServer server;
    server.Route("POST", "/up", Reply::Json(R"({"ok":true})"));
    // The wildcard serves both the uploading POST and the JSON GET, and the delay keeps them open
    // until they are cancelled.
    server.Route("*", "/slow", Reply::Delayed(std::chrono::milliseconds(2000)));
    QVNetworkAgent engine;

    // Uploads get at least 60 seconds: a configured 15 is raised to 60, while 90 is kept.
    for (const auto& [configured, expected] : {std::pair{15.0, 60.0}, std::pair{90.0, 90.0}}) {
        engine.setTimeoutInterval(configured);
        nettest::Outcome outcome;
        std::atomic<int> progressCalls{0};
        engine.uploadFileWithURLString(
            Url(server, "/up"), {QVUploadFile("PNGDATA", QStringLiteral("image"), QStringLiteral("a.png"), QStringLiteral("image/png"))},
            {{"caseId", "7"}}, [&](const QVProgress&) { ++progressCalls; }, outcome.Success(), outcome.Failure());
        ASSERT_TRUE(WaitFor([&] { return outcome.Calls() == 1; }));
        // Ends the test early on a failure, since the next line reads the task the outcome
        // recorded.
        ASSERT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.task->originalRequest().timeoutInterval, expected);
    }
    // Both passes send the same content, so looking at the last upload is enough.
    const auto logged = server.Log().back();
    EXPECT_NE(logged.Header("Content-Type").find("multipart/form-data; boundary="), std::string::npos);
    ASSERT_EQ(logged.parts.size(), 2u);
    // The two parts are told apart by name, so either order is accepted.
    const auto& field = logged.parts[0].name == "caseId" ? logged.parts[0] : logged.parts[1];
    const auto& file = logged.parts[0].name == "caseId" ? logged.parts[1] : logged.parts[0];
    EXPECT_EQ(field.content, "7");
    EXPECT_EQ(file.name, "image");
    EXPECT_EQ(file.fileName, "a.png");
    EXPECT_EQ(file.contentType, "image/png");
    EXPECT_EQ(file.content, "PNGDATA");

    // Far longer than the delay of two seconds, so the cancelling and not a timeout ends the two
    // requests.
    engine.setTimeoutInterval(20);
    nettest::Outcome upload;
    const quint64 uploadId = engine.uploadFileWithURLString(
        Url(server, "/slow"), {QVUploadFile("x", QStringLiteral("f"), QStringLiteral("x.bin"), QStringLiteral("application/octet-stream"))},
        {}, {}, upload.Success(), upload.Failure());
    JsonOutcome json;
    const quint64 jsonId = engine.requestJSONWithAESKey(std::nullopt, Url(server, "/slow"), 0, {}, false, 0,
                                                        json.Json(), json.Failure());
    // Both requests must have reached the server first, so that the cancelling meets requests that
    // are really under way.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/slow") == 2; }));
    engine.cancelTaskForIdentifier(uploadId);
    engine.cancelTaskForIdentifier(jsonId);
    ASSERT_TRUE(WaitFor([&] { return upload.Calls() == 1; }));
    // A cancelled upload reports the cancellation as a failure, whereas the JSON request below
    // must call no handler.
    EXPECT_EQ(upload.ErrorCode(), kQVURLErrorCancelled);
    // Leaves time for a late callback of the JSON request before it is declared silent.
    nettest::Settle(200);
    EXPECT_EQ(json.Calls(), 0);
}

} // namespace
