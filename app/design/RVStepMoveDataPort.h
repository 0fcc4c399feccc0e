// SPDX-License-Identifier: GPL-3.0-or-later
// What the design window calls on the floating step-movement table, which the design
// panes own: the 3-D view's tool-bar box toggles it, every step shown in the views
// moves it along, a newly shown document hides it, and it shows only while the design
// window does. GUI thread only.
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
    // The design window left the screen (the doctor went to the case list or the image
    // tab) or came back: an open table goes from the screen with it, staying open, and
    // comes back with it. Never takes the screen's clicks meanwhile.
    virtual void setScreenShown(bool shown) = 0;
};

// The table's owner registers it; held weakly, so none once it has gone.
void RegisterStepMoveData(std::weak_ptr<RVStepMoveDataPort> table);
std::shared_ptr<RVStepMoveDataPort> StepMoveData();

// Hides the table when it is showing; the tool bar's box is unlit either way.
void HideStepMoveData();
// Tells the registered table whether the design window is on the screen.
void StepMoveDataFollowsScreen(bool shown);
