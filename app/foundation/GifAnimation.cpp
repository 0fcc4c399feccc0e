// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/GifAnimation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <gif_lib.h>
#include <libimagequant.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace gif {
namespace {

constexpr int kColours = 256;

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// One frame as palette indices and its colour map. The buffers are reused from
// frame to frame.
struct Quantised {
    int width = 0;
    int height = 0;
    std::vector<GifByteType> indices;
    ColourMap map;
};

// Frames with few colours (flat user-interface content) keep them exactly; true when
// there were no more than the palette holds.
bool ExactPalette(const QImage& rgb, std::vector<GifColorType>& palette, std::vector<GifByteType>& indices)
{
    std::unordered_map<std::uint32_t, GifByteType> seen;
    palette.clear();
    const int w = rgb.width(), h = rgb.height();
    for (int y = 0; y < h; ++y) {
        const uchar* line = rgb.constScanLine(y);
        GifByteType* row = indices.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const uchar* p = line + 4 * x;
            const std::uint32_t key = p[0] | p[1] << 8 | p[2] << 16;
            auto [it, added] = seen.try_emplace(key, static_cast<GifByteType>(palette.size()));
            if (added) {
                if (palette.size() == kColours)
                    return false;
                palette.push_back(GifColorType{p[0], p[1], p[2]});
            }
            row[x] = it->second;
        }
    }
    return true;
}

struct LiqAttrDeleter {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct LiqImageDeleter {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct LiqResultDeleter {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// libimagequant chooses the palette (a median cut refined by k-means in a perceptual
// space) and maps without dithering: the frames are shaded 3-D views, and dithering
// would trade smooth bands for noise that costs fidelity and file size.
bool LibimagequantPalette(QImage& rgb, std::vector<GifColorType>& palette, std::vector<GifByteType>& indices)
{
    const int w = rgb.width(), h = rgb.height();
    std::unique_ptr<liq_attr, LiqAttrDeleter> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), kColours) != LIQ_OK)
        return false;
    std::vector<void*> rows(static_cast<std::size_t>(h));
    std::vector<unsigned char*> out(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        rows[y] = rgb.scanLine(y);
        out[y] = indices.data() + static_cast<std::size_t>(y) * w;
    }
    std::unique_ptr<liq_image, LiqImageDeleter> image(liq_image_create_rgba_rows(attr.get(), rows.data(), w, h, 0));
    if (!image)
        return false;
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw)
        return false;
    std::unique_ptr<liq_result, LiqResultDeleter> result(raw);
    if (liq_set_dithering_level(result.get(), 0.0f) != LIQ_OK ||
        liq_write_remapped_image_rows(result.get(), image.get(), out.data()) != LIQ_OK)
        return false;
    const liq_palette* chosen = liq_get_palette(result.get());
    if (!chosen || chosen->count == 0 || chosen->count > kColours)
        return false;
    palette.resize(chosen->count);
    for (unsigned i = 0; i < chosen->count; ++i)
        palette[i] = GifColorType{chosen->entries[i].r, chosen->entries[i].g, chosen->entries[i].b};
    // Each entry becomes the mean of the pixels mapped to it: for that mapping, the
    // colour closest to the frame in plain RGB, where the viewer compares.
    std::vector<std::array<std::uint64_t, 4>> sums(palette.size(), {0, 0, 0, 0});
    for (int y = 0; y < h; ++y) {
        const uchar* line = rgb.constScanLine(y);
        const GifByteType* row = out[y];
        for (int x = 0; x < w; ++x) {
            if (row[x] >= palette.size())
                return false;
            auto& sum = sums[row[x]];
            sum[0] += line[4 * x];
            sum[1] += line[4 * x + 1];
            sum[2] += line[4 * x + 2];
            ++sum[3];
        }
    }
    for (std::size_t c = 0; c < palette.size(); ++c)
        if (const std::uint64_t count = sums[c][3]) {
            palette[c].Red = static_cast<GifByteType>((sums[c][0] + count / 2) / count);
            palette[c].Green = static_cast<GifByteType>((sums[c][1] + count / 2) / count);
            palette[c].Blue = static_cast<GifByteType>((sums[c][2] + count / 2) / count);
        }
    return true;
}

// The frame as indices into at most 256 colours; false for a null or empty image.
bool Reduce(const QImage& source, int& width, int& height, std::vector<GifColorType>& palette,
            std::vector<GifByteType>& indices)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return false;
    // Opaque RGBA rows: alpha is dropped as the file has no transparency.
    QImage rgb = source.convertToFormat(QImage::Format_RGB888).convertToFormat(QImage::Format_RGBX8888);
    width = rgb.width();
    height = rgb.height();
    indices.resize(static_cast<std::size_t>(width) * height);
    return ExactPalette(rgb, palette, indices) || LibimagequantPalette(rgb, palette, indices);
}

bool Quantise(const QImage& source, Quantised& out)
{
    std::vector<GifColorType> palette;
    if (!Reduce(source, out.width, out.height, palette, out.indices))
        return false;
    // The map's size must be a power of two; unused entries stay black.
    palette.resize(kColours, GifColorType{0, 0, 0});
    out.map.reset(GifMakeMapObject(kColours, palette.data()));
    return out.map != nullptr;
}

bool PutLoopForever(GifFileType* file)
{
    static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoop[] = {1, 0, 0}; // sub-block 1, loop count 0 (little-endian)
    return EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(file, sizeof kNetscape, kNetscape) == GIF_OK &&
           EGifPutExtensionBlock(file, sizeof kLoop, kLoop) == GIF_OK &&
           EGifPutExtensionTrailer(file) == GIF_OK;
}

bool PutFrame(GifFileType* file, Quantised& frame, int delayCs, bool global)
{
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delayCs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    return EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
           EGifPutImageDesc(file, 0, 0, frame.width, frame.height, false, global ? nullptr : frame.map.get()) ==
               GIF_OK &&
           EGifPutLine(file, frame.indices.data(), frame.width * frame.height) == GIF_OK;
}

// Removes the temporary file unless it was renamed.
struct TempFile {
    QByteArray path;
    bool keep = false;
    ~TempFile()
    {
        if (!keep && !path.isEmpty())
            ::unlink(path.constData());
    }
};

} // namespace

bool WriteAnimatedGif(const QString& path, qsizetype count, const std::function<QImage(qsizetype)>& frameAt,
                      int delayCs)
{
    if (count <= 0 || path.isEmpty())
        return false;
    Quantised frame;
    if (!Quantise(frameAt(0), frame))
        return false;
    // The logical screen is the first frame's size; later frames are cut to it.
    const int screenWidth = frame.width, screenHeight = frame.height;

    const QFileInfo target(path);
    TempFile temp;
    temp.path = QFile::encodeName(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    const int fd = ::mkstemp(temp.path.data());
    if (fd < 0) {
        temp.path.clear();
        return false;
    }
    int error = 0;
    GifFileType* file = EGifOpenFileHandle(fd, &error);
    if (!file) {
        ::close(fd);
        return false;
    }
    EGifSetGifVersion(file, true);
    bool ok = EGifPutScreenDesc(file, screenWidth, screenHeight, 8, 0, frame.map.get()) == GIF_OK &&
              PutLoopForever(file) && PutFrame(file, frame, delayCs, true);
    for (qsizetype i = 1; ok && i < count; ++i) {
        QImage image = frameAt(i);
        if (!image.isNull() && (image.width() > screenWidth || image.height() > screenHeight))
            image = image.copy(0, 0, std::min(image.width(), screenWidth), std::min(image.height(), screenHeight));
        ok = Quantise(image, frame) && PutFrame(file, frame, delayCs, false);
    }
    // Closing also flushes and closes the descriptor; its failure is a failed write.
    if (EGifCloseFile(file, &error) != GIF_OK)
        ok = false;
    if (!ok)
        return false;
    if (::rename(temp.path.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return false;
    temp.keep = true;
    return true;
}

QImage QuantisedFrame(const QImage& frame)
{
    int width = 0, height = 0;
    std::vector<GifColorType> palette;
    std::vector<GifByteType> indices;
    if (!Reduce(frame, width, height, palette, indices))
        return {};
    QImage out(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (const GifColorType& c : palette)
        table.append(qRgb(c.Red, c.Green, c.Blue));
    out.setColorTable(table);
    for (int y = 0; y < height; ++y)
        std::copy_n(indices.data() + static_cast<std::size_t>(y) * width, width, out.scanLine(y));
    return out;
}

bool WriteAnimatedGif(const QString& path, const QStringList& framePaths, int delayCs)
{
    return WriteAnimatedGif(
        path, framePaths.size(), [&](qsizetype i) { return QImage(framePaths[i]); }, delayCs);
}

} // namespace gif
