// SPDX-License-Identifier: GPL-3.0-or-later
// The road through a real patient's case after the demo's: the sixth row of the case
// list opened, its arch shown front on and from below the upper jaw through the view
// bar's buttons, the step bar played to its last step, and the step chart and the
// movement table on it as on the demo case. Left out, and said so, when
// the stand-in does not serve the case (no real teeth on this machine).
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

inline constexpr int kRealCaseRow = 5;
inline constexpr long long kRealCaseId = 7006;
inline const QString kRealCaseFile = QStringLiteral("real.OS");

// Whether the service sends the real case's document (asked once, before the road).
bool RealCaseServed(const Service& service);

Stage RealCaseOpened(RoadContext& context);
Stage RealCaseFront(RoadContext& context);
Stage RealCaseUpperOcclusal(RoadContext& context);
Stage RealCasePlayed(RoadContext& context);

void AddRealCaseRoad(Road& road, RoadContext& context);

} // namespace road
