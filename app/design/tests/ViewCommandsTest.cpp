// SPDX-License-Identifier: GPL-3.0-or-later
// What the 3-D view does for the tool bars' messages, the revision notifications and
// its rotate-mode menu, with a recording window around it (no GL context needed).
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RivelaView.h"
#include "app/design/RVDMLayout.h"
#include "app/design/tests/DesignTestSupport.h"
#include "app/design/tests/FakeBars.h"
#include "app/platform/NotificationHub.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "testing/QtChild.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QPointingDevice>
#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace designtest;

namespace {

class Host : public RivelaViewHost {
public:
    void setActivePane(int id) override
    {
        BarLog() << QStringLiteral("active %1").arg(id);
        if (id == 4 && sectionPane)
            active = sectionPane;
        else if (id == 3)
            active = &measure;
        else
            active = id ? &other : nullptr;
    }
    QvPane* getActivePane() override { return active; }
    RVDesignToolBarPort* viewAbovePane() override { return &above; }
    RVStepBarPort* viewBelowPane() override { return &below; }

    QWidget window;
    FakeToolBar above;
    FakeStepBar below;
    RecordingSidePane other{6};
    RecordingSidePane measure{3};
    QvPane* sectionPane = nullptr;
    QvPane* active = nullptr;
};

class ViewCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RVModelManager::shared().ResetForTests();
        RegisterFakeBars();
        BarLog().clear();
        host.above.setParent(&host.window);
        host.above.setGeometry(0, 0, 1600, 64);
        view = new RivelaView(&host.window);
        view->setGeometry(0, 64, 1200, 800);
        view->setHost(&host);
        view->reloadData();
        BarLog().clear();
    }
    void TearDown() override
    {
        view->Clear();
        delete view;
        RivelaView::SetCompareViewMaker({});
        UnregisterFakeBars();
        RVDMOprationManager::shared().ResetForTests();
        RVModelManager::shared().ResetForTests();
    }
    Host host;
    RivelaView* view = nullptr;
};

TEST_F(ViewCommandsTest, PaneMessagesThroughTheHub)
{
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    struct Row {
        void (RVDMOprationManager::*message)(RVDMToolBarState*, bool);
        bool on;
        QStringList log;
    };
    const Row rows[] = {
        {&RVDMOprationManager::toolBarShowDistMeasure, true, {"active 3"}},
        {&RVDMOprationManager::toolBarShowDistMeasure, false, {"active 0"}},
        {&RVDMOprationManager::toolBarShowTargetDesign, true, {"active 9", "below SetTargetStep 1"}},
        {&RVDMOprationManager::toolBarShowTargetDesign, false, {"active 6", "below SetTargetStep 0"}},
        {&RVDMOprationManager::toolBarShowBracket, true, {"sub quitTwoCompView", "active 10"}},
        {&RVDMOprationManager::toolBarShowBracket, false, {"sub quitTwoCompView", "active 6"}},
        // The distance measure gives the clicks back to the pane that had them before.
        {&RVDMOprationManager::toolBarShowDistMeasure, true, {"active 3"}},
        {&RVDMOprationManager::toolBarShowDistMeasure, false, {"active 6"}},
        {&RVDMOprationManager::toolBarShowMoveData, true, {}},
        // No scheme: the step bar is not moved.
        {&RVDMOprationManager::toolBarShowCompare, true, {}},
    };
    for (const Row& row : rows) {
        BarLog().clear();
        (hub.*row.message)(nullptr, row.on);
        EXPECT_EQ(BarLog(), row.log) << row.log.join('|').toStdString();
    }
}

// The move-data box toggles the table from the table's own state, whatever the
// box says (the table may have been closed by its own button).
TEST_F(ViewCommandsTest, MoveDataBoxTogglesTheTable)
{
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    hub.toolBarShowMoveData(nullptr, true);
    EXPECT_TRUE(BarLog().isEmpty()) << "no table registered";

    const auto table = std::make_shared<RecordingStepMoveTable>();
    RegisterStepMoveData(table);
    view->switchStep(5, nullptr, nullptr);
    struct Row {
        bool flag;
        QStringList log;
    };
    const Row rows[] = {
        {false, {"table show", "table switchStep 5"}},
        {false, {"table hide"}},
        {true, {"table show", "table switchStep 5"}},
        {true, {"table hide"}},
    };
    for (const Row& row : rows) {
        BarLog().clear();
        hub.toolBarShowMoveData(nullptr, row.flag);
        EXPECT_EQ(BarLog(), row.log) << row.flag;
    }
    RegisterStepMoveData({});
}

TEST_F(ViewCommandsTest, SectionPaneEmbedsOnlyWhenTheHostMakesItActive)
{
    RVDMOprationManager::shared().toolBarShowSection(nullptr, true);
    EXPECT_EQ(view->sectionPane(), nullptr) << "the active pane is not the section pane";

    RecordingSectionPane section;
    host.sectionPane = &section;
    BarLog().clear();
    RVDMOprationManager::shared().toolBarShowSection(nullptr, true);
    EXPECT_EQ(view->sectionPane(), &section);
    EXPECT_EQ(section.parentWidget(), view);
    EXPECT_EQ(BarLog(), QStringList({"active 4", "pane4 initStateWithFrame"}));

    // Closed, the section gives the clicks back to the pane active before it (the one
    // the first message left).
    BarLog().clear();
    RVDMOprationManager::shared().toolBarShowSection(nullptr, false);
    EXPECT_EQ(view->sectionPane(), nullptr);
    EXPECT_EQ(section.parentWidget(), nullptr);
    EXPECT_EQ(BarLog(), QStringList({"active 6"}));
}

TEST_F(ViewCommandsTest, RotateMenuOpensUnderTheButtonAndChoosesTheMode)
{
    RVDMOprationManager::shared().openRotateView();
    SmallMenu* menu = view->menuRotate();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->parentWidget(), &host.window);
    EXPECT_EQ(menu->geometry(), QRect(520 - 10, 16 + 32, 100, 80));
    EXPECT_EQ(view->CreateMenuRotate(), menu) << "made once while open";
    RVDMOprationManager::shared().openRotateView();
    EXPECT_EQ(view->menuRotate(), nullptr) << "the button's second press closes it";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RVDMOprationManager::shared().openRotateView();
    menu = view->menuRotate();
    ASSERT_NE(menu, nullptr);

    // The menu's first row lies lowest, its last next to the button; the row clicked
    // chooses the mode it shows.
    const auto rowAt = [menu](int y) { return qobject_cast<SmallMenuItem*>(menu->childAt(50, y)); };
    ASSERT_EQ(menu->rows().size(), 2);
    EXPECT_EQ(rowAt(60), menu->rows()[0]);
    EXPECT_EQ(rowAt(20), menu->rows()[1]);
    EXPECT_EQ(menu->shownItems()[0].iconName(), QStringLiteral("竖直旋转_hor"));
    EXPECT_EQ(menu->shownItems()[1].iconName(), QStringLiteral("水平旋转_hor"));
    for (const auto& [y, type, image] : {std::tuple(20, 1, "水平旋转"), std::tuple(60, 2, "竖直旋转")}) {
        SmallMenu* open = view->CreateMenuRotate();
        SmallMenuItem* row = qobject_cast<SmallMenuItem*>(open->childAt(50, y));
        ASSERT_NE(row, nullptr);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), row->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &press);
        EXPECT_EQ(RVDMViewHandle::viewRotateType(), type) << y;
        EXPECT_EQ(RVDMLayout::buttonImage(host.above.rotate), QString::fromUtf8(image));
        EXPECT_EQ(view->menuRotate(), nullptr);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QList<IconItem> menuRows = view->arrMenuRotate();
    const auto rowNamed = [&menuRows](const char* tooltip) {
        for (const IconItem& item : menuRows)
            if (item.tooltipName() == QString::fromUtf8(tooltip))
                return item;
        return IconItem();
    };
    // The row's action decides, not its text: a relabelled row keeps its mode, and a
    // foreign item with a mode's text but no action is free rotation.
    IconItem relabelled = rowNamed("竖直旋转");
    relabelled.setTooltipName(QStringLiteral("vertical"));
    struct Row {
        IconItem chosen;
        int type;
        const char* image;
    };
    const Row rows[] = {
        {rowNamed("水平旋转"), 1, "水平旋转"},
        {rowNamed("竖直旋转"), 2, "竖直旋转"},
        {rowNamed("自由旋转"), 0, "自由旋转"},
        {relabelled, 2, "竖直旋转"},
        {IconItem(QStringLiteral("x_hor"), QStringLiteral("竖直旋转")), 0, "自由旋转"},
        {IconItem(QStringLiteral("x_hor"), QStringLiteral("别的")), 0, "自由旋转"},
    };
    for (const Row& row : rows) {
        view->CreateMenuRotate();
        const IconItem& chosen = row.chosen;
        const QList<IconItem> reordered{view->arrMenuRotate()[2], view->arrMenuRotate()[0], chosen};
        view->replaceItemAtIndex(0, chosen, reordered);
        EXPECT_EQ(RVDMViewHandle::viewRotateType(), row.type) << chosen.tooltipName().toStdString();
        EXPECT_EQ(RVDMLayout::buttonImage(host.above.rotate), QString::fromUtf8(row.image));
        EXPECT_EQ(view->menuRotate(), nullptr);
        EXPECT_EQ(view->arrMenuRotate(), reordered) << "the row order survives";
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ViewCommandsTest, RevisionDisablesTwoViewsAndShowsTheCompareBarUntilItQuits)
{
    QPointer<QWidget> made;
    RivelaView::SetCompareViewMaker([&made] {
        made = new QWidget;
        return made.data();
    });
    platform::NotificationHub::Shared().Post(platform::notifications::kCreateNewScheme);
    EXPECT_EQ(BarLog(), QStringList({"sub setEnableTwoCompView 0"})) << "one view: nothing to quit";
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parentWidget(), view);
    EXPECT_EQ(made->geometry(), view->rect());

    BarLog().clear();
    platform::NotificationHub::Shared().Post(platform::notifications::kApproveSchemeNewSchemeQuit);
    EXPECT_EQ(BarLog(), QStringList({"sub setEnableTwoCompView 1"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(made);

    // Clear re-enables the button too, and stops listening.
    platform::NotificationHub::Shared().Post(platform::notifications::kCreateNewScheme);
    BarLog().clear();
    view->Clear();
    EXPECT_EQ(BarLog(), QStringList({"sub setEnableTwoCompView 1"}));
    BarLog().clear();
    platform::NotificationHub::Shared().Post(platform::notifications::kCreateNewScheme);
    EXPECT_TRUE(BarLog().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ViewCommandsTest, CompareJumpsTheStepBarAndStepCountsReachIt)
{
    const auto info = Case(kRVModelStepAnimation, 7004, "demo.OS");
    ASSERT_EQ(OpenOnWorker(info->openURL, nullptr, info), 0u);
    view->reloadData();
    QvScheme* scheme = QvGetSchemeMgr(*view->getModel())->GetCurScheme();
    ASSERT_NE(scheme, nullptr);
    ASSERT_GT(scheme->GetStepCount(), 1);
    BarLog().clear();
    RVDMOprationManager::shared().toolBarShowCompare(nullptr, true);
    RVDMOprationManager::shared().toolBarShowCompare(nullptr, false);
    EXPECT_EQ(BarLog(), QStringList({QStringLiteral("below didSelectStep %1 1").arg(scheme->GetStepCount() - 1),
                                     "below didSelectStep 0 1"}));

    BarLog().clear();
    view->GetTreatStep();
    RivelaView::TreatSteps steps;
    ASSERT_TRUE(view->GetTreatStep(steps));
    EXPECT_EQ(BarLog(), QStringList({QStringLiteral("below up %1").arg(steps.up),
                                     QStringLiteral("below down %1").arg(steps.down),
                                     QStringLiteral("below upExceed %1").arg(steps.upExceed),
                                     QStringLiteral("below downExceed %1").arg(steps.downExceed)}));
    EXPECT_EQ(steps.up, kDemoSteps - 1);
    view->Clear();
}

// The disclaimer's text is the platform's light grey, in a box that holds it whole.
TEST_F(ViewCommandsTest, TheDisclaimerIsLightGreyAndWhole)
{
    QLabel* label = view->bottomLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), label->sizeHint().width());
    // On black the fully covered pixels of the glyphs show the text's own colour.
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    label->render(&image);
    QColor brightest(Qt::black);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.red() > brightest.red())
                brightest = c;
    EXPECT_EQ(brightest, QColor(170, 170, 170));
}

TEST_F(ViewCommandsTest, TheStepBarHoldsTheViewAsItsStepDelegate)
{
    host.below.stepDelegate = nullptr;
    ASSERT_EQ(view->GetBelowPane(), &host.below);
    EXPECT_EQ(host.below.stepDelegate, static_cast<RivelaStepPlayDelegate*>(view));
}

// A trackpad's magnify, rotate and swipe and the gesture's two ends only write their
// console lines; the view neither redraws nor moves the model for them.
TEST_F(ViewCommandsTest, GesturesWriteTheirConsoleLinesOnly)
{
    static QStringList logged;
    logged.clear();
    const struct {
        Qt::NativeGestureType type;
        const char* line; // none: not one of the view's gestures
    } cases[] = {
        {Qt::BeginNativeGesture, "beginGestureWithEvent"},
        {Qt::ZoomNativeGesture, "magnifyWithEvent"},
        {Qt::RotateNativeGesture, "rotateWithEvent"},
        {Qt::SwipeNativeGesture, "swipeWithEvent"},
        {Qt::EndNativeGesture, "endGestureWithEvent"},
        {Qt::PanNativeGesture, nullptr},
        {Qt::SmartZoomNativeGesture, nullptr},
    };
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& line) { logged << line; });
    QStringList expected;
    for (const auto& c : cases) {
        QNativeGestureEvent event(c.type, QPointingDevice::primaryPointingDevice(), 2, QPointF(600, 400),
                                  QPointF(600, 464), QPointF(600, 464), 0.5, QPointF(3, 4));
        const bool taken = QCoreApplication::sendEvent(view, &event);
        EXPECT_EQ(taken, c.line != nullptr) << c.type;
        if (c.line)
            expected << QString::fromLatin1(c.line);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged, expected);
    EXPECT_TRUE(BarLog().isEmpty()) << qPrintable(BarLog().join(", "));
}

// Shown on a platform that can make no GL context, the view writes the console line
// for its missing pixel format, once; run in a child process on the offscreen platform
// without GLX, which is sure to have none.
TEST_F(ViewCommandsTest, AViewWithoutAContextSaysSoOnce)
{
    const char* const kNoGlx = "QT_QPA_OFFSCREEN_NO_GLX";
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform decides here whether a context can be made";
    if (!qEnvironmentVariableIsSet(kNoGlx)) {
        // Qt keeps the context object it could not make current on this path: the child
        // does not look for leaks.
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
        const qtchild::Outcome child = qtchild::RunSelf(QStringLiteral("ViewCommandsTest.AViewWithoutAContextSaysSoOnce"),
                                                        QString::fromLatin1(kNoGlx), QStringLiteral("1"));
        qputenv("ASAN_OPTIONS", asan);
        EXPECT_TRUE(child.clean) << child.output.toStdString();
        return;
    }
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& line) {
        if (type == QtInfoMsg)
            logged << line;
    });
    // Shown without reaching the screen: Qt's own flush of a window whose GL widget has
    // no context would fail on this platform.
    host.window.setAttribute(Qt::WA_DontShowOnScreen);
    host.window.resize(1600, 900);
    host.window.show();
    view->resize(1000, 700); // a second chance: still one line
    host.window.hide();
    qInstallMessageHandler(previous);
    EXPECT_FALSE(view->context() && view->context()->isValid());
    EXPECT_EQ(logged, QStringList{QStringLiteral("nil pixel format cannot be used to initialize a CustomOpenGLView")});
}

} // namespace
