// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/QtSmallScreen.h"

#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace smallscreen {

// Measures and drives windows on the small screen the run names. Screen answers the screen that
// the others measure against, and Shown comes before position checks and clicks, which need a
// window that is really up. GlobalRect and SeenRect supply the geometry for the visibility checks,
// whose failure text says what is cut off or covered. ScrollTo brings a widget into view ahead of
// such a check or a click, and Shot pictures the result.
QScreen* Screen()
{
    const QByteArray size = qgetenv("RIVELA_SMALL_SCREEN");
    if (size.isEmpty())
        return nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    // With 700x400 named and a 1024x600 screen, the failure is recorded before null is answered,
    // so the mismatch does not pass as an ordinary skip.
    if (!screen || SizeName(*screen) != QString::fromLatin1(size)) {
        ADD_FAILURE() << "the run names a screen of " << size.constData() << " but has "
                      << (screen ? SizeName(*screen).toStdString() : std::string("none"));
        return nullptr;
    }
    return screen;
}

::testing::AssertionResult Shown(QWidget& window)
{
    // The handle is null until the native window exists, so it is tested first on every turn of
    // the wait.
    const auto shown = qtwait::WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return shown;
}

::testing::AssertionResult FrameInside(const QWidget& window, const QScreen& screen)
{
    const QRect frame = window.frameGeometry();
    const QRect area = screen.availableGeometry();
    if (area.contains(frame))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                         << frame.height() << " leaves the screen's " << area.width() << "x"
                                         << area.height();
}

QString SizeName(const QScreen& screen)
{
    // The available area is measured, not the full geometry, so space reserved by a panel would
    // change the name and the match in Screen.
    const QSize size = screen.availableGeometry().size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QRect GlobalRect(const QWidget& widget)
{
    return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}

QRect SeenRect(const QWidget& widget, const QScreen& screen)
{
    QRect seen = GlobalRect(widget);
    // Each ancestor up to the window cuts the rectangle further. A 100 wide button at x 650 on a
    // 700 wide screen ends up 50 wide.
    for (const QWidget* holder = widget.parentWidget(); holder; holder = holder->parentWidget())
        seen &= GlobalRect(*holder);
    return seen & screen.availableGeometry();
}

::testing::AssertionResult WholeOnScreen(const QWidget& widget, const QScreen& screen)
{
    if (!widget.isVisible())
        return ::testing::AssertionFailure() << "not shown";
    const QRect whole = GlobalRect(widget);
    const QRect seen = SeenRect(widget, screen);
    const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    if (seen != whole)
        return ::testing::AssertionFailure() << "at " << text(whole) << " only " << text(seen) << " can be seen on "
                                             << text(screen.availableGeometry());
    // Geometry cannot tell whether a sibling or another window lies on top, so the widget found at
    // the centre is followed up through its parents; reaching this one means it or a child gets
    // the click.
    const QWidget* hit = QApplication::widgetAt(whole.center());
    while (hit && hit != &widget)
        hit = hit->parentWidget();
    if (!hit)
        return ::testing::AssertionFailure() << "a click at its centre " << text(QRect(whole.center(), QSize(1, 1)))
                                             << " reaches "
                                             << (QApplication::widgetAt(whole.center())
                                                     ? QApplication::widgetAt(whole.center())->metaObject()->className()
                                                     : "nothing");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EveryControlOnScreen(const QWidget& window, const QScreen& screen, int* count)
{
    int controls = 0;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        // Visibility is asked relative to the window, which leaves out controls on hidden pages.
        if (!control->isVisibleTo(&window) ||
            !(qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLineEdit*>(control) ||
              qobject_cast<const QComboBox*>(control) || qobject_cast<const QAbstractItemView*>(control)))
            continue;
        // An editable combo box holds its line edit as a child; counting both would report one
        // control twice.
        if (qobject_cast<const QComboBox*>(control->parentWidget()))
            continue; // a choice's own line
        ++controls;
        if (const auto whole = WholeOnScreen(*control, screen); !whole) {
            // Only the first problem turns the result into a failure; later ones append to its
            // message, so one run names them all.
            if (result)
                result = ::testing::AssertionFailure();
            result << control->metaObject()->className() << " \"" << control->objectName().toStdString() << "\" "
                   << whole.message() << "; ";
        }
    }
    // Written on failure too. A window with no controls succeeds with 0, which a caller can tell
    // apart only by this count.
    if (count)
        *count = controls;
    return result;
}

void ScrollTo(QWidget& widget)
{
    QWidget* inner = &widget;
    for (QWidget* holder = widget.parentWidget(); holder; holder = holder->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(holder)) {
            area->ensureWidgetVisible(inner, 0, 0);
            // Areas are handled from the inside out: once the inner one shows the widget, the next
            // one out has to show that inner area.
            inner = area;
        }
    }
}

void ClickAt(QWidget& widget)
{
    ClickAt(widget, widget.rect().center());
}

void ClickAt(QWidget& widget, const QPoint& point)
{
    QWidget* window = widget.window();
    QWindow* handle = window->windowHandle();
    // The click goes to the native window, so the point must be in window coordinates: (5, 5) in a
    // widget at (100, 40) becomes (105, 45).
    const QPoint at = widget.mapTo(window, point);
    if (handle)
        QTest::mouseClick(handle, Qt::LeftButton, {}, at);
    else
        ADD_FAILURE() << "the window has no handle: it was never shown";
}

QImage Shot(const QScreen& screen, const QString& name)
{
    const QRect area = screen.geometry();
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(QColor(40, 40, 40));
    QPainter painter(&picture);
    // The window that has the input last, on top of the others.
    QList<QWidget*> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->screen() == &screen && window->windowType() != Qt::ToolTip)
            shown.append(window);
    QWidget* top = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    // The others keep their order while the chosen window moves last: A, top, B becomes A, B, top.
    // With no such window nothing moves.
    std::stable_partition(shown.begin(), shown.end(), [top](QWidget* w) { return w != top; });
    // Subtracting the screen's origin turns desktop positions into picture positions: a window at
    // (1100, 50) on a screen starting at (1024, 0) is drawn at (76, 50).
    for (QWidget* window : shown)
        painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
    painter.end();
    // The folder is taken from the full path, so a name with a subfolder in it gets that folder
    // made as well.
    QDir().mkpath(QFileInfo(screens::PathOf(name)).path());
    picture.save(screens::PathOf(name + u'-' + SizeName(screen)));
    return picture;
}

} // namespace smallscreen
