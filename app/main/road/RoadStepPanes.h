// SPDX-License-Identifier: GPL-3.0-or-later
// The road through the step information after the step bar has played: the step
// chart from the pane bar, a cell of tooth 11 at step 13 clicked; then the movement
// table from the tool bar's box, following the step bar, switched to the root apex
// and closed with its close button. Nothing is sent to the service meanwhile.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

// The step is the chart's column clicked (the table then steps to the next one); the
// table's window is as wide as the case's columns make it.
Stage StepChartShown(RoadContext& context, int step = 13);
Stage MovementTableShown(RoadContext& context, int step = 13, int width = 860);

} // namespace road
