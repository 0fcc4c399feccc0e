// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures by URL for the image tab: the cached copy from the shared picture cache, and
// a download into a file of its own, each decoded on a worker thread. The GUI thread
// never waits for either.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include "app/service/RVHttpTransfer.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class RVPictureLoader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QImage&)>;
    // The picture, or a null one; tooLarge says it is null for its size alone (its bytes
    // past the picture limit, or its pixels past what is shown): not a failed download.
    using Told = std::function<void(const QImage& picture, bool tooLarge)>;

    explicit RVPictureLoader(QObject* parent = nullptr);
    ~RVPictureLoader() override;

    // The picture cached under the URL, in memory or on disk. A disk copy's decode waits
    // while other decodes hold the budget: not on the GUI thread.
    static std::optional<QImage> Cached(const QString& url);
    // The picture cached under the URL: the copy in memory is returned at once; else none
    // is, and the disk copy is read and decoded on a worker, found running on the GUI
    // thread with it (a null picture when the disk holds none), unless cancelAll ran or
    // the loader went meanwhile.
    std::optional<QImage> cachedCopy(const QString& url, Done found);
    // Downloads and decodes the picture; done runs once on the GUI thread with the picture,
    // or a null picture when the download failed, timed out, was cut or did not decode. A good
    // picture replaces the cached copy, in memory as done runs and on disk after it, on a
    // worker (PictureCache::StoreLater); a failure leaves the cache as it was. A picture
    // larger than its kind's limit (RVReplyLimit(RVReplyKind::Picture), fetched into a
    // file), one that trickles past the slow line's bound (RVWholeExchangeBound.h), or a
    // reply (a redirect included) whose Content-Length cannot be read, fails. Nothing runs
    // after the loader is destroyed.
    void load(const QString& url, Done done);
    void load(const QString& url, Told told);
    // Ends every load under way: its transfer stops and its done never runs.
    void cancelAll();

    static constexpr int kTransferTimeoutMs = 60000;

private:
    // A flag for a new load, and whether that load still counts: its flag unset, no
    // cancelAll since, the loader still here.
    std::pair<RVCancelFlag, std::function<bool()>> start();

    quint64 m_epoch = 0; // raised by cancelAll: a load of an older one reports nothing
    std::vector<RVCancelFlag> m_flags; // of the loads under way
};
