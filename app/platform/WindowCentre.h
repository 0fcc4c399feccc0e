// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window that runs modally is placed before its run.
#pragma once

class QWidget;

namespace platform {

// Moves the window so that its centre is the centre of the primary screen's available
// area; nothing without a window or a screen. GUI thread.
void CentreOnScreen(QWidget* window);
// Moves the window so that its centre is the centre of over, a window on the screen;
// on the screen's centre when over is null or not shown.
void CentreOver(QWidget* window, const QWidget* over);

} // namespace platform
