// SPDX-License-Identifier: GPL-3.0-or-later
// The disk cache of pictures shown from web addresses: a picture on disk is shown at
// once; otherwise a worker thread downloads the queued addresses one at a time, in
// order, stores each under the MD5 of its address and records it in the index
// "WebImageCache.plist" (only a picture that arrived whole and decodes; anything else
// fails the task). A download has a picture's bounds: 60 s without a byte, its whole
// exchange within the slow line's bound (RVWholeExchangeBound.h), and its bytes (into a
// file, not memory) within RVReplyLimit(RVReplyKind::Picture). The task list and the index
// are locked; the worker can be stopped. The pictures and the index are patient data:
// written 0600 in a folder checked as this user's own (0700), never through a link; the
// index is read only from this user's regular file. Callers use the GUI thread; views
// and delegates are told there.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/platform/Dispatch.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class WebImageCacheTaskDelegate {
public:
    virtual ~WebImageCacheTaskDelegate() = default;
    virtual void taskComplete(const QString& path) { (void)path; }
    virtual void taskFailed(const QString& error) { (void)error; }
};

struct WebImageCacheTask {
    QString m_strURL;
    QPointer<QWidget> m_imgView; // a label or a button: its pixmap or icon is set
    std::shared_ptr<WebImageCacheTaskDelegate> delegate;
};

class WebImageCache {
public:
    // The process's cache, in the cache folder's "WebImageCache".
    static WebImageCache& shared();
    // The quit's clear: the process's cache is made for it only when a run made its folder.
    static void ClearShared();
    // Ends the process's cache as its destructor does; the next use makes a new one (tests:
    // one made under an earlier test's caches folder holds that folder's index).
    static void ResetSharedForTests();
    // A cache over the folder (tests); empty: the process's folder.
    explicit WebImageCache(QString folder = {});
    // Stops the worker, then clears the cache.
    ~WebImageCache();
    WebImageCache(const WebImageCache&) = delete;
    WebImageCache& operator=(const WebImageCache&) = delete;

    void addTask(const QString& url, QWidget* target, std::shared_ptr<WebImageCacheTaskDelegate> delegate = {});
    // The cached file of the address; null when not indexed, missing or a folder.
    QString getWebImageFilePath(const QString& url);
    QImage getWebImage(const QString& url);
    // Made when missing; null when it cannot be made private.
    QString getWebImageCacheFolder() const;
    [[nodiscard]] bool initPListData();
    [[nodiscard]] bool saveData();
    // Makes nothing when the folder is not there.
    void clearWebImageCache();
    // Asks the worker to end and waits; a download in progress ends at once, as failed.
    void safeExitThread();
    // Tasks queued or running.
    size_t pendingTasks() const;

    // MD5 of the address, ".", the address's path extension (of the whole text).
    static QString FileNameFor(const QString& url);
    // The index of an empty cache, byte for byte.
    static QByteArray EmptyIndexText();
    static void SetImage(QWidget* view, const QImage& image);

private:
    void run();
    QString IndexPath() const;
    // The cache folder over folder (empty: the process's), made when missing only with make.
    static QString FolderOf(const QString& folder, bool make);

    QString m_folder;
    std::atomic_bool m_bExit{false};
    std::shared_ptr<std::atomic_bool> m_exitRequested = std::make_shared<std::atomic_bool>(false); // ends the download
    mutable std::mutex m_mutex; // m_arrData and m_plistData
    std::deque<WebImageCacheTask> m_arrData;
    QMap<QString, QString> m_plistData;
    platform::Semaphore m_semData;
    std::thread m_thread;
};
