// SPDX-License-Identifier: GPL-3.0-or-later
// Text shown as the characters it holds. A label, a message box and a tooltip lay out a
// text that looks like HTML (a tag before its first line break) as HTML: a name with a
// "<" in it would show as markup, and a service's "<img src=...>" would have Qt read a
// file or decode a picture by itself, outside the decode budget. What the program shows
// comes from outside more often than not (a service's reply, a page's message, a case's
// or an account's names, file names), so its labels and alerts are plain; it has no rich
// text of its own. GUI thread.
//
// Such a text is also shown bounded: Qt lays out a line with no break opportunity in a
// time that grows with the square of its length (a million letters at 300 pixels: over a
// minute), and a reply may carry megabytes.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace platform {

// The most of a text from outside a widget shows, and the longest run without a break
// opportunity it lays out (in UTF-16 units). Laid out in Qt 6.4 at 300 pixels, a text at
// these bounds takes a few milliseconds whatever it holds (bench/shown_text.cpp).
inline constexpr qsizetype kShownTextChars = 4000;
inline constexpr qsizetype kShownRunChars = 50;

// The text as a widget shows it: cut at kShownTextChars with "…" when longer, and a
// ZERO WIDTH SPACE put into every run of more than kShownRunChars characters that has no
// break opportunity, so that it wraps, each kShownRunChars characters (never inside a
// character or a grapheme). Any other text comes back as it is. Only what is shown is
// bounded: what goes to the service keeps its text. Any thread.
QString ShownText(const QString& text);

// A label that shows its text as plain text, whatever it is set to later; the text it is
// made with is bounded as ShownText bounds it (bound what is set later the same way).
QLabel* PlainLabel(const QString& text = {}, QWidget* parent = nullptr);

// What setToolTip takes to show the text as it is: a tooltip has no plain format of its
// own, so a text that would be taken for HTML comes as HTML that shows its characters.
// Bounded as ShownText bounds it.
QString PlainToolTip(const QString& text);

} // namespace platform
