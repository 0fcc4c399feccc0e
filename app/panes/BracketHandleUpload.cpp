// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/BracketHandleUpload.h"

#include "app/panes/BracketHandleParts.h"
#include "app/platform/Alerts.h"
#include "app/platform/WorkInFlight.h"

#include "core/render/QvViewManager.h"

#include <QTemporaryDir>

#include <algorithm>
#include <utility>
#include <vector>

using namespace brackethandle;

namespace {

const QString kKind = QStringLiteral("BracketUpload");

// The handles open, per case model: each is told of every end of an upload on its case.
std::vector<std::pair<BracketUpload::Watcher*, const QvModel*>>& Watchers()
{
    static std::vector<std::pair<BracketUpload::Watcher*, const QvModel*>> watchers;
    return watchers;
}

} // namespace

namespace brackethandle {

void TakeOut(QvBracket* bracket, QvModel* model)
{
    bracket->SetVisible(false);
    bracket->SetSelected(false);
    if (model && model->FindEntity(bracket->GetID()) == bracket)
        model->RemoveEntity(bracket->GetID(), false);
    BracketEnv().viewManager().ClearEntityMatrices(bracket);
}

void GiveBrackets(QvScheme& scheme, const QvScheme& copy, const std::string& name)
{
    if (QvBracketList* list = scheme.GetBracketList())
        if (HasBrackets(&copy))
            list->CopyFrom(*copy.m_pBracketList);
    scheme.SetName(name);
}

} // namespace brackethandle

BracketUpload::BracketUpload(Sent sent, std::unique_ptr<QTemporaryDir> folder)
    : m_sent(std::move(sent)), m_folder(std::move(folder))
{
}

// Only at the process's end can an upload go unsettled; its folder goes all the same.
BracketUpload::~BracketUpload() = default;

void BracketUpload::Watch(Watcher* watcher, QvModel* model)
{
    Unwatch(watcher);
    Watchers().emplace_back(watcher, model);
}

void BracketUpload::Unwatch(Watcher* watcher)
{
    auto& watchers = Watchers();
    watchers.erase(std::remove_if(watchers.begin(), watchers.end(),
                                  [watcher](const auto& entry) { return entry.first == watcher; }),
                   watchers.end());
}

bool BracketUpload::Running(const QvModel* model)
{
    if (!model)
        return false;
    for (const std::shared_ptr<platform::Work>& work : platform::WorkInFlight::All())
        if (work->key().kind == kKind && work->owners().caseModel == model)
            return true;
    return false;
}

void BracketUpload::Start(Sent sent, const QString& caseNo, std::unique_ptr<QTemporaryDir> folder,
                          const QString& fileName, QByteArray bytes, const QString& url, const QJsonObject& params)
{
    auto upload = std::make_shared<BracketUpload>(std::move(sent), std::move(folder));
    platform::WorkOwners owners;
    owners.caseModel = upload->m_sent.model;
    // The case's closing, its opening again and the quit end it; its pane does not.
    const std::shared_ptr<platform::Work> work = platform::WorkInFlight::Start(
        {kKind, caseNo, QString()}, std::move(owners), platform::WorkBound::PerExchange(), platform::SecondStart::Refuse,
        [upload](platform::WorkEnd) { upload->Settle(Outcome::Ended); });
    if (!work) {
        upload->Settle(Outcome::Refused);
        return;
    }
    auto done = [upload, work](bool ok) {
        if (work->ended())
            return;
        work->finish();
        upload->Settle(ok ? Outcome::Accepted : Outcome::Refused);
    };
    if (BracketEnv().upload)
        BracketEnv().upload(url, fileName, params, bytes, work->flag(), std::move(done));
    else
        done(false);
}

void BracketUpload::Settle(Outcome outcome)
{
    if (m_over)
        return;
    m_over = true;
    // The file exists only to be sent.
    m_folder.reset();

    QvScheme* copy = m_sent.copy;
    QvSchemeMgr* schemes = Schemes(m_sent.model);
    bool taken = false;
    if (outcome == Outcome::Accepted) {
        if (!m_sent.first) {
            taken = schemes && schemes->AddScheme(0, copy, true);
        } else if (schemes) {
            const std::vector<QvScheme*>& listed = schemes->GetSchemes();
            if (std::find(listed.begin(), listed.end(), m_sent.first) != listed.end())
                GiveBrackets(*m_sent.first, *copy, m_sent.firstName);
        }
    }
    if (!taken)
        copy->SetName(m_sent.copyName);

    bool kept = false;
    const auto watchers = Watchers();
    for (const auto& [watcher, model] : watchers)
        if (model == m_sent.model && watcher->uploadEnded(*this, outcome))
            kept = true;
    // Whatever the case or a handle does not hold leaves the model before it goes; what
    // the case took is listed, and shown only by the pane that stands on it.
    if (!kept && HasBrackets(copy))
        for (QvBracket* bracket : copy->m_pBracketList->m_brackets)
            TakeOut(bracket, m_sent.model);
    if (!kept && !taken)
        delete copy;
    m_sent.copy = taken || kept ? copy : nullptr;

    if (outcome == Outcome::Accepted)
        platform::ShowMessage(QStringLiteral("上传成功！"));
    else if (outcome == Outcome::Refused)
        platform::ShowMessage(QStringLiteral("上传失败！"));
}
