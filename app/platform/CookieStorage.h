// SPDX-License-Identifier: GPL-3.0-or-later
// The cookies every network access manager of the process shares. Thread-safe:
// managers on worker threads read and set them while the GUI thread changes them.
//
// Domains follow the web's cookie rules (RFC 6265), in the form Qt and the web view
// keep them: a domain with a leading dot is a domain cookie, sent to that domain and
// every host below it (an IP address only to itself); a domain without one is
// host-only, "host" for that host on every port and "host:port" (the login ticket's
// form) for that host on that port only (a URL that names no port is on its scheme's).
// A reply's cookie that names a Domain, with or without the dot, becomes a domain
// cookie; one that names none is stored under the request's host, whatever its port:
// cookies do not depend on the port, so the same cookie set through two ports of a host
// is one cookie. Every matching cookie is sent, longer paths first, then the earlier
// stored. Values are never logged.
//
// A cookie from a reply is kept only for the host that sent it or a parent domain of
// it that is not a public suffix (never a parent of an IP address). The login ticket
// "CASTGC" is HttpOnly, Secure outside the development environment, and never sent
// over plain http there. It is the host-only cookie of a login host: installed when
// the host answers a sign-in, renewed only by that host's own replies (its port and
// all), and never sent from a domain cookie of that name.
#pragma once

#include <QList>
#include <QStringList>
#include <QNetworkCookie>
#include <QUrl>

#include <memory>
#include <mutex>

class QNetworkAccessManager;

namespace platform {

inline constexpr char kTicketCookieName[] = "CASTGC";

class CookieStorage {
public:
    static CookieStorage& Shared();

    // Every stored cookie that has not expired, in the order stored.
    QList<QNetworkCookie> Cookies();
    // The cookies to send with a request to the URL.
    QList<QNetworkCookie> CookiesForUrl(const QUrl& url);

    // Stores the cookie (replacing one of the same name, domain and path in its
    // place); requestUrl supplies the domain when the cookie names none. A cookie
    // already expired removes its stored twin. False when the cookie has no name or
    // no domain can be had.
    bool SetCookie(QNetworkCookie cookie, const QUrl& requestUrl = {});
    // Removes the cookie of that name, domain and path; false when none was stored.
    bool DeleteCookie(const QNetworkCookie& cookie);
    // Removes every cookie of the name and domain, whatever its path.
    int DeleteCookies(const QString& name, const QString& domain);
    // Also forgets the login hosts.
    void DeleteAll();

    // A store of its own holding a copy of this one's cookies and login hosts as they are
    // now: work that must go on under the session it was started in sends these and keeps
    // what its replies set to itself, whatever this store holds later.
    std::shared_ptr<CookieStorage> Snapshot();

    // The ticket a login host ("host" or "host:port") answered a sign-in with, as the
    // host's host-only cookie (TicketCookie), replacing the host's earlier one; the
    // host counts as a login host from then on. Every other cookie of the ticket's
    // name goes: with keepOtherHosts the other login hosts' own tickets stay (a ticket
    // for a second login host), without it they go too (signing in). False when
    // host or value is empty (nothing changes then).
    bool SetTicket(const QString& host, const QByteArray& value, bool keepOtherHosts);
    // A ticket a reply set: kept only from a login host, host-only, as that host's
    // ticket; an expired one removes the host's ticket. False when refused.
    bool RenewTicket(const QNetworkCookie& cookie, const QUrl& replyUrl);

    // The domain a cookie without one is stored under: the URL's host, without its port.
    static QString HostKey(const QUrl& url);
    // Whether a cookie of the domain goes to the URL by the rules above.
    static bool DomainMatches(const QString& domain, const QUrl& url);

private:
    void DropExpired();

    std::mutex m_mutex;
    QList<QNetworkCookie> m_cookies;
    QStringList m_ticketHosts;
};

// The login ticket's cookie for the domain, path "/", until the application ends.
QNetworkCookie TicketCookie(const QByteArray& value, const QString& domain);

// Whether a reply from url may set the cookie (as it came, before a host-only cookie
// gets its domain).
bool ReplyMaySetCookie(const QNetworkCookie& cookie, const QUrl& url);
// The domain a reply's cookie is stored under: none for a host-only one (the store
// puts the request's host), ".domain" for one that names a domain ("domain" of an IP
// address being that address's host-only cookie).
QString ReplyCookieDomain(const QNetworkCookie& cookie, const QUrl& url);

// Gives the manager a cookie jar that reads and writes the shared storage; the
// manager owns that jar.
void UseSharedCookies(QNetworkAccessManager& manager);
// The same over a store of its own (CookieStorage::Snapshot); null: the shared one.
void UseCookies(QNetworkAccessManager& manager, std::shared_ptr<CookieStorage> store);

} // namespace platform
