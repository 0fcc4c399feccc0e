// SPDX-License-Identifier: GPL-3.0-or-later
// The GL vertex buffers of every drawn mesh: triangles with their normals, edge end
// points and vertex positions (these two when first drawn), rebuilt whole
// whenever the mesh is marked modified. Main thread only, with the 3-D window's GL context current.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class QvMesh;

class QvVBOHandle
{
public:
    explicit QvVBOHandle(QvMesh* mesh = nullptr) : m_pMesh(mesh) {}

    // Generates and fills the triangle and normal buffers, vertex first (it counts the
    // triangles). A mesh with smooth normals shares each vertex between its faces: one
    // position and normal a vertex and three indices a triangle, a third of the unindexed
    // bytes, drawing the same corners. Flat normals differ between a vertex's faces, so
    // other meshes stay unindexed. The edge and point buffers are filled on their first
    // draw: a solid view, the usual one, never needs them, and they would hold about a
    // third of the buffers' memory.
    void Upload();
    // Fill the edge or point buffer unless it is there (a mesh is set).
    void EnsureEdgeBuffer();
    void EnsurePointBuffer();
    // DeleteBuffers, then Upload: the buffers get new names.
    void Reload();
    // Deletes the five buffers and sets their names to 0.
    void DeleteBuffers();

    // The unindexed triangles in one pass over the faces taken: 9 floats a triangle in
    // each, the corners' positions and, at each corner, its face's normal; sets
    // m_triangleCount.
    void BuildTriangleArrays(std::vector<float>& points, std::vector<float>& normals);
    // 3 floats per vertex: the unit sum of the normals of the faces around it.
    std::vector<float> SmoothVertexNormals() const;
    // Upload's indexed form: positions and smooth normals a vertex, indices a triangle.
    void UploadIndexed();
    // Newly allocated arrays in the buffers' layouts; the caller frees them (delete[]).
    // 6 floats per edge.
    float* BuildEdgeArray() const;
    // 3 floats per vertex.
    float* BuildPointArray() const;

    // True for a tooth whose real root is shown: its virtual-root faces stay out of
    // the triangle buffers while the separate root mesh is drawn in their place.
    bool SkipsRootFaces() const;
    bool UsesSmoothNormals() const;

    QvMesh* m_pMesh = nullptr;
    std::uint32_t m_vertexBuffer = 0;
    std::uint32_t m_normalBuffer = 0;
    // Three vertex indices a triangle; 0 for unindexed triangles. Two bytes an index
    // where every vertex has a number below 65536, else four.
    std::uint32_t m_indexBuffer = 0;
    bool m_shortIndices = false;
    std::uint32_t m_edgeBuffer = 0;
    std::uint32_t m_pointBuffer = 0;
    std::int32_t m_triangleCount = 0;
};

class QvVBOHandleMgr
{
public:
    QvVBOHandleMgr() = default;
    QvVBOHandleMgr(const QvVBOHandleMgr&) = delete;
    QvVBOHandleMgr& operator=(const QvVBOHandleMgr&) = delete;
    // Deletes the buffers of every handle (only meaningful with a context current).
    virtual ~QvVBOHandleMgr();

    static QvVBOHandleMgr* Instance();

    // For a mesh marked modified: uploads a new handle or reloads its handle in place,
    // then clears the mark. A mesh not marked is left alone.
    void Update(QvMesh* mesh);
    // The mesh's handle, or null when it has none. Valid until the mesh's entry is
    // removed or the map is cleared.
    QvVBOHandle* Find(QvMesh* mesh);
    // What the drawers draw from: Update, then the handle, uploading one for a mesh that
    // has none although it is not marked (its buffers were dropped by Clear), so a view
    // never draws from a missing or stale handle. Null only for a null mesh.
    QvVBOHandle* Prepare(QvMesh* mesh);
    // Deletes the mesh's buffers and forgets it; nothing for a mesh without a handle.
    void Remove(QvMesh* mesh);
    // Deletes every handle's buffers and empties the map; the meshes' marks stay.
    void Clear();
    std::size_t GetHandleCount() const { return m_handles.size(); }

    // True when name stands as a whole word in the GL extension string. An empty name
    // or one with a blank is refused.
    static bool IsExtensionSupported(const char* name);
    // The same search over a given list (the GL string above).
    static bool IsExtensionInList(const char* list, const char* name);

private:
    std::map<QvMesh*, QvVBOHandle> m_handles;
};

// Binds the handle's buffers and draws by render mode 0 to 3: filled triangles (0, 1),
// black edges (0, 2), red points of size 5 (3). Enables and disables the vertex and
// normal client arrays itself; fills the edge or point buffer on its first draw.
void QvDrawHandle(QvVBOHandle& handle, std::int32_t renderMode);
// The handle's triangles with their normals, indexed or not; the vertex and normal client
// arrays must be enabled.
void QvDrawTriangles(const QvVBOHandle& handle);
