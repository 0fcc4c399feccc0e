// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvAuxPoint.h"

#include <cmath>
#include <cstdlib>

#include "core/geometry/QvBBox.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvPlane.h"
#include "core/render/QvGL.h"
#include "core/render/QvMaterial.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvViewManager.h"

namespace
{
// The state a pass may change: the three groups BeginPass expects saved, plus colour, point size,
// line width and lighting. The helpers below restore none of it themselves, so each caller
// brackets them with glPushAttrib of this mask and glPopAttrib.
constexpr GLbitfield kPassGroups =
    GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT |
    GL_COLOR_BUFFER_BIT;

// Draws in the current colour, so glColor must be set before the call. Lighting and colour
// material stay enabled afterwards, and the caller's glPopAttrib takes them back.
void LitSphere(const QvPoint& at, double radius)
{
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslated(at[0], at[1], at[2]);
    // GLU returns null when memory runs out; the sphere is then left out, but the matrix is still
    // popped so the stack stays balanced.
    if (GLUquadric* quadric = gluNewQuadric())
    {
        gluSphere(quadric, radius, 32, 32);
        gluDeleteQuadric(quadric);
    }
    glPopMatrix();
}

// The size is in pixels, so the mark does not grow with zoom as a sphere does. Lighting is off so
// that the current colour appears unshaded.
void GLPoint(const QvPoint& at, float size)
{
    glDisable(GL_LIGHTING);
    glPointSize(size);
    glBegin(GL_POINTS);
    glVertex3d(at[0], at[1], at[2]);
    glEnd();
}

// One primitive, one vertex at a time or from a client array of float triples (the
// caller has enabled the vertex array with array buffer 0 bound).
void Emit(GLenum mode, const std::vector<QvPoint>& points, bool arrays)
{
    if (points.empty())
        return;
    if (arrays)
    {
        // The local buffer is enough because glDrawArrays reads client memory before it returns.
        // The vertex pointer dangles afterwards, so callers drop it with glPopClientAttrib.
        std::vector<float> xyz;
        xyz.reserve(points.size() * 3);
        for (const QvPoint& p : points)
            for (int i = 0; i < 3; ++i)
                xyz.push_back(static_cast<float>(p[i]));
        glVertexPointer(3, GL_FLOAT, 0, xyz.data());
        glDrawArrays(mode, 0, static_cast<GLsizei>(points.size()));
        return;
    }
    glBegin(mode);
    for (const QvPoint& p : points)
        glVertex3d(p[0], p[1], p[2]);
    glEnd();
}

// The distance is a sum of offsets, so the catch area is a diamond: offsets of 3 and 6 give 9 and
// hit, 5 and 5 give 10 and miss.
bool NearInWindow(const QvOpenGLRender* render, const QvPoint& p, int x, int y)
{
    const QvGDIPoint w = render->ProjectInActiveView(p);
    return std::abs(w.x - x) + std::abs(w.y - y) < kQvAuxHitPixels;
}

// Normalizes a copy, because Normalize works in place and the callers still need the original
// vector.
QvVector Unit(const QvVector& v)
{
    QvVector n = v;
    n.Normalize();
    return n;
}
} // namespace

// ---- Point ------------------------------------------------------------------------------------

QvAuxPoint::QvAuxPoint() : QvAuxObject(false) {}

QvTypeCode QvAuxPoint::GetType() const { return kQvTypeAuxPoint; }

bool QvAuxPoint::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxPoint || QvAuxObject::IsKindOf(code); }

// Styles 4 and 6 are GL points that DrawPass sizes in pixels, so their 0 never reaches LitSphere.
// Style 0 and unknown values share the default 0.2.
double QvAuxPoint::DrawRadius(std::int32_t style)
{
    switch (style)
    {
    case 1: return 0.05;
    case 2: return 0.4;
    case 3: return 1.2;
    case 4:
    case 6: return 0.0;
    case 5: return 0.3;
    default: return 0.2;
    }
}

// Some styles swell under the pointer: style 1 goes from 0.05 to 0.2 and style 2 from 0.4 to 0.5,
// while style 5 keeps 0.3.
double QvAuxPoint::HoverRadius(std::int32_t style)
{
    switch (style)
    {
    case 2: return 0.5;
    case 4: return 0.0;
    case 5: return 0.3;
    default: return 0.2;
    }
}

void QvAuxPoint::Draw(QvView* view) { DrawPasses(view); }

void QvAuxPoint::DrawPass(QvView*, std::int32_t pass)
{
    glPushAttrib(kPassGroups);
    BeginPass(pass);
    QvAuxColor3(PassColor(pass, true));
    if (m_style == 4)
    {
        GLPoint(m_pos, 6.0f);
    }
    else if (m_style == 6)
    {
        // Smoothing turns the square point into a round one by lowering alpha at its rim, which
        // shows only with blending on.
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        GLPoint(m_pos, 5.0f);
    }
    else
    {
        LitSphere(m_pos, DrawRadius(m_style));
    }
    glPopAttrib();
}

// Bypasses DrawPasses, so it checks the shown state itself and chooses between depth test and
// front-most on its own.
void QvAuxPoint::DrawHover(QvView*)
{
    if (!IsShown())
        return;
    glPushAttrib(kPassGroups);
    if (m_bFrontMost)
        glDisable(GL_DEPTH_TEST);
    else
        glEnable(GL_DEPTH_TEST);
    // The hover colour replaces the selected colour too, since PassColor is not asked.
    QvAuxColor3(GetHoverColor());
    if (m_style == 4)
        GLPoint(m_pos, 8.0f);
    else
        LitSphere(m_pos, HoverRadius(m_style));
    glPopAttrib();
}

// Measures to the projected centre whatever the style, so a large sphere is caught near its
// middle, not over its whole disc.
bool QvAuxPoint::HitTest(int x, int y) { return NearInWindow(m_pRender, m_pos, x, y); }

// ---- Polyline ------------------------------------------------------------------------------

QvAuxPolyline::QvAuxPolyline() : QvAuxObject(false) {}

QvTypeCode QvAuxPolyline::GetType() const { return kQvTypeAuxPolyline; }

bool QvAuxPolyline::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeAuxPolyline || QvAuxObject::IsKindOf(code);
}

void QvAuxPolyline::SetPoints(const std::vector<QvPoint>& points)
{
    m_points = points;
    m_marks.assign(points.size(), 0);
}

void QvAuxPolyline::SetMarks(const std::vector<int>& marks)
{
    // Makes the marks as long as the points before copying. Vertices beyond the given list keep
    // their present mark: marks 1, 1, 1 overlaid with a single 2 become 2, 1, 1.
    m_marks.resize(m_points.size(), 0);
    for (std::size_t i = 0; i < marks.size() && i < m_marks.size(); ++i)
        m_marks[i] = marks[i];
}

bool QvAuxPolyline::RemovePoint(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_points.size())
        return false;
    // Point and mark go together, so the marks of later vertices still belong to them after the
    // shift.
    m_points.erase(m_points.begin() + index);
    if (static_cast<std::size_t>(index) < m_marks.size())
        m_marks.erase(m_marks.begin() + index);
    return true;
}

void QvAuxPolyline::Draw(QvView* view)
{
    // DrawPass has no parameter for the way of drawing, so the choice travels in m_bArrays through
    // DrawPasses.
    m_bArrays = false;
    DrawPasses(view);
}

void QvAuxPolyline::DrawArrays(QvView* view)
{
    m_bArrays = true;
    DrawPasses(view);
    m_bArrays = false;
}

void QvAuxPolyline::DrawPass(QvView*, std::int32_t pass)
{
    if (m_points.empty())
        return;
    glPushAttrib(kPassGroups);
    BeginPass(pass);
    // Kept for the spheres of mark 1, because the other marks change the current colour in
    // between.
    const QvColor colour = PassColor(pass, true);
    QvAuxColor3(colour);
    if (m_type == 1 || m_type == 2)
    {
        glDisable(GL_LIGHTING);
        // Selection shows in the width as well as the colour: the default 2.0 becomes 8.0.
        glLineWidth(static_cast<GLfloat>(IsSelectedState() ? 4.0 * m_lineWidth : m_lineWidth));
        if (m_bArrays)
        {
            // Saves the array pointers and enables, which glPushAttrib does not cover. Buffer 0
            // must be bound for Emit's pointer to mean client memory.
            glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
            glBindBufferARB(GL_ARRAY_BUFFER, 0);
            glEnableClientState(GL_VERTEX_ARRAY);
            Emit(GL_LINE_STRIP, m_points, true);
            glPopClientAttrib();
        }
        else
        {
            Emit(GL_LINE_STRIP, m_points, false);
        }
    }
    if (m_type == 0 || m_type == 2)
    {
        // One sweep over the vertices per mark, with mark 1 last, so in a pass without depth test
        // its spheres cover overlapping ones of marks 2 and 3. Mark 0 matches no entry and gets no
        // sphere.
        const struct
        {
            int mark;
            QvColor colour;
        } order[3] = {{2, QvColor(0, 255, 0)}, {3, QvColor(0, 255, 255)}, {1, colour}};
        for (const auto& o : order)
            for (std::size_t i = 0; i < m_points.size() && i < m_marks.size(); ++i)
                if (m_marks[i] == o.mark)
                {
                    QvAuxColor3(o.colour);
                    LitSphere(m_points[i], 0.2);
                }
    }
    glPopAttrib();
}

void QvAuxPolyline::DrawHover(QvView*)
{
    if (!IsShown() || m_points.empty())
        return;
    glPushAttrib(kPassGroups);
    glEnable(GL_DEPTH_TEST);
    QvAuxColor3(GetHoverColor());
    // A bare line lights up whole. With spheres in the picture only the vertex found by the last
    // HitTest does, and only if it is marked; an unmarked one gives no highlight.
    if (m_type == 1)
    {
        glDisable(GL_LIGHTING);
        glLineWidth(4.0f);
        Emit(GL_LINE_STRIP, m_points, false);
    }
    else if (m_hoverIndex >= 0 && static_cast<std::size_t>(m_hoverIndex) < m_points.size() &&
             static_cast<std::size_t>(m_hoverIndex) < m_marks.size() && m_marks[m_hoverIndex] != 0)
    {
        LitSphere(m_points[static_cast<std::size_t>(m_hoverIndex)], 0.2);
    }
    glPopAttrib();
}

// Leaves the found vertex in m_hoverIndex, which DrawHover and IsExclusiveHit read afterwards. It
// is reset first, so a miss cannot leave an earlier vertex behind.
bool QvAuxPolyline::HitTest(int x, int y)
{
    m_hoverIndex = -1;
    const auto markOf = [&](std::size_t i) { return i < m_marks.size() ? m_marks[i] : 0; };
    // Two rounds let a marked vertex win over an unmarked one that comes earlier in the list and
    // is just as near the pointer. Within a round the first vertex in range wins, not the nearest.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < m_points.size(); ++i)
        {
            const int mark = markOf(i);
            const bool wanted = round == 0 ? (mark == 1 || mark == 2) : mark == 0;
            if (wanted && NearInWindow(m_pRender, m_points[i], x, y))
            {
                m_hoverIndex = static_cast<std::int32_t>(i);
                return true;
            }
        }
    return false;
}

// Valid for the HitTest just made. An unmarked vertex answers false, so the search goes on and a
// later object may take the hover.
bool QvAuxPolyline::IsExclusiveHit()
{
    return m_hoverIndex >= 0 && static_cast<std::size_t>(m_hoverIndex) < m_marks.size() &&
           m_marks[static_cast<std::size_t>(m_hoverIndex)] != 0;
}

// ---- Plane -------------------------------------------------------------------------------------

namespace
{
// Lines of the plane's grid as end-point pairs: the grey ones every unit, the green ones every five.
void PlaneGridLines(const QvPoint c[4], std::vector<QvPoint>& minor, std::vector<QvPoint>& major)
{
    const QvVector u = c[1] - c[0], v = c[3] - c[0];
    const double lu = u.Length(), lv = v.Length();
    const QvVector eu = Unit(u), ev = Unit(v);
    const QvPoint m0 = c[0] + u * 0.5;
    const QvPoint m1 = c[3] + u * 0.5; // middle of edge 2-3
    const auto line = [](std::vector<QvPoint>& out, const QvPoint& a, const QvPoint& b) {
        out.push_back(a);
        out.push_back(b);
    };
    // Lines across u are laid out in pairs from the middle, so the grid stays symmetric. With lu =
    // 12, t runs from 1 to 5 and gives ten lines; 6 is the border, which the outline draws.
    for (double t = 1.0; t < lu / 2.0; t += 1.0)
    {
        line(minor, m0 + eu * t, m1 + eu * t);
        line(minor, m0 - eu * t, m1 - eu * t);
    }
    // Along v the count starts at the edge 0-1 instead of the middle: lv = 7 gives six lines, at 1
    // to 6.
    for (double t = 1.0; t < lv; t += 1.0)
        line(minor, c[0] + ev * t, c[1] + ev * t);
    // Major lines also go in pairs, so the first needs half of lu to reach 5. A length of 12 gives
    // one pair at 5; 20 gives pairs at 5 and 10, the latter on the border.
    if (static_cast<int>(lu) > 9)
        for (double t = 5.0; t <= 5.0 * std::floor(lu / 10.0); t += 5.0)
        {
            line(major, m0 + eu * t, m1 + eu * t);
            line(major, m0 - eu * t, m1 - eu * t);
        }
    if (static_cast<int>(lv) > 4)
        for (double t = 5.0; t <= 5.0 * std::floor(lv / 5.0); t += 5.0)
            line(major, c[0] + ev * t, c[1] + ev * t);
}

// The plane picture; from arrays the fill is a strip and the outline keeps the colour the
// fill or the grid left current.
void DrawPlanePicture(const QvPoint c[4], const QvColor& clr, std::uint8_t alpha, std::int32_t gridMode, bool arrays)
{
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    if (arrays)
    {
        // Kept for every Emit below and popped before the end, so the caller's array setup
        // returns.
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
    }
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (gridMode == 0)
    {
        QvAuxColor4(clr, alpha);
        // Off through the outline too: a translucent plane leaves the depth buffer as it was.
        glDepthMask(GL_FALSE);
        if (arrays)
            Emit(GL_TRIANGLE_STRIP, {c[0], c[1], c[3], c[2]}, true);
        else
            Emit(GL_QUADS, {c[0], c[1], c[2], c[3]}, false);
    }
    else
    {
        glEnable(GL_LINE_SMOOTH);
        std::vector<QvPoint> minor, major;
        PlaneGridLines(c, minor, major);
        glLineWidth(1.0f);
        glColor4ub(150, 150, 150, 200);
        Emit(GL_LINES, minor, arrays);
        glLineWidth(2.0f);
        glColor4ub(0, 250, 0, 150);
        Emit(GL_LINES, major, arrays);
    }
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(2.0f);
    if (!arrays)
        glColor3ub(0, 250, 0);
    Emit(GL_LINE_LOOP, {c[0], c[1], c[2], c[3]}, arrays);
    if (arrays)
        glPopClientAttrib();
    glPopAttrib();
}
} // namespace

void QvAuxDrawPlaneQuad(const QvPoint c[4], const QvColor& clr, std::uint8_t alpha, std::int32_t gridMode)
{
    DrawPlanePicture(c, clr, alpha, gridMode, false);
}

QvAuxPlane::QvAuxPlane() : QvAuxObject(false) {}

QvTypeCode QvAuxPlane::GetType() const { return kQvTypeAuxPlane; }

bool QvAuxPlane::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxPlane || QvAuxObject::IsKindOf(code); }

void QvAuxPlane::SetPlane(const QvPoint& origin, const QvVector& u, const QvVector& v)
{
    m_corners[0] = origin;
    m_corners[1] = origin + u;
    m_corners[2] = origin + u + v;
    m_corners[3] = origin + v;
}

void QvAuxPlane::GetPlane(QvPoint& origin, QvVector& u, QvVector& v) const
{
    origin = m_corners[0];
    u = m_corners[1] - m_corners[0];
    v = m_corners[3] - m_corners[0];
}

QvVector QvAuxPlane::GetNormal() const
{
    // The diagonal serves as well as v, because u x (u + v) equals u x v. With u along x and v
    // along y the result is +z.
    return Unit((m_corners[1] - m_corners[0]).Cross(m_corners[2] - m_corners[0]));
}

void QvAuxPlane::FitToBox(const QvBBox& box, const QvPlane& plane)
{
    const double d = box.GetDiagonal();
    const QvPoint c = plane.ProjectPoint(box.GetCentre());
    // The plane's own point gives the direction of the first side, so the square's turn within the
    // plane depends on which point the plane holds.
    const QvVector e1 = Unit(plane.GetPoint() - c);
    const QvVector e2 = Unit(plane.GetNormal().Cross(e1));
    // Starts at one corner and runs back by the full diagonal both ways. With d = 10 and c at 0,
    // the corners in e1, e2 are (5, 5), (-5, 5), (-5, -5), (5, -5). Both signs being negative,
    // GetNormal still points along the plane's normal.
    SetPlane(c + e1 * (d / 2) + e2 * (d / 2), e1 * -d, e2 * -d);
}

void QvAuxPlane::Draw(QvView*)
{
    // Planes do not go through DrawPasses, so the shown state is checked here, and the picture
    // sets its own depth test.
    if (IsShown())
        QvAuxDrawPlaneQuad(m_corners, m_clr, m_alpha, m_gridMode);
}

void QvAuxPlane::DrawArrays(QvView*)
{
    if (IsShown())
        DrawPlanePicture(m_corners, m_clr, m_alpha, m_gridMode, true);
}

// ---- Plane in window pixels --------------------------------------------------------------------

QvAuxPlane2D::QvAuxPlane2D() : QvAuxObject(false) {}

QvTypeCode QvAuxPlane2D::GetType() const { return kQvTypeAuxPlane2D; }

bool QvAuxPlane2D::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeAuxPlane2D || QvAuxObject::IsKindOf(code);
}

void QvAuxPlane2D::SetRect(const QvGDIPoint& p1, const QvGDIPoint& p2)
{
    // Corners go round the rectangle, so k and k + 1 are neighbours; HitTest and the outline rely
    // on it.
    m_corners[0] = p1;
    m_corners[1] = QvGDIPoint(p2.x, p1.y);
    m_corners[2] = p2;
    m_corners[3] = QvGDIPoint(p1.x, p2.y);
}

void QvAuxPlane2D::GetRect(QvGDIPoint& p1, QvGDIPoint& p2) const
{
    p1 = m_corners[0];
    p2 = m_corners[2];
}

void QvAuxPlane2D::Draw(QvView* view)
{
    if (!IsShown())
        return;
    QvPoint world[4];
    // Recomputed on every draw for the view given, so the rectangle keeps its place in the window
    // when the camera moves.
    for (int i = 0; i < 4; ++i)
        world[i] = m_pRender->UnProject(view, m_corners[i], 0.01);
    QvAuxDrawPlaneQuad(world, m_clr, m_alpha, m_gridMode);
}

bool QvAuxPlane2D::HitTest(int x, int y)
{
    m_hitPart = 0;
    if (!IsShown())
        return false;
    const QvPoint p = m_pRender->UnProjectInActiveView(QvGDIPoint(x, y), 0.0);
    // Turns 4 pixels into a model length at the pointer, so the edge tolerance stays the same on
    // screen at any zoom.
    const double tolerance = p.Distance(m_pRender->UnProjectInActiveView(QvGDIPoint(x, y + 4), 0.0));
    for (int k = 0; k < 4; ++k)
    {
        const QvPoint a = m_pRender->UnProjectInActiveView(m_corners[k], 0.0);
        const QvPoint b = m_pRender->UnProjectInActiveView(m_corners[(k + 1) % 4], 0.0);
        if (QvLineSeg(a, b).Distance(p) <= tolerance)
        {
            // Edges come before the inside, so a point just within the border counts as edge. Part
            // 2 is the edge from corner 0 to 1 and part 5 the one from 3 back to 0; near a corner
            // the lower number wins.
            m_hitPart = k + 2;
            return true;
        }
    }
    // Corner 0 has the smaller x and the larger y here: with p1 = (100, 300) and p2 = (200, 100),
    // the point (150, 200) is inside.
    if (m_corners[0].x < x && x < m_corners[2].x && m_corners[2].y < y && y < m_corners[0].y)
    {
        m_hitPart = 1;
        return true;
    }
    return false;
}
