// SPDX-License-Identifier: GPL-3.0-or-later
// A picture's decode does work bounded by the picture it shows: a PNG's data that runs on
// past its rows, and a GIF's first frame's codes past the last pixel its screen shows,
// are not decoded. Crafted files made here, each beside a plain twin of its picture: the
// decode gives the twin's picture (or refuses the crafted one) within a bound that only
// guards a hang, and holds no more than it reserved. Only the formats the program reads
// (JPEG, PNG, GIF, BMP) are decoded; the others Qt reads are refused by their content.
#include "app/platform/DecodeBudget.h"
#include "app/platform/PictureBytes.h"
#include "testing/HeapMark.h"
#include "testing/QtPictures.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;
using qtpictures::GifCodes;
using qtpictures::GifOf;
using qtpictures::GreyPng;
using qtpictures::GreyRowBytes;
using qtpictures::ManyZeros;
using qtpictures::PixelCodes;
using qtpictures::RunOnCodes;
using qtpictures::Zeros;

// The decode of bytes for showing, or at their own size: the picture, whether they were
// whole, and its time.
struct Decoded {
    QImage picture;
    bool whole = false;
    Clock::duration took{};
};

Decoded Decode(const QByteArray& bytes, bool full)
{
    Decoded decoded;
    const auto start = Clock::now();
    decoded.picture = full ? platform::FullPicture(bytes) : platform::WholePicture(bytes, false, nullptr, &decoded.whole);
    decoded.took = Clock::now() - start;
    if (full)
        decoded.whole = platform::PictureBytesWhole(bytes);
    return decoded;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Each crafted picture beside its twin, on both roads: the crafted one gives the twin's
// picture, or is refused as not whole; its decode holds no more than it reserved; and it
// ends within a bound of the twin's time (a guard against a hang, not a measure: the
// figures are the benchmark's, bench/picture_check.cpp).
struct Crafted {
    const char* name;
    QByteArray bytes;
    QByteArray twin; // the same picture, plain
    bool refused;    // else shown as the twin
};

void DecodesWithinItsPicture(const Crafted& row)
{
    SCOPED_TRACE(row.name);
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "at its own size: \"EditPic\", \"SelectPic\"" : "shown: the image tab, the captcha, the caches");
        const Decoded twin = Decode(row.twin, full);
        ASSERT_FALSE(twin.picture.isNull());
        (void)platform::MostDecodeBytesHeld();
#ifdef RIVELA_HEAP_HOOKS
        const heapmark::HeapMark mark;
#endif
        const Decoded crafted = Decode(row.bytes, full);
#ifdef RIVELA_HEAP_HOOKS
        const std::int64_t held = mark.MostAbove();
        const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
        EXPECT_LE(held, reserved + (256 << 10)) << "held " << held << " bytes, reserved " << reserved;
#endif
        EXPECT_LT(crafted.took, 20 * twin.took + std::chrono::seconds(2))
            << "waited " << Seconds(crafted.took) << " s for the decode of " << row.bytes.size()
            << " bytes, its twin's took " << Seconds(twin.took) << " s";
        if (row.refused) {
            EXPECT_FALSE(crafted.whole);
            EXPECT_TRUE(crafted.picture.isNull());
        } else {
            EXPECT_TRUE(crafted.whole);
            EXPECT_TRUE(crafted.picture == twin.picture)
                << "decoded " << crafted.picture.width() << " x " << crafted.picture.height();
        }
    }
}

// A PNG's data inflates to its rows, each pass's of an interlaced one, and no further:
// libpng inflated the rest of the stream after the last row whatever its length (a 1 x 1
// picture of 16 MB of a stream of zeros took 18 s). Data to the rows' end passes, a byte
// more is refused, and so is a stream that runs on for gibibytes.
TEST(PictureWork, APngWhoseDataRunsOnPastItsRowsIsRefused)
{
    const struct {
        int width, height;
        bool interlaced;
    } sizes[] = {{1, 1, false}, {1, 1, true}, {3, 5, true}, {9, 9, true}, {17, 3, true}, {40, 30, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                     (size.interlaced ? ", interlaced" : ""));
        const qint64 rows = GreyRowBytes(size.width, size.height, size.interlaced);
        const QByteArray exact = GreyPng(size.width, size.height, size.interlaced, Zeros(rows));
        ASSERT_FALSE(QImage::fromData(exact).isNull());
        EXPECT_TRUE(platform::PictureBytesWhole(exact));
        EXPECT_EQ(platform::WholePicture(exact).size(), QSize(size.width, size.height));
        EXPECT_FALSE(platform::PictureBytesWhole(GreyPng(size.width, size.height, size.interlaced, Zeros(rows + 1))))
            << "a byte past its rows";
    }
    const QByteArray twin = GreyPng(1, 1, false, Zeros(2));
    DecodesWithinItsPicture({"1 x 1, its data 4 GiB of zeros in 4 MB", GreyPng(1, 1, false, ManyZeros(4096)), twin, true});
    DecodesWithinItsPicture(
        {"1 x 1 interlaced, its data 4 GiB of zeros", GreyPng(1, 1, true, ManyZeros(4096)), twin, true});
}

// A GIF's first frame is decoded up to the last pixel its screen shows: Qt's reader went
// on through the codes after the frame was full, a pixel at a time (a 1 x 1 GIF of 8 MB:
// 85 s), and through a frame's pixels past the screen (a 65535 x 65535 frame on a 1 x 1
// screen, 1.6 MB: 15.6 s). A frame far wider than its screen, whose rows Qt goes through
// whole for the column shown, is not shown. Frames within their screen, larger than it,
// clipped by it and interlaced give the picture Qt gives of the bytes as they are.
TEST(PictureWork, AGifsFrameIsDecodedUpToTheLastPixelItsScreenShows)
{
    const auto pattern = [](int width) {
        return [width](qint64 i) { return int((i % width) * 7 / 3 + i / width) % 2; };
    };
    const struct {
        const char* name;
        int screenWidth, screenHeight, left, top, width, height;
        bool interlaced;
    } frames[] = {
        {"within its screen", 40, 30, 0, 0, 40, 30, false},
        {"within its screen, interlaced", 40, 30, 0, 0, 40, 30, true},
        {"placed inside its screen", 40, 30, 5, 7, 20, 11, false},
        {"larger than its screen", 30, 20, 0, 0, 50, 45, false},
        {"larger than its screen, interlaced", 30, 21, 0, 0, 50, 45, true},
        {"clipped at the screen's corner", 40, 30, 25, 20, 30, 30, false},
        {"clipped at the screen's corner, interlaced", 40, 30, 25, 13, 30, 30, true},
        {"past the screen's right edge", 40, 30, 45, 0, 10, 10, false},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        GifCodes codes = PixelCodes(pattern(f.width), qint64(f.width) * f.height);
        const QByteArray gif = GifOf(f.screenWidth, f.screenHeight, f.left, f.top, f.width, f.height, f.interlaced, codes);
        const QImage qt = QImage::fromData(gif);
        ASSERT_FALSE(qt.isNull());
        EXPECT_TRUE(platform::WholePicture(gif) == qt);
        EXPECT_TRUE(platform::FullPicture(gif) == qt);
    }
    qint64 pixels = 0;
    GifCodes one = PixelCodes([](qint64) { return 0; }, 1);
    const QByteArray twin = GifOf(1, 1, 0, 0, 1, 1, false, one);
    GifCodes runOn = RunOnCodes(700'000, &pixels);
    ASSERT_GT(pixels, qint64(1) << 31);
    DecodesWithinItsPicture({"1 x 1, its codes standing for 2^31 pixels more in 1 MB",
                             GifOf(1, 1, 0, 0, 1, 1, false, runOn), twin, false});
    GifCodes frame = RunOnCodes(65535ll * 65535 / 4091 + 1, &pixels);
    ASSERT_GE(pixels, 65535ll * 65535);
    DecodesWithinItsPicture({"a 65535 x 65535 frame on a 1 x 1 screen",
                             GifOf(1, 1, 0, 0, 65535, 65535, false, frame), twin, false});
    // One column of 4096 rows shown, 2^28 pixels gone through.
    GifCodes wide = RunOnCodes(65536);
    const QByteArray wideFrame = GifOf(1, 4096, 0, 0, 65535, 4096, false, wide);
    EXPECT_TRUE(platform::PictureBytesWhole(wideFrame));
    EXPECT_TRUE(platform::WholePicture(wideFrame).isNull()) << "a frame 65535 wide on a screen of one column";
    EXPECT_TRUE(platform::FullPicture(wideFrame).isNull());
}

// Bytes of a format the program does not read are not shown, on every road, whatever the
// file's name: Qt read them by their content (XPM, XBM, PBM, PGM, PPM, ICO, CUR; SVG too
// where its plugin is on the machine). An XPM's colour table went unreserved (200,000
// colours in 4 MB took 10 MB against 48 bytes reserved), an icon's PNG was decoded at its
// own size whatever its directory said. The check does not judge them: they are whole,
// do not decode, hold nothing, and are not too large.
TEST(PictureFormats, OnlyJpegPngGifAndBmpAreDecoded)
{
    const QByteArray png = qtpictures::Encoded(qtpictures::Noise(300, 200), "PNG");
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"XPM", "/* XPM */\nstatic char *a[] = {\n\"2 1 2 1\",\n\". c #ff0000\",\n\"# c #0000ff\",\n\".#\"};\n"},
        {"XPM of 200,000 colours", qtpictures::ManyColourXpm(200'000)},
        {"XBM", "#define a_width 8\n#define a_height 2\nstatic char a_bits[] = { 0x01, 0x80 };\n"},
        {"PBM", "P1\n2 2\n0 1\n1 0\n"},
        {"PGM", QByteArray("P5\n2 1\n255\n\x10\x80", 13)},
        {"PPM", QByteArray("P6\n1 1\n255\n\xff\x00\x00", 14)},
        {"ICO of a PNG", qtpictures::Icon(1, 0, 0, png)},
        {"CUR of a PNG", qtpictures::Icon(2, 16, 16, png)},
        {"ICO of a bitmap", qtpictures::Icon(1, 48, 32, qtpictures::IconBitmap(48, 32))},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\">"
                "<rect width=\"4000\" height=\"4000\" fill=\"red\"/></svg>"},
    };
    QTemporaryDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string_view(row.name) != "SVG" || QImageReader::supportedImageFormats().contains("svg")) {
            ASSERT_FALSE(QImage::fromData(row.bytes).isNull()) << "Qt reads it by its content";
        }
        // A case photo, a picked or edited file, named as a JPEG.
        QFile file(dir.filePath("photo.jpg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(row.bytes), row.bytes.size());
        file.close();
        EXPECT_TRUE(platform::PictureBytesWhole(row.bytes));
        (void)platform::MostDecodeBytesHeld();
#ifdef RIVELA_HEAP_HOOKS
        const heapmark::HeapMark mark;
#endif
        QSize own;
        bool whole = false, tooLarge = true;
        EXPECT_TRUE(platform::WholePicture(row.bytes, true, &own, &whole, &tooLarge).isNull());
        EXPECT_TRUE(whole);
        EXPECT_FALSE(own.isValid()) << "not shown for its size: it does not decode";
        EXPECT_FALSE(tooLarge);
        tooLarge = true;
        EXPECT_TRUE(platform::FullPicture(row.bytes, true, &tooLarge).isNull());
        EXPECT_FALSE(tooLarge);
        tooLarge = true;
        EXPECT_TRUE(platform::ReadWholePicture(file.fileName(), true, &own, &tooLarge).isNull());
        EXPECT_FALSE(tooLarge);
        EXPECT_TRUE(platform::ReadFullPicture(file.fileName(), true).isNull());
#ifdef RIVELA_HEAP_HOOKS
        const std::int64_t held = mark.MostAbove();
        const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
        EXPECT_LE(held, reserved + 2 * row.bytes.size() + (256 << 10))
            << "held " << held << " bytes, reserved " << reserved << ", beside the file's bytes read";
#endif
    }
}

} // namespace
