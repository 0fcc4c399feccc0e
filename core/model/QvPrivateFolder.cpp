// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvPrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates folders with mode 0700 and refuses links where it makes or checks them.
// QvEnsurePrivateFolder handles one folder by path, judging its type and owner before it narrows
// the mode. QvMakeFoldersInside descends by descriptor, making each level in the folder it has
// just opened, while Fd closes the descriptor on return or replacement.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

bool QvEnsurePrivateFolder(const std::string& folder, std::optional<bool>* tried)
{
    if (tried)
        tried->reset();
    std::string path = folder;
    // With a trailing slash lstat would follow a link and describe its target. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
            return false;
        const bool created = ::mkdir(path.c_str(), 0700) == 0;
        // Saved so that the test below sees the error of mkdir, whatever happens in between.
        const int err = errno;
        if (tried)
            *tried = created;
        errno = err;
        // EEXIST means someone else made the folder after the first lstat; it is then examined
        // like one found there.
        if (!created && errno != EEXIST)
            return false;
        if (::lstat(path.c_str(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Mode 0755 gives 0755 & 077 = 055 and needs the chmod; 0700 gives 0 and is left alone.
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

bool QvMakeFoldersInside(const std::string& base, const std::string& relative)
{
    Fd at(::open(base.empty() ? "." : base.c_str(), kFolderFlags));
    if (at.Get() < 0)
        return false;
    std::size_t start = 0;
    while (start < relative.size())
    {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string level = relative.substr(start, end - start);
        start = end + 1;
        // Empty levels and "." are skipped, so "a//b/./c" makes a, b and c.
        if (level.empty() || level == ".")
            continue;
        // Ours alone, as the folder they are made in.
        if (::mkdirat(at.Get(), level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        // O_NOFOLLOW refuses a link in place of the folder, even one made meanwhile.
        const int next = ::openat(at.Get(), level.c_str(), kFolderFlags);
        if (next < 0)
            return false;
        // The parent is closed only now, since openat needed it to reach the child.
        at.Reset(next);
    }
    return true;
}
