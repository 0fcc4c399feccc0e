// SPDX-License-Identifier: GPL-3.0-or-later
// Re-stepping the virtual teeth (pontics) of a scheme when a revision or the target
// design ends: a pontic whose arch neighbour no longer stands where it stood when the
// doctor chose it gets a fresh run of steps, placed again between its neighbours.
// Main thread only.
#pragma once

#include <map>

#include "core/geometry/QvMatrix.h"

class QvScheme;
class QvToothBase;

// Per tooth chosen during the revision: the jaw-relative placement of its edited step
// when it was first chosen.
using QvPlacementBackups = std::map<const QvToothBase*, QvMatrix>;

// Whether a chain neighbour of the virtual tooth (the present, not extracted teeth of its
// jaw ordered along the arch by proximity) has a backup and, at step, a placement that
// differs from it in any element. False for a null tooth.
[[nodiscard]] bool QvVirtualToothNeighbourMoved(const QvScheme& scheme, const QvToothBase* virtualTooth, int step,
                                                const QvPlacementBackups& backups);

// Every virtual tooth with a moved neighbour at its jaw's last step N gets new steps:
// its steps from its final one down to 0 are deleted (later ones, over-correction and
// bite steps, stay where they are), then initial at 0, moving up to the final step
// (N; for a lower tooth the lower jaw's final step, with a bite step at N when the
// lower jaw ends earlier), each placed again between its neighbours.
struct QvRestepOptions
{
    // The virtual teeth of kind 1 keep their steps whatever their neighbours did.
    bool keepKindOne = false;
    // The pontic keeps the height and lateral offsets it has from its neighbours'
    // midpoint (the target design); without, it is centred between them (a revision).
    bool keepOffsets = false;
};
void QvRestepVirtualTeeth(QvScheme& scheme, const QvPlacementBackups& backups, const QvRestepOptions& options = {});
