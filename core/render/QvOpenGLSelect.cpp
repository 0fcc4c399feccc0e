// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/QvOpenGLSelect.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/base/QvEntity.h"
#include "core/geometry/QvIdentity4.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvModel.h"
#include "core/render/QvDrawer.h"
#include "core/render/QvDrawerMgr.h"
#include "core/render/QvGL.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"

namespace
{

// Finds what lies under a window point. A pick stores the point and its ray, collects the entities
// the ray meets, then either searches mesh vertices or edges by distance, or redraws the
// candidates in GL selection mode and reads the hit records. Point, ray and saved projection are
// members shared by these steps, so their order matters: point and ray first, then the candidates,
// with the projection replaced just before the drawing and put back after it. Edge picking starts
// from the result of vertex picking, and both measure from the surface point the renderer gives
// for the cursor.
QvView* ActiveView() { return QvViewManager::Instance()->GetActiveView(); }

// The non-ghost placements the drawers draw the entity with: none when all are
// ghosts, one unplaced when it has none at all.
std::vector<QvMatrix> PlacementsOf(QvEntity* entity, const QvViewDrawInfo* info)
{
    std::vector<QvMatrix> out;
    const QvViewDrawInfo::MatrixMap* placements = info->FindEntityMatrices(entity);
    if (placements == nullptr || placements->empty())
    {
        out.push_back(QvIdentity4());
        return out;
    }
    for (const auto& [ghost, matrix] : *placements)
        if (!ghost)
            out.push_back(matrix);
    return out;
}

// Each entity once, in first-seen order: a candidate hit under several placements
// visits every placement of its own each time, so repeats find nothing new.
std::vector<QvEntity*> Distinct(const std::vector<QvEntity*>& candidates)
{
    std::vector<QvEntity*> out;
    // The set only answers whether a pointer was seen; the vector keeps the order, which decides
    // ties between equally near vertices.
    std::set<QvEntity*> seen;
    for (QvEntity* entity : candidates)
        if (seen.insert(entity).second)
            out.push_back(entity);
    return out;
}
} // namespace

QvPicked QvOpenGLSelect::Pick(const QvGDIPoint& pt)
{
    m_ptPick = pt;
    QvView* view = ActiveView();
    // Before a frame the view holds no real matrices; without a model there is nothing.
    if (m_pModel == nullptr || view == nullptr || !view->HasDrawMatrices())
        return {};
    // CollectCandidates tests entities against this member, so it has to be set first.
    m_pickRay = QvRenderStatus::Instance()->GetRender()->GetPickRay(pt);

    std::vector<QvEntity*> candidates;
    CollectCandidates(candidates);
    const std::uint32_t mask = QvRenderStatus::Instance()->m_pickMask;
    QvPicked picked;
    // The vertex bit wins when both are set. The default mask 0x300005c5 has neither bit 8 nor bit
    // 0x10, so it picks through the selection buffer.
    if ((mask & kQvTypeVertex) != 0)
        picked.m_pVertex = PickNearestVertex(candidates, pt);
    else if ((mask & kQvTypeEdge) != 0)
        picked.m_pEdge = PickNearestEdge(candidates, pt);
    else
        picked.m_pObject = PickFromBuffer(candidates);
    return picked;
}

QvObject* QvOpenGLSelect::PickFromBuffer(const std::vector<QvEntity*>& candidates)
{
    GLuint buffer[kQvSelectBufferWords];
    // GL must get the buffer before selection mode begins and writes to it until that mode ends,
    // so the array has to outlive the drawing.
    glSelectBuffer(kQvSelectBufferWords, buffer);
    glRenderMode(GL_SELECT);
    SetupPickProjection();
    DrawSelect(candidates);
    // Leaving selection mode returns the number of hit records, or a negative value when the
    // buffer overflowed; the test below treats both zero and overflow as no pick.
    const GLint records = glRenderMode(GL_RENDER);
    // DrawSelect can leave the modelview stack current, so the projection is selected again.
    // Restoring before the early return covers both ways out.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(m_projMatrix);
    if (records <= 0)
        return nullptr;

    QvEntity* best = nullptr;
    GLuint bestDepth = 0xFFFFFFFFu;
    std::size_t at = 0;
    // A record is the name count, the least and greatest depth, then the names, so its length
    // varies. With two names at word 0, the names sit in words 3 and 4, the next record starts at
    // 5, and buffer[4] is the innermost name, the one looked up.
    for (GLint r = 0; r < records && at + 3 <= kQvSelectBufferWords; ++r)
    {
        const GLuint names = buffer[at];
        const GLuint minDepth = buffer[at + 1];
        const std::size_t next = at + 3 + names;
        if (names > 0 && next <= kQvSelectBufferWords)
            if (QvEntity* entity = m_pModel->FindEntity(static_cast<int>(buffer[next - 1])))
                if (minDepth <= bestDepth) // the later record wins a tie
                {
                    best = entity;
                    bestDepth = minDepth;
                }
        at = next;
    }
    return best;
}

void QvOpenGLSelect::SetupPickProjection()
{
    // Kept for PickFromBuffer, which loads it back once the records are in.
    glGetDoublev(GL_PROJECTION_MATRIX, m_projMatrix);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const QvView* view = ActiveView();
    if (view != nullptr && view->GetWidth() > 0 && view->GetHeight() > 0)
    {
        // About the centre of the part the model is framed in, as the view projects.
        std::int32_t fit[4];
        view->GetFit(fit);
        const std::int32_t x = fit[0], y = fit[1];
        // At least 1, so the division by the shorter side below cannot be by zero.
        const std::int32_t w = std::max(1, fit[2]), h = std::max(1, fit[3]);
        std::int32_t windowW = 0, windowH = 0;
        QvViewManager::Instance()->GetSize(windowW, windowH);
        const bool yUp = QvRenderStatus::Instance()->m_bWindowYUp;
        // Integer halves: on a view of odd size the box lies half a pixel off the exact
        // centre and still holds the pixel under the cursor.
        const std::int32_t cx = x + w / 2;
        // The fit rectangle counts y from the bottom. With y = 100, h = 400 and a window 600 high,
        // the centre is at 300 from the bottom, and 600 - 300 = 300 from the top.
        const std::int32_t cy = yUp ? y + h / 2 : windowH - (y + h / 2);
        const double dx = m_ptPick.x - cx;
        // Window rows that grow downwards run against the projection's y.
        const double dy = yUp ? m_ptPick.y - cy : cy - m_ptPick.y;
        // The shorter side spans 2 units. On an 800 x 600 fit one pixel is 1/300, so a cursor 30
        // pixels right of the centre gives a box from 26/300 to 34/300.
        const double k = 2.0 / std::min(w, h); // one pixel of the view's orthographic span
        const double box = kQvPickBoxHalf;
        const double eyeZ = QvRenderStatus::Instance()->GetRender()->GetCamera()->m_eye[2];
        glOrtho((dx - box) * k, (dx + box) * k, (dy - box) * k, (dy + box) * k, 1.0, 2.0 * eyeZ + 1.0);
    }
    // GL ignores name stack calls outside selection mode, so this must run after
    // glRenderMode(GL_SELECT). The pushed 0 gives glLoadName an entry to replace; on an empty
    // stack it is an error.
    glInitNames();
    glPushName(0);
}

void QvOpenGLSelect::CollectCandidates(std::vector<Candidate>& out)
{
    const QvView* view = ActiveView();
    if (m_pModel == nullptr || view == nullptr)
        return;
    const QvViewDrawInfo* info = view->GetDrawInfo();
    std::vector<QvEntity*> entities;
    m_pModel->GetAllEntities(entities);
    for (QvEntity* entity : entities)
    {
        // Bit 0x1 must be set and bit 0x1000 clear: a state of 0x0001 passes, 0x1001 and 0x1000 do
        // not.
        if (entity == nullptr || (entity->m_state & 0x1001u) != 1u || info->IsEntityHidden(entity))
            continue;
        for (const QvMatrix& placement : PlacementsOf(entity, info))
            if (entity->IsHitByLine(m_pickRay, placement))
                out.push_back({entity, placement});
    }
}

void QvOpenGLSelect::CollectCandidates(std::vector<QvEntity*>& out)
{
    std::vector<Candidate> hits;
    CollectCandidates(hits);
    // Repeats stay: an entity met under two placements is listed twice, and DrawSelect then draws
    // it twice.
    for (const Candidate& hit : hits)
        out.push_back(hit.entity);
}

void QvOpenGLSelect::DrawSelect(const std::vector<QvEntity*>& candidates)
{
    QvView* view = ActiveView();
    if (view == nullptr)
        return;
    for (QvEntity* entity : candidates)
        if (QvDrawer* drawer = QvDrawerMgr::Instance()->GetDrawer(entity->GetType()))
        {
            // The projection stack is still current after SetupPickProjection. Loading the view
            // matrix again for each entity keeps one drawer's matrix changes from reaching the
            // next.
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixd(view->GetModelViewMatrix());
            drawer->DrawSelect(entity, &m_ptPick, view->GetDrawInfo());
        }
}

QvVertex* QvOpenGLSelect::PickNearestVertex(const std::vector<QvEntity*>& candidates, const QvGDIPoint& pt)
{
    const QvView* view = ActiveView();
    if (view == nullptr)
        return nullptr;
    const QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
    const QvPoint p = render->GetPointUnderCursor(pt);
    // A squared distance, so a vertex 100000 units or more from the surface point is never taken.
    double best = 1e10;
    QvVertex* vertex = nullptr;
    QvMatrix bestPlacement = QvIdentity4();
    for (QvEntity* entity : Distinct(candidates))
    {
        auto* mesh = dynamic_cast<QvMesh*>(entity);
        if (mesh == nullptr || !entity->IsKindOf(kQvTypeMesh))
            continue;
        for (const QvMatrix& placement : PlacementsOf(entity, view->GetDrawInfo()))
        {
            // The placed point's coordinates as the matrix product gives them.
            double m[16];
            placement.ToGLMatrix(m);
            for (QvVertex& v : mesh->m_vertices)
            {
                const QvPoint& a = v.m_point;
                // The GL matrix is stored by columns, with the translation in m[12] to m[14].
                // Unplaced, a = (1, 2, 3) and p = (1, 2, 1) give d = 4.
                const double x = m[0] * a[0] + m[4] * a[1] + m[8] * a[2] + m[12] - p[0];
                const double y = m[1] * a[0] + m[5] * a[1] + m[9] * a[2] + m[13] - p[1];
                const double z = m[2] * a[0] + m[6] * a[1] + m[10] * a[2] + m[14] - p[2];
                const double d = x * x + y * y + z * z;
                if (d < best)
                {
                    best = d;
                    vertex = &v;
                    // The pixel test below must project the copy that won, not the vertex's
                    // unplaced position.
                    bestPlacement = placement;
                }
            }
        }
    }
    if (vertex == nullptr)
        return nullptr;
    const QvGDIPoint w = render->ProjectInActiveView(bestPlacement * vertex->m_point);
    // The limit applies to the winner alone; no farther vertex is tried when it fails. Offsets of
    // 6 and 4 pixels pass, 6 and 5 do not.
    return std::abs(pt.x - w.x) + std::abs(pt.y - w.y) <= 10 ? vertex : nullptr;
}

QvEdge* QvOpenGLSelect::PickNearestEdge(const std::vector<QvEntity*>& candidates, const QvGDIPoint& pt)
{
    // The vertex mode's 10 pixel limit therefore holds for edges too: no vertex near the cursor
    // means no edge.
    QvVertex* vertex = PickNearestVertex(candidates, pt);
    if (vertex == nullptr || m_pModel == nullptr)
        return nullptr;
    auto* mesh = dynamic_cast<QvMesh*>(m_pModel->FindMeshOfVertex(vertex));
    if (mesh == nullptr)
        return nullptr;
    const QvPoint p = QvRenderStatus::Instance()->GetRender()->GetPointUnderCursor(pt);
    // The subtraction is valid only because the vertex is an element of this mesh's own array.
    const int index = static_cast<int>(vertex - mesh->m_vertices.data());
    std::vector<int> faces;
    mesh->GetVertexFaces(index, faces, false);
    // Neighbouring faces share edges; the set tests each once and in ascending order, which
    // together with the <= below settles ties.
    std::set<int> edges;
    for (int f : faces)
    {
        if (f < 0 || static_cast<std::size_t>(f) >= mesh->m_faces.size())
            continue;
        int e[3];
        mesh->m_faces[static_cast<std::size_t>(f)].GetEdges(e[0], e[1], e[2]);
        for (int k : e)
            if (k >= 0 && static_cast<std::size_t>(k) < mesh->m_edges.size())
                edges.insert(k);
    }
    double best = 1e10;
    QvEdge* kept = nullptr;
    for (int e : edges)
    {
        QvEdge& edge = mesh->m_edges[static_cast<std::size_t>(e)];
        const double d = DistanceToEdge(*mesh, edge, p);
        if (d <= best)
        {
            best = d;
            kept = &edge;
        }
    }
    return kept;
}

double QvOpenGLSelect::DistanceToEdge(const QvMesh& mesh, const QvEdge& edge, const QvPoint& p)
{
    const std::size_t count = mesh.m_vertices.size();
    const int ia = edge.m_vertices[0], ib = edge.m_vertices[1];
    if (ia < 0 || ib < 0 || static_cast<std::size_t>(ia) >= count || static_cast<std::size_t>(ib) >= count)
        return 1e10;
    const QvPoint& a = mesh.m_vertices[static_cast<std::size_t>(ia)].m_point;
    const QvPoint& b = mesh.m_vertices[static_cast<std::size_t>(ib)].m_point;
    const QvPoint f = QvLine(a, a - b).ClosestPoint(p);
    // Seen from a foot strictly inside, the ends lie in opposite directions and the product is
    // negative. On an edge from 0 to 10, a foot at 4 gives 4 * -6 = -24 and counts as inside; one
    // at 12 gives 12 * 2 = 24, so the nearer end is measured.
    if (f == a || f == b || (f - a).Dot(f - b) >= 0.0)
        return std::min(p.Distance(a), p.Distance(b));
    return p.Distance(f);
}
