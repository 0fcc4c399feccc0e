// SPDX-License-Identifier: GPL-3.0-or-later
// Tooth frames the case reader accepts at the edges of its check, and the drag a gizmo
// makes of its frame (a move along its X arrow, a turn on its rings about Z and X), for
// the editors' tests: every such frame, dragged, must write a plan that reads back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/geometry/QvFrame.h"
#include "core/geometry/QvMatrix.h"

namespace qvtest {

struct DemoFrameRow
{
    std::string name;
    std::function<void(QvFrame&)> craft; // applied to a set, orthonormal frame
};

inline std::vector<DemoFrameRow> DemoFramesTheReaderAccepts()
{
    const auto scaleX = [](double k) { return [k](QvFrame& f) { f.m_dirX = f.m_dirX * k; }; };
    return {
        {"AxesOnePointZeroFiveLong",
         [](QvFrame& f) {
             f.m_dirX = f.m_dirX * 1.05;
             f.m_dirY = f.m_dirY * 1.05;
             f.m_dirZ = f.m_dirZ * 1.05;
         }},
        {"XAThousandthLong", scaleX(1.001)},
        {"XATenThousandthLong", scaleX(1.0001)},
        // Z leans towards X and towards Y: its cosines with both just under the check's 1e-4.
        {"ZOffPerpendicularToXAndYBy0_9e4",
         [](QvFrame& f) {
             f.m_dirZ = f.m_dirZ + (f.m_dirX + f.m_dirY) * 0.9e-4;
             f.m_dirZ.Normalize();
         }},
        {"LeftHandedZNegated", [](QvFrame& f) { f.m_dirZ = f.m_dirZ * -1.0; }},
        {"NeverSetAllAxesZero",
         [](QvFrame& f) {
             const QvVector zero(0.0, 0.0, 0.0);
             f.m_dirX = zero;
             f.m_dirY = zero;
             f.m_dirZ = zero;
         }},
    };
}

// The gizmo's frame after one damped drag, as QvAuxTransform::GetDragMatrix leaves it:
// an arrow moves the centre along the axis; a ring turns about its axis, keeping that
// axis and taking Z as the cross product of the two it turns (SetAxes).
inline QvFrame GizmoArrowDrag(QvFrame f, double mm)
{
    QvVector along = f.m_dirX;
    along.Normalize();
    f.m_centre = f.m_centre + along * mm;
    return f;
}

inline QvFrame GizmoRingTurn(QvFrame f, int axis, double degrees)
{
    QvVector n = axis == 0 ? f.m_dirX : axis == 1 ? f.m_dirY : f.m_dirZ;
    n.Normalize();
    const QvMatrix r(n, degrees * 3.14159265358979323846 / 180.0);
    if (axis == 0)
        f.SetAxes(f.m_dirX, r * f.m_dirY);
    else if (axis == 1)
        f.SetAxes(r * f.m_dirX, f.m_dirY);
    else
        f.SetAxes(r * f.m_dirX, r * f.m_dirY);
    return f;
}

} // namespace qvtest
