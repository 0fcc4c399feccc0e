// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepPanesTestSupport.h"

#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/service/RVCaseInfo.h"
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

QString OpenRevisionDemo(const QString& folder)
{
    qvtest::DemoOptions options;
    options.dentition.facesPerTooth = 400;
    qvtest::DemoCase demo;
    std::string error;
    if (!qvtest::BuildDemoCase(demo, options))
        return QStringLiteral("the demo case was not built");
    if (!qvtest::WriteDemoFiles(folder.toStdString(), demo, options, &error))
        return QString::fromStdString(error);
    demo = {};
    // The shared demo case of the pane tests points into the attachment library:
    // closing this document must not empty it.
    RivelaDoc::HoldLibrariesForTests();
    auto info = std::make_shared<RVCaseInfo>();
    info->caseNo = QStringLiteral("RV2024-0002");
    info->modelType = 1049;
    const unsigned opened = RVModelManager::shared().openDocumentByFilePath(
        folder + QStringLiteral("/demo.OS"), QStringLiteral("7002"), 1049, info);
    return opened == 0 ? QString() : QStringLiteral("the demo case did not open (%1)").arg(opened);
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
