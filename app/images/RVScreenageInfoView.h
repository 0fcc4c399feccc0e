// SPDX-License-Identifier: GPL-3.0-or-later
// The image view of the image-data tab: the chosen picture at the user's zoom and pan,
// levelled by the first measure line, with the measure overlay (points, lines, texts)
// and the tracing curves over it. The picture is scaled once per size and kept; zoom and
// pan only move the frame.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QVariant>
#include <QWidget>

#include <vector>

#include "app/images/ScreenageGeometry.h"
#include "core/measure/RVImageMeasureItems.h"

// The drawing request every view of the image-data tab answers; none draws anything
// for it, the tab only hands it to its image view.
class RVGraphicsDrawDelegate {
public:
    virtual ~RVGraphicsDrawDelegate() = default;
    virtual void drawWithInfo(const QVariant& info) = 0;
};

// The overlay: measure items in y-up image points, drawn at the view's scale.
class RVScreenageInfoDrawView : public RVGraphicsDrawDelegate {
public:
    void drawWithInfo(const QVariant&) override {}
    void drawMeasureInfoWithLines(std::vector<RVImageMeasureLine> lines, std::vector<RVImageMeasurePoint> points,
                                  std::vector<RVImageMeasureText> texts);
    const std::vector<RVImageMeasureLine>& lines() const { return m_lines; }
    const std::vector<RVImageMeasurePoint>& points() const { return m_points; }
    const std::vector<RVImageMeasureText>& texts() const { return m_texts; }
    bool empty() const { return m_lines.empty() && m_points.empty() && m_texts.empty(); }
    // Points first, then lines, texts on top.
    void paint(QPainter& painter, const ScreenageGeometry& geometry) const;

private:
    std::vector<RVImageMeasureLine> m_lines;
    std::vector<RVImageMeasurePoint> m_points;
    std::vector<RVImageMeasureText> m_texts;
};

// The tracing curves: chains of cubic segments (1 + 3k points each) and their control points.
class RVScreenageInfoCurveMaskView : public RVGraphicsDrawDelegate {
public:
    void drawWithInfo(const QVariant&) override {}
    void drawMeasureInfoWithCurvePoints(std::vector<std::vector<RVPointF>> curves) { m_curves = std::move(curves); }
    void drawMeasureInfoWithCurveCtrlPoints(std::vector<RVPointF> points) { m_ctrlPoints = std::move(points); }
    const std::vector<std::vector<RVPointF>>& curvePoints() const { return m_curves; }
    const std::vector<RVPointF>& ctrlPoints() const { return m_ctrlPoints; }
    void paint(QPainter& painter, const ScreenageGeometry& geometry) const;

private:
    std::vector<std::vector<RVPointF>> m_curves;
    std::vector<RVPointF> m_ctrlPoints;
};

class RVScreenageInfoView : public QWidget, public RVGraphicsDrawDelegate {
    Q_OBJECT
public:
    explicit RVScreenageInfoView(QWidget* parent = nullptr);
    void drawWithInfo(const QVariant&) override {}

    // A null picture (a failed download) shows the background; the frame stays where it was
    // and the overlay keeps its items, drawn there. A new picture, or none, drops the message.
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    // Said in the middle of the view while it shows no picture (why there is none).
    void setMessage(const QString& message);
    const QString& message() const { return m_message; }
    double scale() const { return m_geometry.scale(); }
    void setScale(double scale);
    QPointF positionOffset() const { return m_geometry.positionOffset(); }
    void setPositionOffset(QPointF offset);
    void updateImageViewFrame();
    const ScreenageGeometry& geometry() const { return m_geometry; }

    // Levels the picture by the first line's angle and draws the items over it.
    void drawMeasureInfoWithLines(std::vector<RVImageMeasureLine> lines, std::vector<RVImageMeasurePoint> points,
                                  std::vector<RVImageMeasureText> texts);
    void drawMeasureInfoWithCurvePoints(std::vector<std::vector<RVPointF>> curves);
    void drawMeasureInfoWithCurveCtrlPoints(std::vector<RVPointF> points);
    const RVScreenageInfoDrawView& drawView() const { return m_drawView; }
    const RVScreenageInfoCurveMaskView& curveMaskView() const { return m_curveMask; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    ScreenageGeometry m_geometry;
    QImage m_image;
    QString m_message;
    QPixmap m_scaled; // the picture at the frame's size, made again only when that changes
    QImage m_background;
    QPointF m_lastDrag;
    RVScreenageInfoDrawView m_drawView;
    RVScreenageInfoCurveMaskView m_curveMask;
};
