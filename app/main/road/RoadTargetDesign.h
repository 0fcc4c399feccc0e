// SPDX-License-Identifier: GPL-3.0-or-later
// The road through target design on case 7004, after the step panes: the tool bar's
// "目标位" box, tooth 11 double-clicked in the 3-D view, the gizmo's +X arrow dragged,
// "方案提交" with its question and the plan chooser confirmed ("default", four
// plans); the stand-in keeps "RV2024-0004.RVS" with bizId "120" and bizType 1048,
// and "方案提交成功" is shown.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

Stage TargetDesignSubmitted(RoadContext& context);

} // namespace road
