// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures for the tests of what reads them: noise, so that a format's own packing
// leaves a stream long enough to cut (and a cut one Qt would still show, greyed where
// bytes are missing), and its bytes in a format Qt writes.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <functional>
#include <string_view>

#include <zlib.h>

#include <vector>

namespace qtpictures {

inline QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 251, (x * y) % 253, (x + y * 13) % 255));
    return image;
}

// Empty when Qt cannot write the format.
inline QByteArray Encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        bytes.clear();
    return bytes;
}

// The picture as a phone's camera stores a photo taken upright: lying on its side, with
// the EXIF note (orientation 6) that it is to be turned a quarter clockwise to be seen.
inline QByteArray TurnedJpeg(const QImage& stored)
{
    const QByteArray jpeg = Encoded(stored, "JPEG");
    if (jpeg.size() < 6)
        return {};
    // A little-endian TIFF header and one entry: Orientation (0x0112), SHORT, 1 value, 6.
    const QByteArray tiff("II*\0\x08\0\0\0"
                          "\x01\0"
                          "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                          "\0\0\0\0",
                          26);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    // After the JFIF segment that Qt writes first.
    const int afterApp0 = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(afterApp0) + segment + payload + jpeg.mid(afterApp0);
}

struct ShortBody {
    const char* name;
    QByteArray bytes;
};

// Bodies too short to be a picture: none at all, and each checked format's signature
// cut before its end.
inline std::vector<ShortBody> ShortBodies()
{
    return {
        {"empty", QByteArray()},
        {"jpeg-first-byte", QByteArray("\xFF")},
        {"png-first-7-bytes", QByteArray("\x89PNG\r\n\x1A")},
        {"gif-first-5-bytes", QByteArray("GIF89")},
        {"bmp-first-byte", QByteArray("B")},
    };
}

// A chunk of a PNG: length, type, data, CRC.
inline QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    for (int i = 0; i < 4; ++i)
        chunk[i] = char(quint32(data.size()) >> (24 - 8 * i));
    chunk += QByteArray(type, 4) + data;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4)));
    for (int i = 0; i < 4; ++i)
        chunk += char(crc >> (24 - 8 * i));
    return chunk;
}

// A PNG text chunk of the kind ("tEXt", "zTXt" or "iTXt") under the keyword, holding
// letters copies of one letter: a zTXt's or an iTXt's compressed (7.9 MB of it in 7.7 KB),
// a tEXt's as it is.
inline QByteArray PngTextChunk(const char* kind, const QByteArray& keyword, int letters)
{
    const QByteArray text(letters, 'a');
    QByteArray data = keyword + '\0';
    const std::string_view type(kind, 4);
    if (type == "tEXt")
        return PngChunk(kind, data + text);
    QByteArray packed(int(compressBound(uLong(text.size()))), '\0');
    uLongf size = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.constData()),
              uLong(text.size()), 9);
    packed.resize(int(size));
    // zTXt: the method; iTXt: compressed, the method, no language, no translated keyword.
    data += type == "zTXt" ? QByteArray(1, '\0') : QByteArray("\1\0\0\0", 4);
    return PngChunk(kind, data + packed);
}

// The PNG with count text chunks of the kind, each of letters letters, before its
// picture's data (just after its header) or after it (just before its end), all under
// one keyword or each under its own.
inline QByteArray PngWithText(const QByteArray& png, const char* kind, int count, bool before, bool oneKeyword,
                              int letters)
{
    QByteArray chunks;
    for (int i = 0; i < count; ++i)
        chunks += PngTextChunk(kind, oneKeyword ? QByteArray("Comment") : "Comment " + QByteArray::number(i), letters);
    const int at = before ? 8 + 25 : int(png.size()) - 12; // past IHDR, or at IEND
    return png.left(at) + chunks + png.mid(at);
}

// A 1-bit grey PNG of the size whose pixel data holds the first rows only (what a
// crafted file's few kilobytes of zeros unpack to): whole by its chunks, so nothing but
// reading its rows finds it short.
inline QByteArray ShortGreyPng(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    for (int i = 0; i < 4; ++i) {
        header[i] = char(width >> (24 - 8 * i));
        header[4 + i] = char(height >> (24 - 8 * i));
    }
    header[8] = 1; // bits
    header[9] = 0; // grey
    const QByteArray rows(1 << 20, '\0');
    QByteArray packed(int(compressBound(uLong(rows.size()))), '\0');
    uLongf size = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.constData()),
              uLong(rows.size()), 9);
    packed.resize(int(size));
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", packed) +
           PngChunk("IEND", {});
}

// Little-endian fields, as a BMP's header holds them.
inline void PutLittle(QByteArray& bytes, int at, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// A run-length coded BMP (RLE8 or RLE4) of the size, its colour table colour 0 red and
// the others grey, holding the runs given. Planes other than 1 make a header Qt refuses.
inline QByteArray RunLengthBmp(int width, int height, int bits, const QByteArray& runs, int planes = 1)
{
    const int colours = 1 << bits;
    QByteArray bytes(14 + 40 + 4 * colours, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittle(bytes, 10, quint32(bytes.size()), 4);
    PutLittle(bytes, 14, 40, 4);
    PutLittle(bytes, 18, quint32(width), 4);
    PutLittle(bytes, 22, quint32(height), 4);
    PutLittle(bytes, 26, quint32(planes), 2);
    PutLittle(bytes, 28, quint32(bits), 2);
    PutLittle(bytes, 30, bits == 8 ? 1 : 2, 4);
    PutLittle(bytes, 34, quint32(runs.size()), 4);
    PutLittle(bytes, 46, quint32(colours), 4);
    for (int i = 0; i < colours; ++i)
        PutLittle(bytes, 54 + 4 * i, i == 0 ? 0xFF0000u : quint32(i * 10 % 256) * 0x010101u, 4);
    bytes += runs;
    PutLittle(bytes, 2, quint32(bytes.size()), 4);
    return bytes;
}

// A GIF of the size whose data holds its first pixel only: a few dozen bytes that Qt
// decodes at that size, the pixels the data leaves out transparent.
inline QByteArray SparseGif(quint16 width, quint16 height)
{
    QByteArray gif = QByteArray::fromHex("47494638396101000100800000000000ffffff"
                                         "21f90401000000002c0000000001000100000202440100"
                                         "3b");
    for (const int at : {6, 32}) { // the logical screen, and the one frame on it
        PutLittle(gif, at, width, 2);
        PutLittle(gif, at + 2, height, 2);
    }
    return gif;
}

// A GIF whose logical screen is of the size given, around one frame of its own place and
// size whose data holds its first pixel only.
inline QByteArray ScreenGif(quint16 width, quint16 height, quint16 left, quint16 top, quint16 frameWidth,
                            quint16 frameHeight)
{
    QByteArray gif = SparseGif(frameWidth, frameHeight);
    PutLittle(gif, 6, width, 2);
    PutLittle(gif, 8, height, 2);
    PutLittle(gif, 28, left, 2);
    PutLittle(gif, 30, top, 2);
    return gif;
}

// A colour profile of the size: Display P3's as Qt writes it, told it is that long and
// padded with zeros to it, of which Qt still makes a colour space.
inline QByteArray PaddedProfile(int size)
{
    QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    profile.resize(size, '\0');
    for (int i = 0; i < 4; ++i)
        profile[i] = char(quint32(size) >> (24 - 8 * i));
    return profile;
}

// A JPEG marker segment: the marker, its length and its payload (at most 65533 bytes).
inline QByteArray JpegSegment(unsigned char code, const QByteArray& payload)
{
    QByteArray segment(4, '\0');
    segment[0] = char(0xFF);
    segment[1] = char(code);
    segment[2] = char((payload.size() + 2) >> 8);
    segment[3] = char((payload.size() + 2) & 0xFF);
    return segment + payload;
}

// A colour profile as cameras store it in a JPEG: APP2 segments named "ICC_PROFILE", each
// with its part's number and the count of parts, the profile cut into parts of a size.
inline QByteArray JpegProfileSegments(const QByteArray& profile, int parts)
{
    QByteArray segments;
    const qsizetype part = (profile.size() + parts - 1) / parts;
    for (int i = 0; i < parts; ++i)
        segments += JpegSegment(0xE2, QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(parts) +
                                          profile.mid(i * part, part));
    return segments;
}

// Where segments go into a JPEG Qt wrote: before its frame (past the JFIF segment Qt
// writes first), just before its first scan (past its frame and tables), just before its
// second scan (a progressive JPEG's), or just before its end marker.
enum class JpegPlace { BeforeFrame, BeforeFirstScan, BetweenScans, BeforeEnd };

inline QByteArray JpegWithSegments(const QByteArray& jpeg, const QByteArray& segments, JpegPlace place)
{
    const auto length = [&jpeg](qsizetype at) { return (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]); };
    qsizetype at = 2;
    if (place == JpegPlace::BeforeEnd) {
        at = jpeg.size() - 2;
    } else if (place == JpegPlace::BeforeFrame) {
        at += 2 + length(at);
    } else {
        for (int scans = place == JpegPlace::BetweenScans ? 2 : 1;;) {
            if (uchar(jpeg[at + 1]) == 0xDA && --scans == 0)
                break;
            const bool scan = uchar(jpeg[at + 1]) == 0xDA;
            at += 2 + length(at);
            // A scan's data runs to the next marker that is neither stuffing nor a restart.
            while (scan && !(uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0 &&
                             (uchar(jpeg[at + 1]) < 0xD0 || uchar(jpeg[at + 1]) > 0xD7)))
                ++at;
        }
    }
    return jpeg.left(at) + segments + jpeg.mid(at);
}

// Big-endian 32 bits, as a PNG's fields hold them.
inline QByteArray BigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// A grey PNG of 8 bits a pixel, interlaced or not, whose data is the zlib stream given.
inline QByteArray GreyPng(quint32 width, quint32 height, bool interlaced, const QByteArray& stream)
{
    const QByteArray header = BigEndian(width) + BigEndian(height) + QByteArray::fromHex("0800000000");
    QByteArray ihdr = header;
    ihdr[12] = char(interlaced ? 1 : 0);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", stream) + PngChunk("IEND", {});
}

// What a grey 8-bit picture's rows inflate to: each row of each pass a filter byte and a
// byte a pixel.
inline qint64 GreyRowBytes(qint64 width, qint64 height, bool interlaced)
{
    if (!interlaced)
        return height * (1 + width);
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    qint64 bytes = 0;
    for (const auto& p : passes) {
        const qint64 columns = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const qint64 rows = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
        bytes += columns > 0 ? rows * (1 + columns) : 0;
    }
    return bytes;
}

// A zlib stream of n zero bytes, by compress.
inline QByteArray Zeros(qint64 n)
{
    const QByteArray zeros(n, '\0');
    QByteArray packed(qsizetype(compressBound(uLong(n))), '\0');
    uLongf size = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.constData()),
              uLong(n), 9);
    packed.resize(qsizetype(size));
    return packed;
}

// A zlib stream of mebibytes MiB of zeros, made without them: one raw block of a MiB of
// zeros (it refers to nothing before it) sent again and again, then an empty last block
// and the stream's checksum.
inline QByteArray ManyZeros(int mebibytes)
{
    const QByteArray mebibyte(1 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray block(8192, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mebibyte.constData()));
    z.avail_in = uInt(mebibyte.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = uInt(block.size());
    deflate(&z, Z_SYNC_FLUSH);
    block.resize(block.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    const uLong one = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(mebibyte.constData()),
                              uInt(mebibyte.size()));
    uLong check = adler32(0, nullptr, 0);
    QByteArray stream = QByteArray::fromHex("78da");
    stream.reserve(2 + block.size() * mebibytes + 6);
    for (int i = 0; i < mebibytes; ++i) {
        stream += block;
        check = adler32_combine(check, one, mebibyte.size());
    }
    return stream + QByteArray::fromHex("0300") + BigEndian(quint32(check));
}

// A zlib stream of the bytes stored as they are, with empty blocks before or after them
// that inflate to nothing: stored ones (5 bytes each), or of fixed codes (10 bits each,
// four in 5 bytes; the count rounded up to four).
inline QByteArray PaddedStream(const QByteArray& bytes, qint64 empty, bool fixed, bool after)
{
    const qint64 blocks = fixed ? (empty + 3) / 4 : empty;
    QByteArray stream = QByteArray::fromHex("7801");
    stream.reserve(qsizetype(bytes.size() + 5 * blocks + 5 * (bytes.size() / 65535 + 2) + 6));
    const auto pad = [&] {
        // Stored: not the last, its length 0 and that length's complement. Fixed codes: not the
        // last, its kind (3 bits), and at once the end code (7 bits of 0).
        stream += QByteArray::fromHex(fixed ? "0208208000" : "000000ffff").repeated(qsizetype(blocks));
    };
    if (!after)
        pad();
    for (qsizetype at = 0; at < bytes.size(); at += 65535) {
        const qsizetype n = std::min<qsizetype>(65535, bytes.size() - at);
        stream += char(0);
        stream += char(n & 0xFF);
        stream += char(n >> 8);
        stream += char(~n & 0xFF);
        stream += char((~n >> 8) & 0xFF);
        stream += bytes.mid(at, n);
    }
    if (after)
        pad();
    const uLong check =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return stream + QByteArray::fromHex("010000ffff") + BigEndian(quint32(check));
}

// n empty blocks of codes of their own (rounded up to four): each its tables, built anew
// by inflate (a code length for every literal, the end code alone of length 1), 92 bits,
// four in 46 bytes.
inline QByteArray EmptyCodedBlocks(qint64 n)
{
    QByteArray four;
    quint64 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int length) { // a Huffman code's bits given from its last
        bits |= quint64(value) << count;
        count += length;
        for (; count >= 8; count -= 8, bits >>= 8)
            four += char(bits & 0xFF);
    };
    for (int i = 0; i < 4; ++i) {
        put(4, 3);                         // not the last, codes of its own
        put(0, 5), put(0, 5), put(14, 4); // 257 literals, 1 distance, 18 code length codes
        for (int k = 0; k < 18; ++k)       // in their order 16, 17, 18, 0 ... 1: 18 of 1 bit, 0 and 1 of 2
            put(k == 2 ? 1 : k == 3 || k == 17 ? 2 : 0, 3);
        put(0, 1), put(127, 7), put(0, 1), put(107, 7); // 256 literals of no code
        put(3, 2);                                      // the end code: 1 bit
        put(1, 2);                                      // the distance: no code
        put(0, 1);                                      // the end of the block
    }
    return four.repeated(qsizetype((n + 3) / 4));
}

// A zlib stream of the bytes stored, with n empty blocks of codes of their own before or
// after them.
inline QByteArray CodedPaddedStream(const QByteArray& bytes, qint64 n, bool after)
{
    const QByteArray plain = PaddedStream(bytes, 0, false, false);
    const qsizetype at = after ? plain.size() - 9 : 2; // before the last block, or after the head
    return plain.left(at) + EmptyCodedBlocks(n) + plain.mid(at);
}

// The PNG with count empty data chunks more after its last (just before its end).
inline QByteArray WithEmptyDataChunks(const QByteArray& png, qint64 count)
{
    const qsizetype end = png.size() - 12;
    return png.left(end) + PngChunk("IDAT", {}).repeated(qsizetype(count)) + png.mid(end);
}

// LZW codes of a GIF's frame, packed as GIF packs them (low bits first) into sub-blocks.
class GifCodes {
public:
    void Put(unsigned code, int size)
    {
        m_bits |= quint64(code) << m_count;
        m_count += size;
        while (m_count >= 8) {
            m_bytes += char(m_bits & 0xFF);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // One code count times: packed eight at a time once at a byte's start.
    void PutMany(unsigned code, int size, qint64 count)
    {
        for (; count > 0 && m_count != 0; --count)
            Put(code, size);
        GifCodes eight;
        for (int i = 0; i < 8; ++i)
            eight.Put(code, size);
        m_bytes += eight.m_bytes.repeated(qsizetype(count / 8));
        for (count %= 8; count > 0; --count)
            Put(code, size);
    }
    QByteArray Blocks()
    {
        if (m_count > 0)
            Put(0, 8 - m_count);
        QByteArray blocks;
        for (qsizetype at = 0; at < m_bytes.size(); at += 255) {
            const QByteArray part = m_bytes.mid(at, 255);
            blocks += char(part.size()) + part;
        }
        return blocks + '\0';
    }

private:
    QByteArray m_bytes;
    quint64 m_bits = 0;
    int m_count = 0;
};

// A GIF of two colours (black, white), no transparency, its screen and one frame of the
// place and size given, and the frame's data (of the code size).
inline QByteArray GifOf(int screenWidth, int screenHeight, int left, int top, int width, int height, bool interlaced,
                 GifCodes& codes, int codeSize = 2)
{
    QByteArray gif = QByteArray("GIF89a") + QByteArray(7, '\0') + QByteArray::fromHex("000000ffffff");
    const auto little = [&gif](int at, int value) {
        gif[at] = char(value & 0xFF);
        gif[at + 1] = char(value >> 8);
    };
    little(6, screenWidth);
    little(8, screenHeight);
    gif[10] = char(0x80); // a global table of two colours
    const qsizetype frame = gif.size();
    gif += QByteArray(10, '\0');
    gif[frame] = 0x2C;
    const auto put = [&gif, frame](int at, int value) {
        gif[frame + at] = char(value & 0xFF);
        gif[frame + at + 1] = char(value >> 8);
    };
    put(1, left);
    put(3, top);
    put(5, width);
    put(7, height);
    gif[frame + 9] = char(interlaced ? 0x40 : 0);
    return gif + char(codeSize) + codes.Blocks() + ';';
}

// Codes for the pixels given one by one (each its own code, the table started again
// before it grows past 3 bits, or before every pixel), then the end code.
inline GifCodes PixelCodes(const std::function<int(qint64 i)>& pixel, qint64 count, int perClear = 2)
{
    GifCodes codes;
    for (qint64 i = 0; i < count; ++i) {
        if (i % perClear == 0)
            codes.Put(4, 3); // clear
        codes.Put(unsigned(pixel(i)), 3);
    }
    codes.Put(5, 3);
    return codes;
}

// Codes that stand for as many pixels as they can: the first pixel, then each code the
// one not yet in the table (its string one longer than the last) until the table is
// full, then its last code again and again (4,091 pixels in 12 bits), count times; no end
// code. The pixels they stand for, when given.
inline GifCodes RunOnCodes(qint64 count, qint64* pixels = nullptr)
{
    GifCodes codes;
    codes.Put(4, 3);
    codes.Put(0, 3);
    qint64 stood = 1, length = 1;
    int size = 3;
    unsigned next = 6;
    while (next < 4096) {
        codes.Put(next, size);
        stood += ++length;
        if (++next >= (1u << size) && size < 12)
            ++size;
    }
    for (qint64 i = 0; i < count; ++i) {
        codes.Put(4095, 12);
        stood += length;
    }
    if (pixels != nullptr)
        *pixels = stood;
    return codes;
}

// An animation as a screen recorder writes one: a 320 x 240 screen whose first frame is a
// 16 x 16 patch at its top left (GifOf's), then frames - 1 more, each a graphic control
// and a patch elsewhere on the screen (166 bytes, its codes a sub-block), over 300
// places in turn. PatchAnimation(1) is its first frame alone.
inline QByteArray PatchAnimation(int frames)
{
    constexpr int kPlaces = 20 * 15;
    const auto patch = [](int place) {
        GifCodes codes = PixelCodes([place](qint64 i) { return int((i * 5 + i / 16 + place) % 3 == 0); }, 16 * 16);
        return GifOf(320, 240, place % 20 * 16, place / 20 * 16, 16, 16, false, codes);
    };
    const QByteArray first = patch(0);
    std::vector<QByteArray> others; // past the screen and its colour table, before the trailer
    for (int place = 0; place < std::min(frames, kPlaces); ++place) {
        const QByteArray gif = patch(place);
        others.push_back(QByteArray::fromHex("21f904000a000000") + gif.mid(13 + 6, gif.size() - 13 - 6 - 1));
    }
    QByteArray animation = first.chopped(1);
    animation.reserve(first.size() + qsizetype(frames) * (others.empty() ? 0 : others[0].size()));
    for (int i = 1; i < frames; ++i)
        animation += others[std::size_t(i % kPlaces)];
    return animation + ';';
}

// A small ICO (type 1) or CUR (type 2) of one picture, its directory giving the size
// (0 for 256).
inline QByteArray Icon(quint16 type, quint8 width, quint8 height, const QByteArray& entry)
{
    QByteArray bytes(6 + 16, '\0');
    PutLittle(bytes, 2, type, 2);
    PutLittle(bytes, 4, 1, 2);
    bytes[6] = char(width);
    bytes[7] = char(height);
    PutLittle(bytes, 10, 1, 2);
    PutLittle(bytes, 12, 32, 2);
    PutLittle(bytes, 14, quint32(entry.size()), 4);
    PutLittle(bytes, 18, quint32(bytes.size()), 4);
    return bytes + entry;
}

// An icon's bitmap entry: a 32-bit picture of the size, then its mask (the header says
// twice its height).
inline QByteArray IconBitmap(int width, int height)
{
    QByteArray entry(40, '\0');
    PutLittle(entry, 0, 40, 4);
    PutLittle(entry, 4, quint32(width), 4);
    PutLittle(entry, 8, quint32(2 * height), 4);
    PutLittle(entry, 12, 1, 2);
    PutLittle(entry, 14, 32, 2);
    return entry + QByteArray(width * height * 4 + (width + 31) / 32 * 4 * height, '\x40');
}

// An XPM of 3 x 2 pixels whose header announces colours of four characters each, every
// one of them listed.
inline QByteArray ManyColourXpm(int colours)
{
    static const char code[] = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const auto key = [](int i) {
        QByteArray k(4, ' ');
        for (int c = 0; c < 4; ++c, i /= 64)
            k[c] = code[i % 64];
        return k;
    };
    QByteArray xpm = "/* XPM */\nstatic char *many[] = {\n\"3 2 " + QByteArray::number(colours) + " 4\",\n";
    for (int i = 0; i < colours; ++i)
        xpm += '"' + key(i) + " c #" + QByteArray::number(0x100000 + i * 7 % 0xEFFFFF, 16) + "\",\n";
    for (int y = 0; y < 2; ++y)
        xpm += '"' + key(y) + key(y + 1) + key(y + 2) + "\",\n";
    return xpm + "};\n";
}

} // namespace qtpictures
