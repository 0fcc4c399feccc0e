// SPDX-License-Identifier: GPL-3.0-or-later
// Where the image view puts a picture: the fit to the view's height, the zoom and its
// limits, the pan, and the levelling by a measure line's angle. Plain arithmetic on the
// view's size, y down as Qt draws; the measure items are y-up image points.
#pragma once

#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QTransform>

class ScreenageGeometry {
public:
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 5.0;
    // Zoom change per wheel notch (a notch is 120 eighths of a degree).
    static constexpr double kWheelStep = 0.05;

    // The height a new picture is fitted to, shared by every view: the height of the last
    // view frame set (400 before any).
    static double FitHeight();
    static void SetFitHeight(double height);

    double scale() const { return m_scale; }
    // Clamped to kMinScale ... kMaxScale.
    void setScale(double scale);
    QPointF positionOffset() const { return m_offset; }
    void setPositionOffset(QPointF offset) { m_offset = offset; }

    // A new picture of the size: the pan is reset, and a picture larger than the fit height
    // is fitted to it (three decimals, in single precision); a smaller one keeps the zoom.
    // The levelling angle is reset. Zero for none (a failed download): the pan is reset, the
    // zoom stays, and the frame, the overlay's scale and the levelling keep their last values,
    // so measures still held are drawn where they were.
    void setImageSize(QSizeF size);
    QSizeF imageSize() const { return m_image; }

    // The picture's frame in a view of the size: centred on the pan offset, its width a
    // multiple of 4 (the scale follows the snapped width). Without a picture nothing
    // changes: empty before the first, else the last frame. Recomputes the scale, so call
    // it after every change, as the view does.
    QRect updateFrame(QSizeF view);
    QRect frame() const { return m_frame; }

    // The levelling: the angle of the first measure line (radians, 0 for none).
    void setLevelAngle(double angle) { m_angle = angle; }
    double levelAngle() const { return m_angle; }
    // The shift along the turned up axis: half the frame's width times sin |a|, with a's sign.
    double levelShift() const;
    // Turns picture and overlay about the frame's bottom-left corner, clockwise for a > 0,
    // then shifts them by levelShift() along the turned up axis. Identity for a = 0.
    QTransform levelTransform() const;

    // An overlay item's point (y-up image points) in view coordinates before levelling:
    // (x s, h - y s) from the frame's top-left corner, h the frame's height, s the scale the
    // frame was made at (the zoom may move on without a picture to frame).
    QPointF overlayPoint(QPointF imagePoint) const;
    // A view position (after levelling) back to y-up image points.
    QPointF imagePointAt(QPointF viewPosition) const;

    // The wheel: forward (positive eighths of a degree) zooms in. Pan: the picture follows
    // the pointer's move. Both need updateFrame afterwards.
    void wheel(double angleDeltaY);
    void drag(QPointF delta) { m_offset += delta; }

private:
    double m_scale = 1.0;
    double m_frameScale = 1.0;
    QPointF m_offset;
    QSizeF m_image;
    QRect m_frame;
    double m_angle = 0.0;
};
