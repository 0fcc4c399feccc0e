// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/ScreenageGeometry.h"

#include <algorithm>
#include <cmath>

namespace {
// One value shared by every instance; changing it refits nothing already set, since only the next
// setImageSize reads it.
double g_fitHeight = 400.0;
}

double ScreenageGeometry::FitHeight()
{
    return g_fitHeight;
}

void ScreenageGeometry::SetFitHeight(double height)
{
    g_fitHeight = height;
}

void ScreenageGeometry::setScale(double scale)
{
    m_scale = std::clamp(scale, kMinScale, kMaxScale);
}

void ScreenageGeometry::setImageSize(QSizeF size)
{
    m_image = size;
    m_offset = QPointF();
    // Written as negated comparisons so that a NaN side also counts as no picture.
    if (!(size.width() > 0.0) || !(size.height() > 0.0))
        return;
    m_angle = 0.0;
    // The longer side is fitted, so a wide picture is also limited by the view's height: 1000 x
    // 600 at 800 becomes 800 x 480.
    const double m = std::max(size.width(), size.height());
    if (m > g_fitHeight) {
        // Three decimals at most, as the fit has always been shown: 800 / 3000 gives 0.266.
        const float thousandths = static_cast<float>(static_cast<long long>(g_fitHeight / m * 1000.0));
        // setScale still clamps, so an 8000-pixel side fitted to 400 gets 0.1, not 0.05, and is
        // drawn 800 long.
        setScale(static_cast<double>(thousandths / 1000.0f));
    } else {
        setScale(m_scale);
    }
}

QRect ScreenageGeometry::updateFrame(QSizeF view)
{
    const double iw = m_image.width(), ih = m_image.height();
    if (!(iw > 0.0) || !(ih > 0.0))
        return m_frame;
    // The centre, y down: half the view plus the pan.
    const double cx = m_offset.x() + view.width() / 2.0;
    const double cy = view.height() / 2.0 + m_offset.y();
    // Whole pixels in multiples of 4 keep the scaled picture's rows aligned.
    const long long w = static_cast<long long>(iw * m_scale) / 4 * 4;
    // The height must follow the snapped width: 500 x 300 at 1.7 gives 850, snapped to 848, so the
    // scale becomes 1.696 and the height 508.
    setScale(static_cast<double>(w) / iw);
    m_frameScale = m_scale;
    const double h = ih * m_scale;
    m_frame = QRect(static_cast<int>(std::floor(cx - w / 2.0)), static_cast<int>(std::floor(cy - h / 2.0)),
                    static_cast<int>(w), static_cast<int>(h));
    return m_frame;
}

double ScreenageGeometry::levelShift() const
{
    const double t = std::sin(std::fabs(m_angle)) * m_frame.width() * 0.5;
    return m_angle < 0.0 ? -t : t;
}

QTransform ScreenageGeometry::levelTransform() const
{
    if (m_angle == 0.0)
        return QTransform();
    // QRect::bottom() would be one pixel short of this edge.
    const QPointF corner(m_frame.left(), m_frame.top() + m_frame.height());
    // y down: a positive Qt rotation turns clockwise on screen; the up axis is -y.
    QTransform t;
    // QTransform applies the last call first: a point is taken relative to the corner, shifted up,
    // turned, then moved back.
    t.translate(corner.x(), corner.y());
    t.rotateRadians(m_angle);
    t.translate(0.0, -levelShift());
    t.translate(-corner.x(), -corner.y());
    return t;
}

QPointF ScreenageGeometry::overlayPoint(QPointF p) const
{
    return QPointF(m_frame.left() + p.x() * m_frameScale, m_frame.top() + m_frame.height() - p.y() * m_frameScale);
}

QPointF ScreenageGeometry::imagePointAt(QPointF viewPosition) const
{
    if (m_frameScale <= 0.0)
        return QPointF();
    // Always invertible, being only a rotation and translations.
    const QPointF q = levelTransform().inverted().map(viewPosition);
    return QPointF((q.x() - m_frame.left()) / m_frameScale,
                   (m_frame.top() + m_frame.height() - q.y()) / m_frameScale);
}

void ScreenageGeometry::wheel(double angleDeltaY)
{
    setScale(m_scale + kWheelStep * angleDeltaY / 120.0);
}
