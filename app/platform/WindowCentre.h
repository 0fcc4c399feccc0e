// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window is placed before it shows, and that it fits the screen it opens on.
#pragma once

#include <QRect>

class QWidget;

namespace platform {

// The room a window has for its contents: the available area of over's screen when over
// is shown, else of the screen the window opens on, less the window's frame where the
// frame is known. Empty without a screen.
QRect RoomOnScreen(const QWidget* window, const QWidget* over = nullptr);

// Makes the window no larger than its room (never below its minimum size: a window that
// cannot shrink scrolls its contents itself) and moves it the least that puts it, frame
// and all, inside the room; its top left stays on the screen whatever its size. Nothing
// without a window or a screen. GUI thread.
void KeepOnScreen(QWidget* window, const QWidget* over = nullptr);

// Keeps the window on its screen each time it is shown, and once more when the frame it
// got is known: for windows that others show (a dialog's own run, a caller's show).
void KeepOnScreenWhenShown(QWidget* window);

// Both make the window fit first, then move its centre to the centre of the available
// area of the screen it opens on (CentreOnScreen) or of over, a window on the screen (on
// the screen's centre when over is null or not shown), and keep it on that screen.
void CentreOnScreen(QWidget* window);
void CentreOver(QWidget* window, const QWidget* over);

} // namespace platform
