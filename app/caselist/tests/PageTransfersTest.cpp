// SPDX-License-Identifier: GPL-3.0-or-later
// The page's transfers end with what asked for them, a picture's within its deadline
// however slowly it trickles, and the files they make go with them; the pictures the
// page names come only from the service's hosts or the application's own folders.
// Replies are held by the stand-in (or a paced server) until the test lets them go.
#include "CaseListFixtures.h"

#include "app/caselist/FileTransferManager.h"
#include "app/caselist/PageText.h"
#include "app/caselist/PictureReplies.h"
#include "app/caselist/WebImageCache.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/RVReplyLimits.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "testing/PacedServer.h"
#include "testing/QtPictures.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace caselisttest;
using testing_http::Pace;
using testing_http::PacedServer;

namespace {

// The temporary folder is one of this test's own (other programs of this user may run
// the same commands meanwhile), and the picture deadline is the test's to set.
class PageTransfers : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_unique<World>();
        host = std::make_unique<QWidget>();
        ExecuteJSCommandHandle::shared().setWebView([](const QString&) {}, host.get());
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        const QString runtime = world->root.filePath("run");
        QDir().mkpath(runtime);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        temp = QvUtilityObj::getTempFolder();
        ASSERT_TRUE(temp.startsWith(runtime)) << temp.toStdString();
        m_deadline = RVReplyLimits().pictureDeadlineMs.load();
    }
    void TearDown() override
    {
        RVReplyLimits().pictureDeadlineMs = m_deadline;
        platform::SetServiceHosts(QStringLiteral("test"), {});
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        ExecuteJSCommandHandle::shared().setWebView({}, nullptr);
        world.reset();
    }
    static std::shared_ptr<Answer> SmallPic(const QString& picPath)
    {
        return RunCommand({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", picPath}, {"onlySmall", "Y"}}}});
    }
    // A paced server holding the picture, on the service's hosts.
    static std::unique_ptr<PacedServer> Serve(const QByteArray& picture, Pace pace)
    {
        auto server = std::make_unique<PacedServer>(
            PacedServer::Side::Down, pace,
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n",
            picture.toStdString());
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server->Port())});
        return server;
    }
    // Archives of posts, and folders made for them, left in the temporary folder.
    QStringList PostFiles() const
    {
        QStringList left = QDir(temp).entryList({"post-*", "upload-*"}, QDir::Dirs);
        for (QDirIterator it(temp, {"*.zip"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            left << it.next();
        return left;
    }
    qint64 Busy() { return ExecuteJSCommandHandle::shared().indicator()->displayCount(); }

    std::unique_ptr<World> world;
    std::unique_ptr<QWidget> host;
    QString temp;

private:
    QByteArray m_runtime;
    long long m_deadline = 0;
};

} // namespace

// A post whose reply the service holds ends as soon as its asker (the page's question)
// goes: the page's busy overlay goes, and so does the archive made to be sent, which
// lay in a folder of the post's own while it was out. The control is answered and
// leaves nothing either.
TEST_F(PageTransfers, AFilePostEndsWithItsAskerAndTakesItsArchiveAlong)
{
    const QString scan = world->root.filePath("scan.stl");
    ASSERT_TRUE(WriteBytes(scan, "solid scan"));
    const QString photo = world->root.filePath("photo.png");
    ASSERT_TRUE(WriteBytes(photo, qtpictures::Encoded(qtpictures::Noise(64, 48), "PNG")));
    const QJsonObject record{{"bizId", 4711}, {"fileType", 1041}, {"fileName", "scan"}};
    struct Row {
        const char* what;
        bool zip;
        bool held;
        bool picture = false;
    } rows[] = {{"zipped, its asker gone", true, true},
                {"plain, its asker gone", false, true},
                {"zipped, answered", true, false},
                {"picture, its asker gone", false, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        world->server->Reset();
        if (row.held) {
            standin::Fault hang;
            hang.hang = true;
            world->server->SetFault("/resourceFile/uploadFile.htm", hang);
        }
        world->panelAnswers << QStringList{row.picture ? photo : scan};
        auto gone = std::make_shared<std::atomic_bool>(false);
        const QJsonObject value{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(record)}}}},
                                {"uploadUrl", world->Domain() + "/resourceFile/uploadFile.htm"},
                                {"needZip", row.zip},
                                {"limitFileType", row.picture ? "图片文件(*.png;)" : "*.stl;"}};
        const auto answer = RunCommand({{"path", "/rivela/FilePost"}, {"value", value}}, gone);
        if (row.held) {
            ASSERT_TRUE(qtwait::WaitFor([&] { return world->Logged("POST /rvmds/resourceFile/uploadFile.htm"); }));
            EXPECT_FALSE(answer->called);
            if (row.zip || row.picture) {
                const QStringList folders = QDir(temp).entryList({row.zip ? "post-*" : "upload-*"}, QDir::Dirs);
                ASSERT_EQ(folders.size(), 1);
                EXPECT_TRUE(QFile::exists(
                    QDir(temp).filePath(folders[0] + (row.zip ? "/scan.zip" : "/photo-small.png"))));
            }
            gone->store(true);
        }
        // Well within the stand-in's hold (60 s) and any time-out.
        ASSERT_TRUE(WaitAnswer(answer));
        EXPECT_EQ(answer->json().value("msg").toString(), row.held ? "操作失败" : "操作成功") << answer->text.toStdString();
        EXPECT_EQ(Busy(), 0);
        EXPECT_TRUE(qtwait::WaitFor([&] { return PostFiles().isEmpty(); })) << PostFiles().join(' ').toStdString();
    }
}

// "Download" ends once the case list that asked has gone: the doctor's older file stays,
// no partial file is left, and nobody is told (the doctor signed out or closed the list).
TEST_F(PageTransfers, ADownloadEndsWithTheCaseList)
{
    const QString folder = world->root.filePath("downloads");
    ASSERT_TRUE(WriteBytes(folder + "/plan.RVS", "older"));
    standin::Fault hang;
    hang.hang = true;
    world->server->SetFault("/files/demo-1.RVS", hang);
    world->panelAnswers << QStringList{folder};
    auto gone = std::make_shared<std::atomic_bool>(false);
    auto manager = FileTransferManager::initWithFileUrl(world->Domain() + "/files/demo-1.RVS", "plan.RVS");
    manager->start(gone);
    ASSERT_TRUE(qtwait::WaitFor([&] { return world->Logged("GET /rvmds/files/demo-1.RVS"); }));
    gone->store(true);
    ASSERT_TRUE(qtwait::WaitFor([&] { return manager->finished(); }));
    EXPECT_FALSE(manager->succeeded());
    EXPECT_EQ(ReadBytes(folder + "/plan.RVS"), "older");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"plan.RVS"});
    EXPECT_TRUE(world->alerts.isEmpty()) << world->alerts.join(' ').toStdString();
}

// A picture whose server sends a byte now and then never trips the idle bound; its whole
// exchange has the picture's deadline (the image tab's), here shortened by the test. A
// picture that flows ends well within it.
TEST_F(PageTransfers, APictureThatTricklesEndsAtItsDeadline)
{
    const QByteArray png = qtpictures::Encoded(qtpictures::Noise(64, 64), "PNG");
    ASSERT_GT(png.size(), 1000);
    const Pace trickle{1, std::chrono::milliseconds(40)}; // minutes for the whole picture
    const Pace flowing{1 << 20, std::chrono::milliseconds(0)};
    RVReplyLimits().pictureDeadlineMs = 1500;
    {
        SCOPED_TRACE("the page's thumbnail");
        auto server = Serve(png, trickle);
        const auto answer = SmallPic(QString::fromStdString(server->Url("/slow.png")));
        ASSERT_TRUE(WaitAnswer(answer));
        EXPECT_FALSE(answer->ok);
        EXPECT_LT(server->Moved(), png.size());
        server = Serve(png, flowing);
        const auto control = SmallPic(QString::fromStdString(server->Url("/fast.png")));
        ASSERT_TRUE(WaitAnswer(control));
        EXPECT_TRUE(control->ok) << control->text.toStdString();
    }
    {
        SCOPED_TRACE("the web image cache");
        auto server = Serve(png, trickle);
        WebImageCache cache(world->root.filePath("webcache"));
        auto recorder = std::make_shared<CountingDelegate>();
        cache.addTask(QString::fromStdString(server->Url("/slow.png")), nullptr, recorder);
        ASSERT_TRUE(qtwait::WaitFor([&] { return recorder->failed == 1; }));
        EXPECT_EQ(recorder->completed, 0);
        server = Serve(png, flowing);
        cache.addTask(QString::fromStdString(server->Url("/fast.png")), nullptr, recorder);
        ASSERT_TRUE(qtwait::WaitFor([&] { return recorder->completed == 1; }));
    }
}

// Stopping the image cache's worker ends the download it is in: the stop does not wait
// for a server that holds the picture.
TEST_F(PageTransfers, AStoppedImageCacheEndsItsDownload)
{
    standin::Fault hang;
    hang.hang = true;
    world->server->SetFault("/files/pic.png", hang);
    auto cache = std::make_unique<WebImageCache>(world->root.filePath("webcache"));
    auto recorder = std::make_shared<CountingDelegate>();
    cache->addTask(world->Domain() + "/files/pic.png", nullptr, recorder);
    ASSERT_TRUE(qtwait::WaitFor([&] { return world->Logged("GET /rvmds/files/pic.png"); }));
    auto stopped = std::async(std::launch::async, [&] { cache->safeExitThread(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    stopped.wait();
    EXPECT_TRUE(qtwait::WaitFor([&] { return recorder->failed == 1; }));
    cache.reset();
}

// The page names pictures by address or by path. An address is fetched only over http(s)
// from a service host; a path is read only when it names a regular file the application
// wrote into its own folders (the only paths the page is given): a "file:" address, the
// doctor's own pictures (one picked in a panel too), a device and a named pipe (never
// opened, so never waited on) are refused as a foreign host is. A path whose name holds
// "http" is still a path.
TEST_F(PageTransfers, PicturesThePageNamesComeFromTheServiceOrTheApplicationsFolders)
{
    const QString written = QDir(temp).filePath("given.png");
    ASSERT_TRUE(TestPicture(60, 40).save(written));
    const QString doctors = world->root.filePath("home/photo.png");
    QDir().mkpath(QFileInfo(doctors).absolutePath());
    ASSERT_TRUE(TestPicture(60, 40).save(doctors));
    world->panelAnswers << QStringList{doctors};
    ASSERT_TRUE(platform::RunOpenPanel(nullptr, {}));
    const QString httpNamed = world->root.filePath("https-shots/b.png");
    QDir().mkpath(QFileInfo(httpNamed).absolutePath());
    ASSERT_TRUE(TestPicture(60, 40).save(httpNamed));
    const QString copy = pictures::CopyToAppCache(httpNamed);
    ASSERT_FALSE(QImage(copy).isNull());
    const QString pipe = QDir(temp).filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A reader the old way waits in open() for a writer: one comes at the end.
    const auto releasePipe = qScopeGuard([&] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });

    struct Row {
        QString picPath;
        bool ok;
    } rows[] = {
        {written, true},
        {QUrl::fromLocalFile(written).toString(), false},
        {QStringLiteral("file:") + written, false},
        {doctors, false},
        {QStringLiteral("/dev/zero"), false},
        {QString(world->Domain()).replace("http://", "ftp://") + "/files/pic.png", false},
        {copy, true},
        {world->Domain() + "/files/pic.png", true},
        {pipe, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picPath.toStdString());
        const auto answer = SmallPic(row.picPath);
        ASSERT_TRUE(WaitAnswer(answer));
        EXPECT_EQ(answer->ok, row.ok) << answer->text.toStdString();
    }
    for (const Row& row : rows) {
        if (row.picPath != pipe) { // the blocking form of the mistake waits on this thread
            EXPECT_EQ(!pictures::ReadPicture(row.picPath).isNull(), row.ok) << row.picPath.toStdString();
        }
    }

    // The web image cache takes addresses only.
    WebImageCache cache(world->root.filePath("webcache"));
    auto recorder = std::make_shared<CountingDelegate>();
    cache.addTask(QUrl::fromLocalFile(written).toString(), nullptr, recorder);
    ASSERT_TRUE(qtwait::WaitFor([&] { return recorder->failed == 1; }));
    EXPECT_EQ(recorder->completed, 0);
}
