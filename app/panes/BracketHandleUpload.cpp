// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/BracketHandleUpload.h"

#include "app/design/RivelaDoc.h"
#include "app/panes/BracketHandleParts.h"
#include "app/platform/Alerts.h"

#include "core/render/QvViewManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

using namespace brackethandle;

namespace {

// The uploads out and the handles open, per case model. An upload lives here until it
// is settled or ended; nothing else holds it but its settling.
struct Registry {
    std::vector<std::shared_ptr<BracketUpload>> uploads;
    std::vector<std::pair<BracketUpload::Watcher*, const QvModel*>> watchers;
};

Registry& Uploads()
{
    static Registry registry;
    return registry;
}

// The case's closing and the program's end reach every upload, whoever started it.
void HookEnds()
{
    static std::once_flag once;
    std::call_once(once, [] { RivelaDoc::AddClosingHook([](QvModel& model) { BracketUpload::EndOn(&model); }); });
    static QPointer<QCoreApplication> hooked;
    if (QCoreApplication* app = QCoreApplication::instance(); app && hooked != app) {
        hooked = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { BracketUpload::EndAll(); });
    }
}

template <typename Pick>
std::vector<std::shared_ptr<BracketUpload>> Chosen(Pick pick)
{
    std::vector<std::shared_ptr<BracketUpload>> out;
    for (const std::shared_ptr<BracketUpload>& upload : Uploads().uploads)
        if (pick(*upload))
            out.push_back(upload);
    return out;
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
    Uploads().watchers.emplace_back(watcher, model);
}

void BracketUpload::Unwatch(Watcher* watcher)
{
    auto& watchers = Uploads().watchers;
    watchers.erase(std::remove_if(watchers.begin(), watchers.end(),
                                  [watcher](const auto& entry) { return entry.first == watcher; }),
                   watchers.end());
}

bool BracketUpload::Running(const QvModel* model)
{
    return model && !Chosen([model](const BracketUpload& u) { return u.m_sent.model == model; }).empty();
}

bool BracketUpload::Sending(const QvScheme* copy)
{
    return copy && !Chosen([copy](const BracketUpload& u) { return u.m_sent.copy == copy; }).empty();
}

void BracketUpload::Start(Sent sent, std::unique_ptr<QTemporaryDir> folder, const QString& fileName, QByteArray bytes,
                          const QString& url, const QJsonObject& params)
{
    HookEnds();
    auto upload = std::make_shared<BracketUpload>(std::move(sent), std::move(folder));
    Uploads().uploads.push_back(upload);
    std::weak_ptr<BracketUpload> weak = upload;
    auto done = [weak](bool ok) {
        if (const std::shared_ptr<BracketUpload> u = weak.lock())
            u->Settle(ok ? Outcome::Accepted : Outcome::Refused);
    };
    if (BracketEnv().upload)
        upload->m_cancel = BracketEnv().upload(url, fileName, params, bytes, std::move(done));
    else
        done(false);
}

void BracketUpload::EndOn(const QvModel* model)
{
    for (const std::shared_ptr<BracketUpload>& upload :
         Chosen([model](const BracketUpload& u) { return u.m_sent.model == model; }))
        upload->Settle(Outcome::Ended);
}

void BracketUpload::EndAll()
{
    for (const std::shared_ptr<BracketUpload>& upload : Chosen([](const BracketUpload&) { return true; }))
        upload->Settle(Outcome::Ended);
}

void BracketUpload::Settle(Outcome outcome)
{
    if (m_over)
        return;
    m_over = true;
    std::shared_ptr<BracketUpload> self;
    auto& uploads = Uploads().uploads;
    for (auto it = uploads.begin(); it != uploads.end(); ++it)
        if (it->get() == this) {
            self = std::move(*it);
            uploads.erase(it);
            break;
        }
    if (outcome == Outcome::Ended && m_cancel)
        m_cancel->store(true);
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
    const auto watchers = Uploads().watchers;
    for (const auto& [watcher, model] : watchers)
        if (model == m_sent.model && watcher->uploadEnded(*this, outcome))
            kept = true;
    // Whatever the case or a handle does not hold leaves the model before it goes; what
    // the case took is listed, not shown.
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
