// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/QvView.h"

#include <algorithm>

namespace
{
// Keeps one view's rectangle, fit, navigation and last stored matrices for the code that draws and
// picks in it. Both constructors set the matrices to identity, so they can be read before a draw
// has stored real ones. SetRect drops the fit, so a fit has to be set after the rectangle it
// belongs to; until then GetFit falls back on GetViewport.
void SetIdentity16(double m[16])
{
    std::fill(m, m + 16, 0.0);
    m[0] = m[5] = m[10] = m[15] = 1.0;
}
} // namespace

QvView::QvView()
{
    SetIdentity16(m_modelView);
    SetIdentity16(m_projection);
}

QvView::QvView(const QvGDIPoint& origin, std::int32_t width, std::int32_t height)
    : m_origin(origin), m_width(width), m_height(height)
{
    SetIdentity16(m_modelView);
    SetIdentity16(m_projection);
}

void QvView::SetRect(const QvGDIPoint& origin, std::int32_t width, std::int32_t height)
{
    m_origin = origin;
    m_width = width;
    m_height = height;
    m_bHasFit = false;
}

void QvView::SetFit(const QvGDIPoint& origin, std::int32_t width, std::int32_t height)
{
    m_fit[0] = origin.x;
    m_fit[1] = origin.y;
    m_fit[2] = width;
    m_fit[3] = height;
    m_bHasFit = true;
}

void QvView::GetFit(std::int32_t fit[4]) const
{
    if (!m_bHasFit)
    {
        GetViewport(fit);
        return;
    }
    std::copy(m_fit, m_fit + 4, fit);
}

bool QvView::ContainsPoint(const QvGDIPoint& p) const
{
    // A view at x 0 with width 400 holds x 0 to 400, so a neighbour starting at 400 shares that
    // edge.
    return m_origin.x <= p.x && p.x <= m_origin.x + m_width && m_origin.y <= p.y && p.y <= m_origin.y + m_height;
}

void QvView::GetViewport(std::int32_t viewport[4]) const
{
    viewport[0] = m_origin.x;
    viewport[1] = m_origin.y;
    viewport[2] = m_width;
    viewport[3] = m_height;
}

void QvView::SetModelViewMatrix(const double matrix[16])
{
    std::copy(matrix, matrix + 16, m_modelView);
    // Raised by the model-view alone; storing only a projection leaves HasDrawMatrices false.
    m_bHasDrawMatrices = true;
}

void QvView::SetProjectionMatrix(const double matrix[16]) { std::copy(matrix, matrix + 16, m_projection); }

void QvView::CopyNavigation(const QvView& other)
{
    // Rectangle, id, stored matrices and draw information stay this view's own.
    m_transform.m_rotation = other.m_transform.m_rotation;
    m_transform.m_translation = other.m_transform.m_translation;
    m_transform.m_scale = other.m_transform.m_scale;
}
