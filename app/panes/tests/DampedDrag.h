// SPDX-License-Identifier: GPL-3.0-or-later
// The drag the target-design tests give their gizmo port, as QvAuxTransform::GetDragMatrix
// damps it: the frame moved a fifth of the pointer's travel along the arrow grabbed
// (handles 0 to 5: +X, -X, +Y, -Y, +Z, -Z of the frame) or turned two fifths of it about
// the ring's axis (handle 8, Z); the pointer's y is millimetres or degrees.
#pragma once

#include "core/geometry/QvFrame.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvGDI.h"
#include "core/render/aux/QvAuxTransform.h"

namespace qvtest {

// The direction of arrow handle (0 to 5) of a gizmo on frame f.
inline QvVector GizmoArrow(const QvFrame& f, int handle)
{
    const QvVector& axis = handle / 2 == 0 ? f.m_dirX : handle / 2 == 1 ? f.m_dirY : f.m_dirZ;
    return handle % 2 == 0 ? axis : axis * -1.0;
}

inline void DampedGizmoDrag(QvAuxTransform& gizmo, const QvGDIPoint& from, const QvGDIPoint& to)
{
    QvFrame f = gizmo.m_curFrame;
    const double travel = to.y - from.y;
    if (gizmo.m_dragHandle >= 0 && gizmo.m_dragHandle < QvAuxTransform::kFirstRing) {
        f.m_centre = f.m_centre + GizmoArrow(f, gizmo.m_dragHandle) * (travel / 5.0);
    } else if (gizmo.m_dragHandle == 8) {
        const QvMatrix r(f.m_dirZ, 2.0 * travel / 5.0 * 3.14159265359 / 180.0);
        f.SetAxes(r * f.m_dirX, r * f.m_dirY);
    }
    gizmo.SetFrame(f);
}

} // namespace qvtest
