// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvImage.h"

#include <lodepng.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <utility>

#include "core/geometry/QvTextUtil.h"

namespace {

// Keeps a picture as one block of 4-byte pixels, column after column, with a table of pointers to
// the column starts, and fills it from BMP or PNG files. Allocate sets size, block and table
// together, so pointers obtained earlier from GetPixel or GetColumns no longer hold after a load.
// The BMP path writes straight into the target image in blue, green, red order, and ReadFromFile
// then swaps the rows read to red first. The PNG path decodes into a separate buffer and touches
// the image only after success. The palette serves the BMP depths up to 8.
constexpr unsigned char kWhite[4] = {0xFF, 0xFF, 0xFF, 0x00};
constexpr unsigned char kZero[4] = {0, 0, 0, 0};
constexpr std::int64_t kInfoEnd = 54; // file header (14) + information header (40)

struct Bgr
{
    // The slot is explicit because the 8-bit table fills only some of the 256 entries.
    int index;
    unsigned char b, g, r;
};

constexpr Bgr kPalette1[] = {{0, 0, 0, 0}, {1, 255, 255, 255}};
constexpr Bgr kPalette4[] = {
    {0, 0, 0, 0},       {1, 128, 0, 0},     {2, 0, 128, 0},     {3, 128, 128, 0},
    {4, 0, 0, 128},     {5, 128, 0, 128},   {6, 0, 128, 128},   {7, 128, 128, 128},
    {8, 192, 192, 192}, {9, 255, 0, 0},     {10, 0, 255, 0},    {11, 255, 255, 0},
    {12, 0, 0, 255},    {13, 255, 0, 255},  {14, 0, 255, 255},  {15, 255, 255, 255},
};
// Slots 0 and 10 to 245 are absent here; they keep the colour cube built in StandardPalette.
constexpr Bgr kPalette8Fixed[] = {
    {1, 128, 0, 0},       {2, 0, 128, 0},       {3, 128, 128, 0},     {4, 0, 0, 128},
    {5, 128, 0, 128},     {6, 0, 128, 128},     {7, 192, 192, 192},   {8, 192, 220, 192},
    {9, 166, 202, 240},   {246, 255, 251, 240}, {247, 160, 160, 164}, {248, 128, 128, 128},
    {249, 255, 0, 0},     {250, 0, 255, 0},     {251, 255, 255, 0},   {252, 0, 0, 255},
    {253, 255, 0, 255},   {254, 0, 255, 255},   {255, 255, 255, 255},
};

// The palette must already reach past slot e.index; nothing is checked or grown here.
void Put(std::vector<unsigned char>& palette, const Bgr& e)
{
    unsigned char* p = palette.data() + 4 * e.index;
    p[0] = e.b;
    p[1] = e.g;
    p[2] = e.r;
    p[3] = 0;
}

// Meant for depths 1, 4 and 8: any other value takes the last branch, which writes slots up to 255
// and so needs 256 entries.
std::vector<unsigned char> StandardPalette(int depth)
{
    std::vector<unsigned char> palette(4 * static_cast<std::size_t>(IntPower(2, depth)), 0);
    if (depth == 1)
        for (const Bgr& e : kPalette1)
            Put(palette, e);
    else if (depth == 4)
        for (const Bgr& e : kPalette4)
            Put(palette, e);
    else
    {
        // Four reds by eight greens by eight blues fill all 256 slots. For r = 1, g = 2, b = 3 the
        // slot is 64 + 16 + 3 = 83, with blue 96, green 64 and red 64.
        for (int r = 0; r < 4; ++r)
            for (int g = 0; g < 8; ++g)
                for (int b = 0; b < 8; ++b)
                    Put(palette, {64 * r + 8 * g + b, static_cast<unsigned char>(32 * b),
                                  static_cast<unsigned char>(32 * g), static_cast<unsigned char>(64 * r)});
        // Must follow the cube, whose values it overwrites: the cube's brightest entry is only
        // (224, 224, 192), so pure white exists just through slot 255.
        for (const Bgr& e : kPalette8Fixed)
            Put(palette, e);
    }
    return palette;
}

// unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null after a
// failed open.
struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool ReadU16(std::FILE* f, std::uint16_t& v)
{
    unsigned char b[2];
    if (!SafeRead(b, 1, 2, f))
        return false;
    // The low byte comes first in the file, whatever the host's byte order: 34 12 gives 0x1234.
    v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool ReadU32(std::FILE* f, std::uint32_t& v)
{
    unsigned char b[4];
    if (!SafeRead(b, 1, 4, f))
        return false;
    // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would
    // overflow when shifted by 24.
    v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool ReadI32(std::FILE* f, std::int32_t& v)
{
    std::uint32_t u = 0;
    if (!ReadU32(f, u))
        return false;
    // Keeps the bit pattern, so FF FF FF FF becomes -1 and a negative size reaches the header
    // check as negative.
    v = static_cast<std::int32_t>(u);
    return true;
}

// Right shifts that bring the mask to 31 or less.
int MaskShift(std::uint32_t mask)
{
    // Examples: 0x7C00 gives 10, 0x03E0 gives 5. A six-bit mask such as 0x07E0 gives 6, which
    // drops its lowest bit. A zero mask gives 0.
    int shift = 0;
    while ((mask >> shift) > 31)
        ++shift;
    return shift;
}

} // namespace

// ---- QvImage ----------------------------------------------------------------------

QvImage::QvImage()
{
    Allocate(1, 1, kZero);
}

QvImage::QvImage(int width, int height, int bitsPerPixel)
{
    m_bitsPerPixel = bitsPerPixel;
    Allocate(std::max(width, 0), std::max(height, 0), kZero);
}

// Neither size may be negative, since both are cast to size_t; the constructor clamps them and the
// loaders check them first.
void QvImage::Allocate(int width, int height, const unsigned char fill[4])
{
    m_width = width;
    m_height = height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    m_pixels.assign(4 * count, 0);
    // assign has already zeroed the block, so a zero fill needs no more work; the count test keeps
    // the first memcpy out of an empty block.
    if (count > 0 && std::memcmp(fill, kZero, 4) != 0)
    {
        // Doubling copies: a pixel at a time is slow for the largest pictures.
        std::memcpy(m_pixels.data(), fill, 4);
        // For 20 bytes the steps copy 4, 8 and then the remaining 4. No step copies more than is
        // already filled, so source and target never overlap.
        for (std::size_t done = 4; done < m_pixels.size(); done *= 2)
            std::memcpy(m_pixels.data() + done, m_pixels.data(), std::min(done, m_pixels.size() - done));
    }
    m_columns.resize(static_cast<std::size_t>(width));
    // With height 3, column 2 starts at byte 4 * 2 * 3 = 24.
    for (int x = 0; x < width; ++x)
        m_columns[static_cast<std::size_t>(x)] = m_pixels.data() + 4 * static_cast<std::size_t>(x) * height;
}

QvImage* QvImage::Clone() const
{
    QvImage* copy = new QvImage(0, 0, m_bitsPerPixel);
    copy->Allocate(m_width, m_height, kZero);
    copy->m_pixels = m_pixels;
    // The column pointers must lead into the copy's own block. They are set again because vector
    // assignment need not keep the buffer that Allocate pointed them at.
    for (int x = 0; x < m_width; ++x)
        copy->m_columns[static_cast<std::size_t>(x)] =
            copy->m_pixels.data() + 4 * static_cast<std::size_t>(x) * m_height;
    return copy;
}

unsigned char* QvImage::GetPixel(int x, int y)
{
    return const_cast<unsigned char*>(std::as_const(*this).GetPixel(x, y));
}

const unsigned char* QvImage::GetPixel(int x, int y) const
{
    if (m_width < 1 || m_height < 1)
        return nullptr;
    // std::clamp needs an upper bound not below the lower one, which the test for an image without
    // pixels guarantees.
    x = std::clamp(x, 0, m_width - 1);
    y = std::clamp(y, 0, m_height - 1);
    return m_columns[static_cast<std::size_t>(x)] + 4 * static_cast<std::size_t>(y);
}

bool QvImage::IsEmpty() const
{
    // The product starts in 64 bits, so large sides do not overflow int. A depth of 0 counts as
    // empty even when pixels exist.
    return static_cast<std::int64_t>(m_width) * m_height * m_bitsPerPixel == 0;
}

int QvImage::GetRowSize() const
{
    // Divides first, so depths below 8 give 0, matching GetPixelData, which then writes nothing.
    return m_bitsPerPixel / 8 * m_width;
}

void QvImage::GetPixelData(unsigned char* out) const
{
    const int stride = m_bitsPerPixel / 8;
    if (m_width < 1 || m_height < 1 || stride < 1 || out == nullptr)
        return;
    // A pixel holds 4 bytes, so for a depth above 32 the rest of each output step is left
    // untouched. At 16 bits the output is the first two expanded bytes, not a packed 16-bit value.
    const std::size_t taken = static_cast<std::size_t>(std::min(stride, 4));
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
        {
            std::memcpy(out, GetPixel(x, y), taken);
            out += stride;
        }
}

bool QvImage::ReadFromFile(const std::string& path)
{
    // The search covers the whole path: for "a.b/c" the extension is "b/c", which matches no
    // format.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot + 1 == path.size())
        return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');

    if (extension == "bmp")
    {
        QvBitmap bitmap(this);
        // With 10 rows and rowsRead 4, the swap below covers rows 6 to 9. The palette is not
        // swapped and stays blue first.
        std::int32_t rowsRead = 0;
        if (!bitmap.ReadRows(path, rowsRead))
            return false;
        // Rows the file lacked are white, the same in either order: only the rows read
        // (the bottom ones) are turned, which keeps a large cut file quick.
        for (unsigned char* column : m_columns)
            for (int y = m_height - rowsRead; y < m_height; ++y)
                std::swap(column[4 * static_cast<std::size_t>(y)], column[4 * static_cast<std::size_t>(y) + 2]);
        return true;
    }
    if (extension == "png")
        return ReadPng(path);
    return false;
}

bool QvImage::ReadPng(const std::string& path)
{
    // Opened at its end so that tellg gives the size; a file that did not open gives -1.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size < 0 || !file.seekg(0))
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size))
        return false;

    lodepng::State state;
    unsigned width = 0;
    unsigned height = 0;
    // Reads the header only, which yields the size and colour type needed for the bound before any
    // decoding.
    if (lodepng_inspect(&width, &height, &state, bytes.data(), bytes.size()) != 0)
        return false;
    // Deflate expands a byte into at most 1032: a header promising more pixel data than
    // the file could hold is damage, refused before the decoder reserves room for it.
    const double rawBytes = static_cast<double>(width) * height * lodepng_get_bpp(&state.info_png.color) / 8.0;
    // A 1000-byte file may claim up to 1032 * 1000 + 65536 = 1097536 raw bytes; the constant
    // leaves room for tiny files. The int limits matter because the image stores its sides as int.
    if (width > static_cast<unsigned>(std::numeric_limits<int>::max()) ||
        height > static_cast<unsigned>(std::numeric_limits<int>::max()) ||
        rawBytes > 1032.0 * static_cast<double>(bytes.size()) + 65536.0)
        return false;

    // Every PNG colour type is converted to four 8-bit channels, the layout of the image's own
    // pixels.
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    std::vector<unsigned char> rgba;
    // The exact size is required because the copy loop indexes the buffer up to 4 * width *
    // height.
    if (lodepng::decode(rgba, width, height, state, bytes) != 0 ||
        rgba.size() != 4 * static_cast<std::size_t>(width) * height)
        return false;

    m_palette.clear();
    m_bitsPerPixel = 32;
    Allocate(static_cast<int>(width), static_cast<int>(height), kZero);
    // The decoder's buffer runs row by row, the image column by column. In a 5 x 4 picture pixel
    // (2, 1) moves from byte 28 to byte 36.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            std::memcpy(GetPixel(static_cast<int>(x), static_cast<int>(y)),
                        rgba.data() + 4 * (static_cast<std::size_t>(y) * width + x), 4);
    return true;
}

// ---- QvBitmap ---------------------------------------------------------------------

bool QvBitmap::SetBitDepth(int depth)
{
    // Existing pixels are not converted; ReadRows follows with SetSize, which replaces them.
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return false;
    m_image->m_bitsPerPixel = depth;
    m_image->m_palette.clear();
    if (depth <= 8)
        m_image->m_palette = StandardPalette(depth);
    return true;
}

bool QvBitmap::SetSize(int width, int height)
{
    if (width < 1 || height < 1)
        return false;
    m_image->Allocate(width, height, kWhite);
    return true;
}

bool QvBitmap::HasPaletteIndex(int index) const
{
    const int depth = m_image->m_bitsPerPixel;
    if (depth != 1 && depth != 4 && depth != 8)
        return false;
    const int colors = IntPower(2, depth);
    // The palette's size is tested as well because the constructor accepts a depth of 8 without
    // creating a palette.
    return index >= 0 && index < colors && m_image->m_palette.size() >= 4 * static_cast<std::size_t>(colors);
}

std::uint32_t QvBitmap::GetColor(int index) const
{
    std::uint32_t value = 0;
    // memcpy avoids an unaligned 32-bit access; on a little-endian host blue lands in the low
    // byte.
    std::memcpy(&value, HasPaletteIndex(index) ? &m_image->m_palette[4 * static_cast<std::size_t>(index)] : kWhite, 4);
    return value;
}

bool QvBitmap::SetColor(int index, std::uint32_t value)
{
    if (!HasPaletteIndex(index))
        return false;
    std::memcpy(&m_image->m_palette[4 * static_cast<std::size_t>(index)], &value, 4);
    return true;
}

int QvBitmap::GetNumberOfColors() const
{
    // At 32 bits only three bytes carry colour, and 2^32 would not fit the int returned.
    return m_image->m_bitsPerPixel == 32 ? IntPower(2, 24) : IntPower(2, m_image->m_bitsPerPixel);
}

void QvBitmap::Reset()
{
    (void)SetBitDepth(1);
    (void)SetSize(1, 1);
}

bool QvBitmap::Read(const std::string& path)
{
    std::int32_t rowsRead = 0;
    return ReadRows(path, rowsRead);
}

bool QvBitmap::ReadRows(const std::string& path, std::int32_t& rowsRead)
{
    rowsRead = 0;
    if (path.empty())
        return false;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
    {
        Reset();
        return false;
    }
    std::FILE* f = file.get();
    unsigned char magic[2];
    // Still returns without Reset: nothing in the image has been touched yet.
    if (!SafeRead(magic, 1, 2, f) || magic[0] != 0x42 || magic[1] != 0x4D)
        return false;

    std::uint32_t fileSizeField = 0, offset = 0, headerSize = 0, compression = 0, unused = 0;
    std::uint16_t reserved = 0, planes = 0, depth = 0;
    std::int32_t width = 0, height = 0;
    bool ok = ReadU32(f, fileSizeField) && ReadU16(f, reserved) && ReadU16(f, reserved) && ReadU32(f, offset) &&
              ReadU32(f, headerSize) && ReadI32(f, width) && ReadI32(f, height) && ReadU16(f, planes) &&
              ReadU16(f, depth) && ReadU32(f, compression);
    // Skips the last five header fields. With the 34 bytes read before them the position is now
    // 54, kInfoEnd, from which the gap is counted.
    for (int i = 0; ok && i < 5; ++i)
        ok = ReadU32(f, unused);
    // Fails for a negative height, so rows stored top-down are refused.
    ok = ok && (compression == 0 || (compression == 3 && depth == 16)) &&
         (depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32) && width > 0 &&
         height > 0;

    // What lies between the palette (depths up to 8) or the masks (16 bits with bit
    // fields) and the pixel rows. A short palette leaves its gap too: the rows start at
    // the offset, not 4-byte steps before it.
    const std::int64_t colors = depth <= 8 ? IntPower(2, depth) : 0;
    std::int64_t gap = static_cast<std::int64_t>(offset) - kInfoEnd;
    // An 8-bit file with offset 1078 has gap 1024 and thus 256 entries, leaving 0. Offset 156
    // gives 25 entries and leaves 2 bytes to skip. An offset below 54 gives none.
    const std::int64_t paletteEntries = std::max<std::int64_t>(std::min(colors, gap / 4), 0);
    if (depth <= 8)
        gap -= 4 * paletteEntries;
    else if (depth == 16 && compression == 3)
        gap -= 12;

    // Rows the file lacks stay white, so the declared size alone sets what the pixels
    // take in memory: it is bounded instead of the file's length.
    const std::int64_t rowSize = (static_cast<std::int64_t>(depth) * width + 31) / 32 * 4;
    // These limits also keep rowSize at 131072 bytes or less, so its later casts to int32 lose
    // nothing.
    ok = ok && width <= kMaxSide && height <= kMaxSide && static_cast<std::int64_t>(width) * height <= kMaxPixels;
    // The order matters: ok is tested first, so a refused size never reaches the allocation in
    // SetSize.
    if (!ok || !SetBitDepth(depth) || !SetSize(width, height))
    {
        Reset();
        return false;
    }

    // Red, green, blue with five bits each, used when a 16-bit file brings no masks of its own.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (depth <= 8)
    {
        // Entries missing from the file are white.
        std::vector<unsigned char>& palette = m_image->m_palette;
        // Replaces the standard palette that SetBitDepth has just installed, so its colours cannot
        // show through where the file has no entry.
        for (std::int64_t i = 0; i < colors; ++i)
            std::memcpy(&palette[4 * static_cast<std::size_t>(i)], kWhite, 4);
        if (paletteEntries > 0)
            ok = SafeRead(palette.data(), 4, static_cast<std::int32_t>(paletteEntries), f);
    }
    else if (depth == 16 && compression == 3)
    {
        for (std::uint32_t& mask : masks)
        {
            ok = ok && ReadU32(f, mask);
            // Pixel values have 16 bits; dropping higher mask bits also holds the shift at 11 or
            // less.
            mask &= 0xFFFF;
        }
    }
    // A zero or negative gap means no seek: the rows are then read from the current position.
    if (ok && gap > 0)
        ok = ::fseeko(f, static_cast<off_t>(gap), SEEK_CUR) == 0;

    const int shifts[3] = {MaskShift(masks[0]), MaskShift(masks[1]), MaskShift(masks[2])};
    const std::vector<unsigned char>& palette = m_image->m_palette;
    // One row including its padding to 4 bytes: 5 pixels at 24 bits take 15 bytes, stored as (120
    // + 31) / 32 * 4 = 16.
    std::vector<unsigned char> row(static_cast<std::size_t>(rowSize));
    // Rows are stored bottom-up. A cut file ends the rows early: those read are kept,
    // the rest stay white.
    for (std::int32_t y = height - 1; ok && y >= 0; --y)
    {
        // Leaves ok true, so a cut file still succeeds; a partly read row is discarded and not
        // counted.
        if (!SafeRead(row.data(), 1, static_cast<std::int32_t>(rowSize), f))
            break;
        ++rowsRead;
        for (std::int32_t x = 0; x < width; ++x)
        {
            unsigned char* pixel = m_image->GetPixel(x, y);
            switch (depth)
            {
            case 1:
            case 4:
            case 8: {
                const int perByte = 8 / depth;
                const unsigned byte = row[static_cast<std::size_t>(x / perByte)];
                // At 4 bits, x = 5 uses byte 2 with shift 8 - 4 * 2 = 0, the low half; x = 4 uses
                // the same byte with shift 4.
                const int shift = 8 - depth * (x % perByte + 1); // most significant bits first
                const unsigned index = (byte >> shift) & ((1u << depth) - 1);
                std::memcpy(pixel, &palette[4 * index], 4);
                break;
            }
            case 16: {
                const std::size_t at = 2 * static_cast<std::size_t>(x);
                // With the default masks 0x7C1F gives red 31 << 3 = 248, green 0 and blue 248, so
                // full intensity is 248, not 255.
                const std::uint32_t value = row[at] | (row[at + 1] << 8);
                // Blue, green, red: the file's order, as for the other depths.
                for (int c = 0; c < 3; ++c)
                    pixel[2 - c] = static_cast<unsigned char>(((value & masks[c]) >> shifts[c]) << 3);
                break;
            }
            case 24:
                // The fourth byte keeps the 0 of the white fill.
                std::memcpy(pixel, &row[3 * static_cast<std::size_t>(x)], 3);
                break;
            default:
                std::memcpy(pixel, &row[4 * static_cast<std::size_t>(x)], 4);
                break;
            }
        }
    }
    // Reached only when the palette, the masks or the seek failed; the image has already changed
    // by then, hence the reset.
    if (!ok)
    {
        Reset();
        return false;
    }
    return true;
}
