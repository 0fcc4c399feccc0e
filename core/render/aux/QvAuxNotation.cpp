// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvAuxNotation.h"

#include <algorithm>
#include <memory>

#include "core/base/QvTypeCodes.h"
#include "core/geometry/QvGDI.h"
#include "core/geometry/QvLine.h"
#include "core/model/QvImage.h"
#include "core/render/QvGL.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/aux/QvAuxLine.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"

namespace
{

// Labels sit in a plane near the viewer, in front of the model.
constexpr double kNearDepth = 0.1;

QvVector Unit(const QvVector& v)
{
    QvVector u = v;
    u.Normalize();
    return u;
}

// Draws through a throwaway line that takes its colour and front-most flag from the label at the
// time of drawing; its other settings, apart from width and ends, keep their defaults.
void DrawTempLine(QvView* view, const QvAuxNotation& n, const QvPoint& a, const QvPoint& b, double width,
                  bool arrays = false)
{
    QvAuxLine line;
    line.m_bFrontMost = n.m_bFrontMost;
    line.m_clr = n.m_clr;
    line.m_lineWidth = width;
    line.SetPoints(a, b);
    if (arrays)
        line.DrawArrays(view);
    else
        line.Draw(view);
}

} // namespace

QvAuxNotation::QvAuxNotation() : QvAuxObject(false) {}

QvAuxNotation::~QvAuxNotation() { ClearTexts(); }

QvTypeCode QvAuxNotation::GetType() const { return kQvTypeAuxNotation; }

bool QvAuxNotation::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeAuxNotation || QvAuxObject::IsKindOf(code);
}

// The children are owned here, so pointers to them go stale at the next SetText. They are nulled
// because drawing tests them and a second call would otherwise delete them twice. The strings and
// counts stay.
void QvAuxNotation::ClearTexts()
{
    delete mTexture0;
    delete mTexture1;
    mTexture0 = nullptr;
    mTexture1 = nullptr;
}

QvColor QvAuxNotation::PrefixColor(std::int32_t type)
{
    if (type == 0)
        return QvColor(255, 0, 0);
    if (type == 1)
        return QvColor(192, 192, 192);
    return QvColor(0, 255, 0);
}

// The caller owns the returned image.
QvImage* QvAuxNotation::RenderTextImage(const std::string& text, const QvColor& clr)
{
    const std::string& path = QvCacheStuff::Instance().m_fontPath;
    if (path.empty())
        return nullptr;
    return QvRenderGlyphStrip(path, text, clr);
}

// Colour and front-most flag are copied once. Changing them on the label later reaches the leader
// and underline, which read them at each draw, but not the text until SetText runs again.
QvAuxText3D* QvAuxNotation::NewChild() const
{
    auto* child = new QvAuxText3D();
    child->m_bFrontMost = m_bFrontMost;
    child->m_clr = m_clr;
    return child;
}

void QvAuxNotation::SetText(const std::string& text)
{
    ClearTexts();
    if (text.empty())
    {
        // Emptied: nothing of the old text stays behind, its storage included.
        std::string().swap(mtexts[0]);
        std::string().swap(mtexts[1]);
        m_textSize = 0;
        mQvAuxTextureCount = 0;
        m_text_width[0] = m_text_width[1] = 0;
        return;
    }
    // Counts bytes of the whole text, a leading star included; DrawBox derives its width from it.
    m_textSize = static_cast<std::int32_t>(text.size());
    // A star is split off when at least two bytes follow: "*12" becomes "*" and "12", while "*5"
    // stays one plain text.
    if (text[0] != '*' || text.size() < 3)
    {
        mQvAuxTextureCount = 1;
        mtexts[0] = text;
        mtexts[1].clear();
        mTexture0 = NewChild();
        mTexture0->SetText(mtexts[0]);
        return;
    }
    mQvAuxTextureCount = 2;
    mtexts[0] = "*";
    mtexts[1] = text.substr(1);
    std::unique_ptr<QvImage> star(RenderTextImage(mtexts[0], PrefixColor(m_preFixesType)));
    // Also keeps the aspect division below from dividing by zero. After this return the strings
    // and the count of 2 remain without children, so drawing must go by the pointers and not by
    // the count.
    if (!star || star->GetHeight() <= 0)
        return;
    mTexture0 = NewChild();
    mTexture0->SetImage(star.get());
    // Width over height, from which PlaceText gets the quad's width: a 16 x 32 strip gives 0.5.
    mTexture0->m_aspect = static_cast<double>(star->GetWidth()) / static_cast<double>(star->GetHeight());
    mTexture1 = NewChild();
    mTexture1->SetText(mtexts[1]);
}

// Spans the two leader ends and nothing else; the shape and text are placed from window offsets
// for a given view and have no fixed extent in the model.
void QvAuxNotation::UpdateBBox()
{
    QvPoint mn;
    QvPoint mx;
    for (int k = 0; k < 3; ++k)
    {
        mn[k] = std::min(m_originPt[k], m_arrPt[k]);
        mx[k] = std::max(m_originPt[k], m_arrPt[k]);
    }
    m_bbox = QvBBox(mn, mx);
}

void QvAuxNotation::Draw(QvView* view)
{
    if (!IsShown() || view == nullptr || m_pRender == nullptr)
        return;
    DrawLabel(view);
    if (!m_bFrontMost && m_bDrawHidden)
        DrawLabel(view);
}

void QvAuxNotation::DrawArrays(QvView* view) { Draw(view); }

void QvAuxNotation::DrawLabel(QvView* view)
{
    // The leader comes first so that the diamond and box, drawn without depth test, paint over its
    // end.
    DrawTempLine(view, *this, m_originPt, m_arrPt, 1.5);
    switch (m_style)
    {
    case 1: DrawDiamond(view); break;
    case 2: DrawBox(view); break;
    case 3: DrawCallout(view, false); break;
    default: break;
    }
}

void QvAuxNotation::DrawDiamond(QvView* view)
{
    // The frame that keeps the shape facing the viewer: the origin is projected, brought back at
    // the near depth, and compared with points 10 pixels away along both window axes. Normalising
    // drops the pixel distance, so the sizes below are model units and the shape grows with the
    // zoom.
    const QvGDIPoint W = m_pRender->Project(view, m_originPt);
    const QvPoint Q = m_pRender->UnProject(view, W, kNearDepth);
    const QvVector u = Unit(m_pRender->UnProject(view, QvGDIPoint(W.x, W.y - 10), kNearDepth) - Q);
    const QvVector r = Unit(m_pRender->UnProject(view, QvGDIPoint(W.x + 10, W.y), kNearDepth) - Q);
    const QvPoint c[4] = {Q - r * 3.0, Q + u * 3.0, Q + r * 3.0, Q - u * 3.0};
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor4d(1.0, 1.0, 1.0, 0.5);
    glBegin(GL_POLYGON);
    for (const QvPoint& p : c)
        glVertex3d(p[0], p[1], p[2]);
    glEnd();
    glLineWidth(2.0f);
    glColor3d(0.0, 0.0, 0.0);
    glBegin(GL_LINE_LOOP);
    for (const QvPoint& p : c)
        glVertex3d(p[0], p[1], p[2]);
    glEnd();
    glPopAttrib();
    PlaceText(view, Q - r * 2.0 - u * 0.5, m_textHeight, false);
}

void QvAuxNotation::DrawBox(QvView* view)
{
    if (m_textSize == 0 || mTexture0 == nullptr)
        return;
    const QvGDIPoint W = m_pRender->Project(view, m_originPt);
    const QvPoint Q = m_pRender->UnProject(view, W, kNearDepth);
    const QvVector u = Unit(m_pRender->UnProject(view, QvGDIPoint(W.x, W.y - 10), kNearDepth) - Q);
    const QvVector r = Unit(m_pRender->UnProject(view, QvGDIPoint(W.x + 10, W.y), kNearDepth) - Q);
    // Comes to 0.13 units per byte of text, so 10 bytes give a box 1.3 wide.
    const double o = m_textSize * 0.15 * 0.8666666666666667;
    QvPoint c[4];
    // m_index chooses which corner of the box sits on the origin. In all cases the corners run
    // round the box and c[1] is the one with least r and greatest u; keep that, since the text is
    // anchored to it.
    switch (m_index)
    {
    case 1: c[0] = Q, c[1] = Q + u * 0.195, c[2] = Q + r * o + u * 0.195, c[3] = Q + r * o; break;
    case 2: c[0] = Q - u * 0.195, c[1] = Q, c[2] = Q + r * o, c[3] = Q + r * o - u * 0.195; break;
    case 3:
    {
        // Here the width follows the texture's aspect and not the byte count: an aspect of 3 gives
        // 4 units.
        const double k = 4.0 / 3.0 * mTexture0->m_aspect;
        c[0] = Q - r * k - u * 1.3, c[1] = Q - r * k, c[2] = Q, c[3] = Q - u * 1.3;
        break;
    }
    case 4: c[0] = Q - r * o, c[1] = Q - r * o + u * 0.195, c[2] = Q + u * 0.195, c[3] = Q; break;
    default: // centred, also for indices outside 0..4
        c[0] = Q - r * (o / 2) - u * 0.0975, c[1] = Q - r * (o / 2) + u * 0.0975;
        c[2] = Q + r * (o / 2) + u * 0.0975, c[3] = Q + r * (o / 2) - u * 0.0975;
        break;
    }
    // The outline is drawn after the fill; with the depth test off, that order alone keeps it
    // visible.
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    glColor3ub(255, 255, 0);
    glBegin(GL_POLYGON);
    for (const QvPoint& p : c)
        glVertex3d(p[0], p[1], p[2]);
    glEnd();
    glColor3ub(0, 0, 0);
    glBegin(GL_LINE_LOOP);
    for (const QvPoint& p : c)
        glVertex3d(p[0], p[1], p[2]);
    glEnd();
    glPopAttrib();
    PlaceText(view, c[1] + r * 0.4 - u * 0.2, 0.8, false);
}

// Goes straight to the call-out, so m_style and the shown state play no part and the leader itself
// is not drawn.
void QvAuxNotation::DrawCalloutArrays(QvView* view)
{
    if (view != nullptr && m_pRender != nullptr)
        DrawCallout(view, true);
}

void QvAuxNotation::PlaceTextArrays(QvView* view, const QvPoint& anchor, double h)
{
    if (view != nullptr && m_pRender != nullptr)
        PlaceText(view, anchor, h, true);
}

void QvAuxNotation::DrawCallout(QvView* view, bool arrays)
{
    // Without text the leader still gets its head and underline, of no length.
    const double w =
        mTexture0 == nullptr ? 0.0 : m_textHeight * (mTexture0->m_aspect + (mTexture1 ? mTexture1->m_aspect : 0.0));
    // Both ends are brought to the same near depth, so that head, underline and text share one
    // plane.
    const QvGDIPoint Wa = m_pRender->Project(view, m_arrPt);
    const QvGDIPoint Wo = m_pRender->Project(view, m_originPt);
    const QvPoint A = m_pRender->UnProject(view, Wa, kNearDepth);
    const QvPoint O = m_pRender->UnProject(view, Wo, kNearDepth);
    const QvPoint D = m_pRender->UnProject(view, QvGDIPoint(Wo.x + 10, Wo.y), kNearDepth);
    QvVector e = Unit(D - O);
    const QvVector f = Unit(A - O);
    bool reversed = false;
    // Runs the underline away from the leader: if the arrow tip lies on the +e side of the origin,
    // e is turned round. Index 1 forces the turn and index 3 prevents it.
    if (m_index == 1 || (m_index != 3 && f.Dot(e) > 0.0))
        reversed = true;
    if (reversed)
        e = e * -1.0;
    const QvPoint E = O + e * w;
    const QvVector g = Unit(O - A);
    const QvLine ray = m_pRender->GetPickRay(view, Wa);
    // Perpendicular to both the leader and the line of sight, so the head opens flat towards the
    // viewer.
    const QvVector n = Unit(ray.GetDirection().Cross(g));
    // The factors are the cosine and sine of 30 degrees: two strokes of unit length, 30 degrees to
    // either side of the leader.
    const QvPoint H1 = A + (g * 0.8660254037844214 + n * 0.5000000000000299);
    const QvPoint H2 = A + (g * 0.8660254037844214 - n * 0.5000000000000299);
    const double head = arrays ? 3.0 : 1.5;
    DrawTempLine(view, *this, A, H1, head, arrays);
    DrawTempLine(view, *this, A, H2, head, arrays);
    DrawTempLine(view, *this, O, E, arrays ? 2.0 : 1.0, arrays);
    if (mTexture0 == nullptr)
        return;
    // Text runs along increasing window x, so with a reversed underline it has to start at the far
    // end E. The anchor is then moved 5 pixels in window y to clear the line.
    const QvGDIPoint left = m_pRender->Project(view, reversed ? E : O);
    PlaceText(view, m_pRender->UnProject(view, QvGDIPoint(left.x, left.y + 5), kNearDepth), m_textHeight, arrays);
}

void QvAuxNotation::PlaceText(QvView* view, const QvPoint& P, double h, bool arrays)
{
    if (h == 0.0)
        h = m_textHeight;
    const QvGDIPoint Wp = m_pRender->Project(view, P);
    const QvPoint R = m_pRender->UnProject(view, Wp, kNearDepth);
    const QvVector s = Unit(m_pRender->UnProject(view, QvGDIPoint(Wp.x + 10, Wp.y), kNearDepth) - R);
    const QvVector t = Unit(m_pRender->UnProject(view, QvGDIPoint(Wp.x, Wp.y + 10), kNearDepth) - R);
    const bool yUp = QvRenderStatus::Instance()->m_bWindowYUp;
    // Swapping the corners pairwise exchanges the two edges that differ by t. The quad covers the
    // same area, but its content is turned over to suit the window's y direction.
    auto place = [&](QvAuxText3D* child, QvPoint c[4]) {
        if (yUp)
        {
            std::swap(c[0], c[1]);
            std::swap(c[2], c[3]);
        }
        child->SetCorners(c);
        if (arrays)
            child->DrawArrays(view);
        else
            child->Draw(view);
    };
    double a = 0.0;
    if (mTexture0 != nullptr)
    {
        const double w0 = mTexture0->m_aspect * h;
        // The first quad is stretched by a third, and the second starts where it ends. With h 1.2
        // and aspects 0.5 and 2, the first is 0.8 wide and the second spans 0.8 to 3.2.
        a = w0 + w0 / 3.0;
        QvPoint c[4] = {R, R + t * h, R + s * a + t * h, R + s * a};
        place(mTexture0, c);
    }
    if (mTexture1 != nullptr)
    {
        const double w1 = mTexture1->m_aspect * h;
        QvPoint c[4] = {R + s * a, R + s * a + t * h, R + s * (a + w1) + t * h, R + s * (a + w1)};
        place(mTexture1, c);
    }
}
