// SPDX-License-Identifier: GPL-3.0-or-later
// A plan held to the case it is read into (QvCaseBounds.h): what it places at every step
// and in every saved target stays near the case's own meshes, and its pontics, as placed,
// are of a tooth's size.
#pragma once

#include <memory>

class QvModel;
class QvScheme;
struct QvCaseBox;

// How far (mm, along an axis) the farthest thing the scheme places reaches past box: a
// tooth (crown and root) or pontic under each of its steps and in each saved target (as
// applying the target would place it), the lower jaw (its scan, or its teeth without one)
// under each step list's bite. 0 when all lie within it.
double QvSchemeReachPast(const QvScheme& scheme, const QvModel& model, const QvCaseBox& box);

// What the checks take from a case, taken once: each mesh's box, each tooth's (crown and
// root), the lower jaw's, and the box every placement is held to, that of the case's own
// meshes as they stand (a pontic is placed by the plan, so it is held by that box and never
// widens it). Any number of plans are then checked against it, each costing only what it
// holds. The model's meshes must stay as they are while it is used.
class QvSchemeCaseCheck
{
public:
    explicit QvSchemeCaseCheck(const QvModel& model);
    ~QvSchemeCaseCheck();
    QvSchemeCaseCheck(const QvSchemeCaseCheck&) = delete;
    QvSchemeCaseCheck& operator=(const QvSchemeCaseCheck&) = delete;

    // As QvSchemeFitsCase, for a plan bound to this check's model.
    [[nodiscard]] bool Fits(const QvScheme& scheme, bool spanHeldElsewhere) const;

private:
    struct Case;
    std::unique_ptr<Case> m_pCase;
};

// Whether the scheme fits the model's case: the model's meshes and the scheme's pontics
// each within their kind's extent and together within the case's span (left to the
// caller when spanHeldElsewhere: the case document's own check holds the current plan's
// pontics), each pontic under each of its steps within a tooth's extent, and what the
// scheme places reaching at most kQvMaxPlacedReach past the box of the case's own meshes
// (of its pontics where they stand, for a case without meshes of its own). Takes the
// case's boxes for this call alone: a reading of many plans checks them with one
// QvSchemeCaseCheck.
[[nodiscard]] bool QvSchemeFitsCase(const QvScheme& scheme, const QvModel& model, bool spanHeldElsewhere);
