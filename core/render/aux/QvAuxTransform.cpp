// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvAuxTransform.h"

#include <algorithm>
#include <cmath>

#include "core/base/QvTypeCodes.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvPlane.h"
#include "core/geometry/QvTextUtil.h"
#include "core/render/QvGL.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxLine.h"

namespace
{
constexpr double kQuarter = 1.570796326795;
constexpr double kFull = 6.28318530718;
// One segment of the arc per degree, 31 steps of 12 degrees round the tube.
constexpr double kDegree = 0.017453292519944444;
constexpr double kTubeStep = 0.20943951023933333;
// 30 steps of 12 degrees close the circle; the 31st corner repeats the first, so the strip ends
// where it began.
constexpr int kTubeSteps = 31;
// A full turn at most: the arc's angle bounds the ring's memory, however large it is
// (nothing sets more than a turn).
constexpr int kMaxSegments = 360;

QvVector Unit(const QvVector& v)
{
    QvVector n = v;
    n.Normalize();
    return n;
}
} // namespace

// ---- Ring ----------------------------------------------------------------------------------------------

QvAuxTorus::QvAuxTorus() : QvAuxObject(false) { m_bDrawHidden = true; }

QvTypeCode QvAuxTorus::GetType() const { return kQvTypeAuxTorus; }

bool QvAuxTorus::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxTorus || QvAuxObject::IsKindOf(code); }

void QvAuxTorus::SetArc(const QvPoint& centre, const QvVector& a, const QvVector& b, double angle, double radius)
{
    m_angle = angle;
    m_radius = radius;
    m_centre = centre;
    SetAxes(a, b);
}

// The second direction is the part of b at right angles to a, so a and b need not be
// perpendicular, only not parallel. From a = (1, 0, 0) and b = (1, 1, 0), m_dirV becomes (0, 1,
// 0).
void QvAuxTorus::SetAxes(const QvVector& a, const QvVector& b)
{
    m_dirU = Unit(a);
    m_dirV = Unit(a.Cross(b).Cross(a));
}

QvVector QvAuxTorus::GetNormal() const { return Unit(m_dirU.Cross(m_dirV)); }

void QvAuxTorus::Draw(QvView* view) { DrawPasses(view); }

// Meshes are built about the origin in the ring's own axes and kept by exact angle, radius and
// tube. Centre and directions are not part of the key because DrawTube applies them as a matrix,
// so moving or turning a ring reuses its mesh. Use the returned reference before the next call,
// which may drop or move entries.
const QvAuxTorus::TubeMesh& QvAuxTorus::Tube(double tube) const
{
    for (const TubeMesh& mesh : m_tubes)
        if (mesh.angle == m_angle && mesh.radius == m_radius && mesh.tube == tube)
            return mesh;
    // At most eight meshes are kept. The first in the list is the oldest built, so it goes when a
    // ninth is needed.
    if (m_tubes.size() >= 8)
        m_tubes.erase(m_tubes.begin());
    TubeMesh& mesh = m_tubes.emplace_back();
    mesh.angle = m_angle;
    mesh.radius = m_radius;
    mesh.tube = tube;
    // Adding 0.5 rounds to the nearest degree, so a quarter turn gives 90 segments even if the
    // division falls just short. Below half a degree there are none.
    const double turns = m_angle / kDegree + 0.5;
    // The limit is applied while the value is still a double, because converting a huge one to int
    // would be undefined. A NaN fails the comparison and gives 0.
    const int segments = turns >= 1.0 ? static_cast<int>(std::min(turns, static_cast<double>(kMaxSegments))) : 0;
    // The empty mesh stays in the list as a valid entry; DrawTube sees that it has no indices and
    // draws nothing.
    if (segments == 0)
        return mesh;
    const double R = m_radius;
    // Neighbouring segments share their ring of corners: the rasteriser lights each
    // corner once instead of twice, and a segment's strip becomes indexed triangles.
    mesh.vertices.reserve(static_cast<std::size_t>(segments + 1) * kTubeSteps * 3);
    mesh.normals.reserve(mesh.vertices.capacity());
    for (int i = 0; i <= segments; ++i)
    {
        const double t = i * kDegree;
        for (int j = 0; j < kTubeSteps; ++j)
        {
            // t runs along the arc and p round the tube. A vertex lies on the ring's centre line
            // plus tube times its normal: with R = 6, tube = 0.1 and both angles 0, the normal is
            // (1, 0, 0) and the vertex (6.1, 0, 0).
            const double p = j * kTubeStep;
            mesh.normals.insert(mesh.normals.end(), {static_cast<float>(std::cos(t) * std::cos(p)),
                                                     static_cast<float>(std::sin(t) * std::cos(p)),
                                                     static_cast<float>(std::sin(p))});
            mesh.vertices.insert(mesh.vertices.end(), {static_cast<float>((R + tube * std::cos(p)) * std::cos(t)),
                                                       static_cast<float>((R + tube * std::cos(p)) * std::sin(t)),
                                                       static_cast<float>(tube * std::sin(p))});
        }
    }
    // Segment i's strip runs (i, j), (i + 1, j) for j = 0..30; its triangles keep the
    // strip's alternating winding.
    mesh.indices.reserve(static_cast<std::size_t>(segments) * (2 * kTubeSteps - 2) * 3);
    for (int i = 0; i < segments; ++i)
    {
        // Maps strip position k to a vertex: even k lies on ring i, odd k on ring i + 1, at tube
        // step k / 2. For i = 0, k = 0, 1, 2, 3 gives 0, 31, 1, 32.
        const auto corner = [i](int k) {
            return static_cast<std::uint32_t>((i + k % 2) * kTubeSteps + k / 2);
        };
        // Odd triangles swap their first two corners so that they all face the same way: the first
        // two are 0, 31, 1 and 1, 31, 32. Each segment has 60 triangles, which is what the reserve
        // above counts.
        for (int k = 0; k + 2 < 2 * kTubeSteps; ++k)
            mesh.indices.insert(mesh.indices.end(), {corner(k % 2 == 0 ? k : k + 1),
                                                     corner(k % 2 == 0 ? k + 1 : k), corner(k + 2)});
    }
    return mesh;
}

void QvAuxTorus::DrawTube(double tube) const
{
    // Never thinner on the screen than kQvAuxMinSolidRadiusPixels: a ring seen edge on
    // is a straight stroke, drawn whole or not at all by a fraction of a pixel.
    const TubeMesh& mesh = Tube(std::max(tube, kQvAuxMinSolidRadiusPixels * QvAuxPixelLength(m_centre)));
    const QvVector n = GetNormal();
    // OpenGL reads the matrix by columns, so the mesh's x, y and z axes go to m_dirU, m_dirV and
    // the normal. Unit axes at right angles keep the mesh's size and its normals' length.
    const double m[16] = {m_dirU[0], m_dirU[1], m_dirU[2], 0, m_dirV[0], m_dirV[1], m_dirV[2], 0,
                          n[0],      n[1],      n[2],      0, 0,         0,         0,         1};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // OpenGL applies the last matrix first: vertices are turned about the origin and then moved to
    // the centre. Swapping the two calls would turn the centre as well.
    glTranslated(m_centre[0], m_centre[1], m_centre[2]);
    glMultMatrixd(m);
    if (!mesh.indices.empty())
    {
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        // Both bindings must be 0, since the vertex, normal and index pointers are addresses in
        // the mesh's own memory and would otherwise be taken as buffer offsets.
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, mesh.vertices.data());
        glNormalPointer(GL_FLOAT, 0, mesh.normals.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT,
                       mesh.indices.data());
        glPopClientAttrib();
    }
    glPopMatrix();
}

void QvAuxTorus::DrawPass(QvView*, std::int32_t pass)
{
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    // With lighting on, the material decides the colour; this makes it follow the current colour,
    // which QvAuxColor3 relies on.
    glEnable(GL_COLOR_MATERIAL);
    BeginPass(pass);
    QvAuxColor3(PassColor(pass, false));
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    DrawTube(m_bThick ? 0.3 : 0.1);
    glPopAttrib();
}

void QvAuxTorus::DrawHover(QvView*)
{
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT);
    // Without depth test and lighting the highlight shows in one flat colour, even where the ring
    // lies behind something.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    QvAuxColor3(m_highlightClr);
    DrawTube(0.1);
    glPopAttrib();
}

bool QvAuxTorus::HitTest(int x, int y)
{
    const QvPoint p0 = m_pRender->UnProjectInActiveView(QvGDIPoint(x, y), 0.0);
    const QvPoint p1 = m_pRender->UnProjectInActiveView(QvGDIPoint(x, y), 1.0);
    // Equal points on the near and far planes give no pick line to intersect.
    if (p0 == p1)
        return false;
    const QvVector n = m_dirU.Cross(m_dirV);
    if (n.IsZero())
        return false;
    QvPoint hit;
    if (!QvPlane(m_centre, Unit(n)).IntersectLine(QvLine(p0, p1), hit))
        return false;
    const QvVector radial = Unit(hit - m_centre);
    // The point of the circle nearest to where the pick line meets the ring's plane. Picking
    // measures from this centre line, so the tube's drawn thickness plays no part.
    const QvPoint q = m_centre + radial * m_radius;
    // Refuses points past the end of the arc: on a quarter ring, ending at about 1.57, an angle of
    // 2.0 is no hit.
    if (m_dirU.SignedAngle(q - m_centre, Unit(n)) > m_angle)
        return false;
    const QvGDIPoint w = m_pRender->ProjectInActiveView(q);
    // The distance is the sum of the x and y differences, not the straight line: 3 across and 2
    // down count as 5.
    return std::abs(w.x - x) + std::abs(w.y - y) < kQvAuxHitPixels;
}

// ---- Gizmo ---------------------------------------------------------------------------------------------

QvAuxTransform::QvAuxTransform(int mode, bool withOwner) : QvAuxObject(withOwner), m_mode(mode)
{
    const QvColor colours[3] = {QvColor(255, 0, 0), QvColor(0, 255, 0), QvColor(0, 0, 255)};
    for (int axis = 0; axis < 3; ++axis)
    {
        for (int k = 0; k < 2; ++k)
        {
            auto* arrow = new QvAuxArrow;
            m_pHandles[2 * axis + k] = arrow;
        }
        // Axis k owns handles 2k and 2k + 1, its arrows forwards and backwards, and ring
        // kFirstRing + k. Picking, dragging and drawing all work out the axis from the index, so
        // this layout must hold.
        m_pHandles[kFirstRing + axis] = new QvAuxTorus;
        for (int i : {2 * axis, 2 * axis + 1, kFirstRing + axis})
        {
            m_pHandles[i]->m_clr = colours[axis];
            m_pHandles[i]->m_highlightClr = QvColor(255, 255, 0);
            m_pHandles[i]->SetVisible(false);
        }
    }
    m_readout.m_clr = QvColor(0, 0, 0);
    m_readout.m_bFrontMost = true;
    m_readout.m_style = 2;
    // Mode 0 shows the three forward arrows and all rings, mode 2 the forward X and Y arrows and
    // the Z ring, and any other mode all handles.
    int shown[kHandles] = {0};
    if (m_mode == 0)
        for (int i : {0, 2, 4, 6, 7, 8})
            shown[i] = 1;
    else if (m_mode == 2)
        for (int i : {0, 2, 8})
            shown[i] = 1;
    else
        for (int& s : shown)
            s = 1;
    for (int i = 0; i < kHandles; ++i)
        m_pHandles[i]->SetVisible(shown[i] != 0);
}

QvAuxTransform::~QvAuxTransform()
{
    // The gizmo owns its handles, created in the constructor; the readout is a plain member and
    // needs no delete.
    for (QvAuxObject*& handle : m_pHandles)
    {
        delete handle;
        handle = nullptr;
    }
}

QvTypeCode QvAuxTransform::GetType() const { return kQvTypeAuxTransform; }

bool QvAuxTransform::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeAuxTransform || QvAuxObject::IsKindOf(code);
}

// The casts here and in GetRing are unchecked: i must be 0 to 5 for an arrow and 0 to 2 for a
// ring, or the pointer is treated as the wrong type.
QvAuxArrow* QvAuxTransform::GetArrow(int i) const { return static_cast<QvAuxArrow*>(m_pHandles[i]); }

QvAuxTorus* QvAuxTransform::GetRing(int i) const { return static_cast<QvAuxTorus*>(m_pHandles[kFirstRing + i]); }

double QvAuxTransform::RingArc() const { return m_mode == 1 ? kFull : kQuarter; }

// The one place where handles are moved: drags change a copy of the frame and pass it here, so the
// arrows, the rings and m_curFrame stay in step.
void QvAuxTransform::SetFrame(const QvFrame& frame)
{
    m_curFrame = frame;
    const QvPoint& c = frame.m_centre;
    const double s = m_handleScale;
    const QvVector axes[3] = {frame.m_dirX, frame.m_dirY, frame.m_dirZ};
    for (int k = 0; k < 3; ++k)
    {
        GetArrow(2 * k)->SetPoints(c, c + axes[k] * s);
        GetArrow(2 * k + 1)->SetPoints(c, c - axes[k] * s);
    }
    // Each ring is spanned by the two axes it does not turn about. The radius is 0.6 of the arrow
    // length, so a scale of 10 gives arrows of 10 and rings of 6.
    GetRing(0)->SetArc(c, axes[1], axes[2], RingArc(), 0.6 * s);
    GetRing(1)->SetArc(c, axes[0], axes[2], RingArc(), 0.6 * s);
    GetRing(2)->SetArc(c, axes[0], axes[1], RingArc(), 0.6 * s);
}

bool QvAuxTransform::Pickable() const
{
    if (!IsShown())
        return false;
    const QvView* view = QvViewManager::Instance()->GetActiveView();
    // Without an active view nothing can hide the gizmo; otherwise it can be picked unless all its
    // related entities are hidden in that view.
    return view == nullptr || !view->GetDrawInfo()->IsAllHidden(m_pRelEntites);
}

int QvAuxTransform::FindHandle(int x, int y) const
{
    // Arrows are tried first, so where an arrow and a ring overlap the arrow is taken. With
    // m_bTranslate off only the rings can be found.
    if (m_bTranslate)
        for (int i = 0; i < kFirstRing; ++i)
            if (m_pHandles[i]->HitTest(x, y))
                return i;
    for (int i = kFirstRing; i < kHandles; ++i)
        if (m_pHandles[i]->HitTest(x, y))
            return i;
    return -1;
}

bool QvAuxTransform::PickHandle(int x, int y)
{
    if (!Pickable())
        return false;
    m_dragHandle = -1;
    // The frame at the start of the drag is kept so that the readout can show the whole movement,
    // while GetDragMatrix returns single steps.
    m_startFrame = m_curFrame;
    m_readout.SetText("");
    m_dragHandle = FindHandle(x, y);
    return m_dragHandle != -1;
}

bool QvAuxTransform::HitTest(int x, int y)
{
    // Hovering has its own index, so moving the mouse does not disturb the handle being dragged.
    m_hoverHandle = -1;
    if (!Pickable())
        return false;
    m_hoverHandle = FindHandle(x, y);
    return m_hoverHandle != -1;
}

// Moves the gizmo's own frame and returns the same step as a matrix. Calls add up, so from should
// be the previous mouse point; without a dragged handle the identity comes back and nothing moves.
QvMatrix QvAuxTransform::GetDragMatrix(const QvGDIPoint& from, const QvGDIPoint& to, bool damped)
{
    QvMatrix out(4, 4);
    out.SetIdentity();
    if (m_dragHandle < 0 || m_dragHandle >= kHandles)
        return out;
    // Has to be a copy: SetFrame replaces m_curFrame, and the old centre is still needed for the
    // matrix afterwards.
    const QvPoint c = m_curFrame.m_centre;
    if (m_dragHandle < kFirstRing)
    {
        const QvVector d = GetArrow(m_dragHandle)->GetDirection();
        auto onAxis = [&](const QvGDIPoint& p) {
            const QvPoint a = m_pRender->UnProjectInActiveView(p, 0.0);
            // Drops the mouse's point on the near plane perpendicularly onto the arrow's line, so
            // only movement along the arrow counts.
            return c + d * (a - c).Dot(d);
        };
        // If the two mouse points fall at 9 and 12 along X, the step is (3, 0, 0), or (0.6, 0, 0)
        // when damped.
        QvVector v = onAxis(to) - onAxis(from);
        if (damped)
            v = v * 0.2;
        QvFrame moved = m_curFrame;
        moved.m_centre = c + v;
        SetFrame(moved);
        for (int i = 0; i < 3; ++i)
            out[i][3] = v[i];
    }
    else
    {
        const int axis = m_dragHandle - kFirstRing;
        // The forward arrow of the same axis gives the normal of the ring's plane, in which both
        // mouse directions are found.
        const QvVector n = GetArrow(2 * axis)->GetDirection();
        const QvPlane plane(c, n);
        bool parallel = false;
        auto direction = [&](const QvGDIPoint& p) {
            QvPoint hit;
            const QvLine line(m_pRender->UnProjectInActiveView(p, 0.0), m_pRender->UnProjectInActiveView(p, 1.0));
            if (!plane.IntersectLine(line, hit))
                parallel = true;
            return Unit(hit - c);
        };
        const QvVector d1 = direction(from);
        const QvVector d2 = direction(to);
        // A pick line along the ring's plane has no point on it: no turn, not a jump.
        if (parallel)
        {
            UpdateReadout();
            return out;
        }
        double a = d1.Angle(d2);
        // Damping keeps two fifths of the turn, 10 degrees becoming 4; a translation keeps one
        // fifth.
        if (damped)
            a = 2.0 * a / 5.0;
        // The cross product gives the rotation axis and with it the sense: swapping from and to
        // reverses the vector and so the turn.
        const QvMatrix R(d1.Cross(d2), a);
        QvFrame turned = m_curFrame;
        // For X and Y the axis turned about is passed on unchanged, so rounding in R does not tilt
        // it. For Z both other axes turn.
        if (axis == 0)
            turned.SetAxes(turned.m_dirX, R * m_curFrame.m_dirY);
        else if (axis == 1)
            turned.SetAxes(R * m_curFrame.m_dirX, turned.m_dirY);
        else
            turned.SetAxes(R * m_curFrame.m_dirX, R * m_curFrame.m_dirY);
        SetFrame(turned);
        const QvPoint rc = R * c;
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                out[i][j] = R[i][j];
            // Turning about c means R * p + (c - R * c), which leaves c where it is. For c = (10,
            // 0, 0) and 90 degrees about Z, R * c is (0, 10, 0) and the last column (10, -10, 0).
            out[i][3] = c[i] - rc[i];
        }
    }
    // Comes after SetFrame, because the readout compares the updated frame with the starting one.
    UpdateReadout();
    return out;
}

void QvAuxTransform::UpdateReadout()
{
    if (m_dragHandle < 0)
    {
        m_readout.SetText("");
        return;
    }
    const QvPoint& c = m_curFrame.m_centre;
    const QvGDIPoint w = m_pRender->ProjectInActiveView(c);
    const QvPoint o = m_pRender->UnProjectInActiveView(w, 0.1);
    // One pixel right and one pixel up, brought back to world space, give the screen's directions
    // for any camera. Window y grows downwards, hence w.y - 1.
    const QvVector a = Unit(m_pRender->UnProjectInActiveView(QvGDIPoint(w.x + 1, w.y), 0.1) - o);
    const QvVector b = Unit(m_pRender->UnProjectInActiveView(QvGDIPoint(w.x, w.y - 1), 0.1) - o);
    QvGDIPoint lw = m_pRender->ProjectInActiveView(c + (a + b) * 10.0);
    std::int32_t width = 0, height = 0;
    QvViewManager::Instance()->GetSize(width, height);
    // Keeps the label's anchor from passing the right or top edge, the two sides it is shifted
    // towards.
    if (lw.x > width)
        lw.x = width;
    if (lw.y < 0)
        lw.y = 0;
    // Depth 0.1 puts the label near the eye instead of at the depth of the gizmo's centre.
    const QvPoint at = m_pRender->UnProjectInActiveView(lw, 0.1);
    m_readout.m_originPt = at;
    m_readout.m_arrPt = at;
    m_readout.m_index = 3;
    std::string text;
    if (m_dragHandle < kFirstRing)
    {
        // Measured along the dragged arrow from the start of the drag: from x = 5 to 17.5 gives
        // 12.5 on the forward X arrow and -12.5 on the backward one.
        const double distance = (c - m_startFrame.m_centre).Dot(GetArrow(m_dragHandle)->GetDirection());
        text = FormatTwoDecimals(distance) + "mm";
    }
    else
    {
        const int axis = m_dragHandle - kFirstRing;
        // Follows an axis at right angles to the one turned about, Y for ring X, Z for ring Y and
        // X for ring Z, since the turning axis itself shows no angle.
        const QvVector& s = axis == 0 ? m_startFrame.m_dirY : axis == 1 ? m_startFrame.m_dirZ : m_startFrame.m_dirX;
        const QvVector& e = axis == 0 ? m_curFrame.m_dirY : axis == 1 ? m_curFrame.m_dirZ : m_curFrame.m_dirX;
        text = FormatDegrees(s.Angle(e) * 180.0 / 3.14159265359);
    }
    m_readout.SetText(text);
}

void QvAuxTransform::ShowReadout(bool show)
{
    if (!show)
        m_readout.SetVisible(false);
}

void QvAuxTransform::SetThick(bool thick)
{
    for (int i = 0; i < kFirstRing; ++i)
        GetArrow(i)->m_bThick = thick;
    for (int i = 0; i < 3; ++i)
        GetRing(i)->m_bThick = thick;
}

void QvAuxTransform::Draw(QvView* view)
{
    if (!IsShown())
        return;
    bool flags[kHandles];
    for (int i = 0; i < kHandles; ++i)
    {
        // Without a drag all handles are flagged, during a turn only that ring, and during a move
        // both arrows of the axis: dragging 3 flags 2 and 3, as both halve to 1.
        if (m_dragHandle < 0)
            flags[i] = true;
        else if (m_dragHandle >= kFirstRing)
            flags[i] = i == m_dragHandle;
        else
            flags[i] = i < kFirstRing && i / 2 == m_dragHandle / 2;
    }
    // Only mode 1 applies the flags; the other modes keep the selection made in the constructor,
    // which flagging all handles would undo.
    if (m_mode == 1)
        for (int i = 0; i < kHandles; ++i)
            m_pHandles[i]->SetVisible(flags[i]);
    // The rings first, the arrows over them: a ring seen edge on lies along the arrows
    // across it, at their depth or in front of them, and drawn last it hid them (the
    // revision's Z ring covered 11's sideways arrows in the front view). Arrows win over
    // rings here as they do under the pointer.
    for (int i = kFirstRing; i < kHandles; ++i)
        m_pHandles[i]->Draw(view);
    for (int i = 0; i < kFirstRing; ++i)
        m_pHandles[i]->Draw(view);
    m_readout.Draw(view);
}

void QvAuxTransform::DrawHover(QvView* view)
{
    // HitTest leaves -1 when nothing is under the mouse, so the index must be checked before it is
    // used on the array.
    if (!IsShown() || m_hoverHandle < 0 || m_hoverHandle >= kHandles)
        return;
    m_pHandles[m_hoverHandle]->DrawHover(view);
}
