// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PlainText.h"

#include <QLabel>
#include <QTextDocument>

namespace platform {

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString PlainToolTip(const QString& text)
{
    // The tooltip decides as a label does; a text it takes as plain is already shown as it is.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

} // namespace platform
