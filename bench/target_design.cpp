// SPDX-License-Identifier: GPL-3.0-or-later
// Target design on the demo case: one drag step of the gizmo (the tooth follows, the
// table's texts), to be read against a 60 Hz frame (16.7 ms); the gum of one jaw
// rebuilt at the target step on release (5k and 20k faces per crown), to be read
// against 30 ms; and closing after one edit (the gums of every step from step 0
// rebuilt) beside QvScheme::CreateGums(true, -1) over the same scheme. Run with
// QT_QPA_PLATFORM=offscreen.
#include "app/panes/TargetDesignController.h"
#include "bench/BenchMain.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"
#include "testing/DemoCase.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

struct Bench {
    qvtest::DemoCase demo;
    QvObject* picked = nullptr;
    std::unique_ptr<TargetDesignController> controller;
};

// A damped arrow drag as the gizmo gives it: the frame moves a fifth of the pointer's travel.
void Drag(QvAuxTransform& gizmo, const QvGDIPoint& from, const QvGDIPoint& to)
{
    QvFrame f = gizmo.m_curFrame;
    f.m_centre = f.m_centre + f.m_dirX * ((to.y - from.y) * 0.01 / 5.0);
    gizmo.SetFrame(f);
}

Bench& Case(int faces)
{
    // Kept to the end of the process: the demo's attachments use the library's templates.
    static auto* cases = new std::map<int, std::unique_ptr<Bench>>;
    auto& b = (*cases)[faces];
    if (!b) {
        b = std::make_unique<Bench>();
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = faces;
        if (!qvtest::BuildDemoCase(b->demo, options))
            throw std::runtime_error("cannot build the demo case");
        TargetDesignPorts ports;
        Bench* raw = b.get();
        ports.model = [raw] { return raw->demo.model.get(); };
        ports.scheme = [raw] { return raw->demo.scheme; };
        ports.modelType = [] { return 1049; };
        ports.pick = [raw](const QvGDIPoint&) { return raw->picked; };
        ports.pickHandle = [](QvAuxTransform& gizmo, const QvGDIPoint& p) {
            gizmo.m_dragHandle = p.x < 0 ? -1 : 0;
            return p.x >= 0;
        };
        ports.dragHandle = Drag;
        b->controller = std::make_unique<TargetDesignController>(ports);
        // The first opening builds every step's gums.
        if (!b->controller->Initialize())
            throw std::runtime_error("cannot open target design");
        b->controller->Clear();
    }
    return *b;
}

void Open(Bench& b, int fdi)
{
    b.controller->Initialize();
    b.picked = b.demo.model->FindTooth(fdi);
    b.controller->OnLButtonDblClk({1, 1});
}

void BM_DragStep(benchmark::State& state)
{
    Bench& b = Case(5000);
    Open(b, 11);
    b.controller->LButtonDown({0, 0});
    int y = 0;
    for (auto _ : state) {
        b.controller->Draging({0, ++y});
        benchmark::DoNotOptimize(b.controller->table());
    }
    b.controller->LButtonUp({-1, -1});
    b.controller->Clear();
    state.counters["of_60Hz_frame"] = benchmark::Counter(
        double(state.iterations()) * 16.7e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

void BM_ReleaseGumOneJaw(benchmark::State& state)
{
    Bench& b = Case(int(state.range(0)));
    Open(b, 11);
    const int step = b.controller->targetStep();
    for (auto _ : state)
        b.controller->updateGums(step, true, false);
    b.controller->Clear();
    state.counters["of_30ms"] = benchmark::Counter(double(state.iterations()) * 30e-3,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReleaseGumOneJaw)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CloseAfterEdit(benchmark::State& state)
{
    Bench& b = Case(5000);
    for (auto _ : state) {
        state.PauseTiming();
        Open(b, 11);
        b.controller->LButtonDown({0, 0});
        b.controller->Draging({0, 10});
        b.controller->LButtonUp({0, 10});
        state.ResumeTiming();
        b.controller->Clear();
    }
}
BENCHMARK(BM_CloseAfterEdit)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_CreateGumsAllSteps(benchmark::State& state)
{
    Bench& b = Case(5000);
    QvScheme& scheme = *b.demo.scheme;
    for (auto _ : state) {
        scheme.GetGumMgr().Clear();
        scheme.CreateGums(true, -1);
    }
}
BENCHMARK(BM_CreateGumsAllSteps)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return benchmain::RunWithKeptHeap(argc, argv);
}
