// SPDX-License-Identifier: GPL-3.0-or-later
// A JPEG's rules beside its walk (JpegWalk.h): its view for Qt and its bands.
#include "app/platform/PictureInternal.h"

#include <QImageReader>
#include <QRect>

namespace platform::pictures {
namespace {

// Each marker of a JPEG after its start, found as libjpeg finds them (bytes before a
// marker skipped, a scan's data run to the next marker that is neither stuffing nor a
// restart), up to its end marker: seen(code, from, at, length) for each, from where its
// bytes start (its fill bytes with them), at its length field (the end marker: past it,
// length 0). Stops when seen
// answers false, or where the markers stop making sense.
template <class Seen>
void JpegMarkers(const Bytes& b, Seen&& seen)
{
    std::size_t at = 2;
    for (;;) {
        const void* ff = at < b.size ? std::memchr(b.data + at, 0xFF, b.size - at) : nullptr;
        if (ff == nullptr)
            return;
        const std::size_t from = std::size_t(static_cast<const unsigned char*>(ff) - b.data);
        at = from;
        while (at < b.size && b.data[at] == 0xFF)
            ++at;
        if (at >= b.size)
            return;
        const unsigned char code = b.data[at++];
        if (code == 0xD9) {
            seen(code, from, at, std::size_t(0));
            return;
        }
        if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7))
            continue; // stuffing, TEM, a second start and restarts carry no length
        if (at + 2 > b.size)
            return;
        const std::size_t length = b.Big(at, 2);
        if (length < 2 || at + length > b.size || !seen(code, from, at, length))
            return;
        at += length;
        if (code != 0xDA)
            continue;
        for (;;) {
            ff = at < b.size ? std::memchr(b.data + at, 0xFF, b.size - at) : nullptr;
            if (ff == nullptr || std::size_t(static_cast<const unsigned char*>(ff) - b.data) + 1 >= b.size)
                return;
            at = std::size_t(static_cast<const unsigned char*>(ff) - b.data);
            const unsigned char after = b.data[at + 1];
            if (after != 0x00 && (after < 0xD0 || after > 0xD7))
                break;
            at += 2;
        }
    }
}

// Whether a JPEG's APP2 segment (its length field at at) is a part of a colour profile
// that Qt takes: named so, and longer than a profile's header.
bool JpegProfilePart(const Bytes& b, std::size_t at, std::size_t length)
{
    return length - 2 > 128 + 4 + 14 && std::memcmp(b.data + at + 2, "ICC_PROFILE\0", 12) == 0;
}

} // namespace

void JpegView(const Bytes& b, std::uint64_t* kept, const Keep& keep)
{
    std::uint64_t profile = 0;
    JpegMarkers(b, [&](unsigned char code, std::size_t, std::size_t at, std::size_t length) {
        if (code == 0xE2 && JpegProfilePart(b, at, length))
            profile += length - 2 - 14;
        return code != 0xDA && code != 0xD9;
    });
    const bool profiled = profile <= kProfileBytes;
    *kept = 0;
    std::size_t from = 0; // where the bytes still to be kept begin
    bool scanned = false, app1 = false, ended = false;
    JpegMarkers(b, [&](unsigned char code, std::size_t marker, std::size_t at, std::size_t length) {
        bool besides = false;
        if (code == 0xD9) {
            keep(reinterpret_cast<const char*>(b.data + from), at - from);
            ended = true;
        } else if (code == 0xFE) {
            besides = true;
        } else if (code == 0xE1) {
            besides = scanned || app1 || length - 2 < 6 || std::memcmp(b.data + at + 2, "Exif\0\0", 6) != 0;
            app1 = app1 || !scanned;
        } else if (code == 0xE2) {
            besides = scanned || !profiled || !JpegProfilePart(b, at, length);
        }
        if (besides) {
            keep(reinterpret_cast<const char*>(b.data + from), marker - from);
            from = at + length;
        } else if (code == 0xE1 || code == 0xE2) {
            *kept += length - 2;
        }
        scanned = scanned || code == 0xDA;
        return true;
    });
    if (!ended)
        keep(reinterpret_cast<const char*>(b.data + from), b.size - from);
}

Band JpegBand(const std::function<std::unique_ptr<QIODevice>()>& open, int width)
{
    return [open, width](int y, int n) {
        const std::unique_ptr<QIODevice> device = open();
        QImageReader reader(device.get());
        ReadAs(reader, WholeFacts::Format::Jpeg);
        reader.setClipRect(QRect(0, y, width, n));
        return reader.read();
    };
}

} // namespace platform::pictures
