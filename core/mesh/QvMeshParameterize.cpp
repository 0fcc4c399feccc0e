// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/mesh/QvMeshParameterize.h"

#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPlane.h"
#include "core/geometry/QvPolyline.h"
#include "core/mesh/QvMesh.h"

namespace {

// Index of the loop with the most vertices; the first of equal length wins.
std::size_t LongestLoop(const std::vector<std::vector<int>>& loops)
{
    // The caller must pass at least one loop: for an empty list the result is still 0, which is no
    // valid index. MapBoundary checks for that first.
    std::size_t best = 0;
    for (std::size_t i = 1; i < loops.size(); ++i)
        if (loops[i].size() > loops[best].size())
            best = i;
    return best;
}

// Lowest and highest of the values that count; see QvHasUnitExtent for the answer.
bool UnitExtent(const std::vector<double>& values, const std::vector<char>* counted, double& lo, double& hi)
{
    // Starting from +infinity and -infinity makes an empty selection fail by itself: with nothing
    // counted, hi - lo is -infinity and the final test is false.
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (counted != nullptr && (i >= counted->size() || (*counted)[i] == 0))
            continue;
        // A NaN has to be caught here, because every comparison with it is false: std::min and
        // std::max would keep lo and hi and the bad value would go unnoticed.
        if (std::isnan(values[i]))
            return false;
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    return hi - lo > 0.0 && std::isfinite(hi - lo);
}

} // namespace

bool QvPlaceLoopByProjection(const std::vector<QvPoint>& loop, std::vector<QvPoint>& out)
{
    const int m = static_cast<int>(loop.size());
    if (m < 3)
        return false;
    const std::unique_ptr<QvPlane> plane(QvPlane::FitPoints(loop));
    if (!plane)
        return false;
    // The rotation only turns the plane level. Offset and scale of the loop stay as they are,
    // since Run rescales u and v at the end.
    const QvMatrix rotation(plane->GetNormal(), QvVector(0.0, 0.0, 1.0));

    QvPolyline q;
    q.m_points.reserve(loop.size() + 1);
    for (const QvPoint& p : loop)
    {
        QvPoint r = rotation * plane->ProjectPoint(p);
        // Every projected point has the same height; rounding must not lift the
        // crossing test out of the plane.
        r[2] = 0.0;
        q.m_points.push_back(r);
    }

    // The closing edge can cross too, so the test runs on the closed loop.
    QvPolyline closedLoop(q.m_points);
    // The first point is repeated in a copy only; q keeps exactly m points, so the index
    // arithmetic modulo m below stays valid.
    closedLoop.m_points.push_back(q.m_points.front());
    if (closedLoop.IsSelfIntersecting())
    {
        std::vector<int> hull;
        if (q.ConvexHull(hull) && hull.size() > 1)
        {
            // Chord ends and lengths are read from this copy, so points already moved in q cannot
            // influence the runs handled later.
            const std::vector<QvPoint> projected = q.m_points;
            const std::size_t count = hull.size();
            for (std::size_t h = 0; h < count; ++h)
            {
                const int o = hull[h];
                const int t = hull[(h + 1) % count];
                // Number of loop steps from one hull corner forward to the next, wrapping past the
                // end. With m = 10, o = 8 and t = 2 it is 12 % 10 + 2 = 4, so vertices 9, 0 and 1
                // lie between. A span of 1 has nothing between its corners.
                const int span = (m + t - o) % m;
                if (span <= 1)
                    continue;
                std::vector<double> lengths(static_cast<std::size_t>(span));
                double total = 0.0;
                for (int r = 0; r < span; ++r)
                {
                    const int a = (o + r) % m;
                    lengths[static_cast<std::size_t>(r)] = projected[(a + 1) % m].Distance(projected[a]);
                    total += lengths[static_cast<std::size_t>(r)];
                }
                // When all points of the run coincide, the division by total below would give NaN;
                // the run is left as projected.
                if (!(total > 0.0))
                    continue;
                const QvPoint& from = projected[o];
                const QvVector chord = projected[t] - from;
                double walked = 0.0;
                // Starts at 1 and stops before span, so both hull corners stay put. The points
                // between keep their share of the run's length: steps of 1, 3 and 4 (total 8) put
                // them at 1/8 and 4/8 of the chord.
                for (int r = 1; r < span; ++r)
                {
                    walked += lengths[static_cast<std::size_t>(r - 1)];
                    q.m_points[(o + r) % m] = from + chord * (walked / total);
                }
            }
        }
    }
    out = std::move(q.m_points);
    return true;
}

double QvMeanValueWeight(const QvPoint& pi, const QvPoint& pj, const QvPoint* pk, int cornerCount)
{
    const QvVector s = pj - pi;
    double sum = 0.0;
    for (int c = 0; c < cornerCount; ++c)
        sum += std::tan(s.Angle(pk[c] - pi) / 2.0);
    // A zero-length edge divides by zero here. The infinity or NaN is not filtered, because it
    // makes the sum in QvNormalizeWeights non-finite, which selects the even weights there. As an
    // example, two right angles and a length of 2 give (1 + 1) / 2 = 1.
    return sum / s.Length();
}

void QvNormalizeWeights(std::vector<double>& weights)
{
    // A vertex without edges has no weights; leaving here keeps 1 / count from dividing by zero.
    if (weights.empty())
        return;
    double sum = 0.0;
    for (const double w : weights)
        sum += w;
    // Weights 1, 1, 2 become 0.25, 0.25, 0.5. A sum of 1 is what lets BuildSystem use a plain 1 on
    // the diagonal. A NaN sum fails the first test, an infinite one the second.
    if (sum > 0.0 && std::isfinite(sum))
    {
        for (double& w : weights)
            w /= sum;
        return;
    }
    const double even = 1.0 / static_cast<double>(weights.size());
    for (double& w : weights)
        w = even;
}

bool QvHasUnitExtent(const std::vector<double>& values, const std::vector<char>* counted)
{
    double lo = 0.0;
    double hi = 0.0;
    return UnitExtent(values, counted, lo, hi);
}

void QvPairAt(const std::vector<double>& u, const std::vector<double>& v, std::int32_t i, double& uOut, double& vOut)
{
    if (i < 0 || static_cast<std::size_t>(i) >= u.size() || static_cast<std::size_t>(i) >= v.size())
        return;
    uOut = u[static_cast<std::size_t>(i)];
    vOut = v[static_cast<std::size_t>(i)];
}

std::unique_ptr<QvMesh> QvFlatCopy(const QvMesh* mesh, const std::vector<double>& u, const std::vector<double>& v,
                                   const std::vector<char>* counted)
{
    // The lengths are compared before anything is copied, because the loop below indexes the
    // vertices, v and counted by positions of u.
    if (!mesh || u.size() != mesh->m_vertices.size() || v.size() != u.size() ||
        (counted != nullptr && counted->size() != u.size()))
        return nullptr;
    auto flat = std::make_unique<QvMesh>(*mesh);
    for (std::size_t i = 0; i < u.size(); ++i)
        flat->m_vertices[i].m_point =
            counted != nullptr && (*counted)[i] == 0 ? QvPoint(-1.0, -1.0, -1.0) : QvPoint(u[i], v[i], 0.0);
    return flat;
}

void QvRescaleToUnit(std::vector<double>& values, const std::vector<char>* counted)
{
    double lo = 0.0;
    double hi = 0.0;
    if (!UnitExtent(values, counted, lo, hi))
        return;
    const double h = 1.0 / (hi - lo);
    // With lo = 2 and hi = 6, h is 0.25 and a value of 3 becomes 0.75 - 0.5 = 0.25. Values that do
    // not count use the same mapping and can therefore land outside [0, 1].
    for (double& x : values)
        x = x * h - lo * h;
}

QvMeshParameterize::QvMeshParameterize(QvMesh* mesh, std::int32_t mode) : m_pMesh(mesh), m_mode(mode) {}

QvMeshParameterize::~QvMeshParameterize() = default;

bool QvMeshParameterize::Run()
{
    // Cleared before any step can fail, so a failed second Run does not leave CreateParameterMesh
    // working from the success of the first.
    m_bSolved = false;
    // The order matters: MapBoundary sizes the arrays and places the loop, BuildSystem turns the
    // mesh into matrix rows, and Solve reads the placed loop as its right-hand side.
    if (!MapBoundary())
        return false;
    BuildSystem();
    // A failed solve leaves the interior at (0, 0): the flat copy would be folded, so it
    // is reported instead of being normalised and handed out.
    if (!Solve())
        return false;
    // Must come before Normalize, which silently leaves a direction without extent unscaled.
    if (!QvHasUnitExtent(m_u, nullptr) || !QvHasUnitExtent(m_v, nullptr))
        return false;
    Normalize();
    m_bSolved = true;
    return true;
}

void QvMeshParameterize::GetUV(std::int32_t i, double& u, double& v) const { QvPairAt(m_u, m_v, i, u, v); }

std::unique_ptr<QvMesh> QvMeshParameterize::CreateParameterMesh() const
{
    return m_bSolved ? QvFlatCopy(m_pMesh, m_u, m_v, nullptr) : nullptr;
}

bool QvMeshParameterize::MapBoundary()
{
    if (!m_pMesh)
        return false;
    std::vector<std::vector<int>> loops;
    m_pMesh->GetBoundaryLoops(loops);
    if (loops.empty())
        return false;
    const std::vector<int>& loop = loops[LongestLoop(loops)];
    const std::size_t m = loop.size();
    // Zeroes u and v before the loop is written. Solve uses these same arrays as right-hand side,
    // and an inner vertex needs 0 there.
    InitArrays();

    std::vector<QvPoint> positions;
    positions.reserve(m);
    for (const int v : loop)
        positions.push_back(m_pMesh->m_vertices[static_cast<std::size_t>(v)].m_point);

    if (m_mode == 1)
    {
        std::vector<double> chords(m);
        double total = 0.0;
        for (std::size_t k = 0; k < m; ++k)
        {
            // The modulo makes the last chord the closing one, from the final vertex back to the
            // first, so total is the full perimeter.
            chords[k] = positions[(k + 1) % m].Distance(positions[k]);
            total += chords[k];
        }
        if (!(total > 0.0) || !std::isfinite(total))
            return false;
        double walked = 0.0;
        for (std::size_t k = 0; k < m; ++k)
        {
            // Share of the perimeter walked before vertex k. A square loop with sides of 1 gives
            // 0, 0.25, 0.5 and 0.75, that is (1, 0), (0, 1), (-1, 0) and (0, -1) up to rounding.
            // The closing chord counts in total but is not walked before any vertex.
            const double t = k == 0 ? 0.0 : walked / total;
            const std::size_t v = static_cast<std::size_t>(loop[k]);
            m_u[v] = std::cos(2.0 * kQvPi * t);
            m_v[v] = std::sin(2.0 * kQvPi * t);
            walked += chords[k];
        }
        return true;
    }
    if (m_mode == 0)
    {
        std::vector<QvPoint> placed;
        if (!QvPlaceLoopByProjection(positions, placed))
            return false;
        for (std::size_t k = 0; k < m; ++k)
        {
            const std::size_t v = static_cast<std::size_t>(loop[k]);
            m_u[v] = placed[k][0];
            m_v[v] = placed[k][1];
        }
        return true;
    }
    return false;
}

void QvMeshParameterize::InitArrays()
{
    const std::size_t n = m_pMesh ? m_pMesh->m_vertices.size() : 0;
    m_u.assign(n, 0.0);
    m_v.assign(n, 0.0);
    m_weights.assign(n, std::vector<double>());
}

void QvMeshParameterize::BuildSystem()
{
    if (!m_pMesh)
        return;
    const QvMesh& mesh = *m_pMesh;
    const int n = static_cast<int>(mesh.m_vertices.size());
    m_weights.resize(static_cast<std::size_t>(n));
    m_triplets.clear();
    // A capacity hint only; the list may grow beyond it.
    m_triplets.reserve(static_cast<std::size_t>(6) * static_cast<std::size_t>(n));
    std::vector<double> w;
    for (int i = 0; i < n; ++i)
    {
        // VertexWeights appends, so the weights of the previous vertex have to go first.
        w.clear();
        VertexWeights(i, w);
        QvNormalizeWeights(w);
        const auto& incident = mesh.m_vertices[static_cast<std::size_t>(i)].m_edges;
        // An inner row says that the vertex minus the weighted sum of its neighbours is 0: four
        // equal neighbours give 1 on the diagonal and four entries of -0.25. A boundary row has
        // the diagonal alone, so its solution repeats the right-hand side. w[k] belongs to
        // incident[k] because VertexWeights walks the same edge list.
        if (!mesh.IsBoundaryVertex(i))
            for (std::size_t k = 0; k < incident.size(); ++k)
            {
                const int j = mesh.m_edges[static_cast<std::size_t>(incident[k])].GetOtherVertex(i);
                m_triplets.emplace_back(i, j, -w[k]);
            }
        m_triplets.emplace_back(i, i, 1.0);
        m_weights[static_cast<std::size_t>(i)] = w;
    }
}

void QvMeshParameterize::VertexWeights(std::int32_t i, std::vector<double>& out) const
{
    if (!m_pMesh || i < 0 || static_cast<std::size_t>(i) >= m_pMesh->m_vertices.size())
        return;
    const QvMesh& mesh = *m_pMesh;
    const QvPoint& pi = mesh.m_vertices[static_cast<std::size_t>(i)].m_point;
    for (const int e : mesh.m_vertices[static_cast<std::size_t>(i)].m_edges)
    {
        const QvEdge& edge = mesh.m_edges[static_cast<std::size_t>(e)];
        const int j = edge.GetOtherVertex(i);
        // Room for the opposite corners of two faces, so an edge must not have more. A face entry
        // of -1 is skipped, which leaves one corner, and one tangent, for an edge with a single
        // face.
        QvPoint corners[2];
        int count = 0;
        for (const int f : edge.m_faces)
        {
            if (f == -1)
                continue;
            const int k = mesh.m_faces[static_cast<std::size_t>(f)].GetThirdVertex(i, j);
            if (k != -1)
                corners[count++] = mesh.m_vertices[static_cast<std::size_t>(k)].m_point;
        }
        out.push_back(QvMeanValueWeight(pi, mesh.m_vertices[static_cast<std::size_t>(j)].m_point, corners, count));
    }
}

bool QvMeshParameterize::Solve()
{
    if (!m_pMesh)
        return false;
    const QvMesh& mesh = *m_pMesh;
    const int n = static_cast<int>(mesh.m_vertices.size());
    if (n == 0 || m_u.size() != static_cast<std::size_t>(n) || m_v.size() != static_cast<std::size_t>(n))
        return false;
    // Columns 0 and 1 hold u and v, which share one matrix. The current values go in for inner
    // vertices too, so this must follow a fresh MapBoundary: results of an earlier solve would act
    // as a non-zero right-hand side.
    QvMatrix b(n, 2);
    for (int i = 0; i < n; ++i)
    {
        b[i][0] = m_u[static_cast<std::size_t>(i)];
        b[i][1] = m_v[static_cast<std::size_t>(i)];
    }
    QvMatrix x(n, 2);
    if (!SolveSparseLinearSystem(m_triplets, b, x, 0))
        return false;
    // Boundary vertices are not written back, so they keep their placed positions free of solver
    // rounding.
    for (int i = 0; i < n; ++i)
        if (!mesh.IsBoundaryVertex(i))
        {
            m_u[static_cast<std::size_t>(i)] = x[i][0];
            m_v[static_cast<std::size_t>(i)] = x[i][1];
        }
    return true;
}

void QvMeshParameterize::Normalize()
{
    QvRescaleToUnit(m_u, nullptr);
    QvRescaleToUnit(m_v, nullptr);
}

bool QvMeshParameterize::SolveBcg()
{
    if (!m_pMesh)
        return true;
    const QvMesh& mesh = *m_pMesh;
    const std::size_t n = mesh.m_vertices.size();
    if (n == 0 || m_u.size() != n || m_v.size() != n)
        return true;

    std::vector<char> boundary(n);
    // Counts n diagonal entries plus one per edge of each inner vertex. Storage needs one slot
    // more, because index n of m_sa holds no matrix entry.
    std::size_t entries = n;
    for (std::size_t k = 0; k < n; ++k)
    {
        boundary[k] = mesh.IsBoundaryVertex(static_cast<int>(k)) ? 1 : 0;
        if (!boundary[k])
            entries += mesh.m_vertices[k].m_edges.size();
    }
    QvBcgSolver solver(static_cast<std::int32_t>(n), entries + 1);
    // Row-indexed storage: slots 0 to n - 1 of m_sa hold the diagonal, and the off-diagonal
    // entries start at n + 1. Those of row k occupy m_ija[k] up to, but not including, m_ija[k +
    // 1], with their columns in m_ija at the same slots.
    solver.m_ija[0] = n + 1;
    std::size_t c = n;
    for (std::size_t k = 0; k < n; ++k)
    {
        if (!boundary[k])
        {
            const auto& incident = mesh.m_vertices[k].m_edges;
            // Weights exist after BuildSystem; without them the row keeps only its diagonal.
            const bool weighted = k < m_weights.size() && m_weights[k].size() == incident.size();
            for (std::size_t l = 0; l < incident.size(); ++l)
            {
                solver.m_sa[c + 1 + l] = weighted ? -m_weights[k][l] : 0.0;
                solver.m_ija[c + 1 + l] = static_cast<std::uint64_t>(
                    mesh.m_edges[static_cast<std::size_t>(incident[l])].GetOtherVertex(static_cast<int>(k)));
            }
            c += incident.size();
        }
        // c is the last slot used so far. With n = 3 and two neighbours in row 0, slots 4 and 5
        // are filled, c becomes 5 and m_ija[1] is 6. A boundary row leaves c alone, so its range
        // is empty.
        solver.m_ija[k + 1] = c + 1;
    }
    for (std::size_t k = 0; k < n; ++k)
        solver.m_sa[k] = 1.0;

    for (std::vector<double>* values : {&m_u, &m_v})
    {
        // The current values serve both as starting guess and as right-hand side. Inner rows
        // describe a pure weighted average only while their values are still 0, as MapBoundary
        // leaves them. The result is not rescaled here.
        std::vector<double> x = *values;
        const std::vector<double> b = *values;
        int iterations = 0;
        double error = 0.0;
        solver.Solve(b.data(), x.data(), 1, 20000, iterations, 1e-6, error);
        for (std::size_t k = 0; k < n; ++k)
            if (!boundary[k])
                (*values)[k] = x[k];
    }
    return true;
}
