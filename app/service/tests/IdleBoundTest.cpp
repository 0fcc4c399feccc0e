// SPDX-License-Identifier: GPL-3.0-or-later
// A request's time-out counts silence, not length: a body that keeps moving, up or down,
// outlives it, one that stops fails about one bound after it stopped. A download keeps a
// bound on its whole transfer besides, and so do posts, requests and synchronised files,
// at the slow line's rate of their bytes.
#include "app/service/QVNetworkAgent.h"
#include "app/service/RVWholeExchangeBound.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/tests/NetTestSupport.h"
#include "testing/PacedServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <utility>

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

namespace {

enum class Way { Post, Request, SyncDownload };

// One exchange as its callers make it: a post and a request through the client, a file
// download as the synchronisation makes it. Blocks; ok and the error.
std::pair<bool, QString> Exchange(Way way, const QString& url, const QString& upload, const QString& folder)
{
    auto result = std::make_shared<Result>();
    const auto done = [result](bool ok, const QString& error) {
        std::lock_guard lock(result->mutex);
        result->ok = ok;
        result->error = error;
    };
    const auto failed = [done](const QString& error) { done(false, error); };
    switch (way) {
    case Way::Post:
        RVNetworkClient::uploadFileWihtURL(url, "scan.bin", {{"bizId", 3}}, RVUploadFile(upload), nullptr,
                                           [done](const QJsonValue&) { done(true, {}); }, failed);
        break;
    case Way::Request:
        RVNetworkClient::shared().requestWithURL(url, 1, {}, nullptr, [done](const QJsonValue&) { done(true, {}); },
                                                 failed);
        break;
    case Way::SyncDownload:
        RVRunOnNetworkThread([url, folder, done] {
            RVHttpRequest request;
            request.url = QUrl(url);
            request.timeout = std::chrono::milliseconds(RVTimeouts().transferMs.load());
            request.slowLineBound = true;
            request.downloadFolder = folder;
            const RVHttpResponse r = RVPerformHttp(request);
            if (!r.tempFile.isEmpty())
                QFile::remove(r.tempFile);
            done(r.ok(), r.error);
        });
        break;
    }
    const bool ended = nettest::WaitFor(
        [&] {
            std::lock_guard lock(result->mutex);
            return result->ok.has_value();
        },
        120000);
    std::lock_guard lock(result->mutex);
    if (!ended)
        return {false, QStringLiteral("waited two minutes for the exchange to end")};
    return {*result->ok, result->error};
}

} // namespace

// A post, a request and a synchronised file are bounded at a line slower than any
// clinic's: a minute, then the time of their bytes at that line, those they send and
// those the answer has brought. A peer that moves a byte now and then ends at that
// bound, whatever length it announces; one that moves them well above that line, for
// longer than the start, announced or not, is never cut. The start is shortened here and
// the idle bound put past the guard: only the whole bound can end an exchange.
TEST(WholeExchangeBound, ATricklingPeerEndsAtItAFlowingOneNeverDoes)
{
    const long long start = RVWholeExchangeStartMs().exchange(500);
    const long long idle = RVTimeouts().transferMs.exchange(3600000);
    const auto restore = qScopeGuard([start, idle] {
        RVWaitForNetworkThreads();
        RVWholeExchangeStartMs() = start;
        RVTimeouts().transferMs = idle;
    });
    QTemporaryDir dir;
    const QString small = dir.filePath("small.bin");
    const QString large = dir.filePath("large.bin");
    {
        QFile s(small), l(large);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly) && s.write(QByteArray(20 << 10, 's')) == (20 << 10));
        ASSERT_TRUE(l.open(QIODevice::WriteOnly) && l.write(QByteArray(256 << 10, 'l')) == (256 << 10));
    }
    const QString folder = dir.filePath("sync");
    const Pace trickle{1, std::chrono::milliseconds(20)};
    const Pace steady{16 << 10, std::chrono::milliseconds(100)}; // about 20 times the slow line
    const auto json = [](size_t bytes) { return "{\"a\":\"" + std::string(bytes - 8, ' ') + "\"}"; };
    struct Row {
        const char* what;
        Way way;
        Pace pace;
        size_t bytes;   // the upload's file or the answer's body
        bool announced; // the answer says its length
        bool ok;
        long long claimed = 0; // a length announced instead of the body's own
    };
    const Row rows[] = {
        // The server reads the head with up to 16 KiB of the body; the rest it trickles.
        {"a post read a byte now and then", Way::Post, trickle, 20 << 10, true, false},
        {"a post read steadily", Way::Post, steady, 256 << 10, true, true},
        {"an answer that trickles its announced body", Way::Request, trickle, 2048, true, false},
        {"an answer of no announced length that trickles", Way::Request, trickle, 2048, false, false},
        {"an answer that flows", Way::Request, steady, 256 << 10, true, true},
        {"an answer of no announced length that flows", Way::Request, steady, 256 << 10, false, true},
        {"a synchronised file that trickles", Way::SyncDownload, trickle, 2048, true, false},
        // At the bound its length would give, the server has long sent all it has and closed.
        {"a synchronised file that announces far more than it trickles", Way::SyncDownload, trickle, 2048, true,
         false, 64 << 20},
        {"a synchronised file of no announced length that flows", Way::SyncDownload, steady, 256 << 10, false,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool up = row.way == Way::Post;
        const std::string body = up ? std::string("{}") : json(row.bytes);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
        if (row.announced)
            head += "Content-Length: " + std::to_string(row.claimed > 0 ? row.claimed : (long long)body.size()) + "\r\n";
        PacedServer server(up ? PacedServer::Side::Up : PacedServer::Side::Down, row.pace, head, body);
        ASSERT_GT(server.Port(), 0);
        QElapsedTimer clock;
        clock.start();
        const auto [ok, error] = Exchange(row.way, QString::fromStdString(server.Url("/exchange")),
                                          row.bytes > (20 << 10) ? large : small, folder);
        EXPECT_EQ(ok, row.ok) << error.toStdString();
        if (row.ok) {
            EXPECT_GT(clock.elapsed(), 2 * RVWholeExchangeStartMs().load()) << "it ran well past the bound's start";
        } else {
            EXPECT_TRUE(error.startsWith("timed out: not done within")) << error.toStdString();
            EXPECT_LT(server.Moved(), (long long)(up ? row.bytes : body.size()));
        }
        RVWaitForNetworkThreads();
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << "a partial file stayed";
    }
}
