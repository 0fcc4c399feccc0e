// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/JpegWalk.h"
#include "app/platform/DecodeBudget.h"
#include "app/platform/PictureFields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace platform {
namespace {

using pictures::Bytes;

// A JPEG's check keeps per block only which coefficients are non-zero, and only for a
// progressive picture's refinement scans: 8 bytes a block, so 128 MiB covers a
// progressive 4:4:4 picture of 350 MP (cameras make up to about 200). A larger one's
// refinements are judged by their markers; its other scans are decoded all the same.
constexpr std::uint64_t kHistoryBytes = std::uint64_t(128) << 20;
// libjpeg's memory when it judges a JPEG this walk leaves to it: what a decode of the
// picture may take, so that whatever Qt would decode is judged by its scans first.
constexpr std::uint64_t kLibjpegBytes = kJpegCoefficientBytes;

// libjpeg takes a progressive AC scan sent again, and one made of end-of-band runs costs
// a few bytes however many blocks it covers: without a bound, a small file of thousands
// of scans holds the walk, and libjpeg's decode after it, for minutes. A script libjpeg
// writes has at most 100 scans (cjpeg's and jpegtran's limit on a script; its own
// progressions take about 10), each about a pass over the picture's blocks at most: an
// AC scan covers one component's blocks, a DC scan all of them with its MCUs' padding (a
// wizard's 97 scans of bands of two coefficients take 33). A JPEG whose scans would take
// more than kPasses is refused before the scan that passes the bound is decoded. A small
// picture may take up to kLeastVisits blocks whatever its script.
constexpr std::uint64_t kPasses = 100;
constexpr std::uint64_t kLeastVisits = std::uint64_t(1) << 20;

// What a JPEG carries before and between its scans that draws nothing (tables sent
// again, application segments and comments, fill bytes and stray bytes before a marker)
// libjpeg goes through all the same, and so does the walk: an 8 x 8 picture behind 200 MB
// of Huffman tables took 2 s. So does a scan that codes again from its start what an
// earlier scan coded (a progressive band sent again once its last bit came, a sequential
// component sent twice): libjpeg takes it, no encoder writes it (libjpeg's refuses such a
// script), and an 8 x 8 picture whose AC scan came a million times took 2 s with a block
// a scan. It counts against the picture, in bytes and in parts (a segment, a run of stray
// bytes, a fill byte, a scan sent again each): kBesideBytes and a byte a sample,
// kBesideParts and one a block of samples, the frame's samples counted once it is read.
// Real files carry Exif with its thumbnail, XMP, a colour profile of up to 16 MiB in APP2
// parts, Adobe's and MPF's segments, and tables before each scan of a progressive
// picture: a few dozen parts, a few MB, most of it before the frame.
constexpr std::uint64_t kBesideBytes = std::uint64_t(32) << 20;
constexpr std::uint64_t kBesideParts = 4096;

// How many blocks the scans of a picture of that many blocks may visit in all.
std::uint64_t VisitBound(std::uint64_t blocks)
{
    return std::max(kLeastVisits, kPasses * blocks);
}

// A Huffman table as a scan finds it, with the decoding tables derived when a scan
// starts (a table may be defined again between scans).
struct HuffmanTable {
    static constexpr int kLook = 9;

    bool defined = false;
    std::array<std::uint8_t, 17> bits{};
    std::array<std::uint8_t, 256> values{};
    std::array<std::int32_t, 18> maxcode{};
    std::array<std::int32_t, 18> offset{};
    std::array<std::uint16_t, 1 << kLook> fast{}; // length << 8 | symbol; 0: a longer code

    // False where libjpeg refuses the table: more than 256 codes, a code of all ones,
    // or a DC symbol above 15.
    bool Derive(bool dc)
    {
        std::array<std::uint8_t, 257> size{};
        std::array<std::uint32_t, 257> code{};
        int count = 0;
        for (int l = 1; l <= 16; ++l) {
            if (count + bits[l] > 256)
                return false;
            for (int i = 0; i < bits[l]; ++i)
                size[count++] = std::uint8_t(l);
        }
        std::uint32_t next = 0;
        for (int p = 0, si = size[0]; size[p] != 0; ++si) {
            while (size[p] == si)
                code[p++] = next++;
            if (next >= (std::uint32_t(1) << si))
                return false;
            next <<= 1;
        }
        for (int l = 1, p = 0; l <= 16; ++l) {
            if (bits[l] == 0) {
                maxcode[l] = -1;
                continue;
            }
            offset[l] = p - std::int32_t(code[p]);
            p += bits[l];
            maxcode[l] = std::int32_t(code[p - 1]);
        }
        fast.fill(0);
        for (int p = 0; p < count && size[p] <= kLook; ++p) {
            const int shift = kLook - size[p];
            for (std::uint32_t i = 0; i < (std::uint32_t(1) << shift); ++i)
                fast[(code[p] << shift) | i] = std::uint16_t(size[p] << 8 | values[p]);
        }
        if (dc)
            for (int p = 0; p < count; ++p)
                if (values[p] > 15)
                    return false;
        return true;
    }
};

// The entropy-coded data from a scan's start, read as libjpeg reads it: FF 00 is an FF
// byte, any other marker ends the data, and bits asked for past it are missing.
class ScanBits {
public:
    ScanBits(const Bytes& b, std::size_t at) : m_b(b), m_at(at) {}

    // Whether n bits (up to 57) lie before the marker that ends the data.
    bool Has(int n)
    {
        if (m_count < n)
            Fill();
        return m_count >= n;
    }
    std::uint32_t Take(int n) // after Has(n), n from 0 to 16
    {
        if (n == 0)
            return 0;
        const auto value = std::uint32_t(m_buffer >> (64 - n));
        m_buffer <<= n;
        m_count -= n;
        return value;
    }
    bool Skip(int n)
    {
        if (!Has(n))
            return false;
        Take(n);
        return true;
    }
    // The next symbol of the table; -1 when its bits run past the data or match no code.
    int Symbol(const HuffmanTable& t)
    {
        if (Has(HuffmanTable::kLook)) {
            const std::uint16_t hit = t.fast[m_buffer >> (64 - HuffmanTable::kLook)];
            if (hit != 0) {
                Take(hit >> 8);
                return hit & 0xFF;
            }
        }
        std::int32_t code = 0;
        for (int l = 1; l <= 16; ++l) {
            if (!Has(1))
                return -1;
            code = code << 1 | std::int32_t(Take(1));
            if (code <= t.maxcode[l])
                return t.values[std::size_t(t.offset[l] + code) & 0xFF];
        }
        return -1;
    }
    // A restart: the bits left in the last byte go, bytes before the next marker are
    // skipped (libjpeg only warns of them), and that marker must be the restart
    // marker expected.
    bool Restart(int number)
    {
        m_buffer = 0;
        m_count = 0;
        if (!m_atMarker)
            FindMarker();
        if (!m_atMarker)
            return false;
        std::size_t at = m_at;
        while (at < m_b.size && m_b.data[at] == 0xFF)
            ++at;
        if (at >= m_b.size || m_b.data[at] != 0xD0 + number)
            return false;
        m_at = at + 1;
        m_atMarker = false;
        return true;
    }

private:
    void Fill()
    {
        while (m_count <= 56 && !m_atMarker) {
            if (m_at >= m_b.size) {
                m_atMarker = true;
                break;
            }
            unsigned char c = m_b.data[m_at];
            if (c == 0xFF) {
                std::size_t next = m_at + 1;
                while (next < m_b.size && m_b.data[next] == 0xFF)
                    ++next;
                if (next >= m_b.size || m_b.data[next] != 0) {
                    m_atMarker = true; // m_at stays on the marker
                    break;
                }
                m_at = next;
            }
            ++m_at;
            m_buffer |= std::uint64_t(c) << (56 - m_count);
            m_count += 8;
        }
    }
    void FindMarker()
    {
        while (m_at < m_b.size) {
            if (m_b.data[m_at] != 0xFF) {
                ++m_at;
                continue;
            }
            std::size_t next = m_at + 1;
            while (next < m_b.size && m_b.data[next] == 0xFF)
                ++next;
            if (next >= m_b.size)
                return;
            if (m_b.data[next] != 0) {
                m_atMarker = true;
                return;
            }
            m_at = next + 1;
        }
    }

    const Bytes& m_b;
    std::size_t m_at;
    std::uint64_t m_buffer = 0; // the bits not yet taken, from the top
    int m_count = 0;
    bool m_atMarker = false;
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct JpegComponent {
    int id = 0;
    int h = 1, v = 1;
    int quantTable = 0;
    std::uint32_t widthBlocks = 0, heightBlocks = 0;
    int dcTable = 0, acTable = 0;
    std::array<int, 64> coefBits; // libjpeg's progression status: the last Al per coefficient, -1 before any
    bool sent = false;            // in a sequential scan
    // Bit k: zigzag coefficient k is non-zero (progressive AC scans); calloc'd, so pages a
    // cut picture never reaches are never touched.
    std::unique_ptr<std::uint64_t[], FreeDeleter> nonzero;
};

// One pass over a JPEG's markers in libjpeg's order, decoding each scan of a Huffman-
// coded picture (baseline, extended or progressive) to its last block as libjpeg does
// with every warning of missing or damaged data taken as failure: a scan that stops
// early, an end marker put after a cut, a bad code, a restart out of order, a
// progression that repeats or skips bits. What this walk does not model (other codings,
// tables or headers libjpeg would refuse or complete itself) is left to libjpeg.
class JpegWalk {
public:
    // Without decode, the markers alone: a file cut short is found without decoding it.
    JpegWalk(const Bytes& b, bool decode) : m_b(b), m_decoding(decode) {}

    // False when the file is cut (a segment past the bytes, no end marker) or a scan's
    // data stops early or does not decode.
    bool Run();
    bool LeftToLibjpeg() const { return !m_decoding; }
    // The parts beside the scans the bound leaves (Beside), for scans libjpeg finds sent again.
    std::uint64_t BesidePartsLeft() const;
    // libjpeg's coefficient buffer for this picture when it is decoded (a progressive
    // or multi-scan picture's), else 0.
    std::uint64_t CoefficientBytes() const;

private:
    // False when a scan's data stops early or does not decode.
    bool Segment(unsigned char code, std::size_t at, std::size_t length);
    void Frame(std::size_t at, std::size_t length, unsigned char code);
    void Tables(std::size_t at, std::size_t length);
    void QuantTables(std::size_t at, std::size_t length);
    bool Scan(std::size_t at, std::size_t length);
    bool DecodeScan(std::size_t at, const std::vector<JpegComponent*>& comps, int ss, int se, int ah, int al);
    void LeaveToLibjpeg() { m_decoding = false; }
    // Counts what draws nothing; false past its bound.
    bool Beside(std::uint64_t bytes, std::uint64_t parts);
    std::uint64_t BesideBytesLeft() const;

    const Bytes& m_b;
    bool m_decoding;
    bool m_frame = false;
    bool m_progressive = false;
    std::uint32_t m_width = 0, m_height = 0;
    int m_hmax = 1, m_vmax = 1;
    std::vector<JpegComponent> m_comps;
    bool m_historyFits = false;
    std::uint64_t m_blocks = 0; // of every component
    std::uint64_t m_visits = 0; // blocks the decoded scans covered
    bool m_oneScan = false;
    std::array<HuffmanTable, 4> m_dc, m_ac;
    std::array<bool, 4> m_quant{};
    unsigned m_restartInterval = 0;
    int m_scans = 0;
    bool m_scanAgain = false; // the last scan codes again what an earlier one coded
    std::uint64_t m_samples = 0; // of the first frame, once it is known
    std::uint64_t m_besideBytes = 0, m_besideParts = 0;
    DecodeReservation m_reserved; // the refinements' history
};

bool JpegWalk::Beside(std::uint64_t bytes, std::uint64_t parts)
{
    m_besideBytes += bytes;
    m_besideParts += parts;
    return m_besideBytes <= kBesideBytes + m_samples && m_besideParts <= kBesideParts + m_samples / 64;
}

std::uint64_t JpegWalk::BesideBytesLeft() const
{
    const std::uint64_t bound = kBesideBytes + m_samples;
    return bound - std::min(m_besideBytes, bound);
}

std::uint64_t JpegWalk::BesidePartsLeft() const
{
    const std::uint64_t bound = kBesideParts + m_samples / 64;
    return bound - std::min(m_besideParts, bound);
}

bool JpegWalk::Run()
{
    std::size_t at = 2;
    for (;;) {
        // Markers are found the way libjpeg finds them: bytes before a marker are skipped,
        // as far as the bound on them reaches.
        const std::size_t reach =
            at < m_b.size ? std::size_t(std::min<std::uint64_t>(m_b.size - at, BesideBytesLeft() + 1)) : 0;
        const void* ff = reach != 0 ? std::memchr(m_b.data + at, 0xFF, reach) : nullptr;
        if (ff == nullptr)
            return false;
        const auto marker = std::size_t(static_cast<const unsigned char*>(ff) - m_b.data);
        const std::size_t stray = marker - at;
        const std::size_t fillEnd =
            marker + 1 + std::size_t(std::min<std::uint64_t>(m_b.size - marker - 1, BesidePartsLeft() + 1));
        at = marker + 1;
        while (at < fillEnd && m_b.data[at] == 0xFF)
            ++at;
        if (at >= m_b.size)
            return false;
        const std::size_t fill = at - marker - 1;
        if ((stray != 0 || fill != 0) && !Beside(stray + fill, (stray != 0 ? 1 : 0) + fill))
            return false;
        const unsigned char code = m_b.data[at++];
        if (code == 0xD9) {
            if (m_scans == 0)
                LeaveToLibjpeg(); // no picture at all: libjpeg says so
            return true;
        }
        if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) {
            // Stuffing outside a scan, TEM and restarts carry no length; a second start
            // is libjpeg's to judge.
            if (code == 0xD8)
                LeaveToLibjpeg();
            if (!Beside(2, 1))
                return false;
            continue;
        }
        if (at + 2 > m_b.size)
            return false;
        const std::size_t length = m_b.Big(at, 2);
        if (length < 2 || at + length > m_b.size)
            return false;
        // A frame's samples bound what may come beside them; its header and a scan's draw.
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame && m_samples == 0 && length >= 8)
            m_samples = std::uint64_t(m_b.Big(at + 3, 2)) * m_b.Big(at + 5, 2) * m_b.data[at + 7];
        else if (!frame && code != 0xDA && !Beside(2 + length, 1))
            return false;
        // An APPn segment is skipped by its length, so the end marker of an embedded
        // thumbnail never counts; so are comments and DNL, as libjpeg skips them.
        m_scanAgain = false;
        if (m_decoding && !Segment(code, at + 2, length - 2))
            return false;
        at += length;
        if (code != 0xDA)
            continue;
        ++m_scans;
        const std::size_t data = at;
        // The scan's data runs to the next marker that is neither stuffing nor a restart.
        for (;;) {
            ff = at < m_b.size ? std::memchr(m_b.data + at, 0xFF, m_b.size - at) : nullptr;
            if (ff == nullptr || std::size_t(static_cast<const unsigned char*>(ff) - m_b.data) + 1 >= m_b.size)
                return false;
            at = std::size_t(static_cast<const unsigned char*>(ff) - m_b.data);
            // libjpeg takes fill bytes before a stuffed byte or a restart as the scan's.
            std::size_t next = at + 1;
            while (next < m_b.size && m_b.data[next] == 0xFF)
                ++next;
            if (next >= m_b.size)
                return false;
            if (m_b.data[next] == 0x00 || (m_b.data[next] >= 0xD0 && m_b.data[next] <= 0xD7)) {
                at = next + 1;
                continue;
            }
            break;
        }
        if (m_scanAgain && !Beside(at - data, 0))
            return false;
    }
}

bool JpegWalk::Segment(unsigned char code, std::size_t at, std::size_t length)
{
    switch (code) {
    case 0xC0: // baseline, extended and progressive Huffman coding
    case 0xC1:
    case 0xC2:
        Frame(at, length, code);
        return true;
    case 0xC4:
        Tables(at, length);
        return true;
    case 0xDB:
        QuantTables(at, length);
        return true;
    case 0xDD:
        if (length == 2)
            m_restartInterval = m_b.Big(at, 2);
        else
            LeaveToLibjpeg();
        return true;
    case 0xDA:
        return Scan(at, length);
    case 0xDC:
    case 0xFE:
        return true;
    default:
        if (code < 0xE0 || code > 0xEF)
            LeaveToLibjpeg(); // other codings (arithmetic, lossless, hierarchical), unknown markers
        return true;
    }
}

void JpegWalk::Frame(std::size_t at, std::size_t length, unsigned char code)
{
    const std::size_t count = length >= 6 ? m_b.data[at + 5] : 0;
    if (m_frame || length < 6 || length != 6 + 3 * count || m_b.data[at] != 8 || count == 0 || count > 4) {
        LeaveToLibjpeg(); // a second frame, another precision, too many components
        return;
    }
    m_frame = true;
    m_progressive = code == 0xC2;
    m_height = m_b.Big(at + 1, 2);
    m_width = m_b.Big(at + 3, 2);
    if (m_width == 0 || m_height == 0 || m_width > 65500 || m_height > 65500) {
        LeaveToLibjpeg(); // a height given later (DNL), or larger than libjpeg takes
        return;
    }
    m_comps.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        JpegComponent& c = m_comps[i];
        c.id = m_b.data[at + 6 + 3 * i];
        c.h = m_b.data[at + 7 + 3 * i] >> 4;
        c.v = m_b.data[at + 7 + 3 * i] & 15;
        c.quantTable = m_b.data[at + 8 + 3 * i];
        c.coefBits.fill(-1);
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3) {
            LeaveToLibjpeg();
            return;
        }
        m_hmax = std::max(m_hmax, c.h);
        m_vmax = std::max(m_vmax, c.v);
    }
    std::uint64_t history = 0;
    for (JpegComponent& c : m_comps) {
        c.widthBlocks = std::uint32_t((std::uint64_t(m_width) * c.h + 8 * m_hmax - 1) / (8 * m_hmax));
        c.heightBlocks = std::uint32_t((std::uint64_t(m_height) * c.v + 8 * m_vmax - 1) / (8 * m_vmax));
        history += std::uint64_t(c.widthBlocks) * c.heightBlocks * 8;
        m_blocks += std::uint64_t(c.widthBlocks) * c.heightBlocks;
    }
    m_historyFits = history <= kHistoryBytes;
    // Reserved whole, once, beside other decodes: a walk waits for it here or not at all.
    if (m_progressive && m_historyFits)
        m_reserved = DecodeReservation(history);
}

void JpegWalk::Tables(std::size_t at, std::size_t length)
{
    std::size_t left = length;
    while (left > 16) {
        const unsigned index = m_b.data[at];
        std::array<std::uint8_t, 17> bits{};
        std::size_t count = 0;
        for (int i = 1; i <= 16; ++i)
            count += bits[i] = m_b.data[at + i];
        left -= 17;
        if (count > 256 || count > left || (index & 0x0F) > 3 || (index & 0xE0) != 0) {
            LeaveToLibjpeg();
            return;
        }
        HuffmanTable& table = (index & 0x10) ? m_ac[index & 3] : m_dc[index & 3];
        table.defined = true;
        table.bits = bits;
        table.values.fill(0);
        std::memcpy(table.values.data(), m_b.data + at + 17, count);
        at += 17 + count;
        left -= count;
    }
    if (left != 0)
        LeaveToLibjpeg();
}

void JpegWalk::QuantTables(std::size_t at, std::size_t length)
{
    std::size_t left = length;
    while (left > 0) {
        const unsigned index = m_b.data[at];
        const std::size_t size = 1 + ((index >> 4) != 0 ? 128 : 64);
        if ((index & 0x0F) > 3 || size > left) {
            LeaveToLibjpeg();
            return;
        }
        m_quant[index & 0x0F] = true;
        at += size;
        left -= size;
    }
}

bool JpegWalk::Scan(std::size_t at, std::size_t length)
{
    const std::size_t count = length >= 1 ? m_b.data[at] : 0;
    if (!m_frame || count < 1 || count > 4 || length != 4 + 2 * count) {
        LeaveToLibjpeg();
        return true;
    }
    std::vector<JpegComponent*> comps;
    for (std::size_t i = 0; i < count; ++i) {
        const int id = m_b.data[at + 1 + 2 * i];
        const auto it = std::find_if(m_comps.begin(), m_comps.end(), [id](const JpegComponent& c) { return c.id == id; });
        if (it == m_comps.end() || std::find(comps.begin(), comps.end(), &*it) != comps.end() ||
            !m_quant[std::size_t(it->quantTable)]) {
            LeaveToLibjpeg();
            return true;
        }
        it->dcTable = m_b.data[at + 2 + 2 * i] >> 4;
        it->acTable = m_b.data[at + 2 + 2 * i] & 15;
        comps.push_back(&*it);
    }
    const std::size_t params = at + 1 + 2 * count;
    const int ss = m_b.data[params], se = m_b.data[params + 1];
    const int ah = m_b.data[params + 2] >> 4, al = m_b.data[params + 2] & 15;
    const bool dcBand = ss == 0;
    bool again = false;
    if (!m_progressive) {
        // libjpeg: "Invalid SOS parameters for sequential JPEG".
        if (ss != 0 || se != 63 || ah != 0 || al != 0)
            return false;
        // libjpeg takes a picture whose first scan holds every component to have one scan.
        if (m_scans > 0 && m_oneScan) {
            LeaveToLibjpeg();
            return true;
        }
        m_oneScan = m_scans == 0 && count == m_comps.size();
        for (JpegComponent* c : comps) {
            again = again || c->sent;
            c->sent = true;
        }
    } else {
        if ((dcBand && se != 0) || (!dcBand && (ss > se || se > 63 || count != 1)) || (ah != 0 && al != ah - 1) ||
            al > 13) {
            LeaveToLibjpeg();
            return true;
        }
        // libjpeg's progression check: an AC band before the DC, or bits sent twice or skipped.
        for (JpegComponent* c : comps) {
            if (!dcBand && c->coefBits[0] < 0)
                return false;
            for (int k = ss; k <= se; ++k) {
                if (ah != std::max(c->coefBits[std::size_t(k)], 0))
                    return false;
                again = again || (ah == 0 && c->coefBits[std::size_t(k)] >= 0); // its first scan again
                c->coefBits[std::size_t(k)] = al;
            }
        }
    }
    // Its segment counts here, its data once the walk has found its end.
    m_scanAgain = again;
    if (again && !Beside(4 + length, 1))
        return false;
    int blocks = 0;
    for (JpegComponent* c : comps) {
        blocks += count == 1 ? 1 : c->h * c->v;
        const bool needsDc = !m_progressive || (dcBand && ah == 0);
        const bool needsAc = !m_progressive || !dcBand;
        const auto usable = [](std::array<HuffmanTable, 4>& tables, int index, bool dc) {
            return index <= 3 && tables[std::size_t(index)].defined && tables[std::size_t(index)].Derive(dc);
        };
        if ((needsDc && !usable(m_dc, c->dcTable, true)) || (needsAc && !usable(m_ac, c->acTable, false))) {
            LeaveToLibjpeg(); // no such table (libjpeg supplies the standard ones), or one it refuses
            return true;
        }
    }
    if (blocks > 10) {
        LeaveToLibjpeg();
        return true;
    }
    if (m_progressive && !dcBand && !m_historyFits)
        return true; // judged by its markers
    std::uint64_t scanBlocks = 0;
    if (count == 1) {
        scanBlocks = std::uint64_t(comps[0]->widthBlocks) * comps[0]->heightBlocks;
    } else {
        const std::uint64_t mcus = std::uint64_t((m_width + 8u * m_hmax - 1) / (8u * m_hmax)) *
                                   ((m_height + 8u * m_vmax - 1) / (8u * m_vmax));
        scanBlocks = mcus * std::uint64_t(blocks);
    }
    m_visits += scanBlocks;
    if (m_visits > VisitBound(m_blocks))
        return false;
    return DecodeScan(params + 3, comps, ss, se, ah, al);
}

bool JpegWalk::DecodeScan(std::size_t at, const std::vector<JpegComponent*>& comps, int ss, int se, int ah, int al)
{
    ScanBits bits(m_b, at);
    const bool interleaved = comps.size() > 1;
    const std::uint64_t columns = interleaved ? (m_width + 8u * m_hmax - 1) / (8u * m_hmax) : comps[0]->widthBlocks;
    const std::uint64_t rows = interleaved ? (m_height + 8u * m_vmax - 1) / (8u * m_vmax) : comps[0]->heightBlocks;
    const std::uint64_t mcus = columns * rows;
    std::array<std::int64_t, 4> lastDc{};
    unsigned eobrun = 0;
    unsigned restartsToGo = m_restartInterval;
    int nextRestart = 0;
    std::uint64_t* nonzero = nullptr;
    if (m_progressive && ss != 0) {
        JpegComponent& c = *comps[0];
        if (!c.nonzero)
            c.nonzero.reset(static_cast<std::uint64_t*>(std::calloc(std::size_t(mcus), sizeof(std::uint64_t))));
        if (!c.nonzero) {
            LeaveToLibjpeg();
            return true;
        }
        nonzero = c.nonzero.get();
    }
    // The flag of zigzag position k; libjpeg's positions past 63 all stand for 63.
    const auto bit = [](int k) { return std::uint64_t(1) << (k < 63 ? k : 63); };

    // One block of a sequential scan: its DC difference and AC coefficients, values skipped.
    const auto sequential = [&](const JpegComponent& c) {
        const int s = bits.Symbol(m_dc[std::size_t(c.dcTable)]);
        if (s < 0 || !bits.Skip(s))
            return false;
        for (int k = 1; k < 64; ++k) {
            const int rs = bits.Symbol(m_ac[std::size_t(c.acTable)]);
            if (rs < 0)
                return false;
            if ((rs & 15) != 0) {
                k += rs >> 4;
                if (!bits.Skip(rs & 15))
                    return false;
            } else if ((rs >> 4) == 15) {
                k += 15;
            } else {
                break;
            }
        }
        return true;
    };
    // A progressive DC scan's block; libjpeg refuses a DC value past 32 bits.
    const auto dcFirst = [&](const JpegComponent& c, std::int64_t& last) {
        const int s = bits.Symbol(m_dc[std::size_t(c.dcTable)]);
        if (s < 0 || !bits.Has(s))
            return false;
        const std::int64_t r = bits.Take(s);
        last += s == 0 ? 0 : r < (std::int64_t(1) << (s - 1)) ? r - (std::int64_t(1) << s) + 1 : r;
        return last >= INT32_MIN && last <= INT32_MAX;
    };
    const auto acFirst = [&](std::uint64_t& nz) {
        if (eobrun > 0) {
            --eobrun;
            return true;
        }
        for (int k = ss; k <= se; ++k) {
            const int rs = bits.Symbol(m_ac[std::size_t(comps[0]->acTable)]);
            if (rs < 0)
                return false;
            const int r = rs >> 4, s = rs & 15;
            if (s != 0) {
                k += r;
                if (!bits.Has(s))
                    return false;
                const std::int32_t raw = std::int32_t(bits.Take(s));
                const std::int32_t value = raw < (1 << (s - 1)) ? raw - (1 << s) + 1 : raw;
                // libjpeg keeps value << Al in 16 bits, where it may come out 0.
                if (std::uint16_t(std::uint32_t(value) << al) != 0)
                    nz |= bit(k);
                else
                    nz &= ~bit(k);
            } else if (r == 15) {
                k += 15;
            } else {
                eobrun = 1u << r;
                if (r != 0) {
                    if (!bits.Has(r))
                        return false;
                    eobrun += bits.Take(r);
                }
                --eobrun;
                break;
            }
        }
        return true;
    };
    // A refinement: a correction bit for each coefficient already non-zero, new ones of
    // size 1 only (libjpeg warns of a bad code otherwise).
    const auto acRefine = [&](std::uint64_t& nz) {
        int k = ss;
        if (eobrun == 0) {
            for (; k <= se; ++k) {
                const int rs = bits.Symbol(m_ac[std::size_t(comps[0]->acTable)]);
                if (rs < 0)
                    return false;
                int r = rs >> 4;
                const int s = rs & 15;
                if (s != 0) {
                    if (s != 1 || !bits.Skip(1))
                        return false;
                } else if (r != 15) {
                    eobrun = 1u << r;
                    if (r != 0) {
                        if (!bits.Has(r))
                            return false;
                        eobrun += bits.Take(r);
                    }
                    break;
                }
                do {
                    if ((nz & bit(k)) != 0) {
                        if (!bits.Skip(1))
                            return false;
                    } else if (--r < 0) {
                        break;
                    }
                    ++k;
                } while (k <= se);
                if (s != 0)
                    nz |= bit(k);
            }
        }
        if (eobrun > 0) {
            // A correction bit for each non-zero coefficient left in the band.
            if (k <= se) {
                const std::uint64_t band = (~std::uint64_t(0) >> (63 - se)) & (~std::uint64_t(0) << k);
                for (int left = std::popcount(nz & band); left > 0; left -= 16)
                    if (!bits.Skip(std::min(left, 16)))
                        return false;
            }
            --eobrun;
        }
        return true;
    };

    for (std::uint64_t mcu = 0; mcu < mcus; ++mcu) {
        if (m_restartInterval != 0) {
            if (restartsToGo == 0) {
                if (!bits.Restart(nextRestart))
                    return false;
                nextRestart = (nextRestart + 1) & 7;
                lastDc.fill(0);
                eobrun = 0;
                restartsToGo = m_restartInterval;
            }
            --restartsToGo;
        }
        bool ok = true;
        if (nonzero != nullptr) {
            ok = ah == 0 ? acFirst(nonzero[mcu]) : acRefine(nonzero[mcu]);
        } else {
            for (std::size_t ci = 0; ok && ci < comps.size(); ++ci) {
                const JpegComponent& c = *comps[ci];
                for (int n = interleaved ? c.h * c.v : 1; ok && n > 0; --n) {
                    if (!m_progressive)
                        ok = sequential(c);
                    else if (ah == 0)
                        ok = dcFirst(c, lastDc[ci]);
                    else
                        ok = bits.Skip(1);
                }
            }
        }
        if (!ok)
            return false;
    }
    return true;
}

std::uint64_t JpegWalk::CoefficientBytes() const
{
    // A frame left to libjpeg may hold the sampling factors the walk refused (a 0 among
    // them): libjpeg measures such a picture itself.
    if (LeftToLibjpeg() || (!m_progressive && m_scans <= 1))
        return 0;
    std::uint64_t bytes = 0;
    for (const JpegComponent& c : m_comps)
        bytes += std::uint64_t((c.widthBlocks + c.h - 1) / c.h * c.h) * ((c.heightBlocks + c.v - 1) / c.v * c.v) * 128;
    return bytes;
}

// libjpeg's errors end its decode here, and so do its warnings of missing or damaged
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

// libjpeg's decode under the walk's bounds: its monitor is called before each piece of
// input is taken, a new scan's MCUs and band known by then, so a scan past the bound on
// visits, or a scan sent again past what the bound on parts beside the scans leaves, is
// refused before its data is decoded.
struct JpegVisits {
    jpeg_progress_mgr manager{}; // first: libjpeg hands back its address
    int scan = 0;
    std::uint64_t visits = 0;
    std::uint64_t bound = 0;
    std::array<std::uint64_t, MAX_COMPONENTS> coded{}; // bit k: zigzag coefficient k had its first scan
    std::uint64_t againLeft = 0;
};

void JpegCountVisits(j_common_ptr common)
{
    const auto info = reinterpret_cast<j_decompress_ptr>(common);
    auto& counted = *reinterpret_cast<JpegVisits*>(common->progress);
    if (info->input_scan_number == counted.scan)
        return;
    counted.scan = info->input_scan_number;
    counted.visits += std::uint64_t(info->MCUs_per_row) * info->MCU_rows_in_scan * std::uint64_t(info->blocks_in_MCU);
    if (counted.visits > counted.bound)
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    // A first scan (a sequential one's too) of a coefficient already coded.
    const int ss = std::clamp(info->Ss, 0, 63), se = std::clamp(info->Se, ss, 63);
    const std::uint64_t band = (~std::uint64_t(0) >> (63 - se)) & (~std::uint64_t(0) << ss);
    bool again = false;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        std::uint64_t& coded = counted.coded[std::size_t(info->cur_comp_info[i]->component_index)];
        again = again || (info->Ah == 0 && (coded & band) != 0);
        coded |= band;
    }
    if (again && counted.againLeft-- == 0)
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
}

// For the JPEGs the walk leaves to libjpeg: every coefficient decoded (at an eighth of
// the size: the entropy-coded data is read whole all the same, only the transform is
// cheaper), within the walk's bound on the blocks its scans visit and memory reserved
// beside other decodes. One whose coefficients need more than a decode may take (a
// huge progressive arithmetic-coded picture, say) is not whole: its scans cannot be
// judged, and its markers alone would pass a picture cut short or thousands of scans.
// coefficientBytes receives what its coefficients take, once they were judged. againLeft:
// how many scans sent again the bound on parts beside the scans leaves.
bool LibjpegDecodesWhole(const Bytes& b, std::uint64_t againLeft, std::uint64_t* coefficientBytes)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    JpegVisits counted;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFailed;
    errors.manager.emit_message = JpegMessage;
    errors.manager.output_message = JpegQuiet;
    jpeg_create_decompress(&info);
    // Declared before the jump point and only assigned after it: a longjmp leaves no
    // destructor unrun (the reservation is let go by hand on that road).
    DecodeReservation* volatile held = nullptr;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        delete held;
        return false;
    }
    info.mem->max_memory_to_use = long(kLibjpegBytes + (std::uint64_t(64) << 20)); // and its row buffers
    jpeg_mem_src(&info, b.data, static_cast<unsigned long>(b.size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    std::uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += std::uint64_t(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks;
    // A picture of several scans is held whole as coefficients until its last scan.
    std::uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(&info))
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& comp = info.comp_info[c];
            coefficients += std::uint64_t((comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor *
                                          comp.h_samp_factor) *
                            ((comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor *
                             comp.v_samp_factor) *
                            128;
        }
    if (coefficients > kLibjpegBytes) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    held = new DecodeReservation(coefficients + (std::uint64_t(8) << 20));
    counted.bound = VisitBound(blocks);
    counted.againLeft = againLeft;
    counted.manager.progress_monitor = JpegCountVisits;
    info.progress = &counted.manager;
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
    delete held;
    *coefficientBytes = coefficients;
    return true;
}

} // namespace

bool JpegWhole(const unsigned char* data, std::size_t size, std::uint64_t* coefficientBytes)
{
    const Bytes b{data, size};
    JpegWalk markers(b, false);
    if (!markers.Run())
        return false;
    bool leftToLibjpeg = false;
    std::uint64_t coefficients = 0;
    {
        // Gone, its memory with it, before libjpeg takes any.
        JpegWalk walk(b, true);
        if (!walk.Run())
            return false;
        leftToLibjpeg = walk.LeftToLibjpeg();
        coefficients = walk.CoefficientBytes();
    }
    // What the walk left to libjpeg, libjpeg measured while judging it: a decode of an
    // arithmetic-coded photo knows its memory as any other's does.
    if (leftToLibjpeg && !LibjpegDecodesWhole(b, markers.BesidePartsLeft(), &coefficients))
        return false;
    if (coefficientBytes != nullptr)
        *coefficientBytes = coefficients;
    return true;
}

} // namespace platform
