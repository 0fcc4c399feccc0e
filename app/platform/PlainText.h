// SPDX-License-Identifier: GPL-3.0-or-later
// Text shown as the characters it holds. A label, a message box and a tooltip lay out a
// text that looks like HTML (a tag before its first line break) as HTML: a name with a
// "<" in it would show as markup, and a service's "<img src=...>" would have Qt read a
// file or decode a picture by itself, outside the decode budget. What the program shows
// comes from outside more often than not (a service's reply, a page's message, a case's
// or an account's names, file names), so its labels and alerts are plain; it has no rich
// text of its own. GUI thread.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace platform {

// A label that shows its text as plain text, whatever it is set to later.
QLabel* PlainLabel(const QString& text = {}, QWidget* parent = nullptr);

// What setToolTip takes to show the text as it is: a tooltip has no plain format of its
// own, so a text that would be taken for HTML comes as HTML that shows its characters.
QString PlainToolTip(const QString& text);

} // namespace platform
