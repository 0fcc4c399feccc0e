// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/PageFiles.h"

#include "app/platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace pagefiles {
namespace {

struct Kept {
    std::mutex mutex;
    QHash<QString, QString> roots; // each file kept, with the folder its own folders lie in
};

Kept& Files()
{
    static Kept kept;
    return kept;
}

void Note(Kept& kept, const QString& path, const QString& root)
{
    QString& known = kept.roots[QDir::cleanPath(path)];
    if (known.isEmpty())
        known = root.isEmpty() ? QString() : QDir::cleanPath(root);
}

// A picked picture's copy lies at the cache folder plus its source's whole path: the
// folders made for it name where the doctor keeps the patient's photos.
void RemoveEmptiedFolders(const QString& file, const QString& root)
{
    if (root.isEmpty())
        return;
    QString folder = QFileInfo(file).absolutePath();
    while (folder.startsWith(root + QLatin1Char('/')) && QDir().rmdir(folder))
        folder = QFileInfo(folder).absolutePath();
}

} // namespace

bool Write(const QString& path, const QByteArray& bytes, const std::atomic_bool* cancelled, const QString& root)
{
    Kept& kept = Files();
    std::lock_guard lock(kept.mutex);
    if (cancelled && cancelled->load())
        return false;
    // Kept before it is written: a failed write may still leave the folders made for it.
    Note(kept, path, root);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return platform::WritePrivateFile(path, bytes);
}

void Keep(const QString& path)
{
    Kept& kept = Files();
    std::lock_guard lock(kept.mutex);
    Note(kept, path, {});
}

void RemoveAll()
{
    Kept& kept = Files();
    std::lock_guard lock(kept.mutex);
    for (auto it = kept.roots.cbegin(); it != kept.roots.cend(); ++it) {
        QFile::remove(it.key());
        RemoveEmptiedFolders(it.key(), it.value());
    }
    kept.roots.clear();
}

} // namespace pagefiles
