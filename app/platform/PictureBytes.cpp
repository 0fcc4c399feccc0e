// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PictureBytes.h"
#include "app/platform/DecodeBudget.h"
#include "app/platform/JpegWalk.h"
#include "app/platform/PngRows.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace platform {
namespace {

struct Bytes {
    const unsigned char* data;
    std::size_t size;

    std::uint32_t Big(std::size_t at, int n) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | data[at + i];
        return value;
    }
    std::uint32_t Little(std::size_t at, int n) const
    {
        std::uint32_t value = 0;
        for (int i = n; i-- > 0;)
            value = (value << 8) | data[at + i];
        return value;
    }
    bool StartsWith(const char* magic, std::size_t n) const { return size >= n && std::memcmp(data, magic, n) == 0; }
};

bool PngWhole(const Bytes& b)
{
    std::size_t at = 8;
    while (at + 12 <= b.size) {
        const std::uint64_t length = b.Big(at, 4);
        if (length > 0x7FFFFFFF || at + 12 + length > b.size)
            return false;
        if (std::memcmp(b.data + at + 4, "IEND", 4) == 0)
            return true;
        at += std::size_t(12 + length);
    }
    return false;
}

// Data sub-blocks from at: false when they run past the end.
bool SkipSubBlocks(const Bytes& b, std::size_t& at)
{
    while (at < b.size) {
        const std::size_t n = b.data[at++];
        if (n == 0)
            return true;
        at += n;
    }
    return false;
}

bool GifWhole(const Bytes& b)
{
    if (b.size < 13)
        return false;
    std::size_t at = 13;
    if (b.data[10] & 0x80)
        at += 3u << ((b.data[10] & 7) + 1);
    while (at < b.size) {
        const unsigned char block = b.data[at++];
        if (block == 0x3B)
            return true;
        if (block == 0x21) {
            ++at; // the extension's label
        } else if (block == 0x2C) {
            if (at + 9 > b.size)
                return false;
            const unsigned char flags = b.data[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3u << ((flags & 7) + 1);
            ++at; // the LZW code size
        } else {
            return false;
        }
        if (!SkipSubBlocks(b, at))
            return false;
    }
    return false;
}

// Where a GIF's first frame's descriptor starts (past its 0x2C), its extensions before it
// skipped: nullopt when the bytes hold no whole descriptor.
std::optional<std::size_t> GifFirstFrame(const Bytes& b)
{
    if (b.size < 13)
        return std::nullopt;
    std::size_t at = 13;
    if (b.data[10] & 0x80)
        at += 3u << ((b.data[10] & 7) + 1);
    while (at < b.size) {
        const unsigned char block = b.data[at++];
        if (block == 0x2C)
            return at + 9 <= b.size ? std::optional<std::size_t>(at) : std::nullopt;
        if (block != 0x21 || ++at > b.size || !SkipSubBlocks(b, at))
            return std::nullopt;
    }
    return std::nullopt;
}

// The picture Qt's GIF reader makes of a GIF's first frame: its logical screen, each way
// the screen gives (one it gives as 0 is the frame's extent that way), whatever size Qt
// reports. Qt reports the frame's extent for a screen more than ten times it, and decodes
// the screen all the same (5000 x 5000 around a 1 x 1 frame: reported 1 x 1, 100 MB
// held). Invalid when the bytes hold no frame.
QSize GifScreen(const Bytes& b)
{
    const std::optional<std::size_t> frame = GifFirstFrame(b);
    if (!frame)
        return {};
    const std::size_t at = *frame;
    const int width = int(b.Little(6, 2)), height = int(b.Little(8, 2));
    return QSize(width != 0 ? width : int(b.Little(at, 2) + b.Little(at + 4, 2)),
                 height != 0 ? height : int(b.Little(at + 2, 2) + b.Little(at + 6, 2)));
}

bool BmpWhole(const Bytes& b)
{
    if (b.size < 18)
        return false;
    const std::uint64_t fileSize = b.Little(2, 4), pixels = b.Little(10, 4), header = b.Little(14, 4);
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0, imageSize = 0;
    if (header == 12 && b.size >= 26) { // the OS/2 core header
        width = b.Little(18, 2);
        height = b.Little(20, 2);
        bits = b.Little(24, 2);
    } else if (header >= 40 && b.size >= 54) {
        const auto w = std::int32_t(b.Little(18, 4)), h = std::int32_t(b.Little(22, 4));
        width = w < 0 ? 0 : std::uint64_t(w);
        height = h < 0 ? std::uint64_t(-std::int64_t(h)) : std::uint64_t(h);
        bits = b.Little(28, 2);
        compression = b.Little(30, 4);
        imageSize = b.Little(34, 4);
    } else {
        return false;
    }
    // The pixels start past the colour table (and the masks a 40-byte header leaves
    // after it), where readers take them from; Qt reads the table, then goes on there.
    std::uint64_t table = 0;
    if (bits <= 8) {
        const std::uint64_t used = header >= 40 && b.size >= 50 ? b.Little(46, 4) : 0;
        table = (header == 12 ? 3 : 4) * (used != 0 ? used : std::uint64_t(1) << bits);
    }
    if (header == 40)
        table += compression == 3 ? 12 : compression == 6 ? 16 : 0;
    if (pixels < 14 + header + table)
        return false;
    std::uint64_t need = 0;
    if (compression == 0 || compression == 3 || compression == 6) { // rows as they are
        const std::uint64_t row = (width * bits + 31) / 32 * 4;
        if (row > 0 && height > (b.size + 0ull) / row)
            return false;
        need = pixels + row * height;
    } else {
        need = imageSize != 0 ? pixels + imageSize : fileSize;
    }
    return need <= b.size;
}

// What the check found out on the way that decoding needs.
struct WholeFacts {
    enum class Format { Other, Jpeg, Png, Gif, Bmp } format = Format::Other;
    std::uint64_t coefficientBytes = 0; // libjpeg's for a decode of this JPEG
};

bool Whole(const QByteArray& bytes, WholeFacts* facts)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    if (b.size == 0)
        return false;
    // A body cut inside a signature would otherwise pass as a format not checked.
    for (const std::string_view magic : {std::string_view("\xFF\xD8"), std::string_view("\x89PNG\r\n\x1A\n"),
                                         std::string_view("GIF87a"), std::string_view("GIF89a"), std::string_view("BM")})
        if (b.size < magic.size() && std::memcmp(b.data, magic.data(), b.size) == 0)
            return false;
    WholeFacts ignored;
    WholeFacts& found = facts != nullptr ? *facts : ignored;
    if (b.StartsWith("\xFF\xD8", 2)) {
        found.format = WholeFacts::Format::Jpeg;
        return JpegWhole(b.data, b.size, &found.coefficientBytes);
    }
    if (b.StartsWith("\x89PNG\r\n\x1A\n", 8)) {
        found.format = WholeFacts::Format::Png;
        return PngWhole(b);
    }
    if (b.StartsWith("GIF87a", 6) || b.StartsWith("GIF89a", 6)) {
        found.format = WholeFacts::Format::Gif;
        return GifWhole(b);
    }
    if (b.StartsWith("BM", 2)) {
        found.format = WholeFacts::Format::Bmp;
        return BmpWhole(b);
    }
    return true;
}

// A large progressive JPEG is shown only when libjpeg's coefficients for it (6 bytes a
// pixel at 4:4:4, whatever the scale) stay within this.
constexpr std::uint64_t kDecodeBytes = kJpegCoefficientBytes;

qint64 ReaderLimit()
{
    return QImageReader::allocationLimit() > 0 ? qint64(QImageReader::allocationLimit()) << 20 : 0;
}

// A picture of the size as Qt lays it out at the depth, every row padded to 4 bytes.
// At 32 bits, what Qt's readers count against their limit for any picture no deeper (a
// grey, palette or 1-bit one too).
qint64 ImageBytes(QSize size, int depth = 32)
{
    return (qint64(size.width()) * depth + 31) / 32 * 4 * size.height();
}

// The depth Qt's readers count a decode to the format at against their limit: 32 bits,
// or the format's own where it is deeper (a PNG of 16 bits a channel decodes at 64).
int CountedDepth(QImage::Format format)
{
    return format == QImage::Format_Invalid ? 32 : std::max(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
}

// The turn of an EXIF orientation, as QImageReader applies it.
QImage Turned(QImage image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone || image.isNull())
        return image;
    if (turn == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = image.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                           turn.testFlag(QImageIOHandler::TransformationFlip));
    return turn.testFlag(QImageIOHandler::TransformationRotate90) ? image.transformed(QTransform().rotate(90)) : image;
}

// A picture held at its own size beyond Qt's limit (one the editor turns and saves back).
constexpr qint64 kFullBytes = kPictureMostPixels * 4;

// Rows y to y + n of a picture, decoded by Qt within its limit; null when they are not.
using Band = std::function<QImage(int y, int n)>;

// The rows at 1/shrink of their size each way, each pixel the mean of the block it
// stands for (a block cut by the edge, of the pixels it has); 32 bits, premultiplied
// when the rows have alpha.
QImage Shrunk(const QImage& rows, int shrink)
{
    const bool alpha = rows.hasAlphaChannel();
    const QImage in = rows.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QImage out((in.width() + shrink - 1) / shrink, (in.height() + shrink - 1) / shrink, in.format());
    if (in.isNull() || out.isNull())
        return {};
    std::vector<std::uint32_t> sums(std::size_t(out.width()) * 4);
    for (int oy = 0; oy < out.height(); ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = oy * shrink, rowsIn = std::min(shrink, in.height() - top);
        for (int y = top; y < top + rowsIn; ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(in.constScanLine(y));
            for (int x = 0; x < in.width(); ++x) {
                std::uint32_t* s = sums.data() + std::size_t(x / shrink) * 4;
                s[0] += qBlue(p[x]), s[1] += qGreen(p[x]), s[2] += qRed(p[x]), s[3] += qAlpha(p[x]);
            }
        }
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(oy));
        for (int ox = 0; ox < out.width(); ++ox) {
            const std::uint32_t n = std::uint32_t(rowsIn * std::min(shrink, in.width() - ox * shrink));
            const std::uint32_t* s = sums.data() + std::size_t(ox) * 4;
            o[ox] = qRgba(int((s[2] + n / 2) / n), int((s[1] + n / 2) / n), int((s[0] + n / 2) / n),
                          int((s[3] + n / 2) / n));
        }
    }
    return out;
}

// A picture larger than Qt decodes at once, put together from bands of its rows, each
// decoded within Qt's limit: at its own size (shrink 1), or at 1/shrink each way (a
// partial last block counting as one), each band shrunk on its own. Null when a band
// does not decode, or bands differ in their format.
QImage InBands(QSize size, qint64 limit, int shrink, const Band& band)
{
    const qint64 rowBytes = std::max<qint64>(1, ImageBytes(QSize(size.width(), 1)));
    const int rows = int(std::min<qint64>(limit / rowBytes, size.height())) / shrink * shrink;
    if (rows < 1)
        return {};
    const QSize out((size.width() + shrink - 1) / shrink, (size.height() + shrink - 1) / shrink);
    QImage whole;
    for (int y = 0; y < size.height(); y += rows) {
        const int n = std::min(rows, size.height() - y);
        QImage part = band(y, n);
        if (part.isNull() || part.width() != size.width() || part.height() < n)
            return {};
        if (shrink > 1) {
            part = Shrunk(part, shrink); // bands start on a block's first row
            if (part.isNull())
                return {};
        }
        if (whole.isNull()) {
            whole = QImage(out, part.format());
            if (whole.isNull())
                return {};
            whole.setColorTable(part.colorTable());
            whole.setColorSpace(part.colorSpace());
            whole.setDotsPerMeterX(part.dotsPerMeterX() / shrink);
            whole.setDotsPerMeterY(part.dotsPerMeterY() / shrink);
        } else if (part.format() != whole.format()) {
            return {};
        }
        const int at = y / shrink;
        for (int r = 0; r < part.height() && at + r < out.height(); ++r)
            std::memcpy(whole.scanLine(at + r), part.constScanLine(r), std::size_t(whole.bytesPerLine()));
    }
    return whole;
}

// A JPEG's rows, by a clip of Qt's reader (libjpeg decodes only as far as the clip) of a
// device of its own from open.
Band JpegBand(const std::function<std::unique_ptr<QIODevice>()>& open, int width)
{
    return [open, width](int y, int n) {
        const std::unique_ptr<QIODevice> device = open();
        QImageReader reader(device.get());
        reader.setClipRect(QRect(0, y, width, n));
        return reader.read();
    };
}

// Where a BMP whose rows are stored as they are (not run-length coded) keeps them.
struct BmpRows {
    qint64 pixels = 0; // the offset of the first row stored
    qint64 stride = 0;
    int height = 0;
    bool topDown = false;
    bool core = false; // the OS/2 header: 16-bit sizes
};

std::optional<BmpRows> BmpRowsOf(const QByteArray& bytes)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    if (b.size < 26)
        return std::nullopt;
    const std::uint32_t header = b.Little(14, 4);
    BmpRows rows;
    rows.pixels = b.Little(10, 4);
    std::int64_t width = 0, height = 0, bits = 0;
    if (header == 12) {
        rows.core = true;
        width = b.Little(18, 2);
        height = b.Little(20, 2);
        bits = b.Little(24, 2);
    } else if (header >= 40 && b.size >= 54) {
        const std::uint32_t compression = b.Little(30, 4);
        if (compression != 0 && compression != 3 && compression != 6)
            return std::nullopt; // run-length coded rows cannot be told apart unread
        width = std::int32_t(b.Little(18, 4));
        height = std::int32_t(b.Little(22, 4));
        bits = b.Little(28, 2);
        rows.topDown = height < 0;
        height = std::abs(height);
    } else {
        return std::nullopt;
    }
    rows.stride = (width * bits + 31) / 32 * 4;
    rows.height = int(std::min<std::int64_t>(height, INT32_MAX));
    if (width <= 0 || height <= 0 || height > INT32_MAX || rows.stride <= 0 ||
        rows.pixels < 14 + std::int64_t(header) || rows.pixels + rows.stride * height > qint64(b.size))
        return std::nullopt;
    return rows;
}

// A BMP's rows, each band a BMP of its own: the header (colours and masks with it), told
// of the band's rows only, then those rows.
Band BmpBand(const QByteArray& bytes, const BmpRows& rows)
{
    return [bytes, rows](int y, int n) {
        const qint64 first = rows.topDown ? y : qint64(rows.height) - y - n; // rows lie bottom up unless told
        QByteArray part = bytes.left(rows.pixels) + bytes.mid(rows.pixels + first * rows.stride, n * rows.stride);
        const auto put = [&part](int at, quint32 value, int size) {
            for (int i = 0; i < size; ++i)
                part[at + i] = char(value >> (8 * i));
        };
        put(2, quint32(part.size()), 4);
        if (rows.core) {
            put(20, quint32(n), 2);
        } else {
            put(22, rows.topDown ? quint32(-n) : quint32(n), 4);
            put(34, quint32(n * rows.stride), 4);
        }
        return QImage::fromData(part, "BMP");
    };
}

// Whether the bytes are a run-length coded BMP (RLE8 or RLE4) by their header.
bool RunLengthCoded(const Bytes& b)
{
    if (b.size < 54 || b.Little(14, 4) < 40)
        return false;
    const std::uint32_t compression = b.Little(30, 4);
    return compression == 1 || compression == 2;
}

// A run-length coded BMP, as Qt's reader gives it (8 bits a pixel, its colour table) but
// with every pixel its runs skip (a delta, an end of line or of the picture before its
// last pixel) colour 0, as the format's readers fill them: Qt leaves them as the memory
// was. Null when the runs stop before the picture's end marker and its last row, or the
// header is not one of its kind. The caller bounds its size: it is allocated whole.
QImage RunLengthBmp(const QByteArray& bytes)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    if (!RunLengthCoded(b))
        return {};
    const std::uint32_t compression = b.Little(30, 4), bits = b.Little(28, 2);
    if (bits != (compression == 1 ? 8u : 4u))
        return {}; // before the table's size is reckoned from it: a count of 64 or more shifts past the word
    const std::uint64_t header = b.Little(14, 4), pixels = b.Little(10, 4), imageSize = b.Little(34, 4);
    const auto width = std::int32_t(b.Little(18, 4)), height = std::int32_t(b.Little(22, 4));
    const std::uint64_t used = b.Little(46, 4), colours = used != 0 ? used : std::uint64_t(1) << bits;
    if (width <= 0 || height <= 0 || colours > 256 || 14 + header + 4 * colours > b.size || pixels > b.size)
        return {};
    QList<QRgb> table;
    for (std::uint64_t i = 0; i < std::uint64_t(1) << bits; ++i) {
        const std::size_t at = std::size_t(14 + header + 4 * i);
        table << (i < colours ? qRgb(b.data[at + 2], b.data[at + 1], b.data[at]) : qRgb(0, 0, 0));
    }
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull())
        return {};
    image.setColorTable(table);
    image.fill(0);
    const std::size_t end = imageSize != 0 ? std::size_t(std::min<std::uint64_t>(b.size, pixels + imageSize)) : b.size;
    std::size_t at = std::size_t(pixels);
    std::int64_t x = 0, y = 0; // y counts rows from the bottom, as they are stored
    const auto put = [&](unsigned index) {
        if (x < width && y < height)
            image.scanLine(int(height - 1 - y))[x] = uchar(index);
        ++x;
    };
    while (y < height) {
        if (at + 2 > end)
            return {}; // cut before its end marker
        const unsigned first = b.data[at], second = b.data[at + 1];
        at += 2;
        if (first != 0) { // a run of one index, or of two alternating (RLE4)
            for (unsigned i = 0; i < first && x < width; ++i)
                put(bits == 8 ? second : (i % 2 == 0 ? second >> 4 : second & 15));
        } else if (second == 0) { // end of line
            x = 0;
            ++y;
        } else if (second == 1) { // end of the picture
            break;
        } else if (second == 2) { // a delta
            if (at + 2 > end)
                return {};
            x += b.data[at];
            y += b.data[at + 1];
            at += 2;
        } else { // indices as they are, padded to a 16-bit boundary
            const std::size_t count = bits == 8 ? second : (second + 1) / 2;
            if (at + count + (count & 1) > end)
                return {};
            for (unsigned i = 0; i < second; ++i)
                put(bits == 8 ? b.data[at + i] : (i % 2 == 0 ? b.data[at + i / 2] >> 4 : b.data[at + i / 2] & 15));
            at += count + (count & 1);
        }
    }
    return image;
}

// The size a BMP's or a PNG's own header gives, for one whose header Qt refuses: Qt 6.4
// takes no BMP of more than 16384 x 16384 pixels or with planes other than 1, libpng no
// PNG wider or taller than 1,000,000. Such a picture is bound by that size like any
// other. Invalid when the header gives none.
QSize HeaderSize(const QByteArray& bytes, WholeFacts::Format format)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    std::int64_t width = 0, height = 0;
    if (format == WholeFacts::Format::Bmp && b.size >= 26 && b.Little(14, 4) == 12) {
        width = b.Little(18, 2);
        height = b.Little(20, 2);
    } else if (format == WholeFacts::Format::Bmp && b.size >= 26 && b.Little(14, 4) >= 40) {
        width = std::int32_t(b.Little(18, 4));
        height = std::abs(std::int64_t(std::int32_t(b.Little(22, 4)))); // negative: stored top down
    } else if (format == WholeFacts::Format::Png && b.size >= 24 && std::memcmp(b.data + 12, "IHDR", 4) == 0) {
        width = b.Big(16, 4);
        height = b.Big(20, 4);
    }
    if (width <= 0 || height <= 0)
        return {};
    return QSize(int(std::min<std::int64_t>(width, INT32_MAX)), int(std::min<std::int64_t>(height, INT32_MAX)));
}

// The most a picture's colour profile may hold to be handed to Qt with it (a PNG's
// inflated, a JPEG's parts together). Qt makes a colour space only of a profile of a
// matrix and curves, a few KiB (64 KiB holds three curves of 4096 points and more); a
// larger one is tables Qt does not use.
constexpr std::uint64_t kProfileBytes = std::uint64_t(64) << 10;

// What libpng allocates for an iCCP chunk's profile (the length the profile's header
// gives, into which it inflates the profile), inflated here a piece at a time into a
// buffer of its own: nullopt when it or what it inflates to is past kProfileBytes, or
// it does not inflate whole.
std::optional<std::uint64_t> PngProfileBytes(const unsigned char* data, std::size_t length)
{
    const auto* end = static_cast<const unsigned char*>(std::memchr(data, 0, std::min<std::size_t>(length, 80)));
    if (end == nullptr || std::size_t(end - data) + 2 > length)
        return std::nullopt; // no name, or no compression method after it
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = const_cast<unsigned char*>(end + 2);
    z.avail_in = uInt(length - std::size_t(end + 2 - data));
    unsigned char piece[4096], head[4] = {};
    std::uint64_t inflated = 0;
    int status = Z_OK;
    while (status == Z_OK && inflated <= kProfileBytes) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t n = sizeof piece - z.avail_out;
        for (std::size_t i = 0; i < n && inflated + i < 4; ++i)
            head[inflated + i] = piece[i];
        inflated += n;
    }
    inflateEnd(&z);
    const std::uint64_t declared = std::uint64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    if (status != Z_STREAM_END || inflated > kProfileBytes || declared > kProfileBytes)
        return std::nullopt;
    return std::max(inflated, declared);
}

// A view of a picture's bytes, for Qt to read: the runs of bytes it keeps, each given to
// keep in the order Qt is to read them. A view gives the same runs each time it is laid.
using Keep = std::function<void(const char* data, std::size_t n)>;
using Lay = std::function<void(const Keep& keep)>;

// The empty chunk a PNG's view puts where the chunk that ends its picture's data is left
// out: of a kind libpng does not know, which it skips (Qt asks for no unknown chunk).
const char* PngDataEnd()
{
    static const std::array<char, 12> chunk = [] {
        std::array<char, 12> c{0, 0, 0, 0, 'r', 'v', 'E', 'd'};
        const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), 4));
        for (int i = 0; i < 4; ++i)
            c[std::size_t(8 + i)] = char(crc >> (24 - 8 * i));
        return c;
    }();
    return chunk.data();
}

// The PNG from start to end in bytes as Qt is to read it, laid through keep: the chunks
// libpng reads as the bytes hold them, but for those the picture is not made of. Left out
// unread: libpng inflates every zTXt and iTXt chunk (up to 8 MB each, from a few KB) and
// keeps them, the tEXt, the sPLT and the eXIf as the picture's data, none of which Qt
// makes the picture of nor the program uses. Of the chunks it is made of (transparency,
// gamma, chromaticities, sRGB, significant bits, background, resolution, offset) those
// libpng passes over with a warning each are left out too: after the picture's data, or
// past the first two of their kind on their side of the palette (a second gives libpng
// what it needs to judge them: it gives up the colour space over a second gamma, say).
// The first colour profile is kept when within kProfileBytes (and a second after it), and
// profile receives what it takes inflated. The view refuses what libpng refuses in the
// bytes: what comes before the header is kept as it is (libpng refuses a chunk it knows
// there, and skips one it does not); libpng reads no data once another chunk follows the
// data, refusing the picture there when its rows are not complete, so a chunk left out
// there gives way to an empty one of a kind libpng skips, and the data chunks after it are
// left out; a second header or palette, or a critical chunk libpng does not know, ends
// the view, as libpng refuses the picture there. The view is thus a few pieces, however
// the bytes interleave their chunks. A chunk cut by end is kept when it is critical
// (libpng then fails, or decodes what it holds, as it did).
void PngView(const Bytes& b, std::size_t start, std::size_t end, std::uint64_t* profile, const Keep& keep)
{
    static constexpr std::string_view kKept[] = {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "pHYs", "oFFs"};
    int kinds[std::size(kKept)][2] = {}; // how many of the kind were kept before the palette, after it
    int profiles = 0;
    bool header = false, palette = false, data = false, afterData = false;
    *profile = 0;
    std::size_t from = start; // where the bytes still to be kept begin
    const auto upTo = [&](std::size_t at) {
        keep(reinterpret_cast<const char*>(b.data + from), at - from);
        from = at;
    };
    std::size_t at = start + 8;
    while (at + 12 <= end) {
        const std::uint64_t length = b.Big(at, 4);
        const std::string_view type(reinterpret_cast<const char*>(b.data + at + 4), 4);
        const bool critical = (type[0] & 0x20) == 0;
        if (length > 0x7FFFFFFF || at + 12 + length > end)
            return upTo(critical ? end : at);
        const std::size_t next = at + std::size_t(12 + length);
        bool kept = true, last = type == "IEND", endsData = false;
        if (!header) {
            header = type == "IHDR";
        } else if (type == "IDAT") {
            kept = !afterData;
            data = true;
        } else {
            endsData = data && !afterData;
            afterData = data;
            if (critical && !last) {
                last = type != "PLTE" || palette; // a second header or palette, a critical chunk libpng does not know
                palette = true;
            } else if (type == "iCCP") {
                // A second one (never inflated) makes libpng give up the colour space; one
                // past the bound is left out with those after it.
                kept = !data && profiles < 2 && (profiles == 0 || *profile != 0);
                if (kept && profiles++ == 0) {
                    const std::optional<std::uint64_t> bytes = PngProfileBytes(b.data + at + 8, std::size_t(length));
                    kept = bytes.has_value();
                    *profile = bytes.value_or(0);
                }
            } else if (!critical) {
                const auto kind = data ? std::end(kKept) : std::find(std::begin(kKept), std::end(kKept), type);
                int* seen = kind != std::end(kKept) ? &kinds[kind - std::begin(kKept)][palette ? 1 : 0] : nullptr;
                kept = seen != nullptr && *seen < 2;
                if (kept)
                    ++*seen;
            }
        }
        if (!kept) {
            upTo(at);
            from = next;
            if (endsData)
                keep(PngDataEnd(), 12);
        }
        if (last)
            return upTo(next);
        at = next;
    }
    upTo(end); // a chunk's head cut short: libpng fails on it as it did
}

// Each marker of a JPEG after its start, found as libjpeg finds them (bytes before a
// marker skipped, a scan's data run to the next marker that is neither stuffing nor a
// restart), up to its end marker: seen(code, from, at, length) for each, from where its
// bytes start (its fill bytes with them), at its length field (the end marker: past it,
// length 0). Stops when seen
// answers false, or where the markers stop making sense.
template <class Seen>
void JpegMarkers(const Bytes& b, Seen&& seen)
{
    std::size_t at = 2;
    for (;;) {
        const void* ff = at < b.size ? std::memchr(b.data + at, 0xFF, b.size - at) : nullptr;
        if (ff == nullptr)
            return;
        const std::size_t from = std::size_t(static_cast<const unsigned char*>(ff) - b.data);
        at = from;
        while (at < b.size && b.data[at] == 0xFF)
            ++at;
        if (at >= b.size)
            return;
        const unsigned char code = b.data[at++];
        if (code == 0xD9) {
            seen(code, from, at, std::size_t(0));
            return;
        }
        if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7))
            continue; // stuffing, TEM, a second start and restarts carry no length
        if (at + 2 > b.size)
            return;
        const std::size_t length = b.Big(at, 2);
        if (length < 2 || at + length > b.size || !seen(code, from, at, length))
            return;
        at += length;
        if (code != 0xDA)
            continue;
        for (;;) {
            ff = at < b.size ? std::memchr(b.data + at, 0xFF, b.size - at) : nullptr;
            if (ff == nullptr || std::size_t(static_cast<const unsigned char*>(ff) - b.data) + 1 >= b.size)
                return;
            at = std::size_t(static_cast<const unsigned char*>(ff) - b.data);
            const unsigned char after = b.data[at + 1];
            if (after != 0x00 && (after < 0xD0 || after > 0xD7))
                break;
            at += 2;
        }
    }
}

// Whether a JPEG's APP2 segment (its length field at at) is a part of a colour profile
// that Qt takes: named so, and longer than a profile's header.
bool JpegProfilePart(const Bytes& b, std::size_t at, std::size_t length)
{
    return length - 2 > 128 + 4 + 14 && std::memcmp(b.data + at + 2, "ICC_PROFILE\0", 12) == 0;
}

// The JPEG as Qt is to read it, laid through keep: its markers and scans as the bytes hold
// them, but for the segments Qt has libjpeg keep beside the picture, which the program
// does not use, wherever they lie: the comments (COM), which Qt keeps as the picture's
// texts (500 of 64 KB took 167 MB), the APP1 and the APP2 segments. Kept of those, as
// Qt reads them with the header before the first scan: the first APP1 when it is Exif
// (Qt reads the orientation from the first APP1 alone, and none when it is not Exif), and
// the colour profile's parts when together within kProfileBytes (Qt makes the picture's
// colour space of them). What follows the end marker is left out. kept receives the
// bytes of the segments kept beside the picture.
void JpegView(const Bytes& b, std::uint64_t* kept, const Keep& keep)
{
    std::uint64_t profile = 0;
    JpegMarkers(b, [&](unsigned char code, std::size_t, std::size_t at, std::size_t length) {
        if (code == 0xE2 && JpegProfilePart(b, at, length))
            profile += length - 2 - 14;
        return code != 0xDA && code != 0xD9;
    });
    const bool profiled = profile <= kProfileBytes;
    *kept = 0;
    std::size_t from = 0; // where the bytes still to be kept begin
    bool scanned = false, app1 = false, ended = false;
    JpegMarkers(b, [&](unsigned char code, std::size_t marker, std::size_t at, std::size_t length) {
        bool besides = false;
        if (code == 0xD9) {
            keep(reinterpret_cast<const char*>(b.data + from), at - from);
            ended = true;
        } else if (code == 0xFE) {
            besides = true;
        } else if (code == 0xE1) {
            besides = scanned || app1 || length - 2 < 6 || std::memcmp(b.data + at + 2, "Exif\0\0", 6) != 0;
            app1 = app1 || !scanned;
        } else if (code == 0xE2) {
            besides = scanned || !profiled || !JpegProfilePart(b, at, length);
        }
        if (besides) {
            keep(reinterpret_cast<const char*>(b.data + from), marker - from);
            from = at + length;
        } else if (code == 0xE1 || code == 0xE2) {
            *kept += length - 2;
        }
        scanned = scanned || code == 0xDA;
        return true;
    });
    if (!ended)
        keep(reinterpret_cast<const char*>(b.data + from), b.size - from);
}

// A GIF as Qt is to read it, laid through keep: up to its first frame's end, then its
// trailer. Qt's reader lists the size of every frame before it reads the first, the only
// one shown (3 million frames of a few bytes each took a list of 24 MB). The bytes as
// they are when they hold no frame.
void GifView(const Bytes& b, const Keep& keep)
{
    static const char trailer = 0x3B;
    if (const std::optional<std::size_t> frame = GifFirstFrame(b)) {
        std::size_t at = *frame;
        const unsigned char flags = b.data[at + 8];
        at += 9;
        if (flags & 0x80)
            at += 3u << ((flags & 7) + 1);
        ++at; // the LZW code size
        if (at <= b.size && SkipSubBlocks(b, at)) {
            keep(reinterpret_cast<const char*>(b.data), at);
            keep(&trailer, 1);
            return;
        }
    }
    keep(reinterpret_cast<const char*>(b.data), b.size);
}

// What Qt's XPM reader builds beside the picture: a map entry for each colour its header
// announces (up to 64^4), as many as its strings can hold (each at least its characters,
// a key and a value, quoted). 0 for bytes that are no XPM Qt reads.
std::uint64_t XpmColourTableBytes(const QByteArray& bytes)
{
    if (!bytes.startsWith("/* XPM"))
        return 0;
    // The header's numbers are the first string after the first line (of at most 199
    // characters), as Qt reads them.
    const qsizetype line = bytes.indexOf('\n');
    const qsizetype open = bytes.indexOf('"', line >= 0 && line < 199 ? line + 1 : 199);
    const qsizetype close = open >= 0 ? bytes.indexOf('"', open + 1) : -1;
    if (close < 0 || close - open > 4096)
        return 0;
    int width = 0, height = 0, colours = 0, characters = 0;
    if (std::sscanf(bytes.mid(open + 1, close - open - 1).constData(), "%d %d %d %d", &width, &height, &colours,
                    &characters) < 4 ||
        colours <= 0 || colours > 64 * 64 * 64 * 64 || characters <= 0 || characters > 15)
        return 0;
    // An entry of a std::map of 8-byte keys and int values, with the allocator's own.
    constexpr std::uint64_t kEntryBytes = 64;
    return kEntryBytes * std::min<std::uint64_t>(std::uint64_t(colours), std::uint64_t(bytes.size()) / (characters + 5));
}

// A picture's bytes as Qt is to read them: a view's pieces laid end to end, after a head
// of its own when it has one (an icon's directory told of the PNG it now holds). Nothing
// is copied. The list of pieces is counted before it is made, and its bytes (ListBytes)
// are reserved with the decode: the pieces of a view can be many (a JPEG's tables between
// comments, say).
class PiecesDevice final : public QIODevice {
public:
    PiecesDevice(const QByteArray& bytes, const Lay& lay, QByteArray head = {})
        : m_bytes(bytes), m_head(std::move(head)), m_pieces(std::make_shared<std::vector<Piece>>())
    {
        const char* end = nullptr; // of the last piece: one that follows on from it joins it
        std::size_t count = 0;
        const Keep counted = [&](const char* data, std::size_t n) {
            if (n != 0 && data != end)
                ++count;
            end = n != 0 ? data + n : end;
        };
        const Keep listed = [this, &end](const char* data, std::size_t n) {
            if (n == 0)
                return;
            if (data == end)
                m_pieces->back().length += qint64(n);
            else
                m_pieces->push_back({data, qint64(n), m_size});
            end = data + n;
            m_size += qint64(n);
        };
        for (const Keep* keep : {&counted, &listed}) {
            end = nullptr;
            if (keep == &listed)
                m_pieces->reserve(count);
            if (!m_head.isEmpty())
                (*keep)(m_head.constData(), std::size_t(m_head.size()));
            lay(*keep);
        }
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Another reader's device over the same pieces, from their start.
    std::unique_ptr<PiecesDevice> Again() const { return std::unique_ptr<PiecesDevice>(new PiecesDevice(*this)); }
    std::uint64_t ListBytes() const { return m_pieces->capacity() * sizeof(Piece); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        qint64 at = pos(), done = 0;
        auto piece = std::upper_bound(m_pieces->begin(), m_pieces->end(), at,
                                      [](qint64 value, const Piece& p) { return value < p.at; });
        if (piece == m_pieces->begin())
            return at >= m_size ? 0 : -1;
        for (--piece; piece != m_pieces->end() && done < most; ++piece) {
            const qint64 from = at - piece->at, n = std::min(most - done, piece->length - from);
            if (n > 0) {
                std::memcpy(data + done, piece->data + from, std::size_t(n));
                done += n;
                at += n;
            }
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    PiecesDevice(const PiecesDevice& other)
        : QIODevice(), m_bytes(other.m_bytes), m_head(other.m_head), m_pieces(other.m_pieces), m_size(other.m_size)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    struct Piece {
        const char* data;
        qint64 length;
        qint64 at; // where it starts in what is read
    };
    const QByteArray m_bytes;
    const QByteArray m_head;
    std::shared_ptr<std::vector<Piece>> m_pieces;
    qint64 m_size = 0;
};

// Where an icon's (ICO's or CUR's) first picture lies when it is a PNG, by the bytes'
// content whatever their name: nullopt when the bytes are no icon, or that picture is no
// PNG, or lies inside the icon's first directory entry.
std::optional<std::pair<std::size_t, std::size_t>> IconPngAt(const Bytes& b)
{
    if (b.size < 6 + 16 || b.Little(0, 2) != 0 || (b.Little(2, 2) != 1 && b.Little(2, 2) != 2) || b.Little(4, 2) == 0)
        return std::nullopt;
    const std::uint64_t length = b.Little(6 + 8, 4), offset = b.Little(6 + 12, 4);
    if (offset < 6 + 16 || offset >= b.size)
        return std::nullopt;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(length, b.size - offset));
    if (n < 8 || std::memcmp(b.data + offset, "\x89PNG\r\n\x1A\n", 8) != 0)
        return std::nullopt;
    return std::make_pair(std::size_t(offset), n);
}

// What Qt is to read of whole bytes: a PNG's view (PngView), or an icon's PNG's, a JPEG's
// (JpegView), a GIF's (GifView), anything else as it is. kept receives the bytes of what
// the view keeps beside the picture (a PNG's inflated profile, a JPEG's Exif and profile).
std::unique_ptr<PiecesDevice> ForQt(const QByteArray& bytes, const WholeFacts& facts, std::uint64_t* kept)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    *kept = 0;
    using Format = WholeFacts::Format;
    if (facts.format == Format::Png)
        return std::make_unique<PiecesDevice>(bytes, [b, kept](const Keep& keep) { PngView(b, 0, b.size, kept, keep); });
    if (facts.format == Format::Jpeg)
        return std::make_unique<PiecesDevice>(bytes, [b, kept](const Keep& keep) { JpegView(b, kept, keep); });
    if (facts.format == Format::Gif)
        return std::make_unique<PiecesDevice>(bytes, [b](const Keep& keep) { GifView(b, keep); });
    if (const auto png = facts.format == Format::Other ? IconPngAt(b) : std::nullopt) {
        // The directory and what lies before the PNG as they are, the entry told of the
        // PNG's length as it is read.
        std::size_t length = 0;
        PngView(b, png->first, png->first + png->second, kept, [&length](const char*, std::size_t n) { length += n; });
        QByteArray head = bytes.left(6 + 16);
        for (int i = 0; i < 4; ++i)
            head[6 + 8 + i] = char(length >> (8 * i));
        return std::make_unique<PiecesDevice>(
            bytes,
            [b, png, kept](const Keep& keep) {
                keep(reinterpret_cast<const char*>(b.data) + 6 + 16, png->first - (6 + 16));
                PngView(b, png->first, png->first + png->second, kept, keep);
            },
            head);
    }
    return std::make_unique<PiecesDevice>(
        bytes, [b](const Keep& keep) { keep(reinterpret_cast<const char*>(b.data), b.size); });
}

// What an icon's (ICO's or CUR's) first picture, the one Qt reads, decodes to when it is
// a PNG: Qt reports the size the icon's directory gives, and decodes a bitmap entry
// within it (at most 256 each way), but a PNG entry at the PNG's own size and depth
// whatever the directory says. Nullopt when the bytes are no icon, by their content
// whatever their name, or its first picture is no PNG.
struct Measured {
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
};

std::optional<Measured> IconPng(const QByteArray& bytes)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    const auto png = IconPngAt(b);
    if (!png)
        return std::nullopt;
    std::uint64_t profile = 0;
    PiecesDevice device(bytes,
                        [&](const Keep& keep) { PngView(b, png->first, png->first + png->second, &profile, keep); });
    QImageReader reader(&device, "png");
    const QSize size = reader.size();
    const QByteArray header = bytes.mid(qsizetype(png->first), qsizetype(std::min<std::size_t>(png->second, 24)));
    return Measured{size.isValid() ? size : HeaderSize(header, WholeFacts::Format::Png), reader.imageFormat()};
}

// Whole bytes decoded: at their size where Qt decodes them at once; beyond Qt's limit a
// JPEG, a PNG or a BMP smaller (for showing) or at its own size (full); otherwise not,
// ownSize then telling what is not shown. tooLarge receives whether it is past the pixel
// bound.
QImage Decode(const QByteArray& bytes, const WholeFacts& facts, bool autoTransform, bool full, QSize* ownSize,
              bool* tooLarge)
{
    *tooLarge = false;
    // What the view keeps beside the picture (a colour profile, a JPEG's Exif): the
    // decoder's copy, Qt's, the colour space's and its curves (three may be one in the
    // profile) each take at most its size, and a band's or a scaled decode's reader holds
    // its own. Beside it the view's list, and an XPM's colour table.
    std::uint64_t kept = 0;
    const std::unique_ptr<PiecesDevice> device = ForQt(bytes, facts, &kept);
    const std::uint64_t ancillary = 8 * kept + device->ListBytes() + XpmColourTableBytes(bytes);
    const auto again = [&device]() -> std::unique_ptr<QIODevice> { return device->Again(); };
    QImageReader reader(device.get());
    reader.setAutoTransform(autoTransform);
    using Format = WholeFacts::Format;
    const bool runs = facts.format == Format::Bmp &&
                      RunLengthCoded({reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())});
    QSize size = reader.size();
    // The format the decode gives, for the depth its rows are laid out at.
    QImage::Format decodes = runs ? QImage::Format_Indexed8 : reader.imageFormat();
    if (facts.format == Format::Bmp && size.height() < 0)
        size.setHeight(-size.height()); // Qt tells a BMP stored top down by its header's negative height
    if (!size.isValid())
        size = HeaderSize(bytes, facts.format);
    if (const std::optional<Measured> icon = IconPng(bytes)) {
        size = icon->size; // what it holds, not what its directory says
        decodes = icon->format;
    }
    if (facts.format == Format::Gif) {
        // What it decodes to, not what Qt reports.
        const QSize screen =
            GifScreen({reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())});
        if (screen.isValid())
            size = screen;
    }
    const QImageIOHandler::Transformations turn =
        autoTransform ? reader.transformation() : QImageIOHandler::Transformations(QImageIOHandler::TransformationNone);
    const QSize own = turn.testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
    if (size.isValid() && qint64(size.width()) * size.height() > kPictureMostPixels) {
        *tooLarge = true; // refused before a row is read
        if (ownSize != nullptr)
            *ownSize = own;
        return {};
    }
    const qint64 limit = ReaderLimit();
    const bool jpeg = facts.format == Format::Jpeg && facts.coefficientBytes <= kDecodeBytes;
    const std::optional<BmpRows> bmp = facts.format == Format::Bmp ? BmpRowsOf(bytes) : std::nullopt;
    QImage picture;
    bool forSize = false; // not decoded for its size alone
    const qint64 atItsDepth = size.isValid() ? ImageBytes(size, CountedDepth(decodes)) : 0;
    const bool atOnce = !size.isValid() || limit == 0 || atItsDepth <= limit;
    // What the decode will hold at most, reserved beside other decodes before it starts,
    // every picture in rows as Qt lays them out at its format's depth: the picture made
    // (at its size, or within Qt's limit when smaller: 32 bits a pixel at most then); on
    // the way a band of rows (a BMP's bytes of it, and as decoded, or a copy of a
    // run-length coded BMP's rows), at 32 bits and shrunk, or a scaled decode; a turned
    // copy; a progressive JPEG's coefficients; a run-length coded BMP's pixels at its own
    // size, 8 bits each.
    const std::uint64_t made = std::uint64_t(limit != 0 ? std::min(atItsDepth, limit) : atItsDepth);
    const std::uint64_t coefficients = facts.format != Format::Jpeg              ? 0
                                       : facts.coefficientBytes <= kDecodeBytes ? facts.coefficientBytes
                                                                                 : 2 * made;
    const std::uint64_t indexed = runs && size.isValid() ? std::uint64_t(ImageBytes(size, 8)) : 0;
    const std::uint64_t turned = turn == QImageIOHandler::TransformationNone ? 0 : made;
    if (atOnce) {
        const DecodeReservation reserved(2 * made + coefficients + ancillary);
        picture = runs ? RunLengthBmp(bytes) : reader.read();
    } else if (!jpeg && facts.format != Format::Png && !bmp && !runs) {
        forSize = true;
    } else if (full) {
        forSize = ImageBytes(size) > kFullBytes;
        if (!forSize && runs) {
            const DecodeReservation reserved(indexed + ancillary);
            picture = RunLengthBmp(bytes);
        } else if (!forSize) {
            // The picture at its own size, and its turned copy beside it.
            const std::uint64_t whole = std::uint64_t(ImageBytes(size)) * (turned != 0 ? 2 : 1);
            const DecodeReservation reserved(whole + 2 * made + coefficients + ancillary);
            picture = Turned(facts.format == Format::Png ? ReadPngRows(bytes, 1, kFullBytes)
                             : bmp                       ? InBands(size, limit, 1, BmpBand(bytes, *bmp))
                                                         : InBands(size, limit, 1, JpegBand(again, size.width())),
                             turn);
        }
    } else if (jpeg) {
        // libjpeg decodes at k/8 of the size (Qt asks for the smallest k that covers the
        // size asked for), and Qt then scales that to the size asked for, at 32 bits a
        // pixel whatever the JPEG's own (a grey one too), and turns it. One Qt still
        // refuses is tried smaller: the bytes are whole, only its memory is in question.
        const DecodeReservation reserved(2 * made + turned + coefficients + ancillary);
        forSize = true;
        for (const int k : {2, 4, 8}) {
            const QSize decoded((size.width() + k - 1) / k, (size.height() + k - 1) / k);
            if (ImageBytes(decoded) > limit)
                continue;
            const std::unique_ptr<QIODevice> source = again();
            QImageReader scaled(source.get());
            scaled.setAutoTransform(autoTransform);
            scaled.setScaledSize(QSize(std::max(1, size.width() / k), std::max(1, size.height() / k)));
            picture = scaled.read();
            if (!picture.isNull()) {
                forSize = false;
                break;
            }
        }
    } else {
        // A PNG or a BMP at its own size in 8 bits a channel (a PNG Qt decodes deeper), or
        // at a half, a quarter ... of it, the first that fits; a run-length coded one from
        // its pixels decoded whole, a band at a time. A band of rows is within Qt's limit
        // at 32 bits, and so is each of its bytes, its decode, its copy at 32 bits and the
        // picture made; shrunk, it is a quarter of that at most.
        const std::uint64_t band = bmp || runs ? (runs ? 2 : 3) * made + made / 4 : 0;
        const DecodeReservation reserved(made + std::max(band, made) + turned + indexed + ancillary);
        const QImage decoded = runs ? RunLengthBmp(bytes) : QImage();
        const Band rowsOf = runs ? Band([&decoded](int y, int n) { return decoded.copy(0, y, decoded.width(), n); })
                            : bmp ? BmpBand(bytes, *bmp)
                                  : Band();
        forSize = !runs || !decoded.isNull();
        for (qint64 k = 1; k <= std::max(size.width(), size.height()) && forSize; k *= 2) {
            const QSize shown(int((size.width() + k - 1) / k), int((size.height() + k - 1) / k));
            if (ImageBytes(shown) > limit)
                continue;
            bool fits = true;
            picture = Turned(rowsOf ? InBands(size, limit, int(k), rowsOf) : ReadPngRows(bytes, int(k), limit, &fits),
                             turn);
            forSize = !fits;
        }
    }
    if (ownSize != nullptr)
        *ownSize = forSize || !picture.isNull() ? own : QSize();
    return picture;
}

} // namespace

QString PictureTooLargeText()
{
    return QStringLiteral("图片过大，无法显示");
}

QByteArray PictureFileBytes(const QString& path, bool* tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = false;
    if (path.isEmpty())
        return {};
    // Opened without waiting (a pipe would wait for a writer), then judged by what was
    // opened: only a regular file is read, never a pipe or a device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // A file past the bound is not read into memory at all, and the read stops a byte
    // past the size the file reports: one that holds more (a /proc file reports none) is
    // refused unread, never read to its end.
    if (status.st_size > kPictureBytesLimit) {
        if (tooLarge != nullptr)
            *tooLarge = true;
        return {};
    }
    QByteArray bytes = file.read(status.st_size + 1);
    return bytes.size() == status.st_size ? bytes : QByteArray();
}

bool PictureBytesWhole(const QByteArray& bytes)
{
    return Whole(bytes, nullptr);
}

QImage WholePicture(const QByteArray& bytes, bool autoTransform, QSize* ownSize, bool* whole, bool* tooLarge)
{
    if (ownSize != nullptr)
        *ownSize = QSize();
    if (tooLarge != nullptr)
        *tooLarge = false;
    WholeFacts facts;
    const bool isWhole = Whole(bytes, &facts);
    if (whole != nullptr)
        *whole = isWhole;
    if (!isWhole)
        return {};
    bool pastBound = false;
    QImage picture = Decode(bytes, facts, autoTransform, false, ownSize, &pastBound);
    if (tooLarge != nullptr)
        *tooLarge = pastBound;
    return picture;
}

QImage ReadWholePicture(const QString& path, bool autoTransform, QSize* ownSize, bool* tooLarge)
{
    bool fileTooLarge = false, pastBound = false;
    QImage picture = WholePicture(PictureFileBytes(path, &fileTooLarge), autoTransform, ownSize, nullptr, &pastBound);
    if (tooLarge != nullptr)
        *tooLarge = fileTooLarge || pastBound;
    return picture;
}

QImage FullPicture(const QByteArray& bytes, bool autoTransform, bool* tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = false;
    WholeFacts facts;
    if (!Whole(bytes, &facts))
        return {};
    bool pastBound = false;
    QImage picture = Decode(bytes, facts, autoTransform, true, nullptr, &pastBound);
    if (tooLarge != nullptr)
        *tooLarge = pastBound;
    return picture;
}

QImage ReadFullPicture(const QString& path, bool autoTransform, bool* tooLarge)
{
    bool fileTooLarge = false;
    QImage picture = FullPicture(PictureFileBytes(path, &fileTooLarge), autoTransform, tooLarge);
    if (tooLarge != nullptr)
        *tooLarge = *tooLarge || fileTooLarge;
    return picture;
}

} // namespace platform
