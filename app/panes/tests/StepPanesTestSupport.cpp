// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepPanesTestSupport.h"

#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"

#include <cstdlib>

namespace steptest {

qvtest::DemoCase& Demo()
{
    static qvtest::DemoCase* demo = [] {
        auto* d = new qvtest::DemoCase();
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 1000;
        if (!qvtest::BuildDemoCase(*d, options))
            std::abort();
        return d;
    }();
    return *demo;
}

Services::Services()
{
    StepPaneServices& s = StepPanes();
    s.model = [] { return Demo().model.get(); };
    s.scheme = [] { return Demo().scheme; };
    s.stepBar = [this]() -> RVStepBarPort* { return &stepBar; };
    s.currentStep = [this] { return step; };
    s.activePane = [this] { return active; };
    s.fullScreen = [] { return false; };
    s.updateTabBarPane = [](const QRect&) {};
    s.mainWindow = []() -> QWidget* { return nullptr; };
}

Services::~Services() { ResetStepPaneServices(); }

} // namespace steptest
