// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the design window's rotate-mode pictures and its loading animation into a
// folder (resources/ in the repository holds its output):
//   竖直旋转, 水平旋转   the rotate button after its mode is chosen: 64 x 64 frames,
//                        glyph over caption, in the tool bar's four states (disabled,
//                        normal, mouse over, checked), the look of 自由旋转.png
//   竖直旋转_hor, 水平旋转_hor, 自由旋转_hor
//                        the rotate-mode menu's rows: 100 x 40 frames, glyph beside
//                        caption, in the same four states
//   bar_more, bar_back  the tool bar's page button: 36 x 64 frames, a double chevron
//                        over 更多 (the next page of the row) or 返回 (back to its
//                        first), same states
//   loading1 .. loading18
//                        one turn of a spinner, 120 x 120 on transparency, for the
//                        dark backdrop the design tab shows while a case opens
// The glyphs show the motion a drag makes: vertical rotation turns the model about
// the screen's horizontal axis (a standing ring), horizontal rotation about its
// vertical axis (a lying ring), free rotation anywhere (a closed circle).
// Usage: rivela-bar-art FOLDER   (runs on the offscreen platform; needs the Noto CJK
// fonts for the captions)
#include "tools/ArtTool.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

enum class Mode { Vertical, Horizontal, Free };

// The tool bar's strips: background and ink of each state.
struct State {
    QColor back;
    QColor ink;
};
constexpr int kStates = 4;
const State kStateColours[kStates] = {
    {QColor(204, 230, 242), QColor(175, 182, 190)}, // disabled
    {QColor(212, 239, 252), QColor(70, 100, 130)},  // normal
    {QColor(190, 226, 245), QColor(20, 120, 190)},  // mouse over
    {QColor(25, 168, 233), QColor(255, 255, 255)},  // checked
};

QFont CaptionFont(int pixels)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixels);
    return font;
}

constexpr double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// An arrowhead whose tip lies at tip, pointing along direction (unit), scaled by s.
QPainterPath ArrowHead(const QPointF& tip, const QPointF& direction, double s)
{
    const QPointF back = tip - direction * 7.0 * s;
    const QPointF side(-direction.y() * 4.2 * s, direction.x() * 4.2 * s);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(back + side);
    head.lineTo(back - side);
    head.closeSubpath();
    return head;
}

// A ring of radii rx, ry around the centre, open where its arrow is: the arc runs with
// the motion from 'from' to 'to' degrees (y up) and ends in a head.
void DrawRing(QPainter& p, const QPointF& c, double rx, double ry, double from, double to, double s)
{
    const auto at = [&](double degrees) {
        return QPointF(c.x() + rx * std::cos(Radians(degrees)), c.y() - ry * std::sin(Radians(degrees)));
    };
    QPainterPath arc;
    const int steps = 96;
    const double sign = to > from ? 1.0 : -1.0;
    const double end = to - sign * 6.0 * s * 180.0 / (std::numbers::pi * std::max(rx, ry)); // room for the head
    for (int i = 0; i <= steps; ++i) {
        const QPointF point = at(from + (end - from) * i / steps);
        i == 0 ? arc.moveTo(point) : arc.lineTo(point);
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // The head points along the motion at the arc's end.
    const double t = Radians(to);
    QPointF direction(-rx * std::sin(t) * sign, -ry * std::cos(t) * sign);
    direction /= std::hypot(direction.x(), direction.y());
    const QPointF tip = at(to) + direction * 2.0 * s;
    const QColor ink = p.pen().color();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(ArrowHead(tip, direction, s));
    p.restore();
}

// The mode's glyph, about 30 x 30 at scale 1, centred on c.
void DrawGlyph(QPainter& p, Mode mode, const QPointF& c, double s, const QColor& ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPen ring(ink, 2.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen axis(ink, 1.6 * s, Qt::DashLine, Qt::RoundCap);
    switch (mode) {
    case Mode::Free:
        p.setPen(ring);
        DrawRing(p, c, 13.5 * s, 13.5 * s, -30, -320, s);
        break;
    case Mode::Horizontal:
        // A ring lying around the vertical axis, its front running to the right.
        p.setPen(axis);
        p.drawLine(QPointF(c.x(), c.y() - 15 * s), QPointF(c.x(), c.y() + 15 * s));
        p.setPen(ring);
        DrawRing(p, c, 14 * s, 6.5 * s, -320, -20, s);
        break;
    case Mode::Vertical:
        // A ring standing around the horizontal axis, its front running upwards.
        p.setPen(axis);
        p.drawLine(QPointF(c.x() - 15 * s, c.y()), QPointF(c.x() + 15 * s, c.y()));
        p.setPen(ring);
        DrawRing(p, c, 6.5 * s, 14 * s, -265, 35, s);
        break;
    }
    p.restore();
}

const char* Caption(Mode mode)
{
    switch (mode) {
    case Mode::Vertical:
        return "竖直旋转";
    case Mode::Horizontal:
        return "水平旋转";
    case Mode::Free:
        break;
    }
    return "自由旋转";
}

// Where a strip's frame puts its glyph and caption.
struct Layout {
    QSize frame;
    QPointF glyph; // centre
    double glyphScale;
    QRectF caption;
    int captionPixels;
    Qt::Alignment captionAlignment;
    bool hairline; // at the bottom, between menu rows
};

// The tool bar button: glyph above the caption, as the bar's other buttons.
const Layout kButton{{64, 64}, {32, 22}, 1.0, {0, 44, 64, 16}, 11, Qt::AlignCenter, false};
// A row of the rotate-mode menu: glyph left of the caption.
const Layout kMenuRow{{100, 40}, {21, 20}, 0.9, {41, 0, 57, 40}, 13, Qt::AlignLeft | Qt::AlignVCenter, true};

QImage StateStrip(Mode mode, const Layout& layout)
{
    const int w = layout.frame.width(), h = layout.frame.height();
    QImage image(w * kStates, h, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int k = 0; k < kStates; ++k) {
        const State& state = kStateColours[k];
        const QPointF origin(k * w, 0);
        p.fillRect(QRectF(origin, layout.frame), state.back);
        if (layout.hairline)
            p.fillRect(QRectF(origin.x(), h - 1, w, 1), state.back.darker(112));
        DrawGlyph(p, mode, origin + layout.glyph, layout.glyphScale, state.ink);
        p.setPen(state.ink);
        p.setFont(CaptionFont(layout.captionPixels));
        p.drawText(layout.caption.translated(origin), int(layout.captionAlignment), QString::fromUtf8(Caption(mode)));
    }
    return image;
}

// The tool bar's page button, glyph over caption as the boxes are: a double chevron
// pointing right over 更多 (the next page) or left over 返回 (from the last page back to
// the first). Its open chevrons and caption set it apart from the split button's solid
// arrowhead beside it.
QImage OverflowStrip(bool more)
{
    constexpr int w = 36, h = 64;
    QImage image(w * kStates, h, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int k = 0; k < kStates; ++k) {
        const State& state = kStateColours[k];
        p.fillRect(QRectF(k * w, 0, w, h), state.back);
        const QPointF c(k * w + w / 2.0, 22.0);
        const double dx = more ? 1.0 : -1.0;
        p.setPen(QPen(state.ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        for (const double shift : {-4.5, 4.5}) {
            const QPointF tip = c + QPointF(dx * (shift + 4.0), 0);
            QPainterPath chevron;
            chevron.moveTo(tip + QPointF(-dx * 6.0, -7.0));
            chevron.lineTo(tip);
            chevron.lineTo(tip + QPointF(-dx * 6.0, 7.0));
            p.drawPath(chevron);
        }
        p.setPen(state.ink);
        p.setFont(CaptionFont(11));
        p.drawText(QRectF(k * w, 44, w, 16), Qt::AlignCenter, more ? QStringLiteral("更多") : QStringLiteral("返回"));
    }
    return image;
}

// One frame of the spinner: a faint track and a bright arc whose tail fades, turned
// by the frame's share of a full turn.
constexpr int kLoadingFrames = 18;

QImage LoadingFrame(int frame)
{
    constexpr int kSide = 120;
    constexpr double kRadius = 40, kWidth = 9;
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(kSide / 2.0 - kRadius, kSide / 2.0 - kRadius, 2 * kRadius, 2 * kRadius);
    p.setPen(QPen(QColor(255, 255, 255, 32), kWidth));
    p.drawEllipse(ring);
    // Clockwise: the head leads at the top when frame is 0.
    const double head = 90.0 - 360.0 * frame / kLoadingFrames;
    constexpr int kPieces = 40;
    constexpr double kSweep = 240;
    for (int i = 0; i < kPieces; ++i) {
        const double share = double(i + 1) / kPieces; // 1 at the head
        // From the tool bar's blue to nearly white at the head.
        const double light = share * share * share;
        QColor colour(25 + int(205 * light), 168 + int(77 * light), 233 + int(22 * light));
        colour.setAlpha(int(255 * std::pow(share, 1.8)));
        p.setPen(QPen(colour, kWidth, Qt::SolidLine, i == kPieces - 1 ? Qt::RoundCap : Qt::FlatCap));
        const double start = head + kSweep * (1.0 - share);
        p.drawArc(ring, int(start * 16), int(-(kSweep / kPieces + 0.6) * 16));
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return arttool::Run(argc, argv, "rivela-bar-art", [](const arttool::Save& save) {
        for (Mode mode : {Mode::Vertical, Mode::Horizontal})
            save(StateStrip(mode, kButton), QString::fromUtf8(Caption(mode)));
        for (Mode mode : {Mode::Vertical, Mode::Horizontal, Mode::Free})
            save(StateStrip(mode, kMenuRow), QString::fromUtf8(Caption(mode)) + QStringLiteral("_hor"));
        save(OverflowStrip(true), QStringLiteral("bar_more"));
        save(OverflowStrip(false), QStringLiteral("bar_back"));
        for (int n = 1; n <= kLoadingFrames; ++n)
            save(LoadingFrame(n - 1), QStringLiteral("loading%1").arg(n));
    });
}
