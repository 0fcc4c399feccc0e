// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvAuxFace.h"

#include <algorithm>
#include <memory>

#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPolyline.h"
#include "core/mesh/QvMesh.h"
#include "core/render/QvGL.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/aux/QvAuxPoint.h"

namespace
{
// Turns mesh faces, a unit-spaced grid and billboards into immediate-mode or client-array OpenGL
// calls. The face map looks up corner colours by vertex index while walking its face list. The
// grid unprojects three screen corners, and its normal draw keeps the resulting lines per view
// while the array draw computes them afresh. The billboard owns pairs of fill mesh and border
// polyline, matched by position with a separate colour list, and its mode picks between those and
// a screen rectangle. UpdateBBox has to run after outlines change and before DrawInset, which
// scales by the stored box. Drawing code pushes the attributes and matrices it changes and pops
// them before returning.
bool ValidCorner(const QvMesh& mesh, int v) { return v >= 0 && static_cast<std::size_t>(v) < mesh.m_vertices.size(); }

// The corners of every face of a fill, three by three; faces with a corner outside
// the mesh are skipped.
template <class Emit>
void ForEachFillCorner(const QvMesh& fill, Emit emit)
{
    // The emitted points are grouped in threes by GL_TRIANGLES, so a face is given whole or not at
    // all; leaving out a single bad corner would shift the grouping of all later triangles.
    for (const QvFace& face : fill.m_faces)
    {
        int c[3];
        face.GetVertices(c[0], c[1], c[2]);
        if (ValidCorner(fill, c[0]) && ValidCorner(fill, c[1]) && ValidCorner(fill, c[2]))
            for (int v : c)
                emit(fill.m_vertices[static_cast<std::size_t>(v)].m_point);
    }
}

// The three corners of a listed face, or false when the face or a corner lies outside the mesh.
bool FaceCorners(const QvMesh& mesh, int face, int c[3])
{
    // The range check comes before the face is read. On this path c stays unset, so callers may
    // use it only after a true result.
    if (face < 0 || static_cast<std::size_t>(face) >= mesh.m_faces.size())
        return false;
    mesh.m_faces[static_cast<std::size_t>(face)].GetVertices(c[0], c[1], c[2]);
    return ValidCorner(mesh, c[0]) && ValidCorner(mesh, c[1]) && ValidCorner(mesh, c[2]);
}

void Vertex(const QvPoint& p) { glVertex3d(p[0], p[1], p[2]); }

// Exactly, not within the geometric tolerance: a kept picture must be the one the corners give.
bool Same(const QvPoint& a, const QvPoint& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Returns a reference to the argument or to the global grey, so the argument must outlive the use
// of the result.
const QvColor& OrGrey(const QvColor& clr) { return clr.IsValid() ? clr : kQvAuxMidGrey; }
} // namespace

// ---- Face map ----------------------------------------------------------------------------------

QvAuxFace::QvAuxFace() : QvAuxObject(false) { m_hitPriority = 1; }

// The mesh is kept as a plain pointer and not deleted here, so it must outlive this object or
// m_pMesh must be reset first.
QvAuxFace::QvAuxFace(QvMesh* mesh) : QvAuxObject(false), m_pMesh(mesh) { m_hitPriority = 1; }

QvTypeCode QvAuxFace::GetType() const { return kQvTypeAuxFace; }

// Falls back to the base class, so a test for one of its more general codes succeeds as well.
bool QvAuxFace::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxFace || QvAuxObject::IsKindOf(code); }

// A second call for the same vertex replaces its colour. The index is not checked here; an entry
// for a vertex that no drawn face uses is simply not looked up. The colours show only while
// m_bUniformColor is false.
void QvAuxFace::SetVertexColor(int vertex, const QvColor& clr) { m_vertexClrs[vertex] = clr; }

void QvAuxFace::Draw(QvView* view)
{
    if (!IsShown() || m_faces.empty() || m_pMesh == nullptr)
        return;
    const QvMesh& mesh = *m_pMesh;
    bool placed = false;
    if (view != nullptr)
    {
        // The mesh may have placements in this view. The first one is used; without any, or
        // without a view, the faces are drawn in the mesh's own coordinates.
        const QvViewDrawInfo::MatrixMap& placements = view->GetDrawInfo()->GetEntityMatrices(m_pMesh);
        if (!placements.empty())
        {
            double m[16];
            placements.begin()->second.ToGLMatrix(m);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            // Multiplied onto the current modelview matrix, so the placement acts on the points
            // first and the camera after it. The flag set next makes the pop at the end match this
            // push.
            glMultMatrixd(m);
            placed = true;
        }
    }
    int c[3];
    if (m_bUniformColor)
    {
        glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Alpha 128 of 255 lets about half of what lies behind show through, which needs the
        // blending enabled above.
        QvAuxColor4(OrGrey(m_uniformClr), 128);
        glBegin(GL_TRIANGLES);
        for (int face : m_faces)
            if (FaceCorners(mesh, face, c))
                for (int v : c)
                    Vertex(mesh.m_vertices[static_cast<std::size_t>(v)].m_point);
        glEnd();
    }
    else
    {
        glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        // Smooth shading blends the three corner colours across the face, where flat shading would
        // take a single corner's. The lighting group pushed above brings the former shade model
        // back.
        glShadeModel(GL_SMOOTH);
        glBegin(GL_TRIANGLES);
        for (int face : m_faces)
            if (FaceCorners(mesh, face, c))
                for (int v : c)
                {
                    // Looked up by mesh vertex, so faces sharing a vertex get the same colour
                    // there and the map runs on without a step. A vertex without an entry, or with
                    // an invalid colour, is grey.
                    const auto it = m_vertexClrs.find(v);
                    QvAuxColor4(it != m_vertexClrs.end() ? OrGrey(it->second) : kQvAuxMidGrey, 255);
                    Vertex(mesh.m_vertices[static_cast<std::size_t>(v)].m_point);
                }
        glEnd();
    }
    // Both branches push the attributes exactly once, so this one pop serves either of them.
    glPopAttrib();
    if (placed)
    {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}

// ---- Grid ---------------------------------------------------------------------------------------------

QvAuxGrid::QvAuxGrid() : QvAuxObject(false) {}

QvTypeCode QvAuxGrid::GetType() const { return kQvTypeAuxGrid; }

bool QvAuxGrid::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxGrid || QvAuxObject::IsKindOf(code); }

const QvColor& QvAuxGrid::MajorColor()
{
    // Made on the first call and kept for the rest of the program, so handing out a reference is
    // valid.
    static const QvColor colour(214, 185, 48);
    return colour;
}

const QvColor& QvAuxGrid::MinorColor()
{
    static const QvColor colour(159, 175, 191);
    return colour;
}

void QvAuxGrid::Draw(QvView* view)
{
    if (!IsShown())
        return;
    // The margin grows with the backing scale and is cut to whole pixels: a scale of 2 gives 150,
    // and 1.5 gives 112 from 112.5. DrawArrays uses a plain 75 instead.
    const double margin = static_cast<int>(QvRenderStatus::Instance()->m_backingScale * 75.0);
    DrawGrid(view, margin, false);
    if (!m_bFrontMost && m_bDrawHidden)
        DrawGrid(view, margin, false);
}

void QvAuxGrid::DrawArrays(QvView* view)
{
    if (!IsShown())
        return;
    DrawGrid(view, 75.0, true);
    if (!m_bFrontMost && m_bDrawHidden)
        DrawGrid(view, 75.0, true);
}

void QvAuxGrid::DrawGrid(QvView* view, double margin, bool arrays)
{
    if (view == nullptr)
        return;
    const int m = static_cast<int>(margin);
    const QvGDIPoint origin = view->GetOrigin();
    // A is the corner both edges share, B the far end of the edge along screen y and R the far end
    // of the edge along screen x. All three are unprojected with the same last argument.
    const QvGDIPoint A(origin.x + m, origin.y + m);
    const QvGDIPoint B(A.x, origin.y + view->GetHeight() - m);
    const QvGDIPoint R(origin.x + view->GetWidth() - m, A.y);
    const QvPoint PA = m_pRender->UnProject(view, A, 0.05);
    const QvPoint PB = m_pRender->UnProject(view, B, 0.05);
    const QvPoint PR = m_pRender->UnProject(view, R, 0.05);
    if (!arrays)
    {
        DrawCachedGrid(view->GetID(), PA, PB, PR);
        return;
    }
    QvVector u = PR - PA, v = PB - PA;
    // Rounded to the nearest whole number, which is the count of lines one unit apart, starting on
    // the shared corner. A length of 12.6 gives 13 lines at 0 to 12, with 0, 5 and 10 major; a
    // length of 12.4 gives 12 lines at 0 to 11. The length must be taken before Normalize makes
    // the vector a unit step.
    const int nu = static_cast<int>(u.Length() + 0.5);
    const int nv = static_cast<int>(v.Length() + 0.5);
    u.Normalize();
    v.Normalize();

    // Segments as (major?, from, to).
    struct Segment
    {
        bool major;
        QvPoint a, b;
    };
    std::vector<Segment> segments;
    segments.reserve(static_cast<std::size_t>(std::max(0, nu) + std::max(0, nv)));
    // These lines run parallel to v and step along u; the next loop does the reverse.
    for (int i = 0; i < nu; ++i)
        segments.push_back({i % 5 == 0, PA + u * i, PB + u * i});
    for (int j = 0; j < nv; ++j)
        segments.push_back({j % 5 == 0, PA + v * j, PR + v * j});

    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    if (arrays)
    {
        // Index 0 collects the minor lines and 1 the major ones, so each colour needs a single
        // draw. Minor lines go first and the depth test is off, so major lines lie on top at
        // crossings.
        std::vector<float> lines[2];
        for (const Segment& s : segments)
            for (const QvPoint* p : {&s.a, &s.b})
                for (int k = 0; k < 3; ++k)
                    lines[s.major ? 1 : 0].push_back(static_cast<float>((*p)[k]));
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        // With a buffer bound, glVertexPointer would take the address as an offset into that
        // buffer, so client memory needs binding 0.
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        for (int major = 0; major < 2; ++major)
            if (!lines[major].empty())
            {
                QvAuxColor3(major != 0 ? MajorColor() : MinorColor());
                glVertexPointer(3, GL_FLOAT, 0, lines[major].data());
                glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines[major].size() / 3));
            }
        glPopClientAttrib();
    }
    glPopAttrib();
}

void QvAuxGrid::DrawCachedGrid(int viewId, const QvPoint& PA, const QvPoint& PB, const QvPoint& PR)
{
    // The lines follow from the three corners alone: rebuilt only when the view moved.
    Lines& lines = m_lines[viewId];
    // An entry is made on the first draw of a view id and has built false, which forces a rebuild
    // whatever its corners hold. Each view keeps its own lines, so several views drawn in turn do
    // not discard each other's.
    if (!lines.built || !Same(lines.corners[0], PA) || !Same(lines.corners[1], PB) || !Same(lines.corners[2], PR))
    {
        lines.corners[0] = PA;
        lines.corners[1] = PB;
        lines.corners[2] = PR;
        lines.points.clear();
        lines.colours.clear();
        QvVector u = PR - PA, v = PB - PA;
        const int nu = static_cast<int>(u.Length() + 0.5);
        const int nv = static_cast<int>(v.Length() + 0.5);
        u.Normalize();
        v.Normalize();
        // Each line adds two points of three doubles and two colours of three bytes. The two
        // arrays must grow in step, because OpenGL pairs them by vertex index.
        const auto add = [&lines](bool major, const QvPoint& a, const QvPoint& b) {
            const QvColor& c = major ? MajorColor() : MinorColor();
            for (const QvPoint* p : {&a, &b})
            {
                for (int k = 0; k < 3; ++k)
                    lines.points.push_back((*p)[k]);
                for (const int channel : {c.m_r, c.m_g, c.m_b})
                    lines.colours.push_back(static_cast<unsigned char>(channel & 0xFF));
            }
        };
        for (int i = 0; i < nu; ++i)
            add(i % 5 == 0, PA + u * i, PB + u * i);
        for (int j = 0; j < nv; ++j)
            add(j % 5 == 0, PA + v * j, PR + v * j);
        lines.built = true;
    }
    // A grid whose edges both round to zero has no lines, and leaves before any state is pushed.
    if (lines.points.empty())
        return;
    // One draw in the order the lines were made, so crossings keep the colour of the later line.
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glBindBufferARB(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_DOUBLE, 0, lines.points.data());
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, lines.colours.data());
    // Three doubles make one vertex, so 60 values are 20 vertices or 10 lines. The arrays are read
    // during this call and must not change before it. Drawing with a colour array leaves the
    // current colour undefined; the attribute pop restores it.
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.points.size() / 3));
    glPopClientAttrib();
    glPopAttrib();
}

// ---- Billboard --------------------------------------------------------------------------------------

QvAuxBillBoard::QvAuxBillBoard() : QvAuxObject(false) {}

QvAuxBillBoard::~QvAuxBillBoard() { ClearOutlines(); }

QvTypeCode QvAuxBillBoard::GetType() const { return kQvTypeAuxBillBoard; }

bool QvAuxBillBoard::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeAuxBillBoard || QvAuxObject::IsKindOf(code);
}

void QvAuxBillBoard::AddPolygon(const std::vector<QvPoint>& points)
{
    if (points.empty())
        return;
    // The polyline is made first because the fill is computed from it. Both stay in smart pointers
    // until the pair is stored, so the early return below frees the polyline.
    auto outline = std::make_unique<QvPolyline>(points);
    std::unique_ptr<QvMesh> fill = QvMesh::CreateFromPolygon(*outline);
    if (fill == nullptr)
        return;
    m_outlines.emplace_back(fill.release(), outline.release());
}

// Colours match outlines by position, the first with the first. A colour added for a polygon that
// AddPolygon dropped would go to the next outline kept.
void QvAuxBillBoard::AddColor(const QvColor& clr) { m_colors.push_back(clr); }

void QvAuxBillBoard::ClearOutlines()
{
    // The list holds owning raw pointers, so both objects of a pair are deleted before the list is
    // emptied. Colours go too, as their positions would mean nothing for new outlines.
    for (auto& [mesh, polyline] : m_outlines)
    {
        delete mesh;
        delete polyline;
    }
    m_outlines.clear();
    m_colors.clear();
}

// The meaning of x and y depends on the mode. In mode 0 they are fractions of the view's size, y
// from the bottom; in mode 1 and in DrawInset they are pixels, y from the top. Width and height
// are pixels in each case.
void QvAuxBillBoard::SetRect(double x, double y, int width, int height)
{
    m_rectX = x;
    m_rectY = y;
    m_rectWidth = width;
    m_rectHeight = height;
}

void QvAuxBillBoard::Draw(QvView* view)
{
    if (!IsShown())
        return;
    if (m_mode == 2)
        DrawOutlines(view, false);
    else
        DrawRect(view);
}

void QvAuxBillBoard::DrawArrays(QvView* view)
{
    if (!IsShown())
        return;
    if (m_mode == 2)
        DrawOutlines(view, true);
    else
        DrawRect(view);
}

void QvAuxBillBoard::DrawRect(QvView* view) const
{
    if (view == nullptr)
        return;
    const double W = view->GetWidth(), H = view->GetHeight();
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_LINE_BIT |
                 GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    // Attribute pushes do not save matrices, so both are pushed by hand. The new projection makes
    // one unit one view pixel, with the origin at the lower left.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, W, 0.0, H);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    if (m_mode == 1)
    {
        const double x = m_rectX, y = m_rectY;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4ub(0, 0, 255, 64);
        glBegin(GL_QUADS);
        // The stored point is the lower-left corner and the rectangle rises from it. With H 600, y
        // 100 and height 50 it covers 500 to 550 from the bottom.
        glVertex2d(x, H - y);
        glVertex2d(x, H - y + m_rectHeight);
        glVertex2d(x + m_rectWidth, H - y + m_rectHeight);
        glVertex2d(x + m_rectWidth, H - y);
        glEnd();
    }
    else
    {
        // Fractions of the view cut to whole pixels: 0.25 and 0.5 in a view of 800 by 600 give 200
        // and 300.
        const double X = static_cast<int>(W * m_rectX), Y = static_cast<int>(H * m_rectY);
        glColor3ub(0, 0, 0);
        glLineWidth(2.0f);
        glBegin(GL_LINE_LOOP);
        glVertex2d(X, Y);
        glVertex2d(X, Y + m_rectHeight);
        glVertex2d(X + m_rectWidth, Y + m_rectHeight);
        glVertex2d(X + m_rectWidth, Y);
        glEnd();
    }
    // Each matrix stack must be popped in its own mode. Ending with modelview leaves that mode
    // current for later drawing.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void QvAuxBillBoard::DrawOutlines(QvView* view, bool arrays) const
{
    glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_ENABLE_BIT | GL_POLYGON_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the fill back in depth by an amount that grows with its slope to the viewer, so that
    // the border in the same plane is not hidden by it.
    glPolygonOffset(1.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    for (std::size_t i = 0; i < m_outlines.size(); ++i)
    {
        const QvMesh& fill = *m_outlines[i].first;
        // An outline without a colour of its own is mid grey.
        QvAuxColor3(i < m_colors.size() ? OrGrey(m_colors[i]) : kQvAuxMidGrey);
        if (arrays)
        {
            std::vector<float> xyz;
            // Nine floats for each face, three corners of three coordinates; skipped faces leave
            // some of it unused.
            xyz.reserve(fill.m_faces.size() * 9);
            ForEachFillCorner(fill, [&xyz](const QvPoint& p) {
                for (int k = 0; k < 3; ++k)
                    xyz.push_back(static_cast<float>(p[k]));
            });
            glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
            glBindBufferARB(GL_ARRAY_BUFFER, 0);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, xyz.data());
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(xyz.size() / 3));
            glPopClientAttrib();
        }
        else
        {
            glBegin(GL_TRIANGLES);
            ForEachFillCorner(fill, [](const QvPoint& p) { Vertex(p); });
            glEnd();
        }
        // Built anew for each outline on every draw, so a change to the stored polyline shows at
        // once. It is drawn after its own fill.
        QvAuxPolyline border;
        border.m_clr = QvColor(0, 0, 0);
        border.m_lineWidth = 1.0;
        border.m_type = 1;
        border.SetPoints(m_outlines[i].second->m_points);
        if (arrays)
            border.DrawArrays(view);
        else
            border.Draw(view);
    }
    glPopAttrib();
}

void QvAuxBillBoard::DrawInset(QvView* view) const
{
    if (view == nullptr || !IsShown() || m_rectWidth <= 0 || m_rectHeight <= 0)
        return;
    const double W = view->GetWidth(), H = view->GetHeight();
    const double x = m_rectX, y = H - m_rectY; // the panel's lower-left corner
    GLint saved[4];
    // The viewport need not start at 0, 0, so its corner is added to the inset's position below
    // and the whole is put back at the end.
    glGetIntegerv(GL_VIEWPORT, saved);
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_LINE_BIT |
                 GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, W, 0.0, H);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4d(m_clr.m_r / 255.0, m_clr.m_g / 255.0, m_clr.m_b / 255.0, 60.0 / 255.0);
    glBegin(GL_QUADS);
    glVertex2d(x, y);
    glVertex2d(x, y + m_rectHeight);
    glVertex2d(x + m_rectWidth, y + m_rectHeight);
    glVertex2d(x + m_rectWidth, y);
    glEnd();
    glDisable(GL_BLEND);

    const QvVector extent = m_bbox.m_maxPoint - m_bbox.m_minPoint;
    // Both extents must be positive: the height divides below, and a flat box would give
    // gluOrtho2D an empty range. The panel is still drawn in that case.
    if (!m_outlines.empty() && extent[0] > 0.0 && extent[1] > 0.0)
    {
        const double high = 0.8 * m_rectHeight;
        // A panel of 200 by 100 and a box of 30 by 20 give a height of 80 and a width of 120, so
        // the viewport starts 40 from the left and 10 from the bottom of the panel.
        const double wide = high * extent[0] / extent[1];
        glViewport(static_cast<GLint>(saved[0] + x + (m_rectWidth - wide) / 2.0),
                   static_cast<GLint>(saved[1] + y + (m_rectHeight - high) / 2.0), static_cast<GLsizei>(wide),
                   static_cast<GLsizei>(high));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(m_bbox.m_minPoint[0], m_bbox.m_maxPoint[0], m_bbox.m_minPoint[1], m_bbox.m_maxPoint[1]);
        glMatrixMode(GL_MODELVIEW);
        for (std::size_t i = 0; i < m_outlines.size(); ++i)
        {
            const QvMesh& fill = *m_outlines[i].first;
            QvAuxColor3(i < m_colors.size() ? OrGrey(m_colors[i]) : kQvAuxMidGrey);
            glBegin(GL_TRIANGLES);
            // Dropping z matters: gluOrtho2D clips depth outside -1 to 1, so a section lying
            // elsewhere along z would vanish.
            ForEachFillCorner(fill, [](const QvPoint& p) { glVertex2d(p[0], p[1]); });
            glEnd();
        }
        glColor3ub(0, 0, 0);
        glLineWidth(1.0f);
        // A second loop, so that no fill covers the border of an earlier outline. A strip does not
        // close itself; the last side shows only if the polyline repeats its first point.
        for (const auto& outline : m_outlines)
        {
            glBegin(GL_LINE_STRIP);
            for (const QvPoint& p : outline.second->m_points)
                glVertex2d(p[0], p[1]);
            glEnd();
        }
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glViewport(saved[0], saved[1], saved[2], saved[3]);
}

void QvAuxBillBoard::UpdateBBox()
{
    // Without outlines the box keeps its former value, also after ClearOutlines.
    if (m_outlines.empty())
        return;
    QvPoint lo(1e8, 1e8, 1e8), hi(-1e8, -1e8, -1e8);
    // Measured on the borders and not on the fills, so an outline whose mesh has no faces still
    // counts.
    for (const auto& outline : m_outlines)
        for (const QvPoint& p : outline.second->m_points)
            for (int k = 0; k < 3; ++k)
            {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
    m_bbox.Set(lo, hi);
}
