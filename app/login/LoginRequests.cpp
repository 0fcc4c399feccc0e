// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/LoginRequests.h"

#include "app/login/QVUserInfoManager.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/Dispatch.h"
#include "app/service/QVHttpManager.h"
#include "app/service/QVNetworkAgent.h"

#include <QNetworkCookie>

#include <atomic>
#include <memory>

namespace loginnet {

// Sends the login's requests through the shared request engine and keeps the shared cookie storage
// in step with the tickets. Send() turns both outcomes of the engine into one Reply and hands it
// over on the GUI thread. The cookie functions work on the one shared CookieStorage, and
// InstallTicket() also gives a new ticket to QVUserInfoManager.
quint64 Send(const QString& url, int method, const QVariantMap& param, std::function<void(const Reply&)> done)
{
    QVHttpManager::setUp();
    // The engine calls one of the two handlers, but guard against both or a repeat.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // Both handlers hold copies of this lambda but share one flag. exchange() sets it and returns
    // the old value in one step, so even calls from two threads let just the first through.
    auto deliver = [once, done = std::move(done)](Reply reply) {
        if (once->exchange(true))
            return;
        platform::RunOnGui([done, reply = std::move(reply)] { done(reply); });
    };
    return QVNetworkAgent::sharedInstance().requestDataWithURLString(
        url, method, param, false,
        [deliver](const QVTaskPtr& task, const QByteArray& body) {
            Reply reply;
            reply.response = task ? task->response() : QVHTTPResponse();
            reply.status = reply.response.statusCode;
            reply.body = body;
            reply.ok = !QVHttpManager::isLoginPage(reply.response, body);
            deliver(std::move(reply));
        },
        [deliver](const QVTaskPtr& task, const QVErrorOpt&) {
            // ok keeps its default of false and the body stays empty, which is how the caller
            // recognises a failure.
            Reply reply;
            reply.response = task ? task->response() : QVHTTPResponse();
            reply.status = reply.response.statusCode;
            deliver(std::move(reply));
        });
}

QString TicketFromLocation(const QVHTTPResponse& response)
{
    // A location ending in "/tickets/TGT-1" gives "TGT-1"; a text without "/" comes back whole,
    // and one that ends in "/" gives an empty text.
    const QString location = QString::fromUtf8(response.header("Location"));
    return location.section(QLatin1Char('/'), -1);
}

void DeleteFirstCookie(const QString& name, const QString& domain)
{
    auto& storage = platform::CookieStorage::Shared();
    for (const QNetworkCookie& c : storage.Cookies()) {
        // The domains are compared as plain text, so a cookie stored for ".host" does not match
        // "host".
        if (QString::fromUtf8(c.name()) == name && c.domain() == domain) {
            storage.DeleteCookie(c);
            return;
        }
    }
}

void AddSessionCookie(const QString& name, const QString& value, const QString& domain)
{
    // No expiration date is set, which is what makes this a session cookie.
    QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    platform::CookieStorage::Shared().SetCookie(cookie);
}

QString CookieValue(const QString& domain, const QString& name)
{
    for (const QNetworkCookie& c : platform::CookieStorage::Shared().Cookies())
        if (c.domain() == domain && QString::fromUtf8(c.name()) == name)
            return QString::fromUtf8(c.value());
    return QString();
}

void InstallTicket(const QString& host, const QString& tgt, bool signingIn)
{
    // An empty ticket removes the host's cookie but leaves the ticket held by QVUserInfoManager as
    // it was.
    if (tgt.isEmpty()) {
        DeleteFirstCookie(QLatin1String(platform::kTicketCookieName), host);
        return;
    }
    QVUserInfoManager::sharedInstance().setCookie(tgt);
    (void)platform::CookieStorage::Shared().SetTicket(host, tgt.toUtf8(), !signingIn);
}

} // namespace loginnet
