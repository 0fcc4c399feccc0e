// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/QvOpenGLRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/QvEntity.h"
#include "core/geometry/QvBBox.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPlane.h"
#include "core/model/QvImage.h"
#include "core/model/QvModel.h"
#include "core/render/QvDrawer.h"
#include "core/render/QvDrawerMgr.h"
#include "core/render/QvDrawers.h"
#include "core/render/QvGL.h"
#include "core/render/QvGLTexture.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/aux/QvAuxTexture.h"

namespace
{
// Draws a frame of the scene and converts between window pixels and model points. A frame runs in
// a fixed order: the camera distance is fitted and the buffers cleared, then come the background,
// the entities of each view, and the view borders. Drawing a view also stores its projection and
// model-view matrices in that view, and picking and projecting work mostly from those stored
// copies, so they describe the last drawn frame. InitRender sets the GL state that the drawing
// steps start from. The calls that touch GL need a current context, including the destructor when
// textures are loaded.
QvRenderStatus* Status() { return QvRenderStatus::Instance(); }

// Truncation toward zero that stays defined for every double: NaN gives 0 and values
// beyond the int32 range saturate.
std::int32_t TruncToInt(double v)
{
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so those cases
    // are settled before the cast. For example, -2.7 gives -2 and 3e9 gives 2147483647.
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

// Copies element by element because GLU takes GLint, whatever type the view stores.
void ViewportOf(const QvView* view, GLint out[4])
{
    std::int32_t vp[4];
    view->GetViewport(vp);
    for (int i = 0; i < 4; ++i)
        out[i] = vp[i];
}

// A 3 x 3 rotation (or the upper-left block of a bigger one) in a 4 x 4 placement.
QvMatrix Pad4(const QvMatrix& r)
{
    QvMatrix m = QvIdentity4();
    // Caps the copy at 3, so a 4 x 4 input loses its fourth row and column, and a smaller one
    // keeps the identity in the remaining places.
    const int n = std::min(3, std::min(r.Rows(), r.Cols()));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m[i][j] = r[i][j];
    return m;
}

// The texture's first row is GL's bottom row: the image's rows are taken from the
// bottom up so that its top stands at the top of the window.
GLuint UploadImageTexture(const QvImage& image)
{
    // Handles RGB and RGBA pixels; other depths give 0, which the callers treat as no texture.
    const int bpp = image.GetBitsPerPixel();
    if (bpp != 24 && bpp != 32)
        return 0;
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    if (w <= 0 || h <= 0)
        return 0;
    // Widened before multiplying, so a large image does not overflow int. A 24-bit image 100
    // pixels wide has rows of 300 bytes.
    const std::size_t row = static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp / 8);
    std::vector<unsigned char> packed(row * static_cast<std::size_t>(h));
    image.GetPixelData(packed.data());
    std::vector<unsigned char> flipped(packed.size());
    // With h = 3, output rows 0, 1 and 2 come from input rows 2, 1 and 0.
    for (int y = 0; y < h; ++y)
        std::copy_n(packed.data() + row * static_cast<std::size_t>(h - 1 - y), row,
                    flipped.data() + row * static_cast<std::size_t>(y));

    return QvCreateTexture(w, h, bpp == 32, flipped.data());
}

// Draws with whatever texture is bound, tinted by the current colour; the caller enables texturing
// and sets up the pixel matrices first. The corners run top left, top right, bottom left, bottom
// right, the zigzag a triangle strip needs.
void DrawTexturedQuad(float x0, float y0, float x1, float y1)
{
    const GLfloat vertices[] = {x0, y1, 0.0f, x1, y1, 0.0f, x0, y0, 0.0f, x1, y0, 0.0f};
    const GLfloat texCoords[] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    // With a buffer bound, GL would take the two pointers below as offsets into it instead of
    // addresses of the local arrays.
    glBindBufferARB(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
} // namespace

QvOpenGLRender::QvOpenGLRender() : m_pCamera(new QvCamera) {}

// Textures are deleted through GL, so the context that owns them must still be current here.
QvOpenGLRender::~QvOpenGLRender()
{
    ReleaseTextures();
    delete m_pAxisLabel;
    delete m_pCamera;
}

// Clears the names after deleting them, so a second call does nothing. The icon paths stay, and
// DrawIconStrip loads the icons again from them when it next runs.
void QvOpenGLRender::ReleaseTextures()
{
    if (m_backgroundTexture != 0)
        glDeleteTextures(1, &m_backgroundTexture);
    m_backgroundTexture = 0;
    if (!m_iconTextures.empty())
        glDeleteTextures(static_cast<GLsizei>(m_iconTextures.size()), m_iconTextures.data());
    m_iconTextures.clear();
}

// ---- Set-up and frame -------------------------------------------------------------

void QvOpenGLRender::EnableColorMaterial()
{
    // From here on glColor supplies the ambient and diffuse parts of lit surfaces, until something
    // such as QvMaterial::Apply turns the tracking off.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

// GL transforms a light's position by the model-view in force at the call and keeps the result in
// eye coordinates. Calling this with a view's matrix loaded would therefore place the light
// elsewhere.
void QvOpenGLRender::SetupLight()
{
    // The model-view is the identity here, so the light stands at the eye.
    const GLfloat position[] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    const GLfloat diffuse[] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat specular[] = {0.8f, 0.8f, 0.8f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
}

// Sets the state the drawing methods count on; they change parts of it and put them back. Run it
// once the context is current and before the first frame.
bool QvOpenGLRender::InitRender()
{
    EnableColorMaterial();
    SetupLight();
    // Read at this moment, so a later change of the flag needs another InitRender to take effect
    // here.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, Status()->m_bTwoSideLighting ? GL_TRUE : GL_FALSE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Lets a surface drawn later at exactly the same depth replace the earlier one.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    // The stencil value is written where both the stencil and the depth test pass, so a pixel ends
    // up naming the visible entity and not a hidden one behind it.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glDisable(GL_STENCIL_TEST);
    glClearStencil(0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glFrontFace(GL_CCW);
    // The view's zoom is part of the model-view and scales the normals too; without renormalising,
    // the lighting would change with the zoom.
    glEnable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LINE_STIPPLE);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Sets the amounts only; they act once a polygon offset mode is enabled.
    glPolygonOffset(1.0f, 1.0f);
    // A missing image is not an error here: the gradient stands in for it.
    (void)LoadBackgroundTexture();
    return true;
}

// Stores the window size that the full-window passes and the Y flip rely on, so it has to be
// called on each resize.
void QvOpenGLRender::UpdateViewport(std::int32_t width, std::int32_t height)
{
    m_width = width;
    m_height = height;
    UpdateCameraDistance();
}

// Replaces the old texture only after the new one has been uploaded. On failure the previous image
// stays in use, and false is returned.
bool QvOpenGLRender::LoadBackgroundTexture()
{
    QvImage image;
    if (m_backgroundPath.empty() || !image.ReadFromFile(m_backgroundPath))
        return false;
    const GLuint name = UploadImageTexture(image);
    if (name == 0)
        return false;
    if (m_backgroundTexture != 0)
        glDeleteTextures(1, &m_backgroundTexture);
    m_backgroundTexture = name;
    return true;
}

// The order matters: the eye distance set first feeds each view's matrices, the background must
// lie beneath the entities, and the borders go over them. Presenting the finished frame is left to
// the caller.
bool QvOpenGLRender::DrawScene()
{
    SetupCamera();
    DrawBackground();
    DrawViews();
    DrawViewFrames();
    return true;
}

// ---- Camera -------------------------------------------------------------------------

void QvOpenGLRender::UpdateCameraDistance()
{
    QvPoint centre;
    double diagonal = 0.0;
    if (m_pModel != nullptr)
    {
        centre = m_pModel->m_bbox.GetCentre();
        diagonal = m_pModel->m_bbox.GetDiagonal();
    }
    const QvVector c(centre[0], centre[1], centre[2]);
    // This start value remains when there are no views. With a positive zoom, each view asks for
    // more than 2.
    double d = -10.0;
    for (const QvView* view : QvViewManager::Instance()->GetViews())
    {
        const QvTransform& t = view->GetTransform();
        // Bounds how far the model reaches from the rotation centre, whatever the rotation, and
        // adds 2 to keep clear of the near plane at 1. A centred model with diagonal 100 at scale
        // 1 gives 102. The largest result serves all views, since they share one camera.
        d = std::max(d, ((t.m_translation + c).Length() + diagonal) * t.m_scale + 2.0);
    }
    m_pCamera->SetEyeDistance(d);
}

void QvOpenGLRender::SetupCamera()
{
    UpdateCameraDistance();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    QvPoint target;
    QvVector up;
    m_pCamera->GetLookAt(m_eye, target, up);
    gluLookAt(m_eye[0], m_eye[1], m_eye[2], target[0], target[1], target[2], up[0], up[1], up[2]);
    // The stencil must be cleared as well, or kinds from the previous frame would still be picked
    // where nothing is drawn now.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// ---- Parts of a frame -----------------------------------------------------------------

void QvOpenGLRender::PushPixelMatrices() const
{
    // Makes one unit equal one pixel with the origin at the bottom left, provided the viewport
    // covers the window. Pair it with PopPixelMatrices and do not nest it: GL guarantees a
    // projection stack of just two levels.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, m_width, 0.0, m_height);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void QvOpenGLRender::PopPixelMatrices() const
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // The other methods expect the model-view stack to be the current one after this call.
    glMatrixMode(GL_MODELVIEW);
}

// Runs while the depth test is off, which also stops depth writes. The depth therefore stays at
// its cleared 1.0, and HasGeometryUnderCursor reads the background as empty.
void QvOpenGLRender::DrawBackground()
{
    // An image that could not be loaded falls back to the gradient, never to a blank quad.
    if (Status()->m_bBackgroundImage && m_backgroundTexture != 0)
        DrawBackgroundTexture();
    else
        DrawGradient();
}

void QvOpenGLRender::DrawBackgroundTexture()
{
    // The viewport is not among the saved groups, so it stays at full window size until a view
    // sets its own.
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
    glViewport(0, 0, m_width, m_height);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glBindTexture(GL_TEXTURE_2D, m_backgroundTexture);
    // The texture is modulated by the current colour: white shows it as it is.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    PushPixelMatrices();
    DrawTexturedQuad(0.0f, 0.0f, static_cast<float>(m_width), static_cast<float>(m_height));
    PopPixelMatrices();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glPopAttrib();
}

void QvOpenGLRender::DrawGradient()
{
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
    glViewport(0, 0, m_width, m_height);
    glDisable(GL_LIGHTING);
    // Smooth shading blends the two bottom corners into the two top ones; flat shading would give
    // the polygon a single colour.
    glShadeModel(GL_SMOOTH);
    PushPixelMatrices();
    glBegin(GL_POLYGON);
    glColor3ub(kQvGradientBottom[0], kQvGradientBottom[1], kQvGradientBottom[2]);
    glVertex2d(0.0, 0.0);
    glVertex2d(m_width, 0.0);
    glColor3ub(kQvGradientTop[0], kQvGradientTop[1], kQvGradientTop[2]);
    glVertex2d(m_width, m_height);
    glVertex2d(0.0, m_height);
    glEnd();
    PopPixelMatrices();
    glPopAttrib();
}

// Fills a column-major matrix from the view's size, fit and camera mode without touching GL, so
// that drawing and the stored copy use the same numbers. The view must have a width and height
// above zero.
void QvOpenGLRender::GetViewProjection(const QvView* view, double out[16]) const
{
    const double w = view->GetWidth();
    const double h = view->GetHeight();
    // The unit square spans the fit's smaller side about the fit's centre (the whole
    // viewport without a fit).
    std::int32_t fit[4];
    view->GetFit(fit);
    const double half = std::max(1, std::min(fit[2], fit[3])) / 2.0;
    const double cx = fit[0] - view->GetOrigin().x + fit[2] / 2.0;
    const double cy = fit[1] - view->GetOrigin().y + fit[3] / 2.0;
    // Measures the viewport's edges from the fit's centre in units of half its smaller side. An
    // 800 x 600 view whose fit covers it has half = 300, so l and r are -1.33 and 1.33, and b and
    // t are -1 and 1.
    const double l = -cx / half, r = (w - cx) / half, b = -cy / half, t = (h - cy) / half;
    const double n = 1.0;
    // An eye z of 102 gives a far plane at 205. The z must be above 0, because at 0 the two planes
    // coincide and f - n is zero.
    const double f = 2.0 * m_pCamera->m_eye[2] + 1.0;
    std::fill(out, out + 16, 0.0);
    if (m_pCamera->IsOrthographic())
    {
        // The same matrix as glOrtho, with the offsets in elements 12 to 14.
        out[0] = 2.0 / (r - l);
        out[5] = 2.0 / (t - b);
        out[10] = -2.0 / (f - n);
        out[12] = -(r + l) / (r - l);
        out[13] = -(t + b) / (t - b);
        out[14] = -(f + n) / (f - n);
        out[15] = 1.0;
    }
    else
    {
        // The same matrix as glFrustum. The extents apply at distance 1, so the fit's smaller side
        // spans 90 degrees. Element 11 makes w the distance in front of the eye, which produces
        // the foreshortening, and element 15 stays 0.
        out[0] = 2.0 * n / (r - l);
        out[5] = 2.0 * n / (t - b);
        out[8] = (r + l) / (r - l);
        out[9] = (t + b) / (t - b);
        out[10] = -(f + n) / (f - n);
        out[11] = -1.0;
        out[14] = -2.0 * f * n / (f - n);
    }
}

// Rebuilds the matrix from the camera and the view's transform instead of reading GL, so it also
// works between frames and reflects a view moved since the last one.
void QvOpenGLRender::GetViewModelView(const QvView* view, double out[16]) const
{
    QvPoint eye, target;
    QvVector up;
    m_pCamera->GetLookAt(eye, target, up);
    // Builds the camera's axes: forward, right and a corrected up. The given up need not be
    // perpendicular to the line of sight, but it must not be parallel to it, or the cross product
    // vanishes.
    QvVector f = target - eye;
    f.Normalize();
    QvVector s = f.Cross(up);
    s.Normalize();
    QvVector u = s.Cross(f);
    u.Normalize();

    // gluLookAt's matrix: rows s, u, -f, after a shift by -eye.
    QvMatrix look = QvIdentity4();
    for (int j = 0; j < 3; ++j)
    {
        look[0][j] = s[j];
        look[1][j] = u[j];
        look[2][j] = -f[j];
    }
    QvMatrix toEye = QvIdentity4();
    for (int i = 0; i < 3; ++i)
        toEye[i][3] = -eye[i];

    // Read from right to left, the product below translates a model point, scales it, turns it,
    // and then takes it to the eye. A coordinate of 1 with translation 2 and scale 3 becomes 9
    // before the rotation.
    const QvTransform& t = view->GetTransform();
    QvMatrix scale = QvIdentity4();
    scale[0][0] = scale[1][1] = scale[2][2] = t.m_scale;
    QvMatrix translate = QvIdentity4();
    for (int i = 0; i < 3; ++i)
        translate[i][3] = t.m_translation[i];

    // The zoom is uniform, so it commutes with the rotation.
    const QvMatrix modelView = look * toEye * Pad4(t.m_rotation) * scale * translate;
    modelView.ToGLMatrix(out);
}

void QvOpenGLRender::ApplyViewProjection(const QvView* view) const
{
    double matrix[16];
    GetViewProjection(view, matrix);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(matrix);
    glMatrixMode(GL_MODELVIEW);
}

// Replaces the model-view, camera included, instead of multiplying onto what SetupCamera loaded.
// It also narrows the viewport to the view, which glLoadMatrix does not affect.
void QvOpenGLRender::ApplyViewTransform(const QvView* view) const
{
    double matrix[16];
    GetViewModelView(view, matrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(matrix);
    glViewport(view->GetOrigin().x, view->GetOrigin().y, view->GetWidth(), view->GetHeight());
}

void QvOpenGLRender::DrawViews()
{
    QvViewManager* manager = QvViewManager::Instance();
    // With a single view nothing is pushed, so its matrix stays loaded after the frame and
    // UnProjectByCurrentModelView can recognise it. With several, the camera's matrix comes back
    // after each view.
    const bool several = manager->GetViewCount() >= 2;
    std::vector<QvEntity*> entities;

    // These groups include the enable flags of the depth and stencil tests, so both are off again
    // for the borders.
    glPushAttrib(GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    for (QvView* view : manager->GetViews())
    {
        // A view without area has no aspect and shows nothing.
        if (view->GetWidth() <= 0 || view->GetHeight() <= 0)
            continue;
        if (several)
            glPushMatrix();

        ApplyViewProjection(view);
        ApplyViewTransform(view);

        QvViewDrawInfo* info = view->GetDrawInfo();
        const std::vector<QvPlane*>& planes = info->GetClipPlanes();
        // Planes beyond kMaxClipPlanes are ignored; the same count is used below to switch them
        // off.
        const std::size_t planeCount = std::min(planes.size(), QvViewDrawInfo::kMaxClipPlanes);
        for (std::size_t j = 0; j < planeCount; ++j)
        {
            const GLenum id = static_cast<GLenum>(GL_CLIP_PLANE0 + j);
            // GL transforms the plane by the current model-view when it is set, so this must
            // follow ApplyViewTransform. The coefficients are then in the same space as the model.
            glClipPlane(id, planes[j]->m_coef);
            glEnable(id);
        }

        if (m_pModel != nullptr)
        {
            entities.clear();
            m_pModel->GetAllEntities(entities);
            QvDrawerMgr* drawers = QvDrawerMgr::Instance();
            for (QvEntity* entity : entities)
            {
                // Bit 0 must be set and bit 12 clear: a state of 0x0003 is drawn, 0x1001 and
                // 0x1000 are not. The view can also hide an entity that passes this test.
                if (entity == nullptr || (entity->m_state & 0x1001u) != 1u || info->IsEntityHidden(entity))
                    continue;
                // Entity types without a registered drawer are skipped.
                if (QvDrawer* drawer = drawers->GetDrawer(entity->GetType()))
                    drawer->Draw(entity, info);
            }
        }

        // Clip plane switches are not in the attribute groups saved above, so they are turned off
        // by hand; otherwise they would cut the next view and the borders.
        for (std::size_t j = 0; j < planeCount; ++j)
            glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + j));

        // The drawers restore what they change, so these are still what GL holds.
        double matrix[16];
        // Picking and projecting read these copies later. A view skipped above for having no area
        // keeps the ones it had.
        GetViewProjection(view, matrix);
        view->SetProjectionMatrix(matrix);
        GetViewModelView(view, matrix);
        view->SetModelViewMatrix(matrix);
        if (several)
            glPopMatrix();
    }
    glPopAttrib();
}

void QvOpenGLRender::DrawViewFrames()
{
    QvViewManager* manager = QvViewManager::Instance();
    if (manager->GetViewCount() < 2)
        return;
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_LINE_BIT);
    glViewport(0, 0, m_width, m_height);
    glDisable(GL_LIGHTING);
    PushPixelMatrices();
    glLineWidth(0.75f);
    glColor3ub(kQvViewFrameColor[0], kQvViewFrameColor[1], kQvViewFrameColor[2]);
    for (const QvView* view : manager->GetViews())
    {
        const double x = view->GetOrigin().x;
        const double y = view->GetOrigin().y;
        const double w = view->GetWidth();
        const double h = view->GetHeight();
        glBegin(GL_LINE_LOOP);
        // The left and bottom lines are moved in by one pixel. A view at x = 0 with width 400 gets
        // its sides at 1 and 400, and a neighbour starting at 400 has its left side at 401.
        glVertex2d(x + 1.0, y + 1.0);
        glVertex2d(x + w, y + 1.0);
        glVertex2d(x + w, y + h);
        glVertex2d(x + 1.0, y + h);
        glEnd();
    }
    PopPixelMatrices();
    glPopAttrib();
}

// ---- Window and world -------------------------------------------------------------------

double QvOpenGLRender::ToGLY(std::int32_t y) const
{
    // GL counts y from the bottom. In a window 600 high whose y runs down, 10 becomes 590; Project
    // applies the same flip in reverse.
    return Status()->m_bWindowYUp ? static_cast<double>(y) : static_cast<double>(m_height) - y;
}

// Depth 0 is the near plane and 1 the far one. A null view or a matrix that cannot be inverted
// gives a default point, which the caller cannot tell from a real result.
QvPoint QvOpenGLRender::UnProject(const QvView* view, const QvGDIPoint& p, double depth) const
{
    if (view == nullptr)
        return QvPoint();
    GLint viewport[4];
    ViewportOf(view, viewport);
    double x = 0.0, y = 0.0, z = 0.0;
    if (gluUnProject(static_cast<double>(p.x), ToGLY(p.y), depth, view->GetModelViewMatrix(),
                     view->GetProjectionMatrix(), viewport, &x, &y, &z) != GL_TRUE)
        return QvPoint();
    return QvPoint(x, y, z);
}

QvPoint QvOpenGLRender::UnProjectInActiveView(const QvGDIPoint& p, double depth) const
{
    return UnProject(QvViewManager::Instance()->GetActiveView(), p, depth);
}

// Reads the depth buffer, so the frame must still be there and the pixel should belong to the
// active view, whose matrices are used. Over the background it returns a point on the far plane.
QvPoint QvOpenGLRender::GetPointUnderCursor(const QvGDIPoint& p) const
{
    GLfloat depth = 1.0f; // stays the far plane when the pixel lies outside the window
    glReadPixels(p.x, TruncToInt(ToGLY(p.y)), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return UnProjectInActiveView(p, depth);
}

// The result is in GL window coordinates: y counts from the bottom and the third component is the
// depth. UnProjectByViewTransform takes the same form.
QvPoint QvOpenGLRender::ProjectToWindow(const QvView* view, const QvPoint& p) const
{
    if (view == nullptr)
        return QvPoint();
    GLint viewport[4];
    ViewportOf(view, viewport);
    double x = 0.0, y = 0.0, z = 0.0;
    if (gluProject(p[0], p[1], p[2], view->GetModelViewMatrix(), view->GetProjectionMatrix(), viewport, &x, &y,
                   &z) != GL_TRUE)
        return QvPoint();
    return QvPoint(x, y, z);
}

QvPoint QvOpenGLRender::ProjectToWindow(const QvPoint& p) const
{
    return ProjectToWindow(QvViewManager::Instance()->GetActiveView(), p);
}

QvGDIPoint QvOpenGLRender::Project(const QvView* view, const QvPoint& p) const
{
    if (view == nullptr)
        return QvGDIPoint();
    const QvPoint w = ProjectToWindow(view, p);
    const double y = Status()->m_bWindowYUp ? w[1] : static_cast<double>(m_height) - w[1];
    // Adding 0.5 before truncating rounds coordinates from 0 upwards to the nearest pixel: 10.4
    // gives 10 and 10.6 gives 11.
    return QvGDIPoint(TruncToInt(w[0] + 0.5), TruncToInt(y + 0.5));
}

QvGDIPoint QvOpenGLRender::ProjectInActiveView(const QvPoint& p) const
{
    return Project(QvViewManager::Instance()->GetActiveView(), p);
}

// Measures y from the top whatever m_bWindowYUp says, unlike Project, and does not round.
QvPoint QvOpenGLRender::ProjectToWindowFlipped(const QvPoint& p, bool keepDepth) const
{
    const QvPoint w = ProjectToWindow(p);
    return QvPoint(w[0], static_cast<double>(m_height) - w[1], keepDepth ? w[2] : 0.0);
}

// Takes the model-view from the view's present transform but the projection from its last drawn
// frame, so it follows a view that has been moved and not yet redrawn.
QvPoint QvOpenGLRender::UnProjectByViewTransform(const QvView* view, const QvPoint& w) const
{
    if (view == nullptr)
        return QvPoint();
    double mv[16];
    GetViewModelView(view, mv);
    GLint viewport[4];
    ViewportOf(view, viewport);
    double x = 0.0, y = 0.0, z = 0.0;
    if (gluUnProject(w[0], w[1], w[2], mv, view->GetProjectionMatrix(), viewport, &x, &y, &z) != GL_TRUE)
        return QvPoint();
    return QvPoint(x, y, z);
}

QvPoint QvOpenGLRender::UnProjectByViewTransform(const QvPoint& w) const
{
    return UnProjectByViewTransform(QvViewManager::Instance()->GetActiveView(), w);
}

// Finds the view by the matrix GL holds now instead of asking for the active one. The first match
// wins, and with no match the result is a default point. Here y is measured from the top
// regardless of m_bWindowYUp.
QvPoint QvOpenGLRender::UnProjectByCurrentModelView(const QvGDIPoint& p, double depth) const
{
    double current[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, current);
    // GL holds the matrix in single precision: compare with the stored one rounded alike.
    const QvView* view = nullptr;
    for (const QvView* candidate : QvViewManager::Instance()->GetViews())
    {
        const double* stored = candidate->GetModelViewMatrix();
        bool equal = true;
        for (int i = 0; i < 16 && equal; ++i)
            equal = IsZero(static_cast<double>(static_cast<float>(stored[i])) - current[i]);
        if (equal)
        {
            view = candidate;
            break;
        }
    }
    if (view == nullptr)
        return QvPoint();
    GLint viewport[4];
    ViewportOf(view, viewport);
    double x = 0.0, y = 0.0, z = 0.0;
    if (gluUnProject(static_cast<double>(p.x), static_cast<double>(m_height) - p.y, depth, view->GetModelViewMatrix(),
                     view->GetProjectionMatrix(), viewport, &x, &y, &z) != GL_TRUE)
        return QvPoint();
    return QvPoint(x, y, z);
}

// Joins the pixel's points on the near and far planes, which gives the right direction for both
// camera modes: parallel rays in orthographic, rays fanning out from the eye in perspective.
QvLine QvOpenGLRender::GetPickRay(const QvView* view, const QvGDIPoint& p) const
{
    const QvPoint a = UnProject(view, p, 0.0);
    const QvPoint b = UnProject(view, p, 1.0);
    return QvLine(a, b - a); // the constructor normalises the direction
}

QvLine QvOpenGLRender::GetPickRay(const QvGDIPoint& p) const
{
    return GetPickRay(QvViewManager::Instance()->GetActiveView(), p);
}

QvPoint QvOpenGLRender::MapToTrackball(const QvGDIPoint& p) const
{
    // A window one pixel wide or high would divide by zero.
    const double wSpan = std::max(1, m_width - 1);
    const double hSpan = std::max(1, m_height - 1);
    // Maps the pixel range to -1..1: in a window 801 wide, 0, 400 and 800 become -1, 0 and 1.
    const double x = p.x * 2.0 / wSpan - 1.0;
    const double y0 = p.y * 2.0 / hSpan;
    const double y = Status()->m_bWindowYUp ? y0 - 1.0 : 1.0 - y0;
    const double r2 = x * x + y * y;
    // Near the centre the point lies on a unit sphere, further out on a hyperbolic sheet. Both
    // give about 0.707 at r2 = 0.5, so a drag crosses the border without a jump, and a corner (r2
    // = 2) still has a height of about 0.354.
    const double z = r2 < 0.5 ? std::sqrt(1.0 - r2) : 1.0 / (2.0 * std::sqrt(r2));
    return QvPoint(x, y, z);
}

// ---- Smaller operations -------------------------------------------------------------------

void QvOpenGLRender::Flush() { glFlush(); }

// Asks GL for what it holds at this moment, which need not match the copy stored in a view.
void QvOpenGLRender::GetProjectionMatrix(double out[16]) const { glGetDoublev(GL_PROJECTION_MATRIX, out); }

void QvOpenGLRender::GetModelViewMatrix(double out[16]) const { glGetDoublev(GL_MODELVIEW_MATRIX, out); }

bool QvOpenGLRender::HasGeometryUnderCursor(const QvGDIPoint& p) const
{
    GLfloat depth = 1.0f;
    glReadPixels(p.x, TruncToInt(ToGLY(p.y)), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // 1.0 is the cleared depth, so an exact comparison is enough. A pixel outside the window
    // leaves the initial 1.0 and counts as empty.
    return depth != 1.0f;
}

bool QvOpenGLRender::IsKindPickable(std::int32_t kind, std::uint32_t pickMask)
{
    // Indexed by stencil kind, with slot 0 as filler, so the order must follow the kind numbers.
    // One shared bit is enough: kind 3 (0x118) matches a mask of 0x10 but not 0x20.
    static constexpr std::uint32_t kMasks[13] = {0,          0x3c,       0xb8,  0x118, 0x58,       0x800,     0x10000038,
                                                 0x20000039, 0x40000018, 0x80a, 0x40000039, 0x83c, 0x40000098};
    if (kind < 1 || kind > 12)
        return false;
    return (kMasks[kind] & pickMask) != 0;
}

void QvOpenGLRender::PickStencilKind(const QvGDIPoint& p)
{
    GLubyte values[4] = {0, 0, 0, 0};
    // The default alignment of 4 would start the second row of two bytes at offset 4, past the end
    // of the array.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The block's lower-left pixel is the cursor's own and arrives first, so its kind wins over
    // the neighbours, which only help with near misses.
    glReadPixels(p.x, TruncToInt(ToGLY(p.y)), 2, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values);
    QvRenderStatus* status = Status();
    status->m_pickedStencilKind = 0;
    for (const GLubyte value : values)
    {
        // Drops the label bit, so a tooth pixel under its number (0x82) still counts as kind 2.
        const std::int32_t v = value & kQvStencilKind;
        if (IsKindPickable(v, status->m_pickMask))
        {
            status->m_pickedStencilKind = v;
            return;
        }
    }
}

void QvOpenGLRender::DrawAxisGizmo()
{
    if (m_height <= 0)
        return;
    const std::int32_t gizmoH = 100;
    // Gives the gizmo the window's aspect: a 1600 x 800 window makes it 200 wide. The projection
    // below uses the same ratio, so the arrows are not stretched.
    const std::int32_t gizmoW = TruncToInt(gizmoH * static_cast<double>(m_width) / m_height);
    GLUquadric* quadric = gluNewQuadric();
    if (quadric == nullptr)
        return;
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT | GL_VIEWPORT_BIT);
    glEnable(GL_DEPTH_TEST);
    // Lets glColor tint the lit cylinders, even if a drawer has left colour material disabled.
    glEnable(GL_COLOR_MATERIAL);
    const double aspect = static_cast<double>(gizmoW) / gizmoH;
    for (const QvView* view : QvViewManager::Instance()->GetViews())
    {
        glViewport(view->GetOrigin().x + view->GetWidth() - gizmoW, view->GetOrigin().y, gizmoW, gizmoH);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-aspect, aspect, -1.0, 1.0, -10.0, 10.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        double rotation[16];
        // Takes the rotation alone, so the gizmo turns with the view but ignores its zoom and
        // shift.
        view->GetTransform().m_rotation.ToGLMatrixPadded(rotation);
        glMultMatrixd(rotation);
        struct Axis
        {
            float colour[3];
            double angle, ax, ay, az;
        };
        // gluCylinder builds along +z. Turning by 90 about y points it along x, by -90 about x
        // along y, and the z arrow needs no turn.
        const Axis axes[3] = {{{0.5f, 0.125f, 0.125f}, 90.0, 0.0, 1.0, 0.0},
                              {{0.125f, 0.5f, 0.125f}, -90.0, 1.0, 0.0, 0.0},
                              {{0.125f, 0.125f, 0.5f}, 0.0, 0.0, 0.0, 1.0}};
        for (const Axis& axis : axes)
        {
            glPushMatrix();
            if (axis.angle != 0.0)
                glRotated(axis.angle, axis.ax, axis.ay, axis.az);
            glColor3fv(axis.colour);
            gluCylinder(quadric, 0.05, 0.05, 0.6, 32, 1);
            glTranslated(0.0, 0.0, 0.6);
            // The cone starts at 0.6 and is 0.2 long, so the tip stands at 0.8, the point where
            // DrawAxisLabels puts its letters.
            gluCylinder(quadric, 0.1, 0.0, 0.2, 32, 1);
            glPopMatrix();
        }
        DrawAxisLabels(view->GetTransform().m_rotation, gizmoH);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    glPopAttrib();
    gluDeleteQuadric(quadric);
}

void QvOpenGLRender::DrawAxisLabels(const QvMatrix& rotation, std::int32_t gizmoH)
{
    // Created on first use and reused for the three letters and later frames; the destructor frees
    // it.
    if (m_pAxisLabel == nullptr)
    {
        m_pAxisLabel = new QvAuxText3D();
        m_pAxisLabel->m_clr = QvColor(255, 255, 255);
        m_pAxisLabel->m_bFrontMost = true;
    }
    // The labels' unit is a 250th of the arrows': (200, 0, 0) is the tip of the X arrow.
    // In the arrows' own unit the gizmo spans +-1, and 200 would lie far outside its view.
    constexpr double kLabelUnit = 1.0 / 250.0;
    // The screen's right and up in the turned gizmo (the rotation's rows), one pixel
    // long: the label's edge of m_size is that many pixels high.
    const double pixel = 2.0 / gizmoH / kLabelUnit;
    QvVector right(rotation[0][0], rotation[0][1], rotation[0][2]);
    QvVector up(rotation[1][0], rotation[1][1], rotation[1][2]);
    // The gizmo's view is 2 units high, so with gizmoH at 100 a pixel is 2 / 100 * 250 = 5 label
    // units.
    right = right * pixel;
    up = up * pixel;
    glPushMatrix();
    glScaled(kLabelUnit, kLabelUnit, kLabelUnit);
    const struct
    {
        const char* text;
        QvPoint at;
    } labels[3] = {{"X", QvPoint(200, 0, 0)}, {"Y", QvPoint(0, 200, 0)}, {"Z", QvPoint(0, 0, 200)}};
    for (const auto& label : labels)
    {
        m_pAxisLabel->SetText(label.text);
        // The text keeps its proportions: as wide as its aspect makes the edge.
        m_pAxisLabel->SetPlacement(label.at, right * m_pAxisLabel->m_aspect, up);
        m_pAxisLabel->Draw(nullptr);
    }
    glPopMatrix();
}

void QvOpenGLRender::DrawRubberBand()
{
    const QvGDIRect& r = Status()->m_rubberBand;
    if (r.IsEmpty())
        return;
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT);
    glViewport(0, 0, m_width, m_height);
    glDisable(GL_LIGHTING);
    // Keeps the band in front of the scene and leaves the depth buffer as it was for later picks.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 1.0f, 0.25f);
    PushPixelMatrices();
    // The corners' winding depends on which way the window's y runs. Face culling is off from
    // InitRender, so the quad is filled either way.
    const double top = ToGLY(r.m_topLeft.y);
    const double bottom = ToGLY(r.m_bottomRight.y);
    glBegin(GL_QUADS);
    glVertex2d(r.m_topLeft.x, bottom);
    glVertex2d(r.m_bottomRight.x, bottom);
    glVertex2d(r.m_bottomRight.x, top);
    glVertex2d(r.m_topLeft.x, top);
    glEnd();
    PopPixelMatrices();
    glPopAttrib();
}

// Drops the old textures at once and leaves loading to DrawIconStrip, so the new files are read
// when the strip is next drawn.
void QvOpenGLRender::SetIconPaths(const std::vector<std::string>& paths)
{
    if (!m_iconTextures.empty())
        glDeleteTextures(static_cast<GLsizei>(m_iconTextures.size()), m_iconTextures.data());
    m_iconTextures.clear();
    m_iconPaths = paths;
}

// Appends to the list, so it must start out empty; SetIconPaths or ReleaseTextures sees to that.
bool QvOpenGLRender::LoadIconTextures()
{
    m_iconTextures.reserve(m_iconPaths.size());
    for (const std::string& path : m_iconPaths)
    {
        QvImage image;
        // An unreadable icon keeps its slot with texture 0, so the strip's spacing stays.
        m_iconTextures.push_back(image.ReadFromFile(path) ? UploadImageTexture(image) : 0u);
    }
    return true;
}

void QvOpenGLRender::DrawIconStrip()
{
    if (m_iconPaths.empty())
        return;
    // Differing sizes mean the icons have not been loaded since the paths were set or the textures
    // released. Failed icons keep a slot, so they are not read again each frame.
    if (m_iconTextures.size() != m_iconPaths.size())
    {
        SetIconPaths(std::vector<std::string>(m_iconPaths));
        (void)LoadIconTextures();
    }
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, m_width, m_height);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    // Drops texels with an alpha of 0.5 or less, which cuts out the icon's shape without blending.
    // RGB icons have an alpha of 1 and show in full.
    glAlphaFunc(GL_GREATER, 0.5f);
    // Puts each fragment at depth 0, so that the icons pass the GL_LEQUAL test in front of the
    // scene.
    glDepthRange(0.0, 0.0);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    PushPixelMatrices();
    for (std::size_t i = 0; i < m_iconTextures.size(); ++i)
    {
        if (m_iconTextures[i] == 0)
            continue;
        glBindTexture(GL_TEXTURE_2D, m_iconTextures[i]);
        // Icons are 36 pixels square at a pitch of 100: the first spans x = 8 to 44, the second
        // 108 to 144.
        const float x = 8.0f + 100.0f * static_cast<float>(i);
        DrawTexturedQuad(x, 8.0f, x + 36.0f, 44.0f);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    PopPixelMatrices();
    glDepthRange(0.0, 1.0);
    glPopAttrib();
}

// Draws one entity with the draw info of the renderer's own spare views, not those of
// QvViewManager::Instance(). It sets no matrices, viewport or tests and does not check the
// entity's state bits, so the caller must prepare these.
void QvOpenGLRender::DrawEntity(QvEntity* entity)
{
    QvView* view = m_spareViews.GetActiveView();
    if (entity == nullptr || view == nullptr)
        return;
    if (QvDrawer* drawer = QvDrawerMgr::Instance()->GetDrawer(entity->GetType()))
        drawer->Draw(entity, view->GetDrawInfo());
}
