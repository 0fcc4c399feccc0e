// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG decoded row by row with libpng, for the pictures larger than Qt decodes at once
// (Qt's reader refuses them, and decodes an interlaced one smaller only when the whole
// fits): at its own size for a picture that is encoded again, or smaller for showing,
// holding only the picture made and what it needs on the way.
#pragma once

#include <QByteArray>
#include <QImage>

namespace platform {

// The PNG at 1/shrink of its size each way (a partial last row or column of blocks
// counting as one), each pixel the mean of the pixels it stands for; shrink 1 is its own
// size. 8 bits a channel: ARGB32 for a picture with transparency (premultiplied when
// shrunk), RGB32 otherwise. A null picture when what it would hold (the picture, and for
// an interlaced one shrunk the sums of every pixel) is more than limit bytes (fits, when
// given, then false), or libpng refuses the data.
[[nodiscard]] QImage ReadPngRows(const QByteArray& bytes, int shrink, qint64 limit, bool* fits = nullptr);

} // namespace platform
