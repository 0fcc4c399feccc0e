// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/tests/LoginTestSupport.h"

#include "app/login/QVDomainModel.h"
#include "app/login/QVUserRecords.h"
#include "app/platform/Folders.h"
#include "app/foundation/IniFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>

namespace {

// Text that does not parse, or is not an object, comes out as an empty object. A slip in a literal
// below therefore shows as missing fields and not as a parse error.
QJsonObject Json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(QVAPIManagerTest, EnvironmentsAndTheirSchemes)
{
    auto& api = QVAPIManager::sharedManager();
    // Reads the shared manager before anything is set, so it holds only while no earlier test has
    // left another environment behind. That is why the tests here go back to 1 when they finish.
    EXPECT_EQ(api.APIType(), 1u); // at start
    struct Row {
        quint64 set;
        quint64 type;
        const char* name;
        const char* prefix;
        int addresses;
    };
    // The first number is what is set, the second what is read back: 0 and 5 lie outside 1 to 4
    // and both fall back to 1.
    const Row rows[] = {{0, 1, "正式环境", "https://", 1}, {5, 1, "正式环境", "https://", 1},
                        {2, 2, "模测环境", "https://", 2}, {3, 3, "测试环境", "https://", 2},
                        {4, 4, "开发环境", "http://", 1}};
    for (const Row& r : rows) {
        api.setAPIType(r.set);
        EXPECT_EQ(api.APIType(), r.type);
        EXPECT_EQ(api.API_NAME(), QString::fromUtf8(r.name));
        EXPECT_EQ(api.urlPrefix(), QString::fromLatin1(r.prefix));
        EXPECT_EQ(api.mccArrays().size(), r.addresses);
        // Each address has the scheme of its environment and no slash at the end, so a path that
        // starts with one can be appended directly.
        for (const QString& a : api.mccArrays())
            EXPECT_TRUE(a.startsWith(QString::fromLatin1(r.prefix)) && !a.endsWith(QLatin1Char('/')));
    }
    EXPECT_TRUE(api.API_URL().isEmpty());
    api.setAPIType(1);
}

TEST(QVAPIManagerTest, DiscoveryAddressesFromTheConfiguration)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Rivela.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The same key twice gives two addresses in the order of the file. The slash that ends the
    // first one is expected to be dropped on loading.
    file.write("[Login]\nMccAddress_3=https://a.example/\nMccAddress_3=https://b.example\n");
    file.close();
    ASSERT_EQ(IniFile::Instance().Load(path.toStdString()), 0);
    auto& api = QVAPIManager::sharedManager();
    // mccArrays answers for the environment in force, so the environment is switched first. The
    // lists are kept for comparing and for putting back.
    const QStringList before = [&] { api.setAPIType(4); return api.mccArrays(); }();
    const QStringList testBefore = [&] { api.setAPIType(3); return api.mccArrays(); }();
    api.loadAddressesFromConfiguration();
    api.setAPIType(3);
    EXPECT_EQ(api.mccArrays(), (QStringList{QStringLiteral("https://a.example"), QStringLiteral("https://b.example")}));
    api.setAPIType(4);
    EXPECT_EQ(api.mccArrays(), before); // not configured: unchanged
    // The manager outlives the test, so the addresses replaced for environment 3 are put back by
    // hand. Environment 4 had no entry in the file and needs nothing.
    api.setMccAddresses(3, testBefore);
    api.setAPIType(1);
    IniFile::Instance().Release();
}

TEST(LoginRecordsTest, DomainListReadsEitherKeyAndWritesBack)
{
    // "serivceType" and "serivceDesc" are the spellings the records read and write; correcting
    // them here would break the comparison of keys below. The type is given as text and "pk" as a
    // number, to cover both conversions.
    const char* entry = R"({"serviceName":"RVM","url":"cases.example","ssoUrl":"sso.example","serivceType":"7",)"
                        R"("pk":12,"roomServiceId":"r","shellUrl":"s","serivceDesc":"d","createTime":"t","machineRoomId":"m",)"
                        R"("modifyTime":"mt","serviceCode":"c"})";
    const auto viaCurr = QVDomainModel::FromJson(Json((std::string(R"({"currList":[)") + entry + "]}").c_str()));
    const auto viaList = QVDomainModel::FromJson(Json((std::string(R"({"list":[)") + entry + "]}").c_str()));
    // An empty "currList" beside a filled "list" tells a key that is absent from one that is
    // merely empty.
    const auto both = QVDomainModel::FromJson(Json((std::string(R"({"currList":[],"list":[)") + entry + "]}").c_str()));
    ASSERT_EQ(viaCurr->currList.size(), 1u);
    EXPECT_TRUE(both->currList.empty()); // "list" only when "currList" is absent
    EXPECT_EQ(viaCurr->toJson(), viaList->toJson());
    const auto& item = *viaList->currList[0];
    // The number 12 is read as the text "12", while the text "7" in the next check is read as the
    // number 7.
    EXPECT_EQ(item.pk, QStringLiteral("12"));
    EXPECT_EQ(item.serivceType, 7);
    const auto back = QVDomainModel::FromText(viaList->toText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJson(), viaList->toJson());
    // Comparing the key sets shows that no field was lost or added on the way from JSON to record,
    // to text and back.
    EXPECT_EQ(back->currList[0]->toJson().keys(), Json(entry).keys());
    EXPECT_EQ(back->entryNamed(QStringLiteral("RVM"))->ssoUrl, QStringLiteral("sso.example"));
    // Names are matched with their case, so "rvm" does not find "RVM".
    EXPECT_FALSE(back->entryNamed(QStringLiteral("rvm")));
    // Fields without a value are left out.
    EXPECT_EQ(QVDomainItem::FromJson(Json(R"({"url":"u"})"))->toJson(), Json(R"({"url":"u"})"));
    // Valid JSON that is an array and not an object gives no model. In the two checks after it, an
    // empty and an absent "idcs" both give a model without hosts.
    EXPECT_FALSE(QVDomainModel::FromText(QStringLiteral("[1]")));
    EXPECT_TRUE(QVMCCModel::FromJson(Json(R"({"idcs":[]})"))->idcs.empty());
    EXPECT_TRUE(QVMCCModel::FromJson(Json(R"({})"))->idcs.empty());
    const auto mcc = QVMCCModel::FromJson(Json(R"({"idcs":[{"idcUrl":"h:1","center":true},{"idcUrl":"h2"}]})"));
    ASSERT_EQ(mcc->idcs.size(), 2u);
    EXPECT_TRUE(mcc->idcs[0]->center);
    EXPECT_EQ(mcc->idcs[1]->idcUrl, QStringLiteral("h2"));
}

TEST(LoginRecordsTest, ProfileHospitalOfficeAndGroupMapping)
{
    // Numbers, booleans and flags arrive in mixed forms: the id 42 becomes "42", the text "true"
    // becomes a boolean and the text "3" a number. The roles stand beside "userInfo", not inside
    // it.
    const auto profile = QVUserInfoVo::FromJson(Json(
        R"({"userInfo":{"userId":42,"userName":"王医生","needChangePwd":"true","userFlag":"3","accountId":"a"},"roles":["RVM2C","X"]})"));
    EXPECT_EQ(profile->userId, QStringLiteral("42"));
    EXPECT_EQ(profile->needChangePwd, true);
    EXPECT_EQ(profile->userFlag, 3);
    EXPECT_EQ(profile->roles, (QStringList{QStringLiteral("RVM2C"), QStringLiteral("X")}));
    // Reading back what was written must give the same JSON, so the converted values have to be
    // stable after one pass.
    EXPECT_EQ(QVUserInfoVo::FromJson(profile->toJson())->toJson(), profile->toJson());

    // Absent roles stay without a value, whereas the empty array further down gives a list that is
    // present and empty. Callers can tell the two apart.
    const auto noRoles = QVUserInfoVo::FromJson(Json(R"({"userInfo":{"userId":"1"}})"));
    EXPECT_FALSE(noRoles->roles);
    // A "userId" outside "userInfo" is not picked up, so the id stays null.
    const auto noInfo = QVUserInfoVo::FromJson(Json(R"({"userId":"1","roles":[]})"));
    EXPECT_TRUE(noInfo->userId.isNull());
    EXPECT_TRUE(noInfo->roles && noInfo->roles->isEmpty());

    // The selection belongs to the running program: "isSelected" is ignored on reading, whether it
    // comes as true or as 1, for the hospital and for its office.
    const auto hospital = QVHospitalItem::FromJson(
        Json(R"({"hospitalId":5,"hospitalName":"院","isSelected":true,"offices":[{"officeId":"9","isSelected":1}]})"));
    EXPECT_EQ(hospital->hospitalId, QStringLiteral("5"));
    EXPECT_FALSE(hospital->isSelected);
    ASSERT_EQ(hospital->offices.size(), 1u);
    EXPECT_FALSE(hospital->offices[0]->isSelected);
    // Set by hand first, since a selection that is false might be left out for that reason alone.
    hospital->isSelected = true;
    EXPECT_FALSE(hospital->toJson().contains(QStringLiteral("isSelected")));
    EXPECT_FALSE(hospital->toJson()[QStringLiteral("offices")].toArray()[0].toObject().contains(QStringLiteral("isSelected")));

    // "True" with a capital counts as a refusal, "false" does not.
    const auto working = QVWorkingInfo::FromJson(Json(R"({"ERROR":"True","ERRORMSG":"停用","workingGroups":[{"groupId":3}]})"));
    EXPECT_TRUE(working->isRefused());
    EXPECT_EQ(working->workingGroups.at(0)->groupId, QStringLiteral("3"));
    EXPECT_FALSE(QVWorkingInfo::FromJson(Json(R"({"ERROR":"false"})"))->isRefused());

    // A number in the list of privileges is kept as its text, so 1 becomes "1".
    const auto app = QVUserPrivilegesModel::FromJson(Json(R"({"appName":"a","appPrivilegeList":["p",1]})"));
    EXPECT_EQ(app->appPrivilegeList, (QStringList{QStringLiteral("p"), QStringLiteral("1")}));
}

using logintest::LoginTest;

TEST_F(LoginTest, UserHostIsDerivedOnceAndSignOutKeepsTheCredentials)
{
    auto& user = QVUserInfoManager::sharedInstance();
    user.setUdcDomain(QStringLiteral("sso.example:8443"));
    EXPECT_EQ(user.udcHost(), QStringLiteral("http://sso.example:8443"));
    // The host is derived when the domain is set. Switching to environment 1, whose scheme is
    // https, leaves the http host as it was; setting the domain again picks up the new scheme.
    QVAPIManager::sharedManager().setAPIType(1);
    EXPECT_EQ(user.udcHost(), QStringLiteral("http://sso.example:8443"));
    user.setUdcDomain(QStringLiteral("sso.example"));
    EXPECT_EQ(user.udcHost(), QStringLiteral("https://sso.example"));

    QVLoginService service;
    QVAPIManager::sharedManager().setAPIType(4);
    ASSERT_EQ(Login(service, QStringLiteral("doctor")).at(0)->resultType, 1u);
    const QString cookieFolder = platform::AppDataFolder() + QStringLiteral("/Cookies");
    // The folder is created here so that the check for its absence after clearData proves a
    // removal.
    ASSERT_TRUE(QDir().mkpath(cookieFolder));
    int cleaned = 0;
    QVUserInfoManager::setWebDataCleaner([&] { ++cleaned; });
    user.clearData();
    // The cleaner refers to a local counter while its holder is static, so it must be taken out
    // before the test returns.
    QVUserInfoManager::setWebDataCleaner({});
    EXPECT_FALSE(user.userInfo() || user.selectedHospital() || user.selectedOffice());
    EXPECT_FALSE(user.isUdcLogin());
    EXPECT_TRUE(platform::CookieStorage::Shared().Cookies().isEmpty());
    EXPECT_EQ(cleaned, 1);
    EXPECT_FALSE(QDir(cookieFolder).exists());
    // Signing out keeps the account name, the login host and the manager's own copy of the ticket,
    // though the cookie storage is empty by now. The password is cleared.
    EXPECT_EQ(user.username(), QStringLiteral("doctor"));
    EXPECT_TRUE(user.password().isEmpty());
    EXPECT_EQ(user.udcDomain(), Host(primary));
    EXPECT_FALSE(user.cookie().isEmpty());
}

} // namespace
