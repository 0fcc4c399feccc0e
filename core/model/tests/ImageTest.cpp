// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <lodepng.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/model/QvImage.h"
#include "core/model/tests/ScratchFolder.h"
#include "testing/ByteSweep.h"

namespace {

using qvtest::ScratchFolder;
using qvtest::WriteWholeFile;
using Rgba = std::array<unsigned char, 4>;
using Grid = std::vector<std::vector<Rgba>>; // [y][x], y = 0 the top row

// Checks how pictures are loaded from BMP and PNG files, and how image and bitmap objects treat
// depth, size, palette and copies. BMP inputs are assembled in memory from the fields of a struct,
// written to a scratch folder, read back through the image class and compared as a grid of
// four-byte pixels whose first row is the top one. PNG inputs come from an encoder or are put
// together chunk by chunk. Refusals are told apart by what is left in the image: its old content,
// or a one-pixel reset state. The last test cuts and flips bytes of whole files and sends each
// variant through the same file route.
void Put16(std::string& s, std::uint16_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// Emits the lowest byte first, as BMP headers need: 0x0A0B0C0D becomes 0D 0C 0B 0A. Shifting the
// value instead of copying its memory gives the same bytes on any host.
void Put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A BMP file built field by field.
struct Bmp
{
    // The tests fill this struct by position, so the order of the fields matters: depth, width,
    // height, compression, palette, masks, rows, gap.
    int depth = 24;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint32_t compression = 0;
    std::vector<Rgba> palette;       // entries as stored: blue, green, red, reserved
    std::vector<std::uint32_t> masks; // after the information header
    std::vector<std::string> rows;    // as stored: the bottom row first, padding included
    std::string gap{};                // bytes between the palette and the pixel data

    // Serialises the fields without checking that they agree, so a test can declare a size, depth
    // or compression that the stored rows do not match.
    std::string Bytes() const
    {
        // 54 is the 14-byte file header plus the 40-byte information header. With 16 palette
        // entries and a gap of 10 bytes the pixels start at 54 + 64 + 10 = 128.
        const std::uint32_t offset =
            static_cast<std::uint32_t>(54 + 4 * palette.size() + 4 * masks.size() + gap.size());
        std::string pixels;
        for (const std::string& r : rows)
            pixels += r;
        std::string s = "BM";
        Put32(s, static_cast<std::uint32_t>(offset + pixels.size()));
        Put16(s, 0);
        Put16(s, 0);
        Put32(s, offset);
        Put32(s, 40);
        Put32(s, static_cast<std::uint32_t>(width));
        // A negative height keeps its two's complement bits, so -2 is stored as 0xFFFFFFFE, which
        // is how a BMP marks rows running from the top down.
        Put32(s, static_cast<std::uint32_t>(height));
        Put16(s, 1);
        Put16(s, static_cast<std::uint16_t>(depth));
        Put32(s, compression);
        Put32(s, static_cast<std::uint32_t>(pixels.size()));
        Put32(s, 2835);
        Put32(s, 2835);
        // The number of entries really stored goes into the header, which lets an 8-bit file carry
        // 2 or 16 colours instead of 256.
        Put32(s, static_cast<std::uint32_t>(palette.size()));
        Put32(s, 0);
        for (const Rgba& e : palette)
            s.append(reinterpret_cast<const char*>(e.data()), 4);
        for (const std::uint32_t m : masks)
            Put32(s, m);
        return s + gap + pixels;
    }
};

// A stored row: the bytes, padded with zeros to a multiple of 4.
std::string Row(std::initializer_list<int> bytes)
{
    // Nine bytes, three pixels at 24 bits, grow to 12, and a single byte grows to 4. An empty list
    // stays empty, since 0 is already a multiple of 4.
    std::string r;
    for (const int b : bytes)
        r += static_cast<char>(b);
    while (r.size() % 4 != 0)
        r += '\0';
    return r;
}

std::string Row16(std::initializer_list<std::uint16_t> values)
{
    // Each value takes two bytes, low byte first, so three values make 6 bytes and are padded to
    // 8.
    std::string r;
    for (const std::uint16_t v : values)
        Put16(r, v);
    while (r.size() % 4 != 0)
        r += '\0';
    return r;
}

// Copies all four bytes of each pixel, whatever the depth, so the fourth byte is compared as well.
// Call it only on an image that holds pixels: GetPixel gives null for an empty one, and memcpy
// must not be handed null.
Grid PixelsOf(const QvImage& image)
{
    Grid g(static_cast<std::size_t>(image.GetHeight()), std::vector<Rgba>(static_cast<std::size_t>(image.GetWidth())));
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            std::memcpy(g[y][x].data(), image.GetPixel(x, y), 4);
    return g;
}

// Recognises the state left by a refused BMP. The depth of 1 tells it from a default-constructed
// image, which is also one pixel in size but has 24 bits.
bool IsResetImage(const QvImage& image)
{
    return image.GetWidth() == 1 && image.GetHeight() == 1 && image.GetBitsPerPixel() == 1 &&
           PixelsOf(image) == Grid{{Rgba{0xFF, 0xFF, 0xFF, 0x00}}};
}

// The fourth byte is 0, not 255. This value stands for rows the file did not hold and for indices
// past the end of a short palette.
constexpr Rgba kWhite = {0xFF, 0xFF, 0xFF, 0x00};

TEST(Image, ReadsBmpOfEveryDepth)
{
    // These four are palette entries 1 to 4 after loading. Entry 1 is stored as 10, 20, 30 in the
    // order blue, green, red, so it arrives as 30, 20, 10.
    const Rgba a = {30, 20, 10, 0}; // red, green, blue, alpha after loading
    const Rgba b = {60, 50, 40, 0};
    const Rgba c = {90, 80, 70, 0};
    const Rgba d = {120, 110, 100, 0};
    std::vector<Rgba> palette16(16, Rgba{0, 0, 0, 0});
    palette16[1] = {10, 20, 30, 0};
    palette16[2] = {40, 50, 60, 0};
    palette16[3] = {70, 80, 90, 0};
    palette16[4] = {100, 110, 120, 0};

    // Rows are given bottom first but expected top first, so the last stored row matches the first
    // expected one. In the 16-bit cases a full 5-bit channel becomes 31 * 8 = 248, and a full
    // 6-bit green also gives 248, not 252.
    struct Case
    {
        const char* what;
        Bmp bmp;
        Grid expected;
    } cases[] = {
        // 0xA0: indices 1, 0, 1, 0, 0, 0, 0, 0, most significant bit first.
        {"1 bit",
         {1, 8, 2, 0, {{10, 20, 30, 0}, {40, 50, 60, 0}}, {}, {Row({0xFF}), Row({0xA0})}},
         {{b, a, b, a, a, a, a, a}, {b, b, b, b, b, b, b, b}}},
        {"4 bits",
         {4, 3, 2, 0, palette16, {}, {Row({0x12, 0x30}), Row({0x44, 0x10})}},
         {{d, d, a}, {a, b, c}}},
        // Only 16 entries stored: index 200 is white.
        {"8 bits, short palette",
         {8, 3, 1, 0, palette16, {}, {Row({4, 200, 1})}},
         {{d, kWhite, a}}},
        {"16 bits plain",
         {16, 3, 1, 0, {}, {}, {Row16({0x7FFF, 0x7C00, 0x001F})}},
         {{Rgba{248, 248, 248, 0}, Rgba{248, 0, 0, 0}, Rgba{0, 0, 248, 0}}}},
        {"16 bits with 5-6-5 bit fields",
         {16, 2, 2, 3, {}, {0xF800, 0x07E0, 0x001F}, {Row16({0xFFFF, 0x07E0}), Row16({0xF800, 0x0000})}},
         {{Rgba{248, 0, 0, 0}, Rgba{0, 0, 0, 0}}, {Rgba{248, 248, 248, 0}, Rgba{0, 248, 0, 0}}}},
        // Width 3: rows of 9 bytes plus 3 of padding; the first stored row is the bottom one.
        {"24 bits",
         {24, 3, 3, 0, {}, {}, {Row({10, 20, 30, 40, 50, 60, 70, 80, 90}), Row({1, 2, 3, 4, 5, 6, 7, 8, 9}),
                                Row({100, 110, 120, 0, 0, 0, 255, 255, 255})}},
         {{d, Rgba{0, 0, 0, 0}, kWhite}, {Rgba{3, 2, 1, 0}, Rgba{6, 5, 4, 0}, Rgba{9, 8, 7, 0}}, {a, b, c}}},
        {"32 bits",
         {32, 2, 1, 0, {}, {}, {Row({10, 20, 30, 255, 40, 50, 60, 7})}},
         {{Rgba{30, 20, 10, 255}, Rgba{60, 50, 40, 7}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder dir;
        ASSERT_TRUE(WriteWholeFile(dir / "picture.bmp", c.bmp.Bytes()));
        QvImage image;
        ASSERT_TRUE(image.ReadFromFile(dir / "picture.bmp"));
        // The image reports the depth of the file, although its pixels are read here as four bytes
        // at every depth.
        EXPECT_EQ(image.GetBitsPerPixel(), c.bmp.depth);
        EXPECT_EQ(PixelsOf(image), c.expected);
    }

    // A gap between a short palette and the pixels is skipped up to the data offset,
    // also when it is not a multiple of 4 bytes.
    Bmp gapped{8, 2, 1, 0, palette16, {}, {Row({1, 2})}, std::string(10, '\x77')};
    ScratchFolder dir;
    ASSERT_TRUE(WriteWholeFile(dir / "gap.BMP", gapped.Bytes()));
    QvImage image;
    // The upper-case extension must be accepted too. If the gap were taken for pixels, its byte
    // 0x77 would be index 119, past the 16 stored entries, and would show as white instead of the
    // two palette colours.
    ASSERT_TRUE(image.ReadFromFile(dir / "gap.BMP"));
    EXPECT_EQ(PixelsOf(image), (Grid{{a, b}}));
}

TEST(Image, RefusedBmpFiles)
{
    const Bmp good{24, 2, 2, 0, {}, {}, {Row({1, 2, 3, 4, 5, 6}), Row({7, 8, 9, 10, 11, 12})}};
    // Changes one copy of the good file at a time, so a refusal can be traced to that change. The
    // stored rows stay as they were, even when the declared size no longer fits them.
    auto with = [&](auto change) {
        Bmp b = good;
        change(b);
        return b.Bytes();
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        // A file that does not begin with BM leaves the image alone, while one that fails after
        // that mark resets it. The cut cases stop one byte short: 63 of 64 palette bytes and 11 of
        // 12 mask bytes.
        bool reset; // else unchanged
    } cases[] = {
        {"run-length 8", with([](Bmp& b) { b.compression = 1; }), true},
        {"run-length 4", with([](Bmp& b) { b.compression = 2; }), true},
        {"bit fields at 24 bits", with([](Bmp& b) { b.compression = 3; }), true},
        {"depth 2", with([](Bmp& b) { b.depth = 2; }), true},
        {"zero width", with([](Bmp& b) { b.width = 0; }), true},
        {"top-down", with([](Bmp& b) { b.height = -2; }), true},
        {"short header", good.Bytes().substr(0, 40), true},
        {"palette cut", Bmp{8, 2, 1, 0, std::vector<Rgba>(16), {}, {Row({1, 2})}}.Bytes().substr(0, 54 + 63), true},
        {"masks cut", Bmp{16, 1, 1, 3, {}, {0xF800, 0x07E0, 0x001F}, {Row16({1})}}.Bytes().substr(0, 54 + 11), true},
        {"height far above the cap", with([](Bmp& b) { b.height = 0x7FFFFFFF; }), true},
        {"width far above the cap", with([](Bmp& b) { b.width = 0x7FFFFFFF; }), true},
        {"area one row above the cap", with([](Bmp& b) { b.width = 8192, b.height = 8193; }), true},
        {"width above the cap", with([](Bmp& b) { b.width = 32769; }), true},
        {"height above the cap", with([](Bmp& b) { b.height = 32769; }), true},
        {"not BM", "BA" + good.Bytes().substr(2), false},
        {"one byte", "B", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder dir;
        ASSERT_TRUE(WriteWholeFile(dir / "bad.bmp", c.bytes));
        // Starts at 3 by 2, a size that neither the reset state nor the good file has, so the
        // width shows whether the old content is still there.
        QvImage image(3, 2, 24);
        EXPECT_FALSE(image.ReadFromFile(dir / "bad.bmp"));
        if (c.reset)
            EXPECT_TRUE(IsResetImage(image));
        else
            EXPECT_EQ(image.GetWidth(), 3);
    }

    QvImage image(3, 2, 24);
    QvBitmap reader(&image);
    // The empty path has to be tried first, because it leaves the image as it was, whereas the
    // missing file after it resets the image.
    EXPECT_FALSE(reader.Read(""));
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_FALSE(reader.Read("/no/such/picture.bmp"));
    EXPECT_TRUE(IsResetImage(image));
}

TEST(Image, CutBmpKeepsTheRowsItHolds)
{
    // Three rows of width 2 at 24 bits (8 bytes a row); the file ends inside its second
    // stored row, so only the bottom row arrives.
    const Bmp bmp{24, 2, 3, 0, {}, {}, {Row({1, 2, 3, 4, 5, 6}), Row({7, 8, 9, 10, 11, 12}), Row({0, 0, 0, 0, 0, 0})}};
    // 54 header bytes and three rows of 8 make 78 bytes.
    const std::string whole = bmp.Bytes();
    const Rgba bottom0 = {3, 2, 1, 0};
    const Rgba bottom1 = {6, 5, 4, 0};
    // A row counts only when it is complete, padding included. At 67 bytes the second stored row
    // has 5 of its 8 bytes and is dropped, although its first pixel is there. At 77 bytes only a
    // padding byte of the top row is missing, and that row still stays white.
    struct Case
    {
        const char* what;
        std::size_t length;
        Grid expected;
    } cases[] = {
        {"no row", 54, {{kWhite, kWhite}, {kWhite, kWhite}, {kWhite, kWhite}}},
        {"one row and part of the next", 54 + 8 + 5, {{kWhite, kWhite}, {kWhite, kWhite}, {bottom0, bottom1}}},
        {"all but the last byte", whole.size() - 1, {{kWhite, kWhite}, {Rgba{9, 8, 7, 0}, Rgba{12, 11, 10, 0}}, {bottom0, bottom1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder dir;
        ASSERT_TRUE(WriteWholeFile(dir / "cut.bmp", whole.substr(0, c.length)));
        QvImage image;
        // The read succeeds in spite of the missing rows; a file cut inside its header, palette or
        // masks is refused instead.
        ASSERT_TRUE(image.ReadFromFile(dir / "cut.bmp"));
        EXPECT_EQ(image.GetBitsPerPixel(), 24);
        EXPECT_EQ(PixelsOf(image), c.expected);
    }

    // A photograph's size, declared by a file cut after one row: the rest is white.
    ScratchFolder dir;
    // The row is 4096 bytes long, already a multiple of 4, so it needs no padding. The header
    // promises 4096 * 3072 = 12,582,912 pixel bytes and the file holds just this one row.
    Bmp photo{8, 4096, 3072, 0, {{0, 0, 0, 0}, {40, 50, 60, 0}}, {}, {std::string(4096, '\x01')}};
    ASSERT_TRUE(WriteWholeFile(dir / "photo.bmp", photo.Bytes()));
    QvImage image;
    ASSERT_TRUE(image.ReadFromFile(dir / "photo.bmp"));
    EXPECT_EQ(image.GetWidth(), 4096);
    EXPECT_EQ(image.GetHeight(), 3072);
    const Rgba read = {60, 50, 40, 0};
    // Looking at both ends of three rows avoids comparing millions of pixels. The stored row is
    // the bottom one, y = 3071, and the row above it must already be white.
    for (const int x : {0, 4095})
    {
        EXPECT_EQ(std::memcmp(image.GetPixel(x, 3071), read.data(), 4), 0) << x;
        EXPECT_EQ(std::memcmp(image.GetPixel(x, 3070), kWhite.data(), 4), 0) << x;
        EXPECT_EQ(std::memcmp(image.GetPixel(x, 0), kWhite.data(), 4), 0) << x;
    }
}

TEST(Image, BitmapDepthsAndPalettes)
{
    QvImage image;
    QvBitmap bitmap(&image);
    // Packs blue into the lowest byte, then green, then red, which is the stored byte order of a
    // palette entry read as a little-endian number.
    auto bgr = [](unsigned b, unsigned g, unsigned r) { return b | (g << 8) | (r << 16); };

    // Setting the depth also installs a default palette, so colours can be asked for without any
    // file having been read.
    ASSERT_TRUE(bitmap.SetBitDepth(4));
    EXPECT_EQ(bitmap.GetNumberOfColors(), 16);
    EXPECT_EQ(bitmap.GetColor(1), bgr(128, 0, 0));
    EXPECT_EQ(bitmap.GetColor(8), bgr(192, 192, 192));
    EXPECT_EQ(bitmap.GetColor(12), bgr(0, 0, 255));
    // An index just past the end and a negative one both answer white instead of failing.
    EXPECT_EQ(bitmap.GetColor(16), 0x00FFFFFFu);
    EXPECT_EQ(bitmap.GetColor(-1), 0x00FFFFFFu);

    ASSERT_TRUE(bitmap.SetBitDepth(8));
    EXPECT_EQ(bitmap.GetNumberOfColors(), 256);
    EXPECT_EQ(bitmap.GetColor(0), bgr(0, 0, 0));
    // The index splits into 2 bits of red, 3 of green and 3 of blue. Here 83 gives red 1 * 64,
    // green 2 * 32 and blue 3 * 32.
    EXPECT_EQ(bitmap.GetColor(64 * 1 + 8 * 2 + 3), bgr(96, 64, 64)); // (32 b, 32 g, 64 r)
    EXPECT_EQ(bitmap.GetColor(64 * 2 + 8 * 7 + 6), bgr(192, 224, 128));
    // Some entries depart from that split. Index 8 would give green 32 alone and index 255 would
    // give 224, 224, 192, but they hold the fixed colours expected here.
    EXPECT_EQ(bitmap.GetColor(8), bgr(192, 220, 192));
    EXPECT_EQ(bitmap.GetColor(9), bgr(166, 202, 240));
    EXPECT_EQ(bitmap.GetColor(246), bgr(255, 251, 240));
    EXPECT_EQ(bitmap.GetColor(247), bgr(160, 160, 164));
    EXPECT_EQ(bitmap.GetColor(255), bgr(255, 255, 255));
    // The whole 32-bit value is kept, including the top byte that the default colours leave at 0.
    EXPECT_TRUE(bitmap.SetColor(255, 0x11223344u));
    EXPECT_EQ(bitmap.GetColor(255), 0x11223344u);
    EXPECT_FALSE(bitmap.SetColor(256, 1));

    ASSERT_TRUE(bitmap.SetBitDepth(1));
    EXPECT_EQ(bitmap.GetColor(1), bgr(255, 255, 255));
    // A refused depth must leave the former one in place, which the next line confirms.
    EXPECT_FALSE(bitmap.SetBitDepth(2));
    EXPECT_EQ(image.GetBitsPerPixel(), 1);

    ASSERT_TRUE(bitmap.SetBitDepth(32));
    // The count at 32 bits is 2 to the power of 24, since the fourth byte adds no colours.
    EXPECT_EQ(bitmap.GetNumberOfColors(), 1 << 24);
    EXPECT_EQ(bitmap.GetColor(0), 0x00FFFFFFu); // no palette
    EXPECT_FALSE(bitmap.SetColor(0, 1));
    ASSERT_TRUE(bitmap.SetBitDepth(16));
    EXPECT_EQ(bitmap.GetNumberOfColors(), 65536);

    EXPECT_FALSE(bitmap.SetSize(0, 4));
    EXPECT_FALSE(bitmap.SetSize(4, -1));
    // A new size fills the image with white, whereas the image constructor with a size starts from
    // zeros.
    ASSERT_TRUE(bitmap.SetSize(2, 3));
    EXPECT_EQ(PixelsOf(image), Grid(3, std::vector<Rgba>(2, kWhite)));
}

TEST(Image, SizesPixelsCloneAndExport)
{
    QvImage plain;
    EXPECT_EQ(plain.GetWidth(), 1);
    EXPECT_EQ(plain.GetHeight(), 1);
    EXPECT_EQ(plain.GetBitsPerPixel(), 24);
    EXPECT_FALSE(plain.IsEmpty());

    QvImage image(3, 2, 32);
    EXPECT_EQ(PixelsOf(image), Grid(2, std::vector<Rgba>(3, Rgba{0, 0, 0, 0})));
    EXPECT_EQ(image.GetRowSize(), 12);
    // Gives each byte a value of its own. The largest is 100 + 20 + 3 = 123, so nothing wraps and
    // a swapped row, column or channel would show.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int i = 0; i < 4; ++i)
                image.GetPixel(x, y)[i] = static_cast<unsigned char>(100 * y + 10 * x + i);
    // Coordinates outside the image are clamped to the nearest edge: -5 becomes column 0 and 12
    // becomes row 1 in an image of 3 by 2.
    EXPECT_EQ(image.GetPixel(-5, 12), image.GetPixel(0, 1));
    EXPECT_EQ(image.GetPixel(7, -1), image.GetPixel(2, 0));
    // Pixels lie column by column in memory, so the one below is 4 bytes further on, not a row
    // size further.
    EXPECT_EQ(image.GetColumns()[2] + 4, image.GetPixel(2, 1));

    // The caller owns the clone. Writing to it below must not reach the source, which shows that
    // the pixels are copied and not shared.
    std::unique_ptr<QvImage> copy(image.Clone());
    EXPECT_EQ(copy->GetBitsPerPixel(), 32);
    EXPECT_EQ(PixelsOf(*copy), PixelsOf(image));
    copy->GetPixel(0, 0)[0] = 99;
    EXPECT_EQ(image.GetPixel(0, 0)[0], 0);

    // Rows from the top, first bytes of each pixel, no padding.
    for (const int depth : {8, 24, 32})
    {
        SCOPED_TRACE(depth);
        QvImage sized(3, 2, depth);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                std::memcpy(sized.GetPixel(x, y), image.GetPixel(x, y), 4);
        const int bytes = depth / 8;
        // The extra byte at the end is a guard. It must still be 0xEE afterwards, so an export
        // that wrote row padding or a fourth byte too many would be caught.
        std::vector<unsigned char> out(static_cast<std::size_t>(3 * 2 * bytes) + 1, 0xEE);
        sized.GetPixelData(out.data());
        std::vector<unsigned char> expected;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int i = 0; i < bytes; ++i)
                    expected.push_back(static_cast<unsigned char>(100 * y + 10 * x + i));
        expected.push_back(0xEE);
        EXPECT_EQ(out, expected);
    }

    // A zero or negative value in just one of width, height and depth is enough to make the image
    // empty.
    for (const auto& [w, h, depth] : {std::array{0, 4, 8}, std::array{4, 4, 0}, std::array{-3, 2, 32}})
    {
        QvImage empty(w, h, depth);
        EXPECT_TRUE(empty.IsEmpty());
    }
    QvImage none(-3, 2, 32);
    EXPECT_EQ(none.GetPixel(0, 0), nullptr);
    unsigned char untouched = 0xEE;
    // Exporting an empty image must write nothing, not even the first byte of the buffer.
    none.GetPixelData(&untouched);
    EXPECT_EQ(untouched, 0xEE);
}

TEST(Image, ClonesCarryNoPalette)
{
    ScratchFolder dir;
    const Bmp bmp{8, 2, 1, 0, {{1, 2, 3, 0}, {4, 5, 6, 0}}, {}, {Row({1, 0})}};
    ASSERT_TRUE(WriteWholeFile(dir / "p.bmp", bmp.Bytes()));
    QvImage image;
    ASSERT_TRUE(image.ReadFromFile(dir / "p.bmp"));
    EXPECT_EQ(QvBitmap(&image).GetColor(1), 0x00060504u);
    std::unique_ptr<QvImage> copy(image.Clone());
    // The clone has no colour table and answers white for index 1. Its pixels still match, because
    // they were turned into colours when the file was loaded.
    EXPECT_EQ(QvBitmap(copy.get()).GetColor(1), 0x00FFFFFFu);
    EXPECT_EQ(PixelsOf(*copy), PixelsOf(image));
}

// Builds a PNG chunk: big-endian length, four-letter type, data and checksum. The length covers
// the data alone, while the checksum covers type and data.
std::string Chunk(const char* type, const std::string& data)
{
    std::string s;
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((n >> (8 * i)) & 0xFF);
    const std::string body = type + data;
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    s += body;
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((crc >> (8 * i)) & 0xFF);
    return s;
}

TEST(Image, ReadsPngIntoRgba)
{
    ScratchFolder dir;
    const std::vector<unsigned char> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<unsigned char> png;
    ASSERT_EQ(lodepng::encode(png, rgba, 2, 1, LCT_RGBA, 8), 0u);
    ASSERT_TRUE(WriteWholeFile(dir / "two.PNG", std::string(png.begin(), png.end())));
    QvImage image;
    ASSERT_TRUE(image.ReadFromFile(dir / "two.PNG"));
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    EXPECT_EQ(PixelsOf(image), (Grid{{Rgba{10, 20, 30, 40}, Rgba{50, 60, 70, 80}}}));

    // Grey and palette PNGs come out as RGBA too.
    std::vector<unsigned char> grey;
    ASSERT_EQ(lodepng::encode(grey, std::vector<unsigned char>{0, 255, 128, 7}, 2, 2, LCT_GREY, 8), 0u);
    ASSERT_TRUE(WriteWholeFile(dir / "grey.png", std::string(grey.begin(), grey.end())));
    ASSERT_TRUE(image.ReadFromFile(dir / "grey.png"));
    EXPECT_EQ(PixelsOf(image), (Grid{{Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}},
                                     {Rgba{128, 128, 128, 255}, Rgba{7, 7, 7, 255}}}));

    // A header promising far more pixels than the file could hold fails at once.
    std::string ihdr;
    for (const std::uint32_t v : {100000u, 100000u})
        for (int i = 3; i >= 0; --i)
            ihdr += static_cast<char>((v >> (8 * i)) & 0xFF);
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    // The checksums are correct, so a bad checksum is not what makes the file fail. At four bytes
    // a pixel, 100000 by 100000 would need 40,000,000,000 bytes.
    const std::string huge = "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr) +
                             Chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + Chunk("IEND", "");
    ASSERT_TRUE(WriteWholeFile(dir / "huge.png", huge));

    const std::string failing[] = {dir / "huge.png", dir / "missing.png", dir / "two", dir / "two.", dir / "two.jpg",
                                   dir / "grey.png.bak"};
    // This file holds a good PNG under another extension, so its refusal shows that the name
    // decides which reader is used.
    WriteWholeFile(dir / "two.jpg", std::string(png.begin(), png.end()));
    for (const std::string& path : failing)
    {
        SCOPED_TRACE(path);
        QvImage unchanged(3, 1, 8);
        EXPECT_FALSE(unchanged.ReadFromFile(path));
        // A failed PNG read keeps the old image, unlike a BMP refused after its BM mark.
        EXPECT_EQ(unchanged.GetWidth(), 3);
        EXPECT_EQ(unchanged.GetBitsPerPixel(), 8);
    }
}

// The file readers take a path: each damaged variant goes through a file.
qvtest::StreamReader ReaderThroughFile(const std::string& path)
{
    // The path is captured by value because the returned reader outlives this call. Each variant
    // overwrites the same file, so one reader must not be run in parallel with itself.
    return [path](std::istream& is) {
        if (!WriteWholeFile(path, qvtest::AllOf(is)))
            return false;
        QvImage image;
        return image.ReadFromFile(path);
    };
}

void SweepFile(const std::string& bytes, const std::string& path)
{
    qvtest::ExpectReaderSurvivesDamage(bytes, ReaderThroughFile(path));
}

// A BMP cut anywhere before its pixel rows is refused; cut within them it is read.
void SweepBmp(const Bmp& bmp, const std::string& path)
{
    const std::string bytes = bmp.Bytes();
    // Repeats the sum in Bytes(), and the two must change together or the expected counts below
    // will be off.
    const std::size_t rowsStart = 54 + 4 * bmp.palette.size() + 4 * bmp.masks.size() + bmp.gap.size();
    const qvtest::StreamReader reader = ReaderThroughFile(path);
    std::istringstream whole(bytes);
    EXPECT_TRUE(reader(whole));
    const qvtest::SweepReport cut = qvtest::SweepTruncations(bytes, reader);
    // Cuts from rowsStart up to one byte short of the whole are accepted. For the 8-bit picture
    // that is 118 to 141, or 24 lengths, the size of its three padded rows.
    EXPECT_EQ(cut.truncationsAccepted, static_cast<int>(bytes.size() - rowsStart));
    EXPECT_EQ(cut.firstAcceptedLength, rowsStart);
    const qvtest::SweepReport flipped = qvtest::SweepByteFlips(bytes, reader, 500, 1);
    // Only the number of runs is checked, as a flipped pixel byte still makes a readable picture
    // while a flipped header byte may not.
    EXPECT_EQ(flipped.flipsRun, 500);
}

TEST(Image, SurvivesTruncationAndByteFlips)
{
    ScratchFolder dir;
    std::vector<Rgba> palette(16, Rgba{1, 2, 3, 0});
    SweepBmp(Bmp{8, 5, 3, 0, palette, {}, {Row({1, 2, 3, 4, 5}), Row({6, 7, 8, 9, 10}), Row({0, 1, 2, 3, 4})}},
             dir / "eight.bmp");
    SweepBmp(Bmp{16, 3, 2, 3, {}, {0xF800, 0x07E0, 0x001F}, {Row16({1, 2, 3}), Row16({4, 5, 6})}},
             dir / "sixteen.bmp");
    // Nine pixels at 1 bit spill into a second byte, so each row ends in a partly used byte
    // followed by two bytes of padding.
    SweepBmp(Bmp{1, 9, 2, 0, {{0, 0, 0, 0}, {9, 9, 9, 0}}, {}, {Row({0xAA, 0x80}), Row({0x55, 0x00})}},
             dir / "one.bmp");

    std::vector<unsigned char> rgba(4 * 6 * 5);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<unsigned char>(i * 7);
    std::vector<unsigned char> png;
    ASSERT_EQ(lodepng::encode(png, rgba, 6, 5, LCT_RGBA, 8), 0u);
    SweepFile(std::string(png.begin(), png.end()), dir / "picture.png");
}

} // namespace
