// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/QVUserSelectInfoModel.h"

#include "app/login/LoginJson.h"
#include "app/login/QVAPIManager.h"
#include "app/platform/SecretStore.h"
#include "app/platform/UserDefaults.h"

#include <QDebug>
#include <QJsonArray>

namespace {

// "psdStr" is read, from files of earlier versions, and never written.
const loginjson::TextFields<QVUserSelectInfoItem> kItemTexts = {{"loginHost", &QVUserSelectInfoItem::loginHost},
                                                                {"account", &QVUserSelectInfoItem::account},
                                                                {"accountID", &QVUserSelectInfoItem::accountID}};
// Kept apart from kItemTexts because toJson writes each entry of that table: with "psdStr" in it,
// passwords would go back into the defaults in clear.
const loginjson::TextFields<QVUserSelectInfoItem> kOldItemTexts = {{"psdStr", &QVUserSelectInfoItem::psdStr}};

// Logs a failed write and reports it. saveSignIn passes the result on to its caller; for the other
// callers the log line is the only trace.
bool Sync(platform::UserDefaults& defaults)
{
    if (defaults.Sync())
        return true;
    qWarning().noquote() << "the user defaults could not be written";
    return false;
}

} // namespace

std::shared_ptr<QVUserSelectInfoItem> QVUserSelectInfoItem::FromJson(const QJsonObject& json)
{
    auto item = loginjson::TextRecord(json, kItemTexts);
    loginjson::ReadTexts(*item, json, kOldItemTexts);
    item->isSelected = loginjson::Flag(json.value(QLatin1String("isSelected"))).value_or(false);
    const QJsonValue hospital = json.value(QLatin1String("loginHospital"));
    // Anything but an object leaves the pointer null, and toJson then omits the key, so an entry
    // without a hospital or office survives a round trip.
    if (hospital.isObject())
        item->loginHospital = QVHospitalItem::FromJson(hospital.toObject());
    const QJsonValue office = json.value(QLatin1String("loginOffice"));
    if (office.isObject())
        item->loginOffice = QVOfficeItem::FromJson(office.toObject());
    return item;
}

QJsonObject QVUserSelectInfoItem::toJson() const
{
    QJsonObject json = loginjson::TextObject(*this, kItemTexts);
    // This mark is stored, unlike those of the hospital and office inside the entry, which come
    // back as false after loading.
    json.insert(QLatin1String("isSelected"), isSelected);
    if (loginHospital)
        json.insert(QLatin1String("loginHospital"), loginHospital->toJson());
    if (loginOffice)
        json.insert(QLatin1String("loginOffice"), loginOffice->toJson());
    return json;
}

std::shared_ptr<QVUserSelectInfoModel> QVUserSelectInfoModel::FromJson(const QJsonObject& json)
{
    auto model = std::make_shared<QVUserSelectInfoModel>();
    model->list = loginjson::Records<QVUserSelectInfoItem>(json.value(QLatin1String("list")));
    return model;
}

std::shared_ptr<QVUserSelectInfoModel> QVUserSelectInfoModel::FromText(const QString& text)
{
    const auto json = loginjson::ObjectFromText(text);
    // Text that yields no object gives an empty model, so callers need no null check.
    return json ? FromJson(*json) : std::make_shared<QVUserSelectInfoModel>();
}

QJsonObject QVUserSelectInfoModel::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("list"), loginjson::RecordArray(list));
    return json;
}

QString QVUserSelectInfoModel::toText() const
{
    return loginjson::CompactText(toJson());
}

// Loads the account list and clears old passwords out of the file. An entry that had none in clear
// comes back with an empty psdStr until loadPasswords is called.
std::shared_ptr<QVUserSelectInfoModel> QVUserSelectInfoModel::Stored()
{
    auto& defaults = platform::UserDefaults::Standard();
    auto model = FromText(defaults.Value(platform::defaults::kAllLoginAccountList).toString());
    // A store that kept an earlier caller waiting in vain is not asked for this model.
    model->secretsUnavailable = platform::SecretStoreSilent();
    // An earlier version kept the passwords in clear in this file: they move into the
    // secret store and leave the file, whether the store took them or not.
    bool inClear = false;
    for (const auto& item : model->list) {
        if (!item || item->psdStr.isEmpty())
            continue;
        inClear = true;
        // The first write that is not Done stops further attempts, while the loop still runs on.
        // With three passwords in clear and a failure on the second, the store holds the first, is
        // not asked about the third, and all three leave the file.
        if (!model->secretsUnavailable && !item->account.isEmpty() &&
            platform::WriteSecret(kSecretService, item->account, item->psdStr) != platform::SecretAnswer::Done)
            model->secretsUnavailable = true;
    }
    if (inClear) {
        // toText does not write psdStr, so storing the list again is what removes the passwords.
        // They stay in the model's memory for this session.
        defaults.SetValue(platform::defaults::kAllLoginAccountList, model->toText());
        Sync(defaults);
    }
    return model;
}

void QVUserSelectInfoModel::loadPasswords()
{
    for (const auto& item : list) {
        // Checked on each round, so one unanswered request ends the loop and later calls return at
        // once, instead of waiting again for each account.
        if (secretsUnavailable)
            return;
        if (!item || !item->psdStr.isEmpty() || item->account.isEmpty())
            continue;
        // Only Unavailable raises the flag. A password that is not found leaves the field empty,
        // and the loop goes on to the next account.
        if (platform::ReadSecret(kSecretService, item->account, &item->psdStr) == platform::SecretAnswer::Unavailable)
            secretsUnavailable = true;
    }
}

bool QVUserSelectInfoModel::secretStoreAnswers()
{
    QString ignored;
    // Any name will do: "not found" is an answer.
    return platform::ReadSecret(kSecretService, QStringLiteral("rivela-probe"), &ignored) !=
           platform::SecretAnswer::Unavailable;
}

// Succeeds also when nothing was stored under the name. It takes the account, the name secrets are
// filed under, and not the accountID that removeAccount takes.
bool QVUserSelectInfoModel::forgetPassword(const QString& account)
{
    return platform::DeleteSecret(kSecretService, account) != platform::SecretAnswer::Unavailable;
}

// Makes the given account the only selected one and stores the list. False means either that
// saving is switched off, with the list left untouched, or that the defaults could not be written;
// a refusing secret store shows only in secretsUnavailable.
bool QVUserSelectInfoModel::saveSignIn(const QString& accountID, const QString& account, const QString& password,
                                       const QString& loginHost, const std::shared_ptr<QVHospitalItem>& hospital,
                                       const std::shared_ptr<QVOfficeItem>& office)
{
    if (!QVLoginSwitches::shouldSaveLocalPassword())
        return false;
    bool known = false;
    for (const auto& item : list) {
        if (!item)
            continue;
        // Only the first match is updated. For a list A, B, A and a sign-in as A, the first A is
        // selected, and B and the second A are deselected. The entry keeps its own account text,
        // which is also the name its secret is filed under.
        if (!known && item->accountID == accountID) {
            known = true;
            item->loginHost = loginHost;
            item->loginHospital = hospital;
            item->loginOffice = office;
            item->isSelected = true;
            if (item->psdStr != password)
                item->psdStr = password;
        } else {
            item->isSelected = false;
        }
    }
    if (!known) {
        auto item = std::make_shared<QVUserSelectInfoItem>();
        item->loginHost = loginHost;
        item->account = account;
        item->psdStr = password;
        item->accountID = accountID;
        item->isSelected = true;
        item->loginHospital = hospital;
        item->loginOffice = office;
        // New accounts go to the front; a known one keeps its place.
        list.insert(list.begin(), item);
    }
    for (const auto& item : list) {
        // The loop above left just the signed-in entry selected, so at most one secret is written.
        // An empty password is not written and leaves an earlier secret as it was.
        if (item && item->isSelected && !password.isEmpty() && !item->account.isEmpty() &&
            platform::WriteSecret(kSecretService, item->account, password) != platform::SecretAnswer::Done)
            secretsUnavailable = true;
    }
    auto& defaults = platform::UserDefaults::Standard();
    defaults.SetValue(platform::defaults::kAllLoginAccountList, toText());
    return Sync(defaults);
}

void QVUserSelectInfoModel::removeAccount(const QString& accountID)
{
    // Changes the list in memory only; the stored list and the secret stay until they are written
    // or deleted separately. Null entries are kept.
    std::erase_if(list, [&](const auto& item) { return item && item->accountID == accountID; });
}

namespace QVLoginSwitches {

bool shouldSaveLocalPassword()
{
    // The environment's type is part of the key, so the switch is held separately for each
    // environment and a change of environment brings its own setting.
    const auto type = static_cast<unsigned long>(QVAPIManager::sharedManager().APIType());
    return platform::UserDefaults::Standard().Value(platform::defaults::ShouldSaveLocalPasswordKey(type)).toBool();
}

void setShouldSaveLocalPassword(bool on)
{
    const auto type = static_cast<unsigned long>(QVAPIManager::sharedManager().APIType());
    auto& defaults = platform::UserDefaults::Standard();
    defaults.SetValue(platform::defaults::ShouldSaveLocalPasswordKey(type), on);
    Sync(defaults);
}

bool shouldAutoLoginIn()
{
    const auto type = static_cast<unsigned long>(QVAPIManager::sharedManager().APIType());
    // The presence of the key decides; its value is not read.
    return platform::UserDefaults::Standard().Contains(platform::defaults::ShouldAutoLoginInKey(type));
}

} // namespace QVLoginSwitches
