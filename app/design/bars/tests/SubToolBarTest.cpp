// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RVDMSubToolBar.h"

#include "BarsTestSupport.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "testing/QtScreens.h"

namespace {

// Puts the view-direction bar through its paces: where its buttons lie at each width, which
// message a click sends, and which jaw mode it leaves in the shared draw status. Each test gets a
// fresh bar whose model asks the fixture's view count, so a test plays the part of the view area
// by setting that number. Messages are read from the hub's log, and tests that loop over cases
// clear it first so that a comparison sees one click alone. Handlers are mostly called directly;
// the last test presses a button with the mouse instead.
class SubToolBarTest : public barstest::BarsTest {
protected:
    void SetUp() override
    {
        BarsTest::SetUp();
        bar = std::make_unique<RVDMSubToolBar>();
        // The lambda reads the member at call time, so assigning to views is enough to change what
        // the bar sees.
        bar->model()->viewCount = [this] { return views; };
    }
    void TearDown() override
    {
        // Reverse of SetUp: the bar goes while what the base fixture set up is still there.
        bar.reset();
        BarsTest::TearDown();
    }
    unsigned jaw() const { return RVDMDrawStatus::shared().drawJawType; }

    std::size_t views = 1;
    std::unique_ptr<RVDMSubToolBar> bar;
};

TEST_F(SubToolBarTest, TwelveButtonsAfterAnEmptyColumnAndTheNewestBarIsTheHubs)
{
    // 520 is the empty 40 px column plus twelve buttons of 40 px.
    EXPECT_EQ(bar->intrinsicContentSize(), QSize(520, 32));
    // A second bar made while the fixture's bar still lives: its large geometry must not change
    // the size hint, and the manager must now hold its model, not the first one's.
    RVDMSubToolBar framed;
    framed.setGeometry(0, 0, 900, 90);
    EXPECT_EQ(framed.sizeHint(), QSize(520, 32));
    EXPECT_EQ(RVDMOprationManager::shared().subToolBar(), framed.model());

    const struct {
        NSButtonEx* button;
        const char* toolTip;
    } rows[] = {{bar->upJawBtn, "上颌"},       {bar->faceUpperJawBtn, "上颌面"}, {bar->rightSideBtn, "右侧"},
                {bar->frontSideBtn, "正面"},   {bar->backSideBtn, "舌侧"},       {bar->leftSideBtn, "左侧"},
                {bar->faceLowerJawBtn, "下颌面"}, {bar->lowerJawBtn, "下颌"},    {bar->viewGumBtn, "牙龈"},
                {bar->showRootBtn, "牙根"},    {bar->showJawBoneBtn, "颌骨"},    {bar->viewTypeBtn, "多视图"}};
    // Buttons follow each other without gaps: the first starts at 40, the twelfth at 480 and ends
    // at 520.
    int x = 40;
    for (const auto& row : rows) {
        EXPECT_EQ(row.button->geometry(), QRect(x, 0, 40, 32)) << row.toolTip;
        EXPECT_EQ(row.button->toolTip(), QString::fromUtf8(row.toolTip));
        EXPECT_EQ(row.button->m_arrImg.size(), 4) << "strip of " << row.toolTip;
        EXPECT_FALSE(row.button->m_arrImg.value(1).isNull()) << row.toolTip;
        x += 40;
    }
}

// At every width from one button to past its one row, the bar as wide as the view
// under it (the view places it so): each button whole inside the bar, none over
// another, the bar as tall as its rows; one row after its gap once that fits.
TEST_F(SubToolBarTest, EveryButtonLiesInsideTheBarAtEveryWidth)
{
    const QList<NSButtonEx*> buttons = bar->findChildren<NSButtonEx*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(buttons.size(), 12);
    bar->show();
    for (int width = 40; width <= 560; ++width) {
        SCOPED_TRACE(testing::Message() << width << " px");
        // The height is asked for before the resize, so the layout is judged in exactly the space
        // it claimed.
        const int height = bar->heightForWidth(width);
        bar->resize(width, height);
        QStringList off;
        for (NSButtonEx* button : buttons) {
            if (!bar->rect().contains(button->geometry()))
                off << button->toolTip();
            // An overlapping pair is listed twice, once from each side.
            for (NSButtonEx* other : buttons)
                if (other != button && other->geometry().intersects(button->geometry()))
                    off << button->toolTip() + QStringLiteral(" over ") + other->toolTip();
        }
        EXPECT_EQ(off.join(QStringLiteral(", ")).toStdString(), "");
        // Rounded-up division: 300 px holds 7 buttons a row, (12 + 7 - 1) / 7 = 2 rows; 40 px
        // holds one, so 12 rows. From 480 to 519 px all twelve fit in one row, but without the
        // leading gap.
        const int rows = width >= 520 ? 1 : (12 + width / 40 - 1) / (width / 40);
        EXPECT_EQ(height, 32 * rows);
        EXPECT_EQ(bar->upJawBtn->x(), width >= 520 ? 40 : 0);
        if (width == 500 || width == 300) {
            EXPECT_GT(screens::InkPixels(screens::Save(*bar, QStringLiteral("bars-view-direction-%1").arg(width))), 200);
        }
    }
}

TEST_F(SubToolBarTest, ViewButtonsWriteTheJawModeThenBroadcast)
{
    const struct {
        void (RVDMSubToolBar::*click)();
        unsigned jaw;
        const char* message;
    } cases[] = {
        {&RVDMSubToolBar::OnBnClickedUpperJaw, 1, "upper 1"},
        {&RVDMSubToolBar::OnBnClickedRight, 0, "right 1"},
        {&RVDMSubToolBar::OnBnClickedFaceUpperJaw, 3, "faceupper 1"},
        {&RVDMSubToolBar::OnBnClickedFront, 0, "front 1"},
        {&RVDMSubToolBar::OnBnClickedLowerJaw, 2, "lower 1"},
        {&RVDMSubToolBar::OnBnClickedBack, 0, "back 1"},
        {&RVDMSubToolBar::OnBnClickedFaceLowerJaw, 4, "facelower 1"},
        {&RVDMSubToolBar::OnBnClickedLeft, 0, "left 1"},
    };
    // The jaw mode carries over from case to case, and every nonzero case is followed by one
    // expecting 0, so a handler that left the mode alone would fail.
    for (const auto& c : cases) {
        hub->log.clear();
        (bar.get()->*c.click)();
        EXPECT_EQ(jaw(), c.jaw) << c.message;
        EXPECT_EQ(hub->log, QStringList{QString::fromUtf8(c.message)});
    }
}

TEST_F(SubToolBarTest, TogglesSendTheirNewState)
{
    // Gum starts shown, so its first click sends 0; root and jaw bone start hidden and send 1.
    bar->OnBnClickedViewGum();
    bar->OnBnClickedViewGum();
    bar->OnBnClickedShowRoot();
    bar->OnBnClickedShowJawBone();
    EXPECT_EQ(hub->log, (QStringList{"gum 0", "gum 1", "root 1", "jawbone 1"}));
    EXPECT_TRUE(bar->showRoot());
    EXPECT_EQ(jaw(), 0u);
}

TEST_F(SubToolBarTest, TheViewTypeButtonShowsWhereItsNextClickLeads)
{
    // The steps run in order on one bar, so the tool tip carries over: the first three must leave
    // the initial one untouched. A null message means the log stays empty.
    const struct {
        bool enabled;
        std::size_t views;
        bool quit; // quitTwoCompView instead of a click
        const char* sent;
        const char* toolTip;
    } steps[] = {
        {false, 1, false, nullptr, "多视图"},   // disabled: nothing
        {false, 2, false, nullptr, "多视图"},
        {true, 1, true, nullptr, "多视图"},     // quit with one view: nothing
        {true, 1, false, "multiview 1", "单视图"},
        {true, 2, false, "multiview 0", "双视图"},
        {true, 2, true, "multiview 0", "双视图"},
    };
    for (const auto& s : steps) {
        hub->log.clear();
        // A nonzero mode set before each step makes a reset to 0 visible, and equally a mode that
        // was kept.
        RVDMDrawStatus::shared().drawJawType = 3;
        bar->setEnableTwoCompView(s.enabled);
        views = s.views;
        if (s.quit)
            bar->quitTwoCompView();
        else
            bar->OnBtnClickedViewType();
        EXPECT_EQ(hub->log, s.sent ? QStringList{QString::fromUtf8(s.sent)} : QStringList{});
        EXPECT_EQ(bar->viewTypeBtn->toolTip(), QString::fromUtf8(s.toolTip));
        // Only the quit back to one view resets the jaw mode.
        EXPECT_EQ(jaw(), s.quit && s.sent ? 0u : 3u);
    }
    EXPECT_EQ(bar->model()->viewTypeImage, QStringLiteral("multi_view"));
}

TEST_F(SubToolBarTest, AClickOnAButtonGoesThroughTheHub)
{
    // At its size hint the bar has one row, so the gum button lies at x 360 and the press at (20,
    // 16) hits its centre.
    bar->resize(bar->sizeHint());
    barstest::Press(*bar->viewGumBtn, QPointF(20, 16));
    EXPECT_EQ(hub->log, QStringList{"gum 0"});
    const QImage shot = screens::Save(*bar, QStringLiteral("bars-view-direction"));
    ASSERT_FALSE(shot.isNull());
    // The rectangle skips the empty first column and covers just the twelve buttons.
    EXPECT_GT(screens::InkPixels(shot, QRect(40, 0, 480, 32)), 200);
}

} // namespace
