// SPDX-License-Identifier: GPL-3.0-or-later
// The network client and the case-service calls against the stand-in, which runs as
// a child process on 127.0.0.1.
#include "app/platform/Dispatch.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/Digest.h"
#include "app/foundation/QvUtilityObj.h"
#include "testing/QtWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

namespace {

// Pumps the GUI thread's events until done(), a guard against a hang.
::testing::AssertionResult PumpUntil(const std::function<bool()>& done, int ms = qtwait::kHangMs)
{
    return qtwait::WaitFor(done, ms);
}

// Owns the child process, the temporary folder it serves and the base address it reports. Start()
// has to succeed before Domain(), Root() or a control call means anything, since the address comes
// from the child's own output.
class Standin {
public:
    // Fills the folder first, then launches the tool, then blocks until the tool prints its
    // address. Each step that fails returns false, leaving the address empty unless the last check
    // is the one that failed.
    bool Start()
    {
        if (!m_dir.isValid())
            return false;
        // Each file holds "content of " plus its own name in UTF-8, so a test can tell from the
        // bytes alone which file it was served. The last name has a space and Chinese characters
        // for the escaping test.
        for (const char* name : {"demo-model.zip", "demo-1.RVS", "demo.OS", "demo-3.RVS", "方案 1.RVS"}) {
            QFile f(m_dir.filePath(QString::fromUtf8(name)));
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(QByteArray("content of ") + name);
        }
        m_process.setProgram(QStringLiteral(RIVELA_STANDIN_TOOL));
        m_process.setArguments({"--case", m_dir.path()});
        // Only the error channel is passed on to the test's output; standard output stays readable
        // here, because the address arrives on it.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(qtwait::kHangMs))
            return false;
        // One read may bring just part of the line, so this goes on until a full line is buffered.
        // The time limit applies to each wait for more data, not to the loop as a whole.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(qtwait::kHangMs))
                return false;
        m_domain = QString::fromUtf8(m_process.readLine().trimmed());
        // The colon belongs to the check: an address without an explicit port is refused, as is a
        // first line that is some other message.
        return m_domain.startsWith(QLatin1String("http://127.0.0.1:"));
    }
    // The process is ended here, before the members go. They are destroyed in reverse order of
    // declaration, so the folder it serves is removed last.
    ~Standin()
    {
        m_process.terminate();
        m_process.waitForFinished(qtwait::kHangMs);
    }
    const QString& Domain() const { return m_domain; }
    QString CaseDir() const { return m_dir.path(); }
    QString Root() const { return m_domain.left(m_domain.size() - int(qstrlen("/rvmds"))); }

    // Talks to the control paths from a network thread, as everything else does.
    bool Control(const QByteArray& method, const QString& pathAndQuery, QByteArray* body = nullptr)
    {
        // The lambda below uses these locals by reference from another thread. That holds because
        // the function doesn't return before the semaphore is signalled.
        RVHttpRequest req;
        req.method = method;
        req.url = QUrl(Root() + pathAndQuery);
        // The request carries its own limit, so control calls still get through in tests that cut
        // RVTimeouts().transferMs to 400 ms or stretch it past the guard.
        req.timeout = std::chrono::milliseconds(qtwait::kHangMs);
        if (method == "POST")
            req.contentType = "text/plain";
        RVHttpResponse r;
        platform::Semaphore done;
        // The calling thread blocks here without running its events, so no client handler is
        // delivered during a control call.
        RVRunOnNetworkThread([&] {
            r = RVPerformHttp(req);
            done.Signal();
        });
        (void)done.Wait();
        // The body is handed over whatever the result was; a caller that ignores the return value
        // sees a failed call only as whatever body came with it.
        if (body)
            *body = r.body;
        return r.ok();
    }
    bool Fault(const QString& path, const QString& kind, const QString& extra = {})
    {
        return Control("POST", "/__control/fault?path=" + QUrl::toPercentEncoding(path) + "&kind=" + kind + extra);
    }
    bool FaultBody(const QString& path, const QByteArray& json, int times = -1)
    {
        return Fault(path, "body",
                     "&body=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json))) +
                         (times > 0 ? "&times=" + QString::number(times) : QString()));
    }
    // Returns one entry per request, such as "GET /rvmds/restful/active?caseId=5". The tests
    // compare exact counts, so they rely on control calls, this one included, not being listed. If
    // the log can't be fetched the list is normally just empty.
    QStringList Log()
    {
        QByteArray body;
        Control("GET", "/__control/log", &body);
        return QString::fromUtf8(body).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_domain;
};

class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_standin = new Standin;
        ASSERT_TRUE(s_standin->Start());
        QvUtilityObj::resetDomain(s_standin->Domain());
    }
    static void TearDownTestSuite()
    {
        RVWaitForNetworkThreads();
        delete s_standin;
        s_standin = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_standin, nullptr);
        // Drops the faults and the log of the test before; the tests that count log lines or read
        // the last one start from nothing.
        ASSERT_TRUE(s_standin->Control("POST", "/__control/reset"));
        // Several tests change these limits and don't restore them, so the defaults are set again
        // here rather than at the end of each test.
        RVTimeouts().transferMs = 5000;
        RVTimeouts().modelUrlWaitMs = 10000;
    }
    // Lets the test's transfers finish, so that a late request can't turn up in the next test's
    // log or use up its fault.
    void TearDown() override { RVWaitForNetworkThreads(); }

    Standin& S() { return *s_standin; }
    QString Url(const QString& path) { return S().Domain() + path; }

    static Standin* s_standin;
};
Standin* ServiceTest::s_standin = nullptr;

// What one client call reported. done with ok false means the failure handler ran; done false
// means neither handler ran before the guard expired.
struct Outcome {
    bool done = false;
    bool ok = false;
    QJsonValue reply;
    QString error;
    bool onGui = false;
};

// Turns the asynchronous call into a blocking one: the handlers fill o while PumpUntil runs the
// GUI thread's events. Method 1 goes out as GET and 0 as POST. The wait's result is dropped, so
// callers have to look at done or ok.
Outcome Request(const QString& url, unsigned method, const QJsonObject& params)
{
    Outcome o;
    RVNetworkClient::shared().requestWithURL(
        url, method, params, nullptr,
        [&](const QJsonValue& v) {
            o.done = o.ok = true;
            o.reply = v;
            // Noted inside the handler, since the thread it runs on can't be found out afterwards.
            o.onGui = platform::IsGuiThread();
        },
        [&](const QString& e) {
            o.done = true;
            o.error = e;
            o.onGui = platform::IsGuiThread();
        });
    PumpUntil([&] { return o.done; });
    return o;
}

// The same parameter travels in the query for a GET and in the form body for a POST; the log lines
// below show both.
TEST_F(ServiceTest, ClientGetAndPostCarryTheParameters)
{
    const Outcome get = Request(Url("/restful/active"), 1, {{"caseId", 5}});
    ASSERT_TRUE(get.ok) << get.error.toStdString();
    EXPECT_TRUE(get.onGui);
    EXPECT_EQ(get.reply.toObject().value("status").toInt(), 200);
    const Outcome post = Request(Url("/log/equipmentInfo/save.htm"), 0, {{"caseId", 5}});
    ASSERT_TRUE(post.ok) << post.error.toStdString();
    const QStringList log = S().Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "GET /rvmds/restful/active?caseId=5");
    EXPECT_EQ(log[1], "POST /rvmds/log/equipmentInfo/save.htm form=caseId=5");

    // Method 2 sends nothing and calls nothing.
    bool called = false;
    RVNetworkClient::shared().requestWithURL(Url("/restful/active"), 2, {{"caseId", 5}}, nullptr,
                                             [&](const QJsonValue&) { called = true; },
                                             [&](const QString&) { called = true; });
    // The order matters: once the network threads are finished, a wrongly sent reply would be
    // waiting as an event, and processEvents() would then run its handler and set called.
    RVWaitForNetworkThreads();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(S().Log().size(), 2);
}

TEST_F(ServiceTest, PortalPageIsTheWebAddress)
{
    QByteArray page;
    const QString web = QvUtilityObj::getURLWith("RivelaWebUrl");
    EXPECT_EQ(web, S().Domain());
    ASSERT_TRUE(S().Control("GET", web.mid(S().Root().size()), &page));
    EXPECT_TRUE(page.contains("ExecuteRivelaCommand"));
    EXPECT_TRUE(page.contains(S().Domain().toUtf8() + "/files/demo-model.zip"));
}

TEST_F(ServiceTest, ClientRefusesFaultyReplies)
{
    // Must stay well below the 1500 ms of the "delay" row, which is refused only because the
    // transfer runs out of time first.
    RVTimeouts().transferMs = 400;
    struct Row {
        const char* kind;
        const char* extra;
    };
    // The last row's body decodes to {"status":200}, a reply that would pass as JSON; what makes
    // it faulty is its text/html type.
    const Row rows[] = {{"status", "&code=500"}, {"login", ""}, {"badjson", ""}, {"cut", ""}, {"delay", "&ms=1500"},
                        {"body", "&type=text/html&body=%7B%22status%22%3A200%7D"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        // With times=1 the fault is used up by this row's own request and doesn't reach the next
        // row.
        ASSERT_TRUE(S().Fault("/restful/active", r.kind, QString::fromLatin1(r.extra) + "&times=1"));
        const Outcome o = Request(Url("/restful/active"), 1, {});
        EXPECT_TRUE(o.done);
        EXPECT_FALSE(o.ok);
        EXPECT_FALSE(o.error.isEmpty());
        EXPECT_TRUE(o.onGui);
    }
    // Nothing listens on this port any more: a transport failure.
    const Outcome closed = Request("http://127.0.0.1:1/rvmds/restful/active", 1, {});
    EXPECT_TRUE(closed.done);
    EXPECT_FALSE(closed.ok);
}

// Uploads one file as "oneFile" and waits for the answer.
Outcome Upload(const QString& url, const QString& name, const QJsonObject& params, const RVUploadFile& file)
{
    // Filled by reference from the handlers, as in Request(), but here a wait that runs out is a
    // test failure in itself. onGui isn't recorded and stays false.
    Outcome o;
    auto task = RVRequestManager::uploadFileWihtURL(
        url, name, params, file, nullptr,
        [&](const QJsonValue& v) {
            o.done = o.ok = true;
            o.reply = v;
        },
        [&](const QString& e) {
            o.done = true;
            o.error = e;
        });
    EXPECT_NE(task, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return o.done; }));
    return o;
}

TEST_F(ServiceTest, UploadSendsFilePartsThenParameters)
{
    QTemporaryDir dir;
    const QString second = dir.filePath("second.bin");
    {
        QFile f(second);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("second");
    }
    // The bytes come from memory, so the name the service sees can only be the one passed as the
    // second argument.
    const Outcome o = Upload(Url("/resourceFile/uploadFile.htm"), "front.jpg", {{"bizId", 12}, {"name", "x"}},
                             RVUploadFile(QByteArray("picture")));
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const QJsonArray data = o.reply.toObject().value("data").toArray();
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0].toObject().value("fileName").toString(), "front.jpg");
    // Parts keep their order: the file first, then the parameters in key order, since QJsonObject
    // sorts its keys.
    EXPECT_EQ(S().Log().back(), "POST /rvmds/resourceFile/uploadFile.htm parts=oneFile,bizId,name");

    // The parameter parts carry text, the second file comes from its path; a missing
    // file adds no part.
    const QList<RVNetworkClient::Part> parts = RVNetworkClient::UploadParts(
        {{"a", RVUploadFile(QByteArray("A"))}, {"b", RVUploadFile(second)}}, {{"bizId", 12}, {"flag", true}});
    // Two files and two parameters make four parts. File parts are named by position, "oneFile"
    // then "twoFile", not by the names given with them.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[1].name, "twoFile");
    EXPECT_EQ(parts[1].path, second);
    // A file on disk is carried as a path only; its bytes are read when the request is sent.
    EXPECT_TRUE(parts[1].data.isEmpty());
    EXPECT_EQ(parts[2].data, "12");
    EXPECT_EQ(parts[3].data, "true");
    // An RVUploadFile with neither bytes nor path is skipped, as is one whose path doesn't exist,
    // so the counts are 1 and 0 and not 2 and 1.
    EXPECT_EQ(RVNetworkClient::UploadParts({{"a", RVUploadFile(QByteArray("A"))}, {"b", RVUploadFile()}}, {}).size(), 1);
    EXPECT_EQ(RVNetworkClient::UploadParts({{"a", RVUploadFile(dir.filePath("missing"))}}, {}).size(), 0);

    // The uploaded file is served back.
    QString path;
    bool finished = false;
    RVRequestManager::downloadFileWithURL(data[0].toObject().value("fileUrl").toString(), [&](const QString& p) {
        path = p;
        finished = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return finished; }));
    // Both a failed download and a handler given nothing show up as an empty path, so this comes
    // before the file is opened.
    ASSERT_FALSE(path.isEmpty());
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), "picture");
    EXPECT_EQ(QFileInfo(path).fileName(), "front.jpg");
}

// Blocks until the handler has run and returns the local path. A null string stands for a failed
// download, which the tests check with isNull().
QString Download(const QString& url)
{
    QString path;
    bool finished = false;
    RVRequestManager::downloadFileWithURL(url, [&](const QString& p) {
        path = p;
        finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished; }));
    return path;
}

// A file that can't be opened gives the same empty result as an empty file, so comparisons should
// be against text that isn't empty.
QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are listed too, so that a partial file whose name starts with a dot would also be
// noticed.
QStringList CacheEntries()
{
    return QDir(QvUtilityObj::getAppCacheFolder()).entryList(QDir::Files | QDir::Hidden);
}

TEST_F(ServiceTest, DownloadsLandWholeOrNotAtAll)
{
    const QString cache = QvUtilityObj::getAppCacheFolder();
    const QString path = Download(Url("/files/demo-model.zip"));
    // Without a suggested name, the last piece of the address becomes the file name in the cache
    // folder.
    ASSERT_EQ(path, cache + "/demo-model.zip");
    EXPECT_EQ(Contents(path), "content of demo-model.zip");

    // A newer download of the same name replaces it.
    QFile::remove(S().CaseDir() + "/demo-model.zip");
    {
        QFile f(S().CaseDir() + "/demo-model.zip");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("newer model");
    }
    // The same path comes back, so the second download takes the place of the first and doesn't
    // get a name of its own.
    EXPECT_EQ(Download(Url("/files/demo-model.zip")), path);
    EXPECT_EQ(Contents(path), "newer model");

    // Faults keep the older file and leave no partial file behind.
    RVTimeouts().transferMs = 400;
    // The extras are shared by the three kinds: ms matters for "delay", where 1500 ms exceeds the
    // 400 ms limit, and code for "status". A single fault per round leaves the next one
    // unaffected.
    for (const char* kind : {"cut", "status", "delay"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(S().Fault("/files/demo-model.zip", kind, "&ms=1500&code=503&times=1"));
        EXPECT_TRUE(Download(Url("/files/demo-model.zip")).isNull());
        EXPECT_EQ(Contents(path), "newer model");
        EXPECT_EQ(CacheEntries().filter(".download").size(), 0) << CacheEntries().join(",").toStdString();
    }
    // Back to the normal limit, so that the missing file below fails because it is missing and not
    // because time ran out.
    RVTimeouts().transferMs = 5000;
    EXPECT_TRUE(Download(Url("/files/absent.zip")).isNull());

    // A hostile suggested name stays in the cache folder.
    const QString hostile = Download(Url("/files/demo.OS?name=../../x"));
    // Of "../../x" only the last piece, "x", is used; the steps upwards are dropped.
    EXPECT_EQ(hostile, cache + "/x");
    EXPECT_EQ(Contents(hostile), "content of demo.OS");
    // None of these can name a file, so the download falls back to the name in the address,
    // "demo.OS".
    for (const char* name : {"..", ".", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Download(Url("/files/demo.OS?name=") + name), cache + "/demo.OS");
    }

    // Space and Chinese are escaped on the way out.
    const QString chinese = Download(Url("/files/方案 1.RVS"));
    EXPECT_EQ(QFileInfo(chinese).fileName(), "方案 1.RVS");
    EXPECT_EQ(Contents(chinese), QByteArray("content of 方案 1.RVS"));
    // The log shows the path decoded. Finding the plain name there means the escapes sent were the
    // right UTF-8 ones, escaped once and not twice.
    EXPECT_TRUE(S().Log().contains("GET /rvmds/files/方案 1.RVS"));
}

TEST_F(ServiceTest, DownloadLargerThanTheReadBufferArrivesIntact)
{
    // Several read buffers' worth and an odd tail, so the body crosses many chunk edges.
    const qint64 size = 5 * kDownloadReadBuffer + 12345;
    QByteArray expected(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) // the stand-in's generated bytes
        expected[i] = static_cast<char>(i * 131 + (i >> 12));

    const QString path = Download(Url("/blob/") + QString::number(size));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), size);
    // If the file can't be read the left side is an empty string, which never equals a digest, so
    // the check fails instead of passing by accident.
    EXPECT_EQ(foundation::FileMd5Hex(path).value_or(QString()), foundation::Md5Hex(expected));
    EXPECT_EQ(CacheEntries().filter(".part").size(), 0);

    // Dropped halfway through: no result and no partial file.
    ASSERT_TRUE(S().Fault("/blob", "cut", "&times=1"));
    // The fault was set on "/blob" while the request is for "/blob/" plus the size: a fault also
    // covers the paths below its own.
    EXPECT_TRUE(Download(Url("/blob/") + QString::number(size)).isNull());
    EXPECT_EQ(CacheEntries().filter(".part").size(), 0) << CacheEntries().join(",").toStdString();
}

TEST_F(ServiceTest, UploadLargerThanTheReadBufferArrivesIntact)
{
    // Read from disk as it is sent: several read buffers and an odd tail, served back whole.
    QTemporaryDir dir;
    const QString file = dir.filePath("scan.bin");
    const qint64 size = 5 * kDownloadReadBuffer + 4321;
    {
        // The block closes the file before the upload, which writes out what QFile still buffers;
        // otherwise the sender could find a shorter file.
        QByteArray bytes(size, Qt::Uninitialized);
        // The second term changes the pattern every 2048 bytes: byte 2048 is 1 where byte 0 is 0,
        // so blocks out of place alter the digest.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + (i >> 11));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), size);
    }
    const Outcome o = Upload(Url("/resourceFile/uploadFile.htm"), "scan.bin", {{"bizId", 3}}, RVUploadFile(file));
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_EQ(S().Log().back(), "POST /rvmds/resourceFile/uploadFile.htm parts=oneFile,bizId");
    const QString back = Download(o.reply.toObject().value("data").toArray().at(0).toObject().value("fileUrl").toString());
    ASSERT_FALSE(back.isEmpty());
    EXPECT_EQ(QFileInfo(back).size(), size);
    // The two fallbacks differ on purpose: with the same one, two unreadable files would count as
    // equal.
    EXPECT_EQ(foundation::FileMd5Hex(back).value_or(QString()), foundation::FileMd5Hex(file).value_or("none"));

    // A file gone before it is sent fails the upload instead of sending an empty part.
    Outcome gone;
    const QString vanishing = dir.filePath("gone.bin");
    ASSERT_TRUE(QFile::copy(file, vanishing));
    // The parts are built while the file is still there, because a missing file adds no part at
    // all. Removing it afterwards moves the failure to the moment of sending.
    const QList<RVNetworkClient::Part> parts = RVNetworkClient::UploadParts({{"gone.bin", RVUploadFile(vanishing)}}, {});
    ASSERT_EQ(parts.size(), 1);
    ASSERT_TRUE(QFile::remove(vanishing));
    RVHttpRequest req;
    req.method = "POST";
    req.url = QUrl(Url("/resourceFile/uploadFile.htm"));
    req.parts = parts;
    // Runs the transfer on the test's own thread and returns its result directly, so there is
    // nothing to wait for.
    const RVHttpResponse r = RVPerformHttp(req);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.startsWith("cannot read")) << r.error.toStdString();
}

TEST_F(ServiceTest, QuittingEndsTheTransfersStillRunning)
{
    // The reply is kept back without a limit on the count, so the download can't end by itself
    // early; the next SetUp() clears the fault.
    ASSERT_TRUE(S().Fault("/blob", "held", ""));
    QString downloadError;
    bool downloadEnded = false;
    RVNetworkClient::shared().downloadWithURL(
        Url("/blob/1000"), QJsonObject(), nullptr, [&](const QString&) { downloadEnded = true; },
        [&](const QString& e) { downloadEnded = true, downloadError = e; });
    ASSERT_TRUE(PumpUntil([&] { return S().Log().contains("GET /rvmds/blob/1000"); }));
    EXPECT_TRUE(RVEndNetworkTransfers(std::chrono::milliseconds(qtwait::kHangMs)));
    // The failure is delivered through the GUI thread's events, so they have to run before
    // downloadEnded can change.
    ASSERT_TRUE(PumpUntil([&] { return downloadEnded; }));
    EXPECT_EQ(downloadError, "cancelled");

    // Transfers after it run as before.
    const Outcome later = Request(Url("/restful/active"), 1, {});
    EXPECT_TRUE(later.ok) << later.error.toStdString();
}

TEST_F(ServiceTest, DownloadToDestinationReportsProgress)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("scheme.RVS");
    double last = 0;
    bool finished = false, ok = false;
    QString value;
    // This form takes a progress handler and a target path. Its last handler gets true with the
    // target path, or false with a text that isn't empty.
    RVRequestManager::downloadFileWithURL(
        Url("/files/demo-3.RVS"), [&](double f) { last = f; }, target,
        [&](bool success, const QString& v) {
            finished = true;
            ok = success;
            value = v;
        });
    ASSERT_TRUE(PumpUntil([&] { return finished; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, target);
    // The last progress value has to be the full fraction, so a handler that stops short of the
    // end fails here.
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_EQ(Contents(target), "content of demo-3.RVS");

    ASSERT_TRUE(S().Fault("/files/demo-3.RVS", "cut", "&times=1"));
    // Without this the wait below would end at once on the first download's flag, and ok would
    // still be true.
    finished = false;
    RVRequestManager::downloadFileWithURL(Url("/files/demo-3.RVS"), nullptr, target,
                                          [&](bool success, const QString& v) {
                                              finished = true;
                                              ok = success;
                                              value = v;
                                          });
    ASSERT_TRUE(PumpUntil([&] { return finished; }));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(value.isEmpty());
    // The target already held a complete file; a broken download must leave it as it was.
    EXPECT_EQ(Contents(target), "content of demo-3.RVS");
}

TEST(RequestManager, EscapeForQuery)
{
    struct Row {
        const char* in;
        const char* out;
    };
    // An escape already in the text is kept, so "%2F" stays. A "%" without two hex digits after it
    // becomes "%25", as in "100%" and "%zz". "#" is escaped, so it can't start a fragment.
    const Row rows[] = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/方案.zip", "http://h/%E6%96%B9%E6%A1%88.zip"},
        {"http://h/f?sig=a%2Fb&x=1", "http://h/f?sig=a%2Fb&x=1"},
        {"http://h/100%", "http://h/100%25"},
        {"http://h/%zz#frag", "http://h/%25zz%23frag"},
        {"http://h/-._~!$&'()*+,;=:@/?", "http://h/-._~!$&'()*+,;=:@/?"},
        {"http://h/\"<>[]{}|\\^`", "http://h/%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RVRequestManager::EscapeForQuery(QString::fromUtf8(r.in)), QByteArray(r.out)) << r.in;
}

TEST_F(ServiceTest, CaseCallsAgainstTheDemoCases)
{
    // On the GUI thread: the call waits without an event loop of the GUI's.
    auto info = RVRequestManager::queryCaseInfo(7002);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->caseNo, "RV2024-0002");
    EXPECT_EQ(info->patientName, "李静");
    // An unknown case gives a null pointer, not an empty record.
    EXPECT_EQ(RVRequestManager::queryCaseInfo(1), nullptr);

    // The record starts with a name that differs from the service's and with a scheme number. The
    // call replaces the name and fills in phaseNo, while schemeId is still 120 afterwards.
    RVCaseInfo page;
    page.patientName = "演示患者乙";
    page.schemeId = 120;
    RVRequestManager::updateRivelaCaseInfo("RV2024-0002", page);
    EXPECT_EQ(page.patientName, "李静");
    EXPECT_EQ(page.phaseNo, "1");
    EXPECT_EQ(page.schemeId, 120);

    EXPECT_EQ(RVRequestManager::fetchDMURLWithCaseId(7003), Url("/files/demo-model.zip"));
    EXPECT_TRUE(RVRequestManager::fetchDMURLWithCaseId(1).isNull());

    bool canModify = false;
    EXPECT_EQ(RVRequestManager::getBracketInfoWithCaseId(7005, &canModify), "DEMO");
    EXPECT_TRUE(canModify);
    // canModify is still true from the call above, so finding false shows that this call wrote it
    // even though it returned no code.
    EXPECT_TRUE(RVRequestManager::getBracketInfoWithCaseId(7001, &canModify).isNull());
    EXPECT_FALSE(canModify);
    EXPECT_TRUE(RVRequestManager::getCanCommitBracketWithCaseId(7005));

    const QList<RVPlanModel> plans = RVRequestManager::getAllPlanWithCaseId("7002");
    // The first two plans have the same planId; the list keeps both and merges nothing.
    ASSERT_EQ(plans.size(), 4);
    EXPECT_EQ(plans[0].planId, "120");
    EXPECT_EQ(plans[1].planId, "120");
    EXPECT_TRUE(S().Log().contains("GET /rvmds/restful/getAllPlan.htm?caseId=7002&schemeType=1"));

    const auto sync = RVRequestManager::querySyncFileByMedicalCaseId("RV2024-0002");
    // An optional keeps "no usable answer" apart from an empty list, so it is checked before it is
    // used.
    ASSERT_TRUE(sync.has_value());
    ASSERT_EQ(sync->size(), 2);
    EXPECT_EQ(sync->at(1).fileType, 1047u);
    EXPECT_EQ(sync->at(1).medicalCaseNo, "RV2024-0002");
    EXPECT_EQ(sync->at(0).fileExtension, QStringList{".zip"});

    EXPECT_EQ(RVRequestManager::createNewSchemeIdWithCaseId("7003"), "9001");
    // The caller gives only the case; the fileType field is added by the call itself.
    EXPECT_TRUE(S().Log().contains("POST /rvmds/restful/addSchemeWithoutContext.htm form=caseId=7003&fileType=1048"));
    EXPECT_FALSE(RVRequestManager::IsRivelaToBelvistaWithCaseId(7001));
    EXPECT_TRUE(RVRequestManager::canSubmitTargetDesignByCaseId("7001"));

    // The task passes once the approval page approved it.
    ASSERT_TRUE(S().Control("POST", "/rvmds/mycase/caseInfo/partner/auditStepPass.htm?taskId=501"));
    bool passed = false, answered = false;
    RVRequestManager::queryAuditStepResult(
        501,
        [&](bool p) {
            passed = p;
            answered = true;
        },
        {});
    // Only the first handler sets answered, so a query that fails ends at the guard rather than
    // with a false answer.
    ASSERT_TRUE(PumpUntil([&] { return answered; }));
    EXPECT_TRUE(passed);

    RVRequestManager::activeStatisticalWithUsername("doctor", {});
    // This call is given no handler to report to; waiting for its network thread ensures the
    // request is in the log before it is read.
    RVWaitForNetworkThreads();
    EXPECT_TRUE(S().Log().contains("GET /rvmds/restful/active?terminal=3&username=doctor"));
}

// The address is held until the test lets it go, and the transfer's own time-out lies
// past the guard: only the address's own wait can end the call within it.
TEST_F(ServiceTest, ModelAddressGivesUpAfterItsWait)
{
    RVTimeouts().modelUrlWaitMs = 300;
    RVTimeouts().transferMs = 5 * qtwait::kHangMs;
    ASSERT_TRUE(S().Fault("/restful/queryCaseFiles.htm", "held", "&times=1"));
    // Shared with the worker, which may still be running if an assertion leaves the test early.
    // "unset" tells a call that never wrote its answer from one that returned null.
    auto held = std::make_shared<QString>("unset");
    auto ended = std::make_shared<std::atomic_bool>(false);
    platform::AsyncGlobal([held, ended] {
        *held = RVRequestManager::fetchDMURLWithCaseId(7003);
        ended->store(true);
    });
    // Doesn't stop the test on failure, so that the release below is still sent and the worker can
    // finish.
    EXPECT_TRUE(PumpUntil([&] { return ended->load(); })) << "the call waited past its own wait";
    // Let go, so that the call (ended or not) has its reply and nothing outlives the test.
    ASSERT_TRUE(S().Control("POST", "/__control/release?path=" +
                                        QString::fromLatin1(QUrl::toPercentEncoding("/restful/queryCaseFiles.htm"))));
    ASSERT_TRUE(PumpUntil([&] { return ended->load(); }));
    // Read only after ended was seen as true; the worker stores the flag after the answer, so the
    // string is complete by then.
    EXPECT_TRUE(held->isNull());
    // Called from the GUI thread as well, and with "data" an empty list.
    ASSERT_TRUE(S().FaultBody("/restful/queryCaseFiles.htm", R"({"status":200,"data":[]})", 1));
    EXPECT_TRUE(RVRequestManager::fetchDMURLWithCaseId(7003).isNull());
}

// A blocking call whose owner has gone (its cancel flag set) stops long before the
// transfer time-out while the service holds the reply; the same call with its owner still
// there waits through a slow reply and gets its answer; a flag set before the call sends
// nothing. The calls' own bounds lie past the guard: only the owner's end can end them
// within it.
TEST_F(ServiceTest, CallsWhoseOwnerWentStopBeforeTheirDeadline)
{
    RVTimeouts().transferMs = 5 * qtwait::kHangMs;
    RVTimeouts().modelUrlWaitMs = 5 * qtwait::kHangMs;
    // One blocking call and what to expect of it. logged is compared as a beginning, so a row may
    // leave out the query.
    struct Row {
        const char* name;
        QString path;     // hung, then slowed
        QString logged;   // the request's log line
        std::function<QString(const RVCancelFlag&)> call; // the answer as text; "" for none
        QString answer;   // the owner that stayed
    };
    // Makes a blocking call out of the asynchronous download. The worker sleeps on the semaphore,
    // and if the handler never runs, "unset" remains and fails the check for an empty answer.
    const auto download = [this](const RVCancelFlag& flag) {
        platform::Semaphore done;
        QString path = "unset";
        RVRequestManager::downloadFileWithURL(
            Url("/files/demo-model.zip"),
            [&](const QString& p) {
                path = p;
                done.Signal();
            },
            flag);
        (void)done.Wait(std::chrono::milliseconds(5 * qtwait::kHangMs));
        return QFileInfo(path).fileName();
    };
    // Each answer is reduced to text: the number of plans turns into "4", and section('/', -1)
    // keeps "demo-model.zip" from the model's address. A cancelled call yields "", or "0" for the
    // plan count.
    const Row rows[] = {
        {"client call", "/restful/getCaseInfo.htm", "GET /rvmds/restful/getCaseInfo.htm?caseId=7002",
         [](const RVCancelFlag& f) {
             const auto info = RVRequestManager::queryCaseInfo(7002, f);
             return info ? info->caseNo : QString();
         },
         "RV2024-0002"},
        {"plain load", "/restful/getAllPlan.htm", "GET /rvmds/restful/getAllPlan.htm?caseId=7002&schemeType=1",
         [](const RVCancelFlag& f) { return QString::number(RVRequestManager::getAllPlanWithCaseId("7002", f).size()); },
         "4"},
        {"model address", "/restful/queryCaseFiles.htm", "GET /rvmds/restful/queryCaseFiles.htm",
         [](const RVCancelFlag& f) { return RVRequestManager::fetchDMURLWithCaseId(7003, f).section('/', -1); },
         "demo-model.zip"},
        {"model download", "/files/demo-model.zip", "GET /rvmds/files/demo-model.zip", download, "demo-model.zip"},
    };
    // Each call runs on a worker, as its callers do; the GUI thread delivers replies meanwhile.
    const auto onWorker = [](const Row& row, const RVCancelFlag& flag) {
        // The worker gets copies of the row and the flag and shares the results, so nothing it
        // uses depends on this function still running.
        auto answer = std::make_shared<QString>();
        auto ended = std::make_shared<std::atomic_bool>(false);
        platform::AsyncGlobal([row, flag, answer, ended] {
            *answer = row.call(flag);
            ended->store(true);
        });
        EXPECT_TRUE(PumpUntil([&] { return ended->load(); }));
        return *answer;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Empties the log as well, so the wait below can only be satisfied by this row's request
        // and not by an earlier one.
        ASSERT_TRUE(S().Control("POST", "/__control/reset"));
        ASSERT_TRUE(S().Fault(row.path, "held", "&times=1"));
        auto gone = std::make_shared<std::atomic_bool>(false);
        auto ended = std::make_shared<std::atomic_bool>(false);
        auto answer = std::make_shared<QString>("unset");
        platform::AsyncGlobal([row, gone, ended, answer] {
            *answer = row.call(gone);
            ended->store(true);
        });
        // The flag may be set only once the request has arrived; set sooner, it would test the
        // call that never starts, which is the last part's case.
        ASSERT_TRUE(PumpUntil([&] {
            const QStringList log = S().Log();
            return std::any_of(log.cbegin(), log.cend(), [&](const QString& line) { return line.startsWith(row.logged); });
        }));
        gone->store(true);
        // With the reply held and the time limits at five times the guard, an end within the guard
        // can only come from the flag.
        ASSERT_TRUE(PumpUntil([&] { return ended->load(); }));
        EXPECT_TRUE(answer->isEmpty() || *answer == "0") << answer->toStdString();

        // The owner that stays waits through a slow reply and gets its answer.
        ASSERT_TRUE(S().Fault(row.path, "delay", "&ms=400&times=1"));
        auto stays = std::make_shared<std::atomic_bool>(false);
        EXPECT_EQ(onWorker(row, stays), row.answer);

        // Gone before it starts: nothing is asked.
        ASSERT_TRUE(S().Control("POST", "/__control/reset"));
        if (row.path != "/files/demo-model.zip") {
            // Uses the flag already set above, so the call sees its owner gone from the first
            // moment.
            const QString none = onWorker(row, gone);
            EXPECT_TRUE(none.isEmpty() || none == "0") << none.toStdString();
            EXPECT_TRUE(S().Log().isEmpty()) << S().Log().join('\n').toStdString();
        }
    }
    // Waits for the workers before the fixture goes, since the download row's function holds a
    // pointer to it.
    platform::WaitForGlobal();
}

TEST_F(ServiceTest, RepliesOfTheWrongShape)
{
    const QString bracket = "/restful/getBracketCode.htm";
    // A numeric code isn't turned into "42" but counts as none, whereas canModify given as the
    // text "1" counts as true.
    ASSERT_TRUE(S().FaultBody(bracket, R"({"status":200,"data":{"bracketCode":42,"canModify":"1"}})"));
    bool flag = false;
    EXPECT_TRUE(RVRequestManager::getBracketInfoWithCaseId(7005, &flag).isNull());
    // The flag is written even though the code in the same reply couldn't be used.
    EXPECT_TRUE(flag);
    ASSERT_TRUE(S().FaultBody(bracket, R"({"status":200,"data":{"bracketCode":"B"}})"));
    EXPECT_EQ(RVRequestManager::getBracketInfoWithCaseId(7005, &flag), "B");
    EXPECT_TRUE(flag); // unchanged
    for (const char* kind : {"login", "badjson", "nulldata", "cut"}) {
        // No times limit, because two calls below have to meet the same fault; the next kind then
        // replaces it.
        ASSERT_TRUE(S().Fault(bracket, kind));
        flag = true;
        EXPECT_TRUE(RVRequestManager::getBracketInfoWithCaseId(7005, &flag).isNull()) << kind;
        // After a failed call the flag keeps the caller's value, so a caller has to set it
        // beforehand.
        EXPECT_TRUE(flag);
        EXPECT_FALSE(RVRequestManager::getCanCommitBracketWithCaseId(7005)) << kind;
    }

    // The hand-over flag.
    struct FlagRow {
        const char* body;
        bool expected;
    };
    // True, a nonzero number and "Yes" count as set. False, 0, "no", a missing "data" and a reply
    // that isn't an object count as not set.
    const FlagRow belvista[] = {
        {R"({"status":200,"data":true})", true},   {R"({"status":200,"data":1})", true},
        {R"({"status":200,"data":"Yes"})", true},  {R"({"status":200,"data":false})", false},
        {R"({"status":200,"data":0})", false},     {R"({"status":200,"data":"no"})", false},
        {R"({"status":200})", false},              {R"(true)", false},
    };
    for (const FlagRow& r : belvista) {
        ASSERT_TRUE(S().FaultBody("/restful/getRivelaToBelvistaByCaseId.htm", r.body));
        EXPECT_EQ(RVRequestManager::IsRivelaToBelvistaWithCaseId(7001), r.expected) << r.body;
    }

    // May the target design be submitted.
    struct SubmitRow {
        const char* need;    // null: the endpoint's own reply
        const char* suspend; // null: unreachable (a 503)
        bool expected;
        bool asksSuspend;
    };
    // A "need" reply with numeric status 200 and data true or "1" refuses at once. Otherwise
    // "suspend" is asked, and it refuses on status 200 with data true. A status given as the text
    // "200" doesn't count, so row two goes on to ask and ends as true.
    const SubmitRow submit[] = {
        {R"({"status":200,"data":true})", R"({"status":200,"data":false})", false, false},
        {R"({"status":"200","data":true})", R"({"status":200,"data":false})", true, true},
        {R"({"status":200,"data":false})", R"({"status":200,"data":true})", false, true},
        {R"({"status":200,"data":false})", R"({"status":"200","data":true})", true, true},
        {R"({"status":200,"data":"1"})", nullptr, false, false},
        {R"({"status":500,"data":true})", nullptr, true, true},
    };
    for (const SubmitRow& r : submit) {
        // Clears the previous row's replies and its log lines, so the count below is for this row
        // alone.
        ASSERT_TRUE(S().Control("POST", "/__control/reset"));
        ASSERT_TRUE(S().FaultBody("/restful/getNeedScheme.htm", r.need));
        if (r.suspend)
            ASSERT_TRUE(S().FaultBody("/restful/getIsSuspend.htm", r.suspend));
        else
            ASSERT_TRUE(S().Fault("/restful/getIsSuspend.htm", "status", "&code=503"));
        EXPECT_EQ(RVRequestManager::canSubmitTargetDesignByCaseId("7001"), r.expected) << r.need;
        EXPECT_EQ(S().Log().filter("getIsSuspend").size(), r.asksSuspend ? 1 : 0) << r.need;
    }
    ASSERT_TRUE(S().Fault("/restful/getNeedScheme.htm", "status", "&code=503"));
    ASSERT_TRUE(S().Fault("/restful/getIsSuspend.htm", "login"));
    // When neither endpoint gives a usable answer, submission is allowed.
    EXPECT_TRUE(RVRequestManager::canSubmitTargetDesignByCaseId("7001"));

    ASSERT_TRUE(S().FaultBody("/restful/getAllPlan.htm", R"({"status":200,"data":{"planId":"1"}})"));
    // An object where a list is expected gives no plans, even though it holds a planId.
    EXPECT_TRUE(RVRequestManager::getAllPlanWithCaseId("7002").isEmpty());
    ASSERT_TRUE(S().Fault("/restful/getAllPlan.htm", "login"));
    EXPECT_TRUE(RVRequestManager::getAllPlanWithCaseId("7002").isEmpty());

    ASSERT_TRUE(S().FaultBody("/restful/addSchemeWithoutContext.htm", R"({"status":200,"data":{"schemeId":9002}})"));
    const QString id = RVRequestManager::createNewSchemeIdWithCaseId("7003");
    // Comparing with "" can't tell an empty QString from a null one, so both are checked: a reply
    // without a usable id gives an empty string that isn't null.
    EXPECT_TRUE(id.isEmpty());
    EXPECT_FALSE(id.isNull());
    ASSERT_TRUE(S().Fault("/restful/addSchemeWithoutContext.htm", "cut"));
    EXPECT_EQ(RVRequestManager::createNewSchemeIdWithCaseId("7003"), "");

    for (const char* kind : {"nulldata", "login", "status"}) {
        ASSERT_TRUE(S().Fault("/restful/getCaseInfo.htm", kind));
        EXPECT_EQ(RVRequestManager::queryCaseInfo(7002), nullptr) << kind;
        // Filled in beforehand to show that a failed query leaves the caller's record alone
        // instead of blanking it.
        RVCaseInfo kept;
        kept.patientName = "p";
        RVRequestManager::updateRivelaCaseInfo("RV2024-0002", kept);
        EXPECT_EQ(kept.patientName, "p");
    }
    ASSERT_TRUE(S().Fault("/recvAndDataReview/getSyncFileByMedicalCaseId.htm", "badjson"));
    EXPECT_FALSE(RVRequestManager::querySyncFileByMedicalCaseId("RV2024-0002").has_value());
}

TEST_F(ServiceTest, AuditStepRejection)
{
    struct Row {
        const char* body;
        bool ok;
        const char* text;
        qint64 value;
    };
    // Success needs an accepted status, here 200 or the text "201", and data that reads as a
    // number, so "17" and 17 both give 17. Everything else reports the failure text and the value
    // 0.
    const Row rows[] = {
        {R"({"status":200,"data":"17"})", true, "提交成功", 17},
        {R"({"status":200,"data":17})", true, "提交成功", 17},
        {R"({"status":"201","data":3})", true, "提交成功", 3},
        {R"({"status":200,"data":null})", false, "提交失败", 0},
        {R"({"status":200,"data":"x"})", false, "提交失败", 0},
        {R"({"status":500,"data":1})", false, "提交失败", 0},
        {R"([1])", false, "提交失败", 0},
    };
    const QString path = "/mycase/caseInfo/partner/auditStepUnPass.htm";
    for (const Row& r : rows) {
        ASSERT_TRUE(S().FaultBody(path, r.body));
        // ok starts as the opposite of what is expected and value as -1, so a handler that left
        // them alone would fail the checks.
        bool answered = false, ok = !r.ok;
        QString text;
        qint64 value = -1;
        RVRequestManager::noPassAuditStep(501, "context", "message", [&](bool o, const QString& t, qint64 v) {
            answered = true;
            ok = o;
            text = t;
            value = v;
        });
        ASSERT_TRUE(PumpUntil([&] { return answered; })) << r.body;
        EXPECT_EQ(ok, r.ok) << r.body;
        EXPECT_EQ(text, QString::fromUtf8(r.text));
        EXPECT_EQ(value, r.value);
    }
    // The second argument goes out as schemeContext and the third as message; the form fields are
    // in key order.
    EXPECT_TRUE(S().Log().back().contains("form=message=message&schemeContext=context&taskId=501"));
    // A login page in place of the JSON still reaches the same handler, with ok false, so the
    // caller is always given an answer here.
    ASSERT_TRUE(S().Fault(path, "login"));
    bool ok = true, answered = false;
    RVRequestManager::noPassAuditStep(501, "", "", [&](bool o, const QString&, qint64) {
        ok = o;
        answered = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return answered; }));
    EXPECT_FALSE(ok);
}

} // namespace
