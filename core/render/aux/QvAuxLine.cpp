// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvAuxLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/geometry/QvLine.h"
#include "core/render/QvGL.h"
#include "core/render/QvOpenGLRender.h"

namespace
{
// Draws straight lines and solid arrows in model space and decides whether a screen position is
// close enough to pick them. Draw and DrawArrays go through DrawPasses, while DrawPass issues the
// OpenGL calls for a single pass and takes its colour from PassColor. The line's two routes share
// DrawPass, and m_bArrays tells it which one is running. Hit tests project the end points into the
// active view, so they work in screen pixels, and share one distance function.
constexpr GLbitfield kLineGroups = GL_CURRENT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT |
                                   GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT;

void SmoothLines(bool blend)
{
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    if (blend)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

// The sum of both offsets, not the straight distance: 3 across and 4 down count as 7, so the pick
// zone around a point is a diamond.
double Manhattan(const QvPoint& a, int x, int y) { return std::fabs(a[0] - x) + std::fabs(a[1] - y); }

QvVector Normalized(const QvVector& v)
{
    QvVector n = v;
    n.Normalize();
    return n;
}
} // namespace

double QvAuxSegmentHitDistance(const QvGDIPoint& s, const QvGDIPoint& t, int x, int y, bool farEnd)
{
    const QvPoint S(s.x, s.y, 0.0), T(t.x, t.y, 0.0);
    // Both ends can fall on one pixel, as for a line seen end on; there is then no direction to
    // build a QvLine from.
    if (S == T)
        return Manhattan(T, x, y);
    const QvPoint Q = QvLine(S, T - S).ClosestPoint(QvPoint(x, y, 0.0));
    // The product is negative or zero when Q lies between the ends. For ends (0,0) and (10,0), the
    // position (4,3) gives Q (4,0), product -24 and distance 3. For (12,1) the product is 24, so
    // an end decides: 3 for the nearer one, 13 with farEnd.
    if (Q == S || Q == T || (Q - S).Dot(Q - T) <= 0.0)
        return Manhattan(Q, x, y);
    const double ds = Manhattan(S, x, y), dt = Manhattan(T, x, y);
    return farEnd ? std::max(ds, dt) : std::min(ds, dt);
}

// ---- Line -----------------------------------------------------------------------------------

QvAuxLine::QvAuxLine() : QvAuxObject(false) {}

QvTypeCode QvAuxLine::GetType() const { return kQvTypeAuxLine; }

bool QvAuxLine::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxLine || QvAuxObject::IsKindOf(code); }

void QvAuxLine::SetPoints(const QvPoint& start, const QvPoint& stop)
{
    m_startPoint = start;
    m_stopPoint = stop;
}

double QvAuxLine::GetLength() const { return m_startPoint.Distance(m_stopPoint); }

QvVector QvAuxLine::GetDirection() const { return Normalized(m_stopPoint - m_startPoint); }

bool QvAuxLine::SetStipple(int factor, int pattern)
{
    // Refused for other types because DrawPass applies the stipple for type 0 alone.
    if (m_type != 0)
        return false;
    m_stippleFactor = factor;
    // Stored signed but cast back to unsigned when drawn, which keeps all 16 bits: 0xF0F0 is held
    // as -3856 and comes back as 0xF0F0.
    m_stipplePattern = static_cast<std::int16_t>(pattern);
    return true;
}

void QvAuxLine::Draw(QvView* view)
{
    m_bArrays = false;
    DrawPasses(view);
}

void QvAuxLine::DrawArrays(QvView* view)
{
    // Must be set before DrawPasses, as DrawPass reads it, and is cleared again afterwards.
    m_bArrays = true;
    DrawPasses(view);
    m_bArrays = false;
}

void QvAuxLine::DrawPass(QvView*, std::int32_t pass)
{
    glPushAttrib(kLineGroups);
    if (m_bSmooth)
        SmoothLines(!m_bArrays);
    BeginPass(pass);
    QvAuxColor3(PassColor(pass, true));
    glDisable(GL_LIGHTING);
    glLineWidth(static_cast<GLfloat>(m_lineWidth));
    if (m_type == 0)
    {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(m_stippleFactor, static_cast<GLushort>(m_stipplePattern));
    }
    if (m_bArrays)
    {
        // Placed after BeginPass so that it overrides any depth test set there.
        glDisable(GL_DEPTH_TEST);
        for (int i = 0; i < 3; ++i)
        {
            mLinesVertex[i] = static_cast<float>(m_startPoint[i]);
            mLinesVertex[3 + i] = static_cast<float>(m_stopPoint[i]);
        }
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, mLinesVertex);
        glDrawArrays(GL_LINES, 0, 2);
        glPopClientAttrib();
    }
    else
    {
        glBegin(GL_LINES);
        glVertex3d(m_startPoint[0], m_startPoint[1], m_startPoint[2]);
        glVertex3d(m_stopPoint[0], m_stopPoint[1], m_stopPoint[2]);
        glEnd();
    }
    glPopAttrib();
}

void QvAuxLine::DrawHover(QvView*)
{
    if (!IsShown())
        return;
    // The highlight ignores the line's own colour, width and stipple, and without the depth test
    // it shows through whatever lies in front.
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT |
                 GL_COLOR_BUFFER_BIT);
    if (m_bSmooth)
        SmoothLines(true);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(4.0f);
    glColor3ub(255, 0, 0);
    glBegin(GL_LINES);
    glVertex3d(m_startPoint[0], m_startPoint[1], m_startPoint[2]);
    glVertex3d(m_stopPoint[0], m_stopPoint[1], m_stopPoint[2]);
    glEnd();
    glPopAttrib();
}

bool QvAuxLine::HitTest(int x, int y)
{
    const QvGDIPoint s = m_pRender->ProjectInActiveView(m_startPoint);
    const QvGDIPoint t = m_pRender->ProjectInActiveView(m_stopPoint);
    // Past an end the nearer end counts, so a position just beyond the line still hits.
    return QvAuxSegmentHitDistance(s, t, x, y, false) < kQvAuxHitPixels;
}

// ---- Arrow ----------------------------------------------------------------------------------

QvAuxArrow::QvAuxArrow() : QvAuxObject(false) { m_bDrawHidden = true; }

QvTypeCode QvAuxArrow::GetType() const { return kQvTypeAuxArrow; }

bool QvAuxArrow::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxArrow || QvAuxObject::IsKindOf(code); }

void QvAuxArrow::SetPoints(const QvPoint& start, const QvPoint& stop)
{
    m_startPoint = start;
    m_stopPoint = stop;
}

double QvAuxArrow::GetLength() const { return m_startPoint.Distance(m_stopPoint); }

QvVector QvAuxArrow::GetDirection() const { return Normalized(m_stopPoint - m_startPoint); }

void QvAuxArrow::Draw(QvView* view) { DrawPasses(view); }

void QvAuxArrow::DrawSolid() const
{
    const QvVector d = Normalized(m_stopPoint - m_startPoint);
    // GLU builds its cylinders along +Z, so the arrow's direction has to be reached by two turns.
    // v is the direction's shadow on the YZ plane: a places that shadow about X, and b is the tilt
    // from it towards X. A direction along X has no shadow and keeps a at 0 and b at a quarter
    // turn.
    const QvVector v(0.0, d[1], d[2]);
    double a = 0.0, b = 1.570796326795;
    if (!v.IsZero())
    {
        a = v.SignedAngle(QvVector(0, 0, 1), QvVector(1, 0, 0));
        b = v.Angle(d);
    }
    // Never thinner on the screen than kQvAuxMinSolidRadiusPixels: the arrow keeps its
    // shape and grows as a whole where its own radius would be less.
    const double r = std::max(GetRadius(), kQvAuxMinSolidRadiusPixels * QvAuxPixelLength(m_startPoint));
    const double length = GetLength();
    // An arrow shorter than its head is all head, its tip still at the stop point.
    const double head = std::min(10.0 * r, length);
    // With r 0.5, a length of 20 gives a head of 5 and a shaft of 15; a length of 3 gives a head
    // of 3 and no shaft.
    const double shaft = length - head;

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslated(m_startPoint[0], m_startPoint[1], m_startPoint[2]);
    glRotated(a * 180.0 / -3.14159265359, 1.0, 0.0, 0.0);
    const double turn = b * 180.0 / 3.14159265359;
    // The later call acts on the points first, so the tilt about Y comes before the turn about X.
    // b has no sign, so the side is taken from d[0]: for (0.6, 0, 0.8) the tilt is about +36.9
    // degrees.
    glRotated(d[0] > 0.0 ? turn : -turn, 0.0, 1.0, 0.0);
    GLUquadric* quadric = gluNewQuadric();
    if (quadric != nullptr)
    {
        gluQuadricOrientation(quadric, GLU_OUTSIDE);
        gluQuadricDrawStyle(quadric, GLU_FILL);
        // One stack: a straight side shades the same all along, and the gizmo's
        // six arrows drew 24 000 needless corners a frame with 32.
        if (shaft > 0.0)
            gluCylinder(quadric, r, r, shaft, 32, 1);
        // Moves along the turned Z axis to the end of the shaft, where the cone starts at twice
        // the shaft's radius and narrows to the stop point.
        glTranslated(0.0, 0.0, shaft);
        if (head > 0.0)
            gluCylinder(quadric, 2.0 * r, 0.0, head, 32, 1);
        gluDeleteQuadric(quadric);
    }
    glPopMatrix();
}

void QvAuxArrow::DrawPass(QvView*, std::int32_t pass)
{
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    // Lets the current colour drive the material; under lighting the colour set below would
    // otherwise have no effect.
    glEnable(GL_COLOR_MATERIAL);
    BeginPass(pass);
    QvAuxColor3(PassColor(pass, false));
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    DrawSolid();
    glPopAttrib();
}

void QvAuxArrow::DrawHover(QvView*)
{
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    // Without the depth test the arrow's own parts are not sorted either, which does not show in
    // one flat, unlit colour.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    QvAuxColor3(m_highlightClr);
    DrawSolid();
    glPopAttrib();
}

bool QvAuxArrow::HitTest(int x, int y)
{
    if (!IsShown())
        return false;
    const QvGDIPoint t = m_pRender->ProjectInActiveView(m_stopPoint);
    QvPoint foot = m_startPoint;
    // Ten radii back from the tip, the head length DrawSolid uses when neither its pixel minimum
    // nor a short arrow changes it.
    if (m_bHitHeadOnly)
        foot = m_stopPoint + Normalized(m_startPoint - m_stopPoint) * (10.0 * GetRadius());
    const QvGDIPoint s = m_pRender->ProjectInActiveView(foot);
    // Here farEnd is true: past either end the farther one counts, so a position beyond the tip
    // misses unless both projected ends are within reach.
    return QvAuxSegmentHitDistance(s, t, x, y, true) < kQvAuxHitPixels;
}
