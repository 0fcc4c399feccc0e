// SPDX-License-Identifier: GPL-3.0-or-later
// A GIF as giflib writes one (a frame of noise over 256 colours, as a photo reduced to a
// palette comes out), and the same GIF with its frame's data in sub-blocks of other
// sizes: what an encoder may write, which Qt shows the same. For the picture check's
// tests and benchmark; the program linking it links giflib.
#pragma once

#include <QByteArray>

#include <gif_lib.h>

#include <algorithm>
#include <vector>

namespace qtpictures {

// A one-frame GIF giflib writes of the size, its pixels noise over a table of 256
// colours, the same for a seed each time. Empty when giflib fails.
inline QByteArray GiflibNoise(int width, int height, unsigned seed)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, [](GifFileType* file, const GifByteType* data, int n) {
        static_cast<QByteArray*>(file->UserData)->append(reinterpret_cast<const char*>(data), n);
        return n;
    }, &error);
    if (gif == nullptr)
        return {};
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i)
        map->Colors[i] = {GifByteType(i), GifByteType(i * 7), GifByteType(255 - i)};
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(std::size_t(std::max(width, 0)));
    for (int y = 0; ok && y < height; ++y) {
        for (GifPixelType& pixel : row) {
            seed = seed * 1103515245u + 12345u;
            pixel = GifPixelType(seed >> 24);
        }
        ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok ? out : QByteArray();
}

// A GIF's first frame's data, and what comes before and after it: the sub-blocks, their
// lengths left out, between the frame's code size and its terminator.
struct GifFrameData {
    QByteArray before; // up to and with the code size
    QByteArray data;
    QByteArray after; // past the terminator
};

// Empty when the bytes hold no whole first frame.
inline GifFrameData SplitFirstFrame(const QByteArray& gif)
{
    const auto at = [&gif](qsizetype i) { return i < gif.size() ? int(uchar(gif[i])) : -1; };
    if (gif.size() < 13)
        return {};
    qsizetype i = 13 + ((at(10) & 0x80) ? qsizetype(3) << ((at(10) & 7) + 1) : 0);
    while (at(i) == 0x21) { // extensions before it
        for (i += 2; at(i) > 0; i += 1 + at(i)) {
        }
        if (at(i) != 0)
            return {};
        ++i;
    }
    if (at(i) != 0x2C || i + 10 >= gif.size())
        return {};
    i += 10 + ((at(i + 9) & 0x80) ? qsizetype(3) << ((at(i + 9) & 7) + 1) : 0);
    GifFrameData frame;
    frame.before = gif.left(i + 1);
    for (++i; at(i) > 0; i += 1 + at(i))
        frame.data += gif.mid(i + 1, at(i));
    if (at(i) != 0)
        return {};
    frame.after = gif.mid(i + 1);
    return frame;
}

// The frame's data in sub-blocks of 1 and 2 bytes in turn, each pair of bytes that starts
// at one of pairs (in order) a sub-block of its own; the terminator after them. ends
// receives where each such pair's sub-block ends in the blocks.
inline QByteArray SmallSubBlocks(const QByteArray& data, const std::vector<qsizetype>& pairs,
                                 std::vector<qsizetype>* ends = nullptr)
{
    QByteArray blocks;
    blocks.reserve(data.size() * 5 / 3 + 1);
    auto pair = pairs.begin();
    qsizetype at = 0, turn = 0;
    while (at < data.size()) {
        qsizetype size = std::min<qsizetype>(1 + turn++ % 2, data.size() - at);
        if (pair != pairs.end() && *pair == at) {
            size = std::min<qsizetype>(2, data.size() - at);
            ++pair;
            blocks += char(size) + data.mid(at, size);
            if (ends != nullptr)
                ends->push_back(blocks.size());
        } else {
            if (pair != pairs.end() && *pair > at && *pair < at + size)
                size = *pair - at;
            blocks += char(size) + data.mid(at, size);
        }
        at += size;
    }
    return blocks + '\0';
}

} // namespace qtpictures
