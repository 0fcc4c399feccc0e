// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSchemeReadBack.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/QvTypeCodes.h"
#include "core/geometry/QvIdentity4.h"
#include "core/mesh/QvStoredPlacement.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"

namespace {

bool IsPontic(const QvToothBase* tooth) { return tooth && tooth->GetType() == kQvTypeVirtualTooth; }

QvMatrix JawOf(const QvTreatStepList* list)
{
    if (list && list->m_jawMatrix.Rows() == 4 && list->m_jawMatrix.Cols() == 4)
        return list->m_jawMatrix;
    return QvIdentity4();
}

// The steps an edit of step is carried to, one for each bite among them: a carried step
// is written from its bite alone, most plans carry a lower tooth through a few bites,
// and a drag asks at every mouse move. None for an upper tooth: its steps are carried
// the edited placement itself.
std::vector<const QvTreatStep*> CarriedBites(const QvScheme& scheme, const QvTreatStep& step, QvCarry carry)
{
    std::vector<const QvTreatStep*> bites;
    if (!step.m_pTooth || step.m_pTooth->IsUpper())
        return bites;
    for (const QvTreatStep* carried : QvCarriedSteps(scheme, step, carry))
    {
        const QvMatrix jaw = JawOf(carried->m_pStepList);
        const bool seen = std::any_of(bites.begin(), bites.end(), [&jaw](const QvTreatStep* other) {
            const QvMatrix known = JawOf(other->m_pStepList);
            return std::equal(jaw.m_pData, jaw.m_pData + 16, known.m_pData);
        });
        if (!seen)
            bites.push_back(carried);
    }
    return bites;
}

} // namespace

QvMatrix QvComposedStep(const QvToothBase* tooth, const QvMatrix& composed)
{
    return IsPontic(tooth) ? composed : QvNearestMotion(composed);
}

std::vector<QvTreatStep*> QvCarriedSteps(const QvScheme& scheme, const QvTreatStep& edited, QvCarry carry)
{
    std::vector<QvTreatStep*> steps;
    const QvToothBase* tooth = edited.m_pTooth;
    const QvTreatStep* final = tooth ? scheme.FindFinalStep(tooth) : nullptr;
    if (!final || final->m_nStep >= edited.m_nStep || (carry == QvCarry::FinalAndBite && edited.m_nType != kQvStepBite))
        return steps;
    for (int i = edited.m_nStep - 1; i >= final->m_nStep; --i)
        if (QvTreatStep* step = scheme.GetTreatStep(i, tooth))
            if (carry == QvCarry::EveryStep || step == final || step->m_nType == kQvStepBite)
                steps.push_back(step);
    return steps;
}

QvMatrix QvCarriedPlacement(const QvTreatStep& carried, const QvMatrix& relative)
{
    const QvToothBase* tooth = carried.m_pTooth;
    if (!tooth || tooth->IsUpper())
        return relative;
    return QvComposedStep(tooth, JawOf(carried.m_pStepList) * relative);
}

QvSchemeReach::QvSchemeReach(const QvScheme& scheme, const QvModel& model) : m_model(model)
{
    // The box the plan reader holds placements to (QvSchemeCaseCheck: the case's own
    // meshes, never its pontics), but for the gums' meshes: a case document keeps its gums
    // without them, so the case opened from it is measured without them.
    std::vector<QvEntity*> meshes;
    model.GetAllMeshes(meshes);
    std::erase_if(meshes, [&model](const QvEntity* mesh) {
        return std::find(model.m_gums.begin(), model.m_gums.end(), mesh) != model.m_gums.end();
    });
    for (QvToothBase* pontic : scheme.GetVirtualTeeth())
        if (std::find(meshes.begin(), meshes.end(), pontic) == meshes.end())
            meshes.push_back(pontic);
    std::vector<QvCaseBox> each;
    each.reserve(meshes.size());
    QvCaseBox all;
    (void)QvCaseMeshesFit(meshes, all, &each);
    m_meshes.reserve(meshes.size());
    for (std::size_t i = 0; i < meshes.size() && i < each.size(); ++i)
    {
        m_meshes.emplace(meshes[i], each[i]);
        if (meshes[i]->GetType() != kQvTypeVirtualTooth)
            m_box.Add(each[i]);
    }
    // A case without meshes of its own: its plan's pontics where they stand anchor it.
    if (m_box.Empty())
        for (const QvToothBase* pontic : scheme.GetVirtualTeeth())
            m_box.Add(MeshBox(*pontic).Placed(QvOwnPlacement(pontic)));
}

QvCaseBox QvSchemeReach::MeshBox(const QvEntity& mesh) const
{
    const auto found = m_meshes.find(&mesh);
    return found != m_meshes.end() ? found->second : QvMeshBox(mesh);
}

const QvCaseBox& QvSchemeReach::ToothBox(const QvToothBase& tooth)
{
    auto [it, fresh] = m_teeth.try_emplace(&tooth);
    if (fresh)
    {
        it->second = MeshBox(tooth);
        if (tooth.GetType() == kQvTypeTooth)
            if (const QvRoot* root = static_cast<const QvTooth&>(tooth).GetRoot())
                it->second.Add(MeshBox(*root));
    }
    return it->second;
}

double QvSchemeReach::Tooth(const QvToothBase& tooth, const QvMatrix& step)
{
    const QvCaseBox& own = ToothBox(tooth);
    const QvCaseBox placed = IsPontic(&tooth) ? own.Placed(step * QvOwnPlacement(&tooth)) : own.Placed(step);
    return placed.ReachPast(m_box);
}

double QvSchemeReach::LowerJaw(const QvMatrix& jaw)
{
    if (!m_lowerTaken)
    {
        m_lowerTaken = true;
        for (const QvEntity* entity : m_model.m_jaws)
            if (!static_cast<const QvJaw*>(entity)->IsUpper())
                m_lower.Add(MeshBox(*entity));
        if (m_lower.Empty())
            for (const QvEntity* entity : m_model.m_teeth)
                if (!static_cast<const QvToothBase*>(entity)->IsUpper())
                    m_lower.Add(ToothBox(*static_cast<const QvToothBase*>(entity)));
    }
    return m_lower.Placed(jaw).ReachPast(m_box);
}

QvMatrix QvHoldEdit(QvSchemeReach& reach, const QvScheme& scheme, const QvTreatStep& step, const QvMatrix& from,
                    const QvMatrix& to, QvCarry carry)
{
    const QvToothBase* tooth = step.m_pTooth;
    if (!tooth || to.Rows() != 4 || to.Cols() != 4 || from.Rows() != 4 || from.Cols() != 4)
        return to;
    // Each carried step measured as the editors will write it: the same product, grouped
    // the same way and made a rotation again, since at the bound their rounding is the
    // step past it.
    const std::vector<const QvTreatStep*> bites = CarriedBites(scheme, step, carry);
    const auto farthest = [&](const QvMatrix& m) {
        double far = reach.Tooth(*tooth, m);
        if (bites.empty())
            return far;
        const QvMatrix relative = step.GetJawRelativeMatrix(m);
        for (const QvTreatStep* carried : bites)
            far = std::max(far, reach.Tooth(*tooth, QvCarriedPlacement(*carried, relative)));
        return far;
    };
    const double there = farthest(to);
    if (there <= kQvMaxPlacedReach)
        return to;
    const double here = farthest(from);
    // A move that takes the tooth no farther out than it stood is taken whole; so is one
    // that ends within a rounding of the bound itself (one along the bound, where what the
    // editors compose measures a few 1e-14 mm past it). The rounding is measured from the
    // bound, never from where the tooth stood: moves each a rounding farther out would
    // otherwise chain, and walk the tooth past the bound by as much as their number.
    constexpr double kRounding = 1e-9;
    if (there <= here || (there <= kQvMaxPlacedReach + kRounding && QvReachFits(there)))
        return to;
    if (here > kQvMaxPlacedReach)
        return from;
    // A turn (its block differs by more than a drag's rounding) is taken whole or not
    // at all: scaling its translation alone would swing the tooth about another point.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(to[r][c] - from[r][c]) > 1e-9)
                return from;
    // The largest part of the move's translation that keeps the tooth within the bound
    // itself, by bisection: the reach grows with it along a straight move, and 50 halvings
    // leave well under a micrometre.
    const auto partway = [&](double t) {
        QvMatrix m(to);
        for (int r = 0; r < 3; ++r)
            m[r][3] = from[r][3] + t * (to[r][3] - from[r][3]);
        return m;
    };
    double fits = 0.0, past = 1.0;
    for (int round = 0; round < 50; ++round)
    {
        const double mid = 0.5 * (fits + past);
        (farthest(partway(mid)) <= kQvMaxPlacedReach ? fits : past) = mid;
    }
    // Nothing of the move fits: the tooth stays as it stood.
    return fits > 0.0 ? partway(fits) : from;
}

QvRecordedPlacement QvRecordPlacement(const QvScheme& scheme, const QvTreatStep& edited, QvCarry carry)
{
    QvRecordedPlacement record;
    record.relative = edited.GetJawRelativeMatrix();
    record.steps.push_back({edited.m_nStep, JawOf(edited.m_pStepList), edited.m_matrix});
    if (edited.m_pTooth && !edited.m_pTooth->IsUpper())
        for (const QvTreatStep* carried : QvCarriedSteps(scheme, edited, carry))
            record.steps.push_back({carried->m_nStep, JawOf(carried->m_pStepList), carried->m_matrix});
    return record;
}

QvRecordedPlacement QvBackupPlacement(const QvPlacementRecords& records, const QvToothBase* tooth,
                                      const QvMatrix& backup)
{
    const auto found = records.find(tooth);
    if (found != records.end() && !qvscheme::PlacementsDiffer(found->second.relative, backup))
        return found->second;
    QvRecordedPlacement record;
    record.relative = backup;
    return record;
}

void QvWriteRecordedPlacement(QvScheme& scheme, const QvModel* model, QvTreatStep& edited,
                              const QvRecordedPlacement& record, QvCarry carry)
{
    const QvToothBase* tooth = edited.m_pTooth;
    const bool lower = tooth && !tooth->IsUpper();
    const std::vector<QvTreatStep*> carried =
        lower ? QvCarriedSteps(scheme, edited, carry) : std::vector<QvTreatStep*>();
    // The record stands for these steps only while each is where it was and under the
    // bite it stood under: a bite that changed takes the tooth with it.
    const auto same = [](const QvRecordedPlacement::Step& was, const QvTreatStep& step) {
        return was.step == step.m_nStep && !qvscheme::PlacementsDiffer(was.jaw, JawOf(step.m_pStepList));
    };
    bool exact = record.steps.size() == carried.size() + 1 && same(record.steps.front(), edited);
    for (std::size_t i = 0; exact && i < carried.size(); ++i)
        exact = same(record.steps[i + 1], *carried[i]);
    if (exact)
    {
        edited.m_matrix = record.steps.front().matrix;
        for (std::size_t i = 0; i < carried.size(); ++i)
            carried[i]->m_matrix = record.steps[i + 1].matrix;
        return;
    }
    const QvMatrix composed =
        lower ? QvComposedStep(tooth, JawOf(edited.m_pStepList) * record.relative) : record.relative;
    QvMatrix kept = composed;
    if (model)
    {
        QvSchemeReach reach(scheme, *model);
        kept = QvHoldEdit(reach, scheme, edited, edited.m_matrix, composed, carry);
        if (!qvscheme::PlacementsDiffer(kept, edited.m_matrix))
            return;
    }
    edited.m_matrix = kept;
    const QvMatrix relative = edited.GetJawRelativeMatrix();
    for (QvTreatStep* step : carried)
        step->m_matrix = QvCarriedPlacement(*step, relative);
}

QvUnreadablePart QvFindUnreadablePart(const QvScheme& scheme, const QvModel& model)
{
    QvSchemeReach reach(scheme, model);
    QvUnreadablePart part;
    const auto found = [&part](const QvToothBase* tooth, bool pastBound) {
        part.found = true;
        part.tooth = tooth;
        part.pastBound = pastBound;
        return part;
    };
    for (const QvTreatStepList* list : scheme.m_stepLists)
    {
        for (const QvTreatStep* step : list->GetSteps())
        {
            const QvToothBase* tooth = step->m_pTooth;
            if (!tooth)
                continue;
            if (!(IsPontic(tooth) ? QvIsStoredPlacement(step->m_matrix) : QvIsStoredMotion(step->m_matrix)))
                return found(tooth, false);
            if (!QvReachFits(reach.Tooth(*tooth, step->m_matrix)))
                return found(tooth, true);
        }
        if (!QvIsExactIdentity(list->m_jawMatrix))
        {
            if (!QvIsStoredMotion(list->m_jawMatrix))
                return found(nullptr, false);
            if (!QvReachFits(reach.LowerJaw(list->m_jawMatrix)))
                return found(nullptr, true);
        }
    }
    return part;
}
