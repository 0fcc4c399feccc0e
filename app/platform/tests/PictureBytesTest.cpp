// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-picture check over pictures Qt writes (and a GIF built by hand, Qt writes
// none): each whole one passes and every cut of it fails, what follows a picture's end
// does not matter, formats not checked pass, and damaged headers fail without reading
// past the bytes. JPEGs of every shape libjpeg writes, cut or damaged, are judged as
// libjpeg judges them, and photos of the sizes cameras make by their data, whatever
// their size; pictures larger than Qt decodes at once are shown smaller or read in bands.
#include "app/platform/DecodeBudget.h"
#include "app/platform/PictureBytes.h"
#include "testing/HeapMark.h"
#include "testing/QtJpeg.h"
#include "testing/QtPictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>


namespace {

using platform::PictureBytesWhole;

using qtpictures::Encoded;
using qtpictures::Icon;
using qtpictures::Noise;
using qtpictures::PutLittle;
using qtpictures::RunLengthBmp;

// A 1 by 1 GIF: a global table of two colours, a control extension, one image with its
// LZW data, the trailer.
QByteArray Gif()
{
    return QByteArray::fromHex("47494638396101000100800000000000ffffff"
                               "21f90401000000002c0000000001000100000202440100"
                               "3b");
}

// A JPEG whose APP1 segment carries a whole thumbnail JPEG, end marker and all.
QByteArray JpegWithThumbnail(QByteArray* thumbnail)
{
    *thumbnail = Encoded(Noise(8, 8), "JPEG");
    const QByteArray main = Encoded(Noise(48, 40), "JPEG");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + *thumbnail;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    return main.left(2) + segment + payload + main.mid(2);
}

struct Sample {
    const char* name;
    QByteArray bytes;
};

std::vector<Sample> Samples()
{
    QByteArray thumbnail;
    return {
        {"jpeg", Encoded(Noise(48, 40), "JPEG")},
        {"progressive jpeg", Encoded(Noise(48, 40), "JPEG", true)},
        {"jpeg with a thumbnail", JpegWithThumbnail(&thumbnail)},
        {"png", Encoded(Noise(40, 30), "PNG")},
        {"bmp", Encoded(Noise(33, 21), "BMP")},
        {"gif", Gif()},
    };
}

TEST(PictureBytes, WholePicturesPassAndEveryCutFails)
{
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(QImage::fromData(s.bytes).isNull());
        EXPECT_TRUE(PictureBytesWhole(s.bytes));
        // Every cut is known for what it is, none at all and one inside the signature too.
        qsizetype accepted = 0, first = -1;
        for (qsizetype n = 0; n < s.bytes.size(); ++n) {
            if (PictureBytesWhole(s.bytes.left(n))) {
                ++accepted;
                first = first < 0 ? n : first;
            }
        }
        EXPECT_EQ(accepted, 0) << "first at " << first << " of " << s.bytes.size();
    }
}

// A cut just past the thumbnail ends in FF D9 like a whole picture; the segment holding
// it is longer than the bytes, which is what shows.
TEST(PictureBytes, AThumbnailsEndIsNotThePictures)
{
    QByteArray thumbnail;
    const QByteArray bytes = JpegWithThumbnail(&thumbnail);
    const qsizetype end = bytes.indexOf(thumbnail) + thumbnail.size();
    ASSERT_TRUE(bytes.left(end).endsWith("\xFF\xD9"));
    EXPECT_FALSE(PictureBytesWhole(bytes.left(end)));
    EXPECT_FALSE(PictureBytesWhole(bytes.left(end) + QByteArray(16, '\0')));
}

// A JPEG cut inside its scan and given an end marker again reaches that marker as a
// whole one does; its data stops early, which decoding it shows (Qt's decoder takes it
// and fills the rest grey). So does a frame that claims more than its data holds.
TEST(PictureBytes, AJpegWhoseDataStopsEarlyIsNotWhole)
{
    const QByteArray baseline = Encoded(Noise(160, 120), "JPEG");
    const QByteArray progressive = Encoded(Noise(160, 120), "JPEG", true);
    QByteArray huge = progressive;
    const qsizetype sof = huge.indexOf("\xFF\xC2");
    ASSERT_GT(sof, 0);
    huge.replace(sof + 5, 4, QByteArray::fromHex("fde8fde8")); // 65000 by 65000
    const Sample rows[] = {
        {"baseline, end marker after a cut", baseline.left(baseline.size() / 2) + "\xFF\xD9"},
        {"progressive, end marker after a cut", progressive.left(progressive.size() / 2) + "\xFF\xD9"},
        {"a frame larger than its data", huge},
    };
    ASSERT_FALSE(QImage::fromData(rows[0].bytes).isNull());
    for (const Sample& s : rows) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(PictureBytesWhole(s.bytes));
        EXPECT_TRUE(platform::WholePicture(s.bytes).isNull());
    }
    EXPECT_EQ(platform::WholePicture(baseline).size(), QSize(160, 120));
    EXPECT_EQ(platform::WholePicture(progressive).size(), QSize(160, 120));
}

// A local file is read whole and judged as bytes are; a file that cannot be read is none.
TEST(PictureBytes, LocalFilesAreReadWhole)
{
    QTemporaryDir dir;
    const QByteArray jpeg = Encoded(Noise(160, 120), "JPEG");
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_EQ(platform::ReadWholePicture(write("whole.jpg", jpeg)).size(), QSize(160, 120));
    const QString cut = write("cut.jpg", jpeg.left(jpeg.size() * 4 / 10));
    ASSERT_FALSE(QImage(cut).isNull());
    EXPECT_TRUE(platform::ReadWholePicture(cut).isNull());
    EXPECT_TRUE(platform::ReadWholePicture(dir.filePath("missing.jpg")).isNull());
    EXPECT_TRUE(platform::ReadWholePicture(dir.path()).isNull());
}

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

// A file that holds more than the size it reports (a /proc file reports none, and the
// doctor may pick one behind a name of a picture's) is refused without being read to
// its end, however large the picture limit: the read stops a byte past that size.
TEST(PictureBytes, AFileIsNotReadPastTheSizeItReports)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("photo.jpg");
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/kallsyms"), name));
    QFile probe(name);
    if (BytesReadSoFar() < 0 || !probe.open(QIODevice::ReadOnly) || probe.size() != 0 || probe.read(1 << 20).size() < (1 << 20))
        GTEST_SKIP() << "no /proc/kallsyms of a megabyte or more, or no /proc/self/io";
    probe.close();
    const qint64 before = BytesReadSoFar();
    EXPECT_TRUE(platform::PictureFileBytes(name).isEmpty());
    EXPECT_TRUE(platform::ReadWholePicture(name).isNull());
    EXPECT_LT(BytesReadSoFar() - before, 64 * 1024) << "bytes read for two refusals";
}

TEST(PictureBytes, WhatFollowsAPictureIsNotPartOfIt)
{
    const QByteArray jpeg = Encoded(Noise(48, 40), "JPEG");
    const QByteArray png = Encoded(Noise(40, 30), "PNG");
    const Sample cases[] = {
        {"jpeg and a camera's padding", jpeg + QByteArray(64, '\0')},
        {"jpeg and a second picture", jpeg + Encoded(Noise(20, 20), "JPEG")},
        {"jpeg and a video", jpeg + QByteArray("\0\0\0\x18" "ftypmp42", 12) + QByteArray(500, 'v')},
        {"png and bytes", png + "trailing"},
        {"bmp and bytes", Encoded(Noise(33, 21), "BMP") + "trailing"},
        {"gif and a byte", Gif() + QByteArray(1, '\0')},
    };
    for (const Sample& s : cases) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(PictureBytesWhole(s.bytes));
        EXPECT_FALSE(QImage::fromData(s.bytes).isNull());
    }
}

// Bytes that part from every signature before it ends are of another format.
TEST(PictureBytes, OtherFormatsAreNotJudged)
{
    for (const QByteArray& bytes : {QByteArray("{\"status\":200}"), QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16),
                                    QByteArray("II*\0", 4), QByteArray("\x89PNx", 4), QByteArray("GIF80"),
                                    QByteArray("BA")}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_TRUE(PictureBytesWhole(bytes));
    }
}

// Lengths and sizes from the header are never trusted to lie within the bytes; random
// damage runs under the sanitizers.
TEST(PictureBytes, DamagedHeadersFailWithinTheBytes)
{
    QByteArray png = Encoded(Noise(40, 30), "PNG");
    png.replace(8, 4, QByteArray::fromHex("ffffffff")); // the first chunk's length
    QByteArray bmp = Encoded(Noise(33, 21), "BMP");
    bmp.replace(18, 8, QByteArray::fromHex("ffffff7fffffff7f")); // width and height
    QByteArray gif = Gif();
    gif[10] = char(0x87); // a global table of 256 colours that is not there
    QByteArray jpeg = Encoded(Noise(48, 40), "JPEG");
    jpeg[4] = char(0xFF); // the first segment's length
    for (const QByteArray& bytes : {png, bmp, gif, jpeg}) {
        SCOPED_TRACE(bytes.left(4).toHex().toStdString());
        EXPECT_FALSE(PictureBytesWhole(bytes));
    }
    std::mt19937 random(5);
    for (const Sample& s : Samples()) {
        for (int round = 0; round < 300; ++round) {
            QByteArray damaged = s.bytes;
            for (int flips = 1 + int(random() % 4); flips-- > 0;)
                damaged[qsizetype(random() % damaged.size())] = char(random());
            (void)PictureBytesWhole(damaged);
        }
    }
}

// libjpeg's own judgement, the oracle: every scan's coefficients read into its buffer
// (no picture made), any warning but one of bytes skipped between segments a failure.
// The bytes come in chunks smaller than its fast Huffman path asks for: that path takes
// a bad code for a zero without a word where the rest of its decoders report it.
struct Oracle {
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    std::jmp_buf jump;
    const QByteArray* bytes;
    qsizetype at = 0;
};

Oracle& OracleOf(j_decompress_ptr info)
{
    return *reinterpret_cast<Oracle*>(reinterpret_cast<char*>(info->src) - offsetof(Oracle, source));
}

boolean NextChunk(j_decompress_ptr info)
{
    static const JOCTET end[] = {0xFF, JPEG_EOI};
    Oracle& o = OracleOf(info);
    if (o.at >= o.bytes->size()) {
        info->err->msg_code = JWRN_JPEG_EOF;
        (*info->err->emit_message)(reinterpret_cast<j_common_ptr>(info), -1);
        o.source.next_input_byte = end;
        o.source.bytes_in_buffer = 2;
        return TRUE;
    }
    const qsizetype n = std::min<qsizetype>(256, o.bytes->size() - o.at);
    o.source.next_input_byte = reinterpret_cast<const JOCTET*>(o.bytes->constData() + o.at);
    o.source.bytes_in_buffer = std::size_t(n);
    o.at += n;
    return TRUE;
}

bool LibjpegReadsWhole(const QByteArray& bytes)
{
    jpeg_decompress_struct info;
    Oracle oracle;
    oracle.bytes = &bytes;
    info.err = jpeg_std_error(&oracle.errors);
    oracle.errors.error_exit = [](j_common_ptr i) {
        std::longjmp(reinterpret_cast<Oracle*>(i->err)->jump, 1);
    };
    oracle.errors.emit_message = [](j_common_ptr i, int level) {
        if (level < 0 && i->err->msg_code != JWRN_EXTRANEOUS_DATA)
            std::longjmp(reinterpret_cast<Oracle*>(i->err)->jump, 1);
    };
    oracle.errors.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    if (setjmp(oracle.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    oracle.source.next_input_byte = nullptr;
    oracle.source.bytes_in_buffer = 0;
    oracle.source.init_source = [](j_decompress_ptr) {};
    oracle.source.fill_input_buffer = NextChunk;
    oracle.source.skip_input_data = [](j_decompress_ptr i, long n) {
        while (n > long(i->src->bytes_in_buffer)) {
            n -= long(i->src->bytes_in_buffer);
            NextChunk(i);
        }
        i->src->next_input_byte += n;
        i->src->bytes_in_buffer -= std::size_t(n);
    };
    oracle.source.resync_to_restart = jpeg_resync_to_restart;
    oracle.source.term_source = [](j_decompress_ptr) {};
    info.src = &oracle.source;
    jpeg_read_header(&info, TRUE);
    jpeg_read_coefficients(&info);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct Shape {
    const char* name;
    qtpictures::JpegShape shape;
};

std::vector<Shape> Shapes()
{
    using qtpictures::JpegScan;
    const auto shape = [](auto change) {
        qtpictures::JpegShape s;
        s.width = 67;
        s.height = 45;
        change(s);
        return s;
    };
    return {
        {"baseline 4:2:0", shape([](auto&) {})},
        {"baseline 4:4:4", shape([](auto& s) { s.h = s.v = 1; })},
        {"baseline 4:2:2", shape([](auto& s) { s.v = 1; })},
        {"baseline 4:1:1", shape([](auto& s) { s.h = 4, s.v = 1; })},
        {"grey", shape([](auto& s) { s.components = 1, s.h = s.v = 1; })},
        {"CMYK", shape([](auto& s) { s.components = 4, s.h = s.v = 1; })},
        {"optimised Huffman codes", shape([](auto& s) { s.optimise = true; })},
        {"restart every MCU", shape([](auto& s) { s.restartInterval = 1; })},
        {"restart every 5 MCUs", shape([](auto& s) { s.restartInterval = 5, s.h = s.v = 1; })},
        {"a scan per component", shape([](auto& s) { s.scans = {JpegScan{{0}}, JpegScan{{2}}, JpegScan{{1}}}; })},
        {"progressive 4:2:0", shape([](auto& s) { s.progressive = true; })},
        {"progressive 4:4:4", shape([](auto& s) { s.progressive = true, s.h = s.v = 1; })},
        {"progressive grey", shape([](auto& s) { s.progressive = true, s.components = 1, s.h = s.v = 1; })},
        {"progressive, restart every 3 MCUs", shape([](auto& s) { s.progressive = true, s.restartInterval = 3; })},
        // Successive approximation down to the last bit and bands of every width.
        {"progressive, refined three times",
         shape([](auto& s) {
             s.h = s.v = 1;
             s.scans = {JpegScan{{0, 1, 2}, 0, 0, 0, 3}, JpegScan{{0}, 1, 2, 0, 3},  JpegScan{{0}, 3, 63, 0, 3},
                        JpegScan{{1}, 1, 63, 0, 1},       JpegScan{{2}, 1, 63, 0, 0},  JpegScan{{0, 1, 2}, 0, 0, 3, 2},
                        JpegScan{{0}, 1, 63, 3, 2},       JpegScan{{0}, 1, 63, 2, 1},  JpegScan{{0, 1, 2}, 0, 0, 2, 1},
                        JpegScan{{0}, 1, 63, 1, 0},       JpegScan{{1}, 1, 63, 1, 0},  JpegScan{{0, 1, 2}, 0, 0, 1, 0}};
         })},
        {"progressive, a DC scan per component",
         shape([](auto& s) {
             s.scans = {JpegScan{{0}, 0, 0, 0, 0}, JpegScan{{1}, 0, 0, 0, 0}, JpegScan{{2}, 0, 0, 0, 0},
                        JpegScan{{0}, 1, 63, 0, 0}, JpegScan{{1}, 1, 63, 0, 0}, JpegScan{{2}, 1, 63, 0, 0}};
         })},
        {"arithmetic coding (left to libjpeg)", shape([](auto& s) { s.arithmetic = true; })},
    };
}

// Pictures of every shape libjpeg writes are whole, and cut or damaged they are judged
// as libjpeg judges them, decoding them whole: the check decodes every scan itself.
TEST(PictureBytes, JpegsOfEveryShapeAreJudgedAsLibjpegJudgesThem)
{
    std::mt19937 random(11);
    for (const Shape& row : Shapes()) {
        SCOPED_TRACE(row.name);
        const QByteArray whole = qtpictures::LibjpegPicture(row.shape);
        ASSERT_FALSE(whole.isEmpty());
        ASSERT_TRUE(LibjpegReadsWhole(whole));
        EXPECT_TRUE(PictureBytesWhole(whole));
        const qsizetype data = whole.indexOf("\xFF\xDA");
        ASSERT_GT(data, 0);
        // Cut anywhere in the scans and given an end marker again; bytes of the scans and
        // the segments between them changed (never into FF).
        std::vector<QByteArray> variants;
        for (int i = 0; i < 100; ++i)
            variants.push_back(whole.left(data + (whole.size() - data) * i / 100) + "\xFF\xD9");
        for (int round = 0; round < 150; ++round) {
            QByteArray damaged = whole;
            for (int changes = 1 + int(random() % 3); changes-- > 0;)
                damaged[data + 2 + qsizetype(random() % quint32(whole.size() - data - 4))] = char(random() % 255);
            variants.push_back(damaged);
        }
        int disagreements = 0;
        for (const QByteArray& variant : variants) {
            if (PictureBytesWhole(variant) != LibjpegReadsWhole(variant) && disagreements++ == 0)
                ADD_FAILURE() << "first disagreement: " << variant.toBase64().toStdString();
        }
        EXPECT_EQ(disagreements, 0);
    }
}

// libjpeg takes a progressive AC scan sent again, for as long as it is sent, and one of
// a flat picture is a few bytes however many blocks it covers: a small file of a
// thousand such scans would hold the check, and any decode after it, for seconds to
// minutes. Such a JPEG is refused, walked (Huffman) or left to libjpeg (arithmetic)
// alike; the same picture with a few scans sent again, as many passes over its blocks
// as an encoder writes, is judged as libjpeg judges it and passes.
TEST(PictureBytes, AJpegOfEndlessScansIsRefused)
{
    using qtpictures::JpegScan;
    const auto flat = [](bool arithmetic) {
        qtpictures::JpegShape shape;
        shape.width = shape.height = 2048;
        shape.components = 1;
        shape.h = shape.v = 1;
        shape.flat = true;
        shape.arithmetic = arithmetic;
        shape.scans = {JpegScan{{0}, 0, 0, 0, 0}, JpegScan{{0}, 1, 63, 0, 0}};
        return qtpictures::LibjpegPicture(shape);
    };
    const Sample rows[] = {{"Huffman-coded", flat(false)}, {"arithmetic-coded", flat(true)}};
    for (const Sample& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.isEmpty());
        const QByteArray few = qtpictures::WithLastScanRepeated(row.bytes, 8);
        ASSERT_TRUE(LibjpegReadsWhole(few));
        EXPECT_TRUE(PictureBytesWhole(few));
        const QByteArray endless = qtpictures::WithLastScanRepeated(row.bytes, 1000);
        ASSERT_LT(endless.size(), 200 * 1024) << "a flat picture's scans stay small";
        EXPECT_FALSE(PictureBytesWhole(endless));
        EXPECT_TRUE(platform::WholePicture(endless).isNull());
    }
}

// Photos of the sizes cameras make are judged by their data within memory of the
// check's own, however much a decode of them at their size would take: whole ones pass
// and are shown (one larger than Qt decodes at once, smaller), cut ones fail.
TEST(PictureBytes, LargePhotosAreJudgedByTheirData)
{
    for (const qtpictures::LargePhoto& photo : qtpictures::LargePhotos()) {
        SCOPED_TRACE(photo.name);

        ASSERT_FALSE(photo.bytes.isEmpty());
        EXPECT_TRUE(PictureBytesWhole(photo.bytes));
        const qsizetype half = photo.bytes.size() / 2;
        EXPECT_FALSE(PictureBytesWhole(photo.bytes.left(half)));
        EXPECT_FALSE(PictureBytesWhole(photo.bytes.left(half) + "\xFF\xD9"));
        QSize own;
        const QImage shown = platform::WholePicture(photo.bytes, false, &own);
        EXPECT_EQ(own, QSize(photo.width, photo.height));
        const bool fits = qint64(photo.width) * photo.height * 4 <= qint64(QImageReader::allocationLimit()) << 20;
        EXPECT_EQ(shown.size(), fits ? own : own / 2);
        EXPECT_TRUE(platform::WholePicture(photo.bytes.left(half) + "\xFF\xD9", false, &own).isNull());
        EXPECT_FALSE(own.isValid());
    }
}

// An interlaced PNG (Adam7), which Qt does not write.
QByteArray InterlacedPng(const QImage& picture)
{
    QByteArray bytes;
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
        nullptr);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    png_set_IHDR(png, info, png_uint_32(rgb.width()), png_uint_32(rgb.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < rgb.height(); ++y)
            png_write_row(png, rgb.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A BMP of Qt's, its rows stored top down (a negative height) as some writers store them.
QByteArray TopDown(const QByteArray& bmp)
{
    const auto little = [&](int at) {
        return qint32(quint32(uchar(bmp[at])) | quint32(uchar(bmp[at + 1])) << 8 | quint32(uchar(bmp[at + 2])) << 16 |
                      quint32(uchar(bmp[at + 3])) << 24);
    };
    const qint32 pixels = little(10), width = little(18), height = little(22), bits = qint32(uchar(bmp[28]));
    const qint32 stride = (width * bits + 31) / 32 * 4;
    QByteArray flipped = bmp.left(pixels);
    for (qint32 row = height; row-- > 0;)
        flipped += bmp.mid(pixels + row * stride, stride);
    const quint32 up = quint32(-height);
    for (int i = 0; i < 4; ++i)
        flipped[22 + i] = char(up >> (8 * i));
    return flipped + bmp.mid(pixels + height * stride);
}

QImage Translucent(int width, int height)
{
    QImage image = Noise(width, height).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (image.pixel(x, y) & 0xFFFFFF) | uint((x + 3 * y) % 256) << 24);
    return image;
}

QImage Indexed(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours << qRgb(i, (i * 7) % 256, 255 - i);
    image.setColorTable(colours);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x * 13 + y * 5) % 256));
    return image;
}

// A 16-bit grey picture whose samples are 8-bit values widened (v * 257): any reading of
// it at 8 bits gives those values exactly.
QImage Grey16(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = quint16(((x * 3 + y * 5) % 256) * 257);
    }
    return image;
}

// Colours that change from pixel to pixel yet pack small, so that a picture larger than
// Qt decodes at once fits in a file within the same limit.
QImage Pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 3) % 256, (y * 5) % 256, ((x + y) * 7) % 256));
    return image;
}

// The picture at 1/k of its size each way, each pixel the mean of the k by k block it
// stands for (premultiplied; a block cut by the edge by the pixels it has).
QImage BlockMeans(const QImage& picture, int k)
{
    const QImage in = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out((in.width() + k - 1) / k, (in.height() + k - 1) / k, QImage::Format_ARGB32_Premultiplied);
    for (int oy = 0; oy < out.height(); ++oy) {
        for (int ox = 0; ox < out.width(); ++ox) {
            int sum[4] = {}, n = 0;
            for (int y = oy * k; y < std::min(in.height(), oy * k + k); ++y) {
                for (int x = ox * k; x < std::min(in.width(), ox * k + k); ++x) {
                    const QRgb p = in.pixel(x, y);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p), ++n;
                }
            }
            out.setPixel(ox, oy, qRgba((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n, (sum[3] + n / 2) / n));
        }
    }
    return out;
}

// The mean difference of two pictures' channels, premultiplied; 255 when their sizes differ.
double MeanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(pa.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(pb.constScanLine(y));
        for (int x = 0; x < pa.width(); ++x)
            sum += std::abs(qRed(ra[x]) - qRed(rb[x])) + std::abs(qGreen(ra[x]) - qGreen(rb[x])) +
                   std::abs(qBlue(ra[x]) - qBlue(rb[x])) + std::abs(qAlpha(ra[x]) - qAlpha(rb[x]));
    }
    return sum / (4.0 * pa.width() * pa.height());
}

// The runs of a run-length coded (RLE8) picture of the size: runs of one index, of
// lengths and indices that change along each row and from row to row.
QByteArray RunsOf(int width, int height)
{
    QByteArray runs;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            const int n = std::min(width - x, 1 + (x * 7 + y * 3) % 40);
            runs += char(n);
            runs += char((x / 9 + y / 7 * 3) % 256);
            x += n;
        }
        runs += QByteArray("\0\0", 2);
    }
    return runs + QByteArray::fromHex("0001");
}

// Qt's limit, lowered to 1 MB for a test: pictures of every format the program takes
// larger than it are shown smaller (a JPEG at a half by libjpeg, an arithmetic-coded
// one too, a PNG or a BMP at the first of a half, a quarter ... that fits, each pixel
// the mean of those it stands for), and read in full (one the editor saves back) they
// are the same pixels as a decode at once, turned as their EXIF says. None of them is
// too large: one no road reads smaller (a GIF) is whole and not shown, but within both
// bounds. A cut one is none.
TEST(PictureBytes, PicturesLargerThanQtDecodesAtOnce)
{
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    qtpictures::JpegShape shape;
    shape.width = 1000;
    shape.height = 700;
    const QByteArray jpeg = qtpictures::LibjpegPicture(shape);
    shape.arithmetic = true;
    const QByteArray arithmetic = qtpictures::LibjpegPicture(shape);
    // The grey, palette and 1-bit pictures pass Qt's limit only as Qt reckons it, at 32
    // bits a pixel: at their own depth they would fit.
    qtpictures::JpegShape greyShape;
    greyShape.width = 700;
    greyShape.height = 500;
    greyShape.components = 1;
    greyShape.h = greyShape.v = 1;
    const QByteArray grey = qtpictures::LibjpegPicture(greyShape);
    // EXIF orientation 6: turned a quarter clockwise.
    const QByteArray exif = QByteArray::fromHex("ffe10022") + QByteArray("Exif\0\0", 6) +
                            QByteArray::fromHex("49492a0008000000010012010300010000000600000000000000");
    const QByteArray bmp = Encoded(Noise(601, 501), "BMP");
    const struct {
        const char* name;
        QByteArray bytes;
        bool turn;
        QSize own, shown; // shown invalid: not shown
        double within;    // the shown picture's mean difference from the one at once made smaller
    } rows[] = {
        // libjpeg's scaled decode is not a mean of blocks: only the same picture, roughly.
        {"plain.jpg", jpeg, false, {1000, 700}, {500, 350}, 16},
        {"turned.jpg", jpeg.left(2) + exif + jpeg.mid(2), true, {700, 1000}, {350, 500}, 16},
        {"grey.jpg", grey, false, {700, 500}, {350, 250}, 16},
        {"large.png", Encoded(Noise(601, 501), "PNG"), false, {601, 501}, {301, 251}, 1},
        {"translucent.png", Encoded(Translucent(601, 501), "PNG"), false, {601, 501}, {301, 251}, 1},
        {"grey.png", Encoded(Pattern(701, 501).convertToFormat(QImage::Format_Grayscale8), "PNG"), false, {701, 501}, {351, 251}, 1},
        {"grey16.png", Encoded(Grey16(701, 501), "PNG"), false, {701, 501}, {351, 251}, 1},
        {"indexed.png", Encoded(Indexed(701, 501), "PNG"), false, {701, 501}, {351, 251}, 1},
        {"indexed.bmp", Encoded(Indexed(701, 501), "BMP"), false, {701, 501}, {351, 251}, 1},
        {"mono.bmp", Encoded(Pattern(701, 501).convertToFormat(QImage::Format_Mono), "BMP"), false, {701, 501}, {351, 251}, 1},
        // Shrunk from the sums of every pixel, which must fit too.
        {"interlaced.png", InterlacedPng(Noise(601, 501)), false, {601, 501}, {151, 126}, 1},
        {"large.bmp", bmp, false, {601, 501}, {301, 251}, 1},
        {"top-down.bmp", TopDown(bmp), false, {601, 501}, {301, 251}, 1},
        {"run-length.bmp", RunLengthBmp(701, 501, 8, RunsOf(701, 501)), false, {701, 501}, {351, 251}, 1},
        {"arithmetic.jpg", arithmetic, false, {1000, 700}, {500, 350}, 16},
        {"sparse.gif", qtpictures::SparseGif(601, 501), false, {601, 501}, {}, 0},
    };
    std::vector<QImage> atOnce;
    for (const auto& row : rows) {
        atOnce.push_back(platform::ReadWholePicture(write(row.name, row.bytes), row.turn));
        ASSERT_EQ(atOnce.back().size(), row.own) << row.name;
    }

    const int limit = QImageReader::allocationLimit();
    struct Restore {
        int limit;
        ~Restore() { QImageReader::setAllocationLimit(limit); }
    } restore{limit};
    QImageReader::setAllocationLimit(1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        ASSERT_GT(qint64(row.own.width()) * row.own.height() * 4, 1 << 20) << "larger than Qt decodes at once";
        if (atOnce[i].depth() < 32) {
            EXPECT_LE(atOnce[i].sizeInBytes(), 1 << 20) << "within the limit at its own depth";
        }
        QSize own;
        bool tooLarge = true;
        const QImage shown = platform::ReadWholePicture(path, row.turn, &own, &tooLarge);
        EXPECT_EQ(own, row.own);
        EXPECT_FALSE(tooLarge);
        tooLarge = true;
        const QImage full = platform::ReadFullPicture(path, row.turn, &tooLarge);
        EXPECT_FALSE(tooLarge);
        if (!row.shown.isValid()) {
            EXPECT_TRUE(shown.isNull());
            EXPECT_TRUE(full.isNull());
            continue;
        }
        EXPECT_EQ(shown.size(), row.shown);
        const int k = (row.own.width() + row.shown.width() - 1) / row.shown.width();
        EXPECT_LT(MeanDifference(shown, BlockMeans(atOnce[i], k)), row.within);
        EXPECT_EQ(full.convertToFormat(QImage::Format_ARGB32), atOnce[i].convertToFormat(QImage::Format_ARGB32));
    }
    const QString cut = write("cut.jpg", jpeg.left(jpeg.size() / 2) + "\xFF\xD9");
    QSize own;
    EXPECT_TRUE(platform::ReadWholePicture(cut, false, &own).isNull());
    EXPECT_FALSE(own.isValid());
    EXPECT_TRUE(platform::ReadFullPicture(cut).isNull());
    // A PNG cut inside its pixel data, past its header: a size can be read, the rest not.
    const auto png = std::find_if(std::begin(rows), std::end(rows), [](const auto& r) { return r.name == std::string("large.png"); });
    ASSERT_NE(png, std::end(rows));
    ASSERT_TRUE(png->bytes.startsWith("\x89PNG"));
    const QString cutPng = write("cut.png", png->bytes.left(png->bytes.size() / 2));
    ASSERT_TRUE(QImageReader(cutPng).size().isValid());
    EXPECT_FALSE(PictureBytesWhole(png->bytes.left(png->bytes.size() / 2)));
    EXPECT_TRUE(platform::ReadWholePicture(cutPng, false, &own).isNull());
    EXPECT_FALSE(own.isValid());
    EXPECT_TRUE(platform::ReadFullPicture(cutPng).isNull());
}


// A BMP whose pixels start inside its colour table: readers that take the pixels from
// its offset and Qt, which reads the table and goes on after it, show different
// pictures, neither the one meant. It is not whole; the same picture with its offset
// right is.
TEST(PictureBytes, ABmpWhosePixelsStartInsideItsColourTableIsRefused)
{
    const struct {
        const char* name;
        QByteArray bmp;
        quint32 pixels; // where its pixels start: just past its table
    } rows[] = {
        {"8-bit", Encoded(Indexed(33, 21), "BMP"), 14 + 40 + 256 * 4},
        {"1-bit", Encoded(Pattern(33, 21).convertToFormat(QImage::Format_Mono), "BMP"), 14 + 40 + 2 * 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(quint32(uchar(row.bmp[10])) | quint32(uchar(row.bmp[11])) << 8, row.pixels);
        EXPECT_TRUE(PictureBytesWhole(row.bmp));
        EXPECT_FALSE(platform::WholePicture(row.bmp).isNull());
        for (const quint32 inside : {row.pixels - 4, 14u + 40u}) {
            QByteArray moved = row.bmp;
            PutLittle(moved, 10, inside, 4);
            ASSERT_FALSE(QImage::fromData(moved).isNull()) << "Qt shows it";
            EXPECT_FALSE(PictureBytesWhole(moved)) << inside;
            EXPECT_TRUE(platform::WholePicture(moved).isNull()) << inside;
            EXPECT_TRUE(platform::FullPicture(moved).isNull()) << inside;
        }
    }
}

// Pixels a run-length coded BMP's runs skip (a delta, a line or the picture ended
// early, as real files do) are its colour 0, the background its readers fill them
// with, on every decode: Qt 6.4 leaves them as the memory it was given was, freed heap
// shown as pixels. Pixels the runs write are what Qt makes of them.
TEST(PictureBytes, PixelsARunLengthBmpSkipsAreItsBackground)
{
    const QRgb red = qRgb(255, 0, 0);
    const auto grey = [](int i) { return qRgb(i * 10 % 256, i * 10 % 256, i * 10 % 256); };
    const struct {
        const char* name;
        QByteArray bmp;
        std::vector<std::vector<int>> indices; // rows from the top; -1 the background
    } rows[] = {
        // Rows are stored from the bottom: a full row, one ended after three pixels, one
        // jumped over by a delta that lands two pixels into the top row, three pixels as
        // they are, and the picture's end.
        {"RLE8", RunLengthBmp(8, 4, 8, QByteArray::fromHex("0805" "0000" "0306" "0000" "00020201" "0003070809" "00" "0001")),
         {{-1, -1, 7, 8, 9, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, {6, 6, 6, -1, -1, -1, -1, -1}, {5, 5, 5, 5, 5, 5, 5, 5}}},
        // Four pixels of two alternating indices, the line's end, three as they are.
        {"RLE4", RunLengthBmp(8, 2, 4, QByteArray::fromHex("0412" "0000" "00033450" "0001")),
         {{3, 4, 5, -1, -1, -1, -1, -1}, {1, 2, 1, 2, -1, -1, -1, -1}}},
        // Every pixel written: as Qt decodes it.
        {"RLE8 whole", RunLengthBmp(4, 2, 8, QByteArray::fromHex("0403" "0000" "0004010203040001")),
         {{1, 2, 3, 4}, {3, 3, 3, 3}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(PictureBytesWhole(row.bmp));
        const QImage qt = QImage::fromData(row.bmp);
        ASSERT_FALSE(qt.isNull()) << "Qt takes it";
        for (int round = 0; round < 2; ++round) {
            const QImage shown = platform::WholePicture(row.bmp);
            ASSERT_EQ(shown.size(), qt.size());
            EXPECT_EQ(platform::FullPicture(row.bmp), shown);
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const int index = row.indices[std::size_t(y)][std::size_t(x)];
                    EXPECT_EQ(shown.pixel(x, y), index < 0 ? red : grey(index)) << x << ", " << y;
                    if (index >= 0) {
                        EXPECT_EQ(shown.pixel(x, y), qt.pixel(x, y)) << x << ", " << y;
                    }
                }
            }
        }
    }
    // Runs that stop before the picture's end marker and its last row are a cut picture.
    const QByteArray cut = RunLengthBmp(8, 4, 8, QByteArray::fromHex("0805" "0000" "0306"));
    EXPECT_TRUE(platform::WholePicture(cut).isNull());
}

// A picture of more pixels than a clinic's cameras and scanners make is too large: it is
// refused from its header, before a row of it is read (a 1.4 MB PNG of 100,000 by
// 100,000 pixels took 68 s to show smaller), and told apart from a broken one by the
// size it reports. One within the bound is read, and this one then found short.
TEST(PictureBytes, APictureOfMorePixelsThanCamerasMakeIsRefusedBeforeItsRows)
{
    const struct {
        const char* name;
        quint32 width, height;
        bool tooLarge; // else read, and found broken
    } rows[] = {
        {"100000 x 100000", 100000, 100000, true},
        {"one row past the bound", 16384, 16385, true},
        {"at the bound", 16384, 16384, false},
    };
    ASSERT_EQ(qint64(16384) * 16384, platform::kPictureMostPixels);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray png = qtpictures::ShortGreyPng(row.width, row.height);
        ASSERT_LT(png.size(), 64 * 1024);
        ASSERT_TRUE(PictureBytesWhole(png));
        QSize own;
        EXPECT_TRUE(platform::WholePicture(png, false, &own).isNull());
        EXPECT_EQ(own, row.tooLarge ? QSize(int(row.width), int(row.height)) : QSize());
        bool tooLarge = false;
        EXPECT_TRUE(platform::FullPicture(png, false, &tooLarge).isNull());
        EXPECT_EQ(tooLarge, row.tooLarge);
    }
}

// A BMP of rows as they are, 1 bit a pixel, all of them background.
QByteArray OneBitBmp(int width, int height)
{
    const qint64 stride = (qint64(width) + 31) / 32 * 4;
    QByteArray bytes(int(14 + 40 + 8 + stride * height), '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittle(bytes, 2, quint32(bytes.size()), 4);
    PutLittle(bytes, 10, 14 + 40 + 8, 4);
    PutLittle(bytes, 14, 40, 4);
    PutLittle(bytes, 18, quint32(width), 4);
    PutLittle(bytes, 22, quint32(height), 4);
    PutLittle(bytes, 26, 1, 2);
    PutLittle(bytes, 28, 1, 2);
    PutLittle(bytes, 46, 2, 4);
    PutLittle(bytes, 58, 0xFFFFFF, 4);
    return bytes;
}

// Qt 6.4 gives no size for a BMP of more than 16384 x 16384 pixels or with planes other
// than 1, nor for a PNG wider than libpng reads: such a picture is bound by the size
// its own header gives. Past the pixel bound it is too large, its rows unread (a 1 KB
// run-length BMP was shown at 20000 x 14000, 280 MB, and a 50 MB 1-bit BMP of 20000 x
// 20000 called broken); within it, it is decoded as any other.
TEST(PictureBytes, APictureWhoseHeaderQtRefusesIsBoundByTheSizeItGives)
{
    const QByteArray end = QByteArray::fromHex("0001");
    const struct {
        const char* name;
        QByteArray bytes;
        QSize own;
        bool tooLarge; // else shown at its own size
    } rows[] = {
        {"run-length, 20000 x 14000", RunLengthBmp(20000, 14000, 8, end), {20000, 14000}, true},
        {"run-length, 16385 x 16384", RunLengthBmp(16385, 16384, 4, end), {16385, 16384}, true},
        {"1-bit, 20000 x 20000", OneBitBmp(20000, 20000), {20000, 20000}, true},
        {"PNG, 2000000 x 200", qtpictures::ShortGreyPng(2000000, 200), {2000000, 200}, true},
        {"run-length, planes 2", RunLengthBmp(64, 48, 8, RunsOf(64, 48), 2), {64, 48}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(PictureBytesWhole(row.bytes));
        QByteArray copy = row.bytes;
        QBuffer buffer(&copy);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        ASSERT_FALSE(QImageReader(&buffer).size().isValid()) << "Qt sizes it";
        QSize own;
        bool tooLarge = !row.tooLarge;
        const QImage shown = platform::WholePicture(row.bytes, false, &own, nullptr, &tooLarge);
        EXPECT_EQ(own, row.own);
        EXPECT_EQ(tooLarge, row.tooLarge);
        EXPECT_EQ(shown.isNull() ? QSize() : shown.size(), row.tooLarge ? QSize() : row.own);
        tooLarge = !row.tooLarge;
        const QImage full = platform::FullPicture(row.bytes, false, &tooLarge);
        EXPECT_EQ(tooLarge, row.tooLarge);
        EXPECT_EQ(full.isNull() ? QSize() : full.size(), row.tooLarge ? QSize() : row.own);
    }
}

// The budget of decodes side by side: a decode waits while others hold the budget, and
// runs once they let it go; one larger than the whole budget runs alone. Three large
// photos decoded at once took 3.15 GB.
TEST(PictureBytes, DecodesSideBySideWaitForTheBudget)
{
    struct Restore {
        ~Restore() { platform::SetDecodeBudgetBytes(0); }
    } restore;
    // One whose header Qt refuses (planes 2) holds its pixels all the same.
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"bmp", Encoded(Noise(300, 200), "BMP")},
        {"run-length bmp whose header Qt refuses", RunLengthBmp(300, 200, 8, RunsOf(300, 200), 2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::SetDecodeBudgetBytes(std::uint64_t(64) << 20);
        std::atomic_bool done{false};
        QImage decoded;
        auto held = std::make_unique<platform::DecodeReservation>(std::uint64_t(64) << 20);
        std::thread decode([&] {
            decoded = platform::WholePicture(row.bytes);
            done = true;
        });
        // Held until the test lets it go: the decode either waits for it or has run past it.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (platform::DecodesWaiting() == 0 && !done && std::chrono::steady_clock::now() < guard)
            std::this_thread::yield();
        EXPECT_FALSE(done) << "the decode ran while the budget was held";
        EXPECT_EQ(platform::DecodesWaiting(), 1);
        held.reset();
        decode.join();
        EXPECT_EQ(decoded.size(), QSize(300, 200));
    }
    // A budget smaller than any decode: each runs, one at a time.
    platform::SetDecodeBudgetBytes(1);
    EXPECT_EQ(platform::WholePicture(rows[0].bytes).size(), QSize(300, 200));
}

// An arithmetic-coded progressive JPEG whose coefficients pass libjpeg's usual memory
// cap (144 MB for 6000 x 4000 at 4:4:4) is judged by its scans all the same: sent again
// thousands of times in a 100 KB file, its scans are refused (its decode took 23 to
// 50 s), and cut where libjpeg finds it cut, it is not whole.
TEST(PictureBytes, ALargeArithmeticProgressiveJpegIsJudgedByItsScans)
{
    qtpictures::JpegShape shape;
    shape.width = 6000;
    shape.height = 4000;
    shape.h = shape.v = 1;
    shape.progressive = true;
    shape.arithmetic = true;
    shape.flat = true;
    const QByteArray flat = qtpictures::LibjpegPicture(shape);
    ASSERT_FALSE(flat.isEmpty());
    ASSERT_GT(qint64(6000 / 8) * (4000 / 8) * 3 * 128, qint64(128) << 20) << "past libjpeg's usual cap";
    EXPECT_TRUE(PictureBytesWhole(flat));
    const QByteArray endless = qtpictures::WithLastScanRepeated(flat, 5000);
    ASSERT_LT(endless.size(), 200 * 1024);
    EXPECT_FALSE(PictureBytesWhole(endless));

    shape.flat = false;
    shape.texture = 8;
    const QByteArray photo = qtpictures::LibjpegPicture(shape);
    ASSERT_FALSE(photo.isEmpty());
    // Arithmetic coding ends a cut scan with zeros, so libjpeg takes some cuts: the first
    // from the middle on that it refuses.
    int tenth = 5;
    QByteArray cut;
    for (; tenth <= 9; ++tenth) {
        cut = photo.left(photo.size() * tenth / 10) + "\xFF\xD9";
        if (!LibjpegReadsWhole(cut))
            break;
    }
    ASSERT_LE(tenth, 9) << "no cut libjpeg refuses";
    EXPECT_FALSE(PictureBytesWhole(cut)) << "cut at " << tenth << "/10";
}


// A BMP header of the size (24 bits a pixel, bottom up) in a file of its full length
// whose pixels are a hole (zeros, no disk): a photo of the size a camera's BMP has.
QString SparseBmp(const QString& path, int width, int height)
{
    const qint64 stride = (qint64(width) * 24 + 31) / 32 * 4;
    QByteArray header(54, '\0');
    header[0] = 'B';
    header[1] = 'M';
    PutLittle(header, 2, quint32(54 + stride * height), 4);
    PutLittle(header, 10, 54, 4);
    PutLittle(header, 14, 40, 4);
    PutLittle(header, 18, quint32(width), 4);
    PutLittle(header, 22, quint32(height), 4);
    PutLittle(header, 26, 1, 2);
    PutLittle(header, 28, 24, 2);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() || !file.resize(54 + stride * height))
        return {};
    return path;
}

// One bound for a picture's bytes, local or fetched: a local BMP past Qt's 128 MB (the
// service's photos are BMPs of 105 MB and more) is shown smaller, as the same bytes
// fetched are, not refused as broken; a file past the bound is too large, said so, and
// not read.
TEST(PictureBytes, ALocalPictureIsReadUpToThePictureBound)
{
    QTemporaryDir dir;
    const QString large = SparseBmp(dir.filePath("large.bmp"), 8000, 6000);
    ASSERT_FALSE(large.isEmpty());
    ASSERT_GT(QFileInfo(large).size(), qint64(128) << 20);
    QSize own;
    bool tooLarge = true;
    const QImage shown = platform::ReadWholePicture(large, false, &own, &tooLarge);
    EXPECT_EQ(own, QSize(8000, 6000));
    EXPECT_EQ(shown.size(), QSize(4000, 3000));
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(shown.isNull() ? QRgb(1) : shown.pixel(1999, 1499), qRgb(0, 0, 0));

    QFile past(dir.filePath("past.bmp"));
    ASSERT_TRUE(past.open(QIODevice::WriteOnly));
    ASSERT_TRUE(past.resize(platform::kPictureBytesLimit + 1));
    past.close();
    const qint64 before = BytesReadSoFar();
    EXPECT_TRUE(platform::PictureFileBytes(past.fileName(), &tooLarge).isEmpty());
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(platform::ReadWholePicture(past.fileName(), false, nullptr, &tooLarge).isNull());
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(platform::ReadFullPicture(past.fileName(), false, &tooLarge).isNull());
    EXPECT_TRUE(tooLarge);
    if (before >= 0) {
        EXPECT_LT(BytesReadSoFar() - before, 64 * 1024) << "bytes read for three refusals";
    }
    // A broken picture is not too large.
    QFile broken(dir.filePath("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(Encoded(Noise(48, 40), "JPEG").left(300));
    broken.close();
    EXPECT_TRUE(platform::ReadWholePicture(broken.fileName(), false, nullptr, &tooLarge).isNull());
    EXPECT_FALSE(tooLarge);
}

// Qt's allocation limit and the decode budget as they were before a test changed them.
struct RestoreBounds {
    int limit = QImageReader::allocationLimit();
    ~RestoreBounds()
    {
        QImageReader::setAllocationLimit(limit);
        platform::SetDecodeBudgetBytes(0);
    }
};

// A decode run beside a hold of the budget: whether it waited for the hold, and what it
// gave once the hold was let go. It ends before this returns.
struct Behind {
    bool waited = false;
    QImage picture;
};

Behind DecodeBehindAHold(std::uint64_t held, const std::function<QImage()>& decode)
{
    Behind behind;
    std::atomic_bool done{false};
    auto hold = std::make_unique<platform::DecodeReservation>(held);
    std::thread thread([&] {
        behind.picture = decode();
        done = true;
    });
    // The decode either waits for the hold or runs past it; the bound only guards a hang.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (platform::DecodesWaiting() == 0 && !done && std::chrono::steady_clock::now() < guard)
        std::this_thread::yield();
    behind.waited = platform::DecodesWaiting() == 1 && !done;
    hold.reset();
    thread.join();
    return behind;
}

// A run-length coded BMP's pixels are held in the budget as Qt lays out the picture they
// are decoded into (8 bits a pixel, every row padded to 4 bytes), on the road that shows
// it smaller and on the editor's at its own size: with the budget held so that a byte
// less than those is left, either decode waits. A 1 KB BMP of one pixel a row took 1.4 GB
// to show against 512 MiB reserved, 1 GB in the editor against 256 MiB.
TEST(PictureBytes, ARunLengthBmpsPixelsAreHeldAsQtLaysThemOut)
{
    RestoreBounds restore;
    QImageReader::setAllocationLimit(1);
    const std::uint64_t budget = std::uint64_t(64) << 20;
    platform::SetDecodeBudgetBytes(budget);
    const int height = 1 << 22;
    const struct {
        const char* name;
        int width, bits;
    } rows[] = {{"RLE8, one pixel a row", 1, 8}, {"RLE4, three pixels a row", 3, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray bmp = RunLengthBmp(row.width, height, row.bits, QByteArray::fromHex("0001"));
        const auto pixels = std::uint64_t(QImage(row.width, height, QImage::Format_Indexed8).sizeInBytes());
        ASSERT_EQ(pixels, std::uint64_t(4) * height) << "a row padded to 4 bytes";
        ASSERT_LT(pixels, budget);
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size, for the editor" : "shown smaller");
            const Behind behind = DecodeBehindAHold(budget - pixels + 1, [&] {
                return full ? platform::FullPicture(bmp) : platform::WholePicture(bmp);
            });
            EXPECT_TRUE(behind.waited) << "the decode ran beside a hold that left it less than its pixels";
            // Shown at a sixteenth: within Qt's limit, lowered to 1 MiB.
            EXPECT_EQ(behind.picture.size(), full ? QSize(row.width, height) : QSize(1, height / 16));
        }
    }
}

#ifdef RIVELA_HEAP_HOOKS
using heapmark::HeapMark;
#endif

// The picture as its EXIF says it is to be turned: a quarter clockwise.
QByteArray TurnedByExif(const QByteArray& jpeg)
{
    return jpeg.left(2) + QByteArray::fromHex("ffe10022") + QByteArray("Exif\0\0", 6) +
           QByteArray::fromHex("49492a0008000000010012010300010000000600000000000000") + jpeg.mid(2);
}

// What a decode holds at most is what it reserved in the budget, on every road (at once,
// shown smaller, at its own size for the editor) and for every picture whose decode
// differs from what its header counts at 32 bits a pixel: a run-length coded BMP's
// pixels in padded rows, the bands of rows on the way with their copies at 32 bits, a
// turned copy. The heap the decode took, counted by the
// address sanitizer, is the oracle; a decoder's own tables and row buffers are not
// reserved and pass within 256 KiB.
TEST(PictureBytes, ADecodeHoldsNoMoreThanItReserved)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    RestoreBounds restore;
    const struct {
        const char* name;
        QByteArray bytes;
        int limit; // Qt's allocation limit in MiB for the decode; 0 Qt's own
    } rows[] = {
        {"RLE8, one pixel a row", RunLengthBmp(1, 1 << 21, 8, QByteArray::fromHex("0001")), 1},
        {"RLE4, three pixels a row", RunLengthBmp(3, 1 << 21, 4, QByteArray::fromHex("0001")), 1},
        {"RLE8, runs", RunLengthBmp(1201, 901, 8, RunsOf(1201, 901)), 1},
        {"24-bit BMP", Encoded(Noise(1200, 900), "BMP"), 1},
        {"8-bit BMP", Encoded(Indexed(1500, 1000), "BMP"), 1},
        {"1-bit BMP", Encoded(Pattern(2000, 1500).convertToFormat(QImage::Format_Mono), "BMP"), 1},
        {"PNG", Encoded(Noise(1200, 900), "PNG"), 1},
        {"JPEG turned by its EXIF", TurnedByExif(Encoded(Noise(2000, 1500), "JPEG")), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QImageReader::setAllocationLimit(row.limit != 0 ? row.limit : restore.limit);
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size, for the editor" : "shown");
            (void)platform::MostDecodeBytesHeld();
            const HeapMark mark;
            const QImage picture = full ? platform::FullPicture(row.bytes, true) : platform::WholePicture(row.bytes, true);
            const std::int64_t held = mark.MostAbove();
            const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
            ASSERT_FALSE(picture.isNull());
            EXPECT_LE(held, reserved + (256 << 10)) << "held " << held << " bytes, reserved " << reserved;
        }
    }
#endif
}

#ifdef RIVELA_HEAP_HOOKS
// Decoded on both roads, the bytes hold no more than the decode reserved and give the
// picture their plain twin (the same picture without what it carries) gives; more
// compares the two pictures further.
void DecodesAsPlain(const QByteArray& bytes, const QByteArray& plain,
                    const std::function<void(const QImage& picture, const QImage& plain)>& more = {})
{
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "at its own size: \"SelectPic\", \"EditPic\""
                          : "shown: the photos, \"GetSmallPic\", the web image cache, the captcha, sent");
        const auto decode = [&](const QByteArray& encoded) {
            return full ? platform::FullPicture(encoded, true) : platform::WholePicture(encoded, true);
        };
        const QImage without = decode(plain);
        ASSERT_FALSE(without.isNull());
        (void)platform::MostDecodeBytesHeld();
        const HeapMark mark;
        const QImage picture = decode(bytes);
        const std::int64_t held = mark.MostAbove();
        const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
        EXPECT_LE(held, reserved + (256 << 10)) << "held " << held << " bytes, reserved " << reserved;
        EXPECT_TRUE(picture == without) << "decoded " << picture.width() << " x " << picture.height();
        if (more)
            more(picture, without);
    }
}
#endif

// A PNG's text chunks are not decoded, on any road, wherever they lie and whatever their
// kind: libpng inflated every zTXt and iTXt chunk (up to 8 MB each from a few KB) and Qt
// kept them, the tEXt ones too, as the picture's texts, read with its header or, after
// its data, with its end; a 1 x 1 picture of 13 such chunks (100 KB) took 529 MB against
// 8 bytes reserved, 200 of them ended the process. The picture is the one the bytes
// hold without them; the heap the decode took is the oracle.
TEST(PictureBytes, APngsTextIsNotDecoded)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    RestoreBounds restore;
    const QByteArray small = Encoded(Noise(3, 2), "PNG"), large = Encoded(Noise(700, 500), "PNG");
    const auto withText = [](const QByteArray& png, const char* kind, bool before, bool oneKeyword) {
        const bool plain = std::string_view(kind) == "tEXt";
        return qtpictures::PngWithText(png, kind, 4, before, oneKeyword, plain ? 400'000 : 2'000'000);
    };
    struct Row {
        std::string name;
        QByteArray bytes;
        QByteArray plain; // the same picture without its text
        int limit = 0;    // Qt's allocation limit in MiB for the decode; 0 Qt's own
    };
    std::vector<Row> rows;
    for (const char* kind : {"zTXt", "iTXt", "tEXt"})
        for (const bool before : {true, false})
            for (const bool oneKeyword : {true, false})
                rows.push_back({std::string(kind) + (before ? ", before" : ", after") + " the picture's data, " +
                                    (oneKeyword ? "one keyword" : "a keyword each"),
                                withText(small, kind, before, oneKeyword), small});
    rows.push_back({"13 zTXt chunks of 7.9 MB in 7.7 KB each",
                    qtpictures::PngWithText(small, "zTXt", 13, true, false, 7'900'000), small});
    // Past Qt's limit: shown smaller, and at its own size for the editor, row by row.
    rows.push_back({"zTXt and iTXt around a picture past Qt's limit",
                    withText(withText(large, "zTXt", true, false), "iTXt", false, false), large, 1});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImageReader::setAllocationLimit(row.limit != 0 ? row.limit : restore.limit);
        ASSERT_NO_FATAL_FAILURE(DecodesAsPlain(row.bytes, row.plain));
    }
#endif
}

// The chunks Qt makes a PNG's picture of still reach it, each checked by its CRC as
// before: a colour profile gives the picture its colour space, a damaged chunk of the
// picture's data fails it. A profile past what Qt makes a colour space of (one padded to
// 4 MB, from a few KB: libpng, Qt and the colour space each held a copy) is left out.
TEST(PictureBytes, APngKeepsTheChunksItsPictureIsMadeOf)
{
    RestoreBounds restore;
    QImage p3 = Noise(3, 2);
    p3.setColorSpace(QColorSpace::DisplayP3);
    const QByteArray png = qtpictures::PngWithText(Encoded(p3, "PNG"), "zTXt", 2, true, false, 1'000'000);
    const QImage shown = platform::WholePicture(png), full = platform::FullPicture(png);
    EXPECT_EQ(shown.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(full.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_TRUE(shown == QImage::fromData(Encoded(p3, "PNG")));

    // The picture's data with its CRC damaged: refused, text or none.
    QByteArray damaged = png;
    const qsizetype data = damaged.indexOf("IDAT");
    ASSERT_GT(data, 0);
    const qsizetype crc = data + 4 + ((uchar(damaged[data - 2]) << 8) | uchar(damaged[data - 1]));
    damaged[crc] = char(damaged[crc] ^ 0x55);
    ASSERT_TRUE(PictureBytesWhole(damaged));
    EXPECT_TRUE(platform::WholePicture(damaged).isNull());
    EXPECT_TRUE(platform::FullPicture(damaged).isNull());

#ifdef RIVELA_HEAP_HOOKS
    // The profile Qt wrote, told it is longer and padded with zeros to that: one of 64 KiB
    // is what Qt makes a colour space of, and is held within the decode's reservation.
    const QByteArray plain = Encoded(Noise(3, 2), "PNG");
    for (const int padded : {64 << 10, 4 << 20}) {
        SCOPED_TRACE(padded);
        QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        ASSERT_GT(profile.size(), 128);
        profile.resize(padded, '\0');
        for (int i = 0; i < 4; ++i)
            profile[i] = char(padded >> (24 - 8 * i));
        QByteArray packed(int(compressBound(uLong(profile.size()))), '\0');
        uLongf size = uLongf(packed.size());
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(profile.constData()),
                  uLong(profile.size()), 9);
        packed.resize(int(size));
        const QByteArray bytes =
            plain.left(33) + qtpictures::PngChunk("iCCP", QByteArray("P3", 3) + '\0' + packed) + plain.mid(33);
        ASSERT_LT(bytes.size(), 16 << 10);
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size" : "shown");
            const auto decode = [full](const QByteArray& png) {
                return full ? platform::FullPicture(png) : platform::WholePicture(png);
            };
            // Measured against the decode of the picture without its profile, so that a
            // profile held unreserved shows beside the decoder's own tables.
            const HeapMark without;
            (void)decode(plain);
            const std::int64_t tables = without.MostAbove();
            (void)platform::MostDecodeBytesHeld();
            const HeapMark mark;
            const QImage picture = decode(bytes);
            const std::int64_t held = mark.MostAbove();
            const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
            EXPECT_LE(held, reserved + tables + (32 << 10))
                << "held " << held << " bytes, reserved " << reserved << ", " << tables << " without the profile";
            EXPECT_EQ(picture.colorSpace().isValid(), padded == 64 << 10);
            QImage expected = QImage::fromData(plain).convertToFormat(QImage::Format_RGB32);
            expected.setColorSpace(picture.colorSpace()); // the pixels as they are, whatever the colours mean
            EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB32) == expected);
        }
    }
#endif
}

// A GIF is bounded by the picture Qt decodes, its logical screen, not by the size Qt
// reports: for a screen more than ten times its frame Qt reports the frame (a 5000 x
// 5000 screen around a 1 x 1 frame: 1 x 1; 2000 x 5792 around 2000 x 1: 2000 x 1) and
// decodes the screen (a 35-byte file held 100 MB against 8 bytes reserved, beside
// decodes that held the whole budget). That size is its own; past the pixel bound the
// GIF is too large, its data unread.
TEST(PictureBytes, AGifIsBoundedByTheScreenItDecodes)
{
    RestoreBounds restore;
    const struct {
        const char* name;
        QByteArray bytes;
        QSize own;
        bool tooLarge;
    } rows[] = {
        {"5000 x 5000 around 1 x 1", qtpictures::ScreenGif(5000, 5000, 0, 0, 1, 1), {5000, 5000}, false},
        {"2000 x 5792 around 2000 x 1", qtpictures::ScreenGif(2000, 5792, 0, 0, 2000, 1), {2000, 5792}, false},
        {"3000 x 10 around 1 x 1 at 5, 5", qtpictures::ScreenGif(3000, 10, 5, 5, 1, 1), {3000, 10}, false},
        {"no screen, 1 x 1 at 3, 4", qtpictures::ScreenGif(0, 0, 3, 4, 1, 1), {4, 5}, false},
        {"65535 x 65535 around 1 x 1", qtpictures::ScreenGif(65535, 65535, 0, 0, 1, 1), {65535, 65535}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size, for the editor" : "shown");
            (void)platform::MostDecodeBytesHeld();
#ifdef RIVELA_HEAP_HOOKS
            const HeapMark mark;
#endif
            QSize own;
            bool tooLarge = !row.tooLarge;
            const QImage picture = full ? platform::FullPicture(row.bytes, false, &tooLarge)
                                        : platform::WholePicture(row.bytes, false, &own, nullptr, &tooLarge);
#ifdef RIVELA_HEAP_HOOKS
            const std::int64_t held = mark.MostAbove();
            const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
            EXPECT_LE(held, reserved + (256 << 10)) << "held " << held << " bytes, reserved " << reserved;
#endif
            EXPECT_EQ(tooLarge, row.tooLarge);
            EXPECT_EQ(picture.isNull() ? QSize() : picture.size(), row.tooLarge ? QSize() : row.own);
            if (!full) {
                EXPECT_EQ(own, row.own);
            }
        }
    }
    // Beside a hold that leaves it less than its screen, the decode waits.
    platform::SetDecodeBudgetBytes(std::uint64_t(512) << 20);
    const QByteArray gif = qtpictures::ScreenGif(5000, 5000, 0, 0, 1, 1);
    const Behind behind = DecodeBehindAHold((std::uint64_t(512) << 20) - (std::uint64_t(1) << 20),
                                            [&gif] { return platform::WholePicture(gif); });
    EXPECT_TRUE(behind.waited) << "the decode ran beside a hold that left it 1 MiB";
    EXPECT_EQ(behind.picture.size(), QSize(5000, 5000));
}

// A picture of 16 bits a channel with 8-bit values widened (v * 257), so that any
// reading of it at 8 bits gives those values exactly.
QImage Deep(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX64);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = QRgba64::fromRgba64(quint16((x * 3 % 256) * 257), quint16((y * 5 % 256) * 257),
                                         quint16((x + y) % 256 * 257), 65535);
    }
    return image;
}

// Qt counts a picture against its limit at its own depth where that is more than 32 bits
// a pixel: a PNG of 16 bits a channel decodes at 64. One within the limit only at 32 bits
// Qt does not decode at once; it is read at its own size in 8 bits a channel (it was
// found broken), and one within the limit at 64 bits comes as Qt decodes it.
TEST(PictureBytes, APictureDeeperThan32BitsIsCountedAtItsDepth)
{
    RestoreBounds restore;
    const QByteArray within = Encoded(Deep(300, 200), "PNG"), past = Encoded(Deep(500, 400), "PNG");
    const QImage expected = QImage::fromData(past).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), QSize(500, 400));
    QImageReader::setAllocationLimit(1);
    ASSERT_LE(500 * 400 * 4, 1 << 20);
    ASSERT_GT(500 * 400 * 8, 1 << 20);
    ASSERT_TRUE(QImage::fromData(past).isNull()) << "Qt decodes it at once";
    QSize own;
    const QImage shown = platform::WholePicture(past, false, &own);
    const QImage full = platform::FullPicture(past);
    EXPECT_EQ(own, QSize(500, 400));
    EXPECT_TRUE(shown.convertToFormat(QImage::Format_RGB32) == expected) << "shown " << shown.width() << " x " << shown.height();
    EXPECT_TRUE(full.convertToFormat(QImage::Format_RGB32) == expected) << "full " << full.width() << " x " << full.height();
    const QImage deep = platform::WholePicture(within);
    EXPECT_EQ(deep.format(), QImage::Format_RGBX64);
    EXPECT_TRUE(deep == QImage::fromData(within));
}

// A run-length coded BMP whose bit count is not its compression's (8 for RLE8, 4 for
// RLE4) is refused before the count is used: with no count of colours used, the table's
// is reckoned from it, and one of 64 or more shifted a 64-bit word past its width, which
// the sanitizers' build aborts on.
TEST(PictureBytes, ARunLengthBmpsBitCountIsCheckedBeforeItIsUsed)
{
    QByteArray whole = RunLengthBmp(8, 2, 8, QByteArray::fromHex("0805" "0000" "0306" "0001"));
    PutLittle(whole, 46, 0, 4); // colours used: as many as the bit count gives
    ASSERT_EQ(platform::WholePicture(whole).size(), QSize(8, 2));
    for (const quint32 bits : {64u, 255u, 65535u, 4u, 24u}) {
        SCOPED_TRACE(bits);
        QByteArray bmp = whole;
        PutLittle(bmp, 28, bits, 2);
        ASSERT_TRUE(PictureBytesWhole(bmp));
        EXPECT_TRUE(platform::WholePicture(bmp).isNull());
        EXPECT_TRUE(platform::FullPicture(bmp).isNull());
    }
}

using qtpictures::JpegPlace;
using qtpictures::JpegSegment;
using qtpictures::JpegWithSegments;

QByteArray Times(const QByteArray& bytes, int n)
{
    QByteArray all;
    all.reserve(bytes.size() * n);
    for (int i = 0; i < n; ++i)
        all += bytes;
    return all;
}

// An Exif APP1 segment whose first entry turns the picture a quarter clockwise, padded to
// the size with what cameras put after it (their notes, a thumbnail).
QByteArray ExifTurningSegment(int padded = 0)
{
    QByteArray payload = QByteArray("Exif\0\0", 6) +
                         QByteArray::fromHex("49492a0008000000010012010300010000000600000000000000");
    payload.resize(std::max<qsizetype>(payload.size(), padded), '\0');
    return JpegSegment(0xE1, payload);
}

// What a JPEG carries beside its picture is not decoded, on any road, wherever it lies:
// Qt had libjpeg keep every comment, APP1 and APP2 segment, kept the comments as the
// picture's texts and the profile's parts once more, none of it reserved (a 3 x 2
// picture of 500 comments, 33 MB, held 167 MB against 48 bytes reserved). The picture is
// the one the bytes hold without them; the heap the decode took is the oracle.
TEST(PictureBytes, WhatAJpegCarriesBesideItsPictureIsNotDecoded)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    RestoreBounds restore;
    const QByteArray small = Encoded(Noise(3, 2), "JPEG"), progressive = Encoded(Noise(64, 48), "JPEG", true),
                     large = Encoded(Noise(700, 500), "JPEG");
    const QByteArray comment = JpegSegment(0xFE, "Comment: " + QByteArray(65000, 'a'));
    const QByteArray xmp = JpegSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray(65000, 'x'));
    // Past the bound on a profile: left out, where Qt took a colour space of it.
    const QByteArray profile = qtpictures::JpegProfileSegments(qtpictures::PaddedProfile(16 << 20), 260);
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray plain; // the same picture without what it carries
        int limit;        // Qt's allocation limit in MiB for the decode; 0 Qt's own
    } rows[] = {
        {"500 comments before the frame", JpegWithSegments(small, Times(comment, 500), JpegPlace::BeforeFrame), small,
         0},
        {"500 comments before the first scan", JpegWithSegments(small, Times(comment, 500), JpegPlace::BeforeFirstScan),
         small, 0},
        {"100 comments between a progressive picture's scans",
         JpegWithSegments(progressive, Times(comment, 100), JpegPlace::BetweenScans), progressive, 0},
        {"100 comments before the end", JpegWithSegments(small, Times(comment, 100), JpegPlace::BeforeEnd), small, 0},
        {"500 APP1 segments of XMP", JpegWithSegments(small, Times(xmp, 500), JpegPlace::BeforeFrame), small, 0},
        {"a colour profile of 16 MB in 260 APP2 segments", JpegWithSegments(small, profile, JpegPlace::BeforeFrame),
         small, 0},
        {"comments, XMP and a profile of 16 MB among the tables",
         JpegWithSegments(small, Times(comment + xmp, 100) + profile, JpegPlace::BeforeFirstScan), small, 0},
        // Past Qt's limit: shown smaller by a scaled decode, and at its own size in bands.
        {"100 comments before a picture past Qt's limit",
         JpegWithSegments(large, Times(comment, 100), JpegPlace::BeforeFrame), large, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(PictureBytesWhole(row.bytes));
        QImageReader::setAllocationLimit(row.limit != 0 ? row.limit : restore.limit);
        const auto alike = [](const QImage& picture, const QImage& plain) {
            EXPECT_EQ(picture.colorSpace(), plain.colorSpace());
            EXPECT_EQ(picture.textKeys(), QStringList());
        };
        ASSERT_NO_FATAL_FAILURE(DecodesAsPlain(row.bytes, row.plain, alike));
    }
#endif
}

// What a JPEG's picture is shown with still reaches Qt, as Qt reads it: the orientation of
// its first APP1 when that is Exif, before its frame or after it, among comments or not
// (Qt reads none from an Exif APP1 after one of XMP, nor from one after the first scan),
// and its colour profile within 64 KiB, in one part or more; each held within its
// decode's reservation. A profile past 64 KiB is left out.
TEST(PictureBytes, AJpegIsShownAsItsExifAndProfileSay)
{
    RestoreBounds restore;
    const QByteArray plain = Encoded(Noise(30, 20), "JPEG"), progressive = Encoded(Noise(30, 20), "JPEG", true);
    const QByteArray comments = Times(JpegSegment(0xFE, "Comment: a few words"), 200);
    const QByteArray xmp = JpegSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
    QImage p3 = Noise(30, 20);
    p3.setColorSpace(QColorSpace::DisplayP3);
    const auto withProfile = [&plain](int size, int parts) {
        return JpegWithSegments(plain, qtpictures::JpegProfileSegments(qtpictures::PaddedProfile(size), parts),
                                JpegPlace::BeforeFrame);
    };
    const struct {
        const char* name;
        QByteArray bytes;
        bool profileKept; // false: a profile past the bound, left out
    } rows[] = {
        {"Exif before the frame, among 200 comments",
         JpegWithSegments(plain, comments + ExifTurningSegment() + comments, JpegPlace::BeforeFrame), true},
        {"Exif of 60 KB after the frame", JpegWithSegments(plain, ExifTurningSegment(60000), JpegPlace::BeforeFirstScan),
         true},
        {"Exif after XMP", JpegWithSegments(plain, xmp + ExifTurningSegment(), JpegPlace::BeforeFrame), true},
        {"Exif between a progressive picture's scans",
         JpegWithSegments(progressive, ExifTurningSegment(), JpegPlace::BetweenScans), true},
        {"Display P3 as Qt writes it", Encoded(p3, "JPEG"), true},
        {"a profile of 64 KiB in two parts", withProfile(64 << 10, 2), true},
        {"a profile of 64 KiB and a byte in two parts", withProfile((64 << 10) + 1, 2), false},
        // libjpeg skips fill bytes before a marker, and bytes that are none after a segment.
        {"Exif after a comment behind fill bytes and before stray bytes",
         plain.left(2) + "\xFF\xFF" + JpegSegment(0xFE, "a comment") + "\x12\x34" + ExifTurningSegment() + plain.mid(2),
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(PictureBytesWhole(row.bytes));
        // Qt's own reading of the bytes as they are.
        QByteArray copy = row.bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage qt = reader.read();
        ASSERT_FALSE(qt.isNull());
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size" : "shown");
            const auto decode = [full](const QByteArray& bytes) {
                return full ? platform::FullPicture(bytes, true) : platform::WholePicture(bytes, true);
            };
#ifdef RIVELA_HEAP_HOOKS
            // Measured beside the decode of the picture as it was written, so that what is
            // kept unreserved shows beside the decoder's own tables.
            const HeapMark without;
            (void)decode(plain);
            const std::int64_t tables = without.MostAbove();
            (void)platform::MostDecodeBytesHeld();
            const HeapMark mark;
#endif
            const QImage picture = decode(row.bytes);
#ifdef RIVELA_HEAP_HOOKS
            const std::int64_t held = mark.MostAbove();
            const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
            EXPECT_LE(held, reserved + tables + (32 << 10))
                << "held " << held << " bytes, reserved " << reserved << ", " << tables << " as written";
#endif
            EXPECT_EQ(picture.colorSpace(), row.profileKept ? qt.colorSpace() : QColorSpace());
            QImage expected = qt;
            expected.setColorSpace(picture.colorSpace()); // the pixels as they are, whatever the colours mean
            EXPECT_TRUE(picture == expected) << "decoded " << picture.width() << " x " << picture.height();
        }
    }
    EXPECT_EQ(platform::WholePicture(Encoded(p3, "JPEG")).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(platform::WholePicture(rows[0].bytes, true).size(), QSize(20, 30)) << "turned a quarter";
}

// A GIF of frames one pixel each, the first of them SparseGif(1, 1)'s.
QByteArray ManyFrameGif(int frames)
{
    const QByteArray one = qtpictures::SparseGif(1, 1);
    return one.left(one.size() - 1) + Times(QByteArray::fromHex("2c0000000001000100000202440100"), frames - 1) +
           one.right(1);
}

// What a decode builds for itself beside the picture is reserved with it: Qt's GIF reader
// a list of every frame's size (a million), and a JPEG's view the list of its pieces (a
// comment before each of 100,000 copies of its tables). The picture is Qt's of the bytes; the heap the decode took is the
// oracle.
TEST(PictureBytes, WhatADecodeBuildsForItselfIsReserved)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    // Large enough for 200,000 segments beside its picture (one for each 64 samples).
    const QByteArray jpeg = Encoded(Noise(2400, 1800), "JPEG");
    const qsizetype tables = jpeg.indexOf("\xFF\xDB");
    ASSERT_GT(tables, 0);
    const QByteArray quantisation = jpeg.mid(tables, 2 + ((uchar(jpeg[tables + 2]) << 8) | uchar(jpeg[tables + 3])));
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray plain; // the picture as Qt reads it from bytes of its own
    } rows[] = {
        {"a GIF of a million frames", ManyFrameGif(1'000'000), qtpictures::SparseGif(1, 1)},
        {"a JPEG of 2400 x 1800, a comment before each of 100,000 copies of its tables",
         JpegWithSegments(jpeg, Times(JpegSegment(0xFE, "a") + quantisation, 100'000), JpegPlace::BeforeFirstScan),
         jpeg},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage plain = QImage::fromData(row.plain);
        ASSERT_FALSE(plain.isNull());
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size" : "shown");
            (void)platform::MostDecodeBytesHeld();
            const HeapMark mark;
            const QImage picture = full ? platform::FullPicture(row.bytes) : platform::WholePicture(row.bytes);
            const std::int64_t held = mark.MostAbove();
            const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
            EXPECT_LE(held, reserved + (256 << 10)) << "held " << held << " bytes, reserved " << reserved;
            EXPECT_TRUE(picture == plain) << "decoded " << picture.width() << " x " << picture.height();
        }
    }
#endif
}

// A PNG of a picture of Qt's: its signature and header, the chunks given, its end.
QByteArray PngOf(const QByteArray& png, const QByteArray& chunks)
{
    return png.left(8 + 25) + chunks + qtpictures::PngChunk("IEND", {});
}

// The picture's data of a PNG Qt wrote (in one chunk).
QByteArray PngData(const QByteArray& png)
{
    const qsizetype at = png.indexOf("IDAT");
    return png.mid(at + 4, (uchar(png[at - 2]) << 8) | uchar(png[at - 1]));
}

// A PNG libpng refuses stays refused, and one it takes is shown as Qt shows it, whatever
// chunks its view leaves out: libpng reads no data once another chunk follows the data,
// and takes no chunk it knows before the header. Left out, a text chunk between data
// chunks or before the header made a picture Qt refuses decodable, and a million of them
// between empty data chunks (27 MB) held 54 MB against 8 bytes reserved. Qt's reading of
// the bytes as they are is the oracle, and the heap the decode took.
TEST(PictureBytes, APngQtRefusesStaysRefused)
{
    const QByteArray png = Encoded(Noise(3, 2), "PNG"), data = PngData(png);
    const auto chunk = qtpictures::PngChunk;
    const QByteArray text = chunk("tEXt", QByteArray("a\0", 2)), none = chunk("IDAT", {});
    const QByteArray zText = qtpictures::PngTextChunk("zTXt", "Comment", 1'000'000);
    const QByteArray million = PngOf(png, Times(none + text, 1'000'000) + chunk("IDAT", data));
    const auto beforeHeader = [&png](const QByteArray& chunks) { return png.left(8) + chunks + png.mid(8); };
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"an empty data chunk, a tEXt, the data", PngOf(png, none + text + chunk("IDAT", data))},
        {"half the data, a zTXt, the rest",
         PngOf(png, chunk("IDAT", data.left(data.size() / 2)) + zText + chunk("IDAT", data.mid(data.size() / 2)))},
        {"a million empty data chunks each followed by a tEXt, then the data", million},
        {"an ICO of that", Icon(1, 3, 2, million)},
        {"a tEXt before the header", beforeHeader(text)},
        {"a zTXt before the header", beforeHeader(zText)},
        {"a second header after a tEXt", PngOf(png, text + png.mid(8, 25) + chunk("IDAT", data))},
        {"a critical chunk libpng does not know after a tEXt", PngOf(png, chunk("IDAT", data) + text + chunk("RVXX", {}))},
        // Taken by libpng.
        {"the data, a tEXt, an empty data chunk", PngOf(png, chunk("IDAT", data) + text + none)},
        {"the data, a zTXt, the data again", PngOf(png, chunk("IDAT", data) + zText + chunk("IDAT", data))},
        {"a chunk libpng does not know before the header", beforeHeader(chunk("rvXx", "unknown"))},
        {"empty data chunks before and after the data", PngOf(png, Times(none, 50) + chunk("IDAT", data) + none)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(PictureBytesWhole(row.bytes));
        const QImage qt = QImage::fromData(row.bytes);
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size" : "shown");
            (void)platform::MostDecodeBytesHeld();
#ifdef RIVELA_HEAP_HOOKS
            const HeapMark mark;
#endif
            const QImage picture = full ? platform::FullPicture(row.bytes) : platform::WholePicture(row.bytes);
#ifdef RIVELA_HEAP_HOOKS
            const std::int64_t held = mark.MostAbove();
            const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
            EXPECT_LE(held, reserved + (256 << 10)) << "held " << held << " bytes, reserved " << reserved;
#endif
            EXPECT_EQ(picture.isNull(), qt.isNull()) << (qt.isNull() ? "Qt refuses it" : "Qt shows it");
            EXPECT_TRUE(picture == qt);
        }
    }
}

// libpng warns of every chunk it passes over (a duplicate, one out of place, a data chunk
// after the data's end): a PNG of a chunk repeated 300,000 times printed 300,000 warnings
// a decode. A view leaves out what libpng passes over; once is enough. The picture is Qt's
// of the bytes as they are.
TEST(PictureBytes, AChunkRepeatedIsNotWarnedOfAgainAndAgain)
{
    static std::atomic_int warnings{0};
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.contains(QLatin1String("libpng warning")))
            ++warnings;
    });
    const QByteArray png = Encoded(Noise(3, 2), "PNG"), data = qtpictures::PngChunk("IDAT", PngData(png));
    const auto chunk = qtpictures::PngChunk;
    const QByteArray text = chunk("tEXt", QByteArray("a\0", 2));
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"1000 gAMA before the data", PngOf(png, Times(chunk("gAMA", QByteArray::fromHex("0000b18f")), 1000) + data)},
        {"1000 sRGB before the data", PngOf(png, Times(chunk("sRGB", QByteArray(1, '\0')), 1000) + data)},
        {"1000 pHYs after the data", PngOf(png, data + Times(chunk("pHYs", QByteArray::fromHex("00000b1300000b1301")), 1000))},
        {"the data, then 1000 tEXt and empty data chunks in turn", PngOf(png, data + Times(text + chunk("IDAT", {}), 1000))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage qt = QImage::fromData(row.bytes);
        ASSERT_FALSE(qt.isNull());
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "at its own size" : "shown");
            warnings = 0;
            const QImage picture = full ? platform::FullPicture(row.bytes) : platform::WholePicture(row.bytes);
            EXPECT_LE(warnings.load(), 1);
            EXPECT_TRUE(picture == qt);
            EXPECT_EQ(picture.colorSpace(), qt.colorSpace());
        }
    }
    qInstallMessageHandler(before);
}

} // namespace
