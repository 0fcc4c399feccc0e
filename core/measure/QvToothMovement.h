// SPDX-License-Identifier: GPL-3.0-or-later
// How far a tooth has moved from one placement to another: the displacement of a
// reference point (crown centre, centre of resistance or root apex) in the tooth's
// own axes at the first placement, and the rotation carrying its axes, with the
// texts the step-movement table shows for them. Main thread or any thread: no state.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPoint.h"

class QvScheme;
class QvToothBase;

// Reference points, in the order of the table's switch.
inline constexpr int kQvMoveCrownCentre = 0;
inline constexpr int kQvMoveResistanceCentre = 1;
inline constexpr int kQvMoveRootApex = 2;

// Root length (mm) of the jaw's tooth position 1..8; 0 for any other position.
double QvRootLength(bool upper, int position);
// 'A' for the patient's right (folded numbers 11-18, 31-38), 'B' for the left
// (21-28, 41-48), 0 for any other number. Deciduous numbers fold onto their place.
char QvMovementGroup(int fdi);

// The reference point in the tooth's own coordinates. The margin point comes from the
// stored crown loop, else from the crown rim of the mesh. False (out unchanged) for
// an empty mesh, or for the centre of resistance and the apex when neither loop holds
// a vertex: they would land anywhere.
[[nodiscard]] bool QvMoveReferencePoint(const QvToothBase& tooth, int reference, QvPoint& out);

struct QvToothMovement {
    QvVector translation; // along the tooth's X, Y, Z axes, mm
    QvVector rotation;    // rotation vector (axis x degrees, 0..180) in the same axes
    bool translationKnown = true; // false: the reference point could not be placed
};

// From the placement at the start (initial) to the one shown (current), both 4 x 4
// jaw-relative matrices. A reference point that cannot be placed leaves the
// translation unknown; the rotation does not depend on it. A reference other than
// 0..2 keeps the frame's own origin.
QvToothMovement QvComputeToothMovement(const QvToothBase& tooth, int reference, const QvMatrix& initial,
                                       const QvMatrix& current);

// The movement at a step of the scheme, from the tooth's initial step to its step
// at (or before) the step. False, out unchanged, for a tooth the table must not fill:
// deleted, extracted or hidden. A tooth without an initial step or without a step
// at or before the shown one has not moved (zero values).
[[nodiscard]] bool QvToothMovementAtStep(const QvScheme& scheme, const QvToothBase& tooth, int step, int reference,
                                         QvToothMovement& out);

// The six texts of rows 1..6 (intrusion/extrusion, buccal/lingual, mesial/distal,
// rotation, tip, torque) as GB18030 bytes: the magnitude with its direction letter
// by the sign and the FDI number's group ("0.18E", "10.0°D"); a magnitude printing
// as zero has no letter ("0.00", "0.0°"); an unknown translation reads "--".
std::array<std::string, 6> QvMovementTexts(int fdi, const QvToothMovement& movement);

// The target-design pane's movement table: the two group captions, six row labels and
// six values, as GB18030 bytes. Translation in mm (mesial/distal, buccal/lingual by the
// quadrant's side, intrusion/extrusion; magnitudes, "-0.00" never shown), rotation in
// degrees with sign.
struct QvTargetMovementTable {
    std::array<std::string, 2> captions;
    std::array<std::string, 6> labels;
    std::array<std::string, 6> values;
    // 25 points per value row.
    static constexpr double kRowHeight = 25.0;
    double Height() const { return kRowHeight * static_cast<double>(values.size()); }
};

// fdi 0 (no selection) reads like the patient's right side.
QvTargetMovementTable QvTargetMovementTexts(const QvVector& translation, const QvVector& rotation, int fdi);
