// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/OutsideToolTips.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace platform {
namespace {

const QString kEllipsis = QStringLiteral("…");

// The line as it fits the width; ended with "…" when it is cut, or when the text is cut
// after it. Measured with U+009C shown as any other character: Qt's measures stop at it
// (it separates a text's length variants there), the tooltip's label shows what follows.
QString FitLine(const QString& line, const QFontMetrics& metrics, bool cutAfter)
{
    QString measured = line;
    measured.replace(QChar(0x9c), QChar::ReplacementCharacter);
    if (!cutAfter && metrics.horizontalAdvance(measured) <= kToolTipLineWidth)
        return line;
    const int room = kToolTipLineWidth - metrics.horizontalAdvance(kEllipsis);
    qsizetype fits = 0, over = line.size() + 1; // the longest start that fits lies in [fits, over)
    while (over - fits > 1) {
        const qsizetype mid = (fits + over) / 2;
        if (metrics.horizontalAdvance(measured.left(mid)) <= room)
            fits = mid;
        else
            over = mid;
    }
    if (fits > 0 && fits < line.size() && line[fits - 1].isHighSurrogate())
        --fits;
    return line.left(fits) + kEllipsis;
}

// What the tooltip takes to show the text's characters, each line whole. A text that would
// be taken for HTML comes as HTML that shows them; platform::PlainToolTip's would be
// wrapped at the label's own guess of a width, mid-word, and these lines are within the
// bound already.
QString Unwrapped(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

class PlainToolTipFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QString text = widget->toolTip();
        if (text.isEmpty())
            return false; // the widget ignores it and passes it on, as it would
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), Unwrapped(BoundedToolTipText(text, QToolTip::font())), widget, {},
                           widget->toolTipDuration());
        return true;
    }
};

} // namespace

QString BoundedToolTipText(const QString& text, const QFont& font)
{
    qsizetype end = std::min<qsizetype>(text.size(), kToolTipCharacters);
    if (end < text.size() && end > 0 && text[end - 1].isHighSurrogate())
        --end;
    QStringList lines = text.left(end).split(u'\n');
    bool cut = end < text.size();
    if (lines.size() > kToolTipLines) {
        lines.resize(kToolTipLines);
        cut = true;
    }
    const QFontMetrics metrics(font);
    for (qsizetype i = 0; i < lines.size(); ++i)
        lines[i] = FitLine(lines[i], metrics, cut && i == lines.size() - 1);
    return lines.join(u'\n');
}

void ShowToolTipsAsPlainText(QWidget& widget)
{
    widget.installEventFilter(new PlainToolTipFilter(&widget));
}

} // namespace platform
