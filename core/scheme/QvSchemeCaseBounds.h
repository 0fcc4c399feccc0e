// SPDX-License-Identifier: GPL-3.0-or-later
// A plan held to the case it is read into (QvCaseBounds.h): what it places at every step
// stays near the case's own meshes, and its pontics are meshes of the case like the rest.
#pragma once

class QvModel;
class QvScheme;
struct QvCaseBox;

// How far (mm, along an axis) the farthest thing the scheme places reaches past box: a
// tooth (crown and root) or pontic under each of its steps, the lower jaw (its scan, or
// its teeth without one) under each step list's bite. 0 when all lie within it.
double QvSchemeReachPast(const QvScheme& scheme, const QvModel& model, const QvCaseBox& box);

// Whether the scheme fits the model's case: the model's meshes and the scheme's pontics
// each within their kind's extent and together within the case's span (left to the
// caller when spanHeldElsewhere: the case document's own check holds the current plan's
// pontics), and what the scheme places reaching at most kQvMaxPlacedReach past their box.
[[nodiscard]] bool QvSchemeFitsCase(const QvScheme& scheme, const QvModel& model, bool spanHeldElsewhere);
