// SPDX-License-Identifier: GPL-3.0-or-later
// The photo upload handler against the stand-in: part names, the thumbnail's
// encoding, "oneFormJson", replies and the adoption of the business id.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/images/RVUploadCaseImageHandle.h"
#include "app/images/tests/HeldJson.h"
#include "app/platform/FilePanels.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVHttpTransfer.h"
#include "testing/QtChild.h"
#include "testing/QtJpeg.h"
#include "testing/QtWait.h"
#include "tools/rivela-standin/Standin.h"

namespace {

// Each upload as a piece of work of its own, ended by nothing but a quit.
RVWork Owned()
{
    // The growing number goes into the key, so no two works of this test program share one and
    // Refuse does not turn away a second upload of the same file.
    static int n = 0;
    return platform::WorkInFlight::Start({QStringLiteral("test upload"), {}, QString::number(++n)}, {},
                                         platform::WorkBound::PerExchange(), platform::SecondStart::Refuse);
}

// The fixture's Url() and the faults are both built on this path, so a prepared reply meets the
// very request the handler sends.
std::string Upload()
{
    return "/resourceFile/uploadFile.htm";
}

// Folder, pictures and server are made once for the suite and shared; only the server's state and
// the works in flight are cleared for each test. Files that a test writes into the folder stay
// there for the tests after it.
class PhotoUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        QImage face(640, 480, QImage::Format_RGB32);
        face.fill(QColor(210, 170, 150));
        // The temporary painter is destroyed at the end of this statement, so it has let go of the
        // image before the saves below read it.
        QPainter(&face).fillRect(QRect(200, 120, 240, 240), QColor(90, 60, 50));
        ASSERT_TRUE(face.save(dir->filePath("Face.JPG"), "JPEG"));
        ASSERT_TRUE(face.save(dir->filePath("img.big.png"), "PNG"));
        ASSERT_TRUE(face.save(dir->filePath("side.bmp"), "BMP"));
        // Plain text under a picture's suffix: only a look at the content, not at the name, can
        // tell that it is no picture.
        QFile bad(dir->filePath("broken.jpg"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture at all");
        bad.close();
        server = new standin::Server(dir->path().toStdString());
        ASSERT_GT(server->Start(), 0);
        // The upload address is a reply's: the stand-in's host and port are the service's.
        platform::SetServiceHosts(QStringLiteral("test"), {QString::fromStdString(server->Domain())});
    }
    static void TearDownTestSuite()
    {
        // The host list is global to the process, so the entry is emptied again before the server
        // it names is deleted.
        platform::SetServiceHosts(QStringLiteral("test"), {});
        delete server;
        delete dir;
        server = nullptr;
        dir = nullptr;
    }
    // The tests number kept uploads from 1 and search the whole log, so each has to start with
    // neither left over from the one before.
    void SetUp() override { server->Reset(); }
    // The uploads' works are the test's own: none is left for the next test.
    void TearDown() override { platform::WorkInFlight::ResetForTests(); }

    QString Url() const { return QString::fromStdString(server->Domain() + Upload()); }
    QString File(const char* name) const { return dir->filePath(QString::fromLatin1(name)); }

    // The last photo upload's log line, once it is there.
    std::string PhotoLine() const
    {
        // Later matches overwrite earlier ones, so the last photo line wins; with no upload logged
        // the result is empty. The rfind from position 0 is a test for the prefix only.
        std::string line;
        for (const std::string& l : server->Log())
            if (l.rfind("PHOTO ", 0) == 0)
                line = l;
        return line;
    }
    // The line must hold the key, so callers pass a photo line. The 12 is the length of
    // "oneFormJson=", and everything after it is parsed, which relies on the JSON standing last on
    // the line; text that does not parse gives an empty object.
    QJsonObject FormOf(const std::string& line) const
    {
        const size_t at = line.find("oneFormJson=");
        return QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(at + 12))).object();
    }
    // The bytes the stand-in kept as upload n (1-based), fetched back.
    QByteArray Uploaded(int n) const
    {
        // One photo upload leaves two kept files, the original first and the thumbnail second, so
        // after a single upload 1 is the picture and 2 its thumbnail.
        QByteArray bytes;
        httpGet(server->Domain() + "/uploads/" + std::to_string(n), &bytes);
        return bytes;
    }
    static void httpGet(const std::string& url, QByteArray* out);

    // Raw pointers owned by the suite's set-up and tear-down; they are static because gtest makes
    // a new fixture object for each test.
    static inline QTemporaryDir* dir = nullptr;
    static inline standin::Server* server = nullptr;
};

} // namespace

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

// Turns Qt's asynchronous request into a blocking call by running a local event loop until the
// reply finishes. Errors are not reported: the caller gets whatever body arrived, possibly none,
// and its comparison fails on that.
void PhotoUpload::httpGet(const std::string& url, QByteArray* out)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
    QEventLoop loop;
    // The reply reports its end from the event loop, which does not run between get() and exec(),
    // so connecting here misses nothing.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    *out = reply->readAll();
    reply->deleteLater();
}

// These are static functions that need neither a server nor a file, hence a plain TEST without the
// fixture.
TEST(PhotoUploadPieces, NamesFormAndReplies)
{
    // The slot gives the base names and the chosen file only its suffix, whose case is kept:
    // Face.JPG with "a" and "a-s" becomes a.JPG and a-s.JPG.
    EXPECT_EQ(RVUploadCaseImageHandle::ItemNames("/x/Face.JPG", "a", "a-s"), qMakePair(QString("a.JPG"), QString("a-s.JPG")));
    // The picture keeps its full name, while the thumbnail's is cut at the first dot and takes the
    // last suffix: img.big.png gives img, then -small, then .png.
    EXPECT_EQ(RVUploadCaseImageHandle::FileNames("/tmp/img.big.png"),
              qMakePair(QString("img.big.png"), QString("img-small.png")));
    // The suffix is matched whatever its case, and jpg becomes the format name JPEG.
    EXPECT_STREQ(RVUploadCaseImageHandle::imageFileTypeWithURL("a-s.JPG"), "JPEG");
    EXPECT_STREQ(RVUploadCaseImageHandle::imageFileTypeWithURL("img-small.png"), "PNG");
    EXPECT_STREQ(RVUploadCaseImageHandle::imageFileTypeWithURL("x.BMP"), "BMP");

    // For sortNum and updateBusiId, -1 means the key is left out of the form, whereas 0 is a real
    // value and is sent.
    struct Form {
        QString bizId;
        qint64 sortNum, updateBusiId;
        QJsonObject expected;
    };
    // The id arrives as text and goes out as a number read from its leading digits: "12x" becomes
    // 12, and "abc", which has none, becomes 0.
    for (const Form& f : {Form{"70", -1, -1, {{"bizId", 70}, {"bizType", 1004}}},
                          Form{"70", 0, 0, {{"bizId", 70}, {"bizType", 1004}, {"sortNum", 0}, {"updateBusiId", 0}}},
                          Form{"abc", 3, -1, {{"bizId", 0}, {"bizType", 1004}, {"sortNum", 3}}},
                          Form{"12x", -1, 5, {{"bizId", 12}, {"bizType", 1004}, {"updateBusiId", 5}}}})
        EXPECT_EQ(RVUploadCaseImageHandle::OneFormJson(f.bizId, 1004, f.sortNum, f.updateBusiId), f.expected)
            << f.bizId.toStdString();

    struct Reply {
        const char* json;
        bool ok;
        qint64 fileId; // -1: no record
    };
    // Status 201 as a string passes just as 200 as a number does, and of two records the last
    // counts, so bizId 6 is expected, not 5. A success may come without a record. A 302, a missing
    // status or a top-level array is a failure, and a record beside it is not returned.
    for (const Reply& r : {Reply{R"({"status": "201", "data": [{"bizId": 5}, {"bizId": 6}]})", true, 6},
                           Reply{R"({"status": 200, "data": []})", true, -1},
                           Reply{R"({"status": 200})", true, -1},
                           Reply{R"({"status": 302, "data": [{"bizId": 5}]})", false, -1},
                           Reply{R"({"data": [{"bizId": 5}]})", false, -1},
                           Reply{R"([1, 2])", false, -1}}) {
        // Starts at the opposite of what the refused rows expect, so a call that never wrote the
        // flag would fail them.
        bool ok = true;
        const auto record = RVUploadCaseImageHandle::ReplyRecord(QJsonDocument::fromJson(r.json).isArray()
                                                                     ? QJsonValue(QJsonDocument::fromJson(r.json).array())
                                                                     : QJsonValue(QJsonDocument::fromJson(r.json).object()),
                                                                 &ok);
        EXPECT_EQ(ok, r.ok) << r.json;
        EXPECT_EQ(record ? record->fileId : -1, r.fileId) << r.json;
    }
    // A picture that could not be decoded still yields a full-size blank square, not a null image.
    const QImage blank = RVUploadCaseImageHandle::Thumbnail(QImage());
    EXPECT_EQ(blank.size(), QSize(170, 170));
}

TEST_F(PhotoUpload, ItemSendsBothPartsUnderTheSlotNamesWithAThumbnail)
{
    RVUploadCaseImageHandle handle;
    // uploadItem takes its address and business id from these fields; uploadFile, in the next
    // test, is handed both as arguments.
    handle.uploadUrl = Url();
    handle.bizId = "7004";
    bool done = false, ok = false;
    qint64 id = -1;
    QString resource;
    // The callback writes to locals by reference, so the test has to wait for it before reading
    // them or returning.
    handle.uploadItem(Owned(), File("Face.JPG"), "a", "a-s", 1004, 1, [&](qint64 b, const QString& r, bool success) {
        done = true;
        ok = success;
        id = b;
        resource = r;
    });
    ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(id, 7004);
    EXPECT_EQ(resource, "up1");
    const std::string line = PhotoLine();
    EXPECT_NE(line.find("oneFile=a.JPG twoFile=a-s.JPG"), std::string::npos) << line;
    EXPECT_EQ(FormOf(line), (QJsonObject{{"bizId", 7004}, {"bizType", 1004}, {"sortNum", 1}}));
    // The file as it is on disk, then a 170 x 170 JPEG.
    QFile original(File("Face.JPG"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Comparing byte for byte shows that the picture is passed on untouched and not decoded and
    // saved again.
    EXPECT_EQ(Uploaded(1), original.readAll());
    const QByteArray thumb = Uploaded(2);
    // FF D8 is the marker that every JPEG begins with, so this checks the encoding itself and not
    // the part's name.
    EXPECT_TRUE(thumb.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(thumb).size(), QSize(170, 170));
    EXPECT_EQ(handle.nwBizId, "7004");
}

TEST_F(PhotoUpload, FileUploadDerivesNamesAndSendsPng)
{
    RVUploadCaseImageHandle handle;
    bool done = false, ok = false;
    std::optional<RVFileModel> got;
    // Both -1 arguments are optional numbers left out, which is why the form below holds only
    // bizId and bizType.
    handle.uploadFile(Owned(), File("img.big.png"), Url(), "7004", -1, 1016, -1, [&](std::optional<RVFileModel> r, bool s) {
        done = true;
        ok = s;
        got = r;
    });
    ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
    EXPECT_TRUE(ok);
    ASSERT_TRUE(got);
    const std::string line = PhotoLine();
    EXPECT_NE(line.find("oneFile=img.big.png twoFile=img-small.png"), std::string::npos) << line;
    EXPECT_EQ(FormOf(line), (QJsonObject{{"bizId", 7004}, {"bizType", 1016}}));
    // The thumbnail follows the picture's own format. The hex escape ends before the P, which is
    // no hex digit, so the literal is the byte 89 followed by the letters PNG.
    EXPECT_TRUE(Uploaded(2).startsWith("\x89PNG"));
}

TEST_F(PhotoUpload, OnlyTheFirstNonZeroIdIsAdopted)
{
    RVUploadCaseImageHandle handle;
    handle.uploadUrl = Url();
    // "0" stands for a case without an id yet, the state in which the handler takes over one from
    // a reply.
    handle.bizId = "0";
    // Builds a success reply around the given data array. It serves one request only, so a
    // prepared reply cannot leak into a later upload.
    const auto reply = [](const char* data) {
        standin::Fault f;
        f.replaceBody = true;
        f.body = std::string(R"({"status":200,"msg":"ok","data":)") + data + "}";
        f.contentType = "application/json";
        f.times = 1;
        return f;
    };
    QList<qint64> ids;
    // Sends one upload and waits for its callback, seen by the list growing. A failure is recorded
    // as -1, which keeps it apart from a success that reports id 0.
    const auto one = [&](const char* data) {
        server->SetFault(Upload(), reply(data));
        const qsizetype before = ids.size();
        handle.uploadItem(Owned(), File("side.bmp"), "s", "s-small", 1009, 1,
                          [&](qint64 b, const QString&, bool ok) { ids.append(ok ? b : -1); });
        return qtwait::WaitFor([&] { return ids.size() > before; });
    };
    // A success without records names no business: nothing is adopted.
    ASSERT_TRUE(one("[]"));
    EXPECT_EQ(ids.last(), 0);
    EXPECT_TRUE(handle.nwBizId.isNull());
    EXPECT_EQ(handle.bizId, "0");
    // A record whose id is 0 names no business either, so the handler is still free to adopt a
    // later one.
    ASSERT_TRUE(one(R"([{"bizId": 0, "resourceFileId": "z"}])"));
    EXPECT_TRUE(handle.nwBizId.isNull());
    ASSERT_TRUE(one(R"([{"bizId": 11, "resourceFileId": "r11"}])"));
    ASSERT_TRUE(one(R"([{"bizId": 12, "resourceFileId": "r12"}])"));
    // The first two entries are the zeros from the replies above. Each callback hears the id of
    // its own reply, 11 and then 12, while the handler stays with the first.
    EXPECT_EQ(ids.mid(2), (QList<qint64>{11, 12}));
    EXPECT_EQ(handle.nwBizId, "11");
    EXPECT_EQ(handle.bizId, "11");
    // The later upload went out under the adopted id.
    EXPECT_EQ(FormOf(PhotoLine()).value("bizId").toInt(), 11);

    // Failures: a 302 status in the body, none at all, a transport status.
    for (const char* body : {R"({"status":302,"data":[{"bizId":99}]})", R"({"data":[{"bizId":99}]})"}) {
        standin::Fault f;
        f.replaceBody = true;
        f.body = body;
        f.contentType = "application/json";
        f.times = 1;
        server->SetFault(Upload(), f);
        bool done = false, ok = true;
        handle.uploadItem(Owned(), File("side.bmp"), "s", "s-small", 1009, 1, [&](qint64, const QString&, bool s) {
            done = true;
            ok = s;
        });
        ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
        EXPECT_FALSE(ok) << body;
    }
    // Both failed replies carried the id 99; a record beside a failure must not change the
    // handler.
    EXPECT_EQ(handle.bizId, "11");
}

// A file that is not a whole picture is not sent: it would replace the case's good
// picture on the service. Both callers hear of a failure, the handler keeps its id.
TEST_F(PhotoUpload, APictureThatIsNotWholeIsNotSentAndThumbnailsOutliveTheRuntimeFolder)
{
    RVUploadCaseImageHandle handle;
    handle.uploadUrl = Url();
    handle.bizId = "7004";
    QFile face(File("Face.JPG"));
    ASSERT_TRUE(face.open(QIODevice::ReadOnly));
    const QByteArray jpeg = face.readAll();
    QFile cut(File("cut.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Multiplying before dividing matters with integers: 4 / 10 on its own would be 0 and leave an
    // empty file instead of the first 40 percent.
    cut.write(jpeg.left(jpeg.size() * 4 / 10));
    cut.close();
    // Without this the case would prove little: it shows that checking for a null image is not
    // enough to spot the cut file.
    ASSERT_FALSE(QImage(File("cut.jpg")).isNull()); // Qt shows it, greyed below the cut
    bool done = false, ok = true;
    for (const char* name : {"broken.jpg", "cut.jpg"}) {
        SCOPED_TRACE(name);
        done = false;
        handle.uploadItem(Owned(), File(name), "b", "b-s", 1002, 1, [&](qint64 id, const QString& resource, bool s) {
            done = true;
            // Any sign of success raises the flag, be it the success value, an id or a resource,
            // so one check below covers all three.
            ok = s || id != 0 || !resource.isEmpty();
        });
        ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
        EXPECT_FALSE(ok);
        done = false;
        handle.uploadFile(Owned(), File(name), Url(), "7004", 33, 1016, 2, [&](std::optional<RVFileModel> r, bool s) {
            done = true;
            ok = s || r.has_value();
        });
        ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
        EXPECT_FALSE(ok);
    }
    // Nothing can be waited for when nothing should happen, so a request sent by mistake is given
    // time to reach the log first.
    qtwait::Settle(100);
    for (const std::string& l : server->Log())
        EXPECT_EQ(l.find("uploadFile.htm"), std::string::npos) << l;
    EXPECT_EQ(handle.bizId, "7004");
    EXPECT_TRUE(handle.nwBizId.isNull());

    // Runtime and cache folders that cannot exist: the thumbnail is made in the user's
    // own folder in the shared temporary one and still goes as "twoFile".
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    // /dev/null is not a folder, so no path below it can be created, whatever rights the user
    // running the test has.
    qputenv("XDG_RUNTIME_DIR", "/dev/null/none");
    qputenv("XDG_CACHE_HOME", "/dev/null/none");
    done = false;
    handle.uploadItem(Owned(), File("Face.JPG"), "c", "c-s", 1002, 1, [&](qint64, const QString&, bool s) {
        done = true;
        ok = s;
    });
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("XDG_CACHE_HOME", savedCache);
    ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
    EXPECT_TRUE(ok);
    const auto log = server->Log();
    std::string last;
    for (const auto& l : log)
        if (l.find("uploadFile.htm") != std::string::npos)
            last = l;
    EXPECT_NE(last.find("parts=oneFile,twoFile,oneFormJson"), std::string::npos) << last;
}

// Photos of the sizes cameras make, a 24 MP progressive 4:4:4 one and a 50 MP one,
// larger than Qt decodes at once: whole, each goes as it is with a thumbnail made from
// it shown smaller; cut and given an end marker again, or just cut, none goes.
TEST_F(PhotoUpload, LargePhotosGoWholeAndNeverCut)
{
    RVUploadCaseImageHandle handle;
    handle.uploadUrl = Url();
    handle.bizId = "7004";
    // Counts the files the server has kept, two for each whole photo: 1 and 2 for the first, 3 and
    // 4 for the second. A cut photo that was sent after all would shift the numbers as well as the
    // request count.
    int sent = 0;
    for (const qtpictures::LargePhoto& photo : qtpictures::LargePhotos()) {
        SCOPED_TRACE(photo.name);
        // The file is closed when the lambda returns, so its bytes are on disk before the upload
        // opens the returned path.
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(File(qPrintable(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            return file.fileName();
        };
        const QString whole = write(QStringLiteral("%1.jpg").arg(photo.width), photo.bytes);
        const QByteArray half = photo.bytes.left(photo.bytes.size() / 2);
        bool done = false, ok = false;
        handle.uploadItem(Owned(), whole, "p", "p-s", 1002, 1, [&](qint64, const QString&, bool s) {
            done = true;
            ok = s;
        });
        ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
        EXPECT_TRUE(ok);
        sent += 2;
        EXPECT_EQ(Uploaded(sent - 1), photo.bytes);
        EXPECT_EQ(QImage::fromData(Uploaded(sent), "JPEG").size(), QSize(170, 170));
        // FF D9 is JPEG's end marker. The first variant therefore ends as a whole file would, and
        // looking at the last bytes alone would let it through.
        for (const QByteArray& cut : {half + "\xFF\xD9", half}) {
            done = false;
            handle.uploadItem(Owned(), write(QStringLiteral("cut.jpg"), cut), "p", "p-s", 1002, 1,
                              [&](qint64, const QString&, bool s) {
                                  done = true;
                                  ok = s;
                              });
            ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
            EXPECT_FALSE(ok);
        }
    }
    int requests = 0;
    for (const std::string& l : server->Log())
        requests += l.find("uploadFile.htm") != std::string::npos;
    // One request for each whole photo; the four cut ones add none.
    EXPECT_EQ(requests, 2);
}

namespace {

// Tells the two roles of the quit test apart: it is set only in the child process and carries the
// folder to watch.
constexpr char kQuitFolder[] = "RIVELA_PHOTO_QUIT_RUNTIME";

// Every file below the folder.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and system entries are included so that a leftover cannot escape the count by its
    // name or kind. Folders themselves are not listed, so an empty one does not count.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Lives outside the function, and the callback that sets it captures nothing, so it stays valid
// however late an answer might come.
std::atomic<bool> g_quitAnswered{false};

// In the child: a picture post (the case list's "FilePost" kind) is out and held when
// the program quits as rivela does: the loop ends, the transfers still running end, main
// returns.
void QuitWithAPostOut(const QString& runtime)
{
    // Set before the upload so that the thumbnail is made in the folder the parent inspects.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // The picture itself is kept out of the watched folder, so what is counted there is only what
    // the upload made.
    QTemporaryDir own;
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(200, 160, 150));
    const QString file = own.filePath("pic.png");
    // Leaving here prints nothing, and the parent then fails for want of the expected lines.
    if (!picture.save(file))
        return;
    // The service takes the post but its answer is never released, which keeps the transfer out
    // until the program quits.
    const auto service = imagestest::HeldJson(R"({"status":200,"data":[]})");
    platform::SetServiceHosts(QStringLiteral("test"), {QString::fromStdString(service->Url("/"))});
    // Long enough that the held post is ended by the quit and not by its own time limit.
    RVTimeouts().transferMs = 60000;
    RVUploadCaseImageHandle handle;
    handle.uploadFile(Owned(), file, QString::fromStdString(service->Url("/resourceFile/uploadFile.htm")), "7004", -1, 1016, 1,
                      [](std::optional<RVFileModel>, bool) { g_quitAnswered = true; });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Quitting before the post has reached the service would test a different moment, so the
        // timer keeps looking every 20 ms until it is held.
        if (service->Held() == 0)
            return;
        poll.stop();
        std::printf("files while the post was out: %lld\n", (long long)FilesBelow(runtime).size());
        // Output to a pipe is buffered, so it is flushed at once and the parent can read it even
        // if the child ends badly.
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll.start(20);
    QApplication::exec();
    (void)RVEndNetworkTransfers(std::chrono::milliseconds(3000));
    std::printf("answered: %d\n", int(g_quitAnswered.load()));
    std::fflush(stdout);
}

} // namespace

// The thumbnail of a picture post belongs to the post: a quit while its answer is still
// out leaves nothing of it in the temporary folder. Quitting ends the event loop for
// good, so the program that quits is a child of the test.
TEST(PhotoUploadQuit, AQuitWithAPostOutLeavesNoThumbnail)
{
    // The child runs this same test body. With the variable set it plays the quitting program and
    // returns, which also keeps it from starting a child of its own.
    if (const QByteArray runtime = qgetenv(kQuitFolder); !runtime.isEmpty()) {
        QuitWithAPostOut(QFile::decodeName(runtime));
        return;
    }
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const qtchild::Outcome child = qtchild::RunSelf("PhotoUploadQuit.*", kQuitFolder, runtime.path());
    ASSERT_TRUE(child.ended) << child.output.constData();
    EXPECT_TRUE(child.clean) << child.output.constData();
    // The count of 1 proves that a thumbnail existed while the post was out; without it the empty
    // folder at the end would prove nothing.
    EXPECT_TRUE(child.output.contains("files while the post was out: 1")) << child.output.constData();
    EXPECT_TRUE(child.output.contains("answered: 0")) << child.output.constData();
    EXPECT_EQ(FilesBelow(runtime.path()), QStringList{});
}

TEST(PhotoUploadFolder, StoredFolderOrAPanelChoiceStoredOnlyTheFirstTime)
{
    QTemporaryDir store, root, other;
    // Sends the record of the chosen folder to a temporary place, so the test neither reads nor
    // changes the user's own.
    RVUploadCaseImageHandle::SetSyncStoreFolder(store.path());
    int asked = 0;
    QString answer = root.path();
    platform::SetFilePanelResponder([&](const platform::FilePanelRequest& r) -> std::optional<QStringList> {
        ++asked;
        EXPECT_EQ(r.kind, platform::FilePanelRequest::Kind::OpenFolder);
        // An empty answer plays the user cancelling the panel.
        if (answer.isEmpty())
            return std::nullopt;
        return QStringList{answer};
    });
    RVUploadCaseImageHandle handle;
    // The first call asks and stores the answer; the second finds it stored, so one panel serves
    // both.
    EXPECT_EQ(handle.getdirectory(), root.path());
    EXPECT_EQ(handle.getdirectory(), root.path());
    EXPECT_EQ(asked, 1);
    // The stored folder went away: asked each time, the record kept.
    const QString gone = root.path();
    root.remove();
    answer = other.path();
    // With the stored folder gone both calls ask, bringing the count from 1 to 3. Had the new
    // choice been stored, the second would not have asked.
    EXPECT_EQ(handle.getdirectory(), other.path());
    EXPECT_EQ(handle.getdirectory(), other.path());
    EXPECT_EQ(asked, 3);
    QDir().mkpath(gone);
    // The panel would still answer with the other folder, so getting this one back shows that it
    // came from the record, which the later choices did not overwrite.
    EXPECT_EQ(handle.getdirectory(), gone);
    answer.clear();
    // The stored folder has to go again, or it would be returned without the cancelled panel being
    // reached.
    QDir(gone).removeRecursively();
    EXPECT_EQ(handle.getdirectory(), std::nullopt);
    // The responder is global and refers to this test's locals, so it must be removed before they
    // go out of scope.
    platform::SetFilePanelResponder({});
    RVUploadCaseImageHandle::SetSyncStoreFolder({});
}
