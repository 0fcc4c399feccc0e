// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/QvVBOHandle.h"

#include <cstring>
#include <vector>

#include "core/base/QvTypeCodes.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvTooth.h"
#include "core/render/QvGL.h"
#include "core/render/QvRenderStatus.h"

namespace
{
// Keeps one set of GL buffers per mesh and draws from it. The manager maps mesh pointers to
// handles; Prepare rebuilds a handle when its mesh is marked modified, and the draw functions bind
// the buffers it names. Upload chooses between indexed triangles with shared smooth normals and
// unindexed ones with face normals, and a nonzero index buffer name tells the drawing which it
// got. Edge and point buffers are filled on demand and dropped with the rest on a reload, so they
// follow mesh changes as well. Uploads, deletions and draws need a current GL context.
void PutPoint(float* out, const QvPoint& p)
{
    out[0] = static_cast<float>(p[0]);
    out[1] = static_cast<float>(p[1]);
    out[2] = static_cast<float>(p[2]);
}

void PutVector(float* out, const QvVector& v)
{
    out[0] = static_cast<float>(v[0]);
    out[1] = static_cast<float>(v[1]);
    out[2] = static_cast<float>(v[2]);
}

// Indices of the faces the triangle buffers hold, in face order.
std::vector<int> TakenFaces(const QvMesh& mesh, bool skipRoot)
{
    std::vector<int> faces;
    faces.reserve(mesh.m_faces.size());
    // With four faces, face 1 tagged and skipRoot set, the result is 0, 2, 3: triangle k in the
    // buffers is not always face k of the mesh.
    for (std::size_t i = 0; i < mesh.m_faces.size(); ++i)
        if (!skipRoot || mesh.m_faces[i].m_tag != kQvFaceTagVirtualRoot)
            faces.push_back(static_cast<int>(i));
    return faces;
}

// Lets the builders put a default point or an extra vertex in place of a bad index rather than
// read outside the array.
bool ValidCorner(const QvMesh& mesh, int v) { return v >= 0 && static_cast<std::size_t>(v) < mesh.m_vertices.size(); }

// A new buffer, its name in name, bound to target and filled with count values.
template <typename Value>
void FillBuffer(std::uint32_t& name, const Value* data, std::size_t count, GLenum target = GL_ARRAY_BUFFER)
{
    GLuint id = 0;
    glGenBuffersARB(1, &id);
    // The old value is overwritten, not deleted, so a name still in use must be deleted first or
    // its buffer is lost.
    name = id;
    glBindBufferARB(target, id);
    // GL copies the data here, so callers may free their arrays at once. The buffer stays bound;
    // callers unbind it.
    glBufferDataARB(target, static_cast<GLsizeiptr>(count * sizeof(Value)), data, GL_STATIC_DRAW);
}

void DeleteBuffer(std::uint32_t& name)
{
    GLuint id = name;
    // GL ignores the name 0, so buffers that were never filled need no test. The zero set
    // afterwards lets the Ensure methods fill them again.
    glDeleteBuffersARB(1, &id);
    name = 0;
}
} // namespace

// ---- QvVBOHandle -------------------------------------------------------------------

bool QvVBOHandle::SkipsRootFaces() const
{
    if (m_pMesh == nullptr || !m_pMesh->IsKindOf(kQvTypeTooth))
        return false;
    const auto* tooth = dynamic_cast<const QvTooth*>(m_pMesh);
    return tooth != nullptr && tooth->IsRootShown();
}

bool QvVBOHandle::UsesSmoothNormals() const
{
    // Read only when buffers are built: after the switch changes, an uploaded mesh keeps its form
    // until it is uploaded again.
    return m_pMesh != nullptr && m_pMesh->IsKindOf(kQvTypeTooth) && QvRenderStatus::Instance()->m_bSmoothNormals;
}

void QvVBOHandle::BuildTriangleArrays(std::vector<float>& points, std::vector<float>& normals)
{
    const std::vector<int> faces = TakenFaces(*m_pMesh, SkipsRootFaces());
    // The draw call takes 3 vertices for each triangle counted here, so the count must be that of
    // the faces taken, not of the mesh's faces.
    m_triangleCount = static_cast<std::int32_t>(faces.size());
    points.resize(9 * faces.size());
    normals.resize(9 * faces.size());
    for (std::size_t k = 0; k < faces.size(); ++k)
    {
        const QvFace& face = m_pMesh->m_faces[static_cast<std::size_t>(faces[k])];
        int c[3];
        face.GetVertices(c[0], c[1], c[2]);
        for (int j = 0; j < 3; ++j)
        {
            // A bad corner still fills its three floats, which keeps the later corners at their
            // offsets: corner 1 of triangle 2 starts at 9 * 2 + 3 * 1 = 21.
            const QvPoint corner = ValidCorner(*m_pMesh, c[j]) ? m_pMesh->m_vertices[c[j]].m_point : QvPoint();
            PutPoint(&points[9 * k + 3 * j], corner);
            PutVector(&normals[9 * k + 3 * j], face.m_normal);
        }
    }
}

std::vector<float> QvVBOHandle::SmoothVertexNormals() const
{
    // Each vertex sums the normals of the faces around it; every face of the mesh counts,
    // the ones left out of the triangle list too. A face lies around a vertex exactly when
    // the vertex is one of its corners, so one pass over the faces gives the same sums as
    // asking the mesh per vertex.
    std::vector<QvVector> sums(m_pMesh->m_vertices.size(), QvVector(0, 0, 0));
    for (const QvFace& face : m_pMesh->m_faces)
    {
        int c[3];
        face.GetVertices(c[0], c[1], c[2]);
        for (int j = 0; j < 3; ++j)
            if (ValidCorner(*m_pMesh, c[j]))
                sums[static_cast<std::size_t>(c[j])] += face.m_normal;
    }
    std::vector<float> normals(sums.size() * 3);
    for (std::size_t v = 0; v < sums.size(); ++v)
    {
        // Normals (1, 0, 0) and (0, 1, 0) sum to (1, 1, 0) and become about (0.707, 0.707, 0).
        sums[v].Normalize();
        PutVector(&normals[3 * v], sums[v]);
    }
    return normals;
}

void QvVBOHandle::UploadIndexed()
{
    const std::vector<int> faces = TakenFaces(*m_pMesh, SkipsRootFaces());
    m_triangleCount = static_cast<std::int32_t>(faces.size());
    const std::size_t vertexCount = m_pMesh->m_vertices.size();
    // A corner out of range points at one extra vertex past the mesh's: at the origin,
    // with the normal the unindexed form gives such a corner.
    const auto extra = static_cast<std::uint32_t>(vertexCount);
    bool extraUsed = false;
    std::vector<std::uint32_t> indices(3 * faces.size());
    for (std::size_t k = 0; k < faces.size(); ++k)
    {
        int c[3];
        m_pMesh->m_faces[static_cast<std::size_t>(faces[k])].GetVertices(c[0], c[1], c[2]);
        for (int j = 0; j < 3; ++j)
        {
            const bool valid = ValidCorner(*m_pMesh, c[j]);
            extraUsed = extraUsed || !valid;
            indices[3 * k + static_cast<std::size_t>(j)] = valid ? static_cast<std::uint32_t>(c[j]) : extra;
        }
    }
    // In a mesh of 100 vertices a bad corner gets index 100, which needs 101 slots; without bad
    // corners there are 100. One index reads both position and normal, so both buffers must have
    // this many entries.
    const std::size_t slots = vertexCount + (extraUsed ? 1 : 0);
    {
        // The points start at zero, which already puts the extra vertex at the origin. The block
        // frees them before the normals are built.
        std::vector<float> points(3 * slots, 0.0f);
        for (std::size_t v = 0; v < vertexCount; ++v)
            PutPoint(&points[3 * v], m_pMesh->m_vertices[v].m_point);
        FillBuffer(m_vertexBuffer, points.data(), points.size());
    }
    {
        std::vector<float> normals = SmoothVertexNormals();
        if (extraUsed)
            normals.insert(normals.end(), {1.0f, 0.0f, 0.0f});
        FillBuffer(m_normalBuffer, normals.data(), normals.size());
    }
    // A crown has some ten thousand vertices: two bytes an index hold them all.
    m_shortIndices = slots <= 0x10000;
    // With 65536 slots the highest index is 65535, which just fits two bytes; one slot more needs
    // four.
    if (m_shortIndices)
    {
        const std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
        FillBuffer(m_indexBuffer, narrow.data(), narrow.size(), GL_ELEMENT_ARRAY_BUFFER);
    }
    else
    {
        FillBuffer(m_indexBuffer, indices.data(), indices.size(), GL_ELEMENT_ARRAY_BUFFER);
    }
    // While an index buffer is bound, GL takes the pointer given to glDrawElements as an offset
    // into it, which would break later draws from client memory.
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
}

float* QvVBOHandle::BuildEdgeArray() const
{
    // Edge i takes 6 floats from 6 * i, its second end at 6 * i + 3. The one extra float is never
    // uploaded, as EnsureEdgeBuffer passes 6 floats an edge.
    float* out = new float[m_pMesh->m_edges.size() * 6 + 1];
    for (std::size_t i = 0; i < m_pMesh->m_edges.size(); ++i)
        for (int j = 0; j < 2; ++j)
        {
            const int v = m_pMesh->m_edges[i].m_vertices[j];
            PutPoint(out + 6 * i + 3 * j, ValidCorner(*m_pMesh, v) ? m_pMesh->m_vertices[v].m_point : QvPoint());
        }
    return out;
}

float* QvVBOHandle::BuildPointArray() const
{
    // The extra float is spare here too; EnsurePointBuffer uploads 3 floats a vertex.
    float* out = new float[m_pMesh->m_vertices.size() * 3 + 1];
    for (std::size_t i = 0; i < m_pMesh->m_vertices.size(); ++i)
        PutPoint(out + 3 * i, m_pMesh->m_vertices[i].m_point);
    return out;
}

void QvVBOHandle::Upload()
{
    if (m_pMesh == nullptr)
        return;
    if (UsesSmoothNormals())
    {
        UploadIndexed();
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        return;
    }
    // This branch does not touch m_indexBuffer. It must already be 0, or QvDrawTriangles would
    // draw these unshared corners through old indices.
    std::vector<float> points;
    std::vector<float> normals;
    BuildTriangleArrays(points, normals);
    FillBuffer(m_vertexBuffer, points.data(), points.size());
    FillBuffer(m_normalBuffer, normals.data(), normals.size());
    glBindBufferARB(GL_ARRAY_BUFFER, 0);
}

void QvVBOHandle::EnsureEdgeBuffer()
{
    // A nonzero name counts as filled, with no check against the mesh; only DeleteBuffers makes
    // room for new data.
    if (m_pMesh == nullptr || m_edgeBuffer != 0)
        return;
    float* edges = BuildEdgeArray();
    FillBuffer(m_edgeBuffer, edges, 6 * m_pMesh->m_edges.size());
    delete[] edges;
    glBindBufferARB(GL_ARRAY_BUFFER, 0);
}

void QvVBOHandle::EnsurePointBuffer()
{
    if (m_pMesh == nullptr || m_pointBuffer != 0)
        return;
    float* points = BuildPointArray();
    FillBuffer(m_pointBuffer, points, 3 * m_pMesh->m_vertices.size());
    delete[] points;
    glBindBufferARB(GL_ARRAY_BUFFER, 0);
}

void QvVBOHandle::Reload()
{
    // Deleting first keeps the old buffers from being lost when their names are overwritten, and
    // clears the index buffer in case the mesh now takes the unindexed form.
    DeleteBuffers();
    Upload();
}

void QvVBOHandle::DeleteBuffers()
{
    DeleteBuffer(m_vertexBuffer);
    DeleteBuffer(m_normalBuffer);
    DeleteBuffer(m_indexBuffer);
    DeleteBuffer(m_edgeBuffer);
    DeleteBuffer(m_pointBuffer);
}

// ---- QvVBOHandleMgr ----------------------------------------------------------------

QvVBOHandleMgr::~QvVBOHandleMgr()
{
    // Without a current context (the process is ending) there is nothing to delete from.
    for (auto& [mesh, handle] : m_handles)
        if (glGetString(GL_VERSION) != nullptr)
            handle.DeleteBuffers();
    m_handles.clear();
}

QvVBOHandleMgr* QvVBOHandleMgr::Instance()
{
    static QvVBOHandleMgr instance;
    return &instance;
}

void QvVBOHandleMgr::Update(QvMesh* mesh)
{
    if (mesh == nullptr || !mesh->m_bModified)
        return;
    const auto it = m_handles.find(mesh);
    if (it == m_handles.end())
    {
        QvVBOHandle handle(mesh);
        handle.Upload();
        // The map gets a copy. That works because a handle has no destructor that deletes its
        // buffers; with one, the local handle would take the uploaded buffers with it.
        m_handles.emplace(mesh, handle);
    }
    else
    {
        // The handle object stays where it is, so pointers from Find remain valid and see the new
        // names.
        it->second.Reload();
    }
    mesh->m_bModified = false;
}

QvVBOHandle* QvVBOHandleMgr::Find(QvMesh* mesh)
{
    const auto it = m_handles.find(mesh);
    return it == m_handles.end() ? nullptr : &it->second;
}

QvVBOHandle* QvVBOHandleMgr::Prepare(QvMesh* mesh)
{
    if (mesh == nullptr)
        return nullptr;
    // Has to come before Find, which would otherwise return a handle with the mesh's old data.
    Update(mesh);
    if (QvVBOHandle* handle = Find(mesh))
        return handle;
    QvVBOHandle handle(mesh);
    handle.Upload();
    // Map entries do not move, so the pointer survives handles being added for other meshes.
    return &m_handles.emplace(mesh, handle).first->second;
}

void QvVBOHandleMgr::Remove(QvMesh* mesh)
{
    // Entries are keyed by address: one left behind after its mesh is freed would be found by a
    // new mesh at the same address.
    const auto it = m_handles.find(mesh);
    if (it == m_handles.end())
        return;
    it->second.DeleteBuffers();
    m_handles.erase(it);
}

void QvVBOHandleMgr::Clear()
{
    for (auto& [mesh, handle] : m_handles)
        handle.DeleteBuffers();
    m_handles.clear();
}

bool QvVBOHandleMgr::IsExtensionInList(const char* list, const char* name)
{
    // An empty name would match at every position without moving the search on, and one with a
    // blank could match across two words. The list is null when GL has no string to give.
    if (list == nullptr || name == nullptr || *name == '\0' || std::strchr(name, ' ') != nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    const char* start = list;
    for (;;)
    {
        const char* where = std::strstr(start, name);
        if (where == nullptr)
            return false;
        const char* end = where + length;
        // Looking for GL_ARB_vertex in "GL_ARB_vertex_buffer GL_ARB_vertex", the first hit is
        // followed by an underscore and is passed over; the second stands between a blank and the
        // end and counts.
        if ((where == start || where[-1] == ' ') && (*end == ' ' || *end == '\0'))
            return true;
        start = end;
    }
}

bool QvVBOHandleMgr::IsExtensionSupported(const char* name)
{
    return IsExtensionInList(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

// ---- Drawing -------------------------------------------------------------------------

void QvDrawTriangles(const QvVBOHandle& handle)
{
    // glVertexPointer and glNormalPointer each remember the array buffer bound when they are
    // called, so each needs its own bind first. The null pointer then means offset 0 in that
    // buffer.
    glBindBufferARB(GL_ARRAY_BUFFER, handle.m_vertexBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBufferARB(GL_ARRAY_BUFFER, handle.m_normalBuffer);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    if (handle.m_indexBuffer != 0)
    {
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, handle.m_indexBuffer);
        // Must match the width UploadIndexed stored, or GL would split the indices wrongly.
        const GLenum type = handle.m_shortIndices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        glDrawElements(GL_TRIANGLES, 3 * handle.m_triangleCount, type, nullptr);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    else
    {
        glDrawArrays(GL_TRIANGLES, 0, 3 * handle.m_triangleCount);
    }
}

void QvDrawHandle(QvVBOHandle& handle, std::int32_t renderMode)
{
    // Done before any pointer is set, since filling a buffer changes the array binding and leaves
    // it at 0.
    if (renderMode == 0 || renderMode == 2)
        handle.EnsureEdgeBuffer();
    else if (renderMode == 3)
        handle.EnsurePointBuffer();
    const QvMesh* mesh = handle.m_pMesh;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // Mode 0 passes here and through the edge branch below, so its edges are drawn over the filled
    // triangles.
    if (renderMode <= 1)
        QvDrawTriangles(handle);
    // Lines and points carry no normals.
    glDisableClientState(GL_NORMAL_ARRAY);
    if ((renderMode == 0 || renderMode == 2) && mesh != nullptr)
    {
        // Saves lighting and the current colour, so the black does not carry over to whatever is
        // drawn next.
        glPushAttrib(GL_LIGHTING_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glColor3f(0.0f, 0.0f, 0.0f);
        glBindBufferARB(GL_ARRAY_BUFFER, handle.m_edgeBuffer);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        // The count comes from the mesh as it is now, the data from when the buffer was filled;
        // edges added in between would make GL read past the buffer's end.
        glDrawArrays(GL_LINES, 0, 2 * static_cast<GLsizei>(mesh->m_edges.size()));
        glPopAttrib();
    }
    else if (renderMode == 3 && mesh != nullptr)
    {
        // The point bit also saves the point size, which is changed below.
        glPushAttrib(GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glPointSize(5.0f);
        glColor3f(1.0f, 0.0f, 0.0f);
        glBindBufferARB(GL_ARRAY_BUFFER, handle.m_pointBuffer);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(mesh->m_vertices.size()));
        glPopAttrib();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    // With a buffer still bound, later client memory pointers would be taken as offsets into it.
    glBindBufferARB(GL_ARRAY_BUFFER, 0);
}
