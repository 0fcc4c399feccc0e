// SPDX-License-Identifier: GPL-3.0-or-later
// What the stand-in answers a target-design submission, case by case: whether the
// case still needs a scheme (7003 does) or is suspended (7005 is), which plans it has
// (7004 four, 7005 one, 7001 none, the others the four of 7004).
#pragma once

#include <string>

namespace standin {

bool TargetNeedsScheme(long long caseId);
bool TargetSuspended(long long caseId);
// The case's plan list as a JSON array; allPlans is the four-plan list of 7004.
std::string TargetPlans(long long caseId, const std::string& allPlans);

} // namespace standin
