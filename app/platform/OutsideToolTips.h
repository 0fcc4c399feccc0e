// SPDX-License-Identifier: GPL-3.0-or-later
// Tooltips whose text someone else sets from outside: a web view's, which the page engine
// sets from the element's "title" under the mouse. Left to the widget, the tooltip lays
// such a text out as HTML when it looks like HTML, and Qt then reads every picture it
// names ("/dev/zero" until memory ran out, a data: picture decoded outside the decode
// budget); a long one is laid out whole. GUI thread.
#pragma once

#include <QString>

class QFont;
class QWidget;

namespace platform {

// What a tooltip from outside shows at most: so many lines, each so many pixels wide in
// the tooltip's font, of the text's first so many characters.
inline constexpr int kToolTipLines = 20;
inline constexpr int kToolTipLineWidth = 800;
inline constexpr int kToolTipCharacters = 2048;

// The text cut to that bound; a line cut short, and the last one shown of a text cut
// after it, ends with "…". A text within the bound is answered as it is.
QString BoundedToolTipText(const QString& text, const QFont& font);

// From now on, when the mouse rests on the widget, its tooltip shows its characters as
// they are, within the bound, each line whole, and nothing it names is read.
void ShowToolTipsAsPlainText(QWidget& widget);

} // namespace platform
