// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/CookieStorage.h"
#include "app/platform/UrlPolicy.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::CookieStorage;

QNetworkCookie Cookie(const char* name, const char* value, const QString& domain = {}, const QString& path = {})
{
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath(path);
    return c;
}

class CookieStorageTest : public ::testing::Test {
protected:
    void SetUp() override { CookieStorage::Shared().DeleteAll(); }
    void TearDown() override { CookieStorage::Shared().DeleteAll(); }
    CookieStorage& store = CookieStorage::Shared();
};

// A leading dot makes a domain cookie (that domain and the hosts below it, but no
// host below an address); without one a cookie is host-only, "host:port" on that port
// only (the login ticket's form).
TEST_F(CookieStorageTest, DomainsMatchByTheWebsRules)
{
    struct Case {
        const char* domain;
        const char* url;
        bool matches;
    } cases[] = {
        {"127.0.0.1:8080", "http://127.0.0.1:8080/rvmds", true},
        {"127.0.0.1:8080", "http://127.0.0.1:9090/rvmds", false},
        {"127.0.0.1:8080", "http://127.0.0.1/rvmds", false},
        {"127.0.0.1", "http://127.0.0.1:8080/x", true}, // no port named: any port
        {"cas.example.com", "https://cas.example.com/v1", true},
        {"cas.example.com", "https://www.cas.example.com/v1", false}, // no leading dot: that host only
        {".example.com", "https://cas.example.com/v1", true},
        {".example.com", "https://example.com/", true},
        {".example.com", "https://badexample.com/", false},
        {".example.com", "https://a.b.example.com/", true},
        {".example.com", "https://example.com.evil.net/", false},
        {"CAS.Example.com", "https://cas.example.com/", true},
        {"cas.example.com:443", "https://cas.example.com/", true}, // the scheme's own port
        {"cas.example.com:443", "http://cas.example.com/", false},
        {".0.0.1", "http://127.0.0.1/", false}, // an address has no hosts below it
        {".127.0.0.1", "http://127.0.0.1/", true},
        {"[::1]:8080", "http://[::1]:8080/", true},
        {"[::1]:8080", "http://[::1]:8081/", false},
        {"::1", "http://[::1]:8081/", true},
        {"[::1]", "http://[::1]:8081/", true},
        {"[::1]:x", "http://[::1]:8081/", false},
        {"127.0.0.1:x", "http://127.0.0.1/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CookieStorage::DomainMatches(c.domain, QUrl(c.url)), c.matches) << c.domain << " " << c.url;
}

TEST_F(CookieStorageTest, CookieWithoutDomainIsStoredUnderTheRequestHost)
{
    ASSERT_TRUE(store.SetCookie(Cookie("JSESSIONID", "s1"), QUrl("http://127.0.0.1:8080/rvmds/login")));
    ASSERT_TRUE(store.SetCookie(Cookie("CASTGC", "tgt", "cas.example.com", "/"), QUrl("http://other/")));
    const auto all = store.Cookies();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].domain(), "127.0.0.1"); // no leading dot added, no port
    EXPECT_EQ(all[1].domain(), "cas.example.com");
    EXPECT_EQ(store.CookiesForUrl(QUrl("http://127.0.0.1:8080/rvmds")).size(), 1);
    EXPECT_EQ(store.CookiesForUrl(QUrl("http://127.0.0.1:8081/rvmds")).size(), 1);
    EXPECT_TRUE(store.CookiesForUrl(QUrl("http://localhost:8080/rvmds")).isEmpty());
    EXPECT_FALSE(store.SetCookie(Cookie("orphan", "x"))); // no domain to be had
    EXPECT_FALSE(store.SetCookie(Cookie("", "x", "a.b")));
}

// Every matching cookie goes, as the web sends them: longer paths first, then the
// earlier stored; a replaced cookie keeps its place. A sibling host's domain cookie
// does not hide the host's own of that name, nor a cookie on "/" one on a longer path.
TEST_F(CookieStorageTest, EveryMatchIsSentLongerPathsFirstThenTheEarlierStored)
{
    const auto sent = [&](const char* url) {
        QStringList n;
        for (const auto& c : store.CookiesForUrl(QUrl(url)))
            n << QString::fromLatin1(c.name() + '=' + c.value());
        return n;
    };
    store.SetCookie(Cookie("token", "broad", ".example.com"));
    store.SetCookie(Cookie("token", "narrow", "cas.example.com"));
    store.SetCookie(Cookie("lang", "zh", "cas.example.com"));
    EXPECT_EQ(sent("https://cas.example.com/"), (QStringList{"token=broad", "token=narrow", "lang=zh"}));
    store.SetCookie(Cookie("token", "broad2", ".example.com")); // same name, domain, path: replaced in place
    EXPECT_EQ(sent("https://cas.example.com/"), (QStringList{"token=broad2", "token=narrow", "lang=zh"}));
    EXPECT_EQ(store.Cookies().size(), 3);
    store.SetCookie(Cookie("sid", "root", "cas.example.com", "/"));
    store.SetCookie(Cookie("sid", "api", "cas.example.com", "/api"));
    EXPECT_EQ(sent("https://cas.example.com/api/x"),
              (QStringList{"sid=api", "token=broad2", "token=narrow", "lang=zh", "sid=root"}));
    EXPECT_EQ(sent("https://cas.example.com/apix"), (QStringList{"token=broad2", "token=narrow", "lang=zh", "sid=root"}));

    EXPECT_TRUE(store.DeleteCookie(Cookie("token", "", ".example.com", "/")));
    EXPECT_EQ(sent("https://cas.example.com/")[0], "token=narrow");
    EXPECT_FALSE(store.DeleteCookie(Cookie("token", "", ".example.com", "/")));
    EXPECT_EQ(store.DeleteCookies("token", "cas.example.com"), 1);
    store.DeleteAll();
    EXPECT_TRUE(store.Cookies().isEmpty());

    // The same through the replies that set them: a domain cookie from a sibling host,
    // then the API host's own of that name.
    QNetworkAccessManager manager;
    platform::UseSharedCookies(manager);
    QNetworkCookieJar* jar = manager.cookieJar();
    EXPECT_TRUE(jar->setCookiesFromUrl(QNetworkCookie::parseCookies("JSESSIONID=PLANTED; Domain=.example.com; Path=/"),
                                       QUrl("https://cdn.example.com/")));
    EXPECT_TRUE(jar->setCookiesFromUrl(QNetworkCookie::parseCookies("JSESSIONID=REAL; Path=/"),
                                       QUrl("https://api.example.com/")));
    QStringList toApi;
    for (const auto& c : jar->cookiesForUrl(QUrl("https://api.example.com/v1")))
        toApi << QString::fromLatin1(c.name() + '=' + c.value());
    EXPECT_EQ(toApi, (QStringList{"JSESSIONID=PLANTED", "JSESSIONID=REAL"}));
    EXPECT_EQ(sent("https://cdn.example.com/"), QStringList{"JSESSIONID=PLANTED"});
}

TEST_F(CookieStorageTest, PathSecureAndExpiryDecideWhatIsSent)
{
    auto secure = Cookie("s", "1", "h.example");
    secure.setSecure(true);
    auto old = Cookie("old", "1", "h.example");
    old.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(-1));
    store.SetCookie(secure);
    store.SetCookie(Cookie("p", "1", "h.example", "/rvmds"));
    EXPECT_FALSE(store.SetCookie(old));
    const auto names = [&](const char* url) {
        QStringList n;
        for (const auto& c : store.CookiesForUrl(QUrl(url)))
            n << QString::fromLatin1(c.name());
        return n;
    };
    EXPECT_EQ(names("https://h.example/rvmds/case"), (QStringList{"p", "s"})); // the longer path first
    EXPECT_EQ(names("http://h.example/rvmds"), QStringList{"p"});
    EXPECT_EQ(names("http://h.example/rvmdsx"), QStringList{});
    // Setting an expired twin deletes the stored one.
    auto gone = Cookie("p", "", "h.example", "/rvmds");
    gone.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-5));
    EXPECT_TRUE(store.SetCookie(gone));
    EXPECT_EQ(names("http://h.example/rvmds"), QStringList{});
}

TEST_F(CookieStorageTest, ManagersOnDifferentThreadsShareOneStore)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                store.SetCookie(Cookie(QByteArray("c" + QByteArray::number(i % 10)).constData(), "v",
                                       QStringLiteral("h%1.example").arg(t)));
                store.CookiesForUrl(QUrl(QStringLiteral("http://h%1.example/").arg((t + 1) % 4)));
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(store.Cookies().size(), 40);
}

// A one-shot HTTP server: answers each request with the given header lines and
// remembers the Cookie header it was sent.
class TinyServer : public QTcpServer {
public:
    QByteArray extraHeaders;
    QList<QByteArray> cookieHeaders;

    TinyServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    QByteArray cookie;
                    for (const QByteArray& line : request.split('\n'))
                        if (line.toLower().startsWith("cookie:"))
                            cookie = line.mid(7).trimmed();
                    cookieHeaders << cookie;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n" + extraHeaders +
                                  "\r\nok");
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

void Fetch(QNetworkAccessManager& manager, const QUrl& url)
{
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QElapsedTimer t;
    t.start();
    while (!reply->isFinished() && t.elapsed() < qtwait::kHangMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(reply->isFinished());
    reply->deleteLater();
}

TEST_F(CookieStorageTest, ACookieSetThroughOneManagerIsSentByAnother)
{
    TinyServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/rvmds/login").arg(server.serverPort()));
    server.extraHeaders = "Set-Cookie: JSESSIONID=abc; Path=/\r\n";

    QNetworkAccessManager first, second;
    platform::UseSharedCookies(first);
    platform::UseSharedCookies(second);
    Fetch(first, url);
    ASSERT_EQ(store.Cookies().size(), 1);
    EXPECT_EQ(store.Cookies()[0].domain(), QStringLiteral("127.0.0.1"));

    server.extraHeaders.clear();
    Fetch(second, url);
    ASSERT_EQ(server.cookieHeaders.size(), 2);
    EXPECT_EQ(server.cookieHeaders[1], "JSESSIONID=abc");
}

} // namespace

namespace {

// Reply cookies keep to the host that sent them or a parent domain of it that is not
// a public suffix; everything else a reply names is dropped.
TEST_F(CookieStorageTest, AReplySetsCookiesOnlyForItsOwnHostOrAParentDomain)
{
    struct Case {
        const char* from;
        const char* domain;
        bool kept;
    } cases[] = {
        {"http://127.0.0.1:8/x", "", true}, // host-only: the control
        {"http://127.0.0.1:8/x", "127.0.0.1", true},
        {"http://127.0.0.1:8/x", "localhost", false},
        {"http://127.0.0.1:8/x", ".example.com", false},
        {"http://127.0.0.1:8/x", "bank.example.com", false},
        {"http://127.0.0.1:8/x", ".0.0.1", false}, // no parent of an address
        {"https://a.example.com/x", ".example.com", true},
        {"https://a.example.com/x", "a.example.com", true},
        {"https://a.example.com/x", "sub.a.example.com", false},
        {"https://a.example.com/x", "b.example.com", false},
        {"https://a.example.com/x", ".com", false},
        {"https://shop.example.co.uk/x", ".co.uk", false},
        {"https://shop.example.co.uk/x", ".example.co.uk", true},
        {"https://notexample.com/x", ".example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ReplyMaySetCookie(Cookie("n", "v", QString::fromLatin1(c.domain)), QUrl(c.from)), c.kept)
            << c.from << " " << c.domain;
}

// A reply's Domain, with or without its leading dot and in any case, covers that domain
// and the hosts below it; without one the cookie stays with its host, on every port.
TEST_F(CookieStorageTest, AReplysDomainCoversThatDomainAndTheHostsBelowIt)
{
    QNetworkAccessManager manager;
    platform::UseSharedCookies(manager);
    struct Case {
        const char* from;
        const char* setCookie;
        const char* to;
        bool sent;
    } cases[] = {
        {"https://a.b.com/", "t=1; Domain=B.COM", "https://a.b.com/", true},
        {"https://a.b.com/", "t=1; Domain=B.COM", "https://b.com/", true},
        {"https://a.b.com/", "t=1; Domain=B.COM", "https://x.a.b.com/", true},
        {"https://a.b.com/", "t=1; Domain=B.COM", "https://c.com/", false},
        {"https://a.b.com/", "t=1; Domain=B.COM", "https://evilb.com/", false},
        {"https://a.b.com/", "t=1; Domain=.b.com", "https://b.com:8443/", true},
        {"https://a.b.com/", "t=1; Domain=a.b.com", "https://x.a.b.com/", true},
        {"https://a.b.com/", "t=1; Domain=a.b.com", "https://b.com/", false},
        {"https://b.com/", "h=1", "https://b.com/", true}, // host-only
        {"https://b.com/", "h=1", "https://a.b.com/", false},
        {"http://127.0.0.1:8/", "i=1; Domain=127.0.0.1", "http://127.0.0.1:8/", true},
        {"http://127.0.0.1:8/", "i=1; Domain=127.0.0.1", "http://127.0.0.1:9/", true},
        {"http://127.0.0.1:8/", "i=1; Domain=127.0.0.1", "http://localhost:8/", false},
        {"https://a.b.com/", "t=1; Domain=com", "https://c.com/", false}, // a public suffix: refused
    };
    for (const Case& c : cases) {
        store.DeleteAll();
        manager.cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies(c.setCookie), QUrl(c.from));
        EXPECT_EQ(store.CookiesForUrl(QUrl(c.to)).size(), c.sent ? 1 : 0) << c.from << " " << c.setCookie << " -> " << c.to;
        // What the page and the login read agree with what a request is sent.
        EXPECT_EQ(manager.cookieJar()->cookiesForUrl(QUrl(c.to)).size(), c.sent ? 1 : 0) << c.setCookie << " -> " << c.to;
    }
}

// Cookies do not depend on the port: one set through a host's port is the cookie of
// that host on every port, and setting it again through another port replaces it. It
// stays host-only. The login ticket of a host and port keeps to that port.
TEST_F(CookieStorageTest, OneCookieWhicheverPortSetIt)
{
    QNetworkAccessManager manager;
    platform::UseSharedCookies(manager);
    const auto sent = [&](const char* url) {
        QStringList n;
        for (const auto& c : manager.cookieJar()->cookiesForUrl(QUrl(url)))
            n << QString::fromLatin1(c.name() + '=' + c.value());
        return n;
    };
    struct Case {
        const char* first;  // sets c=1
        const char* second; // then sets c=2, when given
        const char* readAt;
        const char* elsewhere; // another host, sent nothing
    } cases[] = {
        {"https://h.example.com/", "https://h.example.com:443/", "https://h.example.com/", "https://sub.h.example.com/"},
        {"https://h.example.com:443/", "https://h.example.com/", "https://h.example.com:443/", "https://example.com/"},
        {"https://h.example.com:8443/", nullptr, "https://h.example.com:9443/", "https://sub.h.example.com:8443/"},
        {"https://h.example.com:8443/", "https://h.example.com/", "https://h.example.com:8443/", "https://g.example.com/"},
        {"http://127.0.0.1:8/", "http://127.0.0.1:9/", "http://127.0.0.1:10/", "http://localhost:8/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + (c.second ? c.second : "nothing") + ", read at " + c.readAt);
        store.DeleteAll();
        ASSERT_TRUE(manager.cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies("c=1; Path=/"), QUrl(c.first)));
        if (c.second) {
            ASSERT_TRUE(
                manager.cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies("c=2; Path=/"), QUrl(c.second)));
        }
        EXPECT_EQ(store.Cookies().size(), 1);
        EXPECT_EQ(sent(c.readAt), QStringList{c.second ? "c=2" : "c=1"});
        EXPECT_EQ(sent(c.first), sent(c.readAt));
        EXPECT_TRUE(sent(c.elsewhere).isEmpty());
    }

    // The ticket of a login host named with its port: sent there alone, and renewed
    // only from there.
    store.DeleteAll();
    ASSERT_TRUE(store.SetTicket(QStringLiteral("login.example.com:8443"), "REAL", false));
    const auto tickets = [&](const char* url) { return sent(url).filter(QLatin1String(platform::kTicketCookieName)); };
    EXPECT_EQ(tickets("https://login.example.com:8443/cas"), QStringList{"CASTGC=REAL"});
    EXPECT_TRUE(tickets("https://login.example.com/cas").isEmpty());
    EXPECT_TRUE(tickets("https://login.example.com:9443/cas").isEmpty());
    EXPECT_FALSE(manager.cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies("CASTGC=PLANTED; Path=/"),
                                                        QUrl("https://login.example.com/")));
    EXPECT_TRUE(manager.cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies("CASTGC=RENEWED; Path=/"),
                                                       QUrl("https://login.example.com:8443/cas/login")));
    EXPECT_EQ(tickets("https://login.example.com:8443/cas"), QStringList{"CASTGC=RENEWED"});
    EXPECT_TRUE(tickets("https://login.example.com/cas").isEmpty());
}

// The login ticket: a sibling host's reply cannot plant one (for a parent domain or
// for itself), a domain cookie of that name is never sent, and signing in leaves the
// login host's own ticket alone; the control is the real ticket, sent and renewed.
TEST_F(CookieStorageTest, APlantedTicketIsIgnoredAndTheLoginHostGetsItsOwn)
{
    platform::SetNetworkEnvironment(1);
    QNetworkAccessManager manager;
    platform::UseSharedCookies(manager);
    const QUrl login("https://login.example.com/cas/v1");
    const auto tickets = [&](const QUrl& url) {
        QList<QByteArray> values;
        for (const QNetworkCookie& c : store.CookiesForUrl(url))
            if (c.name() == platform::kTicketCookieName)
                values << c.value();
        return values;
    };
    const auto fromReply = [&](const char* setCookie, const char* url) {
        manager.cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies(setCookie), QUrl(url));
    };
    struct Case {
        const char* setCookie;
        const char* from;
        bool beforeSignIn;
        QList<QByteArray> sent;
    } cases[] = {
        {"CASTGC=PLANTED; Domain=.example.com; Path=/", "https://cdn.example.com/", true, {"REAL"}},
        {"CASTGC=PLANTED; Domain=example.com; Path=/", "https://cdn.example.com/", false, {"REAL"}},
        {"CASTGC=PLANTED; Path=/", "https://cdn.example.com/", false, {"REAL"}},
        {"CASTGC=PLANTED; Domain=login.example.com; Path=/", "https://login.example.com/", false, {"REAL"}},
        {"CASTGC=PLANTED; Path=/", "https://login.example.com:8443/", false, {"REAL"}}, // another port
        {"CASTGC=RENEWED; Path=/cas", "https://login.example.com/cas/login", false, {"RENEWED"}}, // the login host's own
        {"other=1; Domain=.example.com; Path=/", "https://cdn.example.com/", false, {"REAL"}}, // a cookie of another name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setCookie) + " from " + c.from);
        store.DeleteAll();
        if (c.beforeSignIn)
            fromReply(c.setCookie, c.from);
        ASSERT_TRUE(store.SetTicket(QStringLiteral("login.example.com"), "REAL", false));
        if (!c.beforeSignIn)
            fromReply(c.setCookie, c.from);
        EXPECT_EQ(tickets(login), c.sent);
        EXPECT_TRUE(tickets(QUrl("https://cdn.example.com/")).isEmpty());
    }

    // However one got into the store, a domain ticket is not sent and signing in drops it.
    store.DeleteAll();
    QNetworkCookie planted("CASTGC", "PLANTED");
    planted.setDomain(".example.com");
    planted.setPath("/");
    ASSERT_TRUE(store.SetCookie(planted));
    EXPECT_TRUE(tickets(login).isEmpty());
    ASSERT_TRUE(store.SetTicket(QStringLiteral("login.example.com"), "REAL", false));
    EXPECT_EQ(tickets(login), QList<QByteArray>{"REAL"});
    int held = 0;
    for (const QNetworkCookie& c : store.Cookies())
        held += c.name() == platform::kTicketCookieName;
    EXPECT_EQ(held, 1);

    // A second login host's ticket keeps the first one's; signing in again drops it.
    ASSERT_TRUE(store.SetTicket(QStringLiteral("sso.example.com"), "SSO", true));
    EXPECT_EQ(tickets(login), QList<QByteArray>{"REAL"});
    EXPECT_EQ(tickets(QUrl("https://sso.example.com/")), QList<QByteArray>{"SSO"});
    ASSERT_TRUE(store.SetTicket(QStringLiteral("login.example.com"), "AGAIN", false));
    EXPECT_EQ(tickets(login), QList<QByteArray>{"AGAIN"});
    EXPECT_TRUE(tickets(QUrl("https://sso.example.com/")).isEmpty());

    // The login host's reply that expires its ticket takes it away.
    fromReply("CASTGC=; Path=/; Max-Age=0", "https://login.example.com/cas/logout");
    EXPECT_TRUE(tickets(login).isEmpty());
    EXPECT_FALSE(store.SetTicket(QString(), "X", false));
    EXPECT_FALSE(store.SetTicket(QStringLiteral("login.example.com"), "", false));
    platform::SetNetworkEnvironment(4);
}

// The case the cookies came in through: a reply of 127.0.0.1 plants cookies for other
// hosts (one in the ticket's name); the next request to localhost carries none.
TEST_F(CookieStorageTest, PlantedCookiesAreNotSentToTheHostTheyNamed)
{
    TinyServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    server.extraHeaders = "Set-Cookie: own=1; Path=/\r\n"
                          "Set-Cookie: planted=1; Domain=localhost; Path=/\r\n"
                          "Set-Cookie: wide=1; Domain=.example.com; Path=/\r\n"
                          "Set-Cookie: CASTGC=TGT-planted; Domain=bank.example.com; Path=/\r\n";
    QNetworkAccessManager manager;
    platform::UseSharedCookies(manager);
    Fetch(manager, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
    QStringList kept;
    for (const QNetworkCookie& c : store.Cookies())
        kept << QString::fromUtf8(c.name());
    EXPECT_EQ(kept, QStringList{"own"});

    server.extraHeaders.clear();
    Fetch(manager, QUrl(QStringLiteral("http://localhost:%1/").arg(server.serverPort())));
    ASSERT_EQ(server.cookieHeaders.size(), 2);
    EXPECT_EQ(server.cookieHeaders[1], "");
}

// The login ticket: HttpOnly always; Secure, and never sent over plain http, outside
// the development environment (whose login runs on http).
TEST_F(CookieStorageTest, TheTicketIsHttpOnlyAndKeptOffPlainHttpOutsideDevelopment)
{
    struct Case {
        int environment;
        const char* url;
        bool secure;
        bool sent;
    } cases[] = {
        {1, "https://sso.example.com/cas", true, true},
        {1, "http://sso.example.com/cas", true, false},
        {4, "http://sso.example.com/cas", false, true},
    };
    for (const Case& c : cases) {
        platform::SetNetworkEnvironment(c.environment);
        store.DeleteAll();
        const QNetworkCookie ticket = platform::TicketCookie("TGT-1", "sso.example.com");
        EXPECT_TRUE(ticket.isHttpOnly());
        EXPECT_EQ(ticket.isSecure(), c.secure) << c.environment;
        ASSERT_TRUE(store.SetCookie(ticket));
        // A ticket that came without Secure (a reply over http) stays off http all the same.
        ASSERT_TRUE(store.SetCookie(Cookie("CASTGC", "TGT-2", "other.example.com", "/")));
        for (const char* host : {"sso.example.com", "other.example.com"}) {
            QUrl url(QString::fromLatin1(c.url));
            url.setHost(QString::fromLatin1(host));
            EXPECT_EQ(store.CookiesForUrl(url).size(), (c.sent || url.scheme() == "https") ? 1 : 0)
                << c.environment << " " << url.toString().toStdString();
        }
    }
    platform::SetNetworkEnvironment(4);

    // From the login host's reply: HttpOnly, and Secure when it came over https.
    store.DeleteAll();
    ASSERT_TRUE(store.SetTicket(QStringLiteral("sso.example.com"), "TGT-1", false));
    QNetworkAccessManager manager;
    platform::UseSharedCookies(manager);
    manager.cookieJar()->setCookiesFromUrl({Cookie("CASTGC", "TGT-3")}, QUrl("https://sso.example.com/cas/login"));
    ASSERT_EQ(store.Cookies().size(), 1);
    EXPECT_EQ(store.Cookies()[0].value(), "TGT-3");
    EXPECT_TRUE(store.Cookies()[0].isHttpOnly());
    EXPECT_TRUE(store.Cookies()[0].isSecure());
}

} // namespace
