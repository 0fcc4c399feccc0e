// SPDX-License-Identifier: GPL-3.0-or-later
// The resume record and its store, the archive check and the file-name escaping.
#include "app/service/upload/RVCBCTUploadCommand.h"
#include "app/service/upload/RVOSSFile.h"
#include "app/service/upload/RVUnZipArchive.h"
#include "app/service/upload/tests/UploadFixtures.h"
#include "app/platform/KeyedRecordStore.h"

#include "app/platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace uploadtest;

namespace {

TEST(OSSFile, PartCountAndCompletion)
{
    struct Row {
        quint64 size;
        quint64 parts;
    };
    for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{5242880, 1}, Row{5242881, 2}, Row{2 * 5242880 + 1, 3},
                         Row{quint64(3) << 30, 615}}) {
        RVOSSFile f;
        f.fileSize = r.size;
        EXPECT_EQ(f.partCount(), r.parts) << r.size;
        EXPECT_EQ(f.uploadCompleted(), r.size == 0) << r.size;
    }
}

TEST(OSSFile, FromPathAndSameness)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.zip");
    ASSERT_TRUE(WriteFile(path, "abc"));
    auto a = RVOSSFile::fileWithPath(path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(a->fileSize, 3u);
    EXPECT_EQ(a->offset, 1u);
    EXPECT_EQ(a->partSize, 5242880u);
    EXPECT_EQ(a->filePath, QUrl::fromLocalFile(path));
    EXPECT_FALSE(RVOSSFile::fileWithPath(dir.filePath("missing.zip")));
    EXPECT_FALSE(RVOSSFile::fileWithPath(dir.path())); // a folder has no digest

    auto b = RVOSSFile::fileWithPath(path);
    EXPECT_FALSE(a->isSame(*b)); // neither has an upload id
    a->uploadId = "u1";
    b->uploadId = "other";
    EXPECT_TRUE(a->isSame(*b)); // ids are not compared
    b->uploadPath = "cbct/elsewhere";
    EXPECT_FALSE(a->isSame(*b));
    b->uploadPath.clear();
    b->md5 = "0";
    EXPECT_FALSE(a->isSame(*b));
}

TEST(OSSFile, ArchiveRoundTripAndDamagedRecords)
{
    RVOSSFile f;
    f.md5 = "d41d8cd98f00b204e9800998ecf8427e";
    f.uploadPath = "cbct/RV1/scan.zip";
    f.filePath = QUrl::fromLocalFile("/tmp/scan.zip");
    f.uploadId = "upload-7";
    f.fileSize = 3 * 5242880;
    f.addEtagJsonWithNumber(1, QStringLiteral("\"a1\""));
    f.addEtagJsonWithNumber(2, std::nullopt);
    f.offset = 3;
    f.uploadedSize = 2 * 5242880;
    f.acquireAccessUrl = "http://x/acquire?c=1";
    f.fileModified = 1765000000123;
    f.doctor = kDoctor;
    EXPECT_EQ(f.etagJsonText(), R"([{"etag":"\"a1\"","partNumber":"1"},{"partNumber":"2"}])");

    const auto back = RVOSSFile::decode(f.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->etagJson, f.etagJson);
    EXPECT_EQ(back->offset, 3u);
    EXPECT_EQ(back->uploadedSize, f.uploadedSize);
    EXPECT_EQ(back->fileModified, f.fileModified);
    EXPECT_EQ(back->doctor, kDoctor);
    EXPECT_TRUE(back->isSame(f));
    EXPECT_TRUE(back->acquireAccessUrl.isEmpty()); // never archived

    // Records no upload could have written: they would send the wrong bytes or never end.
    const std::vector<std::pair<const char*, std::function<void(QVariantMap&)>>> damaged = {
        {"no part size", [](QVariantMap& m) { m.remove("partSize"); }},
        // A resume would hold a part of that size in memory.
        {"a part larger than an upload makes", [](QVariantMap& m) { m["partSize"] = qulonglong(RVOSSFile::kPartSize + 1); }},
        {"a part of a TiB", [](QVariantMap& m) { m["partSize"] = qulonglong(1) << 40; }},
        {"offset 0", [](QVariantMap& m) { m["offset"] = 0; }},
        {"entries behind the offset", [](QVariantMap& m) { m["offset"] = 4; }},
        {"more uploaded than the file", [](QVariantMap& m) { m["uploadedSize"] = qulonglong(1) << 40; }},
        {"no file", [](QVariantMap& m) { m.remove("filePath"); }},
    };
    for (const auto& [what, change] : damaged) {
        QVariantMap m = f.encode();
        change(m);
        EXPECT_FALSE(RVOSSFile::decode(m)) << what;
    }
}

TEST(OSSFileHelper, RecordsStayInsideTheirFolderAndAreCached)
{
    auto helper = RVOSSFileHelper::create(kDoctor);
    ASSERT_TRUE(helper);
    EXPECT_TRUE(helper->baseUrl().endsWith("/OSSFileHanleInfo"));

    RVOSSFile proto;
    proto.filePath = QUrl::fromLocalFile("/tmp/a.zip");
    proto.uploadId = "u";
    const QString urls[] = {
        "http://127.0.0.1:1/rvmds/cbct/acquireAccess?caseNo=1",
        "http://h/../../../../etc/passwd?x=..%2F..",
        "http://h/" + QString(5000, u'a') + "?q=1",
    };
    for (const QString& url : urls) {
        auto record = std::make_shared<RVOSSFile>(proto);
        ASSERT_TRUE(helper->updateFile(record, url)) << url.left(40).toStdString();
        const QFileInfo file(helper->recordPath(url));
        EXPECT_EQ(file.absolutePath(), QDir(helper->baseUrl()).absolutePath());
        EXPECT_TRUE(file.isFile());
        EXPECT_LT(file.fileName().size(), 64);
    }

    // A fresh store reads the record from disk; the cache then answers even after the file is gone.
    auto other = RVOSSFileHelper::create(kDoctor);
    auto read = other->fileWithAcquireAccessUrl(urls[0]);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->uploadId, "u");
    QFile::remove(other->recordPath(urls[0]));
    EXPECT_EQ(other->fileWithAcquireAccessUrl(urls[0]), read);
    EXPECT_FALSE(RVOSSFileHelper::create(kDoctor)->fileWithAcquireAccessUrl(urls[0]));

    // A damaged file reads as no record.
    ASSERT_TRUE(WriteFile(helper->recordPath(urls[1]), "not a record"));
    EXPECT_FALSE(RVOSSFileHelper::create(kDoctor)->fileWithAcquireAccessUrl(urls[1]));

    helper->removeFile(urls[2]);
    EXPECT_FALSE(QFileInfo::exists(helper->recordPath(urls[2])));
    EXPECT_FALSE(helper->fileWithAcquireAccessUrl(urls[2]));
}

// Doctors who share a computer share its records folder, never a record: another
// doctor's store neither finds, replaces nor drops a doctor's record of the same upload,
// and a record written before records named their doctor (under its URL alone) is
// nobody's. With nobody signed in there is no store, so nothing is resumed or kept.
TEST(OSSFileHelper, ARecordIsItsDoctorsAlone)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("OSSFileHanleInfo");
    const auto store = [&](const QString& doctor) { return RVOSSFileHelper::createIn(folder, doctor); };
    const QString url = "http://127.0.0.1:1/rvmds/cbct/acquireAccess?caseNo=D1";
    const auto record = [](const char* id) {
        auto r = std::make_shared<RVOSSFile>();
        r->filePath = QUrl::fromLocalFile("/tmp/a.zip");
        r->uploadId = id;
        return r;
    };
    // The upload id of the doctor's record, and the doctor it names.
    const auto idOf = [&](const QString& doctor) {
        const auto found = store(doctor)->fileWithAcquireAccessUrl(url);
        return found ? (found->uploadId + " of " + found->doctor).toStdString() : std::string("none");
    };
    const std::string a = "a of " + kDoctor.toStdString();
    const std::string b = "b of " + kOtherDoctor.toStdString();

    ASSERT_TRUE(store(kDoctor)->updateFile(record("a"), url));
    EXPECT_EQ(idOf(kOtherDoctor), "none");
    ASSERT_TRUE(store(kOtherDoctor)->updateFile(record("b"), url));
    EXPECT_EQ(idOf(kDoctor), a);
    EXPECT_EQ(idOf(kOtherDoctor), b);
    store(kOtherDoctor)->removeFile(url);
    EXPECT_EQ(idOf(kDoctor), a);
    EXPECT_EQ(idOf(kOtherDoctor), "none");

    const QString before = "http://127.0.0.1:1/rvmds/cbct/acquireAccess?caseNo=D2";
    QVariantMap older = record("old")->encode();
    older.remove("doctor");
    ASSERT_TRUE(platform::KeyedRecordStore(folder).Write(before, older));
    EXPECT_FALSE(store(kDoctor)->fileWithAcquireAccessUrl(before));
    EXPECT_FALSE(store(kOtherDoctor)->fileWithAcquireAccessUrl(before));

    EXPECT_FALSE(store(QString()));
}

// The records name the patient's files: the folder is this user's alone (made 0700, an
// older 0755 one narrowed, a link in its place not followed), the records 0600, and a
// record that does not decode is removed, so the next upload starts afresh.
TEST(OSSFileHelper, RecordsArePrivateAndADamagedOneIsDropped)
{
    QTemporaryDir dir;
    const auto mode = [](const QString& path) { return QFileInfo(path).permissions() & 0x7777; };
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                           QFile::WriteUser | QFile::ExeUser;
    RVOSSFile proto;
    proto.filePath = QUrl::fromLocalFile("/tmp/a.zip");
    proto.uploadId = "u";
    const QString url = "http://127.0.0.1:1/rvmds/cbct/acquireAccess?caseNo=1";

    // Made fresh, and an older one left open to others.
    const QString older = dir.filePath("older/OSSFileHanleInfo");
    ASSERT_TRUE(QDir().mkpath(older));
    ASSERT_TRUE(QFile::setPermissions(older, ownerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther));
    const QString oldRecord = platform::KeyedRecordStore(older).PathOf(url);
    ASSERT_TRUE(WriteFile(oldRecord, "left by an older version"));
    ASSERT_TRUE(QFile::setPermissions(oldRecord, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                     QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther));
    for (const QString& folder : {dir.filePath("fresh/OSSFileHanleInfo"), older}) {
        SCOPED_TRACE(folder.toStdString());
        QDir().mkpath(QFileInfo(folder).path());
        auto helper = RVOSSFileHelper::createIn(folder, kDoctor);
        ASSERT_TRUE(helper);
        EXPECT_EQ(helper->baseUrl(), folder);
        EXPECT_EQ(mode(folder), ownerOnly);
        ASSERT_TRUE(helper->updateFile(std::make_shared<RVOSSFile>(proto), url));
        EXPECT_EQ(mode(helper->recordPath(url)), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    // A link where the folder should be: the records go to a private folder of their own,
    // none reaches the link's target.
    const QString target = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("linked")));
    ASSERT_TRUE(QFile::link(target, dir.filePath("linked/OSSFileHanleInfo")));
    auto linked = RVOSSFileHelper::createIn(dir.filePath("linked/OSSFileHanleInfo"), kDoctor);
    ASSERT_TRUE(linked);
    ASSERT_TRUE(linked->updateFile(std::make_shared<RVOSSFile>(proto), url));
    EXPECT_FALSE(QFileInfo(linked->baseUrl()).isSymLink());
    EXPECT_EQ(mode(linked->baseUrl()), ownerOnly);
    EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // A record damaged on disk is refused and removed.
    auto helper = RVOSSFileHelper::createIn(dir.filePath("fresh/OSSFileHanleInfo"), kDoctor);
    auto huge = std::make_shared<RVOSSFile>(proto);
    huge->partSize = quint64(1) << 40;
    ASSERT_TRUE(helper->updateFile(huge, url));
    ASSERT_TRUE(QFileInfo::exists(helper->recordPath(url)));
    auto reader = RVOSSFileHelper::createIn(dir.filePath("fresh/OSSFileHanleInfo"), kDoctor);
    EXPECT_FALSE(reader->fileWithAcquireAccessUrl(url));
    EXPECT_FALSE(QFileInfo::exists(reader->recordPath(url)));
}

// Each test program keeps its records in a folder of its own, which goes when the
// program ends: never the user's own Documents, where a record left by one run would
// turn the next run's fresh upload into a resume.
TEST(OSSFileHelper, ATestProgramsRecordsAreItsOwn)
{
    const QString own = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    ASSERT_FALSE(own.isEmpty()) << "the test main gives the program a documents folder";
    const auto helper = RVOSSFileHelper::create(kDoctor);
    ASSERT_TRUE(helper);
    EXPECT_TRUE(platform::LiesInside(helper->baseUrl(), own)) << helper->baseUrl().toStdString();
}

// A record is read only from a regular file, without waiting on what is there (a named
// pipe would hold the upload until someone writes to it), and written in place of
// whatever is at its path: a link planted there is replaced, never written through or
// read through.
TEST(OSSFileHelper, OnlyARegularFileIsReadAndNoLinkIsFollowed)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("OSSFileHanleInfo");
    const auto store = [&] { return RVOSSFileHelper::createIn(folder, kDoctor); };
    ASSERT_TRUE(store());
    const QString url = "http://127.0.0.1:1/rvmds/cbct/acquireAccess?caseNo=F1";
    const QString path = store()->recordPath(url);
    auto record = std::make_shared<RVOSSFile>();
    record->filePath = QUrl::fromLocalFile("/tmp/a.zip");
    record->uploadId = "u";
    record->fileSize = 10;
    const auto contents = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };

    // A link to another file at the record's path: the write replaces the link.
    const QString outside = dir.filePath("outside.txt");
    ASSERT_TRUE(WriteFile(outside, "someone else's file"));
    ASSERT_TRUE(QFile::link(outside, path));
    ASSERT_TRUE(store()->updateFile(record, url));
    EXPECT_EQ(contents(outside), "someone else's file");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(store()->fileWithAcquireAccessUrl(url));

    // A link to a good record is not read through.
    const QString moved = dir.filePath("moved.record");
    ASSERT_TRUE(QFile::rename(path, moved));
    ASSERT_TRUE(QFile::link(moved, path));
    EXPECT_FALSE(store()->fileWithAcquireAccessUrl(url));
    ASSERT_TRUE(QFile::remove(path));

    // A named pipe: no record, without waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::atomic_bool read{false}, found{false};
    std::thread reader([&] {
        found = bool(store()->fileWithAcquireAccessUrl(url));
        read = true;
    });
    const bool returned = WaitFor([&] { return read.load(); }, 120000);
    // A reader that waits in open() for a writer is let go here, whatever the outcome.
    if (const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
        ::close(fd);
    reader.join();
    EXPECT_TRUE(returned) << "the read of a named pipe waited for a writer";
    EXPECT_FALSE(found);
}

TEST(OSSFileHelper, NoStoreWhereTheFolderCannotBeMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("blocked"), "x"));
    EXPECT_FALSE(RVOSSFileHelper::createIn(dir.filePath("blocked/OSSFileHanleInfo"), kDoctor));
}

TEST(CBCTUpload, FileNameEscaping)
{
    const std::pair<QString, QString> rows[] = {
        {"a b.zip", "a%20b%2Ezip"},
        {"scan_2024-01.rar", "scan%5F2024%2D01%2Erar"},
        {"!$&'^()*+,-./%:;=?@_~#[] ", "%21%24%26%27%5E%28%29%2A%2B%2C%2D%2E%2F%25%3A%3B%3D%3F%40%5F%7E%23%5B%5D%20"},
        {"ABCxyz019\"<>{}|`\\", "ABCxyz019\"<>{}|`\\"},
        {QString::fromUtf8("影像.zip"), "%E5%BD%B1%E5%83%8F%2Ezip"},
    };
    for (const auto& [name, escaped] : rows)
        EXPECT_EQ(RVCBCTUploadCommand::escapeFileName(name), escaped) << name.toStdString();
}

TEST(CBCTUpload, ArchiveCheck)
{
    QTemporaryDir dir;
    struct Row {
        const char* file;
        std::vector<ZipEntry> entries;
        bool passes;
    };
    const Row zips[] = {
        {"scan.zip", {{"scan/", ""}, {"scan/IM0001.dcm", "DICM"}}, true},
        {"deep.zip", {{"readme.txt", "r"}, {"a/b/c/IM9.dcm", "DICM"}}, true},
        {"upper.zip", {{"scan/", ""}, {"X.DCM", "DICM"}}, false},
        {"folders.zip", {{"x.dcm/", ""}}, false},
        {"upper.ZIP", {{"IM0001.dcm", "DICM"}}, false},
        {"legacy.zip", {{"\xb2\xe2\xca\xd4/\xd3\xb0\xcf\xf1.dcm", "DICM"}}, true}, // GBK names
        {"scan.tar", {{"IM0001.dcm", "DICM"}}, false},
    };
    for (const Row& r : zips) {
        const QString path = dir.filePath(r.file);
        ASSERT_TRUE(WriteZip(path, r.entries)) << r.file;
        EXPECT_EQ(RVCBCTUploadCommand::checkFile(path), r.passes) << r.file;
    }
    ASSERT_TRUE(WriteFile(dir.filePath("empty.zip"), ""));
    EXPECT_FALSE(RVCBCTUploadCommand::checkFile(dir.filePath("empty.zip")));
    EXPECT_FALSE(RVCBCTUploadCommand::checkFile(dir.filePath("missing.zip")));

    // Folder entries are skipped and only the last component is listed.
    auto zip = RVUnZipArchive::initWithFile(QUrl::fromLocalFile(dir.filePath("deep.zip")));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->listFilenames(), QStringList({"readme.txt", "IM9.dcm"}));
    EXPECT_EQ(zip->listFilenames(), QStringList({"readme.txt", "IM9.dcm"})); // set back to the first entry
}

TEST(CBCTUpload, RarCheck)
{
    QTemporaryDir dir;
    const std::string good = RarArchive({{"scan/IM0001.dcm", "DICM-bytes"}, {"readme.txt", "hello"}});
    const QString goodPath = dir.filePath("scan.rar");
    ASSERT_TRUE(WriteFile(goodPath, QByteArray::fromStdString(good)));
    EXPECT_EQ(RVListRarEntries(goodPath), QStringList({"scan/IM0001.dcm", "readme.txt"}));
    EXPECT_TRUE(RVCBCTUploadCommand::checkFile(goodPath));

    const QString textOnly = dir.filePath("text.rar");
    ASSERT_TRUE(WriteFile(textOnly, QByteArray::fromStdString(RarArchive({{"readme.txt", "hello"}}))));
    EXPECT_FALSE(RVCBCTUploadCommand::checkFile(textOnly));

    // The first file header's CRC starts right after marker (7) and archive header (13).
    std::string flipped = good;
    flipped[20] = char(flipped[20] ^ 0x01);
    const QString flippedPath = dir.filePath("flipped.rar");
    ASSERT_TRUE(WriteFile(flippedPath, QByteArray::fromStdString(flipped)));
    EXPECT_FALSE(RVListRarEntries(flippedPath));
    EXPECT_FALSE(RVCBCTUploadCommand::checkFile(flippedPath));

    // The extension decides the reader, case-sensitively.
    const QString upper = dir.filePath("scan.RAR");
    ASSERT_TRUE(QFile::copy(goodPath, upper));
    EXPECT_FALSE(RVCBCTUploadCommand::checkFile(upper));
}

} // namespace
