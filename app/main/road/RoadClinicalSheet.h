// SPDX-License-Identifier: GPL-3.0-or-later
// The road to the clinical information sheet once the design window shows the case:
// the sheet's icon on the pane bar clicked, the sheet shown with the demo's
// attachments, reductions and remarks in place, nothing sent to the service.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

Stage ClinicalSheetShown(RoadContext& context);

} // namespace road
