// SPDX-License-Identifier: GPL-3.0-or-later
// The compare mediator and the compare bar: what reaches the revision's delegate.
#include "app/panes/ApproveSchemeCompareControl.h"
#include "app/panes/ApproveSchemeCompareModel.h"
#include "app/panes/ApproveSchemeCompareView.h"
#include "app/panes/StepPaneServices.h"

#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Recorder : ApproveSchemeCompareDelegate {
    QStringList calls;
    bool refuses = false;
    bool startSchemeCompare() override
    {
        calls << "start";
        return !refuses;
    }
    void quitSchemeCompare() override { calls << "quit"; }
    void compareClickSection(int section, int col) override { calls << QString("click %1 %2").arg(section).arg(col); }
    void approveSchemeEditType(unsigned type) override { calls << QString("edit %1").arg(type); }
};

struct EditsOnly : ApproveSchemeCompareDelegate {
    QList<unsigned> types;
    void approveSchemeEditType(unsigned type) override { types << type; }
};

// The bar reaches the mediator the services hand it: the test's own.
class CompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StepPanes().compare = [this]() -> ApproveSchemeCompareControl& { return control; };
        control.setDelegate(recorder);
    }
    void TearDown() override { ResetStepPaneServices(); }
    ApproveSchemeCompareControl control;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(CompareTest, MediatorForwardsOnlyToALiveDelegateAndOnlyWhatItAnswers)
{
    EXPECT_TRUE(control.startSchemeCompare());
    control.compareClickSection(1, 0);
    control.approveSchemeEditType(1);
    control.quitSchemeCompare();
    control.clear();
    EXPECT_EQ(recorder->calls, (QStringList{"start", "click 1 0", "edit 1", "quit"}));

    auto edits = std::make_shared<EditsOnly>();
    control.setDelegate(edits);
    EXPECT_FALSE(control.startSchemeCompare()) << "an editor that does not compare";
    control.compareClickSection(0, 1);
    control.approveSchemeEditType(2);
    EXPECT_EQ(edits->types, QList<unsigned>{2});
    EXPECT_EQ(recorder->calls.size(), 4); // replaced

    // The mediator never keeps its delegate: once released, every message is dropped.
    edits.reset();
    EXPECT_EQ(control.delegate(), nullptr);
    control.approveSchemeEditType(0);
    EXPECT_FALSE(control.startSchemeCompare());
}

TEST_F(CompareTest, SwitchesPairSoTheServicesStateIsNeverOnBothHalves)
{
    struct Row {
        int section, index;
        int left, right;
    };
    // From the first pairing (left 0, right 1), one click each.
    const Row rows[] = {
        {0, 1, 1, 1}, // the service's state on the left: the right shows the doctor's
        {1, 0, 0, 0}, // the service's state on the right: the left shows the initial state
        {0, 0, 0, 1}, // already selected: sent again, nothing moves
        {1, 1, 0, 1},
    };
    for (const Row& r : rows) {
        ApproveSchemeCompareModel model;
        model.startCompare();
        recorder->calls.clear();
        model.select(r.section, r.index);
        EXPECT_EQ(model.leftIndex(), r.left) << r.section << r.index;
        EXPECT_EQ(model.rightIndex(), r.right) << r.section << r.index;
        EXPECT_EQ(recorder->calls, QStringList{QString("click %1 %2").arg(r.section).arg(r.index)});
    }
}

TEST_F(CompareTest, BackAndClearStartTheNextComparisonFromTheFirstPairing)
{
    ApproveSchemeCompareModel model;
    EXPECT_FALSE(model.areCompared());
    model.startCompare();
    EXPECT_TRUE(model.areCompared());
    EXPECT_EQ(model.leftIndex(), 0);
    EXPECT_EQ(model.rightIndex(), 1);
    model.select(1, 0);
    model.back();
    EXPECT_FALSE(model.areCompared());
    model.startCompare();
    EXPECT_EQ(model.leftIndex(), 0);
    EXPECT_EQ(model.rightIndex(), 1);
    EXPECT_EQ(recorder->calls, (QStringList{"start", "click 1 0", "quit", "start"}));

    // Leaving the revision while comparing says nothing to the editor.
    model.select(0, 1);
    recorder->calls.clear();
    model.clear();
    EXPECT_FALSE(model.areCompared());
    EXPECT_EQ(model.leftIndex(), 0);
    EXPECT_EQ(model.rightIndex(), 1);
    EXPECT_TRUE(recorder->calls.isEmpty());

    model.undo();
    model.reset();
    EXPECT_EQ(recorder->calls, (QStringList{"edit 0", "edit 2"}));

    // A comparison the editor refuses leaves the bar editing, with no "返回" to press.
    recorder->refuses = true;
    model.startCompare();
    EXPECT_FALSE(model.areCompared());
    EXPECT_EQ(model.leftIndex(), 0);
    EXPECT_EQ(model.rightIndex(), 1);
}

TEST_F(CompareTest, BarShowsEachModeAndSendsThroughItsButtons)
{
    QWidget host;
    host.resize(900, 600);
    host.setStyleSheet("background: rgb(40,70,110);");
    auto* bar = new ApproveSchemeCompareView(&host);
    bar->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(qtwait::WaitExposed(host));

    EXPECT_TRUE(bar->startCompareBtn()->isVisible());
    EXPECT_TRUE(bar->leftUndoBtn()->isVisible());
    EXPECT_FALSE(bar->backBtn()->isVisible());
    EXPECT_FALSE(bar->leftSwitchView()->isVisible());
    // The middle reset button sits 20 above the lower edge.
    EXPECT_EQ(bar->resetBtn()->geometry().bottom() + 1, host.height() - 20);
    // The left pair keeps clear of the 3-D view's disclaimer line (20 high, 5 above the edge).
    EXPECT_LE(bar->leftResetBtn()->geometry().bottom() + 1, host.height() - 25);
    const QImage editing = screens::Save(host, "compare-bar-editing");
    EXPECT_GT(screens::InkPixels(editing), 1000);

    QTest::mouseClick(bar->leftUndoBtn(), Qt::LeftButton);
    QTest::mouseClick(bar->startCompareBtn(), Qt::LeftButton);
    EXPECT_TRUE(bar->areCompared());
    EXPECT_TRUE(bar->backBtn()->isVisible());
    EXPECT_TRUE(bar->rightSwitchView()->isVisible());
    EXPECT_FALSE(bar->startCompareBtn()->isVisible());
    QTest::mouseClick(bar->leftSwitchView()->rightBtn(), Qt::LeftButton);
    EXPECT_EQ(RVSwitchView::colourOf(bar->rightSwitchView()->rightBtn()), bar->rightSwitchView()->selectedColor());
    QTest::mouseClick(bar->resetBtn(), Qt::LeftButton);
    const QImage comparing = screens::Save(host, "compare-bar-comparing");
    EXPECT_GT(screens::InkPixels(comparing), 3000);
    QTest::mouseClick(bar->backBtn(), Qt::LeftButton);
    EXPECT_FALSE(bar->areCompared());
    EXPECT_EQ(recorder->calls, (QStringList{"edit 0", "start", "click 0 1", "edit 2", "quit"}));
    // The switch's own look follows the model after "返回".
    EXPECT_EQ(RVSwitchView::colourOf(bar->leftSwitchView()->leftBtn()), bar->leftSwitchView()->selectedColor());
}

// The 3-D view's sizes from the smallest window beside the side pane to a large one,
// its caption's band left out of the bar's contents: in each mode every shown control lies
// in the contents, clear of every other.
TEST_F(CompareTest, TheControlsLieApartInTheirRoomAtEveryViewSize)
{
    QWidget host;
    host.resize(1200, 734);
    auto* bar = new ApproveSchemeCompareView(&host);
    host.show();
    ASSERT_TRUE(qtwait::WaitExposed(host));
    // What each mode shows: a list of what happens to be visible would pass with none.
    const auto Faults = [&] {
        QStringList faults;
        const QList<QWidget*> shown =
            bar->areCompared()
                ? QList<QWidget*>{bar->leftSwitchView(), bar->rightSwitchView(), bar->undoBtn(), bar->resetBtn(),
                                  bar->backBtn()}
                : QList<QWidget*>{bar->startCompareBtn(), bar->leftUndoBtn(), bar->leftResetBtn()};
        for (QWidget* w : shown)
            if (!w->isVisible())
                faults << QStringLiteral("a control hidden");
        for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && !shown.contains(w))
                faults << QStringLiteral("a control of the other mode shown");
        for (QWidget* w : shown) {
            const QString name = qobject_cast<QPushButton*>(w) ? qobject_cast<QPushButton*>(w)->text()
                                                               : QStringLiteral("a switch");
            if (!bar->contentsRect().contains(w->geometry()))
                faults << name + QStringLiteral(" out of its room");
            for (QWidget* other : shown)
                if (other != w && other->geometry().intersects(w->geometry()))
                    faults << name + QStringLiteral(" over another");
        }
        return faults.join(QStringLiteral("; ")).toStdString();
    };
    for (const QSize size : {QSize(300, 234), QSize(225, 200), QSize(624, 434), QSize(1200, 734)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        host.resize(size);
        bar->setGeometry(host.rect());
        bar->setContentsMargins(0, 0, 0, 39);
        EXPECT_EQ(Faults(), "") << "editing";
        QTest::mouseClick(bar->startCompareBtn(), Qt::LeftButton);
        ASSERT_TRUE(bar->areCompared());
        EXPECT_EQ(Faults(), "") << "comparing";
        screens::Save(host, QStringLiteral("compare-bar-comparing-%1").arg(size.width()));
        QTest::mouseClick(bar->backBtn(), Qt::LeftButton);
        ASSERT_FALSE(bar->areCompared());
    }
}

// A view size as the 3-D view hands it to the bar: the contents between the view bar and
// the caption, the spare room beside them, and the most rows of the contents it may take.
struct ShortView {
    const char* name;
    QSize view;
    int top, bottom; // contents margins
    QList<QRect> spare;
    int editingRows, comparingRows;
};

// The bar laid out in each view, editing and then comparing; back to editing after each.
template <typename Check>
void ForEachShortView(const std::vector<ShortView>& views, Check check)
{
    QWidget host;
    auto* bar = new ApproveSchemeCompareView(&host);
    host.show();
    ASSERT_TRUE(qtwait::WaitExposed(host));
    for (const ShortView& c : views) {
        SCOPED_TRACE(c.name);
        host.resize(c.view);
        bar->setGeometry(host.rect());
        bar->setContentsMargins(0, c.top, 0, c.bottom);
        bar->setSpareRoom(c.spare);
        for (const bool comparing : {false, true}) {
            SCOPED_TRACE(comparing ? "comparing" : "editing");
            if (comparing) {
                QTest::mouseClick(bar->startCompareBtn(), Qt::LeftButton);
                ASSERT_TRUE(bar->areCompared());
            }
            check(host, bar, c, comparing);
        }
        QTest::mouseClick(bar->backBtn(), Qt::LeftButton);
        ASSERT_FALSE(bar->areCompared());
    }
}

// Views too short for the plan's places, as the 3-D view hands them over: the contents
// between the view bar and the caption, and the spare room beside the bar's last row and
// beside a caption in two lines. Every control lies wholly in the contents or in one spare
// place, over no other, each switch's titles whole, in no more rows of the contents than
// the room beside leaves needed.
TEST_F(CompareTest, AShortViewTakesTheSpareRoomFirstAndTheFewestRows)
{
    const std::vector<ShortView> cases = {
        // A 698 x 375 client with the side pane open: the bar in two rows, the caption in two lines.
        {"298 x 186", {298, 186}, 75, 41,
         {QRect(QPoint(210, 42), QPoint(297, 73)), QRect(QPoint(176, 145), QPoint(297, 180))}, 1, 2},
        // 800 x 400 with the menu bar: the caption on one line leaves too little beside it.
        {"400 x 211", {400, 211}, 75, 26,
         {QRect(QPoint(81, 42), QPoint(399, 73)), QRect(QPoint(346, 185), QPoint(399, 205))}, 0, 1},
        // No spare room: the rows alone.
        {"624 x 211", {624, 211}, 43, 26, {}, 1, 2},
    };
    ForEachShortView(cases, [](QWidget& host, ApproveSchemeCompareView* bar, const ShortView& c, bool comparing) {
        QStringList faults;
        QList<int> rows;
        const QList<QWidget*> shown =
            comparing ? QList<QWidget*>{bar->leftSwitchView(), bar->rightSwitchView(), bar->undoBtn(),
                                        bar->resetBtn(), bar->backBtn()}
                      : QList<QWidget*>{bar->startCompareBtn(), bar->leftUndoBtn(), bar->leftResetBtn()};
        for (QWidget* w : shown) {
            const auto* button = qobject_cast<QPushButton*>(w);
            const QString name = button ? button->text() : QStringLiteral("a switch");
            const QRect at = w->geometry();
            if (!w->isVisible())
                faults << name + QStringLiteral(" hidden");
            if (bar->contentsRect().contains(at)) {
                if (!rows.contains(at.y()))
                    rows << at.y();
            } else if (std::none_of(c.spare.begin(), c.spare.end(),
                                    [&](const QRect& r) { return r.contains(at); })) {
                faults << name + QStringLiteral(" out of its room");
            }
            for (QWidget* other : shown)
                if (other != w && other->geometry().intersects(at))
                    faults << name + QStringLiteral(" over another");
            if (auto* toggle = qobject_cast<RVSwitchView*>(w))
                for (const QPushButton* segment : {toggle->leftBtn(), toggle->rightBtn()}) {
                    QFont font = segment->font();
                    font.setPixelSize(13);
                    if (segment->width() < QFontMetrics(font).horizontalAdvance(segment->text()))
                        faults << segment->text() + QStringLiteral(" cut");
                }
        }
        EXPECT_EQ(faults.join(QStringLiteral("; ")).toStdString(), "");
        EXPECT_LE(rows.size(), comparing ? c.comparingRows : c.editingRows);
        screens::Save(host, QStringLiteral("compare-bar-short-%1-%2").arg(c.view.width()).arg(comparing));
    });
}

// The section's strip laid out as one more control, in the short views above and in a
// wide one: it lies wholly in the contents or in one spare place, over no control, at
// least as wide as asked and no wider than 0.6 of the view; in the short views it takes
// what beside the controls is left before it takes a row of its own (800 x 400: the row
// beside the buttons; 700 x 400: beside the view bar). Without it the controls lie as before.
TEST_F(CompareTest, TheSectionsStripIsLaidOutAsOneOfTheControls)
{
    const std::vector<ShortView> cases = {
        {"298 x 186", {298, 186}, 75, 41,
         {QRect(QPoint(210, 42), QPoint(297, 73)), QRect(QPoint(176, 145), QPoint(297, 180))}, 1, 2},
        {"400 x 211", {400, 211}, 75, 26,
         {QRect(QPoint(81, 42), QPoint(399, 73)), QRect(QPoint(346, 185), QPoint(399, 205))}, 1, 1},
        {"624 x 211", {624, 211}, 43, 26, {}, 1, 2},
        {"1200 x 734", {1200, 734}, 43, 26, {}, 0, 0},
    };
    constexpr int kMin = 80;
    ForEachShortView(cases, [&](QWidget& host, ApproveSchemeCompareView* bar, const ShortView& c, bool comparing) {
        bar->setStrip(0);
        EXPECT_TRUE(bar->stripPlace().isNull()) << "a place without a strip";
        QList<QRect> before;
        for (const QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            before << w->geometry();
        bar->setStrip(kMin);
        const QRect strip = bar->stripPlace();
        QStringList faults;
        if (strip.height() != ApproveSchemeCompareView::kStripHeight || strip.width() < kMin
            || strip.width() > std::max(kMin, int(0.6 * c.view.width())))
            faults << QStringLiteral("the strip %1 x %2").arg(strip.width()).arg(strip.height());
        if (!bar->contentsRect().contains(strip)
            && std::none_of(c.spare.begin(), c.spare.end(), [&](const QRect& r) { return r.contains(strip); }))
            faults << QStringLiteral("the strip out of its room");
        // The rows of the contents: each control's and the strip's middle line.
        QList<int> rows;
        const auto Row = [&](const QRect& at) {
            if (bar->contentsRect().contains(at) && !rows.contains(at.center().y()))
                rows << at.center().y();
        };
        Row(strip);
        for (const QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible())
                continue;
            if (w->geometry().intersects(strip))
                faults << QStringLiteral("the strip over a control");
            Row(w->geometry());
        }
        EXPECT_EQ(faults.join(QStringLiteral("; ")).toStdString(), "");
        if (c.editingRows > 0) {
            EXPECT_LE(rows.size(), comparing ? c.comparingRows : c.editingRows);
        }
        // Drawn where it lies, for the picture.
        QWidget shown(&host);
        shown.setGeometry(strip);
        shown.setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 160);"));
        shown.setAttribute(Qt::WA_StyledBackground);
        shown.show();
        screens::Save(host, QStringLiteral("compare-bar-strip-%1-%2").arg(c.view.width()).arg(comparing));
        bar->setStrip(0);
        QList<QRect> after;
        for (const QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            after << w->geometry();
        EXPECT_EQ(after, before) << "the controls did not come back to their places";
    });
}

} // namespace
