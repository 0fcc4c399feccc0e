// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG's rules: its whole-check and its view for Qt.
#include "app/platform/PictureInternal.h"

#include <zlib.h>
#include <array>
#include <span>
#include <string_view>

namespace platform::pictures {
namespace {

// The work of inflating a zlib stream, counted a deflate block at a time: empty blocks give
// nothing, so a bound on what a stream inflates to never stops them, and a block that
// carries its own codes costs about a hundred times a stored byte to inflate (its tables
// built anew: 1 us each, 13.6 s for a 12 MP picture's data padded with them).
struct Blocks {
    std::uint64_t coded = 0;  // carrying their own codes
    std::uint64_t plain = 0;  // stored, or of fixed codes
    std::uint64_t start = 0;  // where the block being read begins, in bits of the stream
};

// A zlib stream inflated a step at a time, its blocks counted.
struct Inflating {
    z_stream z{};
    Blocks blocks;
    int status = Z_OK;
};

// The bit of the stream inflate has read up to (what it took, less what it holds unread).
std::uint64_t ReadTo(const z_stream& z)
{
    return 8 * std::uint64_t(z.total_in) - std::uint64_t(z.data_type & 63);
}

// One step of inflate into out: told to stop at each deflate block's boundary (Z_TREES),
// it stops before a block's header and after it, or where what it was given runs out. A
// header longer than a stored block's (3 bits, up to 7 to the byte, 4 bytes of lengths)
// carries codes: none is shorter than 43 bits. False once it goes no further: the
// stream's end, an error, or nothing more to take from what it was given (status then
// Z_BUF_ERROR).
bool Step(Inflating& s, unsigned char* out, std::size_t n)
{
    z_stream& z = s.z;
    const std::uint64_t from = ReadTo(z), made = z.total_out;
    const int stop = z.data_type & 384;
    z.next_out = out;
    z.avail_out = uInt(n);
    s.status = inflate(&z, Z_TREES);
    const std::uint64_t to = ReadTo(z);
    if ((z.data_type & 128) != 0) {
        s.blocks.start = to;
    } else if ((z.data_type & 256) != 0 && stop != 256) {
        ++(to - s.blocks.start > 42 ? s.blocks.coded : s.blocks.plain);
        s.blocks.start = to;
    }
    // A step taken from bits inflate holds, or to a boundary, takes no byte and makes none.
    if (s.status == Z_BUF_ERROR && (to != from || z.total_out != made || (z.data_type & 384) != stop))
        s.status = Z_OK;
    return s.status == Z_OK;
}

// Whether the blocks begun so far are within what any encoder writes for the bytes made
// so far, in rows (at most the count made so far, or begun): zlib ends a block when its
// buffer of symbols fills (16,383 at its usual memory level, 127 at its least), and at
// each flush, a row at most, with an empty block after it (two where an old zlib flushes
// partly); it gives a row codes of its own only where they cost less than fixed ones,
// which takes more than a few bytes. Counted as the stream is inflated, so that blocks
// past it are refused as they come, uninflated: a picture's data padded so within its
// bound inflated for seconds.
bool WithinBlocks(const Blocks& blocks, std::uint64_t made, std::uint64_t rows)
{
    return blocks.coded <= made / 100 + std::min(rows, made / 16) + 16 && blocks.plain <= 3 * rows + made / 64 + 16;
}

// What libpng allocates for an iCCP chunk's profile (the length the profile's header
// gives, into which it inflates the profile), inflated here a piece at a time into a
// buffer of its own: nullopt when it or what it inflates to is past kProfileBytes, or it
// does not inflate whole. A chunk longer than any encoder writes for kProfileBytes is not
// inflated at all, nor one of more blocks than an encoder writes for it: a profile padded
// with empty blocks inflates to nothing, and 16 MB of them took seconds.
std::optional<std::uint64_t> PngProfileBytes(const unsigned char* data, std::size_t length)
{
    const auto* end = static_cast<const unsigned char*>(std::memchr(data, 0, std::min<std::size_t>(length, 80)));
    if (end == nullptr || std::size_t(end - data) + 2 > length)
        return std::nullopt; // no name, or no compression method after it
    const std::size_t packed = length - std::size_t(end + 2 - data);
    if (packed > kProfileBytes + kProfileBytes / 4 + 1024)
        return std::nullopt;
    Inflating s;
    if (inflateInit(&s.z) != Z_OK)
        return std::nullopt;
    s.z.next_in = const_cast<unsigned char*>(end + 2);
    s.z.avail_in = uInt(packed);
    unsigned char piece[4096], head[4] = {};
    std::uint64_t inflated = 0;
    while (inflated <= kProfileBytes && WithinBlocks(s.blocks, inflated, 1)) {
        const bool on = Step(s, piece, sizeof piece);
        const std::size_t n = sizeof piece - s.z.avail_out;
        for (std::size_t i = 0; i < n && inflated + i < 4; ++i)
            head[inflated + i] = piece[i];
        inflated += n;
        if (!on)
            break;
    }
    inflateEnd(&s.z);
    const std::uint64_t declared = std::uint64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    if (s.status != Z_STREAM_END || inflated > kProfileBytes || declared > kProfileBytes ||
        !WithinBlocks(s.blocks, inflated, 1))
        return std::nullopt;
    return std::max(inflated, declared);
}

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

// What a PNG's rows take, by its header's 13 bytes: each row of each pass (the seven of
// an interlaced one's, a pass of no pixels left out) a filter byte and its pixels' bytes.
struct PngRows {
    std::uint64_t bytes = 0;    // inflated
    std::uint64_t rows = 0;     // of every pass
    std::uint64_t shortest = 0; // the bytes of the shortest row
};

// Nullopt for a header libpng refuses, and for a picture past kPictureMostPixels, refused
// by its size before a row is read.
std::optional<PngRows> PngRowsOf(const unsigned char* header, std::size_t length)
{
    if (length != 13)
        return std::nullopt;
    const Bytes h{header, length};
    const std::uint64_t width = h.Big(0, 4), height = h.Big(4, 4), depth = header[8];
    const unsigned colour = header[9], interlace = header[12];
    const std::uint64_t channels = colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    if (channels == 0 || depth == 0 || depth > 16 || width == 0 || height == 0 || interlace > 1 ||
        width * height > std::uint64_t(kPictureMostPixels))
        return std::nullopt;
    // Each pass's first column and row, and its steps (Adam7's), or the whole picture's.
    static constexpr std::uint64_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static constexpr std::uint64_t kWhole[1][4] = {{0, 0, 1, 1}};
    PngRows taken;
    for (const auto& pass : interlace != 0 ? std::span<const std::uint64_t[4]>(kPasses)
                                           : std::span<const std::uint64_t[4]>(kWhole)) {
        if (width <= pass[0] || height <= pass[1])
            continue;
        const std::uint64_t columns = (width - pass[0] + pass[2] - 1) / pass[2],
                            rows = (height - pass[1] + pass[3] - 1) / pass[3];
        const std::uint64_t row = 1 + (columns * depth * channels + 7) / 8;
        taken.bytes += rows * row;
        taken.rows += rows;
        taken.shortest = taken.shortest == 0 ? row : std::min(taken.shortest, row);
    }
    return taken;
}

// The most a PNG's data chunks, their heads and CRCs with them, take for its rows from
// any encoder: deflate's worst is its rows stored as they are (5 bytes a block, 6 of the
// zlib wrapper); an encoder of fixed codes alone takes up to an eighth more (9 bits a
// literal), as much again for its blocks and chunks, and one may end a block, flush and
// start a chunk at each row (24 bytes). Data past it draws nothing, and libpng walks it
// all (empty blocks, empty chunks: 250 MB of them took 48 s for a 1 x 1 picture), so it
// is refused before it is inflated.
std::uint64_t PngMostData(const PngRows& rows)
{
    return rows.bytes + rows.bytes / 4 + 24 * rows.rows + 1024;
}

// A PNG's first run of data chunks, the only one libpng reads, and the rows its header
// gives when it comes before them (libpng refuses data before the header).
struct PngData {
    std::optional<PngRows> rows;
    std::size_t first = 0, last = 0; // where its first chunk starts, past its last
    std::uint64_t taken = 0;         // its chunks' bytes, their heads and CRCs with them
};

// Whether a PNG's data inflates to more than its rows, or in more blocks than an encoder
// writes for what it made so far (WithinBlocks), or more than a few blocks after its
// rows' last byte (a flush's, the last one's): libpng inflates the rest of the stream
// after the last row whatever its length (a stream of zeros inflates about 1,030 times: a
// 1 x 1 picture of 16 MB took 18 s), and every block of it. Inflated here a piece at a
// time, no further than a byte past the rows or a block past the bound.
bool PngDataRunsOn(const Bytes& b, const PngData& data)
{
    Inflating s;
    if (!data.rows || data.first == 0 || inflateInit(&s.z) != Z_OK)
        return false;
    const std::uint64_t rows = data.rows->bytes;
    unsigned char piece[16384];
    std::uint64_t inflated = 0;
    bool within = true;
    std::uint64_t begun = 0; // blocks begun before the rows' last byte
    for (std::size_t at = data.first; at < data.last && within && inflated <= rows;) {
        const std::size_t length = b.Big(at, 4);
        s.z.next_in = const_cast<unsigned char*>(b.data + at + 8);
        s.z.avail_in = uInt(length);
        bool on = true;
        while (on && within && inflated <= rows) {
            on = Step(s, piece, sizeof piece);
            inflated += sizeof piece - s.z.avail_out;
            const std::uint64_t blocks = s.blocks.coded + s.blocks.plain;
            begun = inflated < rows ? blocks : begun;
            within = WithinBlocks(s.blocks, inflated, std::min(data.rows->rows, inflated / data.rows->shortest + 1)) &&
                     blocks <= begun + 8;
        }
        if (s.status != Z_BUF_ERROR || s.z.avail_in != 0)
            break; // the stream's end, or an error libpng meets as well
        s.status = Z_OK;
        at += 12 + length;
    }
    inflateEnd(&s.z);
    return inflated > rows || !within;
}

} // namespace

bool PngWhole(const Bytes& b)
{
    PngData data;
    bool header = false;
    std::size_t at = 8;
    while (at + 12 <= b.size) {
        const std::uint64_t length = b.Big(at, 4);
        if (length > 0x7FFFFFFF || at + 12 + length > b.size)
            return false;
        const std::string_view type(reinterpret_cast<const char*>(b.data + at + 4), 4);
        if (type == "IEND")
            return !PngDataRunsOn(b, data);
        if (!header && type == "IHDR") {
            header = true;
            if (data.first == 0)
                data.rows = PngRowsOf(b.data + at + 8, std::size_t(length));
        } else if (type == "IDAT" && (data.first == 0 || data.last == at)) {
            data.first = data.first != 0 ? data.first : at;
            data.last = at + std::size_t(12 + length);
            data.taken += 12 + length;
            if (data.rows && data.taken > PngMostData(*data.rows))
                return false; // refused at once, the chunks after it unread
        }
        at += std::size_t(12 + length);
    }
    return false;
}

void PngView(const Bytes& b, std::size_t start, std::size_t end, PngProfile* profile, const Keep& keep)
{
    static constexpr std::string_view kKept[] = {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "pHYs", "oFFs"};
    int kinds[std::size(kKept)][2] = {}; // how many of the kind were kept before the palette, after it
    int profiles = 0;
    bool header = false, palette = false, data = false, afterData = false;
    profile->kept = false;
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
            } else if (type == "iCCP" && length < 14) {
                kept = !data; // libpng passes over it unread, as if it were not there
            } else if (type == "iCCP") {
                // Only the first is kept, when within the bound: libpng inflates each, and
                // one after it would replace it. One left out after it leaves the first kept, and reserved.
                kept = !data && profiles++ == 0;
                if (kept && !profile->measured)
                    profile->bytes = PngProfileBytes(b.data + at + 8, std::size_t(length));
                profile->measured = profile->measured || kept;
                kept = kept && profile->bytes.has_value();
                profile->kept = profile->kept || kept;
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

} // namespace platform::pictures
