// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/UrlPolicy.h"

#include <gtest/gtest.h>

namespace {

class UrlPolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("https://cases.example.com/rvmds"),
                                                           QStringLiteral("sso.example.com:8443"),
                                                           QStringLiteral("http://127.0.0.1:8090")});
    }
    void TearDown() override
    {
        platform::SetServiceHosts(QStringLiteral("test"), {});
        platform::SetNetworkEnvironment(4);
    }
};

TEST_F(UrlPolicyTest, OnlyHttpAndHttpsAndHttpOnlyInDevelopment)
{
    struct Case {
        int environment;
        const char* url;
        bool fetched;
    } cases[] = {
        {1, "https://cases.example.com/a", true},
        {1, "HTTPS://cases.example.com/a", true},
        {1, "http://cases.example.com/a", false},
        {3, "http://cases.example.com/a", false},
        {4, "http://cases.example.com/a", true},
        {4, "file:///root/.ssh/id_rsa", false},
        {4, "file://cases.example.com/etc/passwd", false},
        {4, "ftp://cases.example.com/a", false},
        {4, "data:text/plain,secret", false},
        {4, "qrc:/resources/a.png", false},
        {4, "javascript:alert(1)", false},
        {4, "/relative/path", false},
        {4, "http:///no-host", false},
        {4, "", false},
    };
    for (const Case& c : cases) {
        platform::SetNetworkEnvironment(c.environment);
        const auto refusal = platform::SchemeRefusal(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(!refusal.has_value(), c.fetched) << c.environment << " " << c.url;
        EXPECT_TRUE(!refusal || !refusal->isEmpty());
    }
}

TEST_F(UrlPolicyTest, NamedAddressesOnlyOnServiceHostsAndTheirPorts)
{
    platform::SetNetworkEnvironment(1);
    struct Case {
        const char* url;
        bool fetched;
    } cases[] = {
        {"https://cases.example.com/files/a.RVS?x=1", true},
        {"https://CASES.example.com:443/other", true}, // the scheme's port, named
        {"https://cases.example.com:444/other", false},
        {"https://sso.example.com:8443/cas", true},
        {"https://sso.example.com/cas", false}, // that host on another port
        {"https://evil.example.com/cas", false},
        {"https://sub.cases.example.com/a", false},
        {"https://cases.example.com.evil.net/a", false},
        {"https://example.com/a", false},
        {"http://cases.example.com/a", false}, // right host, plain http outside development
        {"file:///home/doctor/a.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!platform::NamedAddressRefusal(QUrl(QString::fromLatin1(c.url))).has_value(), c.fetched) << c.url;

    // Another source's hosts add to these; replacing a source drops only its own.
    platform::SetNetworkEnvironment(4);
    EXPECT_TRUE(platform::IsServiceHost(QUrl("http://127.0.0.1:8090/x")));
    EXPECT_FALSE(platform::IsServiceHost(QUrl("http://127.0.0.1:8091/x")));
    EXPECT_FALSE(platform::IsServiceHost(QUrl("http://localhost:8090/x")));
    platform::SetServiceHosts(QStringLiteral("test-extra"), {QStringLiteral("localhost:8090")});
    EXPECT_TRUE(platform::IsServiceHost(QUrl("http://localhost:8090/x")));
    platform::SetServiceHosts(QStringLiteral("test-extra"), {});
    EXPECT_FALSE(platform::IsServiceHost(QUrl("http://localhost:8090/x")));
    // A line whose port is out of range allows nothing, its host's default ports included.
    platform::SetServiceHosts(QStringLiteral("test-extra"), {QStringLiteral("obs.example.com:99999")});
    EXPECT_FALSE(platform::IsServiceHost(QUrl("http://obs.example.com/x")));
    EXPECT_FALSE(platform::IsServiceHost(QUrl("https://obs.example.com/x")));
    EXPECT_TRUE(platform::NamedAddressRefusal(QUrl("http://obs.example.com/x")).has_value());
    platform::SetServiceHosts(QStringLiteral("test-extra"), {});
    EXPECT_TRUE(platform::IsServiceHost(QUrl("https://cases.example.com/")));
}

// An entry's port: its own, else its scheme's; a bare host stands for the default
// ports of http and https.
TEST_F(UrlPolicyTest, HostsMatchWithTheirPorts)
{
    struct Case {
        const char* entry;
        const char* url;
        bool on;
    } cases[] = {
        {"127.0.0.1:8090", "http://127.0.0.1:8090/rvmds", true},
        {"127.0.0.1:8090", "http://127.0.0.1:8091/rvmds", false},
        {"127.0.0.1:8090", "http://127.0.0.1/rvmds", false},
        {"127.0.0.1:8090", "https://127.0.0.1:8090/", true},
        {"http://127.0.0.1:8090/rvmds", "http://127.0.0.1:8090/other", true},
        {"http://127.0.0.1:8090/rvmds", "http://127.0.0.1:9/rvmds", false},
        {"obs.example.com", "https://obs.example.com/a", true},
        {"obs.example.com", "https://obs.example.com:443/a", true},
        {"obs.example.com", "http://obs.example.com/a", true},
        {"obs.example.com", "https://obs.example.com:8443/a", false},
        {"obs.example.com", "http://obs.example.com:443/a", false},
        {"obs.example.com", "https://obs.example.com:80/a", false},
        {"https://cases.example.com/rvmds", "https://cases.example.com/x", true},
        {"https://cases.example.com/rvmds", "https://cases.example.com:8443/x", false},
        {"https://cases.example.com/rvmds", "http://cases.example.com/x", false},
        {"OBS.example.com:8443", "https://obs.EXAMPLE.com:8443/", true},
        {"obs.example.com", "https://other.example.com/", false},
        {"", "https://obs.example.com/", false},
        // A port that cannot be read names no host: never the default ports instead.
        {"obs.example.com:99999", "http://obs.example.com/x", false},
        {"obs.example.com:99999", "https://obs.example.com/x", false},
        {"http://obs.example.com:99999/x", "http://obs.example.com/x", false},
        {"obs.example.com:0", "http://obs.example.com/x", false},
        {"obs.example.com:80x", "http://obs.example.com/x", false},
        {"obs.example.com:", "http://obs.example.com/x", false},
        {"obs.example.com:-80", "http://obs.example.com/x", false},
        {"obs.example.com:65535", "http://obs.example.com:65535/", true},
        {"[::1]:8090", "http://[::1]:8090/", true},
        {"http://user@127.0.0.1:8090/a?q=1:2", "http://127.0.0.1:8090/", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::OnHost(QString::fromLatin1(c.entry), QUrl(QString::fromLatin1(c.url))), c.on)
            << c.entry << " " << c.url;
}

// A redirect is held to the rule of its first address, never steps down from https and
// ends a chain; a POST told "see other" (or moved, as browsers read it) asks with a GET.
TEST_F(UrlPolicyTest, RedirectsKeepTheRuleOfTheFirstAddress)
{
    platform::SetNetworkEnvironment(4);
    struct Case {
        const char* from;
        const char* to;
        bool named;
        int hop;
        bool followed;
    } cases[] = {
        {"https://cases.example.com/a", "https://cdn.example.net/b", false, 0, true},
        {"https://cases.example.com/a", "https://cdn.example.net/b", true, 0, false},
        {"https://cases.example.com/a", "https://sso.example.com:8443/b", true, 0, true},
        {"https://cases.example.com/a", "https://sso.example.com/b", true, 0, false}, // another port
        {"http://127.0.0.1:8090/a", "http://127.0.0.1:8091/b", true, 0, false},
        {"http://127.0.0.1:8091/a", "http://127.0.0.1:8090/b", true, 0, true},
        {"https://cases.example.com/a", "http://cases.example.com/b", false, 0, false},
        {"http://cases.example.com/a", "https://cases.example.com/b", true, 0, true},
        {"http://cases.example.com/a", "file:///etc/passwd", false, 0, false},
        {"https://cases.example.com/a", "https://cases.example.com/b", false, platform::kMaxRedirects - 1, true},
        {"https://cases.example.com/a", "https://cases.example.com/b", false, platform::kMaxRedirects, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!platform::RedirectRefusal(QUrl(c.from), QUrl(c.to), c.named, c.hop), c.followed)
            << c.from << " -> " << c.to << " hop " << c.hop;

    struct Method {
        int status;
        const char* before;
        const char* after;
    } methods[] = {
        {301, "POST", "GET"}, {302, "POST", "GET"}, {303, "POST", "GET"}, {303, "PUT", "GET"},  {303, "HEAD", "HEAD"},
        {307, "POST", "POST"}, {308, "PUT", "PUT"}, {302, "DELETE", "DELETE"}, {301, "GET", "GET"},
    };
    for (const Method& m : methods)
        EXPECT_EQ(platform::RedirectedMethod(m.status, m.before), QByteArray(m.after)) << m.status << " " << m.before;
}

TEST_F(UrlPolicyTest, OriginsCompareSchemeHostAndPort)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8090/rvmds/", "http://127.0.0.1:8090/other?x", true},
        {"https://cases.example.com/a", "https://cases.example.com:443/b", true},
        {"http://cases.example.com/a", "http://CASES.example.com:80/b", true},
        {"http://127.0.0.1:8090/", "http://localhost:8090/", false},
        {"http://127.0.0.1:8090/", "http://127.0.0.1:8091/", false},
        {"http://cases.example.com/", "https://cases.example.com/", false},
        {"about:blank", "about:blank", false},
        {"data:text/html,x", "data:text/html,x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SameOrigin(QUrl(QString::fromLatin1(c.a)), QUrl(QString::fromLatin1(c.b))), c.same)
            << c.a << " " << c.b;
}

TEST_F(UrlPolicyTest, LogsSeeNoQueryUserPasswordOrFragment)
{
    const QUrl url("https://doctor:secret@cases.example.com:8443/rvmds/index?ticket=ST-1-abc&x=1#frag");
    const QString shown = platform::LoggableUrl(url);
    EXPECT_EQ(shown, "https://cases.example.com:8443/rvmds/index");
    EXPECT_EQ(platform::LoggableUrl(QUrl("data:text/html,<p>ST-1-abc</p>")), "data:");
    const QString error =
        platform::WithLoggableUrl(QStringLiteral("Error transferring %1 - server replied").arg(url.toString()), url);
    EXPECT_FALSE(error.contains("ST-1-abc")) << error.toStdString();
    EXPECT_FALSE(error.contains("secret")) << error.toStdString();
    EXPECT_TRUE(error.contains(shown)) << error.toStdString();
}

} // namespace
