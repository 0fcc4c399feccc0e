// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/HangReport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hangreport {

std::string ThreadStacks(pid_t pid, int boundSeconds)
{
    // A test may have pointed TMPDIR at a folder that has gone since.
    const char* tmp = std::getenv("TMPDIR");
    std::string file;
    int fd = -1;
    for (const std::string& folder : {std::string(tmp ? tmp : ""), std::string("/tmp")}) {
        if (folder.empty())
            continue;
        file = folder + "/rivela-stacks-XXXXXX";
        if ((fd = mkstemp(file.data())) >= 0)
            break;
    }
    if (fd < 0)
        return "(no thread stacks: no file for them)\n";
    close(fd);
    // gdb stops every thread of the process, the caller's too when it is one of them: the
    // stacks go to a file, not a pipe that nobody would read, the bound is kept by
    // timeout, and the process goes on even should gdb be cut while it held it.
    const std::string script =
        "timeout -s KILL \"$2\" gdb -nx -batch -p \"$1\" -ex 'thread apply all bt 60' >\"$3\" 2>&1; kill -CONT \"$1\"";
    std::string args[] = {"sh", "-c", script, "sh", std::to_string(pid), std::to_string(boundSeconds), file};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), args[6].data(), nullptr};
    // posix_spawn, not fork: a many-threaded sanitizer process can stall in a forked
    // child on an allocator lock held at the fork.
    pid_t shell = -1;
    if (const int failed = posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv, environ); failed != 0) {
        unlink(file.c_str());
        return "(no thread stacks: no shell to run gdb)\n";
    }
    int status = 0;
    while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    unlink(file.c_str());
    std::string stacks = out.str();
    if (stacks.empty())
        stacks = "(no thread stacks: gdb said nothing within " + std::to_string(boundSeconds) + " s)\n";
    return stacks;
}

std::string LastLines(const std::string& text, int count)
{
    size_t start = text.size();
    // A last line without its end counts as a line.
    if (start > 0 && text[start - 1] == '\n')
        --start;
    for (int lines = 0; start > 0; --start)
        if (text[start - 1] == '\n' && ++lines == count)
            break;
    return text.substr(start);
}

} // namespace hangreport
