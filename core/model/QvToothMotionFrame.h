// SPDX-License-Identifier: GPL-3.0-or-later
// The frame a tooth is moved and turned about by the editors and the step interpolation.
// The reader makes every set frame orthonormal (core/mesh/QvStoredPlacement.h), so a
// motion taken between such frames is a rotation; a frame never set has no axes to turn
// about, and the world's stand in for them.
#pragma once

#include "core/geometry/QvFrame.h"

class QvToothBase;

// The frame as it is, or with the world's axes where its axes were never set (Z zero):
// a motion about it stays rigid instead of collapsing onto the axes' default (1, 0, 0).
QvFrame QvFrameOrWorldAxes(const QvFrame& frame);

// The tooth's frame (QvFrameOrWorldAxes) at the tooth's centre: the frame the target
// design's and the revision's gizmo carry, so a tooth whose axes were never set moves and
// turns about its placement alone.
QvFrame QvToothMotionFrame(const QvToothBase& tooth);
