// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PictureBytes.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>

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

// Markers are found the way libjpeg finds them: bytes before a marker are skipped, and
// inside entropy-coded data FF 00 and the restart markers are data. An APPn segment is
// skipped by its length, so the end marker of an embedded thumbnail never counts.
bool JpegWhole(const Bytes& b)
{
    std::size_t at = 2;
    for (;;) {
        const void* ff = at < b.size ? std::memchr(b.data + at, 0xFF, b.size - at) : nullptr;
        if (ff == nullptr)
            return false;
        at = std::size_t(static_cast<const unsigned char*>(ff) - b.data);
        while (at < b.size && b.data[at] == 0xFF)
            ++at;
        if (at >= b.size)
            return false;
        const unsigned char code = b.data[at++];
        if (code == 0xD9)
            return true;
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8))
            continue; // stuffing, TEM, restarts and a stray start carry no length
        if (at + 2 > b.size)
            return false;
        const std::size_t length = b.Big(at, 2);
        if (length < 2 || at + length > b.size)
            return false;
        at += length;
        if (code != 0xDA)
            continue;
        // The scan's data runs to the next marker that is neither stuffing nor a restart.
        for (;;) {
            ff = at < b.size ? std::memchr(b.data + at, 0xFF, b.size - at) : nullptr;
            if (ff == nullptr || std::size_t(static_cast<const unsigned char*>(ff) - b.data) + 1 >= b.size)
                return false;
            at = std::size_t(static_cast<const unsigned char*>(ff) - b.data);
            const unsigned char next = b.data[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
                continue;
            }
            break;
        }
    }
}

// libjpeg's errors end the decode here, and so do its warnings of missing or damaged
// data (a scan that stops early, an end marker put after a cut, a bad code), where Qt's
// decoder would go on and show the missing part grey. Plain C data only: the decode
// leaves by longjmp.
struct JpegErrors {
    jpeg_error_mgr manager; // first: libjpeg hands back its address
    std::jmp_buf jump;
};

[[noreturn]] void JpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void JpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // traces
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
    default:
        break;
    }
}

void JpegQuiet(j_common_ptr) {}

// Every coefficient is decoded (at an eighth of the size: the entropy-coded data is read
// whole all the same, only the transform is cheaper).
bool JpegDecodesWhole(const Bytes& b)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFailed;
    errors.manager.emit_message = JpegMessage;
    errors.manager.output_message = JpegQuiet;
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, b.data, static_cast<unsigned long>(b.size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // A picture Qt's decoders would refuse for its size is none here either, and its
    // coefficient buffers (a progressive picture's) are never asked for.
    const std::uint64_t limit = QImageReader::allocationLimit() > 0
                                    ? std::uint64_t(QImageReader::allocationLimit()) << 20
                                    : std::uint64_t(1) << 32;
    if (std::uint64_t(info.image_width) * info.image_height * 4 > limit) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.mem->max_memory_to_use = long(std::min<std::uint64_t>(limit, std::uint64_t(1) << 30));
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * JDIMENSION(info.output_components), 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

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

} // namespace

bool PictureBytesWhole(const QByteArray& bytes)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    if (b.size == 0)
        return false;
    // A body cut inside a signature would otherwise pass as a format not checked.
    for (const std::string_view magic : {std::string_view("\xFF\xD8"), std::string_view("\x89PNG\r\n\x1A\n"),
                                         std::string_view("GIF87a"), std::string_view("GIF89a"), std::string_view("BM")})
        if (b.size < magic.size() && std::memcmp(b.data, magic.data(), b.size) == 0)
            return false;
    if (b.StartsWith("\xFF\xD8", 2))
        return JpegWhole(b) && JpegDecodesWhole(b);
    if (b.StartsWith("\x89PNG\r\n\x1A\n", 8))
        return PngWhole(b);
    if (b.StartsWith("GIF87a", 6) || b.StartsWith("GIF89a", 6))
        return GifWhole(b);
    if (b.StartsWith("BM", 2))
        return BmpWhole(b);
    return true;
}

QImage WholePicture(const QByteArray& bytes, bool autoTransform)
{
    if (!PictureBytesWhole(bytes))
        return {};
    QByteArray copy = bytes; // shared, not copied: the buffer only reads
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(autoTransform);
    return reader.read();
}

QImage ReadWholePicture(const QString& path, bool autoTransform)
{
    QFile file(path);
    // A file larger than any picture Qt decodes is not read into memory at all.
    const qint64 limit = QImageReader::allocationLimit() > 0 ? qint64(QImageReader::allocationLimit()) << 20
                                                             : qint64(1) << 32;
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return {};
    return WholePicture(bytes, autoTransform);
}

} // namespace platform
