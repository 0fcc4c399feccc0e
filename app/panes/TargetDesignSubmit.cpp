// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/TargetDesignSubmit.h"

#include "app/design/PlanReadBack.h"
#include "app/design/RivelaDoc.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/panes/RVTargetDesignSelectSchemeWindow.h"
#include "app/panes/StepPaneServices.h"
#include "app/panes/TargetPlanChoice.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/WindowCentre.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVCheckedUpload.h"
#include "app/service/RVRequestManager.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvReadWriteFile.h"
#include "core/scheme/QvScheme.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

const QString kRefused = QStringLiteral("已归档病例不能提交方案");
const QString kQuestion = QStringLiteral("是否提交方案");
const QString kWriteFailed = QStringLiteral("RVS保存失败！");
const QString kNoPlan = QStringLiteral("方案保存异常！");
const QString kSubmitted = QStringLiteral("方案提交成功");
const QString kBadReply = QStringLiteral("数据解析错误");
const QString kUploadFailed = QStringLiteral("排牙文件提交失败");
const QString kKind = QStringLiteral("TargetPlan");

// Submissions asked for while their case's plan upload was out, told when it ends.
std::vector<TargetDesignSubmit*>& Waiting()
{
    static std::vector<TargetDesignSubmit*> waiting;
    return waiting;
}

} // namespace

QJsonObject TargetSubmitForm(const QString& planId)
{
    return QJsonObject{
        {"oneFormJson",
         QJsonObject{{"bizId", planId}, {"bizType", qint64(kRVModelSchemeSelf)}, {"busiKey", QStringLiteral("AUDIT_3D_DOCTOR_FILE")}}}};
}

// One submission. Its plan file lies in a folder of its own, so that two submissions
// of one case never remove or overwrite each other's; the folder goes as soon as the
// file has been read, and with the run however it ends before that.
struct TargetDesignSubmit::Run {
    void Discard() { folder.reset(); }

    TargetSubmitCase info;
    QString caseIdText;
    QString fileName;
    std::unique_ptr<QTemporaryDir> folder; // holds the plan file, once made
    QByteArray bytes;
    QString key;
};

TargetSubmitPorts TargetDesignSubmit::ApplicationPorts()
{
    TargetSubmitPorts p;
    p.canSubmit = [](const QString& id, const RVCancelFlag& cancelled) {
        return RVRequestManager::canSubmitTargetDesignByCaseId(id, cancelled);
    };
    p.plans = [](const QString& id, const RVCancelFlag& cancelled) {
        return RVRequestManager::queryAllPlanWithCaseId(id, cancelled);
    };
    p.newPlan = [](const QString& id, const RVCancelFlag& cancelled) {
        return RVRequestManager::createNewSchemeIdWithCaseId(id, cancelled);
    };
    p.ask = [](const QString& q) { return platform::AskQuestion(q); };
    // The chooser is made on first use and goes with the last copy of these ports, that
    // is with the submission (and the pane) that showed it.
    struct Chooser {
        QPointer<RVTargetDesignSelectSchemeWindow> window;
        ~Chooser() { delete window.data(); }
    };
    auto chooser = std::make_shared<Chooser>();
    p.choose = [chooser](const QList<RVPlanModel>& plans) {
        // Held through the modal run: the ports may go while it runs.
        const std::shared_ptr<Chooser> held = chooser;
        if (!held->window) {
            held->window = new RVTargetDesignSelectSchemeWindow(QSize(300, 80));
            held->window->setAttribute(Qt::WA_DeleteOnClose, false);
        }
        QWidget* main = StepPanes().mainWindow ? StepPanes().mainWindow() : nullptr;
        if (main)
            main->setProperty("identifier", QStringLiteral("main window"));
        RVTargetDesignSelectSchemeWindow* window = held->window;
        window->setProperty("identifier", QStringLiteral("child window"));
        window->setSchemeNames(plans);
        // Over the design window the doctor works in, not wherever the toolkit puts it.
        platform::CentreOver(window, main);
        const int response = platform::RunModal(window);
        if (held->window)
            held->window->hide();
        return response == 1 && held->window ? held->window->currentIndex() : -1;
    };
    p.message = [](const QString& text) { platform::ShowMessage(text); };
    p.error = [](const QString& text) { platform::ShowError(text); };
    p.write = [](const QString& path) {
        QvModel* model = StepPanes().model ? StepPanes().model() : nullptr;
        QvScheme* scheme = StepPanes().scheme ? StepPanes().scheme() : nullptr;
        if (!model || !scheme)
            return false;
        QvReadWriteFile file(model, 0);
        const std::vector<QvScheme*> schemes{scheme};
        return file.WriteRVS(path.toUtf8().toStdString(), QvFileVersionMgr::Instance().GetLatestVersion(kQvFileRVS),
                             schemes);
    };
    p.readBack = [](const QString& path) {
        QvModel* model = StepPanes().model ? StepPanes().model() : nullptr;
        QvScheme* scheme = StepPanes().scheme ? StepPanes().scheme() : nullptr;
        return model && scheme ? PlanFileReadBackFault(path, *model, *scheme) : QString();
    };
    p.upload = [](const QString& name, const QJsonObject& params, const QByteArray& bytes,
                  const RVCancelFlag& cancelled, std::function<void(const QJsonValue&)> success,
                  std::function<void(const QString&)> failure) {
        RVRequestManager::uploadFileWihtURL(
            QvUtilityObj::getURLWith(QStringLiteral("RivelaUploadFileUrl")), name, params, RVUploadFile(bytes), nullptr,
            std::move(success), std::move(failure), RVAddressFrom::Service, cancelled);
    };
    p.tempFolder = [] { return QvUtilityObj::getTempFolder(); };
    return p;
}

TargetDesignSubmit::TargetDesignSubmit(TargetSubmitPorts ports) : m_ports(std::move(ports)) {}

// A query still waiting on the service would hold a worker and a connection for nobody.
TargetDesignSubmit::~TargetDesignSubmit()
{
    *m_alive = false;
    m_gone->store(true);
    auto& waiting = Waiting();
    waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
}

bool TargetDesignSubmit::Uploading(const QString& caseNo)
{
    return platform::WorkInFlight::Running({kKind, caseNo, QString()});
}

void TargetDesignSubmit::UploadEnded(const QString& caseNo)
{
    const std::vector<TargetDesignSubmit*> waiting = Waiting();
    for (TargetDesignSubmit* submit : waiting) {
        // One told before may have taken another with it.
        auto& still = Waiting();
        const auto it = std::find(still.begin(), still.end(), submit);
        if (it == still.end() || submit->m_waitingFor != caseNo)
            continue;
        still.erase(it);
        submit->m_waitingFor = QString();
        if (submit->m_ports.running)
            submit->m_ports.running(false);
    }
}

void TargetDesignSubmit::End(const std::shared_ptr<Run>& run, const QString& outcome, bool isError, bool isMessage)
{
    // The plan file exists only to be sent: gone once the submission has ended.
    run->Discard();
    *m_outcome = outcome;
    *m_busy = false;
    if (m_ports.uploading)
        m_ports.uploading(false);
    if (m_ports.running)
        m_ports.running(false);
    // The alert is modal: the owner may go while it is shown.
    const std::weak_ptr<bool> alive = m_alive;
    if (isError && m_ports.error)
        m_ports.error(outcome);
    else if (isMessage && m_ports.message)
        m_ports.message(outcome);
    if (const auto a = alive.lock(); !a || !*a)
        return;
    if (onFinished)
        onFinished();
}

bool TargetDesignSubmit::submitAction(const TargetSubmitCase& info)
{
    if (*m_busy || !m_waitingFor.isNull())
        return false;
    // One plan upload per case: a second, of a plan edited since, would race the first
    // to the service. It waits, its button off, until the first has told its end.
    if (Uploading(info.caseNo)) {
        m_waitingFor = info.caseNo;
        Waiting().push_back(this);
        if (m_ports.running)
            m_ports.running(true);
        return false;
    }
    *m_busy = true;
    m_outcome->clear();
    if (m_ports.running)
        m_ports.running(true);
    auto run = std::make_shared<Run>();
    run->info = info;
    run->caseIdText = QString::number(info.caseId);
    if (info.isDemoCase) {
        End(run, kRefused, false, true);
        return true;
    }
    std::weak_ptr<bool> alive = m_alive;
    auto canSubmit = m_ports.canSubmit;
    platform::AsyncGlobal([this, alive, run, canSubmit, gone = m_gone] {
        const bool allowed = canSubmit ? canSubmit(run->caseIdText, gone) : false;
        platform::AsyncOnGui([this, alive, run, allowed] {
            if (const auto a = alive.lock(); a && *a)
                Step2(run, allowed);
        });
    });
    return true;
}

void TargetDesignSubmit::Step2(std::shared_ptr<Run> run, bool allowed)
{
    if (!allowed) {
        End(run, kRefused, false, true);
        return;
    }
    if (!m_ports.ask || !m_ports.ask(kQuestion)) {
        End(run, QString(), false, false);
        return;
    }
    run->fileName = run->info.caseNo + QStringLiteral(".RVS");
    const QString folder = m_ports.tempFolder ? m_ports.tempFolder() : QString();
    // The case number names one file in the folder, or nothing is written or removed.
    if (folder.isEmpty() || !platform::UsableFileName(run->info.caseNo)) {
        End(run, kWriteFailed, true, false);
        return;
    }
    run->folder = std::make_unique<QTemporaryDir>(QDir(folder).filePath(QStringLiteral("submit-XXXXXX")));
    if (!run->folder->isValid()) {
        End(run, kWriteFailed, true, false);
        return;
    }
    const QString path = QDir(run->folder->path()).filePath(run->fileName);
    QFile written(path);
    if (!m_ports.write || !m_ports.write(path) || !written.open(QIODevice::ReadOnly)) {
        End(run, kWriteFailed, true, false);
        return;
    }
    // A plan the program itself would refuse is never sent: returned, it would read as
    // damaged.
    if (const QString fault = m_ports.readBack ? m_ports.readBack(path) : QString(); !fault.isEmpty()) {
        End(run, fault, true, false);
        return;
    }
    // The upload carries these very bytes: the file has served once read, and goes now,
    // not with an answer that may be slow to come.
    run->bytes = written.readAll();
    written.close();
    run->Discard();
    run->key = targetPlanKey(run->info.schemeName);

    std::weak_ptr<bool> alive = m_alive;
    auto plans = m_ports.plans;
    platform::AsyncGlobal([this, alive, run, plans, gone = m_gone] {
        std::optional<QList<RVPlanModel>> list = plans ? plans(run->caseIdText, gone) : std::nullopt;
        platform::AsyncOnGui([this, alive, run, list = std::move(list)]() mutable {
            if (const auto a = alive.lock(); a && *a)
                Step3(run, std::move(list));
        });
    });
}

void TargetDesignSubmit::Step3(std::shared_ptr<Run> run, std::optional<QList<RVPlanModel>> plans)
{
    // A list that could not be had is not a case without plans: no new plan.
    if (!plans) {
        End(run, kNoPlan, true, false);
        return;
    }
    TargetPlanChoice choice = chooseTargetPlan(run->key, *plans);
    if (choice.kind == TargetPlanChoiceKind::AskChooser) {
        // The chooser runs modally: its owner may go meanwhile, and the run's file with it.
        std::weak_ptr<bool> alive = m_alive;
        const auto choose = m_ports.choose;
        const int index = choose ? choose(*plans) : -1;
        if (const auto a = alive.lock(); !a || !*a)
            return;
        if (index < 0) {
            End(run, QString(), false, false);
            return;
        }
        choice = chosenTargetPlan(*plans, index);
    }
    if (choice.kind == TargetPlanChoiceKind::CreatePlan) {
        std::weak_ptr<bool> alive = m_alive;
        auto newPlan = m_ports.newPlan;
        platform::AsyncGlobal([this, alive, run, newPlan, gone = m_gone] {
            const QString id = newPlan ? newPlan(run->caseIdText, gone) : QString();
            platform::AsyncOnGui([this, alive, run, id] {
                if (const auto a = alive.lock(); a && *a)
                    Upload(run, id);
            });
        });
        return;
    }
    Upload(run, choice.kind == TargetPlanChoiceKind::Plan ? choice.planId : QString());
}

void TargetDesignSubmit::Upload(std::shared_ptr<Run> run, const QString& planId)
{
    if (planId.isEmpty()) {
        End(run, kNoPlan, true, false);
        return;
    }
    if (!m_ports.upload) {
        End(run, kUploadFailed, true, false);
        return;
    }
    // From here the upload is the case's: its owner going does not end it, the case's
    // closing and the quit do. Its one exchange, the post, keeps its own bound.
    std::weak_ptr<bool> alive = m_alive;
    const QString caseNo = run->info.caseNo;
    platform::WorkOwners owners;
    owners.caseModel = run->info.caseModel;
    const std::shared_ptr<platform::Work> work = platform::WorkInFlight::Start(
        {kKind, caseNo, QString()}, std::move(owners), platform::WorkBound::PerExchange(),
        platform::SecondStart::Refuse, [this, alive, run, caseNo](platform::WorkEnd) {
            // Ended by the case or the quit: nothing is said. The owner still there is free again.
            if (const auto a = alive.lock(); a && *a)
                End(run, QString(), false, false);
            UploadEnded(caseNo);
        });
    if (!work) { // another of the case is out: nothing sent
        End(run, kUploadFailed, true, false);
        return;
    }
    if (m_ports.uploading)
        m_ports.uploading(true);
    // The doctor is told once, by the owner while it lives, else by these alerts.
    const auto settle = [this, alive, run, caseNo, message = m_ports.message,
                         error = m_ports.error](const QString& outcome, bool isError) {
        if (const auto a = alive.lock(); a && *a)
            End(run, outcome, isError, !isError);
        else if (isError && error)
            error(outcome);
        else if (!isError && message)
            message(outcome);
        UploadEnded(caseNo);
    };
    m_ports.upload(
        run->fileName, TargetSubmitForm(planId), run->bytes, work->flag(),
        [work, settle](const QJsonValue& reply) {
            if (work->ended())
                return;
            work->finish();
            if (RVReplyAccepted(reply))
                settle(kSubmitted, false);
            else
                settle(kBadReply, true);
        },
        [work, settle](const QString&) {
            if (work->ended())
                return;
            work->finish();
            settle(kUploadFailed, true);
        });
}
