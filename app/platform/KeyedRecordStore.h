// SPDX-License-Identifier: GPL-3.0-or-later
// Records kept on disk by key, one file per key in one folder (upload resume
// records by acquire-access URL). A write replaces the record atomically: a failed or
// interrupted write leaves the old record whole, and a link at its path is replaced,
// not written through. Record files are 0600. A record is read only from a regular
// file (no link followed, nothing waited on) of at most kMaxRecordBytes.
// Thread-safe within the process.
#pragma once

#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

namespace platform {

class KeyedRecordStore {
public:
    // Far above any record written (an upload's record of a 100 GB file is a few MB).
    static constexpr qint64 kMaxRecordBytes = qint64(64) << 20;

    // The folder is created on first write.
    explicit KeyedRecordStore(QString folder);

    const QString& Folder() const { return m_folder; }

    [[nodiscard]] bool Write(const QString& key, const QVariantMap& record);
    // None when no record is stored or the file is damaged.
    std::optional<QVariantMap> Read(const QString& key) const;
    // False when there was nothing to remove.
    bool Remove(const QString& key);

    // The file that holds the key's record.
    QString PathOf(const QString& key) const;

private:
    QString m_folder;
    mutable std::mutex m_mutex;
};

} // namespace platform
