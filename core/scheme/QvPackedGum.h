// SPDX-License-Identifier: GPL-3.0-or-later
// A step's gum as the scheme keeps it between uses. A whole QvGum spends most of its
// bytes on element records (each vertex, edge and face with its own state word, index
// and links); the packed form keeps plain arrays, lets the steps whose gums share their
// connectivity share one copy of it, and lets steps with equal gums share everything
// but their own fields. Unpacking gives back the gum member for member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/QvColor.h"
#include "core/geometry/QvPoint.h"

class QvFace;
class QvGum;
class QvMesh;

// 32-bit values kept in the fewest bytes a value that fits all of them: one (0 to 255),
// two (0 to 65535) or four. A gum's corners and edge ends fit two bytes and its face
// tags one, so a stored step spends half or a quarter of the bytes on them.
class QvPackedInts
{
public:
    QvPackedInts() = default;
    explicit QvPackedInts(const std::vector<std::int32_t>& values);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Bytes a value: 1, 2 or 4.
    int Width() const { return m_width; }
    std::int32_t operator[](std::size_t i) const
    {
        return m_width == 2 ? m_u16[i] : m_width == 1 ? m_u8[i] : m_i32[i];
    }
    // All values as int32: the list itself at four bytes, else scratch filled with them.
    const std::vector<std::int32_t>& Widened(std::vector<std::int32_t>& scratch) const;
    // Value for value.
    bool operator==(const QvPackedInts& other) const;

private:
    // Only the list of the width is filled.
    std::vector<std::uint8_t> m_u8;
    std::vector<std::uint16_t> m_u16;
    std::vector<std::int32_t> m_i32;
    std::size_t m_size = 0;
    int m_width = 4;
};

class QvPackedGum
{
public:
    // Null when the gum holds what the packed form leaves out (a jaw, a vertex list,
    // an element whose index is not its place, a corner out of range): such a gum is
    // kept whole. previous (may be null) is the same jaw's gum of the step before:
    // what equals its parts is shared with it.
    static std::shared_ptr<QvPackedGum> Pack(const QvGum& gum, const QvPackedGum* previous = nullptr);
    // Takes over previous's connectivity and positions where they equal this gum's.
    void ShareEqualParts(const QvPackedGum& previous);

    // The whole gum: entity part, elements, colours, flags and the gum's own fields.
    void Unpack(QvGum& out) const;
    // Unpack into a gum last filled by Unpack or Refill from filledFrom (may be null)
    // and not edited since: the connectivity, or the whole shape, that the two share is
    // left as it is, and the gum is marked modified only when its shape changes. The
    // faces are filled on the kept threads (QvParallelFor), or with sideBySide false on
    // the calling thread alone (a fill that runs beside the GUI thread's own jobs).
    void Refill(QvGum& out, const QvPackedGum* filledFrom, bool sideBySide = true) const;
    // What QvMesh::CopyMeshData copies from the gum: elements, box corners, colours.
    void CopyMeshDataTo(QvMesh& out) const;

    // What copying the whole gum gives (QvGum's copy): marked modified, third flag
    // back to its default; the arrays are shared.
    std::shared_ptr<const QvPackedGum> Copied() const;

    std::int32_t GetID() const { return m_id; }
    void SetID(std::int32_t id) { m_id = id; }
    std::size_t GetVertexCount() const;
    std::size_t GetFaceCount() const;
    // Whether two packed gums share their connectivity (or their positions too).
    bool SharesTopologyWith(const QvPackedGum& other) const { return m_topology == other.m_topology; }
    bool SharesGeometryWith(const QvPackedGum& other) const { return m_geometry == other.m_geometry; }
    // Both: a gum filled from one has the other's shape as it is.
    bool SharesShapeWith(const QvPackedGum& other) const
    {
        return SharesTopologyWith(other) && SharesGeometryWith(other);
    }

    // Element state words: one for all when they agree, else one each.
    struct States
    {
        std::uint32_t m_all = 0;
        // The words' bits as 32-bit values.
        QvPackedInts m_each;
        bool operator==(const States& other) const = default;
    };
    struct Topology
    {
        States m_vertexStates;
        States m_edgeStates;
        States m_faceStates;
        std::size_t m_vertexCount = 0;
        // Per edge: two ends.
        QvPackedInts m_edges;
        // True when the links below are what attaching the edges and inserting the
        // faces in index order gives (each vertex lists its edges ascending, each edge
        // its faces ascending), as the builder leaves them: they are then derived on
        // unpacking and the three arrays are empty.
        bool m_derivedLinks = false;
        // Vertex v's incident edges are m_vertexEdges[m_edgeStart[v] .. m_edgeStart[v + 1]).
        std::vector<std::int32_t> m_edgeStart;
        std::vector<std::int32_t> m_vertexEdges;
        // Per edge: two faces.
        std::vector<std::int32_t> m_edgeFaces;
        // Per face: three corners.
        QvPackedInts m_faces;
        // Face tags, one for all when they agree.
        States m_faceTags;
        // Per face: three sides; empty when each side is the edge joining its corners
        // as inserted (k and k + 1) or as flipped (m_faceFlips says which).
        std::vector<std::int32_t> m_faceSides;
        std::vector<std::uint8_t> m_faceFlips;
        std::vector<QvColor> m_colors;
        bool operator==(const Topology& other) const;
    };
    struct Geometry
    {
        std::vector<double> m_points;
        // Empty when the face normals are what the corners give (see FaceNormal in the
        // source): they are then computed again on unpacking.
        std::vector<double> m_normals;
        QvPoint m_boxMin;
        QvPoint m_boxMax;
        bool operator==(const Geometry& other) const;
    };

private:
    void FillElements(QvMesh& out, bool keepTopology, bool sideBySide) const;
    void FillOwnFields(QvGum& out) const;
    static void FillNormal(QvFace& face, const std::int32_t* corners, const Geometry& geometry, std::size_t i);

    std::shared_ptr<const Topology> m_topology;
    std::shared_ptr<const Geometry> m_geometry;
    std::uint32_t m_state = 0;
    std::int32_t m_id = 0;
    bool m_bFirstFlag = false;
    bool m_bModified = true;
    bool m_bThirdFlag = true;
    bool m_bFlag = false;
    double m_value = 0.0;
};
