// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing kit of the treatment-step chart: filled rectangles in five colours,
// thin rules, captions, numbers, five icons and the legend. Coordinates are the
// chart's (origin bottom left, y up) in a view of the given height: shapes are
// flipped onto the painter, text is set upright in its rectangle. Only inside a
// view's paint pass, GUI thread.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

class ShapeDrawer {
public:
    static inline const QColor kBlue{23, 161, 229};
    static inline const QColor kGrey{221, 221, 221};
    static inline const QColor kLightYellow{253, 247, 206, 178}; // alpha 0.7
    static inline const QColor kStrongYellow{241, 202, 44};
    static inline const QColor kDarkGrey{153, 153, 153};
    static inline const QColor kRule{183, 174, 174};
    static inline const QColor kRed{204, 31, 18};

    static ShapeDrawer& sharedInstance();
    // The painter of the current paint pass and the height of its view; every draw
    // below does nothing without one.
    void initContext(QPainter* painter, double viewHeight);

    void drawRectangle(const QRectF& rect, const QColor& colour);
    void drawBlueRectangle(const QRectF& rect) { drawRectangle(rect, kBlue); }
    void drawGrayRectanle(const QRectF& rect) { drawRectangle(rect, kGrey); }
    void drawYellowRectanle(const QRectF& rect) { drawRectangle(rect, kLightYellow); }
    void drawYellowHighRectanle(const QRectF& rect) { drawRectangle(rect, kStrongYellow); }
    void drawBlackRectanle(const QRectF& rect) { drawRectangle(rect, kDarkGrey); }
    void drawLine(const QPointF& from, const QPointF& to);
    // Bold 13 (captions), plain 11 (numbers), from the rectangle's top left.
    void drawText(const QString& text, const QRectF& rect);
    void drawNum(int number, const QRectF& rect);
    void drawHighNum(int number, const QRectF& rect) { drawNum(number, rect); }
    // Icons 1 missing tooth, 2 moving, 3 attachment paste, 4 removal, 5 over-correction;
    // any other type draws nothing.
    void drawIcon(int type, const QPointF& at);
    void drawSection(const QPointF& at);

private:
    ShapeDrawer() = default;
    void stroke(const QColor& colour, double width, std::initializer_list<QPointF> points);
    QRectF upright(const QRectF& rect) const;
    void drawString(const QString& text, const QRectF& rect, int pixelSize, bool bold);

    QPainter* m_painter = nullptr;
    double m_height = 0;
};
