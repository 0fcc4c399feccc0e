// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvCaseBounds.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/base/QvTypeCodes.h"
#include "core/geometry/QvMatrix.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvStoredCoordinate.h"
#include "core/model/QvRoot.h"

// Builds axis-aligned boxes around mesh vertices and checks their size, both as stored and under a
// 4 x 4 placement. Boxes grow point by point from an empty state marked by hi below lo, which the
// other operations test before using the corners. The case check boxes each mesh, compares it with
// the limit for its kind, and merges it into a total that has its own limit.
void QvCaseBox::Add(const double p[3])
{
    if (Empty())
    {
        // The first point must replace both corners: taking the minimum with the initial lo of 1
        // would keep 1 in a box whose only point is at 5.
        for (int a = 0; a < 3; ++a)
            lo[a] = hi[a] = p[a];
        return;
    }
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
    }
}

void QvCaseBox::Add(const QvCaseBox& other)
{
    // An empty box still holds corner values of 1 and -1, which would otherwise be added as real
    // points.
    if (other.Empty())
        return;
    Add(other.lo);
    Add(other.hi);
}

bool QvCaseBox::SpansAtMost(double extent) const
{
    return Empty() || (hi[0] - lo[0] <= extent && hi[1] - lo[1] <= extent && hi[2] - lo[2] <= extent);
}

bool QvCaseBox::SpansAtMostPlaced(double extent, const QvMatrix& m) const
{
    if (m.Rows() != 4 || m.Cols() != 4)
        return true;
    for (int c = 0; c < 3 && !Empty(); ++c)
    {
        // The column's length is the factor by which the placement stretches this edge: 1 for a
        // pure rotation, while a scale of 2 turns an edge of 30 into 60.
        const double column = std::sqrt(m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
        // Written as a negated comparison so that a NaN length is refused too.
        if (!(column * (hi[c] - lo[c]) <= extent))
            return false;
    }
    return true;
}

QvCaseBox QvCaseBox::Placed(const QvMatrix& m) const
{
    QvCaseBox out;
    if (Empty() || m.Rows() != 4 || m.Cols() != 4)
        return out;
    // Each bit of corner picks hi or lo for one axis: 5 is binary 101, so hi x, lo y, hi z. All
    // eight are needed because a rotation can make any of them the outermost.
    for (int corner = 0; corner < 8; ++corner)
    {
        const double p[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
        double q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
        out.Add(q);
    }
    return out;
}

double QvCaseBox::ReachPast(const QvCaseBox& other) const
{
    if (Empty() || other.Empty())
        return 0.0;
    double reach = 0.0;
    // Takes the largest overshoot on a single axis, not a diagonal distance. A box from -10 to 70
    // against one from 0 to 40 overshoots by 10 and 30, giving 30.
    for (int a = 0; a < 3; ++a)
        reach = std::max({reach, other.lo[a] - lo[a], hi[a] - other.hi[a]});
    return reach;
}

namespace {

std::atomic<std::uint64_t> g_verticesWalked{0};

} // namespace

QvCaseBox QvMeshBox(const QvEntity& entity)
{
    QvCaseBox box;
    // The cast is unchecked, so the caller must pass an entity that really is a QvMesh.
    const std::vector<QvVertex>& vertices = static_cast<const QvMesh&>(entity).m_vertices;
    for (const QvVertex& v : vertices)
        box.Add(v.m_point.m_coord);
    // Added once per call, not per vertex. Relaxed order is enough because the counter guards no
    // other data.
    g_verticesWalked.fetch_add(vertices.size(), std::memory_order_relaxed);
    return box;
}

std::uint64_t QvMeshBoxVerticesWalked() { return g_verticesWalked.load(std::memory_order_relaxed); }

double QvMaxExtentOfKind(const QvEntity& mesh)
{
    // A root keeps its base's code: it is told apart by its class.
    const QvTypeCode type = mesh.GetType();
    if (type == kQvTypeTooth || type == kQvTypeVirtualTooth || type == kQvTypeToothEmbeded ||
        dynamic_cast<const QvRoot*>(&mesh) != nullptr)
        return kQvMaxToothExtent;
    return kQvMaxStoredExtent;
}

bool QvCaseMeshesFit(const std::vector<QvEntity*>& meshes, QvCaseBox& out, std::vector<QvCaseBox>* boxes)
{
    bool fit = true;
    // The loop goes on after a mesh that is too large, so out and boxes cover every mesh even when
    // the answer is false, and boxes gains its entries in the order of meshes.
    for (const QvEntity* entity : meshes)
    {
        const QvCaseBox box = QvMeshBox(*entity);
        fit = fit && box.SpansAtMost(QvMaxExtentOfKind(*entity));
        out.Add(box);
        if (boxes)
            boxes->push_back(box);
    }
    // out keeps whatever it held before the call, so this limit covers those earlier points as
    // well. Meshes that each fit can still fail here by lying too far apart.
    return fit && out.SpansAtMost(kQvMaxStoredExtent);
}
