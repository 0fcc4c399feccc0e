// SPDX-License-Identifier: GPL-3.0-or-later
// Downloaded pictures cached by URL, in memory and on disk, so a picture shown once
// shows again at once. The disk copies are patient photos: written 0600 in a folder
// checked as this user's own, never through a link, and read back only from this user's
// regular files within the picture bounds. Thread-safe.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class QCoreApplication;

namespace platform {

class PictureCache {
public:
    // The process-wide cache, on disk in <caches>/Rivela/pictures. Never destroyed: its
    // copies may still be ending as the program ends.
    static PictureCache& Shared();

    // memoryLimitBytes bounds the pictures held in memory (least recently used go).
    explicit PictureCache(QString folder, qint64 memoryLimitBytes = 128ll << 20);
    // Ends the copies on their way and waits for them.
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // The folder the disk copies are in: the one named when it is this user's own (made
    // 0700 when missing), else one made beside it for this process; null when there is
    // none (nothing is then kept on disk).
    QString Folder() const;

    // The picture from memory, else from disk (then kept in memory too); none when
    // neither holds it, and from disk none while a newer copy is on its way.
    std::optional<QImage> Picture(const QString& key);
    // The picture from memory alone: no disk copy is read or decoded (its decode waits
    // while other decodes hold the budget, which the GUI thread must not).
    std::optional<QImage> Held(const QString& key);
    // Keeps the picture in memory and writes its disk copy (PNG, replaced atomically)
    // before it returns; a null picture is ignored. False when the disk copy could not
    // be written or a newer one took its place. Store and StoreLater remove the key's
    // older copy at once: one that is not replaced (a full disk, the quit) is not shown
    // once memory lets the newer picture go.
    bool Store(const QString& key, const QImage& picture);
    // Keeps the picture in memory at once and writes its disk copy on a worker (the
    // encode of a large photo takes seconds); returns at once. The encode holds no lock.
    // A copy is written only while it is the newest of its key: a later Store or
    // StoreLater, Remove, ClearDisk or EndCopies drops it, its encode stopping at its
    // next row, and it leaves no file behind.
    void StoreLater(const QString& key, const QImage& picture);
    // Drops every copy on its way (the program quits). The shared cache does so itself
    // when the application is about to quit.
    void EndCopies();
    // Waits until no copy is on its way; false when the time-out passed first.
    bool WaitForCopies(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    void Remove(const QString& key);
    void ClearMemory();
    // Removes the copies, the staged files of writes the process's end cut off with them.
    void ClearDisk();

private:
    // A disk copy on its way; dropped is set, under the lock, when it is no longer wanted.
    struct Copy {
        quint64 id = 0;
        std::shared_ptr<std::atomic_bool> dropped = std::make_shared<std::atomic_bool>(false);
    };

    QString PathOf(const QString& folder, const QString& key) const;
    // Keeps the picture in memory and drops the copy on its way for the key, under the lock.
    Copy KeepLocked(const QString& key, const QImage& picture);
    void DropLocked(const QString& key);
    bool WriteCopy(const QString& key, const QImage& picture, const Copy& copy);
    void CopyEnded();

    QString m_parent; // the folder's parent and name: the folder is checked at each use
    QString m_name;
    std::mutex m_mutex;
    QCache<QString, QImage> m_memory;
    QHash<QString, Copy> m_copies; // the newest copy of each key still on its way
    quint64 m_lastCopy = 0;
    std::condition_variable m_copiesEnded;
    int m_running = 0; // StoreLater's copies queued or running
    QPointer<QCoreApplication> m_quitHooked; // the application whose quit ends the copies
    QMetaObject::Connection m_quit;
};

} // namespace platform
