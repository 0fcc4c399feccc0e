// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/tests/LoginTestSupport.h"

#include "app/login/LoginRequests.h"
#include "app/login/QVWebLoginHandle.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/WorkInFlight.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QThread>

#include <future>

namespace {

using logintest::LoginTest;
using logintest::Settle;
using logintest::WaitFor;

class WebLoginTest : public LoginTest {
protected:
    QString CaseList() const { return Base(primary) + QStringLiteral("/rvmds"); }

    // Signs on and waits; the number of completions seen.
    int SignOn()
    {
        int calls = 0;
        QVWebLoginHandle::loginToUrl(CaseList(), Host(primary), [&] { ++calls; });
        WaitFor([&] { return calls > 0; });
        Settle(); // a second completion would come in this while
        return calls;
    }

    void SignIn()
    {
        QVLoginService service;
        ASSERT_EQ(Login(service, QStringLiteral("doctor")).at(0)->resultType, 1u);
    }
};

TEST_F(WebLoginTest, SignsOnWithTheHeldTicketAndKeepsTheWebCookie)
{
    SignIn();
    EXPECT_FALSE(QVWebLoginHandle::isLoginWithUrl(CaseList()));
    EXPECT_EQ(SignOn(), 1);
    EXPECT_EQ(Count(primary, "GET /rvmds/j_spring_cas_security_check?ticket=ST-"), 1);
    EXPECT_TRUE(QVWebLoginHandle::isLoginWithUrl(CaseList()));

    // Signed on: at once, without a request.
    int calls = 0;
    QVWebLoginHandle::loginToUrl(CaseList(), Host(primary), [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    Settle(); // a check sent after all would come in this while
    EXPECT_EQ(Count(primary, "GET /rvmds/j_spring_cas_security_check"), 1);
}

// The sign-on is the session's. Its service ticket, or its ticket check, answered after
// the sign-out (the cookies emptied) sends nothing more, puts no sign-on cookie into the
// next doctor's cookies and does not complete; also when the engine is busy as the answer
// comes, so that the answer's headers reach a request the sign-out has already ended.
TEST_F(WebLoginTest, ASignOnAnsweredAfterSignOutChangesNothing)
{
    struct Row {
        const char* what;
        std::string held;
        int checks; // ticket checks sent
        bool engineBusy;
    };
    const Row rows[] = {
        {"service ticket held", "/v1/tickets/*", 0, false},
        {"ticket check held", "/j_spring_cas_security_check", 1, false},
        {"ticket check held, the engine busy", "/j_spring_cas_security_check", 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        primary->Reset();
        platform::CookieStorage::Shared().DeleteAll();
        SignIn();
        standin::Fault held;
        held.held = true;
        held.times = 1;
        primary->SetFault(row.held, held);
        auto calls = std::make_shared<int>(0); // a completion may come after the row
        QVWebLoginHandle::loginToUrl(CaseList(), Host(primary), [calls] { ++*calls; });
        ASSERT_TRUE(WaitFor([&] { return primary->Held(row.held) == 1; }));
        QVTaskPtr request;
        {
            const std::vector<QVTaskPtr> out = QVNetworkAgent::sharedInstance().tasks();
            ASSERT_EQ(out.size(), 1u);
            request = out[0];
        }

        std::promise<void> go;
        if (row.engineBusy) {
            std::shared_future<void> gate = go.get_future().share();
            QVNetworkAgent::sharedInstance().runOnEngineForTests([gate] { gate.wait(); });
        }
        platform::WorkInFlight::EndSession();
        platform::CookieStorage::Shared().DeleteAll();
        primary->Release(row.held);
        if (row.engineBusy) {
            // Time for the answer to be read; the engine then ends the request first.
            QThread::msleep(300);
            go.set_value();
        }
        // Handled once nothing but this test holds the request's task.
        ASSERT_TRUE(WaitFor([&] { return request.use_count() == 1; })) << "waiting for the late answer";
        EXPECT_TRUE(QVNetworkAgent::sharedInstance().tasks().empty()) << "nothing more sent";
        EXPECT_EQ(Count(primary, "GET /rvmds/j_spring_cas_security_check"), row.checks);
        EXPECT_FALSE(QVWebLoginHandle::isLoginWithUrl(CaseList())) << "no sign-on cookie for the next doctor";
        EXPECT_TRUE(platform::CookieStorage::Shared().Cookies().isEmpty());
        EXPECT_EQ(*calls, 0);
        EXPECT_TRUE(platform::WorkInFlight::All().empty());
    }
}

TEST_F(WebLoginTest, CompletesWhenNoTicketIsHeldOrTheTicketRequestFails)
{
    // No "CASTGC": no request at all, and never a "(null)" ticket.
    EXPECT_EQ(SignOn(), 1);
    EXPECT_EQ(Count(primary, "POST"), 0);

    SignIn();
    standin::Fault failing;
    failing.status = 500;
    primary->SetFault("/v1/tickets/*", failing);
    EXPECT_EQ(SignOn(), 1);
    EXPECT_EQ(Count(primary, "GET /rvmds/j_spring_cas_security_check"), 0);

    // A refused check completes too, without signing on.
    primary->Reset();
    SignIn();
    standin::Fault bogus;
    ASSERT_TRUE(standin::MakeFault("body", 0, 0, "ST-bogus", "text/plain", &bogus));
    primary->SetFault("/v1/tickets/*", bogus);
    EXPECT_EQ(SignOn(), 1);
    EXPECT_FALSE(QVWebLoginHandle::isLoginWithUrl(CaseList()));
}

// A session of the host counts whatever port set it; one kept for another port, or for
// hosts below an address, does not.
TEST_F(WebLoginTest, SignedOnTestTakesTheHostsSessionOnEveryPort)
{
    auto add = [](const char* name, const QString& domain) {
        QNetworkCookie c(name, "v");
        c.setDomain(domain);
        c.setPath(QStringLiteral("/"));
        ASSERT_TRUE(platform::CookieStorage::Shared().SetCookie(c));
    };
    add("JSESSION_TSID", QStringLiteral(".") + Host(primary));
    add("other_tsid_x", QStringLiteral("127.0.0.1:1"));
    add("wide_tsid", QStringLiteral(".0.0.1")); // an address has no hosts below it
    EXPECT_FALSE(QVWebLoginHandle::isLoginWithUrl(CaseList()));
    add("tsid", QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(QVWebLoginHandle::isLoginWithUrl(CaseList()));
    ASSERT_EQ(platform::CookieStorage::Shared().DeleteCookies(QStringLiteral("tsid"), QStringLiteral("127.0.0.1")), 1);
    // A session a reply of another port set is the host's.
    QNetworkAccessManager manager;
    platform::UseSharedCookies(manager);
    manager.cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies("tsid=v; Path=/"),
                                           QUrl(QStringLiteral("http://127.0.0.1:1/")));
    EXPECT_TRUE(QVWebLoginHandle::isLoginWithUrl(CaseList()));
    ASSERT_EQ(platform::CookieStorage::Shared().DeleteCookies(QStringLiteral("tsid"), QStringLiteral("127.0.0.1")), 1);
    // A session a domain set for its hosts counts for each of them.
    add("domain_tsid", QStringLiteral(".example.com"));
    EXPECT_TRUE(QVWebLoginHandle::isLoginWithUrl(QStringLiteral("https://cases.example.com/rvmds")));
    EXPECT_FALSE(QVWebLoginHandle::isLoginWithUrl(QStringLiteral("https://cases.example.net/rvmds")));
    EXPECT_EQ(SignOn(), 1); // no ticket held either

    add("web_tsid_key", Host(primary));
    int calls = 0;
    QVWebLoginHandle::loginToUrl(CaseList(), Host(primary), [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Count(primary, "GET"), 0);
}

TEST_F(WebLoginTest, FirstTicketCookieOfTheDomainIsUsed)
{
    SignIn();
    const QString held = QVUserInfoManager::sharedInstance().cookie();
    QNetworkCookie other("CASTGC", "TGT-9-other");
    other.setDomain(Host(primary));
    other.setPath(QStringLiteral("/cas"));
    ASSERT_TRUE(platform::CookieStorage::Shared().SetCookie(other));
    EXPECT_EQ(QVWebLoginHandle::getHttpCookieWithDomain(Host(primary), QStringLiteral("CASTGC")), held);
    EXPECT_TRUE(QVWebLoginHandle::getHttpCookieWithDomain(QStringLiteral("127.0.0.1"), QStringLiteral("CASTGC")).isNull());
    const int before = Count(primary, "POST /v1/tickets/" + held.toStdString());
    EXPECT_EQ(SignOn(), 1);
    EXPECT_EQ(Count(primary, "POST /v1/tickets/" + held.toStdString()), before + 1);
}

} // namespace
