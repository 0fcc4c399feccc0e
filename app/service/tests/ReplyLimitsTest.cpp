// SPDX-License-Identifier: GPL-3.0-or-later
// Oversized and lying replies through both HTTP layers of the service: a Content-Length
// past the limit (refused before any body comes), no length and an endless body, a
// length shorter than the body, beside a reply just under the limit that still works.
#include "app/platform/Dispatch.h"
#include "app/service/QVNetworkAgent.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/RVReplyLimits.h"
#include "app/service/tests/NetTestSupport.h"
#include "testing/RawReplyServer.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using testing_http::RawReplyServer;

constexpr qint64 kLimit = 64 * 1024;

struct LimitRow {
    const char* name;
    std::string head;
    long long bodyBytes;
    bool holdOpen;
    std::string fill;
    bool refused; // else the reply arrives as announced
};

// A JSON body of exactly n bytes: a string of spaces in an object.
std::string JsonOf(qint64 n)
{
    return "{\"a\":\"" + std::string(size_t(n - 8), ' ') + "\"}";
}

std::vector<LimitRow> Rows()
{
    const std::string json = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const std::string under = JsonOf(kLimit - 16);
    return {
        // Announced past the limit, no body ever sent: only the header can refuse it
        // (waiting for the body would end at the time-out instead).
        {"length-too-large", json + "Content-Length: " + std::to_string(kLimit + 1) + "\r\n", 0, true, {}, true},
        {"no-length-endless", json + "Connection: close\r\n", RawReplyServer::kEndless, false, {}, true},
        // The body goes on past the limit; the reply ends where its length says.
        {"length-shorter-than-body", json + "Content-Length: 2\r\nConnection: close\r\n", 4 * kLimit, false, "{}", false},
        {"under-the-limit", json + "Content-Length: " + std::to_string(under.size()) + "\r\n", (long long)under.size(),
         false, under, false},
    };
}

class ReplyLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_json = RVReplyLimits().json.load();
        RVReplyLimits().json = kLimit;
        RVTimeouts().transferMs = 8000;
    }
    void TearDown() override
    {
        RVWaitForNetworkThreads();
        RVReplyLimits().json = m_json;
        RVTimeouts().transferMs = 300000;
    }
    qint64 m_json = 0;
};

TEST_F(ReplyLimits, TheClientRefusesOversizedReplies)
{
    for (const LimitRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(row.head, row.bodyBytes, row.holdOpen, row.fill);
        ASSERT_NE(server.Port(), 0);
        bool done = false, ok = false;
        QString error;
        QJsonValue value;
        RVNetworkClient::shared().requestWithURL(
            QString::fromStdString(server.Url("/json")), 1, {}, nullptr,
            [&](const QJsonValue& v) { done = ok = true, value = v; },
            [&](const QString& e) { done = true, error = e; });
        ASSERT_TRUE(nettest::WaitFor([&] { return done; }, 10000));
        if (row.refused) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, RVReplyTooLargeMessage(kLimit));
        } else {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_TRUE(value.isObject());
        }
        // However much the server offered, the client stopped taking it near the limit.
        if (row.bodyBytes == RawReplyServer::kEndless) {
            EXPECT_LT(server.Sent(), 64 * kLimit);
        }
    }
}

TEST_F(ReplyLimits, TheRequestEngineRefusesOversizedReplies)
{
    QVNetworkAgent engine;
    engine.setTimeoutInterval(8);
    for (const LimitRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(row.head, row.bodyBytes, row.holdOpen, row.fill);
        ASSERT_NE(server.Port(), 0);
        nettest::Outcome outcome;
        engine.requestDataWithURLString(QString::fromStdString(server.Url("/json")), 0, {}, false, outcome.Success(),
                                        outcome.Failure());
        ASSERT_TRUE(nettest::WaitFor([&] { return outcome.Calls() == 1; }, 10000));
        std::lock_guard lock(outcome.mutex);
        if (row.refused) {
            EXPECT_EQ(outcome.failures, 1);
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->code, kQVURLErrorDataLengthExceedsMaximum);
            EXPECT_EQ(outcome.error->localizedDescription(), RVReplyTooLargeMessage(kLimit));
        } else {
            EXPECT_EQ(outcome.successes, 1);
            EXPECT_EQ(outcome.body, row.name == std::string("under-the-limit") ? QByteArray::fromStdString(row.fill)
                                                                               : QByteArray("{}"));
        }
    }
}

// A transfer to a file is not held in memory: a body past the in-memory limit still lands.
TEST_F(ReplyLimits, DownloadsToFilesStayUnlimited)
{
    const long long size = 3 * kLimit;
    RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                              std::to_string(size) + "\r\n",
                          size);
    QTemporaryDir dir;
    RVHttpRequest request;
    request.url = QUrl(QString::fromStdString(server.Url("/file")));
    request.downloadFolder = dir.path();
    request.timeout = std::chrono::milliseconds(8000);
    const RVHttpResponse response = RVPerformHttp(request);
    ASSERT_TRUE(response.ok()) << response.error.toStdString();
    EXPECT_EQ(QFileInfo(response.tempFile).size(), size);
}

} // namespace
