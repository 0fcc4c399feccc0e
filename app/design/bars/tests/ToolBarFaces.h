// SPDX-License-Identifier: GPL-3.0-or-later
// What a doctor reads on the design tool bar: each shown box's caption whole on the
// screen, and no control of the bar over another.
#pragma once

#include "app/design/bars/RivelaAbovePane.h"
#include "app/shell/widgets/NSButtonEx.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QStringList>

namespace barstest {

// The part of the widget its ancestors leave on screen, in the window's pixels.
inline QRect OnScreen(const QWidget& widget)
{
    QRect shown(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        shown &= QRect(up->mapTo(widget.window(), QPoint(0, 0)), up->size());
    return shown;
}

// The boxes and buttons of the bar shown on screen, row first.
inline QList<const NSButtonEx*> ShownControls(const RivelaAbovePane& bar)
{
    QList<const NSButtonEx*> shown;
    for (const NSButtonEx* control : bar.stackView->findChildren<NSButtonEx*>(Qt::FindDirectChildrenOnly))
        if (control->isVisible())
            shown.append(control);
    for (const NSButtonEx* control : {bar.overflowBtn, bar.menuRightBtn, bar.menuLeftBtn})
        if (control && control->isVisible())
            shown.append(control);
    return shown;
}

inline QString NameOf(const RivelaAbovePane& bar, const NSButtonEx* control)
{
    if (control == bar.menuRightBtn)
        return QStringLiteral("the split button");
    if (control == bar.menuLeftBtn)
        return QStringLiteral("the full-screen button");
    if (control == bar.overflowBtn)
        return QStringLiteral("the overflow button");
    return control->toolTip();
}

// What is wrong with the bar as drawn: a box whose caption (its tooltip, centred under
// the glyph in the art's caption font) runs past what is left of the box on screen,
// or two controls over each other. Empty when the bar reads whole.
inline QStringList BarFaults(const RivelaAbovePane& bar)
{
    QFont caption(QStringLiteral("Noto Sans CJK SC"));
    caption.setPixelSize(11);
    const QFontMetrics metrics(caption);
    QStringList faults;
    const QList<const NSButtonEx*> shown = ShownControls(bar);
    for (const NSButtonEx* control : shown) {
        const QRect at(control->mapTo(control->window(), QPoint(0, 0)), control->size());
        const QRect left = OnScreen(*control);
        if (control->parentWidget() == bar.stackView) {
            const int advance = metrics.horizontalAdvance(control->toolTip());
            const int middle = at.x() + RivelaAbovePane::kToolSize / 2;
            if (control->width() < RivelaAbovePane::kToolSize || middle - advance / 2 < left.left()
                || middle + (advance + 1) / 2 > left.right() + 1)
                faults << QStringLiteral("%1 cut (%2 px of its box shown, %3 px of caption)")
                              .arg(control->toolTip())
                              .arg(left.width())
                              .arg(advance);
        }
        for (const NSButtonEx* other : shown)
            if (other != control && other->parentWidget() == bar.stackView
                && control->parentWidget() != bar.stackView && OnScreen(*other).intersects(left))
                faults << QStringLiteral("%1 over %2").arg(NameOf(bar, control), NameOf(bar, other));
    }
    return faults;
}

} // namespace barstest
