// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/web/PageCookies.h"

#include "app/platform/CookieStorage.h"

#include <QWebEngineCookieStore>

QList<QNetworkCookie> HostCookies(const QUrl& url)
{
    QList<QNetworkCookie> out;
    if (url.host().isEmpty())
        return out;
    for (const QNetworkCookie& cookie : platform::CookieStorage::Shared().Cookies())
        if (platform::CookieStorage::DomainMatches(cookie.domain(), url))
            out.append(cookie);
    return out;
}

void CopyHostCookies(QWebEngineCookieStore& store, const QUrl& url)
{
    const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    for (QNetworkCookie cookie : HostCookies(url)) {
        // The ticket signs the doctor in anywhere: it stays out of the page. Other
        // HttpOnly cookies (the page's own session) go in as they are: the page's
        // requests carry them, its scripts never see them.
        if (cookie.name() == platform::kTicketCookieName)
            continue;
        if (!cookie.domain().startsWith(QLatin1Char('.')))
            cookie.setDomain(QString());
        store.setCookie(cookie, origin);
    }
}
