// SPDX-License-Identifier: GPL-3.0-or-later
// Whole bytes decoded within the decode budget: at once, smaller, or at their own size.
#include "app/platform/PictureInternal.h"
#include "app/platform/DecodeBudget.h"
#include "app/platform/JpegWalk.h"
#include "app/platform/PngRows.h"

#include <QImageReader>
#include <QTransform>

namespace platform::pictures {
namespace {

// A large progressive JPEG is shown only when libjpeg's coefficients for it (6 bytes a
// pixel at 4:4:4, whatever the scale) stay within this.
constexpr std::uint64_t kDecodeBytes = kJpegCoefficientBytes;

qint64 ReaderLimit()
{
    return QImageReader::allocationLimit() > 0 ? qint64(QImageReader::allocationLimit()) << 20 : 0;
}

// The depth Qt's readers count a decode to the format at against their limit: 32 bits,
// or the format's own where it is deeper (a PNG of 16 bits a channel decodes at 64).
int CountedDepth(QImage::Format format)
{
    return format == QImage::Format_Invalid ? 32 : std::max(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
}

// The turn of an EXIF orientation, as QImageReader applies it.
QImage Turned(QImage image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone || image.isNull())
        return image;
    if (turn == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = image.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                           turn.testFlag(QImageIOHandler::TransformationFlip));
    return turn.testFlag(QImageIOHandler::TransformationRotate90) ? image.transformed(QTransform().rotate(90)) : image;
}

// The most pixels Qt's reader may go through in a GIF's first frame: a few for each pixel
// shown, and a few million beside (a few milliseconds). Qt goes through every pixel of a
// frame's row, those past the screen too: a 65535-pixel wide frame on a screen of one
// column took 15 s to show that column.
constexpr std::uint64_t kGifPixelsPerShown = 2;
constexpr std::uint64_t kGifPixelsBeside = std::uint64_t(1) << 22;

// A picture held at its own size beyond Qt's limit (one the editor turns and saves back).
constexpr qint64 kFullBytes = kPictureMostPixels * 4;

// What Qt is to read of whole bytes: a PNG's view (PngView), a JPEG's
// (JpegView), a GIF's (GifView), anything else as it is. kept receives the bytes of what
// the view keeps beside the picture (a PNG's inflated profile, a JPEG's Exif and profile).
std::unique_ptr<PiecesDevice> ForQt(const QByteArray& bytes, const WholeFacts& facts, std::uint64_t* kept)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    *kept = 0;
    using Format = WholeFacts::Format;
    if (facts.format == Format::Png) {
        PngProfile profile;
        auto device = std::make_unique<PiecesDevice>(
            bytes, [b, &profile](const Keep& keep) { PngView(b, 0, b.size, &profile, keep); });
        *kept = profile.kept ? *profile.bytes : 0;
        return device;
    }
    if (facts.format == Format::Jpeg)
        return std::make_unique<PiecesDevice>(bytes, [b, kept](const Keep& keep) { JpegView(b, kept, keep); });
    if (facts.format == Format::Gif)
        return std::make_unique<PiecesDevice>(bytes, [b, gif = facts.gif](const Keep& keep) { GifView(b, gif, keep); });
    return std::make_unique<PiecesDevice>(
        bytes, [b](const Keep& keep) { keep(reinterpret_cast<const char*>(b.data), b.size); });
}

} // namespace

void ReadAs(QImageReader& reader, WholeFacts::Format format)
{
    using Format = WholeFacts::Format;
    const char* name = format == Format::Jpeg  ? "jpeg"
                       : format == Format::Png ? "png"
                       : format == Format::Gif ? "gif"
                       : format == Format::Bmp ? "bmp"
                                               : nullptr;
    if (name == nullptr)
        return; // bytes of another format are not decoded at all (Decode)
    reader.setFormat(name);
    reader.setAutoDetectImageFormat(false);
}

QSize HeaderSize(const QByteArray& bytes, WholeFacts::Format format)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    std::int64_t width = 0, height = 0;
    if (format == WholeFacts::Format::Bmp && b.size >= 26 && b.Little(14, 4) == 12) {
        width = b.Little(18, 2);
        height = b.Little(20, 2);
    } else if (format == WholeFacts::Format::Bmp && b.size >= 26 && b.Little(14, 4) >= 40) {
        width = std::int32_t(b.Little(18, 4));
        height = std::abs(std::int64_t(std::int32_t(b.Little(22, 4)))); // negative: stored top down
    } else if (format == WholeFacts::Format::Png && b.size >= 24 && std::memcmp(b.data + 12, "IHDR", 4) == 0) {
        width = b.Big(16, 4);
        height = b.Big(20, 4);
    }
    if (width <= 0 || height <= 0)
        return {};
    return QSize(int(std::min<std::int64_t>(width, INT32_MAX)), int(std::min<std::int64_t>(height, INT32_MAX)));
}

bool GifTooLargeToShow(const QByteArray& bytes, bool* pastBound)
{
    const QSize screen = GifScreen({reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())});
    *pastBound = screen.isValid() && qint64(screen.width()) * screen.height() > kPictureMostPixels;
    const qint64 limit = ReaderLimit();
    return *pastBound || (screen.isValid() && limit != 0 && ImageBytes(screen) > limit);
}

QImage Decode(const QByteArray& bytes, const WholeFacts& facts, bool autoTransform, bool full, QSize* ownSize,
              bool* tooLarge)
{
    *tooLarge = false;
    if (facts.format == WholeFacts::Format::Other)
        return {}; // a format the program does not read (XPM, ICO, SVG ...): not shown
    // What the view keeps beside the picture (a colour profile, a JPEG's Exif): the
    // decoder's copy, Qt's, the colour space's and its curves (three may be one in the
    // profile) each take at most its size, and a band's or a scaled decode's reader holds
    // its own. Beside it the view's list.
    std::uint64_t kept = 0;
    const std::unique_ptr<PiecesDevice> device = ForQt(bytes, facts, &kept);
    const std::uint64_t ancillary = 8 * kept + device->ListBytes();
    const auto again = [&device]() -> std::unique_ptr<QIODevice> { return device->Again(); };
    QImageReader reader(device.get());
    ReadAs(reader, facts.format);
    reader.setAutoTransform(autoTransform);
    using Format = WholeFacts::Format;
    const bool runs = facts.format == Format::Bmp &&
                      RunLengthCoded({reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())});
    QSize size = reader.size();
    // The format the decode gives, for the depth its rows are laid out at.
    QImage::Format decodes = runs ? QImage::Format_Indexed8 : reader.imageFormat();
    if (facts.format == Format::Bmp && size.height() < 0)
        size.setHeight(-size.height()); // Qt tells a BMP stored top down by its header's negative height
    if (!size.isValid())
        size = HeaderSize(bytes, facts.format);
    if (facts.format == Format::Gif && facts.gif.screen.isValid())
        size = facts.gif.screen; // what it decodes to, not what Qt reports
    const QImageIOHandler::Transformations turn =
        autoTransform ? reader.transformation() : QImageIOHandler::Transformations(QImageIOHandler::TransformationNone);
    const QSize own = turn.testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
    if (size.isValid() && qint64(size.width()) * size.height() > kPictureMostPixels) {
        *tooLarge = true; // refused before a row is read
        if (ownSize != nullptr)
            *ownSize = own;
        return {};
    }
    if (facts.format == Format::Gif &&
        facts.gif.pixels > kGifPixelsPerShown * std::uint64_t(size.width()) * std::uint64_t(size.height()) + kGifPixelsBeside)
        return {}; // a frame far wider than its screen: not shown
    const qint64 limit = ReaderLimit();
    const bool jpeg = facts.format == Format::Jpeg && facts.coefficientBytes <= kDecodeBytes;
    const std::optional<BmpRows> bmp = facts.format == Format::Bmp ? BmpRowsOf(bytes) : std::nullopt;
    QImage picture;
    bool forSize = false; // not decoded for its size alone
    const qint64 atItsDepth = size.isValid() ? ImageBytes(size, CountedDepth(decodes)) : 0;
    const bool atOnce = !size.isValid() || limit == 0 || atItsDepth <= limit;
    // What the decode will hold at most, reserved beside other decodes before it starts,
    // every picture in rows as Qt lays them out at its format's depth: the picture made
    // (at its size, or within Qt's limit when smaller: 32 bits a pixel at most then); on
    // the way a band of rows (a BMP's bytes of it, and as decoded, or a copy of a
    // run-length coded BMP's rows), at 32 bits and shrunk, or a scaled decode; a turned
    // copy; a progressive JPEG's coefficients; a run-length coded BMP's pixels at its own
    // size, 8 bits each.
    const std::uint64_t made = std::uint64_t(limit != 0 ? std::min(atItsDepth, limit) : atItsDepth);
    const std::uint64_t coefficients = facts.format != Format::Jpeg              ? 0
                                       : facts.coefficientBytes <= kDecodeBytes ? facts.coefficientBytes
                                                                                 : 2 * made;
    const std::uint64_t indexed = runs && size.isValid() ? std::uint64_t(ImageBytes(size, 8)) : 0;
    const std::uint64_t turned = turn == QImageIOHandler::TransformationNone ? 0 : made;
    if (atOnce) {
        const DecodeReservation reserved(2 * made + coefficients + ancillary);
        picture = runs ? RunLengthBmp(bytes) : reader.read();
    } else if (!jpeg && facts.format != Format::Png && !bmp && !runs) {
        forSize = true;
    } else if (full) {
        forSize = ImageBytes(size) > kFullBytes;
        if (!forSize && runs) {
            const DecodeReservation reserved(indexed + ancillary);
            picture = RunLengthBmp(bytes);
        } else if (!forSize) {
            // The picture at its own size, and its turned copy beside it.
            const std::uint64_t whole = std::uint64_t(ImageBytes(size)) * (turned != 0 ? 2 : 1);
            const DecodeReservation reserved(whole + 2 * made + coefficients + ancillary);
            picture = Turned(facts.format == Format::Png ? ReadPngRows(bytes, 1, kFullBytes)
                             : bmp                       ? InBands(size, limit, 1, BmpBand(bytes, *bmp))
                                                         : InBands(size, limit, 1, JpegBand(again, size.width())),
                             turn);
        }
    } else if (jpeg) {
        // libjpeg decodes at k/8 of the size (Qt asks for the smallest k that covers the
        // size asked for), and Qt then scales that to the size asked for, at 32 bits a
        // pixel whatever the JPEG's own (a grey one too), and turns it. One Qt still
        // refuses is tried smaller: the bytes are whole, only its memory is in question.
        const DecodeReservation reserved(2 * made + turned + coefficients + ancillary);
        forSize = true;
        for (const int k : {2, 4, 8}) {
            const QSize decoded((size.width() + k - 1) / k, (size.height() + k - 1) / k);
            if (ImageBytes(decoded) > limit)
                continue;
            const std::unique_ptr<QIODevice> source = again();
            QImageReader scaled(source.get());
            ReadAs(scaled, Format::Jpeg);
            scaled.setAutoTransform(autoTransform);
            scaled.setScaledSize(QSize(std::max(1, size.width() / k), std::max(1, size.height() / k)));
            picture = scaled.read();
            if (!picture.isNull()) {
                forSize = false;
                break;
            }
        }
    } else {
        // A PNG or a BMP at its own size in 8 bits a channel (a PNG Qt decodes deeper), or
        // at a half, a quarter ... of it, the first that fits; a run-length coded one from
        // its pixels decoded whole, a band at a time. A band of rows is within Qt's limit
        // at 32 bits, and so is each of its bytes, its decode, its copy at 32 bits and the
        // picture made; shrunk, it is a quarter of that at most.
        const std::uint64_t band = bmp || runs ? (runs ? 2 : 3) * made + made / 4 : 0;
        const DecodeReservation reserved(made + std::max(band, made) + turned + indexed + ancillary);
        const QImage decoded = runs ? RunLengthBmp(bytes) : QImage();
        const Band rowsOf = runs ? Band([&decoded](int y, int n) { return decoded.copy(0, y, decoded.width(), n); })
                            : bmp ? BmpBand(bytes, *bmp)
                                  : Band();
        forSize = !runs || !decoded.isNull();
        for (qint64 k = 1; k <= std::max(size.width(), size.height()) && forSize; k *= 2) {
            const QSize shown(int((size.width() + k - 1) / k), int((size.height() + k - 1) / k));
            if (ImageBytes(shown) > limit)
                continue;
            bool fits = true;
            picture = Turned(rowsOf ? InBands(size, limit, int(k), rowsOf) : ReadPngRows(bytes, int(k), limit, &fits),
                             turn);
            forSize = !fits;
        }
    }
    if (ownSize != nullptr)
        *ownSize = forSize || !picture.isNull() ? own : QSize();
    return picture;
}

} // namespace platform::pictures
