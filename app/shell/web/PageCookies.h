// SPDX-License-Identifier: GPL-3.0-or-later
// The application's shared cookies handed to a web page's own cookie store before it
// navigates. GUI thread only.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QUrl>

class QWebEngineCookieStore;

// The shared store's cookies whose domain is exactly the URL's host (or the host with
// the URL's port, the store's form of a host-only cookie).
QList<QNetworkCookie> HostCookies(const QUrl& url);
// Sets those cookies into the page's store for the URL's origin without waiting; a
// "host:port" cookie becomes host-only there. HttpOnly cookies and the login ticket
// stay out.
void CopyHostCookies(QWebEngineCookieStore& store, const QUrl& url);
