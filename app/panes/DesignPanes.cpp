// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/DesignPanes.h"

#include "app/design/RivelaView.h"
#include "app/panes/ApproveSchemeCompareView.h"
#include "app/panes/ApproveSchemePane.h"
#include "app/panes/BracketDesignPane.h"
#include "app/panes/BracketHandle.h"
#include "app/panes/ClinicalInfoPane.h"
#include "app/panes/DistanceMeasurePane.h"
#include "app/panes/DoctorRevisionView.h"
#include "app/panes/ModelMeasurePane.h"
#include "app/panes/RVSectionPane.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/panes/TargetDesignPane.h"
#include "app/panes/TreatStepPane.h"

// Ties pane numbers to makers in QvPane's registry and hands the related views theirs. The lambdas
// build a new object when they are called, so registering constructs none of these panes itself.
// The bracket handle is settled before pane 10 is registered, because that pane's maker depends on
// it.
void RegisterDesignPanes()
{
    QvPane::RegisterPaneClass(3, [] { return new DistanceMeasurePane; });
    QvPane::RegisterPaneClass(6, [] { return new ModelMeasurePane; });
    QvPane::RegisterPaneClass(7, [] { return new ClinicalInfoPane; });
    RegisterSectionPaneXib();
    QvPane::RegisterPaneClass(8, [] { return new TreatStepPane; });
    RVStepMoveDataViewManager::registerWithDesignWindow();
    QvPane::RegisterPaneClass(9, [] { return new TargetDesignPane; });
    QvPane::RegisterPaneClass(11, [] { return new ApproveSchemePane; });
    DoctorRevisionView::Register();
    // A handle registered before (a test's) is kept.
    if (!BracketDesignHandle::HasMaker())
        RegisterBracketHandle();
    // HasMaker is asked when the lambda runs, not at registration, so a handle maker withdrawn
    // later turns the pane into null.
    QvPane::RegisterPaneClass(10, []() -> QvPane* { return BracketDesignHandle::HasMaker() ? new BracketDesignPane : nullptr; });
    RivelaView::SetCompareViewMaker([] { return new ApproveSchemeCompareView; });
}
