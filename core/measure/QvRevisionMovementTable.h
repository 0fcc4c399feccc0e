// SPDX-License-Identifier: GPL-3.0-or-later
// The movement table of the doctor-revision panel: how far the picked tooth has moved
// from its initial placement, three translations along its own axes with the clinical
// direction words and three signed rotations, as UTF-8 texts. Main thread or any
// thread: no state.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/geometry/QvPoint.h"

class QvScheme;
class QvTreatStep;

// Three columns: the two group titles, six direction or rotation labels, six values.
// Rows of columns 1 and 2: mesial/distal, bucco-lingual, vertical, torque, tip, rotation.
using QvMovementTableColumns = std::array<std::vector<std::string>, 3>;

// The table for translation (mm) and rotation vector (degrees) of the tooth numbered
// fdi (0: no tooth). Translations are written as magnitudes under their direction word,
// rotations with their sign. The buccal side is +y for 20-29, 40-49, 60-69 and 80-89
// and -y for every other number.
QvMovementTableColumns QvRevisionMovementTable(const QvVector& translation, const QvVector& rotation, int fdi);

// The table of a step: the movement of its tooth's mesh centre, in the tooth's axes at
// its initial step, from there to the step. The zero table for a null step, a step
// without tooth, or a tooth without an initial step.
QvMovementTableColumns QvRevisionMovementTableOf(const QvScheme& scheme, const QvTreatStep* step);
