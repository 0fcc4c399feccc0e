// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/DesignPanes.h"

#include "app/panes/RVStepMoveDataView.h"
#include "app/panes/TreatStepPane.h"

void RegisterDesignPanes()
{
    QvPane::RegisterPaneClass(8, [] { return new TreatStepPane; });
    RVStepMoveDataViewManager::registerWithHub();
}
