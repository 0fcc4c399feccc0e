// SPDX-License-Identifier: GPL-3.0-or-later
// The plan a target design is submitted to: keys from scheme names, and the plan each
// key picks from the case's plan list.
#include "app/panes/TargetPlanChoice.h"

#include <gtest/gtest.h>

namespace {

RVPlanModel Plan(const char* id, const char* name)
{
    RVPlanModel plan;
    plan.planId = QString::fromUtf8(id);
    plan.planName = QString::fromUtf8(name);
    return plan;
}

// Returns the first count plans in fixed order, so 0 gives a case without plans and 3 leaves out
// plan 123.
QList<RVPlanModel> Plans(int count)
{
    // Order matters: two names hold "1", and the rows below expect the later one, 122, to win.
    const QList<RVPlanModel> all = {Plan("120", "方案1"), Plan("121", "专家方案2"), Plan("122", "方案1修订"),
                                    Plan("123", "方案3")};
    return all.mid(0, count);
}

TEST(TargetPlanChoiceTest, KeysFromSchemeNames)
{
    // Names ending in 2, 1 or 4 shrink to that digit, while those ending in 6 or 9 stay whole.
    const struct {
        const char* name;
        const char* key;
    } rows[] = {
        {"专家方案2", "2"}, {"方案31", "1"}, {"54", "4"},       {"方案6", "方案6"},
        {"default", "default"}, {"", ""},   {"0789", "0789"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(targetPlanKey(QString::fromUtf8(row.name)), QString::fromUtf8(row.key)) << row.name;
}

TEST(TargetPlanChoiceTest, PlanByKey)
{
    using K = TargetPlanChoiceKind;
    const struct {
        const char* scheme;
        int plans;
        K kind;
        // Empty for every kind but Plan.
        const char* planId;
    } rows[] = {
        {"专家方案2", 4, K::Plan, "121"},
        {"1", 4, K::Plan, "122"}, // the last plan whose name holds the key
        {"方案31", 3, K::Plan, "122"},
        {"方案3", 4, K::Plan, "123"},
        {"方案5", 4, K::NoPlan, ""},
        {"修订", 4, K::Plan, "122"},
        {"其他", 4, K::NoPlan, ""},
        {"", 4, K::NoPlan, ""},
        {"2", 0, K::NoPlan, ""},
        {"default", 0, K::CreatePlan, ""},
        {"default", 1, K::Plan, "120"},
        {"default", 4, K::AskChooser, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.scheme << " with " << row.plans << " plans");
        // The name is reduced to its key first: "方案31" becomes "1" and so finds "方案1修订", though no
        // plan name holds "31".
        const TargetPlanChoice choice = chooseTargetPlan(targetPlanKey(QString::fromUtf8(row.scheme)), Plans(row.plans));
        EXPECT_EQ(choice.kind, row.kind);
        EXPECT_EQ(choice.planId, QString::fromUtf8(row.planId));
    }
}

TEST(TargetPlanChoiceTest, PlansWithoutIdsAndChooserIndices)
{
    QList<RVPlanModel> plans = Plans(4);
    // Plan 122, the last match for "1", loses its id; 120 still matches and has one.
    plans[2].planId.clear();
    // The last match has no id: no plan, not an earlier match.
    EXPECT_EQ(chooseTargetPlan(QStringLiteral("1"), plans).kind, TargetPlanChoiceKind::NoPlan);
    // A lone plan is normally taken for "default", but without an id it gives neither Plan nor
    // CreatePlan.
    EXPECT_EQ(chooseTargetPlan(QStringLiteral("default"), {plans[2]}).kind, TargetPlanChoiceKind::NoPlan);

    EXPECT_EQ(chosenTargetPlan(plans, 3).planId, QStringLiteral("123"));
    EXPECT_EQ(chosenTargetPlan(plans, 0).kind, TargetPlanChoiceKind::Plan);
    // Below the list, one past its end, and in range but on the plan without an id.
    for (int index : {-1, 4, 2})
        EXPECT_EQ(chosenTargetPlan(plans, index).kind, TargetPlanChoiceKind::NoPlan) << index;
}

} // namespace
