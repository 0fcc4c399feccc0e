// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket handle's commit: the permission asked of the service, the edited copy
// written with the case's bracket schemes into a scheme file, and its upload handed to
// a BracketUpload, which the answer settles.
#include "app/panes/BracketHandleParts.h"

#include "app/design/PlanReadBack.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/PrivateFiles.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVModelKinds.h"

#include "core/model/QvFileVersion.h"
#include "core/model/QvReadWriteFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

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
    QvScheme* s = nullptr;   // case A: the case's scheme that takes the brackets
    std::string sOldName;    // its name before
    std::string sNewName;    // the name it was written with
    std::string copyOldName; // the copy's name before
};

bool RVBracketDesignHandle::writeRVSToPath(const QString& path, CommitRecord& record, QString* fault)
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
        record.sNewName = ToGb(FromGb(S->GetName()) + QLatin1Char('-') + date);
        GiveBrackets(*S, *copy, record.sNewName);
        written.push_back(S);
    } else {
        if (L.empty())
            return false;
        copy->SetName(ToGb(brackethandle::NextSchemeName(FromGb(L.front()->GetName()), int(L.size()), date)));
        written = L;
        written.push_back(copy);
    }
    QvReadWriteFile file(model, 0);
    bool ok = file.WriteRVS(path.toStdString(), version, written);
    // A plan the program would refuse is never sent: returned, it would read as damaged.
    if (ok) {
        const QString refused =
            PlanFileReadBackFault(path, *model, std::vector<const QvScheme*>(written.begin(), written.end()));
        ok = refused.isEmpty();
        if (fault)
            *fault = refused;
    }
    // The case's scheme took the brackets only to be written: it keeps them once the
    // service has them.
    if (record.caseA) {
        S->SetName(record.sOldName);
        S->DeleteBracketList();
    }
    return ok;
}

void RVBracketDesignHandle::commitAction()
{
    // Without a copy of its own (none opened, or the last one committed) a commit still
    // asks and ends in the write's failure. One upload per case: none while another is out.
    if (m_committing || BracketUpload::Running(qvModel()))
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
    platform::AsyncGlobal([this, alive, ask, caseId, gone = m_gone, session = m_session] {
        const bool allowed = ask ? ask(caseId, gone) : false;
        platform::AsyncOnGui([this, alive, allowed, session] {
            if (alive.lock())
                continueCommit(allowed, session);
        });
    });
}

void RVBracketDesignHandle::continueCommit(bool allowed, std::uint64_t session)
{
    // The pane closed while the service was asked: nothing is written, nothing said.
    if (!m_initialized || session != m_session)
        return;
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
    // The case number names one file, in a folder of the upload's own that goes with it
    // however it ends, or nothing is written.
    const QString base = platform::UsableFileName(caseNo) && BracketEnv().tempFolder ? BracketEnv().tempFolder()
                                                                                      : QString();
    std::unique_ptr<QTemporaryDir> folder;
    if (!base.isEmpty())
        folder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("bracket-XXXXXX")));
    const qint64 seconds = BracketEnv().nowSeconds ? BracketEnv().nowSeconds() : QDateTime::currentSecsSinceEpoch();
    const QString fileName = caseNo + QStringLiteral("-%1.RVS").arg(seconds);
    const QString path = folder && folder->isValid() ? QDir(folder->path()).filePath(fileName) : QString();
    CommitRecord record;
    if (copy)
        record.copyOldName = copy->GetName(); // put back also when nothing was written
    QByteArray bytes;
    QString fault;
    const bool written = !path.isEmpty() && writeRVSToPath(path, record, &fault);
    if (written) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (!written || bytes.isEmpty()) {
        folder.reset();
        if (copy)
            copy->SetName(record.copyOldName);
        finish();
        platform::ShowError(fault.isEmpty() ? QStringLiteral("文件保存失败！") : fault);
        return;
    }
    m_lastPath = path;
    const QString url = QvUtilityObj::getURLWith(QStringLiteral("RivelaUploadFileUrl"));
    const QJsonObject params{{"oneFormJson", QJsonObject{{"bizId", QString::number(info ? info->caseId : 0)},
                                                         {"bizType", qint64(kRVModelSchemeBracket)}}}};
    BracketUpload::Sent sent;
    sent.model = qvModel();
    sent.copy = copy;
    sent.copyName = record.copyOldName;
    if (record.caseA) {
        sent.first = record.s;
        sent.firstName = record.sNewName;
    }
    // Sent as written: no edit reaches the copy while its upload is under way, and the
    // undo button follows (the answer may already have come).
    m_sending = copy;
    BracketUpload::Start(std::move(sent), caseNo, std::move(folder), fileName, bytes, url, params);
    enableUndoButtons();
}

bool RVBracketDesignHandle::uploadEnded(const BracketUpload& upload, BracketUpload::Outcome outcome)
{
    using Outcome = BracketUpload::Outcome;
    QvScheme* copy = upload.sent().copy;
    if (copy == m_sending)
        m_sending = nullptr;
    const auto entry = std::find_if(m_bckSchemes.begin(), m_bckSchemes.end(),
                                    [copy](const auto& held) { return held.second == copy; });
    // Only the handle that sent it still holds it among its copies.
    const bool mine = entry != m_bckSchemes.end();
    const bool keep = mine && outcome == Outcome::Refused;
    // Accepted while the pane stands on it, what the case now holds is what the doctor
    // sees: the copy itself, or (a first commit) the case's scheme with its copies of the
    // brackets.
    QvScheme* shown = nullptr;
    if (mine && outcome == Outcome::Accepted && m_pCurScheme == copy)
        if (QvSchemeMgr* schemes = Schemes(qvModel())) {
            const std::vector<QvScheme*>& listed = schemes->GetSchemes();
            if (std::find(listed.begin(), listed.end(), upload.taken()) != listed.end())
                shown = upload.taken();
        }
    if (mine && !keep) {
        m_bckSchemes.erase(entry);
        clearSelect();
        if (shown != copy) {
            showBracketByScheme(copy, false, true, nullptr);
            if (HasBrackets(copy))
                for (QvBracket* bracket : copy->m_pBracketList->m_brackets)
                    m_bra2Height.erase(bracket);
        }
    }
    // Accepted, the pane stays on what the case now holds, with nothing to edit until a
    // copy is chosen again.
    if (m_pCurScheme == copy && !keep)
        m_pCurScheme = outcome == Outcome::Accepted ? upload.taken() : nullptr;
    if (shown) {
        showBracketByScheme(shown, true, true, nullptr);
        storeConvexities(shown);
    }
    if (mine) {
        m_committing = false;
        if (outcome == Outcome::Accepted)
            m_bCommit = true;
    }
    if (outcome == Outcome::Accepted)
        initSchemeNames();
    if (BracketDesignHandleDelegate* d = delegate())
        d->enableCommit(true);
    // The records stay, with nothing they may undo unless the copy came back.
    enableUndoButtons();
    // Drawn now, not whenever something else happens to draw the view.
    if (mine && outcome == Outcome::Accepted) {
        updateView();
        invalidate();
    }
    return keep || (shown && shown == copy);
}
