// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/CookieStorage.h"

#include "app/platform/UrlPolicy.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>

#include <algorithm>

namespace platform {
namespace {

// Keeps cookies in a mutex-guarded list and decides which ones a reply may set and a request may
// carry. Network managers reach it through SharedJar, which checks a reply's cookies with
// ReplyMaySetCookie, hands tickets to RenewTicket and gives the rest to SetCookie under the domain
// from ReplyCookieDomain. Requests are served by CookiesForUrl, which drops expired cookies before
// matching. SetTicket has to register a login host before RenewTicket accepts a ticket from it.
// The same lock covers cookies and login hosts; it is not recursive, so no method may call another
// locking one while holding it.
bool SameCookie(const QNetworkCookie& a, const QNetworkCookie& b)
{
    const auto path = [](const QNetworkCookie& c) { return c.path().isEmpty() ? QStringLiteral("/") : c.path(); };
    // The leading dot counts: "example.com" and ".example.com" are two cookies that can be stored
    // side by side.
    return a.name() == b.name() && a.domain().compare(b.domain(), Qt::CaseInsensitive) == 0 && path(a) == path(b);
}

bool Expired(const QNetworkCookie& c, const QDateTime& now)
{
    // A session cookie has no expiry date to compare, so it is ruled out first; a date equal to
    // now already counts as expired.
    return !c.isSessionCookie() && c.expirationDate() <= now;
}

bool IsAddress(const QString& host)
{
    const QHostAddress address(host);
    return address.protocol() == QAbstractSocket::IPv4Protocol || address.protocol() == QAbstractSocket::IPv6Protocol;
}

// A host-only domain as host and port: -1 when it names none, -2 when it names no
// number (it then matches no address); a bare IPv6 address has colons of its own.
std::pair<QString, int> SplitHostKey(const QString& key)
{
    if (key.startsWith(QLatin1Char('['))) {
        const qsizetype close = key.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {key, -2};
        // "[::1]" ends at its bracket and names no port; "[::1]:8443" goes on to give "::1" and
        // 8443, and anything else after the bracket gives -2.
        if (close + 1 == key.size())
            return {key.mid(1, close - 1), -1};
        bool ok = false;
        const int port = key.at(close + 1) == QLatin1Char(':') ? key.mid(close + 2).toInt(&ok) : 0;
        return {key.mid(1, close - 1), ok ? port : -2};
    }
    // One colon separates host and port; none means a plain host, and several mean a bare IPv6
    // address, so both are returned whole.
    if (key.count(QLatin1Char(':')) != 1)
        return {key, -1};
    bool ok = false;
    const int port = key.section(QLatin1Char(':'), 1).toInt(&ok);
    return {key.section(QLatin1Char(':'), 0, 0), ok ? port : -2};
}

int PortOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool IsTicket(const QNetworkCookie& c)
{
    return c.name() == kTicketCookieName;
}

bool PathMatches(const QString& cookiePath, const QString& urlPath)
{
    const QString cp = cookiePath.isEmpty() ? QStringLiteral("/") : cookiePath;
    const QString up = urlPath.isEmpty() ? QStringLiteral("/") : urlPath;
    if (!up.startsWith(cp))
        return false;
    // The prefix must end at a path boundary: "/app" covers "/app" and "/app/x" but not "/apple".
    // The size test comes first, so at() stays within the string.
    return up.size() == cp.size() || cp.endsWith(QLatin1Char('/')) || up.at(cp.size()) == QLatin1Char('/');
}

// The jar each manager owns; everything goes to its storage (the shared one unless the
// work has a store of its own).
class SharedJar : public QNetworkCookieJar {
public:
    explicit SharedJar(QObject* parent = nullptr, std::shared_ptr<CookieStorage> own = {})
        : QNetworkCookieJar(parent), m_own(std::move(own))
    {
    }

    // Qt's own rules (no public suffix, a domain related to the host) as the base.
    bool Valid(const QNetworkCookie& cookie, const QUrl& url) const { return validateCookie(cookie, url); }

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override { return Store().CookiesForUrl(url); }
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override
    {
        bool any = false;
        for (QNetworkCookie c : cookies) {
            if (!ReplyMaySetCookie(c, url)) {
                qWarning("a cookie named %s from %s for the domain \"%s\" is refused", c.name().constData(),
                         qPrintable(url.host()), qPrintable(c.domain()));
                continue;
            }
            // Tickets leave the general path here: SetCookie would store one for whatever host
            // replied, and without the port a login host may be registered under.
            if (IsTicket(c)) {
                if (Store().RenewTicket(c, url))
                    any = true;
                else
                    qWarning("a ticket from %s is refused: not a login host's own", qPrintable(url.host()));
                continue;
            }
            // A host-only cookie gets an empty domain here, which makes SetCookie fill in the host
            // from the URL.
            c.setDomain(ReplyCookieDomain(c, url));
            // SetCookie stands before the "or", so it still runs once an earlier cookie has set
            // the flag.
            any = Store().SetCookie(c, url) || any;
        }
        return any;
    }
    // No URL comes with these calls, so SetCookie refuses a cookie without a domain.
    bool insertCookie(const QNetworkCookie& cookie) override { return Store().SetCookie(cookie); }
    bool updateCookie(const QNetworkCookie& cookie) override { return Store().SetCookie(cookie); }
    bool deleteCookie(const QNetworkCookie& cookie) override { return Store().DeleteCookie(cookie); }

private:
    CookieStorage& Store() const { return m_own ? *m_own : CookieStorage::Shared(); }

    // Shared ownership keeps a separate store alive for as long as a jar uses it.
    std::shared_ptr<CookieStorage> m_own;
};

} // namespace

CookieStorage& CookieStorage::Shared()
{
    static CookieStorage storage;
    return storage;
}

QString CookieStorage::HostKey(const QUrl& url)
{
    return url.host();
}

bool CookieStorage::DomainMatches(const QString& domain, const QUrl& url)
{
    const QString host = url.host();
    if (domain.isEmpty() || host.isEmpty())
        return false;
    if (domain.startsWith(QLatin1Char('.'))) {
        // The dot is dropped only for this exact comparison. The suffix test below keeps it, so
        // ".example.com" takes "a.example.com" but not "badexample.com".
        if (host.compare(QStringView(domain).mid(1), Qt::CaseInsensitive) == 0)
            return true;
        // An address has no hosts below it.
        return !IsAddress(host) && host.endsWith(domain, Qt::CaseInsensitive);
    }
    const auto [keyHost, port] = SplitHostKey(domain);
    return host.compare(keyHost, Qt::CaseInsensitive) == 0 && (port == -1 || port == PortOf(url));
}

// The caller must already hold m_mutex. Expiry goes by the system clock, not by the one
// SetClockForTesting installs.
void CookieStorage::DropExpired()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_cookies.removeIf([&](const QNetworkCookie& c) { return Expired(c, now); });
}

QList<QNetworkCookie> CookieStorage::Cookies()
{
    std::lock_guard lock(m_mutex);
    DropExpired();
    return m_cookies;
}

QList<QNetworkCookie> CookieStorage::CookiesForUrl(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    DropExpired();
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QList<QNetworkCookie> result;
    for (const QNetworkCookie& c : std::as_const(m_cookies)) {
        if (c.isSecure() && !secure)
            continue;
        // Tested apart from the Secure flag above, because SetCookie stores a cookie of this name
        // with whatever flags and domain it carries.
        if (IsTicket(c) && ((!secure && !PlainHttpAllowed()) || c.domain().startsWith(QLatin1Char('.'))))
            continue;
        if (!DomainMatches(c.domain(), url) || !PathMatches(c.path(), url.path()))
            continue;
        result.append(c);
    }
    // Every match goes, as the web sends them: a sibling host's domain cookie must not
    // hide the host's own of that name. Longer paths first, then the earlier stored (a
    // replaced cookie keeps its place, so the list is in order of creation).
    std::stable_sort(result.begin(), result.end(), [](const QNetworkCookie& a, const QNetworkCookie& b) {
        return a.path().size() > b.path().size();
    });
    return result;
}

bool CookieStorage::SetCookie(QNetworkCookie cookie, const QUrl& requestUrl)
{
    if (cookie.name().isEmpty())
        return false;
    if (cookie.domain().isEmpty()) {
        const QString key = HostKey(requestUrl);
        if (key.isEmpty())
            return false;
        cookie.setDomain(key);
    }
    if (cookie.path().isEmpty())
        cookie.setPath(QStringLiteral("/"));
    std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_cookies.size(); ++i)
        if (SameCookie(m_cookies[i], cookie)) {
            // An expired cookie is how a server deletes one, so the stored twin goes and the
            // answer is still true.
            if (Expired(cookie, QDateTime::currentDateTimeUtc()))
                m_cookies.removeAt(i);
            else
                m_cookies[i] = cookie;
            return true;
        }
    // With no twin to remove, an expired cookie changes nothing and the answer is false.
    if (Expired(cookie, QDateTime::currentDateTimeUtc()))
        return false;
    m_cookies.append(cookie);
    return true;
}

bool CookieStorage::DeleteCookie(const QNetworkCookie& cookie)
{
    std::lock_guard lock(m_mutex);
    return m_cookies.removeIf([&](const QNetworkCookie& c) { return SameCookie(c, cookie); }) > 0;
}

int CookieStorage::DeleteCookies(const QString& name, const QString& domain)
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_cookies.removeIf([&](const QNetworkCookie& c) {
        // The domain is compared in its stored form: "example.com" leaves cookies under
        // ".example.com" and "example.com:8443" in place.
        return c.name() == name.toUtf8() && c.domain().compare(domain, Qt::CaseInsensitive) == 0;
    }));
}

void CookieStorage::DeleteAll()
{
    std::lock_guard lock(m_mutex);
    m_cookies.clear();
    // Without its host listed, a late reply cannot bring a ticket back through RenewTicket until
    // SetTicket runs again.
    m_ticketHosts.clear();
}

std::shared_ptr<CookieStorage> CookieStorage::Snapshot()
{
    // Only this store's lock is needed while copying, since no other thread can know the new one
    // yet.
    auto copy = std::make_shared<CookieStorage>();
    std::lock_guard lock(m_mutex);
    DropExpired();
    copy->m_cookies = m_cookies;
    copy->m_ticketHosts = m_ticketHosts;
    return copy;
}

bool CookieStorage::SetTicket(const QString& host, const QByteArray& value, bool keepOtherHosts)
{
    if (host.isEmpty() || value.isEmpty())
        return false;
    const QString key = host.toLower();
    std::lock_guard lock(m_mutex);
    if (!keepOtherHosts)
        m_ticketHosts.clear();
    // Removing before appending keeps one entry per host and moves it to the end, the place
    // RenewTicket prefers.
    m_ticketHosts.removeAll(key);
    m_ticketHosts.append(key);
    // Only the login hosts' own tickets stay: a ticket planted for a parent domain, a
    // path or another host goes.
    m_cookies.removeIf([&](const QNetworkCookie& c) {
        // With hosts a and b listed, a new ticket for a removes a's old one and any under
        // ".example.com", and keeps b's at path "/". Had the list been cleared, b's would go too.
        return IsTicket(c) && (c.domain().compare(key, Qt::CaseInsensitive) == 0 || c.path() != QLatin1String("/") ||
                               !m_ticketHosts.contains(c.domain().toLower()));
    });
    // Appended directly: the lock is held, which SetCookie would take again, and the host's old
    // ticket is already gone.
    m_cookies.append(TicketCookie(value, host));
    return true;
}

bool CookieStorage::RenewTicket(const QNetworkCookie& cookie, const QUrl& replyUrl)
{
    // A ticket naming a domain is refused even if it names the login host itself; from an IP
    // address, a named domain counts as none.
    if (!IsTicket(cookie) || !ReplyCookieDomain(cookie, replyUrl).isEmpty())
        return false;
    QString host;
    {
        // The lock covers only the search, because SetCookie below takes it again. When several
        // entries match, the last one wins, the host most recently given to SetTicket.
        std::lock_guard lock(m_mutex);
        for (const QString& h : std::as_const(m_ticketHosts))
            if (OnHost(h, replyUrl))
                host = h;
    }
    if (host.isEmpty())
        return false;
    // Rebuilt from the value alone, so the reply's own path and HttpOnly setting are not taken
    // over.
    QNetworkCookie ticket = TicketCookie(cookie.value(), host);
    // Secure can only be added here: a reply without the flag does not weaken what TicketCookie
    // set.
    ticket.setSecure(ticket.isSecure() || cookie.isSecure() ||
                     replyUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
    if (!cookie.isSessionCookie())
        ticket.setExpirationDate(cookie.expirationDate());
    // An expired one takes the host's ticket away.
    SetCookie(ticket);
    // True means the host was accepted, even when an expired ticket found nothing to remove.
    return true;
}

QNetworkCookie TicketCookie(const QByteArray& value, const QString& domain)
{
    QNetworkCookie cookie(kTicketCookieName, value);
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    cookie.setHttpOnly(true);
    // The development environment signs in over plain http, every other over https.
    cookie.setSecure(!PlainHttpAllowed());
    return cookie;
}

bool ReplyMaySetCookie(const QNetworkCookie& cookie, const QUrl& url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    if (cookie.domain().isEmpty())
        return true; // host-only
    QString domain = cookie.domain().toLower();
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    // A host naming itself, an IP address included, passes here without the public suffix check
    // below.
    if (domain == host)
        return true;
    // Qt would also take a sub-domain of the host, and a parent of an address.
    if (QHostAddress().setAddress(host) || !host.endsWith(QLatin1Char('.') + domain))
        return false;
    // Qt checks the normalized form, with a dot before the domain; a copy is used so the caller's
    // cookie stays as it came.
    QNetworkCookie normalized = cookie;
    normalized.normalize(url);
    // The temporary jar only gives access to Qt's protected validateCookie; no store is touched.
    return SharedJar().Valid(normalized, url);
}

QString ReplyCookieDomain(const QNetworkCookie& cookie, const QUrl& url)
{
    QString domain = cookie.domain().toLower();
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    if (domain.isEmpty() || IsAddress(url.host()))
        return {};
    // "Example.com" and ".example.com" both become ".example.com", so a later reply replaces the
    // cookie however it writes the domain.
    return QLatin1Char('.') + domain;
}

void UseSharedCookies(QNetworkAccessManager& manager)
{
    // Qt's manager deletes the jar it owned before. The new jar is its child, so this must run on
    // the manager's thread.
    manager.setCookieJar(new SharedJar(&manager));
}

void UseCookies(QNetworkAccessManager& manager, std::shared_ptr<CookieStorage> store)
{
    manager.setCookieJar(new SharedJar(&manager, std::move(store)));
}

} // namespace platform
