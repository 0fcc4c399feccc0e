// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvAuxObject.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/model/QvEntityAnonymous.h"
#include "core/render/QvGL.h"
#include "core/render/QvMaterial.h"
#include "core/render/QvRenderStatus.h"

// Base of the overlay objects: takes the renderer from the render status once, at construction,
// and splits drawing into depth passes. DrawPasses decides which passes run and hands them to the
// derived DrawPass, for which BeginPass and PassColor supply GL state and colour. The free
// functions below set and scale colours and measure a pixel in model units.
QvAuxObject::QvAuxObject(bool withOwner) : m_pRender(QvRenderStatus::Instance()->GetRender())
{
    if (withOwner)
        m_pRelEntites.insert(new QvEntityAnonymous);
}

// Frees the anonymous entities and leaves the others to their owners. All of them are asked for
// their type, so they must still be alive here.
QvAuxObject::~QvAuxObject()
{
    for (QvEntity* entity : m_pRelEntites)
        if (entity->GetType() == kQvTypeEntityAnonymous)
            delete entity;
}

QvTypeCode QvAuxObject::GetType() const { return kQvTypeAuxObject; }

bool QvAuxObject::IsKindOf(QvTypeCode code) const { return code == kQvTypeAuxObject || QvObject::IsKindOf(code); }

QvEntity* QvAuxObject::GetOwner() const
{
    for (QvEntity* entity : m_pRelEntites)
        if (entity->GetType() == kQvTypeEntityAnonymous)
            return entity;
    return nullptr;
}

void QvAuxObject::DrawPasses(QvView* view)
{
    if (!IsShown())
        return;
    if (m_bFrontMost)
    {
        // Without a depth test nothing counts as hidden, so m_bDrawHidden has no effect here.
        DrawPass(view, kQvPassFrontMost);
        return;
    }
    DrawPass(view, kQvPassVisible);
    if (m_bDrawHidden)
        DrawPass(view, kQvPassHidden);
}

// Changes GL state without saving it; after a hidden pass, blending stays on and depth writes off
// until the caller restores them.
void QvAuxObject::BeginPass(std::int32_t pass)
{
    if (pass == kQvPassFrontMost)
    {
        glDisable(GL_DEPTH_TEST);
        return;
    }
    glEnable(GL_DEPTH_TEST);
    if (pass == kQvPassHidden)
    {
        // What lies behind the model, dimmed and modulated by what is already there.
        glDepthFunc(GL_GREATER);
        glEnable(GL_BLEND);
        // Result is source times alpha plus destination squared: 0.3 at full alpha over 0.5 gives
        // 0.55.
        glBlendFunc(GL_SRC_ALPHA, GL_DST_COLOR);
        glDepthMask(GL_FALSE);
    }
    else
    {
        glDepthFunc(GL_LEQUAL);
    }
}

// The hidden pass ignores selection. Channels are truncated: 255 becomes 76.
QvColor QvAuxObject::PassColor(std::int32_t pass, bool honourSelection) const
{
    if (pass == kQvPassHidden)
        return QvAuxScaled(m_clr, 0.3);
    if (honourSelection && IsSelectedState())
        return GetSelectedColor();
    return m_clr;
}

// Keeps the low byte and does not clamp: 256 turns into 0.
void QvAuxColor3(const QvColor& clr)
{
    glColor3ub(static_cast<GLubyte>(clr.m_r & 0xFF), static_cast<GLubyte>(clr.m_g & 0xFF),
               static_cast<GLubyte>(clr.m_b & 0xFF));
}

void QvAuxColor4(const QvColor& clr, std::uint8_t alpha)
{
    glColor4ub(static_cast<GLubyte>(clr.m_r & 0xFF), static_cast<GLubyte>(clr.m_g & 0xFF),
               static_cast<GLubyte>(clr.m_b & 0xFF), alpha);
}

QvColor QvAuxScaled(const QvColor& clr, double factor)
{
    return QvColor(static_cast<std::int32_t>(clr.m_r * factor), static_cast<std::int32_t>(clr.m_g * factor),
                   static_cast<std::int32_t>(clr.m_b * factor));
}

// Model length of one pixel at p under the current GL matrices, taken as the longer of the two
// window directions. Zero means it could not be measured, so check before dividing by it.
double QvAuxPixelLength(const QvPoint& p)
{
    GLdouble modelView[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    double wx = 0.0, wy = 0.0, wz = 0.0;
    if (gluProject(p[0], p[1], p[2], modelView, projection, viewport, &wx, &wy, &wz) != GL_TRUE)
        return 0.0;
    double longest = 0.0;
    for (const auto& [dx, dy] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}})
    {
        double x = 0.0, y = 0.0, z = 0.0;
        // Keeps p's own depth wz, so the step is sideways: at 100 pixels per unit the result is
        // 0.01.
        if (gluUnProject(wx + dx, wy + dy, wz, modelView, projection, viewport, &x, &y, &z) != GL_TRUE)
            return 0.0;
        const double length = QvPoint(x, y, z).Distance(p);
        if (!std::isfinite(length))
            return 0.0;
        longest = std::max(longest, length);
    }
    return longest;
}
