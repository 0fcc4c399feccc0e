// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/QvDrawers.h"

#include <vector>

#include "core/base/QvTypeCodes.h"
#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachGeoStdPower.h"
#include "core/design/QvAttachment.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketGeo.h"
#include "core/geometry/QvMatrix.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvGum.h"
#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothBase.h"
#include "core/render/QvGL.h"
#include "core/render/QvMaterial.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvVBOHandle.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxObject.h"
#include "core/render/aux/QvCacheStuff.h"

namespace
{
// State saved around passes that change colour, material, depth function, depth mask or blending.
// The stencil group is not among them, so a stencil function set in a pass outlives its
// glPopAttrib; for that reason each Draw sets its own before drawing.
constexpr GLbitfield kFiveGroups =
    GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT;
constexpr std::uint32_t kAttachPowerKind = 0x10000080;

bool IsSelected(const QvObject* object) { return (object->m_state & kQvStateSelected) != 0; }

std::int32_t RenderMode() { return QvRenderStatus::Instance()->m_renderMode; }

// GL_ALWAYS lets every fragment pass the stencil test, so the value serves only as the reference
// that the stencil operation in force may write.
void SetStencil(std::int32_t value) { glStencilFunc(GL_ALWAYS, value, 0xFF); }

// One placement pass: the matrix (null: the entity's own position) and the ghost flag.
struct Pass
{
    // Borrowed and not freed here: the matrix must stay alive until the pass has been drawn.
    const QvMatrix* matrix;
    bool ghost;
};

// Builds the list of placements to draw, in the order the draw information gives them. Two
// entries, one solid and one ghost, give two passes.
std::vector<Pass> PassesOf(QvViewDrawInfo* info, QvEntity* entity)
{
    std::vector<Pass> passes;
    if (info != nullptr)
        for (const auto& [ghost, matrix] : info->GetEntityMatrices(entity))
            passes.push_back({&matrix, ghost});
    // The list is never empty: without draw information or entries, the entity still gets one
    // solid pass with no matrix of its own.
    if (passes.empty())
        passes.push_back({nullptr, false});
    return passes;
}

// Pushes even when the matrix is null, so each call needs exactly one PopMatrix whatever the pass
// holds. The matrix is multiplied onto the view's model-view, so it places the entity before the
// view transform acts.
void PushMatrix(const QvMatrix* matrix)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (matrix != nullptr)
    {
        double m[16];
        matrix->ToGLMatrix(m);
        glMultMatrixd(m);
    }
}

void PopMatrix()
{
    // Set again because glPopMatrix works on the stack of the current mode, which drawing in
    // between may have changed.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Translucent ghost colour over colour material; no material is applied.
void GhostLook(unsigned char alpha)
{
    // Leaves colour material, blending and the current colour changed, so callers must save those
    // groups first and pop them afterwards.
    const QvColor& c = GetGhostColor();
    glEnable(GL_COLOR_MATERIAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glColor4ub(static_cast<GLubyte>(c.m_r), static_cast<GLubyte>(c.m_g), static_cast<GLubyte>(c.m_b), alpha);
}

void DrawGeometry(QvMesh* mesh)
{
    // A null handle means nothing is drawn. The render mode is read at each draw, so a change
    // takes effect from the next one.
    if (QvVBOHandle* handle = QvVBOHandleMgr::Instance()->Prepare(mesh))
        QvDrawHandle(*handle, RenderMode());
}

// The shared pass of the jaw, gum and jaw-bone drawers.
void DrawPlainPasses(QvMesh* mesh, QvViewDrawInfo* info, GLbitfield groups, std::int32_t stencil,
                     unsigned char ghostAlpha, QvMaterialPreset preset)
{
    // Jaw and jaw bone hand over the result of a dynamic_cast unchecked; an entity that is not a
    // mesh ends here.
    if (mesh == nullptr)
        return;
    // Once before the loop is enough, since all passes draw the same mesh.
    QvVBOHandleMgr::Instance()->Update(mesh);
    // Placements are looked up for the mesh passed in, which for a gum may be the step's gum
    // instead of the drawn entity.
    for (const Pass& pass : PassesOf(info, mesh))
    {
        glPushAttrib(groups);
        SetStencil(stencil);
        PushMatrix(pass.matrix);
        if (pass.ghost)
        {
            // The groups given for jaw and gum do not cover blending, so the ghost look gets its
            // own level on the attribute stack. The pops below must mirror the pushes: this level
            // first, then the outer one.
            glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
            GhostLook(ghostAlpha);
        }
        else
        {
            GetMaterial(IsSelected(mesh) ? QvMaterialPreset::Selected : preset).Apply();
        }
        DrawGeometry(mesh);
        if (pass.ghost)
            glPopAttrib();
        PopMatrix();
        glPopAttrib();
    }
}

void DrawFacesImmediate(const QvMesh& mesh)
{
    // One glBegin covers all the faces, and the name stack must not change before glEnd, so
    // whoever picks with this pushes a single name around the call.
    glBegin(GL_TRIANGLES);
    for (const QvFace& face : mesh.m_faces)
    {
        int c[3];
        face.GetVertices(c[0], c[1], c[2]);
        for (int v : c)
            if (v >= 0 && static_cast<std::size_t>(v) < mesh.m_vertices.size())
            {
                const QvPoint& p = mesh.m_vertices[static_cast<std::size_t>(v)].m_point;
                glVertex3d(p[0], p[1], p[2]);
            }
    }
    glEnd();
}

// Picks the tooth's material by priority: selection first, then tooth state, then the mark, then
// the global alternative. An extracted tooth that is also marked gets ToothState5; once selected,
// it gets Selected. A mesh that is not a QvTooth skips state and mark.
QvMaterialPreset ToothPreset(const QvMesh* mesh)
{
    if (IsSelected(mesh))
        return QvMaterialPreset::Selected;
    const auto* tooth = dynamic_cast<const QvTooth*>(mesh);
    if (tooth != nullptr)
    {
        switch (tooth->GetState())
        {
        case kQvToothExtracted:
            return QvMaterialPreset::ToothState5;
        case kQvToothStateP:
            return QvMaterialPreset::ToothState3;
        case kQvToothStateI:
            return QvMaterialPreset::ToothState2;
        default:
            break;
        }
        // Reached only in states that have no preset of their own.
        if (tooth->m_bMarked)
            return QvMaterialPreset::ToothFlagged;
    }
    if (QvRenderStatus::Instance()->m_bAltToothMaterial)
        return QvMaterialPreset::ToothAlternative;
    return QvMaterialPreset::Tooth;
}

void GlColor(const QvColor& c) { glColor3ub(static_cast<GLubyte>(c.m_r), static_cast<GLubyte>(c.m_g), static_cast<GLubyte>(c.m_b)); }

// The second-mesh flag matters for category 4 alone; the other categories give both meshes the
// same colour.
QvColor AttachmentColor(int category, bool secondMesh)
{
    switch (category)
    {
    case 3:
        return GetAttachmentGreenColor();
    case 4:
        return GetAttachmentColorByFlag(secondMesh);
    case 6:
    case 7:
        return GetAttachmentBlueColor();
    default:
        return GetAttachmentColor();
    }
}

// Returns a · b for 4x4 matrices, and the order of the operands matters. For example, out[0][3]
// sums a[0][k] * b[k][3] for k from 0 to 3. The result is a new matrix, so it may be assigned over
// one of the operands.
QvMatrix Multiply(const QvMatrix& a, const QvMatrix& b)
{
    QvMatrix out(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[i][k] * b[k][j];
            out[i][j] = sum;
        }
    return out;
}

// Pick pass of a mesh entity whose type bit is in the pick mask: its faces under one name,
// ghost passes left out.
void PickMeshFaces(QvEntity* entity, QvViewDrawInfo* info, QvTypeCode type)
{
    // A mask without this type's bit leaves the entity out of picking altogether.
    auto* mesh = dynamic_cast<QvMesh*>(entity);
    if (mesh == nullptr || (QvRenderStatus::Instance()->m_pickMask & type) == 0)
        return;
    for (const Pass& pass : PassesOf(info, entity))
    {
        if (pass.ghost)
            continue;
        PushMatrix(pass.matrix);
        // Every solid placement carries the same entity ID, so a hit tells which entity was struck
        // but not which placement.
        glPushName(static_cast<GLuint>(entity->GetID()));
        DrawFacesImmediate(*mesh);
        glPopName();
        PopMatrix();
    }
}
// Labels go inside the tooth's placement, so they follow it through every step.
void DrawToothLabels(const QvTooth* tooth, QvViewDrawInfo*)
{
    std::vector<QvAuxObject*> labels;
    QvCacheStuff::Instance().CollectToothLabels(tooth, labels);
    // Returning before any state is touched keeps teeth without labels cheap.
    if (labels.empty())
        return;
    QvView* view = QvViewManager::Instance()->GetActiveView();
    // The label's ink (not its clear background) marks its pixels for the attachments.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The alpha test comes before the stencil test in the pipeline, so fragments with alpha 0 are
    // dropped before they can mark the stencil buffer.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    // The reference joins both marks: the pixel still counts as tooth, and the label part is what
    // attachments and brackets test for.
    SetStencil(kQvStencilTooth | kQvStencilLabel);
    for (QvAuxObject* label : labels)
        label->Draw(view);
    // The stencil group was pushed here, so this also brings back the tooth's stencil function.
    glPopAttrib();
}

} // namespace

// ---- Plain mesh ----------------------------------------------------------------------

void QvMeshDrawer::Draw(QvEntity* entity, QvViewDrawInfo*)
{
    // Draws once under the model-view already in force; placements and ghosts are not looked up
    // for a plain mesh.
    auto* mesh = dynamic_cast<QvMesh*>(entity);
    if (mesh == nullptr)
        return;
    glPushAttrib(GL_LIGHTING_BIT);
    SetStencil(kQvStencilMesh);
    GetMaterial(IsSelected(mesh) ? QvMaterialPreset::Selected : QvMaterialPreset::Plain).Apply();
    DrawGeometry(mesh);
    glPopAttrib();
}

// ---- Tooth -----------------------------------------------------------------------------

void QvToothDrawer::Draw(QvEntity* entity, QvViewDrawInfo* info)
{
    auto* mesh = dynamic_cast<QvMesh*>(entity);
    if (mesh == nullptr)
        return;
    QvVBOHandleMgr::Instance()->Update(mesh);
    const auto* tooth = dynamic_cast<const QvTooth*>(mesh);
    // Null unless the entity is a real QvTooth with its root shown, so the test on root below
    // covers all those cases.
    QvRoot* root = (tooth != nullptr && tooth->IsRootShown()) ? tooth->GetRoot() : nullptr;
    for (const Pass& pass : PassesOf(info, entity))
    {
        glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
        SetStencil(kQvStencilTooth);
        // Stays pushed until the end of the pass, so root and labels share the tooth's placement
        // although the attributes are restored in between.
        PushMatrix(pass.matrix);
        if (pass.ghost)
        {
            glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
            GhostLook(kQvToothGhostAlpha);
        }
        else
        {
            // Only solid passes show state or selection; a ghost has the same colour whatever the
            // tooth's state.
            GetMaterial(ToothPreset(mesh)).Apply();
        }
        DrawGeometry(mesh);
        if (pass.ghost)
            glPopAttrib();
        glPopAttrib();

        if (root != nullptr)
        {
            glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
            if (pass.ghost)
            {
                glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
                // The root has its own ghost alpha, separate from the crown's.
                GhostLook(kQvRootGhostAlpha);
            }
            else
            {
                GetMaterial(IsSelected(root) ? QvMaterialPreset::Selected : QvMaterialPreset::Root).Apply();
            }
            DrawGeometry(root);
            if (pass.ghost)
                glPopAttrib();
            glPopAttrib();
        }
        // After the root: labels write no depth, so a root drawn later would paint over them.
        if (!pass.ghost && tooth != nullptr)
            DrawToothLabels(tooth, info);
        PopMatrix();
    }
}

// Only the tooth's own faces are pickable here; the root and labels that Draw shows push no name.
void QvToothDrawer::DrawSelect(QvEntity* entity, QvGDIPoint*, QvViewDrawInfo* info)
{
    PickMeshFaces(entity, info, kQvTypeTooth);
}

// ---- Gum, jaw, jaw bone ------------------------------------------------------------------

void QvGumDrawer::Draw(QvEntity* entity, QvViewDrawInfo* info)
{
    auto* gum = dynamic_cast<QvGum*>(entity);
    if (gum == nullptr)
        return;
    QvMesh* mesh = gum;
    // When the view has a gum for this jaw, it replaces the entity's own and also supplies the
    // placements and the selected state. Without one, the entity's gum is drawn.
    if (info != nullptr)
        if (QvGum* stepGum = info->GetGum(gum->IsUpper()))
            mesh = stepGum;
    DrawPlainPasses(mesh, info, GL_CURRENT_BIT | GL_LIGHTING_BIT, kQvStencilGum, kQvGhostAlpha,
                    QvMaterialPreset::Gum);
}

void QvJawDrawer::Draw(QvEntity* entity, QvViewDrawInfo* info)
{
    DrawPlainPasses(dynamic_cast<QvMesh*>(entity), info, GL_CURRENT_BIT | GL_LIGHTING_BIT, kQvStencilJaw,
                    kQvGhostAlpha, QvMaterialPreset::Plain);
}

void QvJawBoneDrawer::Draw(QvEntity* entity, QvViewDrawInfo* info)
{
    // With source-alpha blending, 255 weighs the new colour by 255/255 = 1 and the background by
    // 0, so a ghost jaw bone comes out opaque in the ghost colour.
    DrawPlainPasses(dynamic_cast<QvMesh*>(entity), info, kFiveGroups, kQvStencilJawBone, 255,
                    QvMaterialPreset::JawBone);
}

// ---- Attachment ----------------------------------------------------------------------------

void QvAttachmentDrawer::Draw(QvEntity* entity, QvViewDrawInfo* info)
{
    auto* attachment = dynamic_cast<QvAttachment*>(entity);
    // Visibility follows the owning tooth: an attachment without a tooth, or on a tooth that is
    // not shown, is not drawn.
    if (attachment == nullptr || attachment->m_pTooth == nullptr ||
        (attachment->m_pTooth->m_state & kQvStateShown) == 0)
        return;
    QvAttachGeo* geo = attachment->GetGeometry();
    if (geo == nullptr)
        return;
    QvVBOHandleMgr::Instance()->Update(geo);
    QvMesh* second = nullptr;
    // Only this kind is asked for a second mesh; for other kinds, or if the cast fails, second
    // stays null and the Second draw is left out.
    if (static_cast<std::uint32_t>(geo->GetKindCode()) == kAttachPowerKind)
        if (auto* power = dynamic_cast<QvAttachGeoStdPower*>(geo))
            second = power->GetSecondMesh();
    if (second != nullptr)
        QvVBOHandleMgr::Instance()->Update(second);
    const QvRenderStatus* status = QvRenderStatus::Instance();
    const int category = geo->GetCategory();
    const bool selected = IsSelected(attachment);

    enum class Kind { Hidden, Normal, Second };
    std::vector<Kind> kinds;
    // Hidden goes first because it draws where something nearer is already in the depth buffer.
    // After the normal draw, the attachment's own front would count as nearer and its far side
    // would show through. With both flags set, category 3 and a second mesh, each placement is
    // drawn three times, so two placements make six draws.
    if (status->m_bAttachHiddenPass && category == 3)
        kinds.push_back(Kind::Hidden);
    kinds.push_back(Kind::Normal);
    if (status->m_bPowerSecondMesh && second != nullptr)
        kinds.push_back(Kind::Second);

    QvMatrix display(4, 4);
    attachment->GetDrawMatrix(display);
    const QvMatrix& own = attachment->m_matrix;
    for (const Pass& pass : PassesOf(info, entity))
        for (const Kind kind : kinds)
        {
            // The stencil test below compares only the label bits of the reference and the buffer.
            // As long as kQvStencilAttachment holds no label bit, it rejects pixels a label has
            // marked, which requires the labels to be drawn before the attachments.
            glPushAttrib(kFiveGroups);
            // Not over a tooth's label: the number or figure the doctor asked for stays
            // readable where the attachment sits on it.
            glStencilFunc(GL_EQUAL, kQvStencilAttachment, kQvStencilLabel);
            // A copy, because the second mesh replaces it below and neither the pass nor the
            // attachment may change.
            QvMatrix matrix = pass.matrix != nullptr ? *pass.matrix : own;
            if (kind == Kind::Second)
            {
                // The second mesh sits at the display matrix applied on top of the attachment's
                // own placement.
                const QvMatrix displayOwn = Multiply(display, own);
                if (pass.matrix != nullptr)
                {
                    // Takes the own placement out of the pass and puts the displayed one in: pass
                    // · own⁻¹ · display · own. With plain shifts along x of 5 for the pass, 2 for
                    // own and 1 for display, the result is 5 - 2 + 1 + 2 = 6, the pass position
                    // plus the display shift. If the pass equals own, this matches the branch
                    // without a pass matrix.
                    QvMatrix ownInverse = own;
                    // If own cannot be inverted, identity stands in for the inverse, so the matrix
                    // becomes pass · display · own.
                    if (!ownInverse.Invert())
                        ownInverse.SetIdentity();
                    matrix = Multiply(Multiply(*pass.matrix, ownInverse), displayOwn);
                }
                else
                {
                    matrix = displayOwn;
                }
            }
            PushMatrix(&matrix);
            if (pass.ghost)
            {
                GhostLook(kQvGhostAlpha);
            }
            else if (selected)
            {
                GetMaterial(QvMaterialPreset::Selected).Apply();
                if (kind == Kind::Hidden)
                {
                    // Inverted depth test: only parts behind something already drawn appear. Depth
                    // writes are off, so these fragments cannot disturb the normal draw that
                    // follows.
                    glEnable(GL_DEPTH_TEST);
                    glDepthFunc(GL_GREATER);
                    glDepthMask(GL_FALSE);
                }
            }
            else
            {
                // Applied before colour material is enabled, because from then on the tracked
                // material parameters follow the current colour set below.
                GetMaterial(QvMaterialPreset::Attachment).Apply();
                glEnable(GL_COLOR_MATERIAL);
                const QvColor c = AttachmentColor(category, kind == Kind::Second);
                if (kind == Kind::Second)
                {
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    glEnable(GL_BLEND);
                    // An alpha of 160 lets about 37 percent of the background through, so what
                    // lies behind the second mesh stays visible.
                    glColor4ub(static_cast<GLubyte>(c.m_r), static_cast<GLubyte>(c.m_g),
                               static_cast<GLubyte>(c.m_b), 160);
                }
                else if (kind == Kind::Hidden)
                {
                    glEnable(GL_DEPTH_TEST);
                    glDepthFunc(GL_GREATER);
                    glDepthMask(GL_FALSE);
                    // Hidden exists only for category 3, the green one, so red and blue can be
                    // dropped. Green is darkened to 70 percent and truncated: 201 gives 140.7,
                    // stored as 140.
                    glColor3ub(0, static_cast<GLubyte>(static_cast<int>(c.m_g * 0.7)), 0);
                }
                else
                {
                    GlColor(c);
                }
            }
            DrawGeometry(kind == Kind::Second ? second : geo);
            PopMatrix();
            glPopAttrib();
        }
}

// ---- Bracket -------------------------------------------------------------------------------

void QvBracketDrawer::Draw(QvEntity* entity, QvViewDrawInfo* info)
{
    auto* bracket = dynamic_cast<QvBracket*>(entity);
    if (bracket == nullptr || bracket->m_pGeo == nullptr)
        return;
    QvMesh* mesh = bracket->m_pGeo;
    QvVBOHandleMgr::Instance()->Update(mesh);
    for (const Pass& pass : PassesOf(info, entity))
    {
        // Saves the state this pass changes. The label test below needs the labels already in the
        // stencil buffer, and kQvStencilBracket must hold no label bit for marked pixels to be
        // rejected.
        glPushAttrib(kFiveGroups);
        // Not over a tooth's label, as an attachment: the number stays readable on the
        // bracket that sits where it is written.
        glStencilFunc(GL_EQUAL, kQvStencilBracket, kQvStencilLabel);
        // The mesh comes from the shared-looking m_pGeo pointer while the placement is held by the
        // bracket, so a pass without a matrix must take m_matrix; null would leave the mesh at the
        // view's origin.
        PushMatrix(pass.matrix != nullptr ? pass.matrix : &bracket->m_matrix);
        if (pass.ghost)
        {
            GhostLook(kQvGhostAlpha);
        }
        else if (IsSelected(bracket))
        {
            GetMaterial(QvMaterialPreset::Selected).Apply();
        }
        else
        {
            GetMaterial(QvMaterialPreset::Bracket).Apply();
            glEnable(GL_COLOR_MATERIAL);
            // Colour material is on, so this fixed grey replaces the tracked colours of the
            // material just applied.
            glColor3ub(178, 178, 178);
        }
        DrawGeometry(mesh);
        PopMatrix();
        glPopAttrib();
    }
}

// Offers one level of detail per call: whole bracket, faces, edges or vertices, and the first
// matching mask bit wins. A mask with both the face and edge bits yields faces only. The meaning
// of a hit name depends on the branch: an entity ID for the whole bracket, otherwise the m_index
// of the element.
void QvBracketDrawer::DrawSelect(QvEntity* entity, QvGDIPoint* pickPoint, QvViewDrawInfo* info)
{
    auto* bracket = dynamic_cast<QvBracket*>(entity);
    if (bracket == nullptr || bracket->m_pGeo == nullptr)
        return;
    const QvMesh& mesh = *bracket->m_pGeo;
    const std::uint32_t mask = QvRenderStatus::Instance()->m_pickMask;
    for (const Pass& pass : PassesOf(info, entity))
    {
        PushMatrix(pass.matrix != nullptr ? pass.matrix : &bracket->m_matrix);
        if ((mask & 0x20000000u) != 0 || (mask & 1u) != 0)
        {
            glPushName(static_cast<GLuint>(entity->GetID()));
            DrawFacesImmediate(mesh);
            glPopName();
        }
        else if ((mask & kQvTypeFace) != 0)
        {
            for (const QvFace& face : mesh.m_faces)
            {
                int c[3];
                face.GetVertices(c[0], c[1], c[2]);
                // Names cannot change between glBegin and glEnd, so each face needs its own pair
                // to be told apart.
                glPushName(static_cast<GLuint>(face.m_index));
                glBegin(GL_TRIANGLES);
                for (int v : c)
                    if (v >= 0 && static_cast<std::size_t>(v) < mesh.m_vertices.size())
                    {
                        const QvPoint& p = mesh.m_vertices[static_cast<std::size_t>(v)].m_point;
                        glVertex3d(p[0], p[1], p[2]);
                    }
                glEnd();
                glPopName();
            }
        }
        else if ((mask & kQvTypeEdge) != 0)
        {
            for (const QvEdge& edge : mesh.m_edges)
            {
                // The edge's stored index is the name, not its position in the list.
                glPushName(static_cast<GLuint>(edge.m_index));
                glBegin(GL_LINES);
                for (int v : edge.m_vertices)
                    if (v >= 0 && static_cast<std::size_t>(v) < mesh.m_vertices.size())
                    {
                        const QvPoint& p = mesh.m_vertices[static_cast<std::size_t>(v)].m_point;
                        glVertex3d(p[0], p[1], p[2]);
                    }
                glEnd();
                glPopName();
            }
        }
        else if ((mask & kQvTypeVertex) != 0 && pickPoint != nullptr)
        {
            // Without a pick point this branch is skipped. For a point at (100, 100), a vertex
            // projected to (109, 91) gets a name and one at (110, 100) does not.
            std::vector<int> near;
            CollectVerticesNearPoint(mesh.m_vertices, *pickPoint, near);
            for (int v : near)
            {
                const QvPoint& p = mesh.m_vertices[static_cast<std::size_t>(v)].m_point;
                // The list holds positions in m_vertices, which need no range check, while the
                // name is the vertex's own m_index.
                glPushName(static_cast<GLuint>(mesh.m_vertices[static_cast<std::size_t>(v)].m_index));
                glBegin(GL_POINTS);
                glVertex3d(p[0], p[1], p[2]);
                glEnd();
                glPopName();
            }
        }
        PopMatrix();
    }
}

// ---- Virtual tooth -----------------------------------------------------------------------

void QvToothVirtualDrawer::Draw(QvEntity* entity, QvViewDrawInfo* info)
{
    auto* mesh = dynamic_cast<QvMesh*>(entity);
    if (mesh == nullptr)
        return;
    QvVBOHandleMgr::Instance()->Update(mesh);
    for (const Pass& pass : PassesOf(info, entity))
    {
        // Includes the depth group, which brings depth writes back after the solid pass turns them
        // off.
        glPushAttrib(kFiveGroups);
        SetStencil(kQvStencilVirtualTooth);
        PushMatrix(pass.matrix);
        if (pass.ghost)
        {
            GhostLook(kQvGhostAlpha);
        }
        else
        {
            // No material is applied, so the current colour drives the tracked parameters.
            // Selection does not change this look.
            glEnable(GL_COLOR_MATERIAL);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_BLEND);
            // Without depth writes, the translucent tooth does not block geometry drawn later
            // behind it.
            glDepthMask(GL_FALSE);
            glColor4ub(199, 180, 110, 120);
        }
        DrawGeometry(mesh);
        PopMatrix();
        glPopAttrib();
    }
}

// Uses the virtual tooth's own mask bit, so it can be made pickable independently of real teeth.
void QvToothVirtualDrawer::DrawSelect(QvEntity* entity, QvGDIPoint*, QvViewDrawInfo* info)
{
    PickMeshFaces(entity, info, kQvTypeVirtualTooth);
}
