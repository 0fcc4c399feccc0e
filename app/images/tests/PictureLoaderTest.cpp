// SPDX-License-Identifier: GPL-3.0-or-later
// The image tab's picture downloads against oversized, lying, trickling and short replies:
// each ends with no picture and the cache as it was; a picture within the limits
// still arrives.
#include "app/images/RVPictureLoader.h"
#include "app/platform/DecodeBudget.h"
#include "app/platform/PictureCache.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/RVReplyLimits.h"
#include "app/service/RVWholeExchangeBound.h"
#include "testing/HeapMark.h"
#include "testing/HostileReplies.h"
#include "testing/PacedServer.h"
#include "testing/QtJpeg.h"
#include "testing/QtPictures.h"
#include "testing/QtWait.h"
#include "testing/RawReplyServer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace {

using testing_http::RawReplyServer;

constexpr qint64 kLimit = 64 * 1024;

std::string Png()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Puts the picture limit and the whole bound's start back when the test ends, a failed
// assertion included: a lowered limit left behind would fail the later tests' larger
// pictures.
struct LimitsKept {
    const qint64 picture = RVReplyLimits().picture.load();
    const long long start = RVWholeExchangeStartMs().load();
    ~LimitsKept()
    {
        RVReplyLimits().picture = picture;
        RVWholeExchangeStartMs() = start;
    }
};

// Loads the picture afresh (nothing cached under its address) and waits for it. An
// answer that comes after the wait has given up lands in state of its own.
QImage LoadUncached(RVPictureLoader& loader, const QString& url)
{
    platform::PictureCache::Shared().Remove(url);
    struct Answer {
        bool done = false;
        QImage picture;
    };
    auto answer = std::make_shared<Answer>();
    loader.load(url, [answer](const QImage& p) {
        answer->done = true;
        answer->picture = p;
    });
    EXPECT_TRUE(qtwait::WaitFor([&] { return answer->done; }));
    // Its disk copy is written on a worker: ended before the next load begins.
    EXPECT_TRUE(platform::PictureCache::Shared().WaitForCopies(std::chrono::milliseconds(qtwait::kHangMs)))
        << "the picture's disk copy";
    return answer->picture;
}

// What the image tab and the photo slots are told of a picture not in the cache.
struct ToldAnswer {
    bool done = false;
    QImage picture;
    bool tooLarge = false;
};
ToldAnswer ToldUncached(RVPictureLoader& loader, const QString& url)
{
    platform::PictureCache::Shared().Remove(url);
    auto answer = std::make_shared<ToldAnswer>();
    loader.load(url, RVPictureLoader::Told([answer](const QImage& p, bool tooLarge) {
        answer->done = true;
        answer->picture = p;
        answer->tooLarge = tooLarge;
    }));
    EXPECT_TRUE(qtwait::WaitFor([&] { return answer->done; }, 120000)) << "the picture's answer";
    platform::PictureCache::Shared().Remove(url);
    EXPECT_TRUE(platform::PictureCache::Shared().WaitForCopies(std::chrono::milliseconds(qtwait::kHangMs)))
        << "the picture's disk copy";
    return *answer;
}

} // namespace

TEST(PictureLoader, OversizedLyingAndEndlessRepliesGiveNoPicture)
{
    const LimitsKept kept;
    RVReplyLimits().picture = kLimit;
    RVWholeExchangeStartMs() = 500;
    const std::string png = Png();
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
    struct Row {
        const char* name;
        std::string head;
        long long bodyBytes;
        bool holdOpen;
        std::string fill;
        bool picture;
    };
    std::vector<Row> rows = {
        {"length-too-large", head + "Content-Length: " + std::to_string(kLimit + 1) + "\r\n", 0, true, {}, false},
        {"no-length-endless", head + "Connection: close\r\n", RawReplyServer::kEndless, false, {}, false},
        // The announced length is the picture; what follows it is not read.
        {"length-shorter-than-body", head + "Content-Length: " + std::to_string(png.size()) + "\r\nConnection: close\r\n",
         (long long)png.size() * 4, false, png, true},
        // Announces a small picture, then never completes it: the slow line's bound ends it.
        {"never-completes", head + "Content-Length: 1000\r\n", 10, true, {}, false},
        {"a-picture", head + "Content-Length: " + std::to_string(png.size()) + "\r\n", (long long)png.size(), false, png,
         true},
    };
    // Bodies too short to hold a picture, each whole as announced.
    for (const qtpictures::ShortBody& body : qtpictures::ShortBodies())
        rows.push_back({body.name, head + "Content-Length: " + std::to_string(body.bytes.size()) + "\r\n",
                        (long long)body.bytes.size(), false, body.bytes.toStdString(), false});
    RVPictureLoader loader;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(row.head, row.bodyBytes, row.holdOpen, row.fill);
        ASSERT_NE(server.Port(), 0);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        bool done = false;
        QImage picture;
        loader.load(QString::fromStdString(server.Url(std::string("/") + row.name + ".png")), [&](const QImage& p) {
            done = true;
            picture = p;
        });
        ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
        EXPECT_EQ(!picture.isNull(), row.picture);
        if (row.picture) {
            EXPECT_EQ(picture.size(), QSize(40, 30));
        }
        // The picture goes into a file read from the socket a megabyte at a time, and the
        // kernel's buffers at both ends hold a few megabytes more: an endless body stops
        // at once all the same.
        if (row.bodyBytes == RawReplyServer::kEndless) {
            EXPECT_LT(server.Sent(), 256 * kLimit);
        }
    }
    platform::SetServiceHosts(QStringLiteral("test"), {});
}

// A picture's address came from a reply, and so does a redirect's: off the service's
// hosts, or to a service host's other port, it is refused before the other host sends a
// byte; on them the picture arrives.
TEST(PictureLoader, RedirectsStayOnTheServiceHosts)
{
    const std::string png = Png();
    RVPictureLoader loader;
    struct Case {
        const char* host;
        bool portListed;
        bool followed;
    } cases[] = {{"localhost", true, false}, {"127.0.0.1", false, false}, {"127.0.0.1", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.portListed ? " on a listed port" : " on another port"));
        RawReplyServer picture("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                   std::to_string(png.size()) + "\r\n",
                               (long long)png.size(), false, png);
        RawReplyServer moved("HTTP/1.1 302 Found\r\nLocation: http://" + std::string(c.host) + ":" +
                                 std::to_string(picture.Port()) + "/p.png\r\nContent-Length: 0\r\n",
                             0);
        QStringList hosts{QStringLiteral("127.0.0.1:%1").arg(moved.Port())};
        if (c.portListed)
            hosts << QStringLiteral("127.0.0.1:%1").arg(picture.Port());
        platform::SetServiceHosts(QStringLiteral("test"), hosts);
        bool done = false;
        QImage image;
        loader.load(QString::fromStdString(moved.Url("/moved.png")), [&](const QImage& p) {
            done = true;
            image = p;
        });
        ASSERT_TRUE(qtwait::WaitFor([&] { return done; }));
        EXPECT_EQ(!image.isNull(), c.followed);
        EXPECT_EQ(picture.Sent() > 0, c.followed);
    }
    platform::SetServiceHosts(QStringLiteral("test"), {});
}

// A Content-Length that cannot be read, or lengths that differ, leave the body's end
// unknown: the picture fails and nothing is cached, whatever arrived before the server
// closed. Repeats of one value stand. A redirect whose own length cannot be read is not
// followed.
TEST(PictureLoader, ALengthThatCannotBeReadGivesNoPicture)
{
    const QByteArray jpeg = qtpictures::Encoded(qtpictures::Noise(48, 32), "JPEG");
    const std::string n = std::to_string(jpeg.size());
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n";
    const struct Row {
        const char* name;
        std::string lengths;
        bool picture;
    } rows[] = {
        {"too-many-digits", "Content-Length: 99999999999999999999\r\n", false},
        {"letters", "Content-Length: abc\r\n", false},
        {"signed", "Content-Length: +" + n + "\r\n", false},
        {"negative", "Content-Length: -1\r\n", false},
        {"hexadecimal", "Content-Length: " + QByteArray::number(jpeg.size(), 16).prepend("0x").toStdString() + "\r\n",
         false},
        {"two-that-differ", "Content-Length: " + n + "\r\nContent-Length: 7\r\n", false},
        {"a-list-that-differs", "Content-Length: " + n + ", 7\r\n", false},
        {"one-value-twice", "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n", true},
        {"one-value-listed-twice", "Content-Length: " + n + " , " + n + "\r\n", true},
    };
    RVPictureLoader loader;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(ok + row.lengths + "Connection: close\r\n", jpeg.size(), false, jpeg.toStdString());
        ASSERT_NE(server.Port(), 0);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        const QString url = QString::fromStdString(server.Url(std::string("/") + row.name + ".jpg"));
        const QImage picture = LoadUncached(loader, url);
        EXPECT_EQ(!picture.isNull(), row.picture);
        EXPECT_EQ(RVPictureLoader::Cached(url).has_value(), row.picture);
        if (row.picture) {
            EXPECT_EQ(picture.size(), QSize(48, 32));
        }
        platform::PictureCache::Shared().Remove(url);
    }

    // The redirect's own length: the picture's server is never asked.
    RawReplyServer picture(ok + "Content-Length: " + n + "\r\n", jpeg.size(), false, jpeg.toStdString());
    RawReplyServer moved("HTTP/1.1 302 Found\r\nLocation: " + picture.Url("/p.jpg") + "\r\nContent-Length: abc\r\n", 0);
    platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(moved.Port()),
                                                       QStringLiteral("127.0.0.1:%1").arg(picture.Port())});
    const QString url = QString::fromStdString(moved.Url("/moved.jpg"));
    EXPECT_TRUE(LoadUncached(loader, url).isNull());
    EXPECT_FALSE(RVPictureLoader::Cached(url).has_value());
    qtwait::Settle(300); // a hop followed late would reach the picture's server now
    EXPECT_EQ(picture.Sent(), 0);
    platform::SetServiceHosts(QStringLiteral("test"), {});
}

// A picture whose transfer fails gives no picture and leaves nothing in the cache:
// compressed bodies that do not decode, unpack past the limit or stop halfway, a broken,
// cut or endless chunked body, compressed or plain. The honest compressed and chunked
// forms of the picture arrive and are cached.
TEST(PictureLoader, HostileRepliesGiveNoPicture)
{
    const LimitsKept kept;
    RVReplyLimits().picture = kLimit;
    const QImage noise = qtpictures::Noise(64, 64);
    const QByteArray bytes = qtpictures::Encoded(noise, "BMP");
    RVPictureLoader loader;
    for (const testing_http::HostileReply& row : testing_http::HostileReplies("image/bmp", bytes.toStdString())) {
        SCOPED_TRACE(row.name);
        RawReplyServer server(row.head, testing_http::BodyBytesOf(row), false, row.body);
        ASSERT_NE(server.Port(), 0);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        const QString url = QString::fromStdString(server.Url(std::string("/") + row.name + ".bmp"));
        const QImage picture = LoadUncached(loader, url);
        EXPECT_EQ(picture.isNull(), row.fails) << picture.width() << "x" << picture.height();
        const std::optional<QImage> cached = RVPictureLoader::Cached(url);
        EXPECT_EQ(cached.has_value(), !row.fails);
        if (!row.fails) {
            EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), noise);
            ASSERT_TRUE(cached.has_value());
            EXPECT_EQ(cached->convertToFormat(QImage::Format_RGB32), noise);
        }
        platform::PictureCache::Shared().Remove(url);
    }
    platform::SetServiceHosts(QStringLiteral("test"), {});
}

namespace {

// A BMP of the size, 24 bits a pixel, all black: a photo as the service keeps them.
std::string BlackBmp(int width, int height)
{
    const quint32 stride = quint32(width * 3 + 3) / 4 * 4, size = 54 + stride * quint32(height);
    std::string bmp(size, '\0');
    const auto put = [&bmp](int at, quint32 value, int n) {
        for (int i = 0; i < n; ++i)
            bmp[std::size_t(at + i)] = char(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(width), 4);
    put(22, quint32(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return bmp;
}

} // namespace

// A picture's one bound holds for the pictures the image tab and the photo slots fetch:
// one past the 64 MiB once held in memory arrives (into a file), and one past the
// picture limit is too large, said so, not a failed download.
TEST(PictureLoader, APictureIsBoundByThePictureLimitAndOnePastItIsTooLarge)
{
    const LimitsKept kept;
    const std::string bmp = BlackBmp(6000, 4000);
    ASSERT_GT(qint64(bmp.size()), qint64(64) << 20);
    ASSERT_LE(qint64(bmp.size()), RVReplyLimits().picture.load());
    RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nContent-Length: " + std::to_string(bmp.size()) +
                              "\r\n",
                          (long long)bmp.size(), false, bmp);
    platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
    RVPictureLoader loader;
    const QString url = QString::fromStdString(server.Url("/photo.bmp"));
    const ToldAnswer arrived = ToldUncached(loader, url);
    ASSERT_TRUE(arrived.done);
    EXPECT_EQ(arrived.picture.size(), QSize(6000, 4000));
    EXPECT_FALSE(arrived.tooLarge);

    RVReplyLimits().picture = qint64(bmp.size()) - 1;
    const ToldAnswer refused = ToldUncached(loader, url);
    EXPECT_TRUE(refused.picture.isNull());
    EXPECT_TRUE(refused.tooLarge);
    platform::SetServiceHosts(QStringLiteral("test"), {});
}

// What the image tab and the photo slots are told of a photo the service serves: too
// large only past a bound, whatever Qt makes of its header. A 54 MP arithmetic-coded
// JPEG of a few KB is shown smaller; a 1 KB run-length BMP of 280 MP, whose header Qt
// refuses, is too large; a GIF past what Qt decodes at once, which nothing shows
// smaller, cannot be shown, but is not too large.
TEST(PictureLoader, APhotoIsTooLargeOnlyPastABound)
{
    qtpictures::JpegShape shape;
    shape.width = 9000;
    shape.height = 6000;
    shape.arithmetic = true;
    shape.flat = true;
    const struct {
        const char* name;
        QByteArray bytes;
        QSize shown; // invalid: none
        bool tooLarge;
    } rows[] = {
        {"arithmetic-coded JPEG, 9000 x 6000", qtpictures::LibjpegPicture(shape), {4500, 3000}, false},
        {"run-length BMP, 20000 x 14000", qtpictures::RunLengthBmp(20000, 14000, 8, QByteArray::fromHex("0001")), {},
         true},
        {"GIF, 6000 x 6000", qtpictures::SparseGif(6000, 6000), {}, false},
    };
    RVPictureLoader loader;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LT(row.bytes.size(), 64 * 1024);
        const std::string body = row.bytes.toStdString();
        RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                              (long long)body.size(), false, body);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        const ToldAnswer answer = ToldUncached(loader, QString::fromStdString(server.Url("/photo")));
        ASSERT_TRUE(answer.done);
        EXPECT_EQ(answer.picture.isNull() ? QSize() : answer.picture.size(), row.shown);
        EXPECT_EQ(answer.tooLarge, row.tooLarge);
    }
    platform::SetServiceHosts(QStringLiteral("test"), {});
}

// The image tab's photos, six at once, are decoded within what their decodes reserved
// whatever their files carry: a PNG's texts, compressed or not, before or after its data
// (six 23 KB PNGs took the program from 241 to 1,271 MB), a JPEG's comments (Qt kept
// them as the picture's texts, and the picture cache kept them with it). The heap is
// measured beside what the same six take without them; each is shown.
TEST(PictureLoader, SixPhotosAtOnceHoldNoMoreThanTheirDecodesReserved)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    const QByteArray png = qtpictures::Encoded(qtpictures::Noise(3, 2), "PNG");
    QByteArray notes;
    for (int i = 0; i < 100'000; ++i)
        notes += qtpictures::JpegSegment(0xFE, "Note" + QByteArray::number(i) + ": a few words");
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"zTXt before the data, one keyword", qtpictures::PngWithText(png, "zTXt", 4, true, true, 2'000'000)},
        {"iTXt after the data, a keyword each", qtpictures::PngWithText(png, "iTXt", 4, false, false, 2'000'000)},
        {"tEXt before the data, a keyword each", qtpictures::PngWithText(png, "tEXt", 4, true, false, 1'000'000)},
        // Of a picture large enough for that many after its frame (a segment beside its
        // scans for every 64 samples).
        {"a JPEG of 1800 x 1200, 100,000 comments before its scan",
         qtpictures::JpegWithSegments(qtpictures::Encoded(qtpictures::Noise(1800, 1200), "JPEG"), notes,
                                      qtpictures::JpegPlace::BeforeFirstScan)},
    };
    RVPictureLoader loader;
    // The six loaded at once, none cached before: the most the heap held meanwhile, and
    // the most the decodes reserved.
    const auto sixAtOnce = [&loader](const QByteArray& bytes) {
        const std::string body = bytes.toStdString();
        RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                              (long long)body.size(), false, body);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        QStringList urls;
        for (int i = 0; i < 6; ++i) {
            urls << QString::fromStdString(server.Url("/photo/" + std::to_string(i)));
            platform::PictureCache::Shared().Remove(urls.back());
        }
        auto shown = std::make_shared<int>(0);
        (void)platform::MostDecodeBytesHeld();
        const heapmark::HeapMark mark;
        for (const QString& url : urls)
            loader.load(url, [shown](const QImage& p) { *shown += p.isNull() ? 0 : 1; });
        EXPECT_TRUE(qtwait::WaitFor([&] { return *shown == 6; }, 120000)) << "six photos shown, " << *shown << " were";
        EXPECT_TRUE(platform::PictureCache::Shared().WaitForCopies(std::chrono::milliseconds(qtwait::kHangMs)));
        const std::pair<std::int64_t, std::int64_t> measured{mark.MostAbove(),
                                                             std::int64_t(platform::MostDecodeBytesHeld())};
        for (const QString& url : urls)
            platform::PictureCache::Shared().Remove(url);
        platform::SetServiceHosts(QStringLiteral("test"), {});
        return measured;
    };
    const auto [own, ownReserved] = sixAtOnce(png);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [held, reserved] = sixAtOnce(row.bytes);
        // Beside the decodes: the loader's own work for six photos (a few MB more or less
        // with how the six interleave), and the replies' copies of their bytes. Their
        // texts decoded took 157 MB and more.
        EXPECT_LE(held, reserved + std::max<std::int64_t>(0, own - ownReserved) + 6 * 4 * row.bytes.size() + (16 << 20))
            << "held " << held << " bytes, reserved " << reserved << "; without: held " << own << ", reserved "
            << ownReserved;
    }
#endif
}

// The image tab's picture has the slow line's bound on its whole exchange: the service's
// photo on a line well above the slow line arrives however long it takes, where a fixed
// deadline would cut it; a server that sends a byte now and then ends at the bound. The
// bound's start is shortened here, and the photo takes longer than three starts (a minute
// each).
TEST(PictureLoader, APictureThatTricklesEndsAtItsBoundOneThatFlowsArrivesHoweverLong)
{
    const LimitsKept kept;
    RVWholeExchangeStartMs() = 500;
    const std::string bmp = BlackBmp(400, 400);
    const testing_http::Pace trickle{1, std::chrono::milliseconds(40)}; // hours for the whole photo
    const testing_http::Pace slowLine{16 << 10, std::chrono::milliseconds(100)}; // about 20 times the slow line
    ASSERT_GT((long long)bmp.size() * slowLine.pause.count() / slowLine.piece, 3 * RVWholeExchangeStartMs().load())
        << "the flowing photo takes three starts";
    const struct Row {
        const char* what;
        testing_http::Pace pace;
        bool arrives;
    } rows[] = {{"a photo that trickles", trickle, false}, {"a photo on a slow line", slowLine, true}};
    RVPictureLoader loader;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testing_http::PacedServer server(testing_http::PacedServer::Side::Down, row.pace,
                                         "HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nContent-Length: " +
                                             std::to_string(bmp.size()) + "\r\n",
                                         bmp);
        ASSERT_GT(server.Port(), 0);
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        const QString url = QString::fromStdString(server.Url("/photo.bmp"));
        QElapsedTimer clock;
        clock.start();
        const QImage picture = LoadUncached(loader, url);
        platform::PictureCache::Shared().Remove(url);
        EXPECT_EQ(!picture.isNull(), row.arrives);
        if (row.arrives) {
            EXPECT_EQ(picture.size(), QSize(400, 400));
            EXPECT_GT(clock.elapsed(), 3 * RVWholeExchangeStartMs().load()) << "it ran past three starts";
        } else {
            EXPECT_LT(server.Moved(), (long long)bmp.size());
        }
    }
    platform::SetServiceHosts(QStringLiteral("test"), {});
}

// A photo reaches the screen before its disk copy is written: the copy, a PNG encode of
// seconds for a large photo, comes after, on a worker, 0600 in the cache's own folder.
// The memory copy is there as the screen is told.
TEST(PictureLoader, APhotoIsShownBeforeItsCopyIsWritten)
{
    const QImage photo = qtpictures::Noise(1200, 800);
    const std::string bmp = qtpictures::Encoded(photo, "BMP").toStdString();
    RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nContent-Length: " + std::to_string(bmp.size()) +
                              "\r\n",
                          (long long)bmp.size(), false, bmp);
    platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
    const QString url = QString::fromStdString(server.Url("/photo.bmp"));
    platform::PictureCache& cache = platform::PictureCache::Shared();
    cache.Remove(url);
    const QString folder = cache.Folder();
    ASSERT_FALSE(folder.isEmpty());
    const QString copy = QDir(folder).filePath(
        QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex()) + ".png");
    struct Told {
        bool done = false;
        QImage picture;
        bool copyWritten = true;
    };
    auto told = std::make_shared<Told>();
    RVPictureLoader loader;
    loader.load(url, RVPictureLoader::Told([told, copy, url](const QImage& p, bool) {
        told->done = true;
        told->picture = p;
        told->copyWritten = QFile::exists(copy);
    }));
    ASSERT_TRUE(qtwait::WaitFor([&] { return told->done; })) << "the picture's answer";
    EXPECT_EQ(told->picture.convertToFormat(QImage::Format_RGB32), photo);
    EXPECT_FALSE(told->copyWritten) << "the screen waited for the disk copy";
    EXPECT_TRUE(RVPictureLoader::Cached(url).has_value());

    ASSERT_TRUE(cache.WaitForCopies(std::chrono::milliseconds(qtwait::kHangMs))) << "the picture's disk copy";
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    cache.ClearMemory();
    const std::optional<QImage> fromDisk = RVPictureLoader::Cached(url);
    ASSERT_TRUE(fromDisk.has_value());
    EXPECT_EQ(fromDisk->convertToFormat(QImage::Format_RGB32), photo);
    cache.Remove(url);
    platform::SetServiceHosts(QStringLiteral("test"), {});
}
