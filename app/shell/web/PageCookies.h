// SPDX-License-Identifier: GPL-3.0-or-later
// The application's shared cookies handed to a web page's own cookie store before it
// navigates. GUI thread only.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QUrl>

class QWebEngineCookieStore;

// The shared store's cookies for the URL's host: its host-only ones ("host", or
// "host:port" with the URL's port) and the domain cookies that cover it.
QList<QNetworkCookie> HostCookies(const QUrl& url);
// Sets those cookies into the page's store for the URL's origin without waiting; a
// host-only cookie stays host-only there, a domain cookie keeps its domain. The login
// ticket stays out.
void CopyHostCookies(QWebEngineCookieStore& store, const QUrl& url);
