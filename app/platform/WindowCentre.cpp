// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/WindowCentre.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace platform {
namespace {

// Keeps windows inside the usable area of a screen and centres them there or over another window.
// The screen is that of the visible window underneath, else the window's own, else the primary
// one. Sizes are handled without the desktop's frame and positions with it, so the frame is
// measured and added before a window is placed. Centring goes through the same fitting step before
// and after its move.
const QScreen* ScreenOf(const QWidget* window, const QWidget* over)
{
    if (over && over->isVisible() && over->screen())
        return over->screen();
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

// The frame the desktop draws around the window; nothing before it is known.
QMargins FrameOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {std::max(0, inner.left() - frame.left()), std::max(0, inner.top() - frame.top()),
            std::max(0, frame.right() - inner.right()), std::max(0, frame.bottom() - inner.bottom())};
}

// The least move that brings a span [at, at + length) inside [low, high); its start wins
// where it cannot fit.
int Inside(int at, int length, int low, int high)
{
    // With a low of 0 and a high of 1920, a span of 400 at 1800 moves to 1520; a span of 2000
    // starts at 0 and runs over the far end.
    return std::max(low, std::min(at, high - length));
}

class ShownKeeper final : public QObject {
public:
    // The window is the parent, so it owns the filter and frees it.
    explicit ShownKeeper(QWidget& window) : QObject(&window)
    {
        setObjectName(QStringLiteral("keepOnScreen"));
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            KeepOnScreen(window);
            // The frame may not be known while the show event is handled, so the window is fitted
            // again once the event loop runs, if it still exists and is visible.
            QTimer::singleShot(0, this, [window = QPointer<QWidget>(window)] {
                if (window && window->isVisible())
                    KeepOnScreen(window);
            });
        }
        // The event is only watched; the window still gets it.
        return false;
    }
};

} // namespace

QRect RoomOnScreen(const QWidget* window, const QWidget* over)
{
    const QScreen* screen = ScreenOf(window, over);
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    return window ? area.marginsRemoved(FrameOf(*window)) : area;
}

// A window's position is its frame's; its size, its inside's.
void KeepOnScreen(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    const QScreen* screen = ScreenOf(window, over);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameOf(*window);
    const QRect room = area.marginsRemoved(frame);
    if (room.isEmpty())
        return;
    // The minimum size is applied last and wins over the room, so a window may stay larger than
    // the screen; its top left corner is then kept visible.
    const QSize size = window->size().boundedTo(room.size()).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    const QSize outer = size.grownBy(frame);
    // QRect's right and bottom are the last pixels inside, hence the 1 added for the open end.
    const QPoint at(Inside(window->x(), outer.width(), area.left(), area.right() + 1),
                    Inside(window->y(), outer.height(), area.top(), area.bottom() + 1));
    if (at != window->pos())
        window->move(at);
}

void KeepOnScreenWhenShown(QWidget* window)
{
    // ShownKeeper has no Q_OBJECT, so the object name is what tells it from other children; a
    // second call adds no second filter.
    if (window && !window->findChild<ShownKeeper*>(QStringLiteral("keepOnScreen"), Qt::FindDirectChildrenOnly))
        new ShownKeeper(*window);
}

void CentreOnScreen(QWidget* window)
{
    CentreOver(window, nullptr);
}

void CentreOver(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    const QWidget* host = over && over->isVisible() ? over : nullptr;
    const QScreen* screen = ScreenOf(window, host);
    if (!screen)
        return;
    // Fitting first settles the size that the centring below works with.
    KeepOnScreen(window, host);
    const QPoint centre = host ? host->frameGeometry().center() : screen->availableGeometry().center();
    const QSize outer = window->size().grownBy(FrameOf(*window));
    // One is taken off because QRect's centre rounds down: on a screen 1920 wide the centre is
    // 959, and a window 400 wide goes to 959 - 199 = 760, leaving 760 on each side.
    window->move(centre - QPoint((outer.width() - 1) / 2, (outer.height() - 1) / 2));
    // A host near the screen's edge can pull the centred window past it, so it is brought back.
    KeepOnScreen(window, host);
}

} // namespace platform
