// SPDX-License-Identifier: GPL-3.0-or-later
// The design window as the main window holds it, with its own bars and side panes, on
// the demo case served by a stand-in in this process (the approval case RV2024-0002 or
// the demo 7004), for the GL tests of the whole window.
#pragma once

#include "../StepPanesTestSupport.h"

#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDesignBarAdapters.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/Folders.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVModelKinds.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/RVToolBar.h"
#include "testing/QtWait.h"
#include "tools/rivela-standin/Standin.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace steptest {

class DesignWindowGL : public ::testing::Test {
protected:
    // The demo case written once and served, with the program's resources beside the
    // case's attachment library.
    struct Served {
        QTemporaryDir root;
        std::unique_ptr<standin::Server> server;
    };
    static inline Served* served = nullptr;

    static void SetUpTestSuite()
    {
        served = new Served;
        ASSERT_TRUE(served->root.isValid());
        const QString caseDir = served->root.filePath(QStringLiteral("case"));
        const QString written = WriteCoarseDemo(caseDir, 10);
        ASSERT_TRUE(written.isEmpty()) << written.toStdString();
        const QString resources = served->root.filePath(QStringLiteral("resources"));
        ASSERT_TRUE(QDir().mkpath(resources));
        const QDir program(QStringLiteral(RIVELA_RESOURCES_DIR));
        for (const QString& name : program.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFile::link(program.filePath(name), resources + u'/' + name);
        QFile::link(caseDir + QStringLiteral("/Attachment"), resources + QStringLiteral("/Attachment.bundle"));
        served->server = std::make_unique<standin::Server>(caseDir.toStdString());
        ASSERT_GT(served->server->Start(), 0);
    }
    static void TearDownTestSuite()
    {
        RVWaitForNetworkThreads();
        platform::WaitForGlobal();
        if (served && served->server)
            served->server->Stop();
        delete served;
        served = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(served && served->server);
        served->server->Reset();
        QvUtilityObj::resetDomain(QString::fromStdString(served->server->Domain()));
        RVTimeouts().transferMs = 5000;
        platform::SetResourceFolder(served->root.filePath(QStringLiteral("resources")));
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts << box.text();
            return 0;
        });
        RVModelManager::shared().ResetForTests();
        RegisterRealDesignBars();
        RegisterDesignPanes();
        SetPaneWindowServices([this](StepPaneServices& s) {
            s.activePane = [this]() -> QvPane* { return controller ? controller->getActivePane() : nullptr; };
            s.stepBar = [this]() -> RVStepBarPort* { return controller ? controller->treatStepToolBar() : nullptr; };
            s.currentStep = [this] {
                RivelaView* view = controller ? controller->heldRenderView() : nullptr;
                return view ? view->currentStep() : 0;
            };
            s.fullScreen = [this] { return controller && controller->GetFullScreen(); };
            s.view = [this]() -> QWidget* { return controller ? controller->heldRenderView() : nullptr; };
            s.mainWindow = [this]() -> QWidget* { return controller ? controller->view() : nullptr; };
        });
    }
    void TearDown() override
    {
        controller.reset();
        SetPaneWindowServices({});
        ResetStepPaneServices();
        platform::SetAlertResponder({});
        ResetDesignWindowForTests();
        platform::SetResourceFolder({});
    }

    // The design window as the main window holds it below its tab bar, for a window of
    // that size.
    static QSize RootFor(QSize window) { return {window.width(), window.height() - RVToolBar::kHeight}; }

    // The window made and shown for a window of that size.
    void ShowWindow(QSize window)
    {
        controller = std::make_unique<RVDesignViewController>();
        controller->initialize();
        root = controller->view();
        root->resize(RootFor(window));
        root->show();
        ASSERT_TRUE(qtwait::WaitExposed(*root));
    }

    // A case opened in the shown window from the stand-in's demo file: the approval case
    // RV2024-0002 (approval), else the demo 7004.
    void OpenCase(bool approval)
    {
        auto info = std::make_shared<RVCaseInfo>();
        info->caseId = approval ? 7002 : 7004;
        info->caseNo = approval ? QStringLiteral("RV2024-0002") : QStringLiteral("RV2024-0004");
        info->casePhaseId = approval ? QStringLiteral("31002") : QStringLiteral("31004");
        info->phaseNo = QStringLiteral("1");
        info->taskId = approval ? 501 : 0;
        info->modelType = kRVModelStepAnimation;
        info->openURL = QString::fromStdString(served->server->Domain()) + QStringLiteral("/files/demo.OS");
        info->approveSchemeStep = approval;
        controller->setCaseInfo(info);
        ASSERT_TRUE(qtwait::WaitFor([&] { return !controller->loadingView(); }));
        ASSERT_NE(RVModelManager::shared().currentDocument(), nullptr) << "the case opened";
    }

    // Rectangle of a widget in the design window.
    QRect InRoot(const QWidget* widget) const { return {widget->mapTo(root, QPoint(0, 0)), widget->size()}; }

    std::unique_ptr<RVDesignViewController> controller;
    QWidget* root = nullptr;
    QStringList alerts;
};

} // namespace steptest
