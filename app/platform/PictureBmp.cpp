// SPDX-License-Identifier: GPL-3.0-or-later
// A BMP's rules: its whole-check, its bands of rows, its run-length decode.
#include "app/platform/PictureInternal.h"

#include <QBuffer>
#include <QImageReader>
#include <QList>
#include <cstdlib>

namespace platform::pictures {

// Reads a BMP's header fields at fixed byte offsets to settle whether its pixel data is all there,
// where its plain rows lie, and what its run-length codes draw. BmpRowsOf turns a BMP with uncoded
// rows into an offset, a stride and a row order, and BmpBand uses these to cut a few rows out as a
// small BMP that Qt decodes alone. Coded rows have no fixed length, so RunLengthBmp decodes them
// here into an indexed image, once RunLengthCoded recognises them. The functions share no state
// beyond the BmpRows handed on.
bool BmpWhole(const Bytes& b)
{
    // 18 bytes reach the end of the header's own size field, which decides how the rest is read.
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
        // A negative height marks rows stored top down; it is negated in 64 bits because the
        // lowest 32-bit value has no positive twin.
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
        // Core entries take 3 bytes, later ones 4, and a count of zero means the full table: 8
        // bits gives 256 x 4 = 1024 bytes, so after a 40-byte header pixels start at 1078 or
        // later.
        table = (header == 12 ? 3 : 4) * (used != 0 ? used : std::uint64_t(1) << bits);
    }
    if (header == 40)
        table += compression == 3 ? 12 : compression == 6 ? 16 : 0;
    if (pixels < 14 + header + table)
        return false;
    std::uint64_t need = 0;
    if (compression == 0 || compression == 3 || compression == 6) { // rows as they are
        // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
        const std::uint64_t row = (width * bits + 31) / 32 * 4;
        // Dividing first keeps row * height below from overflowing on a huge claimed height.
        if (row > 0 && height > (b.size + 0ull) / row)
            return false;
        need = pixels + row * height;
    } else {
        need = imageSize != 0 ? pixels + imageSize : fileSize;
    }
    return need <= b.size;
}

// Empty when rows cannot be found by offset alone: coded rows, an unknown header, no width or
// height, or rows past the end of the bytes. BmpBand repeats none of these checks.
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
        // The sign has to be read before the next line drops it.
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

// The returned function holds its own QByteArray and BmpRows, so it can outlive the caller's. Each
// call copies all that precedes the pixels, colour table included, then appends the n rows from
// picture row y.
Band BmpBand(const QByteArray& bytes, const BmpRows& rows)
{
    return [bytes, rows](int y, int n) {
        // With 100 rows stored bottom up, the top ten (y 0, n 10) start at stored row 90.
        const qint64 first = rows.topDown ? y : qint64(rows.height) - y - n; // rows lie bottom up unless told
        QByteArray part = bytes.left(rows.pixels) + bytes.mid(rows.pixels + first * rows.stride, n * rows.stride);
        const auto put = [&part](int at, quint32 value, int size) {
            for (int i = 0; i < size; ++i)
                part[at + i] = char(value >> (8 * i));
        };
        // The copied header still describes the whole picture, so its file size, height and image
        // size are rewritten to match the band.
        put(2, quint32(part.size()), 4);
        if (rows.core) {
            put(20, quint32(n), 2);
        } else {
            // The height keeps its sign, or the band would come out upside down.
            put(22, rows.topDown ? quint32(-n) : quint32(n), 4);
            put(34, quint32(n * rows.stride), 4);
        }
        QBuffer buffer(&part);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        ReadAs(reader, WholeFacts::Format::Bmp);
        return reader.read();
    };
}

bool RunLengthCoded(const Bytes& b)
{
    if (b.size < 54 || b.Little(14, 4) < 40)
        return false;
    const std::uint32_t compression = b.Little(30, 4);
    return compression == 1 || compression == 2;
}

// Null for a bad header or codes that end too soon. A height stored as negative is refused, so
// rows here run bottom up.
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
    // The table is filled to 2^bits entries, black past those the file gives, so every index the
    // codes can produce has a colour. Entries are stored blue, green, red.
    for (std::uint64_t i = 0; i < std::uint64_t(1) << bits; ++i) {
        const std::size_t at = std::size_t(14 + header + 4 * i);
        table << (i < colours ? qRgb(b.data[at + 2], b.data[at + 1], b.data[at]) : qRgb(0, 0, 0));
    }
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull())
        return {};
    image.setColorTable(table);
    // Deltas, short lines and an early end leave pixels unwritten; they keep index 0.
    image.fill(0);
    const std::size_t end = imageSize != 0 ? std::size_t(std::min<std::uint64_t>(b.size, pixels + imageSize)) : b.size;
    std::size_t at = std::size_t(pixels);
    std::int64_t x = 0, y = 0; // y counts rows from the bottom, as they are stored
    const auto put = [&](unsigned index) {
        // Pixels outside the picture are dropped while x still advances, so codes that overrun a
        // line write nothing out of bounds.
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
            // In RLE4 the bytes 05 12 draw 1 2 1 2 1. A run stops at the right edge and does not
            // wrap.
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
            // A delta only moves the position, right and up; put and the loop's condition deal
            // with one that leaves the picture.
            x += b.data[at];
            y += b.data[at + 1];
            at += 2;
        } else { // indices as they are, padded to a 16-bit boundary
            // Bytes, not indices: five RLE4 indices take 3 bytes and one of padding, so at moves
            // on by 4.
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

} // namespace platform::pictures
