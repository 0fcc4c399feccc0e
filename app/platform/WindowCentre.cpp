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

void CentreOver(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    if (!over || !over->isVisible()) {
        CentreOnScreen(window);
        return;
    }
    window->move(over->frameGeometry().center() - window->rect().center());
}

} // namespace platform
