// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvPackedGum.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/base/QvParallel.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvGum.h"

namespace {

// Compares raw bytes, so T must be a plain number type without padding. The empty case is settled
// by size first, which keeps memcmp away from the data pointer of an empty vector.
template <typename T> bool SameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// A bit comparison, not a numeric one: 0.0 and -0.0 count as different, and a NaN equals another
// with the same bits. Sharing a part on this test therefore cannot change a stored coordinate.
bool SamePoint(const QvPoint& a, const QvPoint& b) { return std::memcmp(a.m_coord, b.m_coord, sizeof a.m_coord) == 0; }

// Stores one value when all elements agree and a full list otherwise. States 5, 5, 5 give m_all =
// 5 with m_each empty; states 5, 5, 8 give m_each = {5, 5, 8}. An empty m_each is what tells
// StateAt to use m_all.
template <typename Element> QvPackedGum::States PackStates(const std::vector<Element>& elements)
{
    QvPackedGum::States states;
    if (elements.empty())
        return states;
    states.m_all = elements.front().m_state;
    for (const Element& e : elements)
        if (e.m_state != states.m_all)
        {
            // One differing element is enough to need the whole list, so it is built from the
            // first element again and the outer loop ends.
            std::vector<std::int32_t> each;
            each.reserve(elements.size());
            // A state with its top bit set turns negative here, which makes QvPackedInts choose
            // four bytes; StateAt casts it back to the same unsigned value.
            for (const Element& element : elements)
                each.push_back(static_cast<std::int32_t>(element.m_state));
            states.m_each = QvPackedInts(each);
            break;
        }
    return states;
}

std::uint32_t StateAt(const QvPackedGum::States& states, std::size_t i)
{
    return states.m_each.empty() ? states.m_all : static_cast<std::uint32_t>(states.m_each[i]);
}

// The normal the mesh's own UpdateFaceNormals gives a face: the same expression, then
// the same normalisation. Packing keeps no normals only when this reproduces every bit.
QvVector FaceNormal(const QvPoint& p0, const QvPoint& p1, const QvPoint& p2)
{
    // A temporary face is used so that SetNormal itself does the normalising and the result can
    // match a mesh normal bit for bit.
    QvFace face;
    face.SetNormal((p1 - p0).Cross(p2 - p1), true);
    return face.m_normal;
}

// Coordinates lie flat as x, y, z per vertex, so vertex 2 starts at index 6. The caller must have
// checked that v is in range.
QvPoint PointAt(const std::vector<double>& coords, std::int32_t v)
{
    const double* p = &coords[3 * static_cast<std::size_t>(v)];
    return QvPoint(p[0], p[1], p[2]);
}

// Pack needs this before anything else touches the corners: EdgeJoining indexes edgeStart by
// corner and FaceNormal is given the vertices the corners name, neither with a check of its own.
bool CornersInRange(const QvMesh& mesh)
{
    const auto nv = static_cast<std::int32_t>(mesh.m_vertices.size());
    for (const QvFace& f : mesh.m_faces)
        for (int k = 0; k < 3; ++k)
            if (f.m_vertices[k] < 0 || f.m_vertices[k] >= nv)
                return false;
    return true;
}

// A mesh's links as arrays: vertex edge lists (offsets and entries), face sides and
// edge faces.
struct Links
{
    std::vector<std::int32_t> edgeStart;
    std::vector<std::int32_t> vertexEdges;
    std::vector<std::int32_t> faceSides;
    std::vector<std::int32_t> edgeFaces;
};

// Vertex edge lists as edges attached in index order give them. False for an end out
// of range or an edge with equal ends.
bool DeriveVertexEdges(std::size_t nv, const std::vector<std::int32_t>& edgeEnds, Links& out)
{
    const std::size_t ne = edgeEnds.size() / 2;
    out.edgeStart.assign(nv + 1, 0);
    for (std::size_t e = 0; e < ne; ++e)
    {
        const std::int32_t a = edgeEnds[2 * e];
        const std::int32_t b = edgeEnds[2 * e + 1];
        if (a < 0 || b < 0 || static_cast<std::size_t>(a) >= nv || static_cast<std::size_t>(b) >= nv || a == b)
            return false;
        // Counts go one place to the right of their vertex, so that the running sum below leaves
        // each vertex's start at its own index and the total at the end.
        ++out.edgeStart[static_cast<std::size_t>(a) + 1];
        ++out.edgeStart[static_cast<std::size_t>(b) + 1];
    }
    for (std::size_t v = 0; v < nv; ++v)
        out.edgeStart[v + 1] += out.edgeStart[v];
    out.vertexEdges.assign(2 * ne, 0);
    // A working copy of the starts, advanced as entries are placed; edgeStart itself must stay
    // intact for the readers.
    std::vector<std::int32_t> next(out.edgeStart.begin(), out.edgeStart.end() - 1);
    // Going through the edges in index order makes each vertex's list ascending, which is the
    // order Pack compares with the gum's own lists.
    for (std::size_t e = 0; e < ne; ++e)
        for (int k = 0; k < 2; ++k)
            out.vertexEdges[static_cast<std::size_t>(next[static_cast<std::size_t>(edgeEnds[2 * e + k])]++)] =
                static_cast<std::int32_t>(e);
    return true;
}

// The first edge in a's list whose other end is b; -1 when none.
std::int32_t EdgeJoining(const std::vector<std::int32_t>& edgeStart, const std::vector<std::int32_t>& vertexEdges,
                         const std::vector<std::int32_t>& edgeEnds, std::int32_t a, std::int32_t b)
{
    // Both a and a + 1 must be valid in edgeStart, so a has to be a real vertex.
    const auto va = static_cast<std::size_t>(a);
    for (std::int32_t i = edgeStart[va]; i < edgeStart[va + 1]; ++i)
    {
        const std::int32_t e = vertexEdges[static_cast<std::size_t>(i)];
        // Pack passes in the gum's own lists before they have been verified, so an entry that
        // names no edge is skipped and not used as an index.
        if (e < 0 || static_cast<std::size_t>(e) >= edgeEnds.size() / 2)
            continue;
        const std::int32_t* ends = &edgeEnds[2 * static_cast<std::size_t>(e)];
        if ((ends[0] == a && ends[1] == b) || (ends[0] == b && ends[1] == a))
            return e;
    }
    return -1;
}

// Face sides from the corners: as inserted, side k joins corners k and k + 1; a
// flipped face has its first two sides exchanged. edgeStart must cover every corner.
// Faces [begin, end) only; faceSides must hold every face.
void DeriveFaceSides(const std::vector<std::int32_t>& corners, const std::vector<std::uint8_t>& flips,
                     const std::vector<std::int32_t>& edgeStart, const std::vector<std::int32_t>& vertexEdges,
                     const std::vector<std::int32_t>& edgeEnds, std::vector<std::int32_t>& faceSides,
                     std::size_t begin, std::size_t end)
{
    for (std::size_t f = begin; f < end; ++f)
    {
        // With e01 = 4, e12 = 7 and e20 = 9 a face gets sides 4, 7, 9, or 7, 4, 9 when flipped. A
        // missing edge gives -1, which is written like any other side.
        const std::int32_t* c = &corners[3 * f];
        const std::int32_t e01 = EdgeJoining(edgeStart, vertexEdges, edgeEnds, c[0], c[1]);
        const std::int32_t e12 = EdgeJoining(edgeStart, vertexEdges, edgeEnds, c[1], c[2]);
        const std::int32_t e20 = EdgeJoining(edgeStart, vertexEdges, edgeEnds, c[2], c[0]);
        std::int32_t* sides = &faceSides[3 * f];
        sides[0] = flips[f] ? e12 : e01;
        sides[1] = flips[f] ? e01 : e12;
        sides[2] = e20;
    }
}

// The whole range in one call on the calling thread; it sizes faceSides first, which the range
// form leaves to its caller.
void DeriveFaceSides(const std::vector<std::int32_t>& corners, const std::vector<std::uint8_t>& flips,
                     const std::vector<std::int32_t>& edgeStart, const std::vector<std::int32_t>& vertexEdges,
                     const std::vector<std::int32_t>& edgeEnds, std::vector<std::int32_t>& faceSides)
{
    faceSides.resize(corners.size());
    DeriveFaceSides(corners, flips, edgeStart, vertexEdges, edgeEnds, faceSides, 0, corners.size() / 3);
}

// work(begin, end) over [0, count) in blocks, side by side when there are several and
// sideBySide: a step's faces are independent once the vertex edge lists are known, and
// the step bar's play fills two gums a step.
void ForBlocks(std::size_t count, bool sideBySide, const std::function<void(std::size_t, std::size_t)>& work)
{
    constexpr std::size_t kBlock = 4096;
    // Rounds up: 10000 faces give 3 blocks, [0, 4096), [4096, 8192) and [8192, 10000). The min
    // below cuts the last one to count.
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    if (blocks <= 1 || !sideBySide)
    {
        // Also taken for count 0, so work must accept an empty range. Since blocks may run at the
        // same time, work may write only to the elements of its own range.
        work(0, count);
        return;
    }
    QvParallelFor(blocks, 0, [&](std::size_t b) { work(b * kBlock, std::min(count, (b + 1) * kBlock)); });
}

// Edge faces as faces inserted in index order fill them. False for a side out of
// range or an edge with more than two faces.
bool DeriveEdgeFaces(std::size_t ne, const std::vector<std::int32_t>& faceSides, Links& out)
{
    // -1 marks a free slot. Faces are visited in index order, so the lower face index lands in
    // slot 0, and an edge with one face keeps -1 in slot 1.
    out.edgeFaces.assign(2 * ne, -1);
    const std::size_t nf = faceSides.size() / 3;
    for (std::size_t f = 0; f < nf; ++f)
        for (int k = 0; k < 3; ++k)
        {
            const std::int32_t e = faceSides[3 * f + static_cast<std::size_t>(k)];
            if (e < 0 || static_cast<std::size_t>(e) >= ne)
                return false;
            std::int32_t* slots = &out.edgeFaces[2 * static_cast<std::size_t>(e)];
            if (slots[0] == -1)
                slots[0] = static_cast<std::int32_t>(f);
            else if (slots[1] == -1)
                slots[1] = static_cast<std::int32_t>(f);
            else
                return false;
        }
    return true;
}

template <typename T> void Release(std::vector<T>& v) { std::vector<T>().swap(v); }

} // namespace

void QvPackedGum::FillNormal(QvFace& f, const std::int32_t* corners, const Geometry& g, std::size_t i)
{
    // An empty list means Pack found each normal reproducible from the points, so it is computed
    // here; otherwise the stored bits are copied. The points come from the packed geometry and not
    // from the mesh being filled, so vertices and faces can be filled in either order.
    if (g.m_normals.empty())
        f.m_normal = FaceNormal(PointAt(g.m_points, corners[0]), PointAt(g.m_points, corners[1]),
                                PointAt(g.m_points, corners[2]));
    else
        std::memcpy(f.m_normal.m_coord, &g.m_normals[3 * i], sizeof f.m_normal.m_coord);
}

QvPackedInts::QvPackedInts(const std::vector<std::int32_t>& values) : m_size(values.size())
{
    // Starting both bounds at 0 makes an empty list one byte wide and lets low fall below 0 only
    // for a negative value.
    std::int32_t low = 0;
    std::int32_t high = 0;
    for (const std::int32_t v : values)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // One width serves the whole list: a highest value of 255 takes one byte, 256 takes two, 65536
    // takes four. A single -1 also forces four, because the narrow forms are unsigned.
    m_width = low < 0 || high > 0xffff ? 4 : high > 0xff ? 2 : 1;
    if (m_width == 1)
        m_u8.assign(values.begin(), values.end());
    else if (m_width == 2)
        m_u16.assign(values.begin(), values.end());
    else
        m_i32 = values;
}

// Returns either the stored list itself or scratch, so the result is valid only while both this
// object and scratch live and scratch is not reused.
const std::vector<std::int32_t>& QvPackedInts::Widened(std::vector<std::int32_t>& scratch) const
{
    if (m_width == 4)
        return m_i32;
    if (m_width == 2)
        scratch.assign(m_u16.begin(), m_u16.end());
    else
        scratch.assign(m_u8.begin(), m_u8.end());
    return scratch;
}

bool QvPackedInts::operator==(const QvPackedInts& other) const
{
    // The width follows from the values: equal lists have equal widths.
    return m_width == other.m_width && SameBytes(m_u8, other.m_u8) && SameBytes(m_u16, other.m_u16) &&
           SameBytes(m_i32, other.m_i32);
}

// Equality covers how the links are kept as well as their values: a topology with derived links
// differs from one that stores them. Colours are compared by m_r, m_g and m_b. The vertex count is
// compared on its own because a vertex without edges shows up in neither the edges nor the faces.
bool QvPackedGum::Topology::operator==(const Topology& other) const
{
    if (m_colors.size() != other.m_colors.size())
        return false;
    for (std::size_t i = 0; i < m_colors.size(); ++i)
        if (m_colors[i].m_r != other.m_colors[i].m_r || m_colors[i].m_g != other.m_colors[i].m_g ||
            m_colors[i].m_b != other.m_colors[i].m_b)
            return false;
    return m_vertexStates == other.m_vertexStates && m_edgeStates == other.m_edgeStates &&
           m_faceStates == other.m_faceStates && m_vertexCount == other.m_vertexCount &&
           m_derivedLinks == other.m_derivedLinks && m_faceTags == other.m_faceTags &&
           SameBytes(m_faceSides, other.m_faceSides) && SameBytes(m_faceFlips, other.m_faceFlips) &&
           SameBytes(m_edgeStart, other.m_edgeStart) &&
           SameBytes(m_vertexEdges, other.m_vertexEdges) && SameBytes(m_edgeFaces, other.m_edgeFaces) &&
           m_edges == other.m_edges && m_faces == other.m_faces;
}

bool QvPackedGum::Geometry::operator==(const Geometry& other) const
{
    return SamePoint(m_boxMin, other.m_boxMin) && SamePoint(m_boxMax, other.m_boxMax) &&
           SameBytes(m_points, other.m_points) && SameBytes(m_normals, other.m_normals);
}

// Returns null for a gum that could not be restored exactly. Unpacking sets the jaw to null,
// clears m_vertexList and numbers elements by position, so a gum that has a jaw, a vertex list or
// an index other than its position would lose it. A caller must be ready to keep such a gum whole.
std::shared_ptr<QvPackedGum> QvPackedGum::Pack(const QvGum& gum, const QvPackedGum* previous)
{
    if (gum.HasJaw() || !gum.m_vertexList.empty() || !CornersInRange(gum))
        return nullptr;
    for (std::size_t i = 0; i < gum.m_vertices.size(); ++i)
        if (gum.m_vertices[i].m_index != static_cast<std::int32_t>(i))
            return nullptr;
    for (std::size_t i = 0; i < gum.m_edges.size(); ++i)
        if (gum.m_edges[i].m_index != static_cast<std::int32_t>(i))
            return nullptr;
    for (std::size_t i = 0; i < gum.m_faces.size(); ++i)
        if (gum.m_faces[i].m_index != static_cast<std::int32_t>(i))
            return nullptr;

    auto topology = std::make_shared<Topology>();
    topology->m_vertexStates = PackStates(gum.m_vertices);
    topology->m_edgeStates = PackStates(gum.m_edges);
    topology->m_faceStates = PackStates(gum.m_faces);
    topology->m_vertexCount = gum.m_vertices.size();
    // Corners and edge ends as int32 while the links are checked; kept narrow below.
    std::vector<std::int32_t> edgeEnds;
    std::vector<std::int32_t> corners;
    topology->m_edgeStart.reserve(gum.m_vertices.size() + 1);
    topology->m_vertexEdges.reserve(2 * gum.m_edges.size());
    // Offsets start at 0 and gain one entry per vertex, so vertex v owns the entries from
    // m_edgeStart[v] up to m_edgeStart[v + 1].
    topology->m_edgeStart.push_back(0);
    for (const QvVertex& v : gum.m_vertices)
    {
        topology->m_vertexEdges.insert(topology->m_vertexEdges.end(), v.m_edges.begin(), v.m_edges.end());
        topology->m_edgeStart.push_back(static_cast<std::int32_t>(topology->m_vertexEdges.size()));
    }
    edgeEnds.reserve(2 * gum.m_edges.size());
    topology->m_edgeFaces.reserve(2 * gum.m_edges.size());
    for (const QvEdge& e : gum.m_edges)
    {
        edgeEnds.insert(edgeEnds.end(), {e.m_vertices[0], e.m_vertices[1]});
        topology->m_edgeFaces.insert(topology->m_edgeFaces.end(), {e.m_faces[0], e.m_faces[1]});
    }
    corners.reserve(3 * gum.m_faces.size());
    topology->m_faceSides.reserve(3 * gum.m_faces.size());
    for (const QvFace& f : gum.m_faces)
    {
        corners.insert(corners.end(), f.m_vertices, f.m_vertices + 3);
        topology->m_faceSides.insert(topology->m_faceSides.end(), f.m_edges, f.m_edges + 3);
    }
    // Tags use the same one-value-or-list form as states and are read back through StateAt, hence
    // the cast to unsigned here and the cast back on filling.
    topology->m_faceTags.m_all = gum.m_faces.empty() ? 0 : static_cast<std::uint32_t>(gum.m_faces.front().m_tag);
    for (const QvFace& f : gum.m_faces)
        if (static_cast<std::uint32_t>(f.m_tag) != topology->m_faceTags.m_all)
        {
            std::vector<std::int32_t> tags;
            tags.reserve(gum.m_faces.size());
            for (const QvFace& each : gum.m_faces)
                tags.push_back(each.m_tag);
            topology->m_faceTags.m_each = QvPackedInts(tags);
            break;
        }
    topology->m_colors = gum.m_colors;
    topology->m_vertexEdges.shrink_to_fit();

    // Sides: the edge joining the corners, as inserted or as flipped.
    std::vector<std::uint8_t> flips(gum.m_faces.size(), 0);
    // Only a guess: a face counts as flipped when its first side is not the edge joining its first
    // two corners. The comparison of all derived sides below decides whether the guess holds.
    for (std::size_t f = 0; f < gum.m_faces.size(); ++f)
        flips[f] = topology->m_faceSides[3 * f] != EdgeJoining(topology->m_edgeStart, topology->m_vertexEdges, edgeEnds,
                                                                corners[3 * f], corners[3 * f + 1]);
    std::vector<std::int32_t> sides;
    DeriveFaceSides(corners, flips, topology->m_edgeStart, topology->m_vertexEdges, edgeEnds, sides);
    // All or nothing: one face whose sides cannot be derived keeps the full side list for the gum,
    // and the flips are then dropped.
    const bool sidesDerived = SameBytes(sides, topology->m_faceSides);
    std::vector<std::int32_t>().swap(sides);
    Links derived;
    // Must run before the side list is released, because edge faces are derived from it. The chain
    // stops at the first mismatch, and then the gum's own three link lists are kept as they are.
    const bool linksDerived =
        DeriveVertexEdges(topology->m_vertexCount, edgeEnds, derived) &&
        SameBytes(derived.edgeStart, topology->m_edgeStart) && SameBytes(derived.vertexEdges, topology->m_vertexEdges) &&
        DeriveEdgeFaces(gum.m_edges.size(), topology->m_faceSides, derived) &&
        SameBytes(derived.edgeFaces, topology->m_edgeFaces);
    if (sidesDerived)
    {
        topology->m_faceFlips = std::move(flips);
        // An empty side list is the sign by which FillElements knows to derive the sides.
        Release(topology->m_faceSides);
    }
    if (linksDerived)
    {
        topology->m_derivedLinks = true;
        // Swapped out: assigning an empty list would keep the capacity.
        Release(topology->m_edgeStart);
        Release(topology->m_vertexEdges);
        Release(topology->m_edgeFaces);
    }
    topology->m_edges = QvPackedInts(edgeEnds);
    topology->m_faces = QvPackedInts(corners);

    auto geometry = std::make_shared<Geometry>();
    geometry->m_points.reserve(3 * gum.m_vertices.size());
    for (const QvVertex& v : gum.m_vertices)
        geometry->m_points.insert(geometry->m_points.end(), v.m_point.m_coord, v.m_point.m_coord + 3);
    // One normal that differs in a single bit, such as one set by hand, makes the geometry keep
    // the normals of all faces.
    bool normalsFollow = true;
    for (const QvFace& f : gum.m_faces)
    {
        const QvVector n = FaceNormal(gum.m_vertices[f.m_vertices[0]].m_point, gum.m_vertices[f.m_vertices[1]].m_point,
                                      gum.m_vertices[f.m_vertices[2]].m_point);
        if (std::memcmp(n.m_coord, f.m_normal.m_coord, sizeof n.m_coord) != 0)
        {
            normalsFollow = false;
            break;
        }
    }
    if (!normalsFollow)
    {
        geometry->m_normals.reserve(3 * gum.m_faces.size());
        for (const QvFace& f : gum.m_faces)
            geometry->m_normals.insert(geometry->m_normals.end(), f.m_normal.m_coord, f.m_normal.m_coord + 3);
    }
    geometry->m_boxMin = gum.m_bbox.m_minPoint;
    geometry->m_boxMax = gum.m_bbox.m_maxPoint;

    auto packed = std::make_shared<QvPackedGum>();
    packed->m_topology = std::move(topology);
    packed->m_geometry = std::move(geometry);
    // Done once both parts are complete, since a shared part belongs to several packed gums and
    // must not change afterwards.
    if (previous)
        packed->ShareEqualParts(*previous);
    // These fields stay outside the two shared parts, so gums with different ids or flags can
    // still share topology and geometry.
    packed->m_state = gum.m_state;
    packed->m_id = gum.GetID();
    packed->m_bFirstFlag = gum.m_bFirstFlag;
    packed->m_bModified = gum.m_bModified;
    packed->m_bThirdFlag = gum.m_bThirdFlag;
    packed->m_bFlag = gum.m_bFlag;
    packed->m_value = gum.m_value;
    return packed;
}

// The two parts are shared independently: a step where only points moved takes over the earlier
// topology and keeps its own geometry. The pointer test skips a full comparison when the part is
// already shared.
void QvPackedGum::ShareEqualParts(const QvPackedGum& previous)
{
    if (m_topology != previous.m_topology && *m_topology == *previous.m_topology)
        m_topology = previous.m_topology;
    if (m_geometry != previous.m_geometry && *m_geometry == *previous.m_geometry)
        m_geometry = previous.m_geometry;
}

std::shared_ptr<const QvPackedGum> QvPackedGum::Copied() const
{
    // Copies the small fields and the pointers to the two parts, not the arrays behind them. The
    // flags are set on the copy alone, so the source stays as it was.
    auto copy = std::make_shared<QvPackedGum>(*this);
    copy->m_bModified = true;
    copy->m_bThirdFlag = true;
    return copy;
}

std::size_t QvPackedGum::GetVertexCount() const { return m_topology->m_vertexCount; }

std::size_t QvPackedGum::GetFaceCount() const { return m_topology->m_faces.size() / 3; }

// Fills in dependency order: vertex edge lists, then face sides, which search those lists, then
// edge faces, which need the sides of all faces. keepTopology promises that out already holds this
// topology, so only points, normals and the box are written; if the vertex or face count
// disagrees, everything is filled after all.
void QvPackedGum::FillElements(QvMesh& out, bool keepTopology, bool sideBySide) const
{
    const Topology& t = *m_topology;
    const Geometry& g = *m_geometry;
    const std::size_t nv = GetVertexCount();
    const std::size_t ne = t.m_edges.size() / 2;
    // The narrow lists widened once: the loops below then read plain int32 arrays.
    std::vector<std::int32_t> cornerScratch;
    std::vector<std::int32_t> endScratch;
    const std::vector<std::int32_t>& faceCorners = t.m_faces.Widened(cornerScratch);
    const std::size_t nf = GetFaceCount();
    // Elements are assigned in place so that a gum filled again keeps its storage.
    if (keepTopology && out.m_vertices.size() == nv && out.m_faces.size() == nf)
    {
        for (std::size_t i = 0; i < nv; ++i)
            std::memcpy(out.m_vertices[i].m_point.m_coord, &g.m_points[3 * i], 3 * sizeof(double));
        ForBlocks(nf, sideBySide, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                FillNormal(out.m_faces[i], &faceCorners[3 * i], g, i);
        });
        out.m_bbox.Set(g.m_boxMin, g.m_boxMax);
        return;
    }
    // Widened only past the short path above, which has no use for edge ends.
    const std::vector<std::int32_t>& edgeEnds = t.m_edges.Widened(endScratch);
    Links links;
    if (t.m_derivedLinks)
        (void)DeriveVertexEdges(nv, edgeEnds, links); // checked when packed
    else
    {
        links.edgeStart = t.m_edgeStart;
        links.vertexEdges = t.m_vertexEdges;
    }
    const bool deriveSides = t.m_faceSides.empty();
    // Sized before the blocks start, so that each block writes its own slice and no block moves
    // the storage under another.
    if (deriveSides)
        links.faceSides.resize(3 * nf);
    // Only bound here; when sides are derived, each block fills its slice before reading it
    // through this reference.
    const std::vector<std::int32_t>& faceSides = deriveSides ? links.faceSides : t.m_faceSides;
    out.m_faces.resize(nf);
    ForBlocks(nf, sideBySide, [&](std::size_t begin, std::size_t end) {
        if (deriveSides)
            DeriveFaceSides(faceCorners, t.m_faceFlips, links.edgeStart, links.vertexEdges, edgeEnds, links.faceSides,
                            begin, end);
        for (std::size_t i = begin; i < end; ++i)
        {
            QvFace& f = out.m_faces[i];
            const std::int32_t* src = &faceCorners[3 * i];
            const std::int32_t* sides = &faceSides[3 * i];
            f.m_state = StateAt(t.m_faceStates, i);
            f.m_index = static_cast<std::int32_t>(i);
            f.SetVertices(src[0], src[1], src[2]);
            f.SetEdges(sides[0], sides[1], sides[2]);
            f.m_tag = static_cast<std::int32_t>(StateAt(t.m_faceTags, i));
            FillNormal(f, src, g, i);
        }
    });
    // Has to wait until all blocks are done and runs in one pass, because faces of different
    // blocks can claim slots of the same edge and their order decides the slot.
    if (t.m_derivedLinks)
        (void)DeriveEdgeFaces(ne, faceSides, links);
    const std::vector<std::int32_t>& edgeStart = links.edgeStart;
    const std::vector<std::int32_t>& vertexEdges = links.vertexEdges;
    const std::vector<std::int32_t>& edgeFaces = t.m_derivedLinks ? links.edgeFaces : t.m_edgeFaces;
    out.m_vertices.resize(nv);
    for (std::size_t i = 0; i < nv; ++i)
    {
        QvVertex& v = out.m_vertices[i];
        v.m_state = StateAt(t.m_vertexStates, i);
        v.m_index = static_cast<std::int32_t>(i);
        std::memcpy(v.m_point.m_coord, &g.m_points[3 * i], sizeof v.m_point.m_coord);
        // With offsets {0,1,3,4} vertex 1 takes entries 1 and 2. Assigning into the existing list
        // lets it reuse its capacity when a gum is refilled.
        v.m_edges.assign(vertexEdges.begin() + edgeStart[i], vertexEdges.begin() + edgeStart[i + 1]);
    }
    out.m_edges.resize(ne);
    for (std::size_t i = 0; i < ne; ++i)
    {
        QvEdge& e = out.m_edges[i];
        e.m_state = StateAt(t.m_edgeStates, i);
        e.m_index = static_cast<std::int32_t>(i);
        e.SetVertices(edgeEnds[2 * i], edgeEnds[2 * i + 1]);
        e.SetFaces(edgeFaces[2 * i], edgeFaces[2 * i + 1]);
    }
    out.m_colors = t.m_colors;
    out.m_bbox.Set(g.m_boxMin, g.m_boxMax);
}

// Writes elements, colours and box only; the state, id and flags that FillOwnFields handles stay
// as out has them.
void QvPackedGum::CopyMeshDataTo(QvMesh& out) const { FillElements(out, false, true); }

void QvPackedGum::Unpack(QvGum& out) const
{
    FillElements(out, false, true);
    FillOwnFields(out);
}

// filledFrom is the packed gum that out was last filled from, or null to fill everything. Out must
// not have been edited since, because whatever the two packed gums share is left as it stands in
// out.
void QvPackedGum::Refill(QvGum& out, const QvPackedGum* filledFrom, bool sideBySide) const
{
    const bool sameTopology = filledFrom && SharesTopologyWith(*filledFrom);
    const bool sameShape = filledFrom && SharesShapeWith(*filledFrom);
    // Read before FillOwnFields overwrites the flag with the packed one.
    const bool modified = out.m_bModified;
    if (!sameShape)
        FillElements(out, sameTopology, sideBySide);
    FillOwnFields(out);
    // An unchanged shape keeps the flag out had, so a pending change is not lost and none is
    // invented; a new shape marks out modified whatever the packed flag says.
    out.m_bModified = sameShape ? modified : true;
}

// Overwrites what a reused gum may still carry. Null jaw and empty vertex list are the exact
// values here, since Pack refuses gums that have either.
void QvPackedGum::FillOwnFields(QvGum& out) const
{
    out.m_state = m_state;
    out.SetID(m_id);
    out.m_bFirstFlag = m_bFirstFlag;
    out.m_bModified = m_bModified;
    out.m_bThirdFlag = m_bThirdFlag;
    out.SetJaw(nullptr);
    out.m_bFlag = m_bFlag;
    out.m_vertexList.clear();
    out.m_value = m_value;
}
