// SPDX-License-Identifier: GPL-3.0-or-later
// The page's pictures against the hostile replies: a fetched picture (a JPEG) and the
// web image cache (a PNG) show nothing and keep nothing for any of them, the plain
// bodies the server cuts included; the honest forms arrive, and the cache keeps them.
#include "CaseListFixtures.h"

#include "app/caselist/PictureReplies.h"
#include "app/caselist/WebImageCache.h"
#include "app/platform/DecodeBudget.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/RVReplyLimits.h"
#include "testing/HeapMark.h"
#include "testing/HostileReplies.h"
#include "testing/QtJpeg.h"
#include "testing/QtPictures.h"
#include "testing/RawReplyServer.h"

#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <functional>


using namespace caselisttest;
using testing_http::HostileReply;
using testing_http::RawReplyServer;

namespace {

QByteArray Encoded(const char* format)
{
    return qtpictures::Encoded(qtpictures::Noise(64, 64), format);
}

class HostilePictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_limit = RVReplyLimits().picture.load();
        RVReplyLimits().picture = 64 * 1024;
    }
    void TearDown() override
    {
        platform::SetServiceHosts(QStringLiteral("test"), {});
        RVReplyLimits().picture = m_limit;
    }
    // The row's server, its address on the service's hosts.
    static std::unique_ptr<RawReplyServer> Serve(const HostileReply& row)
    {
        auto server = std::make_unique<RawReplyServer>(row.head, testing_http::BodyBytesOf(row), false, row.body);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server->Port())});
        return server;
    }
    qint64 m_limit = 0;
};

} // namespace

TEST_F(HostilePictures, AFetchedPictureIsWholeOrNone)
{
    const QByteArray jpeg = Encoded("JPEG");
    const QImage expected = QImage::fromData(jpeg);
    for (const HostileReply& row : testing_http::HostileReplies("image/jpeg", jpeg.toStdString())) {
        SCOPED_TRACE(row.name);
        const auto server = Serve(row);
        ASSERT_NE(server->Port(), 0);
        const QImage picture = pictures::ReadPicture(QString::fromStdString(server->Url(std::string("/") + row.name + ".jpg")), {});
        EXPECT_EQ(picture.isNull(), row.fails);
        if (!row.fails) {
            EXPECT_EQ(picture, expected);
        }
    }
}

// A fetched picture is bound by the picture limit ("GetSmallPic", "EditPic"): past it,
// it is too large, said so, not a failed fetch; within it, it arrives into a file of
// its own; a fetch that fails otherwise is not too large.
TEST_F(HostilePictures, AFetchedPicturePastThePictureLimitIsTooLarge)
{
    const QByteArray jpeg = qtpictures::Encoded(qtpictures::Noise(400, 400), "JPEG");
    ASSERT_GT(jpeg.size(), RVReplyLimits().picture.load());
    RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                              std::to_string(jpeg.size()) + "\r\n",
                          jpeg.size(), false, jpeg.toStdString());
    RawReplyServer failing("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\n", 2);
    platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port()),
                                                       QStringLiteral("127.0.0.1:%1").arg(failing.Port())});
    const QString url = QString::fromStdString(server.Url("/photo.jpg"));
    bool tooLarge = false;
    EXPECT_TRUE(pictures::FetchPictureFile(url, {}, &tooLarge).isEmpty());
    EXPECT_TRUE(tooLarge);
    tooLarge = false;
    EXPECT_TRUE(pictures::ReadPicture(url, {}, &tooLarge).isNull());
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(pictures::ReadPicture(QString::fromStdString(failing.Url("/photo.jpg")), {}, &tooLarge).isNull());
    EXPECT_FALSE(tooLarge);

    RVReplyLimits().picture = jpeg.size();
    const QString file = pictures::FetchPictureFile(url, {}, &tooLarge);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(tooLarge);
    EXPECT_TRUE(QFileInfo(file).absolutePath().startsWith(QvUtilityObj::getTempFolder()));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QFile fetched(file);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), jpeg);
    fetched.close();
    QFile::remove(file);
    EXPECT_EQ(pictures::ReadPicture(url, {}, &tooLarge).size(), QSize(400, 400));
    EXPECT_FALSE(tooLarge);
}

TEST_F(HostilePictures, TheWebImageCacheKeepsOnlyWholePictures)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("webcache");
    const QByteArray png = Encoded("PNG");
    WebImageCache cache(folder);
    for (const HostileReply& row : testing_http::HostileReplies("image/png", png.toStdString())) {
        SCOPED_TRACE(row.name);
        const auto server = Serve(row);
        ASSERT_NE(server->Port(), 0);
        const QString url = QString::fromStdString(server->Url(std::string("/") + row.name + ".png"));
        auto delegate = std::make_shared<CountingDelegate>();
        cache.addTask(url, nullptr, delegate);
        ASSERT_TRUE(qtwait::WaitFor([&] { return delegate->completed + delegate->failed == 1; }));
        EXPECT_EQ(delegate->failed == 1, row.fails);
        const QString file = folder + QLatin1Char('/') + WebImageCache::FileNameFor(url);
        EXPECT_EQ(QFile::exists(file), !row.fails);
        EXPECT_EQ(ReadBytes(folder + "/WebImageCache.plist").contains(url.toUtf8()), !row.fails);
        // A later look-up of the address finds the picture only when it came whole.
        EXPECT_EQ(cache.getWebImage(url).isNull(), row.fails);
        if (!row.fails) {
            EXPECT_EQ(ReadBytes(file), png);
        }
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(".download").size(), 0);
}

// A file kept before pictures were checked whole may be cut: it is neither shown nor
// taken for a cached picture. A JPEG, which Qt would show greyed below the cut.
TEST_F(HostilePictures, ACutFileInTheCacheIsNotShown)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("webcache");
    const QString url = "http://127.0.0.1:1/old.jpg";
    const QString name = WebImageCache::FileNameFor(url);
    const QByteArray jpeg = Encoded("JPEG");
    ASSERT_FALSE(QImage::fromData(jpeg.left(jpeg.size() * 6 / 10)).isNull());
    ASSERT_TRUE(WriteBytes(folder + "/" + name, jpeg.left(jpeg.size() * 6 / 10)));
    ASSERT_TRUE(WriteBytes(folder + "/WebImageCache.plist",
                           WebImageCache::EmptyIndexText().replace("<dict/>", "<dict><key>" + url.toUtf8() +
                                                                                "</key><string>" + name.toUtf8() +
                                                                                "</string></dict>")));
    WebImageCache cache(folder);
    ASSERT_FALSE(cache.getWebImageFilePath(url).isEmpty());
    EXPECT_TRUE(cache.getWebImage(url).isNull());
    // The cut file is taken for none: the address is fetched again (and, refused here, fails).
    auto delegate = std::make_shared<CountingDelegate>();
    cache.addTask(url, nullptr, delegate);
    ASSERT_TRUE(qtwait::WaitFor([&] { return delegate->completed + delegate->failed == 1; }));
    EXPECT_EQ(delegate->failed, 1);
    cache.safeExitThread();
}

// A body too short to hold a picture, or one that is no picture at all, is none for a
// fetched picture, and the web image cache fails its task and keeps nothing; the whole
// picture, the control, arrives and is kept.
TEST_F(HostilePictures, ABodyThatHoldsNoPictureIsNone)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("webcache");
    WebImageCache cache(folder);
    const QByteArray png = Encoded("PNG");
    std::vector<qtpictures::ShortBody> rows = qtpictures::ShortBodies();
    rows.push_back({"not-a-picture", QByteArray("{\"status\":200}")});
    rows.push_back({"whole", png});
    for (const qtpictures::ShortBody& row : rows) {
        SCOPED_TRACE(row.name);
        const bool picture = row.bytes == png;
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(row.bytes.size()) + "\r\n";
        RawReplyServer server(head, row.bytes.size(), false, row.bytes.toStdString());
        ASSERT_NE(server.Port(), 0);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        const QString url = QString::fromStdString(server.Url("/picture.png"));
        EXPECT_EQ(pictures::ReadPicture(url, {}).isNull(), !picture);

        auto delegate = std::make_shared<CountingDelegate>();
        cache.addTask(url, nullptr, delegate);
        ASSERT_TRUE(qtwait::WaitFor([&] { return delegate->completed + delegate->failed == 1; }));
        EXPECT_EQ(delegate->completed == 1, picture);
        EXPECT_EQ(QFile::exists(folder + QLatin1Char('/') + WebImageCache::FileNameFor(url)), picture);
        EXPECT_EQ(ReadBytes(folder + "/WebImageCache.plist").contains(url.toUtf8()), picture);
        EXPECT_EQ(cache.getWebImage(url).isNull(), !picture);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(".download").size(), 0);
}

// A picture the doctor picks that is not whole (a JPEG cut short, which Qt shows greyed
// below the cut; one cut and given its end marker again; a cut PNG) is read as none: no
// copy in the cache folder (an older copy of the same path goes), no thumbnail, no
// answer of a picture. The whole picture, the control, is copied and answered.
TEST(PickedPictures, APickedPictureIsWholeOrNone)
{
    QTemporaryDir dir;
    const QByteArray jpeg = qtpictures::Encoded(qtpictures::Noise(160, 120), "JPEG");
    const QByteArray png = qtpictures::Encoded(qtpictures::Noise(160, 120), "PNG");
    const struct {
        const char* name;
        QByteArray whole;
        QByteArray cut;
    } rows[] = {
        {"cut.jpg", jpeg, jpeg.left(jpeg.size() * 4 / 10)},
        {"ended.jpg", jpeg, jpeg.left(jpeg.size() * 6 / 10) + "\xFF\xD9"},
        {"cut.png", png, png.left(png.size() / 2)},
    };
    ASSERT_FALSE(QImage::fromData(rows[0].cut).isNull());
    ASSERT_FALSE(QvUtilityObj::getTempFolder().isEmpty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        const QString thumbnail = pictures::ThumbnailPath(path);
        ASSERT_TRUE(WriteBytes(path, row.whole));
        const QString copy = pictures::CopyToAppCache(path);
        ASSERT_TRUE(QFile::exists(copy));
        const auto answer = pictures::CombinedJsonFromImage(copy, "t", false);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->contains(R"("status":"200")"));
        QFile::remove(pictures::ThumbnailPath(copy));
        QFile::remove(thumbnail);

        ASSERT_TRUE(WriteBytes(path, row.cut));
        EXPECT_EQ(pictures::CopyToAppCache(path), copy);
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_FALSE(pictures::CombinedJsonFromImage(path, "t", false).has_value());
        EXPECT_FALSE(QFile::exists(thumbnail));
        EXPECT_TRUE(pictures::ReadPicture(path, {}).isNull());
    }
}


namespace {

QImage Solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage FromBase64(const QJsonObject& o)
{
    return QImage::fromData(QByteArray::fromBase64(o.value("base64").toString().toLatin1()));
}

bool Near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
}

} // namespace

// "SelectPic" of pictures named alike, one name in two folders, or two names alike up to
// their first ".": each answer's thumbnail is a file of its own, still holding its own
// picture once all of them were picked.
TEST(PickedPictures, EachPickedPictureHasAThumbnailOfItsOwn)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QColor colour;
    } rows[] = {
        {"a/IMG_0001.png", QColor(200, 40, 40)},
        {"b/IMG_0001.png", QColor(40, 200, 40)},
        {"王.front.png", QColor(40, 40, 200)},
        {"王.side.png", QColor(200, 200, 40)},
    };
    QStringList thumbnails;
    for (const auto& row : rows) {
        const QString path = dir.filePath(QString::fromUtf8(row.name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(Solid({60, 40}, row.colour).save(path));
        const QJsonObject answer = QJsonDocument::fromJson(pictures::PickedPictureAnswer(path, "t").toUtf8()).object();
        ASSERT_EQ(answer.value("status").toString(), "200") << row.name;
        thumbnails << answer.value("Thumbnail").toObject().value("picPath").toString();
    }
    EXPECT_EQ(QSet<QString>(thumbnails.begin(), thumbnails.end()).size(), 4) << thumbnails.join(' ').toStdString();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].name);
        const QImage kept(thumbnails[i]);
        ASSERT_EQ(kept.size(), QSize(150, 100));
        EXPECT_TRUE(Near(kept.pixelColor(75, 50), rows[i].colour)) << kept.pixelColor(75, 50).name().toStdString();
        EXPECT_TRUE(thumbnails[i].endsWith("-small.png")) << thumbnails[i].toStdString();
        QFile::remove(thumbnails[i]);
    }
}

// A phone's photo taken upright is stored on its side with the EXIF note to turn it. The
// copy "SelectPic" gives the page keeps it upright, as the camera meant it: turned, since
// it is encoded again without the note; its thumbnail, the picture "EditPic" decodes for
// its editor and its answer's thumbnail, and "GetSmallPic"'s picture (which it encodes
// again too), the same.
TEST(PickedPictures, APhonesUprightPhotoStaysUpright)
{
    QTemporaryDir dir;
    // Stored 120 by 80 with its red corner top left; seen 80 by 120, the corner top right.
    QImage stored = Solid({120, 80}, QColor(90, 160, 90));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 36; ++x)
            stored.setPixelColor(x, y, Qt::red);
    const QByteArray jpeg = qtpictures::TurnedJpeg(stored);
    const QString path = dir.filePath("IMG_1001.jpg");
    ASSERT_TRUE(WriteBytes(path, jpeg));
    const auto upright = [](const QImage& seen, QSize size) {
        const bool red = Near(seen.pixelColor(seen.width() - 5, 5), Qt::red);
        const bool left = Near(seen.pixelColor(4, 4), Qt::red);
        return ::testing::AssertionResult(seen.size() == size && red && !left)
               << "seen " << seen.width() << " by " << seen.height() << ", red top right " << red << ", top left "
               << left;
    };
    const QJsonObject answer = QJsonDocument::fromJson(pictures::PickedPictureAnswer(path, "t").toUtf8()).object();
    ASSERT_EQ(answer.value("status").toString(), "200");
    QImageReader copy(answer.value("FilePath").toString());
    copy.setAutoTransform(true);
    EXPECT_TRUE(upright(copy.read(), {80, 120})) << "the copy";
    EXPECT_TRUE(upright(FromBase64(answer.value("Thumbnail").toObject()), {100, 150})) << "the thumbnail";
    EXPECT_TRUE(upright(QImage(answer.value("Thumbnail").toObject().value("picPath").toString()), {100, 150}))
        << "the thumbnail's file";

    // The page's own file of such a photo (a fetched one for the editor, say).
    const QString held = pictures::EditedPicturePath("http://127.0.0.1:1/IMG_1001.jpg");
    ASSERT_TRUE(WriteBytes(held, jpeg));
    const QImage toEdit = pictures::PictureToEdit(held);
    EXPECT_TRUE(upright(toEdit, {80, 120})) << "EditPic's picture for its editor";
    const auto edited = pictures::CombinedJsonFromPicture(held, toEdit, "t", true);
    ASSERT_TRUE(edited.has_value());
    EXPECT_TRUE(upright(FromBase64(QJsonDocument::fromJson(edited->toUtf8()).object().value("Thumbnail").toObject()),
                        {100, 150}))
        << "EditPic's answer";
    EXPECT_TRUE(upright(pictures::ReadPicture(held, {}), {80, 120})) << "GetSmallPic's picture";
    QFile::remove(held);
    QFile::remove(pictures::ThumbnailPath(held));
    QFile::remove(answer.value("FilePath").toString());
    QFile::remove(answer.value("Thumbnail").toObject().value("picPath").toString());
}

// "SelectPic" on photos of the sizes cameras make: a whole one is copied into the cache
// folder (the 50 MP one, larger than Qt decodes at once, as it is) and answered with a
// thumbnail made from it shown smaller; one cut and given an end marker again gets no
// copy and no answer of a picture.
TEST(PickedPictures, LargePhotosArePickedWholeAndNeverCut)
{
    QTemporaryDir dir;
    for (const qtpictures::LargePhoto& photo : qtpictures::LargePhotos()) {
        SCOPED_TRACE(photo.name);
        const QString path = dir.filePath(QStringLiteral("%1.jpg").arg(photo.width));
        ASSERT_TRUE(WriteBytes(path, photo.bytes));
        const QString copy = pictures::CopyToAppCache(path);
        EXPECT_EQ(QImageReader(copy).size(), QSize(photo.width, photo.height));
        const auto answer = pictures::CombinedJsonFromImage(copy, "t", false);
        ASSERT_TRUE(answer.has_value());
        const QJsonObject reply = QJsonDocument::fromJson(answer->toUtf8()).object();
        EXPECT_EQ(reply.value("status").toString(), "200");
        const QImage thumbnail = QImage::fromData(
            QByteArray::fromBase64(reply.value("Thumbnail").toObject().value("base64").toString().toLatin1()));
        EXPECT_EQ(thumbnail.width(), 150);

        ASSERT_TRUE(WriteBytes(path, photo.bytes.left(photo.bytes.size() / 2) + "\xFF\xD9"));
        EXPECT_EQ(pictures::CopyToAppCache(path), copy);
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_FALSE(pictures::CombinedJsonFromImage(path, "t", false).has_value());
    }
}

// Qt's limit, lowered to 1 MB for a test: a picked photo of every format the page takes,
// larger than Qt decodes at once (an arithmetic-coded JPEG too), is copied into the cache
// folder as it is and answered with a thumbnail of its picture; one that cannot be shown
// even smaller (a GIF) is answered as a file that is no picture, and no copy of it is
// kept, an older one of the path gone too.
TEST(PickedPictures, PicturesLargerThanQtDecodesAtOnce)
{
    QTemporaryDir dir;
    qtpictures::JpegShape shape;
    shape.width = 1000;
    shape.height = 700;
    const QByteArray jpeg = qtpictures::LibjpegPicture(shape);
    shape.arithmetic = true;
    const QByteArray arithmetic = qtpictures::LibjpegPicture(shape);
    const QImage noise = qtpictures::Noise(601, 501);
    const struct {
        const char* name;
        QByteArray bytes;
        bool shown;
    } rows[] = {
        {"large.jpg", jpeg, true},
        {"large.png", qtpictures::Encoded(noise, "PNG"), true},
        {"large.bmp", qtpictures::Encoded(noise, "BMP"), true},
        {"arithmetic.jpg", arithmetic, true},
        {"sparse.gif", qtpictures::SparseGif(601, 501), false},
    };
    const int limit = QImageReader::allocationLimit();
    const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
    QImageReader::setAllocationLimit(1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        ASSERT_TRUE(WriteBytes(path, row.bytes));
        ASSERT_LE(row.bytes.size(), 1 << 20) << "the file itself is read";
        const QString copy = QvUtilityObj::getAppCacheFolder() + QDir::cleanPath(path);
        ASSERT_TRUE(WriteBytes(copy, "an older copy"));
        const QJsonObject answer = QJsonDocument::fromJson(pictures::PickedPictureAnswer(path, "t").toUtf8()).object();
        EXPECT_EQ(answer.value("status").toString(), row.shown ? "200" : "0");
        EXPECT_EQ(answer.value("tag").toString(), "t");
        EXPECT_EQ(QFile::exists(copy), row.shown);
        if (!row.shown)
            continue;
        EXPECT_EQ(answer.value("FilePath").toString(), copy);
        EXPECT_EQ(ReadBytes(copy), row.bytes);
        const QImage thumbnail = QImage::fromData(
            QByteArray::fromBase64(answer.value("Thumbnail").toObject().value("base64").toString().toLatin1()));
        EXPECT_EQ(thumbnail.width(), 150);
        QFile::remove(copy);
    }
}

// The page's picture roads decode within what their decodes reserved whatever the file
// carries: a PNG's texts, compressed or not, before or after its data (Qt inflated every
// one, 8 MB each from a few KB), and, on the roads that only decode, a GIF's screen far
// larger than the frame Qt reports. The heap each road takes is measured beside what it
// takes for the same picture without them; each answers the picture.
TEST(PickedPictures, ThePicturesRoadsHoldNoMoreThanTheirDecodesReserved)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    ASSERT_FALSE(QvUtilityObj::getTempFolder().isEmpty());
    const QString folder = QvUtilityObj::getTempFolder() + QStringLiteral("/roads");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto removed = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
    const QByteArray png = qtpictures::Encoded(qtpictures::Noise(3, 2), "PNG");
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray plain; // the same picture without what it carries
        bool decodesOnly;  // for the roads that only decode it
    } rows[] = {
        {"zTXt before the data, one keyword", qtpictures::PngWithText(png, "zTXt", 4, true, true, 2'000'000), png,
         false},
        {"iTXt after the data, a keyword each", qtpictures::PngWithText(png, "iTXt", 4, false, false, 2'000'000), png,
         false},
        {"tEXt before the data, a keyword each", qtpictures::PngWithText(png, "tEXt", 4, true, false, 250'000), png,
         false},
        {"a GIF of a 5000 x 5000 screen around a 1 x 1 frame", qtpictures::ScreenGif(5000, 5000, 0, 0, 1, 1),
         qtpictures::SparseGif(5000, 5000), true},
    };
    const struct {
        const char* name;
        bool decodesOnly;
        std::function<bool(const QString& path)> run; // whether it answered a picture
    } roads[] = {
        {"\"SelectPic\"", false,
         [](const QString& path) {
             const QString answer = pictures::PickedPictureAnswer(path, "t");
             QFile::remove(QvUtilityObj::getAppCacheFolder() + QDir::cleanPath(path));
             return answer.contains(R"("status":"200")");
         }},
        {"\"EditPic\"", true, [](const QString& path) { return !pictures::PictureToEdit(path).isNull(); }},
        {"\"GetSmallPic\"", true, [](const QString& path) { return !pictures::ReadPicture(path, nullptr).isNull(); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        for (const auto& row : rows) {
            if (row.decodesOnly && !road.decodesOnly)
                continue;
            SCOPED_TRACE(row.name);
            const QString path =
                folder + (row.decodesOnly ? QStringLiteral("/picture.gif") : QStringLiteral("/picture.png"));
            const auto measured = [&](const QByteArray& bytes) {
                EXPECT_TRUE(WriteBytes(path, bytes));
                (void)platform::MostDecodeBytesHeld();
                const heapmark::HeapMark mark;
                EXPECT_TRUE(road.run(path));
                return std::make_pair(mark.MostAbove(), std::int64_t(platform::MostDecodeBytesHeld()));
            };
            const auto [own, ownReserved] = measured(row.plain);
            const auto [held, reserved] = measured(row.bytes);
            // Beside the decode: the road's own work for the picture, and the file's bytes
            // read (and copied) on the way.
            EXPECT_LE(held, reserved + std::max<std::int64_t>(0, own - ownReserved) + 4 * row.bytes.size() + (1 << 20))
                << "held " << held << " bytes, reserved " << reserved << "; without: held " << own << ", reserved "
                << ownReserved;
        }
    }
#endif
}

namespace {

// The bytes this process has read so far (rchar), or -1 where the kernel does not say.
qint64 BytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

// "SelectPic" reads a picked picture once, and once checks and decodes it: the answer
// and the copy come from that one read, whose bytes are the file's own, not the file's
// and then the copy's twice over.
TEST(PickedPictures, APickedPictureIsReadOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("once.bmp");
    const QByteArray bmp = qtpictures::Encoded(qtpictures::Noise(800, 600), "BMP");
    ASSERT_TRUE(WriteBytes(path, bmp));
    if (BytesReadSoFar() < 0)
        GTEST_SKIP() << "no /proc/self/io";
    const qint64 before = BytesReadSoFar();
    const QJsonObject answer = QJsonDocument::fromJson(pictures::PickedPictureAnswer(path, "t").toUtf8()).object();
    const qint64 read = BytesReadSoFar() - before;
    EXPECT_EQ(answer.value("status").toString(), "200");
    EXPECT_GE(read, bmp.size());
    EXPECT_LT(read, bmp.size() + bmp.size() / 2) << "bytes read for a file of " << bmp.size();
    QFile::remove(answer.value("FilePath").toString());
}
