// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a picture's bytes reach the end their format marks (a JPEG's data decoded
// whole on the way). Qt's HTTP client can take a chunked body cut by the server for a
// whole one, and Qt's decoders show a cut picture with its missing part grey: every
// picture from outside, and every local one the doctor picks, is checked here
// before it is shown, cached, kept or sent.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace platform {

// The one bound on a picture's bytes, wherever it comes from: a reply (fetched into a
// file, not memory), a local file, a copy or an edit. A 7000 x 5000 BMP (105 MB) and a
// 16-bit PNG of a scanned film pass it. A picture past it is too large, not broken.
inline constexpr qint64 kPictureBytesLimit = qint64(256) << 20;
// The most pixels a picture may have to be shown or edited: 2^28 (256 MP, 16384 x
// 16384), more than a clinic's cameras (up to 100 to 240 MP, pixel shift included) and
// film scanners make. One with more is too large, refused before its rows are read.
inline constexpr qint64 kPictureMostPixels = qint64(1) << 28;
// What the doctor is told of a picture past either bound.
QString PictureTooLargeText();

// JPEG: the segments, then the entropy-coded data, reach the end-of-image marker, and
// every scan's data decodes to its last block (none stops early, as one cut and given
// an end marker again does), within memory of its own whatever the picture's size, and
// its scans cover its blocks no more often than the 100 scans of a script of cjpeg's do
// (a scan sent again and again is refused, not decoded for minutes); one whose scans
// cannot be judged within the memory a decode of it may take is not whole either;
// PNG: the chunks reach a whole IEND, and its data chunks take no more bytes than any
// encoder writes for its rows (what takes more draws nothing), nor inflate past them;
// GIF: the blocks reach the trailer (past the bound on their walk, the bytes end with a
// terminator and the trailer, nothing after them but up to 64 KiB of padding); BMP: the
// pixel data its header describes (else its file size) is all there, and starts past its
// colour table (one that starts inside it would show wrong colours). What follows a picture's end (a camera's padding, a video
// or second picture appended) is not part of it and passes. No bytes at all, and bytes
// that stop inside one of these formats' signatures, are not whole. Bytes of any other
// format are not checked and pass; none is decoded.
[[nodiscard]] bool PictureBytesWhole(const QByteArray& bytes);

// The picture the bytes hold when they are whole, for showing; a null picture when they
// are not whole or do not decode. Only a JPEG, a PNG, a GIF or a BMP is decoded, told by
// its content and read by Qt as that format alone; bytes of any other format (XPM, ICO,
// PBM, SVG ...) do not decode, whatever image plugins the machine has. One larger than Qt
// decodes at once (its allocation limit, reckoned as Qt does at 32 bits a pixel, or at
// the depth Qt decodes it to where that is more: 64 for a PNG of 16 bits a channel) comes
// decoded smaller to fit: a JPEG at a half, a quarter or an eighth of its size (by
// libjpeg), a PNG or a BMP at the first of its own size in 8 bits a channel, a half, a
// quarter ... that fits, each pixel the mean of those it stands for. One of more than
// kPictureMostPixels is too large, by the size Qt reads from its header or, where Qt
// refuses the header, the size the header gives, and a GIF by its logical screen, which
// Qt decodes whatever size it reports; a GIF beyond Qt's limit, or a JPEG whose decode
// needs more than libjpeg's coefficient memory, is not shown. A GIF too large to show
// (beyond Qt's limit or kPictureMostPixels) is told so by its screen, cut or not, before
// its frame is walked, unless ownSize or whole is asked, which walk it to tell it whole. A run-length coded BMP's
// pixels its runs skip are its colour 0. A PNG is read without the chunks its picture is
// not made of (its texts, zTXt, iTXt and tEXt, among them), a colour profile past 64 KiB
// with them, and refused where libpng refuses the bytes; a JPEG without its comments and
// the APP1 and APP2 segments Qt does not show it with (its first APP1 when Exif, for the
// orientation, and a colour profile within 64 KiB are kept); a GIF up to the last pixel
// of its first frame its screen shows (or to the clear code past three codes a pixel
// and 4,096 besides), and not shown when Qt would go through far more of
// the frame's pixels than that to reach it. Decodes side by side keep within the
// DecodeBudget, each reserving what it will hold at most, its pictures in rows as Qt lays
// them out, and what the decoder builds beside them (the kept profile and Exif). ownSize,
// when given, receives the picture's own size (turned as shown) when the bytes are whole
// and it is shown or not shown for its size alone: a null picture with a valid ownSize is
// whole, only too large, or larger than Qt decodes at once with no road to show it
// smaller. whole, when given, receives whether the bytes are whole, whatever their decode
// gave; tooLarge whether it is past kPictureMostPixels. autoTransform turns it as its
// EXIF says.
[[nodiscard]] QImage WholePicture(const QByteArray& bytes, bool autoTransform = false, QSize* ownSize = nullptr,
                                  bool* whole = nullptr, bool* tooLarge = nullptr);
// A local file's bytes, read whole when it is a regular file no larger than
// kPictureBytesLimit; empty otherwise (a pipe or a device is neither read nor waited
// on, a file that holds more than the size it reports is not read past that size).
// tooLarge, when given, receives whether it was not read for its size alone.
[[nodiscard]] QByteArray PictureFileBytes(const QString& path, bool* tooLarge = nullptr);
// WholePicture of a local file's bytes; a null picture when it cannot be read. ownSize
// as WholePicture's; tooLarge, when given, receives whether the picture is past a bound
// (its file past kPictureBytesLimit, or it past kPictureMostPixels).
[[nodiscard]] QImage ReadWholePicture(const QString& path, bool autoTransform = false, QSize* ownSize = nullptr,
                                      bool* tooLarge = nullptr);
// The picture at its own size, for one that is encoded again (edited, copied): one
// larger than Qt decodes at once, up to kPictureMostPixels, is decoded in bands of
// rows (a JPEG, a BMP), row by row (a PNG, 8 bits a channel) or from its runs (a
// run-length coded BMP); otherwise as WholePicture. tooLarge as WholePicture's.
[[nodiscard]] QImage FullPicture(const QByteArray& bytes, bool autoTransform = false, bool* tooLarge = nullptr);
// tooLarge as ReadWholePicture's.
[[nodiscard]] QImage ReadFullPicture(const QString& path, bool autoTransform = false, bool* tooLarge = nullptr);

// The work the picture code has done on the calling thread since it started, for tests
// to bound a decode's cost by what it did rather than by the clock: the bytes Qt's
// readers read of the pictures handed to them, and the sub-blocks the walks of GIFs went
// through.
struct PictureWorkCounts {
    std::uint64_t bytesToQt = 0;
    std::uint64_t gifSubBlocks = 0;
};
[[nodiscard]] PictureWorkCounts PictureWorkForTests();

} // namespace platform
