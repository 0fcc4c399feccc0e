// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvAuxMarker.h"

#include <algorithm>
#include <cmath>

#include "core/base/QvTypeCodes.h"
#include "core/geometry/QvMatrix.h"
#include "core/render/QvGL.h"
#include "core/render/QvMaterial.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"

namespace
{
// Keeps a marker as four corners plus a shape code, draws it, and tests window points against it.
// The setters fill the corners first and the shape last; both drawing and picking start from these
// members. Plane shapes are drawn in model space through the model-view matrix, while the others
// are drawn under a temporary pixel projection with y turned over. Picking goes through
// WindowCorners, which brings both kinds to window points, so a change in how a figure is placed
// has to be made there as well as in DrawFigure.
constexpr double kDegree = 0.017453292519944444;

QvVector Unit(const QvVector& v)
{
    QvVector n = v;
    n.Normalize();
    return n;
}
} // namespace

QvAuxMarker::QvAuxMarker() : QvAuxObject(false) {}

QvTypeCode QvAuxMarker::GetType() const { return kQvTypeAuxMarker; }

bool QvAuxMarker::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxMarker || QvAuxObject::IsKindOf(code); }

// Builds a right-handed frame on the plane. The seed axis is swapped when the normal comes close
// to x, as a nearly parallel seed would give a cross product too short to normalise well. Crossing
// twice with the normal and negating leaves the part of the seed that lies in the plane: normal
// (0, 0, 1) gives X (1, 0, 0) and Y (0, 1, 0).
void QvAuxMarker::SetPlane(const QvPoint& centre, const QvVector& normal, double half)
{
    m_position = centre;
    m_radius = half;
    m_axisZ = Unit(normal);
    const QvVector seed = std::fabs(m_axisZ[0]) < 0.9 ? QvVector(1, 0, 0) : QvVector(0, 1, 0);
    m_axisX = Unit(seed.Cross(m_axisZ).Cross(m_axisZ) * -1.0);
    m_axisY = Unit(m_axisZ.Cross(m_axisX));
    m_corners = {centre - m_axisX * half - m_axisY * half, centre + m_axisX * half - m_axisY * half,
                 centre + m_axisX * half + m_axisY * half, centre - m_axisX * half + m_axisY * half};
    // Needs a current GL context. The copy matters to drawing and picking when m_bUseMatrix is
    // set.
    glGetDoublev(GL_MODELVIEW_MATRIX, m_matrix);
}

void QvAuxMarker::SetPlaneSquare(const QvPoint& centre, const QvVector& normal, double half)
{
    SetPlane(centre, normal, half);
    m_shape = kPlaneSquare;
}

void QvAuxMarker::SetPlaneDisc(const QvPoint& centre, const QvVector& normal, double radius)
{
    SetPlane(centre, normal, radius);
    m_shape = kPlaneDisc;
}

// Corner order is part of the contract: smaller y first, then round the rectangle. Point (100, 50)
// with halves of 4 gives (96, 46), (104, 46), (104, 54), (96, 54); the trapezoid and triangle pick
// their vertices by these indices.
void QvAuxMarker::SetWindowCorners(const QvPoint& p, double halfW, double halfH)
{
    m_position = p;
    m_corners = {QvPoint(p[0] - halfW, p[1] - halfH, 0), QvPoint(p[0] + halfW, p[1] - halfH, 0),
                 QvPoint(p[0] + halfW, p[1] + halfH, 0), QvPoint(p[0] - halfW, p[1] + halfH, 0)};
}

void QvAuxMarker::SetWindowSquare(const QvPoint& p, double half, std::int32_t shape)
{
    m_radius = half;
    SetWindowCorners(p, half, half);
    m_shape = shape;
}

void QvAuxMarker::SetWindowCircle(const QvPoint& p, double radius)
{
    m_radius = radius;
    SetWindowCorners(p, radius, radius);
    m_shape = kWindowCircle;
}

// Takes full sizes and halves them, unlike the square and circle, and leaves m_radius as it was.
void QvAuxMarker::SetWindowRect(const QvPoint& p, double width, double height, std::int32_t shape)
{
    SetWindowCorners(p, width / 2.0, height / 2.0);
    m_shape = shape;
}

// The position is replaced while the corners are shifted, so the two arguments must describe the
// same move: a window circle is drawn round m_position but picked by its corners.
void QvAuxMarker::MoveBy(const QvPoint& position, double dx, double dy)
{
    if (m_corners.empty())
        return;
    m_position = position;
    for (QvPoint& c : m_corners)
    {
        c[0] += dx;
        c[1] += dy;
    }
}

void QvAuxMarker::SetCaptionBitmap(std::int32_t captionWidth, std::int32_t captionHeight, std::int32_t bitmapWidth,
                                   std::int32_t bitmapHeight, const std::vector<std::uint8_t>& bits)
{
    m_captionWidth = captionWidth;
    m_captionHeight = captionHeight;
    m_bitmapWidth = std::max(0, bitmapWidth);
    m_bitmapHeight = std::max(0, bitmapHeight);
    m_bitmap = bits;
    // glBitmap reads whole rows; never past the stored bytes.
    const std::size_t need = static_cast<std::size_t>(m_bitmapWidth) * static_cast<std::size_t>(m_bitmapHeight);
    // With rows packed to bytes glBitmap reads (width + 7) / 8 bytes a row, so one byte per pixel
    // covers it: a 10 x 4 bitmap needs 8 bytes and is padded to 40.
    if (m_bitmap.size() < need)
        m_bitmap.resize(need, 0);
}

QvColor QvAuxMarker::FigureColor(bool hover) const
{
    if (IsSelectedState())
        return m_markerSelClr;
    return hover ? GetHoverColor() : m_markerClr;
}

void QvAuxMarker::Draw(QvView*) { DrawFigure(false); }

void QvAuxMarker::DrawHover(QvView*) { DrawFigure(true); }

void QvAuxMarker::DrawFigure(bool hover)
{
    if (!IsShown() || m_shape == kNone || m_corners.size() < 4)
        return;
    const QvColor clr = FigureColor(hover);
    // The attribute stack covers the viewport and matrix mode but not the matrices themselves,
    // hence the separate matrix pushes below.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT |
                 GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    if (m_shape == kPlaneSquare || m_shape == kPlaneDisc)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Depth is tested but not written, so the plane figure does not hide what is drawn after
        // it.
        glDepthMask(GL_FALSE);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        if (m_bUseMatrix != 0)
            glLoadMatrixd(m_matrix);
        QvAuxColor4(clr, 255);
        if (m_shape == kPlaneSquare)
        {
            glBegin(GL_QUADS);
            for (const QvPoint& c : m_corners)
                glVertex3d(c[0], c[1], c[2]);
            glEnd();
        }
        else
        {
            glBegin(GL_POLYGON);
            for (int i = 0; i < 360; ++i)
            {
                const QvPoint p = m_position + m_axisX * (m_radius * std::cos(i * kDegree)) +
                                  m_axisY * (m_radius * std::sin(i * kDegree));
                glVertex3d(p[0], p[1], p[2]);
            }
            glEnd();
        }
        // Must come before glPopAttrib: that call may bring back another matrix mode, and the pop
        // would then hit the wrong stack.
        glPopMatrix();
        glPopAttrib();
        return;
    }
    const QvView* view = QvViewManager::Instance()->GetActiveView();
    std::int32_t vp[4] = {0, 0, 0, 0};
    if (view != nullptr)
        view->GetViewport(vp);
    std::int32_t winW = 0, winH = 0;
    QvViewManager::Instance()->GetSize(winW, winH);
    if (vp[0] == 0 && QvViewManager::Instance()->GetViewCount() >= 2)
        vp[0] = vp[2];
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit per pixel, with the viewport's own offset kept, so window x can be used as it is: a
    // viewport at x 400, 400 wide, spans 400 to 800.
    gluOrtho2D(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Window rows grow downwards and GL's upwards: in a window 600 high, row 46 becomes 554.
    auto flip = [&](const QvPoint& p) { return QvPoint(p[0], winH - p[1], 0.0); };
    QvAuxColor3(clr);
    const QvPoint c0 = flip(m_corners[0]), c1 = flip(m_corners[1]), c2 = flip(m_corners[2]), c3 = flip(m_corners[3]);
    const QvPoint centre = flip(m_position);
    switch (m_shape)
    {
    case kWindowCircle:
        glBegin(GL_TRIANGLE_FAN);
        for (int i = 0; i < 360; ++i)
            glVertex2d(centre[0] + m_radius * std::cos(i * kDegree), centre[1] + m_radius * std::sin(i * kDegree));
        glEnd();
        if (!m_caption.empty() && !m_bitmap.empty())
        {
            // Has to precede glRasterPos, which latches the current colour for the bitmap.
            glColor3ub(255, 255, 255);
            const double dx = m_caption == "?" ? 0.0 : 1.0;
            // Centres the caption by its own size, not the bitmap's, then nudges it. Centre (100,
            // 554) with an 8 x 12 caption starts at (97, 549), or at (96, 549) for "?".
            glRasterPos3d(centre[0] - m_captionWidth / 2.0 + dx, centre[1] - m_captionHeight / 2.0 + 1.0, 0.0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glBitmap(m_bitmapWidth, m_bitmapHeight, 0, 0, 0, 0, m_bitmap.data());
        }
        break;
    case kWindowTrapezoid:
    {
        // Window rows grow downwards: corners 0 and 1 are the top ones.
        const double inset = (c1[0] - c0[0]) / 4.0;
        // The top is half as wide as the base: a width of 40 gives an inset of 10 at both sides.
        glBegin(GL_POLYGON);
        glVertex2d(c0[0] + inset, c0[1]);
        glVertex2d(c1[0] - inset, c1[1]);
        glVertex2d(c2[0], c2[1]);
        glVertex2d(c3[0], c3[1]);
        glEnd();
        break;
    }
    // Points right: the left edge joins corners 0 and 3, and the tip is halfway down the right
    // edge.
    case kWindowTriangle:
        glBegin(GL_TRIANGLES);
        glVertex2d(c0[0], c0[1]);
        glVertex2d(c1[0], (c1[1] + c2[1]) / 2.0);
        glVertex2d(c3[0], c3[1]);
        glEnd();
        break;
    default:
        glBegin(GL_POLYGON);
        for (const QvPoint& c : {c0, c1, c2, c3})
            glVertex2d(c[0], c[1]);
        glEnd();
        break;
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Rounds outwards so that fractional corners stay covered: 10.2 to 19.5 becomes 10 to 20.
QvGDIRect QvAuxMarker::BoundingRect(const std::vector<QvPoint>& points)
{
    if (points.empty())
        return QvGDIRect();
    double l = points[0][0], r = l, t = points[0][1], b = t;
    for (const QvPoint& p : points)
    {
        l = std::min(l, p[0]), r = std::max(r, p[0]);
        t = std::min(t, p[1]), b = std::max(b, p[1]);
    }
    return QvGDIRect(static_cast<std::int32_t>(std::floor(l)), static_cast<std::int32_t>(std::floor(t)),
                     static_cast<std::int32_t>(std::ceil(r)), static_cast<std::int32_t>(std::ceil(b)));
}

std::vector<QvPoint> QvAuxMarker::WindowCorners() const
{
    const bool model = m_shape == kPlaneSquare || m_shape == kPlaneDisc;
    QvMatrix fromDrawn(4, 4);
    fromDrawn.SetIdentity();
    if (model && m_bUseMatrix != 0)
    {
        // The figure is drawn under m_matrix in place of the model-view: its corners reach
        // the eye through the stored matrix, and come back out through the current one.
        double current[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, current);
        QvMatrix stored(4, 4), inverse(4, 4);
        // GL stores matrices by column, so row i, column j is element j * 4 + i.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                stored[i][j] = m_matrix[j * 4 + i];
                inverse[i][j] = current[j * 4 + i];
            }
        // Multiplying the current matrix by this product gives the stored one again. If the
        // current matrix cannot be inverted the identity stays, and the corners are projected as
        // they are.
        if (inverse.Invert())
            fromDrawn = inverse * stored;
    }
    std::vector<QvPoint> window;
    for (const QvPoint& c : m_corners)
    {
        if (model)
        {
            const QvGDIPoint w = m_pRender->ProjectInActiveView(fromDrawn * c);
            window.emplace_back(w.x, w.y, 0.0);
        }
        else if (m_shape == kNone || m_shape < 0 || m_shape > kWindowTriangle)
        {
            // Keeps one point per corner, all at the origin, for a shape code without a figure.
            window.emplace_back(0.0, 0.0, 0.0);
        }
        else
        {
            window.push_back(c);
        }
    }
    return window;
}

// m_screenRect is refreshed before the shape is checked, so it changes on a miss too. The test is
// on the rectangle: the empty corners around a circle or triangle count as hits.
bool QvAuxMarker::HitTest(int x, int y)
{
    m_screenRect = BoundingRect(WindowCorners());
    if (m_shape == kNone)
        return false;
    return !m_screenRect.IsEmpty() && m_screenRect.Contains(QvGDIPoint(x, y));
}

bool QvAuxMarker::HitTestPolygon(int x, int y) const
{
    const std::vector<QvPoint> polygon = WindowCorners();
    // Even-odd crossings of a ray towards +x; edges are half-open in y, so a ray through
    // a corner counts once.
    bool inside = false;
    const double px = x, py = y;
    // j trails i by one and starts at the last corner, which closes the polygon. With no corners
    // size() - 1 wraps round, but the loop body is not entered.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    {
        const QvPoint& a = polygon[i];
        const QvPoint& b = polygon[j];
        // The first condition also rules out horizontal edges, so the division has a non-zero
        // divisor. For the square (96, 46) to (104, 54) and point (100, 50), the edge at x 104
        // toggles and the one at 96 does not: inside.
        if ((a[1] > py) != (b[1] > py) && px < (b[0] - a[0]) * (py - a[1]) / (b[1] - a[1]) + a[0])
            inside = !inside;
    }
    return inside;
}
