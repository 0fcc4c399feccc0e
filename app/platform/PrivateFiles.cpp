// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PrivateFiles.h"

#include "app/platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string_view>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

std::mutex g_mutex;
// Requested folder -> the fresh folder made in its place.
QHash<QString, QString> g_replacements;

// Closes a descriptor when the scope ends.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Nobody else can rename or replace what this folder holds: it belongs to this user
// or to root, and nobody else may write to it unless the sticky bit (as on /tmp)
// keeps them to their own entries.
bool NobodyElseRenames(const struct stat& st)
{
    if (!S_ISDIR(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0))
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// The folder, links resolved, opened when it and every folder above it pass
// NobodyElseRenames; walked down from the root without following links, so a link
// swapped in on the way is refused. The path it names goes to canonical.
int OpenTrustedFolder(const QByteArray& path, QByteArray* canonical)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return -1;
    *canonical = real;
    std::free(real);
    // O_PATH: a folder above may let this user pass without letting them list it.
    Fd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& part : canonical->split('/')) {
        struct stat st;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !NobodyElseRenames(st))
            return -1;
        if (!part.isEmpty())
            fd.reset(::openat(fd.get(), part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !NobodyElseRenames(st))
        return -1;
    return fd.release();
}

// The entry of the opened parent when it is a real folder (no link) of this user that
// nobody else may write to, narrowed to 0700 on the opened folder itself when others
// may read it; it must still be what path names. False otherwise.
bool IsOwnPrivateFolder(int parent, const QByteArray& entry, const QByteArray& path)
{
    const Fd fd(::openat(parent, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    // An earlier version made it readable by all; only its owner narrows it.
    if ((st.st_mode & 0077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        return false;
    struct stat named;
    return ::lstat(path.constData(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

// A fresh folder requested-XXXXXX in the opened parent, 0700; its entry name, or
// empty when none could be made.
QByteArray FreshFolder(int parent, const QByteArray& requestedEntry)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray entry = requestedEntry + '-';
        for (int i = 0; i < 6; ++i)
            entry += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
        if (::mkdirat(parent, entry.constData(), 0700) == 0)
            return entry;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

QString PrivateFolder(const QString& parent, const QString& name)
{
    if (!UsableFileName(name) || EnsureFolder(parent).isNull())
        return {};
    QByteArray canonicalParent;
    const Fd parentFd(OpenTrustedFolder(QFile::encodeName(parent), &canonicalParent));
    if (parentFd.get() < 0) {
        qWarning("%s cannot be reached or is open to other accounts; no private folder is made in it",
                 QFile::encodeName(parent).constData());
        return {};
    }
    const QByteArray entry = QFile::encodeName(name);
    const QByteArray prefix = canonicalParent == "/" ? canonicalParent : canonicalParent + '/';
    const QString path = QFile::decodeName(prefix + entry);
    std::lock_guard lock(g_mutex);
    if (const auto it = g_replacements.constFind(path); it != g_replacements.constEnd()) {
        const QByteArray fresh = QFile::encodeName(*it);
        if (IsOwnPrivateFolder(parentFd.get(), fresh.mid(prefix.size()), fresh))
            return *it;
        g_replacements.erase(it);
    }
    if (::mkdirat(parentFd.get(), entry.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (IsOwnPrivateFolder(parentFd.get(), entry, prefix + entry))
        return path;
    qWarning("%s is not private to this user; a fresh folder is used", (prefix + entry).constData());
    const QByteArray fresh = FreshFolder(parentFd.get(), entry);
    if (fresh.isEmpty() || !IsOwnPrivateFolder(parentFd.get(), fresh, prefix + fresh))
        return {};
    const QString freshPath = QFile::decodeName(prefix + fresh);
    g_replacements.insert(path, freshPath);
    return freshPath;
}

namespace {

// The doctor's mode for a file they keep; the program's own files are 0600.
constexpr mode_t kUserMode = 0644;

bool WriteAll(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// What mkostemp fills in at the end of a staged file's name.
constexpr char kStagedEnd[] = ".XXXXXX";

// Fills a fresh file of the mode beside path and renames it over path: a link at path is
// replaced, never followed, and a failure leaves path as it was and nothing beside it.
// A fresh 0600 file beside path, open at the answer (-1 when none could be made), its
// name in temp.
int StageBeside(const QString& path, QByteArray& temp)
{
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return -1;
    temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + kStagedEnd;
    // mkstemp creates 0600 with O_EXCL: nothing that was already there is opened.
    return ::mkostemp(temp.data(), O_CLOEXEC);
}

bool WriteThroughTemporary(const QString& path, mode_t mode, const std::function<bool(int fd)>& fill)
{
    QByteArray temp;
    const int fd = StageBeside(path, temp);
    if (fd < 0)
        return false;
    // Its mode once filled: one the program's end cut off is left 0600, as a staged copy.
    bool ok = fill(fd) && (mode == 0600 || ::fchmod(fd, mode) == 0);
    ok = ::close(fd) == 0 && ok;
    // rename replaces a link at path instead of writing where it points.
    if (!ok || std::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

// A file the user marked read-only keeps its content, even for a process that could
// replace it (root): the rename would otherwise pass over the mark. So does a folder.
bool MarkedReadOnly(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK) != 0;
}

// Whether every byte of part is one the test takes, and there is one at least.
bool AllOf(std::string_view part, bool (*kind)(char))
{
    return !part.empty() && std::all_of(part.begin(), part.end(), kind);
}

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

// What mkostemp fills its template with.
bool TemplateLetter(char c)
{
    return Digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether entry is a name a save of the file named name (of type suffix) stages beside
// it: "." name ".", mkostemp's six letters or digits, then "." suffix or nothing, then a
// writer's own staging of that copy (QvReplaceFile's ".tmp" pid "_" attempt) or nothing.
bool StagedName(std::string_view entry, std::string_view name, std::string_view suffix)
{
    const std::size_t head = 1 + name.size() + 1;
    if (entry.size() < head + 6 || entry[0] != '.' || entry.substr(1, name.size()) != name || entry[head - 1] != '.' ||
        !AllOf(entry.substr(head, 6), TemplateLetter))
        return false;
    std::string_view rest = entry.substr(head + 6);
    if (!suffix.empty() && rest.size() > suffix.size() && rest[0] == '.' && rest.substr(1, suffix.size()) == suffix &&
        (rest.size() == 1 + suffix.size() || rest[1 + suffix.size()] == '.'))
        rest.remove_prefix(1 + suffix.size());
    if (rest.empty())
        return true;
    if (rest.substr(0, 4) != ".tmp")
        return false;
    rest.remove_prefix(4);
    const std::size_t bar = rest.find('_');
    return bar != std::string_view::npos && AllOf(rest.substr(0, bar), Digit) && AllOf(rest.substr(bar + 1), Digit);
}

// Removes from the opened folder what saves of the file named path left there when the
// program's end cut them off: entries of a staged name (StagedName) that are what the
// program stages, a regular file of this user's, 0600, of one link; anything else there
// (a link, a folder, a file of the doctor's mode or another's) stays.
void RemoveLeftStagedCopies(int folder, const QString& path)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName()), suffix = QFile::encodeName(info.suffix());
    const std::string_view nameView(name.constData(), std::size_t(name.size())),
        suffixView(suffix.constData(), std::size_t(suffix.size()));
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st;
        if (StagedName(entry->d_name, nameView, suffixView) &&
            ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600 && st.st_nlink == 1)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

// The call that holds a folder: flock, or the tests' stand-in.
std::atomic<FolderLockCall> g_folderLock{nullptr};

int FolderLock(int fd, int operation)
{
    const FolderLockCall call = g_folderLock.load();
    return call != nullptr ? call(fd, operation) : ::flock(fd, operation);
}

// A save's hold on the folder of the doctor's file it writes, taken before its staged
// copy is made and kept until that copy is placed or removed: shared among saves, so
// none takes another's running copy for a left one; exclusive, tried without waiting,
// only while the copies that ended saves of the file left are removed. The kernel lets
// a program's holds go however it ends (killed, too), so what is found while the
// exclusive hold is had no running save is writing, in this program or another of its
// instances, whatever its writer does to the copy (the case document's is replaced by
// a rename). A folder whose file system refuses such holds (some network file systems:
// ENOLCK, EINVAL) is cleared of nothing, and saved to unheld at once.
class StagingHold {
public:
    explicit StagingHold(const QString& path)
        : m_folder(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_folder.get() < 0)
            return;
        if (FolderLock(m_folder.get(), LOCK_EX | LOCK_NB) == 0)
            RemoveLeftStagedCopies(m_folder.get(), path);
        // Another's exclusive hold lasts while it removes what was left: a moment. Past a
        // second the save goes on unheld (a hold held for longer is no save's); a refusal
        // other than another's hold will not pass by waiting.
        for (int attempt = 0;
             attempt < 200 && FolderLock(m_folder.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++attempt)
            ::usleep(5000);
    }

private:
    Fd m_folder;
};

bool PlaceHeld(const QString& from, const QString& path);

} // namespace

void SetFolderLockForTests(FolderLockCall call)
{
    g_folderLock.store(call);
}

QString StagedFilesFilter(const QString& filter)
{
    return u'.' + filter + QString::fromLatin1(kStagedEnd).replace(u'X', u'?');
}

bool WritePrivateFile(const QString& path, const QByteArray& bytes)
{
    return WriteThroughTemporary(path, 0600, [&](int fd) { return WriteAll(fd, bytes.constData(), std::size_t(bytes.size())); });
}

PrivateFileWriter::PrivateFileWriter(const QString& path) : m_path(path), m_file(std::make_unique<QFile>())
{
    QByteArray temp;
    const int fd = StageBeside(path, temp);
    if (fd < 0)
        return;
    if (!m_file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(temp.constData());
        return;
    }
    m_staged = temp;
}

PrivateFileWriter::~PrivateFileWriter()
{
    m_file->close();
    if (!m_staged.isEmpty())
        ::unlink(m_staged.constData());
}

bool PrivateFileWriter::IsOpen() const
{
    return !m_staged.isEmpty() && m_file->isOpen();
}

QIODevice& PrivateFileWriter::Device()
{
    return *m_file;
}

bool PrivateFileWriter::Place()
{
    if (!IsOpen())
        return false;
    const bool written = m_file->flush() && m_file->error() == QFileDevice::NoError;
    m_file->close();
    // rename replaces a link at path instead of writing where it points.
    if (!written || m_file->error() != QFileDevice::NoError ||
        std::rename(m_staged.constData(), QFile::encodeName(m_path).constData()) != 0)
        return false;
    m_staged.clear();
    return true;
}

QByteArray ReadPrivateFile(const QString& path, qint64 limit)
{
    const Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size > limit)
        return {};
    // A byte more than it reports: a file that holds more is refused, not read to its end.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        done += n;
    }
    if (done != st.st_size)
        return {};
    bytes.truncate(done);
    return bytes;
}

bool WriteUserFile(const QString& path, const QByteArray& bytes)
{
    if (MarkedReadOnly(path))
        return false;
    const StagingHold hold(path);
    return WriteThroughTemporary(path, kUserMode, [&](int fd) { return WriteAll(fd, bytes.constData(), std::size_t(bytes.size())); });
}

bool WriteUserFile(const QString& path, const std::function<bool(const QString& staged)>& write)
{
    const QFileInfo info(path);
    if (info.fileName().isEmpty() || MarkedReadOnly(path))
        return false;
    const StagingHold hold(path);
    // Hidden beside the target, its type at the end (a writer may go by it), so that
    // placing it is a rename on the same file system.
    const QByteArray suffix = info.suffix().isEmpty() ? QByteArray() : QFile::encodeName(u'.' + info.suffix());
    QByteArray staged = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                          QStringLiteral(".XXXXXX")) + suffix;
    const int fd = ::mkostemps(staged.data(), int(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    const QString stagedPath = QFile::decodeName(staged);
    if (!write(stagedPath) || !PlaceHeld(stagedPath, path)) {
        ::unlink(staged.constData());
        return false;
    }
    return true;
}

bool PlaceUserFile(const QString& from, const QString& path)
{
    const StagingHold hold(path);
    return PlaceHeld(from, path);
}

namespace {

// PlaceUserFile under a hold its caller has.
bool PlaceHeld(const QString& from, const QString& path)
{
    if (MarkedReadOnly(path))
        return false;
    const QByteArray source = QFile::encodeName(from);
    const Fd in(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(in.get(), kUserMode) != 0)
        return false;
    if (std::rename(source.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system: copied through a fresh file beside the target.
    const bool copied = WriteThroughTemporary(path, kUserMode, [&](int fd) {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0;
            if (!WriteAll(fd, buffer, std::size_t(n)))
                return false;
        }
    });
    if (copied)
        ::unlink(source.constData());
    return copied;
}

} // namespace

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
