// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Folders.h"
#include "app/service/RVCaseInfo.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "app/shell/widgets/RVTableView.h"
#include "app/shell/widgets/RVToolBar.h"
#include "app/shell/widgets/XibManager.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace {

class XibProbe : public QObject {
    Q_OBJECT
};
// Placed ahead of the plain probe in the loaded list, so that a lookup by kind has to accept a
// subclass.
class XibProbeChild : public XibProbe {
    Q_OBJECT
};
class XibMissing : public QObject {
    Q_OBJECT
};

// Sends to exactly the widget given, with no hit testing: a caller that wants to know who would
// receive a click must ask childAt first. A move reports no button held, so it counts as hovering
// and not as a drag.
void SendMouse(QWidget* widget, QEvent::Type type, const QPointF& at)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Makes the widget believe the mouse came in without moving any pointer, so a test can hover a
// widget that is not even shown.
void Enter(QWidget* widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &event);
}

void Leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(XibManager, MakesEachFileOnceAndAnswersByKind)
{
    int loads = 0;
    XibManager::RegisterXib(QStringLiteral("XibProbe"), [&loads] {
        ++loads;
        // The plain QObject comes first and must be passed over; the child is the first object
        // that is an XibProbe, ahead of the exact one.
        return QList<QObject*>{new QObject, new XibProbeChild, new XibProbe};
    });
    int emptyLoads = 0;
    XibManager::RegisterXib(QStringLiteral("XibMissing"), [&emptyLoads] {
        ++emptyLoads;
        return QList<QObject*>{};
    });
    XibManager& xib = XibManager::shared();
    XibProbe* first = xib.objectFromClass<XibProbe>();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(qobject_cast<XibProbeChild*>(first)) << "the first object of the kind, subclasses included";
    // The second request is answered from the list kept by the first, which is why the loader has
    // run once only.
    EXPECT_EQ(xib.objectFromClass<XibProbe>(), first);
    EXPECT_EQ(loads, 1);
    ASSERT_NE(xib.arrayWithXib(QStringLiteral("XibProbe")), nullptr);
    EXPECT_EQ(xib.arrayWithXib(QStringLiteral("XibProbe"))->size(), 3);

    // An empty file is not remembered: asked again, it is loaded again.
    EXPECT_EQ(xib.objectFromClass<XibMissing>(), nullptr);
    EXPECT_EQ(xib.objectFromClass<XibMissing>(), nullptr);
    EXPECT_EQ(emptyLoads, 2);
    EXPECT_EQ(xib.arrayWithXib(QStringLiteral("XibMissing")), nullptr);
    // The pointer in first is not used beyond this point, as the list it came from is forgotten
    // here.
    xib.Reset();
    EXPECT_EQ(xib.arrayWithXib(QStringLiteral("XibProbe")), nullptr);
}

TEST(RVProgressIndicator, CountsShowsCoversItsHostAndEatsClicks)
{
    QWidget host;
    host.resize(320, 200);
    auto* button = new QPushButton(QStringLiteral("确定"), &host);
    button->setGeometry(110, 80, 100, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    host.show();

    // Declared after the host on purpose: setContentView makes the overlay its child, and locals
    // are destroyed in reverse order. The overlay therefore leaves its parent before the host
    // deletes its remaining children, which must not include an object on the stack.
    RVProgressIndicator overlay;
    overlay.setContentView(&host);
    overlay.show();
    overlay.show();
    overlay.hide();
    // Shows and hides are counted: 1 + 1 - 1 = 1, so one user of the overlay is still waiting and
    // it stays up.
    EXPECT_EQ(overlay.displayCount(), 1);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(overlay.isSpinning());
    EXPECT_EQ(overlay.geometry(), host.rect());
    // The host is visible, so Qt delivers its resize event at once and the overlay can be checked
    // without running the event loop.
    host.resize(400, 260);
    EXPECT_EQ(overlay.geometry(), host.rect()) << "follows its host";

    // A click on the covered button reaches the overlay, not the button.
    QWidget* under = host.childAt(button->geometry().center());
    // The button's centre is (159, 99) in the host. childAt gives the topmost visible child there,
    // so this also proves that the overlay lies above the button.
    EXPECT_EQ(under, &overlay);
    SendMouse(under, QEvent::MouseButtonPress, QPointF(under->mapFrom(&host, button->geometry().center())));
    SendMouse(under, QEvent::MouseButtonRelease, QPointF(under->mapFrom(&host, button->geometry().center())));
    EXPECT_EQ(clicks, 0);

    const QImage shot = screens::Save(host, QStringLiteral("progress_overlay"));
    ASSERT_FALSE(shot.isNull());
    // This point lies outside the button, so it shows the cover over the host's bare background.
    const QColor corner = shot.pixelColor(5, 5);
    EXPECT_LT(corner.red(), 200) << "the grey cover is drawn";

    // The count stands at 1, so the first hide already brings it to 0 and takes the overlay down;
    // the second must not push it below 0.
    overlay.hide();
    overlay.hide();
    EXPECT_EQ(overlay.displayCount(), 0);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.isSpinning());
    EXPECT_EQ(host.childAt(button->geometry().center()), button);

    // Taken away by someone else: the count starts again.
    overlay.show();
    overlay.show();
    // Two shows are outstanding here. Losing the parent drops both at once, as the hides that
    // would balance them no longer matter.
    overlay.setParent(nullptr);
    EXPECT_EQ(overlay.displayCount(), 0);
    EXPECT_FALSE(overlay.isSpinning());
}

TEST(RVButton, StateTablesFallBackToSelectedThenNormal)
{
    // Four different colours, so the colour returned tells which state's entry was used.
    const QColor normal(10, 10, 10), selected(20, 20, 20), high(30, 30, 30), disabled(40, 40, 40);
    struct Case {
        const char* name;
        bool enabled, hover, isSelected;
        // Which states get a colour of their own. Normal is set for every row, being the last
        // fallback.
        bool setSelected, setHigh, setDisabled;
        QColor expected;
    };
    // Disabled is looked at before hover, and hover before selection. A state without a colour
    // falls back to the selected one if the button is selected, else to normal: the disabled,
    // hovered and selected row without a disabled colour expects 20, not the highlighted 30.
    const Case cases[] = {
        {"normal", true, false, false, true, true, true, normal},
        {"selected", true, false, true, true, true, true, selected},
        {"hover", true, true, false, true, true, true, high},
        {"hover, no state 2, not selected", true, true, false, true, false, true, normal},
        {"hover, no state 2, selected", true, true, true, true, false, true, selected},
        {"disabled", false, false, false, true, true, true, disabled},
        {"disabled, no state 3, selected", false, true, true, true, true, false, selected},
        {"disabled, no state 3, not selected", false, false, false, true, true, false, normal},
        {"selected, only normal", true, false, true, false, false, false, normal},
    };
    for (const Case& c : cases) {
        // A new button for each row, since a colour once set would otherwise remain for the rows
        // that leave it out.
        RVButton button;
        button.setTitleColor(normal, RVButton::Normal);
        if (c.setSelected)
            button.setTitleColor(selected, RVButton::Selected);
        if (c.setHigh)
            button.setTitleColor(high, RVButton::Highlighted);
        if (c.setDisabled)
            button.setTitleColor(disabled, RVButton::Disabled);
        button.setIsSelected(c.isSelected);
        button.setEnabled(c.enabled);
        if (c.hover)
            Enter(&button);
        EXPECT_EQ(button.currentTitleColor(), c.expected) << c.name;
    }
    RVButton bare;
    EXPECT_EQ(bare.currentTitleColor(), QColor(0, 122, 255)) << "system blue";
    EXPECT_EQ(bare.backgroundColor().alpha(), 0) << "clear";
    EXPECT_TRUE(bare.currentTitle().isNull());
}

TEST(RVButton, HoverMaskSelectionAndImages)
{
    QWidget window;
    auto* button = new RVButton(&window);
    button->setGeometry(10, 10, 200, 38);
    button->setTitle(QStringLiteral("我的病例"), RVButton::Normal);
    button->setBackgroundColor(QColor(211, 206, 212), RVButton::Normal);
    button->setBackgroundColor(Qt::white, RVButton::Selected);
    window.resize(220, 60);
    // isVisible is true only when the ancestors are shown too, so the mask check below needs the
    // window up.
    window.show();

    Enter(button);
    EXPECT_TRUE(button->mouseHovering());
    ASSERT_TRUE(button->maskView()->isVisible());
    EXPECT_EQ(button->maskView()->geometry(), button->rect());
    // The mouse over an unselected button shows the selected background, under the
    // mask's grey at half strength.
    const QImage hovered = button->grab().toImage();
    // Half of white's 255 and half of a mid grey near 127 make about 191. The unselected
    // background's 211 would give about 169, well outside the tolerance, so the value tells which
    // background lies beneath.
    EXPECT_NEAR(hovered.pixelColor(2, 20).red(), 191, 2);

    // A click that turns the state on selects and ends the hover look.
    button->click();
    EXPECT_TRUE(button->isSelected());
    EXPECT_FALSE(button->mouseHovering());
    EXPECT_FALSE(button->maskView()->isVisible());
    // The selected flag and Qt's checked flag must move together when set from code as well as by
    // a click.
    button->setIsSelected(true);
    EXPECT_TRUE(button->isChecked());
    button->setIsSelected(false);
    EXPECT_FALSE(button->isChecked());
    Leave(button);

    QPixmap a(4, 4), b(4, 4), c(4, 4);
    a.fill(Qt::red);
    b.fill(Qt::green);
    c.fill(Qt::blue);
    button->setImage(b, RVButton::Highlighted);
    // The null passed for the highlighted state must leave the green image set just before in
    // place. The Enter that follows makes currentImage answer for that state.
    button->setNormalImage(a, QPixmap(), c, QPixmap());
    Enter(button);
    EXPECT_EQ(button->currentImage().toImage().pixelColor(0, 0), QColor(Qt::green)) << "a null image keeps state 2";
}

TEST(RVButton, ContentPositionsAndImagePosition)
{
    QPixmap image(20, 20);
    image.fill(Qt::black);
    struct Case {
        unsigned position;
        int imagePosition;
        // -2 stands for centred, where only a start beyond column 40 is checked, as the exact
        // column depends on the title's width in the font at hand.
        int expectedLeft; // first dark column, -1: nothing drawn
    };
    // Insets left 5: position 1 puts the image 5 right of the inset.
    const Case cases[] = {{RVButton::Left, RVButton::ImageLeft, 10},
                          {RVButton::Centre, RVButton::ImageLeft, -2},
                          {RVButton::Left, RVButton::ImageRight, -1}};
    for (const Case& c : cases) {
        RVButton button;
        button.resize(200, 38);
        button.setContentInsets(QMargins(5, 0, 15, 0));
        button.setContentPosition(c.position);
        button.setImagePosition(c.imagePosition);
        button.setBackgroundColor(Qt::white, RVButton::Normal);
        button.setImage(image, RVButton::Normal);
        button.setTitle(QStringLiteral("影像资料"), RVButton::Normal);
        const QImage shot = button.grab().toImage();
        // Row 19 is the middle of the 38 high button and so crosses the 20 high image. The title
        // keeps the default blue, whose lightness is 127, so only the black image falls below the
        // limit of 40.
        int first = -1;
        for (int x = 0; x < shot.width() && first < 0; ++x)
            if (shot.pixelColor(x, 19).lightness() < 40)
                first = x;
        if (c.expectedLeft == -1)
            EXPECT_EQ(first, -1) << "image right of the title draws only the background";
        else if (c.expectedLeft == -2)
            EXPECT_GT(first, 40) << "centred";
        else
            EXPECT_EQ(first, c.expectedLeft);
    }
}

TEST(RVTableView, TellsTheCellLeftAndForgetsOnExit)
{
    QStandardItemModel model(5, 2);
    RVTableView table;
    table.setModel(&model);
    table.resize(300, 300);
    table.show();
    // Counts the Leave events a cell receives and passes everything on, so the widget otherwise
    // behaves as usual.
    struct Cell : QWidget {
        int exits = 0;
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::Leave)
                ++exits;
            return QWidget::event(e);
        }
    };
    std::vector<Cell*> cells;
    for (int row = 0; row < 5; ++row) {
        auto* cell = new Cell;
        // The view takes ownership of the cell, so the test never deletes it. Once rows are
        // removed their cells may go too; only cells[2], whose row stays, is read after that.
        table.setIndexWidget(model.index(row, 0), cell);
        cells.push_back(cell);
    }
    // visualRect answers in the viewport's coordinates, which is why the moves are sent to the
    // viewport and not to the table.
    auto centre = [&](int row) { return QPointF(table.visualRect(model.index(row, 0)).center()); };
    SendMouse(table.viewport(), QEvent::MouseMove, centre(2));
    EXPECT_EQ(table.currentRow(), 2);
    EXPECT_EQ(table.currentColumn(), 0);
    SendMouse(table.viewport(), QEvent::MouseMove, centre(2) + QPointF(1, 1));
    EXPECT_EQ(cells[2]->exits, 0) << "moving within a cell sends nothing";
    // Crossing into row 3 sends one Leave to the cell of row 2, the row recorded until now.
    SendMouse(table.viewport(), QEvent::MouseMove, centre(3));
    EXPECT_EQ(cells[2]->exits, 1);
    EXPECT_EQ(table.currentRow(), 3);

    // A recorded row that no longer exists hears nothing.
    model.removeRows(3, 2);
    // Rows 3 and 4 are gone while the mouse was last seen in row 3. The next move must neither
    // reach for that cell nor tell the one in row 2 a second time.
    const int before = cells[2]->exits;
    SendMouse(table.viewport(), QEvent::MouseMove, centre(0));
    EXPECT_EQ(cells[2]->exits, before);
    // Sent to the table itself, unlike the moves; -1 means that the mouse is over no cell.
    Leave(&table);
    EXPECT_EQ(table.currentRow(), -1);
    EXPECT_EQ(table.currentColumn(), -1);
}

namespace {

// Logs each request before answering, so refused ones are recorded as well. The answers can be
// changed in the middle of a test.
struct RecordingBarDelegate : RVToolBarDelegate {
    QList<quint64> selects, closes;
    bool answerSelect = true, answerClose = true;
    bool toolBar(RVToolBar&, quint64 type) override
    {
        selects << type;
        return answerSelect;
    }
    bool toolBarClose(RVToolBar&, quint64 type) override
    {
        closes << type;
        return answerClose;
    }
};

} // namespace

TEST(RVToolBar, TabsAppearOnDemandAndFollowTheSelectionRule)
{
    RVToolBar bar;
    bar.resize(900, RVToolBar::kHeight);
    RecordingBarDelegate delegate;
    bar.setDelegate(&delegate);
    EXPECT_TRUE(bar.rowTypes().isEmpty());

    // The tab does not exist yet: the click makes it, asks the delegate and selects it.
    bar.clickItem(1);
    EXPECT_EQ(delegate.selects, QList<quint64>{1});
    EXPECT_EQ(bar.button(1)->currentTitle(), QStringLiteral("我的病例"));
    // The first tab has no close box, and clear() further down keeps it.
    EXPECT_EQ(bar.closeButton(1), nullptr);
    bar.clickItem(1);
    EXPECT_EQ(delegate.selects.size(), 1) << "the current tab never asks";

    bar.clickItem(3);
    // Set before tab 2 exists; the title must be kept until the click makes the tab.
    bar.setTitle(QStringLiteral("张三/C1(1)"), 2);
    bar.clickItem(2);
    // Tabs stand in the order they were made, not by number.
    EXPECT_EQ(bar.rowTypes(), (QList<quint64>{1, 3, 2}));
    EXPECT_EQ(bar.button(2)->currentTitle(), QStringLiteral("张三/C1(1)"));
    EXPECT_NE(bar.closeButton(3), nullptr);
    // Separators bordering the selected tab 2 are hidden, the others shown.
    EXPECT_TRUE(bar.separatorVisible(1));
    // In the order 1, 3, 2 the separator of 3 touches the selected tab on its left and that of 2
    // on its right, while that of 1 lies between two unselected tabs.
    EXPECT_FALSE(bar.separatorVisible(3));
    EXPECT_FALSE(bar.separatorVisible(2));
    EXPECT_TRUE(bar.button(2)->isSelected());
    EXPECT_FALSE(bar.button(1)->isSelected());

    delegate.answerSelect = false;
    bar.clickItem(3);
    EXPECT_EQ(bar.currentItemType(), 2u) << "a refusal restores the old tab";
    EXPECT_TRUE(bar.button(2)->isSelected());
    EXPECT_FALSE(bar.button(3)->isSelected());
    delegate.answerSelect = true;

    // Closing asks first. The refused click leaves the tab in place and the second removes it, so
    // the delegate has heard 3 twice.
    delegate.answerClose = false;
    bar.closeButton(3)->click();
    EXPECT_EQ(bar.rowTypes(), (QList<quint64>{1, 3, 2}));
    delegate.answerClose = true;
    bar.closeButton(3)->click();
    EXPECT_EQ(delegate.closes, (QList<quint64>{3, 3}));
    EXPECT_EQ(bar.rowTypes(), (QList<quint64>{1, 2}));

    bar.clear();
    EXPECT_EQ(bar.rowTypes(), QList<quint64>{1});
    // Tab 3 is already closed; removing a tab that is not there gives null.
    EXPECT_EQ(bar.removeItem(3), nullptr);
    // With no delegate and no title set, a click still makes the tab, under its built-in title.
    RVToolBar fresh;
    fresh.clickItem(2);
    EXPECT_EQ(fresh.button(2)->currentTitle(), QStringLiteral("数字模型"));
}

// A case's title shows whole in its tab, left of its close box, in the interface's font
// under C, de_DE or en_US (wide Latin letters) as under zh_CN.
TEST(RVToolBar, ACasesTitleShowsWholeInItsTab)
{
    for (const char* family : {"DejaVu Sans", "Noto Sans CJK SC"}) {
        SCOPED_TRACE(family);
        RVToolBar bar;
        // Set before any tab is made, so the tabs are measured in this font from the start.
        bar.setFont(QFont(QString::fromLatin1(family)));
        bar.resize(1280, RVToolBar::kHeight);
        RVCaseInfo info;
        info.patientName = QStringLiteral("王晓明");
        info.caseNo = QStringLiteral("RV2024-0001");
        info.phaseNo = QStringLiteral("1");
        bar.setCaseTitle(&info);
        bar.clickItem(1);
        bar.clickItem(2);
        bar.show();
        // Lets pending layout and show events run, so that the positions read below are final.
        QCoreApplication::processEvents();
        RVButton* tab = bar.button(2);
        ASSERT_EQ(tab->currentTitle(), QStringLiteral("王晓明/RV2024-0001(1)"));
        // Drawn after the inset, the icon and a gap of 5 on either side of it.
        const double start = tab->contentInsets().left() + 5 + tab->currentImage().width() + 5;
        const double end = start + QFontMetricsF(tab->titleFont()).horizontalAdvance(tab->currentTitle());
        // Both sides are in the tab's own coordinates, as the close box is a child of the tab.
        EXPECT_LE(end, bar.closeButton(2)->x()) << "the title runs under the close box or past the tab "
                                                << tab->width() << " wide";
        // The first tab keeps its width however long the case's title is.
        EXPECT_EQ(bar.button(1)->width(), 200);
        screens::Save(bar, QStringLiteral("tab-bar-case-title-") + QString::fromLatin1(family).replace(' ', '-'));
    }
}

// The mouse over a tab, over its close box, or over 我的病例 leaves what the tab shows:
// its title, its icon and its close box are drawn under the pointer as without it.
TEST(RVToolBar, ATabUnderTheMouseKeepsItsFace)
{
    platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
    // A shared_ptr runs its deleter even for a null pointer, so the folder is unset on every way
    // out, a failed ASSERT included. Being declared before the window, it does so after the window
    // is gone.
    const std::shared_ptr<void> unset(nullptr, [](void*) { platform::SetResourceFolder(QString()); });
    QWidget window;
    window.resize(900, RVToolBar::kHeight);
    auto* bar = new RVToolBar(&window);
    bar->setGeometry(window.rect());
    RVCaseInfo info;
    info.patientName = QStringLiteral("王晓明");
    info.caseNo = QStringLiteral("RV2024-0001");
    info.phaseNo = QStringLiteral("1");
    bar->setCaseTitle(&info);
    bar->clickItem(1);
    bar->clickItem(2);
    window.show();
    ASSERT_TRUE(qtwait::WaitExposed(window));
    // Where the mouse goes, in the window, and the tab whose face it must keep.
    const auto InWindow = [&](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    // The tab and the widget under the mouse differ only for the close box: hovering the box must
    // not spoil the tab around it.
    const struct {
        const char* name;
        RVButton* tab;
        QWidget* under;
        const char* shot;
    } rows[] = {{"the case's tab", bar->button(2), bar->button(2), "tab"},
                {"its close box", bar->button(2), bar->closeButton(2), "close"},
                {"我的病例", bar->button(1), bar->button(1), "cases"}};
    // The moves go to the window as the platform's own would, not through the desktop's
    // pointer: an X server's pointer sits where it likes, and the enter and leave it sends
    // come late on a busy machine. The hover each row needs is awaited, never assumed.
    QWindow* const handle = window.windowHandle();
    // The search goes through all descendants, so it covers the close boxes as well as the tabs.
    const auto NoneHovers = [&] {
        const QList<RVButton*> buttons = bar->findChildren<RVButton*>();
        return std::none_of(buttons.begin(), buttons.end(), [](RVButton* b) { return b->mouseHovering(); });
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a bar without hover, or the picture taken before would already show
        // the last row's look.
        QTest::mouseMove(handle, QPoint(880, RVToolBar::kHeight / 2)); // over no tab
        ASSERT_TRUE(qtwait::WaitFor(NoneHovers)) << "a button stayed hovered with the mouse over no tab";
        const QRect tab = InWindow(row.tab);
        const QImage before = window.grab().toImage().copy(tab);
        QTest::mouseMove(handle, InWindow(row.under).center());
        ASSERT_TRUE(qtwait::WaitFor([&] { return qobject_cast<RVButton*>(row.under)->mouseHovering(); }))
            << "the mouse never reached the button";
        const QImage hovered = screens::Save(window, QStringLiteral("tab-bar-hover-") + row.shot).copy(tab);
        // Dark pixels: the title's strokes, the icon's and the close box's lines.
        const auto Dark = [](const QImage& image) {
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    dark += image.pixelColor(x, y).lightness() < 120;
            return dark;
        };
        // Makes sure there is something to lose: with an empty tab the comparison below would say
        // nothing.
        EXPECT_GT(Dark(before), 50);
        // Up to a quarter of the dark pixels may go: of 60 before, 60 * 3 / 4 = 45, so at least 46
        // must remain.
        EXPECT_GT(Dark(hovered), Dark(before) * 3 / 4) << "the tab under the mouse lost its face";
        // The condition is the part after the semicolon. The row for tab 1 skips the block, since
        // that tab has no close box.
        if (QWidget* close = bar->closeButton(2); row.tab == bar->button(2)) {
            // The position is relative to the tab, and both pictures were cut to the tab, so the
            // rectangle fits them unchanged.
            const QRect box(close->pos(), close->size());
            ASSERT_GT(Dark(before.copy(box)), 5) << "the close box is drawn";
            EXPECT_GE(Dark(hovered.copy(box)), Dark(before.copy(box)) * 3 / 4) << "the close box went";
        }
    }
}

#include "WidgetsTest.moc"
