// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/gum/QvGumRingOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/QvLine.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPolyline.h"
#include "core/gum/QvCreateGumCommandOld.h"
#include "core/gum/QvGumHelpers.h"
#include "core/mesh/QvMesh.h"
#include "core/base/QvTypeCodes.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothBase.h"

namespace {

// Wraps an index into 0 to n - 1, also for negative i, where % alone would give a negative result:
// Mod(-1, 12) is 11. n must not be zero.
int Mod(int i, int n) { return ((i % n) + n) % n; }

double SegmentDistance(const QvPoint& p, const QvPoint& a, const QvPoint& b)
{
    const QvVector ab = b - a;
    const double len2 = ab.SquaredLength();
    double t = len2 > 0.0 ? (p - a).Dot(ab) / len2 : 0.0;
    // The clamp makes this the distance to the segment and not to its line. For a segment of no
    // length t is 0, which gives the distance to a.
    t = std::clamp(t, 0.0, 1.0);
    return p.Distance(a + ab * t);
}

void Tri(QvMesh* mesh, int a, int b, int c) { static_cast<void>(mesh->AddFace(a, b, c, 0)); }

void Strip(QvMesh* mesh, const std::vector<int>& x, const std::vector<int>& y, bool byIndex)
{
    QvCreateGumCommandOld::StitchChains(mesh, x.data(), x.data() + x.size(), y.data(), y.data() + y.size(), byIndex);
}

QvVector Unit(QvVector v)
{
    v.Normalize();
    return v;
}

// The arc between the two ends of the largest gap of the sorted indices, the short way round.
std::vector<int> ContactArc(const std::vector<int>& keys, int n, int& start, int& stop)
{
    GumLargestRingGap(keys, n, start, stop);
    std::vector<int> arc;
    // Walks forward with wrap and includes both ends: n = 10, start 8 and stop 1 give 8, 9, 0, 1.
    // The size check ends the walk if stop is not an index of the ring.
    for (int i = start;; i = (i + 1) % n)
    {
        arc.push_back(i);
        if (i == stop || static_cast<int>(arc.size()) > n)
            break;
    }
    return arc;
}

// The mean of the vertices the gum joins, summed as QvMesh::GetCenter sums them all; the
// plain centre for a mesh that joins none.
QvPoint JoinedCentre(const QvMesh& mesh)
{
    QvPoint sum;
    std::size_t count = 0;
    for (const QvVertex& v : mesh.m_vertices)
        if (GumJoinsVertex(v))
        {
            sum += v.m_point;
            ++count;
        }
    return count ? sum / static_cast<double>(count) : mesh.GetCenter();
}

} // namespace

void GumArchOrder(const std::map<QvToothBase*, QvMatrix*>& teeth, const QvFrame& jawFrame,
                  std::vector<QvToothBase*>& out)
{
    // Projects the placed tooth centres on a common plane, chains them by nearest neighbour and
    // appends the teeth to out in that order. A null matrix means that the tooth stands where its
    // mesh says.
    std::vector<QvToothBase*> listed;
    QvPolyline centres;
    for (const auto& [tooth, matrix] : teeth)
    {
        QvPoint c = JoinedCentre(*tooth);
        if (matrix)
            c = *matrix * c;
        listed.push_back(tooth);
        centres.m_points.push_back(c);
    }
    // Two teeth cannot be fitted by a plane; any order of two is a chain.
    if (QvPlane* plane = QvPlane::FitPoints(centres.m_points))
    {
        for (QvPoint& p : centres.m_points)
            p = plane->ProjectPoint(p);
        delete plane;
    }
    std::vector<int> order;
    // If no usable chain is found, the teeth are taken in map order, so out still receives every
    // tooth.
    if (listed.size() < 2 || !centres.SortByNearestNeighbour(order) || order.size() != listed.size())
    {
        order.clear();
        for (std::size_t i = 0; i < listed.size(); ++i)
            order.push_back(static_cast<int>(i));
    }
    const std::size_t first = out.size();
    for (const int i : order)
        out.push_back(listed[static_cast<std::size_t>(i)]);
    // Settles which end comes first: the last tooth must not lie further along the frame's Y
    // direction than the first. Only the part appended here is turned, and entries already in out
    // keep their places.
    if (order.size() >= 2)
    {
        const QvVector span = centres.m_points[static_cast<std::size_t>(order.back())] -
                              centres.m_points[static_cast<std::size_t>(order.front())];
        if (span.Dot(jawFrame.m_dirY) > 0.0)
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    }
}

void GumEnsureCrownLoop(QvToothBase* tooth)
{
    // An existing loop is kept. For a tooth with root faces the crown loop is tried first, and the
    // plain boundary loop serves other types and also steps in when the crown loop comes out
    // empty.
    if (!tooth->GetBoundaryLoop()->empty())
        return;
    if (tooth->GetType() == kQvTypeTooth && tooth->HasRootFaces())
        static_cast<QvTooth*>(tooth)->UpdateCrownLoop();
    if (tooth->GetBoundaryLoop()->empty())
        tooth->UpdateBoundaryLoop();
}

bool GumTeethWithinReach(const std::map<QvToothBase*, QvMatrix*>& teeth, double meanEdgeLength)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths;
    // the value is a divisor below.
    if (!(meanEdgeLength > 0.0) || !std::isfinite(meanEdgeLength))
        return false;
    double lo[3], hi[3];
    // The box starts inside out, so the first vertex sets both bounds.
    for (int k = 0; k < 3; ++k)
    {
        lo[k] = std::numeric_limits<double>::infinity();
        hi[k] = -std::numeric_limits<double>::infinity();
    }
    std::size_t count = 0;
    for (const auto& [tooth, matrix] : teeth)
    {
        if (!tooth)
            continue;
        for (const QvVertex& v : tooth->m_vertices)
        {
            if (!GumJoinsVertex(v))
                continue;
            ++count;
            const QvPoint p = matrix ? *matrix * v.m_point : v.m_point;
            for (int k = 0; k < 3; ++k)
            {
                // A NaN would slip through the min and max below without changing the box, so
                // coordinates are tested one by one.
                if (!std::isfinite(p[k]))
                    return false;
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    }
    if (count == 0)
        return false;
    // In mean edge lengths, so that nothing below overflows.
    double spread = 0.0, offset = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        const double w = hi[k] / meanEdgeLength - lo[k] / meanEdgeLength;
        // The larger distance from zero on this axis. Summed over the axes, it gives the distance
        // from the origin to the furthest corner of the box.
        const double far = std::max(std::fabs(lo[k]), std::fabs(hi[k])) / meanEdgeLength;
        spread += w * w;
        offset += far * far;
    }
    // The allowed diagonal grows with the square root of the vertex count, so four times the
    // vertices permit twice the diagonal. The distance from the origin has a fixed limit instead.
    const double reach = kGumReachSpread * std::sqrt(static_cast<double>(count));
    return std::sqrt(spread) <= reach && std::sqrt(offset) <= kGumReachOffset;
}

void GumPlacedRing(const QvToothBase* tooth, const QvMatrix* placement, std::vector<QvPoint>& ring, QvPoint& centre)
{
    // Returns the boundary loop in placed coordinates with its mean point, turned so that it runs
    // counter-clockwise about the placed Z axis of the tooth. An empty loop clears the ring and
    // leaves centre unchanged.
    const std::vector<int>& loop = *tooth->GetBoundaryLoop();
    const std::size_t n = loop.size();
    ring.clear();
    if (n == 0)
        return;
    QvVector sum;
    for (const int v : loop)
    {
        const QvPoint& p = tooth->m_vertices[static_cast<std::size_t>(v)].m_point;
        ring.push_back(placement ? *placement * p : p);
        sum = sum + (ring.back() - QvPoint());
    }
    centre = QvPoint() + sum / static_cast<double>(n);
    QvVector axis = tooth->GetFrame()->m_dirZ;
    if (placement)
        axis = *placement * axis;
    // The turning sense is read from the first point and the one a quarter of the way round. The
    // ring helpers and the welding need one common sense, as facing arcs of two teeth are then
    // traversed in opposite directions.
    if ((ring[0] - centre).Cross(ring[n / 4] - centre).Dot(axis) < 0.0)
        std::reverse(ring.begin(), ring.end());
}

double GumMeanEdgeLength(const std::vector<QvMesh*>& meshes)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (const QvMesh* mesh : meshes)
    {
        if (!mesh)
            continue;
        for (const QvEdge& edge : mesh->m_edges)
            sum += mesh->m_vertices[static_cast<std::size_t>(edge.m_vertices[0])].m_point.Distance(
                mesh->m_vertices[static_cast<std::size_t>(edge.m_vertices[1])].m_point);
        // All edges are pooled, so a mesh with many edges weighs more than a small one. Null
        // meshes are skipped, and 0 is returned when there are no edges, which GumTeethWithinReach
        // refuses.
        count += mesh->m_edges.size();
    }
    return count ? sum / static_cast<double>(count) : 0.0;
}

int GumRingMiddleIndex(const std::vector<QvPoint>& ring, int from, int to, const QvPlane& plane)
{
    const int n = static_cast<int>(ring.size());
    if (n == 0 || from < 0 || to < 0)
        return -1;
    // Steps forward from one corner to the other, with wrap: from 18 to 4 on a ring of 20 is 6
    // steps. Equal corners leave nothing to divide and give -1.
    const int c = Mod(to - from, n);
    if (c < 1)
        return -1;
    std::vector<double> L(static_cast<std::size_t>(c) + 1, 0.0);
    // Lengths are added up on the projected points, so rises and dips of the ring along the
    // plane's normal do not count.
    QvPoint prev = plane.ProjectPoint(ring[static_cast<std::size_t>(Mod(from, n))]);
    for (int k = 1; k <= c; ++k)
    {
        const QvPoint p = plane.ProjectPoint(ring[static_cast<std::size_t>(Mod(from + k, n))]);
        L[static_cast<std::size_t>(k)] = L[static_cast<std::size_t>(k - 1)] + prev.Distance(p);
        prev = p;
    }
    const double h = L[static_cast<std::size_t>(c)] / 2.0;
    int taken = 0;
    for (int j = 0; j < c; ++j)
        if (L[static_cast<std::size_t>(j) + 1] > h)
        {
            taken = h - L[static_cast<std::size_t>(j)] > L[static_cast<std::size_t>(j) + 1] - h ? j : j + 1;
            break;
        }
    return Mod(from + taken, n);
}

bool GumFacingCorners(const std::vector<QvPoint>& ring, const QvPoint& centre, int archPos, int anchors[4],
                      int& cornerPrev, int& cornerNext)
{
    // Reduces the contact with each neighbour to one corner. Anchors 1 and 2 bound the contact
    // with the previous tooth, 3 and 0 the one with the next. The corner of a free side at the
    // arch end is derived from the opposite corner.
    const int n = static_cast<int>(ring.size());
    if (n == 0)
        return false;
    // Middle of the forward arc from u to v. On a ring of 20, from 18 to 4 is 6 steps, so the
    // middle is 18 + 3, wrapped to 1.
    auto arcMid = [n](int u, int v) { return Mod(u + Mod(v - u, n) / 2, n); };
    auto corner = [&](int& lo, int& hi) {
        if (lo < 0 || hi < 0)
            return -1;
        if (lo == hi)
        {
            const int c = lo;
            // The anchors are passed by reference so that they can be cleared here: equal anchors
            // mean a single facing point and not an arc. Later code reads -1 as no contact.
            lo = hi = -1;
            return c;
        }
        return arcMid(lo, hi);
    };
    if (archPos != 0)
        cornerPrev = corner(anchors[1], anchors[2]);
    if (archPos != 2)
        cornerNext = corner(anchors[3], anchors[0]);
    if (archPos == 0 && cornerNext >= 0)
        cornerPrev = GumMostAlignedPoint(ring[static_cast<std::size_t>(cornerNext)], centre, ring, cornerNext);
    else if (archPos == 2 && cornerPrev >= 0)
        cornerNext = GumMostAlignedPoint(ring[static_cast<std::size_t>(cornerPrev)], centre, ring, cornerPrev);
    return cornerPrev >= 0 && cornerNext >= 0;
}

bool GumRingSide(const std::vector<QvPoint>& ring, int k, int cornerNext, int cornerPrev, int midA, int midB,
                 std::vector<QvPoint>& out)
{
    const int n = static_cast<int>(ring.size());
    // Sides 0 and 1 lead to the middle corner A, and 2 and 3 to B. Sides 0 and 3 start at the next
    // corner, 1 and 2 at the previous one. Even sides walk forward and odd ones backward, so every
    // side runs from a facing corner to a middle corner.
    const int from = (k == 0 || k == 3) ? cornerNext : cornerPrev;
    const int to = k < 2 ? midA : midB;
    const int step = (k == 0 || k == 2) ? 1 : -1;
    out.clear();
    if (n == 0 || from < 0 || to < 0)
        return false;
    for (int i = Mod(from, n);; i = Mod(i + step, n))
    {
        out.push_back(ring[static_cast<std::size_t>(i)]);
        // Stops at the target, or after n + 1 points if the target is not on the ring. The target
        // is not wrapped, so it must lie within 0 to n - 1.
        if (i == to || static_cast<int>(out.size()) > n)
            break;
    }
    return out.size() >= 2;
}

int GumSideOffset(int ringSize, int k, int corner, int anchor)
{
    if (anchor == -1 || ringSize <= 0)
        return 0;
    // Steps from the corner to the anchor in the walking direction GumRingSide uses for this side.
    // On a ring of 20, corner 18 and anchor 2 are 4 apart on side 0; corner 2 and anchor 18 are 4
    // apart on side 1.
    return (k == 0 || k == 2) ? Mod(anchor - corner, ringSize) : Mod(corner - anchor, ringSize);
}

const std::vector<int>* GumLoopOf(const std::vector<std::vector<int>>& loops, int vertex)
{
    // Returns a pointer into loops, good only while that list is unchanged. If the vertex is in
    // several loops, the first one wins.
    if (vertex < 0)
        return nullptr;
    for (const std::vector<int>& loop : loops)
        if (std::find(loop.begin(), loop.end(), vertex) != loop.end())
            return &loop;
    return nullptr;
}

std::vector<int> GumLoopPart(const std::vector<int>& loop, int a, int b)
{
    // Takes the part from a forward to b, both included: in the loop 4, 7, 9, 2, going from 9 to 4
    // gives 9, 2, 4. If either vertex is missing the result is empty, and equal vertices give just
    // that one.
    const auto ia = std::find(loop.begin(), loop.end(), a);
    if (ia == loop.end() || std::find(loop.begin(), loop.end(), b) == loop.end())
        return {};
    const int n = static_cast<int>(loop.size());
    std::vector<int> part;
    for (int i = static_cast<int>(ia - loop.begin());; i = (i + 1) % n)
    {
        part.push_back(loop[static_cast<std::size_t>(i)]);
        if (loop[static_cast<std::size_t>(i)] == b || static_cast<int>(part.size()) > n)
            break;
    }
    return part;
}

bool GumRingDirection(const std::vector<QvPoint>& ring, const QvPoint& centre, const QvVector& midBDirection,
                      const QvVector& up, const QvPlane& basePlane, QvVector& out)
{
    // Starts from the smallest positive double and not from zero, so R stays positive even if the
    // whole ring projects onto one point.
    double R = std::numeric_limits<double>::min();
    for (const QvPoint& p : ring)
        R = std::max(R, basePlane.ProjectVector(p - centre).Length());
    QvPlane* fit = QvPlane::FitPoints(ring);
    if (!fit)
        return false;
    QvVector nrm = fit->GetNormal();
    delete fit;
    // A fitted plane may face either way; turning its normal towards up gives the result a
    // definite side.
    if (nrm.Dot(up) < 0.0)
        nrm = -nrm;
    QvPoint H;
    if (!basePlane.IntersectLine(QvLine(centre, nrm), H))
        return false;
    // This plane passes through the centre and contains both up and the direction to the middle
    // corner B. Projecting on it removes any tilt towards the neighbouring teeth.
    const QvPlane Q(centre, up.Cross(midBDirection));
    QvPoint F = basePlane.ProjectPoint(Q.ProjectPoint(H));
    const QvPoint F0 = basePlane.ProjectPoint(centre);
    const double d = F.Distance(F0);
    // Keeps the foot point within 0.6 of the ring's radius, which limits how far the direction can
    // lean. With R = 5 the limit is 3, so a foot 4 away is pulled in to 3. d exceeds a positive
    // limit here and can be divided by.
    if (d > 0.6 * R)
        F = F0 + (F - F0) * (0.6 * R / d);
    out = centre - F;
    // A centre lying on the base plane gives no direction, and the call fails.
    if (out.IsZero())
        return false;
    out.Normalize();
    return true;
}

bool GumWeldRings(QvGumRingView a, QvGumRingView b, double tolerance, bool facingFromB)
{
    // Joins the facing parts of two rings. If they touch or overlap along an arc, both receive the
    // same points there and the shorter arc is lengthened to match; otherwise each ring only gets
    // one facing point, set as two equal anchors.
    std::vector<QvPoint>& ringA = *a.ring;
    std::vector<QvPoint>& ringB = *b.ring;
    const int nA = static_cast<int>(ringA.size());
    const int nB = static_cast<int>(ringB.size());
    if (nA == 0 || nB == 0)
        return false;
    std::vector<int> nearAB(static_cast<std::size_t>(nA)), nearBA(static_cast<std::size_t>(nB));
    for (int i = 0; i < nA; ++i)
        nearAB[static_cast<std::size_t>(i)] = GumNearestPoint(ringA[static_cast<std::size_t>(i)], ringB);
    for (int j = 0; j < nB; ++j)
        nearBA[static_cast<std::size_t>(j)] = GumNearestPoint(ringB[static_cast<std::size_t>(j)], ringA);
    const QvVector d = b.centre - a.centre;

    std::map<int, int> P;
    for (int i = 0; i < nA; ++i)
    {
        const int j = nearAB[static_cast<std::size_t>(i)];
        // Collects the overlap: points of A whose nearest point on B lies behind them, seen in the
        // direction from a to b.
        if ((ringB[static_cast<std::size_t>(j)] - ringA[static_cast<std::size_t>(i)]).Dot(d) < 0.0)
            P.emplace(i, j);
    }
    if (!P.empty())
    {
        const int first = P.begin()->second;
        // If every overlapping point refers to the same point of B, there is no arc on B to weld,
        // so the pairs are dropped and the touching test below decides alone.
        if (std::all_of(P.begin(), P.end(), [first](const auto& e) { return e.second == first; }))
            P.clear();
    }
    auto A = [&](int i) -> const QvPoint& { return ringA[static_cast<std::size_t>(Mod(i, nA))]; };
    auto B = [&](int j) -> const QvPoint& { return ringB[static_cast<std::size_t>(Mod(j, nB))]; };
    for (int i = 0; i < nA; ++i)
    {
        const int j = nearAB[static_cast<std::size_t>(i)];
        // Adds near contacts that do not overlap. The two points must be each other's nearest, and
        // one must lie within tolerance of a segment next to the other.
        if (nearBA[static_cast<std::size_t>(j)] != i || P.count(i))
            continue;
        if (SegmentDistance(B(j), A(i - 1), A(i)) < tolerance || SegmentDistance(B(j), A(i), A(i + 1)) < tolerance ||
            SegmentDistance(A(i), B(j - 1), B(j)) < tolerance || SegmentDistance(A(i), B(j), B(j + 1)) < tolerance)
            P.emplace(i, j);
    }
    // One pair or none is no arc. Both anchors of a side get the same index, which
    // GumFacingCorners recognises as a single point, and the rings are not changed.
    if (P.size() <= 1)
    {
        const int s = GumMostAlignedPoint(a.centre, b.centre, ringA, -1);
        const int w = facingFromB ? GumMostAlignedPoint(b.centre, a.centre, ringB, -1)
                                  : (s >= 0 ? nearAB[static_cast<std::size_t>(s)] : -1);
        if (s < 0 || w < 0)
            return false;
        a.anchor[0] = a.anchor[3] = s;
        b.anchor[1] = b.anchor[2] = w;
        return true;
    }
    std::vector<int> keysA, keysB;
    for (const auto& [i, j] : P)
    {
        keysA.push_back(i);
        keysB.push_back(j);
    }
    // The keys of A come sorted out of the map. Those of B follow A's order and have to be sorted
    // before the largest gap between them can be found.
    std::sort(keysB.begin(), keysB.end());
    int startA = 0, stopA = 0, startB = 0, stopB = 0;
    const std::vector<int> arcA = ContactArc(keysA, nA, startA, stopA);
    const std::vector<int> arcB = ContactArc(keysB, nB, startB, stopB);

    const int m0 = a.boundaryCount;
    const int s0 = nA - m0;
    // Turns an index of the lengthened ring A back into one of its original boundary. Points
    // inserted by the earlier weld lie before anchor 2, so only indices beyond it move. With 30
    // original points, 33 now and the anchor at 10, index 20 becomes 17. This must happen before
    // the anchors change below.
    auto toBoundary = [&](int x) { return x <= a.anchor[2] ? x : Mod(x - s0 + m0, m0); };
    a.anchor2[0] = toBoundary(stopA);
    a.anchor2[3] = toBoundary(startA);
    b.anchor2[1] = startB;
    b.anchor2[2] = stopB;

    const int lenA = static_cast<int>(arcA.size());
    const int lenB = static_cast<int>(arcB.size());
    std::vector<QvPoint> W;
    if (lenA > lenB)
    {
        // The longer arc sets the number of points in W, so no contact point is lost. The branch
        // below does the same with the rings exchanged.
        GumMiddleChain(ringB, arcB, ringA, arcA, W);
        for (int k = 0; k < lenA; ++k)
            ringA[static_cast<std::size_t>(arcA[static_cast<std::size_t>(k)])] = W[static_cast<std::size_t>(k)];
        // Both rings turn the same way, so the facing arcs run against each other and B needs the
        // chain reversed.
        std::reverse(W.begin(), W.end());
        for (int k = 0; k < lenB; ++k)
            ringB[static_cast<std::size_t>(arcB[static_cast<std::size_t>(k)])] = W[static_cast<std::size_t>(k)];
        // The points that B had no place for go in right after the arc. Existing places are
        // written first, since the insertion would make the indices in arcB stale.
        ringB.insert(ringB.begin() + stopB + 1, W.begin() + lenB, W.end());
        const int s = lenA - lenB;
        a.anchor[0] = stopA;
        a.anchor[3] = startA;
        // The end of the arc moves by the inserted points. The start moves too when the arc wraps
        // round the end of the ring and so lies behind the insertion. Arcs of 7 and 5 points with
        // start 3 and stop 7 give anchors 3 and 9.
        b.anchor[1] = startB + (startB >= stopB ? s : 0);
        b.anchor[2] = stopB + s;
    }
    else
    {
        GumMiddleChain(ringA, arcA, ringB, arcB, W);
        for (int k = 0; k < lenB; ++k)
            ringB[static_cast<std::size_t>(arcB[static_cast<std::size_t>(k)])] = W[static_cast<std::size_t>(k)];
        std::reverse(W.begin(), W.end());
        for (int k = 0; k < lenA; ++k)
            ringA[static_cast<std::size_t>(arcA[static_cast<std::size_t>(k)])] = W[static_cast<std::size_t>(k)];
        ringA.insert(ringA.begin() + stopA + 1, W.begin() + lenA, W.end());
        const int s = lenB - lenA;
        a.anchor[0] = stopA + s;
        a.anchor[3] = startA + (startA >= stopA ? s : 0);
        const int m = std::min(startA, stopA);
        // Ring A may already carry anchors 1 and 2 from the weld with its previous tooth. Those
        // behind the insertion move along with their points, while an unset anchor of -1 is never
        // above m and stays.
        for (int k = 1; k <= 2; ++k)
            if (a.anchor[k] > m)
                a.anchor[k] += s;
        b.anchor[1] = startB;
        b.anchor[2] = stopB;
    }
    return true;
}

void GumCapRing(QvMesh* mesh, const std::vector<QvPoint>& ring, int ringStart, const QvVector& up, GumCapForm form)
{
    const int n = static_cast<int>(ring.size());
    if (!mesh || n < 3)
        return;
    // Remembers where the new faces begin, so that orient touches the lid and leaves the rest of
    // the mesh alone.
    const int f0 = static_cast<int>(mesh->m_faces.size());
    std::vector<int> V;
    V.reserve(ring.size());
    for (const QvPoint& p : ring)
        V.push_back(mesh->AddVertex(p));
    auto vid = [&](int i) { return V[static_cast<std::size_t>(Mod(i, n))]; };
    auto orient = [&]() {
        const int count = static_cast<int>(mesh->m_faces.size());
        if (count <= f0)
            return;
        // One face from the middle of the new ones serves as reference. It is flipped if it looks
        // along up, so the lid faces away from up, and the remaining new faces are then passed to
        // OrientFaces.
        const int u = (f0 + count) / 2;
        mesh->UpdateFaceNormals({u});
        if (mesh->m_faces[static_cast<std::size_t>(u)].m_normal.Dot(up) > 0.0)
            mesh->m_faces[static_cast<std::size_t>(u)].Flip();
        std::vector<int> others;
        for (int f = f0; f < count; ++f)
            if (f != u)
                others.push_back(f);
        mesh->OrientFaces(others);
    };
    // The sweep's first two fans take the five ring segments each side of the first chord;
    // on fewer than twelve points they would overlap, so such a ring gets a fan about its
    // centre. At twelve the chord shrinks to the opposite point and the fans meet there
    // edge to edge; the first builder keeps its fan for that ring all the same.
    const int fanUpTo = form == GumCapForm::kSecondBuilder ? 11 : 12;
    if (n <= fanUpTo)
    {
        QvVector sum;
        for (const QvPoint& p : ring)
            sum = sum + (p - QvPoint());
        const int c = mesh->AddVertex(QvPoint() + sum / static_cast<double>(n));
        for (int i = 0; i < n; ++i)
            Tri(mesh, vid(i), vid(i + 1), c);
        orient();
        return;
    }
    double perimeter = 0.0;
    for (int i = 0; i < n; ++i)
        perimeter += ring[static_cast<std::size_t>(i)].Distance(ring[static_cast<std::size_t>(Mod(i + 1, n))]);
    // Rungs advance by five ring points at a time, so the spacing of inner points is set to five
    // mean ring segments, which keeps the triangles about even in size.
    const double s = 5.0 * perimeter / n;
    const int p = ringStart >= 0 ? ringStart : 0;
    // The sweep starts at ring point p and moves towards the opposite one. a and b are the ends of
    // the current rung, a - 5 and b + 5 those of the one before, which for the first rung are p +
    // 1 and p - 1.
    std::vector<int> prev = {vid(p + 1), vid(p), vid(p - 1)};
    int a = p + 6, b = p - 6;
    const int stop = p + n / 2;
    // Covers the five ring segments that each rung skips on either side, as fans about the inner
    // vertices first and last.
    auto fans = [&](int first, int last) {
        for (int j = 0; j < 5; ++j)
            Tri(mesh, vid(a - 5 + j), vid(a - 4 + j), first);
        for (int j = 0; j < 5; ++j)
            Tri(mesh, vid(b + j), vid(b + j + 1), last);
    };
    while (true)
    {
        const QvPoint& A = ring[static_cast<std::size_t>(Mod(a, n))];
        const QvPoint& B = ring[static_cast<std::size_t>(Mod(b, n))];
        // Number of segments across the lid, rounded to the nearest whole. For 0 or 1 the rung has
        // no inner vertices and consists of its two ring points.
        const int c = static_cast<int>(A.Distance(B) / s + 0.5);
        std::vector<int> row = {vid(a)};
        if (form == GumCapForm::kSecondBuilder)
        {
            std::vector<double> ts;
            for (int j = 1; j < c; ++j)
                ts.push_back(static_cast<double>(j) / c);
            std::vector<QvPoint> inner;
            GumLerpPoints(A, B, ts, inner);
            for (const QvPoint& q : inner)
                row.push_back(mesh->AddVertex(q));
        }
        else
            for (int j = 1; j < c; ++j)
                row.push_back(mesh->AddVertex(A + (B - A) * (static_cast<double>(j) / c)));
        row.push_back(vid(b));
        // On a widening rung the fans hang on its own inner end vertices. The previous rung has at
        // least two entries, so a longer one has at least one inner vertex and front() is valid.
        if (prev.size() < row.size())
        {
            const std::vector<int> inner(row.begin() + 1, row.end() - 1);
            fans(inner.front(), inner.back());
            Strip(mesh, prev, inner, false);
        }
        else if (prev.size() == 2 && form == GumCapForm::kSecondBuilder)
        {
            // The runs from this rung's ends back to the last one's, on fixed diagonals.
            const auto same = [&](int i, int j) { return Mod(i, n) == Mod(j, n); };
            // When both ends have met on the same ring point, this triangle would have no area and
            // is left out.
            if (!same(a, b))
                Tri(mesh, vid(a), vid(b), vid(a - 1));
            for (int i = 1; i <= 4; ++i)
            {
                Tri(mesh, vid(a - i), vid(b + i - 1), vid(b + i));
                if (!same(a - i, b + i))
                    Tri(mesh, vid(a - i), vid(b + i), vid(a - i - 1));
            }
            Tri(mesh, vid(a - 5), vid(b + 4), vid(b + 5));
        }
        else if (prev.size() == 2)
        {
            // The last rung has no inner vertex to carry fans, so the two ring runs of six points
            // are joined straight across, from the old rung to the new one.
            std::vector<int> x, y;
            for (int j = 0; j <= 5; ++j)
            {
                x.push_back(vid(a - 5 + j));
                y.push_back(vid(b + 5 - j));
            }
            Strip(mesh, x, y, true);
        }
        else
        {
            // Here the previous rung has three entries or more, so its inner vertices exist and
            // carry the fans while the lid narrows or keeps its width.
            const std::vector<int> rest(prev.begin() + 1, prev.end() - 1);
            fans(rest.front(), rest.back());
            Strip(mesh, rest, row, false);
        }
        prev = row;
        // The distance to the opposite point shrinks by five each time and the loop stops at five
        // or less, so a cannot run past it. With 40 points and p = 0, a takes 6, 11 and 16 and
        // stops 4 short of 20.
        if (Mod(stop - a, n) <= 5)
            break;
        a += 5;
        b -= 5;
    }
    // The ring points still between the last rung's ends close the lid.
    std::vector<int> lastRow;
    // The test also guards the loop: if a and b have met, counting from a + 1 to b would go round
    // the whole ring.
    if (Mod(stop - a, n) > 0)
        for (int i = a + 1; Mod(i, n) != Mod(b, n); ++i)
            lastRow.push_back(vid(i));
    if (!lastRow.empty())
        Strip(mesh, prev, lastRow, false);
    orient();
}

void GumStitchBorderRun(QvMesh* mesh, const std::vector<int>& gumRun, const std::vector<QvPoint>& ringPoints,
                        bool pinnedEnds)
{
    // Sews a border run of the gum mesh to a finer row of ring points. Each run vertex is matched
    // to a ring point, the face at each run edge is split into a fan that takes in the ring points
    // between, and the run vertices are then moved onto their matches.
    const int L = static_cast<int>(gumRun.size());
    const int N = static_cast<int>(ringPoints.size());
    if (!mesh || L < 2 || N == 0)
        return;
    auto pos = [mesh](int v) -> const QvPoint& { return mesh->m_vertices[static_cast<std::size_t>(v)].m_point; };
    std::vector<int> match(static_cast<std::size_t>(L), 0);
    // Starts at 1: the first run vertex is always matched with ring point 0, so both rows must
    // begin at the same place.
    for (int k = 1; k < L; ++k)
        match[static_cast<std::size_t>(k)] = GumNearestPoint(pos(gumRun[static_cast<std::size_t>(k)]), ringPoints);
    if (pinnedEnds)
        match[static_cast<std::size_t>(L - 1)] = N - 1;
    // Makes the matches rise along the run, since nearest points may fall back. The matches 0, 5,
    // 3, 4, 9 become 0, 5, 6, 7, 9.
    for (int k = 1; k < L; ++k)
        if (match[static_cast<std::size_t>(k)] <= match[static_cast<std::size_t>(k - 1)])
        {
            const int base = match[static_cast<std::size_t>(k - 1)];
            for (int j = 0; k + j < L; ++j)
                if (match[static_cast<std::size_t>(k + j)] <= base + j)
                    match[static_cast<std::size_t>(k + j)] = std::min(N - 1, base + j + 1);
        }
    // The cap at N - 1 can leave several vertices on the last ring point. Counting back from there
    // spreads them again: with N = 10, the matches 0, 8, 9, 9, 9 become 0, 6, 7, 8, 9.
    for (int j = L - 1; j >= 0; --j)
        if (match[static_cast<std::size_t>(j)] == N - 1)
            for (int m = 1; j - m >= 0; ++m)
                if (match[static_cast<std::size_t>(j - m)] > N - 1 - m)
                    match[static_cast<std::size_t>(j - m)] = std::max(0, N - 1 - m);

    struct Noted
    {
        int a, b, c;
    };
    std::vector<Noted> noted;
    std::vector<int> removed;
    // A pinned run is open and has L - 1 edges. Otherwise the run is closed and the last vertex is
    // joined to the first.
    const int pairs = pinnedEnds ? L - 1 : L;
    for (int k = 0; k < pairs; ++k)
    {
        const int g0 = gumRun[static_cast<std::size_t>(k)];
        const int g1 = gumRun[static_cast<std::size_t>((k + 1) % L)];
        const int edge = mesh->FindEdge(g0, g1);
        if (edge < 0)
            continue;
        const int face = mesh->m_edges[static_cast<std::size_t>(edge)].m_faces[0];
        if (face < 0)
            continue;
        const int X = mesh->m_faces[static_cast<std::size_t>(face)].GetThirdVertex(g0, g1);
        std::vector<int> chain = {g0};
        const int from = match[static_cast<std::size_t>(k)];
        const int to = match[static_cast<std::size_t>((k + 1) % L)];
        // Adds the ring points strictly between the two matches: from 2 to 6 these are 3, 4 and 5.
        // The size check ends the walk after one round.
        for (int i = Mod(from + 1, N); i != Mod(to, N) && static_cast<int>(chain.size()) <= N; i = Mod(i + 1, N))
            chain.push_back(mesh->AddVertex(ringPoints[static_cast<std::size_t>(i)]));
        chain.push_back(g1);
        // Without a ring point in between there is nothing to split, and the face stays as it is.
        if (chain.size() < 3 || X < 0)
            continue;
        // Replacement faces are only noted here. Changing the face list inside the loop could
        // upset the face indices already collected.
        for (std::size_t j = 0; j + 1 < chain.size(); ++j)
            noted.push_back({X, chain[j], chain[j + 1]});
        removed.push_back(face);
    }
    // A face can lie on two edges of the run and be listed twice, so duplicates go first. Removal
    // then runs from the highest index down, so that a removal does not shift an index still to
    // come.
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        mesh->RemoveFace(*it, false);
    // Added after the removal, so an edge from X to a run vertex does not carry the old face and
    // its replacement at the same time.
    for (const Noted& t : noted)
        Tri(mesh, t.a, t.b, t.c);
    // The ends of a pinned run keep their position; all vertices of a closed run are moved. This
    // comes after matching, which measured from the old positions.
    const int firstMoved = pinnedEnds ? 1 : 0;
    const int lastMoved = pinnedEnds ? L - 2 : L - 1;
    if (!pinnedEnds || L > 2)
        for (int k = firstMoved; k <= lastMoved; ++k)
            static_cast<void>(mesh->SetVertexPosition(
                gumRun[static_cast<std::size_t>(k)], ringPoints[static_cast<std::size_t>(match[static_cast<std::size_t>(k)])]));
}

bool GumRunAgainstRing(const std::vector<QvPoint>& ringPoints, const std::vector<QvPoint>& gumPoints)
{
    // Tells whether the gum run goes against the ring points. This simple test compares the
    // vectors from first to last point and serves when the runs are too short or too straight for
    // the angle test below.
    auto endToEnd = [&]() {
        return ringPoints.size() >= 2 && gumPoints.size() >= 2 &&
               (ringPoints.back() - ringPoints.front()).Dot(gumPoints.back() - gumPoints.front()) < 0.0;
    };
    const int m = static_cast<int>(std::min(ringPoints.size(), gumPoints.size()));
    if (m < 3)
        return endToEnd();
    std::vector<double> ts;
    GumEvenValues(m, ts, 0.0, 1.0);
    std::vector<QvPoint> Rs, Gs;
    GumResampleAt(ringPoints, ts, Rs);
    GumResampleAt(gumPoints, ts, Gs);
    // Finds the sample furthest from the start. The one halfway to it shows to which side the ring
    // first bends.
    int g = 1;
    double best = -1.0;
    for (int i = 1; i < static_cast<int>(Rs.size()); ++i)
    {
        const double d = Rs[static_cast<std::size_t>(i)].SquaredDistance(Rs[0]);
        if (d > best)
        {
            best = d;
            g = i;
        }
    }
    const QvVector u = Unit(Rs[static_cast<std::size_t>(g)] - Rs[0]);
    const QvVector w = Unit(Rs[static_cast<std::size_t>(g / 2)] - Rs[0]);
    const QvVector v = Unit(Gs[static_cast<std::size_t>(g / 2)] - Gs[0]);
    const double toFar = std::acos(std::clamp(w.Dot(u), -1.0, 1.0));
    const double toGum = std::acos(std::clamp(w.Dot(v), -1.0, 1.0));
    // A straight ring has no bend to compare with, and toFar would be a zero divisor. The negated
    // test sends NaN the same way.
    if (!(toFar > 0.0))
        return endToEnd();
    // True when the gum's early direction strays from the ring's by more than half the bend. With
    // a bend of 60 degrees, a difference of 10 gives 0.83 and means the same course, while 100
    // gives -0.67 and means the opposite one.
    return (toFar - toGum) / toFar < 0.5;
}
