// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/widgets/LoadingView.h"
#include "app/shell/widgets/SmallMenu.h"
#include "app/shell/widgets/tests/WidgetFixtures.h"
#include "testing/QtWait.h"


namespace {

// Checks the loading animation and the drop-down style menu against pictures written to a resource
// folder. The loading tests advance the view by calling its tick directly, then let its timer run,
// and compare frame indexes that start at 0 with files numbered from 1. The menu test clicks rows
// and follows how the clicked item becomes the choice and leaves the shown rows, recorded through
// a delegate. Frame colours come from the number, so a pixel identifies a frame.
QImage Frame(int n)
{
    QImage frame(40, 40, QImage::Format_RGB32);
    frame.fill(QColor::fromHsv((n * 60) % 360, 200, 220));
    return frame;
}

TEST(LoadingView, CyclesTheNumberedFramesUpToTheFirstGap)
{
    fixtures::ResourceFolder resources;
    for (int n = 1; n <= 5; ++n)
        resources.Write(QString("loading%1.png").arg(n), Frame(n));
    // Number 6 is missing, so 7 must not be picked up. Its hue, 420 % 360 = 60, equals that of
    // frame 1, so the check goes by path and not by colour.
    resources.Write("loading7.png", Frame(7));

    LoadingView view;
    view.resize(40, 40);
    ASSERT_EQ(view.frames().size(), 5);
    EXPECT_FALSE(view.framePaths().join(' ').contains("loading7"));
    EXPECT_TRUE(view.isLoading());
    std::vector<qsizetype> shown{view.shownFrame()}; // the first shows at once
    // No event loop runs here, so the timer cannot add ticks of its own. Six ticks from 0 give 1,
    // 2, 3, 4, then wrap to 0 and 1.
    for (int tick = 0; tick < 6; ++tick) {
        view.OnLoadingTime();
        shown.push_back(view.shownFrame());
    }
    EXPECT_EQ(shown, (std::vector<qsizetype>{0, 1, 2, 3, 4, 0, 1}));
    // Index 1 is the file loading2.png, hence Frame(2).
    EXPECT_EQ(fixtures::PixelOf(view, {20, 20}), Frame(2).pixelColor(0, 0));

    // The timer drives it by itself, whenever a busy machine lets it fire.
    const qsizetype before = view.shownFrame();
    EXPECT_TRUE(qtwait::WaitFor([&] { return view.shownFrame() != before; })) << "the timer moved no frame on";

    view.stopLoading();
    // A second stop must be harmless.
    view.stopLoading();
    EXPECT_FALSE(view.isLoading());
}

TEST(LoadingView, WithoutFramesOrWithABrokenOne)
{
    fixtures::ResourceFolder resources;
    {
        LoadingView view;
        view.resize(30, 30);
        view.OnLoadingTime();
        EXPECT_EQ(view.shownFrame(), -1);
        EXPECT_TRUE(view.isLoading()); // keeps running, shows nothing
        view.grab();
    }
    resources.Write("loading1.png", Frame(1));
    // An unreadable file still takes its place in the cycle: the first tick lands on index 1 and
    // the next wraps to 0.
    resources.WriteBytes("loading2.png", "not a picture");
    LoadingView view;
    view.resize(30, 30);
    view.OnLoadingTime();
    EXPECT_EQ(view.shownFrame(), 1);
    view.grab(); // draws nothing for the broken frame
    view.OnLoadingTime();
    EXPECT_EQ(view.shownFrame(), 0);
}

struct Choices : SmallMenuDelegate {
    std::vector<std::tuple<qsizetype, QString, QStringList>> seen;
    void replaceItemAtIndex(qsizetype index, const IconItem& item, const QList<IconItem>& items) override
    {
        QStringList names;
        for (const IconItem& icon : items)
            names << icon.iconName();
        seen.emplace_back(index, item.iconName(), names);
    }
};

QStringList Names(const QList<IconItem>& icons)
{
    QStringList names;
    for (const IconItem& icon : icons)
        names << icon.iconName();
    return names;
}

TEST(SmallMenu, AClickMakesTheRowTheChoice)
{
    fixtures::ResourceFolder resources;
    for (const char* name : {"P", "Q", "R"})
        resources.Write(QString("%1.png").arg(name), fixtures::Strip(400, 40));
    SmallMenu menu;
    menu.resize(100, 80);
    menu.addMenuBarItems({{"P", "pan"}, {"Q", "quarter"}, {"R", "rotate"}});
    Choices choices;
    menu.setSmallDlegate(&choices);
    // Three items give two rows, because the last item in the list is the current choice and has
    // no row.
    ASSERT_EQ(menu.rows().size(), 2);
    EXPECT_EQ(Names(menu.shownItems()), (QStringList{"P", "Q"}));
    // Counted from the bottom edge: P lowest, Q next to the button above the menu.
    EXPECT_EQ(menu.rows()[0]->geometry(), QRect(0, 40, 100, 40));
    EXPECT_EQ(menu.rows()[1]->geometry(), QRect(0, 0, 100, 40));
    EXPECT_EQ(menu.childAt(50, 70), menu.rows()[0]);
    for (const SmallMenuItem* row : menu.rows())
        EXPECT_TRUE(row->toolTip().isEmpty()) << "the picture alone tells the rows apart";

    SmallMenuItem* q = menu.rows()[1];
    EXPECT_EQ(q->shownFrame(), 1);
    fixtures::Enter(q);
    EXPECT_EQ(q->shownFrame(), 2);
    EXPECT_EQ(fixtures::PixelOf(*q, {50, 20}), fixtures::kFrameColours[2]);
    fixtures::Leave(q);
    EXPECT_EQ(q->shownFrame(), 1);

    fixtures::Mouse(q, QEvent::MouseButtonPress);
    ASSERT_EQ(choices.seen.size(), 1u);
    // The clicked item swaps places with the last one: P, Q, R becomes P, R, Q. The index is the
    // one Q had before the swap.
    EXPECT_EQ(choices.seen[0], std::make_tuple(qsizetype(1), QString("Q"), QStringList{"P", "R", "Q"}));
    EXPECT_EQ(menu.selectedIndex(), 1);
    EXPECT_EQ(Names(menu.shownItems()), (QStringList{"P", "R"}));
    // Deferred deletes need an explicit flush without an event loop. From here on q points to a
    // deleted row, so rows are fetched from the menu again.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(menu.findChildren<SmallMenuItem*>().size(), 2); // the old rows are gone
    EXPECT_EQ(menu.rows()[1]->geometry(), QRect(0, 0, 100, 40)) << "rebuilt rows count from the bottom too";

    // Without a delegate a click only rebuilds the rows.
    menu.setSmallDlegate(nullptr);
    fixtures::Mouse(menu.rows()[0], QEvent::MouseButtonPress);
    // Swapping P with Q in P, R, Q gives Q, R, P; moving P to the end would give R, Q, P instead.
    EXPECT_EQ(Names(menu.fullList()), (QStringList{"Q", "R", "P"}));
    EXPECT_EQ(choices.seen.size(), 1u);

    struct Case {
        unsigned status;
        // Combined bits have an order: 6 is 4 and 2 and takes the frame of 2, while 9 is 8 and 1
        // and takes the frame of 1. Zero falls back to frame 1.
        int frame;
    } cases[] = {{1, 1}, {4, 2}, {2, 0}, {6, 0}, {8, 3}, {9, 1}, {0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(SmallMenuItem::indexForStatus(c.status), c.frame) << c.status;

    SmallMenu single;
    // The only item is itself the choice, so no row remains.
    single.addMenuBarItems({{"P", ""}});
    EXPECT_TRUE(single.rows().isEmpty());
    single.addMenuBarItems({});
    EXPECT_TRUE(single.rows().isEmpty());
}

} // namespace
