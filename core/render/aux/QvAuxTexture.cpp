// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvAuxTexture.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/geometry/QvLine.h"
#include "core/geometry/QvPlane.h"
#include "core/model/QvImage.h"
#include "core/render/QvGL.h"
#include "core/render/QvGLTexture.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxMarker.h"
#include "core/render/aux/QvCacheStuff.h"

namespace
{
// Passing the id by reference lets it go back to -1 here, so a second call does nothing and the
// owner can test for "no texture" with id < 0. An id of 0 still reaches glDeleteTextures, which
// ignores that name.
void DeleteTexture(std::int32_t& id)
{
    if (id < 0)
        return;
    const GLuint name = static_cast<GLuint>(id);
    glDeleteTextures(1, &name);
    id = -1;
}

QvVector Unit(const QvVector& v)
{
    QvVector n = v;
    n.Normalize();
    return n;
}

// Neither strictly before the first point nor strictly beyond the second along axis.
bool Between(const QvVector& fromFirst, const QvVector& fromSecond, const QvVector& axis)
{
    // The two dot products have opposite signs between the points and one is 0 on an end. On an
    // edge from 0 to 10, position 4 gives 40 and -60, product negative, inside; position 12 gives
    // 120 and 20, product positive, outside. Only signs count, so axis need not be a unit vector
    // and may point either way.
    return fromFirst.Dot(axis) * fromSecond.Dot(axis) <= 0.0;
}
} // namespace

std::uint32_t QvAuxUploadTexture(const QvImage& image)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    // Rounds down to whole bytes: 15 bits becomes 8 and 1 bit becomes 0, and both then take the
    // per-pixel branch below.
    const int bpp = image.GetBitsPerPixel() / 8 * 8;
    // 0 is not a name OpenGL hands out for a texture, so it can stand for "nothing uploaded".
    if (w <= 0 || h <= 0 || image.IsEmpty())
        return 0;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<unsigned char> pixels;
    GLenum format = GL_RGBA;
    if (bpp == 24 || bpp == 32)
    {
        format = bpp == 24 ? GL_RGB : GL_RGBA;
        // GetPixelData is given no buffer size, so the buffer must have its full length first: 100
        // x 50 pixels at 24 bits need 15000 bytes.
        pixels.resize(count * static_cast<std::size_t>(bpp / 8));
        image.GetPixelData(pixels.data());
    }
    else
    {
        // Other depths hold fewer bytes than an upload of that size reads: each pixel's
        // colour goes out as RGBA, opaque.
        pixels.resize(count * 4);
        unsigned char* out = pixels.data();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x, out += 4)
            {
                const unsigned char* p = image.GetPixel(x, y);
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = 255;
            }
    }
    // The flag tells the upload whether a pixel has four bytes or three; it has to agree with how
    // the buffer was filled above.
    return QvCreateTexture(w, h, format == GL_RGBA, pixels.data());
}

void QvAuxDrawTexturedQuad(std::uint32_t texture, const QvPoint c[4], double s0, double t0, double k, bool frontMost,
                           bool arrays)
{
    // Saves each group of server state changed below, including the texture binding and
    // environment, so the caller's drawing state returns at glPopAttrib.
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT |
                 GL_TEXTURE_BIT);
    // A front-most quad ignores depth, and OpenGL writes no depth while the test is off, whatever
    // the mask says. Any other quad is covered by nearer things but leaves the depth buffer alone,
    // so its transparent pixels do not block what is drawn later.
    if (frontMost)
    {
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }
    else
    {
        glDepthMask(GL_FALSE);
        glEnable(GL_DEPTH_TEST);
    }
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL_REPLACE takes the colour from the texture. An RGB texture has no alpha of its own, so the
    // alpha of the current colour is used: the 255 set below keeps 24-bit images opaque under
    // blending.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(255, 255, 255, 255);
    // The coordinates go with corners 0 to 3 in order. With s0 = 0.2, t0 = 0.1 and k = 0.5 they
    // are (0.2, 0.1), (0.2, 0.6), (0.7, 0.6) and (0.7, 0.1).
    const double st[4][2] = {{s0, t0}, {s0, t0 + k}, {s0 + k, t0 + k}, {s0 + k, t0}};
    if (arrays)
    {
        float xyz[12], uv[8];
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 3; ++j)
                xyz[3 * i + j] = static_cast<float>(c[i][j]);
            uv[2 * i] = static_cast<float>(st[i][0]);
            uv[2 * i + 1] = static_cast<float>(st[i][1]);
        }
        // Vertex array state lives on the client stack, which glPushAttrib does not cover. Buffer
        // 0 must be bound before the pointers are set, or OpenGL would read the addresses of xyz
        // and uv as offsets into a buffer object.
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, xyz);
        glTexCoordPointer(2, GL_FLOAT, 0, uv);
        // The fan makes triangles 0-1-2 and 0-2-3, the same area as the GL_QUADS branch. The local
        // arrays are read before this call returns, so they may live on the stack.
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glPopClientAttrib();
    }
    else
    {
        glBegin(GL_QUADS);
        for (int i = 0; i < 4; ++i)
        {
            glTexCoord2d(st[i][0], st[i][1]);
            glVertex3d(c[i][0], c[i][1], c[i][2]);
        }
        glEnd();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}

// ---- Texture ------------------------------------------------------------------------------------

QvAuxTexture::QvAuxTexture(bool withOwner) : QvAuxObject(withOwner) { m_hitPriority = 0; }

QvAuxTexture::~QvAuxTexture() { DeleteTexture(m_textureId); }

QvTypeCode QvAuxTexture::GetType() const { return kQvTypeAuxTexture; }

bool QvAuxTexture::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeAuxTexture || QvAuxObject::IsKindOf(code);
}

// Only mode 3 touches the two flags; a later change to another mode leaves them as mode 3 set
// them, so the caller has to set them again if it wants other values.
void QvAuxTexture::SetMode(std::int32_t mode)
{
    m_mode = mode;
    if (mode == 3)
    {
        m_bHitable = false;
        m_bFrontMost = true;
    }
}

bool QvAuxTexture::SetImage(const QvImage* image)
{
    if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0 || image->IsEmpty())
        return false;
    // Must be read before DeleteTexture, which resets the id to -1. It decides both the reset of
    // the shown part and whether this counts as the first image.
    const bool had = m_textureId >= 0;
    if (had)
    {
        DeleteTexture(m_textureId);
        m_texOffsetS = 0.0;
        m_texOffsetT = 0.0;
        m_texScale = 1.0;
    }
    m_textureId = static_cast<std::int32_t>(QvAuxUploadTexture(*image));
    // Height and aspect have to be stored before FitToView, which computes the rectangle from
    // them.
    m_imageHeight = image->GetHeight();
    m_aspect = static_cast<double>(image->GetWidth()) / image->GetHeight();
    if (m_mode == 2 && !had)
        FitToView(QvViewManager::Instance()->GetView(0));
    return true;
}

// The corners given here last only in mode 0; in the other modes PlaceInView overwrites them at
// the next drawing.
void QvAuxTexture::SetCorners(const QvPoint corners[4]) { std::copy(corners, corners + 4, m_corners); }

// Sides 0-1 and 2-3 run along the height, 1-2 and 3-0 along the width, and the scaling, zoom and
// anchor code counts on that order. From (10, 20) and (110, 70) the corners are (10, 70), (10,
// 20), (110, 20) and (110, 70).
void QvAuxTexture::SetScreenRect(const QvPoint& p1, const QvPoint& p2)
{
    m_screenRect[0] = QvPoint(p1[0], p2[1], 0.0);
    m_screenRect[1] = QvPoint(p1[0], p1[1], 0.0);
    m_screenRect[2] = QvPoint(p2[0], p1[1], 0.0);
    m_screenRect[3] = QvPoint(p2[0], p2[1], 0.0);
}

void QvAuxTexture::FitToView(const QvView* view)
{
    if (view == nullptr || m_aspect <= 0.0)
        return;
    const double vx = view->GetOrigin().x, vy = view->GetOrigin().y;
    const double vw = view->GetWidth(), vh = view->GetHeight();
    const double a = m_aspect, h = m_imageHeight;
    double e = 0.0, f = 0.0;
    // h * a is the image's width, so this asks which side fills more of the view. A 1000 x 500
    // image in a 1200 x 800 view gives 0.83 against 0.63: the width decides, e = 800 and f = 400.
    if (h * a / vw > h / vh)
    {
        e = vw - 400.0;
        f = e / a;
    }
    else
    {
        f = vh - 50.0;
        e = a * f;
    }
    // Continuing with e = 800 and f = 400 in a 1200 x 800 view at origin (0, 0), the rectangle
    // runs from (200, 220) to (1000, 620).
    SetScreenRect(QvPoint((vw + e) / 2 - e + vx, (vh + f) / 2 - f + 20 + vy, 0.0),
                  QvPoint((vw + e) / 2 + vx, (vh + f) / 2 + 20 + vy, 0.0));
}

// The angle is absolute and in radians, while the stored corners are already turned, so only the
// difference is applied: from 0.5 to 0.8 turns them by 0.3.
void QvAuxTexture::SetAngle(double angle)
{
    const double turn = angle - m_angle;
    if (!IsZero(turn))
    {
        // The middle of the diagonal is the centre at any angle. It is a copy, so it stays put
        // while the loop overwrites the corners it came from.
        const QvPoint c = (m_screenRect[0] + (m_screenRect[2] - m_screenRect[0]) * 0.5);
        const double cs = std::cos(turn), sn = std::sin(turn);
        for (QvPoint& p : m_screenRect)
        {
            const double x = p[0] - c[0], y = p[1] - c[1];
            p = QvPoint(c[0] + cs * x - sn * y, c[1] + sn * x + cs * y, p[2]);
        }
    }
    m_angle = angle;
}

bool QvAuxTexture::MoveScreenRect(int dx, int dy)
{
    if (m_mode == 3 || (dx == 0 && dy == 0))
        return false;
    // Only the window rectangle moves here; the anchors and the world corners catch up when the
    // texture is next drawn.
    for (QvPoint& p : m_screenRect)
        p = p + QvVector(dx, dy, 0.0);
    return true;
}

// Only the difference of the points counts and each call adds to the last, so during a drag the
// caller has to pass the previous mouse point as from, not the starting one.
bool QvAuxTexture::DragScreenRect(const QvGDIPoint& from, const QvGDIPoint& to)
{
    return MoveScreenRect(to.x - from.x, to.y - from.y);
}

bool QvAuxTexture::ScaleScreenRect(double factor)
{
    if (m_mode == 0 || m_mode == 3 || factor <= 0.0)
        return false;
    const double height = m_screenRect[1].Distance(m_screenRect[0]);
    const double width = m_screenRect[2].Distance(m_screenRect[1]);
    // The limits test the height before scaling: at 99 pixels a shrink is refused, at 101 a factor
    // of 0.5 still passes and gives 50.5. Sides without length are refused because they are
    // divisors below.
    if ((height < 100.0 && factor < 1.0) || (height > 3000.0 && factor > 1.0) || height <= 0.0 || width <= 0.0)
        return false;
    const double newHeight = height * factor;
    // The width follows the image's aspect rather than the factor, so a rectangle of other
    // proportions takes on the image's own.
    const double newWidth = m_aspect * newHeight;
    const QvPoint c = m_screenRect[0] + (m_screenRect[2] - m_screenRect[0]) * 0.5;
    // The side directions are taken before the loop changes the corners. Scaling along them
    // instead of along x and y keeps a turned rectangle rectangular.
    const QvVector ex = Unit(m_screenRect[2] - m_screenRect[1]);
    const QvVector ey = Unit(m_screenRect[1] - m_screenRect[0]);
    for (QvPoint& p : m_screenRect)
    {
        const QvVector d = p - c;
        // Splits the corner's offset along the two sides and stretches each part. For 200 x 100 at
        // aspect 2 and factor 1.5, an offset of 100 along the width becomes 150 and one of 50
        // along the height becomes 75.
        p = c + ex * (d.Dot(ex) * newWidth / width) + ey * (d.Dot(ey) * newHeight / height);
    }
    return true;
}

// Shifts the rectangle without resizing or turning it. In an 800 x 600 view with origin (400, 0)
// its centre lands on (800, 300).
void QvAuxTexture::CentreInView(const QvView* view)
{
    if (view == nullptr)
        return;
    const QvPoint c = m_screenRect[0] + (m_screenRect[2] - m_screenRect[0]) * 0.5;
    const QvVector shift(view->GetOrigin().x + view->GetWidth() / 2.0 - c[0],
                         view->GetOrigin().y + view->GetHeight() / 2.0 - c[1], 0.0);
    for (QvPoint& p : m_screenRect)
        p = p + shift;
}

QvGDIPoint QvAuxTexture::GetScreenCorner(int i) const
{
    // An index outside 0 to 3 gives a default point instead of reading past the array; coordinates
    // are cut towards zero, 10.9 to 10.
    if (i < 0 || i > 3)
        return QvGDIPoint();
    return QvGDIPoint(static_cast<int>(m_screenRect[i][0]), static_cast<int>(m_screenRect[i][1]));
}

void QvAuxTexture::ZoomTexture(bool zoomIn, int x, int y)
{
    const double old = m_texScale;
    // m_texScale is the fraction of the image shown, so zooming in makes it smaller. It stops at
    // 0.1, and above 0.9 the view snaps back to the whole image with no offset.
    const double scale = std::max(0.1, old + (zoomIn ? -0.1 : 0.1));
    if (scale > 0.9)
    {
        m_texScale = 1.0;
        m_texOffsetS = 0.0;
        m_texOffsetT = 0.0;
        return;
    }
    const double width = m_screenRect[2].Distance(m_screenRect[1]);
    const double height = m_screenRect[1].Distance(m_screenRect[0]);
    // The mouse's place across the rectangle from corner 1, as a fraction. A mouse outside counts
    // as on the nearest edge, and a side without length uses the middle.
    const double fu = width > 0.0 ? std::clamp((x - m_screenRect[1][0]) / width, 0.0, 1.0) : 0.5;
    const double fv = height > 0.0 ? std::clamp((y - m_screenRect[1][1]) / height, 0.0, 1.0) : 0.5;
    // The image point under the mouse stays under it.
    m_texOffsetS = std::clamp(m_texOffsetS + fu * (old - scale), 0.0, 1.0 - scale);
    // The upper limit keeps offset plus scale within 1, so the shown part does not run off the
    // image. From 1.0 to 0.9 at fraction 0.5, the offset becomes 0.05 and the part shown 0.05 to
    // 0.95.
    m_texOffsetT = std::clamp(m_texOffsetT + fv * (old - scale), 0.0, 1.0 - scale);
    m_texScale = scale;
}

void QvAuxTexture::SetAnchors(const std::vector<QvAuxMarker*>& anchors)
{
    m_anchors.clear();
    m_anchorU.clear();
    m_anchorV.clear();
    const QvPoint* c = m_screenRect;
    const double width = c[2].Distance(c[1]);
    const double height = c[1].Distance(c[0]);
    for (QvAuxMarker* marker : anchors)
    {
        // Nulls are skipped before anything is stored, so the three lists keep the same length and
        // index i means the same marker in each.
        if (marker == nullptr)
            continue;
        const QvPoint& p = marker->m_position;
        m_anchors.push_back(marker);
        // Fractions are not limited to 0..1, so a marker may stand outside. With corner 1 at x =
        // 100 and a width of 200, a marker at 150 gets 0.25.
        m_anchorU.push_back(width > 0.0 ? (p[0] - c[1][0]) / width : 0.0);
        m_anchorV.push_back(height > 0.0 ? (p[1] - c[1][1]) / height : 0.0);
    }
    // The fractions were taken against this rectangle: it is where the anchors stand,
    // whatever rectangle the last drawing saw.
    std::copy(m_screenRect, m_screenRect + 4, m_lastScreenRect);
}

void QvAuxTexture::UpdateAnchors()
{
    if (m_anchors.empty() || std::equal(m_screenRect, m_screenRect + 4, m_lastScreenRect))
        return;
    const QvPoint* c = m_screenRect;
    const QvPoint* last = m_lastScreenRect;
    const double width = c[2].Distance(c[1]);
    const double height = c[1].Distance(c[0]);
    // The height alone tells a resize from a move; while it is unchanged the markers just take
    // corner 1's shift.
    const bool resized = !IsZero(height - last[1].Distance(last[0]));
    const QvVector shift = c[1] - last[1];
    for (std::size_t i = 0; i < m_anchors.size(); ++i)
    {
        QvAuxMarker* marker = m_anchors[i];
        QvPoint to = marker->m_position + shift;
        // A marker at fraction 0.25 of a width of 300, with corner 1 at x = 80, goes to 155. The
        // stored fractions are not recomputed from the truncated result, so rounding does not
        // build up over repeated resizes.
        if (resized)
            to = QvPoint(std::trunc(c[1][0] + m_anchorU[i] * width), std::trunc(c[1][1] + m_anchorV[i] * height),
                         std::trunc(c[1][2]));
        const QvVector offset = to - marker->m_position;
        marker->MoveBy(to, offset[0], offset[1]);
    }
    // Remembers where the markers now stand. Without this every drawing, and every further view in
    // the same frame, would shift them again.
    std::copy(m_screenRect, m_screenRect + 4, m_lastScreenRect);
}

void QvAuxTexture::PlaceInView(const QvView* view)
{
    if (view == nullptr || m_mode == 0)
        return;
    QvPoint rect[4];
    // Works on a copy: the mode 3 placement differs for each view and must not alter the stored
    // rectangle.
    std::copy(m_screenRect, m_screenRect + 4, rect);
    if (m_mode == 3)
    {
        std::int32_t W = 0, H = 0;
        QvViewManager::Instance()->GetSize(W, H);
        for (QvPoint& p : rect)
        {
            // A negative coordinate counts back from the right or bottom edge: -50 in a window
            // 1000 wide is 950.
            if (p[0] < 0.0)
                p[0] += W;
            if (p[1] < 0.0)
                p[1] += H;
        }
        if (W > 0 && H > 0)
        {
            const QvPoint c0 = rect[0];
            // Corner 0 keeps its fraction of the window within the view, and the size in pixels
            // stays the same. At x = 200 of 1000, in a view starting at 500 and 500 wide, it moves
            // to 600.
            const QvVector shift(view->GetWidth() * (c0[0] / W) + view->GetOrigin().x - c0[0],
                                 view->GetHeight() * (c0[1] / H) + view->GetOrigin().y - c0[1], 0.0);
            for (QvPoint& p : rect)
                p = p + shift;
        }
    }
    // A smaller depth is nearer the eye. At 0.7 the quad is drawn with the depth test on, so
    // nearer parts of the scene cover it.
    const double depth = m_bFrontMost ? 0.1 : 0.7;
    for (int i = 0; i < 4; ++i)
        m_corners[i] =
            m_pRender->UnProject(view, QvGDIPoint(static_cast<int>(rect[i][0]), static_cast<int>(rect[i][1])), depth);
}

void QvAuxTexture::DrawQuad(bool arrays) const
{
    // An id of -1 is raised to 0, since the cast would otherwise make it a huge texture name.
    QvAuxDrawTexturedQuad(static_cast<std::uint32_t>(std::max(0, m_textureId)), m_corners, m_texOffsetS,
                          m_texOffsetT, m_texScale, m_bFrontMost, arrays);
}

void QvAuxTexture::Draw(QvView* view)
{
    if (!IsShown())
        return;
    // The anchors compare the window rectangle with its last state, so only the first view drawn
    // after a change moves them. Placement must come before DrawQuad, which uses the corners it
    // computes for this view.
    UpdateAnchors();
    if (m_mode != 0)
        PlaceInView(view);
    DrawQuad(false);
}

void QvAuxTexture::DrawArrays(QvView* view)
{
    if (!IsShown())
        return;
    UpdateAnchors();
    if (m_mode != 0)
        PlaceInView(view);
    DrawQuad(true);
}

bool QvAuxTexture::HitTest(int x, int y)
{
    if (!m_bHitable || QvRenderStatus::Instance()->m_pickedStencilKind != 0 || !IsShown() || m_textureId < 0)
        return false;
    // A first test in window pixels, done along the sides so that it also holds for a turned
    // rectangle. Points on an edge count as inside.
    if (m_mode == 1 || m_mode == 2)
    {
        const QvPoint p(x, y, 0.0);
        const QvPoint* c = m_screenRect;
        if (!Between(p - c[0], p - c[1], c[1] - c[0]) || !Between(p - c[0], p - c[3], c[2] - c[1]))
            return false;
    }
    const QvLine ray = m_pRender->GetPickRay(QvGDIPoint(x, y));
    // These are the corners left by the last placement, so in the screen modes the result depends
    // on the texture having been drawn since its rectangle changed.
    const QvPlane plane(m_corners[0], m_corners[1], m_corners[2]);
    QvPoint P;
    if (!plane.IntersectLine(ray, P))
        return false;
    const QvPoint* c = m_corners;
    return Between(P - c[0], P - c[1], c[0] - c[1]) && Between(P - c[0], P - c[3], c[0] - c[3]);
}

// ---- Screen text -----------------------------------------------------------------------------------

QvAuxText::QvAuxText(bool withOwner) : QvAuxTexture(withOwner) { m_mode = 1; }

QvTypeCode QvAuxText::GetType() const { return kQvTypeAuxText; }

bool QvAuxText::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxText || QvAuxTexture::IsKindOf(code); }

void QvAuxText::SetText(const std::string& text)
{
    std::unique_ptr<QvImage> image(QvCacheStuff::Instance().RenderText(text, m_clr));
    if (!image)
        return;
    // The size is stored even when SetImage refuses the image: a 0 x 0 image leaves the old
    // texture, but SetPosition then makes a rectangle without area.
    m_textImageWidth = image->GetWidth();
    m_textImageHeight = image->GetHeight();
    SetImage(image.get());
}

// Uses the size of the text rendered last, so it belongs after SetText; a later text does not
// resize the rectangle by itself.
void QvAuxText::SetPosition(const QvGDIPoint& p)
{
    SetScreenRect(QvPoint(p.x, p.y, 0.0), QvPoint(p.x + m_textImageWidth, p.y + m_textImageHeight, 0.0));
}

// ---- Text in space ----------------------------------------------------------------------------------

QvAuxText3D::QvAuxText3D() : QvAuxObject(false) {}

QvAuxText3D::~QvAuxText3D() { DeleteTexture(m_textureId); }

QvTypeCode QvAuxText3D::GetType() const { return kQvTypeAuxText3D; }

bool QvAuxText3D::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeAuxText3D || QvAuxObject::IsKindOf(code);
}

bool QvAuxText3D::SetImage(const QvImage* image)
{
    if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0 || image->IsEmpty())
        return false;
    if (m_textureId >= 0)
    {
        DeleteTexture(m_textureId);
        m_aspect = 0.0;
    }
    m_textureId = static_cast<std::int32_t>(QvAuxUploadTexture(*image));
    return true;
}

void QvAuxText3D::SetText(const std::string& text)
{
    std::unique_ptr<QvImage> image(QvCacheStuff::Instance().RenderText(text, m_clr));
    if (!image)
        return;
    // An empty text gives a 0 x 0 image: no texture, no width.
    if (!SetImage(image.get()))
        return;
    // SetImage has already refused a height of 0, so the divisor is positive. This must follow
    // that call, which resets the aspect when it replaces a texture.
    m_aspect = static_cast<double>(image->GetWidth()) / static_cast<double>(image->GetHeight());
}

void QvAuxText3D::SetCorners(const QvPoint corners[4]) { std::copy(corners, corners + 4, m_corners); }

// The quad is a square of side m_size when right and up are unit vectors; the text's aspect is
// left to the caller. With size 15, right = x and up = y, the corners are (0, 0), (0, -15), (15,
// -15) and (15, 0) from the origin.
void QvAuxText3D::SetPlacement(const QvPoint& origin, const QvVector& right, const QvVector& up)
{
    m_corners[0] = origin;
    m_corners[1] = origin - up * m_size;
    m_corners[2] = m_corners[1] + right * m_size;
    m_corners[3] = origin + right * m_size;
}

std::vector<unsigned char> QvAuxText3D::MakeAlphaImage(int width, int height, const unsigned char* rgba) const
{
    if (width <= 0 || height <= 0 || rgba == nullptr)
        return {};
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<unsigned char> out(count * 4);
    for (std::size_t i = 0; i < count; ++i)
    {
        const unsigned char* s = rgba + 4 * i;
        out[4 * i] = static_cast<unsigned char>(m_clr.m_r & 0xFF);
        out[4 * i + 1] = static_cast<unsigned char>(m_clr.m_g & 0xFF);
        out[4 * i + 2] = static_cast<unsigned char>(m_clr.m_b & 0xFF);
        // Brightness becomes coverage: white gives 255, black 0 and (30, 60, 90) gives 60. The sum
        // is an int, so 765 does not overflow, and the source's own alpha is ignored.
        out[4 * i + 3] = static_cast<unsigned char>((s[0] + s[1] + s[2]) / 3);
    }
    return out;
}

void QvAuxText3D::Draw(QvView*)
{
    if (!IsShown() || m_textureId < 0)
        return;
    QvAuxDrawTexturedQuad(static_cast<std::uint32_t>(m_textureId), m_corners, 0.0, 0.0, 1.0, m_bFrontMost, false);
}

void QvAuxText3D::DrawArrays(QvView*)
{
    if (!IsShown())
        return;
    // Unlike Draw this goes on without a texture and passes name 0 in place of -1.
    QvAuxDrawTexturedQuad(static_cast<std::uint32_t>(std::max(0, m_textureId)), m_corners, 0.0, 0.0, 1.0,
                          m_bFrontMost, true);
}
