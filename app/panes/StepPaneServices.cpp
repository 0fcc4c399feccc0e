// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/StepPaneServices.h"

#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/shell/window/RivelaApp.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvSchemeMgr.h"

namespace {

MainWindowController* Main()
{
    RivelaApp* app = RivelaApp::shared();
    return app ? app->getMainWindow() : nullptr;
}

RivelaView* View()
{
    MainWindowController* main = Main();
    return main && main->hasDMViewController() ? qobject_cast<RivelaView*>(main->getActiveView()) : nullptr;
}

StepPaneServices Defaults()
{
    StepPaneServices s;
    s.model = []() -> QvModel* {
        const std::shared_ptr<RivelaDoc> document = RVModelManager::shared().currentDocument();
        return document ? document->getModel() : nullptr;
    };
    s.scheme = []() -> QvScheme* {
        const std::shared_ptr<RivelaDoc> document = RVModelManager::shared().currentDocument();
        QvModel* model = document ? document->getModel() : nullptr;
        QvSchemeMgr* schemes = model ? QvGetSchemeMgr(*model) : nullptr;
        return schemes ? schemes->GetCurScheme() : nullptr;
    };
    s.activePane = []() -> QvPane* {
        MainWindowController* main = Main();
        return main && main->hasDMViewController() ? main->getActivePane() : nullptr;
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
        MainWindowController* main = Main();
        return main && main->hasDMViewController() && main->GetFullScreen();
    };
    s.updateTabBarPane = [](const QRect& rect) {
        if (MainWindowController* main = Main(); main && main->hasDMViewController())
            main->UpdateTabBarPane(rect);
    };
    s.mainWindow = []() -> QWidget* {
        MainWindowController* main = Main();
        return main ? main->window() : nullptr;
    };
    return s;
}

} // namespace

StepPaneServices& StepPanes()
{
    static StepPaneServices services = Defaults();
    return services;
}

void ResetStepPaneServices() { StepPanes() = Defaults(); }
