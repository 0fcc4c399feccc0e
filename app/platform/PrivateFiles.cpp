// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PrivateFiles.h"

#include "app/platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex g_mutex;
// Requested folder -> the fresh folder made in its place.
QHash<QString, QString> g_replacements;

// Checks the folder itself, not what a link points to: lstat, owner, mode.
bool IsOwnPrivateFolder(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    // An earlier version made it readable by all; only its owner narrows it.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString FreshFolder(const QString& requested)
{
    QByteArray templ = QFile::encodeName(requested) + "-XXXXXX";
    if (!::mkdtemp(templ.data()))
        return {};
    return QFile::decodeName(templ);
}

} // namespace

QString PrivateFolder(const QString& parent, const QString& name)
{
    if (!UsableFileName(name) || EnsureFolder(parent).isNull())
        return {};
    const QString path = QDir(parent).filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    std::lock_guard lock(g_mutex);
    if (const auto it = g_replacements.constFind(path); it != g_replacements.constEnd()) {
        if (IsOwnPrivateFolder(QFile::encodeName(*it)))
            return *it;
        g_replacements.erase(it);
    }
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (IsOwnPrivateFolder(encoded))
        return path;
    qWarning("%s is not private to this user; a fresh folder is used", encoded.constData());
    const QString fresh = FreshFolder(path);
    if (!fresh.isEmpty())
        g_replacements.insert(path, fresh);
    return fresh;
}

bool WritePrivateFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return false;
    QByteArray temp =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp creates 0600 with O_EXCL: nothing that was already there is opened.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ::close(fd) == 0 && ok;
    // rename replaces a link at path instead of writing where it points.
    if (!ok || std::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

bool UsableFileName(const QString& name)
{
    // Without a separator, only ".." itself climbs: "scan..v2.stl" is an ordinary name.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    // Characters that read as a separator where the name is shown.
    static constexpr char32_t kLookAlikes[] = {
        0x1735, 0x2044, 0x2215, 0x2571, 0x27CB, 0x29F8, 0x2F03, 0xFF0F, // slashes
        0x2216, 0x2572, 0x27CD, 0x29F5, 0x29F9, 0xFE68, 0xFF3C,         // backslashes
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (c == u'/' || c == u'\\' || std::find(std::begin(kLookAlikes), std::end(kLookAlikes), c) != std::end(kLookAlikes))
            return false;
        // Controls, format characters (the bidirectional overrides and marks that
        // turn a shown name around, zero-width joiners), a lone surrogate, line breaks.
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}

bool LiesInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (file.isEmpty() || root.isEmpty())
        return false;
    return file == root || file.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace platform
