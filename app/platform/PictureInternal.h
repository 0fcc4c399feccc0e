// SPDX-License-Identifier: GPL-3.0-or-later
// The picture layer's own parts, for its files alone: each format's rules (its
// whole-check, its view for Qt, its bands), the bands, and the decode behind the public
// entries of PictureBytes.h.
#pragma once

#include "app/platform/PictureBytes.h"
#include "app/platform/PictureFields.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::pictures {

// A GIF's first frame as its check walked it, a code at a time as Qt's reader goes
// through it, up to its cut (GifWhole): what its view hands Qt and its decode bounds.
struct GifFrame {
    std::size_t descriptor = 0; // past its 0x2C
    std::size_t control = 0;    // where the last graphic control extension before it starts; 0 when none
    // The picture Qt's reader makes of it: the logical screen, each way the screen gives
    // (one it gives as 0 is the frame's extent that way), whatever size Qt reports. Qt
    // reports the frame's extent for a screen more than ten times it, and decodes the
    // screen all the same (5000 x 5000 around a 1 x 1 frame: reported 1 x 1, 100 MB held).
    // Invalid when the bytes hold no frame.
    QSize screen;
    std::size_t block = 0;      // the length byte of the sub-block its cut is in
    std::size_t cut = 0;        // past the last byte of the code it is cut after; 0 when its data ends first
    std::uint64_t pixels = 0;   // the pixels Qt goes through, up to the cut
};

// What the check found out on the way that decoding needs.
struct WholeFacts {
    enum class Format { Other, Jpeg, Png, Gif, Bmp } format = Format::Other;
    std::uint64_t coefficientBytes = 0; // libjpeg's for a decode of this JPEG
    GifFrame gif;                       // a GIF's first frame
};

// The most a picture's colour profile may hold to be handed to Qt with it (a PNG's
// inflated, a JPEG's parts together). Qt makes a colour space only of a profile of a
// matrix and curves, a few KiB (64 KiB holds three curves of 4096 points and more); a
// larger one is tables Qt does not use.
constexpr std::uint64_t kProfileBytes = std::uint64_t(64) << 10;

// A view of a picture's bytes, for Qt to read: the runs of bytes it keeps, each given to
// keep in the order Qt is to read them. A view gives the same runs each time it is laid.
using Keep = std::function<void(const char* data, std::size_t n)>;
using Lay = std::function<void(const Keep& keep)>;

// Rows y to y + n of a picture, decoded by Qt within its limit; null when they are not.
using Band = std::function<QImage(int y, int n)>;

// The whole-checks (PicturePng.cpp, PictureGif.cpp, PictureBmp.cpp; a JPEG's is JpegWalk.h's),
// and the public check over them (PictureBytes.cpp).
bool PngWhole(const Bytes& b);
// A GIF is whole when its first frame's data reaches its cut (the code that gives the
// last pixel its screen shows, the end code, or the clear codes past its bound) and the
// blocks after it reach the trailer within their bound, or, past it, end as a GIF does;
// frame receives the first frame walked.
bool GifWhole(const Bytes& b, GifFrame* frame);
// The picture Qt's reader makes of a GIF (GifFrame's screen), from its header and its
// first frame's descriptor: the blocks before the frame are walked, the frame is not.
// Invalid when the bytes hold no GIF's whole descriptor.
QSize GifScreen(const Bytes& b);
bool BmpWhole(const Bytes& b);
bool Whole(const QByteArray& bytes, WholeFacts* facts);

// The views for Qt (PicturePng.cpp, PictureJpeg.cpp, PictureGif.cpp).
// The PNG from start to end in bytes as Qt is to read it, laid through keep: the chunks
// libpng reads as the bytes hold them, but for those the picture is not made of. Left out
// unread: libpng inflates every zTXt and iTXt chunk (up to 8 MB each, from a few KB) and
// keeps them, the tEXt, the sPLT and the eXIf as the picture's data, none of which Qt
// makes the picture of nor the program uses. Of the chunks it is made of (transparency,
// gamma, chromaticities, sRGB, significant bits, background, resolution, offset) those
// libpng passes over with a warning each are left out too: after the picture's data, or
// past the first two of their kind on their side of the palette (a second gives libpng
// what it needs to judge them: it gives up the colour space over a second gamma, say).
// The first colour profile is kept when within kProfileBytes, inflated to measure it once
// however often the view is laid, and profile receives what it takes inflated; those after
// it are left out (libpng inflates each, and one that passes its checks replaces the
// first: one profile is all a PNG holds). The view refuses what libpng refuses in the
// bytes: what comes before the header is kept as it is (libpng refuses a chunk it knows
// there, and skips one it does not); libpng reads no data once another chunk follows the
// data, refusing the picture there when its rows are not complete, so a chunk left out
// there gives way to an empty one of a kind libpng skips, and the data chunks after it are
// left out; a second header or palette, or a critical chunk libpng does not know, ends
// the view, as libpng refuses the picture there. The view is thus a few pieces, however
// the bytes interleave their chunks. A chunk cut by end is kept when it is critical
// (libpng then fails, or decodes what it holds, as it did).
struct PngProfile {
    bool measured = false;              // inflated once, however often the view is laid
    std::optional<std::uint64_t> bytes; // what it takes inflated, when within the bound
    bool kept = false;                  // by the view
};
void PngView(const Bytes& b, std::size_t start, std::size_t end, PngProfile* profile, const Keep& keep);
// The JPEG as Qt is to read it, laid through keep: its markers and scans as the bytes hold
// them, but for the segments Qt has libjpeg keep beside the picture, which the program
// does not use, wherever they lie: the comments (COM), which Qt keeps as the picture's
// texts (500 of 64 KB took 167 MB), the APP1 and the APP2 segments. Kept of those, as
// Qt reads them with the header before the first scan: the first APP1 when it is Exif
// (Qt reads the orientation from the first APP1 alone, and none when it is not Exif), and
// the colour profile's parts when together within kProfileBytes (Qt makes the picture's
// colour space of them). What follows the end marker is left out. kept receives the
// bytes of the segments kept beside the picture.
void JpegView(const Bytes& b, std::uint64_t* kept, const Keep& keep);
// A GIF as Qt is to read it, laid through keep: its screen and colour table, the first
// sub-block of the last graphic control extension before its first frame (Qt reads the
// frame's transparency from it; the other extensions there draw nothing, and Qt went
// through them a byte at a time: 1.5 s for 100 MB of graphic controls), then that frame's
// data up to its cut (GifWhole's frame): the code that gives the last pixel the screen
// shows (Qt went on through the codes after it, a pixel at a time: 85 s for a 1 x 1 GIF of
// 8 MB), its end code, or the clear code past three codes a pixel given and 4,096 besides (Qt went
// through each: 8.8 s for 200 MB of them before one pixel), then the data's end and the
// trailer. Qt's reader lists the size of every frame before it reads the first, the only
// one shown (3 million frames of a few bytes each took a list of 24 MB). The bytes as
// they are when they hold no frame.
void GifView(const Bytes& b, const GifFrame& frame, const Keep& keep);

// The bands (PictureBands.cpp) and each format's (PictureJpeg.cpp, PictureBmp.cpp).
// A picture of the size as Qt lays it out at the depth, every row padded to 4 bytes.
// At 32 bits, what Qt's readers count against their limit for any picture no deeper (a
// grey, palette or 1-bit one too).
qint64 ImageBytes(QSize size, int depth = 32);
// A picture larger than Qt decodes at once, put together from bands of its rows, each
// decoded within Qt's limit: at its own size (shrink 1), or at 1/shrink each way (a
// partial last block counting as one), each band shrunk on its own. Null when a band
// does not decode, or bands differ in their format.
QImage InBands(QSize size, qint64 limit, int shrink, const Band& band);
// A JPEG's rows, by a clip of Qt's reader (libjpeg decodes only as far as the clip) of a
// device of its own from open.
Band JpegBand(const std::function<std::unique_ptr<QIODevice>()>& open, int width);
// Where a BMP whose rows are stored as they are (not run-length coded) keeps them.
struct BmpRows {
    qint64 pixels = 0; // the offset of the first row stored
    qint64 stride = 0;
    int height = 0;
    bool topDown = false;
    bool core = false; // the OS/2 header: 16-bit sizes
};

std::optional<BmpRows> BmpRowsOf(const QByteArray& bytes);
// A BMP's rows, each band a BMP of its own: the header (colours and masks with it), told
// of the band's rows only, then those rows.
Band BmpBand(const QByteArray& bytes, const BmpRows& rows);
// Whether the bytes are a run-length coded BMP (RLE8 or RLE4) by their header.
bool RunLengthCoded(const Bytes& b);
// A run-length coded BMP, as Qt's reader gives it (8 bits a pixel, its colour table) but
// with every pixel its runs skip (a delta, an end of line or of the picture before its
// last pixel) colour 0, as the format's readers fill them: Qt leaves them as the memory
// was. Null when the runs stop before the picture's end marker and its last row, or the
// header is not one of its kind. The caller bounds its size: it is allocated whole.
QImage RunLengthBmp(const QByteArray& bytes);

// The work counted on the calling thread (PictureBytes.cpp), for PictureWorkForTests.
PictureWorkCounts& WorkCounted();

// A picture's bytes as Qt is to read them: a view's pieces laid end to end. Nothing is
// copied. The list of pieces is counted before it is made, and its bytes (ListBytes)
// are reserved with the decode: the pieces of a view can be many (a JPEG's tables between
// comments, say).
class PiecesDevice final : public QIODevice {
public:
    PiecesDevice(const QByteArray& bytes, const Lay& lay)
        : m_bytes(bytes), m_pieces(std::make_shared<std::vector<Piece>>())
    {
        const char* end = nullptr; // of the last piece: one that follows on from it joins it
        std::size_t count = 0;
        const Keep counted = [&](const char* data, std::size_t n) {
            if (n != 0 && data != end)
                ++count;
            end = n != 0 ? data + n : end;
        };
        const Keep listed = [this, &end](const char* data, std::size_t n) {
            if (n == 0)
                return;
            if (data == end)
                m_pieces->back().length += qint64(n);
            else
                m_pieces->push_back({data, qint64(n), m_size});
            end = data + n;
            m_size += qint64(n);
        };
        for (const Keep* keep : {&counted, &listed}) {
            end = nullptr;
            if (keep == &listed)
                m_pieces->reserve(count);
            lay(*keep);
        }
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Another reader's device over the same pieces, from their start.
    std::unique_ptr<PiecesDevice> Again() const { return std::unique_ptr<PiecesDevice>(new PiecesDevice(*this)); }
    std::uint64_t ListBytes() const { return m_pieces->capacity() * sizeof(Piece); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        qint64 at = pos(), done = 0;
        auto piece = std::upper_bound(m_pieces->begin(), m_pieces->end(), at,
                                      [](qint64 value, const Piece& p) { return value < p.at; });
        if (piece == m_pieces->begin())
            return at >= m_size ? 0 : -1;
        for (--piece; piece != m_pieces->end() && done < most; ++piece) {
            const qint64 from = at - piece->at, n = std::min(most - done, piece->length - from);
            if (n > 0) {
                std::memcpy(data + done, piece->data + from, std::size_t(n));
                done += n;
                at += n;
            }
        }
        WorkCounted().bytesToQt += std::uint64_t(done);
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    PiecesDevice(const PiecesDevice& other)
        : QIODevice(), m_bytes(other.m_bytes), m_pieces(other.m_pieces), m_size(other.m_size)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    struct Piece {
        const char* data;
        qint64 length;
        qint64 at; // where it starts in what is read
    };
    const QByteArray m_bytes;
    std::shared_ptr<std::vector<Piece>> m_pieces;
    qint64 m_size = 0;
};

// The decode behind the public entries (PictureDecode.cpp).
// The reader told to read the format alone (JPEG, PNG, GIF or BMP), never another Qt
// knows by the content: an image plugin on the machine (SVG, say) would take what it is
// handed.
void ReadAs(QImageReader& reader, WholeFacts::Format format);
// The size a BMP's or a PNG's own header gives, for one whose header Qt refuses: Qt 6.4
// takes no BMP of more than 16384 x 16384 pixels or with planes other than 1, libpng no
// PNG wider or taller than 1,000,000. Such a picture is bound by that size like any
// other. Invalid when the header gives none.
QSize HeaderSize(const QByteArray& bytes, WholeFacts::Format format);
// Whether the bytes are a GIF not shown for its size alone, told by its screen
// (GifScreen) before its frame is walked: past kPictureMostPixels (pastBound then true),
// or past Qt's limit at 32 bits a pixel, where Qt refuses it at its descriptor and no
// smaller decode of a GIF is made.
bool GifTooLargeToShow(const QByteArray& bytes, bool* pastBound);
// Whole bytes decoded: at their size where Qt decodes them at once; beyond Qt's limit a
// JPEG, a PNG or a BMP smaller (for showing) or at its own size (full); otherwise not,
// ownSize then telling what is not shown. tooLarge receives whether it is past the pixel
// bound.
QImage Decode(const QByteArray& bytes, const WholeFacts& facts, bool autoTransform, bool full, QSize* ownSize,
              bool* tooLarge);

} // namespace platform::pictures
