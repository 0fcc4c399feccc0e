// SPDX-License-Identifier: GPL-3.0-or-later
// The step information panes: the treatment-step chart redrawn (marks read again from
// the scheme, 52 rows x 200 steps, drawn at full size), the movement table of a
// 14-tooth jaw recomputed at a step (5k-face crowns), and beside them a played step
// of the step bar whose chart follows it (the selection redrawn). Run with
// QT_QPA_PLATFORM=offscreen.
#include "app/design/RVDMOprationManager.h"
#include "app/design/bars/RivelaBelowPane.h"
#include "app/panes/RVStepMoveDataGrid.h"
#include "app/panes/StepPaneServices.h"
#include "app/panes/TreatStepPane.h"
#include "bench/BenchMain.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"
#include "testing/DemoCase.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

qvtest::DemoCase& Demo(int steps, int faces)
{
    static std::map<std::pair<int, int>, std::unique_ptr<qvtest::DemoCase>> cases;
    auto& demo = cases[{steps, faces}];
    if (!demo) {
        demo = std::make_unique<qvtest::DemoCase>();
        qvtest::DemoOptions options;
        options.steps = steps;
        options.dentition.facesPerTooth = faces;
        if (!qvtest::BuildDemoCase(*demo, options))
            throw std::runtime_error("cannot build the demo case");
    }
    return *demo;
}

// A chart pane over the demo case, 400 x 700 as the design window's column holds it.
std::unique_ptr<TreatStepPane> ChartOf(qvtest::DemoCase& demo)
{
    StepPaneServices& s = StepPanes();
    s.model = [&demo] { return demo.model.get(); };
    s.scheme = [&demo] { return demo.scheme; };
    s.activePane = [] { return nullptr; };
    s.stepBar = [] { return nullptr; };
    auto pane = std::make_unique<TreatStepPane>();
    pane->resize(400, 700);
    pane->Initialize();
    return pane;
}

void BM_ChartRedraw_200Steps(benchmark::State& state)
{
    const std::unique_ptr<TreatStepPane> pane = ChartOf(Demo(201, 300));
    DrawInfoPane& chart = *pane->GetDrawPane();
    QImage target(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        chart.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
    state.counters["steps"] = pane->chartGeometry().totalStep() + 1;
    state.counters["moving"] = double(chart.data().moving.size());
}
BENCHMARK(BM_ChartRedraw_200Steps)->Unit(benchmark::kMillisecond);

void BM_ChartRecords_200Steps(benchmark::State& state)
{
    qvtest::DemoCase& demo = Demo(201, 300);
    for (auto _ : state) {
        TreatStepChartData data = BuildTreatStepChart(demo.model.get(), demo.scheme);
        benchmark::DoNotOptimize(data.moving.data());
    }
}
BENCHMARK(BM_ChartRecords_200Steps)->Unit(benchmark::kMillisecond);

void BM_MovementTable_14Teeth(benchmark::State& state)
{
    qvtest::DemoCase& demo = Demo(30, 5000);
    RVStepMoveDataGrid grid;
    grid.initGrid(demo.model.get(), demo.scheme);
    int step = 0;
    for (auto _ : state) {
        grid.switchStep(step = (step + 1) % 30, demo.model.get(), demo.scheme);
        benchmark::DoNotOptimize(grid.data[1].size());
    }
    state.counters["teeth"] = grid.toothCount();
}
BENCHMARK(BM_MovementTable_14Teeth)->Unit(benchmark::kMicrosecond);

// A played step of the bar with the chart following (its selection redrawn).
void BM_PlayedStep_ChartFollows(benchmark::State& state)
{
    const std::unique_ptr<TreatStepPane> pane = ChartOf(Demo(30, 300));
    DrawSelectPane& select = *pane->GetSelectPane();
    select.SetSelect(true);
    QImage target(select.size(), QImage::Format_ARGB32_Premultiplied);
    RivelaBelowPane bar;
    bar.resize(1600, 50);
    bar.setUpStep(QStringLiteral("29"));
    bar.setDownStep(QStringLiteral("24"));
    bar.setUpExceedStep(QStringLiteral("3"));
    bar.setDownExceedStep(QStringLiteral("0"));
    bar.createAuxPane();
    bar.setStepPaneUpdater([&](int step) {
        pane->UpdateDraws(step);
        select.render(&target);
    });
    RivelaStepBarModel& model = bar.model();
    model.startStepPlay();
    for (auto _ : state) {
        if (model.m_nCurrentStep >= model.m_nMaxStep)
            model.m_nCurrentStep = -1;
        model.onStepAutoPlay();
        benchmark::DoNotOptimize(target.bits());
    }
    model.stopStepTimer();
    RVDMOprationManager::shared().ResetForTests();
}
BENCHMARK(BM_PlayedStep_ChartFollows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return benchmain::RunWithKeptHeap(argc, argv);
}
