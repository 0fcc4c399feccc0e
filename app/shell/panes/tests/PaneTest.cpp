// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Folders.h"
#include "app/shell/panes/InfoDlg.h"
#include "app/shell/panes/QvMenuBar.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/XibManager.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What the recording panes were told, in order: "Clear 9", "Initialize 4" ...
QStringList g_log;

// Both overrides log m_id as it stands at the moment of the call, so the log shows the order of
// calls and also whether the id was already set when they ran.
class RecordingPane : public QvPane {
public:
    explicit RecordingPane(bool dummy) : m_dummy(dummy) {}
    bool IsDummy() const override { return m_dummy; }
    void Clear() override { g_log << QStringLiteral("Clear %1").arg(m_id); }
    bool Initialize() override
    {
        g_log << QStringLiteral("Initialize %1").arg(m_id);
        return true;
    }

private:
    // Fixed at construction: a dummy pane gets no menu icon and no index from the host, and cannot
    // be selected.
    bool m_dummy;
};

// Q_OBJECT in a .cpp file needs the PaneTest.moc include at the end of the file; without it the
// meta-object code is not compiled in and the test does not link.
class TestSectionPane : public SectionPane {
    Q_OBJECT
public:
    void Clear() override { g_log << QStringLiteral("Clear section"); }
};

// Writes to the log only when undone, so a record that is merely dropped leaves no entry.
struct RecordingRecord : RVUndoData {
    explicit RecordingRecord(QString name) : name(std::move(name)) {}
    void undo() override { g_log << QStringLiteral("undo ") + name; }
    QString name;
};

// Pane classes, the resource folder and the log are shared by the whole process. SetUp therefore
// empties the registry before filling it, and TearDown empties it again, so that no test sees what
// another one registered.
class PaneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        QvPane::UnregisterAllPaneClasses();
        // Only id 3 is made a dummy. Id 4 is missing here because it comes from the interface
        // loader registered below, and 5 because no class may exist for it.
        for (int id : {3, 6, 7, 8, 9, 10, 11})
            QvPane::RegisterPaneClass(id, [id] { return new RecordingPane(id == 3); });
        XibManager::RegisterXib(QStringLiteral("SectionPane"), [] { return QList<QObject*>{new TestSectionPane}; });
        // The application's own icons: strips of four 30 x 30 states.
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
    }
    void TearDown() override
    {
        platform::SetResourceFolder({});
        QvPane::UnregisterAllPaneClasses();
        XibManager::shared().Reset();
    }
};

// Keeps repeats, so the length of the list counts the notifications and its order is their order.
struct RecordingHostDelegate : InfoDlgDelegate {
    QList<int> selected;
    void paneDidSelect(int id) override { selected << id; }
};

// Sends a press without a release, at a position in the widget's own coordinates. sendEvent
// delivers before it returns, so callers can check the result on the next line.
void Click(QWidget* widget, const QPointF& at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

} // namespace

TEST_F(PaneFixture, FactoryMakesPanesByIdWithTheirIcons)
{
    // SetUp registers nothing for these ids, so they take the factory's null path.
    for (int id : {5, 0, 2, 12, -1})
        EXPECT_EQ(QvPane::CreatePaneWithID(id), nullptr) << id;

    QvPane* section = QvPane::CreatePaneWithID(4);
    ASSERT_NE(section, nullptr);
    // Spoils the id, so that the check for 4 below proves the factory sets it on every request and
    // not just when the pane is first loaded.
    section->m_id = 0;
    EXPECT_EQ(QvPane::CreatePaneWithID(4), section) << "the interface loader keeps it";
    EXPECT_EQ(section->m_id, 4);
    EXPECT_FALSE(section->iconItem());

    struct Row {
        int id;
        const char* icon;
        const char* tooltip;
    };
    const Row rows[] = {{6, "model_measure", "模型测量"},      {7, "clinical_info", "矫治说明"},
                        {8, "right_bar_stepinfo", "分步信息"}, {9, "right_bar_target", "目标位模拟"},
                        {10, "bracket", "托槽定位"},           {11, "right_bar_approvescheme", "审核分步"}};
    for (const Row& row : rows) {
        // The caller owns panes made from registered classes, hence the unique_ptr; the section
        // pane above belongs to the loader and is left alone.
        std::unique_ptr<QvPane> pane(QvPane::CreatePaneWithID(row.id));
        ASSERT_TRUE(pane) << row.id;
        EXPECT_EQ(pane->m_id, row.id);
        ASSERT_TRUE(pane->iconItem());
        EXPECT_EQ(pane->iconItem()->iconName(), QString::fromUtf8(row.icon));
        EXPECT_EQ(pane->iconItem()->tooltipName(), QString::fromUtf8(row.tooltip));
    }
    std::unique_ptr<QvPane> distance(QvPane::CreatePaneWithID(3));
    EXPECT_FALSE(distance->iconItem());
    // The entry carries the id at call time: had Initialize run before the id was set, it would
    // read "Initialize 0".
    EXPECT_TRUE(g_log.contains(QStringLiteral("Initialize 3"))) << "Initialize follows the id";

    QvPane fresh;
    EXPECT_EQ(fresh.m_id, 0);
    EXPECT_EQ(fresh.m_segCtrlIndex, -1);
    EXPECT_EQ(fresh.GetTitle(), QString(""));
    EXPECT_TRUE(fresh.IsDummy());
}

TEST_F(PaneFixture, UndoStackAndRedrawWithoutAView)
{
    QvPane pane;
    EXPECT_FALSE(pane.canUndo());
    EXPECT_EQ(pane.lastUndoData(), nullptr);
    // Undoing an empty stack must do nothing; the log check below would show an extra entry
    // otherwise.
    pane.undo();
    pane.addUndoData(std::make_unique<RecordingRecord>(QStringLiteral("a")));
    pane.addUndoData(std::make_unique<RecordingRecord>(QStringLiteral("b")));
    pane.undo();
    EXPECT_EQ(g_log, QStringList{QStringLiteral("undo b")});
    pane.clearUndoData();
    EXPECT_FALSE(pane.canUndo());
    EXPECT_EQ(g_log.size(), 1) << "clearing undoes nothing";

    // Two ways of having no view: no provider at all, and a provider that answers null.
    // InvalidateView has to return quietly from both.
    QvPane::SetActiveViewProvider({});
    pane.InvalidateView();
    QvPane::SetActiveViewProvider([] { return static_cast<QWidget*>(nullptr); });
    pane.InvalidateView();
    int paints = 0;
    // A local class cannot capture the counter, so it reaches it through a pointer that must be
    // set before the first paint.
    struct View : QWidget {
        int* paints;
        void paintEvent(QPaintEvent*) override { ++*paints; }
    } view;
    view.paints = &paints;
    view.resize(10, 10);
    view.show();
    ASSERT_TRUE(qtwait::WaitExposed(view)) << "a window not yet exposed paints nothing";
    QvPane::SetActiveViewProvider([&view] { return static_cast<QWidget*>(&view); });
    // Showing the window has painted it already; from here on only the paint caused by
    // InvalidateView counts.
    paints = 0;
    pane.InvalidateView();
    // No event loop turn lies between the call and this check, so a repaint that was merely queued
    // would still leave the count at 0.
    EXPECT_EQ(paints, 1) << "redrawn at once";
    // The provider is static and refers to a local widget; it has to go before the view leaves
    // scope, or the next InvalidateView would use a dangling reference.
    QvPane::SetActiveViewProvider({});
}

TEST_F(PaneFixture, HostAddsKeepsAndRemovesPanes)
{
    QWidget box;
    InfoDlg host(&box);
    QvMenuBar bar;
    bar.resize(400, 90);
    host.SetMenuBar(&bar);

    QvPane* six = host.AddPane(6);
    // Adding an id that is already listed returns the pane already there and adds no second entry.
    EXPECT_EQ(host.AddPane(6), six);
    EXPECT_EQ(host.AddPane(5), nullptr);
    for (int id : {9, 7, 3, 11})
        ASSERT_NE(host.AddPane(id), nullptr);
    // The list follows the order of adding, not the ids.
    EXPECT_EQ(host.paneIds(), (QList<int>{6, 9, 7, 3, 11}));
    // Five panes but four icons: dummy pane 3 is listed without one.
    EXPECT_EQ(bar.iconItems().size(), 4);
    g_log.clear();
    host.RemoveAllPaneIsKeep(true);
    // Keeping spares 6, 7 and 11 in their old order. Panes 9 and 3 go, each cleared once in list
    // order, and the bar loses just the icon of 9.
    EXPECT_EQ(host.paneIds(), (QList<int>{6, 7, 11}));
    EXPECT_EQ(g_log, (QStringList{QStringLiteral("Clear 9"), QStringLiteral("Clear 3")}));
    EXPECT_EQ(bar.iconItems().size(), 3);
    EXPECT_EQ(host.lastSegSelected(), -1);

    // RemoveAllPane leaves the bar's icons until the next update.
    host.RemoveAllPane();
    EXPECT_TRUE(host.paneIds().isEmpty());
    EXPECT_EQ(bar.iconItems().size(), 3);
    host.updateMenuBar();
    EXPECT_TRUE(bar.iconItems().isEmpty());

    for (int id : {9, 6})
        host.AddPane(id);
    // Without keeping, pane 6 goes as well, though it survived the call with true above.
    host.RemoveAllPaneIsKeep(false);
    EXPECT_TRUE(host.paneIds().isEmpty());

    // The deferred removal takes what is listed when it runs, later additions too.
    host.AddPane(6);
    host.RemoveAllPaneIsKeepImagePane(true);
    host.AddPane(7);
    // Both are still listed because the removal waits for the event loop. Once it runs, neither
    // stays, although RemoveAllPaneIsKeep(true) would have kept 6 and 7.
    EXPECT_EQ(host.paneIds(), (QList<int>{6, 7}));
    QApplication::processEvents();
    EXPECT_TRUE(host.paneIds().isEmpty());
    EXPECT_TRUE(bar.iconItems().isEmpty());

    // A box that goes first takes its shown pane along; the host forgets it.
    auto shortLived = std::make_unique<QWidget>();
    InfoDlg other(shortLived.get());
    other.AddPane(6);
    other.SelectPane(6);
    // Deletes the box while its host is still alive, and with it pane 6 as the box's child. The
    // host must drop the pane by itself, as its own destructor runs later.
    shortLived.reset();
    EXPECT_TRUE(other.paneIds().isEmpty());
}

TEST_F(PaneFixture, DummyPanesKeepNoIndexAndIconsSelectTheirPanes)
{
    QWidget box;
    InfoDlg host(&box);
    RecordingHostDelegate delegate;
    host.setDelegate(&delegate);
    QvMenuBar bar;
    bar.resize(400, 90);
    host.SetMenuBar(&bar);
    for (int id : {3, 6, 7, 8})
        host.AddPane(id);
    // The index counts only panes with an icon, so it matches the icon's place in the bar: 3 has
    // none, and 6, 7 and 8 get 0, 1 and 2 although 3 was added first.
    EXPECT_EQ(host.GetPaneByID(3)->m_segCtrlIndex, -1);
    EXPECT_EQ(host.GetPaneByID(6)->m_segCtrlIndex, 0);
    EXPECT_EQ(host.GetPaneByID(7)->m_segCtrlIndex, 1);
    EXPECT_EQ(host.GetPaneByID(8)->m_segCtrlIndex, 2);

    // The bar has not been painted here, so the icon positions are worked out before they are
    // asked for.
    bar.calculateImageData();
    const double right1 = bar.iconOriginXAtIndex(1);
    // The value is the right edge of icon 1: margin 12, icon 0 up to 42, gap 15 up to 57, icon 1
    // up to 87.
    EXPECT_DOUBLE_EQ(right1, 12 + 15 + 30 + 30);
    // 87 - 15 = 72 is the middle of icon 1, and 25 the middle of its height from 10 to 40. Index 1
    // belongs to pane 7, since dummy pane 3 takes no place.
    Click(&bar, QPointF(right1 - 15, 25));
    EXPECT_EQ(host.contentView(), host.GetPaneByID(7));
    EXPECT_EQ(delegate.selected, QList<int>{7});
    EXPECT_EQ(host.lastSegSelected(), 1);
    EXPECT_EQ(bar.selectedIndex(), 1);

    host.SelectPane(7);
    EXPECT_EQ(delegate.selected.size(), 1) << "the shown pane is not selected again";
    host.SelectPane(3);
    EXPECT_EQ(host.contentView(), host.GetPaneByID(7)) << "a dummy pane is never shown";

    // After RemovePane the next selection tells no delegate; a later one does.
    host.RemovePane(8);
    host.SelectPane(6);
    EXPECT_EQ(host.contentView(), host.GetPaneByID(6));
    // Pane 6 is shown, yet the list has not grown; the selection of 7 that follows is reported
    // again.
    EXPECT_EQ(delegate.selected, QList<int>{7});
    host.SelectPane(7);
    EXPECT_EQ(delegate.selected, (QList<int>{7, 7}));

    // Right after a menu rebuild a dummy pane counts as selected: removing it detaches it.
    QWidget elsewhere;
    // A parent outside the box makes the detaching visible: after the removal this widget must
    // have no children left.
    host.GetPaneByID(3)->setParent(&elsewhere);
    host.updateMenuBar();
    EXPECT_TRUE(host.IsPaneIDSelected(3));
    host.RemovePane(3);
    EXPECT_EQ(host.GetPaneByID(3), nullptr);
    EXPECT_TRUE(elsewhere.children().isEmpty());

    // The box given a plain widget: no pane counts as shown.
    QWidget plain;
    host.setContentView(&plain);
    EXPECT_EQ(host.lastSegSelected(), -1);
    // Takes the plain widget out of the host before it is destroyed; being declared later, it goes
    // before the host does.
    host.setContentView(nullptr);
}

TEST_F(PaneFixture, MenuBarClampsTheSelectionAndMissesOutsideIcons)
{
    QvMenuBar bar;
    bar.resize(400, 90);
    bar.configureIconItems({IconItem(QStringLiteral("model_measure"), QStringLiteral("模型测量")),
                            IconItem(QStringLiteral("clinical_info"), QStringLiteral("矫治说明"))});
    // Past the end on purpose: with two icons, 5 ends up as 1, the last valid index.
    bar.setSelectedIndex(5);
    // grab() renders the bar without showing a window.
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(bar.selectedIndex(), 1);
    EXPECT_EQ(bar.title(), QStringLiteral("矫治说明"));
    // The underline: 2 high, 8 below the icons (top 10, 30 high), under icon 1 only.
    const int lineY = 10 + 30 + 8;
    // x is 12 + 30 + 15 + 15 = 72, the middle of icon 1; the next check looks at 27, the middle of
    // icon 0, on the same row.
    EXPECT_EQ(shot.pixelColor(12 + 30 + 15 + 15, lineY), QvMenuBar::kSelectionColour);
    EXPECT_EQ(shot.pixelColor(12 + 15, lineY), QvMenuBar::kBackgroundColour);

    bar.calculateImageData();
    struct Hit {
        QPointF at;
        qint64 index;
    };
    const double left0 = 12, right0 = 42, left1 = 57, right1 = 87;
    // The edges themselves miss: 12, 42, 57 and 87 find nothing, while 13 hits icon 0 and 86 hits
    // icon 1. Rows 9 and 41 lie just outside the icons' 10 to 40, x 50 falls in the gap and 401 is
    // beyond the bar's width of 400.
    const Hit hits[] = {
        {{11, 30}, QvMenuBar::kNotFound},          {{left0, 30}, QvMenuBar::kNotFound},
        {{right0, 30}, QvMenuBar::kNotFound},      {{left1, 30}, QvMenuBar::kNotFound},
        {{right1, 30}, QvMenuBar::kNotFound},      {{left0 + 1, 30}, 0},
        {{right1 - 1, 30}, 1},                     {{30, 9}, QvMenuBar::kNotFound},
        {{30, 41}, QvMenuBar::kNotFound},          {{401, 30}, QvMenuBar::kNotFound},
        {{50, 30}, QvMenuBar::kNotFound},
    };
    for (const Hit& hit : hits)
        EXPECT_EQ(bar.indexOfPoint(hit.at), hit.index) << hit.at.x() << "," << hit.at.y();

    // A missing picture draws nothing and breaks nothing.
    bar.configureIconItems({IconItem(QStringLiteral("no_such_icon"), QStringLiteral("无"))});
    EXPECT_FALSE(bar.grab().toImage().isNull());
    // The point lies in the first icon's place, 12 to 42 across and 10 to 40 down, which exists
    // even without a picture.
    Click(&bar, QPointF(20, 20));
    EXPECT_EQ(bar.selectedIndex(), 0);
}

TEST_F(PaneFixture, PaneHostScreenshot)
{
    QWidget window;
    window.resize(400, 400);
    // The window owns the bar and the box. It is declared before the host, so the host is
    // destroyed first, while both still exist.
    auto* bar = new QvMenuBar(&window);
    bar->setGeometry(0, 0, 400, 90);
    auto* box = new QWidget(&window);
    box->setGeometry(0, 90, 400, 310);
    InfoDlg host(box);
    host.SetMenuBar(bar);
    for (int id = 6; id <= 11; ++id)
        host.AddPane(id);
    QPalette palette = host.GetPaneByID(9)->palette();
    palette.setColor(QPalette::Window, QColor(221, 232, 240));
    host.GetPaneByID(9)->setPalette(palette);
    // A plain child widget does not paint its own background; without this the palette colour
    // would not show in the picture.
    host.GetPaneByID(9)->setAutoFillBackground(true);
    host.SelectPane(9);
    window.show();
    // Panes 6, 7 and 8 take indexes 0 to 2, so pane 9 has index 3.
    EXPECT_EQ(bar->selectedIndex(), 3);
    const QImage shot = screens::Save(window, QStringLiteral("pane_host"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(screens::InkPixels(shot, QRect(0, 0, 400, 60)), 1000) << "six icons drawn";
    // Right edge of icon 3: 12 + 45 + 120 = 177. The underline is then sampled at x 162, the
    // icon's middle, and y 48.
    const double right3 = 12 + 15 * 3 + 4 * 30;
    EXPECT_EQ(shot.pixelColor(int(right3 - 15), 10 + 30 + 8), QvMenuBar::kSelectionColour);
    // In window coordinates: the box starts at y 90, so y 250 is well inside it.
    EXPECT_EQ(shot.pixelColor(200, 250), QColor(221, 232, 240)) << "the selected pane fills the box";
}

#include "PaneTest.moc"
