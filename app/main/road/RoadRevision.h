// SPDX-License-Identifier: GPL-3.0-or-later
// The road's doctor revision on the approval pane: "+ 新的方案" opens the revision
// panel and the compare bar with the step bar off at the final step; a double click
// on tooth 11 and a drag of the gizmo's arrow move it, "拔牙" extracts it; the comparison shows the
// initial state beside the revision; the texts and "提交" end in "方案提交成功" with
// the rejection and the revised scheme's upload logged and the new plan listed.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

Stage RevisionOpened(RoadContext& context);
// A double click on the pontic 25 chooses nothing.
Stage PonticNotChosen(RoadContext& context);
Stage ToothMoved(RoadContext& context);
Stage ToothExtracted(RoadContext& context);
Stage RevisionCompared(RoadContext& context);
Stage RevisionSubmitted(RoadContext& context);
// A second revision left with "放弃" from inside the comparison.
Stage RevisionAbandoned(RoadContext& context);

// The seven stages, in order.
void AddRevisionRoad(Road& road, RoadContext& context);

} // namespace road
