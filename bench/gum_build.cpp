// SPDX-License-Identifier: GPL-3.0-or-later
// The gum of one jaw at one step of the demo case at 5k and 20k faces per crown, by
// stage (ordering and mean edge, base plane, tooth records, surface); the whole
// 30-step demo both jaws as a case open builds it, one after another and four at a time,
// and through the scheme as the case document does; the step bar's play refilling the
// two played gums from the packed store, step after step;
// and the final smoothing of the gum beside OpenMesh's JacobiLaplaceSmootherT on the
// same gum mesh (CGAL's fair is in mesh_fairing.cpp). Goal: under 30 ms per jaw and
// step at 5k. The second builder (plain and tooth-frame base) runs beside the first on the
// same jaw and step. A tooth or the pontic placed far from the arch, one gum and the
// whole case, beside the untouched placement, with the resident peak; also carrying a
// million vertices no face uses, which widen nothing.
#include <benchmark/benchmark.h>

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Smoother/JacobiLaplaceSmootherT.hh>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "bench/BenchMain.h"
#include "bench/BenchMemory.h"
#include "core/gum/QvCreateGumCommand.h"
#include "core/gum/QvCreateGumCommandOld.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvToothBase.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/DemoCase.h"

namespace {

using Clock = std::chrono::steady_clock;

qvtest::DemoCase& Demo(int faces)
{
    static std::map<int, std::unique_ptr<qvtest::DemoCase>> cases;
    auto& slot = cases[faces];
    if (!slot)
    {
        slot = std::make_unique<qvtest::DemoCase>();
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = faces;
        if (!qvtest::BuildDemoCase(*slot, options))
            std::abort();
        for (const bool upper : {true, false})
            slot->scheme->GetGumMgr().SetGumFrame(slot->model->GetJaw(upper)->m_frame, upper);
    }
    return *slot;
}

QvFrame FrameAt(QvScheme& scheme, int step, bool upper)
{
    QvFrame frame = scheme.GetGumMgr().GetGumFrame(upper);
    if (!upper)
        frame.Transform(scheme.m_stepLists[static_cast<std::size_t>(step)]->m_jawMatrix);
    return frame;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Time of the four stages of one gum build, summed over the iterations.
struct GumStages
{
    double order = 0, plane = 0, records = 0, surface = 0;
    std::size_t faces = 0;

    void Add(const Clock::time_point (&t)[5], const QvMesh& gum)
    {
        order += Seconds(t[0], t[1]);
        plane += Seconds(t[1], t[2]);
        records += Seconds(t[2], t[3]);
        surface += Seconds(t[3], t[4]);
        faces = gum.m_faces.size();
    }

    void Report(benchmark::State& state) const
    {
        const double n = static_cast<double>(state.iterations());
        state.counters["order_ms"] = 1e3 * order / n;
        state.counters["plane_ms"] = 1e3 * plane / n;
        state.counters["records_ms"] = 1e3 * records / n;
        state.counters["surface_ms"] = 1e3 * surface / n;
        state.counters["gum_faces"] = static_cast<double>(faces);
    }
};

void BM_GumOneJawStep(benchmark::State& state)
{
    qvtest::DemoCase& demo = Demo(static_cast<int>(state.range(0)));
    QvScheme& scheme = *demo.scheme;
    std::map<QvToothBase*, QvMatrix*> teeth;
    scheme.BuildGumTeeth(15, false, teeth);
    const QvFrame frame = FrameAt(scheme, 15, false);
    GumStages stages;
    for (auto _ : state)
    {
        Clock::time_point t[5];
        t[0] = Clock::now();
        QvCreateGumCommandOld command(frame, teeth);
        t[1] = Clock::now();
        command.BuildBasePlane();
        t[2] = Clock::now();
        if (!command.BuildToothInfos())
            state.SkipWithError("records");
        t[3] = Clock::now();
        command.m_pGumMesh = new QvMesh();
        command.m_pGumMesh->Reserve(15000, 30000, 45000);
        if (!command.BuildGumSurface())
            state.SkipWithError("surface");
        command.m_pGumMesh->UpdateFaceNormals();
        t[4] = Clock::now();
        stages.Add(t, *command.m_pGumMesh);
    }
    stages.Report(state);
    for (auto& e : teeth)
        delete e.second;
}
BENCHMARK(BM_GumOneJawStep)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The second builder on the same jaw and step, by stage; range(1) 1 lays the base by the
// tooth frames.
void BM_GumSecondBuilderOneJawStep(benchmark::State& state)
{
    qvtest::DemoCase& demo = Demo(static_cast<int>(state.range(0)));
    QvScheme& scheme = *demo.scheme;
    std::map<QvToothBase*, QvMatrix*> teeth;
    scheme.BuildGumTeeth(15, false, teeth);
    const QvFrame frame = FrameAt(scheme, 15, false);
    GumStages stages;
    for (auto _ : state)
    {
        Clock::time_point t[5];
        t[0] = Clock::now();
        QvCreateGumCommand command(nullptr, frame, teeth);
        t[1] = Clock::now();
        if (state.range(1))
            command.FitBasePlaneByToothFrames();
        else
            command.FitBasePlane();
        t[2] = Clock::now();
        if (!command.BuildToothRecords())
            state.SkipWithError("records");
        t[3] = Clock::now();
        command.m_pGumMesh = new QvMesh();
        command.m_pGumMesh->Reserve(15000, 30000, 45000);
        std::vector<std::vector<int>> face0, face1;
        std::vector<int> base;
        if (!command.BuildInterdentalStrips(face0, face1) || !command.BuildGumWall(face0, face1, base) ||
            !command.CloseGumBase(base))
            state.SkipWithError("surface");
        command.m_pGumMesh->UpdateFaceNormals();
        t[4] = Clock::now();
        stages.Add(t, *command.m_pGumMesh);
    }
    stages.Report(state);
    for (auto& e : teeth)
        delete e.second;
}
BENCHMARK(BM_GumSecondBuilderOneJawStep)
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond);

// Every step, both jaws, as opening the case builds them; threads 1 or 4.
void BM_GumDemoCase(benchmark::State& state)
{
    qvtest::DemoCase& demo = Demo(5000);
    QvScheme& scheme = *demo.scheme;
    const int steps = scheme.GetStepCount();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::atomic<int> next{0};
        std::atomic<int> built{0};
        auto work = [&] {
            for (int k = next++; k < 2 * steps; k = next++)
            {
                std::map<QvToothBase*, QvMatrix*> teeth;
                scheme.BuildGumTeeth(k / 2, k % 2 == 0, teeth);
                QvCreateGumCommandOld command(FrameAt(scheme, k / 2, k % 2 == 0), teeth);
                command.SetCapToothRings(false);
                command.SetStitchBorder(false);
                if (command.Execute())
                    ++built;
                for (auto& e : teeth)
                    delete e.second;
            }
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread& t : pool)
            t.join();
        state.counters["gums"] = built.load();
    }
}
BENCHMARK(BM_GumDemoCase)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the scheme, as the case document calls it: jobs side by side on every
// hardware thread, the mean edge length shared by a jaw's steps.
void BM_GumSchemeCreate(benchmark::State& state)
{
    QvScheme& scheme = *Demo(static_cast<int>(state.range(0))).scheme;
    std::size_t gums = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        scheme.GetGumMgr().Clear();
        state.ResumeTiming();
        if (!scheme.CreateGums(true, -1))
            state.SkipWithError("no gums");
        gums = scheme.GetGumMgr().m_entries.size();
    }
    scheme.GetGumMgr().Clear();
    state.counters["steps"] = static_cast<double>(gums);
}
BENCHMARK(BM_GumSchemeCreate)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The step bar's play: both jaws' played gums filled from the packed store, one step
// after another (the figure is per step).
void BM_GumPlayedRefill(benchmark::State& state)
{
    QvScheme& scheme = *Demo(static_cast<int>(state.range(0))).scheme;
    const QvGumMgr& gums = scheme.GetGumMgr();
    if (gums.m_entries.empty() && !scheme.CreateGums(true, -1))
    {
        state.SkipWithError("no gums");
        return;
    }
    const int steps = static_cast<int>(gums.m_entries.size());
    int step = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(gums.GetPlayedGum(step, true));
        benchmark::DoNotOptimize(gums.GetPlayedGum(step, false));
        step = (step + 1) % steps;
    }
}
BENCHMARK(BM_GumPlayedRefill)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// ---- Teeth placed far from the arch -----------------------------------------------------
// Tooth 11 at one step, or every vertex of the pontic, moved as a damaged case can move
// them, beside the untouched placement: the build refuses what its teeth do not span
// instead of sampling along the distance, a million vertices no face uses carried along
// or not. peak_rise_mb is the resident peak above the
// start of the run.

enum FarCase
{
    kUntouched,
    kTooth9999,
    kTooth1e6,
    kTooth1e300,
    kToothScale1e300,
    kToothUp9999,
    kPontic9999,
    kTooth100,
    kToothUnused2999,
    kPonticUnused900,
};

const char* FarName(int c)
{
    static const char* names[] = {"untouched",          "tooth 11 x 9999 mm", "tooth 11 x 1e6 mm",
                                  "tooth 11 x 1e300",   "tooth 11 m00 1e300", "tooth 11 z 9999 mm",
                                  "pontic x 9999 mm",   "tooth 11 x +100 mm",
                                  "tooth 11 x 2999 mm, 1e6 unused vertices",
                                  "pontic x 900 mm, 1e6 unused vertices"};
    return names[c];
}

QvToothBase* ToothByFdi(const QvModel& model, int fdi)
{
    for (QvEntity* entity : model.m_teeth)
        if (static_cast<QvToothBase*>(entity)->GetPositionFdi() == fdi)
            return static_cast<QvToothBase*>(entity);
    return nullptr;
}

// Vertices no face uses, as a damaged or hostile file can carry them: the reach of the
// gum is measured by what it joins, never widened by them.
constexpr int kUnusedVertices = 1000000;

// Moves what the case names at the step; the destructor puts it back.
struct FarPlacement
{
    FarPlacement(qvtest::DemoCase& demo, int step, int which) : m_demo(demo), m_which(which)
    {
        if (which == kPontic9999 || which == kPonticUnused900)
        {
            m_carrier = demo.pontic;
            m_shift = which == kPontic9999 ? 9999.0 : 900.0;
            if (which == kPonticUnused900)
                Carry();
            for (QvVertex& v : demo.pontic->m_vertices)
                v.m_point[0] += m_shift;
            return;
        }
        m_step = demo.scheme->m_stepLists[static_cast<std::size_t>(step)]->FindStep(ToothByFdi(*demo.model, 11));
        if (!m_step)
            std::abort();
        m_kept = m_step->m_matrix;
        QvMatrix& m = m_step->m_matrix;
        switch (which)
        {
        case kTooth9999: m[0][3] = 9999.0; break;
        case kTooth1e6: m[0][3] = 1e6; break;
        case kTooth1e300: m[0][3] = 1e300; break;
        case kToothScale1e300: m[0][0] = 1e300; break;
        case kToothUp9999: m[2][3] = 9999.0; break;
        case kTooth100: m[0][3] += 100.0; break;
        case kToothUnused2999:
            m_carrier = ToothByFdi(*demo.model, 11);
            Carry();
            m[0][3] = 2999.0;
            break;
        default: break;
        }
    }
    ~FarPlacement()
    {
        if (m_shift != 0.0)
            for (QvVertex& v : m_carrier->m_vertices)
                v.m_point[0] -= m_shift;
        else if (m_step)
            m_step->m_matrix = m_kept;
        if (m_keptVertices > 0)
            m_carrier->m_vertices.resize(m_keptVertices);
    }
    // The unused vertices on the carrier's first vertex, so that its box stays its own.
    void Carry()
    {
        m_keptVertices = m_carrier->m_vertices.size();
        const QvPoint at = m_carrier->m_vertices.front().m_point;
        for (int i = 0; i < kUnusedVertices; ++i)
            static_cast<void>(m_carrier->AddVertex(at));
    }
    FarPlacement(const FarPlacement&) = delete;
    FarPlacement& operator=(const FarPlacement&) = delete;

    qvtest::DemoCase& m_demo;
    int m_which;
    QvTreatStep* m_step = nullptr;
    QvMatrix m_kept;
    QvToothBase* m_carrier = nullptr; // the pontic moved, or what carries the unused vertices
    std::size_t m_keptVertices = 0;   // its own vertices, when it carries unused ones
    double m_shift = 0.0;             // of every vertex of the pontic, along x
};

// One upper gum at step 15 (the pontic stands from step 1 on).
void BM_GumFarPlacement(benchmark::State& state)
{
    qvtest::DemoCase& demo = Demo(5000);
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(FarName(which));
    const FarPlacement far(demo, 15, which);
    std::map<QvToothBase*, QvMatrix*> teeth;
    demo.scheme->BuildGumTeeth(15, true, teeth);
    const QvFrame frame = FrameAt(*demo.scheme, 15, true);
    benchmemory::ResetPeak();
    const long before = benchmemory::StatusKb("VmRSS:");
    bool built = false;
    std::size_t vertices = 0;
    for (auto _ : state)
    {
        QvCreateGumCommandOld command(frame, teeth);
        command.SetCapToothRings(false);
        command.SetStitchBorder(false);
        built = command.Execute();
        vertices = built ? command.m_pGumMesh->m_vertices.size() : 0;
    }
    state.counters["built"] = built;
    state.counters["gum_vertices"] = static_cast<double>(vertices);
    state.counters["peak_rise_mb"] = static_cast<double>(benchmemory::StatusKb("VmHWM:") - before) / 1024.0;
    for (auto& e : teeth)
        delete e.second;
}
BENCHMARK(BM_GumFarPlacement)
    ->DenseRange(kUntouched, kPonticUnused900)
    ->Unit(benchmark::kMillisecond);

// Every gum of the case through the scheme, as opening it builds them, with tooth 11 far
// at step 3 only (or the pontic far at every step from 1 on).
void BM_GumFarPlacementCase(benchmark::State& state)
{
    qvtest::DemoCase& demo = Demo(5000);
    QvScheme& scheme = *demo.scheme;
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(FarName(which));
    const FarPlacement far(demo, 3, which);
    benchmemory::ResetPeak();
    const long before = benchmemory::StatusKb("VmRSS:");
    std::size_t gums = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        scheme.GetGumMgr().Clear();
        state.ResumeTiming();
        static_cast<void>(scheme.CreateGums(true, -1));
        gums = 0;
        for (const QvGumEntry& entry : scheme.GetGumMgr().m_entries)
            gums += (entry.HasGum(true) ? 1 : 0) + (entry.HasGum(false) ? 1 : 0);
    }
    scheme.GetGumMgr().Clear();
    state.counters["gums"] = static_cast<double>(gums);
    state.counters["peak_rise_mb"] = static_cast<double>(benchmemory::StatusKb("VmHWM:") - before) / 1024.0;
}
BENCHMARK(BM_GumFarPlacementCase)
    ->Arg(kUntouched)
    ->Arg(kTooth9999)
    ->Arg(kTooth1e6)
    ->Arg(kTooth1e300)
    ->Arg(kPontic9999)
    ->Arg(kToothUnused2999)
    ->Arg(kPonticUnused900)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The gum mesh of one jaw and step, once.
std::unique_ptr<QvMesh> OneGum()
{
    qvtest::DemoCase& demo = Demo(5000);
    std::map<QvToothBase*, QvMatrix*> teeth;
    demo.scheme->BuildGumTeeth(15, true, teeth);
    QvCreateGumCommandOld command(FrameAt(*demo.scheme, 15, true), teeth);
    command.SetCapToothRings(false);
    command.SetStitchBorder(false);
    if (!command.Execute())
        std::abort();
    auto mesh = std::make_unique<QvMesh>();
    mesh->CopyMeshData(*command.m_pGumMesh);
    for (auto& e : teeth)
        delete e.second;
    return mesh;
}

void BM_GumSmoothOurs(benchmark::State& state)
{
    const std::unique_ptr<QvMesh> gum = OneGum();
    std::set<int> fixed;
    std::vector<std::vector<int>> loops;
    gum->GetBoundaryLoops(loops);
    for (const auto& loop : loops)
        fixed.insert(loop.begin(), loop.end());
    for (auto _ : state)
    {
        QvMesh mesh(*gum);
        QvCreateGumCommandOld::SmoothFreeVertices(&mesh, fixed, static_cast<int>(state.range(0)), 1.0);
        benchmark::DoNotOptimize(mesh.m_vertices.data());
    }
    state.counters["vertices"] = static_cast<double>(gum->m_vertices.size());
}
BENCHMARK(BM_GumSmoothOurs)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_GumSmoothOpenMesh(benchmark::State& state)
{
    using Mesh = OpenMesh::TriMesh_ArrayKernelT<>;
    const std::unique_ptr<QvMesh> gum = OneGum();
    Mesh base;
    std::vector<Mesh::VertexHandle> handles;
    for (const QvVertex& v : gum->m_vertices)
        handles.push_back(base.add_vertex(Mesh::Point(static_cast<float>(v.m_point[0]), static_cast<float>(v.m_point[1]),
                                                      static_cast<float>(v.m_point[2]))));
    for (const QvFace& f : gum->m_faces)
        base.add_face(handles[static_cast<std::size_t>(f.m_vertices[0])], handles[static_cast<std::size_t>(f.m_vertices[1])],
                      handles[static_cast<std::size_t>(f.m_vertices[2])]);
    for (auto _ : state)
    {
        Mesh mesh = base;
        mesh.request_vertex_status();
        mesh.request_face_normals();
        mesh.request_vertex_normals();
        OpenMesh::Smoother::JacobiLaplaceSmootherT<Mesh> smoother(mesh);
        smoother.initialize(OpenMesh::Smoother::SmootherT<Mesh>::Tangential_and_Normal,
                            OpenMesh::Smoother::SmootherT<Mesh>::C0);
        smoother.smooth(static_cast<unsigned int>(state.range(0)));
        benchmark::DoNotOptimize(mesh.points());
    }
    state.counters["vertices"] = static_cast<double>(base.n_vertices());
}
BENCHMARK(BM_GumSmoothOpenMesh)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return benchmain::RunWithKeptHeap(argc, argv); }
