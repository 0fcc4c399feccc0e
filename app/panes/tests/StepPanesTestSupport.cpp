// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepPanesTestSupport.h"

#include "app/design/RivelaDoc.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"

#include <cstdlib>

namespace steptest {

qvtest::DemoCase* BuildLastingDemo(int facesPerTooth)
{
    RivelaDoc::HoldLibrariesForTests();
    auto* demo = new qvtest::DemoCase();
    qvtest::DemoOptions options;
    options.dentition.facesPerTooth = facesPerTooth;
    if (!qvtest::BuildDemoCase(*demo, options))
        std::abort();
    return demo;
}

qvtest::DemoCase& Demo()
{
    static qvtest::DemoCase* demo = BuildLastingDemo(1000);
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
