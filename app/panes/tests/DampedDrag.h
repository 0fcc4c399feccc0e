// SPDX-License-Identifier: GPL-3.0-or-later
// The drag the target-design tests give their gizmo port, as QvAuxTransform::GetDragMatrix
// damps it: the frame moved a fifth of the pointer's travel along the arrow (handle 0, +X)
// or turned two fifths of it about the ring's axis (handle 8, Z); the pointer's y is
// millimetres or degrees.
#pragma once

#include "core/geometry/QvFrame.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvGDI.h"
#include "core/render/aux/QvAuxTransform.h"

namespace qvtest {

inline void DampedGizmoDrag(QvAuxTransform& gizmo, const QvGDIPoint& from, const QvGDIPoint& to)
{
    QvFrame f = gizmo.m_curFrame;
    const double travel = to.y - from.y;
    if (gizmo.m_dragHandle == 0) {
        f.m_centre = f.m_centre + f.m_dirX * (travel / 5.0);
    } else if (gizmo.m_dragHandle == 8) {
        const QvMatrix r(f.m_dirZ, 2.0 * travel / 5.0 * 3.14159265359 / 180.0);
        f.SetAxes(r * f.m_dirX, r * f.m_dirY);
    }
    gizmo.SetFrame(f);
}

} // namespace qvtest
