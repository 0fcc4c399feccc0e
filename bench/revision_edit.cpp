// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor's revision on the demo case (28 teeth at about 20 000 faces a crown, 30
// steps, headless on Mesa's llvmpipe through OSMesa, 1280 x 800, one view at the final
// step), each beside what the doctor waits for anyway:
//   BM_DragEvent       one mouse move of a gizmo drag on tooth 11: the gizmo's drag
//                      matrix for one pixel, the placement carried forward into the
//                      scheme, the movement table recomputed;
//   BM_HeldDragEvent   one mouse move pushing a tooth already held at the case's bound
//                      on along its arrow (11, and 41 whose edit is carried to its final
//                      step): the hold measures the move, finds no part of it fits and
//                      keeps the tooth where it is;
//   BM_HeldUndo        the compare bar's 撤销 back to the record a drag made with the
//                      tooth held at the bound (11, and 41 whose record carries its
//                      final and bite steps): the recorded placements written back and
//                      the target step's gum rebuilt (the drag back in before it outside
//                      the timing);
//   BM_UndoPlacement   the placements alone as an undo writes them back for 41: its
//                      record's to the last bit (0), or a record of its relative placement
//                      alone recomposed and held as a drag (1: a bite changed since);
//   BM_Release         the button released: the upper gum of the final step rebuilt
//                      and the tooth's contacts marked for the step;
//   BM_Frame           the peer of both: one frame of the scene drawn and finished;
//   BM_ClearExtracted  closing a revision in which 21 was extracted: the scheme as it
//                      came copied back, pontics re-stepped, every gum of every step
//                      rebuilt (the start and the extraction are outside the timing);
//   BM_OpenGums        its peer: the gums of every step built as when the case opens.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchGL.h"
#include "bench/BenchMain.h"
#include "core/collision/QvSchemeRevision.h"
#include "core/measure/QvRevisionMovementTable.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvGumMgr.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/DemoCase.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

struct Scene
{
    qvtest::DemoCase demo;
    QvView* view = nullptr;
};
std::unique_ptr<Scene> g_scene;

Scene& GetScene()
{
    if (g_scene)
        return *g_scene;
    benchgl::Context(kWidth, kHeight);
    g_scene = std::make_unique<Scene>();
    qvtest::DemoOptions options;
    options.dentition.facesPerTooth = 20000;
    if (!qvtest::BuildDemoCase(g_scene->demo, options))
        std::abort();
    QvModel& model = *g_scene->demo.model;
    QvRenderStatus::Instance()->m_bBackgroundImage = false;
    // The gums of every step, as an opened case has them.
    (void)g_scene->demo.scheme->CreateGums(true, -1);
    g_scene->view = &benchgl::ShowStep(model, *g_scene->demo.scheme, g_scene->demo.finalStep, kWidth, kHeight);
    model.UpdateBBox();
    benchgl::FrameOn(*g_scene->view, model.m_bbox.m_minPoint, model.m_bbox.m_maxPoint, kWidth, kHeight);
    return *g_scene;
}

QvSchemeMgr& Schemes(Scene& scene) { return *QvGetSchemeMgr(*scene.demo.model); }

// A revision with 11 chosen and the gizmo on it, its +X arrow grabbed.
struct Drag
{
    QvSchemeRevision revision;
    QvAuxTransform gizmo{1, true};
    QvTreatStep* step = nullptr;
    QvFrame start;
};

void BM_DragEvent(benchmark::State& state)
{
    Scene& scene = GetScene();
    Drag drag;
    if (!drag.revision.Initialize(Schemes(scene), false))
        std::abort();
    QvTooth* tooth = scene.demo.model->FindTooth(11);
    drag.step = drag.revision.Choose(tooth, drag.revision.CurScheme(), true);
    drag.start = *tooth->GetFrame();
    drag.start.m_centre = tooth->GetCenter();
    QvFrame placed = drag.start;
    placed.Transform(drag.step->m_matrix);
    drag.gizmo.m_handleScale = 8.0;
    drag.gizmo.SetFrame(placed);
    drag.gizmo.m_dragHandle = 0;
    drag.gizmo.m_startFrame = placed;
    const QvGDIPoint centre = QvRenderStatus::Instance()->GetRender()->Project(scene.view, placed.m_centre);
    int x = centre.x;
    for (auto _ : state)
    {
        const QvGDIPoint from(x, centre.y), to(x + 1, centre.y);
        (void)drag.gizmo.GetDragMatrix(from, to, true);
        std::unique_ptr<QvMatrix> motion(drag.start.GetTransformTo(drag.gizmo.m_curFrame));
        drag.revision.DragTo(*motion);
        benchmark::DoNotOptimize(QvRevisionMovementTableOf(*drag.revision.CurScheme(), drag.step));
        x = x + 1 > centre.x + 40 ? centre.x : x + 1;
    }
    drag.revision.Clear();
}

// A revision with the tooth chosen and dragged along its +X arrow to the bound, the
// drag still held (gizmo where the last move left it); answers the move held.
bool PushOnToTheBound(QvSchemeRevision& revision, Scene& scene, int fdi, QvFrame& gizmo)
{
    if (!revision.Initialize(Schemes(scene), false))
        std::abort();
    revision.Choose(scene.demo.model->FindTooth(fdi), revision.CurScheme(), true);
    bool held = false;
    if (!revision.GizmoFrame(gizmo))
        std::abort();
    revision.BeginDrag();
    gizmo.m_centre = gizmo.m_centre + gizmo.m_dirX * 200.0;
    if (!revision.DragGizmoTo(gizmo, &held) || !held)
        std::abort();
    return held;
}

void BM_HeldDragEvent(benchmark::State& state)
{
    Scene& scene = GetScene();
    QvSchemeRevision revision;
    QvFrame gizmo;
    bool held = PushOnToTheBound(revision, scene, int(state.range(0)), gizmo);
    for (auto _ : state)
    {
        // The view puts the gizmo back on the held tooth; the next move pushes on.
        (void)revision.GizmoFrame(gizmo);
        gizmo.m_centre = gizmo.m_centre + gizmo.m_dirX * 0.05;
        (void)revision.DragGizmoTo(gizmo, &held);
        benchmark::DoNotOptimize(held);
    }
    revision.EndDrag();
    revision.Clear();
}

// A revision with the tooth chosen and pushed along its +X arrow to the bound.
void PushToTheBound(QvSchemeRevision& revision, Scene& scene, int fdi)
{
    QvFrame gizmo;
    (void)PushOnToTheBound(revision, scene, fdi, gizmo);
    revision.EndDrag();
}

void BM_HeldUndo(benchmark::State& state)
{
    Scene& scene = GetScene();
    QvSchemeRevision revision;
    PushToTheBound(revision, scene, int(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        QvFrame gizmo;
        (void)revision.GizmoFrame(gizmo);
        revision.BeginDrag();
        gizmo.m_centre = gizmo.m_centre - gizmo.m_dirX * 1.0;
        (void)revision.DragGizmoTo(gizmo);
        state.ResumeTiming();
        if (!revision.Undo())
            std::abort();
    }
    revision.Clear();
}

void BM_UndoPlacement(benchmark::State& state)
{
    Scene& scene = GetScene();
    QvSchemeRevision revision;
    PushToTheBound(revision, scene, 41);
    QvScheme& scheme = *revision.CurScheme();
    QvTreatStep& step = *revision.Selected();
    const QvRecordedPlacement record = QvRecordPlacement(scheme, step, QvCarry::EveryStep);
    const QvRecordedPlacement relative = QvBackupPlacement({}, step.m_pTooth, record.relative);
    const QvRecordedPlacement& written = state.range(0) ? relative : record;
    for (auto _ : state)
        QvWriteRecordedPlacement(scheme, scene.demo.model.get(), step, written, QvCarry::EveryStep);
    revision.Clear();
}

void BM_Release(benchmark::State& state)
{
    Scene& scene = GetScene();
    QvSchemeRevision revision;
    if (!revision.Initialize(Schemes(scene), false))
        std::abort();
    QvTreatStep* step = revision.Choose(scene.demo.model->FindTooth(11), revision.CurScheme(), true);
    const QvMatrix start = step->m_matrix;
    QvMatrix nudge(4, 4);
    nudge.SetIdentity();
    nudge[0][3] = 0.05;
    for (auto _ : state)
    {
        revision.DragTo(nudge * start);
        revision.EndDrag();
    }
    revision.Clear();
}

void BM_Frame(benchmark::State& state)
{
    GetScene();
    QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
    for (auto _ : state)
    {
        render->DrawScene();
        glFinish();
    }
}

void BM_ClearExtracted(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        state.PauseTiming();
        QvSchemeRevision revision;
        if (!revision.Initialize(Schemes(scene), false) ||
            !revision.Choose(scene.demo.model->FindTooth(21), revision.CurScheme(), true) || !revision.ExtractSelected())
            std::abort();
        state.ResumeTiming();
        revision.Clear();
    }
}

void BM_OpenGums(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        scene.demo.scheme->GetGumMgr().Clear();
        benchmark::DoNotOptimize(scene.demo.scheme->CreateGums(true, -1));
    }
}

BENCHMARK(BM_DragEvent)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HeldDragEvent)->Arg(11)->Arg(41)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HeldUndo)->Arg(11)->Arg(41)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UndoPlacement)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Release)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearExtracted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenGums)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return benchgl::RunHeadless(argc, argv, [] { g_scene.reset(); });
}
