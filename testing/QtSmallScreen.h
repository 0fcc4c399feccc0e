// SPDX-License-Identifier: GPL-3.0-or-later
// Windows on a small screen: the test program's run on an offscreen screen of a small
// laptop (1024 x 600) or of 700 x 400, each an entry of its own whose environment names
// the size (RIVELA_SMALL_SCREEN=WxH). Tests of such a run are named *SmallScreen*;
// elsewhere they skip.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

class QScreen;
class QWidget;

namespace smallscreen {

// The small screen of this run; null, with a failure, when the run names a size its
// screen does not have, and null in any other run.
QScreen* Screen();

// Skips the test outside a small-screen run.
#define RIVELA_SMALL_SCREEN_OR_SKIP(screen)                                                                           \
    QScreen* screen = smallscreen::Screen();                                                                          \
    if (!screen)                                                                                                      \
    GTEST_SKIP() << "run by the test program's small-screen entries"

// "1024x600" or "700x400": for names of screenshots.
QString SizeName(const QScreen& screen);

// Waits until the window is on the screen, then lets run what its show queued (the keep
// on the screen once its frame is known).
::testing::AssertionResult Shown(QWidget& window);
// Whether the window's frame stands inside the screen's available area.
::testing::AssertionResult FrameInside(const QWidget& window, const QScreen& screen);

// Where the widget is on the desktop, and the part of it that can be seen: inside every
// widget that holds it (a scroll area's viewport cuts what lies beyond it) and inside
// the screen's available area.
QRect GlobalRect(const QWidget& widget);
QRect SeenRect(const QWidget& widget, const QScreen& screen);

// Whether the whole widget can be seen on the screen, and what a click at its centre
// reaches there: the widget itself (or a child of it) when nothing covers it.
::testing::AssertionResult WholeOnScreen(const QWidget& widget, const QScreen& screen);
// The same for every control the window shows (buttons, fields, lists, choices), none of
// them inside a scroll area; answers how many through *count when given.
::testing::AssertionResult EveryControlOnScreen(const QWidget& window, const QScreen& screen, int* count = nullptr);
// Scrolls every scroll area that holds the widget until it shows, as a person would.
void ScrollTo(QWidget& widget);
// Clicks at the centre of the widget (or at a point of it) as a person does: at that
// point of its window, the window's own dispatch finding what is there.
void ClickAt(QWidget& widget);
void ClickAt(QWidget& widget, const QPoint& point);

// The screen as a person sees it: every shown window drawn where it stands, cut at the
// screen's edges, written as screens/NAME-WxH.png. Answers the picture.
QImage Shot(const QScreen& screen, const QString& name);

} // namespace smallscreen
