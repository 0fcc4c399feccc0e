// SPDX-License-Identifier: GPL-3.0-or-later
// Strips of triangles across a hole, from one boundary edge to another of the same loop.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/mesh/QvFillHoleCommand.h"

namespace {

// Largest number of steps a strip is cut into; keeps the integer conversion defined for
// any pair of edges, however far apart.
constexpr double kMaxDivisions = 1.0e6;

QvVector Unit(const QvVector& v)
{
    QvVector u = v;
    u.Normalize();
    return u;
}

// Both arguments must be unit vectors, since the dot product is read as the cosine of their angle.
// Opposite directions count as parallel too. The limit of 1e-7 on the cosine corresponds to an
// angle of about 4.5e-4 radians, or 0.026 degrees.
bool IsParallelUnit(const QvVector& a, const QvVector& b) { return std::fabs(std::fabs(a.Dot(b)) - 1.0) < 1e-7; }

// An edge passed in must be one of the target's boundary edges, as it is now.
bool IsBoundaryEdgeOf(const QvMesh& mesh, const QvEdge& edge)
{
    // The index is checked before it is used, because the edge comes from the caller and may be a
    // copy made before the mesh changed.
    if (edge.m_index < 0 || edge.m_index >= static_cast<int>(mesh.m_edges.size()))
        return false;
    const QvEdge& own = mesh.m_edges[edge.m_index];
    // The ends must match in the same order, so an edge with its ends swapped is refused. A
    // boundary edge has its single face in slot 0 and -1 in slot 1.
    return own.m_vertices[0] == edge.m_vertices[0] && own.m_vertices[1] == edge.m_vertices[1] &&
           own.m_faces[0] != -1 && own.m_faces[1] == -1;
}

int CornerAfter(const QvFace& face, int v)
{
    for (int k = 0; k < 3; ++k)
        if (face.m_vertices[k] == v)
            return face.m_vertices[(k + 1) % 3];
    // A vertex that is not a corner gives -1, which equals no vertex index, so the winding test in
    // OrientBridgeMesh takes such a side as not shared.
    return -1;
}

// Releases the side curves of a curved bridge on every way out of it.
class CurveRelease
{
public:
    CurveRelease(std::unique_ptr<QvBSplineCurve>& first, std::unique_ptr<QvBSplineCurve>& second)
        : m_first(first), m_second(second)
    {
    }
    ~CurveRelease()
    {
        // The references reach the command's own members, so this object must not outlive the
        // command. Resetting a pointer that is already empty does nothing.
        m_first.reset();
        m_second.reset();
    }
    CurveRelease(const CurveRelease&) = delete;
    CurveRelease& operator=(const CurveRelease&) = delete;

private:
    std::unique_ptr<QvBSplineCurve>& m_first;
    std::unique_ptr<QvBSplineCurve>& m_second;
};

} // namespace

// Collects the ends of both edges in the order the boundary walk meets them, so that corners 0-1
// form one edge, 2-3 the other, and 1-2 and 3-0 are the open sides of the strip. The result is
// appended, so the caller passes an empty list. Fewer than four corners means the edges do not
// share the walked loop; Bridge checks for this.
void QvFillHoleCommand::GetBridgeCorners(const QvEdge& first, const QvEdge& second, std::vector<int>& corners) const
{
    if (m_pMesh == nullptr || first.m_vertices[0] < 0 ||
        first.m_vertices[0] >= static_cast<int>(m_pMesh->m_vertices.size()))
        return;
    std::vector<int> walk;
    m_pMesh->GetBoundaryLoopFromVertex(walk, first.m_vertices[0]);
    std::vector<int> found;
    for (const int v : walk)
        if (v == first.m_vertices[0] || v == first.m_vertices[1] || v == second.m_vertices[0] ||
            v == second.m_vertices[1])
            found.push_back(v);
    if (found.size() >= 4)
    {
        const int closing = m_pMesh->FindEdge(found[0], found[3]);
        // When the walk starts in the middle of an edge, that edge's ends come first and last. For
        // a walk a, c, d, b with edge a-b, moving the last entry to the front gives b, a, c, d,
        // which pairs the ends again.
        if (closing != -1 && (closing == first.m_index || closing == second.m_index))
            std::rotate(found.begin(), found.begin() + 3, found.begin() + 4);
    }
    corners.insert(corners.end(), found.begin(), found.end());
}

// Returns the number of steps for the strip, at least 2, or -1 when the four corners do not span a
// usable quadrilateral.
int QvFillHoleCommand::GetBridgeDivisions(const QvPoint points[4], double factor)
{
    const QvVector v10 = points[1] - points[0];
    const QvVector v21 = points[2] - points[1];
    const QvVector v30 = points[3] - points[0];
    const QvVector v20 = points[2] - points[0];
    const QvVector v32 = points[3] - points[2];
    // The negated comparison also rejects a NaN length, which a plain less-than test would let
    // through. It must come before the vectors are normalized.
    for (const QvVector* v : {&v10, &v21, &v30, &v20, &v32})
        if (!(v->Length() >= kQvVectorTolerance))
            return -1;
    const QvVector u10 = Unit(v10);
    const QvVector u21 = Unit(v21);
    const QvVector u30 = Unit(v30);
    const QvVector u20 = Unit(v20);
    const QvVector u32 = Unit(v32);
    // The tests cover the triangles 0-2-3 and 0-1-2 and the corners at points 0, 2 and 3. A flat
    // one would give triangles without area.
    if (IsParallelUnit(u20, u30) || IsParallelUnit(u10, u20) || IsParallelUnit(u10, u30) ||
        IsParallelUnit(u32, u21) || IsParallelUnit(u32, u30))
        return -1;

    const double edges = (v10.Length() + v32.Length()) / 2.0;
    const double sides = (v21.Length() + v30.Length()) / 2.0;
    // The step count follows how long the strip is compared with its width. With edges averaging 2
    // and sides averaging 7, the ratio 3.5 is cut to 3; a factor of 1.0 keeps 3, while 1.5 gives
    // 4.5, cut to 4. Truncating before scaling matters: 3.5 * 1.5 would give 5.
    const double ratio = std::trunc(std::min(sides / edges, kMaxDivisions));
    const double scaled = std::trunc(std::min(ratio * factor, kMaxDivisions));
    // Written as a negation so that NaN also ends up at 2 and never reaches the integer
    // conversion.
    if (!(scaled >= 3.0))
        return 2;
    return static_cast<int>(scaled);
}

// Writes the strip as a mesh of its own, including copies of the four corners. A straight strip
// gets divisions + 1 pairs of vertices, a curved one only divisions pairs: with 4 divisions that
// is 10 vertices and 8 triangles against 8 vertices and 6 triangles.
void QvFillHoleCommand::BuildBridgeMesh(const QvPoint points[4], int divisions, QvMesh* mesh, bool curved) const
{
    if (mesh == nullptr || divisions < 2)
        return;
    const int base = static_cast<int>(mesh->m_vertices.size());
    if (curved)
    {
        if (!m_pFirstSideCurve || !m_pSecondSideCurve)
            return;
        for (int i = 0; i < divisions; ++i)
        {
            // Having at least 2 divisions keeps the divisor above zero. The first pair lies at t =
            // 0 and the last at t = 1, on the ends of the curves.
            const double t = std::min(static_cast<double>(i) / (divisions - 1), 1.0);
            // The side from point 0 to point 3 goes first in each pair, the side from 1 to 2
            // second. The straight branch keeps the same order, and the face loop below relies on
            // it.
            mesh->AddVertex(m_pSecondSideCurve->Evaluate(t));
            mesh->AddVertex(m_pFirstSideCurve->Evaluate(t));
        }
    }
    else
    {
        const QvVector u = Unit(points[2] - points[1]);
        const QvVector w = Unit(points[3] - points[0]);
        const double side03 = points[0].Distance(points[3]);
        const double side12 = points[1].Distance(points[2]);
        for (int i = 0; i <= divisions; ++i)
        {
            mesh->AddVertex(points[0] + w * (i * side03 / divisions));
            mesh->AddVertex(points[1] + u * (i * side12 / divisions));
        }
    }
    const int count = static_cast<int>(mesh->m_vertices.size());
    // Three consecutive vertices form a triangle, zigzagging between the sides. Index order makes
    // the winding alternate: (0,1,2) and (1,2,3) both run from 1 to 2. OrientBridgeMesh evens this
    // out afterwards.
    for (int i = base; i + 2 < count; ++i)
        static_cast<void>(mesh->AddFace(i, i + 1, i + 2, kQvFaceTagPlain));
}

// Adds the same strip to the target mesh, but reuses its four corner vertices, so only the pairs
// between the two edges are new. Winding is not consistent here; Bridge orients the new faces
// afterwards.
void QvFillHoleCommand::AddBridgeFaces(const QvPoint points[4], const std::vector<int>& corners, int divisions,
                                       bool curved)
{
    if (m_pMesh == nullptr || corners.size() < 4 || divisions < 2)
        return;
    const int c0 = corners[0];
    const int c1 = corners[1];
    const int c2 = corners[2];
    const int c3 = corners[3];
    const int tag = kQvFaceTagBridge;

    // A curved strip of 2 divisions has pairs only at t = 0 and t = 1, which are the corners
    // themselves, so two triangles close it and the curves are not needed.
    if (curved && divisions <= 2)
    {
        static_cast<void>(m_pMesh->AddFace(c0, c1, c2, tag));
        static_cast<void>(m_pMesh->AddFace(c0, c2, c3, tag));
        return;
    }

    // Index of the first new vertex. From here, even offsets lie on the side from corner 0 to
    // corner 3 and odd offsets on the side from corner 1 to corner 2.
    const int h = static_cast<int>(m_pMesh->m_vertices.size());
    if (curved)
    {
        // Leaving here happens before anything is added, so the mesh stays as it was.
        if (!m_pFirstSideCurve || !m_pSecondSideCurve)
            return;
        // The pairs at both ends are skipped because the corners already exist there; repeating
        // them would leave the strip unconnected to the hole's edges.
        for (int i = 1; i <= divisions - 2; ++i)
        {
            const double t = std::min(static_cast<double>(i) / (divisions - 1), 1.0);
            m_pMesh->AddVertex(m_pSecondSideCurve->Evaluate(t));
            m_pMesh->AddVertex(m_pFirstSideCurve->Evaluate(t));
        }
    }
    else
    {
        const QvVector u = Unit(points[2] - points[1]);
        const QvVector w = Unit(points[3] - points[0]);
        const double side03 = points[0].Distance(points[3]);
        const double side12 = points[1].Distance(points[2]);
        for (int i = 1; i <= divisions - 1; ++i)
        {
            m_pMesh->AddVertex(points[0] + w * (i * side03 / divisions));
            m_pMesh->AddVertex(points[1] + u * (i * side12 / divisions));
        }
    }
    const int V = static_cast<int>(m_pMesh->m_vertices.size());
    if (curved)
    {
        static_cast<void>(m_pMesh->AddFace(c0, c1, h, tag));
        static_cast<void>(m_pMesh->AddFace(c1, h, h + 1, tag));
    }
    else
    {
        static_cast<void>(m_pMesh->AddFace(c0, c1, h, tag));
        static_cast<void>(m_pMesh->AddFace(h, c1, h + 1, tag));
    }
    // Fills between the new pairs. A straight strip of 3 divisions adds 4 vertices, so i runs over
    // 0 and 1; with the two faces at each end that makes 6. With a single new pair the loop does
    // not run.
    for (int i = 0; i <= V - h - 3; ++i)
        static_cast<void>(m_pMesh->AddFace(h + i, h + i + 1, h + i + 2, tag));
    // The last new pair is V - 2 on the side of corner 3 and V - 1 on the side of corner 2.
    static_cast<void>(m_pMesh->AddFace(c3, V - 2, V - 1, tag));
    static_cast<void>(m_pMesh->AddFace(c3, V - 1, c2, tag));
}

// Makes one curve for each open side of the strip, both with the same end tangents, which are
// perpendicular to the bridged edges and lie in the planes of the adjoining faces. The bridge thus
// leaves one face and meets the other without a crease. It reads the stored face normals, so these
// must be up to date.
void QvFillHoleCommand::BuildBridgeCurves(const QvPoint points[4], const std::vector<int>& corners,
                                          const QvEdge& first, const QvEdge& second)
{
    if (m_pMesh == nullptr || corners.size() < 4)
        return;
    const QvVector r = Unit(points[0] - points[1]);
    const QvVector s = Unit(points[2] - points[3]);

    const int faceCount = static_cast<int>(m_pMesh->m_faces.size());
    const auto faceOf = [faceCount](const QvEdge& edge) {
        const int f = edge.m_faces[0] != -1 ? edge.m_faces[0] : edge.m_faces[1];
        return f >= 0 && f < faceCount ? f : -1;
    };
    const int fa = faceOf(first);
    const int fb = faceOf(second);
    const auto normalOf = [this](int f) { return f == -1 ? QvVector() : Unit(m_pMesh->m_faces[f].m_normal); };
    const QvVector na = normalOf(fa);
    const QvVector nb = normalOf(fb);

    QvVector d;
    QvVector e;
    // Decides which of the two edges is corners 0-1. Its face supplies d, the tangent at the start
    // of the curves, and the other face supplies e, the tangent at their end.
    if (first.m_vertices[0] == corners[0] || first.m_vertices[0] == corners[1])
    {
        d = na.Cross(r);
        e = nb.Cross(s);
    }
    else
    {
        d = nb.Cross(r);
        e = na.Cross(s);
    }

    const auto direction = [this](int f, int k) {
        const QvFace& face = m_pMesh->m_faces[f];
        return Unit(m_pMesh->m_vertices[face.m_vertices[(k + 1) % 3]].m_point -
                    m_pMesh->m_vertices[face.m_vertices[k]].m_point);
    };
    // The cross products may point either way, depending on how the faces wind. Take a
    // counter-clockwise face with normal +z whose side runs along r = +x: the product is +y, into
    // the face, so d is turned to lead out over the hole. At the far end e has to lead into the
    // face, hence the opposite signs in its test.
    for (int k = 0; k < 3; ++k)
    {
        if (fa != -1)
        {
            const QvVector dir = direction(fa, k);
            if (dir == r || dir == s)
                d.Negate();
        }
        if (fb != -1)
        {
            const QvVector dir = direction(fb, k);
            if (dir == -s || dir == -r)
                e.Negate();
        }
    }

    // The first curve runs from point 1 to point 2, the second from point 0 to point 3. Both must
    // run in the same direction, because equal t values form a pair.
    m_pFirstSideCurve.reset(QvBSplineCurve::FromEndTangents(points[1], points[2], d, e));
    m_pSecondSideCurve.reset(QvBSplineCurve::FromEndTangents(points[0], points[3], d, e));
}

// Gives a separate strip mesh one winding that agrees with the target. It finds a face of the
// strip beside the given target edge, turns it if needed, and spreads its winding from neighbour
// to neighbour. If no such face is found, the mesh is left unchanged.
void QvFillHoleCommand::OrientBridgeMesh(int edge, QvMesh* mesh) const
{
    if (mesh == nullptr || m_pMesh == nullptr || edge < 0 || edge >= static_cast<int>(m_pMesh->m_edges.size()) ||
        mesh->m_faces.empty())
        return;
    const QvEdge& reference = m_pMesh->m_edges[edge];
    // An empty slot holds -1, so the larger value is the face of a boundary edge.
    const int s = std::max(reference.m_faces[0], reference.m_faces[1]);
    if (s < 0)
        return;
    QvPoint refPoints[3];
    for (int k = 0; k < 3; ++k)
        refPoints[k] = m_pMesh->m_vertices[m_pMesh->m_faces[s].m_vertices[k]].m_point;

    std::vector<std::vector<int>> loops;
    mesh->GetBoundaryLoops(loops);
    if (loops.empty())
        return;
    std::vector<int> matches;
    // The two meshes share no vertex indices, so the common side is found by position, as the
    // first two loop vertices that coincide with corners of the reference face.
    for (const int v : loops.front())
    {
        const QvPoint& p = mesh->m_vertices[v].m_point;
        if (p == refPoints[0] || p == refPoints[1] || p == refPoints[2])
            matches.push_back(v);
        if (matches.size() == 2)
            break;
    }
    if (matches.size() < 2)
        return;
    const int seedEdge = mesh->FindEdge(matches[0], matches[1]);
    if (seedEdge == -1)
        return;
    const int g = std::max(mesh->m_edges[seedEdge].m_faces[0], mesh->m_edges[seedEdge].m_faces[1]);
    if (g < 0)
        return;

    // Reversal keeps the first corner and the side slots; the normal is left as it was.
    const auto reverse = [mesh](int f) {
        QvFace& face = mesh->m_faces[f];
        face.SetVertices(face.m_vertices[0], face.m_vertices[2], face.m_vertices[1]);
    };

    // The seed must run against the target's face along the side they share.
    bool sameWay = false;
    // Two neighbouring faces agree in winding when they run along their common side in opposite
    // directions, so a match in the same direction means the seed has to be turned.
    for (int k = 0; k < 3 && !sameWay; ++k)
    {
        const QvPoint& a = mesh->m_vertices[mesh->m_faces[g].m_vertices[k]].m_point;
        const QvPoint& b = mesh->m_vertices[mesh->m_faces[g].m_vertices[(k + 1) % 3]].m_point;
        for (int j = 0; j < 3; ++j)
            if (a == refPoints[j] && b == refPoints[(j + 1) % 3])
            {
                sameWay = true;
                break;
            }
    }
    if (sameWay)
        reverse(g);

    // Every face of the mesh is a member, so only a missing face is not one.
    const int faceCount = static_cast<int>(mesh->m_faces.size());
    std::vector<char> visited(static_cast<std::size_t>(faceCount), 0);
    int unvisited = faceCount;
    const auto visit = [&](int f) {
        visited[static_cast<std::size_t>(f)] = 1;
        --unvisited;
    };
    // Looks for a side that both faces run along in the same direction, which means that one of
    // them has to be turned.
    const auto runsSameWay = [mesh](int f, int h) {
        const QvFace& x = mesh->m_faces[f];
        const QvFace& y = mesh->m_faces[h];
        for (int k = 0; k < 3; ++k)
            if (CornerAfter(y, x.m_vertices[k]) == x.m_vertices[(k + 1) % 3])
                return true;
        return false;
    };

    visit(g);
    int current = g;
    std::vector<int> work(mesh->m_faces[g].m_edges, mesh->m_faces[g].m_edges + 3);
    while (unvisited > 0)
    {
        // Walk on from the current face through the first side that leads to a face not yet
        // reached; the new face's other sides are the next work list.
        bool moved = false;
        for (const int side : work)
        {
            const QvEdge& sideEdge = mesh->m_edges[side];
            if (sideEdge.m_faces[1] == -1)
                continue;
            const int next = sideEdge.GetOtherFace(current);
            if (next < 0 || next >= faceCount || next == current || visited[static_cast<std::size_t>(next)])
                continue;
            visit(next);
            // The current face already has its final winding, so only the newly reached one may be
            // turned.
            if (runsSameWay(next, current))
                reverse(next);
            current = next;
            std::vector<int> rest;
            for (const int e : mesh->m_faces[next].m_edges)
                if (e != side)
                    rest.push_back(e);
            work = std::move(rest);
            moved = true;
            break;
        }
        if (moved)
            continue;
        // A dead end: go on from the first unvisited face that borders a reached one. Open
        // sides are passed over rather than ending the pass, and where no unvisited face
        // borders a reached one (a part not joined to the seed) the pass ends.
        bool resumed = false;
        for (int f = 0; f < faceCount && !resumed; ++f)
        {
            if (visited[static_cast<std::size_t>(f)])
                continue;
            for (const int side : mesh->m_faces[f].m_edges)
            {
                const int other = mesh->m_edges[side].GetOtherFace(f);
                if (other >= 0 && other < faceCount && other != f && visited[static_cast<std::size_t>(other)])
                {
                    // This turn reaches no new face; it only sets the walk to cross this side from
                    // the reached face, so the next turn visits f.
                    work.assign(1, side);
                    current = other;
                    resumed = true;
                    break;
                }
            }
        }
        if (!resumed)
            return;
    }
}

bool QvFillHoleCommand::BridgeEdges(const QvEdge& first, const QvEdge& second, QvMesh* output, bool separate)
{
    return Bridge(first, second, output, separate, false);
}

bool QvFillHoleCommand::BridgeEdgesSmooth(const QvEdge& first, const QvEdge& second, QvMesh* output,
                                          bool separate)
{
    // The curves are members that Bridge fills and reads, so they are released only after it has
    // returned, whether it succeeded or not.
    const CurveRelease release(m_pFirstSideCurve, m_pSecondSideCurve);
    return Bridge(first, second, output, separate, true);
}

// Shared body of both public calls. It checks the edges, orders the corners, chooses the step
// count, and then builds either into output or into the target itself. The checks come before the
// first change to a mesh, so a false result leaves both meshes as they were.
bool QvFillHoleCommand::Bridge(const QvEdge& firstIn, const QvEdge& secondIn, QvMesh* output, bool separate,
                               bool curved)
{
    if (m_pMesh == nullptr)
        return false;
    // Copies: the caller may pass the mesh's own edges, which move when the mesh grows.
    const QvEdge first = firstIn;
    const QvEdge second = secondIn;
    // Edges with a common vertex have only three different ends and cannot form the four corners
    // of a strip.
    for (const int a : first.m_vertices)
        for (const int b : second.m_vertices)
            if (a == b)
                return false;
    if (!IsBoundaryEdgeOf(*m_pMesh, first) || !IsBoundaryEdgeOf(*m_pMesh, second))
        return false;
    if (separate && (output == nullptr || output == m_pMesh))
        return false;

    std::vector<int> corners;
    GetBridgeCorners(first, second, corners);
    // Both edges must lie on the walked loop, as the two opposite sides of the strip.
    if (corners.size() != 4)
        return false;
    // Four corners alone are not enough: the pairs 0-1 and 2-3 must be exactly the two given
    // edges, in either order, or the strip would run across the wrong sides.
    const int e01 = m_pMesh->FindEdge(corners[0], corners[1]);
    const int e23 = m_pMesh->FindEdge(corners[2], corners[3]);
    const bool paired = (e01 == first.m_index && e23 == second.m_index) ||
                        (e01 == second.m_index && e23 == first.m_index);
    if (!paired)
        return false;

    // Positions are copied because adding vertices to the target may move its vertex array.
    QvPoint points[4];
    for (int k = 0; k < 4; ++k)
        points[k] = m_pMesh->m_vertices[corners[k]].m_point;
    const int divisions = GetBridgeDivisions(points, curved ? 1.5 : 1.0);
    if (divisions == -1)
        return false;
    // Must come before either build step, since both read the curves.
    if (curved)
        BuildBridgeCurves(points, corners, first, second);

    if (separate)
    {
        BuildBridgeMesh(points, divisions, output, curved);
        OrientBridgeMesh(first.m_index, output);
        return true;
    }
    // The face count before the strip is added marks where the new faces begin, so that normals
    // and winding are updated for those alone.
    const int firstFace = static_cast<int>(m_pMesh->m_faces.size());
    AddBridgeFaces(points, corners, divisions, curved);
    std::vector<int> added;
    for (int f = firstFace; f < static_cast<int>(m_pMesh->m_faces.size()); ++f)
        added.push_back(f);
    m_pMesh->UpdateFaceNormals(added);
    m_pMesh->OrientFaces(added);
    return true;
}
