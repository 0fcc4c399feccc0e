// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/mesh/QvMeshLocalParameterize.h"

#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/QvMatrix.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvMeshParameterize.h"

namespace {

bool IsVertexOf(const QvMesh& mesh, std::int32_t v)
{
    return v >= 0 && static_cast<std::size_t>(v) < mesh.m_vertices.size();
}

} // namespace

// Takes the whole mesh as the patch and the boundary loop with the most vertices as its border.
// Vertices on the other loops (holes) stay inside, so their positions are solved for and not
// prescribed.
QvMeshLocalParameterize::QvMeshLocalParameterize(QvMesh* mesh) : m_pMesh(mesh)
{
    if (!mesh)
        return;
    std::vector<std::vector<int>> loops;
    mesh->GetBoundaryLoops(loops);
    std::size_t best = 0;
    // The comparison is strict, so among loops of equal length the first one is kept.
    for (std::size_t i = 1; i < loops.size(); ++i)
        if (loops[i].size() > loops[best].size())
            best = i;
    if (!loops.empty())
        m_loop.assign(loops[best].begin(), loops[best].end());

    m_vertexClasses.assign(mesh->m_vertices.size(), kQvPatchInside);
    for (const std::int32_t v : m_loop)
        m_vertexClasses[static_cast<std::size_t>(v)] = kQvPatchBorder;
    m_edgeClasses.resize(mesh->m_edges.size());
    // Boundary edges of every loop become border here, though only the chosen loop's vertices do.
    // The weights are not affected, because they only ask whether an edge is outside.
    for (std::size_t e = 0; e < mesh->m_edges.size(); ++e)
        m_edgeClasses[e] = mesh->m_edges[e].IsBoundary() ? kQvPatchBorder : kQvPatchInside;
    m_faceClasses.assign(mesh->m_faces.size(), kQvPatchInside);
}

// Limits the patch to the faces on the seed's side of the loop. Everything starts outside, the
// loop is marked as border, and the faces reached from the seed vertex then turn what is still
// outside into inside.
QvMeshLocalParameterize::QvMeshLocalParameterize(QvMesh* mesh, const std::vector<std::int32_t>& loop,
                                                 std::int32_t seed)
    : m_pMesh(mesh), m_loop(loop)
{
    if (!mesh)
        return;
    m_vertexClasses.assign(mesh->m_vertices.size(), kQvPatchOutside);
    m_edgeClasses.assign(mesh->m_edges.size(), kQvPatchOutside);
    m_faceClasses.assign(mesh->m_faces.size(), kQvPatchOutside);

    std::vector<std::int32_t> barrier;
    const std::size_t count = m_loop.size();
    for (std::size_t k = 0; k < count; ++k)
    {
        const std::int32_t a = m_loop[k];
        // The modulo closes the loop: with four vertices, k = 3 pairs the last one with m_loop[0].
        // Neighbours in the loop must be joined by a mesh edge to block the fill, since a pair
        // without one adds nothing to the barrier.
        const std::int32_t b = m_loop[(k + 1) % count];
        if (!IsVertexOf(*mesh, a))
            continue;
        if (IsVertexOf(*mesh, b))
        {
            const int e = mesh->FindEdge(a, b);
            if (e != -1)
            {
                m_edgeClasses[static_cast<std::size_t>(e)] = kQvPatchBorder;
                barrier.push_back(e);
            }
        }
        m_vertexClasses[static_cast<std::size_t>(a)] = kQvPatchBorder;
    }

    // When no region holds the seed, faces stays empty and the patch consists of the loop's
    // vertices and edges alone.
    std::vector<std::int32_t> faces;
    (void)FindRegionFaces(mesh, barrier, seed, faces);
    for (const std::int32_t f : faces)
    {
        const QvFace& face = mesh->m_faces[static_cast<std::size_t>(f)];
        m_faceClasses[static_cast<std::size_t>(f)] = kQvPatchInside;
        for (int c = 0; c < 3; ++c)
        {
            std::uint32_t& vc = m_vertexClasses[static_cast<std::size_t>(face.m_vertices[c])];
            // Only outside is raised to inside. The loop was marked before this pass, and
            // overwriting its border class would free vertices whose positions have to stay fixed.
            // The sides below follow the same rule.
            if (vc == kQvPatchOutside)
                vc = kQvPatchInside;
            std::uint32_t& ec = m_edgeClasses[static_cast<std::size_t>(face.m_edges[c])];
            if (ec == kQvPatchOutside)
                ec = kQvPatchInside;
        }
    }
}

QvMeshLocalParameterize::~QvMeshLocalParameterize() = default;

// Splits the faces into components that do not connect across barrier edges, and appends to faces
// the first component with a corner at vertex seed. Components are tried by their lowest face
// index, so a seed lying on the barrier itself, and thus touching several, selects the one found
// first. Returns false, with faces unchanged, when no face has that corner.
bool QvMeshLocalParameterize::FindRegionFaces(const QvMesh* mesh, const std::vector<std::int32_t>& barrierEdges,
                                              std::int32_t seed, std::vector<std::int32_t>& faces)
{
    if (!mesh)
        return false;
    const std::size_t faceCount = mesh->m_faces.size();
    std::vector<char> barrier(mesh->m_edges.size(), 0);
    for (const std::int32_t e : barrierEdges)
        if (e >= 0 && static_cast<std::size_t>(e) < barrier.size())
            barrier[static_cast<std::size_t>(e)] = 1;

    // Shared by all the starts, so each face enters at most one component and the search visits it
    // once.
    std::vector<char> reached(faceCount, 0);
    std::vector<std::int32_t> component;
    for (std::size_t start = 0; start < faceCount; ++start)
    {
        if (reached[start])
            continue;
        reached[start] = 1;
        component.assign(1, static_cast<std::int32_t>(start));
        bool hasSeed = false;
        // component is both the queue and the result. It grows inside the loop, so it is walked by
        // index and its size is read again at each step.
        for (std::size_t at = 0; at < component.size(); ++at)
        {
            const int f = component[at];
            const QvFace& face = mesh->m_faces[static_cast<std::size_t>(f)];
            for (int c = 0; c < 3; ++c)
            {
                if (face.m_vertices[c] == seed)
                    hasSeed = true;
                const int e = face.m_edges[c];
                if (barrier[static_cast<std::size_t>(e)])
                    continue;
                // On a boundary edge the other face is -1, which ends the walk on that side.
                const int g = mesh->m_edges[static_cast<std::size_t>(e)].GetOtherFace(f);
                if (g == -1 || reached[static_cast<std::size_t>(g)])
                    continue;
                // Marked when queued and not when visited; otherwise a face reachable over two
                // sides could be listed twice.
                reached[static_cast<std::size_t>(g)] = 1;
                component.push_back(g);
            }
        }
        // Tested only after the component is exhausted, so the caller gets the whole region and
        // not just the part walked before the seed turned up.
        if (hasSeed)
        {
            faces.insert(faces.end(), component.begin(), component.end());
            return true;
        }
    }
    return false;
}

// The steps depend on each other: MapBoundary clears the arrays and places the loop, BuildSystem
// forms the equations, and Solve reads the placed loop as its right-hand side.
bool QvMeshLocalParameterize::Run()
{
    // Cleared first, so a failed rerun does not leave an earlier success standing and
    // CreateParameterMesh then returns null.
    m_bSolved = false;
    if (!MapBoundary())
        return false;
    BuildSystem();
    if (!Solve())
        return false;
    // The extent is measured over the patch alone, as Normalize does.
    const std::vector<char> patch = PatchMask();
    // A result that fails in either coordinate stops here, before m_u and m_v are rescaled.
    if (!QvHasUnitExtent(m_u, &patch) || !QvHasUnitExtent(m_v, &patch))
        return false;
    Normalize();
    m_bSolved = true;
    return true;
}

void QvMeshLocalParameterize::GetUV(std::int32_t i, double& u, double& v) const { QvPairAt(m_u, m_v, i, u, v); }

std::unique_ptr<QvMesh> QvMeshLocalParameterize::CreateParameterMesh() const
{
    if (!m_bSolved)
        return nullptr;
    const std::vector<char> patch = PatchMask();
    return QvFlatCopy(m_pMesh, m_u, m_v, &patch);
}

bool QvMeshLocalParameterize::MapBoundary()
{
    if (!m_pMesh)
        return false;
    // Comes before any early return and sets every coordinate to 0. Solve relies on those zeros
    // for the inside vertices.
    InitArrays();
    std::vector<QvPoint> positions;
    positions.reserve(m_loop.size());
    for (const std::int32_t v : m_loop)
    {
        if (!IsVertexOf(*m_pMesh, v))
            return false;
        positions.push_back(m_pMesh->m_vertices[static_cast<std::size_t>(v)].m_point);
    }
    std::vector<QvPoint> placed;
    if (!QvPlaceLoopByProjection(positions, placed))
        return false;
    for (std::size_t k = 0; k < m_loop.size(); ++k)
    {
        const std::size_t v = static_cast<std::size_t>(m_loop[k]);
        m_u[v] = placed[k][0];
        m_v[v] = placed[k][1];
    }
    return true;
}

void QvMeshLocalParameterize::InitArrays()
{
    const std::size_t n = m_pMesh ? m_pMesh->m_vertices.size() : 0;
    m_u.assign(n, 0.0);
    m_v.assign(n, 0.0);
    m_weights.assign(n, std::vector<double>());
}

// Appends one weight per incident edge of vertex i, in the order of its edge list, so entry k
// belongs to edge k. Edges outside the patch keep 0 to hold that alignment. An invalid vertex
// appends nothing.
void QvMeshLocalParameterize::VertexWeights(std::int32_t i, std::vector<double>& out) const
{
    if (!m_pMesh || !IsVertexOf(*m_pMesh, i))
        return;
    const QvMesh& mesh = *m_pMesh;
    const auto& incident = mesh.m_vertices[static_cast<std::size_t>(i)].m_edges;
    const std::size_t first = out.size();
    out.resize(first + incident.size(), 0.0);
    const QvPoint& pi = mesh.m_vertices[static_cast<std::size_t>(i)].m_point;
    for (std::size_t k = 0; k < incident.size(); ++k)
    {
        const int e = incident[k];
        if (m_edgeClasses[static_cast<std::size_t>(e)] == kQvPatchOutside)
            continue;
        const QvEdge& edge = mesh.m_edges[static_cast<std::size_t>(e)];
        const int j = edge.GetOtherVertex(i);
        QvPoint corners[2];
        int count = 0;
        for (const int f : edge.m_faces)
        {
            // Faces beyond the patch are left out, so an edge on the loop is weighted by its patch
            // side alone, even where the mesh continues past it.
            if (f == -1 || m_faceClasses[static_cast<std::size_t>(f)] == kQvPatchOutside)
                continue;
            const int c = mesh.m_faces[static_cast<std::size_t>(f)].GetThirdVertex(i, j);
            if (c != -1)
                corners[count++] = mesh.m_vertices[static_cast<std::size_t>(c)].m_point;
        }
        out[first + k] = QvMeanValueWeight(pi, mesh.m_vertices[static_cast<std::size_t>(j)].m_point, corners, count);
    }
}

// Gives each patch vertex one row. An inside vertex states that its position minus the weighted
// sum of its neighbours is 0; a border vertex gets a lone 1 on the diagonal, which pins it to its
// placed position.
void QvMeshLocalParameterize::BuildSystem()
{
    if (!m_pMesh)
        return;
    const QvMesh& mesh = *m_pMesh;
    const std::size_t n = mesh.m_vertices.size();
    m_weights.resize(n);
    m_compact.assign(n, -1);
    std::int32_t next = 0;
    // Rows are numbered without gaps: classes outside, inside, border, inside give -1, 0, 1, 2.
    for (std::size_t i = 0; i < n; ++i)
        if (m_vertexClasses[i] != kQvPatchOutside)
            m_compact[i] = next++;

    m_triplets.clear();
    m_triplets.reserve(6 * n);
    std::vector<double> w;
    std::vector<double> active;
    for (std::size_t i = 0; i < n; ++i)
    {
        const int ci = m_compact[i];
        if (ci < 0)
            continue;
        const auto& incident = mesh.m_vertices[i].m_edges;
        w.clear();
        VertexWeights(static_cast<std::int32_t>(i), w);
        // Only the edges that take part share the weight; outside edges keep 0.
        active.clear();
        // The taking-part weights are packed together, normalised and put back by the same walk.
        // With edges in, out, in and weights 2, 0, 6, active holds {2, 6}, and its results return
        // to slots 0 and 2.
        for (std::size_t k = 0; k < incident.size(); ++k)
            if (m_edgeClasses[static_cast<std::size_t>(incident[k])] != kQvPatchOutside)
                active.push_back(w[k]);
        QvNormalizeWeights(active);
        std::size_t a = 0;
        for (std::size_t k = 0; k < incident.size(); ++k)
            if (m_edgeClasses[static_cast<std::size_t>(incident[k])] != kQvPatchOutside)
                w[k] = active[a++];

        if (m_vertexClasses[i] == kQvPatchInside)
            for (std::size_t k = 0; k < incident.size(); ++k)
            {
                const QvEdge& edge = mesh.m_edges[static_cast<std::size_t>(incident[k])];
                if (m_edgeClasses[static_cast<std::size_t>(incident[k])] == kQvPatchOutside)
                    continue;
                const int cj = m_compact[static_cast<std::size_t>(edge.GetOtherVertex(static_cast<int>(i)))];
                if (cj >= 0)
                    m_triplets.emplace_back(ci, cj, -w[k]);
            }
        m_triplets.emplace_back(ci, ci, 1.0);
        m_weights[i] = w;
    }
}

bool QvMeshLocalParameterize::Solve()
{
    // The sizes agree only when InitArrays and BuildSystem both ran for the same vertex count.
    if (!m_pMesh || m_compact.size() != m_u.size())
        return false;
    // The highest row number plus one is the row count, so -1 entries add nothing: -1, 0, 1, 2
    // gives 3.
    std::int32_t rows = 0;
    for (const std::int32_t c : m_compact)
        rows = std::max(rows, c + 1);
    if (rows == 0)
        return false;
    QvMatrix b(rows, 2);
    for (std::size_t i = 0; i < m_compact.size(); ++i)
        if (m_compact[i] >= 0)
        {
            // Border vertices supply their placed coordinates here and inside vertices the 0 left
            // by InitArrays, which is what their equations need. One factor serves both columns, u
            // and v.
            b[m_compact[i]][0] = m_u[i];
            b[m_compact[i]][1] = m_v[i];
        }
    QvMatrix x(rows, 2);
    if (!SolveSparseLinearSystem(m_triplets, b, x, 0))
        return false;
    // Only inside vertices take the solution; the border keeps its placed values exactly, free of
    // solver rounding.
    for (std::size_t i = 0; i < m_compact.size(); ++i)
        if (m_vertexClasses[i] == kQvPatchInside)
        {
            m_u[i] = x[m_compact[i]][0];
            m_v[i] = x[m_compact[i]][1];
        }
    return true;
}

// u and v are rescaled by separate calls, neither of which sees the other's range, so the two need
// not share one scale.
void QvMeshLocalParameterize::Normalize()
{
    const std::vector<char> patch = PatchMask();
    QvRescaleToUnit(m_u, &patch);
    QvRescaleToUnit(m_v, &patch);
}

std::vector<char> QvMeshLocalParameterize::PatchMask() const
{
    std::vector<char> patch(m_vertexClasses.size());
    // Border and inside both count as patch. Outside vertices still hold the 0 from InitArrays,
    // which could distort the measured range if they were included.
    for (std::size_t i = 0; i < patch.size(); ++i)
        patch[i] = m_vertexClasses[i] != kQvPatchOutside ? 1 : 0;
    return patch;
}

std::string QvMeshLocalParameterize::DumpTablePath() { return DumpRowsPath(); }

void QvMeshLocalParameterize::DumpTable(const std::vector<std::vector<double>>& rows) { DumpRowsToTextFile(rows); }
