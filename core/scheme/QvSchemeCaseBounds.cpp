// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSchemeCaseBounds.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/QvTypeCodes.h"
#include "core/model/QvCaseBounds.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"

namespace {

// Boxes of the case's teeth and lower jaw, each taken once: placing their eight
// corners is exact enough for a bound on boxes and costs nothing beside the read.
class PlacedBoxes
{
public:
    // known: boxes of meshes taken already, which are not taken again.
    PlacedBoxes(const QvModel& model, std::unordered_map<const QvEntity*, QvCaseBox> known)
        : m_model(model), m_known(std::move(known))
    {
    }

    const QvCaseBox& Tooth(const QvToothBase* tooth)
    {
        auto [it, fresh] = m_teeth.try_emplace(tooth);
        if (fresh)
        {
            it->second = Mesh(*tooth);
            if (tooth->GetType() == kQvTypeTooth)
                if (const QvRoot* root = static_cast<const QvTooth*>(tooth)->GetRoot())
                    it->second.Add(Mesh(*root));
        }
        return it->second;
    }

    // The lower jaw's scan; without one, its teeth.
    const QvCaseBox& LowerJaw()
    {
        if (m_lowerTaken)
            return m_lower;
        m_lowerTaken = true;
        for (const QvEntity* entity : m_model.m_jaws)
            if (!static_cast<const QvJaw*>(entity)->IsUpper())
                m_lower.Add(Mesh(*entity));
        if (m_lower.Empty())
            for (const QvEntity* entity : m_model.m_teeth)
                if (!static_cast<const QvToothBase*>(entity)->IsUpper())
                    m_lower.Add(Tooth(static_cast<const QvToothBase*>(entity)));
        return m_lower;
    }

private:
    QvCaseBox Mesh(const QvEntity& mesh) const
    {
        const auto found = m_known.find(&mesh);
        return found != m_known.end() ? found->second : QvMeshBox(mesh);
    }

    const QvModel& m_model;
    std::unordered_map<const QvEntity*, QvCaseBox> m_known;
    std::unordered_map<const QvToothBase*, QvCaseBox> m_teeth;
    QvCaseBox m_lower;
    bool m_lowerTaken = false;
};

double Reach(const QvScheme& scheme, PlacedBoxes& boxes, const QvCaseBox& box)
{
    double reach = 0.0;
    for (const QvTreatStepList* list : scheme.m_stepLists)
    {
        for (const QvTreatStep* step : list->GetSteps())
        {
            const QvToothBase* tooth = step->m_pTooth;
            if (!tooth)
                continue;
            const QvCaseBox& own = boxes.Tooth(tooth);
            const QvCaseBox placed = tooth->GetType() == kQvTypeVirtualTooth
                                         ? own.Placed(step->m_matrix * QvOwnPlacement(tooth))
                                         : own.Placed(step->m_matrix);
            reach = std::max(reach, placed.ReachPast(box));
        }
        if (!QvIsExactIdentity(list->m_jawMatrix))
            reach = std::max(reach, boxes.LowerJaw().Placed(list->m_jawMatrix).ReachPast(box));
    }
    return reach;
}

} // namespace

double QvSchemeReachPast(const QvScheme& scheme, const QvModel& model, const QvCaseBox& box)
{
    PlacedBoxes boxes(model, {});
    return Reach(scheme, boxes, box);
}

bool QvSchemeFitsCase(const QvScheme& scheme, const QvModel& model, bool spanHeldElsewhere)
{
    std::vector<QvEntity*> meshes;
    model.GetAllMeshes(meshes);
    for (QvToothBase* pontic : scheme.GetVirtualTeeth())
        if (std::find(meshes.begin(), meshes.end(), pontic) == meshes.end())
            meshes.push_back(pontic);
    QvCaseBox box;
    std::vector<QvCaseBox> each;
    each.reserve(meshes.size());
    if (!QvCaseMeshesFit(meshes, box, &each) && !spanHeldElsewhere)
        return false;
    std::unordered_map<const QvEntity*, QvCaseBox> known;
    known.reserve(meshes.size());
    for (std::size_t i = 0; i < meshes.size(); ++i)
        known.emplace(meshes[i], each[i]);
    PlacedBoxes boxes(model, std::move(known));
    return Reach(scheme, boxes, box) <= kQvMaxPlacedReach;
}
