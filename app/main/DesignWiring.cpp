// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/DesignWiring.h"

#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/bars/RVDesignBarAdapters.h"
#include "app/design/RivelaView.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/StepPaneServices.h"
#include "app/shell/window/MainWindowController.h"
#include "app/shell/window/RivelaApp.h"
#include "app/shell/window/ShellSubsystems.h"

namespace {

// Connects the design window, its bars and its panes to the shell. The panes get callbacks that
// look up the main window afresh at each call, through Main, Design and View in turn, so no window
// pointer is kept here. A lookup may end in null; the callbacks then answer null, 0 or false, or
// do nothing.
MainWindowController* Main()
{
    RivelaApp* app = RivelaApp::shared();
    return app ? app->getMainWindow() : nullptr;
}

// The main window with its design window open; null otherwise.
MainWindowController* Design()
{
    MainWindowController* main = Main();
    return main && main->hasDMViewController() ? main : nullptr;
}

// Null also when the active view is of another type, since qobject_cast then gives null; callers
// must test the result.
RivelaView* View()
{
    MainWindowController* main = Design();
    return main ? qobject_cast<RivelaView*>(main->getActiveView()) : nullptr;
}

// The panes reach the design window only through these.
void FillPaneWindowServices(StepPaneServices& s)
{
    s.activePane = []() -> QvPane* {
        MainWindowController* main = Design();
        return main ? main->getActivePane() : nullptr;
    };
    s.stepBar = []() -> RVStepBarPort* {
        RivelaView* view = View();
        return view ? view->GetBelowPane() : nullptr;
    };
    s.currentStep = [] {
        RivelaView* view = View();
        return view ? view->currentStep() : 0;
    };
    s.fullScreen = [] {
        MainWindowController* main = Design();
        return main && main->GetFullScreen();
    };
    s.updateTabBarPane = [](const QRect& rect) {
        if (MainWindowController* main = Design())
            main->UpdateTabBarPane(rect);
    };
    // Goes through Main, not Design, so it answers also while no design window is open.
    s.mainWindow = []() -> QWidget* {
        MainWindowController* main = Main();
        return main ? main->window() : nullptr;
    };
    // Hands out the active view whatever its type, where stepBar and currentStep need a
    // RivelaView.
    s.view = []() -> QWidget* {
        MainWindowController* main = Design();
        return main ? main->getActiveView() : nullptr;
    };
}

} // namespace

void RegisterDesignWithShell()
{
    RegisterRealDesignBars();
    RegisterDesignPanes();
    SetPaneWindowServices(FillPaneWindowServices);
    RVDesignSubsystem design;
    // Each call makes a new controller, which the caller owns through the unique_ptr.
    design.create = []() -> std::unique_ptr<RVDMViewController> { return std::make_unique<RVDesignViewController>(); };
    design.clearDocument = [] { RVModelManager::shared().clear(); };
    ShellSubsystems::RegisterDesign(std::move(design));
}
