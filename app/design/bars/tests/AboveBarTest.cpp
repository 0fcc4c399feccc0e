// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RivelaAbovePane.h"

#include "BarsTestSupport.h"
#include "ToolBarFaces.h"
#include "app/platform/Alerts.h"
#include "app/service/RVCaseManager.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QLayout>
#include <QMessageBox>
#include <QTest>

#include <deque>
#include <functional>

namespace {

using Box = RivelaAboveModel::Box;

// The model with a scripted asker, a queue the test drains by hand and a counted
// split handler.
class AboveModelTest : public barstest::BarsTest {
protected:
    // The base SetUp runs first, so the shared managers are reset and the recorder is registered
    // before the model exists. Each handler then replaces something that would otherwise need a
    // dialog, an event loop or a window.
    void SetUp() override
    {
        BarsTest::SetUp();
        model = std::make_shared<RivelaAboveModel>();
        // The answer is read at the moment of the question, so a test can change it between two
        // presses of the same model.
        model->ask = [this](const QString& question) {
            questions.append(question);
            return answer;
        };
        // Posted work is held here instead of running by itself, which lets a test look at the
        // model between a press and its delayed follow-up.
        model->post = [this](std::function<void()> work) { queued.push_back(std::move(work)); };
        model->updateSplitViewHandler = [this] { ++splits; };
        model->exportScheme = [this] { ++exports; };
    }
    // Each entry is moved out and popped before it runs, so work that posts more work can append
    // to the queue without disturbing the entry being run. The loop goes on until that later work
    // has run too.
    void drain()
    {
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
    }

    std::shared_ptr<RivelaAboveModel> model;
    std::deque<std::function<void()>> queued;
    QStringList questions;
    bool answer = true;
    int splits = 0;
    int exports = 0;
};

// Each case sets up some checked boxes, presses one and compares the messages, questions and split
// calls before the queued work runs, then the boxes after it. A mode that is left sends its "0"
// before the pressed one sends its "1", and a declined question leaves the pressed box to be put
// back by queued work.
TEST_F(AboveModelTest, TheModesExcludeEachOtherAndBracketDesignIsLeftOnlyOnConsent)
{
    const QString ask = QStringLiteral("是否关闭托槽定位！");
    const struct {
        const char* name;
        // These are set with setChecked, which does not apply the exclusion. That is how a case
        // can start with two modes on, such as section together with distance measurement.
        std::vector<Box> on; // checked before the click
        Box clicked;
        bool answer;
        // The whole log in order, not a set: leaving target design for section must give "target
        // 0" and then "section 1".
        QStringList sent;
        int questions;
        // In these cases the handler runs once when target design goes on or off, and once for a
        // press on the bracket box itself, even a declined one. Pressing bracket design over
        // target design therefore gives 2, while leaving bracket design through another box gives
        // 0.
        int splits;
        std::vector<Box> after; // checked once the queued work ran (IPR aside)
        bool revertQueued;
    } cases[] = {
        {"section leaves bracket design without asking", {Box::BracketDesign}, Box::Section, true,
         {"bracket 0", "section 1"}, 0, 0, {Box::Section}, false},
        {"section leaves target design", {Box::TargetDesign}, Box::Section, true, {"target 0", "section 1"}, 0, 1,
         {Box::Section}, false},
        {"section leaves distance measurement", {Box::DistMeasure}, Box::Section, true, {"dist 0", "section 1"}, 0,
         0, {Box::Section}, false},
        {"distance measurement leaves section", {Box::Section}, Box::DistMeasure, true, {"section 0", "dist 1"}, 0,
         0, {Box::DistMeasure}, false},
        {"distance asks; no keeps bracket design", {Box::BracketDesign}, Box::DistMeasure, false, {}, 1, 0,
         {Box::BracketDesign}, true},
        {"distance asks; yes leaves it", {Box::BracketDesign}, Box::DistMeasure, true, {"bracket 0", "dist 1"}, 1, 0,
         {Box::DistMeasure}, false},
        {"target asks; no keeps bracket design and the earlier messages",
         {Box::BracketDesign, Box::Section}, Box::TargetDesign, false, {"section 0"}, 1, 0, {Box::BracketDesign},
         true},
        {"target over section and distance", {Box::Section, Box::DistMeasure}, Box::TargetDesign, true,
         {"section 0", "dist 0", "target 1"}, 0, 1, {Box::TargetDesign}, false},
        {"bracket over target: split handler twice", {Box::TargetDesign}, Box::BracketDesign, true,
         {"target 0", "bracket 1"}, 0, 2, {Box::BracketDesign}, false},
        {"bracket off, no: stays on, nothing sent", {Box::BracketDesign}, Box::BracketDesign, false, {}, 1, 1,
         {Box::BracketDesign}, true},
        {"bracket off, yes", {Box::BracketDesign}, Box::BracketDesign, true, {"bracket 0"}, 1, 1, {}, false},
        {"target off", {Box::TargetDesign}, Box::TargetDesign, true, {"target 0"}, 0, 1, {}, false},
        {"independent box", {Box::Section}, Box::Gap, true, {"gap 1"}, 0, 0, {Box::Section, Box::Gap}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves all the cases, so the boxes return to their defaults first. The log,
        // questions and split count are cleared only after the starting boxes are set, so they
        // hold nothing but the effects of the press.
        model->reset();
        for (Box b : c.on)
            model->setChecked(b, true);
        hub->log.clear();
        questions.clear();
        splits = 0;
        answer = c.answer;
        model->press(c.clicked);
        EXPECT_EQ(hub->log, c.sent);
        // Builds a list of c.questions copies of the text, so this one comparison checks both how
        // often the question was asked and its wording.
        EXPECT_EQ(questions, QStringList(c.questions, ask));
        EXPECT_EQ(splits, c.splits);
        EXPECT_EQ(queued.size(), c.revertQueued ? 1u : 0u);
        // Until the queue runs the clicked box keeps the state its press gave it.
        if (c.revertQueued) {
            // Distance measurement and target design were off, so a declined press shows them on
            // for now. Bracket design was on, so its declined press shows it off. Hence the
            // expected state is true except for the bracket box.
            EXPECT_EQ(model->isChecked(c.clicked), c.clicked != Box::BracketDesign);
        }
        drain();
        std::vector<Box> checked;
        // The list is built in enum order, so a case that expects two boxes must name them in that
        // order, as {Section, Gap} does. IPR is left out because reset checks it in every case.
        for (int i = 0; i < RivelaAboveModel::kBoxCount; ++i)
            if (Box(i) != Box::IPR && model->isChecked(Box(i)))
                checked.push_back(Box(i));
        EXPECT_EQ(checked, c.after);
        // The log is compared a second time, after the queue has run. A revert that went through
        // the ordinary press path would add a line here.
        EXPECT_EQ(hub->log, c.sent) << "the revert broadcasts nothing";
    }
}

// Only a press may reach the receivers. Boxes set by setChecked, by reset or through the manager
// change silently, and the single log check at the end covers all these calls together.
TEST_F(AboveModelTest, StateSetFromOutsideOrByTheHostNeverBroadcasts)
{
    EXPECT_TRUE(model->isChecked(Box::IPR));
    model->setChecked(Box::Collision, true);
    model->setChecked(Box::Gap, true);
    model->setChecked(Box::MoveData, true);
    // The manager can only clear the boxes of the tool bar it was given, so the model is handed
    // over before the collision and gap reset is asked for.
    RVDMOprationManager::shared().setToolBar(model);
    RVDMOprationManager::shared().resetCollisionAndGapStatus();
    EXPECT_FALSE(model->isCollisionChecked());
    EXPECT_FALSE(model->isGapChecked());
    model->setChecked(Box::Grid, true);
    // IPR is the box that reset turns on, so it is switched off first; otherwise the check after
    // reset would pass without reset doing anything.
    model->setChecked(Box::IPR, false);
    model->reset();
    EXPECT_TRUE(model->isChecked(Box::IPR));
    EXPECT_FALSE(model->isChecked(Box::Grid));
    EXPECT_TRUE(model->isChecked(Box::MoveData)) << "reset keeps the movement table";
    EXPECT_TRUE(hub->log.isEmpty());
}

// With bracketCase true, Att is disabled and unchecked and a press on bracket design is broadcast.
// With false, Att is enabled and also checked by the same call, and a press on the disabled
// bracket box sends nothing.
TEST_F(AboveModelTest, ModelKindDecidesAttachmentsAndBracketDesign)
{
    for (bool bracketCase : {true, false}) {
        model->setAttachBtnEnable(!bracketCase, bracketCase);
        EXPECT_EQ(model->isEnabled(Box::Att), !bracketCase);
        EXPECT_EQ(model->isChecked(Box::Att), !bracketCase);
        EXPECT_EQ(model->isEnabled(Box::BracketDesign), bracketCase);
        hub->log.clear();
        model->press(Box::BracketDesign);
        EXPECT_EQ(hub->log, bracketCase ? QStringList{"bracket 1"} : QStringList{});
        // The first round leaves bracket design checked, so the model goes back to its defaults
        // before the second.
        model->reset();
    }
}

// The press runs the export at once and leaves the box checked; the uncheck is posted and happens
// only when the queue runs. No receiver hears of either change.
TEST_F(AboveModelTest, TheExportBoxActsAsAPushButton)
{
    model->press(Box::SaveScheme);
    EXPECT_EQ(exports, 1);
    EXPECT_TRUE(model->isChecked(Box::SaveScheme));
    drain();
    EXPECT_FALSE(model->isChecked(Box::SaveScheme));
    EXPECT_TRUE(hub->log.isEmpty());
}

TEST_F(AboveModelTest, SchemeTitleByTheCurrentCasesSchemeType)
{
    auto info = std::make_shared<RVCaseInfo>();
    info->schemeName = QStringLiteral("方案2");
    info->caseNo = QStringLiteral("C77");
    RVCaseManager::shared().setCaseInfo(info);
    // Types 5, 6 and the empty one have fixed titles, 3 and 1 show the scheme's own name, and 9
    // stands for a type without a title, which gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"5", "分步动画"}, {"3", "方案2"}, {"", "数字模型"}, {"9", ""}, {"6", "托槽定位"}, {"1", "方案2"}};
    for (const auto& [type, title] : cases) {
        // The type is changed in the object already handed to the manager, so the loop relies on
        // the manager holding this same object and on the title being worked out anew at each
        // call.
        info->schemeType = QString::fromUtf8(type);
        EXPECT_EQ(RivelaAboveModel::GetSchemeTitle(), QString::fromUtf8(title)) << type;
    }
    EXPECT_EQ(RivelaAboveModel::GetCaseNo(), QStringLiteral("C77"));
    // The manager outlives the test, so the case is removed here to keep it out of the tests that
    // follow.
    RVCaseManager::shared().clear();
}

class AbovePaneTest : public barstest::BarsTest {
protected:
    void TearDown() override
    {
        // The responder is shared by the whole process and may refer to a list local to a test
        // body, so it must not stay installed once that body has ended.
        platform::SetAlertResponder({});
        BarsTest::TearDown();
    }
};

TEST_F(AbovePaneTest, ANewBarShowsIPROnlyAndTheSplitButton)
{
    RivelaAbovePane bar;
    bar.showMenuBar();
    bar.resize(1200, 80);
    bar.show();
    // Creating the pane is enough to make its model the manager's current tool bar; the test never
    // calls setToolBar itself.
    EXPECT_EQ(RVDMOprationManager::shared().toolBar(), bar.model());
    EXPECT_TRUE(bar.showIPRBtn->isChecked());
    for (NSCheckBoxEx* box : {bar.showFDIBtn, bar.showSectionBtn, bar.bracketDesignBtn, bar.saveSchemeBtn})
        EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(bar.menuRightBtn->isHidden());
    EXPECT_TRUE(bar.menuLeftBtn->isHidden());
    // The button is 32 wide and ends 10 from the right edge, so x is 1158, and y is (80 - 32) / 2
    // = 24. The left button has its place one gap further in, at 1116, although it is hidden.
    EXPECT_EQ(bar.menuRightBtn->geometry(), QRect(1200 - 10 - 32, 24, 32, 32));
    EXPECT_EQ(bar.menuLeftBtn->geometry(), QRect(1200 - 10 - 32 - 10 - 32, 24, 32, 32));
    EXPECT_EQ(bar.showFDIBtn->size(), QSize(64, 64));
    EXPECT_EQ(bar.cephalometryBtn, nullptr);

    // Fourteen controls, 3 apart, centred.
    const int row = 14 * 64 + 13 * 3;
    // The row is 14 * 64 + 13 * 3 = 935 wide. The 265 left over in 1200 is odd, so the centre can
    // only be checked to within one pixel.
    EXPECT_EQ(bar.stackView->size(), QSize(row, 64));
    EXPECT_NEAR(bar.stackView->geometry().center().x(), 600, 1);
    EXPECT_EQ(bar.stackView->y(), 8);
    const QImage shot = screens::Save(bar, QStringLiteral("bars-design-tool-bar"));
    EXPECT_GT(screens::InkPixels(shot), 2000);

    // The approval step hides target design and the row closes up.
    const int bracketX = bar.bracketDesignBtn->x() - bar.showFDIBtn->x();
    bar.setIsApproveSchemeStep(true);
    EXPECT_TRUE(bar.targetDesignBtn->isHidden());
    // A hidden box gives up its 64 and one gap of 3, so a box to the right of target design moves
    // 67 closer to the first one.
    EXPECT_EQ(bar.bracketDesignBtn->x() - bar.showFDIBtn->x(), bracketX - 67);
    bar.setIsApproveSchemeStep(false);
    EXPECT_EQ(bar.bracketDesignBtn->x() - bar.showFDIBtn->x(), bracketX);
    EXPECT_TRUE(bar.overflowBtn->isHidden()) << "the whole row fits";
}

// Every width from one box to the whole row: each box shown is whole with its caption,
// nothing lies over it, and the page button's pages, pressed in turn, show every box the
// bar offers on one page only and come back to the first (with target design and without).
TEST_F(AbovePaneTest, EveryCaptionIsWholeAtEveryWidthAndThePagesShowEveryBox)
{
    RivelaAbovePane bar;
    bar.showMenuBar();
    bar.resize(1200, 64);
    bar.show();
    for (const bool approval : {false, true}) {
        bar.setIsApproveSchemeStep(approval);
        QStringList offered;
        // Tooltips identify the boxes throughout this test, so every box needs a tooltip of its
        // own; two alike would be reported as one box on two pages.
        for (const NSButtonEx* box : bar.stackView->findChildren<NSButtonEx*>(Qt::FindDirectChildrenOnly))
            if (box != bar.targetDesignBtn || !approval)
                offered << box->toolTip();
        ASSERT_EQ(offered.size(), approval ? 13 : 14);
        for (int width = 150; width <= 1600; width += 10) {
            SCOPED_TRACE(testing::Message() << width << " px" << (approval ? ", approval step" : ""));
            bar.resize(width, 64);
            const auto shownBoxes = [&] {
                QStringList shown;
                for (const NSButtonEx* control : barstest::ShownControls(bar))
                    if (control->parentWidget() == bar.stackView)
                        shown << control->toolTip();
                return shown;
            };
            QStringList seen;
            const QStringList first = shownBoxes();
            ASSERT_FALSE(first.isEmpty());
            // The bound stops the walk if the button never returns to the first page. It is
            // generous: with one box on each page there would be no more pages than boxes.
            for (int page = 0; page <= offered.size(); ++page) {
                EXPECT_EQ(barstest::BarFaults(bar).join(QStringLiteral("; ")).toStdString(), "") << "page " << page;
                // A page is recorded before the button is pressed, and the loop ends as soon as
                // the first page is back, so the first page is not counted twice.
                seen << shownBoxes();
                if (width == 700 && !approval && page == 1)
                    screens::Save(bar, QStringLiteral("bars-design-tool-bar-700-next"));
                if (bar.overflowBtn->isHidden())
                    break;
                QTest::mouseClick(bar.overflowBtn, Qt::LeftButton);
                if (shownBoxes() == first)
                    break;
            }
            // Equal sizes of the list with and without duplicates mean that no box appeared on two
            // pages. The size without duplicates must then reach the number offered, so none was
            // left out.
            QStringList once = seen;
            once.removeDuplicates();
            EXPECT_EQ(seen.size(), once.size()) << "a box on two pages: " << seen.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(once.size(), offered.size()) << "every box on a page: " << seen.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(shownBoxes(), first) << "the pages come back to the first";
            // The page button is there exactly when the first page cannot hold the whole row.
            EXPECT_EQ(bar.overflowBtn->isHidden(), first.size() == offered.size());
            if (width == 700 && !approval) {
                const QImage shot = screens::Save(bar, QStringLiteral("bars-design-tool-bar-700"));
                EXPECT_GT(screens::InkPixels(shot), 1000);
            }
        }
    }
}

TEST_F(AbovePaneTest, ADeclinedClickIsTakenBackAfterTheBoxFinishedItsPress)
{
    RivelaAbovePane bar;
    bar.resize(1200, 80);
    bar.show();
    bar.setAttachBtnEnable(false, true);
    EXPECT_FALSE(bar.showAttBtn->isEnable());
    QStringList asked;
    platform::SetAlertResponder([&](QMessageBox& box) {
        asked.append(box.text());
        return 1; // "取消"
    });
    barstest::Press(*bar.bracketDesignBtn, QPointF(30, 30));
    EXPECT_EQ(hub->log, QStringList{"bracket 1"});
    // Bracket design is on, so this click asks and is declined. The box still shows itself checked
    // because the revert waits for the event loop, after the widget has finished handling its own
    // release.
    barstest::Press(*bar.distMeasureBtn, QPointF(30, 30));
    EXPECT_TRUE(bar.distMeasureBtn->isChecked()) << "until the queued revert";
    ASSERT_TRUE(qtwait::WaitFor([&] { return !bar.distMeasureBtn->isChecked(); })) << "the queued revert";
    EXPECT_EQ(bar.distMeasureBtn->shownFrame(), 1);
    EXPECT_TRUE(bar.bracketDesignBtn->isChecked());
    EXPECT_EQ(asked, QStringList{"是否关闭托槽定位！"});
    // Still just the message of the first click: neither the declined click nor its revert reached
    // the receivers.
    EXPECT_EQ(hub->log, QStringList{"bracket 1"});

    // A disabled box ignores its click.
    barstest::Press(*bar.showAttBtn, QPointF(30, 30));
    EXPECT_FALSE(bar.showAttBtn->isChecked());
    EXPECT_EQ(hub->log.size(), 1);
}

} // namespace
