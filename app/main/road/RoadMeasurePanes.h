// SPDX-License-Identifier: GPL-3.0-or-later
// The road through the measure panes once the design window shows the case: the
// model-measure pane from the pane bar with its values at step 0; the tool bar's
// "测量" box, two incisal tips of 11 and 21 hovered and clicked, the line and its
// label; the "截面" box, the slider dragged to its middle, the strip, the plane and
// the incisor outlines. Each box is switched off again at its stage's end; nothing
// is sent to the service meanwhile.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

Stage ModelMeasureShown(RoadContext& context);
Stage DistanceMeasured(RoadContext& context);
Stage SectionShown(RoadContext& context);

} // namespace road
