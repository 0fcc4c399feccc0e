// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/design/QvBracketPlacement.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "core/base/QvParallel.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvOBBTree.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvPlane.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvCrownCurve.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"

namespace {

// Inverts a copy, so M keeps its value. A matrix that is not 4 x 4 leaves out untouched, but a
// failed Invert has already overwritten it; out counts only after true.
bool Inverse(const QvMatrix& M, QvMatrix& out)
{
    if (M.Rows() != 4 || M.Cols() != 4)
        return false;
    out = M;
    return out.Invert();
}

// The common gate to the FACC: callers that get a pointer may evaluate the curve without further
// checks. It is the curve held by the tooth's reference data, not a copy.
const QvBSplineCurve* FaccCurve(const QvTooth& tooth)
{
    const QvToothRef* ref = tooth.GetToothRef();
    if (!ref || !ref->GetFacc().m_pCurve || !ref->GetFacc().m_pCurve->CanEvaluate())
        return nullptr;
    return ref->GetFacc().m_pCurve;
}

// The 4 x 4 rotation about a unit axis through the origin.
QvMatrix Rotation4(const QvVector& axis, double angle)
{
    const QvMatrix r(axis, angle);
    // Only the upper left 3 x 3 block is replaced. The identity's last row and column stay, so the
    // result adds no shift and can be multiplied with 4 x 4 placements.
    QvMatrix m = QvIdentity4();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j];
    return m;
}

// The shift sits in the last column, so Translation4(t) * m applies m first and then moves by t in
// placed coordinates.
QvMatrix Translation4(const QvVector& t)
{
    QvMatrix m = QvIdentity4();
    for (int i = 0; i < 3; ++i)
        m[i][3] = t[i];
    return m;
}

// The largest line parameter of the crown hits of the line through p along z; false
// when the line meets nothing.
bool DeepestHit(const QvOBBTree& tree, const QvPoint& p, const QvVector& z, std::vector<QvLineHit>& scratch,
                double& gap)
{
    // The buffer is shared by successive vertices to save allocations; hits left from the previous
    // vertex must not count for this one.
    scratch.clear();
    const QvLine line(p, z);
    tree.IntersectLine(line, scratch);
    if (scratch.empty())
        return false;
    // Starts below any real parameter because hits behind p are negative: with hits at -7 and -0.4
    // the result is -0.4, where a start of 0 would wrongly win.
    gap = -DBL_MAX;
    for (const QvLineHit& hit : scratch)
    {
        double t = 0.0;
        line.ClosestPoint(hit.m_point, &t);
        gap = std::max(gap, t);
    }
    return true;
}

// Looks the tree up by the crown's address and builds it on first use. Null when the manager holds
// no tree even after AddMesh, which callers must check.
QvOBBTree* PlacedTree(QvMesh& crown, const QvMatrix& M)
{
    QvOBBTreeMgr* mgr = QvOBBTreeMgr::Instance();
    QvOBBTree* tree = mgr->FindTree(&crown);
    // A tree of an edited crown, or of an earlier mesh at the same address, would
    // find nothing or the wrong surface.
    if (tree && !tree->MatchesMesh())
    {
        mgr->RemoveMesh(&crown);
        tree = nullptr;
    }
    if (!tree)
    {
        mgr->AddMesh(&crown);
        tree = mgr->FindTree(&crown);
    }
    // The placement is set on the cached tree itself, so it stays in force until the tree is
    // placed again. Each seating therefore sets it anew before intersecting.
    if (tree)
        tree->SetPlacement(M);
    return tree;
}

// One tilt candidate's outcome: the seated transform's offset and the mean gap left.
struct Candidate
{
    bool m_bHit = false;
    double m_key = 0.0;
    double m_maxGap = 0.0;
    QvMatrix m_matrix;
};

// The tilt pass about the bracket's local axis; false when no candidate met the crown.
bool TiltPass(QvBracket& bracket, const QvOBBTree& tree, const std::vector<int>& ids, const QvVector& localAxis,
              unsigned threads)
{
    const QvFrame W = bracket.GetWorldFrame();
    const QvFrame world(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
    // T1 carries the bracket's frame onto the world axes and T2 carries it back. Putting a
    // rotation between them turns the bracket about its own origin and its own axis, wherever it
    // stands.
    const std::unique_ptr<QvMatrix> T1(W.GetTransformTo(world));
    const std::unique_ptr<QvMatrix> T2(world.GetTransformTo(W));
    constexpr int kCandidates = 21;
    std::vector<Candidate> slots(kCandidates);
    // The workers read the bracket's matrix through this reference, so it must not be written
    // until the parallel loop has ended.
    const QvMatrix& current = bracket.m_matrix;
    const QvBracketGeo& body = *bracket.m_pGeo;

    QvParallelFor(kCandidates, threads, [&](std::size_t k) {
        // One degree per step: k = 0 gives -10, k = 10 gives 0 (the present attitude) and k = 20
        // gives 10.
        const double degrees = -10.0 + static_cast<double>(k);
        const QvMatrix D = *T2 * Rotation4(localAxis, degrees * 3.14159265359 / 180.0) * *T1;
        const QvMatrix Mc = D * current;
        // The rays follow the tilted Z, because a candidate would also be seated along its own Z
        // and not along the old one.
        QvVector Zc = D * W.m_dirZ;
        // Each candidate needs its own buffer, since candidates may run at the same time.
        std::vector<QvLineHit> scratch;
        double sum = 0.0;
        double maxGap = -DBL_MAX;
        bool any = false;
        for (const int id : ids)
        {
            double gap = 0.0;
            if (!DeepestHit(tree, Mc * body.m_vertices[static_cast<std::size_t>(id)].m_point, Zc, scratch, gap))
                continue;
            any = true;
            sum += gap;
            maxGap = std::max(maxGap, gap);
        }
        // Each worker writes only slot k, so no lock is needed and the choice below does not
        // depend on which thread finishes first.
        Candidate& slot = slots[k];
        slot.m_bHit = any;
        if (!any)
            return;
        // Seating moves the bracket by the largest gap, so a vertex keeps maxGap minus its own
        // gap. For three vertices with gaps 0.1, 0.2 and 0.3 the mean is 0.2 and the key |0.2 -
        // 0.3| = 0.1. A base parallel to the surface gives 0.
        slot.m_key = std::fabs(sum / static_cast<double>(ids.size()) - maxGap);
        slot.m_maxGap = maxGap;
        slot.m_matrix = Mc;
    });

    // Slots are scanned from the lowest angle up, and the strict comparison keeps the earlier one
    // when keys are equal.
    const Candidate* best = nullptr;
    for (const Candidate& slot : slots)
        if (slot.m_bHit && (!best || slot.m_key < best->m_key))
            best = &slot;
    if (!best)
        return false;
    // The tilt has to be stored before the world frame is read again: the shift runs along the
    // tilted Z, the direction in which m_maxGap was measured.
    bracket.m_matrix = best->m_matrix;
    const QvFrame seated = bracket.GetWorldFrame();
    bracket.m_matrix = Translation4(seated.m_dirZ * best->m_maxGap) * bracket.m_matrix;
    return true;
}

// The FACC construction of a height placement, in mesh coordinates.
struct FaccPlacement
{
    QvPoint m_lower;
    QvPoint m_upper;
    QvVector m_planeNormal;
    std::unique_ptr<QvPlane> m_plane;
};

bool FaccEnds(const QvTooth& tooth, FaccPlacement& out)
{
    const QvBSplineCurve* curve = FaccCurve(tooth);
    if (!curve)
        return false;
    // The plane is fitted to the control points and not to samples of the curve. Its normal later
    // serves as dirFacc when the bracket is oriented.
    out.m_plane.reset(QvPlane::FitPoints(curve->m_ctrlPoints));
    if (!out.m_plane)
        return false;
    out.m_planeNormal = out.m_plane->GetNormal();
    out.m_lower = curve->Evaluate(0.0);
    out.m_upper = curve->Evaluate(1.0);
    // A curve drawn from the incisal edge down starts at its upper end.
    if ((out.m_upper - out.m_lower).Dot(tooth.GetFrame()->m_dirZ) < 0.0)
        std::swap(out.m_lower, out.m_upper);
    return true;
}

} // namespace

// Tests the faces one by one without the OBB tree, so it needs no cache and changes no shared
// state, but each call costs time in proportion to the face count.
int getIntersectFaceByLine(const QvLine& line, const QvMesh& tooth, const QvMatrix& M, QvPoint& ptInter)
{
    QvMatrix inverse;
    if (!Inverse(M, inverse))
        return -1;
    // The line is carried into the mesh's coordinates instead of the mesh into the
    // placed ones; distances are compared placed.
    const QvLine local(inverse * line.GetPoint(), inverse * line.GetDirection());
    int best = -1;
    double bestDistance = 0.0;
    QvPoint bestPoint;
    for (std::size_t f = 0; f < tooth.m_faces.size(); ++f)
    {
        const QvFace& face = tooth.m_faces[f];
        if (face.m_tag == kQvFaceTagVirtualRoot)
            continue;
        QvPoint hit;
        double t = 0.0;
        if (!tooth.IntersectFaceLine(local, face, hit, t))
            continue;
        const QvPoint placed = M * hit;
        // The distance has no sign, so the line counts in both directions: a hit 1 behind its
        // point beats a hit 2 ahead. Reversing the line's direction does not change which face is
        // nearest.
        const double distance = placed.Distance(line.GetPoint());
        if (best < 0 || distance < bestDistance)
        {
            best = static_cast<int>(f);
            bestDistance = distance;
            bestPoint = placed;
        }
    }
    if (best >= 0)
        ptInter = bestPoint;
    return best;
}

QvVector CalMeanNormalByMesh(const QvMesh& mesh, int seedFid, const QvPoint& seedPt, double dis)
{
    if (seedFid < 0 || static_cast<std::size_t>(seedFid) >= mesh.m_faces.size())
        return QvVector(0.0, 0.0, 0.0);
    const QvFace& seed = mesh.m_faces[static_cast<std::size_t>(seedFid)];
    std::set<int> visited;
    std::vector<int> front;
    for (const int v : seed.m_vertices)
        if (visited.insert(v).second)
            front.push_back(v);
    // result trails collected by one ring. Faces gathered in a pass are merged only at the start
    // of the next, so stopping at a ring that reaches too far leaves out the faces gathered just
    // before it.
    std::set<int> collected;
    std::set<int> result;
    std::vector<int> faces;
    while (true)
    {
        result.insert(collected.begin(), collected.end());
        if (front.empty())
            break;
        std::vector<int> next;
        for (const int v : front)
        {
            mesh.GetVertexFaces(v, faces, false);
            for (const int f : faces)
            {
                int a = -1;
                int b = -1;
                mesh.m_faces[static_cast<std::size_t>(f)].GetOtherVertices(v, a, b);
                // visited lets each vertex enter a ring only once, which keeps the growth moving
                // outwards and makes the loop end.
                for (const int w : {a, b})
                    if (visited.insert(w).second)
                        next.push_back(w);
                collected.insert(f);
            }
        }
        if (next.empty())
            break;
        front.swap(next);
        bool beyond = false;
        // One vertex farther than dis is enough to stop, even if the rest of the ring is still
        // near.
        for (const int v : front)
            beyond = beyond || mesh.m_vertices[static_cast<std::size_t>(v)].m_point.Distance(seedPt) > dis;
        if (beyond)
            break;
    }
    // Normals are added unweighted, so a small face counts as much as a large one.
    QvVector sum(0.0, 0.0, 0.0);
    for (const int f : result)
        sum = sum + mesh.m_faces[static_cast<std::size_t>(f)].m_normal;
    // result is empty when the first ring around the seed already passes dis, as with a small dis
    // on a coarse mesh. A sum near zero has no direction that could be normalized.
    if (result.empty() || sum.Length() < 1e-12)
        return seed.m_normal;
    sum = sum / static_cast<double>(result.size());
    sum.Normalize();
    return sum;
}

bool calCurrentConvexityByTooth(const QvMesh& tooth, const QvMatrix& M, const QvFrame& frame, double& convexity)
{
    QvPoint hit;
    if (getIntersectFaceByLine(QvLine(frame.m_centre, -frame.m_dirZ), tooth, M, hit) < 0)
        return false;
    QvMatrix inverse;
    if (!Inverse(M, inverse))
        return false;
    // Both points are taken back to mesh coordinates. M is a rigid motion, so the length equals
    // the placed distance.
    const QvVector v = inverse * hit - inverse * frame.m_centre;
    const double length = v.Length();
    convexity = length;
    if (length > kQvBracketMaxConvexity)
        return false;
    // v runs from the frame's origin to the surface. If it points along Z, the surface lies above
    // the origin: an origin 0.4 deep in the crown yields -0.4, one 0.4 above it yields 0.4.
    if (v.Dot(inverse * frame.m_dirZ) > 0.0)
        convexity = -length;
    return true;
}

bool calCrownHeight(const QvTooth& tooth, double& crownHeight)
{
    const QvBSplineCurve* curve = FaccCurve(tooth);
    if (!curve)
        return false;
    // With a unit Z the dot product is a length along the tooth axis. Ends at 1 and 9 on that axis
    // give 8, whichever end the curve starts from.
    QvVector z = tooth.GetFrame()->m_dirZ;
    z.Normalize();
    crownHeight = std::fabs((curve->Evaluate(1.0) - curve->Evaluate(0.0)).Dot(z));
    return true;
}

bool calBracketHeight(const QvTooth& tooth, const QvMatrix& M, const QvBracket& bracket, double& bracketHeight,
                      QvPoint& pos)
{
    const QvBSplineCurve* curve = FaccCurve(tooth);
    if (!curve || !bracket.m_pGeo)
        return false;
    const QvFrame& toothFrame = *tooth.GetFrame();
    const QvLine axis(toothFrame.m_centre, toothFrame.m_dirZ);
    const QvPoint e0 = curve->Evaluate(0.0);
    const QvPoint e1 = curve->Evaluate(1.0);
    // The ends are ranked by their parameters on the tooth axis, in mesh coordinates, so the lower
    // one is found whichever way the curve was drawn. Only that end is then placed with M.
    double t0 = 0.0;
    double t1 = 0.0;
    axis.ClosestPoint(e0, &t0);
    axis.ClosestPoint(e1, &t1);
    const QvPoint lower = M * (t0 < t1 ? e0 : e1);
    QvVector up = M * toothFrame.m_dirZ;
    up.Normalize();

    const QvFrame W = bracket.GetWorldFrame();
    QvPoint hit;
    if (getIntersectFaceByLine(QvLine(W.m_centre, W.m_dirZ), tooth, M, hit) < 0)
        return false;
    // Only the part along the tooth axis counts: a hit 4 up and 1 outward from the lower end gives
    // 4. The sign is dropped, so a hit below that end also gives a positive height.
    bracketHeight = std::fabs((hit - lower).Dot(up));
    pos = lower;
    return true;
}

bool calBracketPositionByBracket(QvBracket& bracket, QvTooth& tooth, const QvMatrix& M, const QvLine& line,
                                 const QvVector& dirFacc, bool bAuto, unsigned threads)
{
    if (!bracket.m_pGeo)
        return false;
    QvPoint hit;
    const int face = getIntersectFaceByLine(line, tooth, M, hit);
    QvMatrix inverse;
    if (face < 0 || !Inverse(M, inverse))
        return false;

    // The hit is placed but the mesh is not, so it goes back through the inverse before distances
    // to mesh vertices are taken.
    const QvVector n = CalMeanNormalByMesh(tooth, face, inverse * hit, bracket.m_pGeo->m_params[0]);
    const QvVector z = tooth.GetFrame()->m_dirZ;
    // The tooth axis without its part along n, that is its direction within the surface. It serves
    // only to choose the sign of b.
    const QvVector axisOnSurface = z - n * z.Dot(n);
    // Perpendicular to both normals, b lies in the surface's tangent plane and in the FACC plane
    // at once. When the normals are parallel there is no such single direction and the length
    // falls to zero.
    QvVector b = n.Cross(dirFacc);
    if (b.Length() < 1e-12)
        return false;
    if (b.Dot(axisOnSurface) < 0.0)
        b = -b;
    QvVector placedN = M * n;
    QvVector placedB = M * b;
    placedN.Normalize();
    placedB.Normalize();
    // The frame takes its X and Y axes. Using Y x normal as X makes X x Y come out as the normal,
    // so the bracket's Z points out along n.
    const QvFrame target(hit, placedB.Cross(placedN), placedB);
    const std::unique_ptr<QvMatrix> motion(bracket.GetWorldFrame().GetTransformTo(target));
    // The motion is expressed in placed coordinates, so it is multiplied from the left, after the
    // bracket's present matrix.
    bracket.m_matrix = *motion * bracket.m_matrix;
    // The seating result does not affect the return value: the bracket has already been moved onto
    // the crown point, so true holds even if seating finds nothing to move.
    autoAdjustBracket(bracket, tooth, M, bAuto, threads);
    return true;
}

bool QvFaccHeightLine(const QvTooth& tooth, const QvMatrix& M, double height, QvLine& placed, QvVector& dirFacc)
{
    FaccPlacement facc;
    if (!FaccEnds(tooth, facc))
        return false;
    const QvFrame& frame = *tooth.GetFrame();
    // The plane lies height above the lower end, across the tooth axis. Its cut with the FACC
    // plane is a line through the crown, still in mesh coordinates.
    const QvPlane heightPlane(facc.m_lower + frame.m_dirZ * height, frame.m_dirZ);
    QvLine across;
    if (!heightPlane.IntersectPlane(*facc.m_plane, across))
        return false;
    std::vector<QvPoint> hits;
    if (!tooth.IntersectLine(across, hits) || hits.empty())
        return false;

    // Only the first and last hits are compared. Quadrants 1 and 3 take the one with the smaller Y
    // in the tooth frame, 2 and 4 the larger: hits at Y 3 and -3 give -3 in quadrant 1 and 3 in
    // quadrant 2. Any other quadrant value keeps the first.
    QvPoint chosen = hits.front();
    if (hits.size() >= 2)
    {
        // The labial crossing: the side a quadrant's teeth face.
        const double d = (hits.back() - hits.front()).Dot(frame.m_dirY);
        const int quadrant = FdiQuadrant(tooth.GetFdi());
        if (((quadrant == 1 || quadrant == 3) && d < 0.0) || ((quadrant == 2 || quadrant == 4) && d > 0.0))
            chosen = hits.back();
    }
    // The line is placed here because the next step intersects with placed lines; dirFacc stays in
    // mesh coordinates, where it is crossed with the mesh normal.
    placed = QvLine(M * chosen, M * across.GetDirection());
    dirFacc = facc.m_planeNormal;
    return true;
}

bool placeBracketAtFaccHeight(QvBracket& bracket, QvTooth& tooth, const QvMatrix& M, double height, bool bAuto,
                              unsigned threads)
{
    QvLine placed;
    QvVector dirFacc;
    if (!QvFaccHeightLine(tooth, M, height, placed, dirFacc))
        return false;
    return calBracketPositionByBracket(bracket, tooth, M, placed, dirFacc, bAuto, threads);
}

bool designByCrownCenterWithBracket(QvBracket& bracket, QvTooth& tooth, const QvMatrix& M, double crownHeight,
                                    bool bAuto, unsigned threads)
{
    // A crown height of 8 aims 4 above the lower FACC end; 0 puts the height plane through that
    // end itself.
    return placeBracketAtFaccHeight(bracket, tooth, M, 0.5 * crownHeight, bAuto, threads);
}

bool autoAdjustBracket(QvBracket& bracket, QvMesh& crown, const QvMatrix& M, bool bAuto, unsigned threads)
{
    if (!bracket.m_pGeo)
        return false;
    QvOBBTree* tree = PlacedTree(crown, M);
    if (!tree)
        return false;

    const QvFrame W = bracket.GetWorldFrame();
    // A negative signed distance means the side away from Z, where the base lies. The vertices are
    // picked once, before any tilt, so both passes judge the same set.
    const QvPlane base(W.m_centre, W.m_dirZ);
    std::vector<int> ids;
    const QvBracketGeo& body = *bracket.m_pGeo;
    for (std::size_t v = 0; v < body.m_vertices.size(); ++v)
        if (base.Distance(bracket.m_matrix * body.m_vertices[v].m_point, true) < 0.0)
            ids.push_back(static_cast<int>(v));
    if (ids.empty())
        return false;

    if (bAuto)
    {
        // The second pass starts from the attitude the first one left. Both results are stored
        // before they are combined, since a direct || would skip the second pass whenever the
        // first succeeds.
        const bool first = TiltPass(bracket, *tree, ids, QvVector(0.0, 1.0, 0.0), threads);
        const bool second = TiltPass(bracket, *tree, ids, QvVector(1.0, 0.0, 0.0), threads);
        return first || second;
    }

    std::vector<QvLineHit> scratch;
    // The largest gap decides for the whole bracket: gaps of -0.3, 0.1 and 0.2 move it 0.2 along
    // Z. The vertex with 0.2 ends on its hit and the others end beyond theirs, so none is left
    // below its outermost hit.
    double offset = -DBL_MAX;
    bool any = false;
    for (const int id : ids)
    {
        double gap = 0.0;
        if (!DeepestHit(*tree, bracket.m_matrix * body.m_vertices[static_cast<std::size_t>(id)].m_point, W.m_dirZ,
                        scratch, gap))
            continue;
        any = true;
        offset = std::max(offset, gap);
    }
    if (!any)
        return false;
    bracket.m_matrix = Translation4(W.m_dirZ * offset) * bracket.m_matrix;
    return true;
}

QvBSplineCurve* tryCreateToothCurveByTooth(const QvMesh& tooth, int a, int b, const QvVector& rayDir)
{
    const int count = static_cast<int>(tooth.m_vertices.size());
    if (a < 0 || b < 0 || a >= count || b >= count || a == b || tooth.m_edges.empty())
        return nullptr;
    const QvPoint& pa = tooth.m_vertices[static_cast<std::size_t>(a)].m_point;
    const QvPoint& pb = tooth.m_vertices[static_cast<std::size_t>(b)].m_point;
    QvVector chord = pb - pa;
    chord.Normalize();
    // chord has unit length here, so a cross product near zero means rayDir runs along it (or has
    // no length) and the two span no plane.
    if (chord.Cross(rayDir).Length() < 1e-12)
        return nullptr;
    std::vector<QvPoint> arc;
    if (!QvCollectSectionArc(tooth, QvFacc::GetCutPlane(pa, pb, rayDir), a, b, false, arc))
        return nullptr;
    return QvFitArcPoints(std::move(arc));
}

bool updateFacc(QvTooth& tooth, const QvMatrix& M, const QvPoint& fixedEnd, int mouseVertex, const QvVector& rayDir)
{
    QvToothRef* ref = tooth.GetToothRef();
    QvMatrix inverse;
    if (!ref || !Inverse(M, inverse))
        return false;
    // The fixed end and the ray are taken into mesh coordinates once, so the search and the trace
    // can use the vertices as they are.
    const QvPoint fixedLocal = inverse * fixedEnd;
    QvVector direction = inverse * rayDir;
    direction.Normalize();
    int start = -1;
    // The start value doubles as the search limit: a vertex at exactly 10 is not taken, and start
    // stays -1 if none is closer.
    double nearest = 10.0;
    for (std::size_t v = 0; v < tooth.m_vertices.size(); ++v)
    {
        const double d = tooth.m_vertices[v].m_point.Distance(fixedLocal);
        if (d < nearest)
        {
            nearest = d;
            start = static_cast<int>(v);
        }
    }
    if (start < 0)
        return false;
    // mouseVertex needs no check here: an index out of range, or equal to start, makes the trace
    // return null and the old curve stays.
    std::unique_ptr<QvBSplineCurve> curve(tryCreateToothCurveByTooth(tooth, start, mouseVertex, direction));
    if (!curve)
        return false;
    // An existing curve is overwritten in place, so pointers to it stay valid. Only a tooth
    // without one takes ownership of the new object; otherwise the unique_ptr deletes it.
    if (ref->m_facc.m_pCurve)
        *ref->m_facc.m_pCurve = *curve;
    else
        ref->m_facc.m_pCurve = curve.release();
    return true;
}
