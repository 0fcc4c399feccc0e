// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaseListFixtures.h"

#include "app/caselist/FileTransferManager.h"
#include "app/images/RVUploadCaseImageWindowController.h"
#include "app/caselist/PageFiles.h"
#include "app/caselist/PageText.h"
#include "app/caselist/PictureReplies.h"
#include "app/caselist/RVCaseListWebController.h"
#include "app/platform/Dispatch.h"
#include "app/caselist/WebImageCache.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "app/foundation/QvExporter.h"
#include "testing/QtJpeg.h"
#include "testing/QtPictures.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

#include <minizip/unzip.h>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace caselisttest;

namespace {

class Executor : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_unique<World>();
        host = std::make_unique<QWidget>();
        ExecuteJSCommandHandle::shared().setWebView([this](const QString& s) { scripts << s; }, host.get());
    }
    void TearDown() override
    {
        ExecuteJSCommandHandle::shared().setWebView({}, nullptr);
        world.reset();
    }
    // cancelled: set when the asker goes (none: it stays).
    std::shared_ptr<Answer> Run(const QJsonObject& command, std::shared_ptr<std::atomic_bool> cancelled = {})
    {
        return RunCommand(command, std::move(cancelled));
    }
    static bool Wait(const std::shared_ptr<Answer>& a) { return WaitAnswer(a); }
    qint64 Busy() { return ExecuteJSCommandHandle::shared().indicator()->displayCount(); }
    QString Upload(int index) const
    {
        return world->Domain() + QStringLiteral("/uploads/%1").arg(index);
    }
    QJsonObject FilePostValue(const QString& limit, bool needZip) const
    {
        const QJsonObject record{{"bizId", 4711}, {"fileType", 1041}, {"fileName", "model"}, {"resourceFileId", "rf1"},
                                 {"fileUrl", "u"}, {"smallFileUrl", "s"}};
        return {{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(record)}}}},
                {"uploadUrl", world->Domain() + "/resourceFile/uploadFile.htm"},
                {"needZip", needZip},
                {"limitFileType", limit}};
    }

    std::unique_ptr<World> world;
    std::unique_ptr<QWidget> host;
    QStringList scripts;
};

QByteArray Fetch(const QString& url)
{
    RVHttpRequest request;
    request.url = QUrl(url);
    return RVPerformHttp(request).body;
}

// The names of the archive's entries.
QStringList ZipEntries(const QString& path)
{
    QStringList names;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return names;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK)
            names << QString::fromUtf8(name);
    }
    unzClose(zip);
    return names;
}

} // namespace

TEST_F(Executor, CommandsThatAreNotCommands)
{
    for (const char* text : {"not json", R"({"value":{}})", R"({"path":"/x/Nothing"})", R"([1,2])"}) {
        auto answer = std::make_shared<Answer>();
        ExecuteJSCommandHandle::shared().executeCommand(QString::fromUtf8(text), [answer](bool ok, const QString& t) {
            answer->called = true;
            answer->ok = ok;
            answer->text = t;
        }, RVPageAsker{std::make_shared<std::atomic_bool>(false)});
        EXPECT_TRUE(answer->called && !answer->ok && answer->text.isEmpty()) << text;
    }
}

TEST_F(Executor, FilePostUploadsUnderTheCleanedNameOrAsZip)
{
    const QString file = world->root.filePath("my file?.stl");
    ASSERT_TRUE(WriteBytes(file, "solid demo"));
    struct Case {
        bool needZip;
        const char* uploaded;
    } cases[] = {{false, "myfile.stl"}, {true, "myfile.zip"}};
    int index = 0;
    for (const Case& c : cases) {
        world->panelAnswers << QStringList{file};
        const auto answer = Run({{"path", "/rivela/FilePost"}, {"value", FilePostValue("*.stl;*.ply;", c.needZip)}});
        ASSERT_TRUE(Wait(answer));
        EXPECT_TRUE(answer->ok);
        const QJsonObject reply = answer->json();
        EXPECT_EQ(reply.value("status").toString(), "200") << answer->text.toStdString();
        EXPECT_EQ(reply.value("msg").toString(), "操作成功");
        const QJsonObject item = reply.value("data").toArray().first().toObject();
        EXPECT_EQ(item.value("fileName").toString(), QString::fromUtf8(c.uploaded));
        EXPECT_EQ(world->requests.last().filters, QStringList{"*.stl *.ply"});
        const QByteArray sent = Fetch(Upload(++index));
        if (c.needZip) {
            const QString copy = world->root.filePath("sent.zip");
            ASSERT_TRUE(WriteBytes(copy, sent));
            EXPECT_EQ(ZipEntries(copy), QStringList{"myfile.stl"});
        } else {
            EXPECT_EQ(sent, "solid demo");
        }
        EXPECT_EQ(Busy(), 0);
    }
}

// A scan past 4 GiB (a sparse file: no disk spent) is zipped whole, never read into
// memory at once: the uploaded archive's entry holds every byte, and the archive made
// for it is gone once sent.
TEST_F(Executor, FilePostZipsAFilePastFourGiBWhole)
{
    const QString file = world->root.filePath("scan.stl");
    const qint64 size = (qint64(4) << 30) + 12345;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(::ftruncate(f.handle(), size), 0);
    }
    world->panelAnswers << QStringList{file};
    const auto answer = Run({{"path", "/rivela/FilePost"}, {"value", FilePostValue("*.stl;", true)}});
    // Zipped and sent whole: minutes on a busy machine.
    ASSERT_TRUE(qtwait::WaitFor([answer] { return answer->called; }, 5 * qtwait::kHangMs));
    EXPECT_EQ(answer->json().value("msg").toString(), "操作成功") << answer->text.toStdString();
    const QString copy = world->root.filePath("sent.zip");
    ASSERT_TRUE(WriteBytes(copy, Fetch(Upload(1))));
    EXPECT_EQ(ZipEntries(copy), QStringList{"scan.stl"});
    // The entry's length as any zip64 reader takes it: the central record's size, or its
    // zip64 field when that says 0xFFFFFFFF (this system's minizip reader does not read
    // that field, so the record is read here).
    QFile archive(copy);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QByteArray bytes = archive.readAll();
    const auto u16 = [&](qsizetype at) { return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8); };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    const auto u64 = [&](qsizetype at) { return quint64(u32(at)) | quint64(u32(at + 4)) << 32; };
    ASSERT_GT(bytes.size(), 22);
    const qsizetype end = bytes.size() - 22; // the archive has no comment
    ASSERT_EQ(u32(end), 0x06054b50u);
    const qsizetype central = qsizetype(u32(end + 16));
    ASSERT_LT(central + 46, bytes.size());
    ASSERT_EQ(u32(central), 0x02014b50u);
    quint64 length = u32(central + 24);
    const qsizetype extra = central + 46 + u16(central + 28);
    for (qsizetype at = extra; length == 0xFFFFFFFFu && at + 4 <= extra + u16(central + 30) && at + 12 <= bytes.size();
         at += 4 + u16(at + 2))
        if (u16(at) == 0x0001)
            length = u64(at + 4);
    EXPECT_EQ(qint64(length), size);
    EXPECT_TRUE(QDir(QvUtilityObj::getTempFolder()).entryList({"post-*", "scan.zip"}, QDir::AllEntries).isEmpty());
}

// A runtime folder that cannot serve (here one that every account may write to, as
// one left by su can be another account's): the archive is made in the next private
// folder and sent all the same, nothing is made in that folder or at the root.
TEST_F(Executor, FilePostZipsWhenTheRuntimeFolderCannotServe)
{
    const QString file = world->root.filePath("scan.stl");
    ASSERT_TRUE(WriteBytes(file, "solid demo"));
    const QString runtime = world->root.filePath("run");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0777);
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    world->panelAnswers << QStringList{file};
    const auto answer = Run({{"path", "/rivela/FilePost"}, {"value", FilePostValue("*.stl", true)}});
    const bool answered = Wait(answer);
    qputenv("XDG_RUNTIME_DIR", before);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer->json().value("status").toString(), "200") << answer->text.toStdString();
    EXPECT_EQ(answer->json().value("data").toArray().first().toObject().value("fileName").toString(), "scan.zip");
    const QString copy = world->root.filePath("sent.zip");
    ASSERT_TRUE(WriteBytes(copy, Fetch(Upload(1))));
    EXPECT_EQ(ZipEntries(copy), QStringList{"scan.stl"});
    EXPECT_TRUE(QDir(runtime).isEmpty());
    EXPECT_FALSE(QFileInfo::exists("/scan.zip"));
    EXPECT_EQ(Busy(), 0);
}

// A caches folder that cannot serve (open to every account): a chosen picture is not
// "copied" onto itself, re-encoded in place, and the web image cache makes no folder
// at the root. The control: with the caches the copy lies below them.
TEST_F(Executor, PicturesStayPutWithoutACacheFolder)
{
    const QString png = world->root.filePath("chosen.jpg"); // a second encoding would change it
    ASSERT_TRUE(TestPicture(40, 30).save(png));
    const QByteArray original = ReadBytes(png);
    const QString copy = pictures::CopyToAppCache(png);
    EXPECT_TRUE(copy.startsWith(QvUtilityObj::getAppCacheFolder() + "/")) << copy.toStdString();
    EXPECT_FALSE(QImage(copy).isNull());

    const QString caches = world->root.filePath("open");
    QDir().mkpath(caches);
    ::chmod(QFile::encodeName(caches).constData(), 0777);
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(caches));
    const QString none = pictures::CopyToAppCache(png);
    const QString webFolder = WebImageCache().getWebImageCacheFolder();
    qputenv("XDG_CACHE_HOME", before);
    EXPECT_TRUE(none.isEmpty()) << none.toStdString();
    EXPECT_EQ(ReadBytes(png), original);
    EXPECT_TRUE(webFolder.isEmpty()) << webFolder.toStdString();
    EXPECT_FALSE(QFileInfo::exists("/WebImageCache"));
    EXPECT_TRUE(QDir(caches).isEmpty());
}

TEST_F(Executor, FilePostFailuresAnswerThePage)
{
    const QString file = world->root.filePath("scan.stl");
    ASSERT_TRUE(WriteBytes(file, "solid"));
    // Cancelled panel.
    world->panelAnswers << std::nullopt;
    auto answer = Run({{"path", "FilePost"}, {"value", FilePostValue("*.stl", false)}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_EQ(answer->text, R"({"msg":"cancelUpload","status":"-1"})");
    // No record in the form.
    answer = Run({{"path", "FilePost"}, {"value", QJsonObject{{"limitFileType", "*.stl"}}}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_EQ(answer->json().value("msg").toString(), "cancelUpload");
    // The service refuses: the form's own values come back.
    standin::Fault fault;
    fault.status = 500;
    world->server->SetFault("/resourceFile/uploadFile.htm", fault);
    world->panelAnswers << QStringList{file};
    answer = Run({{"path", "FilePost"}, {"value", FilePostValue("*.stl", false)}});
    ASSERT_TRUE(Wait(answer));
    QJsonObject reply = answer->json();
    EXPECT_EQ(reply.value("status").toString(), "-2");
    EXPECT_EQ(reply.value("msg").toString(), "操作失败");
    EXPECT_EQ(reply.value("data").toArray().first().toObject().value("bizId").toString(), "4711");
    // A picture goes through the photo handler, which the refusal reaches too.
    world->panelAnswers << QStringList{world->caseDir + "/pic.png"};
    answer = Run({{"path", "FilePost"}, {"value", FilePostValue("图片文件|*.jpg;*.png;", false)}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_EQ(answer->json().value("status").toString(), "-2");
    EXPECT_FALSE(world->alerts.contains("正在开发中..."));
    EXPECT_EQ(Busy(), 0);
}

TEST_F(Executor, PictureFilePostSendsThePictureWithItsThumbnail)
{
    const QJsonObject record{{"bizId", 7004}, {"fileType", 1016}, {"fileName", "photo"}, {"sortNum", 2},
                             {"updateBusiId", 33}};
    world->panelAnswers << QStringList{world->caseDir + "/pic.png"};
    auto answer = Run({{"path", "FilePost"},
                       {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(record)}}}},
                                             {"uploadUrl", world->Domain() + "/resourceFile/uploadFile.htm"},
                                             {"limitFileType", "图片文件|*.jpg;*.png;"}}}});
    ASSERT_TRUE(Wait(answer));
    const QJsonObject reply = answer->json();
    EXPECT_EQ(reply.value("status").toString(), "200") << answer->text.toStdString();
    EXPECT_EQ(reply.value("data").toArray().first().toObject().value("bizId").toString(), "7004");
    std::string photo;
    for (const std::string& line : world->server->Log())
        if (line.rfind("PHOTO ", 0) == 0)
            photo = line;
    EXPECT_NE(photo.find("oneFile=pic.png twoFile=pic-small.png"), std::string::npos) << photo;
    const QJsonObject form =
        QJsonDocument::fromJson(QByteArray::fromStdString(photo.substr(photo.find("oneFormJson=") + 12))).object();
    EXPECT_EQ(form, (QJsonObject{{"bizId", 7004}, {"bizType", 1016}, {"sortNum", 2}, {"updateBusiId", 33}}));
    EXPECT_EQ(Busy(), 0);
}

// "FilePost" of photos of the sizes cameras make, a 24 MP progressive 4:4:4 one and a
// 50 MP one larger than Qt decodes at once: whole, each goes as it is; cut and given an
// end marker again, none goes and the page hears "操作失败".
TEST_F(Executor, LargePhotosArePostedWholeAndNeverCut)
{
    const QJsonObject record{{"bizId", 7004}, {"fileType", 1016}, {"fileName", "photo"}};
    const QJsonObject value{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(record)}}}},
                            {"uploadUrl", world->Domain() + "/resourceFile/uploadFile.htm"},
                            {"limitFileType", "图片文件|*.jpg;*.png;"}};
    int uploads = 0;
    for (const qtpictures::LargePhoto& photo : qtpictures::LargePhotos()) {
        SCOPED_TRACE(photo.name);
        const QString whole = world->root.filePath(QStringLiteral("%1.jpg").arg(photo.width));
        const QString cut = world->root.filePath(QStringLiteral("cut-%1.jpg").arg(photo.width));
        ASSERT_TRUE(WriteBytes(whole, photo.bytes));
        ASSERT_TRUE(WriteBytes(cut, photo.bytes.left(photo.bytes.size() / 2) + "\xFF\xD9"));
        world->panelAnswers << QStringList{whole};
        auto answer = Run({{"path", "FilePost"}, {"value", value}});
        ASSERT_TRUE(qtwait::WaitFor([answer] { return answer->called; }));
        EXPECT_EQ(answer->json().value("status").toString(), "200") << answer->text.toStdString();
        uploads += 2;
        EXPECT_EQ(Fetch(Upload(uploads - 1)), photo.bytes);
        world->panelAnswers << QStringList{cut};
        answer = Run({{"path", "FilePost"}, {"value", value}});
        ASSERT_TRUE(qtwait::WaitFor([answer] { return answer->called; }));
        EXPECT_EQ(answer->json().value("status").toString(), "-2");
        EXPECT_EQ(answer->json().value("msg").toString(), "操作失败");
    }
    int posted = 0;
    for (const std::string& line : world->server->Log())
        posted += line.rfind("PHOTO ", 0) == 0;
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(Busy(), 0);
}

TEST_F(Executor, GetSmallPic)
{
    const QString chosen = world->root.filePath("a.png");
    ASSERT_TRUE(TestPicture(300, 200).save(chosen));
    const QString temp = QvUtilityObj::getTempFolder();

    // A file of the doctor's is not read, even one chosen in a panel (the page is given
    // only the copies the application makes): the "fail" reply, as for a missing one.
    world->panelAnswers << QStringList{chosen};
    ASSERT_TRUE(platform::RunOpenPanel(nullptr, {}));
    auto answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", chosen}, {"isCompress", "Y"}}}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json().value("msg").toString(), "fail");
    EXPECT_FALSE(QFile::exists(pictures::PageFilePath(u"GetSmallPic", chosen, {}, "jpg")));
    // Its copy in the cache folder, which the page gets when it asks for pictures, is.
    const QString png = pictures::CopyToAppCache(chosen);
    ASSERT_FALSE(QImage(png).isNull());
    const QString big = pictures::PageFilePath(u"GetSmallPic", png, {}, "jpg");
    const QString small = pictures::PageFilePath(u"GetSmallPic", png, "-small", "jpg");
    QFile::remove(big);
    QFile::remove(small);

    // Both flags false: a JPEG "compress" of a PNG source, a PNG thumbnail.
    answer = Run({{"path", "GetSmallPic"},
                  {"value", QJsonObject{{"picPath", png}, {"isCompress", "N"}, {"onlySmall", 0}}}});
    ASSERT_TRUE(Wait(answer));
    ASSERT_TRUE(answer->ok);
    QJsonObject data = answer->json().value("data").toObject();
    const auto bytes = [](const QJsonObject& o) {
        return QByteArray::fromBase64(o.value("base64").toString().remove("\r\n").toLatin1());
    };
    EXPECT_TRUE(bytes(data.value("compress").toObject()).startsWith("\xff\xd8"));
    const QByteArray thumb = bytes(data.value("thumbnail").toObject());
    EXPECT_TRUE(thumb.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(thumb).size(), QSize(150, 100));
    EXPECT_EQ(data.value("thumbnail").toObject().value("picPath").toString(), png);
    for (const QString& line : data.value("compress").toObject().value("base64").toString().split("\r\n"))
        EXPECT_LE(line.size(), 64);

    // Only the small one: no "compress", the command's own path.
    answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", png}, {"onlySmall", true}}}});
    ASSERT_TRUE(Wait(answer));
    data = answer->json().value("data").toObject();
    EXPECT_FALSE(data.contains("compress"));
    EXPECT_EQ(data.value("thumbnail").toObject().value("picPath").toString(), png);

    // Compressed: both copies in the temporary folder, named after the whole path.
    answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", png}, {"isCompress", "Y"}}}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_TRUE(answer->ok);
    EXPECT_TRUE(big.startsWith(temp + "/") && big.endsWith(".jpg")) << big.toStdString();
    EXPECT_TRUE(small.endsWith("-small.jpg")) << small.toStdString();
    EXPECT_EQ(QImage(big).size(), QSize(300, 200));
    EXPECT_EQ(QImage(small).size(), QSize(150, 100));
    EXPECT_EQ(answer->json().value("data").toObject().value("compress").toObject().value("picPath").toString(), big);

    // A picture from an address.
    answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", world->Domain() + "/files/pic.png"}}}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_TRUE(answer->ok) << answer->text.toStdString();

    // Refusals.
    answer = Run({{"path", "GetSmallPic"}, {"value", "x"}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_EQ(answer->text, R"({"msg":"参数错误","status":"0"})");
    answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", world->root.filePath("none.png")}}}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json().value("msg").toString(), "fail");
}

// What the commands wrote for the page ("SelectPic"'s copy in the cache folder under the
// photo's whole path and its thumbnail, "GetSmallPic"'s copies) goes all at once, with
// the folders made for the copy, which name where the doctor keeps the patient's photos;
// the doctor's photo and the program's other files stay. A run that was ended writes
// none of them: what it would write after the removal would be left behind.
TEST_F(Executor, ThePagesFilesGoTogetherAndAnEndedRunWritesNone)
{
    const QString photo = world->root.filePath(QStringLiteral("患者/张三/正面.png"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(photo).absolutePath()));
    ASSERT_TRUE(TestPicture(64, 48).save(photo));
    const QString cache = QvUtilityObj::getAppCacheFolder();
    const QString temp = QvUtilityObj::getTempFolder();
    ASSERT_FALSE(cache.isEmpty() || temp.isEmpty());
    const QStringList others{temp + QStringLiteral("/RV2024-0002.zip"), cache + QStringLiteral("/WebImageCache/kept.png")};
    for (const QString& other : others)
        ASSERT_TRUE(WriteBytes(other, "the program's own"));

    const QJsonObject picked =
        QJsonDocument::fromJson(pictures::PickedPictureAnswer(photo, QStringLiteral("t")).toUtf8()).object();
    const QString copy = picked.value("FilePath").toString();
    ASSERT_EQ(copy, cache + photo);
    QStringList given{copy, picked.value("Thumbnail").toObject().value("picPath").toString()};
    auto answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", copy}, {"isCompress", "Y"}}}});
    ASSERT_TRUE(Wait(answer));
    ASSERT_TRUE(answer->ok) << answer->text.toStdString();
    given << answer->json().value("data").toObject().value("compress").toObject().value("picPath").toString()
          << pictures::PageFilePath(u"GetSmallPic", copy, QStringLiteral("-small"), QStringLiteral("jpg"));
    for (const QString& file : given)
        ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();

    pagefiles::RemoveAll();
    for (const QString& file : given)
        EXPECT_FALSE(QFileInfo::exists(file)) << "left: " << file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(cache + world->root.path())) << "the folders made for the copy";
    EXPECT_TRUE(QFileInfo(photo).isFile()) << "the doctor's photo";
    for (const QString& other : others)
        EXPECT_TRUE(QFileInfo(other).isFile()) << other.toStdString();

    const std::atomic_bool ended{true};
    const QJsonObject late =
        QJsonDocument::fromJson(pictures::PickedPictureAnswer(photo, QStringLiteral("t"), &ended).toUtf8()).object();
    EXPECT_EQ(late.value("status").toString().toStdString(), "0");
    EXPECT_FALSE(QFileInfo::exists(copy)) << "copied by a run that was ended";
    EXPECT_FALSE(QFileInfo::exists(pictures::ThumbnailPath(copy)));
    for (const QString& other : others)
        QFile::remove(other);
}

// Two pictures whose addresses, or whose paths, end in one name: each "GetSmallPic"
// keeps its copies in files of its own, so the first answer's file still holds the
// first picture (and "EditPic" of that path edits it) after the second is asked for.
TEST_F(Executor, GetSmallPicOfTwoPicturesNamedAlikeKeepsEachInItsOwnFiles)
{
    ASSERT_TRUE(QDir().mkpath(world->caseDir + "/images"));
    ASSERT_TRUE(TestPicture(120, 80).save(world->caseDir + "/images/pic.png"));
    const QString first = world->root.filePath("a/pic.png");
    const QString second = world->root.filePath("b/pic.png");
    QDir().mkpath(world->root.filePath("a"));
    QDir().mkpath(world->root.filePath("b"));
    ASSERT_TRUE(TestPicture(64, 48).save(first));
    ASSERT_TRUE(TestPicture(48, 64).save(second));
    const struct {
        const char* what;
        QString one, other;
        QSize oneSize, otherSize;
    } rows[] = {
        {"addresses", world->Domain() + "/files/pic.png", world->Domain() + "/images/pic.png", {300, 200}, {120, 80}},
        {"paths", pictures::CopyToAppCache(first), pictures::CopyToAppCache(second), {64, 48}, {48, 64}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto ask = [this](const QString& picPath, const char* compress) {
            auto answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", picPath}, {"isCompress", compress}}}});
            EXPECT_TRUE(Wait(answer));
            EXPECT_TRUE(answer->ok) << answer->text.toStdString();
            return answer->json().value("data").toObject();
        };
        const QString firstCopy = ask(row.one, "Y").value("compress").toObject().value("picPath").toString();
        const QString secondCopy = ask(row.other, "Y").value("compress").toObject().value("picPath").toString();
        EXPECT_NE(firstCopy.toStdString(), secondCopy.toStdString());
        EXPECT_EQ(QImage(firstCopy).size(), row.oneSize);
        EXPECT_EQ(QImage(secondCopy).size(), row.otherSize);
        EXPECT_EQ(QImage(pictures::PageFilePath(u"GetSmallPic", row.one, "-small", "jpg")).size(),
                  row.oneSize.scaled(150, 150, Qt::KeepAspectRatio));
        // The thumbnails kept beside a picture that is not compressed, the same.
        ask(row.one, "N");
        ask(row.other, "N");
        EXPECT_EQ(QImage(pictures::PageFilePath(u"GetSmallPic", row.one, "-small", "png")).size(),
                  row.oneSize.scaled(150, 150, Qt::KeepAspectRatio));
        EXPECT_EQ(QImage(pictures::PageFilePath(u"GetSmallPic", row.other, "-small", "png")).size(),
                  row.otherSize.scaled(150, 150, Qt::KeepAspectRatio));
    }
}

// A question whose asker has gone (its case list closed) ends its fetch at once, with
// the "fail" reply, instead of holding a worker until the fetch's deadline.
TEST_F(Executor, GetSmallPicEndsOnceItsAskerHasGone)
{
    const QString address = world->Domain() + "/files/pic.png";
    const auto ask = [&](const std::shared_ptr<std::atomic_bool>& cancelled) {
        return Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", address}, {"onlySmall", "Y"}}}}, cancelled);
    };

    // The control: an asker still there gets the picture.
    auto answer = ask(std::make_shared<std::atomic_bool>(false));
    ASSERT_TRUE(Wait(answer));
    EXPECT_TRUE(answer->ok) << answer->text.toStdString();

    // Gone while the picture hangs: answered well within the fetch's own 30 s, and the
    // worker is free again. That bound is the fetch's, fixed: half of it, from the
    // asker's end, tells the two apart on a busy machine.
    world->server->Reset();
    standin::Fault hang;
    hang.hang = true;
    world->server->SetFault("/files/pic.png", hang);
    auto gone = std::make_shared<std::atomic_bool>(false);
    answer = ask(gone);
    ASSERT_TRUE(qtwait::WaitFor([&] { return world->Logged("GET /rvmds/files/pic.png"); }));
    gone->store(true);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(qtwait::WaitFor([answer] { return answer->called; }));
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json().value("msg").toString(), "fail");
    EXPECT_TRUE(platform::WaitForGlobal(std::chrono::seconds(15)));
    EXPECT_LT(t.elapsed(), 15000) << "the fetch ran on to its own end";

    // Gone before its turn came: nothing is fetched.
    world->server->Reset();
    world->server->SetFault("/files/pic.png", hang);
    answer = ask(std::make_shared<std::atomic_bool>(true));
    ASSERT_TRUE(Wait(answer));
    EXPECT_FALSE(answer->ok);
    EXPECT_FALSE(world->Logged("GET /rvmds/files/pic.png"));
}

// Another account made the folder first and planted a link in it: the pictures go to
// a fresh folder of this user's, and the link's target keeps its bytes.
TEST_F(Executor, GetSmallPicIntoAFolderSomeoneElsePrepared)
{
    const QString runtime = world->root.filePath("shared-run");
    const QString hostile = runtime + "/Rivela";
    const QString victim = world->root.filePath("victim");
    QDir().mkpath(hostile);
    QDir().mkpath(victim);
    {
        QFile notes(victim + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("the victim's notes");
    }
    const QString chosen = world->root.filePath("photo.png");
    ASSERT_TRUE(TestPicture(300, 200).save(chosen));
    const QString png = pictures::CopyToAppCache(chosen);
    const QString planted = hostile + "/" + pictures::PageFileName(u"GetSmallPic", png, {}, "jpg");
    ASSERT_TRUE(QFile::link(victim + "/notes.txt", planted));
    QFile::setPermissions(hostile, QFile::Permissions(0x7777));
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(QFile::encodeName(hostile).constData(), 65534, 65534), 0);
    }

    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    auto answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", png}, {"isCompress", "Y"}}}});
    const bool done = Wait(answer);
    qputenv("XDG_RUNTIME_DIR", saved);
    ASSERT_TRUE(done);
    ASSERT_TRUE(answer->ok) << answer->text.toStdString();
    const QString written =
        answer->json().value("data").toObject().value("compress").toObject().value("picPath").toString();
    EXPECT_TRUE(written.startsWith(hostile + "-")) << written.toStdString();
    EXPECT_TRUE(QImage(written).size() == QSize(300, 200));
    QFile notes(victim + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "the victim's notes");
    EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim + "/notes.txt");
    if (::geteuid() == 0)
        ::lchown(QFile::encodeName(hostile).constData(), 0, 0); // so that the fixture can clear it
}

TEST_F(Executor, PicturesWindowAnswersWithTheIdAsALiteral)
{
    const QString id = QStringLiteral("e\"1'); alert('x");
    // The doctor closes the photo window.
    QTimer::singleShot(800, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<RVUploadCaseImageWindowController*>(w); window && window->isVisible())
                window->close();
    });
    auto answer = Run({{"path", "RvmPicturesShow"},
                       {"value", QJsonObject{{"emrId", id}, {"urlServerHost", "h"}, {"callBackMethod", "filePosted"}}}});
    ASSERT_TRUE(answer->called);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->json().value("emrId").toString(), id);
    ASSERT_FALSE(scripts.isEmpty());
    EXPECT_EQ(scripts.last(), "filePosted(" + pagetext::ScriptLiteral(id) + ")");
    EXPECT_FALSE(world->alerts.contains("正在开发中..."));
    for (const QJsonValue& value : {QJsonValue("x"), QJsonValue(QJsonObject{{"emrId", "1"}})}) {
        answer = Run({{"path", "RvmPicturesShow"}, {"value", value}});
        EXPECT_TRUE(answer->called && !answer->ok && answer->text.isEmpty());
    }
}

TEST_F(Executor, FileSynchronizationIntoARootWithSpaceAndChinese)
{
    const QString root = world->root.filePath("同步 文件");
    QDir().mkpath(root);
    world->panelAnswers << QStringList{root};
    // An older copy of the scheme that the service now fails to send, refused or cut
    // short, stays as it was; nothing of the failed transfer is left beside it, and it
    // is not reported as synchronised.
    const QString folder = root + "/202403/RV2024-0002/P24030701";
    ASSERT_TRUE(WriteBytes(folder + "/demo-1.RVS", "older"));
    struct Case {
        const char* what;
        int status;
        bool cut;
    } cases[] = {{"refused", 500, false}, {"cut", 0, true}};
    for (const Case& c : cases) {
        world->server->Reset();
        scripts.clear();
        standin::Fault fault;
        fault.status = c.status;
        fault.cut = c.cut;
        world->server->SetFault("/files/demo-1.RVS", fault);

        auto answer = Run({{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}});
        ASSERT_TRUE(Wait(answer)) << c.what;
        EXPECT_FALSE(answer->ok);
        EXPECT_TRUE(answer->text.isEmpty());
        EXPECT_EQ(ReadBytes(folder + "/demo-model.zip"), "PK-model-bytes") << c.what;
        EXPECT_EQ(ReadBytes(folder + "/demo-1.RVS"), "older") << c.what;
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"demo-1.RVS", "demo-model.zip"}))
            << c.what;
        EXPECT_EQ(scripts, QStringList{"syncFile('1')"}) << c.what;
        ASSERT_TRUE(qtwait::WaitFor([&] { return Busy() == 0; }));
        ASSERT_TRUE(qtwait::WaitFor([&] { return world->Logged("SYNC REPORT "); })) << c.what;
        EXPECT_TRUE(world->Logged("POST /rvmds/recvAndDataReview/syncFileResult.htm parts=jsonData"));
        // The report lists the file that arrived, and only that one.
        EXPECT_TRUE(world->Logged("SYNC REPORT {\"data\":[{\"bizTpe\":1041,\"fileUrl\":\"" + world->server->Domain() +
                                  "/files/demo-model.zip\",\"medicalCaseId\":\"RV2024-0002\",\"resourceFileId\":\"rf70021\"}]}"))
            << c.what;
    }
    // The case's file list itself cut short: nothing is written, and the page and the
    // service get the answer of a failed list.
    world->server->Reset();
    scripts.clear();
    ASSERT_TRUE(QDir(root).removeRecursively() && QDir().mkpath(root));
    standin::Fault cut;
    cut.cut = true;
    world->server->SetFault("/recvAndDataReview/getSyncFileByMedicalCaseId.htm", cut);
    auto answer = Run({{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}});
    ASSERT_TRUE(Wait(answer));
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(scripts, QStringList{"syncFile('1')"});
    ASSERT_TRUE(qtwait::WaitFor([&] { return world->Logged("SYNC REPORT "); }));
    EXPECT_TRUE(world->Logged("SYNC REPORT {\"data\":[]}"));
    EXPECT_FALSE(world->Logged("GET /rvmds/files/"));
    EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    ASSERT_TRUE(qtwait::WaitFor([&] { return Busy() == 0; }));

    // The first choice was stored: the next call asks no more.
    EXPECT_EQ(syncfolder::StoredRoot(), root);
    EXPECT_EQ(world->requests.size(), 1);
}

// A synchronisation whose case list has gone while the service keeps its file list
// ends at once, frees its worker and tells no page; one whose list stays waits through
// a slow list.
TEST_F(Executor, FileSynchronizationEndsOnceItsAskerHasGone)
{
    QDir().mkpath(world->root.filePath("sync"));
    world->panelAnswers << QStringList{world->root.filePath("sync")};
    const auto ask = [&](const std::shared_ptr<std::atomic_bool>& cancelled) {
        return Run({{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}}, cancelled);
    };
    const std::string list = "GET /rvmds/recvAndDataReview/getSyncFileByMedicalCaseId.htm";
    standin::Fault slow;
    slow.delayMs = 400;
    slow.times = 1;
    world->server->SetFault("/recvAndDataReview/getSyncFileByMedicalCaseId.htm", slow);
    auto answer = ask(std::make_shared<std::atomic_bool>(false));
    ASSERT_TRUE(Wait(answer));
    EXPECT_TRUE(world->Logged("GET /rvmds/files/demo-model.zip"));
    ASSERT_TRUE(qtwait::WaitFor([&] { return Busy() == 0; }));

    // The list is held until the next reset, and the transfer's own bound (minutes) lies
    // past the guards: only the asker's end can end the wait within them.
    world->server->Reset();
    standin::Fault held;
    held.held = true;
    held.times = 1;
    world->server->SetFault("/recvAndDataReview/getSyncFileByMedicalCaseId.htm", held);
    scripts.clear();
    auto gone = std::make_shared<std::atomic_bool>(false);
    answer = ask(gone);
    ASSERT_TRUE(qtwait::WaitFor([&] { return world->Logged(list); }));
    gone->store(true);
    ASSERT_TRUE(qtwait::WaitFor([answer] { return answer->called; }));
    EXPECT_TRUE(platform::WaitForGlobal(std::chrono::milliseconds(qtwait::kHangMs)));
    EXPECT_FALSE(world->Logged("GET /rvmds/files/"));
    ASSERT_TRUE(qtwait::WaitFor([&] { return Busy() == 0; }));
    // The page the evaluator holds now never asked: it is told nothing, and the service
    // gets no report of a synchronisation that fetched nothing.
    EXPECT_FALSE(scripts.contains("syncFile('1')"));
    EXPECT_FALSE(world->Logged("POST /rvmds/recvAndDataReview/syncFileResult.htm"));
}

TEST_F(Executor, UploadSyncFilesFindsTheFileByTheRule)
{
    const QString root = world->root.filePath("sync");
    ASSERT_TRUE(syncfolder::StoreRoot(root));
    RVFileModel record;
    record.firstSaveTime = QDateTime(QDate(2023, 11, 14), QTime(10, 0)).toMSecsSinceEpoch();
    record.stage = 3;
    record.medicalCaseNo = "C123";
    const QString folder = root + "/202311/C123/P23111403";
    ASSERT_TRUE(WriteBytes(folder + "/scan.001.STL", "upper"));
    ASSERT_TRUE(WriteBytes(folder + "/scan.001.stl", "lower"));
    const auto command = [&](const QString& tag) {
        const QJsonObject file{{"fileName", "001"}, {"fileExtension", QJsonArray{".stl"}}, {"bizId", 9},
                               {"fileType", 1041}, {"medicalCaseNo", record.medicalCaseNo},
                               {"firstSaveTime", record.firstSaveTime}, {"stage", 3}};
        return QJsonObject{{"path", "/rivela/UploadSyncFiles"},
                           {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{}, QJsonObject{{"value", pagetext::Json(file)}}}},
                                                 {"uploadUrl", world->Domain() + "/resourceFile/uploadFile.htm"},
                                                 {"tag", tag},
                                                 {"callBackMethodName", "syncCallback"}}}};
    };
    Run(command("found"));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !scripts.isEmpty(); }));
    // The name the service answered for the upload, not the record's "001".
    EXPECT_EQ(scripts.last(),
              R"(syncCallback({"fileName":"scan.001.stl","msg":"文件上传成功","status":200,"tag":"found"}))");
    EXPECT_EQ(Fetch(Upload(1)), "lower");

    QFile::remove(folder + "/scan.001.stl");
    scripts.clear();
    Run(command("gone"));
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts.last(), R"(syncCallback({"msg":"文件不存在","status":"-2","tag":"gone"}))");
}

namespace {

std::mutex g_logMutex;
QStringList g_log;
void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard lock(g_logMutex);
    g_log << text;
}

} // namespace

// "UploadSyncFiles" asks for the root on its own and then for the case's folder: a root
// that is missing, gone or not chosen shows the panel twice, a first choice is stored
// and asked no more. Each listed entry's extension is logged; hidden ones are not listed.
TEST_F(Executor, UploadSyncFilesAsksForTheRootThenTheCaseFolder)
{
    const QString root = world->root.filePath("sync");
    const QString gone = world->root.filePath("gone");
    RVFileModel record;
    record.firstSaveTime = QDateTime(QDate(2023, 11, 14), QTime(10, 0)).toMSecsSinceEpoch();
    const QString folder = root + "/202311/C123/P23111403";
    ASSERT_TRUE(WriteBytes(folder + "/scan.001.stl", "lower"));
    ASSERT_TRUE(WriteBytes(folder + "/notes.TXT", "notes"));
    ASSERT_TRUE(WriteBytes(folder + "/.hidden.ply", "hidden"));
    const QJsonObject file{{"fileName", "001"}, {"fileExtension", QJsonArray{".stl"}}, {"bizId", 9},
                           {"fileType", 1041}, {"medicalCaseNo", "C123"},
                           {"firstSaveTime", record.firstSaveTime}, {"stage", 3}};
    const QJsonObject command{
        {"path", "/rivela/UploadSyncFiles"},
        {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(file)}}}},
                              {"uploadUrl", world->Domain() + "/resourceFile/uploadFile.htm"},
                              {"tag", "t"},
                              {"callBackMethodName", "syncCallback"}}}};
    const QString found = R"(syncCallback({"fileName":"scan.001.stl","msg":"文件上传成功","status":200,"tag":"t"}))";
    const QString notFound = R"(syncCallback({"msg":"文件不存在","status":"-2","tag":"t"}))";
    struct Case {
        const char* what;
        std::optional<QString> stored;            // the root stored before
        QList<std::optional<QStringList>> answers; // the panel's answers, in turn
        int panels;
        std::optional<QString> storedAfter;
        QString reply;
    };
    const Case cases[] = {
        {"stored", root, {}, 0, root, found},
        {"first choice", std::nullopt, {QStringList{root}}, 1, root, found},
        {"not chosen", std::nullopt, {std::nullopt, std::nullopt}, 2, std::nullopt, notFound},
        {"chosen at the second ask", std::nullopt, {std::nullopt, QStringList{root}}, 2, root, found},
        {"gone, chosen twice", gone, {QStringList{root}, QStringList{root}}, 2, gone, found},
        {"gone, cancelled", gone, {std::nullopt, std::nullopt}, 2, gone, notFound},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(syncfolder::StoreRoot(c.stored.value_or(QString())));
        world->requests.clear();
        world->panelAnswers = c.answers;
        scripts.clear();
        {
            std::lock_guard lock(g_logMutex);
            g_log.clear();
        }
        const QtMessageHandler previous = qInstallMessageHandler(CaptureLog);
        Run(command);
        const bool answered = qtwait::WaitFor([&] { return !scripts.isEmpty(); });
        qInstallMessageHandler(previous);
        ASSERT_TRUE(answered) << c.what;
        EXPECT_EQ(scripts.last(), c.reply) << c.what;
        EXPECT_EQ(world->requests.size(), c.panels) << c.what;
        EXPECT_EQ(syncfolder::StoredRoot(), c.storedAfter) << c.what;
        if (c.reply == found) {
            std::lock_guard lock(g_logMutex);
            const QStringList logged = g_log.filter("sync entry extension");
            EXPECT_EQ(logged, (QStringList{"sync entry extension \"TXT\"", "sync entry extension \"stl\""}))
                << c.what;
        }
    }
}

// The sync root may be a shared folder: a link planted in it, to a file or to a case's
// folder, leads neither an upload nor a download outside it; a plain file still goes.
TEST_F(Executor, LinksPlantedInTheSyncRootLeadNowhere)
{
    const QString root = world->root.filePath("shared");
    const QString outside = world->root.filePath("home");
    ASSERT_TRUE(syncfolder::StoreRoot(root));
    ASSERT_TRUE(WriteBytes(outside + "/id_rsa.stl", "PRIVATE KEY"));
    const QJsonObject file{{"fileName", "id_rsa"}, {"fileExtension", QJsonArray{".stl"}}, {"bizId", 9},
                           {"fileType", 1041}, {"medicalCaseNo", "C123"},
                           {"firstSaveTime", QDateTime(QDate(2023, 11, 14), QTime(10, 0)).toMSecsSinceEpoch()},
                           {"stage", 3}};
    const auto upload = [&] {
        scripts.clear();
        Run(QJsonObject{{"path", "/rivela/UploadSyncFiles"},
                        {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(file)}}}},
                                              {"uploadUrl", world->Domain() + "/resourceFile/uploadFile.htm"},
                                              {"tag", "t"},
                                              {"callBackMethodName", "syncCallback"}}}});
        EXPECT_TRUE(qtwait::WaitFor([&] { return !scripts.isEmpty(); }));
        return scripts.isEmpty() ? QString() : scripts.last();
    };
    const QString notFound = R"(syncCallback({"msg":"文件不存在","status":"-2","tag":"t"}))";

    // A link to a file.
    const QString folder = root + "/202311/C123/P23111403";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(outside + "/id_rsa.stl", folder + "/id_rsa.stl"));
    EXPECT_EQ(upload(), notFound);
    // A link to a folder, in place of the case's.
    ASSERT_TRUE(QDir(root + "/202311/C123").removeRecursively());
    ASSERT_TRUE(QDir().mkpath(outside + "/P23111403"));
    ASSERT_TRUE(QFile::copy(outside + "/id_rsa.stl", outside + "/P23111403/id_rsa.stl"));
    ASSERT_TRUE(QFile::link(outside, root + "/202311/C123"));
    EXPECT_EQ(upload(), notFound);
    EXPECT_FALSE(world->Logged("POST /rvmds/resourceFile/uploadFile.htm"));

    // The control: the same file, really in the folder.
    ASSERT_TRUE(QFile::remove(root + "/202311/C123"));
    ASSERT_TRUE(WriteBytes(folder + "/id_rsa.stl", "scan"));
    EXPECT_EQ(upload(), R"(syncCallback({"fileName":"id_rsa.stl","msg":"文件上传成功","status":200,"tag":"t"}))");

    // A download: the month's folder is a link out of the root; nothing is written there.
    ASSERT_TRUE(QFile::link(outside, root + "/202403"));
    auto answer = Run({{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}});
    ASSERT_TRUE(Wait(answer));
    ASSERT_TRUE(qtwait::WaitFor([&] { return Busy() == 0; }));
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"P23111403", "id_rsa.stl"}));
}

TEST_F(Executor, AVanishedRootIsAskedForAgainAndUsedOnce)
{
    const QString gone = world->root.filePath("gone");
    ASSERT_TRUE(syncfolder::StoreRoot(gone));
    const QString other = world->root.filePath("other");
    QDir().mkpath(other);
    world->panelAnswers << QStringList{other};
    EXPECT_EQ(ExecuteJSCommandHandle::shared().getdirectory(), other);
    ASSERT_EQ(world->requests.size(), 1);
    const platform::FilePanelRequest& panel = world->requests[0];
    EXPECT_EQ(panel.kind, platform::FilePanelRequest::Kind::OpenFolder);
    EXPECT_EQ(panel.title, "设置路径");
    EXPECT_EQ(panel.message, "设置同步文件路径");
    EXPECT_FALSE(panel.allowMultiple);
    EXPECT_EQ(syncfolder::StoredRoot(), gone);
    EXPECT_EQ(ExecuteJSCommandHandle::shared().getdirectory(), std::nullopt); // asked again, cancelled
    EXPECT_EQ(world->requests.size(), 2);
    // The menu's choice replaces it.
    world->panelAnswers << QStringList{other};
    ExecuteJSCommandHandle::shared().updateFileDirectory();
    EXPECT_EQ(syncfolder::StoredRoot(), other);
}

TEST_F(Executor, DownloadReplacesOnlyAfterAWholeReply)
{
    const QString folder = world->root.filePath("下载 目录");
    ASSERT_TRUE(WriteBytes(folder + "/scheme.RVS", "older"));
    struct Case {
        int status;
        const char* content;
        bool alert;
    } cases[] = {{500, "older", true}, {0, "scheme-one", false}};
    for (const Case& c : cases) {
        world->alerts.clear();
        world->server->Reset();
        if (c.status) {
            standin::Fault fault;
            fault.status = c.status;
            world->server->SetFault("/files/demo-1.RVS", fault);
        }
        world->panelAnswers << QStringList{folder};
        auto manager = FileTransferManager::initWithFileUrl(world->Domain() + "/files/demo-1.RVS", "scheme.RVS");
        manager->start({});
        ASSERT_TRUE(qtwait::WaitFor([&] { return manager->finished(); }));
        EXPECT_EQ(ReadBytes(folder + "/scheme.RVS"), c.content);
        EXPECT_EQ(world->alerts.contains("下载失败"), c.alert);
    }
    // A name that climbs out of the folder is refused with the download's message; nothing is written.
    world->alerts.clear();
    world->panelAnswers << QStringList{folder};
    auto manager = FileTransferManager::initWithFileUrl(world->Domain() + "/files/demo-1.RVS", "../escape.RVS");
    manager->start({});
    ASSERT_TRUE(qtwait::WaitFor([&] { return manager->finished(); }));
    EXPECT_TRUE(world->alerts.contains("下载失败"));
    EXPECT_FALSE(QFile::exists(world->root.filePath("escape.RVS")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"scheme.RVS"});
}

// The files the doctor saves where they chose, by each road of the case list and by the
// animation's export: the doctor's mode, and a link planted at the path replaced, never
// followed. (The page link's save is the page test's; the scheme's export the design
// window's.)
TEST_F(Executor, FilesSavedWhereTheDoctorChoseAreTheDoctors)
{
    const QString victim = world->root.filePath("victim.txt");
    ASSERT_TRUE(WriteBytes(victim, "the victim's notes"));
    const QString chosen = world->root.filePath("chosen");
    const struct {
        const char* name;
        QString path;
        std::function<void()> save;
    } roads[] = {
        {"the page's \"Download\"", chosen + "/scheme.RVS",
         [&] {
             world->panelAnswers << QStringList{chosen};
             auto manager = FileTransferManager::initWithFileUrl(world->Domain() + "/files/demo-1.RVS", "scheme.RVS");
             manager->start({});
             ASSERT_TRUE(qtwait::WaitFor([&] { return manager->finished(); }));
             EXPECT_TRUE(manager->succeeded());
         }},
        {"\"FileSynchronization\"", chosen + "/202403/RV2024-0002/P24030701/demo-1.RVS",
         [&] {
             ASSERT_TRUE(syncfolder::StoreRoot(chosen));
             ASSERT_TRUE(Wait(Run({{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}})));
             ASSERT_TRUE(qtwait::WaitFor([&] { return Busy() == 0; }));
         }},
        {"the animation's export", chosen + "/steps.gif",
         [&] {
             QvExporter exporter;
             ASSERT_TRUE(exporter.saveImage(qtpictures::Encoded(qtpictures::Noise(40, 30), "PNG")));
             EXPECT_TRUE(exporter.stopExportAtPath(chosen + "/steps.gif"));
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(road.path).path()));
        ASSERT_TRUE(QFile::link(victim, road.path));
        road.save();
        EXPECT_EQ(ReadBytes(victim), "the victim's notes");
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(road.path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    (void)syncfolder::StoreRoot({});
}

namespace {

struct Recorder : WebImageCacheTaskDelegate {
    QStringList completed;
    QStringList failed;
    void taskComplete(const QString& path) override { completed << path; }
    void taskFailed(const QString& error) override { failed << error; }
};

} // namespace

TEST_F(Executor, WebImageCache)
{
    const QString folder = world->root.filePath("webcache");
    auto cache = std::make_unique<WebImageCache>(folder);
    const QString index = folder + "/WebImageCache.plist";
    EXPECT_EQ(ReadBytes(index), WebImageCache::EmptyIndexText());
    EXPECT_EQ(WebImageCache::EmptyIndexText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\"><dict/></plist>");

    const QString url = world->Domain() + "/files/pic.png";
    const QString missing = world->Domain() + "/files/none.png";
    QLabel label;
    auto recorder = std::make_shared<Recorder>();
    cache->addTask(url, &label, recorder);
    cache->addTask(missing, nullptr, recorder);
    ASSERT_TRUE(qtwait::WaitFor([&] { return recorder->completed.size() + recorder->failed.size() == 2; }));
    ASSERT_EQ(recorder->completed.size(), 1);
    EXPECT_EQ(recorder->failed.size(), 1);
    EXPECT_EQ(QFileInfo(recorder->completed[0]).fileName(), QvUtilityObj::md5(url) + ".png");
    EXPECT_FALSE(label.pixmap().isNull());
    EXPECT_EQ(cache->getWebImageFilePath(url), recorder->completed[0]);
    EXPECT_TRUE(cache->getWebImageFilePath(missing).isNull());
    EXPECT_TRUE(ReadBytes(index).contains(url.toUtf8()));

    // Served from disk at once; a reload of the index sees the same entry.
    cache->addTask(url, nullptr, recorder);
    EXPECT_EQ(recorder->completed.size(), 2);
    ASSERT_TRUE(cache->initPListData());
    EXPECT_EQ(cache->getWebImageFilePath(url), recorder->completed[0]);
    // A cached file that became a folder is not cached.
    QFile::remove(recorder->completed[0]);
    QDir().mkpath(recorder->completed[0]);
    EXPECT_TRUE(cache->getWebImageFilePath(url).isNull());
    QDir(recorder->completed[0]).removeRecursively();

    EXPECT_EQ(WebImageCache::FileNameFor("http://h/a.jpg?x=1"), QvUtilityObj::md5("http://h/a.jpg?x=1") + ".jpg?x=1");
    EXPECT_EQ(WebImageCache::FileNameFor("http://h/a"), QvUtilityObj::md5("http://h/a") + ".");

    cache->clearWebImageCache();
    EXPECT_EQ(ReadBytes(index), WebImageCache::EmptyIndexText());
    // The worker stops, idle or not.
    cache->addTask(missing, nullptr, {});
    cache->safeExitThread();
    cache.reset();
}

namespace {

struct stat Lstat(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Everything below folder, however deep, hidden entries too.
QStringList Everything(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The caches folder of the process moved to a fresh one while it lives.
class OwnCaches {
public:
    explicit OwnCaches(const QString& folder) : m_before(qgetenv("XDG_CACHE_HOME"))
    {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(folder));
    }
    ~OwnCaches() { qputenv("XDG_CACHE_HOME", m_before); }
    OwnCaches(const OwnCaches&) = delete;
    OwnCaches& operator=(const OwnCaches&) = delete;

private:
    QByteArray m_before;
};

// The usual mask of a doctor's session while it lives: what it lets through is others'.
class UsualMask {
public:
    UsualMask() : m_before(::umask(022)) {}
    ~UsualMask() { ::umask(m_before); }
    UsualMask(const UsualMask&) = delete;
    UsualMask& operator=(const UsualMask&) = delete;

private:
    mode_t m_before;
};

} // namespace

// The web image cache holds patient pictures: its folder is this user's own and 0700,
// its index and its pictures 0600, whatever an earlier version or a link left there, and
// a link planted at the index is replaced, never written through.
TEST_F(Executor, TheWebImageCacheIsPrivate)
{
    const UsualMask mask;
    const QString url = world->Domain() + "/files/pic.png";
    const QString outside = world->root.filePath("outside.plist");
    ASSERT_TRUE(WriteBytes(outside, "the doctor's own file"));
    struct Row {
        const char* state;
        bool own; // the process's cache, in the caches folder; otherwise one over a named folder
        std::function<void(const QString& folder)> make;
    };
    const Row rows[] = {
        {"the process's, not there yet", true, [](const QString&) {}},
        {"over a folder not there yet", false, [](const QString&) {}},
        {"an earlier version's folder, open to all, its index readable by all", false,
         [](const QString& folder) {
             ASSERT_TRUE(QDir().mkpath(folder));
             ::chmod(QFile::encodeName(folder).constData(), 0755);
             ASSERT_TRUE(WriteBytes(folder + "/WebImageCache.plist", WebImageCache::EmptyIndexText()));
             ::chmod(QFile::encodeName(folder + "/WebImageCache.plist").constData(), 0644);
         }},
        {"a link planted at the index", false,
         [&](const QString& folder) {
             ASSERT_TRUE(QDir().mkpath(folder));
             ::chmod(QFile::encodeName(folder).constData(), 0700);
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                                 QFile::encodeName(folder + "/WebImageCache.plist").constData()),
                       0);
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        const QString named = world->root.filePath(QStringLiteral("webcache-%1").arg(++n));
        const OwnCaches caches(world->root.filePath(QStringLiteral("caches-%1").arg(n)));
        row.make(named);
        auto cache = std::make_unique<WebImageCache>(row.own ? QString() : named);
        auto recorder = std::make_shared<Recorder>();
        cache->addTask(url, nullptr, recorder);
        ASSERT_TRUE(qtwait::WaitFor([&] { return recorder->completed.size() + recorder->failed.size() == 1; }));
        ASSERT_EQ(recorder->completed.size(), 1) << recorder->failed.join(' ').toStdString();
        const QString folder = cache->getWebImageCacheFolder();
        ASSERT_FALSE(folder.isEmpty());
        if (row.own) {
            EXPECT_EQ(folder, QvUtilityObj::getAppCacheFolder() + "/WebImageCache");
        } else {
            EXPECT_EQ(folder, QFileInfo(named).canonicalFilePath());
        }
        const struct stat dir = Lstat(folder);
        EXPECT_TRUE(S_ISDIR(dir.st_mode));
        EXPECT_EQ(dir.st_uid, ::geteuid());
        EXPECT_EQ(dir.st_mode & 0777, 0700u) << "the folder";
        for (const QString& file : {folder + "/WebImageCache.plist", recorder->completed[0]}) {
            const struct stat st = Lstat(file);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << file.toStdString();
            EXPECT_EQ(st.st_mode & 0777, 0600u) << file.toStdString();
        }
        EXPECT_EQ(ReadBytes(outside), "the doctor's own file");
        // Read back as written: a new run finds the picture.
        ASSERT_TRUE(cache->initPListData());
        EXPECT_EQ(cache->getWebImageFilePath(url), recorder->completed[0]);
        EXPECT_FALSE(cache->getWebImage(url).isNull());
        cache.reset();
    }
}

// Clearing a web image cache that was never made makes none: the quit's clear leaves the
// caches folder as it was, and so does clearing a cache whose folder went. What an
// earlier run left is cleared at the quit as before. The process starts with no cache of
// its own (one an earlier test's quit made holds that test's caches folder and index).
TEST_F(Executor, ClearingAWebImageCacheNeverMadeMakesNothing)
{
    const UsualMask mask;
    const RVCaseListSubsystem before = ShellSubsystems::CaseList();
    RegisterCaseListWithShell();
    WebImageCache::ResetSharedForTests();
    const auto restore = qScopeGuard([&] {
        WebImageCache::ResetSharedForTests();
        ShellSubsystems::RegisterCaseList(before);
    });
    const auto quit = [] { ShellSubsystems::CaseList().clearWebImageCache(); };
    const QString url = world->Domain() + "/files/pic.png";
    {
        const QString root = world->root.filePath("caches-none");
        const OwnCaches caches(root);
        quit();
        EXPECT_TRUE(Everything(root).isEmpty()) << "the quit made: " << Everything(root).join(' ').toStdString();
    }
    {
        const QString folder = world->root.filePath("webcache-gone");
        WebImageCache cache(folder);
        cache.safeExitThread(); // its worker has asked for the folder
        ASSERT_TRUE(QDir(folder).removeRecursively());
        cache.clearWebImageCache();
        EXPECT_FALSE(QFileInfo::exists(folder)) << "made by the clear: " << Everything(folder).join(' ').toStdString();
    }
    {
        // What a run that ended without quitting left.
        const QString root = world->root.filePath("caches-left");
        const OwnCaches caches(root);
        const QString folder = QvUtilityObj::getAppCacheFolder() + "/WebImageCache";
        const QString name = WebImageCache::FileNameFor(url);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(TestPicture(8, 8).save(folder + "/" + name));
        ASSERT_TRUE(WriteBytes(folder + "/WebImageCache.plist",
                               WebImageCache::EmptyIndexText().replace(
                                   "<dict/>", "<dict><key>" + url.toUtf8() + "</key><string>" + name.toUtf8() +
                                                  "</string></dict>")));
        quit();
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + name)) << "the earlier run's picture";
        EXPECT_EQ(ReadBytes(folder + "/WebImageCache.plist"), WebImageCache::EmptyIndexText());
        EXPECT_EQ(Lstat(folder).st_mode & 0777, 0700u);
        EXPECT_EQ(Lstat(folder + "/WebImageCache.plist").st_mode & 0777, 0600u);
    }
}

// Addresses the page or the service's replies name reach only the service's hosts
// over http(s): a file of the doctor's home, or the same server under another name
// (localhost instead of 127.0.0.1), is never fetched, copied or sent to; each
// command fails as it fails for a bad address, beside a control that still works.
TEST_F(Executor, NamedAddressesStayOnTheServiceHosts)
{
    const QString secret = world->root.filePath("home/.ssh/id_rsa");
    ASSERT_TRUE(WriteBytes(secret, "PRIVATE KEY"));
    const QString fileUrl = QUrl::fromLocalFile(secret).toString();
    const QString elsewhere = world->Domain().replace("127.0.0.1", "localhost");
    const auto logged = [&](const char* path) {
        for (const auto& line : world->server->Log())
            if (line.find(path) != std::string::npos)
                return true;
        return false;
    };

    // The synchronisation list: the model (control), the key by file://, the scheme elsewhere.
    const QString list = world->Domain() + "/recvAndDataReview/getSyncFileByMedicalCaseId.htm?medicalCaseId=RV2024-0002";
    QJsonObject reply = QJsonDocument::fromJson(Fetch(list)).object();
    QJsonArray files = reply.value("data").toArray();
    ASSERT_EQ(files.size(), 2);
    QJsonObject key = files[0].toObject(), other = files[1].toObject();
    key["fileName"] = "id_rsa";
    key["fileUrl"] = fileUrl;
    other["fileName"] = "other.RVS";
    other["fileUrl"] = elsewhere + "/files/demo-1.RVS";
    reply["data"] = QJsonArray{files[0], key, other};
    standin::Fault hostileList;
    hostileList.replaceBody = true;
    hostileList.contentType = "application/json";
    hostileList.body = QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
    const QString root = world->root.filePath("sync");
    QDir().mkpath(root);
    ASSERT_TRUE(syncfolder::StoreRoot(root));
    world->server->Reset();
    world->server->SetFault("/recvAndDataReview/getSyncFileByMedicalCaseId.htm", hostileList);
    auto answer = Run({{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}});
    ASSERT_TRUE(Wait(answer));
    const QString folder = root + "/202403/RV2024-0002/P24030701";
    EXPECT_EQ(ReadBytes(folder + "/demo-model.zip"), "PK-model-bytes");
    EXPECT_FALSE(QFile::exists(folder + "/id_rsa"));
    EXPECT_FALSE(QFile::exists(folder + "/other.RVS"));
    EXPECT_FALSE(logged("/files/demo-1.RVS"));

    // Uploads to an address of the page: refused elsewhere with the command's own failure.
    struct Upload {
        QString url;
        bool sent;
    } uploads[] = {{elsewhere + "/resourceFile/uploadFile.htm", false},
                   {fileUrl, false},
                   {world->Domain() + "/resourceFile/uploadFile.htm", true}};
    const QString model = world->root.filePath("model.stl");
    ASSERT_TRUE(WriteBytes(model, "solid"));
    for (const Upload& u : uploads) {
        world->server->Reset();
        world->panelAnswers << QStringList{model};
        QJsonObject value = FilePostValue("*.stl;", false);
        value["uploadUrl"] = u.url;
        answer = Run({{"path", "FilePost"}, {"value", value}});
        ASSERT_TRUE(Wait(answer)) << u.url.toStdString();
        EXPECT_EQ(answer->json().value("msg").toString(), u.sent ? "操作成功" : "操作失败") << u.url.toStdString();
        EXPECT_EQ(logged("uploadFile.htm"), u.sent) << u.url.toStdString();
    }

    // A picture to shrink, named by the page.
    struct Picture {
        QString url;
        bool ok;
    } pictures[] = {{elsewhere + "/files/pic.png", false}, {world->Domain() + "/files/pic.png", true}};
    for (const Picture& p : pictures) {
        world->server->Reset();
        answer = Run({{"path", "GetSmallPic"}, {"value", QJsonObject{{"picPath", p.url}, {"onlySmall", "Y"}}}});
        ASSERT_TRUE(Wait(answer));
        EXPECT_EQ(answer->ok, p.ok) << p.url.toStdString();
        EXPECT_EQ(logged("/files/pic.png"), p.ok) << p.url.toStdString();
    }

    // A download the page asks for: refused before any folder is asked for.
    const QString target = world->root.filePath("downloads");
    QDir().mkpath(target);
    struct Download {
        QString url;
        bool saved;
    } downloads[] = {{fileUrl, false}, {elsewhere + "/files/demo-1.RVS", false}, {world->Domain() + "/files/demo-1.RVS", true}};
    for (const Download& d : downloads) {
        world->alerts.clear();
        world->requests.clear();
        world->server->Reset();
        QFile::remove(target + "/got");
        world->panelAnswers << QStringList{target};
        auto manager = FileTransferManager::initWithFileUrl(d.url, "got");
        manager->start({});
        ASSERT_TRUE(qtwait::WaitFor([&] { return manager->finished(); })) << d.url.toStdString();
        EXPECT_EQ(QFile::exists(target + "/got"), d.saved) << d.url.toStdString();
        EXPECT_EQ(world->alerts.contains("下载失败"), !d.saved) << d.url.toStdString();
        EXPECT_EQ(world->requests.size(), d.saved ? 1 : 0) << d.url.toStdString();
        world->panelAnswers.clear();
    }
    EXPECT_NE(ReadBytes(target + "/got"), "PRIVATE KEY");
}
