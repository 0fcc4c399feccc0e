// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds on what a file says of how things are placed: a placement or a frame that
// is not one, or that could place nothing within QvStoredCoordinate.h's bounds, makes
// the file damaged, as a coordinate past them does. The tolerances are loose: what the
// program writes (a turn computed in doubles, an attachment's or a bracket's scale in
// its columns, a frame whose Y is not made orthogonal) passes with room to spare.
#pragma once

#include <iosfwd>

#include "core/mesh/QvStoredCoordinate.h"

class QvFrame;
class QvMatrix;

// A placement taking a point within the coordinate bound to one within it moves it by
// less than (1 + sqrt(3)) times the bound along an axis.
inline constexpr double kQvMaxPlacementTranslation = 3.0 * kQvMaxStoredCoordinate;

// A matrix a file gives as a placement: empty (none set), or every element a finite
// number no larger than the translation bound; where it has an upper-left 3 x 3 block,
// that block turns and scales (each column of length 1/8 to 8, any two columns within
// 0.2 of perpendicular, as cosines); a 4 x 4's translation within the bound along each
// axis and its last row (0, 0, 0, 1).
[[nodiscard]] bool QvIsStoredPlacement(const QvMatrix& m);

// A frame a file gives: its origin a stored point, each axis a finite vector of length
// 1 within 0.1, or zero (a frame, or an axis, never set).
[[nodiscard]] bool QvIsStoredFrame(const QvFrame& frame);

// The binary forms read and checked: false on a failed stream or a placement or frame
// the checks above refuse (the stream then failed too); out is then unchanged.
[[nodiscard]] bool QvReadStoredPlacement(std::istream& is, QvMatrix& out);
[[nodiscard]] bool QvReadStoredFrame(std::istream& is, QvFrame& out);
