// SPDX-License-Identifier: GPL-3.0-or-later
// The image-data tab's stage of the doctor's road.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

Stage ImageTabShown(RoadContext& context);

} // namespace road
