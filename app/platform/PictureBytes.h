// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a picture's bytes reach the end their format marks. Qt's HTTP client can take
// a chunked body cut by the server for a whole one, and Qt's decoders show a cut
// picture with its missing part grey: every picture from outside is checked here
// before it is shown, cached or kept.
#pragma once

#include <QByteArray>

namespace platform {

// JPEG: the segments, then the entropy-coded data, reach the end-of-image marker; PNG:
// the chunks reach a whole IEND; GIF: the blocks reach the trailer; BMP: the pixel data
// its header describes (else its file size) is all there. What follows a picture's end
// (a camera's padding, a video or second picture appended) is not part of it and passes.
// No bytes at all, and bytes that stop inside one of these formats' signatures, are not
// whole. Bytes of any other format are not checked and pass: they decode, or fail to.
[[nodiscard]] bool PictureBytesWhole(const QByteArray& bytes);

} // namespace platform
