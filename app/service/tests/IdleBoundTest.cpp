// SPDX-License-Identifier: GPL-3.0-or-later
// A request's time-out counts silence, not length: a body that keeps moving, up or down,
// outlives it, one that stops fails about one bound after it stopped. A download keeps a
// bound on its whole transfer besides.
#include "app/service/QVNetworkAgent.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/tests/NetTestSupport.h"
#include "testing/PacedServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include <unistd.h>

namespace {

using testing_http::Pace;
using testing_http::PacedServer;

// Long against what a loaded machine adds to a flowing transfer's pauses (a sanitizer
// build beside other builds stalls a thread for a second at times), so that only the
// silences the rows make reach it.
constexpr long long kBoundMs = 4000;

enum class Call { Upload, Request, Download };

struct Row {
    const char* name;
    Call call;
    Pace pace;
    bool ok;
    // The transfer took at least this many bounds (it ran past where a bound on its
    // length would have ended it), or at most this many (it ended at its bound).
    double atLeast, atMost;
};

struct Result {
    std::mutex mutex;
    std::optional<bool> ok;
    QString error;
};

class IdleBound : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_before = RVTimeouts().transferMs;
        RVTimeouts().transferMs = kBoundMs;
    }
    void TearDown() override
    {
        RVWaitForNetworkThreads();
        RVTimeouts().transferMs = m_before;
    }
    long long m_before = 0;
};

TEST_F(IdleBound, TransfersEndAtTheirSilenceNotTheirLength)
{
    // The upload is a sparse file (no disk spent) far larger than what the socket buffers
    // take ahead of the server's pace (the sender's kernel buffer grows to some MiB, and
    // wakes its writer only once half of it has drained): it flows for several bounds.
    QTemporaryDir dir;
    const QString scan = dir.filePath("scan.bin");
    {
        QFile f(scan);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(::ftruncate(f.handle(), 64 << 20), 0);
    }
    const Pace flowing{64 * 1024, std::chrono::milliseconds(12), -1};
    const Pace trickling{256, std::chrono::milliseconds(20), -1};
    const Row rows[] = {
        {"an upload that flows for two bounds", Call::Upload, flowing, true, 2, 60},
        {"an upload that stalls", Call::Upload, {64 * 1024, std::chrono::milliseconds(5), 1 << 20}, false, 0.9, 2.5},
        {"a reply that keeps arriving", Call::Request, trickling, true, 2, 60},
        {"a reply that stalls halfway", Call::Request, {256, std::chrono::milliseconds(20), 8 << 10}, false, 0.9, 3},
        // The whole transfer of a download is bounded too, with the same length.
        {"a download that keeps arriving past its whole bound", Call::Download, trickling, false, 0.9, 2.5},
    };
    // A JSON body that takes about two and a half bounds at the trickle.
    const std::string json = "{\"a\":\"" + std::string(size_t(5 * kBoundMs / 2 / 20 * 256), ' ') + "\"}";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool up = row.call == Call::Upload;
        const std::string body = up ? std::string("{}") : json;
        PacedServer server(up ? PacedServer::Side::Up : PacedServer::Side::Down, row.pace,
                           "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n",
                           body);
        ASSERT_GT(server.Port(), 0);
        const QString url = QString::fromStdString(server.Url("/transfer"));
        auto result = std::make_shared<Result>();
        const auto done = [result](bool ok, const QString& error) {
            std::lock_guard lock(result->mutex);
            result->ok = ok;
            result->error = error;
        };
        const auto failed = [done](const QString& error) { done(false, error); };
        QElapsedTimer clock;
        clock.start();
        switch (row.call) {
        case Call::Upload:
            RVNetworkClient::uploadFileWihtURL(url, "scan.bin", {{"bizId", 3}}, RVUploadFile(scan), nullptr,
                                               [done](const QJsonValue&) { done(true, {}); }, failed);
            break;
        case Call::Request:
            RVNetworkClient::shared().requestWithURL(url, 1, {}, nullptr,
                                                     [done](const QJsonValue&) { done(true, {}); }, failed);
            break;
        case Call::Download:
            RVNetworkClient::shared().downloadWithURL(
                url, nullptr, [&](const QString&, const QString&) { return dir.filePath("download.json"); },
                [done](const QString&) { done(true, {}); }, failed);
            break;
        }
        ASSERT_TRUE(nettest::WaitFor(
            [&] {
                std::lock_guard lock(result->mutex);
                return result->ok.has_value();
            },
            int(kBoundMs * 30)));
        const double bounds = double(clock.elapsed()) / double(kBoundMs);
        std::lock_guard lock(result->mutex);
        EXPECT_EQ(*result->ok, row.ok) << result->error.toStdString();
        if (!row.ok) {
            EXPECT_TRUE(result->error.startsWith("timed out")) << result->error.toStdString();
        }
        EXPECT_GE(bounds, row.atLeast);
        EXPECT_LE(bounds, row.atMost);
        RVWaitForNetworkThreads();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("download.json")));
}

// The request engine's time-out is one of silence too: a reply that keeps arriving for
// several of its time-outs is answered, one that stops fails.
TEST(IdleBoundEngine, AReplyThatKeepsArrivingOutlivesTheTimeOut)
{
    const std::string json = "{\"a\":\"" + std::string(size_t(5 * kBoundMs / 2 / 20 * 256), ' ') + "\"}";
    const struct Row {
        const char* name;
        Pace pace;
        bool ok;
        double atLeast;
    } rows[] = {
        {"a reply that keeps arriving", {256, std::chrono::milliseconds(20), -1}, true, 2},
        {"a reply that stops", {256, std::chrono::milliseconds(20), 8 << 10}, false, 0.9},
    };
    QVNetworkAgent engine;
    engine.setTimeoutInterval(double(kBoundMs) / 1000.0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PacedServer server(PacedServer::Side::Down, row.pace,
                           "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                           "Content-Length: " + std::to_string(json.size()) + "\r\n",
                           json);
        nettest::Outcome outcome;
        QElapsedTimer clock;
        clock.start();
        engine.requestDataWithURLString(QString::fromStdString(server.Url("/reply")), 0, {}, false, outcome.Success(),
                                        outcome.Failure());
        ASSERT_TRUE(nettest::WaitFor([&] { return outcome.Calls() > 0; }, int(kBoundMs * 30)));
        EXPECT_GE(double(clock.elapsed()) / double(kBoundMs), row.atLeast);
        EXPECT_EQ(outcome.successes, row.ok ? 1 : 0);
        if (!row.ok)
            EXPECT_EQ(outcome.ErrorCode(), kQVURLErrorTimedOut);
        else
            EXPECT_EQ(outcome.body.size(), qsizetype(json.size()));
    }
}

} // namespace
