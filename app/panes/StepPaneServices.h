// SPDX-License-Identifier: GPL-3.0-or-later
// What the step chart and the step-movement table take from the running application:
// the open case model and its current scheme, the design window's active pane, step
// bar, shown step and full-screen state, and the main window. Each is replaceable so
// that tests drive the panes without a main window. GUI thread only.
#pragma once

#include <QRect>

#include <functional>

class QWidget;
class QvModel;
class QvPane;
class QvScheme;
class RVStepBarPort;

struct StepPaneServices {
    std::function<QvModel*()> model;
    std::function<QvScheme*()> scheme; // the model's current scheme
    std::function<QvPane*()> activePane;
    std::function<RVStepBarPort*()> stepBar;
    std::function<int()> currentStep; // the step the 3-D view shows
    std::function<bool()> fullScreen;
    std::function<void(const QRect&)> updateTabBarPane;
    std::function<QWidget*()> mainWindow;
};

// The services in use (the application's by default).
StepPaneServices& StepPanes();
// Back to the application's.
void ResetStepPaneServices();
