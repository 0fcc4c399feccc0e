// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepPanesTestSupport.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaView.h"
#include "app/shell/panes/QvPane.h"
#include "app/design/RivelaDoc.h"
#include "app/service/RVCaseInfo.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

QString WriteCoarseDemo(const QString& folder, int steps)
{
    qvtest::DemoOptions options;
    options.dentition.facesPerTooth = 400;
    if (steps > 0)
        options.steps = steps;
    qvtest::DemoCase demo;
    std::string error;
    if (!qvtest::BuildDemoCase(demo, options))
        return QStringLiteral("the demo case was not built");
    if (!qvtest::WriteDemoFiles(folder.toStdString(), demo, options, &error))
        return QString::fromStdString(error);
    return {};
}

void ResetDesignWindowForTests()
{
    QvPane::UnregisterAllPaneClasses();
    RivelaView::SetCompareViewMaker({});
    RegisterDesignBars({});
    RVDMOprationManager::shared().ResetForTests();
    RVDMMouseActionManager::shared().ResetForTests();
    RVDMDrawStatus::shared().ResetForTests();
    RVModelManager::shared().ResetForTests();
}

qvtest::DemoCase& Demo()
{
    static qvtest::DemoCase* demo = BuildLastingDemo(1000);
    return *demo;
}

namespace {

// The revision demo's files, built and written once for the program: the case's build
// (its gums among it) under the sanitizers took most of each test that opened it. What
// failed, or empty; the folder lives as long as the program's temporary folder.
const QString& RevisionDemoFiles(QString* failure)
{
    static QString folder;
    static QString failed;
    // Never deleted: the program's home takes the folder with it.
    static QTemporaryDir* lasting = nullptr;
    static const bool built = [] {
        lasting = new QTemporaryDir();
        if (!lasting->isValid()) {
            failed = QStringLiteral("no folder for the demo case");
            return false;
        }
        failed = WriteCoarseDemo(lasting->path());
        if (!failed.isEmpty())
            return false;
        folder = lasting->path();
        return true;
    }();
    *failure = built ? QString() : failed;
    return folder;
}

bool CopyFiles(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

} // namespace

QString OpenRevisionDemo(const QString& folder)
{
    // Each test opens a copy of its own: a test may write into its case's folder.
    QString failure;
    const QString& files = RevisionDemoFiles(&failure);
    if (!failure.isEmpty())
        return failure;
    if (!CopyFiles(files, folder))
        return QStringLiteral("the demo case was not copied into ") + folder;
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
