// SPDX-License-Identifier: GPL-3.0-or-later
// Which addresses the application reaches. Only http and https are ever fetched, and
// http only in the development environment (4). Addresses that the case list's page
// or a service reply names are fetched only on the service hosts the application was
// set up with (the login hosts, the business domain, the case list's own host, and
// the configuration's further hosts), each with its port. Thread-safe.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace platform {

// The login environment (1 production, 2 staging, 3 test, 4 development); 1 until set.
void SetNetworkEnvironment(int type);
bool PlainHttpAllowed();

// Whether the address is on the host an entry names, port and all. An entry is an
// address ("scheme://host[:port]/...", without a port its scheme's default) or a bare
// "host[:port]" (without a port the default of the address's scheme: 80 for http,
// 443 for https). An address without a port is on its scheme's default port.
bool OnHost(const QString& entry, const QUrl& url);

// The hosts one source of service addresses names ("login", "business", "caselist",
// "configured", ...), replacing what that source named before; entries as above.
void SetServiceHosts(const QString& source, const QStringList& addresses);
bool IsServiceHost(const QUrl& url);

// Why the address is not fetched at all (a scheme other than http or https, http
// outside the development environment, no host); none when it may be.
std::optional<QString> SchemeRefusal(const QUrl& url);
// The same for an address a page or a reply named: also refused off the service hosts.
std::optional<QString> NamedAddressRefusal(const QUrl& url);

// Whether an address a page or a reply named may be fetched; a refusal is logged
// (without the address's query).
bool AllowNamedAddress(const QUrl& url);

// A redirect may lead only where the first address could have gone (named: a page or a
// reply named it, as a redirect names its target), never from https down to http, and a
// chain ends after kMaxRedirects hops.
inline constexpr int kMaxRedirects = 10;
std::optional<QString> RedirectRefusal(const QUrl& from, const QUrl& to, bool named, int hop);
// Where a finished reply sends its request next, when it is a redirect (301, 302, 303,
// 307 or 308 with a Location).
std::optional<QUrl> RedirectTarget(const QNetworkReply* reply);
// The method the next hop asks with: 303, and 301 or 302 after a POST, ask with a GET
// (and without the body), as browsers do.
QByteArray RedirectedMethod(int status, const QByteArray& method);

// For a reply that leaves the hops to Qt (its headers then mix every hop's; only a body
// and a status are read from it): the request asks to verify each redirect, and the
// reply follows one by the rule above or aborts.
void VerifyRedirects(QNetworkRequest& request);
void FollowRedirectsBy(QNetworkReply* reply, bool named);

// Same scheme, host and port (a missing port is the scheme's own).
bool SameOrigin(const QUrl& a, const QUrl& b);

// The address as a log may show it: scheme, host, port and path; never a user,
// password, query or fragment, nor a data address's content.
QString LoggableUrl(const QUrl& url);
// The text (a transfer's error message, say) with every spelling of the address
// replaced by its loggable form.
QString WithLoggableUrl(QString text, const QUrl& url);

} // namespace platform
