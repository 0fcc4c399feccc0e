// SPDX-License-Identifier: GPL-3.0-or-later
// The page's transfers end with what asked for them, a picture's within the slow line's
// bound however slowly it trickles, and the files they make go with them; the pictures the
// page names come only from the service's hosts or the application's own folders.
// Replies are held by the stand-in (or a paced server) until the test lets them go.
#include "CaseListFixtures.h"

#include "app/caselist/FileTransferManager.h"
#include "app/caselist/PageText.h"
#include "app/caselist/PictureReplies.h"
#include "app/caselist/WebImageCache.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVWholeExchangeBound.h"
#include "app/service/RVReplyLimits.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "testing/PacedServer.h"
#include "testing/QtPictures.h"
#include "testing/RawReplyServer.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace caselisttest;
using testing_http::Pace;
using testing_http::PacedServer;

namespace {

// The temporary folder is one of this test's own (other programs of this user may run
// the same commands meanwhile).
class PageTransfers : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_unique<World>();
        host = std::make_unique<QWidget>();
        ExecuteJSCommandHandle::shared().setWebView([this](const QString& script) { scripts << script; }, host.get());
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        const QString runtime = world->root.filePath("run");
        QDir().mkpath(runtime);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        temp = QvUtilityObj::getTempFolder();
        ASSERT_TRUE(temp.startsWith(runtime)) << temp.toStdString();
    }
    void TearDown() override
    {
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
    static std::unique_ptr<PacedServer> Serve(const QByteArray& picture, Pace pace, const std::string& type = "image/png")
    {
        auto server = std::make_unique<PacedServer>(
            PacedServer::Side::Down, pace,
            "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(picture.size()) +
                "\r\n",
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

    // A synchronisation root with the scan "UploadSyncFiles" finds for SyncRecord().
    void PrepareSyncRoot()
    {
        const QString root = world->root.filePath("sync");
        ASSERT_TRUE(syncfolder::StoreRoot(root));
        ASSERT_TRUE(WriteBytes(root + "/202311/C123/P23111403/scan.001.stl", "lower"));
    }
    static QJsonObject SyncRecord()
    {
        return {{"fileName", "001"}, {"fileExtension", QJsonArray{".stl"}}, {"bizId", 9}, {"fileType", 1041},
                {"medicalCaseNo", "C123"},
                {"firstSaveTime", QDateTime(QDate(2023, 11, 14), QTime(10, 0)).toMSecsSinceEpoch()},
                {"stage", 3}};
    }

    std::unique_ptr<World> world;
    std::unique_ptr<QWidget> host;
    QString temp;
    QStringList scripts; // what the page was told

private:
    QByteArray m_runtime;
};

} // namespace

// A post whose reply the service holds ends as soon as its asker (the page's question)
// goes: the page's busy overlay goes, and so does the archive made to be sent, which
// lay in a folder of the post's own while it was out. The control is answered and
// leaves nothing either. The reply is held until the next row, and the transfer's
// time-out and its whole bound lie past the guard: an end within the guard is the
// asker's.
TEST_F(PageTransfers, AFilePostEndsWithItsAskerAndTakesItsArchiveAlong)
{
    struct Restore {
        long long transferMs = RVTimeouts().transferMs.load();
        long long wholeStartMs = RVWholeExchangeStartMs().load();
        ~Restore()
        {
            RVTimeouts().transferMs = transferMs;
            RVWholeExchangeStartMs() = wholeStartMs;
        }
    } restore;
    RVTimeouts().transferMs = 5 * qtwait::kHangMs;
    RVWholeExchangeStartMs() = 5 * qtwait::kHangMs;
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
            standin::Fault held;
            held.held = true;
            world->server->SetFault("/resourceFile/uploadFile.htm", held);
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
        const auto answered = WaitAnswer(answer);
        if (!answered)
            world->server->Reset(); // lets the held reply go: the post ends before the world does
        ASSERT_TRUE(answered) << (row.held ? "the post ran on past its asker's end" : "");
        EXPECT_EQ(answer->json().value("msg").toString(), row.held ? "操作失败" : "操作成功") << answer->text.toStdString();
        EXPECT_EQ(Busy(), 0);
        EXPECT_TRUE(qtwait::WaitFor([&] { return PostFiles().isEmpty(); })) << PostFiles().join(' ').toStdString();
    }
}

// "Download" ends once the case list that asked has gone or the doctor signed out: the
// doctor's older file stays, no partial file is left, and nobody is told. The same file
// asked for again ends the first download the same way, and the second one lands.
TEST_F(PageTransfers, ADownloadEndsWithTheCaseListTheSessionOrASecondOfTheSameFile)
{
    const QString folder = world->root.filePath("downloads");
    const int list = 0; // the case list that asked
    platform::WorkOwners owners;
    owners.objects = {&list};
    owners.session = true;
    const auto start = [&] {
        world->panelAnswers << QStringList{folder};
        auto manager = FileTransferManager::initWithFileUrl(world->Domain() + "/files/demo-1.RVS", "plan.RVS");
        manager->start(owners);
        return manager;
    };
    struct Row {
        const char* what;
        std::function<std::shared_ptr<FileTransferManager>()> end; // the second download, if any
    } rows[] = {
        {"its list goes", [&] { platform::WorkInFlight::EndOwner(&list); return nullptr; }},
        {"sign-out", [] { platform::WorkInFlight::EndSession(); return nullptr; }},
        {"the same file again", start},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        world->server->Reset();
        world->alerts.clear();
        ASSERT_TRUE(WriteBytes(folder + "/plan.RVS", "older"));
        standin::Fault held;
        held.held = true;
        held.times = 1;
        world->server->SetFault("/files/demo-1.RVS", held);
        auto manager = start();
        ASSERT_TRUE(qtwait::WaitFor([&] { return world->server->Held("/files/demo-1.RVS") == 1; }))
            << "waited for the download to reach the service";
        const auto second = row.end();
        ASSERT_TRUE(qtwait::WaitFor([&] { return manager->finished(); }))
            << "waited for the held download to end";
        EXPECT_FALSE(manager->succeeded());
        if (second) {
            ASSERT_TRUE(qtwait::WaitFor([&] { return second->finished(); }))
                << "waited for the second download";
            EXPECT_TRUE(second->succeeded());
            EXPECT_EQ(ReadBytes(folder + "/plan.RVS"), "scheme-one");
        } else {
            EXPECT_EQ(ReadBytes(folder + "/plan.RVS"), "older");
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"plan.RVS"});
        EXPECT_TRUE(world->alerts.isEmpty()) << world->alerts.join(' ').toStdString();
    }
}

namespace {

// A service that holds each request until the test lets it go, then answers it with body.
std::unique_ptr<testing_http::RawReplyServer> HeldService(const std::string& type, const std::string& body)
{
    auto server = std::make_unique<testing_http::RawReplyServer>(
        "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n",
        (long long)body.size(), false, body);
    server->ReadRequestBodies();
    server->HoldUntilReleased();
    platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server->Port())});
    return server;
}

const std::string kAccepted = R"({"status":200,"data":[{"bizId":4711,"fileName":"scan.zip","resourceFileId":"r9"}]})";

// A page command whose exchange the service holds, and how its question is answered.
struct HeldCommand {
    const char* name;
    bool raw;             // held by a service of its own (else the stand-in holds held)
    const char* held;     // the stand-in's path
    std::function<QJsonObject(const QString& service)> command;
    std::function<void(World&)> panels;
    const char* endAnswer; // "msg" of the answer once its work ended; null: answered at once
    bool outlivesItsPage = false; // the list's and the session's work, not the page's
};

} // namespace

// The work a page command starts ends with whichever of its owners goes first: the page
// that asked (a new load; not for "UploadSyncFiles", whose file goes on to the service),
// the case list that shows the page, the session. Its question
// is answered at once with the command's failure, its transfer stops (the service sees
// its client go, the worker is free again), its overlay and the files it made go, and
// the page is told nothing more.
TEST_F(PageTransfers, APageCommandsWorkEndsWithItsPageItsListOrTheSession)
{
    PrepareSyncRoot();
    ASSERT_FALSE(HasFatalFailure());
    const QString scan = world->root.filePath("scan.stl");
    ASSERT_TRUE(WriteBytes(scan, "solid scan"));
    const QString photo = world->root.filePath("photo.png");
    ASSERT_TRUE(WriteBytes(photo, qtpictures::Encoded(qtpictures::Noise(64, 48), "PNG")));
    const QJsonObject record{{"bizId", 4711}, {"fileType", 1041}, {"fileName", "scan"}};
    const auto post = [record](const QString& service, bool zip, bool picture) {
        return QJsonObject{{"path", "/rivela/FilePost"},
                           {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(record)}}}},
                                                 {"uploadUrl", service + "/resourceFile/uploadFile.htm"},
                                                 {"needZip", zip},
                                                 {"limitFileType", picture ? "图片文件(*.png;)" : "*.stl;"}}}};
    };
    const HeldCommand commands[] = {
        {"zipped FilePost", true, nullptr, [&](const QString& s) { return post(s, true, false); },
         [&](World& w) { w.panelAnswers << QStringList{scan}; }, "操作失败"},
        {"picture FilePost", true, nullptr, [&](const QString& s) { return post(s, false, true); },
         [&](World& w) { w.panelAnswers << QStringList{photo}; }, "操作失败"},
        {"GetSmallPic", true, nullptr,
         [](const QString& s) {
             return QJsonObject{{"path", "GetSmallPic"},
                                {"value", QJsonObject{{"picPath", s + "/held/pic.png"}, {"onlySmall", "Y"}}}};
         },
         [](World&) {}, "fail"},
        {"FileSynchronization", false, "/recvAndDataReview/getSyncFileByMedicalCaseId.htm",
         [](const QString&) { return QJsonObject{{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}}; },
         [](World&) {}, ""},
        {"UploadSyncFiles", true, nullptr,
         [](const QString& s) {
             return QJsonObject{
                 {"path", "/rivela/UploadSyncFiles"},
                 {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(SyncRecord())}}}},
                                       {"uploadUrl", s + "/resourceFile/uploadFile.htm"},
                                       {"tag", "t"},
                                       {"callBackMethodName", "syncCallback"}}}};
         },
         [](World&) {}, nullptr, true},
    };
    const int list = 0; // the case list showing the page
    struct Owner {
        const char* name;
        std::function<void(std::atomic_bool& page)> goes;
    } owners[] = {
        {"its page goes", [](std::atomic_bool& page) { page = true; }},
        {"its list goes", [&](std::atomic_bool&) { platform::WorkInFlight::EndOwner(&list); }},
        {"sign-out", [](std::atomic_bool&) { platform::WorkInFlight::EndSession(); }},
    };
    for (const Owner& owner : owners) {
        for (const HeldCommand& c : commands) {
            if (c.outlivesItsPage && &owner == &owners[0])
                continue;
            SCOPED_TRACE(testing::Message() << c.name << ", " << owner.name);
            world->server->Reset();
            scripts.clear();
            auto service = c.raw ? HeldService("application/json", kAccepted) : nullptr;
            if (c.held) {
                standin::Fault held;
                held.held = true;
                world->server->SetFault(c.held, held);
            }
            c.panels(*world);
            auto page = std::make_shared<std::atomic_bool>(false);
            const QString domain = service ? QString::fromStdString(service->Url("")) : world->Domain();
            const auto answer = RunCommand(c.command(domain), page, &list);
            ASSERT_TRUE(qtwait::WaitFor(
                [&] { return service ? service->Held() == 1 : world->server->Held(c.held) == 1; }))
                << "waited for the command to reach the service";
            EXPECT_EQ(answer->called, c.endAnswer == nullptr);
            owner.goes(*page);
            ASSERT_TRUE(WaitAnswer(answer)) << "waited for the ended command's answer";
            if (c.endAnswer) {
                EXPECT_EQ(answer->json().value("msg").toString(), QString::fromUtf8(c.endAnswer))
                    << answer->text.toStdString();
            }
            if (service) {
                EXPECT_TRUE(qtwait::WaitFor([&] { return service->Abandoned() == 1; }))
                    << "waited for the transfer to end";
            }
            EXPECT_TRUE(platform::WaitForGlobal(std::chrono::milliseconds(qtwait::kHangMs))) << "a worker still waits for the service";
            EXPECT_TRUE(qtwait::WaitFor([&] { return Busy() == 0 && PostFiles().isEmpty(); }))
                << PostFiles().join(' ').toStdString();
            RVWaitForNetworkThreads();
            EXPECT_TRUE(scripts.isEmpty()) << scripts.join(' ').toStdString();
            EXPECT_TRUE(platform::WorkInFlight::All().empty());
            if (service)
                service->Release();
        }
    }
}

// While a page command's work is out, the same command on the same file (the same post,
// picture, case's synchronisation, synchronised file) is not run again: a question is
// answered at once with the answer of a command that did nothing, and the service gets
// one request. The first still ends as it would have.
TEST_F(PageTransfers, ASecondStartOfTheSamePageWorkIsNotRun)
{
    PrepareSyncRoot();
    ASSERT_FALSE(HasFatalFailure());
    const QString scan = world->root.filePath("scan.stl");
    ASSERT_TRUE(WriteBytes(scan, "solid scan"));
    const QByteArray png = qtpictures::Encoded(qtpictures::Noise(64, 48), "PNG");
    const QJsonObject record{{"bizId", 4711}, {"fileType", 1041}, {"fileName", "scan"}};
    struct Row {
        const char* name;
        std::string type, body; // the held service's answer; none: the stand-in holds held
        const char* held;
        std::function<QJsonObject(const QString& service)> command;
        int panels;                // the panel answers each start takes
        QString refused;           // the second's answer, at once (null: none asked)
        const char* firstMsg;      // the first's answer once let go ("msg"; null: told through the page)
        QString firstScript;       // what the page is told of the first
    } rows[] = {
        {"FilePost", "application/json", kAccepted, nullptr,
         [&](const QString& s) {
             return QJsonObject{{"path", "/rivela/FilePost"},
                                {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(record)}}}},
                                                      {"uploadUrl", s + "/resourceFile/uploadFile.htm"},
                                                      {"needZip", true},
                                                      {"limitFileType", "*.stl;"}}}};
         },
         1, R"({"msg":"cancelUpload","status":"-1"})", "操作成功", {}},
        {"GetSmallPic", "image/png", png.toStdString(), nullptr,
         [](const QString& s) {
             return QJsonObject{{"path", "GetSmallPic"},
                                {"value", QJsonObject{{"picPath", s + "/held/pic.png"}, {"onlySmall", "Y"}}}};
         },
         0, R"({"data":{"compress":{"base64":"","picPath":""},"thumbnail":{"base64":"","picPath":""}},"msg":"fail","status":"200"})",
         "success", {}},
        {"FileSynchronization", {}, {}, "/recvAndDataReview/getSyncFileByMedicalCaseId.htm",
         [](const QString&) { return QJsonObject{{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}}; },
         0, QStringLiteral(""), "", QStringLiteral("syncFile('1')")},
        {"UploadSyncFiles", "application/json", kAccepted, nullptr,
         [](const QString& s) {
             return QJsonObject{
                 {"path", "/rivela/UploadSyncFiles"},
                 {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(SyncRecord())}}}},
                                       {"uploadUrl", s + "/resourceFile/uploadFile.htm"},
                                       {"tag", "t"},
                                       {"callBackMethodName", "syncCallback"}}}};
         },
         0, QStringLiteral(""), nullptr,
         QStringLiteral(R"(syncCallback({"fileName":"scan.zip","msg":"文件上传成功","status":200,"tag":"t"}))")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        world->server->Reset();
        scripts.clear();
        auto service = row.held ? nullptr : HeldService(row.type, row.body);
        if (row.held) {
            standin::Fault held;
            held.held = true;
            world->server->SetFault(row.held, held);
        }
        const QString domain = service ? QString::fromStdString(service->Url("")) : world->Domain();
        for (int i = 0; i < 2 * row.panels; ++i)
            world->panelAnswers << QStringList{scan};
        // Requests the service got: those its own service held, or the stand-in logged.
        const auto requests = [&] {
            if (service)
                return service->Held();
            int n = 0;
            for (const auto& line : world->server->Log())
                n += line.rfind(std::string("GET /rvmds") + row.held, 0) == 0;
            return n;
        };
        const auto first = RunCommand(row.command(domain));
        ASSERT_TRUE(qtwait::WaitFor(
                [&] { return service ? service->Held() == 1 : world->server->Held(row.held) == 1; }))
            << "waited for the first to reach the service";
        const auto second = RunCommand(row.command(domain));
        ASSERT_TRUE(second->called);
        EXPECT_EQ(second->text, row.refused);
        if (service)
            service->Release();
        else
            world->server->Release(row.held);
        ASSERT_TRUE(WaitAnswer(first)) << "waited for the first's answer";
        if (row.firstMsg) {
            EXPECT_EQ(first->json().value("msg").toString(), QString::fromUtf8(row.firstMsg)) << first->text.toStdString();
        }
        if (!row.firstScript.isEmpty()) {
            ASSERT_TRUE(qtwait::WaitFor([&] { return scripts.contains(row.firstScript); }))
                << "waited for the page to be told of the first: " << scripts.join(' ').toStdString();
        }
        EXPECT_TRUE(platform::WaitForGlobal(std::chrono::milliseconds(qtwait::kHangMs))) << "a worker still waits for the service";
        RVWaitForNetworkThreads();
        EXPECT_TRUE(qtwait::WaitFor([&] { return Busy() == 0; })) << "waited for the overlays to go";
        EXPECT_EQ(requests(), 1);
        EXPECT_EQ(scripts.count(row.firstScript), row.firstScript.isEmpty() ? 0 : 1) << scripts.join(' ').toStdString();
    }
}

namespace {

// An "UploadSyncFiles" of the scan PrepareSyncRoot() lays out, to the service given.
QJsonObject SyncUpload(const QString& service)
{
    return QJsonObject{{"path", "/rivela/UploadSyncFiles"},
                       {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(QJsonObject{
                                                 {"fileName", "001"}, {"fileExtension", QJsonArray{".stl"}},
                                                 {"bizId", 9}, {"fileType", 1041}, {"medicalCaseNo", "C123"},
                                                 {"firstSaveTime", QDateTime(QDate(2023, 11, 14), QTime(10, 0))
                                                                       .toMSecsSinceEpoch()},
                                                 {"stage", 3}})}}}},
                                             {"uploadUrl", service + "/resourceFile/uploadFile.htm"},
                                             {"tag", "t"},
                                             {"callBackMethodName", "syncCallback"}}}};
}

} // namespace

// "UploadSyncFiles" sends a file of the doctor's: a new load of the page that asked does
// not end it, its transfer runs to the service's answer. The page loaded since is told
// nothing (the answer is the page that went's); a failure is said to the doctor instead,
// a success needs no word. A page that stands is told as before.
TEST_F(PageTransfers, AnUploadOfASyncedFileOutlivesItsPage)
{
    PrepareSyncRoot();
    ASSERT_FALSE(HasFatalFailure());
    const std::string refused = R"({"status":500,"msg":"busy"})";
    struct Row {
        const char* what;
        bool pageGoes;
        std::string answer; // the service's, once let go
        QString script;     // what the page is told (empty: nothing)
        QStringList alerts;
    } rows[] = {
        {"accepted after its page went", true, kAccepted, {}, {}},
        {"refused after its page went", true, refused, {}, {QStringLiteral("文件上传失败")}},
        {"refused, its page still there", false, refused,
         QStringLiteral(R"(syncCallback({"msg":"文件上传失败","status":-2,"tag":"t"}))"), {}},
    };
    const int list = 0; // the case list showing the page
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        scripts.clear();
        world->alerts.clear();
        auto service = HeldService("application/json", row.answer);
        auto page = std::make_shared<std::atomic_bool>(false);
        const auto answer = RunCommand(SyncUpload(QString::fromStdString(service->Url(""))), page, &list);
        EXPECT_TRUE(answer->called) << "the page's question is answered at once";
        ASSERT_TRUE(qtwait::WaitFor([&] { return service->Held() == 1; }))
            << "waited for the file to reach the service";
        const auto works = platform::WorkInFlight::All();
        ASSERT_EQ(works.size(), 1u);
        const std::shared_ptr<platform::Work> upload = works.front();
        if (row.pageGoes) {
            // The registry looks at every page's flag in one pass: once a probe whose page
            // went together with this one has ended, that pass has seen this page gone.
            auto probePage = std::make_shared<std::atomic_bool>(false);
            platform::WorkOwners probeOwners;
            probeOwners.asker = probePage;
            const auto probe = platform::WorkInFlight::Start({QStringLiteral("Probe"), {}, {}}, probeOwners,
                                                             platform::WorkBound::PerExchange(),
                                                             platform::SecondStart::Refuse);
            ASSERT_TRUE(probe);
            page->store(true);
            probePage->store(true);
            ASSERT_TRUE(qtwait::WaitFor([&] { return probe->ended(); }))
                << "waited for the registry to see the pages go";
        }
        service->Release();
        ASSERT_TRUE(qtwait::WaitFor([&] { return platform::WorkInFlight::All().empty(); }))
            << "waited for the upload to end";
        RVWaitForNetworkThreads();
        EXPECT_FALSE(upload->ended()) << "ended: " << platform::WorkEndName(upload->why());
        EXPECT_EQ(service->Abandoned(), 0) << "the transfer was ended before the service answered";
        EXPECT_EQ(scripts.join(' ').toStdString(), row.script.toStdString());
        EXPECT_EQ(world->alerts.join(' ').toStdString(), row.alerts.join(' ').toStdString());
    }
}

// A post's whole exchange is bounded at a line slower than any clinic's: a service that
// reads the file a byte now and then (never silent for long) ends at that bound, and the
// page hears that the post failed; one that reads it well above that line, for longer
// than the bound's start, is answered. The start is shortened here, the idle bound put
// past the test's guard. Both posts, the page's file and its pictures (the photo slots'
// upload), go the same way.
TEST_F(PageTransfers, APostToATricklingServiceEndsAtItsWholeBound)
{
    const long long start = RVWholeExchangeStartMs().exchange(300);
    const long long idle = RVTimeouts().transferMs.exchange(3600000);
    const auto restore = qScopeGuard([start, idle] {
        RVWholeExchangeStartMs() = start;
        RVTimeouts().transferMs = idle;
    });
    // Small files for the trickles (their bound some seconds: the picture's thumbnail
    // counts too; the server reads up to 16 KiB with the head, then trickles), a larger
    // one for the steady pace (its bound half a minute, its transfer a second or two).
    const QString small = world->root.filePath("small/scan.stl");
    ASSERT_TRUE(WriteBytes(small, QByteArray(20 << 10, 's')));
    const QString large = world->root.filePath("large/scan.stl");
    ASSERT_TRUE(WriteBytes(large, QByteArray(256 << 10, 's')));
    const QString photo = world->root.filePath("photo.png");
    ASSERT_TRUE(WriteBytes(photo, qtpictures::Encoded(qtpictures::Noise(160, 160), "PNG")));
    ASSERT_GT(QFileInfo(photo).size(), 20 << 10);
    const QJsonObject record{{"bizId", 4711}, {"fileType", 1041}, {"fileName", "scan"}};
    const Pace trickle{1, std::chrono::milliseconds(20)};
    const Pace steady{16 << 10, std::chrono::milliseconds(100)}; // about 20 times the slow line
    struct Row {
        const char* what;
        QString file;
        Pace pace;
        bool ok;
    } rows[] = {
        {"a file, read a byte now and then", small, trickle, false},
        {"a picture, read a byte now and then", photo, trickle, false},
        {"a file, read steadily", large, steady, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PacedServer server(PacedServer::Side::Up, row.pace,
                           "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                           "Content-Length: " + std::to_string(kAccepted.size()) + "\r\n",
                           kAccepted);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        const bool picture = row.file == photo;
        world->panelAnswers << QStringList{row.file};
        const QJsonObject value{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(record)}}}},
                                {"uploadUrl", QString::fromStdString(server.Url("/resourceFile/uploadFile.htm"))},
                                {"needZip", false},
                                {"limitFileType", picture ? "图片文件(*.png;)" : "*.stl;"}};
        const auto answer = RunCommand({{"path", "/rivela/FilePost"}, {"value", value}});
        ASSERT_TRUE(WaitAnswer(answer)) << "waited two minutes for the post's answer";
        EXPECT_EQ(answer->json().value("msg").toString().toStdString(), row.ok ? "操作成功" : "操作失败")
            << answer->text.toStdString();
        if (!row.ok) {
            EXPECT_LT(server.Moved(), QFileInfo(row.file).size()) << "the service had the whole file";
        }
        EXPECT_TRUE(qtwait::WaitFor([&] { return Busy() == 0 && PostFiles().isEmpty(); }))
            << PostFiles().join(' ').toStdString();
        RVWaitForNetworkThreads();
    }
}

// A synchronised file of any size is bounded at the slow line by what it announces or
// brings: one the service never sends (its idle bound put past the guard here, the
// bound's start shortened) ends at that bound, writes nothing and is not reported; the
// files that came are, and the page is told the synchronisation ended.
TEST_F(PageTransfers, ASynchronisedFileThatNeverComesEndsAtItsWholeBound)
{
    PrepareSyncRoot();
    ASSERT_FALSE(HasFatalFailure());
    const long long start = RVWholeExchangeStartMs().exchange(1500);
    const long long idle = RVTimeouts().transferMs.exchange(3600000);
    const auto restore = qScopeGuard([start, idle] {
        RVWholeExchangeStartMs() = start;
        RVTimeouts().transferMs = idle;
    });
    standin::Fault held;
    held.held = true;
    world->server->SetFault("/files/demo-1.RVS", held);
    const auto answer = RunCommand({{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}});
    ASSERT_TRUE(WaitAnswer(answer)) << "waited two minutes for the synchronisation to end";
    EXPECT_EQ(world->server->Held("/files/demo-1.RVS"), 1);
    EXPECT_EQ(scripts, QStringList{"syncFile('1')"});
    ASSERT_TRUE(qtwait::WaitFor([&] { return world->Logged("SYNC REPORT "); }))
        << "waited for the report";
    EXPECT_TRUE(world->Logged("SYNC REPORT {\"data\":[{\"bizTpe\":1041,\"fileUrl\":\"" + world->server->Domain() +
                              "/files/demo-model.zip\",\"medicalCaseId\":\"RV2024-0002\",\"resourceFileId\":\"rf70021\"}]}"));
    const QString folder = world->root.filePath("sync/202403/RV2024-0002/P24030701");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"demo-model.zip"});
    world->server->Release("/files/demo-1.RVS");
    EXPECT_TRUE(qtwait::WaitFor([&] { return Busy() == 0; }));
    RVWaitForNetworkThreads();
}

// A picture's whole exchange has the slow line's bound, as a post's has: a server that
// sends a byte now and then never trips the idle bound and ends there; a picture that
// flows well above the slow line arrives however long it takes, where a fixed deadline
// would cut a large photo on a slow line. The bound's start is shortened here, and the
// flowing picture takes longer than three starts (a minute each).
TEST_F(PageTransfers, APictureThatTricklesEndsAtItsBoundOneThatFlowsArrivesHoweverLong)
{
    const long long start = RVWholeExchangeStartMs().exchange(500);
    const auto restore = qScopeGuard([start] {
        RVWaitForNetworkThreads();
        RVWholeExchangeStartMs() = start;
    });
    // A photo as the service keeps them: a BMP, its size its pixels'.
    const QByteArray bmp = qtpictures::Encoded(qtpictures::Noise(400, 400), "BMP");
    const Pace trickle{1, std::chrono::milliseconds(40)}; // hours for the whole picture
    const Pace slowLine{16 << 10, std::chrono::milliseconds(100)}; // about 20 times the slow line
    ASSERT_GT(bmp.size() * slowLine.pause.count() / slowLine.piece, 3 * RVWholeExchangeStartMs().load())
        << "the flowing picture takes three starts";
    enum class Road { Thumbnail, WebImageCache };
    const struct Row {
        const char* what;
        Road road;
        Pace pace;
        bool arrives;
    } rows[] = {
        {"the page's thumbnail of a picture that trickles", Road::Thumbnail, trickle, false},
        {"the page's thumbnail of a picture on a slow line", Road::Thumbnail, slowLine, true},
        {"the web image cache's picture that trickles", Road::WebImageCache, trickle, false},
        {"the web image cache's picture on a slow line", Road::WebImageCache, slowLine, true},
    };
    WebImageCache cache(world->root.filePath("webcache"));
    auto recorder = std::make_shared<CountingDelegate>();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto server = Serve(bmp, row.pace, "image/bmp");
        const QString url = QString::fromStdString(server->Url("/picture-" + std::to_string(++n) + ".bmp"));
        QElapsedTimer clock;
        clock.start();
        bool arrived = false;
        if (row.road == Road::Thumbnail) {
            const auto answer = SmallPic(url);
            ASSERT_TRUE(WaitAnswer(answer)) << "waited two minutes for the thumbnail's answer";
            arrived = answer->ok;
        } else {
            const int completed = recorder->completed, failed = recorder->failed;
            cache.addTask(url, nullptr, recorder);
            ASSERT_TRUE(qtwait::WaitFor([&] { return recorder->completed + recorder->failed > completed + failed; }))
                << "waited two minutes for the web image cache";
            arrived = recorder->completed > completed;
        }
        EXPECT_EQ(arrived, row.arrives);
        if (row.arrives) {
            EXPECT_GT(clock.elapsed(), 3 * RVWholeExchangeStartMs().load()) << "it ran past three starts";
        } else {
            EXPECT_LT(server->Moved(), bmp.size());
        }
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
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(qtwait::kHangMs)), std::future_status::ready);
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
            EXPECT_EQ(!pictures::ReadPicture(row.picPath, {}).isNull(), row.ok) << row.picPath.toStdString();
        }
    }

    // The web image cache takes addresses only.
    WebImageCache cache(world->root.filePath("webcache"));
    auto recorder = std::make_shared<CountingDelegate>();
    cache.addTask(QUrl::fromLocalFile(written).toString(), nullptr, recorder);
    ASSERT_TRUE(qtwait::WaitFor([&] { return recorder->failed == 1; }));
    EXPECT_EQ(recorder->completed, 0);
}
