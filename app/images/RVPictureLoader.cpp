// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVPictureLoader.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Dispatch.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PictureCache.h"
#include "app/service/RVReplyLimits.h"

#include <algorithm>

RVPictureLoader::RVPictureLoader(QObject* parent) : QObject(parent) {}

RVPictureLoader::~RVPictureLoader()
{
    cancelAll();
}

std::optional<QImage> RVPictureLoader::Cached(const QString& url)
{
    return platform::PictureCache::Shared().Picture(url);
}

std::optional<QImage> RVPictureLoader::cachedCopy(const QString& url, Done found)
{
    if (std::optional<QImage> held = platform::PictureCache::Shared().Held(url))
        return held;
    const auto [flag, current] = start();
    // Read on a worker: the copy's decode waits while other decodes hold the budget.
    platform::AsyncGlobal([url, flag, current, found = std::move(found)] {
        const QImage copy = flag->load() ? QImage() : Cached(url).value_or(QImage());
        platform::AsyncOnGui([current, found, copy] {
            if (current())
                found(copy);
        });
    });
    return std::nullopt;
}

std::pair<RVCancelFlag, std::function<bool()>> RVPictureLoader::start()
{
    const quint64 epoch = m_epoch;
    QPointer<RVPictureLoader> self(this);
    auto flag = std::make_shared<std::atomic_bool>(false);
    std::erase_if(m_flags, [](const RVCancelFlag& f) { return f.use_count() == 1; }); // loads that ended
    m_flags.push_back(flag);
    return {flag, [self, epoch, flag] { return self && self->m_epoch == epoch && !flag->load(); }};
}

void RVPictureLoader::load(const QString& url, Done done)
{
    load(url, Told([done = std::move(done)](const QImage& picture, bool) { done(picture); }));
}

void RVPictureLoader::load(const QString& url, Told told)
{
    const auto [flag, current] = start();
    const auto answer = [current, url, told = std::move(told)](const QImage& picture, bool tooLarge) {
        platform::AsyncOnGui([current, url, told, picture, tooLarge] {
            if (current())
                told(picture, tooLarge);
            // Shown first: the disk copy is a PNG encode of seconds for a large photo,
            // written on a worker after. The memory copy is there at once.
            platform::PictureCache::Shared().StoreLater(url, picture);
        });
    };
    // Into a file of its own, not memory: a picture may be as large as the picture limit.
    const QString folder = QvUtilityObj::getTempFolder();
    RVRunOnNetworkThread([url, folder, flag, answer] {
        // Picture addresses come from replies: the service's hosts only, a redirect's too.
        RVHttpRequest request;
        request.url = QUrl(url);
        request.namedOutside = true;
        request.timeout = std::chrono::milliseconds(kTransferTimeoutMs);
        // A server that trickles bytes never trips the inactivity time-out; a fixed deadline
        // would cut a large photo on a slow line. The slow line's bound ends only the first.
        request.slowLineBound = true;
        request.cancelled = flag;
        request.downloadFolder = folder;
        const qint64 ceiling = RVReplyLimit(RVReplyKind::Picture);
        request.downloadCeiling = ceiling;
        const RVHttpResponse response =
            folder.isEmpty() || flag->load() ? RVHttpResponse{} : RVPerformHttp(request);
        // Any network error fails it, a status's own included: only a whole 2xx body, of a
        // length that can be read, is a picture.
        if (!response.ok() || response.tempFile.isEmpty()) {
            if (!response.tempFile.isEmpty())
                QFile::remove(response.tempFile);
            answer(QImage(), response.error == RVReplyTooLargeMessage(ceiling));
            return;
        }
        // Decoding a large photo takes seconds: on a worker, within the decode budget.
        platform::AsyncGlobal([file = response.tempFile, flag, answer] {
            const QByteArray bytes = flag->load() ? QByteArray() : platform::PictureFileBytes(file);
            QFile::remove(file);
            // A photo larger than Qt decodes at once is shown smaller; one within the
            // bounds that cannot be shown even so is not called too large.
            bool tooLarge = false;
            const QImage picture = platform::WholePicture(bytes, true, nullptr, nullptr, &tooLarge);
            answer(picture, tooLarge);
        });
    });
}

void RVPictureLoader::cancelAll()
{
    ++m_epoch;
    for (const RVCancelFlag& flag : m_flags)
        flag->store(true);
    m_flags.clear();
}
