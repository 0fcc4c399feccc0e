// SPDX-License-Identifier: GPL-3.0-or-later
// A picture's decode does work bounded by the picture it shows: a PNG's data that runs on
// past its rows, and a GIF's first frame's codes past the last pixel its screen shows,
// are not decoded, and data that draws nothing (a PNG's empty blocks and chunks, a GIF's
// clear codes and the extensions before its frame, what a JPEG carries beside its scans)
// counts against that bound as data that does. Crafted files made here, each
// beside a plain twin of its picture, through the program's four public decode entries:
// the decode gives the twin's picture (or refuses the crafted one) within a bound on the
// work it did, and holds no more than it reserved. Every encoder's pictures stay
// within the bounds. Only the formats the program reads (JPEG, PNG, GIF, BMP) are
// decoded; the others Qt reads are refused by their content.
#include "app/platform/DecodeBudget.h"
#include "app/platform/PictureBytes.h"
#include "testing/HeapMark.h"
#include "testing/QtGifNoise.h"
#include "testing/QtJpeg.h"
#include "testing/QtPictures.h"

#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <csetjmp>

#include <png.h>
#include <zlib.h>

namespace {

using qtpictures::GifCodes;
using qtpictures::GifOf;
using qtpictures::GreyPng;
using qtpictures::GreyRowBytes;
using qtpictures::ManyZeros;
using qtpictures::PixelCodes;
using qtpictures::RunOnCodes;
using qtpictures::Zeros;

// The program's four public decode entries: bytes or a local file, for showing or at
// their own size.
struct Entry {
    const char* name;
    bool file, full;
};

constexpr Entry kEntries[] = {
    {"bytes shown: the image tab, the captcha, the web image cache, \"GetSmallPic\"", false, false},
    {"bytes at their own size", false, true},
    {"a file shown: a photo slot, the web image cache, a page's picture", true, false},
    {"a file at its own size: the editor, \"EditPic\", \"SelectPic\"", true, true},
};

// The CPU time of the calling thread, on which a decode runs: what other work on a busy
// machine takes is not counted.
std::chrono::nanoseconds ThreadCpuTime()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The decode of a picture by an entry: the picture, whether its bytes were whole, the
// work it did (the bytes Qt's readers read, the sub-blocks of a GIF walked) and its CPU
// time.
struct Decoded {
    QImage picture;
    bool whole = false;
    std::uint64_t bytesToQt = 0, gifSubBlocks = 0;
    std::chrono::nanoseconds cpu{};
};

// The CPU time of a file's read alone (hundreds of MB take seconds under the sanitizers).
std::chrono::nanoseconds ReadTime(const QString& path)
{
    const std::chrono::nanoseconds start = ThreadCpuTime();
    (void)platform::PictureFileBytes(path).size();
    return ThreadCpuTime() - start;
}

Decoded Decode(const QByteArray& bytes, const QString& path, const Entry& entry)
{
    Decoded decoded;
    const platform::PictureWorkCounts before = platform::PictureWorkForTests();
    const std::chrono::nanoseconds start = ThreadCpuTime();
    if (entry.file)
        decoded.picture = entry.full ? platform::ReadFullPicture(path) : platform::ReadWholePicture(path);
    else
        decoded.picture =
            entry.full ? platform::FullPicture(bytes) : platform::WholePicture(bytes, false, nullptr, &decoded.whole);
    decoded.cpu = ThreadCpuTime() - start;
    const platform::PictureWorkCounts after = platform::PictureWorkForTests();
    decoded.bytesToQt = after.bytesToQt - before.bytesToQt;
    decoded.gifSubBlocks = after.gifSubBlocks - before.gifSubBlocks;
    if (entry.file || entry.full)
        decoded.whole = platform::PictureBytesWhole(bytes);
    return decoded;
}

QString Written(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

double Seconds(std::chrono::nanoseconds d)
{
    return std::chrono::duration<double>(d).count();
}

// Each crafted picture beside its twin, through every entry: the crafted one gives the
// twin's picture, or is refused as not whole; its decode holds no more than it reserved
// (and the file's bytes, where a file is read); and its work stays within a bound of its
// picture's. What the picture code walks of a GIF and hands Qt's GIF reader, which goes
// through it a code at a time, is counted: no more than 8 Mi sub-blocks walked however
// long the bytes (those a bound lets through, walked a dozen times in a decode), and Qt
// reads no more than twice the twin's bytes and 256 KiB besides (a cut frame's codes).
// What Qt, libpng and libjpeg do with what they are handed is bounded by the thread's
// CPU time, within 20 times the twin's and 2 s besides, beside twice the file's read (a
// guard against a hang, not a measure: the figures are the benchmark's,
// bench/picture_check.cpp).
struct Crafted {
    const char* name;
    QByteArray bytes;
    QByteArray twin; // the same picture, plain
    bool refused;    // else shown as the twin
};

void DecodesWithinItsPicture(const Crafted& row)
{
    SCOPED_TRACE(row.name);
    const QTemporaryDir dir;
    const QString crafted = Written(dir, "crafted", row.bytes), twin = Written(dir, "twin", row.twin);
    ASSERT_FALSE(crafted.isEmpty() || twin.isEmpty());
    for (const Entry& entry : kEntries) {
        SCOPED_TRACE(entry.name);
        const Decoded plain = Decode(row.twin, twin, entry);
        ASSERT_FALSE(plain.picture.isNull());
        (void)platform::MostDecodeBytesHeld();
#ifdef RIVELA_HEAP_HOOKS
        const heapmark::HeapMark mark;
#endif
        const Decoded decoded = Decode(row.bytes, crafted, entry);
#ifdef RIVELA_HEAP_HOOKS
        const std::int64_t held = mark.MostAbove();
        const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
        const std::int64_t read = entry.file ? 2 * row.bytes.size() : 0; // the file read, as it grows
        EXPECT_LE(held, reserved + read + (256 << 10)) << "held " << held << " bytes, reserved " << reserved;
#endif
        if (row.bytes.startsWith("GIF")) {
            EXPECT_LE(decoded.bytesToQt, 2 * plain.bytesToQt + (256 << 10))
                << "Qt read " << decoded.bytesToQt << " bytes of " << row.bytes.size() << ", of its twin "
                << plain.bytesToQt;
            EXPECT_LE(decoded.gifSubBlocks, 2 * plain.gifSubBlocks + (8 << 20))
                << "walked " << decoded.gifSubBlocks << " sub-blocks of " << row.bytes.size() << " bytes";
        }
        const auto bound = 20 * plain.cpu + std::chrono::seconds(2);
        if (decoded.cpu >= bound) { // the file's read measured only then: it costs as much again
            const std::chrono::nanoseconds read = entry.file ? ReadTime(crafted) : std::chrono::nanoseconds(0);
            EXPECT_LT(decoded.cpu, bound + 2 * read)
                << "the decode of " << row.bytes.size() << " bytes took " << Seconds(decoded.cpu) << " s of CPU ("
                << Seconds(read) << " s its file's read alone), its twin's " << Seconds(plain.cpu) << " s";
        }
        if (row.refused) {
            EXPECT_FALSE(decoded.whole);
            EXPECT_TRUE(decoded.picture.isNull());
        } else {
            EXPECT_TRUE(decoded.whole);
            EXPECT_TRUE(decoded.picture == plain.picture)
                << "decoded " << decoded.picture.width() << " x " << decoded.picture.height();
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
    // Its megabyte well within what its rows may take: refused by its inflated bytes alone.
    DecodesWithinItsPicture({"4000 x 3000, its data 1 GiB of zeros", GreyPng(4000, 3000, false, ManyZeros(1024)),
                             GreyPng(4000, 3000, false, Zeros(GreyRowBytes(4000, 3000, false))), true});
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

// A PNG's shape: its size, colour type and depth, interlaced or not.
struct PngShape {
    const char* name;
    int width, height, colour, depth;
    bool interlaced = false;
};

// Bytes that pack no smaller (a photo's noise at its worst), made the same each time.
QByteArray NoiseBytes(qsizetype n, unsigned seed)
{
    QByteArray bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 23);
    }
    return bytes;
}

int Channels(int colour)
{
    return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
}

qsizetype RowBytes(const PngShape& shape)
{
    return (qsizetype(shape.width) * Channels(shape.colour) * shape.depth + 7) / 8;
}

// The rows of a picture of noise of the shape, each behind its filter byte (none), as
// deflate is given them; not interlaced.
QByteArray NoiseRows(const PngShape& shape)
{
    QByteArray rows;
    for (int y = 0; y < shape.height; ++y)
        rows += char(0) + NoiseBytes(RowBytes(shape), unsigned(y));
    return rows;
}

QByteArray PngOfStream(const PngShape& shape, const QByteArray& stream)
{
    QByteArray header = qtpictures::BigEndian(quint32(shape.width)) + qtpictures::BigEndian(quint32(shape.height));
    header += char(shape.depth);
    header += char(shape.colour);
    header += QByteArray(2, '\0');
    header += char(shape.interlaced ? 1 : 0);
    QByteArray palette;
    for (int i = 0; shape.colour == 3 && i < 1 << shape.depth; ++i)
        palette += QByteArray::fromHex("2030") + char(i);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + qtpictures::PngChunk("IHDR", header) +
           (palette.isEmpty() ? QByteArray() : qtpictures::PngChunk("PLTE", palette)) +
           qtpictures::PngChunk("IDAT", stream) + qtpictures::PngChunk("IEND", {});
}

// A picture of noise of the shape as libpng writes it at the zlib level, its data
// flushed into a chunk of its own after every row (a streaming writer's) or not.
QByteArray LibpngNoise(const PngShape& shape, int level, bool flushEachRow)
{
    QByteArray bytes;
    std::vector<QByteArray> rows;
    for (int y = 0; y < shape.height; ++y)
        rows.push_back(NoiseBytes(RowBytes(shape), unsigned(y)));
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {png_byte(0x20), png_byte(0x30), png_byte(i)};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(n));
        },
        [](png_structp) {});
    png_set_compression_level(png, level);
    if (flushEachRow)
        png_set_flush(png, 1);
    png_set_IHDR(png, info, png_uint_32(shape.width), png_uint_32(shape.height), shape.depth, shape.colour,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (shape.colour == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 1 << shape.depth);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (const QByteArray& row : rows)
            png_write_row(png, reinterpret_cast<png_const_bytep>(row.constData()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A zlib stream of the bytes in one block of fixed codes, every byte a literal, as a
// writer of fixed codes alone writes them (stb_image_write's): bytes past 143 take 9 bits.
QByteArray FixedCodes(const QByteArray& bytes)
{
    QByteArray stream = QByteArray::fromHex("7801");
    quint64 bits = 0;
    int count = 0;
    const auto put = [&](quint32 code, int length, bool reversed) {
        quint32 value = code;
        if (reversed) { // a Huffman code goes out from its first bit
            value = 0;
            for (int i = 0; i < length; ++i)
                value |= ((code >> i) & 1u) << (length - 1 - i);
        }
        bits |= quint64(value) << count;
        count += length;
        for (; count >= 8; count -= 8, bits >>= 8)
            stream += char(bits & 0xFF);
    };
    put(3, 3, false); // the last block, fixed codes
    for (const char c : bytes) {
        const auto b = quint32(uchar(c));
        if (b < 144)
            put(0x30 + b, 8, true);
        else
            put(0x190 + b - 144, 9, true);
    }
    put(0, 7, true); // the block's end
    if (count > 0)
        put(0, 8 - count, false);
    const uLong check =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return stream + qtpictures::BigEndian(quint32(check));
}

// Every encoder's PNG is whole and shown as Qt shows it, however its data is packed: at
// zlib's level 0 (stored blocks, deflate's largest), flushed row by row into chunks of
// their own, in fixed codes alone (9 bits for a byte past 143), in any shape.
TEST(PictureWork, EveryEncodersPngIsWithinItsDataBound)
{
    const PngShape shapes[] = {
        {"1 x 1 grey", 1, 1, 0, 8},
        {"1 x 1 RGBA of 16 bits", 1, 1, 6, 16},
        {"1 x 1 interlaced", 1, 1, 0, 8, true},
        {"1 x 3000 palette of 1 bit", 1, 3000, 3, 1},
        {"1 x 3000 RGBA of 16 bits, interlaced", 1, 3000, 6, 16, true},
        {"3000 x 1 RGB", 3000, 1, 2, 8},
        {"37 x 23 grey of 2 bits, interlaced", 37, 23, 0, 2, true},
        {"300 x 200 RGB", 300, 200, 2, 8},
        {"300 x 200 grey and alpha of 16 bits, interlaced", 300, 200, 4, 16, true},
        {"1000 x 300 RGBA", 1000, 300, 6, 8},
    };
    for (const PngShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<std::pair<const char*, QByteArray>> encoded = {
            {"libpng, stored (level 0)", LibpngNoise(shape, 0, false)},
            {"libpng, stored, each row flushed into a chunk of its own", LibpngNoise(shape, 0, true)},
            {"libpng, its usual level", LibpngNoise(shape, 6, false)},
            {"libpng, its usual level, each row flushed", LibpngNoise(shape, 6, true)},
        };
        if (!shape.interlaced) {
            const QByteArray rows = NoiseRows(shape);
            QByteArray stored(qsizetype(compressBound(uLong(rows.size()))), '\0');
            uLongf size = uLongf(stored.size());
            compress2(reinterpret_cast<Bytef*>(stored.data()), &size, reinterpret_cast<const Bytef*>(rows.constData()),
                      uLong(rows.size()), 0);
            stored.resize(qsizetype(size));
            encoded.push_back({"zlib, stored, in one chunk", PngOfStream(shape, stored)});
            encoded.push_back({"fixed codes alone", PngOfStream(shape, FixedCodes(rows))});
            QByteArray bright = rows; // every sample past 143: 9 bits each
            for (qsizetype i = 0; i < bright.size(); ++i)
                if (i % (1 + RowBytes(shape)) != 0)
                    bright[i] = char(bright[i] | 0x90);
            encoded.push_back({"fixed codes alone, every sample 9 bits", PngOfStream(shape, FixedCodes(bright))});
        }
        for (const auto& [name, bytes] : encoded) {
            SCOPED_TRACE(name);
            const QImage qt = QImage::fromData(bytes);
            ASSERT_FALSE(qt.isNull());
            EXPECT_TRUE(platform::PictureBytesWhole(bytes));
            EXPECT_TRUE(platform::WholePicture(bytes) == qt);
        }
    }
}

// A zlib stream of the bytes as zlib writes it at its least memory, in codes alone: a
// block of codes of its own every 127 bytes, the most blocks zlib writes.
QByteArray LeastMemory(const QByteArray& bytes)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 1, Z_HUFFMAN_ONLY);
    QByteArray stream(qsizetype(deflateBound(&z, uLong(bytes.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(stream.data());
    z.avail_out = uInt(stream.size());
    deflate(&z, Z_FINISH);
    stream.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return stream;
}

// A PNG's data chunks are bounded by its rows before any of them is inflated: what
// takes more than any encoder writes for the rows draws nothing (empty blocks, which
// inflate to nothing and which the check of inflated bytes never counted, or empty
// chunks), and libpng walked it all (a 1 x 1 picture of 250 MB of empty blocks took 48 s).
// Deflate's largest, stored blocks, still shows. Within that bound the data's blocks are
// bounded by what an encoder writes for the rows made so far (one at each flush, a row at
// most, one each time its buffer of symbols fills) as they are inflated: a block of codes
// of its own costs about a hundred times a stored byte to inflate, and a 1 x 1,000,000
// strip padded with empty ones to its bound took 7.9 to 12.7 s, its twin 0.13 to 0.5 s.
TEST(PictureWork, APngsDataIsBoundedByItsRowsBeforeItIsInflated)
{
    constexpr qint64 k16MB = 16'000'000;
    const QByteArray pixel(2, '\0'); // a 1 x 1 grey picture's row: its filter byte and its pixel
    const QByteArray twin = GreyPng(1, 1, false, Zeros(2)), interlaced = GreyPng(1, 1, true, Zeros(2));
    const QByteArray rows(30 * 41, '\0');
    const PngShape noise{"300 x 200 RGB", 300, 200, 2, 8}, tall{"1 x 3000 grey", 1, 3000, 0, 8},
        interlacedNoise{"300 x 200 RGB, interlaced", 300, 200, 2, 8, true};
    // A strip of a million rows of a pixel: its data bound (the rows, a quarter more, 24
    // bytes a row and 1 KiB) is 26.5 MB, 24 MB of which empty blocks fill.
    const QByteArray stripRows(2'000'000, '\0'), stripTwin = GreyPng(1, 1'000'000, false, Zeros(stripRows.size()));
    const auto strip = [&stripRows](bool after) {
        const qint64 bound = 2'000'000 + 500'000 + 24 * 1'000'000 + 1024 - 12;
        const qint64 blocks = (bound - qtpictures::CodedPaddedStream(stripRows, 0, after).size()) / 46 * 4;
        return GreyPng(1, 1'000'000, false, qtpictures::CodedPaddedStream(stripRows, blocks, after));
    };
    const Crafted crafted[] = {
        {"1 x 1, 16 MB of empty stored blocks before its row",
         GreyPng(1, 1, false, qtpictures::PaddedStream(pixel, k16MB / 5, false, false)), twin, true},
        {"1 x 1, 16 MB of empty blocks of fixed codes after its row",
         GreyPng(1, 1, false, qtpictures::PaddedStream(pixel, k16MB * 8 / 10, true, true)), twin, true},
        {"1 x 1 interlaced, 16 MB of empty blocks of fixed codes before its row",
         GreyPng(1, 1, true, qtpictures::PaddedStream(pixel, k16MB * 8 / 10, true, false)), interlaced, true},
        {"1 x 1, 16 MB of empty data chunks after its data", qtpictures::WithEmptyDataChunks(twin, k16MB / 12), twin,
         true},
        {"40 x 30, 1.2 KB of rows beside 5 KB of empty blocks",
         GreyPng(40, 30, false, qtpictures::PaddedStream(rows, 1000, false, false)),
         GreyPng(40, 30, false, Zeros(rows.size())), true},
        {"noise by libpng, stored", LibpngNoise(noise, 0, false), LibpngNoise(noise, 6, false), false},
        {"noise by libpng, stored, interlaced", LibpngNoise(interlacedNoise, 0, false),
         LibpngNoise(interlacedNoise, 6, false), false},
        {"1 x 3000 by libpng, stored, each row in a chunk of its own", LibpngNoise(tall, 0, true),
         LibpngNoise(tall, 6, false), false},
        {"noise in fixed codes alone", PngOfStream(noise, FixedCodes(NoiseRows(noise))), LibpngNoise(noise, 6, false),
         false},
        {"1 x 1,000,000, padded to its bound with empty blocks of codes of their own", strip(false), stripTwin, true},
        {"1 x 1,000,000, its rows, then empty blocks of codes of their own", strip(true), stripTwin, true},
        {"noise by zlib at its least memory, a block every 127 bytes", PngOfStream(noise, LeastMemory(NoiseRows(noise))),
         LibpngNoise(noise, 6, false), false},
    };
    for (const Crafted& row : crafted)
        ASSERT_NO_FATAL_FAILURE(DecodesWithinItsPicture(row));
}

// A PNG's colour profile is bounded before it is inflated, as its data is: a profile
// kept inflates to 64 KiB at most, and a chunk longer than any encoder writes for that,
// or of more blocks, is left out uninflated (empty blocks inflate to nothing: a 1 x 1
// picture with 16 MB of them before its profile took 2.7 to 15.4 s, the profile inflated
// three times). A second profile, which libpng inflated whatever its length, is left out:
// the first gives the colours, and is reserved as when it is alone (a second left it
// unreserved: 60,592 bytes, which the decode holds eight times).
TEST(PictureWork, APngsColourProfileIsBoundedBeforeItIsInflated)
{
    constexpr qint64 k16MB = 16'000'000;
    const QByteArray plain = PngOfStream({"1 x 1 RGB", 1, 1, 2, 8}, Zeros(4)),
                     icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const auto profile = [](const QByteArray& stream) {
        return qtpictures::PngChunk("iCCP", QByteArray("P3", 3) + '\0' + stream);
    };
    const auto with = [&plain](const QByteArray& chunks) { return plain.left(33) + chunks + plain.mid(33); };
    const QByteArray kept = profile(qtpictures::CodedPaddedStream(icc, 0, false));
    const QByteArray padded = with(profile(qtpictures::CodedPaddedStream(icc, k16MB / 46 * 4, false)));
    const QByteArray paddedSecond = with(kept + profile(qtpictures::CodedPaddedStream(icc, 40'000'000 / 46 * 4, false)));
    const QByteArray within = with(profile(qtpictures::CodedPaddedStream(icc, 4000, false)));
    // A profile whose chunk runs on past its stream, a byte past what an encoder writes
    // for 64 KiB (libpng passes over what follows the stream).
    const QByteArray stream = qtpictures::CodedPaddedStream(icc, 0, false);
    const auto runsOn = [&](qsizetype packed) { return with(profile(stream + QByteArray(packed - stream.size(), '\0'))); };
    const QByteArray large = profile(qtpictures::CodedPaddedStream(qtpictures::PaddedProfile(60'592), 0, false));
    const Crafted crafted[] = {
        {"1 x 1, its profile after 16 MB of empty blocks of codes of their own", padded, plain, false},
        {"1 x 1, its profile after 46 KB of empty blocks", within, plain, false},
        {"1 x 1, a profile, then a second after 40 MB of empty blocks", paddedSecond, with(kept), false},
    };
    for (const Crafted& row : crafted)
        ASSERT_NO_FATAL_FAILURE(DecodesWithinItsPicture(row));
    // Left out, a padded profile gives no colour space (a profile after 46 KB of empty
    // blocks is within the bound on its chunk, not on its blocks); a profile kept gives
    // the one Qt makes of it, and so does the first of two, reserved eight times over
    // (the decoder's copy, Qt's, the colour space's and its curves).
    const QColorSpace p3 = QImage::fromData(with(kept)).colorSpace();
    ASSERT_TRUE(p3.isValid());
    const struct {
        const char* name;
        QByteArray bytes;
        bool leftOut;
        qint64 profileBytes; // of the profile kept
    } colours[] = {
        {"a profile", with(kept), false, icc.size()},
        {"a profile padded", padded, true, 0},
        {"a profile after 46 KB of empty blocks", within, true, 0},
        {"a profile, its chunk past the bound on its bytes", runsOn((64 + 16 + 1) * 1024 + 1), true, 0},
        {"a profile, its chunk at that bound", runsOn((64 + 16 + 1) * 1024), false, icc.size()},
        {"a profile, then a second padded", paddedSecond, false, icc.size()},
        {"a profile of 60,592 bytes", with(large), false, 60'592},
        {"a profile of 60,592 bytes, then a second", with(large + kept), false, 60'592},
    };
    for (const auto& row : colours) {
        SCOPED_TRACE(row.name);
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size" : "shown");
            (void)platform::MostDecodeBytesHeld();
            const QImage picture = full ? platform::FullPicture(row.bytes) : platform::WholePicture(row.bytes);
            const std::uint64_t reserved = platform::MostDecodeBytesHeld();
            EXPECT_EQ(picture.colorSpace(), row.leftOut ? QColorSpace() : p3);
            EXPECT_GE(reserved, std::uint64_t(8 * row.profileBytes));
        }
    }
}

// A GIF's clear codes count against its pixels: clear codes give no pixel, so a frame
// padded with them never reached its last pixel, and Qt and the walk went through every
// one (a 1 x 1 GIF of 200 MB of them took 8.8 s). Its data is cut at the clear code past
// three codes a pixel given and 4,096 besides, as codes past the last pixel are: what the
// codes gave before it is shown, as Qt shows those codes alone. A clear code before every
// pixel (an encoder's that writes its pixels unpacked) is the most an encoder writes.
TEST(PictureWork, AGifsClearCodesCountAgainstItsPixels)
{
    constexpr qint64 k16MB = 16'000'000;
    const auto gif = [](int width, int height, GifCodes codes, int codeSize = 2) {
        return GifOf(width, height, 0, 0, width, height, false, codes, codeSize);
    };
    // Code size 2: the clear code 4, the end 5, 3 bits each to begin with; code size 0:
    // the clear code 1, of 1 bit, the end out of reach until the table grows.
    GifCodes none, padded, tiny, tinyPadded;
    none.Put(4, 3);
    none.Put(5, 3);
    padded.PutMany(4, 3, k16MB * 8 / 3);
    padded.Put(1, 3); // white
    padded.Put(5, 3);
    tiny.Put(1, 1);
    tinyPadded.PutMany(1, 1, 2 * k16MB * 8);
    tinyPadded.Put(0, 1);
    // 40 x 30: its first row, then clear codes, then the rest.
    const auto pattern = [](qint64 i) { return int((i % 40) * 7 / 3 + i / 40) % 2; };
    GifCodes firstRow = PixelCodes(pattern, 40), firstRowPadded;
    for (qint64 i = 0; i < 40 * 30; ++i) {
        if (i == 40)
            firstRowPadded.PutMany(4, 3, k16MB * 8 / 3);
        else if (i % 2 == 0)
            firstRowPadded.Put(4, 3);
        firstRowPadded.Put(unsigned(pattern(i)), 3);
    }
    firstRowPadded.Put(5, 3);
    const auto square = [](qint64 i) { return int((i % 100) * 5 / 3 + i / 100) % 2; };
    const Crafted crafted[] = {
        {"1 x 1, its pixel after 16 MB of clear codes", gif(1, 1, padded), gif(1, 1, none), false},
        {"1 x 1 of code size 0, its pixel after 32 MB of clear codes of a bit each", gif(1, 1, tinyPadded, 0),
         gif(1, 1, tiny, 0), false},
        {"40 x 30, 16 MB of clear codes after its first row", gif(40, 30, firstRowPadded), gif(40, 30, firstRow),
         false},
        {"100 x 100, a clear code before every pixel", gif(100, 100, PixelCodes(square, 100 * 100, 1)),
         gif(100, 100, PixelCodes(square, 100 * 100)), false},
    };
    for (const Crafted& row : crafted)
        ASSERT_NO_FATAL_FAILURE(DecodesWithinItsPicture(row));
}

// A GIF with blocks put before its frame (past its screen and colour table).
QByteArray GifWithPrelude(QByteArray gif, const QByteArray& prelude)
{
    const qsizetype blocks = 13 + ((uchar(gif[10]) & 0x80) ? 3 << ((uchar(gif[10]) & 7) + 1) : 0);
    return gif.left(blocks) + prelude + gif.mid(blocks);
}

// An extension of the label whose data is cut into sub-blocks of the size, then its end.
QByteArray GifExtension(unsigned char label, const QByteArray& data, int part = 255)
{
    QByteArray extension = QByteArray("\x21", 1) + char(label);
    extension.reserve(3 + data.size() + data.size() / part + 1);
    for (qsizetype at = 0; at < data.size(); at += part) {
        const qsizetype n = std::min<qsizetype>(part, data.size() - at);
        extension.append(char(n)).append(data.constData() + at, n);
    }
    return extension + '\0';
}

// XMP as exiftool writes it into a GIF: an application extension "XMP DataXMP" holding
// the packet's text as it is (its bytes read as sub-blocks' lengths), then a trailer of
// 258 bytes that leads any such reading to the extension's terminator.
QByteArray GifXmp(const QByteArray& packet)
{
    QByteArray trailer(1, '\x01');
    for (int i = 255; i >= 0; --i)
        trailer += char(i);
    return QByteArray::fromHex("21ff0b") + "XMP DataXMP" + packet + trailer + '\0';
}

// An XMP packet of about the bytes: a document's ancestors, as Photoshop lists them, a
// document id a line (100,000 of them are 6.6 MB).
QByteArray AncestorsXmp(qsizetype bytes)
{
    QByteArray packet = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                        " <rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>\n"
                        "  <photoshop:DocumentAncestors>\n   <rdf:Bag>\n";
    packet.reserve(bytes + 256);
    for (quint32 id = 0; packet.size() < bytes; ++id)
        packet += "    <rdf:li>xmp.did:" + QByteArray::number(id, 16).rightJustified(8, '0') +
                  "-1c2d-4e5f-8a9b-" + QByteArray::number(id * 2654435761u, 16).rightJustified(12, '0') +
                  "</rdf:li>\n";
    return packet + "   </rdf:Bag>\n  </photoshop:DocumentAncestors>\n </rdf:Description>\n</rdf:RDF>\n"
                    "</x:xmpmeta>\n<?xpacket end='w'?>";
}

// The frame of a GIF of GifOf's, with a graphic control before it as encoders write one
// for each frame of an animation: what a GIF is given after its frame to be animated.
QByteArray AnimationFrame(const QByteArray& gif)
{
    return QByteArray::fromHex("21f904000a000000") + gif.mid(13 + 6, gif.size() - 13 - 6 - 1);
}

// What comes before a GIF's first frame draws nothing but for its last graphic control
// extension, and Qt and the walk went through all of it sub-block by sub-block (a 1 x 1
// GIF of 100 MB of graphic controls took 1.5 s, one comment of 200 MB in sub-blocks of a
// byte 3 to 5 s). Its sub-blocks count against the picture: 65,536 and one for every 64
// pixels of its screen; past that it is refused. XMP, whose text reads as sub-blocks of
// some 70 bytes, counts by its bytes as sub-blocks of 256 would (16 MB within the bound,
// 6 MB of it was refused), or by its sub-blocks where those are shorter than text makes
// them. Within the bound, Qt is handed only the screen, the colour table and that last
// extension, which gives the frame its transparency. What follows the frame's codes Qt is
// handed is walked only to find the trailer: its sub-blocks count as those before the
// frame, and one more for each 128 bytes (a frame's data in sub-blocks of 255 bytes, as
// encoders write it); past that the GIF is whole when it ends as a GIF does (250 MB of a
// comment in sub-blocks of a byte after a 1 x 1 frame took 1.6 to 4.8 s, walked whole).
TEST(PictureWork, WhatComesBeforeAGifsFrameCountsAgainstItsPicture)
{
    constexpr qint64 k16MB = 16'000'000;
    GifCodes pixel = PixelCodes([](qint64) { return 0; }, 1);
    const QByteArray twin = GifOf(1, 1, 0, 0, 1, 1, false, pixel);
    const auto before = [&twin](const QByteArray& prelude) { return GifWithPrelude(twin, prelude); };
    const QByteArray control = QByteArray::fromHex("21f9040000000000"), clear = QByteArray::fromHex("21f9040100000000");
    // 2000 x 2000: its bound 65,536 + 62,500 sub-blocks.
    GifCodes large = RunOnCodes(1000);
    const QByteArray square = GifOf(2000, 2000, 0, 0, 2000, 2000, false, large);
    // As encoders write them: a loop count, a comment, XMP (its text read as sub-blocks,
    // ended by its trailer of 258 bytes) and a colour profile of 3 MB.
    const QByteArray xmp = GifXmp("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                                  "xmlns:x='adobe:ns:meta/'></x:xmpmeta><?xpacket end='w'?>");
    // A photo of 320 x 240, and an animation of it of 450 frames (43 KB each): more
    // sub-blocks than its screen's bound lets through.
    const auto pattern = [](qint64 i) { return int((i % 320) * 7 / 3 + i / 320) % 2; };
    GifCodes photoCodes = PixelCodes(pattern, 320 * 240);
    const QByteArray photo = GifOf(320, 240, 0, 0, 320, 240, false, photoCodes);
    const QByteArray animation = photo.chopped(1) + AnimationFrame(photo).repeated(449);
    const QByteArray encoders = QByteArray::fromHex("21ff0b4e45545343415045322e300301000000") +
                                GifExtension(0xFE, "Made with a paint program") + xmp +
                                GifExtension(0xFF, QByteArray("ICCRGBG1012") + QByteArray(3'000'000, 'p')) + control;
    const Crafted crafted[] = {
        {"1 x 1, 16 MB of graphic control extensions before its frame", before(control.repeated(k16MB / 8)), twin,
         true},
        {"1 x 1, a comment of 16 MB in sub-blocks of a byte", before(GifExtension(0xFE, QByteArray(k16MB / 2, 'c'), 1)),
         twin, true},
        {"1 x 1, 16 MB of empty comments", before(QByteArray::fromHex("21fe00").repeated(k16MB / 3)), twin, true},
        {"1 x 1, a comment of 32 MB in sub-blocks of 255 bytes", before(GifExtension(0xFE, QByteArray(2 * k16MB, 'c'))),
         twin, true},
        {"1 x 1, a comment of 16 MB in sub-blocks of 255 bytes, within its bound",
         before(GifExtension(0xFE, QByteArray(k16MB, 'c'))), twin, false},
        {"2000 x 2000, a comment of 32 MB in sub-blocks of 255 bytes, within its bound",
         GifWithPrelude(square, GifExtension(0xFE, QByteArray(2 * k16MB, 'c'))), square, false},
        {"a loop count, a comment, XMP and a colour profile of 3 MB", before(encoders), before(control), false},
        {"its last graphic control extension, transparency, after 1,000 others",
         before(control.repeated(1000) + clear), before(clear), false},
        {"an empty application extension, which Qt misread", before(QByteArray::fromHex("21ff00") + control),
         before(control), false},
        {"320 x 240, XMP of 7 MB as exiftool writes it", GifWithPrelude(photo, GifXmp(AncestorsXmp(7'000'000))),
         photo, false},
        {"320 x 240, XMP of 16 MB", GifWithPrelude(photo, GifXmp(AncestorsXmp(k16MB))), photo, false},
        {"320 x 240, XMP of 20 MB, past the room for it", GifWithPrelude(photo, GifXmp(AncestorsXmp(20'000'000))),
         photo, true},
        {"1 x 1, XMP of 8 MB in sub-blocks of a byte",
         before(QByteArray::fromHex("21ff0b") + "XMP DataXMP" + QByteArray::fromHex("0178").repeated(k16MB / 4) + '\0'),
         twin, true},
        {"1 x 1, a comment of 250 MB in sub-blocks of a byte after its frame",
         twin.left(twin.size() - 1) + GifExtension(0xFE, QByteArray(250'000'000 / 2, 'c'), 1) + ';', twin, false},
        {"1 x 1, a comment of 16 MB in sub-blocks of a byte after its frame, cut",
         twin.left(twin.size() - 1) + GifExtension(0xFE, QByteArray(k16MB / 2, 'c'), 1).chopped(1), twin, true},
        {"320 x 240, 449 frames more, 19 MB", animation + ';', photo, false},
        {"320 x 240, 449 frames more, cut in the last where its data reads a terminator and the trailer",
         animation.left(animation.size() - 1000) + QByteArray::fromHex("003b"), photo, true},
    };
    for (const Crafted& row : crafted)
        ASSERT_NO_FATAL_FAILURE(DecodesWithinItsPicture(row));
    // A frame of code size 13, which Qt refuses at its code size, its data 250 MB in
    // sub-blocks of a byte: whole by its end, and neither walked nor handed to Qt. The
    // walks of its data, which they do not count, took 2 s and more of CPU.
    const QByteArray thirteen = twin.left(13 + 6 + 10) + char(13) +
                                QByteArray::fromHex("0163").repeated(125'000'000) + QByteArray::fromHex("003b");
    ASSERT_TRUE(QImage::fromData(twin.left(13 + 6 + 10) + char(13) + QByteArray::fromHex("0163003b")).isNull());
    const platform::PictureWorkCounts before13 = platform::PictureWorkForTests();
    const std::chrono::nanoseconds start13 = ThreadCpuTime();
    bool whole = false;
    EXPECT_TRUE(platform::WholePicture(thirteen, false, nullptr, &whole).isNull());
    const std::chrono::nanoseconds cpu13 = ThreadCpuTime() - start13;
    EXPECT_TRUE(whole);
    const platform::PictureWorkCounts after13 = platform::PictureWorkForTests();
    EXPECT_LE(after13.gifSubBlocks - before13.gifSubBlocks, std::uint64_t(1) << 20);
    EXPECT_LE(after13.bytesToQt - before13.bytesToQt, std::uint64_t(64) << 10);
    EXPECT_LT(cpu13, std::chrono::milliseconds(500)) << Seconds(cpu13) << " s of CPU";
}

// Past the walk's bound a GIF is judged by its end: a terminator and the trailer, then
// nothing but padding (a tool's newline, a transfer's or a disk's block of zeros), and
// shown as Qt shows it, its first frame. Judged by its last two bytes alone, a newline
// after the trailer refused an animation of 30,000 small frames (5 MB). A cut there is
// refused as the bytes come, and so is what follows a trailer beyond padding: any two of
// a frame's codes may read a terminator and the trailer. Each walk stops at its bound: the
// screen's sub-blocks (65,536 and one for every 64 pixels) and one for every 128 bytes.
TEST(PictureWork, ALongAnimationIsJudgedByItsEndPastItsWalksBound)
{
    const QByteArray twin = qtpictures::PatchAnimation(1), animation = qtpictures::PatchAnimation(30'000);
    const auto bound = [](const QByteArray& gif) {
        return std::uint64_t(65'536 + 320 * 240 / 64 + gif.size() / 128 + 1);
    };
    // Each frame after the first: a graphic control's sub-block and its terminator, its
    // codes' sub-block and its terminator.
    ASSERT_GT(std::uint64_t(4) * 29'999, bound(animation)) << "within the bound: walked to its trailer";
    const qsizetype frame = (animation.size() - twin.size()) / 29'999;
    ASSERT_EQ(animation.size(), twin.size() + 29'999 * frame);
    // 30 bytes into the 29,900th frame: its codes, past the bound.
    const qsizetype cut = twin.size() + 29'898 * frame + 30;
    QByteArray reads = animation.left(cut);
    reads[cut - 5] = '\0';
    reads[cut - 4] = ';';
    const Crafted crafted[] = {
        {"320 x 240, 30,000 frames of 16 x 16", animation, twin, false},
        {"30,000 frames, a newline after its trailer", animation + '\n', twin, false},
        {"30,000 frames, 512 zero bytes after its trailer", animation + QByteArray(512, '\0'), twin, false},
        {"30,000 frames, cut in the codes of the 29,900th, a newline after them", animation.left(cut) + '\n', twin,
         true},
        {"30,000 frames, cut three bytes after the 29,900th's codes read a terminator and the trailer", reads, twin,
         true},
        {"30,000 frames, 64 KiB and a byte of zeros after its trailer, past the room for padding",
         animation + QByteArray((64 << 10) + 1, '\0'), twin, true},
    };
    for (const Crafted& row : crafted) {
        ASSERT_NO_FATAL_FAILURE(DecodesWithinItsPicture(row));
        SCOPED_TRACE(row.name);
        if (!row.refused) {
            EXPECT_TRUE(platform::WholePicture(row.bytes) == QImage::fromData(row.bytes)) << "not Qt's pixels";
        }
        const platform::PictureWorkCounts before = platform::PictureWorkForTests();
        EXPECT_EQ(platform::PictureBytesWhole(row.bytes), !row.refused);
        const std::uint64_t walked = platform::PictureWorkForTests().gifSubBlocks - before.gifSubBlocks;
        EXPECT_LE(walked, bound(row.bytes)) << "walked " << walked << " sub-blocks";
    }
}

// A GIF's first frame whose data ends before its last pixel is cut, whatever follows it:
// a frame's data may read a terminator and the trailer anywhere, and a cut there, with
// nothing, a newline or a disk's block of zeros after it, reads as a GIF's end. giflib's
// frame of 640 x 480 pixels of noise, its data in sub-blocks of 1 and 2 bytes (valid: Qt
// shows it whole), passes the walk's bound on sub-blocks inside that frame; cut after a
// sub-block whose two bytes read 00 3B past that bound, it was shown whole, the rows
// below the cut black. The frame is walked a code at a time up to its last pixel,
// whatever its sub-blocks: shown whole with Qt's pixels, and every such cut refused.
TEST(PictureWork, AGifCutInsideItsFirstFrameIsNeverWhole)
{
    const QByteArray giflib = qtpictures::GiflibNoise(640, 480, 171);
    const qtpictures::GifFrameData frame = qtpictures::SplitFirstFrame(giflib);
    ASSERT_GT(frame.data.size(), 300'000);
    // The first two places past 160 KB of its data (some 107,000 sub-blocks) where two
    // bytes read 00 3B.
    std::vector<qsizetype> pairs;
    for (qsizetype i = 160'000; i + 1 < frame.data.size() && pairs.size() < 2; ++i)
        if (frame.data[i] == '\0' && frame.data[i + 1] == ';')
            pairs.push_back(i++);
    ASSERT_FALSE(pairs.empty()) << "its data reads 00 3B nowhere past 160 KB";
    std::vector<qsizetype> ends;
    const QByteArray blocks = qtpictures::SmallSubBlocks(frame.data, pairs, &ends);
    const QByteArray whole = frame.before + blocks + frame.after;
    const QImage qt = QImage::fromData(whole);
    ASSERT_EQ(qt.size(), QSize(640, 480));
    ASSERT_TRUE(qt == QImage::fromData(giflib));
    std::deque<std::string> names{"640 x 480 of noise in sub-blocks of 1 and 2 bytes"};
    std::vector<Crafted> crafted{{names.back().c_str(), whole, giflib, false}};
    for (const qsizetype end : ends) {
        // Past the walk's bound: the sub-blocks before the cut outnumber it.
        qsizetype subBlocks = 0;
        for (qsizetype at = 0; at < end; at += 1 + uchar(blocks[at]))
            ++subBlocks;
        const QByteArray cut = frame.before + blocks.left(end);
        ASSERT_GT(subBlocks, 65'536 + 640 * 480 / 64 + cut.size() / 128);
        for (const auto& [after, tail] : {std::pair{"", QByteArray()}, std::pair{", a newline after it", QByteArray("\n")},
                                          std::pair{", 512 zero bytes after it", QByteArray(512, '\0')}}) {
            names.push_back("cut after its " + std::to_string(subBlocks) + "th sub-block, which reads 00 3B" + after);
            crafted.push_back({names.back().c_str(), cut + tail, giflib, true});
        }
    }
    for (const Crafted& row : crafted) {
        ASSERT_NO_FATAL_FAILURE(DecodesWithinItsPicture(row));
        SCOPED_TRACE(row.name);
        if (!row.refused) {
            EXPECT_TRUE(platform::WholePicture(row.bytes) == QImage::fromData(row.bytes)) << "not Qt's pixels";
        }
    }
}

// An interlaced first frame clipped by the screen's bottom shows every row as Qt shows it
// from the whole data. Qt's passes go over the rows the screen shows, and with 3 or 4 of
// them one more row is stored before the last one shown: the walk ended a row early, and
// that row showed a copy of the one above it. Every number of rows shown from 1 to 8,
// frames of a few heights, at the screen's top or below it, clipped at the right too:
// each shown with Qt's pixels by every entry. The frame's data cut at every byte (its
// sub-blocks and the GIF's end written after the cut) is never whole where Qt shows it
// other than whole, and is otherwise shown as the whole.
TEST(PictureWork, AnInterlacedFrameClippedByTheScreensBottomShowsQtsPixels)
{
    constexpr int kWidth = 12;
    // Each row unlike the 15 above it, in the 4 columns at its left.
    const auto pattern = [](qint64 i) {
        const qint64 x = i % kWidth, y = i / kWidth;
        return int(((y >> (x % 4)) ^ (x / 4)) & 1);
    };
    const QTemporaryDir dir;
    for (int shown = 1; shown <= 8; ++shown)
        for (const int height : {shown + 1, 16, 45})
            for (const int top : {0, 5})
                for (const bool clippedRight : {false, true}) {
                    const std::string name = std::to_string(shown) + " of " + std::to_string(height) +
                                             " rows shown, from row " + std::to_string(top) +
                                             (clippedRight ? ", clipped at the right" : "");
                    SCOPED_TRACE(name);
                    GifCodes codes = PixelCodes(pattern, qint64(kWidth) * height);
                    const QByteArray gif = GifOf(clippedRight ? 9 : kWidth, top + shown, clippedRight ? 3 : 0, top,
                                                 kWidth, height, true, codes);
                    const QImage qt = QImage::fromData(gif);
                    ASSERT_EQ(qt.size(), QSize(clippedRight ? 9 : kWidth, top + shown));
                    const QString path = Written(dir, "interlaced", gif);
                    ASSERT_FALSE(path.isEmpty());
                    for (const Entry& entry : kEntries) {
                        SCOPED_TRACE(entry.name);
                        const Decoded decoded = Decode(gif, path, entry);
                        EXPECT_TRUE(decoded.whole);
                        EXPECT_TRUE(decoded.picture == qt) << "not Qt's pixels";
                    }
                    const qtpictures::GifFrameData frame = qtpictures::SplitFirstFrame(gif);
                    ASSERT_FALSE(frame.data.isEmpty());
                    for (qsizetype n = 0; n < frame.data.size(); ++n) {
                        const QByteArray cut = frame.before + qtpictures::SmallSubBlocks(frame.data.left(n), {}) +
                                               frame.after;
                        bool whole = false;
                        const QImage ours = platform::WholePicture(cut, false, nullptr, &whole);
                        if (whole && QImage::fromData(cut) != qt) {
                            ADD_FAILURE() << "cut after " << n << " of " << frame.data.size()
                                          << " bytes, where Qt shows it other than whole: judged whole";
                            break;
                        }
                        if (!ours.isNull() && ours != qt) {
                            ADD_FAILURE() << "cut after " << n << " bytes: not the whole's pixels";
                            break;
                        }
                    }
                }
}

// A GIF too large to show is refused by its screen before its frame is walked: past Qt's
// limit at 32 bits a pixel (an 8000 x 8000 one, which Qt refuses at its descriptor, was
// walked a code at a time first: 0.2 to 0.3 s of noise) or past the pixel bound. It is
// told too large whether its frame is whole or cut; only where its wholeness is asked
// (a valid own size tells a whole picture) is the frame walked.
TEST(PictureWork, AGifTooLargeToShowIsRefusedBeforeItsFrameIsWalked)
{
    const int limit = QImageReader::allocationLimit();
    struct Restore {
        int limit;
        ~Restore() { QImageReader::setAllocationLimit(limit); }
    } restore{limit};
    QImageReader::setAllocationLimit(128); // MiB: Qt 6's; 8000 x 8000 at 32 bits is 244 MiB
    GifCodes whole = RunOnCodes(8000ll * 8000 / 4091 + 1), some = RunOnCodes(64);
    const QByteArray large = GifOf(8000, 8000, 0, 0, 8000, 8000, false, whole),
                     huge = GifOf(20000, 20000, 0, 0, 20000, 20000, false, some);
    const struct {
        const char* name;
        QByteArray bytes;
        QSize own; // invalid: not whole
        bool tooLarge;
    } rows[] = {
        {"8000 x 8000", large, {8000, 8000}, false},
        {"8000 x 8000, cut inside its frame", large.left(large.size() / 2), {}, false},
        {"20000 x 20000, past the pixel bound, cut inside its frame", huge.left(huge.size() - 20), {}, true},
    };
    const QTemporaryDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(platform::PictureBytesWhole(row.bytes), row.own.isValid());
        const QString path = Written(dir, "large.gif", row.bytes);
        ASSERT_FALSE(path.isEmpty());
        for (const Entry& entry : kEntries) {
            SCOPED_TRACE(entry.name);
            const platform::PictureWorkCounts before = platform::PictureWorkForTests();
            bool tooLarge = !row.tooLarge;
            const QImage picture = entry.file ? (entry.full ? platform::ReadFullPicture(path, false, &tooLarge)
                                                            : platform::ReadWholePicture(path, false, nullptr, &tooLarge))
                                              : (entry.full ? platform::FullPicture(row.bytes, false, &tooLarge)
                                                            : platform::WholePicture(row.bytes, false, nullptr, nullptr,
                                                                                     &tooLarge));
            EXPECT_EQ(platform::PictureWorkForTests().gifSubBlocks - before.gifSubBlocks, 0u) << "its frame walked";
            EXPECT_TRUE(picture.isNull());
            EXPECT_EQ(tooLarge, row.tooLarge);
        }
        // Asked whether it is whole: walked to tell it.
        const platform::PictureWorkCounts before = platform::PictureWorkForTests();
        QSize own;
        bool isWhole = !row.own.isValid(), tooLarge = !row.tooLarge;
        EXPECT_TRUE(platform::WholePicture(row.bytes, false, &own, &isWhole, &tooLarge).isNull());
        EXPECT_GT(platform::PictureWorkForTests().gifSubBlocks - before.gifSubBlocks, 0u);
        EXPECT_EQ(own, row.own);
        EXPECT_EQ(isWhole, row.own.isValid());
        EXPECT_EQ(tooLarge, row.tooLarge);
        own = QSize();
        EXPECT_TRUE(platform::ReadWholePicture(path, false, &own).isNull());
        EXPECT_EQ(own, row.own);
    }
}

// A JPEG with bytes put just before its first scan.
QByteArray JpegBeforeScan(const QByteArray& jpeg, const QByteArray& bytes)
{
    return qtpictures::JpegWithSegments(jpeg, bytes, qtpictures::JpegPlace::BeforeFirstScan);
}

// A segment of a JPEG Qt wrote: the first of its kind, whole.
QByteArray JpegSegmentOf(const QByteArray& jpeg, unsigned char code)
{
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF", 1) + char(code));
    return at < 0 ? QByteArray() : jpeg.mid(at, 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3])));
}

// What comes before and between a JPEG's scans that draws nothing (tables sent again,
// application segments and comments, fill bytes) libjpeg and the walk went through all
// the same (an 8 x 8 picture behind 200 MB of Huffman tables took 2 s, of quantisation
// tables or fill bytes 0.8 s). It counts against the picture: 32 MiB and a byte a
// sample, 4,096 parts (a segment, a fill byte) and one for every 64 samples; past either
// it is refused. What real files carry stays shown: Exif with its thumbnail, XMP, a
// colour profile of some MB in APP2 parts, Adobe's and MPF's segments, a progressive
// picture's tables and comments between its scans. So does a scan that codes again from
// its start what an earlier scan coded (a progressive band sent again, a sequential
// component sent twice), which no encoder writes: an 8 x 8 picture whose AC scan came a
// million times (11 MB) took 2 s, a scan a block. Fill bytes inside a scan, before its
// restart markers, are the scan's own, as libjpeg takes them.
TEST(PictureWork, WhatComesBeforeAJpegsScansCountsAgainstItsPicture)
{
    constexpr qint64 k16MB = 16'000'000;
    using qtpictures::JpegSegment;
    const QByteArray twin = qtpictures::Encoded(qtpictures::Noise(8, 8), "JPEG");
    const QByteArray progressive = qtpictures::Encoded(qtpictures::Noise(64, 48), "JPEG", true);
    const QByteArray huffman = JpegSegmentOf(twin, 0xC4), quantisation = JpegSegmentOf(twin, 0xDB);
    ASSERT_FALSE(huffman.isEmpty() || quantisation.isEmpty());
    const QByteArray comment = JpegSegment(0xFE, "a comment");
    // An Exif APP1 with a thumbnail, XMP, a colour profile of 4 MiB in 65 parts, Adobe's
    // segment (YCbCr, as the frame is) and MPF's.
    const QByteArray carried =
        JpegSegment(0xE1, QByteArray("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20) + twin.repeated(60'000 / twin.size())) +
        JpegSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42)) +
        qtpictures::JpegProfileSegments(qtpictures::PaddedProfile(4 << 20), 65) +
        JpegSegment(0xEE, QByteArray("Adobe\0\x64\0\0\0\0\x01", 12)) +
        JpegSegment(0xE2, QByteArray("MPF\0MM\0*\0\0\0\x08\0\0", 14));
    // Flat pictures, their AC scans end-of-band runs: grey of a DC scan and an AC scan (at
    // 8 x 8 an AC scan sent again is 11 bytes), of a scan per component, arithmetic-coded.
    const auto picture = [](int side, int components, const std::vector<qtpictures::JpegScan>& scans,
                            bool arithmetic = false) {
        qtpictures::JpegShape shape;
        shape.width = shape.height = side;
        shape.components = components;
        shape.h = shape.v = 1;
        shape.flat = true;
        shape.arithmetic = arithmetic;
        shape.scans = scans;
        return qtpictures::LibjpegPicture(shape);
    };
    const std::vector<qtpictures::JpegScan> dcThenAc{{{0}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}};
    const QByteArray progressive8 = picture(8, 1, dcThenAc), arithmetic8 = picture(8, 1, dcThenAc, true),
                     sequential8 = picture(8, 3, {{{1}}, {{2}}, {{0}}}), flat1024 = picture(1024, 1, dcThenAc);
    ASSERT_FALSE(progressive8.isEmpty() || arithmetic8.isEmpty() || sequential8.isEmpty() || flat1024.isEmpty());
    // Its AC scan sent again 34 times, each with a MiB of bytes after its last block (libjpeg
    // passes over them with a warning): 34 MiB, past 32 MiB and a byte a sample.
    const qsizetype acScan = flat1024.lastIndexOf("\xFF\xDA");
    const QByteArray acScanPadded =
        flat1024.mid(acScan, flat1024.size() - 2 - acScan) + QByteArray(1 << 20, '\0');
    qtpictures::JpegShape restarts;
    restarts.width = restarts.height = 1024;
    restarts.components = 1;
    restarts.h = restarts.v = 1;
    restarts.restartInterval = 1;
    restarts.texture = 16;
    const QByteArray restarted = qtpictures::LibjpegPicture(restarts);
    ASSERT_FALSE(restarted.isEmpty());
    // CMYK, every coefficient of each component refined from its first scan to its last bit
    // in scans of its own, as deep as libjpeg's encoder goes (10 bits below the first):
    // 2,783 scans, a Huffman table before each AC scan. None is sent again.
    std::vector<qtpictures::JpegScan> deepest{{{0, 1, 2, 3}, 0, 0, 0, 10}};
    for (int c = 0; c < 4; ++c)
        for (int k = 1; k <= 63; ++k)
            for (int al = 10; al >= 0; --al)
                deepest.push_back({{c}, k, k, al == 10 ? 0 : al + 1, al});
    for (int al = 9; al >= 0; --al)
        deepest.push_back({{0, 1, 2, 3}, 0, 0, al + 1, al});
    const QByteArray refined = picture(8, 4, deepest), cmyk = picture(8, 4, {});
    ASSERT_FALSE(refined.isEmpty() || cmyk.isEmpty());
    const Crafted crafted[] = {
        {"8 x 8 CMYK, each coefficient refined to its last bit in scans of its own", refined, cmyk, false},
        {"8 x 8, its AC scan sent again 1,040,000 times", qtpictures::WithLastScanSentAgain(progressive8, 1'040'000),
         progressive8, true},
        {"8 x 8, its AC scan sent again 4,000 times", qtpictures::WithLastScanSentAgain(progressive8, 4000), progressive8,
         false},
        {"8 x 8, a scan per component, the last sent again 1,040,000 times",
         qtpictures::WithLastScanSentAgain(sequential8, 1'040'000), sequential8, true},
        {"8 x 8 arithmetic-coded (left to libjpeg), its AC scan sent again 1,040,000 times",
         qtpictures::WithLastScanSentAgain(arithmetic8, 1'040'000), arithmetic8, true},
        {"1,024 x 1,024, its AC scan sent again 34 times with a MiB of bytes after its blocks",
         flat1024.left(flat1024.size() - 2) + acScanPadded.repeated(34) + "\xFF\xD9", flat1024, true},
        {"1,024 x 1,024, a restart every block, a fill byte before each restart marker",
         qtpictures::WithFillBeforeRestarts(restarted), restarted, false},
        {"8 x 8, 16 MB of Huffman tables sent again before its scan",
         JpegBeforeScan(twin, huffman.repeated(k16MB / huffman.size())), twin, true},
        {"8 x 8, 16 MB of quantisation tables sent again before its scan",
         JpegBeforeScan(twin, quantisation.repeated(k16MB / quantisation.size())), twin, true},
        {"8 x 8, 16 MB of fill bytes before its scan", JpegBeforeScan(twin, QByteArray(k16MB, '\xFF')), twin, true},
        {"8 x 8, 40 MB of application segments before its scan",
         JpegBeforeScan(twin, JpegSegment(0xEF, QByteArray(65000, 'a')).repeated(600)), twin, true},
        {"8 x 8, 4,100 comments before its scan", JpegBeforeScan(twin, comment.repeated(4100)), twin, true},
        {"8 x 8, 4,000 comments before its scan", JpegBeforeScan(twin, comment.repeated(4000)), twin, false},
        {"8 x 8, 30 MB of application segments before its scan",
         JpegBeforeScan(twin, JpegSegment(0xEF, QByteArray(65000, 'a')).repeated(460)), twin, false},
        {"8 x 8, Exif with its thumbnail, XMP, a profile of 4 MB, Adobe's and MPF's segments",
         qtpictures::JpegWithSegments(twin, carried, qtpictures::JpegPlace::BeforeFrame), twin, false},
        {"a progressive picture, 30 comments and its quantisation tables again between its scans",
         qtpictures::JpegWithSegments(progressive, (comment + JpegSegmentOf(progressive, 0xDB)).repeated(30),
                                      qtpictures::JpegPlace::BetweenScans),
         progressive, false},
    };
    for (const Crafted& row : crafted)
        ASSERT_NO_FATAL_FAILURE(DecodesWithinItsPicture(row));
}

// A JPEG's scans may cover its blocks as often as a script libjpeg writes covers them:
// cjpeg and jpegtran take up to 100 scans in a script, each over the picture's blocks at
// most once. A wizard's script of 97 scans (a band of two coefficients a scan per
// component) covers them 33 times, and was refused from 1,200 x 900 at 4:4:4 up at the
// bound of 32 passes; a pass more than 100 is refused. Each shown is shown with its
// baseline twin's pixels: the same coefficients.
TEST(PictureWork, AJpegsScansCoverItsBlocksAsOftenAsLibjpegsScriptsDo)
{
    using qtpictures::JpegScan;
    const auto picture = [](int width, int height, int components, int h, const std::vector<JpegScan>& scans) {
        qtpictures::JpegShape shape;
        shape.width = width;
        shape.height = height;
        shape.components = components;
        shape.h = shape.v = h;
        shape.texture = 24;
        shape.scans = scans;
        return qtpictures::LibjpegPicture(shape);
    };
    // Grey, every coefficient to its last bit: the DC; the first 36 AC coefficients each
    // in a scan less a bit and a scan of that bit, the others in a scan each: 100 scans,
    // the most a script of cjpeg's holds; and the 37th split so too.
    const auto grey = [](int split) {
        std::vector<JpegScan> scans{{{0}, 0, 0, 0, 0}};
        for (int k = 1; k <= 63; ++k)
            scans.push_back({{0}, k, k, 0, k <= split ? 1 : 0});
        for (int k = 1; k <= split; ++k)
            scans.push_back({{0}, k, k, 1, 0});
        return scans;
    };
    const std::vector<JpegScan> hundred = grey(36), more = grey(37);
    ASSERT_EQ(hundred.size(), 100U);
    const Crafted crafted[] = {
        {"1,200 x 900, 4:4:4, 97 scans of bands of two", picture(1200, 900, 3, 1, qtpictures::BandsOfTwoScript(3)),
         picture(1200, 900, 3, 1, {}), false},
        {"1,600 x 1,200, 4:2:0, 97 scans of bands of two", picture(1600, 1200, 3, 2, qtpictures::BandsOfTwoScript(3)),
         picture(1600, 1200, 3, 2, {}), false},
        {"1,200 x 900 grey, 100 scans", picture(1200, 900, 1, 1, hundred), picture(1200, 900, 1, 1, {}), false},
        {"1,200 x 900 grey, 101 scans (more than cjpeg takes)", picture(1200, 900, 1, 1, more),
         picture(1200, 900, 1, 1, {}), true},
    };
    for (const Crafted& row : crafted) {
        ASSERT_FALSE(row.bytes.isEmpty() || row.twin.isEmpty()) << row.name;
        ASSERT_NO_FATAL_FAILURE(DecodesWithinItsPicture(row));
    }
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
