// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the pictures of the clinical information sheet into a folder (resources/ in
// the repository holds its output):
//   11.png .. 48.png   one tooth each, 11 strips side by side: the tooth, the "absent"
//                      mark, then the attachment symbols drawn over the tooth
//                      (standard, pressure zone, pressure spot, lingual button, towing
//                      hook, cut instruction, cut instruction flagged, lower device,
//                      towing hook flagged)
//   attachinfo, attachFreeinfo, iprinfo (342 x 32 at twice the size), otherinfo
//   (342 x 26): the block titles
//   attInfocomm        the symbols' legend, 11 : 2
//   Rivela_bkg         the backdrop of the 3-D view and the image view: the 3-D
//                      view's own gradient with a soft light behind the model
// Usage: rivela-clinical-art FOLDER   (runs on the offscreen platform; needs the Noto
// CJK fonts for the titles)
#include "tools/ArtTool.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <iterator>

namespace {

constexpr int kStrips = 11;
constexpr int kStripWidth = 48;

// Crown and root heights of a tooth kind, in picture pixels.
struct Shape {
    int crown;
    int root;
    double crownWidth; // of the strip width
};

Shape ShapeOf(int fdi)
{
    switch (fdi % 10) {
    case 1:
        return {42, 58, 0.80};
    case 2:
        return {38, 54, 0.66};
    case 3:
        return {44, 68, 0.72};
    case 4:
    case 5:
        return {36, 56, 0.74};
    default:
        return {34, 48, 0.92};
    }
}

bool Upper(int fdi) { return fdi / 10 == 1 || fdi / 10 == 2; }

// The tooth outline in a strip at x0: crown towards the bite (bottom for upper teeth).
QPainterPath ToothPath(int fdi, double x0, int height)
{
    const Shape s = ShapeOf(fdi);
    const double cw = kStripWidth * s.crownWidth, cx = x0 + kStripWidth / 2.0;
    const double neck = cw * 0.62;
    const bool molar = fdi % 10 >= 6;
    // Built for an upper tooth (root up), mirrored for a lower one.
    QPainterPath path;
    const double top = height - s.crown - s.root - 4, neckY = height - s.crown - 4, bite = height - 4;
    path.moveTo(cx - neck / 2, neckY);
    if (molar) {
        path.cubicTo(cx - neck / 2, top + 20, cx - neck / 2 - 2, top + 6, cx - neck / 4, top);
        path.cubicTo(cx - neck / 8, top + 14, cx + neck / 8, top + 14, cx + neck / 4, top);
        path.cubicTo(cx + neck / 2 + 2, top + 6, cx + neck / 2, top + 20, cx + neck / 2, neckY);
    } else {
        path.cubicTo(cx - neck / 2, top + s.root * 0.4, cx - 3, top, cx, top);
        path.cubicTo(cx + 3, top, cx + neck / 2, top + s.root * 0.4, cx + neck / 2, neckY);
    }
    path.cubicTo(cx + cw / 2 + 1, neckY + s.crown * 0.25, cx + cw / 2, bite - 6, cx + cw / 2 - 4, bite);
    if (fdi % 10 == 3)
        path.lineTo(cx, bite + 2);
    path.lineTo(cx - cw / 2 + 4, bite);
    path.cubicTo(cx - cw / 2, bite - 6, cx - cw / 2 - 1, neckY + s.crown * 0.25, cx - neck / 2, neckY);
    path.closeSubpath();
    if (!Upper(fdi)) {
        QTransform flip;
        flip.translate(0, height);
        flip.scale(1, -1);
        path = flip.map(path);
    }
    return path;
}

// The crown's centre in a strip (where attachments go).
QPointF CrownCentre(int fdi, double x0, int height)
{
    const Shape s = ShapeOf(fdi);
    const double y = height - 4 - s.crown * 0.55;
    return {x0 + kStripWidth / 2.0, Upper(fdi) ? y : height - y};
}

void DrawSymbol(QPainter& p, int strip, const QPointF& c, bool upper)
{
    const QColor blue(21, 126, 251), orange(245, 140, 30), green(40, 160, 90), purple(140, 70, 200);
    p.setRenderHint(QPainter::Antialiasing);
    const double dir = upper ? 1.0 : -1.0; // towards the bite
    switch (strip) {
    case 2: // standard
        p.setPen(QPen(blue.darker(130), 1.5));
        p.setBrush(blue);
        p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 5, 16, 10), 2, 2);
        break;
    case 3: // pressure zone
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(orange.red(), orange.green(), orange.blue(), 200));
        p.drawEllipse(QRectF(c.x() - 12, c.y() - 4, 24, 8));
        break;
    case 4: // pressure spot
        p.setPen(QPen(orange.darker(130), 1.5));
        p.setBrush(orange);
        p.drawEllipse(c, 4.5, 4.5);
        break;
    case 5: // lingual button
        p.setPen(QPen(green.darker(140), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(c, 7, 7);
        p.setBrush(green);
        p.drawEllipse(c, 3.5, 3.5);
        break;
    case 6: // towing hook, to the mesial
    case 10: { // towing hook, to the distal
        const double side = strip == 6 ? -1.0 : 1.0;
        QPainterPath hook;
        hook.moveTo(c.x() - 6 * side, c.y() - 6 * dir);
        hook.lineTo(c.x() - 6 * side, c.y() + 4 * dir);
        hook.quadTo(c.x() - 6 * side, c.y() + 10 * dir, c.x() + 2 * side, c.y() + 10 * dir);
        hook.quadTo(c.x() + 9 * side, c.y() + 10 * dir, c.x() + 9 * side, c.y() + 3 * dir);
        p.setPen(QPen(purple, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(hook);
        break;
    }
    case 7: // cut instruction, to the mesial
    case 8: { // cut instruction, to the distal
        const double side = strip == 7 ? -1.0 : 1.0;
        const double edge = c.x() + side * kStripWidth * 0.34;
        QPainterPath notch;
        notch.moveTo(edge, c.y() - 9);
        notch.lineTo(edge - side * 9, c.y());
        notch.lineTo(edge, c.y() + 9);
        notch.closeSubpath();
        p.setPen(QPen(Qt::red, 1.5));
        p.setBrush(QColor(255, 80, 80, 160));
        p.drawPath(notch);
        break;
    }
    case 9: { // lower device: a wedge on the bite side
        QPainterPath wedge;
        wedge.moveTo(c.x() - 9, c.y());
        wedge.lineTo(c.x() + 9, c.y());
        wedge.lineTo(c.x(), c.y() + 12 * dir);
        wedge.closeSubpath();
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.setBrush(QColor(120, 120, 120));
        p.drawPath(wedge);
        break;
    }
    default:
        break;
    }
}

QImage ToothPicture(int fdi)
{
    const Shape s = ShapeOf(fdi);
    const int height = s.crown + s.root + 8;
    QImage image(kStripWidth * kStrips, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const bool upper = Upper(fdi);
    for (int strip = 0; strip < kStrips; ++strip) {
        const double x0 = strip * kStripWidth;
        if (strip == 0) {
            const QPainterPath tooth = ToothPath(fdi, x0, height);
            QLinearGradient shade(x0, 0, x0 + kStripWidth, 0);
            shade.setColorAt(0, QColor(236, 230, 214));
            shade.setColorAt(0.5, QColor(252, 250, 243));
            shade.setColorAt(1, QColor(226, 219, 200));
            p.setPen(QPen(QColor(120, 110, 95), 1.4));
            p.setBrush(shade);
            p.drawPath(tooth);
            // The neck line between crown and root.
            const double neckY = upper ? height - s.crown - 4 : s.crown + 4;
            p.setPen(QPen(QColor(170, 160, 140), 1, Qt::DashLine));
            p.drawLine(QPointF(x0 + kStripWidth * 0.25, neckY), QPointF(x0 + kStripWidth * 0.75, neckY));
        } else if (strip == 1) {
            // Absent: the place greyed out and crossed.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 215));
            p.drawRect(QRectF(x0, 0, kStripWidth, height));
            p.setPen(QPen(QColor(150, 150, 150), 2));
            p.drawLine(QPointF(x0 + 10, height * 0.25), QPointF(x0 + kStripWidth - 10, height * 0.75));
            p.drawLine(QPointF(x0 + kStripWidth - 10, height * 0.25), QPointF(x0 + 10, height * 0.75));
        } else {
            DrawSymbol(p, strip, CrownCentre(fdi, x0, height), upper);
        }
    }
    return image;
}

QFont TitleFont(int pixels, bool bold = true)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QImage Title(const QString& text, int width, int height)
{
    const int k = 2; // drawn at twice the size
    QImage image(width * k, height * k, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(21, 126, 251);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(0, 4 * k, 6 * k, (height - 8) * k), 2 * k, 2 * k);
    QLinearGradient fade(0, 0, width * k, 0);
    fade.setColorAt(0, QColor(21, 126, 251, 40));
    fade.setColorAt(1, QColor(21, 126, 251, 0));
    p.setBrush(fade);
    p.drawRect(QRectF(8 * k, 4 * k, (width - 8) * k, (height - 8) * k));
    p.setPen(QColor(35, 35, 35));
    p.setFont(TitleFont(int((height - 14) * k)));
    p.drawText(QRectF(16 * k, 0, (width - 16) * k, height * k), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

QImage Legend()
{
    const int width = 660, height = 120;
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QImage tooth = ToothPicture(13);
    struct Item {
        int strip;
        const char* name;
    };
    const Item items[] = {{2, "标准附件"},   {3, "压力区"},     {4, "压力点"},     {5, "舌侧扣"},  {6, "牵引钩(近中)"},
                          {10, "牵引钩(远中)"}, {7, "切口(近中)"}, {8, "切口(远中)"}, {9, "咬合垫"}};
    const int columns = 5;
    const double cellW = double(width) / columns, cellH = height / 2.0;
    for (int i = 0; i < int(std::size(items)); ++i) {
        const double x = (i % columns) * cellW, y = (i / columns) * cellH;
        const double pictureH = cellH - 8, pictureW = pictureH * kStripWidth / tooth.height();
        const QRectF target(x + 6, y + 4, pictureW, pictureH);
        p.drawImage(target, tooth, QRectF(0, 0, kStripWidth, tooth.height()));
        p.drawImage(target, tooth, QRectF(items[i].strip * kStripWidth, 0, kStripWidth, tooth.height()));
        p.setPen(QColor(35, 35, 35));
        p.setFont(TitleFont(15, false));
        p.drawText(QRectF(x + 10 + pictureW, y, cellW - pictureW - 12, cellH), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(items[i].name));
    }
    return image;
}

// Top to bottom the colours of the view's gradient, lit softly where the model stands
// and darkened towards the corners, so that teeth and photos keep their contrast.
QImage Backdrop()
{
    constexpr int kWidth = 1280, kHeight = 800;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient fall(0, 0, 0, kHeight);
    fall.setColorAt(0.0, QColor(49, 95, 132));
    fall.setColorAt(1.0, QColor(14, 28, 39));
    painter.fillRect(image.rect(), fall);
    QRadialGradient light(QPointF(kWidth * 0.5, kHeight * 0.42), kHeight * 0.62);
    light.setColorAt(0.0, QColor(120, 170, 205, 30));
    light.setColorAt(1.0, QColor(120, 170, 205, 0));
    painter.fillRect(image.rect(), light);
    QRadialGradient corners(QPointF(kWidth * 0.5, kHeight * 0.5), kWidth * 0.72);
    corners.setColorAt(0.6, QColor(0, 0, 0, 0));
    corners.setColorAt(1.0, QColor(0, 0, 0, 50));
    painter.fillRect(image.rect(), corners);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return arttool::Run(argc, argv, "rivela-clinical-art", [](const arttool::Save& save) {
        for (int quadrant = 1; quadrant <= 4; ++quadrant)
            for (int position = 1; position <= 8; ++position) {
                const int fdi = quadrant * 10 + position;
                save(ToothPicture(fdi), QString::number(fdi));
            }
        save(Title(QStringLiteral("附件信息"), 342, 32), QStringLiteral("attachinfo"));
        save(Title(QStringLiteral("其他附件信息"), 342, 32), QStringLiteral("attachFreeinfo"));
        save(Title(QStringLiteral("邻面去釉信息"), 342, 32), QStringLiteral("iprinfo"));
        save(Title(QStringLiteral("其他说明"), 342, 26), QStringLiteral("otherinfo"));
        save(Legend(), QStringLiteral("attInfocomm"));
        save(Backdrop(), QStringLiteral("Rivela_bkg"));
    });
}
