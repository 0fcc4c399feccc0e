// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/LoginWiring.h"

#include "app/login/QVAPIManager.h"
#include "app/login/QVDomainModel.h"
#include "app/login/QVLoginController.h"
#include "app/login/QVUserInfoManager.h"
#include "app/login/QVUserRecords.h"
#include "app/login/QVWebLoginHandle.h"
#include "app/login/UpdatePasswordWindowController.h"
#include "app/shell/window/ShellSubsystems.h"

// Fills a table of login callbacks and hands it to the shell. The callbacks capture nothing and
// ask the shared login managers at each call, so the shell gets the values of that moment, not
// those at registration. Results cross over as Qt values, widgets and RVDomainEntry rows.
void RegisterLoginWithShell()
{
    RVLoginSubsystem login;
    login.createLoginWindow = []() -> std::unique_ptr<QWidget> { return std::make_unique<QVLoginWindow>(); };
    login.createUpdatePasswordWindow = [](std::function<void()> relaunch) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<UpdatePasswordWindowController>();
        // Set before the window is returned, because the caller receives it as a plain QWidget,
        // which has no setRelaunch.
        window->setRelaunch(std::move(relaunch));
        return window;
    };
    login.clearHTTPCookie = [] { QVUserInfoManager::sharedInstance().clearHTTPCookie(); };
    login.clearData = [] { QVUserInfoManager::sharedInstance().clearData(); };
    login.username = []() -> std::optional<QString> {
        const QString name = QVUserInfoManager::sharedInstance().username();
        // Only a null name counts as absent; an empty but non-null one is passed on as a name.
        if (name.isNull())
            return std::nullopt;
        return name;
    };
    login.userId = [] {
        const auto info = QVUserInfoManager::sharedInstance().userInfo();
        return info ? info->userId : QString();
    };
    login.password = [] { return QVUserInfoManager::sharedInstance().password(); };
    login.udcHost = [] { return QVUserInfoManager::sharedInstance().udcHost(); };
    login.roles = [] {
        const auto info = QVUserInfoManager::sharedInstance().userInfo();
        // Missing user info and missing roles both give an empty list.
        return info && info->roles ? *info->roles : QStringList();
    };
    login.APIType = [] { return static_cast<int>(QVAPIManager::sharedManager().APIType()); };
    login.urlPrefix = [] { return QVAPIManager::sharedManager().urlPrefix(); };
    login.domainModelFromJson = [](const QString& json) -> std::optional<QList<RVDomainEntry>> {
        // Empty text gives an empty list, while text that yields no model gives nullopt, so the
        // caller can tell the two apart.
        if (json.isEmpty())
            return QList<RVDomainEntry>();
        const std::shared_ptr<QVDomainModel> model = QVDomainModel::FromText(json);
        if (!model)
            return std::nullopt;
        QList<RVDomainEntry> entries;
        // Null items are skipped, so the result can be shorter than currList; the order stays.
        for (const auto& item : model->currList)
            if (item)
                entries.append(RVDomainEntry{item->serviceName, item->url, item->ssoUrl});
        return entries;
    };
    login.loginToUrl = [](const QString& url, const QString& udcDomain, std::function<void()> complete) {
        QVWebLoginHandle::loginToUrl(url, udcDomain, std::move(complete));
    };
    ShellSubsystems::RegisterLogin(std::move(login));
}
