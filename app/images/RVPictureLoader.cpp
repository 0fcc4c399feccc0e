// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVPictureLoader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "app/platform/Dispatch.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PictureCache.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/RVReplyLimits.h"

RVPictureLoader::RVPictureLoader(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

std::optional<QImage> RVPictureLoader::Cached(const QString& url)
{
    return platform::PictureCache::Shared().Picture(url);
}

void RVPictureLoader::load(const QString& url, Done done)
{
    // Picture addresses come from replies: the service's hosts only, answered later as
    // any failure is.
    const quint64 epoch = m_epoch;
    QPointer<RVPictureLoader> self(this);
    const auto current = [self, epoch] { return self && self->m_epoch == epoch; };
    if (!platform::AllowNamedAddress(QUrl(url))) {
        QMetaObject::invokeMethod(
            this,
            [current, done = std::move(done)] {
                if (current())
                    done(QImage());
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setTransferTimeout(kTransferTimeoutMs);
    platform::VerifyRedirects(request);
    RVReplyGuard::prepare(request);
    QNetworkReply* reply = m_network->get(request);
    // A length that cannot be read leaves the body's end unknown, a redirect's as the
    // picture's: that hop ends here, before Qt follows it or a byte is taken.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (RVContentLengthOf(reply).unusable) {
            qWarning("%s: %s", qPrintable(platform::LoggableUrl(reply->url())), qPrintable(RVUnusableLengthMessage()));
            reply->abort();
        }
    });
    platform::FollowRedirectsBy(reply, true);
    auto guard = std::make_shared<RVReplyGuard>(RVReplyKind::Picture);
    guard->watch(reply);
    // A server that trickles bytes never trips the inactivity time-out: the whole
    // exchange has its own deadline.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(int(RVReplyLimits().pictureDeadlineMs.load()));
    connect(reply, &QNetworkReply::finished, this, [current, reply, url, guard, done = std::move(done)]() mutable {
        reply->deleteLater();
        if (!current())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray bytes = guard->finish(reply);
        // Any network error fails it, a status's own included: only a whole 2xx body, of a
        // length that can be read, is a picture.
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300 || guard->refused() ||
            guard->broken() || RVContentLengthOf(reply).unusable) {
            done(QImage());
            return;
        }
        // Decoding a large photo takes tens of milliseconds: off the GUI thread.
        platform::AsyncGlobal([current, url, bytes = std::move(bytes), done = std::move(done)]() mutable {
            // A photo larger than Qt decodes at once is shown smaller.
            QImage picture = platform::WholePicture(bytes, true);
            if (!picture.isNull())
                platform::PictureCache::Shared().Store(url, picture);
            platform::AsyncOnGui([current, picture = std::move(picture), done = std::move(done)] {
                if (current())
                    done(picture);
            });
        });
    });
}

void RVPictureLoader::cancelAll()
{
    ++m_epoch;
    // Aborting finishes a reply at once; its handler sees the new epoch and reports nothing.
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
        reply->abort();
}
