// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a picture's bytes reach the end their format marks (a JPEG's data decoded
// whole on the way). Qt's HTTP client can take a chunked body cut by the server for a
// whole one, and Qt's decoders show a cut picture with its missing part grey: every
// picture from outside, and every local one the doctor picks, is checked here
// before it is shown, cached, kept or sent.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

// JPEG: the segments, then the entropy-coded data, reach the end-of-image marker, and
// that data decodes whole (no scan stops early, as one cut and given an end marker
// again does; a picture larger than Qt decodes is none); PNG:
// the chunks reach a whole IEND; GIF: the blocks reach the trailer; BMP: the pixel data
// its header describes (else its file size) is all there. What follows a picture's end
// (a camera's padding, a video or second picture appended) is not part of it and passes.
// No bytes at all, and bytes that stop inside one of these formats' signatures, are not
// whole. Bytes of any other format are not checked and pass: they decode, or fail to.
[[nodiscard]] bool PictureBytesWhole(const QByteArray& bytes);

// The picture the bytes hold when they are whole, decoded by content; a null picture
// when they are not whole or do not decode. autoTransform turns it as its EXIF says.
[[nodiscard]] QImage WholePicture(const QByteArray& bytes, bool autoTransform = false);
// The same for a local file, read whole; a null picture when it cannot be read.
[[nodiscard]] QImage ReadWholePicture(const QString& path, bool autoTransform = false);

} // namespace platform
