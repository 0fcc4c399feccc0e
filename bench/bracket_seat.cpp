// SPDX-License-Identifier: GPL-3.0-or-later
// Bracket design on a 20 000-face crown (testing/MeshFixtures MakeOpenCrown): a drag
// step (the crown point under the mouse line by testing every face, then a plain seat),
// the tilt search (2 x 21 candidates, each a line query per base vertex of a 130-vertex
// base, on the cached OBB tree) side by side with the same number of line queries on
// CGAL's AABB tree, and the FACC trace beside CGAL's Polygon_mesh_slicer on the same
// plane. A frame is 16 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>

#include "bench/BenchMain.h"
#include "core/geometry/QvIdentity4.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketPlacement.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvFrame.h"
#include "core/model/QvCrownCurve.h"
#include "testing/MeshFixtures.h"

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using Primitive = CGAL::AABB_face_graph_triangle_primitive<SurfaceMesh>;
using AabbTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;
using Slicer = CGAL::Polygon_mesh_slicer<SurfaceMesh, Kernel>;

constexpr int kFaces = 20000;

QvMesh& Crown()
{
    static QvMesh crown = qvtest::MakeOpenCrown(kFaces, 0);
    return crown;
}

// A flattened ball of 258 vertices (about 3 x 3 x 1.5 mm), its frame at its centre.
QvBracketGeo& Body()
{
    static QvBracketGeo* body = [] {
        auto* b = new QvBracketGeo();
        b->CopyMeshData(qvtest::MakeSphere(3, 1.5));
        for (QvVertex& v : b->m_vertices)
            v.m_point[2] *= 0.5;
        b->UpdateFaceNormals();
        b->m_frame = QvFrame(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
        b->m_params[0] = 1.5;
        return b;
    }();
    return *body;
}

// The crown's labial-most vertex and its normal: where the bracket goes.
void Site(QvPoint& at, QvVector& normal)
{
    const QvMesh& crown = Crown();
    std::size_t best = 0;
    for (std::size_t v = 0; v < crown.m_vertices.size(); ++v)
        if (crown.m_vertices[v].m_point[1] > crown.m_vertices[best].m_point[1])
            best = v;
    at = crown.m_vertices[best].m_point;
    normal = crown.GetVertexNormal(static_cast<int>(best));
}

// The body 1 mm off the crown, facing away from it, turned by 4 degrees.
QvMatrix StartMatrix()
{
    QvPoint at;
    QvVector n;
    Site(at, n);
    QvVector up(0.0, 0.0, 1.0);
    QvVector x = up.Cross(n);
    x.Normalize();
    QvVector y = n.Cross(x);
    const QvMatrix turn(x, 4.0 * 3.14159265359 / 180.0);
    const QvFrame target(at + n * 1.0, turn * x, turn * y);
    const std::unique_ptr<QvMatrix> motion(Body().m_frame.GetTransformTo(target));
    return *motion;
}

const SurfaceMesh& Peer()
{
    static const SurfaceMesh sm = [] {
        SurfaceMesh out;
        std::vector<SurfaceMesh::Vertex_index> vertices;
        for (const QvVertex& v : Crown().m_vertices)
            vertices.push_back(out.add_vertex(Kernel::Point_3(v.m_point[0], v.m_point[1], v.m_point[2])));
        for (const QvFace& f : Crown().m_faces)
            out.add_face(vertices[f.m_vertices[0]], vertices[f.m_vertices[1]], vertices[f.m_vertices[2]]);
        return out;
    }();
    return sm;
}

const AabbTree& PeerTree()
{
    static const AabbTree tree = [] {
        AabbTree t(faces(Peer()).first, faces(Peer()).second, Peer());
        t.build();
        return t;
    }();
    return tree;
}

void BM_Rivela_DragStep(benchmark::State& state)
{
    QvBracket bracket(&Body());
    const QvMatrix start = StartMatrix();
    const QvMatrix M = QvIdentity4();
    bracket.m_matrix = start;
    (void)autoAdjustBracket(bracket, Crown(), M, false);
    for (auto _ : state)
    {
        bracket.m_matrix = start;
        const QvFrame W = bracket.GetWorldFrame();
        QvPoint hit;
        benchmark::DoNotOptimize(getIntersectFaceByLine(QvLine(W.m_centre, -W.m_dirZ), Crown(), M, hit));
        benchmark::DoNotOptimize(autoAdjustBracket(bracket, Crown(), M, false));
    }
}

void BM_Rivela_TiltSearch(benchmark::State& state)
{
    QvBracket bracket(&Body());
    const QvMatrix start = StartMatrix();
    const QvMatrix M = QvIdentity4();
    bracket.m_matrix = start;
    (void)autoAdjustBracket(bracket, Crown(), M, false); // the tree is built outside the loop
    const unsigned threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state)
    {
        bracket.m_matrix = start;
        benchmark::DoNotOptimize(autoAdjustBracket(bracket, Crown(), M, true, threads));
    }
    state.counters["threads"] = threads;
}

// The same 2 x 21 x base line queries on CGAL's AABB tree, one thread: each candidate's
// base vertices turned about the bracket's Y (first 21) or X axis, lines along its Z.
void BM_CGAL_AABB_TiltQueries(benchmark::State& state)
{
    const AabbTree& tree = PeerTree();
    QvBracket bracket(&Body());
    bracket.m_matrix = StartMatrix();
    const QvFrame W = bracket.GetWorldFrame();
    std::vector<QvPoint> base;
    for (const QvVertex& v : Body().m_vertices)
        if ((bracket.m_matrix * v.m_point - W.m_centre).Dot(W.m_dirZ) < 0.0)
            base.push_back(bracket.m_matrix * v.m_point);
    std::vector<AabbTree::Intersection_and_primitive_id<Kernel::Line_3>::Type> hits;
    double best = 0.0;
    for (auto _ : state)
    {
        best = 1e300;
        for (int pass = 0; pass < 2; ++pass)
            for (int k = -10; k <= 10; ++k)
            {
                const QvMatrix turn(pass == 0 ? W.m_dirY : W.m_dirX, k * 3.14159265359 / 180.0);
                const QvVector z = turn * W.m_dirZ;
                double sum = 0.0;
                double maxGap = -1e300;
                for (const QvPoint& p : base)
                {
                    const QvPoint q = W.m_centre + turn * (p - W.m_centre);
                    hits.clear();
                    tree.all_intersections(Kernel::Line_3(Kernel::Point_3(q[0], q[1], q[2]),
                                                          Kernel::Vector_3(z[0], z[1], z[2])),
                                           std::back_inserter(hits));
                    double gap = -1e300;
                    for (const auto& hit : hits)
                        if (const Kernel::Point_3* h = boost::get<Kernel::Point_3>(&hit.first))
                            gap = std::max(gap, (h->x() - q[0]) * z[0] + (h->y() - q[1]) * z[1] +
                                                    (h->z() - q[2]) * z[2]);
                    if (hits.empty())
                        continue;
                    sum += gap;
                    maxGap = std::max(maxGap, gap);
                }
                best = std::min(best, std::fabs(sum / base.size() - maxGap));
            }
        benchmark::DoNotOptimize(best);
    }
    state.counters["base"] = static_cast<double>(base.size());
}

// Two crown vertices about 4 mm apart up the labial face, seen from the front.
void TraceEnds(int& a, int& b, QvVector& view)
{
    QvPoint at;
    QvVector n;
    Site(at, n);
    const QvMesh& crown = Crown();
    const auto nearest = [&crown](const QvPoint& q) {
        std::size_t best = 0;
        for (std::size_t v = 1; v < crown.m_vertices.size(); ++v)
            if (crown.m_vertices[v].m_point.Distance(q) < crown.m_vertices[best].m_point.Distance(q))
                best = v;
        return static_cast<int>(best);
    };
    a = nearest(at + QvVector(0.0, 0.0, 2.0));
    b = nearest(at + QvVector(0.0, 0.0, -2.0));
    view = -n;
}

void BM_Rivela_FaccTrace(benchmark::State& state)
{
    int a = 0;
    int b = 0;
    QvVector view;
    TraceEnds(a, b, view);
    std::size_t points = 0;
    for (auto _ : state)
    {
        std::unique_ptr<QvBSplineCurve> curve(tryCreateToothCurveByTooth(Crown(), a, b, view));
        points = curve ? curve->m_dataPoints.size() : 0;
        benchmark::DoNotOptimize(curve.get());
    }
    state.counters["fitted"] = static_cast<double>(points);
}

// The section alone, with the slicer's tree prebuilt: what the trace's cut costs there.
void BM_CGAL_Slicer_FaccPlane(benchmark::State& state)
{
    int a = 0;
    int b = 0;
    QvVector view;
    TraceEnds(a, b, view);
    const QvPlane plane = QvFacc::GetCutPlane(Crown().m_vertices[a].m_point, Crown().m_vertices[b].m_point, view);
    Slicer slicer(Peer());
    std::size_t count = 0;
    for (auto _ : state)
    {
        std::vector<std::vector<Kernel::Point_3>> out;
        slicer(Kernel::Plane_3(plane.m_coef[0], plane.m_coef[1], plane.m_coef[2], plane.m_coef[3]),
               std::back_inserter(out));
        count = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["polylines"] = static_cast<double>(count);
}

} // namespace

BENCHMARK(BM_Rivela_DragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rivela_TiltSearch)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CGAL_AABB_TiltQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rivela_FaccTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CGAL_Slicer_FaccPlane)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchmain::RunWithKeptHeap(argc, argv); }
