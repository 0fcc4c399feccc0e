// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVScreenageInfoView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "app/platform/Folders.h"
#include <QDebug>

namespace {

// Paints a picture with measure marks and tracing curves over it in a widget, and lets wheel and
// left drag zoom and pan it. Setters and input handlers store data or change the shared geometry,
// then request a repaint. paintEvent reads that state back: background first, then the picture at
// the geometry's frame, then the two overlays under the same level transform. Overlay positions go
// through Scaled, so marks follow the picture, while dot, pen and text sizes stay fixed at any
// zoom.
QColor ToQColor(const RVColor& c)
{
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

QPointF Scaled(const ScreenageGeometry& g, const RVPointF& p)
{
    return g.overlayPoint(QPointF(p.x, p.y));
}

void DrawDot(QPainter& painter, QPointF centre, const QColor& stroke, const QColor& fill)
{
    painter.setPen(QPen(stroke, 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(centre, 2.0, 2.0);
}

} // namespace

// Replaces all three lists, so an empty vector clears its kind. It requests no repaint; the owning
// widget does that after the call.
void RVScreenageInfoDrawView::drawMeasureInfoWithLines(std::vector<RVImageMeasureLine> lines,
                                                       std::vector<RVImageMeasurePoint> points,
                                                       std::vector<RVImageMeasureText> texts)
{
    m_lines = std::move(lines);
    m_points = std::move(points);
    m_texts = std::move(texts);
}

void RVScreenageInfoDrawView::paint(QPainter& painter, const ScreenageGeometry& g) const
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const RVImageMeasurePoint& p : m_points)
        DrawDot(painter, Scaled(g, p.point), ToQColor(p.color), QColor(255, 255, 0));
    for (const RVImageMeasureLine& l : m_lines) {
        QPen pen(ToQColor(l.color), 1.0);
        if (l.isDash())
            pen.setDashPattern({10.0, 10.0}); // in pen widths: 10 on, 10 off
        painter.setPen(pen);
        painter.drawLine(Scaled(g, l.start), Scaled(g, l.end));
    }
    // 15 in the desktop's points, which are this application's pixels: a point size of
    // 15 would draw at 20 pixels on a 96-dpi screen.
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double boxHeight = metrics.ascent() + metrics.descent();
    for (const RVImageMeasureText& t : m_texts) {
        // The origin is the box's lower-left corner.
        const QPointF origin = Scaled(g, t.origin);
        // The painter's y grows downwards, so the top is the origin less the height: an origin at
        // y 200 with an 18 high box fills 182 to 200. The width is 40 whatever the text.
        const QRectF box(origin.x(), origin.y() - boxHeight, 40.0, boxHeight);
        painter.fillRect(box, ToQColor(t.color));
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, QString::fromStdString(t.text));
    }
}

void RVScreenageInfoCurveMaskView::paint(QPainter& painter, const ScreenageGeometry& g) const
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 255, 0), 1.0));
    for (const std::vector<RVPointF>& curve : m_curves) {
        // Under 4 points there is no whole segment; this also keeps curve[0] off an empty vector.
        if (curve.size() < 4)
            continue;
        QPainterPath path(Scaled(g, curve[0]));
        // Each segment starts where the last one ended and takes three more points. With 7 points
        // i is 1, then 4, giving two segments; an eighth point would be left undrawn.
        for (std::size_t i = 1; i + 2 < curve.size(); i += 3)
            path.cubicTo(Scaled(g, curve[i]), Scaled(g, curve[i + 1]), Scaled(g, curve[i + 2]));
        painter.drawPath(path);
    }
    for (const RVPointF& p : m_ctrlPoints)
        DrawDot(painter, Scaled(g, p), Qt::white, Qt::white);
}

RVScreenageInfoView::RVScreenageInfoView(QWidget* parent) : QWidget(parent)
{
    const QString background = platform::PathForResource(QStringLiteral("Rivela_bkg"), QStringLiteral("png"));
    if (!background.isEmpty())
        m_background.load(background);
    // Qt no longer clears the widget before painting, so paintEvent has to cover the whole rect
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RVScreenageInfoView::setImage(const QImage& image)
{
    m_image = image;
    m_message.clear();
    // paintEvent rebuilds the pixmap only when its size differs from the frame's, so a new picture
    // at the same size would otherwise show the old one.
    m_scaled = QPixmap();
    m_geometry.setImageSize(image.isNull() ? QSizeF() : QSizeF(image.size()));
    qDebug("scale: %f", m_geometry.scale());
    updateImageViewFrame();
}

void RVScreenageInfoView::setMessage(const QString& message)
{
    m_message = message;
    update();
}

void RVScreenageInfoView::setScale(double scale)
{
    m_geometry.setScale(scale);
    updateImageViewFrame();
}

void RVScreenageInfoView::setPositionOffset(QPointF offset)
{
    m_geometry.setPositionOffset(offset);
    updateImageViewFrame();
}

void RVScreenageInfoView::updateImageViewFrame()
{
    // Changes to size, scale or offset must end here, or paintEvent goes on using the old frame.
    m_geometry.updateFrame(QSizeF(size()));
    update();
}

void RVScreenageInfoView::drawMeasureInfoWithLines(std::vector<RVImageMeasureLine> lines,
                                                   std::vector<RVImageMeasurePoint> points,
                                                   std::vector<RVImageMeasureText> texts)
{
    // Read before the vector is moved away below. No lines means angle 0.
    const double angle = lines.empty() ? 0.0 : lines.front().angle;
    m_geometry.setLevelAngle(angle);
    m_drawView.drawMeasureInfoWithLines(std::move(lines), std::move(points), std::move(texts));
    qDebug("start draw angle = %f", -angle);
    update();
}

// Curves and control points are replaced separately; setting one leaves the other's earlier items
// on show.
void RVScreenageInfoView::drawMeasureInfoWithCurvePoints(std::vector<std::vector<RVPointF>> curves)
{
    m_curveMask.drawMeasureInfoWithCurvePoints(std::move(curves));
    update();
}

void RVScreenageInfoView::drawMeasureInfoWithCurveCtrlPoints(std::vector<RVPointF> points)
{
    m_curveMask.drawMeasureInfoWithCurveCtrlPoints(std::move(points));
    update();
}

void RVScreenageInfoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawImage(rect(), m_background);
    else
        painter.fillRect(rect(), QColor(38, 44, 52));
    if (m_image.isNull() && !m_message.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_message);
    }
    const QRect frame = m_geometry.frame();
    if (frame.isEmpty())
        return;
    // Set after the background and message, which stay unrotated.
    painter.setTransform(m_geometry.levelTransform());
    if (!m_image.isNull()) {
        // Ignoring the aspect ratio makes the pixmap exactly the frame's size, so the next paint
        // finds them equal and skips the costly smooth scaling.
        if (m_scaled.size() != frame.size())
            m_scaled = QPixmap::fromImage(
                m_image.scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPixmap(frame.topLeft(), m_scaled);
    }
    m_drawView.paint(painter, m_geometry);
    m_curveMask.paint(painter, m_geometry);
}

void RVScreenageInfoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Set through the class, not this view's geometry, and before the frame is worked out again.
    ScreenageGeometry::SetFitHeight(height());
    updateImageViewFrame();
}

void RVScreenageInfoView::wheelEvent(QWheelEvent* event)
{
    m_geometry.wheel(event->angleDelta().y());
    updateImageViewFrame();
    event->accept();
}

void RVScreenageInfoView::mousePressEvent(QMouseEvent* event)
{
    m_lastDrag = event->position();
}

void RVScreenageInfoView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // The step since the last event, not since the press: from x 100 to 104 to 110 it moves 4,
    // then 6. Without the update below, the second step would be 10.
    m_geometry.drag(event->position() - m_lastDrag);
    m_lastDrag = event->position();
    updateImageViewFrame();
}
