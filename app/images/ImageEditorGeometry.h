// SPDX-License-Identifier: GPL-3.0-or-later
// What the picture editor computes: where the picture is drawn in the canvas, the
// crop rectangle of a drag, the turned, mirrored and cropped pictures and the window's
// layout. Plain values; no window.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace editorgeometry {

// The picture fitted into the canvas without enlarging it, centred; ratios in single
// precision, sizes truncated to whole numbers.
QRectF ImageDrawRect(QSizeF picture, QSizeF canvas);
// The crop rectangle from the press to the point, the point clamped into the frame.
QRectF DraggedRect(QPointF down, QPointF point, QSizeF frame);

// The size of the picture turned by the degrees: the bounding box rounded to whole
// pixels (90 and -90 swap the sides exactly).
QSize RotatedSize(QSize size, double degrees);
// Turned clockwise as displayed by the degrees, about its centre, into RotatedSize;
// uncovered corners are transparent. A null picture stays null.
QImage Rotate(const QImage& picture, double degrees);
QImage Mirror(const QImage& picture, bool topToBottom);
// The part of the picture under the crop rectangle (canvas units, the picture drawn
// in imageRect), counted from the picture's top left; none when the crop rectangle is
// empty or misses the picture.
std::optional<QImage> Crop(const QImage& picture, const QRectF& cropRect, const QRectF& imageRect);

// The editor window: a black strip, the canvas, the tool bar and the two buttons, for
// the content size and the window width.
struct Layout {
    QRect strip;
    QRect canvas;
    QRect toolbar;
    QRect ok;
    QRect cancel;
};
Layout WindowLayout(QSize content, int windowWidth);

} // namespace editorgeometry
