// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/TargetPlanChoice.h"

namespace {

// Picks the plan for a submission in two steps, a key from the scheme's name and then a plan for
// that key. Plans found by key and by chooser index both pass through PlanOf, so one without an id
// ends as NoPlan.
TargetPlanChoice PlanOf(const RVPlanModel& plan)
{
    if (plan.planId.isEmpty())
        return {};
    return {TargetPlanChoiceKind::Plan, plan.planId};
}

} // namespace

QString targetPlanKey(const QString& schemeName)
{
    // The digits' order decides, not their place in the name: "5-2" gives "2".
    for (const QChar digit : QStringLiteral("12345"))
        if (schemeName.contains(digit))
            return QString(digit);
    return schemeName;
}

TargetPlanChoice chooseTargetPlan(const QString& key, const QList<RVPlanModel>& plans)
{
    if (key == QStringLiteral("default")) {
        if (plans.isEmpty())
            return {TargetPlanChoiceKind::CreatePlan, {}};
        if (plans.size() == 1)
            return PlanOf(plans.last());
        return {TargetPlanChoiceKind::AskChooser, {}};
    }
    // Every name contains the empty text: such a key would pick a plan by accident.
    if (key.isEmpty())
        return {};
    // The first match ends the search, even one without an id.
    for (auto it = plans.crbegin(); it != plans.crend(); ++it)
        if (it->planName.contains(key))
            return PlanOf(*it);
    return {};
}

TargetPlanChoice chosenTargetPlan(const QList<RVPlanModel>& plans, int index)
{
    if (index < 0 || index >= plans.size())
        return {};
    return PlanOf(plans[index]);
}
