// SPDX-License-Identifier: GPL-3.0-or-later
// The step-movement table: its grid on the demo case (order, width, switches, one
// tooth's column), and the window through its manager as the tool bar, the step
// switches and the close button drive it.
#include "StepPanesTestSupport.h"

#include "app/design/RVStepMoveDataPort.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/RVStepMoveDataGrid.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/platform/Folders.h"
#include "app/platform/WindowCentre.h"
#include "app/shell/widgets/RVButton.h"
#include "core/base/QvText.h"
#include "core/measure/QvToothMovement.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "testing/QtScreens.h"
#include "testing/QtSmallScreen.h"

#include <QScrollBar>
#include <QTableWidget>


#include <gtest/gtest.h>

namespace {

using steptest::Demo;

QStringList Column(const RVStepMoveDataGrid& grid, int col)
{
    QStringList texts;
    for (int r = 1; r < 7; ++r)
        texts << grid.text(r, col);
    return texts;
}

QStringList Expected(int fdi, int step, int reference)
{
    QvToothMovement movement;
    const QvTooth* tooth = Demo().model->FindTooth(fdi);
    if (!tooth || !QvToothMovementAtStep(*Demo().scheme, *tooth, step, reference, movement))
        return QStringList(6, QStringLiteral("--"));
    QStringList texts;
    for (const std::string& t : QvMovementTexts(fdi, movement))
        texts << QString::fromStdString(Utf8FromGb18030(t));
    return texts;
}

int ColumnOf(const RVStepMoveDataGrid& grid, int fdi)
{
    const auto& teeth = grid.shownTeeth();
    return int(std::find(teeth.begin(), teeth.end(), fdi) - teeth.begin()) + 1;
}

TEST(StepMoveDataGridTest, DemoGrid)
{
    RVStepMoveDataGrid grid;
    const QvModel* model = Demo().model.get();
    const QvScheme* scheme = Demo().scheme;
    grid.initGrid(model, scheme);
    // Every upper tooth of the model in table order, 25 (extracted) included.
    const std::vector<int> upper{18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28};
    std::vector<int> present;
    for (int fdi : upper)
        if (model->FindTooth(fdi))
            present.push_back(fdi);
    EXPECT_EQ(grid.shownTeeth(), present);
    EXPECT_EQ(present.size(), 14u);
    EXPECT_EQ(grid.windowWidth(), 860);
    EXPECT_EQ(grid.text(0, 0), QString());
    EXPECT_EQ(grid.text(1, 0), QStringLiteral("压低(I) / 升高(E)"));
    EXPECT_EQ(grid.text(0, 1), QStringLiteral("%1").arg(present[0]));
    // Step 0: zero values; the extracted 25 stays "--".
    EXPECT_EQ(Column(grid, ColumnOf(grid, 11)), Expected(11, 0, 0));
    EXPECT_EQ(grid.text(1, ColumnOf(grid, 11)), QStringLiteral("0.00"));
    EXPECT_EQ(Column(grid, ColumnOf(grid, 25)), QStringList(6, QStringLiteral("--")));

    grid.switchStep(13, model, scheme);
    EXPECT_EQ(Column(grid, ColumnOf(grid, 11)), Expected(11, 13, 0));
    EXPECT_EQ(Column(grid, ColumnOf(grid, 21)), Expected(21, 13, 0));
    EXPECT_EQ(Column(grid, ColumnOf(grid, 25)), QStringList(6, QStringLiteral("--")));

    // The apex changes rows 1-3 of a turning tooth and keeps the angles; the step stays.
    const QStringList centre = Column(grid, ColumnOf(grid, 11));
    grid.switchCenterType(102, model, scheme);
    EXPECT_EQ(grid.m_curStep, 13);
    const QStringList apex = Column(grid, ColumnOf(grid, 11));
    EXPECT_EQ(apex, Expected(11, 13, 2));
    EXPECT_EQ(apex.mid(3), centre.mid(3));
    EXPECT_NE(apex.mid(0, 3), centre.mid(0, 3));

    // The lower jaw, same step and reference point.
    grid.switchJaw(model, scheme);
    EXPECT_FALSE(grid.m_bUpper);
    EXPECT_EQ(grid.shownTeeth().front(), 47);
    EXPECT_EQ(Column(grid, ColumnOf(grid, 36)), Expected(36, 13, 2));

    // One tooth again: of the shown jaw it is recomputed, of the other jaw or not in
    // the model nothing changes.
    grid.data[1][ColumnOf(grid, 36)] = QStringLiteral("x");
    EXPECT_FALSE(grid.updateToothGridDataWithFdi(11, model, scheme));
    EXPECT_FALSE(grid.updateToothGridDataWithFdi(85, model, scheme));
    EXPECT_EQ(grid.data[1][ColumnOf(grid, 36)], QStringLiteral("x"));
    EXPECT_TRUE(grid.updateToothGridDataWithFdi(36, model, scheme));
    EXPECT_EQ(Column(grid, ColumnOf(grid, 36)), Expected(36, 13, 2));

    // Without a scheme the texts stay.
    grid.resetData();
    grid.gridDataUpdate(model, nullptr);
    EXPECT_EQ(Column(grid, 1), QStringList(6, QStringLiteral("--")));
}

TEST(StepMoveDataGridTest, WindowWidth)
{
    RVStepMoveDataGrid grid;
    for (auto [n, width] : {std::pair{0, 160}, {14, 860}, {16, 960}, {20, 960}}) {
        grid.m_toothFdiVec[0].assign(std::size_t(n), 11);
        EXPECT_EQ(grid.windowWidth(), width) << n;
    }
}

class StepMoveDataWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        StepPanes().operations().ResetForTests();
        RegisterDesignPanes();
        StepPanes().operations().setToolBar(bar);
    }
    void TearDown() override
    {
        RVStepMoveDataViewManager::shared().hide();
        StepPanes().operations().ResetForTests();
        platform::SetResourceFolder(QString());
    }
    steptest::Services services;
    std::shared_ptr<steptest::FakeToolBar> bar = std::make_shared<steptest::FakeToolBar>();
};

TEST_F(StepMoveDataWindowTest, BoxStepsSwitchesAndClose)
{
    RVStepMoveDataViewManager& manager = RVStepMoveDataViewManager::shared();
    // The design window reaches the table through what the panes registered.
    const std::shared_ptr<RVStepMoveDataPort> table = StepMoveData();
    ASSERT_EQ(table.get(), &manager);
    table->show();
    table->switchStep(13);
    ASSERT_TRUE(manager.isShowing());
    RVStepMoveDataWindow* window = manager.window();
    RVStepMoveDataView* view = manager.moveDataView();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::Tool);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("移动数据表"));
    // As wide as its columns where the screen has room (the offscreen screen is 800 wide).
    EXPECT_EQ(window->width(), std::min(view->grid().windowWidth(), platform::RoomOnScreen(window).width()));
    EXPECT_EQ(view->geometry(), window->rect());
    EXPECT_EQ(window->height(), 251);
    EXPECT_EQ(view->grid().m_curStep, 13);
    const int col11 = ColumnOf(view->grid(), 11);
    EXPECT_EQ(view->tableView()->item(2, col11)->text(), Expected(11, 13, 0)[1]);
    EXPECT_EQ(view->tableView()->columnCount(), view->grid().toothCount() + 1);
    EXPECT_EQ(view->tableView()->columnWidth(0), 160);
    EXPECT_EQ(view->tableView()->rowHeight(0), 34);
    EXPECT_EQ(view->tableView()->rowHeight(1), 28);
    for (const auto& [row, col] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{6, col11}}) {
        ASSERT_NE(view->tableView()->item(row, col), nullptr);
        EXPECT_EQ(view->tableView()->item(row, col)->font().pixelSize(), 15) << row << ", " << col;
    }
    ASSERT_EQ(view->switchCenterTypeBtns().size(), 3);
    EXPECT_TRUE(view->switchCenterTypeBtns()[0]->isSelected());
    ASSERT_NE(view->jawButton(true), nullptr);
    EXPECT_TRUE(view->jawButton(true)->isSelected());

    // The views switch steps.
    table->switchStep(14);
    EXPECT_EQ(view->grid().m_curStep, 14);
    EXPECT_EQ(view->tableView()->item(2, col11)->text(), Expected(11, 14, 0)[1]);

    // The apex button.
    view->switchCenterTypeBtns()[2]->click();
    EXPECT_EQ(view->grid().m_centerType, 2);
    EXPECT_TRUE(view->switchCenterTypeBtns()[2]->isSelected());
    EXPECT_FALSE(view->switchCenterTypeBtns()[0]->isSelected());
    EXPECT_EQ(view->switchCenterTypeBtns()[2]->currentTitleColor(), RVStepMoveDataView::kSelectedTitle);
    EXPECT_EQ(view->tableView()->item(1, col11)->text(), Expected(11, 14, 2)[0]);
    QImage shot = screens::Save(*window, QStringLiteral("step-movement-table"));
    EXPECT_GT(screens::InkPixels(shot), 2000);

    // The jaw switch.
    view->jawButton(false)->click();
    EXPECT_FALSE(view->grid().m_bUpper);
    EXPECT_EQ(view->grid().m_curStep, 14);
    ASSERT_NE(view->jawButton(false), nullptr);
    EXPECT_TRUE(view->jawButton(false)->isSelected());

    // The close button hides the window and unchecks the box.
    bar->moveData = true;
    window->close();
    EXPECT_FALSE(manager.isShowing());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(bar->moveData);
    // Shown again: the crown centre at the step.
    table->show();
    table->switchStep(7);
    EXPECT_TRUE(manager.isShowing());
    EXPECT_EQ(view->grid().m_curStep, 7);
    EXPECT_EQ(view->grid().m_centerType, 0);
    EXPECT_TRUE(view->grid().m_bUpper);
    EXPECT_TRUE(view->switchCenterTypeBtns()[0]->isSelected());

    // A design pane moved a tooth.
    const int col21 = ColumnOf(view->grid(), 21);
    view->tableView()->item(2, col21)->setText(QStringLiteral("x"));
    manager.updateToothGridDataWithFdi(36); // lower: not shown
    EXPECT_EQ(view->tableView()->item(2, col21)->text(), QStringLiteral("x"));
    manager.updateToothGridDataWithFdi(21);
    EXPECT_EQ(view->tableView()->item(2, col21)->text(), Expected(21, 7, 0)[1]);

    // Hidden by the design window: the box is unchecked as well.
    bar->moveData = true;
    HideStepMoveData();
    EXPECT_FALSE(manager.isShowing());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(bar->moveData);
    delete window;
}

// On a screen narrower than the table (the program's small-screen runs), the window stands
// inside the screen and its columns scroll: the last tooth is reached, whole.
class StepMoveDataSmallScreenTest : public StepMoveDataWindowTest {};

TEST_F(StepMoveDataSmallScreenTest, TheTableStandsOnTheScreenAndScrollsToItsLastTooth)
{
    RIVELA_SMALL_SCREEN_OR_SKIP(screen);
    RVStepMoveDataViewManager& manager = RVStepMoveDataViewManager::shared();
    manager.show();
    manager.switchStep(13);
    RVStepMoveDataWindow* window = manager.window();
    RVStepMoveDataView* view = manager.moveDataView();
    ASSERT_TRUE(smallscreen::Shown(*window));
    EXPECT_TRUE(smallscreen::FrameInside(*window, *screen));
    EXPECT_EQ(view->geometry(), window->rect());

    QTableWidget* table = view->tableView();
    const int last = table->columnCount() - 1;
    ASSERT_GT(last, 0);
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    const int right = table->columnViewportPosition(last) + table->columnWidth(last);
    EXPECT_GE(table->columnViewportPosition(last), 0);
    EXPECT_LE(right, table->viewport()->width()) << "the last tooth's column is cut at the window's edge";
    EXPECT_TRUE(smallscreen::WholeOnScreen(*table->viewport(), *screen));
    smallscreen::Shot(*screen, QStringLiteral("step-movement-table"));
    delete window;
}

} // namespace
