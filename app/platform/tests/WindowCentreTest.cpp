// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/WindowCentre.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(WindowCentre, CentredOnItsScreenAndNoLargerThanIt)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    for (const QSize size : {QSize(200, 100), QSize(201, 99), area.size() + QSize(40, 40)}) {
        QWidget window;
        window.resize(size);
        window.move(3, 7);
        platform::CentreOnScreen(&window);
        // Off by at most one pixel where a side is odd; a window larger than the area is
        // made as large as the area.
        EXPECT_EQ(window.size(), size.boundedTo(area.size()));
        EXPECT_LE(std::abs(window.x() + window.width() / 2 - area.center().x()), 1) << size.width();
        EXPECT_LE(std::abs(window.y() + window.height() / 2 - area.center().y()), 1) << size.height();
    }
    platform::CentreOnScreen(nullptr); // nothing to do
}
