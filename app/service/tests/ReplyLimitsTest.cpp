// SPDX-License-Identifier: GPL-3.0-or-later
// Oversized and lying replies through both HTTP layers of the service: a Content-Length
// past the limit (refused before any body comes), no length and an endless body, a
// length shorter than the body, beside a reply just under the limit that still works.
#include "app/platform/Dispatch.h"
#include "app/service/QVNetworkAgent.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/RVReplyLimits.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/service/tests/NetTestSupport.h"
#include "testing/HostileReplies.h"
#include "testing/RawReplyServer.h"
#include "testing/ZipBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <thread>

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

// A download of the server's path into folder, with the tests' time-out.
RVHttpRequest FileDownload(const RawReplyServer& server, const char* path, const QString& folder)
{
    RVHttpRequest request;
    request.url = QUrl(QString::fromStdString(server.Url(path)));
    request.downloadFolder = folder;
    request.timeout = std::chrono::milliseconds(8000);
    return request;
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
        // A test that stopped early must not leave its disk (and the locals it reads) behind.
        RVSetDiskSpaceQuery({});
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
        ASSERT_TRUE(nettest::WaitFor([&] { return done; }));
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
        ASSERT_TRUE(nettest::WaitFor([&] { return outcome.Calls() == 1; }));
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
    const RVHttpResponse response = RVPerformHttp(FileDownload(server, "/file", dir.path()));
    ASSERT_TRUE(response.ok()) << response.error.toStdString();
    EXPECT_EQ(QFileInfo(response.tempFile).size(), size);
}

// A Content-Length that cannot be read, or lengths that differ, leave the body's end
// unknown: the reply fails in memory, to a file (leaving nothing) and through the
// engine, whatever arrived before the connection closed. Repeats of one value stand.
TEST_F(ReplyLimits, ALengthThatCannotBeReadFailsTheReply)
{
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    const std::string close = "Connection: close\r\n";
    const struct Row {
        const char* name;
        std::string lengths;
        long long bodyBytes;
        bool whole;
    } rows[] = {
        {"too-many-digits", "Content-Length: 99999999999999999999\r\n", 100, false},
        {"two-that-differ", "Content-Length: 100\r\nContent-Length: 200\r\n", 150, false},
        {"a-list-that-differs", "Content-Length: 100, 150\r\n", 150, false},
        {"signed", "Content-Length: +100\r\n", 100, false},
        {"hexadecimal", "Content-Length: 0x64\r\n", 100, false},
        {"negative", "Content-Length: -100\r\n", 100, false},
        {"one-value-twice", "Content-Length: 100\r\nContent-Length: 100\r\n", 100, true},
        {"one-value-listed-twice", "Content-Length: 100 , 100\r\n", 100, true},
    };
    QVNetworkAgent engine;
    engine.setTimeoutInterval(8);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(ok + row.lengths + close, row.bodyBytes);
        ASSERT_NE(server.Port(), 0);
        for (const bool toFile : {false, true}) {
            SCOPED_TRACE(toFile ? "to a file" : "in memory");
            QTemporaryDir dir;
            const RVHttpResponse r = RVPerformHttp(FileDownload(server, "/length", toFile ? dir.path() : QString()));
            EXPECT_EQ(r.ok(), row.whole) << r.error.toStdString();
            if (row.whole) {
                EXPECT_EQ(toFile ? QFileInfo(r.tempFile).size() : r.body.size(), row.bodyBytes);
                QFile::remove(r.tempFile);
            } else {
                EXPECT_EQ(r.error, RVUnusableLengthMessage());
                EXPECT_TRUE(r.body.isEmpty());
                EXPECT_TRUE(r.tempFile.isEmpty());
            }
            EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
        nettest::Outcome outcome;
        engine.requestDataWithURLString(QString::fromStdString(server.Url("/length")), 0, {}, false, outcome.Success(),
                                        outcome.Failure());
        ASSERT_TRUE(nettest::WaitFor([&] { return outcome.Calls() == 1; }));
        std::lock_guard lock(outcome.mutex);
        if (row.whole) {
            EXPECT_EQ(outcome.successes, 1);
            EXPECT_EQ(outcome.body.size(), row.bodyBytes);
        } else {
            ASSERT_EQ(outcome.failures, 1) << "gave success with " << outcome.body.size() << " bytes";
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->localizedDescription(), RVUnusableLengthMessage());
        }
    }
}

// A JSON text of about n bytes that packs to a few hundred bytes (a stream of some length to cut).
std::string JsonPayload(int n)
{
    std::string text;
    for (int i = 0; int(text.size()) < n; ++i)
        text += std::to_string(i * 7919 % 10007) + ",";
    return "{\"status\":200,\"data\":[" + text + "0]}";
}

using testing_http::HostileReplies;
using testing_http::HostileReply;

// Every hostile reply fails the exchange, held in memory or written to a file, and a
// failed download leaves the folder as it was (the older file in it untouched); the
// honest compressed and chunked forms arrive whole. A plain body cut by the server
// may pass here, where nothing reads its format, but only as a prefix of the payload.
TEST_F(ReplyLimits, HostileRepliesFailTheTransfer)
{
    const std::string payload = JsonPayload(6000);
    for (const bool toFile : {false, true}) {
        for (const HostileReply& row : HostileReplies("application/json", payload)) {
            SCOPED_TRACE(std::string(row.name) + (toFile ? " to a file" : " in memory"));
            RawReplyServer server(row.head, testing_http::BodyBytesOf(row), false, row.body);
            ASSERT_NE(server.Port(), 0);
            QTemporaryDir dir;
            {
                QFile old(dir.filePath("old"));
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("older file");
            }
            RVHttpRequest request = FileDownload(server, "/hostile", toFile ? dir.path() : QString());
            if (toFile) {
                request.downloadCeiling = 4 << 20;
            }
            const RVHttpResponse r = RVPerformHttp(request);
            const qint64 size = toFile ? QFileInfo(r.tempFile).size() : r.body.size();
            if (row.fails && !(row.formatOnly && r.ok())) {
                EXPECT_FALSE(r.ok()) << "gave ok with " << size << " bytes";
                EXPECT_FALSE(r.error.isEmpty());
                EXPECT_TRUE(r.body.isEmpty());
                EXPECT_TRUE(r.tempFile.isEmpty());
            } else {
                ASSERT_TRUE(r.ok()) << r.error.toStdString();
                std::string got = r.body.toStdString();
                if (toFile) {
                    QFile file(r.tempFile);
                    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                    got = file.readAll().toStdString();
                    file.remove();
                }
                if (row.fails) {
                    EXPECT_LT(got.size(), payload.size());
                    EXPECT_TRUE(payload.starts_with(got));
                } else {
                    EXPECT_EQ(got, payload);
                }
            }
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old"});
            QFile old(dir.filePath("old"));
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), "older file");
            if (row.endless) {
                // Stopped by its limit, not by the time-out (how much the sender got into
                // the socket before the stop depends on the machine's load).
                EXPECT_TRUE(r.error.contains(QLatin1String("larger than"))) << r.error.toStdString();
                EXPECT_LT(server.Sent(), qint64(1) << 30);
            }
        }
    }
}

TEST_F(ReplyLimits, HostileRepliesFailTheRequestEngine)
{
    const std::string payload = JsonPayload(6000);
    QVNetworkAgent engine;
    engine.setTimeoutInterval(8);
    for (const HostileReply& row : HostileReplies("application/json", payload)) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(row.head, testing_http::BodyBytesOf(row), false, row.body);
        ASSERT_NE(server.Port(), 0);
        nettest::Outcome outcome;
        engine.requestDataWithURLString(QString::fromStdString(server.Url("/hostile")), 0, {}, false,
                                        outcome.Success(), outcome.Failure());
        ASSERT_TRUE(nettest::WaitFor([&] { return outcome.Calls() == 1; }));
        std::lock_guard lock(outcome.mutex);
        if (row.formatOnly && outcome.successes == 1) {
            // Arrived cut and unread: the engine hands over bytes, its callers parse them.
            EXPECT_LT(outcome.body.size(), qsizetype(payload.size()));
            EXPECT_TRUE(payload.starts_with(outcome.body.toStdString()));
        } else if (row.fails) {
            EXPECT_EQ(outcome.failures, 1) << "gave success with " << outcome.body.size() << " bytes";
            EXPECT_TRUE(outcome.error.has_value());
        } else {
            ASSERT_EQ(outcome.successes, 1);
            EXPECT_EQ(outcome.body.toStdString(), payload);
        }
        if (row.endless) {
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->code, kQVURLErrorDataLengthExceedsMaximum);
            EXPECT_LT(server.Sent(), qint64(1) << 30);
        }
    }
}

// Where the client reads the JSON, every hostile reply fails, the cut plain bodies too:
// a JSON text cut short does not parse.
TEST_F(ReplyLimits, HostileRepliesFailTheClientsJson)
{
    const std::string payload = JsonPayload(6000);
    for (const HostileReply& row : HostileReplies("application/json", payload)) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(row.head, testing_http::BodyBytesOf(row), false, row.body);
        ASSERT_NE(server.Port(), 0);
        bool done = false, ok = false;
        QJsonValue value;
        RVNetworkClient::shared().requestWithURL(
            QString::fromStdString(server.Url("/hostile")), 1, {}, nullptr,
            [&](const QJsonValue& v) { done = ok = true, value = v; }, [&](const QString&) { done = true; });
        ASSERT_TRUE(nettest::WaitFor([&] { return done; }));
        EXPECT_EQ(ok, !row.fails);
        if (!row.fails) {
            EXPECT_EQ(value.toObject().value("status").toInt(), 200);
        }
    }
}

// A zip archive is kept only whole: every hostile reply, the plain bodies cut by the
// server among them, fails the download and leaves the older archive at the
// destination and nothing in the cache folder; the honest forms replace it.
TEST_F(ReplyLimits, HostileRepliesNeverReplaceAWholeArchive)
{
    const std::string zip = testing_zip::StoredZip({{"model.bin", testing_zip::Noise(6000)}, {"case.xml", "<case/>"}});
    const QByteArray older = QByteArray::fromStdString(testing_zip::StoredZip({{"older.bin", "older"}}));
    const QString cache = QvUtilityObj::getAppCacheFolder();
    const QStringList cached = QDir(cache).entryList(QDir::Files | QDir::Hidden);
    // The rows of sizes want a download ceiling, which this call does not take (a file
    // has the disk's floor alone); HostileRepliesFailTheTransfer runs them on files.
    const std::set<std::string> sizes{"gzip-15MiB-of-zeros", "gzip-bomb-1GiB", "chunked-endless"};
    for (const HostileReply& row : HostileReplies("application/zip", zip)) {
        if (sizes.count(row.name) != 0)
            continue;
        SCOPED_TRACE(row.name);
        RawReplyServer server(row.head, testing_http::BodyBytesOf(row), false, row.body);
        ASSERT_NE(server.Port(), 0);
        QTemporaryDir dir;
        const QString target = dir.filePath("case.zip");
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(older);
        }
        bool done = false, ok = false;
        QString error;
        RVNetworkClient::shared().downloadWithURL(
            QString::fromStdString(server.Url("/case.zip")), nullptr, [&](const QString&, const QString&) { return target; },
            [&](const QString&) { done = ok = true; }, [&](const QString& e) { done = true, error = e; });
        ASSERT_TRUE(nettest::WaitFor([&] { return done; }));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(ok, !row.fails) << error.toStdString();
        EXPECT_EQ(file.readAll(), row.fails ? older : QByteArray::fromStdString(zip));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"case.zip"});
        EXPECT_EQ(QDir(cache).entryList(QDir::Files | QDir::Hidden), cached);
    }
}

// A download to a file leaves the disk's floor free: refused from its Content-Length
// before the first byte, or while writing a body that named no length; with room it
// lands. The disk is the test's: the floor plus 1 MiB free.
TEST_F(ReplyLimits, DownloadsLeaveTheDiskFloorFree)
{
    EXPECT_EQ(RVDiskFloor(qint64(100) << 30), qint64(1) << 30); // 1 GiB of a large disk
    EXPECT_EQ(RVDiskFloor(qint64(10) << 30), qint64(512) << 20); // 5 % of a small one
    EXPECT_EQ(RVDiskFloor(-1), 0);
    const qint64 total = qint64(10) << 30, room = qint64(1) << 20;
    RVSetDiskSpaceQuery([&](const QString&) { return RVDiskSpace{RVDiskFloor(total) + room, total}; });
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    struct Row {
        const char* name;
        std::string head;
        long long bodyBytes;
        bool lands;
    } rows[] = {
        {"announced-past-the-floor", ok + "Content-Length: " + std::to_string(2 * room) + "\r\n", 2 * room, false},
        {"no-length-past-the-floor", ok + "Connection: close\r\n", 2 * room, false},
        {"endless", ok + "Connection: close\r\n", RawReplyServer::kEndless, false},
        {"fits", ok + "Content-Length: " + std::to_string(room / 2) + "\r\n", room / 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(row.head, row.bodyBytes);
        QTemporaryDir dir;
        const RVHttpResponse r = RVPerformHttp(FileDownload(server, "/file", dir.path()));
        EXPECT_EQ(r.ok(), row.lands) << r.error.toStdString();
        if (row.lands) {
            EXPECT_EQ(QFileInfo(r.tempFile).size(), row.bodyBytes);
        } else {
            EXPECT_TRUE(r.error.contains("free on the disk")) << r.error.toStdString();
            EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
    RVSetDiskSpaceQuery({});
}

// The head of a file's reply that announces the length given.
std::string Announcing(const std::string& length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + length + "\r\n";
}
std::string Announcing(qint64 bytes)
{
    return Announcing(std::to_string(bytes));
}

// A download into folder of a server that answers with the head and bodyBytes.
RVHttpResponse Downloaded(const std::string& head, long long bodyBytes, bool holdOpen, const QString& folder)
{
    RawReplyServer server(head, bodyBytes, holdOpen);
    return RVPerformHttp(FileDownload(server, "/second", folder));
}

// A download that announces its bytes, receives 64 KiB and then waits for the rest, on
// a thread of its own until End(). It has taken its length once the disk was asked
// (asked counts the test disk's answers).
class HeldDownload {
public:
    HeldDownload(qint64 bytes, const QString& folder, const std::atomic<int>& asked)
        : m_server(Announcing(bytes), 64 * 1024, true), m_request(FileDownload(m_server, "/first", folder))
    {
        m_request.cancelled = std::make_shared<std::atomic_bool>(false);
        m_thread = std::thread([this] { m_response = RVPerformHttp(m_request); });
        for (int i = 0; i < 1000 && asked == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_started = asked > 0;
    }
    ~HeldDownload() { End(); }
    HeldDownload(const HeldDownload&) = delete;
    HeldDownload& operator=(const HeldDownload&) = delete;

    bool Started() const { return m_started; }
    // Gives up waiting and the download ends.
    const RVHttpResponse& End()
    {
        if (m_thread.joinable()) {
            m_request.cancelled->store(true);
            m_thread.join();
        }
        return m_response;
    }

private:
    RawReplyServer m_server;
    RVHttpRequest m_request;
    RVHttpResponse m_response;
    std::thread m_thread;
    bool m_started = false;
};

// The test's disk: 10 GiB, of which the floor plus 3 MiB free; each question is counted.
void SetDiskOfTheFloorAndThreeMiB(std::atomic<int>& asked)
{
    const qint64 total = qint64(10) << 30;
    RVSetDiskSpaceQuery([&asked, total](const QString&) {
        ++asked;
        return RVDiskSpace{RVDiskFloor(total) + 3 * (qint64(1) << 20), total};
    });
}

// Downloads at once keep the floor together: the bytes one has announced and not yet
// received are held for it, so a second that fits the disk alone but not beside the
// first is refused, one that fits beside it lands, and once the first has gone the
// second fits again. The disk is the test's: the floor plus 3 MiB free.
TEST_F(ReplyLimits, DownloadsAtOnceKeepTheDiskFloorTogether)
{
    const qint64 mib = qint64(1) << 20;
    std::atomic<int> asked{0}; // a download asks the disk as it takes its length
    SetDiskOfTheFloorAndThreeMiB(asked);
    QTemporaryDir dir;
    // The first announces 2 MiB, sends 64 KiB and then holds the rest.
    HeldDownload first(2 * mib, dir.path(), asked);
    ASSERT_TRUE(first.Started()) << "the first download never took its length: " << first.End().error.toStdString();

    const auto download = [&](qint64 bytes) { return Downloaded(Announcing(bytes), bytes, false, dir.path()); };
    const RVHttpResponse beside = download(2 * mib);
    EXPECT_FALSE(beside.ok());
    EXPECT_TRUE(beside.error.contains("free on the disk")) << beside.error.toStdString();
    const RVHttpResponse small = download(512 * 1024);
    EXPECT_TRUE(small.ok()) << small.error.toStdString();
    QFile::remove(small.tempFile);

    EXPECT_FALSE(first.End().ok());
    const RVHttpResponse after = download(2 * mib);
    EXPECT_TRUE(after.ok()) << after.error.toStdString();
    QFile::remove(after.tempFile);
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    RVSetDiskSpaceQuery({});
}

// However a download that took its length ends, the room it held ends with it: a
// download that needs that room lands afterwards. The disk is the test's: the floor
// plus 3 MiB free; each download announces 2 MiB and receives 64 KiB first.
TEST_F(ReplyLimits, TheRoomADownloadHeldEndsWithIt)
{
    const qint64 mib = qint64(1) << 20;
    std::atomic<int> asked{0}; // a download asks the disk as it takes its length
    SetDiskOfTheFloorAndThreeMiB(asked);
    QTemporaryDir dir;
    const struct Way {
        const char* name;
        bool holdOpen; // else the server closes after the 64 KiB
        std::chrono::milliseconds timeout;
        std::function<void(RVHttpRequest&)> end;
    } ways[] = {
        {"its owner gave up", true, std::chrono::milliseconds(8000), [](RVHttpRequest& r) { r.cancelled->store(true); }},
        {"it timed out", true, std::chrono::milliseconds(3000), {}},
        {"the server closed it short", false, std::chrono::milliseconds(8000), {}},
        {"the application quit", true, std::chrono::milliseconds(8000),
         [](RVHttpRequest&) { (void)RVEndNetworkTransfers(std::chrono::milliseconds(0)); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        RawReplyServer server(Announcing(2 * mib), 64 * 1024, way.holdOpen);
        RVHttpRequest request = FileDownload(server, "/held", dir.path());
        request.timeout = way.timeout;
        request.cancelled = std::make_shared<std::atomic_bool>(false);
        asked = 0;
        RVHttpResponse held;
        std::thread thread([&] { held = RVPerformHttp(request); });
        EXPECT_TRUE(nettest::WaitFor([&] { return asked > 0; }));
        if (way.end)
            way.end(request);
        thread.join();
        EXPECT_FALSE(held.ok());
        const RVHttpResponse after = Downloaded(Announcing(2 * mib), 2 * mib, false, dir.path());
        EXPECT_TRUE(after.ok()) << after.error.toStdString();
        QFile::remove(after.tempFile);
        EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

// The disk's answer does not outlive the way of asking it: after downloads on a nearly
// full disk, a download without a length on a roomy one lands.
TEST_F(ReplyLimits, ADiskAnswerDoesNotOutliveItsQuery)
{
    const qint64 total = qint64(10) << 30, mib = qint64(1) << 20;
    RVSetDiskSpaceQuery([&](const QString&) { return RVDiskSpace{RVDiskFloor(total) + 3 * mib, total}; });
    QTemporaryDir dir;
    const RVHttpResponse full = Downloaded(Announcing(2 * mib), 2 * mib, false, dir.path());
    ASSERT_TRUE(full.ok()) << full.error.toStdString();
    QFile::remove(full.tempFile);
    RVSetDiskSpaceQuery([&](const QString&) { return RVDiskSpace{50 * (qint64(1) << 30), 100 * (qint64(1) << 30)}; });
    const RVHttpResponse roomy = Downloaded("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                            "Connection: close\r\n",
                                            2 * mib, false, dir.path());
    EXPECT_TRUE(roomy.ok()) << roomy.error.toStdString();
    EXPECT_EQ(QFileInfo(roomy.tempFile).size(), 2 * mib);
    QFile::remove(roomy.tempFile);
}

// A length that is no length announces nothing: after each reply of one, a download
// past the floor is still refused and a small one still lands. The values: one whose sum
// with 50 GiB free lands exactly on the largest number, one byte, the whole free space,
// and the smallest number, whose negation overflows. The disk is the test's: 50 GiB
// free of 100.
TEST_F(ReplyLimits, ALengthThatIsNoLengthLeavesTheDiskFloorAsItWas)
{
    const qint64 gib = qint64(1) << 30;
    RVSetDiskSpaceQuery([&](const QString&) { return RVDiskSpace{50 * gib, 100 * gib}; });
    QTemporaryDir dir;
    const auto floorHolds = [&] {
        const RVHttpResponse past = Downloaded(Announcing(60 * gib), 0, true, dir.path());
        EXPECT_FALSE(past.ok());
        EXPECT_TRUE(past.error.contains("free on the disk")) << past.error.toStdString();
        const RVHttpResponse small = Downloaded(Announcing(512 * 1024), 512 * 1024, false, dir.path());
        EXPECT_TRUE(small.ok()) << small.error.toStdString();
        QFile::remove(small.tempFile);
    };
    floorHolds();
    for (const char* length : {"-9223371983167684607", "-1", "-9223372036854775808", "-53687091200"}) {
        SCOPED_TRACE(length);
        const RVHttpResponse r = Downloaded(Announcing(std::string(length)) + "Connection: close\r\n", 0, false, dir.path());
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.tempFile.isEmpty());
        floorHolds();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    RVSetDiskSpaceQuery({});
}

// The disk fills while a download holds a large reservation: what the downloads hold is
// then more than the disk has free, and a length near the largest number must still be
// refused rather than wrap the sum round. Once the first has gone, a small one lands.
TEST_F(ReplyLimits, ADiskThatFilledUnderAHeldDownloadStillRefusesTheLargest)
{
    const qint64 gib = qint64(1) << 30;
    std::atomic<qint64> freeBytes{50 * gib};
    std::atomic<int> asked{0};
    RVSetDiskSpaceQuery([&](const QString&) {
        const RVDiskSpace space{freeBytes.load(), 100 * gib};
        ++asked;
        return space;
    });
    QTemporaryDir dir;
    HeldDownload first(40 * gib, dir.path(), asked);
    freeBytes = 2 * gib;
    ASSERT_TRUE(first.Started()) << "the first download never took its length: " << first.End().error.toStdString();

    const RVHttpResponse largest = Downloaded(Announcing(std::numeric_limits<qint64>::max()), 0, true, dir.path());
    EXPECT_FALSE(largest.ok());
    EXPECT_TRUE(largest.error.contains("free on the disk")) << largest.error.toStdString();

    first.End();
    const RVHttpResponse small = Downloaded(Announcing(512 * 1024), 512 * 1024, false, dir.path());
    EXPECT_TRUE(small.ok()) << small.error.toStdString();
    QFile::remove(small.tempFile);
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    RVSetDiskSpaceQuery({});
}

} // namespace
