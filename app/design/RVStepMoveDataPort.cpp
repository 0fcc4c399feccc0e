// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RVStepMoveDataPort.h"

namespace {

std::weak_ptr<RVStepMoveDataPort>& Registered()
{
    static std::weak_ptr<RVStepMoveDataPort> table;
    return table;
}

} // namespace

void RegisterStepMoveData(std::weak_ptr<RVStepMoveDataPort> table) { Registered() = std::move(table); }

std::shared_ptr<RVStepMoveDataPort> StepMoveData() { return Registered().lock(); }

void HideStepMoveData()
{
    if (const std::shared_ptr<RVStepMoveDataPort> table = StepMoveData(); table && table->isShowing())
        table->hide();
}
