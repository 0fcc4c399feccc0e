// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket road: the bracket case (7005) opened from the page, "托槽定位" checked,
// a bracket double-clicked in the 3-D view, its gizmo's X arrow dragged, "提交": the
// stand-in receives the new bracket scheme file.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

// The bracket case's row on the stand-in's page.
inline constexpr int kBracketCaseRow = 4;
inline constexpr qint64 kBracketCaseId = 7005;

Stage BracketCommitted(RoadContext& context);
void AddBracketRoad(Road& road, RoadContext& context);

} // namespace road
