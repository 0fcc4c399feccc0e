// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/WindowCentre.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (window && screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
}

} // namespace platform
