// SPDX-License-Identifier: GPL-3.0-or-later
// The demo's clearance between two placed crowns (DemoCase.h), found by brute force over
// each crown's vertices and the other's triangles. Built optimised in every tree: the
// demo's contacts ask for it a few hundred times, and with crowns as fine as a scan's the
// unoptimised sanitizer build spent about a minute there.
#include "testing/DemoCase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/mesh/QvMesh.h"

namespace qvtest {

namespace {

// A crown carried into the space shared by both, its triangles as indices into points. The box
// starts inside out so that the first point sets both ends; with no vertices it stays that way.
struct Placed
{
    std::vector<QvPoint> points;
    std::vector<std::array<int, 3>> faces;
    double lo[3] = {1e300, 1e300, 1e300};
    double hi[3] = {-1e300, -1e300, -1e300};
};

// Applies the top three rows of m, so m must be affine. Vertex order within each face is kept,
// since OneWay reads inside and outside from the winding; a mirroring matrix would swap the two.
Placed Place(const QvMesh& mesh, const QvMatrix& m)
{
    Placed out;
    out.points.reserve(mesh.m_vertices.size());
    for (const QvVertex& v : mesh.m_vertices)
    {
        const double* p = v.m_point.m_coord;
        QvPoint q;
        for (int i = 0; i < 3; ++i)
        {
            q.m_coord[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
            out.lo[i] = std::min(out.lo[i], q.m_coord[i]);
            out.hi[i] = std::max(out.hi[i], q.m_coord[i]);
        }
        out.points.push_back(q);
    }
    for (const QvFace& f : mesh.m_faces)
        out.faces.push_back({f.m_vertices[0], f.m_vertices[1], f.m_vertices[2]});
    return out;
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Nearest point of triangle abc to p (the region walk of Ericson's book).
void ClosestOnTriangle(const double* p, const double* a, const double* b, const double* c, double* out)
{
    double ab[3], ac[3], ap[3];
    for (int i = 0; i < 3; ++i)
    {
        ab[i] = b[i] - a[i];
        ac[i] = c[i] - a[i];
        ap[i] = p[i] - a[i];
    }
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    auto set = [out](const double* base, const double* e1, double s, const double* e2, double t) {
        for (int i = 0; i < 3; ++i)
            out[i] = base[i] + s * e1[i] + t * e2[i];
    };
    // Corner a: p lies behind both edges that leave it.
    if (d1 <= 0.0 && d2 <= 0.0)
        return set(a, ab, 0.0, ac, 0.0);
    double bp[3];
    for (int i = 0; i < 3; ++i)
        bp[i] = p[i] - b[i];
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return set(a, ab, 1.0, ac, 0.0);
    // vc is the unscaled barycentric weight of c; at zero or below, p projects onto or past edge
    // ab. With a (0,0,0), b (4,0,0), c (0,4,0) and p (1,-1,0), d1 = 4, d3 = -12 and vc = -64, so
    // the fraction is 4 / 16 and the point (1,0,0).
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return set(a, ab, d1 / (d1 - d3), ac, 0.0);
    double cp[3];
    for (int i = 0; i < 3; ++i)
        cp[i] = p[i] - c[i];
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return set(a, ab, 0.0, ac, 1.0);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return set(a, ab, 0.0, ac, d2 / (d2 - d6));
    // Edge bc has no vector of its own: d4 - d3 and d5 - d6 are p's projections on it from b and
    // from c, and w runs from b to c.
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        for (int i = 0; i < 3; ++i)
            out[i] = b[i] + w * (c[i] - b[i]);
        return;
    }
    // Only the interior is left, where the weights over their sum are the barycentric coordinates.
    const double denom = 1.0 / (va + vb + vc);
    set(a, ab, vb * denom, ac, vc * denom);
}

// Squared distance to the box, 0 inside it.
double BoxDistance2(const double* p, const double* lo, const double* hi)
{
    double d = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        const double e = p[i] < lo[i] ? lo[i] - p[i] : (p[i] > hi[i] ? p[i] - hi[i] : 0.0);
        d += e * e;
    }
    return d;
}

// One direction of the clearance: vertices of `from` against triangles of `to`. A
// triangle whose box is farther than the best so far cannot be the nearest one.
void OneWay(const Placed& from, const Placed& to, double* gap, double* depth)
{
    // Any triangle within 2 of a vertex passes the box tests, so distances up to 2 are found;
    // larger ones may come out too large or not at all.
    const double margin = 2.0;
    struct Near
    {
        int face;
        double lo[3], hi[3];
    };
    std::vector<Near> faces;
    for (std::size_t f = 0; f < to.faces.size(); ++f)
    {
        Near n{static_cast<int>(f), {1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
            {
                const double v = to.points[static_cast<std::size_t>(to.faces[f][k])].m_coord[i];
                n.lo[i] = std::min(n.lo[i], v);
                n.hi[i] = std::max(n.hi[i], v);
            }
        // Boxes must overlap on all three axes once widened: with from.hi at 10, a triangle
        // starting at 11.5 stays and one at 12.5 goes.
        bool near = true;
        for (int i = 0; i < 3; ++i)
            near = near && n.hi[i] >= from.lo[i] - margin && n.lo[i] <= from.hi[i] + margin;
        if (near)
            faces.push_back(n);
    }
    for (const QvPoint& q : from.points)
    {
        const double* p = q.m_coord;
        // A vertex inside the box is never skipped, however small the gap already is, because it
        // may be a penetrating one.
        const double outside = BoxDistance2(p, to.lo, to.hi);
        // Outside the other crown's box the vertex is outside the crown, no nearer than the box.
        if (outside > margin * margin || (outside > 0.0 && outside >= *gap * *gap))
            continue;
        double best = 1e300, side = 1.0;
        for (const Near& n : faces)
        {
            // Both sides are squared. Ties are skipped too, so the first of equally near triangles
            // decides the side.
            if (BoxDistance2(p, n.lo, n.hi) >= best)
                continue;
            const auto& tri = to.faces[static_cast<std::size_t>(n.face)];
            const double* a = to.points[static_cast<std::size_t>(tri[0])].m_coord;
            const double* b = to.points[static_cast<std::size_t>(tri[1])].m_coord;
            const double* c = to.points[static_cast<std::size_t>(tri[2])].m_coord;
            double x[3];
            ClosestOnTriangle(p, a, b, c, x);
            const double dx = p[0] - x[0], dy = p[1] - x[1], dz = p[2] - x[2];
            const double d = dx * dx + dy * dy + dz * dz;
            if (d < best)
            {
                best = d;
                // The normal stays unnormalised because only the sign of side is used;
                // anticlockwise faces seen from outside make it negative within the crown.
                const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                const double nn[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                side = dx * nn[0] + dy * nn[1] + dz * nn[2];
            }
        }
        // No triangle was near enough; going on would record the square root of the start value as
        // a gap.
        if (best == 1e300)
            continue;
        const double d = std::sqrt(best);
        // A vertex lying exactly on a triangle has side 0 and counts as a gap of 0.
        if (side < 0.0 && d < margin)
            *depth = std::max(*depth, d);
        else
            *gap = std::min(*gap, d);
    }
}

} // namespace

double DemoClearance(const QvMesh& a, const QvMatrix& placeA, const QvMesh& b, const QvMatrix& placeB)
{
    const Placed pa = Place(a, placeA), pb = Place(b, placeB);
    double gap = 1e300, depth = 0.0;
    // Both directions are needed, as a vertex of either crown may be the nearest or deepest. The
    // second pass starts from the first one's gap and so skips more.
    OneWay(pa, pb, &gap, &depth);
    OneWay(pb, pa, &gap, &depth);
    // Any penetration outranks the gap: gap 0.1 with depth 0.3 gives -0.3. With no vertex in range
    // the result is 1e300.
    return depth > 0.0 ? -depth : gap;
}

} // namespace qvtest
