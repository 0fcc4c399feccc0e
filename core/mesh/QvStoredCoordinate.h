// SPDX-License-Identifier: GPL-3.0-or-later
// The bound on a vertex coordinate read from a file. Models are in millimetres: a jaw
// spans about 100 mm, and a scanner's or a CT's frame puts it within a few hundred of
// the origin, so ten metres lies far past any jaw. A coordinate that is not a finite
// number, or lies past the bound, makes the file damaged: every view, measure and
// collision check of the mesh would be worthless (and silently so).
#pragma once

#include <cmath>

inline constexpr double kQvMaxStoredCoordinate = 1.0e4;

// False for NaN and the infinities as well.
inline bool QvIsStoredCoordinate(double c) { return std::fabs(c) <= kQvMaxStoredCoordinate; }

inline bool QvIsStoredPoint(double x, double y, double z)
{
    return QvIsStoredCoordinate(x) && QvIsStoredCoordinate(y) && QvIsStoredCoordinate(z);
}
