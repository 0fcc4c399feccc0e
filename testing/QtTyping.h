// SPDX-License-Identifier: GPL-3.0-or-later
// Typing into a field as a person does, through key events: shared by the road and
// the agent preloaded into rivela (which links nothing of ours, hence inline).
#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace qttyping {

// Replaces the field's text: a click into it, select all, delete, then each character.
inline void TypeInto(QWidget* field, const QString& text)
{
    if (!field)
        return;
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(field, c.toLatin1());
        } else {
            // What a keyboard's input method delivers for a character no key names.
            QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

} // namespace qttyping
