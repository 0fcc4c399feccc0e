// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/tests/LoginTestSupport.h"

#include "app/login/QVDomainModel.h"
#include "app/login/LoginRequests.h"
#include "app/login/QVWebLoginHandle.h"
#include "app/platform/UrlPolicy.h"

#include <QNetworkCookie>
#include <QTcpServer>

#include <mutex>

namespace {

using logintest::kPassword;
using logintest::LoginTest;
using logintest::Settle;
using logintest::WaitFor;

// A kind that MakeFault does not know fails the running test but does not stop it; the caller then
// gets whatever the fault holds at that point.
standin::Fault FaultOf(const std::string& kind, int code = 0, const std::string& body = {})
{
    standin::Fault f;
    EXPECT_TRUE(standin::MakeFault(kind, 0, code, body, {}, &f));
    return f;
}

// A port nothing listens on.
int ClosedPort()
{
    // Port 0 lets the system pick a free port. Its number has to be read before close, because a
    // server that no longer listens reports 0.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// The domain must match exactly, so a cookie of a parent domain, stored with a leading dot, is not
// found. No match and an empty value both read as an empty text.
QString Cookie(const QString& name, const QString& domain)
{
    for (const QNetworkCookie& c : platform::CookieStorage::Shared().Cookies())
        if (QString::fromUtf8(c.name()) == name && c.domain() == domain)
            return QString::fromUtf8(c.value());
    return QString();
}

TEST_F(LoginTest, OneOfficeSignsInAndFillsTheUser)
{
    QVLoginService service;
    const auto results = Login(service, QStringLiteral("doctor"));
    // One result means the completion ran once; a sign-in that also reported an intermediate stage
    // would give more.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
    EXPECT_EQ(results[0]->accountID, QStringLiteral("1001"));

    auto& user = QVUserInfoManager::sharedInstance();
    EXPECT_EQ(user.udcDomain(), Host(primary));
    EXPECT_EQ(user.udcHost(), Base(primary));
    ASSERT_TRUE(user.userInfo() && user.selectedHospital() && user.selectedOffice());
    EXPECT_EQ(user.userInfo()->userId, QStringLiteral("10010")); // a number read as its text
    EXPECT_EQ(user.selectedOffice()->officeId, QStringLiteral("111"));
    EXPECT_FALSE(user.selectedHospital()->isSelected); // the reply's "isSelected" is not taken
    EXPECT_TRUE(user.isUdcLogin());
    EXPECT_TRUE(user.cookie().startsWith(QStringLiteral("TGT-")));
    // The ticket lives in two places, the user manager and the cookie of the login host, and both
    // must hold the same text.
    EXPECT_EQ(Cookie(QStringLiteral("CASTGC"), Host(primary)), user.cookie());
    // The "hid" cookie joins the hospital's id and the office's id with an underscore: hospital 11
    // and office 111 give "11_111".
    EXPECT_EQ(Cookie(QStringLiteral("hid"), Host(primary)), QStringLiteral("11_111"));

    const auto stored = QVDomainModel::Stored();
    ASSERT_TRUE(stored);
    // The entry is asserted before it is dereferenced, since a name that is not in the list gives
    // nothing to point to.
    ASSERT_TRUE(stored->entryNamed(QStringLiteral("RVM")));
    EXPECT_EQ(stored->entryNamed(QStringLiteral("RVM"))->ssoUrl, Host(primary));
    EXPECT_EQ(Count(primary, "GET /client/queryServiceListByHospitalId.do?parentHospitalId=10"), 1);
}

// The ticket the login installs is HttpOnly, and Secure except in the development
// environment, whose login runs on plain http.
TEST_F(LoginTest, TheInstalledTicketIsHttpOnlyAndSecureOutsideDevelopment)
{
    // Returns a copy, so the ticket found stays valid when the storage changes. Without a match
    // the optional is empty, which the last check relies on.
    const auto ticket = []() -> std::optional<QNetworkCookie> {
        for (const QNetworkCookie& c : platform::CookieStorage::Shared().Cookies())
            if (c.name() == "CASTGC" && c.domain() == "sso.example.com")
                return c;
        return std::nullopt;
    };
    // The second pass installs over the ticket of the first. A Secure ticket left from environment
    // 1 would fail the check for environment 4.
    for (const int environment : {1, 4}) {
        platform::SetNetworkEnvironment(environment);
        loginnet::InstallTicket(QStringLiteral("sso.example.com"), QStringLiteral("TGT-7"));
        const auto installed = ticket();
        ASSERT_TRUE(installed) << environment;
        EXPECT_EQ(installed->value(), "TGT-7");
        EXPECT_TRUE(installed->isHttpOnly()) << environment;
        EXPECT_EQ(installed->isSecure(), environment != 4) << environment;
    }
    platform::SetNetworkEnvironment(4);
    // Installing an empty ticket removes the one that is there and stores nothing in its place.
    loginnet::InstallTicket(QStringLiteral("sso.example.com"), QString());
    EXPECT_FALSE(ticket());
}

// A ticket planted beside the login host's (for its parent domain, under another path
// or by another host) goes when the login installs its own, and the login host is
// sent its own alone; a second login host's ticket stays unless it is a sign-in.
TEST_F(LoginTest, InstallingATicketDropsEveryOtherOfItsName)
{
    // The environment outside development makes the installed ticket Secure, which is why it is
    // looked up with an https address further down.
    platform::SetNetworkEnvironment(1);
    auto& store = platform::CookieStorage::Shared();
    // Makes a cookie with the ticket's name but a value of its own, so a survivor can be told from
    // the ticket the login installs.
    const auto planted = [](const char* domain, const char* path) {
        QNetworkCookie c("CASTGC", "PLANTED");
        c.setDomain(QString::fromLatin1(domain));
        c.setPath(QString::fromLatin1(path));
        return c;
    };
    // "before" is what the storage holds at first, "signingIn" is passed on to InstallTicket, and
    // "kept" says whether "before" is still there afterwards.
    struct Case {
        QNetworkCookie before;
        bool signingIn;
        bool kept;
    } cases[] = {
        {planted(".example.com", "/"), false, false},
        {planted("example.com", "/"), false, false},
        {planted("cdn.example.com", "/"), false, false},
        {planted("sso.example.com", "/cas"), false, false},
        {planted("sso.example.com", "/"), false, false}, // the host's earlier ticket
        {platform::TicketCookie("OTHER", "other.example.com"), false, true}, // installed below, for a second login host
        {platform::TicketCookie("OTHER", "other.example.com"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.domain().toStdString() + c.before.path().toStdString() + (c.signingIn ? " signing in" : ""));
        store.DeleteAll();
        // How the ticket got into the storage decides its fate. This one goes in through
        // InstallTicket, as for a second login host, and may stay; the one for cdn.example.com is
        // put in directly with SetCookie and must go, although it too belongs to another host.
        if (c.before.value() == "OTHER")
            loginnet::InstallTicket(QStringLiteral("other.example.com"), QStringLiteral("OTHER"));
        else
            ASSERT_TRUE(store.SetCookie(c.before));
        // With the last argument true the install is a sign-in, and then even the ticket of the
        // second login host is dropped.
        loginnet::InstallTicket(QStringLiteral("sso.example.com"), QStringLiteral("TGT-7"), c.signingIn);
        QList<QByteArray> sent;
        // The address lies below /cas, so a ticket with the path "/cas" would be sent next to the
        // one with "/". Exactly one value shows that it is gone.
        for (const QNetworkCookie& k : store.CookiesForUrl(QUrl("https://sso.example.com/cas/v1/tickets")))
            if (k.name() == "CASTGC")
                sent << k.value();
        EXPECT_EQ(sent, QList<QByteArray>{"TGT-7"});
        // What is sent to the login host cannot reveal tickets of unrelated hosts, so the whole
        // storage is listed as well, with domain and path.
        QStringList held;
        for (const QNetworkCookie& k : store.Cookies())
            if (k.name() == "CASTGC")
                held << k.domain() + k.path() + QLatin1Char('=') + QString::fromLatin1(k.value());
        QStringList expected{QStringLiteral("sso.example.com/=TGT-7")};
        // The other host's ticket was stored first and is expected first in the list.
        if (c.kept)
            expected.prepend(QStringLiteral("other.example.com/=OTHER"));
        EXPECT_EQ(held, expected);
    }
    // The environment is shared by the whole process, so the value for plain http is set again
    // before other tests log in.
    platform::SetNetworkEnvironment(4);
}

TEST_F(LoginTest, WrongPasswordFailsOnceAndAsksNoOtherHost)
{
    auto* second = StartServer();
    // The order given here is the order in which the hosts are tried, so index 0 is the primary
    // server.
    primary->Login().SetMccHosts({Host(primary).toStdString(), Host(second).toStdString()});
    QVLoginService service;
    auto results = Login(service, QStringLiteral("doctor"), QStringLiteral("wrong"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 0u);
    EXPECT_EQ(results[0]->error_message, QStringLiteral("用户名或密码不正确，请重新输入"));
    // A wrong password is an answer from a working host and no reason to try another: the index
    // stays at 0 and the second server gets no POST.
    EXPECT_EQ(service.udcIndex(), 0);
    EXPECT_EQ(Count(second, "POST"), 0);

    // The next attempt stays with the same host.
    results = Login(service, QStringLiteral("doctor"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
    EXPECT_EQ(Count(second, "POST"), 0);
    // Both attempts run on the same service, which keeps the host list it discovered, so the
    // discovery address is asked once in all.
    EXPECT_EQ(Count(primary, "GET /mcc.json"), 1);
}

TEST_F(LoginTest, CaptchaIsAskedForAndSentOnlyWithBothFields)
{
    primary->Login().SetCaptchaDue(true);
    QVLoginService service;
    auto results = Login(service, QStringLiteral("doctor"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->error_message, QStringLiteral("验证码错误"));
    EXPECT_TRUE(results[0]->isNeedCode());

    QString id, image;
    bool answered = false;
    // The answer comes later through the callback, which writes to these locals by reference. The
    // wait below has to succeed before they are read.
    service.updateCodeImage([&](const QString& i, const QString& u) {
        id = i;
        image = u;
        answered = true;
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_TRUE(id.startsWith(QStringLiteral("captcha-"))) << id.toStdString(); // lower-cased
    // The image address is the login host followed by the captcha path and the id, so the id
    // returned must be usable in the address as it stands.
    EXPECT_EQ(image, Base(primary) + QStringLiteral("/rs/captcha/") + id);

    // An id without an answer is not sent.
    results = Login(service, QStringLiteral("doctor"), kPassword, id, {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]->isNeedCode());
    const auto log = primary->Log();
    // Searches from the end of the log for the latest ticket request. The attempt was refused at
    // that stage, so this is its login form and not a later request for a service ticket.
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const std::string& l) {
        return l.rfind("POST /v1/tickets", 0) == 0;
    });
    ASSERT_NE(last, log.rend());
    // With an id but no answer, neither captcha field may appear in the form.
    EXPECT_EQ(last->find("captcha"), std::string::npos) << *last;

    results = Login(service, QStringLiteral("doctor"), kPassword, id, QString::fromLatin1(standin::LoginSide::kCaptchaAnswer));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
    // The answer and the id go out together in one form, with the id exactly as the callback
    // delivered it.
    EXPECT_EQ(Count(primary, "POST /v1/tickets form=captchaAnswer=7xk2&captchaId=" + id.toStdString()), 1);
}

TEST_F(LoginTest, CaptchaLocationMissingGivesTwoEmptyTexts)
{
    // No login has run here, so the host that would otherwise come from discovery is set by hand.
    QVUserInfoManager::sharedInstance().setUdcDomain(Host(primary));
    primary->SetFault("/rs/captcha/", FaultOf("nolocation"));
    QVLoginService service;
    // Both texts start as "x", so finding them empty proves that the callback wrote them.
    QString id = QStringLiteral("x"), image = QStringLiteral("x");
    bool answered = false;
    service.updateCodeImage([&](const QString& i, const QString& u) {
        id = i;
        image = u;
        answered = true;
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_TRUE(id.isEmpty());
    EXPECT_TRUE(image.isEmpty());
}

TEST_F(LoginTest, ClosedPortMovesOnToTheLiveHostWithoutACompletionBetween)
{
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    // The dead address comes first, so the attempt has to get past it to reach the primary server.
    primary->Login().SetMccHosts({closed, Host(primary).toStdString()});
    QVLoginService service;
    auto results = Login(service, QStringLiteral("doctor"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
    // A refused connection moves on to the next host inside the same attempt, from index 0 to 1,
    // and the caller sees just the one success.
    EXPECT_EQ(service.udcIndex(), 1);

    results = Login(service, QStringLiteral("doctor"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
    // The second attempt starts from the index and the host list already held, so discovery is not
    // asked again.
    EXPECT_EQ(Count(primary, "GET /mcc.json"), 1);
}

TEST_F(LoginTest, HangingHostTimesOutAndTheNextHostAnswers)
{
    auto* hanging = StartServer();
    // The server accepts the ticket request but holds back its answer, so the service has to give
    // up on it by its own time limit.
    hanging->SetFault("/v1/tickets", FaultOf("hang"));
    primary->Login().SetMccHosts({Host(hanging).toStdString(), Host(primary).toStdString()});
    QVLoginService service;
    const auto results = Login(service, QStringLiteral("doctor"));
    // The timeout itself is not reported: the single result is the success from the second host.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
}

TEST_F(LoginTest, NotFoundFailsOnceAndTheNextAttemptUsesTheSecondHost)
{
    auto* second = StartServer();
    primary->Login().SetMccHosts({Host(primary).toStdString(), Host(second).toStdString()});
    // Unlike a refused connection, a 404 on the ticket request ends the attempt with a failure.
    // The service still steps to the next host, which the following attempt uses.
    primary->SetFault("/v1/tickets", FaultOf("status", 404));
    QVLoginService service;
    auto results = Login(service, QStringLiteral("doctor"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->error_message, QVLoginService::kConnectionMessage);
    // Read before the second attempt: the failed one must not have touched the second server.
    EXPECT_EQ(Count(second, "POST"), 0);

    results = Login(service, QStringLiteral("doctor"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
    // The second attempt posts its login form to the second server and takes the host from the
    // list it already has, without new discovery.
    EXPECT_EQ(Count(second, "POST /v1/tickets form"), 1);
    EXPECT_EQ(Count(primary, "GET /mcc.json"), 1);
}

TEST_F(LoginTest, EveryHostFailingGivesOneConnectionFailureAndStartsOver)
{
    auto* a = StartServer();
    auto* b = StartServer();
    auto* discovery2 = StartServer();
    for (auto* s : {a, b})
        s->SetFault("/v1/tickets", FaultOf("status", 500));
    // Both discovery addresses name the same two failing hosts. The service goes through a and b
    // for the first address, then through both again for the second.
    for (auto* d : {primary, discovery2})
        d->Login().SetMccHosts({Host(a).toStdString(), Host(b).toStdString()});
    UseDiscovery({primary, discovery2});

    QVLoginService service;
    const auto results = Login(service, QStringLiteral("doctor"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->error_message, QVLoginService::kConnectionMessage);
    // When nothing is left to try, the service returns to the first discovery address and forgets
    // its hosts, so a later attempt begins with discovery again.
    EXPECT_EQ(service.mccIndex(), 0);
    EXPECT_TRUE(service.udcURLArray().empty());
    // Two discovery addresses times one try for each host make two requests per host, all within
    // one attempt. A 500 on the ticket request therefore moves on at once, where a 404 ends the
    // attempt.
    EXPECT_EQ(Count(a, "POST /v1/tickets"), 2);
    EXPECT_EQ(Count(b, "POST /v1/tickets"), 2);
    EXPECT_EQ(Count(discovery2, "GET /mcc.json"), 1);
}

TEST_F(LoginTest, DiscoveryWithoutHostsTriesTheNextAddress)
{
    auto* discovery2 = StartServer();
    // A readable discovery reply with an empty host list is treated like a failing address: the
    // next one is asked and the index becomes 1.
    primary->SetFault("/mcc.json", FaultOf("body", 0, R"({"idcs":[]})"));
    discovery2->Login().SetMccHosts({Host(primary).toStdString()});
    UseDiscovery({primary, discovery2});
    QVLoginService service;
    const auto results = Login(service, QStringLiteral("doctor"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
    EXPECT_EQ(service.mccIndex(), 1);
}

TEST_F(LoginTest, HospitalChoices)
{
    {
        QVLoginService service;
        const auto results = Login(service, QStringLiteral("twooffices"));
        ASSERT_EQ(results.size(), 1u);
        // Result type 2 asks the caller to choose a hospital and office, 1 means signed in and 0
        // failed. It is asserted before the hospital list is used.
        ASSERT_EQ(results[0]->resultType, 2u);
        EXPECT_EQ(results[0]->accountID, QStringLiteral("1002"));
        const auto& hospitals = results[0]->hospitalArray;
        ASSERT_EQ(hospitals.size(), 2u);
        ASSERT_EQ(hospitals[0]->offices.size(), 2u); // the stray office is under no hospital
        EXPECT_EQ(hospitals[0]->offices[1]->officeId, QStringLiteral("112"));
        EXPECT_TRUE(hospitals[1]->offices.empty());
        EXPECT_EQ(hospitals[1]->hospitalId, QStringLiteral("12"));
        // Until the choice is made the user manager holds no user, so a login given up at this
        // point leaves nobody signed in.
        EXPECT_FALSE(QVUserInfoManager::sharedInstance().userInfo());

        std::vector<std::shared_ptr<QVLoginResult>> after;
        // Continues on the same service with the second office of the first hospital. The
        // completion passed here is a new one and reports the end of the sign-in.
        service.loginAfterSelectedHospital(hospitals[0], hospitals[0]->offices[1],
                                           [&](const std::shared_ptr<QVLoginResult>& r) { after.push_back(r); });
        ASSERT_TRUE(WaitFor([&] { return !after.empty(); }));
        Settle(); // a second completion would come in this while
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0]->resultType, 1u);
        // Hospital 11 with the chosen office 112 gives "11_112", which shows that the choice, and
        // not the first office, was used.
        EXPECT_EQ(Cookie(QStringLiteral("hid"), Host(primary)), QStringLiteral("11_112"));
        EXPECT_EQ(QVUserInfoManager::sharedInstance().selectedOffice()->officeId, QStringLiteral("112"));
    }
    {
        QVLoginService service;
        const auto results = Login(service, QStringLiteral("group"));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->resultType, 1u);
        // This account signs in without a choice and has no office, so nothing follows the
        // underscore.
        EXPECT_EQ(Cookie(QStringLiteral("hid"), Host(primary)), QStringLiteral("501_"));
        const auto hospital = QVUserInfoManager::sharedInstance().selectedHospital();
        ASSERT_TRUE(hospital);
        EXPECT_EQ(hospital->parentHospitalId, QStringLiteral("500"));
        EXPECT_EQ(hospital->hospitalName, QStringLiteral("正畸联盟"));
        // The request sends 501 as the hospital and 500 as its parent, while the group parameter
        // is present but empty.
        EXPECT_EQ(Count(primary, "GET /client/infoAfterSelectHospital.do?groupId=&hospitalId=501&parentHospitalId=500"), 1);
    }
}

TEST_F(LoginTest, RefusalsAndEmptyRepliesEndWithTheirTexts)
{
    struct Row {
        const char* user;
        QString message;
        qint64 udcIndex;
    };
    // A refusal shows the service's own text if there is one and the connection message otherwise,
    // and moves on to the next host. An account without a hospital fails with the same message but
    // stays at index 0.
    const Row rows[] = {
        {"refused", QStringLiteral("账号已停用"), 1},
        {"refusednomsg", QVLoginService::kConnectionMessage, 1},
        {"nohospital", QVLoginService::kConnectionMessage, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        // A new service for each account, so that the index starts from 0 every time.
        QVLoginService service;
        const auto results = Login(service, QString::fromLatin1(row.user));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->resultType, 0u);
        EXPECT_EQ(results[0]->error_message, row.message);
        EXPECT_EQ(service.udcIndex(), row.udcIndex);
    }
}

TEST_F(LoginTest, ServiceListUnderListIsStoredAndAnEmptyOneKeepsTheOldText)
{
    QVLoginService service;
    auto results = Login(service, QStringLiteral("listkey"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->resultType, 1u);
    // The list is stored as text in the user defaults. That text is kept here to be compared after
    // the failed login.
    const QString text = platform::UserDefaults::Standard().Value(QStringLiteral("AllApplicationURL")).toString();
    const auto stored = QVDomainModel::FromText(text);
    ASSERT_TRUE(stored);
    // The reply for this account has its entries under "list"; stored and read again they must
    // both be there.
    ASSERT_EQ(stored->currList.size(), 2u);
    EXPECT_EQ(stored->currList[0]->serivceType, 2);
    EXPECT_EQ(stored->currList[1]->ssoUrl, QStringLiteral("sso.other.example"));

    results = Login(service, QStringLiteral("nolist"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->error_message, QVLoginService::kConnectionMessage);
    // The login without a list fails before anything is written, so the text from the earlier
    // login is unchanged to the letter.
    EXPECT_EQ(platform::UserDefaults::Standard().Value(QStringLiteral("AllApplicationURL")).toString(), text);
}

// Each broken reply ends the attempt with one failure; a host that fails in the
// ticket stages is left for the next attempt.
TEST_F(LoginTest, BrokenRepliesEndTheAttemptOnce)
{
    struct Row {
        const char* path;
        standin::Fault fault;
        qint64 udcIndex;
    };
    // The index tells how far the attempt got. Failures up to the list of hospitals leave the host
    // for the next one, index 1. After the hospital is selected, a failure of its details or of
    // the service list keeps the host, index 0.
    const Row rows[] = {
        {"/v1/tickets", FaultOf("nolocation"), 1},
        {"/v1/tickets/*", FaultOf("status", 500), 1},
        {"/v1/tickets/*", FaultOf("login"), 1},
        {"/proxyValidate", FaultOf("badxml"), 1},
        {"/proxyValidate", FaultOf("body", 0, ""), 1},
        {"/proxyValidate", FaultOf("body", 0, "<cas:serviceResponse><cas:user></cas:user></cas:serviceResponse>"), 1},
        {"/proxyValidate", FaultOf("cut"), 1},
        {"/client/infosBeforSelectHospital.do", FaultOf("badjson"), 1},
        {"/client/infosBeforSelectHospital.do", FaultOf("login"), 1},
        {"/client/infoAfterSelectHospital.do", FaultOf("status", 503), 0},
        {"/client/queryServiceListByHospitalId.do", FaultOf("badjson"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // The server is shared by the rows, so the fault of the row before is cleared first and
        // the new one set afterwards.
        primary->Reset();
        primary->SetFault(row.path, row.fault);
        // The index belongs to the service; a new one per row keeps a step made in one row out of
        // the next.
        QVLoginService service;
        const auto results = Login(service, QStringLiteral("doctor"));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->resultType, 0u);
        EXPECT_EQ(results[0]->error_message, QVLoginService::kConnectionMessage);
        EXPECT_EQ(service.udcIndex(), row.udcIndex);
    }
}

TEST_F(LoginTest, ReleasedServiceAndReplacedAttemptDropTheirReplies)
{
    // Holds the validation reply for 300 ms, long enough to destroy the service while its request
    // is still open.
    primary->SetFault("/proxyValidate", [] {
        standin::Fault f;
        f.delayMs = 300;
        return f;
    }());
    int calls = 0;
    {
        QVLoginService service;
        QVUserInfoManager::sharedInstance().setUsername(QStringLiteral("doctor"));
        QVUserInfoManager::sharedInstance().setPassword(kPassword);
        // Started directly, since the point is to leave the scope before there is any completion.
        service.startLoginWithCaptchId({}, {}, false, true, [&](const auto&) { ++calls; });
        // Waiting until the server has seen the request makes sure that the service is destroyed
        // with a reply outstanding, not before it asked.
        ASSERT_TRUE(WaitFor([&] { return Count(primary, "GET /proxyValidate") == 1; }));
    }
    Settle(600); // the held reply (300 ms), had it reached the completion, in this while
    EXPECT_EQ(calls, 0);

    // A second start replaces the first: only its completion runs, once.
    primary->Reset();
    // Only the first discovery request is delayed. It belongs to the start that gets replaced, so
    // the second start can finish while the first reply is still held.
    primary->SetFault("/mcc.json", [] {
        standin::Fault f;
        f.delayMs = 300;
        f.times = 1;
        return f;
    }());
    QVLoginService service;
    std::vector<int> seen;
    service.startLoginWithCaptchId({}, {}, false, true, [&](const auto&) { seen.push_back(1); });
    // The number names the completion and its outcome: the first start would add 1, the second
    // adds 2 plus its result type, so 2 for a failure and 2 + 1 = 3 for a success. The list {3}
    // means that the second ran once, with success, and the first not at all.
    service.startLoginWithCaptchId({}, {}, false, true, [&](const auto& r) { seen.push_back(2 + int(r->resultType)); });
    ASSERT_TRUE(WaitFor([&] { return !seen.empty(); }));
    Settle(600); // the replaced start's held reply (300 ms) would complete in this while
    EXPECT_EQ(seen, std::vector<int>{3});
}

TEST_F(LoginTest, ReLoginAndTicketsForOtherHosts)
{
    QVLoginService service;
    ASSERT_EQ(Login(service, QStringLiteral("doctor"))[0]->resultType, 1u);
    const QString first = QVUserInfoManager::sharedInstance().cookie();

    // -1 stands for no answer yet, since the handler can only store 0 or 1. It is set again before
    // the second call, or the wait there would end at once with the old answer.
    int answer = -1;
    service.reLoginWithCompleteHandler([&](bool ok) { answer = ok; });
    ASSERT_TRUE(WaitFor([&] { return answer != -1; }));
    EXPECT_EQ(answer, 1);
    // Signing in again fetches a new ticket and puts it both in the manager and in the cookie;
    // keeping the old one would fail here.
    EXPECT_NE(QVUserInfoManager::sharedInstance().cookie(), first);
    EXPECT_EQ(Cookie(QStringLiteral("CASTGC"), Host(primary)), QVUserInfoManager::sharedInstance().cookie());

    auto* other = StartServer();
    // Gets a ticket for a second host. As this is no sign-in, the ticket of the first host has to
    // stay beside it.
    service.reloadForUrl(Host(other));
    ASSERT_TRUE(WaitFor([&] { return !Cookie(QStringLiteral("CASTGC"), Host(other)).isEmpty(); }));
    EXPECT_EQ(Cookie(QStringLiteral("CASTGC"), Host(primary)).isEmpty(), false);

    // The renewed sign-in uses the password the manager holds, so a wrong one there must come back
    // as false.
    QVUserInfoManager::sharedInstance().setPassword(QStringLiteral("wrong"));
    answer = -1;
    service.reLoginWithCompleteHandler([&](bool ok) { answer = ok; });
    ASSERT_TRUE(WaitFor([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
}

// After a sign-in and a web sign-on, no log line holds the password or a ticket.
TEST_F(LoginTest, NoLogLineHoldsAPasswordOrTicket)
{
    // The message handler is a plain function pointer, so its lambda cannot capture anything and
    // reaches these two only because they are static. For the same reason the list is cleared by
    // hand before use.
    static std::mutex mutex;
    static QStringList lines;
    lines.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        // Qt calls the handler on whichever thread logs, so the list is guarded.
        std::lock_guard lock(mutex);
        lines.append(text);
    });
    QVLoginService service;
    const auto results = Login(service, QStringLiteral("doctor"));
    bool signedOn = false;
    QVWebLoginHandle::loginToUrl(Base(primary) + QStringLiteral("/rvmds"), Host(primary), [&] { signedOn = true; });
    // The outcome is checked further down and not here: an assertion that left the test now would
    // leave the handler installed.
    WaitFor([&] { return signedOn; });
    // A failing stage logs too.
    primary->SetFault("/proxyValidate", FaultOf("status", 500));
    Login(service, QStringLiteral("doctor"));
    // The former handler goes back before the first assertion that can end the test, so later
    // tests log as usual.
    qInstallMessageHandler(previous);

    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0]->resultType, 1u);
    ASSERT_TRUE(signedOn);
    std::lock_guard lock(mutex);
    // With no lines at all the loop below would pass without having checked anything.
    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("TGT-"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("ST-"))) << line.toStdString();
    }
    // The stand-in saw the tickets, so they were there to leak.
    for (const std::string& l : primary->Log()) {
        // The validation request carries the service ticket in its address, so its presence in the
        // server's log shows that real tickets passed through during the run.
        if (l.rfind("GET /proxyValidate", 0) == 0) {
            EXPECT_NE(l.find("ticket=ST-"), std::string::npos);
        }
    }
}

} // namespace
