// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstddef>

#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvPlane.h"
#include "core/geometry/QvPolyline.h"
#include "core/model/QvModel.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvAutoAdjustPontic.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"

namespace {

// The type is tested first because the cast is valid only for a virtual tooth; any other tooth
// answers false without its flag being read.
bool IsReferencePlaced(const QvToothBase* tooth)
{
    return tooth->GetType() == kQvTypeVirtualTooth && static_cast<const QvVirtualTooth*>(tooth)->m_bReference;
}

// The jaw-relative matrix of the tooth's step at step; null when it has none.
bool JawRelativeAt(const QvScheme& scheme, int step, const QvToothBase* tooth, QvMatrix& out)
{
    // With no step found, out keeps what the caller put in it. AdjustVirtualTooth counts on this:
    // it starts from the identity and ignores the answer.
    const QvTreatStep* found = scheme.FindStep(step, tooth);
    if (!found)
        return false;
    out = found->GetJawRelativeMatrix();
    return true;
}

bool IsAllZero(const QvMatrix& m)
{
    // The comparison is exact, without tolerance, so a single tiny non-zero element makes the
    // answer false.
    for (int i = 0; i < m.m_row * m.m_col; ++i)
        if (m.m_pData[i] != 0.0)
            return false;
    return true;
}

} // namespace

// Orders the placed tooth centres of one jaw into a chain and takes the teeth on either side of
// the virtual one. It leaves teeth as first neighbour, virtual tooth, second neighbour, and
// offsets as the distances along the z and y arch axes, which is the layout AdjustVirtualTooth
// expects.
void QvScheme::FindVirtualToothNeighbours(QvToothBase* virtualTooth, std::vector<QvToothBase*>& teeth,
                                          double offsets[2])
{
    offsets[0] = 0.0;
    offsets[1] = 0.0;
    if (!virtualTooth)
        return;
    if (teeth.size() < 3)
        teeth.resize(3, nullptr);
    const bool upper = virtualTooth->IsUpper();
    // A virtual tooth with m_bReference set is measured at the last step of its jaw, any other at
    // step 0. All placements below are looked up at this one step.
    const int reference = IsReferencePlaced(virtualTooth) ? GetJawLastStep(upper) : 0;

    std::vector<QvToothBase*> candidates;
    for (QvToothBase* tooth : GetGumTeeth(reference))
        if (tooth->IsUpper() == upper)
            candidates.push_back(tooth);
    candidates.push_back(virtualTooth);

    QvPolyline points;
    for (const QvToothBase* tooth : candidates)
    {
        QvPoint p = tooth->GetCenter();
        // The virtual tooth's own matrix goes on before the step matrix, as step matrix x own
        // matrix requires; swapping the two would turn and move it about the wrong origin.
        if (tooth == virtualTooth)
            p = QvOwnPlacement(virtualTooth) * p;
        QvMatrix placement;
        if (JawRelativeAt(*this, reference, tooth, placement))
            p = placement * p;
        points.m_points.push_back(p);
    }
    // No chain (the virtual tooth alone in its jaw) leaves the order empty: no neighbour.
    std::vector<int> order;
    if (!points.SortByNearestNeighbour(order))
        order.clear();
    std::vector<QvToothBase*> arch;
    // points was filled in the order of candidates, so an index in order names the same candidate:
    // an order of 2, 0, 1 gives candidates 2, 0 and 1.
    for (const int i : order)
        arch.push_back(candidates[static_cast<std::size_t>(i)]);

    QvToothBase* first = nullptr;
    QvToothBase* second = nullptr;
    const auto at = std::find(arch.begin(), arch.end(), virtualTooth);
    if (at != arch.end())
    {
        // A virtual tooth at an end of the chain has a neighbour on one side only, and the other
        // pointer stays null.
        if (at != arch.begin())
            first = *(at - 1);
        if (at + 1 != arch.end())
            second = *(at + 1);
    }

    // A copy, so that placing the frame leaves the tooth's own frame as modelled.
    QvFrame f1 = *virtualTooth->GetFrame();
    f1.Transform(QvOwnPlacement(virtualTooth));
    QvMatrix placement;
    if (JawRelativeAt(*this, reference, virtualTooth, placement))
        f1.Transform(placement);
    QvFrame f0;
    QvFrame f2;
    // placement is shared by several lookups. Its address is passed on only when this lookup
    // filled it, so a matrix left by another tooth is not used.
    if (first)
        f0 = QvPonticNeighbourFrame(*first, JawRelativeAt(*this, reference, first, placement) ? &placement : nullptr);
    if (second)
        f2 = QvPonticNeighbourFrame(*second, JawRelativeAt(*this, reference, second, placement) ? &placement : nullptr);
    const QvPonticAxes axes = QvPonticArchAxes(f1, first ? &f0 : nullptr, second ? &f2 : nullptr);
    // Between two neighbours the reference point is the midpoint of their centres: (0, 0, 0) and
    // (10, 4, 2) give (5, 2, 1). Otherwise it is the virtual tooth's own centre, the very point
    // measured below.
    const QvPoint centre = first && second ? QvPoint((f0.m_centre[0] + f2.m_centre[0]) * 0.5,
                                                     (f0.m_centre[1] + f2.m_centre[1]) * 0.5,
                                                     (f0.m_centre[2] + f2.m_centre[2]) * 0.5)
                                           : f1.m_centre;

    // Slots 0 and 2 are written only for a neighbour that was found; an entry the caller already
    // had there otherwise stays.
    teeth[1] = virtualTooth;
    if (first)
        teeth[0] = first;
    if (second)
        teeth[2] = second;
    offsets[0] = QvPlane(centre, axes.z).Distance(f1.m_centre, true);
    offsets[1] = QvPlane(centre, axes.y).Distance(f1.m_centre, true);
}

// Places the pontic in slot 1 anew from its neighbours at step, but only when one of them has
// moved from its base placement or force is set. result is written only when the answer is true.
bool QvScheme::AdjustVirtualTooth(std::vector<QvToothBase*>& teeth, int step, const double offsets[2],
                                  QvMatrix& result, bool force)
{
    if (teeth.size() < 3 || !teeth[1])
        return false;
    QvToothBase* pontic = teeth[1];
    const bool reference = IsReferencePlaced(pontic);
    // matrices runs parallel to list below: entry n places tooth n. An empty neighbour slot keeps
    // the identity.
    std::vector<QvMatrix> matrices(3, QvIdentity4());
    matrices[1] = QvOwnPlacement(pontic);
    bool changed = force;

    for (const std::size_t n : {std::size_t{0}, std::size_t{2}})
    {
        const QvToothBase* neighbour = teeth[n];
        if (!neighbour)
            continue;
        // The base is what the neighbour's movement is measured against: its final step for a
        // reference-placed pontic, else its entry at step 0 or, without one, its initial step. A
        // neighbour lacking a base or a current step does not count as moved.
        const QvTreatStep* base = nullptr;
        if (reference)
            base = FindFinalStep(neighbour);
        else
        {
            base = GetTreatStep(0, neighbour);
            if (!base)
                base = GetInitialStep(neighbour);
        }
        if (!base)
            continue;
        const QvTreatStep* now = FindStep(step, neighbour);
        if (!now)
            continue;
        matrices[n] = now->GetJawRelativeMatrix();
        if (qvscheme::PlacementsDiffer(matrices[n], base->GetJawRelativeMatrix()))
            changed = true;
    }
    if (!changed)
        return false;

    std::vector<QvToothBase*> list(teeth.begin(), teeth.begin() + 3);
    const bool upper = pontic->IsUpper();
    // Teeth of the opposite jaw follow from index 3 on. Tooth and matrix are pushed together, and
    // a tooth without a step adds the identity, so the two vectors stay the same length.
    for (QvToothBase* tooth : GetGumTeeth(step))
    {
        if (tooth->IsUpper() == upper)
            continue;
        list.push_back(tooth);
        QvMatrix placement = QvIdentity4();
        (void)JawRelativeAt(*this, step, tooth, placement);
        matrices.push_back(placement);
    }

    QvAutoAdjustPontic command(list, matrices, false);
    command.SetHeightOffset(offsets[0]);
    command.SetLateralOffset(offsets[1]);
    if (!command.Execute())
        return false;
    // A forced run re-places the pontic on its own placement matrix, which the caller
    // multiplies by the result: the all-zero answer for a pontic without room would
    // wipe that matrix out, so the pontic keeps its placement instead. Unforced runs
    // hand it on, to be stored as a step matrix, where all zero means "no matrix".
    if (force && IsAllZero(command.GetResult()))
        return false;
    result = command.GetResult();
    return true;
}

void QvScheme::SetLowerJawTransform(int step, const QvMatrix& jaw)
{
    // Stored step matrices are finite 4 x 4 placements; another jaw would break them.
    if (!qvscheme::IsFinitePlacement(jaw))
        return;
    std::vector<QvToothBase*> teeth;
    GetTeeth(teeth);
    std::erase_if(teeth, [](const QvToothBase* tooth) { return tooth->IsUpper(); });
    for (QvToothBase* tooth : m_virtualTeeth)
        if (tooth && !tooth->IsUpper())
            teeth.push_back(tooth);

    for (QvToothBase* tooth : teeth)
    {
        QvTreatStep* target = GetTreatStep(step, tooth);
        const QvTreatStep* source = target;
        if (!target)
        {
            target = InsertTreatStep(tooth, step, kQvStepBite, QvIdentity4());
            if (!target)
                continue;
            // The new entry holds only the identity, so the placement comes from the previous key
            // step instead.
            source = FindPrevKeyStep(step, tooth);
        }
        // A tooth without an earlier key stands at its unmoved (identity) placement.
        QvMatrix placement = source ? source->m_matrix : QvIdentity4();
        if (source && source->GetStepList())
        {
            // The source's own jaw is taken off before the new one goes on. With pure shifts, a
            // tooth at z 5 under a jaw shift of 2 becomes 3, and a new shift of 4 stores 7.
            QvMatrix inverse;
            (void)QvInvertJaw(source->GetStepList()->m_jawMatrix, inverse);
            placement = inverse * placement;
        }
        target->SetMatrix(jaw * placement);
    }

    if (QvTreatStepList* list = GetStepList(step))
    {
        // Written after the loop, which still needs the old jaw matrix to undo it in the entries
        // already at this step.
        list->m_jawMatrix = jaw;
        list->m_bBite = true;
    }
}
