// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ClinicalInfoFDIView.h"

#include "app/shell/widgets/ImageStrips.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Lays out and paints a dental chart of 32 teeth in two rows, with attachments, reductions and
// absent teeth marked on it. The layout is computed apart from the widget: it takes the content,
// the width and the font measures, and returns pictures, lines and texts with a list giving their
// drawing order. Painting replays that list, and the fitted height comes from the same layout, so
// the two agree. Sizes scale with the width less 50, divided by 410, so widths of 50 or less must
// not reach the layout. The first 16 numbers here are the upper row, left to right, and the last
// 16 the lower.
const std::array<int, 32> kClinicalChartOrder = {18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28,
                                                 48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38};

namespace {

const QColor kTextColour(35, 35, 35);
const QColor kAttachLineColour(21, 126, 251);

// Takes a number already folded by ClinicalChartFold(); an unfolded 51 would count as lower.
bool IsUpperRow(int folded) { return folded <= 29; }

// Unlike IsUpperRow(), this takes the number as it comes, so deciduous lower teeth (71 to 85) have
// a range of their own.
bool InLowerJaw(int fdi) { return (fdi >= 31 && fdi <= 48) || (fdi >= 71 && fdi <= 85); }

// The size is kept at 1 or more because Qt does not accept a pixel size of zero or less, which a
// very narrow chart could round to.
QFont FontOfPixels(double pixels)
{
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    return font;
}

double TextHeight(const QFont& font)
{
    const QFontMetricsF m(font);
    return m.ascent() + m.descent();
}

} // namespace

// The key is the sum of an attachment's kind and flag. An unlisted sum gives strip 0, the plain
// tooth picture, so such an attachment adds no visible shape. Strip 1 is not returned here; the
// layout uses it for teeth not in the scheme.
int ClinicalChartStrip(int kindPlusFlag)
{
    switch (kindPlusFlag) {
    case 0x10000001:
    case 0x10000080:
        return 2;
    case 0x10000002:
        return 3;
    case 0x10000004:
        return 4;
    case 0x10000008:
        return 5;
    case 0x10000010:
        return 6;
    case 0x10000020:
        return 7;
    case 0x10000021:
        return 8;
    case 0x10000040:
        return 9;
    case 0x10000011:
        return 10;
    default:
        return 0;
    }
}

// Puts a deciduous number on the permanent tooth's place: 51 becomes 11 and 85 becomes 45, while
// anything below 51 is unchanged.
int ClinicalChartFold(int fdi) { return fdi >= 51 ? fdi - 40 : fdi; }

// Long and short lines alternate along a whole row, across the midline too, so that the marks of
// neighbours sit at different heights. In quadrants 1 and 4 odd numbers are long, in 2 and 3 even
// ones: 12 short, 11 long, 21 short, 22 long. Expects a folded number.
bool ClinicalChartLongLine(int fdi)
{
    const int quadrant = fdi / 10;
    return (quadrant == 2 || quadrant == 3) != (fdi % 2 != 0);
}

// Reserves the height above and below the centre line and returns the upper part plus a margin. It
// reads rate, itemWidth, longLine and spaceBetweenAttInfo from out, so the caller must have set
// them, and it writes upAttHeight and lowerAttHeight there.
double ClinicalChartCentre(const ClinicalChartInput& in, const ClinicalChartMetrics& m, ClinicalChartLayout& out)
{
    const double r = out.rate, w = out.itemWidth, t = m.labelHeight, s = 5 * r;
    const double L = out.longLine, g = out.spaceBetweenAttInfo;
    double tallUp = 0, tallLow = 0;
    for (int f : kClinicalChartOrder) {
        const double h = (in.aspect ? in.aspect(f) : 0.0) * w;
        (f < 30 ? tallUp : tallLow) = std::max(f < 30 ? tallUp : tallLow, h);
    }
    const int maxUp = int(tallUp), maxLow = int(tallLow);
    // Reductions decide the reserve when there are any; attachments are counted only when there
    // are none, and bare teeth only when both are empty.
    if (!in.iprInfos.empty()) {
        bool upper = false, lower = false;
        for (const auto& [step, infos] : in.iprInfos) {
            for (const IPRInfo& info : infos)
                (InLowerJaw(info.fdi1) ? lower : upper) = true;
            if (upper && lower)
                break;
        }
        // A reduction's line starts at the picture's inner edge and runs across it, so this height
        // replaces the picture's instead of adding to it. With rate 1, a gap of 5, labels 8 high
        // and a long line of 65 it is 4 + 5 + 16 + 65 = 90.
        const double mark = 4 * r + g + 2 * t + L;
        out.upAttHeight = int((upper ? mark : maxUp) + t);
        out.lowerAttHeight = int((lower ? mark : maxLow) + t);
    } else if (!in.attachInfos.empty()) {
        std::size_t cU = 0, cL = 0;
        // Marks stack over their own tooth, so the tooth with the most attachments sets the height
        // of its row.
        for (const auto& [fdi, infos] : in.attachInfos)
            (ClinicalChartFold(fdi) >= 31 ? cL : cU) = std::max(ClinicalChartFold(fdi) >= 31 ? cL : cU, infos.size());
        // With labels 8 high, a long line of 65, a gap of 5 and two marks this is 8 + 65 + 26 = 99
        // plus the tallest picture. A row without attachments has no line either, so only the
        // label height is left.
        auto reserved = [&](std::size_t count, int tallest) {
            int h = int(t + L + (g + t) * double(count));
            if (count == 0)
                h = int(h - L);
            return h + tallest;
        };
        out.upAttHeight = reserved(cU, maxUp);
        out.lowerAttHeight = reserved(cL, maxLow);
    } else {
        out.upAttHeight = int(maxUp + t);
        out.lowerAttHeight = int(maxLow + t);
    }
    const double v = s * r;
    out.upAttHeight = int(out.upAttHeight + t + v);
    out.lowerAttHeight = int(out.lowerAttHeight + t + v);
    return v + out.upAttHeight;
}

// Everything is placed from the centre line outwards. A width of 460 gives a rate of 1, teeth
// 25.625 wide and lines of 27 and 65; the 25 at each side is kept for the side letters. The order
// of the add calls is the drawing order, so later items cover earlier ones.
ClinicalChartLayout LayoutClinicalChart(const ClinicalChartInput& in, const ClinicalChartMetrics& m)
{
    ClinicalChartLayout out;
    const double W = in.width - 50;
    const double r = W / 410, w = W / 16, t = m.labelHeight, s = 5 * r, tt = m.markHeight;
    out.rate = r;
    out.itemWidth = w;
    out.shortLine = int(27 * r);
    out.longLine = int(65 * r);
    out.spaceBetweenAttInfo = 5;
    const double g = out.spaceBetweenAttInfo;
    // Has to come after the four fields above are set, since ClinicalChartCentre() reads them from
    // out.
    const int cy = int(ClinicalChartCentre(in, m, out) + 20);
    out.centreY = cy;
    auto addPicture = [&out](ClinicalChartPicture p) {
        // The index is taken before the push, so it is the position the new item is about to get.
        out.order.push_back({ClinicalChartStep::Picture, out.pictures.size()});
        out.pictures.push_back(p);
    };
    auto addLine = [&out](ClinicalChartLine l) {
        out.order.push_back({ClinicalChartStep::Line, out.lines.size()});
        out.lines.push_back(l);
    };
    auto addText = [&out](ClinicalChartText t) {
        out.order.push_back({ClinicalChartStep::Text, out.texts.size()});
        out.texts.push_back(std::move(t));
    };

    // Teeth, numbers and deciduous numbers.
    for (int row = 0; row < 2; ++row) {
        double x = 25;
        for (int i = 0; i < 16; ++i, x += w) {
            const int f = kClinicalChartOrder[std::size_t(row * 16 + i)];
            const double h = (in.aspect ? in.aspect(f) : 0.0) * w;
            const bool deciduous = f % 10 >= 1 && f % 10 <= 5;
            QRectF picture, label, baby;
            // With s = 5, t = 8 and the centre at 200, the upper row has the deciduous number at
            // 187 to 195, the tooth number at 174 to 182 and the picture's bottom at 166. The
            // lower row has them at 205 to 213 and 218 to 226, with the picture's top at 226.
            if (row == 0) {
                picture = QRectF(x, cy - 2 * s - 3 * t - h, w, h);
                label = QRectF(x, cy - 2 * s - 2 * t, w, t);
                baby = QRectF(x, cy - s - t, w, t);
            } else {
                picture = QRectF(x, cy + 2 * s + 2 * t, w, h);
                label = QRectF(x, cy + 2 * s + t, w, t);
                baby = QRectF(x, cy + s, w, t);
            }
            addPicture({f, 0, picture});
            // Frames are kept by permanent number, so the lookups below fold a deciduous number
            // first.
            out.frames[f] = picture;
            addText({QString::number(f), label, ClinicalChartText::Label});
            if (deciduous)
                addText({QString::number(f + 40), baby, ClinicalChartText::Label});
        }
    }

    auto lineLength = [&](int f) { return ClinicalChartLongLine(f) ? out.longLine : out.shortLine; };
    auto markSize = [&](const QString& text) { return m.markSize ? m.markSize(text) : QSizeF(0, tt); };

    // Attachments: the strip of each kind over the tooth, the steps stacked away from it.
    for (const auto& [key, infos] : in.attachInfos) {
        const int f = ClinicalChartFold(key);
        const auto frame = out.frames.find(f);
        if (frame == out.frames.end())
            continue; // no position on the chart
        const QRectF R = frame->second;
        const double len = lineLength(f), cx = R.x() + R.width() / 2;
        const bool upper = IsUpperRow(f);
        if (upper)
            addLine({QPointF(cx, R.y() - len), QPointF(cx, R.y()), false});
        else
            addLine({QPointF(cx, R.bottom()), QPointF(cx, R.bottom() + len), false});
        for (std::size_t k = 0; k < infos.size(); ++k) {
            const AttachInfo& a = infos[k];
            addPicture({f, ClinicalChartStrip(a.kind + a.flag), R});
            const QString text = QStringLiteral("%1(+)/%2(-)").arg(a.firstStep).arg(a.lastStep);
            const double tw = markSize(text).width();
            // The first mark sits one gap beyond the line's end and each further one is a mark
            // height plus a gap farther out. For an upper tooth at y 100, with a line of 65, a gap
            // of 5 and marks 9 high, they start at 21, then 7.
            const double y = upper ? R.y() - len - g - tt - double(k) * (tt + g) : R.bottom() + len + g + double(k) * (tt + g);
            addText({text, QRectF(cx - tw / 2, y, tw, tt), ClinicalChartText::Mark});
        }
    }

    // Reductions: a red line on the edge the two pictures share, amount and step by it.
    for (const auto& [step, infos] : in.iprInfos) {
        for (const IPRInfo& info : infos) {
            const int f = ClinicalChartFold(info.fdi1);
            const auto frame = out.frames.find(f);
            if (frame == out.frames.end())
                continue;
            const QRectF R = frame->second;
            // The tooth's right edge is the fallback when the second tooth is not on the chart or
            // folds to the same place.
            double x = R.right();
            const auto other = out.frames.find(ClinicalChartFold(info.fdi2));
            if (other != out.frames.end() && other->first != f) {
                const QRectF& R2 = other->second;
                // Halfway between the facing edges: for neighbours that is the shared edge, for
                // teeth farther apart the middle of the space between them.
                x = R2.x() > R.x() ? (R.right() + R2.left()) / 2 : (R2.right() + R.left()) / 2;
            }
            const double len = lineLength(f);
            const bool upper = IsUpperRow(f);
            const QString text = QStringLiteral("%1mm\n(%2)").arg(info.amount, 0, 'f', 1).arg(info.step);
            const QSizeF size = markSize(text);
            if (upper) {
                const double top = R.bottom() - 4 * r - len;
                addLine({QPointF(x, top), QPointF(x, R.bottom() - 4 * r), true});
                // The text holds a line break, so it is raised by two mark heights to end about
                // one gap above the line.
                addText({text, QRectF(x - size.width() / 2, top - g - 2 * tt, size.width(), size.height()),
                         ClinicalChartText::Mark});
            } else {
                const double bottom = R.y() + 4 * r + len;
                addLine({QPointF(x, R.y() + 4 * r), QPointF(x, bottom), true});
                addText({text, QRectF(x - size.width() / 2, bottom + g, size.width(), size.height()),
                         ClinicalChartText::Mark});
            }
        }
    }

    // Teeth that are not in the scheme.
    if (!in.validFdi.empty())
        for (int f : kClinicalChartOrder) {
            const bool present = std::find(in.validFdi.begin(), in.validFdi.end(), f) != in.validFdi.end() ||
                                 std::find(in.validFdi.begin(), in.validFdi.end(), f + 40) != in.validFdi.end();
            if (!present)
                addPicture({f, 1, out.frames[f]});
        }

    out.contentHeight = int(2 * s + out.upAttHeight + out.lowerAttHeight);
    const double T = m.sideHeight;
    addText({QStringLiteral("左"), QRectF(0, cy - T / 2, 25, T), ClinicalChartText::Side});
    addText({QStringLiteral("右"), QRectF(in.width - 25, cy - T / 2, 25, T), ClinicalChartText::Side});
    return out;
}

// Heights within 40 to 50 above the content are left alone. For a content of 300, 345 stays while
// 339 or 351 gives 344; that lies inside the band, so applying the result does not ask for another
// change.
std::optional<int> ClinicalChartHeight(int currentHeight, int contentHeight)
{
    if (currentHeight < contentHeight + 40 || currentHeight > contentHeight + 50)
        return contentHeight + 44;
    return std::nullopt;
}

// ---- The view

ClinicalInfoFDIView::ClinicalInfoFDIView(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the background of an opaque widget, so paintEvent() has to fill the whole
    // rectangle itself, even when it draws no chart.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(width(), 1);
}

QFont ClinicalInfoFDIView::labelFont(double rate) { return FontOfPixels(6 * rate); }
QFont ClinicalInfoFDIView::markFont(double rate) { return FontOfPixels(7 * rate); }
QFont ClinicalInfoFDIView::sideFont() { return FontOfPixels(13); }

ClinicalChartMetrics ClinicalInfoFDIView::metrics(double rate)
{
    ClinicalChartMetrics m;
    m.labelHeight = TextHeight(labelFont(rate));
    const QFont mark = markFont(rate);
    m.markHeight = TextHeight(mark);
    m.sideHeight = TextHeight(sideFont());
    // The font is captured by value because the function outlives this call inside the returned
    // metrics. The huge rectangle keeps long texts from being limited by its size.
    m.markSize = [mark](const QString& text) {
        return QFontMetricsF(mark).boundingRect(QRectF(0, 0, 1e6, 1e6), int(Qt::AlignLeft | Qt::AlignTop), text).size();
    };
    return m;
}

const std::map<int, QList<QImage>>& ClinicalInfoFDIView::toothDictionary() const
{
    // The pictures are loaded on first use and kept. The map is not filled again, so references to
    // it stay valid for layoutFor() and paintEvent().
    if (m_toothDictionary.empty())
        for (int f : kClinicalChartOrder)
            m_toothDictionary[f] = widgets::imagesWithNamed(QString::number(f), kClinicalChartStrips);
    return m_toothDictionary;
}

ClinicalChartLayout ClinicalInfoFDIView::layoutFor(double width) const
{
    ClinicalChartInput in = m_input;
    in.width = width;
    const auto& teeth = toothDictionary();
    // The proportions come from strip 0, the plain tooth. A missing or empty picture gives 0, so
    // its frame has no height, but the tooth keeps its column and its number.
    in.aspect = [&teeth](int fdi) {
        const auto found = teeth.find(fdi);
        if (found == teeth.end() || found->second.isEmpty() || found->second[0].isNull() || found->second[0].width() == 0)
            return 0.0;
        const QImage& strip = found->second[0];
        return double(strip.height()) / double(strip.width());
    };
    // The rate passed here must be the same formula as in LayoutClinicalChart(); otherwise the
    // text measures would not fit the layout.
    return LayoutClinicalChart(in, metrics((in.width - 50) / 410));
}

// The content is stored before the signal goes out, so a slot that asks for fittedHeight() already
// gets the new one.
void ClinicalInfoFDIView::setAttachInfos(AttachInfoMap infos)
{
    m_input.attachInfos = std::move(infos);
    emit contentChanged();
    update();
}

void ClinicalInfoFDIView::setIprInfos(IprInfoMap infos)
{
    m_input.iprInfos = std::move(infos);
    emit contentChanged();
    update();
}

void ClinicalInfoFDIView::setValidFdi(std::vector<int> fdis)
{
    m_input.validFdi = std::move(fdis);
    emit contentChanged();
    update();
}

int ClinicalInfoFDIView::fittedHeight(int width) const
{
    // At 50 or less there is no room for teeth and the rate would be zero or negative, so the
    // present height is returned.
    if (width <= 50)
        return height();
    return ClinicalChartHeight(height(), layoutFor(width).contentHeight).value_or(height());
}

void ClinicalInfoFDIView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (width() <= 50)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ClinicalChartLayout layout = layoutNow();
    const auto& teeth = toothDictionary();
    // Indexed by the text's font value, so the order here has to match that of the label, mark and
    // side values.
    const QFont fonts[3] = {labelFont(layout.rate), markFont(layout.rate), sideFont()};
    for (const ClinicalChartStep& step : layout.order) {
        switch (step.kind) {
        case ClinicalChartStep::Picture: {
            const ClinicalChartPicture& p = layout.pictures[step.index];
            const auto found = teeth.find(p.fdi);
            // A strip that is out of range or did not load is skipped, and the rest of the chart
            // is still drawn.
            if (found != teeth.end() && p.strip < found->second.size() && !found->second[p.strip].isNull())
                painter.drawImage(p.rect, found->second[p.strip]);
            break;
        }
        case ClinicalChartStep::Line: {
            const ClinicalChartLine& l = layout.lines[step.index];
            painter.setPen(QPen(l.ipr ? QColor(Qt::red) : kAttachLineColour, layout.rate));
            painter.drawLine(l.from, l.to);
            break;
        }
        case ClinicalChartStep::Text: {
            const ClinicalChartText& t = layout.texts[step.index];
            painter.setPen(kTextColour);
            painter.setFont(fonts[t.font]);
            // Clipping is off because a text can be larger than its rectangle, such as a mark laid
            // out with zero width.
            painter.drawText(t.rect, int(Qt::AlignHCenter | Qt::AlignTop) | int(Qt::TextDontClip), t.text);
            break;
        }
        }
    }
}
