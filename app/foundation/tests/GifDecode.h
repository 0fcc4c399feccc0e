// SPDX-License-Identifier: GPL-3.0-or-later
// An independent read of a GIF file with giflib's decoder, for checking what the
// export wrote.
#pragma once

#include <QImage>
#include <QString>

#include <gif_lib.h>

#include <cstring>
#include <vector>

namespace gifcheck {

// Reads a GIF file back through giflib into Qt images, delays and a loop count, and measures how
// far two images differ. Read adds one delay and one frame for each picture, so the same index in
// both lists means the same frame. It sets ok last: a file that cannot be opened or parsed gives
// ok false and empty lists. MeanError then lets a test compare a frame with the picture it
// expects, allowing for palette loss.
struct Decoded {
    bool ok = false;
    int loopCount = -1; // NETSCAPE2.0 loop count; -1 when absent
    // In hundredths of a second; -1 for a frame without a graphics control block.
    std::vector<int> delaysCs;
    std::vector<QImage> frames; // RGB, drawn at their place on the logical screen
};

inline Decoded Read(const QString& path)
{
    Decoded out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.toLocal8Bit().constData(), &error);
    if (!gif)
        return out;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return out;
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // The loop ends one short, because the count stands in the block after the one that holds
        // the name.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
            // The count is two bytes, low byte first, after an id of 1: the bytes 1, 5, 1 give 5 +
            // 256 = 261.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1)
                out.loopCount = next.Bytes[1] | (next.Bytes[2] << 8);
        }
        GraphicsControlBlock control{};
        out.delaysCs.push_back(DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK ? control.DelayTime : -1);
        // A frame's own colour map takes precedence over the file's global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        QImage frame(gif->SWidth, gif->SHeight, QImage::Format_RGB32);
        // Each frame starts from black and not from the frame before, and a transparent index is
        // drawn in its map colour.
        frame.fill(Qt::black);
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                // Rows of the raster are as wide as the frame, not as the screen.
                const GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
                frame.setPixel(d.Left + x, d.Top + y, qRgb(c.Red, c.Green, c.Blue));
            }
        out.frames.push_back(frame);
    }
    out.ok = true;
    // This frees the saved images, so the pixels must have been copied by now.
    DGifCloseFile(gif, &error);
    return out;
}

// Mean absolute difference per channel (0..255) over the common area.
inline double MeanError(const QImage& a, const QImage& b)
{
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    // Images without a common area count as fully different, so that an empty image cannot pass as
    // a perfect match.
    if (w <= 0 || h <= 0)
        return 255;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Three channels per pixel: if red alone is off by 30 everywhere, the mean is 10.
    return sum / (3.0 * w * h);
}

} // namespace gifcheck
