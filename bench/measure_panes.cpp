// SPDX-License-Identifier: GPL-3.0-or-later
// The measure panes' work per mouse event on the demo case (28 teeth at about 20 000
// faces a crown, gums and jaw bones, at step 0, 1280 x 800, one view from above,
// headless on Mesa's llvmpipe through OSMesa):
//   BM_Frame              one frame of the renderer, glFinish (as bench/render_frame):
//                         the budget the two below are measured against;
//   BM_DistanceHover      what the point-distance pane does per mouse move: a pick under
//                         mask 8 (depth under the cursor, the nearest vertex of every
//                         candidate mesh) and the picked vertex's drawn position; the
//                         mouse walks around the incisors' and canines' projections;
//   BM_SectionUpdate      what the section pane does per slider move: the section frame
//                         on the guide curve, the cut of every shown tooth near the
//                         section point, the collinear points dropped, the outlines
//                         filled for the billboard, the objects swapped in the auxiliary
//                         render; the slider walks along the curve.
// Counters: picks that found a vertex; outlines and outline points per update.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/panes/DistanceMeasure.h"
#include "app/panes/SectionGeometry.h"
#include "bench/BenchGL.h"
#include "bench/BenchMain.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvGL.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxFace.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxRender.h"
#include "testing/DemoCase.h"
#include "testing/OffscreenGL.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

struct Scene
{
    qvtest::DemoCase demo;
    std::vector<QvGDIPoint> path;
    std::unique_ptr<QvBSplineCurve> curve;
};
std::unique_ptr<Scene> g_scene;

Scene& GetScene()
{
    if (g_scene)
        return *g_scene;
    benchgl::Context(kWidth, kHeight);
    g_scene = std::make_unique<Scene>();
    Scene& scene = *g_scene;
    qvtest::DemoOptions options;
    options.dentition.facesPerTooth = 20000;
    options.steps = 10;
    if (!qvtest::BuildDemoCase(scene.demo, options))
        std::abort();
    QvModel& model = *scene.demo.model;
    QvRenderStatus* status = QvRenderStatus::Instance();
    status->m_bBackgroundImage = false;
    status->m_bSmoothNormals = true;
    status->GetSelector()->SetModel(&model);
    QvView& view = benchgl::ShowStep(model, *scene.demo.scheme, 0, kWidth, kHeight);
    QvPoint lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
    std::vector<QvPoint> front;
    for (QvEntity* entity : model.m_teeth)
    {
        const auto* tooth = static_cast<QvTooth*>(entity);
        const QvPoint c = tooth->m_bbox.GetCentre();
        for (int i = 0; i < 3; ++i)
        {
            lo[i] = std::min(lo[i], c[i] - 6);
            hi[i] = std::max(hi[i], c[i] + 6);
        }
        if (tooth->GetFdi() % 10 <= 3)
            front.push_back(c);
    }
    benchgl::FrameOn(view, lo, hi, kWidth, kHeight);
    const QvOpenGLRender* render = status->GetRender();
    for (const QvPoint& c : front)
    {
        const QvGDIPoint p = render->Project(&view, c);
        for (int k = 0; k < 8; ++k)
            scene.path.emplace_back(p.x + static_cast<int>(10 * std::cos(k * 0.785398)),
                                    p.y + static_cast<int>(10 * std::sin(k * 0.785398)));
    }
    scene.curve = CreateSectionGuideCurve(model);
    if (!scene.curve)
        std::abort();
    return scene;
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

void BM_DistanceHover(benchmark::State& state)
{
    Scene& scene = GetScene();
    QvRenderStatus* status = QvRenderStatus::Instance();
    status->m_pickMask = 8;
    QvOpenGLSelect* selector = status->GetSelector();
    QvView* view = QvViewManager::Instance()->GetActiveView();
    QvModel* model = scene.demo.model.get();
    std::size_t at = 0;
    long found = 0, picks = 0;
    for (auto _ : state)
    {
        const QvVertex* vertex = selector->Pick(scene.path[at]).m_pVertex;
        if (vertex)
        {
            const QvPoint drawn = DrawnVertexPosition(model, view->GetDrawInfo(), vertex);
            benchmark::DoNotOptimize(drawn);
            ++found;
        }
        ++picks;
        at = (at + 1) % scene.path.size();
    }
    state.counters["found %"] = 100.0 * static_cast<double>(found) / static_cast<double>(std::max(1L, picks));
}

void BM_SectionUpdate(benchmark::State& state)
{
    Scene& scene = GetScene();
    QvModel& model = *scene.demo.model;
    QvAuxRender* aux = QvRenderStatus::Instance()->GetAuxRender();
    QvView* view = QvViewManager::Instance()->GetActiveView();
    const QvVector up = SectionJawUp(model);
    std::vector<QvAuxObject*> objects;
    int position = 0;
    long outlines = 0, points = 0, updates = 0;
    for (auto _ : state)
    {
        for (QvAuxObject* object : objects)
            aux->RemoveObject(object, true);
        objects.clear();
        QvFrame frame;
        if (!SectionFrameAt(*scene.curve, position / 100.0, up, frame))
            std::abort();
        const QvPlane plane(frame.m_centre, frame.m_dirY);
        std::vector<SectionOutline> cut;
        SectionOutlines(model, view->GetDrawInfo(), plane, frame.m_centre, cut);
        auto* quad = new QvAuxPlane;
        QvPoint o;
        QvVector u, v;
        SectionPlaneQuad(frame, o, u, v);
        quad->SetPlane(o, u, v);
        auto* board = new QvAuxBillBoard;
        board->m_mode = 2;
        for (SectionOutline& outline : cut)
        {
            ProcessPolyline(outline.points);
            points += static_cast<long>(outline.points.size());
            board->AddPolygon(outline.points);
            board->AddColor(outline.color);
        }
        outlines += static_cast<long>(cut.size());
        objects = {quad, board};
        for (QvAuxObject* object : objects)
            aux->AddObject(object);
        view->GetDrawInfo()->SetClipPlane(&plane);
        ++updates;
        position = (position + 7) % 101;
    }
    for (QvAuxObject* object : objects)
        aux->RemoveObject(object, true);
    view->GetDrawInfo()->SetClipPlane(nullptr);
    state.counters["outlines"] = static_cast<double>(outlines) / static_cast<double>(std::max(1L, updates));
    state.counters["points"] = static_cast<double>(points) / static_cast<double>(std::max(1L, updates));
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DistanceHover)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SectionUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchgl::RunHeadless(argc, argv, [] { g_scene.reset(); });
}
