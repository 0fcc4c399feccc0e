// SPDX-License-Identifier: GPL-3.0-or-later
// Submitting a revision: the rejection of the audit, then the revised scheme file
// written into the user's folder and uploaded from memory.
#include "app/panes/DoctorRevisionView.h"

#include "app/design/PlanReadBack.h"
#include "app/design/RivelaDoc.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Alerts.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/DoctorNotices.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVCheckedUpload.h"
#include "app/service/RVRequestManager.h"
#include "app/shell/widgets/RVProgressIndicator.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTextEdit>

#include <atomic>
#include <chrono>

// ---- Submitting

namespace {

const QString kKind = QStringLiteral("RevisionScheme");
// Notes the sign-out of the session a submission was sent in; it ends nothing.
const QString kSessionKind = QStringLiteral("RevisionSchemeSession");
// Once sent nothing but the quit ends a submission: its whole exchange has this bound.
constexpr std::chrono::minutes kWholeBound{30};

// The case as a notice names it: "病例 RV2024-0002（张三）".
QString CaseNamed(const RVCaseInfo* info)
{
    if (!info || info->caseNo.isEmpty())
        return {};
    const QString caseNo = QStringLiteral("病例 ") + info->caseNo;
    return info->patientName.isEmpty() ? caseNo : caseNo + QStringLiteral("（%1）").arg(info->patientName);
}

} // namespace

// One submission: the rejection, then the upload of the bytes of the scheme file written
// for it. Until the rejection is sent it is the view's: the revision closing or the view
// going ends it, nothing sent. The rejection cannot be taken back, so once it is sent the
// submission is work in flight of its own that no view, pane, case or sign-out ends, only
// the quit (and its bound): the scheme goes from memory, the doctor is told its end once,
// and a success closes the revision only while the view still holds the submission.
// It goes on under the session it was sent in, whoever signs in after: to the addresses
// and with the cookies of the moment the doctor confirmed (signing out is local, so that
// session stands on the service), and once that session has ended what it says waits
// for the doctor who sent it instead of reaching the next doctor's screen.
struct DoctorRevisionView::Submission {
    bool shouldUpload = false;
    QString fileName;
    QByteArray bytes;
    bool indicatorShown = false;
    bool uploading = false; // the rejection accepted, the scheme out
    QString rejectUrl;
    QString uploadUrl;
    RVCookieStore cookies;
    QString doctor;
    QString caseNamed; // what a notice held for the doctor says it is about
    std::shared_ptr<platform::Work> session; // ended by the sign-out; null: none could be noted

    bool signedOut() const
    {
        return session && session->ended() && session->why() == platform::WorkEnd::SignedOut;
    }
};

void DoctorRevisionView::cancelAction()
{
    if (cancelBlock())
        cancelBlock()();
}

void DoctorRevisionView::submitAction()
{
    // One at a time: a second would reject the audit again while the first is out.
    if (m_submission)
        return;
    const QString text = m_schemeTextView ? m_schemeTextView->toPlainText() : QString();
    if (text.isEmpty()) {
        platform::ShowError(QStringLiteral("新的方案为空，请输入新的方案"));
        return;
    }
    const std::shared_ptr<RivelaDoc> doc = document();
    const QString caseNo = doc && doc->caseInfo ? doc->caseInfo->caseNo : QString();
    RVRevisionSchemeFile file;
    if (doc)
        file = SaveSchemeFile(*doc, caseNo, SchemeFolder(), m_revision.HasEdits());
    else
        file.shouldUpload = m_revision.HasEdits();
    if (file.shouldUpload && file.path.isEmpty()) {
        platform::ShowError(QStringLiteral("保存新方案失败"));
        return;
    }
    // A plan the program itself would refuse is never sent: returned, it would read as
    // damaged. Nothing is sent, the audit is not rejected either.
    if (file.shouldUpload && doc && doc->getModel() && doc->currentScheme())
        if (const QString fault = PlanFileReadBackFault(file.path, *doc->getModel(), *doc->currentScheme());
            !fault.isEmpty()) {
            platform::ShowError(fault);
            return;
        }
    auto run = std::make_shared<Submission>();
    run->shouldUpload = file.shouldUpload;
    m_submission = run;
    QPointer<DoctorRevisionView> self(this);
    const bool confirmed =
        platform::RunAlert(QStringLiteral("是否提交方案"), {QStringLiteral("确定"), QStringLiteral("取消")}) == 0;
    if (!self || m_submission != run)
        return; // ended while the doctor was asked
    if (!confirmed) {
        m_submission.reset();
        return;
    }
    if (run->shouldUpload) {
        // The upload sends these bytes: the file, and its folder, go when this returns.
        QFile written(file.path);
        if (!written.open(QIODevice::ReadOnly)) {
            m_submission.reset();
            platform::ShowError(QStringLiteral("保存新方案失败"));
            return;
        }
        run->bytes = written.readAll();
        run->fileName = QFileInfo(file.path).fileName();
    }
    // Every submission is a rejection of its own, even after a failed upload: the texts
    // may have changed since, and the file belongs under the scheme id it issues.
    static quint64 serial = 0;
    const std::shared_ptr<platform::Work> work = platform::WorkInFlight::Start(
        {kKind, caseNo, QStringLiteral("#%1").arg(++serial)}, {}, platform::WorkBound::Of(kWholeBound),
        platform::SecondStart::Refuse, [self, run](platform::WorkEnd why) {
            // The quit says nothing; past its bound the step out has failed.
            if (why == platform::WorkEnd::Quit)
                Settle(self, run, Told::Nothing, QString());
            else if (run->uploading)
                Settle(self, run, Told::Error, QStringLiteral("排牙文件提交失败"));
            else
                Settle(self, run, Told::Message, QStringLiteral("提交失败"));
        });
    if (!work) {
        m_submission.reset();
        platform::ShowMessage(QStringLiteral("提交失败"));
        return;
    }
    // The session it is sent in: nothing of it may come from whoever signs in next.
    run->doctor = platform::SignedInDoctor().value_or(QString());
    run->caseNamed = CaseNamed(doc ? doc->caseInfo.get() : nullptr);
    run->rejectUrl = QvUtilityObj::getURLWith(QStringLiteral("RivelaNoPassAuditStepUrl"));
    run->uploadUrl = QvUtilityObj::getURLWith(QStringLiteral("RivelaUploadFileUrl"));
    run->cookies = platform::CookieStorage::Shared().Snapshot();
    platform::WorkOwners signedIn;
    signedIn.session = true;
    run->session = platform::WorkInFlight::Start({kSessionKind, caseNo, work->key().file}, std::move(signedIn),
                                                 platform::WorkBound::Of(kWholeBound), platform::SecondStart::Refuse);
    if (!m_indicator) {
        m_indicator = new RVProgressIndicator(this);
        m_indicator->setContentView(this);
    }
    m_indicator->show();
    run->indicatorShown = true;
    const QString message = m_suggestTextView ? m_suggestTextView->toPlainText() : QString();
    RVRequestManager::noPassAuditStep(
        run->rejectUrl, run->cookies, taskId(), text, message,
        [self, run, work](bool ok, const QString& result, qint64 id) {
            if (work->ended())
                return;
            if (ok && run->shouldUpload) {
                UploadScheme(self, run, work, id);
                return;
            }
            work->finish();
            Settle(self, run, ok ? Told::Success : Told::Message, result);
        },
        work->flag());
}

void DoctorRevisionView::UploadScheme(const QPointer<DoctorRevisionView>& self, const std::shared_ptr<Submission>& run,
                                      const std::shared_ptr<platform::Work>& work, qint64 schemeId)
{
    run->uploading = true;
    const QJsonObject params{
        {"oneFormJson",
         QJsonObject{{"bizId", schemeId}, {"bizType", qint64(kRVModelSchemeSelf)}, {"busiKey", QStringLiteral("AUDIT_3D_DOCTOR_FILE")}}}};
    RVUploadChecked(
        run->uploadUrl, run->fileName, params,
        RVUploadFile(run->bytes), [self, run, work](RVUploadOutcome outcome, const QJsonObject&) {
            if (work->ended())
                return;
            work->finish();
            if (outcome == RVUploadOutcome::Accepted)
                Settle(self, run, Told::Success, QStringLiteral("方案提交成功"));
            else if (outcome == RVUploadOutcome::Refused)
                Settle(self, run, Told::Error, QStringLiteral("数据解析错误"));
            else
                Settle(self, run, Told::Error, QStringLiteral("排牙文件提交失败"));
        },
        RVAddressFrom::Service, work->flag(), run->cookies);
}

void DoctorRevisionView::Settle(const QPointer<DoctorRevisionView>& self, const std::shared_ptr<Submission>& run,
                                Told told, const QString& text)
{
    // Only the view that still holds the submission hears of it: a revision closed since,
    // or another begun, is not closed by this answer.
    const bool held = self && self->m_submission == run;
    if (held)
        self->endSubmission();
    const bool signedOut = run->signedOut();
    if (run->session)
        run->session->finish();
    if (signedOut) {
        // Another doctor may be at the screen: it waits for the one who sent it.
        if (told != Told::Nothing)
            platform::TellDoctor(run->doctor,
                                 told == Told::Error ? platform::NoticeKind::Error : platform::NoticeKind::Message,
                                 text, run->caseNamed);
        return;
    }
    switch (told) {
    case Told::Nothing: return;
    case Told::Message: platform::ShowMessage(text); return;
    case Told::Error: platform::ShowError(text); return;
    case Told::Success:
        platform::ShowMessage(text);
        // The alert is modal: the view may have gone meanwhile.
        if (held && self && self->successBlock())
            self->successBlock()();
        return;
    }
}

void DoctorRevisionView::endSubmission()
{
    const std::shared_ptr<Submission> run = std::move(m_submission);
    if (run && run->indicatorShown && m_indicator)
        m_indicator->hide();
}

QString DoctorRevisionView::SchemeFolder()
{
    const QString temp = QvUtilityObj::getTempFolder();
    return temp.isEmpty() ? QString() : temp + QStringLiteral("/org.rivela.Rivela");
}

RVRevisionSchemeFile DoctorRevisionView::SaveSchemeFile(RivelaDoc& doc, const QString& caseNo, const QString& folder,
                                                        bool hasEdits)
{
    RVRevisionSchemeFile file;
    file.shouldUpload = hasEdits;
    if (!hasEdits || !platform::UsableFileName(caseNo) || folder.isEmpty())
        return file;
    // Private to the user: other accounts on the machine may not read or replace it.
    const QFileInfo requested(folder);
    const QString own = platform::PrivateFolder(requested.path(), requested.fileName());
    if (own.isEmpty())
        return file;
    // A folder of the submission's own: another submission of the case, out at the same
    // time, neither replaces nor removes this file.
    auto made = std::make_shared<QTemporaryDir>(own + QStringLiteral("/submit-XXXXXX"));
    if (!made->isValid())
        return file;
    const QString path = made->filePath(caseNo + QStringLiteral(".RVS"));
    if (!doc.exportDocument(path))
        return file;
    file.path = path;
    file.folder = std::move(made);
    return file;
}
