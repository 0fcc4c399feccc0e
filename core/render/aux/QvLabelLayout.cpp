// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvLabelLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvCircle.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvLine.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"

namespace
{

// World point to the coordinates of an orthonormal frame, and back.
QvPoint ToLocal(const QvPoint& o, const QvVector& x, const QvVector& y, const QvVector& z, const QvPoint& p)
{
    // The dot products are coordinates only while x, y and z are unit length and at right angles
    // to each other.
    const QvVector d = p - o;
    return QvPoint(d.Dot(x), d.Dot(y), d.Dot(z));
}
QvVector ToWorld(const QvVector& x, const QvVector& y, const QvVector& z, const QvVector& v)
{
    // Only turns the vector and adds no origin, so directions pass straight through and a caller
    // converting a point adds the origin itself.
    return x * v[0] + y * v[1] + z * v[2];
}

} // namespace

// Serves as a map's strict order: two numbers are equivalent only when equal, so no two teeth
// share a key.
bool QvOverlayArchLess(int a, int b)
{
    const int qa = a / 10, qb = b / 10;
    const int ua = a % 10, ub = b % 10;
    // Folds quadrants 5 to 8 onto 1 to 4, so 51 becomes quadrant 1 and is compared with 11 by
    // unit.
    const int fa = a < 50 ? qa : qa - 4;
    const int fb = b < 50 ? qb : qb - 4;
    if (fa == fb)
    {
        const bool outward = fa == 1 || fa == 4; // larger unit first
        if (ua != ub)
            return outward ? ua > ub : ua < ub;
        // Same position, one number permanent and one deciduous. For 11 and 51 the test 1 < 5 puts
        // 11 first; for 61 and 21 the test 6 > 2 puts 61 first.
        return outward ? qa < qb : qa > qb;
    }
    // Unknown quadrants after the lower arch, by number.
    auto rank = [](int q) { return q == 1 ? 0 : q == 2 ? 1 : q == 4 ? 2 : q == 3 ? 3 : 4; };
    if (rank(fa) != rank(fb))
        return rank(fa) < rank(fb);
    // The known quadrants have distinct ranks, so this line is reached only when both are unknown.
    return fa < fb;
}

// Takes position and axes from the middle of the curve, turns them to suit arch and side, then
// pushes the square out along the normal. Both early returns come before the first write to
// corners.
void QvPlaceLabelOnFacc(const QvTooth* tooth, QvPoint corners[4], bool plain)
{
    // Half the side of the square, since the corners lie s to either side of the centre.
    const double s = plain ? 1.0 : 2.0;
    const QvToothRef* ref = tooth->GetToothRef();
    if (ref == nullptr || ref->GetFacc().m_pCurve == nullptr)
        return;
    QvFrame f;
    if (!ref->GetFacc().m_pCurve->GetFrame(f, 0.5))
        return;
    QvVector X = f.m_dirX;
    QvVector Y = f.m_dirY;
    QvVector Z = f.m_dirZ;
    // Negating X and Y together is a half turn about Z: the label is turned round on lower teeth
    // while the frame keeps its handedness.
    if (!tooth->IsUpper())
    {
        X = X * -1.0;
        Y = Y * -1.0;
    }
    const int q = FdiQuadrant(tooth->GetFdi());
    // The reference for outward: the tooth's Y axis, reversed in quadrants 1 and 3, the same side
    // rule as in QvFindLabelAnchor.
    QvVector T = tooth->GetFrame()->m_dirY;
    if (q == 1 || q == 3)
        T = T * -1.0;
    // The curve's normal may point either way. X is reversed along with Z so that the label is not
    // mirrored.
    if (T.Dot(Z) < 0.0)
    {
        Z = Z * -1.0;
        X = X * -1.0;
    }
    // Starting from 0 means the square is never moved inwards from the curve, even if every vertex
    // lies behind it.
    double d = 0.0;
    for (const QvVertex& v : tooth->m_vertices)
        d = std::max(d, (v.m_point - f.m_centre).Dot(Z));
    const QvPoint K = f.m_centre + Z * d;
    corners[0] = K - X * s + Y * s;
    corners[1] = K - X * s - Y * s;
    corners[2] = K + X * s - Y * s;
    corners[3] = K + X * s + Y * s;
}

// Works in two passes: a first square at the anchor selects the vertices it would cover, then the
// final square is lifted by the highest of them. Unlike the FACC variant, vertices beside the
// square do not count.
void QvPlaceLabelOnCrown(const QvTooth* tooth, QvPoint corners[4], bool plain)
{
    const double s = plain ? 1.0 : 2.0;
    QvPoint P;
    QvFindLabelAnchor(tooth, P);
    QvVector N = QvEstimateSurfaceNormal(tooth, P, 10);
    N.Normalize();
    const int q = FdiQuadrant(tooth->GetFdi());
    QvVector A0 = tooth->GetFrame()->m_dirX;
    if (q == 2 || q == 3)
        A0 = A0 * -1.0;
    // Projects the tooth's X axis into the tangent plane. With A0 = (0.6, 0, 0.8) and N = (0, 0,
    // 1), A becomes (1, 0, 0) and B = A x N becomes (0, -1, 0).
    auto frameAt = [&](QvVector& A, QvVector& B) {
        A = A0 - N * A0.Dot(N);
        A.Normalize();
        B = A.Cross(N);
        B.Normalize();
    };
    // B points opposite to the up direction of the FACC square, so beginning at -A - B gives the
    // same corner order as there.
    auto fill = [&](const QvPoint& c, const QvVector& A, const QvVector& B, QvPoint out[4]) {
        out[0] = c - A * s - B * s;
        out[1] = c - A * s + B * s;
        out[2] = c + A * s + B * s;
        out[3] = c + A * s - B * s;
    };
    QvVector A;
    QvVector B;
    frameAt(A, B);
    QvPoint first[4];
    fill(P, A, B, first);
    // Inside test in the plane's own axes: the vertices an x-y test of their feet on the
    // plane finds, also on an upright plane, which x and y see edge-on (the label would
    // stay sunk in the crown).
    QvPoint quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = ToLocal(P, A, B, N, first[i]);
    // Vertices on the far side of the tooth can also pass the square test, but their heights are
    // negative and cannot raise d.
    double d = 0.0;
    for (const QvVertex& v : tooth->m_vertices)
    {
        const QvPoint local = ToLocal(P, A, B, N, v.m_point);
        if (QvPointInQuadXY(local, quad))
            d = std::max(d, local[2]);
    }
    const QvPoint P2 = P + N * d;
    // A0 and N have not changed, so the axes come out the same as in the first pass; only the
    // centre has moved.
    frameAt(A, B);
    fill(P2, A, B, corners);
}

// Keeps the crown faces on the facial side of the centroid, boxes them in tooth axes and shoots a
// line inwards from the middle of the box's facial side.
void QvFindLabelAnchor(const QvTooth* tooth, QvPoint& anchor)
{
    const QvFrame* tf = tooth->GetFrame();
    const auto& verts = tooth->m_vertices;
    auto pos = [&](int i) { return verts[static_cast<std::size_t>(i)].m_point; };
    std::vector<int> crown;
    QvPoint sum;
    for (const QvFace& f : tooth->m_faces)
    {
        if (f.m_tag == kQvFaceTagVirtualRoot)
            continue;
        // The stored index is used below to subscript m_faces, so each face's m_index must equal
        // its position in the array.
        crown.push_back(f.m_index);
        for (int k = 0; k < 3; ++k)
            sum += pos(f.m_vertices[k]);
    }
    // Set before any test, so the early return and a line that misses both leave this fallback in
    // place.
    anchor = tf->m_centre;
    if (crown.empty())
        return;
    // Averages face corners rather than vertices: a vertex counts once for each crown face using
    // it, so two faces divide by 6.
    const QvPoint G = sum / (3.0 * static_cast<double>(crown.size()));
    QvVector X = tf->m_dirX;
    QvVector Y = tf->m_dirY;
    X.Normalize();
    Y.Normalize();
    QvVector Z = X.Cross(Y);
    Z.Normalize();
    const int q = FdiQuadrant(tooth->GetFdi());
    const bool lowSide = (q == 1 || q == 3);
    std::vector<int> kept;
    std::set<int> keptVerts;
    for (int fi : crown)
    {
        const QvFace& f = tooth->m_faces[static_cast<std::size_t>(fi)];
        const QvPoint c = (pos(f.m_vertices[0]) + (pos(f.m_vertices[1]) - QvPoint()) +
                           (pos(f.m_vertices[2]) - QvPoint())) / 3.0;
        // A face is judged by its centroid, so faces straddling the middle are kept or dropped
        // whole.
        const double y = ToLocal(G, X, Y, Z, c)[1];
        if (lowSide ? y < 0.0 : y > 0.0)
        {
            kept.push_back(fi);
            for (int k = 0; k < 3; ++k)
                keptVerts.insert(f.m_vertices[k]);
        }
    }
    QvPoint mn;
    QvPoint mx;
    bool first = true;
    for (int v : keptVerts)
    {
        const QvPoint l = ToLocal(G, X, Y, Z, pos(v));
        for (int k = 0; k < 3; ++k)
        {
            // The first vertex sets both limits; comparing it with the default point would pull
            // the origin into the box.
            mn[k] = first ? l[k] : std::min(mn[k], l[k]);
            mx[k] = first ? l[k] : std::max(mx[k], l[k]);
        }
        first = false;
    }
    // Middle of the box in X and Z, at its facial extreme in Y. An X range of -4 to 2 gives -4 + 6
    // / 2 = -1.
    const QvPoint startLocal(mn[0] + (mx[0] - mn[0]) / 2.0, lowSide ? mn[1] : mx[1], mn[2] + (mx[2] - mn[2]) / 2.0);
    const QvVector dirLocal(0.0, lowSide ? 1.0 : -1.0, 0.0);
    const QvPoint start = G + ToWorld(X, Y, Z, startLocal - QvPoint());
    const QvLine line(start, ToWorld(X, Y, Z, dirLocal));
    std::vector<QvPoint> hits;
    // The kept faces all lie at or beyond the start along the line, so the first hit is the
    // outermost one.
    QvIntersectLineWithFaces(line, tooth, kept, hits);
    if (!hits.empty())
        anchor = hits.front();
}

void QvIntersectLineWithFaces(const QvLine& line, const QvTooth* tooth, const std::vector<int>& faces,
                              std::vector<QvPoint>& out)
{
    // The map sorts the hits by parameter and keeps one for equal values, as when the line meets
    // an edge shared by two faces.
    std::map<double, QvPoint> byT;
    for (int fi : faces)
    {
        const QvFace& f = tooth->m_faces[static_cast<std::size_t>(fi)];
        QvPoint hit;
        double t = 0.0;
        if (QvIntersectLineTriangle(line, tooth->m_vertices[static_cast<std::size_t>(f.m_vertices[0])].m_point,
                                  tooth->m_vertices[static_cast<std::size_t>(f.m_vertices[1])].m_point,
                                  tooth->m_vertices[static_cast<std::size_t>(f.m_vertices[2])].m_point, hit, t))
            byT.emplace(t, hit);
    }
    // Appends to out without clearing it, so a caller wanting only these hits passes an empty
    // vector.
    for (const auto& [t, p] : byT)
        out.push_back(p);
}

// Averaging over several rings evens out local bumps. With rings = 1 only the faces around the
// nearest vertex count; a tooth without vertices gives +Z.
QvVector QvEstimateSurfaceNormal(const QvTooth* tooth, const QvPoint& p, int rings)
{
    int nearest = -1;
    double best = 1e10;
    for (const QvVertex& v : tooth->m_vertices)
    {
        const double d = v.m_point.Distance(p);
        if (d < best)
        {
            best = d;
            nearest = v.m_index;
        }
    }
    QvVector sum;
    if (nearest < 0)
        return QvVector(0.0, 0.0, 1.0);
    // A set, because neighbouring vertices share faces and a later ring can return to earlier
    // vertices; each face must weigh only once.
    std::set<int> faces;
    std::vector<int> frontier{nearest};
    for (int r = 0; r < rings; ++r)
    {
        std::vector<int> next;
        for (int v : frontier)
        {
            std::vector<int> around;
            tooth->GetNeighborVertices(v, around);
            next.insert(next.end(), around.begin(), around.end());
            std::vector<int> vf;
            tooth->GetVertexFaces(v, vf, false);
            faces.insert(vf.begin(), vf.end());
        }
        std::sort(next.begin(), next.end());
        // Without removing duplicates the frontier would grow by repeats in each ring.
        next.erase(std::unique(next.begin(), next.end()), next.end());
        frontier.swap(next);
    }
    for (int f : faces)
        sum = sum + tooth->m_faces[static_cast<std::size_t>(f)].m_normal;
    sum.Normalize();
    return sum;
}

// Counts the edges crossed by a ray from p towards +X. For a square from -2 to 2, (0, 0) crosses
// one edge and is inside; (-3, 0) crosses two and is outside.
bool QvPointInQuadXY(const QvPoint& p, const QvPoint corners[4])
{
    int count = 0;
    for (int i = 1; i <= 4; ++i)
    {
        const QvPoint& a = corners[i - 1];
        const QvPoint& b = corners[i % 4];
        // A horizontal edge would divide by zero in the crossing formula below.
        if (a[1] == b[1])
            continue;
        const double lo = std::min(a[1], b[1]);
        const double hi = std::max(a[1], b[1]);
        if (lo > p[1] || p[1] > hi)
            continue;
        // Where the edge reaches p's height: from (0, 0) to (4, 2) at height 1 this gives 1 * 4 /
        // 2 + 0 = 2.
        const double x = (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]) + a[0];
        if (x > p[0])
            ++count;
    }
    return (count % 2) == 1;
}

void QvLayoutBothArches(const QvModel* model, const std::map<int, QvArchLabel, QvFdiArchOrder>& byKey,
                        std::vector<QvArchLabel>& all, std::vector<QvPoint>& positions)
{
    std::vector<QvArchLabel> upper;
    std::vector<QvArchLabel> lower;
    for (const auto& [key, l] : byKey)
    {
        // Any quadrant other than 1 or 2 goes to the lower list.
        const int q = FdiQuadrant(key);
        (q == 1 || q == 2 ? upper : lower).push_back(l);
    }
    // Each arch needs its own call, since the fan runs from a list's first label to its last. Both
    // vectors grow in step, so all[i] belongs to positions[i] if they were equally long on entry.
    for (const auto* list : {&upper, &lower})
    {
        QvLayoutArchLabels(model, *list, positions);
        all.insert(all.end(), list->begin(), list->end());
    }
}

// Directions start at the first label's and turn by an equal angle per tooth position. The labels
// must be in arch order, because the first and last define the fan.
void QvLayoutArchLabels(const QvModel* model, const std::vector<QvArchLabel>& labels, std::vector<QvPoint>& out)
{
    if (labels.empty())
        return;
    QvPoint O;
    QvVector X(1.0, 0.0, 0.0);
    QvVector Y(0.0, 1.0, 0.0);
    if (model != nullptr)
    {
        O = model->m_bbox.m_minPoint + (model->m_bbox.m_maxPoint - model->m_bbox.m_minPoint) * 0.5;
        const QvSchemeMgr* mgr = QvGetSchemeMgr(*model);
        const QvScheme* cur = mgr != nullptr ? mgr->GetCurScheme() : nullptr;
        if (cur != nullptr && cur->m_pOcclusalPlane1 != nullptr)
        {
            X = cur->m_pOcclusalPlane1->m_frame.m_dirX;
            Y = cur->m_pOcclusalPlane1->m_frame.m_dirY;
        }
        else if (const QvJaw* upper = model->GetJaw(true))
        {
            X = upper->GetFrame()->m_dirX;
            Y = upper->GetFrame()->m_dirY * -1.0;
        }
        // Neither: the world frame about the box centre.
    }
    // Rebuilds Y from X and Z so that the three axes are at right angles even if the given X and Y
    // were not.
    X.Normalize();
    QvVector Z = X.Cross(Y);
    Z.Normalize();
    Y = Z.Cross(X);
    std::vector<QvPoint> local;
    local.reserve(labels.size());
    for (const QvArchLabel& l : labels)
    {
        QvPoint p = ToLocal(O, X, Y, Z, l.m_point);
        p[2] = 0.0;
        local.push_back(p);
    }
    // Centre of the fan: the fitted circle's, or the box centre when there are fewer than three
    // points or no circle is found.
    QvPoint K;
    if (local.size() >= 3)
    {
        std::unique_ptr<QvCircle> circle(QvCircle::FitPoints(local));
        if (circle)
            K = QvPoint(circle->m_centre[0], circle->m_centre[1], 0.0);
    }
    const int f1 = labels.front().m_fdi;
    const int f2 = labels.back().m_fdi;
    const int q1 = FdiQuadrant(f1);
    const int q2 = FdiQuadrant(f2);
    const int u1 = f1 % 10;
    const int u2 = f2 % 10;
    // Tooth positions from first to last, both included: 14 to 16 gives 3, and 16 to 26 gives 6 +
    // 6 = 12.
    const int span = q1 == q2 ? std::abs(u1 - u2) + 1 : u1 + u2;
    QvVector va = local.front() - K;
    QvVector vb = local.back() - K;
    va.Normalize();
    vb.Normalize();
    const double total = va.SignedAngle(vb, QvVector(0.0, 0.0, -1.0));
    // One position (span 1) leaves no room to fan: every label straight out.
    double step = (IsZero(total) || span <= 1) ? 0.0 : total / (span - 1);
    // The total is measured about -Z while va and W turn about +Z, hence the change of sign.
    step = -step;
    QvVector W = QvVector(0.0, 0.0, 1.0).Cross(va);
    W.Normalize();
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        const int f = labels[i].m_fdi;
        const int u = f % 10;
        // Positions from the first label, counted by tooth number so that a missing tooth leaves
        // its gap. Starting at 16, tooth 14 gives 2 and tooth 21 gives 1 + 6 - 1 = 6.
        const int k = FdiQuadrant(f) == q1 ? std::abs(u - u1) : u + u1 - 1;
        const double angle = k * step;
        QvVector dir = va * std::cos(angle) + W * std::sin(angle);
        dir.Normalize();
        const QvVector D = ToWorld(X, Y, Z, dir);
        // Offsets the original point, not its flattened copy, so the label keeps its height above
        // the plane.
        out.push_back(labels[i].m_point + D * 10.0);
    }
}
