// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures by URL for the image tab: the cached copy from the shared picture cache, and
// a download decoded on a worker thread. The GUI thread never waits for either.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

class RVPictureLoader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QImage&)>;

    explicit RVPictureLoader(QObject* parent = nullptr);

    // The picture cached under the URL, in memory or on disk.
    static std::optional<QImage> Cached(const QString& url);
    // Downloads and decodes the picture; done runs once on the GUI thread with the picture,
    // or a null picture when the download failed, timed out, was cut or did not decode. A good
    // picture replaces the cached copy; a failure leaves the cache as it was. A picture
    // larger than its kind's limit, one not complete by its deadline, or a reply (a redirect
    // included) whose Content-Length cannot be read, fails. Nothing runs after the loader is
    // destroyed.
    void load(const QString& url, Done done);
    // Ends every load under way: its transfer stops and its done never runs.
    void cancelAll();

    static constexpr int kTransferTimeoutMs = 60000;

private:
    QNetworkAccessManager* m_network;
    quint64 m_epoch = 0; // raised by cancelAll: a load of an older one reports nothing
};
