// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/widgets/RVLabel.h"

#include "app/platform/PlainText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace widgets {

std::optional<Qt::Alignment> HorizontalAlignment(qint64 code)
{
    switch (code) {
    case 0: return Qt::AlignLeft;
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    case 3: return Qt::AlignJustify;
    case 4: return Qt::AlignLeading;
    default: return std::nullopt;
    }
}

} // namespace widgets

namespace {

QFont DefaultLabelFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}

// Lays the text out in lines of the width, one below the other from 0 with the
// spacing between two lines (a width of 0 or less does not wrap); answers the height
// of the lines.
double LayOut(QTextLayout& layout, const QString& text, const QFont& font, double width, QTextOption::WrapMode wrap,
              Qt::Alignment alignment = Qt::AlignLeft, double spacing = 0)
{
    // QTextLayout breaks lines only at the Unicode separator.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QChar(QChar::LineSeparator));
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    lines.replace(QLatin1Char('\r'), QChar::LineSeparator);
    layout.setText(lines);
    layout.setFont(font);
    QTextOption option(alignment);
    option.setWrapMode(width > 0 ? wrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (!first)
            height += spacing;
        first = false;
        line.setLineWidth(std::max(width, 0.0));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

double WrappedHeight(const QString& text, const QFont& font, double width, QTextOption::WrapMode wrap,
                     double spacing = 0)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout;
    return LayOut(layout, text, font, width, wrap, Qt::AlignLeft, spacing);
}

// Top of the font's bounding box (the tallest any of its glyphs reaches above the
// baseline), from the font file's header; the ascent when the font has no header.
double BoundingBoxTop(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray head = raw.isValid() ? raw.fontTable("head") : QByteArray();
    if (head.size() < 54 || raw.unitsPerEm() <= 0)
        return QFontMetricsF(font).ascent();
    const auto byte = [&head](int i) { return static_cast<quint8>(head[i]); };
    const auto yMax = static_cast<qint16>((byte(42) << 8) | byte(43));
    return yMax * raw.pixelSize() / raw.unitsPerEm();
}

// Width of the text's first line: the text measured within one line's height.
double OneLineWidth(const QString& text, const QFont& font)
{
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r' && text[end] != QChar::LineSeparator &&
           text[end] != QChar::ParagraphSeparator)
        ++end;
    return QFontMetricsF(font).horizontalAdvance(text.left(end));
}

bool Owns(const QList<RVLayoutConstraintRef>& own, const RVLayoutConstraintRef& constraint)
{
    return constraint && own.contains(constraint);
}

int Pixels(double size)
{
    return static_cast<int>(std::ceil(std::clamp(size, 0.0, double(QWIDGETSIZE_MAX))));
}

} // namespace

RVLabel::RVLabel(QWidget* parent) : QWidget(parent) {}

QFont RVLabel::font() const
{
    if (!m_hasFont) {
        m_font = DefaultLabelFont();
        m_hasFont = true;
    }
    return m_font;
}

void RVLabel::setFont(const QFont& font)
{
    m_font = font;
    m_hasFont = true;
    QWidget::update();
}

QColor RVLabel::textColor() const
{
    return m_textColor.isValid() ? m_textColor : QColor(Qt::black);
}

void RVLabel::setTextColor(const QColor& colour)
{
    m_textColor = colour;
    QWidget::update();
}

void RVLabel::setString(const QString& text)
{
    // Shown at once; the size waits for the next constraint pass.
    m_string = platform::ShownText(text);
    QWidget::update();
}

void RVLabel::setBackgroundColor(const QColor& colour)
{
    m_backgroundColor = colour;
    QWidget::update();
}

void RVLabel::setNumberOfLines(qint64 count)
{
    m_numberOfLines = count;
    QWidget::update();
}

void RVLabel::setAlignment(qint64 code)
{
    m_alignment = code;
    if (const auto alignment = widgets::HorizontalAlignment(code))
        m_drawnAlignment = *alignment;
    QWidget::update();
}

double RVLabel::lineHeight() const
{
    const QFontMetricsF metrics(font());
    return metrics.ascent() + metrics.descent();
}

double RVLabel::lineSpacing() const
{
    // The line height less the top of the font's bounding box; a paragraph's line
    // spacing is never negative, so fonts whose glyphs reach higher get none.
    return std::max(0.0, lineHeight() - BoundingBoxTop(font()));
}

QRectF RVLabel::textBand() const
{
    return {0, (height() - m_textHeight) / 2, static_cast<double>(width()), m_textHeight};
}

RVLayoutConstraintRef RVLabel::addConstraint(RVLayoutConstraint::Attribute attribute, double constant)
{
    auto constraint = std::make_shared<RVLayoutConstraint>(RVLayoutConstraint{attribute, constant});
    const bool edge = attribute == RVLayoutConstraint::Left || attribute == RVLayoutConstraint::Right;
    (edge ? m_superviewConstraints : m_constraints).append(constraint);
    applyConstraints();
    return constraint;
}

void RVLabel::setOwnConstraint(RVLayoutConstraintRef& found, RVLayoutConstraint::Attribute attribute, double constant)
{
    if (found) {
        found->constant = constant;
        return;
    }
    found = std::make_shared<RVLayoutConstraint>(RVLayoutConstraint{attribute, constant});
    m_constraints.append(found);
    m_customConstraint.append(found);
}

// The sizing. Placed by its geometry, the label keeps a one-line band. Otherwise the
// first matching row decides (Wc, Hc its width and height constraints, Lc, Rc its
// edges held by the parent, "own" = made by the label):
//   Wc and Hc both own            -> a one-line band
//   Lc and Rc, Hc own             -> nothing: its height is settled
//   Lc and Rc, Hc absent or not own -> height = the text wrapped at any character in
//                                    the width, less 4 (one line while it has no text)
//   only one of Lc and Rc         -> width = the first line's width
//   no edge, Hc not own           -> width = the first line's width
//   no edge, Hc own               -> nothing
//   no edge, no Hc                -> height = the text word-wrapped 20 inside the width
// So a label between two edges takes its wrapped height once and keeps it, unless its
// height constraint is someone else's.
void RVLabel::updateConstraints()
{
    m_needsUpdateConstraints = false;
    const double h0 = lineHeight();
    const double W = width();
    if (m_translatesAutoresizingMask) {
        m_textHeight = h0 + 2;
        QWidget::update();
        return;
    }
    RVLayoutConstraintRef wc, hc, lc, rc;
    for (const RVLayoutConstraintRef& c : m_constraints) {
        if (c->firstAttribute == RVLayoutConstraint::Width)
            wc = c;
        else if (c->firstAttribute == RVLayoutConstraint::Height)
            hc = c;
    }
    for (const RVLayoutConstraintRef& c : m_superviewConstraints) {
        if (c->firstAttribute == RVLayoutConstraint::Left)
            lc = c;
        else if (c->firstAttribute == RVLayoutConstraint::Right)
            rc = c;
    }
    const bool ownWidth = Owns(m_customConstraint, wc);
    const bool ownHeight = Owns(m_customConstraint, hc);
    const double lineWidth = m_string.isNull() ? 0 : OneLineWidth(m_string, font());
    if (ownWidth && ownHeight) {
        m_textHeight = h0 + 2;
    } else if (lc && rc) {
        if (!ownHeight) {
            double h = h0;
            // An empty text measures 0: its height stays at 0, not below.
            if (!m_string.isNull())
                h = std::max(0.0, WrappedHeight(m_string, font(), W, QTextOption::WrapAnywhere, lineSpacing()) - 4);
            setOwnConstraint(hc, RVLayoutConstraint::Height, h);
            m_textHeight = h + 2;
        }
    } else if (lc || rc) {
        setOwnConstraint(wc, RVLayoutConstraint::Width, lineWidth);
        m_textHeight = h0 + 2;
    } else if (hc && !ownHeight) {
        setOwnConstraint(wc, RVLayoutConstraint::Width, lineWidth);
        m_textHeight = h0 + 2;
    } else if (!hc) {
        const double h = m_string.isNull() ? 0
                                           : WrappedHeight(m_string, font(), W - 20,
                                                           QTextOption::WrapAtWordBoundaryOrAnywhere);
        setOwnConstraint(hc, RVLayoutConstraint::Height, h);
        m_textHeight = h + 2;
    }
    applyConstraints();
    QWidget::update();
}

void RVLabel::applyConstraints()
{
    RVLayoutConstraintRef wc, hc;
    for (const RVLayoutConstraintRef& c : m_constraints)
        (c->firstAttribute == RVLayoutConstraint::Width ? wc : hc) = c;
    if (wc)
        setFixedWidth(Pixels(wc->constant));
    if (hc)
        setFixedHeight(Pixels(hc->constant));
}

void RVLabel::setNeedsUpdateConstraints()
{
    m_needsUpdateConstraints = true;
    // Like a layout pass: requests made in one turn of the event loop make one pass.
    if (isVisible())
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void RVLabel::updateConstraintsIfNeeded()
{
    if (m_needsUpdateConstraints)
        updateConstraints();
}

bool RVLabel::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && isVisible())
        updateConstraintsIfNeeded();
    return QWidget::event(event);
}

void RVLabel::showEvent(QShowEvent* event)
{
    // The first pass waits until the label is shown, placed and given its text.
    QWidget::showEvent(event);
    updateConstraintsIfNeeded();
}

void RVLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_backgroundColor.isValid())
        painter.fillRect(rect(), m_backgroundColor);
    if (m_string.isEmpty())
        return;
    painter.setPen(textColor());
    const QRectF band = textBand();
    QTextLayout layout;
    const double height = LayOut(layout, m_string, font(), band.width(),
                                 wraps() ? QTextOption::WrapAnywhere : QTextOption::NoWrap, m_drawnAlignment,
                                 lineSpacing());
    // The lines are centred on the band; lines taller than the band reach past it at
    // both ends, as far as the widget goes.
    layout.draw(&painter, QPointF(0, band.center().y() - height / 2));
}

NSLabel::NSLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText); // plans' and cases' names from the service, shown as typed
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void NSLabel::setText(const QString& text, const QFont& font, qint64 textAlignment)
{
    QLabel::setText(platform::ShownText(text));
    setFont(font);
    m_textAlignment = textAlignment;
    setAlignment(widgets::HorizontalAlignment(textAlignment).value_or(Qt::AlignLeft) | Qt::AlignVCenter);
}

void NSLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    QLabel::changeEvent(event);
}
