// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/web/PageCookies.h"

#include "app/platform/CookieStorage.h"

#include <QWebEngineCookieStore>

QList<QNetworkCookie> HostCookies(const QUrl& url)
{
    const QString host = url.host();
    const QString hostKey = platform::CookieStorage::HostKey(url);
    QList<QNetworkCookie> out;
    if (host.isEmpty())
        return out;
    for (const QNetworkCookie& cookie : platform::CookieStorage::Shared().Cookies())
        if (cookie.domain() == host || cookie.domain() == hostKey)
            out.append(cookie);
    return out;
}

void CopyHostCookies(QWebEngineCookieStore& store, const QUrl& url)
{
    const QString host = url.host();
    const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    for (QNetworkCookie cookie : HostCookies(url)) {
        // What the page's scripts must never read stays out of its store.
        if (cookie.isHttpOnly() || cookie.name() == platform::kTicketCookieName)
            continue;
        if (cookie.domain() != host)
            cookie.setDomain(QString());
        store.setCookie(cookie, origin);
    }
}
