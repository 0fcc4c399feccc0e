// SPDX-License-Identifier: GPL-3.0-or-later
// A GIF's rules: its whole-check, the screen Qt decodes, its view for Qt.
#include "app/platform/PictureInternal.h"

#include <array>

namespace platform::pictures {
namespace {

// Where a GIF's blocks start (of at least 13 bytes): past its header, its logical screen
// and its colour table.
std::size_t GifBlocks(const Bytes& b)
{
    return 13 + (b.data[10] & 0x80 ? std::size_t(3) << ((b.data[10] & 7) + 1) : 0);
}

// What comes before a GIF's first frame beside its screen (extensions: comments,
// application data, the frame's graphic control) draws nothing, and the walk over it
// and Qt's go sub-block by sub-block: a 1 x 1 GIF of 200 MB of comments in sub-blocks
// of a byte took seconds. Its sub-blocks (each extension's terminator one) count against
// the picture: kGifPreludeBlocks and one for every kGifPixelsPerPreludeBlock pixels of
// its screen. An encoder writes a few: a loop count, a graphic control, a comment, XMP, a
// colour profile (16 MB at most in sub-blocks of 255 bytes).
constexpr std::uint64_t kGifPreludeBlocks = std::uint64_t(1) << 16;
constexpr std::uint64_t kGifPixelsPerPreludeBlock = 64;
// XMP is written as its text, whose bytes the walk reads as sub-blocks' lengths (some 70
// to 90 bytes a "sub-block"), then a trailer that leads any such walk to its terminator:
// counted by its sub-blocks, 16 MB of it was refused. It counts by its bytes, as
// sub-blocks of 256 bytes would, or by its sub-blocks, kGifXmpBlocks of them as one,
// where they are far shorter than text makes them.
constexpr std::uint64_t kGifXmpBytesPerBlock = 256;
constexpr std::uint64_t kGifXmpBlocks = 32;
// A GIF's first frame is walked a code at a time up to its last pixel shown, at the cost
// of the picture shown; from there on the GIF is walked to find its trailer, sub-block
// by sub-block, though Qt is handed none of it: 250 MB of a comment in sub-blocks of a
// byte after a 1 x 1 frame took 1.6 to 4.8 s. These sub-blocks count as those before the
// frame do, and the bound grows by one for every kGifBytesPerTailBlock bytes walked
// (encoders write a frame's data in sub-blocks of 255 bytes). Past the bound the walk
// stops, and the GIF is whole when its bytes end as a GIF does, a terminator and the
// trailer, but for padding after it (GifEndsWhole): an animation of many small frames (a
// million of 15 bytes) is still shown, and a cut one still told from a whole one but by
// chance. A first frame is never judged by its end: one whose data ends before its last
// pixel is cut, whatever its last bytes read (its sub-blocks' data may read 00 3B).
constexpr std::uint64_t kGifBytesPerTailBlock = 128;
// What may follow the trailer of a GIF judged by its end: bytes no GIF ends with that
// tools and transfers add (a newline, a disk's or a transfer's block of zeros, XMODEM's
// end-of-file bytes), up to 64 KiB of them. Past the walk's bound, anything else after
// the trailer cannot be told from a cut frame's codes, any two of which may read 00 3B.
constexpr std::size_t kGifEndPadding = std::size_t(64) << 10;

bool GifPadding(unsigned char c)
{
    return c == 0x00 || c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == 0x1A;
}

// Whether the GIF's bytes end with a terminator and the trailer, padding after them.
bool GifEndsWhole(const Bytes& b)
{
    std::size_t end = b.size;
    const std::size_t first = b.size > kGifEndPadding ? b.size - kGifEndPadding : 0;
    while (end > first && GifPadding(b.data[end - 1]))
        --end;
    return end >= 2 && b.data[end - 2] == 0 && b.data[end - 1] == 0x3B;
}

// The most sub-blocks before the frame, or after it beside its bytes, of a GIF (of at
// least 13 bytes): a screen past the pixel bound is refused later; its walk here stays
// within it.
std::uint64_t GifBlocksBound(const Bytes& b)
{
    const std::uint64_t screen = std::min<std::uint64_t>(std::uint64_t(b.Little(6, 2)) * b.Little(8, 2),
                                                         std::uint64_t(kPictureMostPixels));
    return kGifPreludeBlocks + screen / kGifPixelsPerPreludeBlock;
}

struct GifPrelude {
    std::size_t frame = 0;   // past the first frame's 0x2C; 0 when the trailer comes first
    std::size_t control = 0; // where the last graphic control extension before it starts; 0 when none
};

// The blocks before a GIF's first frame (of at least 13 bytes) walked: nullopt when they
// run past the end, one is not a GIF's block, or they pass their bound.
std::optional<GifPrelude> WalkPrelude(const Bytes& b)
{
    const std::uint64_t bound = GifBlocksBound(b);
    std::uint64_t blocks = 0, walked = 0;
    const auto counted = [&walked](std::optional<GifPrelude> prelude) {
        WorkCounted().gifSubBlocks += walked;
        return prelude;
    };
    GifPrelude prelude;
    std::size_t at = GifBlocks(b);
    while (at < b.size) {
        const std::size_t start = at;
        const unsigned char block = b.data[at++];
        if (block == 0x2C) {
            prelude.frame = at;
            return counted(prelude);
        }
        if (block == 0x3B)
            return counted(prelude);
        if (block != 0x21 || at >= b.size)
            return counted(std::nullopt);
        const unsigned char label = b.data[at++];
        if (label == 0xF9)
            prelude.control = start;
        const bool xmp = label == 0xFF && at + 12 <= b.size && b.data[at] == 11 &&
                         std::memcmp(b.data + at + 1, "XMP DataXMP", 11) == 0;
        const std::uint64_t before = blocks;
        std::uint64_t steps = 0;
        for (;;) {
            ++steps;
            ++walked;
            blocks = !xmp ? before + steps
                          : before + std::max((at + 1 - start + kGifXmpBytesPerBlock - 1) / kGifXmpBytesPerBlock,
                                              (steps + kGifXmpBlocks - 1) / kGifXmpBlocks);
            if (at >= b.size || blocks > bound)
                return counted(std::nullopt);
            const std::size_t n = b.data[at++];
            if (n == 0)
                break;
            at += n;
        }
    }
    return counted(std::nullopt);
}

// The picture Qt's reader makes of a GIF whose first frame's descriptor (past its 0x2C,
// whole) is at: its logical screen, each way the screen gives, the frame's extent where
// the screen gives 0.
QSize ScreenOf(const Bytes& b, std::size_t at)
{
    const int width = int(b.Little(6, 2)), height = int(b.Little(8, 2));
    return QSize(width != 0 ? width : int(b.Little(at, 2) + b.Little(at + 4, 2)),
                 height != 0 ? height : int(b.Little(at + 2, 2) + b.Little(at + 6, 2)));
}

// The most codes a GIF's frame may take for the pixels they give: a clear code before
// every pixel is the most an encoder writes (one that writes its pixels unpacked), one
// clear code in 4,096 codes the usual. Clear codes give no pixel, and Qt went through
// every one of them (a 1 x 1 GIF of 200 MB of them took 8.8 s).
constexpr std::uint64_t kGifCodesPerPixel = 3;
constexpr std::uint64_t kGifCodesBeside = 4096;

// The stored rows of a frame Qt's reader goes through up to the last its screen shows:
// rows of its height shown from its top, room rows from its top to the screen's bottom.
// Qt's passes of an interlaced frame go over the rows shown, not the frame's, and past
// the screen's bottom Qt reads nothing more. With 3 or 4 rows shown, Qt's second pass
// starts at row 2 (row 4 is not shown) and its third at row 2 again: one more row is
// stored before the last one shown.
std::int64_t StoredRowsShown(std::int64_t height, std::int64_t rows, std::int64_t room, bool interlaced)
{
    if (!interlaced || rows == 0)
        return rows;
    const std::int64_t last = rows - 1;
    // Qt's passes: from row 0 every 8th, from row 4 (or 2) every 8th, from row 2 (or 1)
    // every 4th, from row 1 every 2nd; one or two rows shown go row by row after the first.
    int pass = 1;
    std::int64_t y = 0, stored = 0;
    while (stored < height && y < room) {
        ++stored;
        y += pass == 1 || pass == 2 ? 8 : pass == 3 ? 4 : pass == 4 ? 2 : 1;
        if (pass == 1 && y > last) {
            pass = 2;
            y = last >= 4 ? 4 : 2;
            if (y > last) {
                pass = 0;
                y = 1;
            }
        } else if (pass == 2 && y > last) {
            pass = 3;
            y = last >= 2 ? 2 : 1;
        } else if (pass == 3 && y > last) {
            pass = 4;
            y = 1;
        }
    }
    return stored;
}

// A GIF's first frame (its descriptor whole) walked as Qt's reader goes through it, a
// pixel at a time, the frame's pixels past the screen and past the frame's own end too
// (a 12-bit code stands for up to 4,095 of them), up to its cut: the code that gives the
// last pixel on the screen (Qt shows nothing of what follows), the end code, or the
// clear code past kGifCodesPerPixel a pixel given so far and kGifCodesBeside. No cut when
// its data ends first, at its terminator or at the bytes' end.
GifFrame WalkFirstFrame(const Bytes& b, const GifPrelude& prelude)
{
    GifFrame frame;
    frame.descriptor = prelude.frame;
    frame.control = prelude.control;
    frame.screen = ScreenOf(b, prelude.frame);
    std::size_t at = prelude.frame;
    const std::int64_t left = b.Little(at, 2), top = b.Little(at + 2, 2), width = b.Little(at + 4, 2),
                       height = b.Little(at + 6, 2);
    const unsigned char flags = b.data[at + 8];
    at += 9;
    if (flags & 0x80)
        at += 3u << ((flags & 7) + 1);
    if (at >= b.size)
        return frame;
    const auto cutAt = [&frame](std::size_t block, std::size_t byte) {
        frame.block = block;
        frame.cut = byte + 1;
        return frame;
    };
    // The last pixel shown is on the last stored row Qt shows, at the screen's right edge
    // or the frame's.
    const QSize screen = frame.screen;
    const std::int64_t rows = std::clamp<std::int64_t>(screen.height() - top, 0, height),
                       columns = std::clamp<std::int64_t>(screen.width() - left, 0, width),
                       stored = StoredRowsShown(height, rows, screen.height() - top, (flags & 0x40) != 0);
    const std::uint64_t shown = stored == 0 || columns == 0 ? 0 : std::uint64_t((stored - 1) * width + columns);
    // Qt's decode of the codes: a clear code starts the table again, the end code ends
    // the data; each other code stands for its string, the first after a clear for one
    // pixel, one not yet in the table for the last string and one more.
    const unsigned lzw = b.data[at];
    if (lzw > 12 || shown == 0) // Qt refuses the first at its code size; the second shows none of its data
        return cutAt(at + 1, at + 1);
    const unsigned clear = 1u << lzw;
    std::array<std::uint32_t, 4096> lengths{};
    std::fill_n(lengths.begin(), std::min(clear, 4096u), 1u);
    unsigned size = lzw + 1, next = clear + 2, old = 0;
    bool first = true;
    std::uint32_t accumulated = 0;
    int bits = 0;
    std::uint64_t codes = 0, walked = 0;
    const auto counted = [&walked](GifFrame walkedFrame) {
        WorkCounted().gifSubBlocks += walked;
        return walkedFrame;
    };
    // Its sub-blocks are gone through only as far as the cut: the rest is the tail's
    // (200 MB of clear codes are 800,000 sub-blocks).
    for (std::size_t block = at + 1;; block += 1 + b.data[block]) {
        ++walked;
        if (block >= b.size || block + 1 + b.data[block] > b.size || b.data[block] == 0)
            return counted(frame);
        for (std::size_t byte = block + 1; byte <= block + b.data[block]; ++byte) {
            accumulated |= std::uint32_t(b.data[byte]) << bits;
            bits += 8;
            while (bits >= int(size)) {
                const unsigned code = accumulated & ((1u << size) - 1);
                accumulated >>= size;
                bits -= int(size);
                ++codes;
                if (code == clear) {
                    if (codes > kGifCodesPerPixel * frame.pixels + kGifCodesBeside) // only a clear code gives none
                        return counted(cutAt(block, byte));
                    if (!first) {
                        size = lzw + 1;
                        next = clear + 2;
                    }
                    first = true;
                    continue;
                }
                if (code == clear + 1) // its encoder's end: Qt decodes nothing after it
                    return counted(cutAt(block, byte));
                if (first) {
                    frame.pixels += 1;
                    old = code;
                    first = false;
                } else {
                    // Qt follows a string's chain for at most 8192 entries.
                    const std::uint32_t length =
                        std::min<std::uint32_t>(code >= next ? lengths[old & 4095] + 1 : lengths[code], 8192);
                    frame.pixels += length;
                    if (next < 4096) {
                        lengths[next++] = std::min<std::uint32_t>(lengths[old & 4095] + 1, 8192);
                        if (next >= (1u << size) && size < 12)
                            ++size;
                    }
                    old = code;
                }
                if (frame.pixels >= shown)
                    return counted(cutAt(block, byte));
            }
        }
    }
}

// Whether the blocks of a GIF from its first frame's cut on (block: the length byte of
// the sub-block the cut is in) reach the trailer, walked sub-block by sub-block within
// their bound; past it, whether the GIF ends whole (GifEndsWhole).
bool TailWhole(const Bytes& b, std::size_t block)
{
    const std::uint64_t bound = GifBlocksBound(b);
    std::uint64_t steps = 0;
    std::size_t at = block;
    const std::size_t from = at;
    const auto whole = [&steps](bool reached) {
        WorkCounted().gifSubBlocks += steps;
        return reached;
    };
    for (bool inFrame = true;; inFrame = false) {
        if (!inFrame) {
            if (at >= b.size)
                return whole(false);
            const unsigned char introducer = b.data[at++];
            if (introducer == 0x3B)
                return whole(true);
            if (introducer == 0x21) {
                ++at; // the extension's label
            } else if (introducer == 0x2C) {
                if (at + 9 > b.size)
                    return whole(false);
                const unsigned char flags = b.data[at + 8];
                at += 9;
                if (flags & 0x80)
                    at += 3u << ((flags & 7) + 1);
                ++at; // the LZW code size
            } else {
                return whole(false);
            }
        }
        // Its sub-blocks, counted as they are walked.
        for (;;) {
            if (at >= b.size)
                return whole(false);
            if (++steps > bound + (at - from) / kGifBytesPerTailBlock)
                return whole(GifEndsWhole(b));
            // Each length leads to the next: the bytes a few full sub-blocks ahead are
            // asked for before they are needed (the walk of 200 MB goes 2.4 times as fast).
            __builtin_prefetch(b.data + std::min(at + 16 * 256, b.size - 1));
            const std::size_t n = b.data[at++];
            if (n == 0)
                break;
            at += n;
        }
    }
}

} // namespace

QSize GifScreen(const Bytes& b)
{
    if (b.size < 13 || !(b.StartsWith("GIF87a", 6) || b.StartsWith("GIF89a", 6)))
        return {};
    const std::optional<GifPrelude> prelude = WalkPrelude(b);
    if (!prelude || prelude->frame == 0 || prelude->frame + 9 > b.size)
        return {};
    return ScreenOf(b, prelude->frame);
}

bool GifWhole(const Bytes& b, GifFrame* walked)
{
    GifFrame ignored;
    GifFrame& frame = walked != nullptr ? *walked : ignored;
    frame = {};
    if (b.size < 13)
        return false;
    const std::optional<GifPrelude> prelude = WalkPrelude(b);
    if (!prelude)
        return false;
    if (prelude->frame == 0)
        return true; // the trailer
    if (prelude->frame + 9 > b.size)
        return false;
    frame = WalkFirstFrame(b, *prelude);
    // A first frame whose data ends before its cut is cut short, however it ends: what
    // follows is then no GIF's tail, and its bytes may read as one.
    return frame.cut != 0 && TailWhole(b, frame.block);
}

void GifView(const Bytes& b, const GifFrame& frame, const Keep& keep)
{
    static const char trailer = 0x3B;
    static const std::array<char, 256> lengths = [] {
        std::array<char, 256> all{};
        for (int i = 0; i < 256; ++i)
            all[std::size_t(i)] = char(i);
        return all;
    }();
    const auto* data = reinterpret_cast<const char*>(b.data);
    if (frame.cut == 0) {
        keep(data, b.size);
        return;
    }
    // Of what comes before the frame, its screen and colour table, and its last graphic
    // control extension's first sub-block (Qt reads its transparency from it, and skips
    // the sub-blocks after it unread).
    const std::size_t blocks = GifBlocks(b), frameAt = frame.descriptor - 1;
    keep(data, blocks);
    if (frame.control != 0) {
        const std::size_t n = b.data[frame.control + 2];
        keep(data + frame.control, 3 + n);
        if (n != 0)
            keep(&lengths[0], 1);
    }
    // The sub-blocks before the cut as they are, the one it is in told of its bytes up to
    // the cut, then the data's terminator.
    keep(data + frameAt, frame.block - frameAt);
    const std::size_t n = frame.cut - (frame.block + 1);
    if (n != 0) {
        keep(&lengths[n], 1);
        keep(data + frame.block + 1, n);
    }
    keep(&lengths[0], 1);
    keep(&trailer, 1);
}

} // namespace platform::pictures
