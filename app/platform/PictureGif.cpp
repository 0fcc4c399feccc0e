// SPDX-License-Identifier: GPL-3.0-or-later
// A GIF's rules: its whole-check, the screen Qt decodes, its view for Qt.
#include "app/platform/PictureInternal.h"

namespace platform::pictures {
namespace {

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

} // namespace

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

} // namespace platform::pictures
