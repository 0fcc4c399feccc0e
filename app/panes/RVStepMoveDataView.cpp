// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/RVStepMoveDataView.h"

#include "app/panes/StepPaneServices.h"
#include "app/platform/Folders.h"
#include "app/platform/WindowCentre.h"
#include "app/shell/widgets/RVButton.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>

namespace {

// Shows the movement grid in a floating tool window and passes outside requests on to it. A
// request reaches the manager, goes to the view, which fetches the current model and scheme and
// updates its grid, and ends in reload, which rebuilds the table from the grid's texts. When the
// grid wants another width, the view asks through widthChanged; the manager resizes the window,
// and the window's resize event stretches the view. The manager's m_isShowing records whether the
// table is open, which is not the same as the window being visible.
constexpr int kWidth = 780;
constexpr int kHeight = 251;
constexpr int kSwitchHeight = 34;

QPixmap Image(const char* name)
{
    return QPixmap(platform::PathForResource(QString::fromLatin1(name), QStringLiteral("png")));
}

QWidget* Separator(QWidget* parent, const QRect& rect)
{
    auto* line = new QWidget(parent);
    // A plain child widget does not paint its palette's window colour unless it fills its
    // background.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, RVStepMoveDataView::kLine);
    line->setPalette(palette);
    line->setGeometry(rect);
    return line;
}

} // namespace

// ---- Window

RVStepMoveDataWindow::RVStepMoveDataWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("移动数据表"));
    // The flag, the attribute and the focus policy work together: neither showing nor clicking the
    // table should take the keyboard from the main window.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setFocusPolicy(Qt::NoFocus);
    resize(kWidth, kHeight);
}

void RVStepMoveDataWindow::closeEvent(QCloseEvent* event)
{
    // The window outlives its close button. The manager's closeBlock hides it instead, so the open
    // state and the tool bar's box change along with it.
    event->ignore();
    if (closeBlock)
        closeBlock();
}

void RVStepMoveDataWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (auto* view : findChildren<RVStepMoveDataView*>(Qt::FindDirectChildrenOnly))
        view->setGeometry(rect());
}

// ---- View

RVStepMoveDataView::RVStepMoveDataView(QWidget* parent) : QWidget(parent)
{
    // The widget is not visible yet, so Qt holds the resize event back until it is shown; by then
    // m_tableView, which resizeEvent uses, exists.
    resize(kWidth, kHeight);
    m_tableView = new QTableWidget(this);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setShowGrid(true);
    // A value such as "12.5°M" fills its 50-point column: show it whole.
    m_tableView->setTextElideMode(Qt::ElideNone);
    m_tableView->setWordWrap(false);
    m_tableView->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: rgb(203, 209, 225); border: 1px solid "
                                              "rgb(203, 209, 225); } QTableWidget::item { padding: 0px; }"));
    // The top 34 pixels stay free for the reference-point buttons.
    m_tableView->setGeometry(0, kSwitchHeight, width(), height() - kSwitchHeight);
    setupSwitchCenterTypeBtns();
    reload();
}

std::pair<const QvModel*, const QvScheme*> RVStepMoveDataView::sources() const
{
    StepPaneServices& s = StepPanes();
    const QvModel* model = s.model ? s.model() : nullptr;
    // Without the design window's step bar there is no shown step to compare with.
    const bool bar = s.stepBar && s.stepBar();
    // With a null scheme the grid refuses to compute any column, so after a reset the value cells
    // stay at "--".
    return {model, bar && s.scheme ? s.scheme() : nullptr};
}

void RVStepMoveDataView::setupSwitchCenterTypeBtns()
{
    // initGrid calls this again, so the old buttons and lines go first; the lists are cleared at
    // once because they still hold the deleted pointers.
    qDeleteAll(m_switchCenterTypeBtns);
    qDeleteAll(m_separators);
    m_switchCenterTypeBtns.clear();
    m_separators.clear();
    const struct {
        QString title;
        int tag;
        int x;
        int width;
    } buttons[] = {{QStringLiteral("冠几何中心"), 100, 0, 80},
                   {QStringLiteral("阻抗中心"), 101, 80, 80},
                   {QStringLiteral("根尖"), 102, 160, 50}};
    for (const auto& b : buttons) {
        auto* button = new RVButton(this);
        button->setTitle(b.title, RVButton::Normal);
        button->setTitleColor(Qt::black, RVButton::Normal);
        button->setTitleColor(kSelectedTitle, RVButton::Selected);
        button->setBackgroundColor(Qt::transparent, RVButton::Normal);
        button->setBackgroundColor(Qt::transparent, RVButton::Selected);
        button->setType(b.tag);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(b.x, 0, b.width, kSwitchHeight);
        button->setIsSelected(b.tag == 100 + m_grid.m_centerType);
        // The handler outlives the local button array, so it captures a copy of the tag, not the
        // loop's reference.
        const int tag = b.tag;
        connect(button, &QAbstractButton::clicked, this, [this, tag] { switchCenterTypeAction(tag); });
        button->show();
        m_switchCenterTypeBtns.append(button);
        // The line covers the button's last pixel column: x = 79, 159 and 209.
        m_separators.append(Separator(this, QRect(b.x + b.width - 1, 0, 1, kSwitchHeight)));
        // Qt leaves a child hidden when it is added to a parent already on screen, and initGrid
        // can run while the window is visible.
        m_separators.last()->show();
    }
}

RVButton* RVStepMoveDataView::jawButton(bool upper) const
{
    // The buttons are looked up at each call because reload replaces the cell that holds them.
    QWidget* cell = m_tableView->cellWidget(0, 0);
    if (!cell)
        return nullptr;
    for (RVButton* button : cell->findChildren<RVButton*>())
        if (button->type() == (upper ? 1000 : 1001))
            return button;
    return nullptr;
}

void RVStepMoveDataView::reload()
{
    const int columns = m_grid.toothCount() + 1;
    m_tableView->clear();
    m_tableView->setRowCount(7);
    m_tableView->setColumnCount(columns);
    for (int c = 0; c < columns; ++c)
        m_tableView->setColumnWidth(c, c == 0 ? RVStepMoveDataGrid::kCaptionWidth : RVStepMoveDataGrid::kColumnWidth);
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The rows take 34 + 6 * 28 = 202 pixels. At the initial height the table has 251 - 34 = 217,
    // which leaves 15 for the horizontal scroll bar and the border.
    for (int r = 0; r < 7; ++r)
        m_tableView->setRowHeight(r, r == 0 ? 34 : 28);
    QFont font = m_tableView->font();
    font.setPixelSize(RVStepMoveDataGrid::kCellFontSize);
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < columns; ++c) {
            // The first cell gets no item; the jaw switch is placed there as a widget below.
            if (r == 0 && c == 0)
                continue;
            auto* item = new QTableWidgetItem(m_grid.text(r, c));
            item->setTextAlignment(Qt::AlignCenter);
            item->setFont(font);
            m_tableView->setItem(r, c, item);
        }
    }
    // The jaw switch: two image buttons either side of a centred separator.
    auto* cell = new QWidget;
    const int w = RVStepMoveDataGrid::kCaptionWidth, h = 34;
    const struct {
        int tag;
        bool upper;
        const char* normal;
        const char* selected;
    } jaws[] = {{1000, true, "movedata_jaw_upper_no", "movedata_jaw_upper"},
                {1001, false, "movedata_jaw_lower_no", "movedata_jaw_lower"}};
    for (const auto& j : jaws) {
        auto* button = new RVButton(cell);
        button->setType(j.tag);
        button->setFocusPolicy(Qt::NoFocus);
        button->setImagePosition(RVButton::ImageOnly);
        button->setBackgroundColor(Qt::transparent, RVButton::Normal);
        button->setNormalImage(Image(j.normal), QPixmap(), Image(j.selected), QPixmap());
        button->setIsSelected(j.upper == m_grid.m_bUpper);
        // With w = 160 the upper button covers x = 0 to 78, the line stands at 80 and the lower
        // button covers 81 to 159.
        button->setGeometry(j.upper ? 0 : w / 2 + 1, 0, w / 2 - 1, h);
        const bool upper = j.upper;
        connect(button, &QAbstractButton::clicked, this, [this, upper] {
            if (upper != m_grid.m_bUpper)
                switchJaw();
            else if (RVButton* same = jawButton(upper))
                same->setIsSelected(true); // a click on the shown jaw keeps it
        });
    }
    Separator(cell, QRect(w / 2, 0, 1, h));
    // The table takes ownership of the cell, and the buttons and the line go with it as its
    // children.
    m_tableView->setCellWidget(0, 0, cell);

    const int wanted = m_grid.windowWidth();
    // The view does not resize itself, since the window sets its geometry. In the constructor's
    // reload widthChanged is still empty, so the 160 pixels wanted by a grid without teeth are not
    // asked for.
    if (wanted != width() && widthChanged)
        widthChanged(wanted);
}

void RVStepMoveDataView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_tableView->setGeometry(0, kSwitchHeight, width(), height() - kSwitchHeight);
}

void RVStepMoveDataView::initGrid()
{
    const auto [model, scheme] = sources();
    m_grid.initGrid(model, scheme);
    // The grid has just gone back to reference point 0, so the buttons are rebuilt to show that
    // choice.
    setupSwitchCenterTypeBtns();
    reload();
}

void RVStepMoveDataView::switchStep(int step)
{
    const auto [model, scheme] = sources();
    m_grid.switchStep(step, model, scheme);
    reload();
}

void RVStepMoveDataView::updateToothGridDataWithFdi(int fdi)
{
    const auto [model, scheme] = sources();
    // A tooth of the other jaw leaves the grid unchanged, and the costly rebuild of all cells is
    // skipped.
    if (m_grid.updateToothGridDataWithFdi(fdi, model, scheme))
        reload();
}

void RVStepMoveDataView::switchJaw()
{
    const auto [model, scheme] = sources();
    m_grid.switchJaw(model, scheme);
    reload();
}

void RVStepMoveDataView::switchCenterTypeAction(int tag)
{
    const auto [model, scheme] = sources();
    m_grid.switchCenterType(tag, model, scheme);
    for (RVButton* button : m_switchCenterTypeBtns)
        button->setIsSelected(button->type() == tag);
    reload();
}

// ---- Manager

const std::shared_ptr<RVStepMoveDataViewManager>& RVStepMoveDataViewManager::instance()
{
    // The private constructor rules out std::make_shared. The design window is handed this same
    // shared object, so both sides see one open state.
    static const std::shared_ptr<RVStepMoveDataViewManager> manager(new RVStepMoveDataViewManager);
    return manager;
}

RVStepMoveDataViewManager& RVStepMoveDataViewManager::shared() { return *instance(); }

void RVStepMoveDataViewManager::registerWithDesignWindow() { RegisterStepMoveData(instance()); }

RVStepMoveDataView* RVStepMoveDataViewManager::moveDataView()
{
    // Called for its side effect: it creates the view along with the window if there is none.
    window();
    return m_view;
}

RVStepMoveDataWindow* RVStepMoveDataViewManager::window()
{
    QWidget* main = StepPanes().mainWindow ? StepPanes().mainWindow() : nullptr;
    // The pointer turns null when a main window is destroyed and takes this child with it; the
    // next call then builds a new window and view.
    if (!m_window) {
        m_window = new RVStepMoveDataWindow(main);
        m_view = new RVStepMoveDataView(m_window);
        m_view->setGeometry(0, 0, kWidth, kHeight);
        QPointer<RVStepMoveDataWindow> window = m_window;
        m_view->widthChanged = [this, window](int width) {
            if (!window)
                return;
            window->resize(width, window->height());
            platform::KeepOnScreen(window);
        };
        m_window->closeBlock = [this] { hide(); };
    } else if (main && m_window->parentWidget() != main) {
        // Passing the flags keeps it a tool window; setParent without them would embed it in the
        // main window. Qt hides a widget when its parent changes, so a caller that wants it
        // visible must show it afterwards.
        m_window->setParent(main, m_window->windowFlags());
    }
    return m_window;
}

void RVStepMoveDataViewManager::showWindow()
{
    RVStepMoveDataWindow* w = window();
    w->show();
    w->raise();
}

void RVStepMoveDataViewManager::hideWindow()
{
    if (m_window)
        m_window->hide();
}

void RVStepMoveDataViewManager::show()
{
    m_isShowing = true;
    RVStepMoveDataWindow* w = window();
    QWidget* main = StepPanes().mainWindow ? StepPanes().mainWindow() : nullptr;
    // Centred over the main window (or its screen).
    const QRect area = main && main->isVisible() ? main->frameGeometry()
                       : w->screen()                  ? w->screen()->availableGeometry()
                                                      : QRect(0, 0, kWidth, kHeight);
    // Filling the grid comes before the move because it can change the window's width, for example
    // from 780 to 860 for 14 teeth, and the centring uses that width.
    m_view->initGrid();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    platform::KeepOnScreen(w);
    showWindow();
}

void RVStepMoveDataViewManager::hide()
{
    m_isShowing = false;
    hideWindow();
    if (const std::shared_ptr<RVDMToolBarState> bar = StepPanes().operations().toolBar())
        bar->setMoveDataChecked(false);
}

void RVStepMoveDataViewManager::switchStep(int step)
{
    // This does not depend on m_isShowing: a view that exists follows the step even while hidden,
    // but none is created for it.
    if (m_view)
        m_view->switchStep(step);
}

void RVStepMoveDataViewManager::setScreenShown(bool shown)
{
    // A closed table must not appear just because the screen comes back. The flag itself is left
    // alone here, which is how an open table is remembered while off the screen.
    if (!m_isShowing)
        return;
    if (shown)
        showWindow();
    else
        hideWindow();
}

void RVStepMoveDataViewManager::updateToothGridDataWithFdi(int fdi)
{
    // A closed table can skip the change, since show recomputes the whole grid.
    if (m_isShowing && m_view)
        m_view->updateToothGridDataWithFdi(fdi);
}
