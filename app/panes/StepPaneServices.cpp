// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/StepPaneServices.h"

#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/service/RVCheckedUpload.h"
#include "app/service/RVRequestManager.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvSchemeMgr.h"

#include <QDateTime>

namespace {

std::function<void(StepPaneServices&)>& WindowFill()
{
    static std::function<void(StepPaneServices&)> fill;
    return fill;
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
    s.bracketCode = [] {
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        return doc ? doc->bracketCode : QString();
    };
    s.initGums = [](QvScheme* scheme) {
        if (const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument())
            doc->initGumMgrWithScheme(scheme, kRVModelSchemeBracket);
    };
    s.caseInfo = []() -> std::shared_ptr<RVCaseInfo> {
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        return doc ? doc->caseInfo : nullptr;
    };

    s.activePane = []() -> QvPane* { return nullptr; };
    s.stepBar = []() -> RVStepBarPort* { return nullptr; };
    s.currentStep = [] { return 0; };
    s.fullScreen = [] { return false; };
    s.updateTabBarPane = [](const QRect&) {};
    s.mainWindow = []() -> QWidget* { return nullptr; };
    s.view = []() -> QWidget* { return nullptr; };

    s.canCommit = [](qint64 caseId) { return RVRequestManager::getCanCommitBracketWithCaseId(caseId); };
    s.upload = [](const QString& url, const QString& name, const QJsonObject& params, const QByteArray& bytes,
                  std::function<void(bool)> done) {
        RVUploadChecked(url, name, params, RVUploadFile(bytes),
                        [done = std::move(done)](RVUploadOutcome outcome, const QJsonObject&) {
                            if (done)
                                done(outcome == RVUploadOutcome::Accepted);
                        });
    };
    s.tempFolder = [] { return QvUtilityObj::getTempFolder(); };
    s.date = [] { return QvUtilityObj::getCurrentDate(); };
    s.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    if (WindowFill())
        WindowFill()(s);
    return s;
}

} // namespace

StepPaneServices& StepPanes()
{
    static StepPaneServices services = Defaults();
    return services;
}

void ResetStepPaneServices() { StepPanes() = Defaults(); }

void SetPaneWindowServices(std::function<void(StepPaneServices&)> fill)
{
    WindowFill() = std::move(fill);
    if (WindowFill())
        WindowFill()(StepPanes());
}
