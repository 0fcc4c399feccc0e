// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/KeyedRecordStore.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PictureCache.h"
#include "testing/HeapMark.h"
#include "testing/QtChild.h"
#include "testing/QtPictures.h"

#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(KeyedRecordStore, RecordsRoundTripAndAreReplacedWhole)
{
    QTemporaryDir dir;
    platform::KeyedRecordStore store(dir.filePath("OSSFileHanleInfo"));
    const QString key = "https://oss.example/acquire?caseId=12&file=a b.zip";
    EXPECT_FALSE(store.Read(key));
    const QVariantMap first{{"uploadId", "u1"}, {"parts", QVariantList{1, 2, 3}}, {"md5", "abc"}};
    ASSERT_TRUE(store.Write(key, first));
    EXPECT_EQ(store.Read(key), first);
    const QVariantMap second{{"uploadId", "u2"}};
    ASSERT_TRUE(store.Write(key, second));
    EXPECT_EQ(store.Read(key), second);
    EXPECT_FALSE(store.Read(key + "/other"));
    // No temporary file is left beside the record.
    EXPECT_EQ(QDir(store.Folder()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(store.Remove(key));
    EXPECT_FALSE(store.Remove(key));
    EXPECT_FALSE(store.Read(key));
}

TEST(KeyedRecordStore, DamagedFilesReadAsNoRecord)
{
    QTemporaryDir dir;
    platform::KeyedRecordStore store(dir.path());
    const QString key = "bookmarksPath";
    ASSERT_TRUE(store.Write(key, {{"folder", "/home/doctor/sync"}}));
    QFile file(store.PathOf(key));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    for (qsizetype cut : {qsizetype(0), qsizetype(3), whole.size() / 2, whole.size() - 1}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(cut));
        file.close();
        EXPECT_FALSE(store.Read(key)) << "cut at " << cut;
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(whole + "trailing");
    file.close();
    EXPECT_FALSE(store.Read(key));
}

TEST(KeyedRecordStore, ConcurrentWritersLeaveOneWholeRecord)
{
    QTemporaryDir dir;
    platform::KeyedRecordStore store(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(store.Write("k", {{"writer", t}, {"i", i}}));
        });
    for (auto& th : threads)
        th.join();
    const auto record = store.Read("k");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("i").toInt(), 19);
}

QImage Picture(QColor colour)
{
    QImage image(16, 8, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(PictureCache, MemoryThenDiskThenNothing)
{
    QTemporaryDir dir;
    platform::PictureCache cache(dir.filePath("pictures"));
    const QString url = "https://img.example/case/1/photo.jpg?size=3";
    EXPECT_FALSE(cache.Picture(url));
    ASSERT_TRUE(cache.Store(url, Picture(Qt::red)));
    EXPECT_EQ(cache.Picture(url)->pixelColor(0, 0), QColor(Qt::red));

    cache.ClearMemory(); // a new run of the program: only the disk copy is left
    const auto fromDisk = cache.Picture(url);
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(fromDisk->size(), QSize(16, 8));
    EXPECT_EQ(fromDisk->pixelColor(3, 3), QColor(Qt::red));

    ASSERT_TRUE(cache.Store(url, Picture(Qt::blue))); // a fresh download replaces it
    cache.ClearMemory();
    EXPECT_EQ(cache.Picture(url)->pixelColor(0, 0), QColor(Qt::blue));

    EXPECT_FALSE(cache.Store("null", QImage()));
    cache.ClearDisk();
    EXPECT_TRUE(cache.Picture(url)); // still in memory
    cache.ClearMemory();
    EXPECT_FALSE(cache.Picture(url));
}

TEST(PictureCache, MemoryIsBoundedButDiskKeepsEverything)
{
    QTemporaryDir dir;
    platform::PictureCache cache(dir.path(), 64 * 1024); // room for about one picture below
    QImage big(128, 128, QImage::Format_ARGB32); // 64 KiB
    big.fill(Qt::green);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(cache.Store(QString::number(i), big));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(cache.Picture(QString::number(i))) << i;
}


// The cache's bound on memory counts what a picture holds beside its pixels: its texts
// (a JPEG's comments, say) and its colour space's profile. A 16 x 8 picture carrying 2 MB
// of text counted as 1 KB, and ten of them held 20 MB in a cache of 4 MiB. The heap the
// cache holds once they are stored is the oracle.
TEST(PictureCache, ItsBoundCountsWhatAPictureHoldsBesideItsPixels)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    const QByteArray profile = qtpictures::PaddedProfile(2 << 20);
    const struct {
        const char* name;
        std::function<void(QImage&)> carry; // each picture its own
    } rows[] = {
        {"a text of 2 MB", [](QImage& p) { p.setText(QStringLiteral("Comment"), QString(1 << 20, QLatin1Char('a'))); }},
        {"a colour profile of 2 MiB",
         [&profile](QImage& p) {
             p.setColorSpace(QColorSpace::fromIccProfile(QByteArray(profile.constData(), profile.size())));
         }},
    };
    constexpr qint64 kBound = 4 << 20;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        platform::PictureCache cache(dir.filePath("pictures"), kBound);
        const heapmark::HeapMark mark;
        for (int i = 0; i < 10; ++i) {
            QImage picture = Picture(Qt::red);
            row.carry(picture);
            ASSERT_TRUE(picture.colorSpace().isValid() || !picture.text().isEmpty());
            ASSERT_TRUE(cache.Store(QString::number(i), picture));
        }
        const std::int64_t held = mark.LiveAbove();
        EXPECT_LE(held, kBound + (512 << 10)) << "the cache holds " << held << " bytes";
        EXPECT_TRUE(cache.Picture(QStringLiteral("9"))) << "the newest is there";
    }
#endif
}

struct stat Lstat(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The copies in the folder, and whatever else lies there (a staged file left behind).
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Noise a PNG cannot shrink: its encode takes a while (a second or so at 12 MP).
QImage SlowToEncode(int width = 4000, int height = 3000)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), width);
    return image;
}

// The copies are patient photos: written 0600 in a folder of this user's that only they
// may enter, never through a link, whatever an earlier version or another account left
// there; a folder that cannot be made private is left alone for one of the cache's own.
TEST(PictureCache, ItsCopiesArePrivateWhateverTheFolderHeld)
{
    constexpr uid_t kOtherUid = 65534; // "nobody"
    const QString url = "https://img.example/case/7/profile.jpg";
    struct Row {
        const char* state;
        std::function<void(const QString& folder, const QString& outside)> make;
        bool folderUsed; // the copy lands in the named folder, not in one made beside it
    };
    const Row rows[] = {
        {"no folder yet", [](const QString&, const QString&) {}, true},
        {"an earlier version's folder, open to all, its copy readable by all",
         [&](const QString& folder, const QString&) {
             QDir().mkpath(folder);
             ::chmod(QFile::encodeName(folder).constData(), 0755);
             platform::PictureCache earlier(folder);
             ASSERT_TRUE(earlier.Store(url, Picture(Qt::gray)));
             for (const QString& name : QDir(folder).entryList(QDir::Files))
                 ::chmod(QFile::encodeName(folder + "/" + name).constData(), 0644);
             ::chmod(QFile::encodeName(folder).constData(), 0755);
         },
         true},
        {"a link to a folder elsewhere",
         [](const QString& folder, const QString& outside) {
             QDir().mkpath(outside);
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder).constData()), 0);
         },
         false},
        {"another account's folder",
         [&](const QString& folder, const QString&) {
             QDir().mkpath(folder);
             ::chmod(QFile::encodeName(folder).constData(), 0777);
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOtherUid, kOtherUid), 0);
         },
         false},
        {"a link planted where the copy goes",
         [&](const QString& folder, const QString& outside) {
             platform::PictureCache planted(folder);
             ASSERT_TRUE(planted.Store(url, Picture(Qt::gray)));
             const QStringList names = QDir(folder).entryList(QDir::Files);
             ASSERT_EQ(names.size(), 1);
             QFile victim(outside);
             ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
             victim.write("the doctor's own file");
             victim.close();
             const QString copy = folder + "/" + names[0];
             QFile::remove(copy);
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(copy).constData()), 0);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        if (std::string(row.state) == "another account's folder" && ::geteuid() != 0) {
            std::printf("[  SKIPPED ] \"%s\": only root can give a folder to another account\n", row.state);
            continue;
        }
        QTemporaryDir dir;
        const QString folder = dir.filePath("pictures");
        const QString outside = dir.filePath("outside");
        row.make(folder, outside);
        const QByteArray outsideBefore = [&] {
            QFile f(outside);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        platform::PictureCache cache(folder);
        ASSERT_TRUE(cache.Store(url, Picture(Qt::red)));
        const QString used = cache.Folder();
        ASSERT_FALSE(used.isEmpty());
        EXPECT_EQ(used == QFileInfo(folder).canonicalFilePath(), row.folderUsed) << used.toStdString();
        const struct stat folderStat = Lstat(used);
        EXPECT_TRUE(S_ISDIR(folderStat.st_mode));
        EXPECT_EQ(folderStat.st_uid, ::geteuid());
        EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
        const QStringList names = Entries(used);
        ASSERT_EQ(names.size(), 1) << names.join(' ').toStdString();
        const struct stat copyStat = Lstat(used + "/" + names[0]);
        EXPECT_TRUE(S_ISREG(copyStat.st_mode));
        EXPECT_EQ(copyStat.st_mode & 0777, 0600u);
        // Nothing reached through a link was written.
        if (QFileInfo(outside).isFile()) {
            QFile f(outside);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), outsideBefore);
        } else if (QFileInfo(outside).isDir()) {
            EXPECT_TRUE(Entries(outside).isEmpty());
        }
        cache.ClearMemory();
        const auto back = cache.Picture(url);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixelColor(0, 0), QColor(Qt::red));
    }
}

// A copy is read back only from this user's regular file, whole, within the picture
// bounds: a link put in its place, another account's file, a cut copy or one past the
// bound on a picture's bytes is no copy, and the cache says it holds nothing.
TEST(PictureCache, ACopyIsReadOnlyFromItsOwnWholeFile)
{
    const QString url = "https://img.example/case/7/frontal.jpg";
    QTemporaryDir dir;
    QImage elsewhere(Picture(Qt::green));
    ASSERT_TRUE(elsewhere.save(dir.filePath("elsewhere.png")));
    struct Row {
        const char* state;
        std::function<void(const QString& copy)> make;
        bool read;
    };
    const Row rows[] = {
        {"as written", [](const QString&) {}, true},
        {"a link to another picture",
         [&](const QString& copy) {
             QFile::remove(copy);
             ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("elsewhere.png")).constData(),
                                 QFile::encodeName(copy).constData()),
                       0);
         },
         false},
        {"another account's file",
         [](const QString& copy) { ASSERT_EQ(::chown(QFile::encodeName(copy).constData(), 65534, 65534), 0); },
         false},
        {"cut short", [](const QString& copy) { ASSERT_EQ(::truncate(QFile::encodeName(copy).constData(), 60), 0); },
         false},
        {"past the bound on a picture's bytes",
         [](const QString& copy) {
             ASSERT_EQ(::truncate(QFile::encodeName(copy).constData(), platform::kPictureBytesLimit + 1), 0);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        if (std::string(row.state) == "another account's file" && ::geteuid() != 0) {
            std::printf("[  SKIPPED ] \"%s\": only root can give a file to another account\n", row.state);
            continue;
        }
        platform::PictureCache cache(dir.filePath("pictures"));
        cache.ClearDisk();
        ASSERT_TRUE(cache.Store(url, Picture(Qt::red)));
        const QStringList names = QDir(cache.Folder()).entryList(QDir::Files);
        ASSERT_EQ(names.size(), 1);
        row.make(cache.Folder() + "/" + names[0]);
        cache.ClearMemory();
        const auto back = cache.Picture(url);
        EXPECT_EQ(back.has_value(), row.read);
        if (back) {
            EXPECT_EQ(back->pixelColor(0, 0), QColor(Qt::red));
        }
    }
}

// The size of the staged file in the folder (a copy being encoded); -1 when there is none.
qint64 StagedSize(const QString& folder)
{
    for (const QString& name : Entries(folder))
        if (name.startsWith(u'.'))
            return qint64(Lstat(folder + "/" + name).st_size);
    return -1;
}

// The memory copy is there while its disk copy is encoded: the encode holds no lock, so
// the screen asking the cache meanwhile (the GUI thread) gets its answer at once, not
// when the encode of a large photo ends. Asked while the staged copy grows, the cache
// answers while it still has most of its bytes to grow.
TEST(PictureCache, APictureIsThereWhileItsCopyIsEncoded)
{
    // More than libpng's and the file's buffers hold back: growth past it is the encode's.
    constexpr qint64 kGrowth = 1 << 20;
    const QImage photo = SlowToEncode();
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "kept later" : "stored");
        QTemporaryDir dir;
        platform::PictureCache cache(dir.filePath("pictures"));
        std::thread writer;
        if (later)
            cache.StoreLater("photo", photo);
        else
            writer = std::thread([&] { EXPECT_TRUE(cache.Store("photo", photo)); });
        QElapsedTimer clock;
        clock.start();
        while (StagedSize(cache.Folder()) <= 0 && clock.elapsed() < 120000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool encoding = StagedSize(cache.Folder()) > 0;
        const std::optional<QImage> held = cache.Picture("photo");
        const qint64 atAnswer = StagedSize(cache.Folder());
        qint64 grown = atAnswer;
        while (grown >= 0 && grown <= atAnswer + kGrowth && clock.elapsed() < 240000) {
            const qint64 now = StagedSize(cache.Folder());
            if (now < 0)
                break;
            grown = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (writer.joinable())
            writer.join();
        ASSERT_TRUE(cache.WaitForCopies(std::chrono::minutes(2))) << "the copy did not end within 2 minutes";
        ASSERT_TRUE(encoding) << "the copy's encode did not begin within 120 s";
        ASSERT_TRUE(held);
        EXPECT_EQ(held->size(), photo.size());
        EXPECT_GE(atAnswer, 0) << "the copy was placed before the cache answered";
        EXPECT_GT(grown, atAnswer + kGrowth) << "the cache answered only once the encode had ended: its staged copy held "
                                             << atAnswer << " bytes at the answer and grew to " << grown;
        const QStringList copies = QDir(cache.Folder()).entryList({"*.png"}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_GT(QFileInfo(cache.Folder() + "/" + copies[0]).size(), grown);
    }
}

// Bounds the files this process writes (a full disk: a write past the bound fails) while
// it lives.
class DiskFull {
public:
    explicit DiskFull(rlim_t room)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead
        const struct rlimit bound{room, m_before.rlim_max};
        m_set = ::setrlimit(RLIMIT_FSIZE, &bound) == 0;
    }
    ~DiskFull()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;
    bool Set() const { return m_set; }

private:
    struct rlimit m_before {};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

// A newer picture whose copy is never written (the disk full, the quit ending its
// encode) leaves no earlier picture of its address on disk: once memory lets the newer
// one go (the program started again), the cache holds none rather than the older one.
TEST(PictureCache, ACopyNotWrittenLeavesNoOlderPictureOfItsAddress)
{
    const QString key = "https://img.example/case/7/upper.jpg";
    const QImage newer = SlowToEncode(600, 400); // a PNG of about 700 KB
    const QImage large = SlowToEncode();
    const struct Row {
        const char* road;
        std::function<void(platform::PictureCache&)> store;
        QSize held; // the newer picture, in memory
    } rows[] = {
        {"stored, the disk full",
         [&](platform::PictureCache& c) {
             const DiskFull full(64 * 1024);
             ASSERT_TRUE(full.Set());
             EXPECT_FALSE(c.Store(key, newer));
         },
         newer.size()},
        {"kept later, the disk full",
         [&](platform::PictureCache& c) {
             const DiskFull full(64 * 1024);
             ASSERT_TRUE(full.Set());
             c.StoreLater(key, newer);
             ASSERT_TRUE(c.WaitForCopies(std::chrono::minutes(2))) << "the copy did not end within 2 minutes";
         },
         newer.size()},
        {"kept later, the quit ending its encode",
         [&](platform::PictureCache& c) {
             c.StoreLater(key, large);
             QElapsedTimer clock;
             clock.start();
             while (StagedSize(c.Folder()) < 0 && clock.elapsed() < 120000)
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             ASSERT_GE(StagedSize(c.Folder()), 0) << "the copy's encode did not begin within 120 s";
             c.EndCopies();
             ASSERT_TRUE(c.WaitForCopies(std::chrono::minutes(2))) << "the copy did not end within 2 minutes";
         },
         large.size()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.road);
        QTemporaryDir dir;
        platform::PictureCache cache(dir.filePath("pictures"));
        ASSERT_TRUE(cache.Store(key, Picture(Qt::red)));
        row.store(cache);
        const std::optional<QImage> held = cache.Picture(key);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->size(), row.held);
        const QStringList left = Entries(cache.Folder());
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        cache.ClearMemory();
        const std::optional<QImage> back = cache.Picture(key);
        EXPECT_FALSE(back) << "the earlier picture of the address is shown: " << back->width() << " x " << back->height();
    }
}

constexpr char kKilledRow[] = "RIVELA_PICTURE_COPY_KILLED";

// A copy's write cut off by the process's end (killed mid-encode) leaves its staged file
// behind; clearing the disk removes it with the copies.
TEST(PictureCache, ClearingRemovesWhatAWriteCutOffLeft)
{
    const QString key = "https://img.example/case/7/lower.jpg";
    if (const QByteArray folder = qgetenv(kKilledRow); !folder.isEmpty()) {
        platform::PictureCache cache(QFile::decodeName(folder));
        cache.StoreLater(key, SlowToEncode());
        QElapsedTimer clock;
        clock.start();
        while (StagedSize(cache.Folder()) <= 0 && clock.elapsed() < qtchild::kOwnBoundMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("staged: %lld bytes\n", (long long)StagedSize(cache.Folder()));
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath("pictures");
    {
        platform::PictureCache earlier(folder);
        ASSERT_TRUE(earlier.Store("https://img.example/case/7/other.jpg", Picture(Qt::red)));
    }
    const qtchild::Outcome child =
        qtchild::RunSelf("PictureCache.ClearingRemovesWhatAWriteCutOffLeft", kKilledRow, folder);
    ASSERT_TRUE(child.ended) << child.output.constData();
    ASSERT_TRUE(QString::fromUtf8(child.output).contains(QRegularExpression("staged: [1-9]"))) << child.output.constData();
    ASSERT_GE(StagedSize(folder), 0) << "the killed write left nothing: " << Entries(folder).join(' ').toStdString();
    ASSERT_EQ(Entries(folder).size(), 2) << Entries(folder).join(' ').toStdString();
    platform::PictureCache cache(folder);
    cache.ClearDisk();
    EXPECT_TRUE(Entries(folder).isEmpty()) << "left: " << Entries(folder).join(' ').toStdString();
}

// A copy written on a worker lands only while it is the newest of its key: what comes
// while it is encoded (a newer picture, its removal, the disk cleared, the quit) wins
// however long its encode runs, and nothing of it is left beside the copies.
TEST(PictureCache, ALateCopyNeverReplacesWhatCameAfterIt)
{
    const QString key = "https://img.example/case/7/left.jpg";
    const struct Row {
        const char* after;
        std::function<void(platform::PictureCache&)> act;
        std::optional<QColor> onDisk; // none: no copy
    } rows[] = {
        {"a newer picture kept later", [&](platform::PictureCache& c) { c.StoreLater(key, Picture(Qt::blue)); },
         QColor(Qt::blue)},
        {"a newer picture stored", [&](platform::PictureCache& c) { EXPECT_TRUE(c.Store(key, Picture(Qt::blue))); },
         QColor(Qt::blue)},
        {"its removal", [&](platform::PictureCache& c) { c.Remove(key); }, std::nullopt},
        {"the disk cleared", [](platform::PictureCache& c) { c.ClearDisk(); }, std::nullopt},
        {"the quit", [](platform::PictureCache& c) { c.EndCopies(); }, std::nullopt},
    };
    const QImage slow = SlowToEncode();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.after);
        QTemporaryDir dir;
        platform::PictureCache cache(dir.filePath("pictures"));
        cache.StoreLater(key, slow);
        // What comes after it comes while it is encoded: its staged file is there.
        QElapsedTimer clock;
        clock.start();
        while (Entries(cache.Folder()).isEmpty() && clock.elapsed() < 120000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(Entries(cache.Folder()).isEmpty()) << "the copy's encode did not begin within 120 s";
        row.act(cache);
        ASSERT_TRUE(cache.WaitForCopies(std::chrono::minutes(2))) << "the copies did not end within 2 minutes";
        const QStringList entries = Entries(cache.Folder());
        EXPECT_EQ(entries.size(), row.onDisk ? 1 : 0) << entries.join(' ').toStdString();
        cache.ClearMemory();
        const auto back = cache.Picture(key);
        EXPECT_EQ(back.has_value(), row.onDisk.has_value());
        if (back && row.onDisk) {
            EXPECT_EQ(back->size(), QSize(16, 8));
            EXPECT_EQ(back->pixelColor(0, 0), *row.onDisk);
        }
    }
}


constexpr char kQuitRow[] = "RIVELA_PICTURE_COPY_QUIT";

// A copy still encoding when the program quits is ended with it: it stops at its next
// row, is never placed, and leaves no staged file; the application's end does not wait
// it out. Quitting ends the event loop for good, so the program that quits is a child
// of the test.
TEST(PictureCacheQuit, ACopyStillEncodingAtTheQuitEndsAndLeavesNothing)
{
    if (!qgetenv(kQuitRow).isEmpty()) {
        platform::PictureCache& cache = platform::PictureCache::Shared();
        const QImage photo = SlowToEncode();
        QElapsedTimer clock;
        clock.start();
        {
            QTemporaryDir dir;
            platform::PictureCache whole(dir.filePath("pictures"));
            if (!whole.Store("whole", photo))
                std::printf("the whole copy failed\n");
        }
        std::printf("a whole encode: %lld ms\n", (long long)clock.elapsed());
        cache.StoreLater("https://img.example/case/7/right.jpg", photo);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { clock.restart(); });
        // The quit comes once the encode runs: its staged file is there.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!Entries(cache.Folder()).isEmpty()) {
                poll.stop();
                QCoreApplication::quit();
            }
        });
        poll.start(2);
        QApplication::exec();
        const bool ended = cache.WaitForCopies(std::chrono::minutes(2));
        std::printf("the copy ended: %d, %lld ms after the quit\n", int(ended), (long long)clock.elapsed());
        std::printf("in the folder: [%s]\n", qPrintable(Entries(cache.Folder()).join(' ')));
        std::fflush(stdout);
        return;
    }
    const qtchild::Outcome child =
        qtchild::RunSelf("PictureCacheQuit.ACopyStillEncodingAtTheQuitEndsAndLeavesNothing", kQuitRow, "1");
    ASSERT_TRUE(child.ended) << child.output.constData();
    EXPECT_TRUE(child.clean) << child.output.constData();
    const QString out = QString::fromUtf8(child.output);
    EXPECT_TRUE(out.contains("in the folder: []")) << child.output.constData();
    EXPECT_FALSE(out.contains("tasks still running as the application ends")) << child.output.constData();
    const auto number = [&](const QString& pattern) {
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(out);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    const qint64 whole = number("a whole encode: (\\d+) ms");
    const qint64 ended = number("the copy ended: 1, (\\d+) ms after the quit");
    ASSERT_GT(whole, 0) << child.output.constData();
    ASSERT_GE(ended, 0) << child.output.constData();
    EXPECT_LT(ended, whole / 2) << "the copy was encoded on after the quit";
}

} // namespace
