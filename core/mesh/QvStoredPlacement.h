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

// The most a rotation the program computes in doubles strays from one: its columns'
// lengths from 1 and their cosines from 0 (what it writes strays by under 1e-12).
inline constexpr double kQvTurnTolerance = 1e-4;

// A placement that only turns and moves (a tooth's at a step, the lower jaw's in a bite):
// a stored placement, 4 x 4, whose upper-left 3 x 3 block is a rotation: columns of length
// 1 and perpendicular within kQvTurnTolerance, determinant +1 (no mirror).
[[nodiscard]] bool QvIsStoredMotion(const QvMatrix& m);

// A frame a file gives: its origin a stored point; either never set (all three axes
// zero: the program's own state of a tooth whose axes are not set yet, which grows no
// root and is measured by its points), or set: each axis a finite vector of length 1
// within 0.1, Z perpendicular to X and to Y within kQvTurnTolerance (the program makes it
// their cross product), X and Y within 0.2 of perpendicular as cosines (the program does
// not make Y orthogonal). A frame with some axes set and others not is none.
[[nodiscard]] bool QvIsStoredFrame(const QvFrame& frame);

// The binary forms read and checked: false on a failed stream or a placement or frame
// the checks above refuse (the stream then failed too); out is then unchanged. A set
// frame comes out orthonormal and right-handed (QvOrthonormalizeFrame), which is what
// the program writes back; a never-set one comes out as it was.
[[nodiscard]] bool QvReadStoredPlacement(std::istream& is, QvMatrix& out);
[[nodiscard]] bool QvReadStoredFrame(std::istream& is, QvFrame& out);

// The placement with its turn made a rotation again (its nearest rotation, the polar
// factor), its translation kept: what the program composes from two turns, each within
// kQvTurnTolerance of a rotation, strays by their sum and would no longer read. A
// placement that is not a 4 x 4 of finite numbers whose block turns without mirroring
// comes back as it was.
[[nodiscard]] QvMatrix QvNearestMotion(const QvMatrix& m);
// A set frame made orthonormal and right-handed: X normalised, Z = X x Y normalised, then
// Y = Z x X (a left-handed frame's Z turns over). A frame whose axes were never set (Z
// zero), or already orthonormal and right-handed to rounding (1e-12), is left as it is.
void QvOrthonormalizeFrame(QvFrame& frame);
