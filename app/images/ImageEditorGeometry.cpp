// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/ImageEditorGeometry.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace editorgeometry {

// Works out the editor's rectangles and pictures from its arguments alone, keeping no state.
// ImageDrawRect places the picture in the canvas, DraggedRect turns a drag into a rectangle in the
// same canvas units, and Crop uses both to find the picture's own pixels. Rotate draws into an
// image of the size RotatedSize gives, so the two must agree on the angle.
QRectF ImageDrawRect(QSizeF picture, QSizeF canvas)
{
    const int iw = int(picture.width());
    const int ih = int(picture.height());
    const int vw = int(canvas.width());
    const int vh = int(canvas.height());
    int w = iw;
    int h = ih;
    // Width is fitted first, then height if still too tall: 1000x2000 in 800x600 becomes 800x1600,
    // then 300x600.
    if (iw > vw) {
        const float fh = float(ih) * (float(vw) / float(iw));
        h = int(fh);
        if (h > vh) {
            w = int((float(vh) / float(h)) * float(vw));
            h = vh;
        } else {
            w = vw;
        }
    } else if (ih > vh) {
        w = int(float(iw) * (float(vh) / float(ih)));
        h = vh;
    }
    const int ox = (vw - w) / 2;
    const int oy = (vh - h) / 2;
    // The size comes from the margins, not from w and h, so both sides keep equal margins: 500 in
    // a canvas 801 wide gives an offset of 150 and a width of 501.
    return {double(ox), double(oy), canvas.width() - 2.0 * ox, canvas.height() - 2.0 * oy};
}

QRectF DraggedRect(QPointF down, QPointF point, QSizeF frame)
{
    // Only the moving point is clamped. The drag may run in any direction: from (50, 50) to (-10,
    // 20) gives x 0, y 20, width 50, height 30.
    const double x = std::clamp(point.x(), 0.0, frame.width());
    const double y = std::clamp(point.y(), 0.0, frame.height());
    const double left = std::min(down.x(), x);
    const double top = std::min(down.y(), y);
    return {left, top, std::abs(down.x() - x), std::abs(down.y() - y)};
}

QSize RotatedSize(QSize size, double degrees)
{
    const double turns = degrees / 90.0;
    // An odd number of quarter turns swaps the sides, negative ones too, since -1 % 2 is -1 and
    // not 0.
    if (turns == std::round(turns))
        return std::llround(turns) % 2 == 0 ? size : size.transposed();
    const QRectF box = QTransform().rotate(degrees).mapRect(QRectF(QPointF(0, 0), QSizeF(size)));
    return {int(std::lround(box.width())), int(std::lround(box.height()))};
}

QImage Rotate(const QImage& picture, double degrees)
{
    if (picture.isNull())
        return {};
    // Quarter turns move pixels exactly: no resampling, and no corners to leave transparent.
    if (degrees / 90.0 == std::round(degrees / 90.0))
        return picture.transformed(QTransform().rotate(degrees));
    const QSize size = RotatedSize(picture.size(), degrees);
    QImage turned(size, QImage::Format_ARGB32_Premultiplied);
    turned.fill(Qt::transparent);
    QPainter p(&turned);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The transforms apply to the picture in reverse order: its centre moves to the origin, it
    // turns there, then it moves to the centre of the larger image.
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(degrees);
    p.translate(-picture.width() / 2.0, -picture.height() / 2.0);
    p.drawImage(QPointF(0, 0), picture);
    return turned;
}

QImage Mirror(const QImage& picture, bool topToBottom)
{
    if (picture.isNull())
        return {};
    return picture.mirrored(!topToBottom, topToBottom);
}

std::optional<QImage> Crop(const QImage& picture, const QRectF& cropRect, const QRectF& imageRect)
{
    if (picture.isNull() || cropRect.width() <= 0 || cropRect.height() <= 0 || imageRect.width() <= 0 ||
        !cropRect.intersects(imageRect))
        return std::nullopt;
    const QRectF in = cropRect.intersected(imageRect);
    // Picture pixels per canvas unit, taken from the widths: 1600 pixels drawn 800 wide give 2, so
    // a crop starting 100 units in starts at pixel 200.
    const double s = picture.width() / imageRect.width();
    const QRectF source((in.x() - imageRect.x()) * s, (in.y() - imageRect.y()) * s, in.width() * s, in.height() * s);
    // Rounding may reach a pixel past the edge, so the result is cut to the picture; the minimum
    // of 1 keeps a very thin crop from vanishing.
    const QRect pixels = QRect(QPoint(int(std::floor(source.left())), int(std::floor(source.top()))),
                               QSize(std::max(1, int(std::lround(source.width()))),
                                     std::max(1, int(std::lround(source.height())))))
                             .intersected(picture.rect());
    if (pixels.isEmpty())
        return std::nullopt;
    return picture.copy(pixels);
}

Layout WindowLayout(QSize content, int windowWidth)
{
    Layout l;
    l.strip = QRect(0, 0, windowWidth, 5);
    // For 800x700 the canvas is 595 high, the tool bar starts at 600 and the buttons at 653, with
    // OK at x 304 and Cancel at 432.
    l.canvas = QRect(0, 5, content.width(), content.height() - 48 - 32 - 15 - 10);
    l.toolbar = QRect(0, l.canvas.height() + 5, windowWidth, 38);
    const int y = content.height() - 5 - 32 - 10;
    l.ok = QRect((content.width() - 192) / 2, y, 96, 32);
    l.cancel = l.ok.translated(128, 0);
    return l;
}

} // namespace editorgeometry
