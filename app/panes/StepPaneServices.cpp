// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/StepPaneServices.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/panes/ApproveSchemeCompareControl.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/service/RVCheckedUpload.h"
#include "app/service/RVRequestManager.h"
#include "core/model/QvModel.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvSchemeMgr.h"

#include <QDateTime>

namespace {

// Supplies the panes with one shared table of callable services. Defaults builds the table from
// the application's own objects and then lets the stored window fill overwrite entries; StepPanes
// holds the result, and a reset builds it afresh. The fill is kept apart from the table, so it
// survives a reset while replacements made directly in the table are lost.
std::function<void(StepPaneServices&)>& WindowFill()
{
    static std::function<void(StepPaneServices&)> fill;
    return fill;
}

std::shared_ptr<RivelaDoc> CurrentDocument() { return RVModelManager::shared().currentDocument(); }

StepPaneServices Defaults()
{
    StepPaneServices s;
    s.document = [] { return CurrentDocument(); };
    // The document is looked up on each call, so the answer follows a change of case. The shared
    // pointer ends with the call, so the raw model pointer does not keep the document alive for
    // the caller.
    s.model = []() -> QvModel* {
        const std::shared_ptr<RivelaDoc> document = CurrentDocument();
        return document ? document->getModel() : nullptr;
    };
    // Each link may be absent, and the first missing one makes the answer null.
    s.scheme = []() -> QvScheme* {
        const std::shared_ptr<RivelaDoc> document = CurrentDocument();
        QvModel* model = document ? document->getModel() : nullptr;
        QvSchemeMgr* schemes = model ? QvGetSchemeMgr(*model) : nullptr;
        return schemes ? schemes->GetCurScheme() : nullptr;
    };
    s.bracketCode = [] {
        const std::shared_ptr<RivelaDoc> doc = CurrentDocument();
        return doc ? doc->bracketCode : QString();
    };
    s.initGums = [](QvScheme* scheme) {
        if (const std::shared_ptr<RivelaDoc> doc = CurrentDocument())
            doc->initGumMgrWithScheme(scheme, kRVModelSchemeBracket);
    };
    s.caseInfo = []() -> std::shared_ptr<RVCaseInfo> {
        const std::shared_ptr<RivelaDoc> doc = CurrentDocument();
        return doc ? doc->caseInfo : nullptr;
    };

    // These answers hold until a window fill replaces them; every entry is callable, so a pane can
    // ask without testing for an empty function.
    s.activePane = []() -> QvPane* { return nullptr; };
    s.stepBar = []() -> RVStepBarPort* { return nullptr; };
    s.currentStep = [] { return 0; };
    s.fullScreen = [] { return false; };
    s.updateTabBarPane = [](const QRect&) {};
    s.mainWindow = []() -> QWidget* { return nullptr; };
    s.view = []() -> QWidget* { return nullptr; };

    // The hubs are fetched on each call, so none is made before a pane first needs it.
    s.viewManager = []() -> QvViewManager& { return *QvViewManager::Instance(); };
    // The reference return type must be written out: a lambda without it would deduce a plain
    // value and try to copy the hub.
    s.renderStatus = []() -> QvRenderStatus& { return *QvRenderStatus::Instance(); };
    s.screenCache = []() -> QvCacheStuff& { return QvCacheStuff::Instance(); };
    s.operations = []() -> RVDMOprationManager& { return RVDMOprationManager::shared(); };
    s.drawStatus = []() -> RVDMDrawStatus& { return RVDMDrawStatus::shared(); };
    s.compare = []() -> ApproveSchemeCompareControl& { return ApproveSchemeCompareControl::shared(); };
    s.moveDataTable = []() -> RVStepMoveDataViewManager& { return RVStepMoveDataViewManager::shared(); };

    s.canCommit = [](qint64 caseId, const RVCancelFlag& cancelled) {
        return RVRequestManager::getCanCommitBracketWithCaseId(caseId, cancelled);
    };
    s.upload = [](const QString& url, const QString& name, const QJsonObject& params, const QByteArray& bytes,
                  const RVCancelFlag& cancelled, std::function<void(bool)> done) {
        RVUploadChecked(
            url, name, params, RVUploadFile(bytes),
            [done = std::move(done)](RVUploadOutcome outcome, const QJsonObject&) {
                if (done)
                    done(outcome == RVUploadOutcome::Accepted);
            },
            RVAddressFrom::Service, cancelled);
    };
    s.tempFolder = [] { return QvUtilityObj::getTempFolder(); };
    s.date = [] { return QvUtilityObj::getCurrentDate(); };
    s.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    // Runs last so that the window's entries replace the placeholders above.
    if (WindowFill())
        WindowFill()(s);
    return s;
}

} // namespace

StepPaneServices& StepPanes()
{
    // Built on the first call, so a fill stored before then is already part of the table.
    static StepPaneServices services = Defaults();
    return services;
}

// Assigns into the same object, so references obtained from StepPanes stay valid and see the new
// entries.
void ResetStepPaneServices() { StepPanes() = Defaults(); }

void SetPaneWindowServices(std::function<void(StepPaneServices&)> fill)
{
    WindowFill() = std::move(fill);
    // On the first use the fill can run twice, once inside Defaults and once here, so it must bear
    // being repeated. An empty fill leaves the present entries in place until the next reset.
    if (WindowFill())
        WindowFill()(StepPanes());
}
