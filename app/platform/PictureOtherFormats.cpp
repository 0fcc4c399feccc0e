// SPDX-License-Identifier: GPL-3.0-or-later
// What Qt builds of the formats the program does not name: an icon's PNG, an XPM's colour table.
#include "app/platform/PictureInternal.h"

#include <QImageReader>
#include <cstdio>

namespace platform::pictures {

std::optional<std::pair<std::size_t, std::size_t>> IconPngAt(const Bytes& b)
{
    if (b.size < 6 + 16 || b.Little(0, 2) != 0 || (b.Little(2, 2) != 1 && b.Little(2, 2) != 2) || b.Little(4, 2) == 0)
        return std::nullopt;
    const std::uint64_t length = b.Little(6 + 8, 4), offset = b.Little(6 + 12, 4);
    if (offset < 6 + 16 || offset >= b.size)
        return std::nullopt;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(length, b.size - offset));
    if (n < 8 || std::memcmp(b.data + offset, "\x89PNG\r\n\x1A\n", 8) != 0)
        return std::nullopt;
    return std::make_pair(std::size_t(offset), n);
}

std::optional<Measured> IconPng(const QByteArray& bytes)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    const auto png = IconPngAt(b);
    if (!png)
        return std::nullopt;
    std::uint64_t profile = 0;
    PiecesDevice device(bytes,
                        [&](const Keep& keep) { PngView(b, png->first, png->first + png->second, &profile, keep); });
    QImageReader reader(&device, "png");
    const QSize size = reader.size();
    const QByteArray header = bytes.mid(qsizetype(png->first), qsizetype(std::min<std::size_t>(png->second, 24)));
    return Measured{size.isValid() ? size : HeaderSize(header, WholeFacts::Format::Png), reader.imageFormat()};
}

std::uint64_t XpmColourTableBytes(const QByteArray& bytes)
{
    if (!bytes.startsWith("/* XPM"))
        return 0;
    // The header's numbers are the first string after the first line (of at most 199
    // characters), as Qt reads them.
    const qsizetype line = bytes.indexOf('\n');
    const qsizetype open = bytes.indexOf('"', line >= 0 && line < 199 ? line + 1 : 199);
    const qsizetype close = open >= 0 ? bytes.indexOf('"', open + 1) : -1;
    if (close < 0 || close - open > 4096)
        return 0;
    int width = 0, height = 0, colours = 0, characters = 0;
    if (std::sscanf(bytes.mid(open + 1, close - open - 1).constData(), "%d %d %d %d", &width, &height, &colours,
                    &characters) < 4 ||
        colours <= 0 || colours > 64 * 64 * 64 * 64 || characters <= 0 || characters > 15)
        return 0;
    // An entry of a std::map of 8-byte keys and int values, with the allocator's own.
    constexpr std::uint64_t kEntryBytes = 64;
    return kEntryBytes * std::min<std::uint64_t>(std::uint64_t(colours), std::uint64_t(bytes.size()) / (characters + 5));
}

} // namespace platform::pictures
