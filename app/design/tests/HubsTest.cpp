// SPDX-License-Identifier: GPL-3.0-or-later
// The draw state and the two view hubs: weak receiver lists, broadcasts in order with
// one redraw each, jaw modes, scheme bindings per view and the tool-bar states.
#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how the two hubs pass calls on to their receivers and what the draw state answers with
// and without its delegate and schemes. The fakes append a line to one global log, so a single
// comparison covers who was called, in which order and how often the model was redrawn. The hubs
// and the draw state are process-wide objects, so the fixture resets them around each test.
// Receivers are held weakly, so a test keeps its own shared pointer for as long as it expects
// calls to arrive.
std::vector<std::string> g_log;

// Puts its name in front of each line so that several receivers can be told apart. Messages it
// does not override go to the base class and leave no line.
struct Receiver : RV3DOprationDelegate {
    explicit Receiver(std::string name) : name(std::move(name)) {}
    void toolBarShowFDI(RVDMToolBarState*, bool on) override { g_log.push_back(name + " fdi " + (on ? "1" : "0")); }
    void toolBarShowMoveData(RVDMToolBarState*, bool) override { g_log.push_back(name + " movedata"); }
    void subToolBarShowGum(RVDMSubToolBarState*, bool on) override { g_log.push_back(name + " gum " + (on ? "1" : "0")); }
    void subToolBarShowView(RVDMSubToolBarState*, RVViewDirection direction, bool) override
    {
        // Other directions pass without a line, so "a front" in the log stands for a Front message
        // and nothing else.
        if (direction == RVViewDirection::Front)
            g_log.push_back(name + " front");
    }
    void toolBarShowAtt(RVDMToolBarState*, bool on) override { g_log.push_back(name + " att " + (on ? "1" : "0")); }
    void switchStep(int step, QvScheme*, QvView*) override { g_log.push_back(name + " step " + std::to_string(step)); }
    std::string name;
};

// Answers nothing: every message passes it by.
struct Silent : RV3DOprationDelegate {};

// Step 7 differs from the 0 that is read without a delegate, so a test can tell the two cases
// apart. The render pointer is just this object's address under another type: compare it with
// null, but never use what it points to.
struct Drawer : RVDMDrawDelegate {
    int currentStep() override { return 7; }
    void displayModel() override { g_log.push_back("redraw"); }
    QvAuxRender* auxRender() override { return reinterpret_cast<QvAuxRender*>(this); }
};

// The four boxes start ticked, so a test can see the hub read them as on and later see them
// cleared.
struct Bar : RVDMToolBarState {
    bool isAttachmentChecked() const override { return att; }
    bool isCompareChecked() const override { return compare; }
    bool isCollisionChecked() const override { return collision; }
    bool isGapChecked() const override { return gap; }
    bool isIPRChecked() const override { return false; }
    void setCompareChecked(bool on) override { compare = on; }
    void uncheckCollisionAndGap() override { collision = gap = false; }
    bool att = true, compare = true, collision = true, gap = true;
};

// Both flags start off, the opposite of Bar, so a true value found here was put there through a
// setter or by the test.
struct SubBar : RVDMSubToolBarState {
    bool gumState() const override { return gum; }
    void setGumState(bool on) override { gum = on; }
    bool enableTwoCompView() const override { return two; }
    void setEnableTwoCompView(bool on) override { two = on; }
    bool gum = false, two = false;
};

struct Mouse : RVDMMouseActionDelegate {
    void digitalModelMoveTo(const QvGDIPoint& p) override { g_log.push_back("move " + std::to_string(p.x)); }
    // The cast cuts off fractions: -3.0 gives "scale -3", and 2.9 would give "scale 2".
    void digitalModelScaleBy(double d) override { g_log.push_back("scale " + std::to_string(static_cast<int>(d))); }
};

class HubsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        RVDMOprationManager::shared().ResetForTests();
        RVDMMouseActionManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
    }
    // Resets after the test as well, so that no receiver, bar or scheme stays behind in the shared
    // objects for whatever test runs next.
    void TearDown() override { SetUp(); }
};

TEST_F(HubsTest, ReceiversAreWeakUniqueAndCalledInOrderWithOneRedraw)
{
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    auto drawer = std::make_shared<Drawer>();
    RVDMDrawStatus::shared().delegate = drawer;
    auto a = std::make_shared<Receiver>("a");
    auto b = std::make_shared<Receiver>("b");
    auto gone = std::make_shared<Receiver>("gone");
    hub.addDelegate(a);
    hub.addDelegate(gone);
    hub.addDelegate(std::make_shared<Silent>()); // dies at once
    hub.addDelegate(b);
    // Adding a receiver that is already listed must neither double it nor move it: the log below
    // has a once, still ahead of b.
    hub.addDelegate(a);
    // Its entry was added while it was alive, so the broadcast below has to step over an expired
    // receiver.
    gone.reset();
    hub.toolBarShowFDI(nullptr, true);
    // One redraw follows both receivers, not one after each.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a fdi 1", "b fdi 1", "redraw"}));

    // The next registration drops the entries whose receivers went away.
    hub.addDelegate(b);
    // The two are a and b: the repeated b adds no entry, and the expired one is gone although
    // nobody removed it.
    EXPECT_EQ(hub.delegates().size(), 2u);
    // The test still owns a, so its silence in the next broadcast comes from the removal and not
    // from expiry.
    hub.removeDelegate(a.get());
    g_log.clear();
    hub.switchStep(3, nullptr, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b step 3", "redraw"}));
}

TEST_F(HubsTest, MoveDataAndRotateMenuDoNotRedraw)
{
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    auto drawer = std::make_shared<Drawer>();
    RVDMDrawStatus::shared().delegate = drawer;
    auto a = std::make_shared<Receiver>("a");
    hub.addDelegate(a);
    hub.toolBarShowMoveData(nullptr, true);
    hub.openRotateView();
    // Receiver does not override the rotate call, so that leaves no line; a redraw from either
    // call would show up here, as the drawer is set.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a movedata"}));
    // With no receivers a broadcast still redraws.
    hub.removeDelegate(a.get());
    g_log.clear();
    hub.subToolBarShowRoot(nullptr, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"redraw"}));
}

// Every view button goes out as one message with its direction, showFront among them;
// a receiver answers the directions it cares for.
TEST_F(HubsTest, ViewButtonsAreOneMessage)
{
    struct Directions : RV3DOprationDelegate {
        void subToolBarShowView(RVDMSubToolBarState*, RVViewDirection direction, bool) override
        {
            // Logs the enumerator's number, which ties the expected lines to the values 0 to 7 of
            // RVViewDirection; reordering the enum breaks this test.
            g_log.push_back("view " + std::to_string(static_cast<int>(direction)));
        }
    };
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    auto named = std::make_shared<Receiver>("a");
    auto directions = std::make_shared<Directions>();
    hub.addDelegate(named);
    hub.addDelegate(directions);
    hub.subToolBarShowView(nullptr, RVViewDirection::UpperJaw, true);
    hub.subToolBarShowView(nullptr, RVViewDirection::Front, true);
    hub.subToolBarShowView(nullptr, RVViewDirection::Back, true);
    hub.showFront();
    // UpperJaw gives just "view 0", as the named receiver ignores it; Front gives "a front" and
    // "view 5", Back gives "view 7", and showFront() repeats the Front pair. No "redraw" appears
    // because this test sets no draw delegate.
    EXPECT_EQ(g_log, (std::vector<std::string>{"view 0", "a front", "view 5", "view 7", "a front", "view 5"}));
    // The per-button names are the same message.
    g_log.clear();
    hub.subToolBarShowUpperJaw(nullptr, true);
    hub.subToolBarShowLowerJaw(nullptr, true);
    hub.subToolBarShowFaceUpperJaw(nullptr, true);
    hub.subToolBarShowFaceLowerJaw(nullptr, true);
    hub.subToolBarShowRight(nullptr, true);
    hub.subToolBarShowFront(nullptr, true);
    hub.subToolBarShowLeft(nullptr, true);
    hub.subToolBarShowBack(nullptr, true);
    std::vector<std::string> sent;
    // The named receiver is still registered and adds "a front" for the front button. Keeping only
    // lines that start with "view " leaves one for each of the eight calls.
    for (const std::string& line : g_log)
        if (line.rfind("view ", 0) == 0)
            sent.push_back(line);
    EXPECT_EQ(sent, (std::vector<std::string>{"view 0", "view 1", "view 2", "view 3", "view 4", "view 5", "view 6",
                                                    "view 7"}));
}

TEST_F(HubsTest, ToolBarStatesComeFromTheRegisteredBars)
{
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    auto a = std::make_shared<Receiver>("a");
    hub.addDelegate(a);
    // No bars: everything reads off; the broadcasts still go out.
    EXPECT_FALSE(hub.showAttachment());
    EXPECT_FALSE(hub.showCompare());
    EXPECT_FALSE(hub.showGum());
    // With no bar registered the value has nowhere to go, so the next read still gives false.
    hub.setEnableTwoCompView(true);
    EXPECT_FALSE(hub.enableTwoCompView()) << "the bar's flag, not the stored one";
    hub.updateAttachment();
    hub.resetGumStatus();
    hub.resetCollisionAndGapStatus();
    // Of the three calls only updateAttachment() leaves a line, carrying the off state;
    // resetGumStatus() sends no gum line when there is no bar to set.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a att 0"}));

    auto bar = std::make_shared<Bar>();
    auto sub = std::make_shared<SubBar>();
    hub.setToolBar(bar);
    hub.setSubToolBar(sub);
    g_log.clear();
    EXPECT_TRUE(hub.showAttachment());
    EXPECT_TRUE(hub.showCompare());
    hub.updateAttachment();
    // With an argument, showGum sets the bar's flag and also broadcasts it; without one it only
    // reads the flag.
    hub.showGum(true);
    EXPECT_TRUE(sub->gum);
    hub.showFront();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a att 1", "a gum 1", "a front"}));
    // Turned off behind the hub's back, so the true read below can only come from the reset:
    // resetting the gums means showing them.
    sub->gum = false;
    hub.resetGumStatus();
    EXPECT_TRUE(hub.showGum());
    hub.resetCollisionAndGapStatus();
    EXPECT_FALSE(bar->collision || bar->gap);
    hub.setEnableTwoCompView(true);
    EXPECT_TRUE(hub.enableTwoCompView());
    // This was the test's only strong reference, and the hub must not keep the bar alive by
    // itself.
    bar.reset();
    EXPECT_FALSE(hub.showAttachment()) << "a bar that went away reads off";
}

TEST_F(HubsTest, JawModesAndSchemeBindings)
{
    RVDMDrawStatus& status = RVDMDrawStatus::shared();
    // Modes 1 and 3 hide the upper jaw, 2 and 4 the lower, and 0 hides neither; no mode here hides
    // both.
    const struct {
        unsigned mode;
        bool upper, lower;
    } rows[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, false}, {4, false, true}};
    for (const auto& row : rows) {
        status.drawJawType = row.mode;
        EXPECT_EQ(status.isHideUpperJaw(), row.upper) << row.mode;
        EXPECT_EQ(status.isHideLowerJaw(), row.lower) << row.mode;
    }
    status.resetJawType();
    EXPECT_EQ(status.drawJawType, 0u);

    // Made-up addresses that serve only as distinct values; the draw state may store and compare
    // them but must not read through them.
    auto* s1 = reinterpret_cast<QvScheme*>(0x1000);
    auto* s3 = reinterpret_cast<QvScheme*>(0x3000);
    EXPECT_EQ(status.schemeWithViewId(0), nullptr);
    // View 3 is bound before view 1, so the fallback checked below is shown to go by the smallest
    // id and not by the first one bound.
    status.setScheme(s3, 3);
    status.setScheme(s1, 1);
    EXPECT_EQ(status.schemeWithViewId(3), s3);
    EXPECT_EQ(status.schemeWithViewId(0), s1) << "unbound: the smallest bound id";
    EXPECT_EQ(status.schemeWithViewId(9), s1);
    // Binding null unbinds the view: the lookup for view 0 then falls back to view 3 and does not
    // return null.
    status.setScheme(nullptr, 1);
    EXPECT_EQ(status.schemeWithViewId(0), s3);
    status.clearScheme();
    EXPECT_EQ(status.schemeWithViewId(3), nullptr);

    // Without a draw delegate.
    EXPECT_EQ(status.currentStep(), 0);
    EXPECT_EQ(status.auxRender(), nullptr);
    // Has to do nothing when there is no delegate; the empty log confirms that no redraw was made.
    status.display();
    EXPECT_TRUE(g_log.empty());
    auto drawer = std::make_shared<Drawer>();
    status.delegate = drawer;
    EXPECT_EQ(status.currentStep(), 7);
    EXPECT_NE(status.auxRender(), nullptr);
}

TEST_F(HubsTest, MouseHubForwardsWithoutRedrawing)
{
    auto drawer = std::make_shared<Drawer>();
    RVDMDrawStatus::shared().delegate = drawer;
    auto mouse = std::make_shared<Mouse>();
    RVDMMouseActionManager::addDelegate(mouse);
    // The second registration must not count, or "move 12" would appear twice.
    RVDMMouseActionManager::addDelegate(mouse);
    RVDMMouseActionManager::digitalModelMoveTo(QvGDIPoint(12, 5));
    RVDMMouseActionManager::digitalModelRotateTo(QvGDIPoint(1, 1)); // not answered
    RVDMMouseActionManager::digitalModelScaleBy(-3.0);
    // The drawer is set, so a redraw by this hub would show up as an extra line.
    EXPECT_EQ(g_log, (std::vector<std::string>{"move 12", "scale -3"}));
}

} // namespace
