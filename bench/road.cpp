// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor's road, what can be measured of it on the design window's pieces:
//   BM_OpenCaseMemory   the demo case document (20k-face crowns, 30 steps) opened as
//                       the design window's document (read, roots, trees, scheme,
//                       gums of every step) and one frame drawn, in a fresh process:
//                       its peak resident memory above the process before the open,
//                       against the raw mesh bytes (vertices x 24 + faces x 12),
//                       and the heap's growth by part of the open (x_raw_NAME; on
//                       standard error with the resident growth of each part beside it);
//                       after it, apart from the open's figures, what playing every step
//                       adds (x_raw_after_playing).
//   BM_PlayedStep       one step of the step bar's play: placements, collisions and
//                       gaps, gums, attachments and measures of the step (updateView),
//                       then one frame; the collision results of each step computed anew
//                       (update_ms: the part before the frame)
//   BM_FrameAlone       its peer: one frame of the same scene, nothing changed
// Each on the demo case (argument 0) and beside it on the real patient's case built
// from the shared teeth (argument 1; skipped where they are not).
// Frames are drawn headless (OSMesa, llvmpipe's rasteriser) at 1280 x 800.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/platform/Folders.h"
#include "bench/BenchMain.h"
#include "core/base/QvProcessHeap.h"
#include "core/collision/QvCollisionDetectMgr.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvModel.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvVBOHandle.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/scheme/QvScheme.h"
#include "testing/DemoCase.h"
#include "testing/DemoRealCase.h"
#include "bench/BenchDemo.h"
#include "testing/OffscreenGL.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// The demo case at 20k faces a crown, with the resources the document reads.
struct DemoFolder {
    QTemporaryDir dir;
    QString files;

    bool real = false; // real.OS beside demo.OS

    DemoFolder()
    {
        files = dir.filePath("case");
        bench::WriteDemoCaseFiles(files, qvtest::DemoFacesPreset("20k"));
        if (QDir(QStringLiteral(RIVELA_REAL_TEETH_DIR)).exists()) {
            qvtest::RealCase built;
            std::string error;
            real = qvtest::BuildRealCase(RIVELA_REAL_TEETH_DIR, built, &error) &&
                   qvtest::WriteRealCaseFiles(files.toStdString(), built, &error);
            if (!real)
                std::fprintf(stderr, "the real case: %s\n", error.c_str());
        }
        UseResources(dir.path(), files);
    }
    static void UseResources(const QString& folder, const QString& files)
    {
        const QString resources = folder + "/resources";
        QDir().mkpath(resources);
        QFile::link(files + "/Attachment", resources + "/Attachment.bundle");
        QFile::link(files + "/BKT", resources + "/BKT.bundle");
        platform::SetResourceFolder(resources);
    }
};

DemoFolder& Demo()
{
    static DemoFolder folder;
    return folder;
}

// "VmHWM" or "VmRSS" of /proc/self/status, in bytes.
double StatusBytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return 1024.0 * std::atof(line.c_str() + std::strlen(key) + 1);
    return 0.0;
}

// The scene of the open document on a headless context, at step 0.
struct Scene {
    rivela::testing::OffscreenGL gl{kWidth, kHeight};
    std::shared_ptr<RVDMDrawDelegate> window;
    QvScheme* scheme = nullptr;
    bool ok = false;
};

struct Window3D : RVDMDrawDelegate {
    int currentStep() override { return step; }
    void displayModel() override {}
    QvAuxRender* auxRender() override { return QvRenderStatus::Instance()->GetAuxRender(); }
    int step = 0;
};

// Opens the case document as the design window does and binds the renderer to it.
bool OpenAndBind(const QString& file, Scene& scene)
{
    RivelaView::applyMeshLook(*QvRenderStatus::Instance());
    RVModelManager& manager = RVModelManager::shared();
    if (manager.openDocumentByFilePath(file, "", kRVModelStepAnimation, nullptr) != 0)
        return false;
    QvModel* model = manager.currentDocument()->getModel();
    scene.scheme = manager.currentDocument()->currentScheme();
    QvRenderStatus* status = QvRenderStatus::Instance();
    status->GetRender()->SetModel(model);
    if (!scene.scheme || !scene.gl.IsValid() || !status->GetRender()->InitRender())
        return false;
    QvViewManager* views = QvViewManager::Instance();
    views->SetSize(kWidth, kHeight);
    views->InitActiveView();
    auto window = std::make_shared<Window3D>();
    scene.window = window;
    RVDMDrawStatus::shared().delegate = window;
    RVDMDrawStatus::shared().setScheme(scene.scheme, 0);
    RVDMViewHandle::updateView(nullptr, nullptr, 0);
    status->GetRender()->DrawScene();
    glFinish();
    scene.ok = true;
    return true;
}

void Unbind()
{
    RVDMViewHandle::clearAllAttachment();
    QvRenderStatus::Instance()->GetAuxRender()->Clear();
    QvVBOHandleMgr::Instance()->Clear();
    QvViewManager::Instance()->ResetForTests();
    QvRenderStatus::Instance()->ResetForTests();
    RVDMDrawStatus::shared().ResetForTests();
    RVDMOprationManager::shared().ResetForTests();
    RVModelManager::shared().clear();
}

// The document deletes the file it read: a fresh copy each time (of real.OS for the real case).
QString FreshCopy(const QString& name, bool real = false)
{
    const QString target = Demo().dir.filePath(name);
    QFile::remove(target);
    QFile::copy(Demo().files + (real ? "/real.OS" : "/demo.OS"), target);
    return target;
}

// The case of the benchmark's argument; false, the benchmark skipped, without the real teeth.
bool CaseThere(benchmark::State& state)
{
    if (state.range(0) == 0 || Demo().real)
        return true;
    state.SkipWithError("no real teeth at " RIVELA_REAL_TEETH_DIR);
    return false;
}

// The child: open the case, draw, print "baseline peak raw faces" as its last line.
// Bytes the heap has handed out and not taken back (small blocks and mapped ones).
double HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// The open's memory by part: the heap in use at each stage the document names, at the
// open's end, after the first frame and after the step's view (placements, overlays).
struct PartMeter {
    struct Sample {
        std::string name;
        double heap;
        double resident;
    };
    std::vector<Sample> marks;
    void Mark(std::string name) { marks.push_back({std::move(name), HeapInUse(), StatusBytes("VmRSS:")}); }
    // "NAME=HEAP:RESIDENT ..." for each part: the growth up to the next mark. Resident
    // memory grows more where freed scratch stays with the process.
    std::string Line() const
    {
        std::string line = "parts:";
        for (std::size_t i = 0; i + 1 < marks.size(); ++i)
            line += " " + marks[i].name + "=" +
                    std::to_string(static_cast<long long>(marks[i + 1].heap - marks[i].heap)) + ":" +
                    std::to_string(static_cast<long long>(marks[i + 1].resident - marks[i].resident));
        return line;
    }
};

// The child: open the case, draw, print the parts' line, then "baseline peak raw faces"
// as its last line.
int OpenChild(const char* file, const char* files)
{
    QTemporaryDir dir;
    DemoFolder::UseResources(dir.path(), QString::fromLocal8Bit(files));
    const double baseline = StatusBytes("VmRSS:");
    RivelaView::applyMeshLook(*QvRenderStatus::Instance());
    Scene scene;
    PartMeter parts;
    parts.Mark("libraries_setup");
    RivelaDoc::SetStageHookForTests([&parts](std::string_view stage) {
        // The reader marks "read" once per file it reads: meshes are what it reads first.
        parts.Mark(stage == "read" ? "meshes" : std::string(stage));
    });
    RVModelManager& manager = RVModelManager::shared();
    if (manager.openDocumentByFilePath(QString::fromLocal8Bit(file), "", kRVModelStepAnimation, nullptr) != 0)
        return 3;
    RivelaDoc::SetStageHookForTests(nullptr);
    parts.Mark("gl_buffers_first_frame");
    {
        QvRenderStatus* status = QvRenderStatus::Instance();
        status->GetRender()->SetModel(manager.currentDocument()->getModel());
        scene.scheme = manager.currentDocument()->currentScheme();
        if (!scene.scheme || !scene.gl.IsValid() || !status->GetRender()->InitRender())
            return 3;
        QvViewManager* views = QvViewManager::Instance();
        views->SetSize(kWidth, kHeight);
        views->InitActiveView();
        status->GetRender()->DrawScene();
        glFinish();
    }
    parts.Mark("step_view_overlays");
    {
        auto window = std::make_shared<Window3D>();
        scene.window = window;
        RVDMDrawStatus::shared().delegate = window;
        RVDMDrawStatus::shared().setScheme(scene.scheme, 0);
        RVDMViewHandle::updateView(nullptr, nullptr, 0);
        QvRenderStatus::Instance()->GetRender()->DrawScene();
        glFinish();
    }
    parts.Mark("end");
    std::printf("%s\n", parts.Line().c_str());
    const double openPeak = StatusBytes("VmHWM:");
    // Then every step played forward, as the step bar plays: what playing keeps beyond
    // the open (the played gums and the next step's, filled beside the frame).
    for (int step = 1; step < scene.scheme->GetStepCount(); ++step) {
        static_cast<Window3D*>(scene.window.get())->step = step;
        RVDMDrawStatus::shared().setScheme(scene.scheme, step);
        RVDMViewHandle::updateView(nullptr, nullptr, step);
        QvRenderStatus::Instance()->GetRender()->DrawScene();
        glFinish();
    }
    std::printf("played: %.0f %.0f\n", HeapInUse() - parts.marks.back().heap,
                StatusBytes("VmRSS:") - parts.marks.back().resident);
    std::vector<QvEntity*> entities;
    RVModelManager::shared().currentDocument()->getModel()->GetAllMeshes(entities);
    double raw = 0.0, faces = 0.0;
    for (QvEntity* e : entities) {
        const auto* mesh = static_cast<QvMesh*>(e);
        raw += 24.0 * double(mesh->m_vertices.size()) + 12.0 * double(mesh->m_faces.size());
        faces += double(mesh->m_faces.size());
    }
    std::printf("%.0f %.0f %.0f %.0f\n", baseline, openPeak, raw, faces);
    std::fflush(stdout);
    std::_Exit(0);
}

void BM_OpenCaseMemory(benchmark::State& state)
{
    const std::string self = QFile::symLinkTarget("/proc/self/exe").toStdString();
    if (!CaseThere(state))
        return;
    const bool real = state.range(0) == 1;
    double baseline = 0, peak = 0, raw = 0, faces = 0, playedHeap = 0, playedResident = 0;
    std::string partsLine;
    for (auto _ : state) {
        const QString copy = FreshCopy(real ? "memory-real.OS" : "memory-demo.OS", real);
        const std::string command = "'" + self + "' --open-child '" + copy.toStdString() + "' '" +
                                    Demo().files.toStdString() + "'";
        FILE* child = popen(command.c_str(), "r");
        // The readers say what they do on standard output too: the report is the last line.
        char line[4096];
        int read = 0;
        while (child && std::fgets(line, sizeof line, child)) {
            if (std::strncmp(line, "parts:", 6) == 0) {
                partsLine = line + 6;
                continue;
            }
            if (std::sscanf(line, "played: %lf %lf", &playedHeap, &playedResident) == 2)
                continue;
            read = std::sscanf(line, "%lf %lf %lf %lf", &baseline, &peak, &raw, &faces);
        }
        if (!child || pclose(child) != 0 || read != 4) {
            state.SkipWithError("the child did not report");
            return;
        }
    }
    state.counters["peak_MiB"] = peak / 1048576.0;
    state.counters["added_MiB"] = (peak - baseline) / 1048576.0;
    state.counters["raw_mesh_MiB"] = raw / 1048576.0;
    state.counters["added_x_raw"] = raw > 0 ? (peak - baseline) / raw : 0.0;
    state.counters["faces"] = faces;
    state.SetLabel(real ? "real case" : "demo case");
    // Each part's heap growth, as a multiple of the raw mesh bytes; the same in MiB on
    // standard error with the resident growth beside it (a part named twice, like "read",
    // adds up).
    std::map<std::string, std::pair<double, double>> byPart;
    std::vector<std::string> order;
    std::istringstream words(partsLine);
    for (std::string word; words >> word;) {
        const std::size_t eq = word.find('=');
        const std::size_t colon = word.find(':', eq);
        if (eq == std::string::npos || colon == std::string::npos)
            continue;
        const std::string name = word.substr(0, eq);
        if (!byPart.count(name))
            order.push_back(name);
        byPart[name].first += std::atof(word.c_str() + eq + 1);
        byPart[name].second += std::atof(word.c_str() + colon + 1);
    }
    double total = 0, resident = 0;
    for (const std::string& name : order) {
        const auto [heap, rss] = byPart[name];
        total += heap;
        resident += rss;
        if (raw > 0)
            state.counters["x_raw_" + name] = heap / raw;
        std::fprintf(stderr, "open case, part %-24s %8.1f MiB  %5.2fx raw, resident %+8.1f MiB\n", name.c_str(),
                     heap / 1048576.0, raw > 0 ? heap / raw : 0.0, rss / 1048576.0);
    }
    std::fprintf(stderr,
                 "open case, heap in use in all      %8.1f MiB  %5.2fx raw, resident %+8.1f MiB (raw mesh %.1f MiB)\n",
                 total / 1048576.0, raw > 0 ? total / raw : 0.0, resident / 1048576.0, raw / 1048576.0);
    // Not part of the open: what playing every step adds to it afterwards.
    if (raw > 0)
        state.counters["x_raw_after_playing"] = playedHeap / raw;
    std::fprintf(stderr, "then every step played, heap      %+8.1f MiB  %5.2fx raw, resident %+8.1f MiB\n",
                 playedHeap / 1048576.0, raw > 0 ? playedHeap / raw : 0.0, playedResident / 1048576.0);
}

// The open scene of the case asked for; the other case's is closed first.
Scene& TheScene(bool real)
{
    static std::unique_ptr<Scene> scene;
    static bool sceneReal = false;
    if (scene && sceneReal != real) {
        Unbind();
        scene.reset();
    }
    if (!scene) {
        sceneReal = real;
        scene = std::make_unique<Scene>();
        if (!OpenAndBind(FreshCopy(real ? "played-real.OS" : "played-demo.OS", real), *scene))
            scene->ok = false;
    }
    return *scene;
}

void BM_PlayedStep(benchmark::State& state)
{
    if (!CaseThere(state))
        return;
    Scene& scene = TheScene(state.range(0) == 1);
    if (!scene.ok) {
        state.SkipWithError("open failed");
        return;
    }
    auto* window = static_cast<Window3D*>(scene.window.get());
    QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
    const int steps = scene.scheme->GetStepCount();
    double seconds = 0.0, updating = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        QvCollisionDetectMgr& collisions = QvGetCollisionDetectMgr(*scene.scheme);
        collisions.Clear();
        collisions.SetScheme(scene.scheme);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < steps; ++step) {
            const auto before = std::chrono::steady_clock::now();
            window->step = step;
            RVDMDrawStatus::shared().setScheme(scene.scheme, step);
            RVDMViewHandle::updateView(nullptr, nullptr, step);
            updating += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            render->DrawScene();
            glFinish();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double played = double(std::max<int64_t>(1, state.iterations()) * steps);
    state.counters["per_step_ms"] = 1e3 * seconds / played;
    // The step's update before its frame (placements, collisions, gums, overlays' input).
    state.counters["update_ms"] = 1e3 * updating / played;
    state.counters["steps"] = steps;
    state.SetLabel(state.range(0) ? "real case" : "demo case");
}

void BM_FrameAlone(benchmark::State& state)
{
    if (!CaseThere(state))
        return;
    Scene& scene = TheScene(state.range(0) == 1);
    if (!scene.ok) {
        state.SkipWithError("open failed");
        return;
    }
    QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
    for (auto _ : state) {
        render->DrawScene();
        glFinish();
    }
    state.SetLabel(state.range(0) ? "real case" : "demo case");
}

} // namespace

// Argument: 0 the demo case, 1 the real patient's. Each case's played step and frame
// run together, so that its scene is opened once.
BENCHMARK(BM_OpenCaseMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlayedStep)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FrameAlone)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlayedStep)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FrameAlone)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv)
{
    const bool openChild = argc == 4 && std::strcmp(argv[1], "--open-child") == 0;
    // The heap as the application has it.
    if (openChild)
        qvbase::ConfigureProcessHeap(argv);
    QCoreApplication app(argc, argv);
    if (openChild) {
        return OpenChild(argv[2], argv[3]);
    }
    const int code = benchmain::RunWithKeptHeap(argc, argv);
    Unbind();
    return code;
}
