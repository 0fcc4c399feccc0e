// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/QVWebLoginHandle.h"

#include "app/login/LoginRequests.h"
#include "app/login/QVAPIManager.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/QVNetworkAgent.h"

#include <QDebug>
#include <QNetworkCookie>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

const QString kCheckPath = QStringLiteral("/j_spring_cas_security_check");
// The service ticket and the check, each bounded by the engine's time-out; this bounds both.
constexpr std::chrono::minutes kSignOnBound{2};

// The ticket for a service, its request the engine's task out (0: none). Once the work
// has ended it sends nothing and answers nothing.
void RequestTicket(const std::shared_ptr<platform::Work>& work, const std::shared_ptr<std::atomic<quint64>>& out,
                   const QString& domain, const QString& service, std::function<void(const QString&)> done)
{
    const QString tgt = QVWebLoginHandle::getHttpCookieWithDomain(domain, QStringLiteral("CASTGC"));
    if (tgt.isEmpty()) {
        // A request with no ticket in it can only be refused.
        qInfo().noquote() << "web sign-on: no ticket held for" << domain;
        if (done)
            done(QString());
        return;
    }
    const QString address = QVAPIManager::sharedManager().urlPrefix() + domain + QStringLiteral("/v1/tickets/") + tgt;
    out->store(loginnet::Send(address, 1, {{QStringLiteral("service"), service}},
                              [work, domain, done](const loginnet::Reply& reply) {
                                  if (work && work->ended())
                                      return;
                                  if (!reply.ok)
                                      qInfo().noquote() << "web sign-on: service ticket from" << domain
                                                        << "refused, status" << reply.status;
                                  if (done)
                                      done(reply.ok ? QString::fromUtf8(reply.body) : QString());
                              }));
}

} // namespace

void QVWebLoginHandle::loginToUrl(const QString& url, const QString& udcDomain, std::function<void()> completeHandler)
{
    const auto complete = [completeHandler] {
        if (completeHandler)
            completeHandler();
    };
    if (isLoginWithUrl(url)) {
        complete();
        return;
    }
    // The sign-on is the session's: a sign-out ends its requests, and an answer that comes
    // after it neither puts anything into the next doctor's cookies nor completes. Past
    // its bound it completes as a failed one does (the page then asks for the sign-in).
    static quint64 serial = 0;
    auto out = std::make_shared<std::atomic<quint64>>(0);
    platform::WorkOwners owners;
    owners.session = true;
    const std::shared_ptr<platform::Work> work = platform::WorkInFlight::Start(
        {QStringLiteral("WebSignOn"), {}, url + QStringLiteral("#%1").arg(++serial)}, std::move(owners),
        platform::WorkBound::Of(kSignOnBound), platform::SecondStart::Refuse, [out, complete](platform::WorkEnd why) {
            if (const quint64 id = out->load())
                QVNetworkAgent::sharedInstance().cancelTaskForIdentifier(id);
            if (why == platform::WorkEnd::Bound)
                complete();
        });
    if (!work) {
        complete();
        return;
    }
    RequestTicket(work, out, udcDomain, url + kCheckPath, [work, out, url, complete](const QString& ticket) {
        if (ticket.isEmpty()) {
            work->finish();
            complete();
            return;
        }
        out->store(loginnet::Send(url + kCheckPath + QStringLiteral("?ticket=") + ticket, 0, {},
                                  [work, complete](const loginnet::Reply& reply) {
                                      if (work->ended())
                                          return;
                                      work->finish();
                                      if (!reply.ok)
                                          qInfo().noquote() << "web sign-on: ticket check answered" << reply.status;
                                      complete();
                                  }));
    });
}

void QVWebLoginHandle::requestTicketWithDomain(const QString& domain, const QString& service,
                                               std::function<void(const QString&)> completeHandler)
{
    RequestTicket(nullptr, std::make_shared<std::atomic<quint64>>(0), domain, service, std::move(completeHandler));
}

bool QVWebLoginHandle::isLoginWithUrl(const QString& url)
{
    // The web sign-on's session of this host (cookies do not depend on the port), or one
    // a domain above it set for all its hosts.
    const QUrl address(url);
    for (const QNetworkCookie& c : platform::CookieStorage::Shared().Cookies())
        if (c.name().contains("tsid") && platform::CookieStorage::DomainMatches(c.domain(), address))
            return true;
    return false;
}

QString QVWebLoginHandle::getHttpCookieWithDomain(const QString& domain, const QString& name)
{
    const QString value = loginnet::CookieValue(domain, name);
    // The value is a credential: say only whether one was found.
    qInfo().noquote() << "cookie" << name << "of" << domain << (value.isNull() ? "not held" : "held");
    return value;
}
