// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PngRows.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include <png.h>

namespace platform {
namespace {

struct Source {
    const QByteArray* bytes;
    qsizetype at = 0;
};

void ReadData(png_structp png, png_bytep out, png_size_t n)
{
    auto& source = *static_cast<Source*>(png_get_io_ptr(png));
    if (n > std::size_t(source.bytes->size() - source.at))
        png_error(png, "the data ends early");
    std::memcpy(out, source.bytes->constData() + source.at, n);
    source.at += qsizetype(n);
}

[[noreturn]] void Failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Quiet(png_structp, png_const_charp) {}

// Everything of C++ the decode holds: libpng leaves Rows by longjmp on a failure, so
// Rows itself keeps nothing that needs destroying.
struct Held {
    QImage image;
    std::vector<unsigned char> row;
    std::vector<std::uint32_t> sums; // per shrunk pixel: B, G, R (premultiplied with alpha), A
};

// The shrunk pixels of sums (rows of outWidth) whose row is outY, written into the
// picture: each the mean of the pixels of its block that lie in the picture.
void Emit(Held& held, const std::uint32_t* sums, int outY, int shrink, std::uint32_t width, std::uint32_t height)
{
    auto* out = reinterpret_cast<std::uint32_t*>(held.image.scanLine(outY));
    const std::uint32_t rows = std::min<std::uint32_t>(shrink, height - std::uint32_t(outY) * shrink);
    for (int ox = 0; ox < held.image.width(); ++ox) {
        const std::uint32_t columns = std::min<std::uint32_t>(shrink, width - std::uint32_t(ox) * shrink);
        const std::uint32_t n = rows * columns;
        const std::uint32_t* s = sums + std::size_t(ox) * 4;
        const std::uint32_t b = (s[0] + n / 2) / n, g = (s[1] + n / 2) / n, r = (s[2] + n / 2) / n;
        const std::uint32_t a = (s[3] + n / 2) / n;
        out[ox] = a << 24 | r << 16 | g << 8 | b;
    }
}

// Adds count pixels of a decoded row (B, G, R, A bytes), the i-th at column x0 + i * step
// of the picture, to the sums of a shrunk row.
void Add(std::uint32_t* sums, const unsigned char* row, std::uint32_t count, std::uint32_t x0, std::uint32_t step,
         int shrink, bool alpha)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* p = row + std::size_t(i) * 4;
        std::uint32_t* s = sums + std::size_t((x0 + i * step) / std::uint32_t(shrink)) * 4;
        const std::uint32_t a = alpha ? p[3] : 255;
        if (alpha) {
            s[0] += (p[0] * a + 127) / 255;
            s[1] += (p[1] * a + 127) / 255;
            s[2] += (p[2] * a + 127) / 255;
        } else {
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
        }
        s[3] += a;
    }
}

bool Rows(png_structp png, png_infop info, int shrink, qint64 limit, Held& held, bool* fits)
{
    png_read_info(png, info);
    const std::uint32_t width = png_get_image_width(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Every kind of PNG as 8-bit B, G, R, A: a picture's bytes in ARGB32's order.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // At its own size libpng puts each pass's pixels into the picture's rows; shrunk, the
    // passes come as small pictures of their own, added to the sums where they lie.
    const int passes = shrink == 1 ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    if (width == 0 || height == 0 || png_get_rowbytes(png, info) != std::size_t(width) * 4)
        return false;
    const qint64 outWidth = (qint64(width) + shrink - 1) / shrink, outHeight = (qint64(height) + shrink - 1) / shrink;
    qint64 need = outWidth * outHeight * 4;
    if (shrink > 1)
        need += (interlaced ? outHeight : 1) * outWidth * 4 * qint64(sizeof(std::uint32_t)) + qint64(width) * 4;
    if (outWidth > INT32_MAX || outHeight > INT32_MAX || need > limit) {
        if (fits != nullptr)
            *fits = false;
        return false;
    }
    const QImage::Format format =
        !alpha ? QImage::Format_RGB32 : shrink == 1 ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied;
    held.image = QImage(int(outWidth), int(outHeight), format);
    if (held.image.isNull())
        return false;
    if (shrink == 1) {
        for (int pass = 0; pass < passes; ++pass)
            for (std::uint32_t y = 0; y < height; ++y)
                png_read_row(png, held.image.scanLine(int(y)), nullptr);
        png_read_end(png, nullptr);
        return true;
    }
    held.row.resize(std::size_t(width) * 4);
    held.sums.assign(std::size_t((interlaced ? outHeight : 1) * outWidth * 4), 0);
    if (!interlaced) {
        for (std::uint32_t y = 0; y < height; ++y) {
            png_read_row(png, held.row.data(), nullptr);
            Add(held.sums.data(), held.row.data(), width, 0, 1, shrink, alpha);
            if ((y + 1) % std::uint32_t(shrink) == 0 || y + 1 == height) {
                Emit(held, held.sums.data(), int(y / std::uint32_t(shrink)), shrink, width, height);
                std::fill(held.sums.begin(), held.sums.end(), 0);
            }
        }
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            const std::uint32_t columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
            if (columns == 0 || rows == 0)
                continue; // libpng skips an empty pass
            for (std::uint32_t py = 0; py < rows; ++py) {
                png_read_row(png, held.row.data(), nullptr);
                const std::uint32_t y = PNG_ROW_FROM_PASS_ROW(py, pass);
                Add(held.sums.data() + std::size_t(y / std::uint32_t(shrink)) * std::size_t(outWidth) * 4,
                    held.row.data(), columns, PNG_COL_FROM_PASS_COL(0, pass), 1u << PNG_PASS_COL_SHIFT(pass), shrink,
                    alpha);
            }
        }
        for (int oy = 0; oy < int(outHeight); ++oy)
            Emit(held, held.sums.data() + std::size_t(oy) * std::size_t(outWidth) * 4, oy, shrink, width, height);
    }
    png_read_end(png, nullptr);
    return true;
}

} // namespace

QImage ReadPngRows(const QByteArray& bytes, int shrink, qint64 limit, bool* fits)
{
    if (fits != nullptr)
        *fits = true;
    if (shrink < 1 || shrink > 4096) // the sums stay within 32 bits
        return {};
    Source source{&bytes};
    Held held;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Failed, Quiet);
    if (png == nullptr)
        return {};
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &source, ReadData);
    // Of the ancillary chunks only the transparency makes these rows: the others, text
    // libpng would inflate (up to 8 MB a chunk from a few KB) among them, are skipped unread.
    static constexpr png_byte kSkipped[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                           "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
    const bool read = Rows(png, info, shrink, limit, held, fits);
    png_destroy_read_struct(&png, &info, nullptr);
    return read ? std::move(held.image) : QImage();
}

} // namespace platform
