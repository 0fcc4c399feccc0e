// SPDX-License-Identifier: GPL-3.0-or-later
// What the design window calls on the floating step-movement table, which the design
// panes own: the 3-D view's tool-bar box toggles it, every step shown in the views
// moves it along, and a newly shown document hides it. GUI thread only.
#pragma once

#include <memory>

class RVStepMoveDataPort {
public:
    virtual ~RVStepMoveDataPort() = default;
    virtual bool isShowing() const = 0;
    // Shows the table with a fresh grid at step 0.
    virtual void show() = 0;
    // Hides it and unchecks the tool bar's box.
    virtual void hide() = 0;
    virtual void switchStep(int step) = 0;
};

// The table's owner registers it; held weakly, so none once it has gone.
void RegisterStepMoveData(std::weak_ptr<RVStepMoveDataPort> table);
std::shared_ptr<RVStepMoveDataPort> StepMoveData();

// Hides the table when it is showing; the tool bar's box is unlit either way.
void HideStepMoveData();
