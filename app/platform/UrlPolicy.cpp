// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/UrlPolicy.h"

#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

// Decides which addresses may be fetched and where a redirect may lead. Host entries arrive as
// text per source, are parsed into host and port pairs and kept behind one mutex; URLs are then
// compared with the pairs of all sources. The refusals build on each other, scheme and host first,
// then service host, then the redirect rules, each giving a reason or nothing when the address
// passes. Environment and hosts are shared by the whole process and must be set first: until then
// plain http and every named address are refused.
std::atomic<int> g_environment{1};

// A host with its port; -1 for a bare host, which stands for the default port of
// whichever of http and https asks.
struct HostPort {
    QString host;
    int port = -1;
    bool operator==(const HostPort&) const = default;
};

struct Hosts {
    std::mutex mutex;
    QMap<QString, QList<HostPort>> bySource;
};

Hosts& ServiceHosts()
{
    static Hosts hosts;
    return hosts;
}

int DefaultPort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
}

// The port written in the address, else its scheme's default; -1 for a scheme other than http and
// https that names none.
int PortOf(const QUrl& url)
{
    return url.port(DefaultPort(url));
}

// An entry's "host[:port]", without scheme, user, path or query.
QStringView HostAndPortText(QStringView text)
{
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    QStringView authority = text.mid(schemeEnd < 0 ? 0 : schemeEnd + 3);
    for (const QChar end : {u'/', u'?', u'#'})
        if (const qsizetype at = authority.indexOf(end); at >= 0)
            authority = authority.left(at);
    return authority.mid(authority.lastIndexOf(u'@') + 1);
}

// Whether the entry's port, when it names one, is a number from 1 to 65535. Checked on
// the text: QUrl drops a port it cannot read, and a host without one would stand for
// the default ports.
bool PortReadable(const QString& text)
{
    const QStringView authority = HostAndPortText(text);
    const qsizetype close = authority.lastIndexOf(u']'); // an IPv6 address holds colons
    // The search starts at the closing bracket: in "[::1]:8080" it finds the colon before 8080,
    // and in "[::1]" it finds none, so no port is named.
    const qsizetype colon = authority.indexOf(u':', close < 0 ? 0 : close);
    if (colon < 0)
        return true;
    const QStringView port = authority.mid(colon + 1);
    // A colon with nothing after it is refused too. Five digits at most also keep the conversion
    // below from overflowing.
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (const QChar c : port)
        if (c < u'0' || c > u'9')
            return false;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

// Configuration and login replies name hosts without a scheme ("host:port"). An entry
// whose port cannot be read names no host.
HostPort HostPortOf(const QString& entry)
{
    const QString text = entry.trimmed();
    if (text.isEmpty() || !PortReadable(text))
        return {};
    if (text.contains(QStringLiteral("://"))) {
        const QUrl url(text);
        return {url.host().toLower(), PortOf(url)};
    }
    // The scheme is added only so that QUrl reads "host:8080" as host and port rather than as a
    // scheme and a path. The port is asked for without a default, so a bare host keeps -1.
    const QUrl url(QStringLiteral("http://") + text);
    return {url.host().toLower(), url.port()};
}

bool Matches(const HostPort& entry, const QUrl& url)
{
    if (entry.host.isEmpty() || url.host().compare(entry.host, Qt::CaseInsensitive) != 0)
        return false;
    const int port = PortOf(url);
    // An entry with port -1 takes the default of the address's scheme: "host" matches http on 80
    // and https on 443, but not https on 8443. An address with neither a port nor a known scheme
    // matches nothing.
    return port >= 0 && port == (entry.port >= 0 ? entry.port : DefaultPort(url));
}

} // namespace

void SetNetworkEnvironment(int type)
{
    // A number outside 1 to 4 falls back to production, where plain http is refused.
    g_environment = type >= 1 && type <= 4 ? type : 1;
}

bool PlainHttpAllowed()
{
    return g_environment == 4;
}

bool OnHost(const QString& entry, const QUrl& url)
{
    return Matches(HostPortOf(entry), url);
}

void SetServiceHosts(const QString& source, const QStringList& addresses)
{
    QList<HostPort> hosts;
    for (const QString& a : addresses) {
        const HostPort host = HostPortOf(a);
        // An entry that is blank after trimming is skipped in silence. The warning shows the host
        // and port text only, so a user, password or path in the entry stays out of the log.
        if (host.host.isEmpty() && !a.trimmed().isEmpty() && !PortReadable(a.trimmed()))
            qWarning("the service host \"%s\" is refused: its port is not a number from 1 to 65535",
                     qPrintable(HostAndPortText(a.trimmed()).toString()));
        if (!host.host.isEmpty() && !hosts.contains(host))
            hosts.append(host);
    }
    Hosts& all = ServiceHosts();
    // Parsing is done before the lock is taken, so readers wait only for the swap. An empty list
    // leaves the source without hosts; other sources keep theirs.
    std::lock_guard lock(all.mutex);
    all.bySource.insert(source, hosts);
}

bool IsServiceHost(const QUrl& url)
{
    if (url.host().isEmpty())
        return false;
    Hosts& all = ServiceHosts();
    std::lock_guard lock(all.mutex);
    // The const view keeps the loop from detaching, and so copying, the shared map.
    for (const QList<HostPort>& hosts : std::as_const(all.bySource))
        for (const HostPort& host : hosts)
            if (Matches(host, url))
                return true;
    return false;
}

std::optional<QString> SchemeRefusal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("the address's scheme \"%1\" is not fetched (http and https only)").arg(scheme);
    if (scheme == QLatin1String("http") && !PlainHttpAllowed())
        return QStringLiteral("plain http is fetched only in the development environment");
    if (url.host().isEmpty())
        return QStringLiteral("the address names no host");
    return std::nullopt;
}

std::optional<QString> NamedAddressRefusal(const QUrl& url)
{
    // The scheme comes first: a service host does not make ftp, or http outside development,
    // acceptable.
    if (auto refusal = SchemeRefusal(url))
        return refusal;
    if (!IsServiceHost(url))
        return QStringLiteral("the host \"%1\" port %2 is not a service host").arg(url.host()).arg(PortOf(url));
    return std::nullopt;
}

bool AllowNamedAddress(const QUrl& url)
{
    const auto refusal = NamedAddressRefusal(url);
    if (refusal)
        qWarning("refused %s: %s", qPrintable(LoggableUrl(url)), qPrintable(*refusal));
    return !refusal;
}

std::optional<QString> RedirectRefusal(const QUrl& from, const QUrl& to, bool named, int hop)
{
    if (auto refusal = named ? NamedAddressRefusal(to) : SchemeRefusal(to))
        return refusal;
    // This holds in the development environment too, where an http address is otherwise allowed.
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("a redirect from https may not leave it");
    // Hops count from 0: with a limit of 10, hops 0 to 9 pass and hop 10 is refused.
    if (hop >= kMaxRedirects)
        return QStringLiteral("more than %1 redirects").arg(kMaxRedirects);
    return std::nullopt;
}

std::optional<QUrl> RedirectTarget(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without a status reads as 0 and is no redirect; neither is 304, though it is in the
    // same range.
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const QByteArray location = reply->rawHeader("Location").trimmed();
    if (location.isEmpty())
        return std::nullopt;
    return reply->url().resolved(QUrl::fromEncoded(location));
}

QByteArray RedirectedMethod(int status, const QByteArray& method)
{
    // HEAD stays HEAD even after 303, and 307 and 308 keep every method. A PUT becomes GET after
    // 303 but stays PUT after 301 or 302.
    if (method != "HEAD" && (status == 303 || ((status == 301 || status == 302) && method == "POST")))
        return "GET";
    return method;
}

void VerifyRedirects(QNetworkRequest& request)
{
    // Must be set before the request is sent. Under this policy Qt holds each redirect until the
    // reply's redirectAllowed signal, which FollowRedirectsBy emits, so the two belong together.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
}

void FollowRedirectsBy(QNetworkReply* reply, bool named)
{
    // The reply is also the context object, so the connection ends with it and the captured
    // pointer is not used after its deletion.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, named](const QUrl& to) {
        // The hop count is Qt's own (at most kMaxRedirects, set on the request).
        const auto refusal = RedirectRefusal(reply->url(), to, named, 0);
        if (!refusal) {
            emit reply->redirectAllowed();
            return;
        }
        qWarning("refused the redirect to %s: %s", qPrintable(LoggableUrl(to)), qPrintable(*refusal));
        reply->abort();
    });
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return !a.host().isEmpty() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && PortOf(a) == PortOf(b);
}

QString LoggableUrl(const QUrl& url)
{
    // A data address is its content.
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("data:");
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QString WithLoggableUrl(QString text, const QUrl& url)
{
    const QString loggable = LoggableUrl(url);
    // A message may hold the address as plain, encoded or display text. An empty spelling is
    // skipped because replacing an empty string would insert the loggable form between all
    // characters.
    for (const QString& spelling : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        if (!spelling.isEmpty())
            text.replace(spelling, loggable);
    return text;
}

} // namespace platform
