// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/KeyedRecordStore.h"

#include "app/platform/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr quint32 kMagic = 0x52565243; // "RVRC"
constexpr quint32 kVersion = 1;

} // namespace

KeyedRecordStore::KeyedRecordStore(QString folder) : m_folder(std::move(folder)) {}

QString KeyedRecordStore::PathOf(const QString& key) const
{
    // Keys are URLs: hashed into a safe file name.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex();
    return QDir(m_folder).filePath(QString::fromLatin1(hash) + QStringLiteral(".record"));
}

bool KeyedRecordStore::Write(const QString& key, const QVariantMap& record)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kVersion << key << record;
        if (out.status() != QDataStream::Ok || bytes.size() > kMaxRecordBytes)
            return false;
    }
    std::lock_guard lock(m_mutex);
    if (!QDir().mkpath(m_folder))
        return false;
    // A fresh 0600 file renamed over the record: a link planted at its path is replaced,
    // never written through, and a failed write leaves the old record whole.
    return WritePrivateFile(PathOf(key), bytes);
}

std::optional<QVariantMap> KeyedRecordStore::Read(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    // Opened without waiting (a pipe would wait for a writer) and without following a
    // link, then judged by what was opened: only a regular file of a record's size.
    const int fd = ::open(QFile::encodeName(PathOf(key)).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxRecordBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (bytes.size() != status.st_size)
        return std::nullopt;
    QDataStream in(&bytes, QIODevice::ReadOnly);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    QString storedKey;
    QVariantMap record;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return std::nullopt;
    in >> storedKey >> record;
    // A hash collision or a damaged file must not hand back another key's record.
    if (in.status() != QDataStream::Ok || storedKey != key || !in.atEnd())
        return std::nullopt;
    return record;
}

bool KeyedRecordStore::Remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    return QFile::remove(PathOf(key));
}

} // namespace platform
