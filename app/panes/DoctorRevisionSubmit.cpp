// SPDX-License-Identifier: GPL-3.0-or-later
// Submitting a revision: the rejection of the audit, then the revised scheme file
// written into the user's folder and uploaded.
#include "app/panes/DoctorRevisionView.h"

#include "app/design/RivelaDoc.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Alerts.h"
#include "app/platform/PrivateFiles.h"
#include "app/service/RVCheckedUpload.h"
#include "app/service/RVRequestManager.h"
#include "app/shell/widgets/RVProgressIndicator.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTextEdit>

// ---- Submitting

// One submission: the rejection, then the upload of the bytes of the scheme file written
// for it. It is the view's alone; the answers reach it only while the view holds it, so
// it ends when the revision closes, its view goes (the case closing, quitting), or it
// has answered.
struct DoctorRevisionView::Submission {
    ~Submission()
    {
        if (task)
            task->cancel();
    }
    bool shouldUpload = false;
    QString fileName;
    QByteArray bytes;
    std::shared_ptr<RVNetworkTask> task;
    bool indicatorShown = false;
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
    if (!m_indicator) {
        m_indicator = new RVProgressIndicator(this);
        m_indicator->setContentView(this);
    }
    m_indicator->show();
    run->indicatorShown = true;
    const QString message = m_suggestTextView ? m_suggestTextView->toPlainText() : QString();
    std::weak_ptr<Submission> weak = run;
    RVRequestManager::noPassAuditStep(taskId(), text, message, [self, weak](bool ok, const QString& result, qint64 id) {
        const std::shared_ptr<Submission> run = weak.lock();
        if (!self || !run)
            return;
        if (!ok) {
            self->endSubmission();
            platform::ShowMessage(result);
            return;
        }
        if (run->shouldUpload) {
            self->uploadSchemeFile(run, id);
            return;
        }
        self->endSubmission();
        self->finishSubmit(result);
    });
}

void DoctorRevisionView::uploadSchemeFile(const std::shared_ptr<Submission>& run, qint64 schemeId)
{
    const QJsonObject params{
        {"oneFormJson",
         QJsonObject{{"bizId", schemeId}, {"bizType", qint64(kRVModelSchemeSelf)}, {"busiKey", QStringLiteral("AUDIT_3D_DOCTOR_FILE")}}}};
    QPointer<DoctorRevisionView> self(this);
    std::weak_ptr<Submission> weak = run;
    run->task = RVUploadChecked(QvUtilityObj::getURLWith(QStringLiteral("RivelaUploadFileUrl")), run->fileName, params,
                                RVUploadFile(run->bytes), [self, weak](RVUploadOutcome outcome, const QJsonObject&) {
                                    if (!self || !weak.lock())
                                        return;
                                    self->endSubmission();
                                    if (outcome == RVUploadOutcome::Accepted) {
                                        self->finishSubmit(QStringLiteral("方案提交成功"));
                                    } else if (outcome == RVUploadOutcome::Refused) {
                                        platform::ShowError(QStringLiteral("数据解析错误"));
                                    } else {
                                        platform::ShowError(QStringLiteral("排牙文件提交失败"));
                                    }
                                });
}

void DoctorRevisionView::endSubmission()
{
    const std::shared_ptr<Submission> run = std::move(m_submission);
    if (run && run->indicatorShown && m_indicator)
        m_indicator->hide();
}

void DoctorRevisionView::finishSubmit(const QString& message)
{
    platform::ShowMessage(message);
    if (successBlock())
        successBlock()();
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
