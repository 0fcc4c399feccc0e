// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSchemeCaseBounds.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/base/QvTypeCodes.h"
#include "core/mesh/QvStoredCoordinate.h"
#include "core/model/QvCaseBounds.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeTargetMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"

namespace {

bool IsPontic(const QvEntity* entity) { return entity->GetType() == kQvTypeVirtualTooth; }

// The boxes a case gives its plans' checks, each mesh's taken once.
struct CaseBoxes
{
    std::unordered_map<const QvEntity*, QvCaseBox> meshes;   // every mesh listed
    std::unordered_map<const QvToothBase*, QvCaseBox> teeth; // a tooth's crown and root
    QvCaseBox all;                                           // every mesh listed, as stored
    QvCaseBox own;      // the case's own meshes: what every placement is held to
    QvCaseBox lower;    // the lower jaw's scan; without one, its teeth
    bool fit = false;   // each mesh within its kind, all within the case's span

    explicit CaseBoxes(const QvModel& model)
    {
        std::vector<QvEntity*> listed;
        model.GetAllMeshes(listed);
        std::vector<QvCaseBox> each;
        each.reserve(listed.size());
        fit = QvCaseMeshesFit(listed, all, &each);
        meshes.reserve(listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i)
        {
            meshes.emplace(listed[i], each[i]);
            if (!IsPontic(listed[i]))
                own.Add(each[i]);
        }
        for (const QvEntity* entity : model.m_teeth)
        {
            const auto* tooth = static_cast<const QvToothBase*>(entity);
            QvCaseBox box = Mesh(*tooth);
            if (tooth->GetType() == kQvTypeTooth)
                if (const QvRoot* root = static_cast<const QvTooth*>(tooth)->GetRoot())
                    box.Add(Mesh(*root));
            teeth.emplace(tooth, box);
        }
        for (const QvEntity* entity : model.m_jaws)
            if (!static_cast<const QvJaw*>(entity)->IsUpper())
                lower.Add(Mesh(*entity));
        if (lower.Empty())
            for (const QvEntity* entity : model.m_teeth)
                if (!static_cast<const QvToothBase*>(entity)->IsUpper())
                    lower.Add(teeth.at(static_cast<const QvToothBase*>(entity)));
    }

    QvCaseBox Mesh(const QvEntity& mesh) const
    {
        const auto found = meshes.find(&mesh);
        return found != meshes.end() ? found->second : QvMeshBox(mesh);
    }
};

// The case's boxes for one plan: those the case gave, and those of what only the plan
// names (its pontics), taken once for it.
class PlanBoxes
{
public:
    explicit PlanBoxes(const CaseBoxes& boxes) : m_case(boxes) {}

    const QvCaseBox& Tooth(const QvToothBase* tooth)
    {
        if (const auto found = m_case.teeth.find(tooth); found != m_case.teeth.end())
            return found->second;
        auto [it, fresh] = m_teeth.try_emplace(tooth);
        if (fresh)
        {
            it->second = m_case.Mesh(*tooth);
            if (tooth->GetType() == kQvTypeTooth)
                if (const QvRoot* root = static_cast<const QvTooth*>(tooth)->GetRoot())
                    it->second.Add(m_case.Mesh(*root));
        }
        return it->second;
    }

    const QvCaseBox& LowerJaw() const { return m_case.lower; }

private:
    const CaseBoxes& m_case;
    std::unordered_map<const QvToothBase*, QvCaseBox> m_teeth;
};

struct Placing
{
    double reach = 0.0;       // past the box, along an axis
    bool ponticsFit = true;   // every pontic as placed within a tooth's extent
};

// A tooth or pontic placed as a step places it: a pontic under its own placement first.
void Place(const QvToothBase* tooth, const QvMatrix& step, PlanBoxes& boxes, const QvCaseBox& box, Placing& out)
{
    const QvCaseBox& stored = boxes.Tooth(tooth);
    if (!IsPontic(tooth))
    {
        out.reach = std::max(out.reach, stored.Placed(step).ReachPast(box));
        return;
    }
    const QvMatrix placement = step * QvOwnPlacement(tooth);
    out.reach = std::max(out.reach, stored.Placed(placement).ReachPast(box));
    out.ponticsFit = out.ponticsFit && stored.SpansAtMostPlaced(QvMaxExtentOfKind(*tooth), placement);
}

Placing PlaceAll(const QvScheme& scheme, PlanBoxes& boxes, const QvCaseBox& box)
{
    Placing out;
    for (const QvTreatStepList* list : scheme.m_stepLists)
    {
        for (const QvTreatStep* step : list->GetSteps())
            if (step->m_pTooth)
                Place(step->m_pTooth, step->m_matrix, boxes, box, out);
        if (!QvIsExactIdentity(list->m_jawMatrix))
            out.reach = std::max(out.reach, boxes.LowerJaw().Placed(list->m_jawMatrix).ReachPast(box));
    }

    // A saved target places its teeth as applying it would: a lower tooth's final step is
    // the saved placement under that step's bite (QvSchemeTargetMgr::ApplyTarget).
    const std::vector<QvTreatStepList*>& snapshots = scheme.GetTargetMgr().GetSnapshots();
    if (snapshots.empty())
        return out;
    std::unordered_map<const QvToothBase*, const QvMatrix*> finalBite;
    for (std::size_t i = scheme.m_stepLists.size(); i-- > 0;)
        for (const QvTreatStep* step : scheme.m_stepLists[i]->GetSteps())
            if (step->m_pTooth && step->m_nType == kQvStepFinal)
                finalBite.try_emplace(step->m_pTooth, &scheme.m_stepLists[i]->m_jawMatrix);
    for (const QvTreatStepList* snapshot : snapshots)
        for (const QvTreatStep* saved : snapshot->GetSteps())
        {
            const QvToothBase* tooth = saved->m_pTooth;
            if (!tooth)
                continue;
            const auto bite = tooth->IsUpper() ? finalBite.end() : finalBite.find(tooth);
            if (bite != finalBite.end())
                Place(tooth, *bite->second * saved->m_matrix, boxes, box, out);
            else
                Place(tooth, saved->m_matrix, boxes, box, out);
        }
    return out;
}

} // namespace

struct QvSchemeCaseCheck::Case : CaseBoxes
{
    using CaseBoxes::CaseBoxes;
};

QvSchemeCaseCheck::QvSchemeCaseCheck(const QvModel& model) : m_pCase(std::make_unique<Case>(model)) {}

QvSchemeCaseCheck::~QvSchemeCaseCheck() = default;

bool QvSchemeCaseCheck::Fits(const QvScheme& scheme, bool spanHeldElsewhere) const
{
    const Case& c = *m_pCase;
    PlanBoxes boxes(c);
    // The plan's pontics join the case's span as the case's meshes do.
    bool fit = c.fit;
    QvCaseBox all = c.all;
    for (const QvToothBase* pontic : scheme.GetVirtualTeeth())
        if (!c.meshes.contains(pontic))
        {
            const QvCaseBox& box = boxes.Tooth(pontic);
            fit = fit && box.SpansAtMost(QvMaxExtentOfKind(*pontic));
            all.Add(box);
        }
    if (!(fit && all.SpansAtMost(kQvMaxStoredExtent)) && !spanHeldElsewhere)
        return false;

    QvCaseBox anchor = c.own;
    // A case without meshes of its own: its plan's pontics where they stand anchor it.
    if (anchor.Empty())
        for (const QvToothBase* pontic : scheme.GetVirtualTeeth())
            anchor.Add(boxes.Tooth(pontic).Placed(QvOwnPlacement(pontic)));
    const Placing placing = PlaceAll(scheme, boxes, anchor);
    return placing.ponticsFit && QvReachFits(placing.reach);
}

double QvSchemeReachPast(const QvScheme& scheme, const QvModel& model, const QvCaseBox& box)
{
    const CaseBoxes c(model);
    PlanBoxes boxes(c);
    return PlaceAll(scheme, boxes, box).reach;
}

bool QvSchemeFitsCase(const QvScheme& scheme, const QvModel& model, bool spanHeldElsewhere)
{
    return QvSchemeCaseCheck(model).Fits(scheme, spanHeldElsewhere);
}
