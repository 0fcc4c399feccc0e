// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/tests/LoginTestSupport.h"

#include "app/login/QVUserSelectInfoModel.h"
#include "app/platform/SecretStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

namespace {

using logintest::LoginTest;

// The office ID is the hospital ID with "1" added, so hospital "11" has office "111". There is
// exactly one office, which lets callers use offices[0].
std::shared_ptr<QVHospitalItem> Hospital(const char* id)
{
    auto h = std::make_shared<QVHospitalItem>();
    h->hospitalId = QString::fromLatin1(id);
    h->parentHospitalId = QStringLiteral("10");
    auto o = std::make_shared<QVOfficeItem>();
    o->officeId = QString::fromLatin1(id) + QStringLiteral("1");
    h->offices.push_back(o);
    return h;
}

// Gives an empty string when nothing is stored, since an invalid QVariant converts to one.
QString StoredText()
{
    return platform::UserDefaults::Standard().Value(QStringLiteral("AllLoginAccountList")).toString();
}

// The helpers load a new model on every call, so the tests see what was really stored and not what
// an earlier model still holds in memory.
class RememberedAccountsTest : public LoginTest {
protected:
    // Saves a sign-in into the stored list, as the login window does after success.
    bool Save(const char* id, const char* account, const QString& password, const char* hospital = "11")
    {
        auto model = QVUserSelectInfoModel::Stored();
        const auto h = Hospital(hospital);
        return model->saveSignIn(QString::fromLatin1(id), QString::fromLatin1(account), password,
                                 QStringLiteral("http://sso.example"), h, h->offices[0]);
    }
    // Lists account IDs in stored order with "*" after a selected one, so {"2*", "1"} means that 2
    // comes first and is the selected account.
    static std::vector<std::string> Order()
    {
        std::vector<std::string> out;
        const auto model = QVUserSelectInfoModel::Stored();
        for (const auto& item : model->list)
            out.push_back(item->accountID.toStdString() + (item->isSelected ? "*" : ""));
        return out;
    }
};

TEST_F(RememberedAccountsTest, SaveAlgorithm)
{
    // Needed before the first save: with this switch off saveSignIn stores nothing.
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    struct Step {
        const char* id;
        const char* account;
        const char* password;
        std::vector<std::string> order;
    };
    // An unknown ID goes to the front and takes the selection. In the third step ID 1 is known, so
    // it stays second and only the selection moves to it.
    const Step steps[] = {
        {"1", "amy", "p1", {"1*"}},
        {"2", "bob", "p2", {"2*", "1"}},
        {"1", "AMY-renamed", "p1-new", {"2", "1*"}}, // a known account keeps its place and name
        {"3", "cat", "p3", {"3*", "2", "1"}},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(Save(s.id, s.account, QString::fromUtf8(s.password)));
        // Comparing the whole list after each step also proves that the previous account lost its
        // selection mark.
        EXPECT_EQ(Order(), s.order) << s.id;
    }
    auto stored = QVUserSelectInfoModel::Stored();
    // The final order is 3, 2, 1, so index 2 is amy. Her password stays empty until
    // loadPasswords() fetches it.
    EXPECT_TRUE(stored->list[2]->psdStr.isEmpty()); // the file holds none
    stored->loadPasswords();
    EXPECT_FALSE(stored->secretsUnavailable);
    const auto list = stored->list;
    const auto& amy = *list[2];
    // The ID decides which entry is meant: the new name passed in the third step is ignored, while
    // the new password is taken.
    EXPECT_EQ(amy.account, QStringLiteral("amy"));
    EXPECT_EQ(amy.psdStr, QStringLiteral("p1-new"));
    EXPECT_EQ(amy.loginHost, QStringLiteral("http://sso.example"));
    ASSERT_TRUE(amy.loginHospital && amy.loginOffice);
    EXPECT_EQ(amy.loginOffice->officeId, QStringLiteral("111"));
    EXPECT_EQ(amy.loginHospital->offices.size(), 1u);

    // The stored text: no password at all, no selection marks of hospital or office.
    const QJsonObject first = QJsonDocument::fromJson(StoredText().toUtf8()).object()[QStringLiteral("list")][0].toObject();
    EXPECT_FALSE(first.contains(QStringLiteral("psdStr")));
    // Searches the whole defaults file, so a password written outside the account list would be
    // found too.
    for (const char* password : {"p1", "p2", "p3"})
        EXPECT_FALSE(DefaultsFile().contains(password)) << password;
    EXPECT_EQ(first[QStringLiteral("isSelected")].toBool(), true);
    EXPECT_FALSE(first[QStringLiteral("loginHospital")].toObject().contains(QStringLiteral("isSelected")));

    // Readable by the owner only.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(platform::UserDefaults::Standard().FilePath()).constData(), &st), 0);
    // The mask removes the file type bits and leaves only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RememberedAccountsTest, SwitchOffLeavesTheTextByteForByte)
{
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    ASSERT_TRUE(Save("1", "amy", QStringLiteral("p1")));
    QVLoginSwitches::setShouldSaveLocalPassword(false);
    // Taken after the switch goes off, so the comparison covers the refused save alone.
    const QString before = StoredText();
    // A refused save returns false, and bob must not be added even without his password.
    EXPECT_FALSE(Save("2", "bob", QStringLiteral("p2")));
    EXPECT_EQ(StoredText(), before);
    EXPECT_EQ(platform::UserDefaults::Standard().Value(QStringLiteral("ShouldSaveLocalPassword_4")).toBool(), false);
}

TEST_F(RememberedAccountsTest, SwitchesBelongToTheirEnvironment)
{
    QVAPIManager::sharedManager().setAPIType(1);
    EXPECT_FALSE(QVLoginSwitches::shouldSaveLocalPassword()); // missing counts as off
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    // The key ends in the current API type, which is what keeps the environments apart.
    EXPECT_TRUE(platform::UserDefaults::Standard().Contains(QStringLiteral("ShouldSaveLocalPassword_1")));
    QVAPIManager::sharedManager().setAPIType(4);
    EXPECT_FALSE(QVLoginSwitches::shouldSaveLocalPassword());
    EXPECT_FALSE(QVLoginSwitches::shouldAutoLoginIn());
    // Written directly to show that a text other than a plain yes counts as on: QVariant turns a
    // string into true unless it is empty, "0" or "false".
    platform::UserDefaults::Standard().SetValue(QStringLiteral("ShouldAutoLoginIn_4"), QStringLiteral("anything"));
    EXPECT_TRUE(QVLoginSwitches::shouldAutoLoginIn());
    QVAPIManager::sharedManager().setAPIType(1);
    // Back in environment 1 its own value is found again, and the automatic sign-in set for 4 does
    // not show here.
    EXPECT_TRUE(QVLoginSwitches::shouldSaveLocalPassword());
    EXPECT_FALSE(QVLoginSwitches::shouldAutoLoginIn());
}

TEST_F(RememberedAccountsTest, ReadingAcceptsSubsetsAndRefusesOtherTexts)
{
    struct Row {
        const char* text;
        // The number of accounts expected from the text; unusable texts give 0.
        size_t entries;
    };
    const Row rows[] = {
        {"", 0},
        {"not json", 0},
        {"[1,2]", 0},
        {R"({"list":[]})", 0},
        {R"({"other":1})", 0},
        {R"({"list":[{"accountID":"7"},{"account":"x","isSelected":1,"loginOffice":{"officeId":3}}]})", 2},
    };
    for (const Row& row : rows) {
        // Even a text that is not JSON gives a model with an empty list, so callers need no
        // separate error path.
        const auto model = QVUserSelectInfoModel::FromText(QString::fromUtf8(row.text));
        ASSERT_EQ(model->list.size(), row.entries) << row.text;
    }
    const auto model = QVUserSelectInfoModel::FromText(QString::fromUtf8(rows[5].text));
    // Numbers are accepted for other types: 1 counts as selected, and office ID 3 is read as the
    // text "3".
    EXPECT_TRUE(model->list[1]->isSelected);
    EXPECT_EQ(model->list[1]->loginOffice->officeId, QStringLiteral("3"));
    // A hospital missing from the text stays a null pointer, so it must be tested before use.
    EXPECT_FALSE(model->list[0]->loginHospital);
    // Removes by account ID, so the entry that has no ID stays.
    model->removeAccount(QStringLiteral("7"));
    EXPECT_EQ(model->list.size(), 1u);
}

// The whole road: a sign-in through the service, then the save the login window runs.
TEST_F(RememberedAccountsTest, SignInThenSave)
{
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    QVLoginService service;
    const auto results = Login(service, QStringLiteral("doctor"));
    // The save below takes its values from the shared user object, which holds them only after a
    // successful sign-in.
    ASSERT_EQ(results.at(0)->resultType, 1u);
    auto& user = QVUserInfoManager::sharedInstance();
    auto model = QVUserSelectInfoModel::Stored();
    ASSERT_TRUE(model->saveSignIn(results[0]->accountID, user.username(), user.password(), user.udcHost(),
                                  user.selectedHospital(), user.selectedOffice()));
    const auto stored = QVUserSelectInfoModel::Stored();
    stored->loadPasswords();
    ASSERT_EQ(stored->list.size(), 1u);
    EXPECT_EQ(stored->list[0]->psdStr, logintest::kPassword);
    // The host stored with the account is the address of the server that answered the sign-in.
    EXPECT_EQ(stored->list[0]->loginHost, Base(primary));
    EXPECT_EQ(stored->list[0]->loginHospital->hospitalName, QStringLiteral("演示口腔医院"));
}

// The desktop's secret store keeps the password under the account; the file never.
TEST_F(RememberedAccountsTest, PasswordsLiveInTheSecretStore)
{
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    ASSERT_TRUE(Save("1", "amy", QStringLiteral("p1")));
    QString kept;
    // The secret is filed under the account name "amy", not under the account ID "1".
    ASSERT_EQ(platform::ReadSecret(QStringLiteral("Rivela"), QStringLiteral("amy"), &kept),
              platform::SecretAnswer::Done);
    EXPECT_EQ(kept, QStringLiteral("p1"));
    EXPECT_FALSE(DefaultsFile().contains("p1"));
    EXPECT_TRUE(QVUserSelectInfoModel::secretStoreAnswers());

    // A changed password replaces the kept one.
    ASSERT_TRUE(Save("1", "amy", QStringLiteral("p1-new")));
    auto stored = QVUserSelectInfoModel::Stored();
    stored->loadPasswords();
    EXPECT_EQ(stored->list[0]->psdStr, QStringLiteral("p1-new"));

    // Forgotten: gone from the store, the account stays.
    EXPECT_TRUE(QVUserSelectInfoModel::forgetPassword(QStringLiteral("amy")));
    // NotFound shows that the store answered and holds nothing, which is different from a store
    // that cannot be reached.
    EXPECT_EQ(platform::ReadSecret(QStringLiteral("Rivela"), QStringLiteral("amy"), &kept),
              platform::SecretAnswer::NotFound);
    stored = QVUserSelectInfoModel::Stored();
    stored->loadPasswords();
    ASSERT_EQ(stored->list.size(), 1u);
    EXPECT_TRUE(stored->list[0]->psdStr.isEmpty());
    // An account without a kept password is a normal case and must not be reported as a missing
    // store.
    EXPECT_FALSE(stored->secretsUnavailable);
}

// An earlier version's record with passwords in clear: on the first read they move into
// the secret store and leave the file; the entries keep them for this run.
TEST_F(RememberedAccountsTest, AnOlderRecordIsMovedIntoTheSecretStore)
{
    // Written straight into the defaults, because saveSignIn would not put passwords in the text.
    platform::UserDefaults::Standard().SetValue(
        QStringLiteral("AllLoginAccountList"),
        QStringLiteral(R"({"list":[{"account":"amy","accountID":"1","psdStr":"old-1","isSelected":true},)"
                       R"({"account":"bob","accountID":"2","psdStr":"old-2"},{"account":"cat","accountID":"3"}]})"));
    // Puts the old text on disk, so the check that follows proves the passwords were in the file
    // before they were moved.
    ASSERT_TRUE(platform::UserDefaults::Standard().Sync());
    ASSERT_TRUE(DefaultsFile().contains("old-1"));

    // Reading alone does the move; loadPasswords() is not called on this model.
    const auto first = QVUserSelectInfoModel::Stored();
    ASSERT_EQ(first->list.size(), 3u);
    EXPECT_EQ(first->list[0]->psdStr, QStringLiteral("old-1"));
    EXPECT_FALSE(first->secretsUnavailable);
    // The key itself must go too, not just its value.
    EXPECT_FALSE(DefaultsFile().contains("psdStr"));
    EXPECT_FALSE(DefaultsFile().contains("old-"));

    // A second model has only the rewritten file and the secret store to draw on, so finding the
    // passwords here proves they were stored.
    const auto again = QVUserSelectInfoModel::Stored();
    again->loadPasswords();
    EXPECT_EQ(again->list[0]->psdStr, QStringLiteral("old-1"));
    EXPECT_EQ(again->list[1]->psdStr, QStringLiteral("old-2"));
    EXPECT_TRUE(again->list[2]->psdStr.isEmpty());
    // Rewriting the record must keep the other fields, such as the selection.
    EXPECT_TRUE(again->list[0]->isSelected);
}

// No secret service on this desktop: accounts are still remembered, passwords not, and
// an older record's clear passwords leave the file all the same.
TEST_F(RememberedAccountsTest, WithoutSecretServiceAccountsOnly)
{
    // Checks the condition the rest of the test rests on: with a store that answers, the
    // expectations below would not hold.
    EXPECT_FALSE(QVUserSelectInfoModel::secretStoreAnswers());
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    // Does not use the Save helper, because secretsUnavailable is read from the very model that
    // did the saving.
    auto model = QVUserSelectInfoModel::Stored();
    const auto h = Hospital("11");
    // True means that the account was stored; the lost password is reported separately through
    // secretsUnavailable.
    EXPECT_TRUE(model->saveSignIn(QStringLiteral("1"), QStringLiteral("amy"), QStringLiteral("p1"),
                                  QStringLiteral("http://sso.example"), h, h->offices[0]));
    EXPECT_TRUE(model->secretsUnavailable);
    EXPECT_FALSE(DefaultsFile().contains("p1"));
    auto stored = QVUserSelectInfoModel::Stored();
    stored->loadPasswords();
    ASSERT_EQ(stored->list.size(), 1u);
    EXPECT_EQ(stored->list[0]->account, QStringLiteral("amy"));
    EXPECT_TRUE(stored->list[0]->psdStr.isEmpty());
    EXPECT_TRUE(stored->secretsUnavailable);
    // Without a store nothing can be confirmed as forgotten, so the call returns false.
    EXPECT_FALSE(QVUserSelectInfoModel::forgetPassword(QStringLiteral("amy")));

    platform::UserDefaults::Standard().SetValue(QStringLiteral("AllLoginAccountList"),
                                                QStringLiteral(R"({"list":[{"account":"bob","psdStr":"old-2"}]})"));
    stored = QVUserSelectInfoModel::Stored();
    // Set by the read itself, since the move of the old password was tried and found no store.
    EXPECT_TRUE(stored->secretsUnavailable);
    // The password now exists only in this model: it has left the file and no store took it, so a
    // later read will not find it.
    EXPECT_EQ(stored->list[0]->psdStr, QStringLiteral("old-2"));
    EXPECT_FALSE(DefaultsFile().contains("old-2"));
}

} // namespace
