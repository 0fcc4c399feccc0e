// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket handle's commit: the permission asked of the service, the edited copy
// written with the case's bracket schemes into a scheme file, and its upload.
#include "app/panes/BracketHandleParts.h"

#include "app/design/RivelaDoc.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/PrivateFiles.h"
#include "app/service/RVCaseInfo.h"

#include "core/model/QvFileVersion.h"
#include "core/model/QvReadWriteFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

using namespace brackethandle;

namespace brackethandle {

QString NextSchemeName(const QString& firstName, int type6Count, const QString& date)
{
    return firstName.section(QLatin1Char('-'), 0, 0) + QLatin1Char('-') + QString::number(type6Count + 1) +
           QLatin1Char('-') + date;
}

} // namespace brackethandle

// ---- Commit

struct CommitRecord {
    bool caseA = false;
    QvScheme* s = nullptr;   // case A: the case's scheme that took the brackets
    std::string sOldName;    // its name before
    std::string copyOldName; // the copy's name before
    std::string mapKey;      // the copy's key in m_bckSchemes
};

bool RVBracketDesignHandle::writeRVSToPath(const QString& path, CommitRecord& record)
{
    QvScheme* copy = currentCopy();
    QvModel* model = qvModel();
    QvSchemeMgr* schemes = Schemes(model);
    if (!copy || !schemes)
        return false;
    const int version = QvFileVersionMgr::Instance().GetLatestVersion(kQvFileRVS);
    std::vector<QvScheme*> L;
    for (QvScheme* scheme : schemes->GetSchemes())
        if (scheme->m_nSchemeType == kBracketSchemeType)
            L.push_back(scheme);
    QvScheme* S = nullptr;
    const QString copyName = FromGb(copy->GetName());
    for (QvScheme* scheme : L)
        if (FromGb(scheme->GetName()).compare(copyName, Qt::CaseInsensitive) == 0)
            S = scheme;
    const QString date = BracketEnv().date ? BracketEnv().date() : QvUtilityObj::getCurrentDate();
    record.copyOldName = copy->GetName();
    std::vector<QvScheme*> written;
    if (L.size() == 1 && S && !HasBrackets(S)) {
        record.caseA = true;
        record.s = S;
        record.sOldName = S->GetName();
        if (QvBracketList* list = S->GetBracketList())
            if (HasBrackets(copy))
                list->CopyFrom(*copy->m_pBracketList);
        S->SetName(ToGb(FromGb(S->GetName()) + QLatin1Char('-') + date));
        written.push_back(S);
    } else {
        if (L.empty())
            return false;
        copy->SetName(ToGb(brackethandle::NextSchemeName(FromGb(L.front()->GetName()), int(L.size()), date)));
        written = L;
        written.push_back(copy);
    }
    QvReadWriteFile file(model, 0);
    return file.WriteRVS(path.toStdString(), version, written);
}

void RVBracketDesignHandle::commitAction()
{
    // Without a copy of its own (none opened, or the last one committed) a commit still
    // asks and ends in the write's failure.
    if (m_committing)
        return;
    if (m_bCommit && !platform::AskQuestion(QStringLiteral("方案未做修改或已提交，是否继续？")))
        return;
    const std::shared_ptr<RVCaseInfo> info = BracketEnv().caseInfo ? BracketEnv().caseInfo() : nullptr;
    const qint64 caseId = info ? info->caseId : 0;
    m_committing = true;
    if (BracketDesignHandleDelegate* d = delegate())
        d->enableCommit(false);
    // The service is asked on a worker; the answer comes back here on the GUI thread.
    std::weak_ptr<int> alive = m_alive;
    auto ask = BracketEnv().canCommit;
    platform::AsyncGlobal([this, alive, ask, caseId, gone = m_gone] {
        const bool allowed = ask ? ask(caseId, gone) : false;
        platform::AsyncOnGui([this, alive, allowed] {
            if (alive.lock())
                continueCommit(allowed);
        });
    });
}

void RVBracketDesignHandle::continueCommit(bool allowed)
{
    const auto finish = [this] {
        m_committing = false;
        if (BracketDesignHandleDelegate* d = delegate())
            d->enableCommit(true);
    };
    if (!allowed) {
        finish();
        platform::ShowMessage(QStringLiteral("此状态不允许修改托槽！"));
        return;
    }
    QvScheme* copy = currentCopy();
    const std::shared_ptr<RVCaseInfo> info = BracketEnv().caseInfo ? BracketEnv().caseInfo() : nullptr;
    if (copy)
        copy->m_nSchemeType = kBracketSchemeType;
    clearSelect();
    const QString caseNo = info ? info->caseNo : QString();
    // The case number names one file in the folder, or nothing is written.
    const QString folder = platform::UsableFileName(caseNo) && BracketEnv().tempFolder ? BracketEnv().tempFolder()
                                                                                        : QString();
    const qint64 seconds = BracketEnv().nowSeconds ? BracketEnv().nowSeconds() : QDateTime::currentSecsSinceEpoch();
    const QString path =
        folder.isEmpty() ? QString() : folder + QLatin1Char('/') + caseNo + QStringLiteral("-%1.RVS").arg(seconds);
    CommitRecord record;
    if (copy)
        record.copyOldName = copy->GetName(); // put back also when nothing was written
    for (const auto& [key, entry] : m_bckSchemes)
        if (entry == copy)
            record.mapKey = key;
    const auto undoWrite = [copy](const CommitRecord& r) {
        if (copy)
            copy->SetName(r.copyOldName);
        if (r.caseA && r.s) {
            r.s->SetName(r.sOldName);
            r.s->DeleteBracketList();
        }
    };
    QByteArray bytes;
    const bool written = !folder.isEmpty() && writeRVSToPath(path, record);
    if (written) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (!written || bytes.isEmpty()) {
        if (written)
            QFile::remove(path);
        undoWrite(record);
        finish();
        platform::ShowError(QStringLiteral("文件保存失败！"));
        return;
    }
    m_lastPath = path;
    const QString url = QvUtilityObj::getURLWith(QStringLiteral("RivelaUploadFileUrl"));
    const QJsonObject params{{"oneFormJson", QJsonObject{{"bizId", QString::number(info ? info->caseId : 0)},
                                                         {"bizType", qint64(kRVModelSchemeBracket)}}}};
    std::weak_ptr<int> alive = m_alive;
    auto done = [this, alive, record, copy, undoWrite, finish, path](bool ok) {
        // The plan file exists only to be sent: gone once the upload has ended, however.
        QFile::remove(path);
        if (!alive.lock())
            return;
        m_uploading = nullptr;
        // The pane was closed meanwhile: the copy is no longer among the copies.
        const bool orphan = std::none_of(m_bckSchemes.begin(), m_bckSchemes.end(),
                                         [copy](const auto& entry) { return entry.second == copy; });
        finish();
        if (!ok) {
            undoWrite(record);
            if (orphan) {
                showBracketByScheme(copy, false, true, nullptr);
                delete copy;
            }
            // The copy may be edited again.
            enableUndoButtons();
            platform::ShowMessage(QStringLiteral("上传失败！"));
            return;
        }
        // The copy is the handle's no more: in case B the case's, in case A spent (its
        // brackets went to the case's scheme). Its own brackets leave the view and the
        // model, and it cannot be committed again: a scheme listed twice would be freed
        // twice with the case.
        QvSchemeMgr* schemes = record.caseA ? nullptr : Schemes(qvModel());
        const bool taken = schemes && schemes->AddScheme(0, copy, true);
        if (!orphan)
            m_bckSchemes.erase(record.mapKey);
        showBracketByScheme(copy, false, true, nullptr);
        if (!taken && orphan)
            delete copy;
        else if (!taken)
            m_spent.push_back(copy);
        initSchemeNames();
        m_bCommit = true;
        // The records stay, with nothing they may undo until a copy is chosen again.
        enableUndoButtons();
        platform::ShowMessage(QStringLiteral("上传成功！"));
    };
    m_uploading = copy;
    // Sent as written: no edit reaches the copy while its upload is under way.
    enableUndoButtons();
    if (BracketEnv().upload)
        BracketEnv().upload(url, QFileInfo(path).fileName(), params, bytes, done);
    else
        done(false);
}
