// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/StandinTarget.h"

namespace standin {

// Tells cases apart by number alone and keeps no state: 7001 and 7005 get plan lists fixed here,
// while every other number, unknown ones included, gets the caller's allPlans back unchanged.
bool TargetNeedsScheme(long long caseId) { return caseId == 7003; }

bool TargetSuspended(long long caseId) { return caseId == 7005; }

std::string TargetPlans(long long caseId, const std::string& allPlans)
{
    if (caseId == 7001)
        return "[]";
    if (caseId == 7005)
        return "[{\"planId\":\"122\",\"planName\":\"1\",\"casePhaseId\":\"31005\",\"planType\":\"3\","
               "\"planStatus\":\"1\",\"content\":\"托槽定位\",\"createTime\":\"1709942400000\",\"logs\":[]}]";
    return allPlans;
}

} // namespace standin
