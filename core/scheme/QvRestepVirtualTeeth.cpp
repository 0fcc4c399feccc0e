// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvRestepVirtualTeeth.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/geometry/QvPolyline.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"

namespace {

// Gives virtual teeth a fresh run of steps once a neighbour has moved. QvRestepVirtualTeeth asks
// QvVirtualToothNeighbourMoved about each candidate; that check orders the jaw's teeth through
// ChainNeighbours and compares the neighbours' placements with the backups. For a tooth that
// qualifies, the old run is deleted, typed steps are added, and only then are they placed, since
// placing needs the steps to exist. Teeth with m_bReference set can also have their own matrix
// updated before that.
bool IsReferencePlaced(const QvToothBase* tooth)
{
    return tooth->GetType() == kQvTypeVirtualTooth && static_cast<const QvVirtualTooth*>(tooth)->m_bReference;
}

bool IsExtractedState(const QvToothBase* tooth)
{
    return tooth->GetType() == kQvTypeTooth && static_cast<const QvTooth*>(tooth)->GetState() == kQvToothExtracted;
}

// The virtual tooth's neighbours along the arch of its jaw at its reference step.
std::vector<const QvToothBase*> ChainNeighbours(const QvScheme& scheme, const QvToothBase* virtualTooth)
{
    const bool upper = virtualTooth->IsUpper();
    std::vector<QvToothBase*> present;
    scheme.GetTeeth(present);
    std::vector<const QvToothBase*> chain;
    for (const QvToothBase* tooth : present)
        if (tooth->IsUpper() == upper && !IsExtractedState(tooth))
            chain.push_back(tooth);
    chain.push_back(virtualTooth);

    const int reference = IsReferencePlaced(virtualTooth) ? scheme.GetJawLastStep(upper) : 0;
    QvPolyline points;
    for (const QvToothBase* tooth : chain)
    {
        QvPoint p = tooth->GetCenter();
        // The virtual tooth's own placement acts first and the step's matrix on top of it. A tooth
        // without a step at the reference number is sorted by its position before any step matrix.
        if (tooth == virtualTooth)
            p = QvOwnPlacement(virtualTooth) * p;
        if (const QvTreatStep* step = scheme.FindStep(reference, tooth))
            p = step->m_matrix * p;
        points.m_points.push_back(p);
    }
    std::vector<int> order;
    // A failed sort gives no neighbours, so the virtual tooth counts as having none that moved and
    // keeps its steps.
    if (!points.SortByNearestNeighbour(order))
        return {};
    std::vector<const QvToothBase*> arch;
    for (const int i : order)
        arch.push_back(chain[static_cast<std::size_t>(i)]);
    std::vector<const QvToothBase*> neighbours;
    const auto at = std::find(arch.begin(), arch.end(), virtualTooth);
    if (at == arch.end())
        return neighbours;
    if (at != arch.begin())
        neighbours.push_back(*(at - 1));
    if (at + 1 != arch.end())
        neighbours.push_back(*(at + 1));
    return neighbours;
}

// Deletes the tooth's own steps from step down to 0. Unlike RemoveKeyStep this leaves
// the later steps where they are: shifting them down would slide the over-correction
// and bite steps into the treatment run that is about to be rebuilt.
void DeleteStepsDownFrom(QvScheme& scheme, int step, const QvToothBase* tooth)
{
    for (int i = step; i >= 0; --i)
        if (QvTreatStepList* list = scheme.GetStepList(i))
            delete list->TakeStep(tooth);
}

} // namespace

bool QvVirtualToothNeighbourMoved(const QvScheme& scheme, const QvToothBase* virtualTooth, int step,
                                  const QvPlacementBackups& backups)
{
    if (!virtualTooth)
        return false;
    for (const QvToothBase* neighbour : ChainNeighbours(scheme, virtualTooth))
    {
        const QvTreatStep* now = scheme.FindStep(step, neighbour);
        const auto backup = backups.find(neighbour);
        // Placements are compared relative to the jaw, so a movement of the jaw as a whole does
        // not count. A neighbour lacking a step or a backup is passed over.
        if (now && backup != backups.end() && qvscheme::PlacementsDiffer(now->GetJawRelativeMatrix(), backup->second))
            return true;
    }
    return false;
}

void QvRestepVirtualTeeth(QvScheme& scheme, const QvPlacementBackups& backups, const QvRestepOptions& options)
{
    if (scheme.GetVirtualTeeth().empty())
        return;
    // Read before the loop, so that the steps deleted and added for one tooth cannot change the
    // numbers used for the next.
    const int upperLast = scheme.GetJawLastStep(true);
    const int lowerLast = scheme.GetJawLastStep(false);
    const int lowerFinal = scheme.GetLowerJawFinalStep();
    // The edits below never add or drop virtual teeth, but a copy keeps the loop safe.
    const std::vector<QvToothBase*> virtualTeeth = scheme.GetVirtualTeeth();
    for (QvToothBase* tooth : virtualTeeth)
    {
        if (!tooth)
            continue;
        if (const auto* pontic = dynamic_cast<const QvVirtualTooth*>(tooth);
            options.keepKindOne && pontic && pontic->m_nKind == 1)
            continue;
        const bool upper = tooth->IsUpper();
        const int last = upper ? upperLast : lowerLast;
        if (!QvVirtualToothNeighbourMoved(scheme, tooth, last, backups))
            continue;

        if (const QvTreatStep* finalStep = scheme.FindFinalStep(tooth))
            DeleteStepsDownFrom(scheme, finalStep->m_nStep, tooth);
        // For an upper jaw ending at 12 the run is initial at 0, moving at 1 to 11 and final at
        // 12. For a lower jaw with final step 9 and last step 12 it is initial at 0, moving at 1
        // to 8, final at 9 and bite at 12.
        const int finalNumber = upper ? last : lowerFinal;
        scheme.AddTreatStep(tooth, 0, kQvStepInitial);
        for (int i = 1; i < finalNumber; ++i)
            scheme.AddTreatStep(tooth, i, kQvStepMoving);
        scheme.AddTreatStep(tooth, finalNumber, kQvStepFinal);
        if (!upper && lowerFinal < lowerLast)
            scheme.AddTreatStep(tooth, lowerLast, kQvStepBite);

        std::vector<QvToothBase*> neighbours(3, nullptr);
        double measured[2] = {0.0, 0.0};
        // Needed even when the offsets are dropped, since the neighbour list filled here goes to
        // AdjustVirtualTooth.
        scheme.FindVirtualToothNeighbours(tooth, neighbours, measured);
        const double offsets[2] = {options.keepOffsets ? measured[0] : 0.0,
                                   options.keepOffsets ? measured[1] : 0.0};
        const bool reference = IsReferencePlaced(tooth);
        QvMatrix result;
        if (reference)
            if (const QvTreatStep* at = scheme.FindStep(last, tooth))
                if (scheme.AdjustVirtualTooth(neighbours, at->m_nStep, offsets, result, true))
                    static_cast<QvVirtualTooth*>(tooth)->m_matrix = result * QvOwnPlacement(tooth);
        // A reference tooth is adjusted at its last step through its own matrix above, so the loop
        // covers 0 to last - 1; any other tooth keeps step 0 as added and covers 1 to last. With
        // last = 12 that is 0 to 11 against 1 to 12.
        const int first = reference ? 0 : 1;
        const int end = reference ? last - 1 : last;
        for (int i = first; i <= end; ++i)
        {
            QvTreatStep* step = scheme.GetTreatStep(i, tooth);
            if (!step || !scheme.AdjustVirtualTooth(neighbours, i, offsets, result, false))
                continue;
            // An upper step stores the result as it is, while a lower one needs the jaw's matrix
            // of that same step multiplied on the left.
            if (upper)
                step->SetMatrix(result);
            else if (const QvTreatStepList* list = scheme.GetStepList(i))
                step->SetMatrix(list->m_jawMatrix * result);
        }
    }
}
