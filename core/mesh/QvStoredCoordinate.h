// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds on what a file says of where things are. Models are in millimetres: a
// tooth spans about 25 mm, a jaw about 100, a head about 250 (a CBCT's largest field of
// view, the jaw bone and the airway in it, spans under 300), and a scanner's or a CT's
// frame puts the jaw within a few hundred of its origin (the real patient's teeth lie
// within 82 mm of theirs). A coordinate that is not a finite number, lies more than a
// metre from the origin along an axis, or a mesh longer than 400 mm along an axis, makes
// the file damaged: every view, measure and collision check of the case would be
// worthless (and silently so). QvStoredPlacement.h bounds what places things.
#pragma once

#include <algorithm>
#include <cmath>

inline constexpr double kQvMaxStoredCoordinate = 1.0e3;
// Along each axis, for one mesh and for all the meshes of a case together.
inline constexpr double kQvMaxStoredExtent = 400.0;

// False for NaN and the infinities as well.
inline bool QvIsStoredCoordinate(double c) { return std::fabs(c) <= kQvMaxStoredCoordinate; }

inline bool QvIsStoredPoint(double x, double y, double z)
{
    return QvIsStoredCoordinate(x) && QvIsStoredCoordinate(y) && QvIsStoredCoordinate(z);
}

// The box of stored points, grown one point at a time as a reader takes them.
struct QvStoredExtent
{
    double lo[3] = {kQvMaxStoredCoordinate, kQvMaxStoredCoordinate, kQvMaxStoredCoordinate};
    double hi[3] = {-kQvMaxStoredCoordinate, -kQvMaxStoredCoordinate, -kQvMaxStoredCoordinate};

    void Add(double x, double y, double z)
    {
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
        lo[2] = std::min(lo[2], z), hi[2] = std::max(hi[2], z);
    }
    // True for no points at all.
    bool Fits() const
    {
        return hi[0] - lo[0] <= kQvMaxStoredExtent && hi[1] - lo[1] <= kQvMaxStoredExtent &&
               hi[2] - lo[2] <= kQvMaxStoredExtent;
    }
};
