// SPDX-License-Identifier: GPL-3.0-or-later
// The clinical information sheet made on the demo case (30 steps, 5k-face crowns), as
// the pane factory makes it when the design window builds its pane bar:
//   Initialize    the whole of it: scroll and content views, the twelve blocks (three
//                 charts, each loading and cutting its own 32 picture sets), the
//                 gathering of the scheme and the first layout at 400 wide
// and its parts: the gathering alone (attachments, free attachments, reductions,
// remarks), one chart's picture sets, one layout pass of the filled sheet, and the
// sheet drawn once. Read it beside bench_design_open, the document open that comes
// before the pane bar. Runs on the offscreen platform unless told otherwise.
#include "app/panes/ClinicalInfoFDIView.h"
#include "app/panes/ClinicalInfoGathering.h"
#include "app/panes/ClinicalInfoPane.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Folders.h"
#include "bench/BenchMain.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"
#include "testing/DemoCase.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

qvtest::DemoCase& Demo()
{
    static std::unique_ptr<qvtest::DemoCase> demo;
    if (!demo) {
        demo = std::make_unique<qvtest::DemoCase>();
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 5000;
        if (!qvtest::BuildDemoCase(*demo, options))
            throw std::runtime_error("cannot build the demo case");
        StepPaneServices& s = StepPanes();
        s.model = [] { return demo->model.get(); };
        s.scheme = [] { return demo->scheme; };
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
    }
    return *demo;
}

void BM_ClinicalSheet_Initialize(benchmark::State& state)
{
    Demo();
    for (auto _ : state) {
        ClinicalInfoPane pane;
        pane.resize(400, 700);
        pane.Initialize();
        benchmark::DoNotOptimize(pane.conView()->height());
    }
}
BENCHMARK(BM_ClinicalSheet_Initialize)->Unit(benchmark::kMillisecond);

void BM_ClinicalSheet_Gathering(benchmark::State& state)
{
    QvScheme* scheme = Demo().scheme;
    for (auto _ : state) {
        std::vector<int> valid = ClinicalValidFdi(scheme);
        AttachInfoMap attach = GatherClinicalAttachInfo(scheme, false);
        AttachInfoMap free = GatherClinicalAttachInfo(scheme, true);
        IprInfoMap ipr = GatherClinicalIprInfo(scheme);
        std::optional<ClinicalRemarks> remarks = GatherClinicalRemarks(scheme);
        benchmark::DoNotOptimize(valid.data());
        benchmark::DoNotOptimize(remarks.has_value());
    }
}
BENCHMARK(BM_ClinicalSheet_Gathering)->Unit(benchmark::kMicrosecond);

void BM_ClinicalSheet_PictureSets(benchmark::State& state)
{
    Demo();
    for (auto _ : state) {
        ClinicalInfoFDIView view;
        benchmark::DoNotOptimize(view.toothDictionary().size());
    }
}
BENCHMARK(BM_ClinicalSheet_PictureSets)->Unit(benchmark::kMillisecond);

void BM_ClinicalSheet_Layout(benchmark::State& state)
{
    Demo();
    ClinicalInfoPane pane;
    pane.resize(400, 700);
    pane.Initialize();
    int width = 400;
    for (auto _ : state) {
        width = width == 400 ? 420 : 400; // a real change of width each pass
        pane.resize(width, 700);
        pane.layoutBlocks(); // what the resize event does once the pane is shown
        benchmark::DoNotOptimize(pane.conView()->height());
    }
}
BENCHMARK(BM_ClinicalSheet_Layout)->Unit(benchmark::kMicrosecond);

void BM_ClinicalSheet_Draw(benchmark::State& state)
{
    Demo();
    ClinicalInfoPane pane;
    pane.resize(400, 700);
    pane.Initialize();
    QWidget& content = *pane.conView();
    QImage target(content.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        content.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_ClinicalSheet_Draw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Widgets drawn off the screen; a display is not needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return benchmain::RunWithKeptHeap(argc, argv);
}
