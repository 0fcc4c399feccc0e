// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PlainText.h"

#include <QLabel>
#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace platform {
namespace {

bool EndsLine(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

QString ShownText(const QString& text)
{
    // Cut first: what follows then works on a few thousand characters, whatever came.
    QString cut = text;
    if (cut.size() > kShownTextChars) {
        qsizetype end = kShownTextChars;
        if (cut.at(end).isLowSurrogate() && cut.at(end - 1).isHighSurrogate())
            --end;
        cut = cut.left(end) + QChar(0x2026);
    }
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, cut);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, cut);
    QString shown;
    bool broken = false;
    qsizetype run = 0; // characters since the last break opportunity
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
        breaks.setPosition(from);
        // Qt 6.4 finds no break after a line feed between two digits: a line ends there.
        if (from == 0 || breaks.isAtBoundary() || EndsLine(cut.at(from - 1))) {
            run = 0;
        } else if (run >= kShownRunChars && !cut.at(from).isSpace()) { // a break follows a space
            if (!broken)
                shown = cut.left(from); // the first break the text needs
            broken = true;
            shown += QChar(0x200B);
            run = 0;
        }
        if (broken)
            shown += QStringView(cut).mid(from, to - from);
        ++run;
        from = to;
    }
    return broken ? shown : cut;
}

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(ShownText(text));
    return label;
}

QString PlainToolTip(const QString& text)
{
    // The tooltip decides as a label does; a text it takes as plain is already shown as it is.
    const QString shown = ShownText(text);
    return Qt::mightBeRichText(shown) ? Qt::convertFromPlainText(shown, Qt::WhiteSpacePre) : shown;
}

} // namespace platform
