// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadStepPanes.h"

#include "app/design/RVDesignViewController.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/design/bars/RivelaBelowPane.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/panes/TreatStepPane.h"
#include "app/shell/panes/QvMenuBar.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/window/RivelaApp.h"

#include <QScrollArea>
#include <QTest>

#include <memory>

namespace road {
namespace {

// Drives the step chart and the movement table and checks that they follow the same step as the
// step bar and the 3-D view. StepChartShown notes the number of requests, opens the chart and
// clicks a cell; MovementTableShown then moves one step on, switches the table's centre type and
// closes the table. Both reached lambdas are small state machines that act once per phase and look
// for the effect on a later call. The request count is shared between the stages, so the chart
// stage has to run first, and its chart must stay the active pane while the table is tested.
constexpr int kChartTooth = 11;

// Null when another kind of pane is active, because the cast fails, and also when the chart is
// active but hidden.
TreatStepPane* ActiveChart()
{
    RVDesignViewController* design = DesignWindow();
    auto* pane = design ? qobject_cast<TreatStepPane*>(design->getActivePane()) : nullptr;
    return pane && pane->isVisible() ? pane : nullptr;
}

RivelaBelowPane* StepBar()
{
    RVDesignViewController* design = DesignWindow();
    return design ? qobject_cast<RivelaBelowPane*>(design->getBelowPane()) : nullptr;
}

// Steps of the bar, the 3-D view and the chart's selected column agree.
bool AllAt(int step)
{
    RVDesignViewController* design = DesignWindow();
    RivelaView* view = design ? design->heldRenderView() : nullptr;
    TreatStepPane* chart = ActiveChart();
    RivelaBelowPane* bar = StepBar();
    // A missing view, chart or bar counts as disagreement, so callers can simply ask again. The
    // chart must also have a selection at all, not just a matching step number.
    return view && chart && bar && bar->getCurrentStep() == step && view->currentStep() == step &&
           chart->GetSelectPane()->GetSelect() && chart->GetSelectPane()->m_nCurStep == step;
}

// Requests the stand-in answered so far.
std::shared_ptr<int> g_requestsBefore = std::make_shared<int>(-1);

} // namespace

// The act lambda stores the request count before it touches any pane; MovementTableShown compares
// against it at its end, so one count covers both stages.
Stage StepChartShown(RoadContext& context, int step)
{
    struct Progress {
        bool cellClicked = false;
    };
    auto progress = std::make_shared<Progress>();
    Stage stage;
    stage.name = QStringLiteral("07a-step-chart");
    stage.act = [&context] {
        *g_requestsBefore = RequestCount(context);
        RVDesignViewController* design = DesignWindow();
        QvMenuBar* bar = design ? design->paneMenuBar() : nullptr;
        // The right host is asked for the pane with ID 8, and that pane's own segment index tells
        // ClickMenuBarIcon which icon to look for.
        QvPane* pane = design ? design->rightHost().GetPaneByID(8) : nullptr;
        if (bar && pane)
            ClickMenuBarIcon(*bar, pane->m_segCtrlIndex);
    };
    stage.reached = [progress, step]() -> QWidget* {
        TreatStepPane* chart = ActiveChart();
        if (!chart)
            return nullptr;
        // The lambda is asked repeatedly, so this flag keeps the cell from being clicked twice.
        // The call that clicks returns null, and the agreement of the steps is judged from the
        // next call on.
        if (!progress->cellClicked) {
            // The cell of tooth 11 at step 13, scrolled into view as the doctor would.
            const TreatStepChartGeometry& g = chart->chartGeometry();
            int row = 0;
            while (row < int(kTreatStepChartRows.size()) && kTreatStepChartRows[std::size_t(row)] != kChartTooth)
                ++row;
            // Aims at the middle of the cell. Rows are 18 high and the chart's geometry counts
            // upwards, so y is flipped with kHeight: row 0 lies 9 below the top edge, row 2 lies 2
            // * 18 + 9 = 45 below it.
            const QPoint at(int(g.columnX(step) + g.cellWidth() / 2),
                            int(TreatStepChartGeometry::kHeight - (g.top() - 18 * row - 9)));
            chart->scrollView()->ensureVisible(at.x(), at.y(), 60, 60);
            QTest::mouseClick(chart->GetSelectPane(), Qt::LeftButton, {}, at);
            progress->cellClicked = true;
            return nullptr;
        }
        return AllAt(step) ? ShownMainWindow() : nullptr;
    };
    stage.verify = []() -> QString {
        TreatStepPane* chart = ActiveChart();
        DrawSelectPane* select = chart ? chart->GetSelectPane() : nullptr;
        // The pane keeps an index rather than a tooth number, so it is converted before being
        // compared with 11.
        if (!select || TreatStepChartGeometry::fdiOfIndex(select->m_nCurFDI) != kChartTooth)
            return QStringLiteral("the chart does not highlight tooth 11");
        if (chart->GetDrawPane()->data().moving.empty())
            return QStringLiteral("the chart shows no moving step");
        return {};
    };
    stage.check.minColours = 64;
    return stage;
}

// Walks through Box, Forward, Apex and Done; each phase waits for the result of the previous click
// before making its own. AllAt is part of the waiting, so this works only with the step chart
// still open.
Stage MovementTableShown(RoadContext& context, int step, int width)
{
    enum Phase { Box, Forward, Apex, Done };
    auto phase = std::make_shared<Phase>(Box);
    Stage stage;
    stage.name = QStringLiteral("07b-movement-table");
    stage.act = [] {
        RivelaAbovePane* above = nullptr;
        if (RVDesignViewController* design = DesignWindow())
            above = qobject_cast<RivelaAbovePane*>(design->getAbovePane());
        if (above && above->showMoveDataBtn)
            QTest::mouseClick(above->showMoveDataBtn, Qt::LeftButton, {}, above->showMoveDataBtn->rect().center());
    };
    stage.reached = [phase, step, width]() -> QWidget* {
        RVStepMoveDataViewManager& manager = RVStepMoveDataViewManager::shared();
        RVStepMoveDataWindow* window = manager.isShowing() ? manager.window() : nullptr;
        RVStepMoveDataView* view = window ? manager.moveDataView() : nullptr;
        if (!view || !window->isVisible())
            return nullptr;
        const RVStepMoveDataGrid& grid = view->grid();
        switch (*phase) {
        case Box:
            // The table must first stand at the chart's step with exactly the expected width. Only
            // then is icon 3 of the step bar clicked, which should take everything from step 13 to
            // step 14.
            if (grid.m_curStep == step && window->width() == width && AllAt(step)) {
                if (RivelaBelowPane* bar = StepBar(); bar && bar->stepBar())
                    QTest::mouseClick(bar->stepBar(), Qt::LeftButton, {},
                                      bar->stepBar()->iconRect(3).center().toPoint());
                *phase = Forward;
            }
            return nullptr;
        case Forward:
            // The table's own step is compared beside AllAt, which does not look at the table.
            // Switching the centre type waits until all of them have arrived.
            if (grid.m_curStep == step + 1 && AllAt(step + 1)) {
                QTest::mouseClick(view->switchCenterTypeBtns()[2], Qt::LeftButton);
                *phase = Apex;
            }
            return nullptr;
        case Apex:
            // Both the grid's type and the button's state must have changed, so neither a button
            // that leaves the data alone nor data without its button passes.
            if (grid.m_centerType != 2 || !view->switchCenterTypeBtns()[2]->isSelected())
                return nullptr;
            *phase = Done;
            return window;
        // Keeps answering the window if the stage is asked again after it was reached.
        case Done:
            return window;
        }
        return nullptr;
    };
    stage.verify = [&context]() -> QString {
        RVStepMoveDataViewManager& manager = RVStepMoveDataViewManager::shared();
        const RVStepMoveDataGrid& grid = manager.moveDataView()->grid();
        if (grid.text(0, 1).isEmpty() || grid.text(1, 1) == QStringLiteral("--"))
            return QStringLiteral("the table shows no values");
        // The close button: the window goes and the box is unchecked.
        manager.window()->close();
        RivelaAbovePane* above = qobject_cast<RivelaAbovePane*>(DesignWindow()->getAbovePane());
        // Asks the manager and the window separately, so a manager that forgets a window still on
        // screen is caught.
        if (manager.isShowing() || manager.window()->isVisible())
            return QStringLiteral("the close button left the table shown");
        // The model and the button each hold a checked state, and closing the table has to clear
        // both.
        if (!above || above->model()->isChecked(RivelaAboveModel::MoveData) || above->showMoveDataBtn->isChecked())
            return QStringLiteral("the movement-table box is still checked");
        // Covers everything since StepChartShown's act. If that stage never ran, the count is
        // still -1 and this check reports nothing.
        return RequestsSentSince(context, *g_requestsBefore, QStringLiteral("the step panes"));
    };
    stage.check.minColours = 16;
    return stage;
}

} // namespace road
