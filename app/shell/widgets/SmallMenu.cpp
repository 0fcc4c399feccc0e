// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/widgets/SmallMenu.h"

#include "app/foundation/QvExporter.h"
#include "app/platform/Folders.h"
#include "app/shell/widgets/ImageStrips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

// Shows a column of icon rows and turns a press on one of them into a new choice. addMenuBarItems
// keeps the full list in m_arrBackup and passes its icons except the last to initMenuBarItems,
// which builds a row for each. A press runs clickAction, which reorders the list, rebuilds the
// rows and then tells the delegate. Rows are placed from the menu's height, so the menu must have
// its size before it gets its icons. An application-wide event filter, installed only with a
// dismiss handler, decides when that handler is called.
SmallMenuItem::SmallMenuItem(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void SmallMenuItem::setMenuBarItems(const QList<IconItem>& items, qsizetype index)
{
    m_rowIndex = index;
    m_arrImages.clear();
    for (const IconItem& item : items)
        m_arrImages.append(widgets::imagesWithContentsOfFile(
            platform::PathForResource(item.iconName(), QStringLiteral("png")), widgets::kStripFrames));
    update();
}

int SmallMenuItem::indexForStatus(unsigned status)
{
    // The order of the tests ranks the bits: 2 beats 4, 4 beats 8, and 8 counts only without 1. So
    // 6 gives frame 0, 12 gives 2, 9 gives 1, and so does 0.
    if (status & 2)
        return 0;
    if (status & 4)
        return 2;
    if ((status & 8) && !(status & 1))
        return 3;
    return 1;
}

int SmallMenuItem::shownFrame() const
{
    return m_arrImages.isEmpty() ? -1 : indexForStatus(m_nStatus);
}

void SmallMenuItem::paintEvent(QPaintEvent*)
{
    if (m_rowIndex < 0 || m_rowIndex >= m_arrImages.size())
        return;
    const QList<QImage>& frames = m_arrImages[m_rowIndex];
    const int frame = indexForStatus(m_nStatus);
    // A strip that could not be read leaves null frames, and the row then shows just its white
    // background.
    if (frame >= frames.size() || frames[frame].isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), frames[frame]);
}

void SmallMenuItem::enterEvent(QEnterEvent*)
{
    m_nStatus = 4;
    update();
}

void SmallMenuItem::leaveEvent(QEvent*)
{
    m_nStatus = 1;
    update();
}

void SmallMenuItem::mousePressEvent(QMouseEvent*)
{
    // The action may rebuild the menu and queue this row for deletion, so nothing of the row is
    // used after it.
    if (m_action)
        m_action(this);
}

void SmallMenu::addMenuBarItems(const QList<IconItem>& items)
{
    m_arrBackup = items;
    // Four icons give three rows, one icon gives none. The lower bound of 0 matters because mid()
    // takes a length of -1 as "up to the end".
    m_arrItems = items.mid(0, std::max<qsizetype>(items.size() - 1, 0));
    initMenuBarItems();
}

void SmallMenu::initMenuBarItems()
{
    // The rows are rebuilt whole: old rows would lie under the new ones and keep
    // reporting clicks with stale positions. The clicked row is still in its own
    // event handler, hence deleteLater.
    for (SmallMenuItem* row : std::as_const(m_rows)) {
        // Deletion waits for the event loop; hiding takes the old row off the screen at once.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (qsizetype i = 0; i < m_arrItems.size(); ++i) {
        auto* row = new SmallMenuItem(this);
        row->setGeometry(rowGeometry(i));
        row->setMenuBarItems(m_arrItems, i);
        row->setClickAction([this](SmallMenuItem* sender) { clickAction(sender); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
        m_rows.append(row);
    }
    update();
}

QRect SmallMenu::rowGeometry(qsizetype index) const
{
    // In a menu 120 high, row 0 lies at y 80, row 1 at 40 and row 2 at 0.
    return QRect(0, height() - kRowHeight * static_cast<int>(index + 1), kRowWidth, kRowHeight);
}

void SmallMenu::clickAction(SmallMenuItem* sender)
{
    // Looked up before updateMenuBar replaces m_rows. A row from an earlier build is no longer in
    // the list and gives -1.
    const qsizetype index = m_rows.indexOf(sender);
    if (index < 0)
        return;
    m_selectedIndex = index;
    updateMenuBar(index);
    // m_arrTemporare is the list before the swap, so its entry at index is the clicked icon; in
    // m_arrBackup that place now holds the old choice.
    if (m_delegate && index < m_arrTemporare.size())
        m_delegate->replaceItemAtIndex(index, m_arrTemporare[index], m_arrBackup);
}

void SmallMenu::updateMenuBar(qsizetype index)
{
    m_arrTemporare = m_arrBackup;
    // With A B C D and index 1 the list becomes A D C B: B is the choice and the rows show A D C.
    if (!m_arrBackup.isEmpty() && index < m_arrBackup.size())
        m_arrBackup.swapItemsAt(index, m_arrBackup.size() - 1);
    m_arrItems = m_arrBackup.mid(0, std::max<qsizetype>(m_arrBackup.size() - 1, 0));
    initMenuBarItems();
}

void SmallMenu::setDismissHandler(QWidget* owner, std::function<void()> dismiss)
{
    m_owner = owner;
    m_dismiss = std::move(dismiss);
    // Taken off first, so that an empty handler ends the watching.
    qApp->removeEventFilter(this);
    if (m_dismiss)
        qApp->installEventFilter(this);
}

bool SmallMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Qt also sends events to objects that are not widgets, such as the native window. Leaving
    // them out makes the casts to QWidget below valid.
    if (!m_dismiss || !isVisible() || !watched->isWidgetType())
        return false;
    const auto inside = [](const QWidget* widget, const QPoint& global) {
        return widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(global));
    };
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (!inside(this, global) && !inside(m_owner, global)) {
            // The press goes on to what it landed on: the menu only steps aside.
            const std::function<void()> dismiss = m_dismiss;
            dismiss();
        }
        return false;
    }
    // Its box moved, was hidden or paged away, or the window was laid out anew: the menu
    // would stand away from its box, or past the window's edge. The window's own move
    // carries the menu with it.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Hide) {
        auto* widget = static_cast<QWidget*>(watched);
        const bool carries = widget == m_owner || (m_owner && widget->isAncestorOf(m_owner));
        if (carries && !(event->type() == QEvent::Move && widget->isWindow())) {
            // A copy is called because the handler may call setDismissHandler, which would destroy
            // the stored function while it runs.
            const std::function<void()> dismiss = m_dismiss;
            dismiss();
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && static_cast<QWidget*>(watched)->window() == window()) {
        const std::function<void()> dismiss = m_dismiss;
        dismiss();
        // The key is used up here, so the focused widget does not act on the same Escape.
        return true;
    }
    return false;
}

SmallMenu::SmallMenu(QWidget* parent) : QWidget(parent)
{
    setProperty(QvExporter::kLeftOut, true);
}
