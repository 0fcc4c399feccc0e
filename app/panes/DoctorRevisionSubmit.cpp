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
#include <QTextEdit>

// ---- Submitting (filled in with the submission)

namespace {

// A case's file goes once it has served, sent or not.
void RemoveSchemeFile(const RVRevisionSchemeFile& file)
{
    if (!file.path.isEmpty())
        QFile::remove(file.path);
}

} // namespace

void DoctorRevisionView::cancelAction()
{
    if (cancelBlock())
        cancelBlock()();
}

void DoctorRevisionView::submitAction()
{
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
    if (platform::RunAlert(QStringLiteral("是否提交方案"), {QStringLiteral("确定"), QStringLiteral("取消")}) != 0) {
        RemoveSchemeFile(file);
        return;
    }
    // Every submission is a rejection of its own, even after a failed upload: the texts
    // may have changed since, and the file belongs under the scheme id it issues.
    if (!m_indicator) {
        m_indicator = new RVProgressIndicator(this);
        m_indicator->setContentView(this);
    }
    m_indicator->show();
    QPointer<DoctorRevisionView> self(this);
    const QString message = m_suggestTextView ? m_suggestTextView->toPlainText() : QString();
    RVRequestManager::noPassAuditStep(taskId(), text, message, [self, file](bool ok, const QString& result, qint64 id) {
        // Only an accepted rejection of a revision still open sends the file.
        if (!ok || !self)
            RemoveSchemeFile(file);
        if (!self)
            return;
        if (self->m_indicator)
            self->m_indicator->hide();
        if (!ok) {
            platform::ShowMessage(result);
            return;
        }
        if (file.shouldUpload) {
            self->uploadSchemeFile(file.path, id);
            return;
        }
        self->finishSubmit(result);
    });
}

void DoctorRevisionView::uploadSchemeFile(const QString& path, qint64 schemeId)
{
    if (!m_indicator) {
        m_indicator = new RVProgressIndicator(this);
        m_indicator->setContentView(this);
    }
    const QJsonObject params{
        {"oneFormJson",
         QJsonObject{{"bizId", schemeId}, {"bizType", qint64(kRVModelSchemeSelf)}, {"busiKey", QStringLiteral("AUDIT_3D_DOCTOR_FILE")}}}};
    m_indicator->show();
    QPointer<DoctorRevisionView> self(this);
    RVUploadChecked(QvUtilityObj::getURLWith(QStringLiteral("RivelaUploadFileUrl")), QFileInfo(path).fileName(),
                    params, RVUploadFile(path),
                    // The plan file exists only to be sent: gone once the upload has ended, however.
                    [self, path](RVUploadOutcome outcome, const QJsonObject&) {
                        QFile::remove(path);
                        if (!self)
                            return;
                        if (self->m_indicator)
                            self->m_indicator->hide();
                        if (outcome == RVUploadOutcome::Accepted) {
                            self->finishSubmit(QStringLiteral("方案提交成功"));
                        } else if (outcome == RVUploadOutcome::Refused) {
                            platform::ShowError(QStringLiteral("数据解析错误"));
                        } else {
                            platform::ShowError(QStringLiteral("排牙文件提交失败"));
                        }
                    });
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
    // The export replaces the file whole or leaves it as it was.
    const QString path = own + QLatin1Char('/') + caseNo + QStringLiteral(".RVS");
    if (!doc.exportDocument(path))
        return file;
    file.path = path;
    return file;
}
