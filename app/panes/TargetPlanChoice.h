// SPDX-License-Identifier: GPL-3.0-or-later
// Which plan of the case service a submitted target design belongs to: the key taken
// from the scheme's name, and the plan the key picks from the case's plan list. The
// service calls, the question and the chooser are the submission's. Any thread.
#pragma once

#include <QList>
#include <QString>

#include "app/service/RVFileModel.h"

// The first of the digits 1 to 5, tried in that order, found in the name; else the name.
QString targetPlanKey(const QString& schemeName);

enum class TargetPlanChoiceKind {
    Plan,       // planId names the plan
    AskChooser, // "default" with several plans: the doctor picks one
    CreatePlan, // "default" without plans: a new plan is requested
    NoPlan,     // nothing matches, or the match has no id: "方案保存异常！"
};

struct TargetPlanChoice {
    TargetPlanChoiceKind kind = TargetPlanChoiceKind::NoPlan;
    QString planId;
};

// "default": the only plan, the chooser, or a new plan. Any other key: the last plan in
// list order whose name contains it. An empty key matches no plan.
TargetPlanChoice chooseTargetPlan(const QString& key, const QList<RVPlanModel>& plans);

// The plan the chooser confirmed at index; NoPlan outside the list or without an id.
TargetPlanChoice chosenTargetPlan(const QList<RVPlanModel>& plans, int index);
