// SPDX-License-Identifier: GPL-3.0-or-later
// The surface of the second builder: strips across the gaps between neighbours, the
// wall from the grown margin down to the base outline, and the flat base.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/base/QvTypeCodes.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPolyline.h"
#include "core/gum/QvCreateGumCommand.h"
#include "core/gum/QvGumHelpers.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvMeshSmoothCommand.h"
#include "core/mesh/QvTriangleCommand.h"
#include "core/model/QvCrownCurve.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"

namespace {

// Adds the mesh that spans the gaps in a row of tooth records and runs down to a flat bottom, all
// in m_pGumMesh. BuildInterdentalStrips comes first, since the edge chains it hands out per gap
// and face are input to BuildGumWall. BuildGumWall threads them and the tooth margins into one
// ring, has BuildBaseOutline lay an equally long ring on the base plane, and joins the two by
// columns. CloseGumBase then fills the lower ring. The chains hold mesh vertex indices whose order
// the next stage relies on. A false return leaves earlier additions in the mesh.
int Floor(double x) { return std::isfinite(x) ? static_cast<int>(std::floor(std::min(x, 1e6))) : 0; }

} // namespace

// Works in two passes: first the grouped sides, where one bridge may span several gaps, then a
// separate strip for each gap whose side is not grouped. Entry m of an edge list belongs to the
// gap between records m and m + 1.
bool QvCreateGumCommand::BuildInterdentalStrips(std::vector<std::vector<int>>& face0Edges,
                                                std::vector<std::vector<int>>& face1Edges)
{
    const int count = static_cast<int>(m_records.size());
    const int n = count - 1;
    face0Edges.resize(static_cast<std::size_t>(std::max(n, 0)));
    face1Edges.resize(static_cast<std::size_t>(std::max(n, 0)));
    // Runs over inner records, as the call needs a neighbour on both sides; with five records m is
    // 1, 2 and 3.
    for (int m = 1; m + 1 < count; ++m)
        MarkBridgedTooth(*m_records[static_cast<std::size_t>(m - 1)], *m_records[static_cast<std::size_t>(m)],
                         *m_records[static_cast<std::size_t>(m + 1)]);
    auto rec = [this](int i) -> QvGumToothRecord& { return *m_records[static_cast<std::size_t>(i)]; };
    for (int face = 0; face < 2; ++face)
    {
        const int side = face == 0 ? 0 : 3;
        std::vector<std::vector<int>>& edges = face == 0 ? face0Edges : face1Edges;
        for (int m = 0; m < n;)
        {
            if (!rec(m).m_sides[side].m_grouped)
            {
                ++m;
                continue;
            }
            // l counts the gaps one bridge covers. If record 2 is grouped, 3 and 4 are grouped and
            // continue the face, and 5 does not, l ends at 3 and the bridge runs from 2 to 5. Its
            // edge goes into entry 2, while entries 3 and 4 receive nothing, which BuildGumWall
            // takes as a sign to pass over those teeth.
            int l = 1;
            while (m + l < count && (face == 0 ? rec(m + l).m_continueFace0 : rec(m + l).m_continueFace1) &&
                   rec(m + l).m_sides[side].m_grouped)
                ++l;
            if (!BuildGroupBridge(m, m + l, face, edges[static_cast<std::size_t>(m)]))
                return false;
            m += l;
        }
    }
    // Face 0 of a gap goes before face 1, so that the second strip can pick up the first row of
    // vertices the first one left in m_firstRow.
    for (int m = 0; m < n; ++m)
    {
        if (!rec(m).m_sides[0].m_grouped && !BuildGapStrip(rec(m), rec(m + 1), 0, face0Edges[static_cast<std::size_t>(m)]))
            return false;
        if (!rec(m).m_sides[3].m_grouped && !BuildGapStrip(rec(m), rec(m + 1), 1, face1Edges[static_cast<std::size_t>(m)]))
            return false;
    }
    std::vector<std::vector<int>> loops;
    m_pGumMesh->GetBoundaryLoops(loops);
    // Vertices on a boundary loop are held and the others may move, so fairing cannot pull the
    // strips off the edges that the wall joins later. The array is sized here because the strips
    // have added their vertices by now.
    std::vector<char> border(m_pGumMesh->m_vertices.size(), 0);
    for (const std::vector<int>& loop : loops)
        for (const int v : loop)
            border[static_cast<std::size_t>(v)] = 1;
    std::set<int> freeSet, fixedSet;
    for (std::size_t v = 0; v < border.size(); ++v)
        (border[v] ? fixedSet : freeSet).insert(static_cast<int>(v));
    // Strips without inner vertices leave nothing to fair, and the fairing then fails the stage.
    QvMeshSmoothCommand smooth(m_pGumMesh);
    return smooth.FairLaplacian(freeSet, fixedSet, 2);
}

// Lays rows of vertices across the gap from a to b and stitches neighbouring rows. A gap with
// m_gapNext equal to 2 closes in a single apex vertex; otherwise the strip starts with a full row
// that both faces share. In both cases edge receives the last row, running from a to b.
bool QvCreateGumCommand::BuildGapStrip(QvGumToothRecord& a, QvGumToothRecord& b, int face, std::vector<int>& edge)
{
    // The facing sides are slots 0 of a and 1 of b on face 0, and slots 3 of a and 2 of b on face
    // 1.
    QvGumToothRecord::QvGumToothSide& SA = a.m_sides[face == 0 ? 0 : 3];
    QvGumToothRecord::QvGumToothSide& SB = b.m_sides[face == 0 ? 1 : 2];
    if (!FindFacingPair(SA.m_points, SB.m_points, SA.m_start, SB.m_start, SA.m_end, SB.m_end))
        return false;
    const double L = m_dMeanEdgeLength;
    // The two rows swap places for face 1, which reverses the stitching there. The apex below
    // follows the same order, so that its triangles match the rest of the strip.
    auto stitchRows = [&](const std::vector<std::vector<int>>& rows) {
        for (std::size_t i = 0; i + 1 < rows.size(); ++i)
            if (face == 0)
                StitchChains(rows[i], rows[i + 1], false);
            else
                StitchChains(rows[i + 1], rows[i], false);
    };
    if (a.m_gapNext == 2)
    {
        const std::vector<QvPoint> PA = GumSlice(SA.m_points, SA.m_start, SA.m_end);
        const std::vector<QvPoint> PB = GumSlice(SB.m_points, SB.m_start, SB.m_end);
        // The larger count serves both sides, since the rows pair the points of RA and RB by
        // index.
        const int N = std::max(SampleCount(PA, 2.0), SampleCount(PB, 2.0));
        const std::vector<QvPoint> RA = GumResampled(PA, N);
        const std::vector<QvPoint> RB = GumResampled(PB, N);
        // Point 0 of both sides is replaced by the apex, so there are N - 1 rows, built from
        // points 1 to N - 1. N must be at least 2 for the front and back rows to exist.
        std::vector<std::vector<int>> rows(static_cast<std::size_t>(N - 1));
        for (int i = 0; i + 1 < N; ++i)
        {
            const QvPoint& p = RA[static_cast<std::size_t>(i) + 1];
            const QvPoint& q = RB[static_cast<std::size_t>(i) + 1];
            // The spacing grows with the distance from the apex up to 3 L: for N = 4 the rows use
            // L, 2 L and 3 L. Short rows near the apex thus still get inner samples.
            const double s = (i + 1) * 2.0 * 1.5 / (N - 1) * L;
            // On a row with spacing 3 L and a width of 6.5 L the quotient is cut to 2 and k is 3.
            // A zero spacing makes the quotient infinite or NaN, which Floor turns into 0, so k
            // falls back to 2.
            const int k = std::max(Floor(p.Distance(q) / s), 1) + 1;
            std::vector<QvPoint> row;
            GumSegmentSamples(p, q, k, row);
            AddChainVertices(row, rows[static_cast<std::size_t>(i)]);
        }
        stitchRows(rows);
        const std::vector<int> apex = {m_pGumMesh->AddVertex(SA.m_points[static_cast<std::size_t>(SA.m_start)])};
        if (face == 0)
            StitchChains(apex, rows.front(), false);
        else
            StitchChains(rows.front(), apex, false);
        // Both sides take the same vertex index, so the two tooth margins meet in the apex without
        // a crack.
        AppendSideVertex(SA, apex[0]);
        AppendSideVertex(SB, apex[0]);
        edge = rows.back();
        return true;
    }
    // Here the slices begin at point 0 and not at m_start, and row 0 is a real row instead of an
    // apex.
    const std::vector<QvPoint> PA = GumSlice(SA.m_points, 0, SA.m_end);
    const std::vector<QvPoint> PB = GumSlice(SB.m_points, 0, SB.m_end);
    const int N = std::max(SampleCount(PA, 2.0), SampleCount(PB, 2.0));
    const std::vector<QvPoint> RA = GumResampled(PA, N);
    const std::vector<QvPoint> RB = GumResampled(PB, N);
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(N));
    int from = 0;
    // The strip on the other face has already made this row. Taking its indices over joins the two
    // strips along it; new vertices at the same places would leave an open seam.
    if (!SA.m_firstRow.empty())
    {
        rows[0] = SA.m_firstRow;
        from = 1;
    }
    for (int i = from; i < N; ++i)
    {
        const QvPoint& p = RA[static_cast<std::size_t>(i)];
        const QvPoint& q = RB[static_cast<std::size_t>(i)];
        // The spacing is the same for all rows, with a floor of 3: a width of 9 L gives k = 5, a
        // width of L gives k = 4.
        const int k = std::max(Floor(p.Distance(q) / (2.0 * L)), 3) + 1;
        std::vector<QvPoint> row;
        GumSegmentSamples(p, q, k, row);
        AddChainVertices(row, rows[static_cast<std::size_t>(i)]);
    }
    stitchRows(rows);
    // Stored on the opposite side of the same tooth, where the call for the other face looks for
    // it. A row already there is kept.
    std::vector<int>& other = a.m_sides[face == 0 ? 3 : 0].m_firstRow;
    if (other.empty())
        other = rows[0];
    a.m_gapBottom = rows[0].front();
    b.m_gapBottom = rows[0].back();
    edge = rows.back();
    return true;
}

// Joins the margin ring to the base ring by one column of vertices per margin vertex, then fairs
// the two long faces. The base ring must match the margin in count and in order, because columns
// pair them by index.
bool QvCreateGumCommand::BuildGumWall(const std::vector<std::vector<int>>& face0Edges,
                                      const std::vector<std::vector<int>>& face1Edges, std::vector<int>& baseLoop)
{
    const int count = static_cast<int>(m_records.size());
    std::vector<std::vector<int>> A(static_cast<std::size_t>(count)), B(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        BuildToothMarginChains(*m_records[static_cast<std::size_t>(k)], k == 0 ? 0 : (k == count - 1 ? 2 : 1),
                               A[static_cast<std::size_t>(k)], B[static_cast<std::size_t>(k)], 2.0);
    // F0 and F1 run from the first record to the last, a tooth chain followed by the edge of the
    // gap after it. An empty edge drops the tooth chain as well: with a bridge from 2 to 5, chain
    // 2 and its edge are followed directly by chain 5.
    std::vector<int> F0, F1;
    for (int k = 0; k + 1 < count; ++k)
    {
        const std::size_t i = static_cast<std::size_t>(k);
        if (i < face0Edges.size() && !face0Edges[i].empty())
        {
            F0.insert(F0.end(), A[i].begin(), A[i].end());
            F0.insert(F0.end(), face0Edges[i].begin(), face0Edges[i].end());
        }
        if (i < face1Edges.size() && !face1Edges[i].empty())
        {
            F1.insert(F1.end(), B[i].begin(), B[i].end());
            F1.insert(F1.end(), face1Edges[i].begin(), face1Edges[i].end());
        }
    }
    // The last tooth has no gap after it, so the loop above leaves its chain out.
    F0.insert(F0.end(), A.back().begin(), A.back().end());
    F1.insert(F1.end(), B.back().begin(), B.back().end());
    const std::size_t b0 = std::min(B.front().size(), F1.size());
    // The ring opens with the first tooth's face-1 chain backwards, goes along F0, and returns
    // along the rest of F1 backwards. With F1 = b1 b2 x y and two vertices in B.front(), it reads
    // b2 b1, F0, y x. This keeps both chains of the first tooth together in one run at the start.
    std::vector<int> margin(F1.rend() - static_cast<std::ptrdiff_t>(b0), F1.rend());
    margin.insert(margin.end(), F0.begin(), F0.end());
    margin.insert(margin.end(), F1.rbegin(), F1.rend() - static_cast<std::ptrdiff_t>(b0));
    if (margin.size() < 3 || !ShapeGumMargin(margin))
        return false;
    // The four run lengths follow the ring: first tooth, face 0, last tooth, face 1. With
    // A.front() 5, B.front() 6, A.back() 4, B.back() 5, F0 40 and F1 38 they are 11, 31, 9 and 27,
    // which add up to the 78 ring vertices.
    const int c1 = static_cast<int>(A.front().size() + B.front().size());
    const int c2 = static_cast<int>(F0.size() - A.front().size() - A.back().size());
    const int c3 = static_cast<int>(A.back().size() + B.back().size());
    const int c4 = static_cast<int>(F1.size() - B.front().size() - B.back().size());
    baseLoop.clear();
    // Every margin vertex needs its base vertex below it.
    if (!BuildBaseOutline(c1, c2, c3, c4, baseLoop) || baseLoop.size() != margin.size())
        return false;
    const int n = static_cast<int>(margin.size());
    const double L = m_dMeanEdgeLength;
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const QvPoint P = Pos(margin[static_cast<std::size_t>(i)]);
        const QvPoint Q = Pos(baseLoop[static_cast<std::size_t>(i)]);
        // A drop of 10 L gives three inner vertices, at a quarter, a half and three quarters. A
        // short drop still gets one, so a column has at least three vertices and fairFace can
        // strip both ends off.
        const int m = std::max(Floor(P.Distance(Q) / (3.0 * L)), 1);
        std::vector<int>& row = rows[static_cast<std::size_t>(i)];
        row.push_back(margin[static_cast<std::size_t>(i)]);
        for (int j = 1; j <= m; ++j)
        {
            const double t = static_cast<double>(j) / (m + 1);
            row.push_back(m_pGumMesh->AddVertex(P + (Q - P) * t));
        }
        row.push_back(baseLoop[static_cast<std::size_t>(i)]);
    }
    // The index wraps round, so the last column is also stitched to the first and the wall closes.
    for (int i = 0; i < n; ++i)
        StitchChains(rows[static_cast<std::size_t>((i + 1) % n)], rows[static_cast<std::size_t>(i)], false);
    // Fairs the columns from s up to but not including e. The outer two columns and the top and
    // bottom of the others stay put, which keeps the face attached to its surroundings.
    auto fairFace = [&](int s, int e) {
        std::set<int> freeSet, fixedSet;
        for (int i = s; i < e; ++i)
        {
            const std::vector<int>& row = rows[static_cast<std::size_t>(i)];
            if (i == s || i == e - 1)
                fixedSet.insert(row.begin(), row.end());
            else
            {
                fixedSet.insert(row.front());
                fixedSet.insert(row.back());
                freeSet.insert(row.begin() + 1, row.end() - 1);
            }
        }
        QvMeshSmoothCommand smooth(m_pGumMesh);
        // The result is dropped on purpose: a run of fewer than three columns has nothing to move,
        // and that must not fail the wall.
        static_cast<void>(smooth.FairLaplacian(freeSet, fixedSet, 0));
    };
    // These are the face-0 and face-1 runs; the columns around the two end teeth keep their
    // straight spacing.
    fairFace(c1, c1 + c2);
    fairFace(n - c4, n);
    FinishGumMargin(margin);
    return true;
}

// Projects two rows of tooth corners onto the base plane, fits a curve to the hull of the first,
// adds a parallel to it and samples the closed curve through both. The samples are laid in four
// runs of c1, c2, c3 and c4 vertices, in the order of the margin ring.
bool QvCreateGumCommand::BuildBaseOutline(int c1, int c2, int c3, int c4, std::vector<int>& baseLoop)
{
    const QvPlane& P = m_basePlane;
    const QvGumToothRecord& T = *m_records.front();
    const QvGumToothRecord& U = *m_records.back();
    // Extends the arch beyond an end tooth. With radii of 4 and 5 and a projected corner 4.5 from
    // the centre, w is 5 and E lies 7.5 out; a3 and a2 then spread from E to either side.
    auto ends = [&](const QvGumToothRecord& r, int endKind, QvPoint& a3, QvPoint& a2) {
        const double w = std::max({r.GetCornerRadius(P, 2), r.GetCornerRadius(P, 3),
                                   P.ProjectPoint(r.m_centre).Distance(P.ProjectPoint(r.GetCornerPoint(endKind)))});
        const QvPoint E = P.ProjectPoint(r.m_centre) + r.GetCornerDirection(P, endKind) * (w * 1.5);
        a3 = E + r.GetCornerDirection(P, 3) * (r.GetCornerRadius(P, 3) * 1.2);
        a2 = E + r.GetCornerDirection(P, 2) * (r.GetCornerRadius(P, 3) * 1.2);
    };
    QvPoint AT3, AT2, AU3, AU2;
    ends(T, 0, AT3, AT2);
    ends(U, 1, AU3, AU2);
    // An extra end point comes first in both rows, so record j sits at index j + 1 and the rows
    // hold two points more than there are records.
    std::vector<QvPoint> K0 = {AT3}, K1 = {AT2};
    for (const QvGumToothRecord* r : m_records)
    {
        K0.push_back(P.ProjectPoint(r->GetCornerPoint(3)));
        K1.push_back(P.ProjectPoint(r->GetCornerPoint(2)));
    }
    K0.push_back(AU3);
    K1.push_back(AU2);

    // The incisors' facial axes, continued to the base plane, may reach beyond the outline.
    const int count = static_cast<int>(m_records.size());
    double D = 0.0;
    double M = 0.0;
    for (int j = 0; j + 1 < count; ++j)
    {
        const QvToothBase* t0 = m_records[static_cast<std::size_t>(j)]->m_pTooth;
        const QvToothBase* t1 = m_records[static_cast<std::size_t>(j) + 1]->m_pTooth;
        if (t0->GetType() != kQvTypeTooth || t1->GetType() != kQvTypeTooth)
            continue;
        const int f0 = static_cast<const QvTooth*>(t0)->GetFdi(), f1 = static_cast<const QvTooth*>(t1)->GetFdi();
        // The tens digit of an FDI number is the quadrant, so 11 beside 21 passes and 12 beside 11
        // does not. The search stops at the first pair that crosses the midline.
        if (f0 / 10 == f1 / 10)
            continue;
        for (int w = 0; w < 2; ++w)
        {
            const QvTooth* tooth = static_cast<const QvTooth*>(w == 0 ? t0 : t1);
            const QvToothRef* ref = tooth->GetToothRef();
            if (FdiUnit(tooth->GetFdi()) != 1 || !ref || !ref->HasFacc() || !ref->GetFacc().m_pCurve)
                continue;
            QvPoint c;
            QvVector d[2];
            if (!ref->GetFacc().m_pCurve->EvaluateDerivatives(1, c, d, 0.5))
                continue;
            // The curve is taken to the tooth's placed position before it meets the plane; without
            // a placement it is used as it is.
            if (const QvMatrix* placement = Placement(tooth))
            {
                c = *placement * c;
                d[0] = *placement * d[0];
            }
            d[0].Normalize();
            QvPoint hit;
            if (!P.IntersectLine(QvLine(c, d[0]), hit))
                continue;
            const std::size_t ki = static_cast<std::size_t>(j + 1 + w);
            const double dist = hit.Distance(K0[ki]);
            // A hit counts if it lies from K0 towards K1, the direction of the shift below. With
            // K0 at 0 and K1 at 10, a hit at 3 gives 30 and passes, one at -3 gives -30 and does
            // not.
            if (dist > D && (K0[ki] - hit).Dot(K0[ki] - K1[ki]) > 0.0)
                D = dist;
        }
        M = j + 0.5;
        break;
    }
    if (!IsZero(D) && M > 0.0)
    {
        // Must be asked before unit, which casts the record's tooth to QvTooth without a check.
        auto plain = [&](int i) { return m_records[static_cast<std::size_t>(i)]->m_pTooth->GetType() == kQvTypeTooth; };
        auto unit = [&](int i) {
            return FdiUnit(static_cast<const QvTooth*>(m_records[static_cast<std::size_t>(i)]->m_pTooth)->GetFdi());
        };
        int r0 = -1, r1 = -1;
        for (int i = 0; i < count; ++i)
            if (plain(i))
            {
                if (r0 < 0)
                    r0 = i;
                r1 = i;
            }
        if (r0 >= 0)
        {
            // The longer arm is trimmed to the unit the shorter one reaches. If the units run 7 to
            // 1 and then 1 to 5, r0 moves past 7 and 6 and stops at 5.
            const int o = unit(r0), v = unit(r1);
            if (o > v)
                while (r0 < r1 && !(plain(r0) && unit(r0) <= v))
                    ++r0;
            else if (o < v)
                for (r1 = r1 - 1; r1 > r0 && !(plain(r1) && unit(r1) <= o);)
                    --r1;
            for (int j = r0; j <= r1; ++j)
            {
                const std::size_t k = static_cast<std::size_t>(j + 1);
                QvVector dir = K1[k] - K0[k];
                dir.Normalize();
                // The same shift goes to both rows, which keeps the width of the band at this
                // tooth. It does not exceed a third of D.
                const QvVector shift = dir * (D * (1.0 - std::fabs((j + 1) - M) / M) / 3.0);
                K0[k] = K0[k] + shift;
                K1[k] = K1[k] + shift;
            }
        }
    }

    std::vector<QvPoint> flat;
    FlattenPointsToPlane(K0, flat);
    QvPolyline hullLine;
    hullLine.m_points = flat;
    std::vector<int> hull;
    if (!hullLine.ConvexHull(hull))
        return false;
    // Sorting puts the hull corners back in arch order: 4, 0, 1, 3 becomes 0, 1, 3, 4. Point 2,
    // inside the hull, is dropped, so a tooth standing back does not dent the outline.
    std::sort(hull.begin(), hull.end());
    std::vector<QvPoint> hullPoints;
    for (const int i : hull)
        hullPoints.push_back(K0[static_cast<std::size_t>(i)]);
    std::unique_ptr<QvBSplineCurve> outline(QvBSplineCurve::Fit(hullPoints, {}, false, 0.001));
    if (!outline)
        return false;
    const int c = static_cast<int>(K0.size());
    QvVector towardsK1;
    for (std::size_t i = 0; i < K0.size(); ++i)
        towardsK1 = towardsK1 + (K1[i] - K0[i]);
    std::vector<QvPoint> N0, N1;
    for (int k = 0; k <= c; ++k)
    {
        const double t = std::clamp(static_cast<double>(k) / c, 0.0, 1.0);
        QvPoint p;
        QvVector d[2];
        if (!outline->EvaluateDerivatives(1, p, d, t))
            return false;
        QvVector side = d[0].Cross(P.GetNormal());
        side.Normalize();
        // The parallel runs on the face-1 side of the outline whichever way the arch turns.
        if (side.Dot(towardsK1) < 0.0)
            side = -side;
        N0.push_back(p);
        N1.push_back(p + side * (1.2 * 10.0));
    }
    // Starting halfway along N0 puts the closed curve's seam in the middle of face 0, away from
    // the four corners. With seven points per row the loop is N0 3 to 6, N1 6 to 0, N0 0 to 2.
    const std::size_t mid = N0.size() / 2;
    std::vector<QvPoint> loop(N0.begin() + static_cast<std::ptrdiff_t>(mid), N0.end());
    loop.insert(loop.end(), N1.rbegin(), N1.rend());
    loop.insert(loop.end(), N0.begin(), N0.begin() + static_cast<std::ptrdiff_t>(mid));
    std::unique_ptr<QvBSplineCurve> closed(QvBSplineCurve::Fit(loop, {}, true, 0.001));
    if (!closed)
        return false;
    auto param = [&](const QvPoint& p) {
        double t = 0.0;
        QvPoint q;
        static_cast<void>(closed->ClosestPoint(p, t, q));
        return t;
    };
    const std::size_t last = N0.size() - 2;
    const double pA = param(N0[1]), pB = param(N0[last]), pC = param(N1[1]), pD = param(N1[last]);
    // The end of a run is left out because the next run starts there. From 0.9 with a span of 0.2
    // and four samples t is 0.9, 0.95, 1.0 and 1.05, the last of which wraps to 0.05.
    auto run = [&](int cnt, double from, double span) {
        for (int s = 0; s < cnt; ++s)
        {
            double t = from + s * span / cnt;
            if (t > 1.0)
                t -= 1.0;
            baseLoop.push_back(m_pGumMesh->AddVertex(closed->Evaluate(std::clamp(t, 0.0, 1.0))));
        }
    };
    run(c1, pC, pA - pC);
    // Face 0 crosses the seam, so its end parameter is smaller than its start and needs the added
    // 1.0.
    run(c2, pA, pB - pA + 1.0);
    run(c3, pB, pD - pB);
    run(c4, pD, pC - pD);
    return true;
}

// Triangulates the ring's points and maps the triangles back to the mesh vertices, so the base
// shares its rim with the wall and adds no vertices.
bool QvCreateGumCommand::CloseGumBase(const std::vector<int>& baseLoop)
{
    // Point i stands for baseLoop[i]; the corner indices below are translated through that
    // pairing.
    std::vector<QvPoint> points;
    for (const int v : baseLoop)
        points.push_back(Pos(v));
    // The loop itself bounds the base: the band around the arch is not convex, and hull
    // triangles beyond it would meet the wall's bottom edges a second time. A loop that
    // crosses itself gets the hull.
    auto triangulation = std::make_unique<QvTriangleCommand>(points, QvTriangleCommand::Shape::Outline);
    if (!triangulation->Execute())
    {
        triangulation = std::make_unique<QvTriangleCommand>(points, QvTriangleCommand::Shape::PointSet);
        if (!triangulation->Execute())
            return false;
    }
    // The triangulation splits a side that another loop point comes near; the base takes
    // those points out again rather than fail on every arch narrow enough to have one.
    if (triangulation->m_outputPoints.size() > 2 * points.size() && !triangulation->FoldAddedPoints())
        return false;
    // The face count before the base marks where its own faces begin, so that the orientation step
    // gets these and not the wall.
    const int f0 = static_cast<int>(m_pGumMesh->m_faces.size());
    const std::vector<std::int32_t>& t = triangulation->m_outputTriangles;
    for (std::size_t i = 0; i + 2 < t.size(); i += 3)
        static_cast<void>(m_pGumMesh->AddFace(baseLoop[static_cast<std::size_t>(t[i])],
                                              baseLoop[static_cast<std::size_t>(t[i + 1])],
                                              baseLoop[static_cast<std::size_t>(t[i + 2])], 6));
    std::vector<int> added;
    for (int f = f0; f < static_cast<int>(m_pGumMesh->m_faces.size()); ++f)
        added.push_back(f);
    m_pGumMesh->OrientFaces(added);
    return true;
}
