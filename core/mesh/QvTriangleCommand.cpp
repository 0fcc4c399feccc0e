// SPDX-License-Identifier: GPL-3.0-or-later
// The one translation unit that includes CGAL: it takes long to compile, so nothing else
// should include it.
#include "core/mesh/QvTriangleCommand.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <map>
#include <new>
#include <queue>
#include <set>
#include <utility>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_criteria_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPolyline.h"

namespace {

struct VertexInfo
{
    // Index of the first input point at this position; -1 for a vertex the library made.
    int m_index = -1;
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
// The mesher's face base carries the in-domain flag the carving below sets.
using FaceBase = CGAL::Delaunay_mesh_face_base_2<Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Exact predicates let crossing segments be detected instead of breaking the structure.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
using CdtPoint = Cdt::Point;
// A bound of 0 finds no triangle bad: only segments with a point in their diametral circle
// are split, so every added point lies on a segment.
using Criteria = CGAL::Delaunay_mesh_criteria_2<Cdt>;
using Mesher = CGAL::Delaunay_mesher_2<Cdt, Criteria>;

// Marks every face reachable from the pending ones without crossing a segment as outside.
void CarveFrom(std::queue<Cdt::Face_handle>& pending)
{
    while (!pending.empty())
    {
        const Cdt::Face_handle face = pending.front();
        pending.pop();
        for (int i = 0; i < 3; ++i)
        {
            if (face->is_constrained(i))
                continue;
            const Cdt::Face_handle next = face->neighbor(i);
            if (next->is_in_domain())
            {
                next->set_in_domain(false);
                pending.push(next);
            }
        }
    }
}

// Splits encroached segments until none is left. Rounded midpoints can in principle keep
// a degenerate input splitting for ever, so the number of added points is bounded;
// false when the bound is reached.
bool RefineSegments(Cdt& cdt, std::size_t pointCount, std::size_t segmentCount)
{
    const std::size_t limit = 64 * (pointCount + segmentCount) + 1024;
    Mesher mesher(cdt, Criteria(0.0));
    mesher.init();
    for (std::size_t added = 0; mesher.step_by_step_refine_mesh(); ++added)
        if (added >= limit)
            return false;
    return true;
}

// Whole worker: false leaves the outputs untouched for the caller to clear.
bool Triangulate(const std::vector<double>& inputPoints, const std::vector<std::int32_t>& segments,
                 const std::vector<double>& holePoints, std::vector<double>& outPoints,
                 std::vector<std::int32_t>& outTriangles)
{
    const std::size_t pointCount = inputPoints.size() / 2;
    const std::size_t segmentCount = segments.size() / 2;
    const std::size_t holeCount = holePoints.size() / 2;
    // Segments make a planar straight-line graph whose enclosed regions are kept;
    // without any, the convex hull is triangulated and its sides are the segments.
    const bool useSegments = segmentCount > 0;

    for (std::size_t i = 0; i < 2 * pointCount; ++i)
        if (!std::isfinite(inputPoints[i]))
            return false;
    for (std::size_t i = 0; i < 2 * segmentCount; ++i)
        if (segments[i] < 0 || static_cast<std::size_t>(segments[i]) >= pointCount)
            return false;

    Cdt cdt;
    std::vector<Cdt::Vertex_handle> handles(pointCount);
    Cdt::Face_handle hint;
    for (std::size_t i = 0; i < pointCount; ++i)
    {
        // Outlines arrive in order, so the previous point is a good place to start looking.
        const Cdt::Vertex_handle v = cdt.insert(CdtPoint(inputPoints[2 * i], inputPoints[2 * i + 1]), hint);
        if (v->info().m_index < 0)
            v->info().m_index = static_cast<int>(i);
        handles[i] = v;
        hint = v->face();
    }
    if (cdt.number_of_vertices() < 3 || cdt.dimension() < 2)
        return false;

    std::size_t constraintCount = 0;
    if (useSegments)
    {
        for (std::size_t s = 0; s < segmentCount; ++s)
        {
            const Cdt::Vertex_handle a = handles[static_cast<std::size_t>(segments[2 * s])];
            const Cdt::Vertex_handle b = handles[static_cast<std::size_t>(segments[2 * s + 1])];
            if (a == b) // a segment between coincident points has nothing to keep
                continue;
            cdt.insert_constraint(a, b);
            ++constraintCount;
        }
        // A vertex made while the segments went in marks a crossing: the outline is not simple.
        for (const Cdt::Vertex_handle v : cdt.finite_vertex_handles())
            if (v->info().m_index < 0)
                return false;
    }
    else
    {
        std::vector<std::pair<Cdt::Vertex_handle, Cdt::Vertex_handle>> hull;
        Cdt::Face_circulator around = cdt.incident_faces(cdt.infinite_vertex());
        const Cdt::Face_circulator first = around;
        do
        {
            const int i = around->index(cdt.infinite_vertex());
            hull.emplace_back(around->vertex(Cdt::ccw(i)), around->vertex(Cdt::cw(i)));
        } while (++around != first);
        for (const auto& [a, b] : hull)
            cdt.insert_constraint(a, b);
        constraintCount = hull.size();
    }

    if (!RefineSegments(cdt, pointCount, constraintCount))
        return false;

    // Only now may faces be judged: refinement changes them.
    for (const Cdt::Face_handle face : cdt.all_face_handles())
        face->set_in_domain(true);
    std::queue<Cdt::Face_handle> pending;
    Cdt::Face_circulator around = cdt.incident_faces(cdt.infinite_vertex());
    const Cdt::Face_circulator first = around;
    do
    {
        around->set_in_domain(false);
        pending.push(around);
    } while (++around != first);
    CarveFrom(pending);

    for (std::size_t h = 0; useSegments && h < holeCount; ++h)
    {
        const double x = holePoints[2 * h];
        const double y = holePoints[2 * h + 1];
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        const Cdt::Face_handle face = cdt.locate(CdtPoint(x, y));
        if (face == Cdt::Face_handle() || cdt.is_infinite(face) || !face->is_in_domain())
            continue;
        face->set_in_domain(false);
        pending.push(face);
        CarveFrom(pending);
    }

    // Added points follow the input points, in the library's vertex order.
    std::vector<double> points(inputPoints.begin(), inputPoints.begin() + static_cast<std::ptrdiff_t>(2 * pointCount));
    int next = static_cast<int>(pointCount);
    for (const Cdt::Vertex_handle v : cdt.finite_vertex_handles())
    {
        if (v->info().m_index >= 0)
            continue;
        v->info().m_index = next++;
        points.push_back(v->point().x());
        points.push_back(v->point().y());
    }

    std::vector<std::int32_t> triangles;
    triangles.reserve(3 * cdt.number_of_faces());
    for (const Cdt::Face_handle face : cdt.finite_face_handles())
    {
        if (!face->is_in_domain())
            continue;
        for (int k = 0; k < 3; ++k)
            triangles.push_back(face->vertex(k)->info().m_index);
    }
    if (triangles.empty())
        return false;

    outTriangles = std::move(triangles);
    outPoints = std::move(points);
    return true;
}

// Every added point lies on a segment, where the angle of its fan of triangles is straight.
// The fan is folded one convex corner at a time (two triangles replaced by two covering the
// same quadrilateral, one of them without the point) until the point is left only in the
// flat triangle, which is dropped. False when a fan is not one chain or no corner can be
// folded; triangles is then partly rewritten.
bool FoldAway(const std::vector<double>& xy, int inputCount, std::vector<std::int32_t>& triangles)
{
    const int total = static_cast<int>(xy.size() / 2);
    if (total == inputCount)
        return true;
    const auto orient = [&xy](int a, int b, int c) {
        return (xy[2 * b] - xy[2 * a]) * (xy[2 * c + 1] - xy[2 * a + 1]) -
               (xy[2 * b + 1] - xy[2 * a + 1]) * (xy[2 * c] - xy[2 * a]);
    };
    std::vector<std::array<int, 3>> live;
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        live.push_back({triangles[t], triangles[t + 1], triangles[t + 2]});

    std::vector<std::array<int, 3>> rest;
    for (int m = inputCount; m < total; ++m)
    {
        // The fan around m, counter-clockwise: after[a] = b for each triangle (m, a, b).
        std::map<int, int> after;
        std::set<int> reached;
        rest.clear();
        for (const std::array<int, 3>& t : live)
        {
            int k = 0;
            while (k < 3 && t[k] != m)
                ++k;
            if (k == 3)
            {
                rest.push_back(t);
                continue;
            }
            const int a = t[(k + 1) % 3];
            const int b = t[(k + 2) % 3];
            if (!after.emplace(a, b).second || !reached.insert(b).second)
                return false;
        }
        if (after.empty())
            continue;
        std::vector<int> chain;
        for (const auto& [a, b] : after)
            if (reached.count(a) == 0)
            {
                chain.push_back(a);
                break;
            }
        if (chain.empty()) // a closed fan: the point is not on the rim
            return false;
        for (auto at = after.find(chain.back()); at != after.end() && chain.size() <= after.size();
             at = after.find(chain.back()))
            chain.push_back(at->second);
        if (chain.size() != after.size() + 1)
            return false;

        while (chain.size() > 2)
        {
            std::size_t fold = 0;
            for (std::size_t i = 1; i + 1 < chain.size() && fold == 0; ++i)
                if (orient(chain[i - 1], chain[i], chain[i + 1]) > 0.0 &&
                    (chain.size() == 3 || orient(m, chain[i - 1], chain[i + 1]) > 0.0))
                    fold = i;
            if (fold == 0)
                return false;
            rest.push_back({chain[fold - 1], chain[fold], chain[fold + 1]});
            chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(fold));
        }
        live.swap(rest);
    }

    triangles.clear();
    for (const std::array<int, 3>& t : live)
        triangles.insert(triangles.end(), t.begin(), t.end());
    return true;
}

} // namespace

QvTriangleCommand::QvTriangleCommand() = default;

QvTriangleCommand::QvTriangleCommand(const std::vector<double>& points, const std::vector<std::int32_t>& segments)
    : m_inputPoints(points), m_segments(segments)
{
}

QvTriangleCommand::QvTriangleCommand(const std::vector<QvPoint>& points, Shape shape)
{
    std::vector<QvPoint> flat;
    static_cast<void>(FlattenPointsToPlane(points, flat));
    m_inputPoints.reserve(2 * flat.size());
    for (const QvPoint& p : flat)
    {
        m_inputPoints.push_back(p[0]);
        m_inputPoints.push_back(p[1]);
    }
    if (shape == Shape::Outline && !flat.empty())
    {
        const std::int32_t n = static_cast<std::int32_t>(flat.size());
        m_segments.reserve(2 * flat.size());
        for (std::int32_t i = 0; i < n; ++i)
        {
            m_segments.push_back(i);
            m_segments.push_back((i + 1) % n);
        }
    }
}

QvTriangleCommand::~QvTriangleCommand() = default;

bool QvTriangleCommand::Execute()
{
    m_outputPoints.clear();
    m_outputTriangles.clear();
    try
    {
        return Triangulate(m_inputPoints, m_segments, m_holePoints, m_outputPoints, m_outputTriangles);
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        // CGAL reports broken preconditions by exception; the input was unusable.
        m_outputPoints.clear();
        m_outputTriangles.clear();
        return false;
    }
}

bool QvTriangleCommand::FoldAddedPoints()
{
    const std::size_t inputCount = m_inputPoints.size() / 2;
    if (m_outputTriangles.empty() || m_outputPoints.size() / 2 < inputCount)
        return false;
    std::vector<std::int32_t> triangles = m_outputTriangles;
    if (!FoldAway(m_outputPoints, static_cast<int>(inputCount), triangles))
        return false;
    m_outputTriangles = std::move(triangles);
    m_outputPoints.resize(2 * inputCount);
    return true;
}
