// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ShapeDrawer.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

// Paints the chart's shapes and text through one shared object that holds the current painter and
// view height. initContext must run at the start of each paint pass, since the painter is only
// borrowed and the height drives every flip from y up to y down. The public draw calls end in
// drawRectangle, stroke or drawString, which do the flipping and return early without a painter.
ShapeDrawer& ShapeDrawer::sharedInstance()
{
    static ShapeDrawer drawer;
    return drawer;
}

void ShapeDrawer::initContext(QPainter* painter, double viewHeight)
{
    m_painter = painter;
    m_height = viewHeight;
}

QRectF ShapeDrawer::upright(const QRectF& rect) const
{
    const QRectF r = rect.normalized();
    // The top edge on the painter is the height less the rectangle's upper edge: in a view 200
    // high, y 20 and height 30 give 200 - 20 - 30 = 150.
    return {r.x(), m_height - r.y() - r.height(), r.width(), r.height()};
}

void ShapeDrawer::drawRectangle(const QRectF& rect, const QColor& colour)
{
    if (m_painter)
        m_painter->fillRect(upright(rect), colour);
}

void ShapeDrawer::stroke(const QColor& colour, double width, std::initializer_list<QPointF> points)
{
    if (!m_painter)
        return;
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    m_painter->setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    const QPointF* p = points.begin();
    // Points are taken in pairs, each pair a separate line; an odd last point is ignored.
    for (; p + 1 < points.end(); p += 2)
        m_painter->drawLine(QPointF(p[0].x(), m_height - p[0].y()), QPointF(p[1].x(), m_height - p[1].y()));
    m_painter->restore();
}

void ShapeDrawer::drawLine(const QPointF& from, const QPointF& to) { stroke(kRule, 0.5, {from, to}); }

void ShapeDrawer::drawString(const QString& text, const QRectF& rect, int pixelSize, bool bold)
{
    if (!m_painter)
        return;
    QFont font = m_painter->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    m_painter->save();
    m_painter->setFont(font);
    m_painter->setPen(Qt::black);
    // Text larger than its rectangle runs on past the edge instead of being cut off.
    m_painter->drawText(upright(rect), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    m_painter->restore();
}

void ShapeDrawer::drawText(const QString& text, const QRectF& rect) { drawString(text, rect, 13, true); }

void ShapeDrawer::drawNum(int number, const QRectF& rect) { drawString(QString::number(number), rect, 11, false); }

void ShapeDrawer::drawIcon(int type, const QPointF& at)
{
    const double x = at.x(), y = at.y();
    switch (type) {
    case 1:
        stroke(kRed, 3, {{x, y}, {x + 10, y + 10}, {x, y + 10}, {x + 10, y}});
        break;
    case 2:
        stroke(kBlue, 3, {{x, y + 3.5}, {x + 14, y + 3.5}});
        break;
    case 3:
        stroke(kRed, 3, {{x, y + 5.5}, {x + 14, y + 5.5}, {x + 7.5, y - 2}, {x + 7.5, y + 12}});
        break;
    case 4:
        stroke(kRed, 3, {{x, y + 3.5}, {x + 14, y + 3.5}});
        break;
    case 5:
        stroke(kDarkGrey, 5, {{x, y + 2.5}, {x + 14, y + 2.5}});
        break;
    default:
        break;
    }
}

void ShapeDrawer::drawSection(const QPointF& at)
{
    const double y = at.y();
    auto caption = [this, y](const QString& text, double x) { drawText(text, {x, y - 1, 15.0 * text.size(), 15}); };
    double c = at.x();
    drawIcon(1, {c, y});
    caption(QStringLiteral("缺牙"), c + 13);
    // Each step reserves 15 per character plus room for the icon: starting at x = 0, the second
    // icon stands at 55 and the third at 55 + 26 + 30 = 111.
    c += 25 + 15 * 2;
    const struct {
        int icon;
        QString text;
    } rest[] = {{2, QStringLiteral("移动")},
                {3, QStringLiteral("附件粘贴")},
                {4, QStringLiteral("附件磨除")},
                {5, QStringLiteral("附加过矫正")}};
    for (const auto& item : rest) {
        drawIcon(item.icon, {c, y + 2});
        caption(item.text, c + 17);
        c += 26 + 15.0 * item.text.size();
    }
}
