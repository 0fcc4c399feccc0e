// SPDX-License-Identifier: GPL-3.0-or-later
// The road's scheme approval: "审批方案" of the case at the approval step on the case
// list, its approval pane with the plans, the approval page in its window, and the
// page's "通过" ending with the window gone and both buttons hidden.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

// The case at the approval step: its row on the stand-in's page and its approval task.
inline constexpr int kApprovalCaseRow = 1;
inline constexpr qint64 kApprovalCaseId = 7002;
inline constexpr qint64 kApprovalTaskId = 501;

Stage ApprovalPaneShown(RoadContext& context);
Stage ApprovalPageShown(RoadContext& context);
Stage SchemeApproved(RoadContext& context);

// The three stages, in order.
void AddApprovalRoad(Road& road, RoadContext& context);

} // namespace road
