// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/HangReport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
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

void EndChildProcesses()
{
    // Every process's parent first, then the whole tree below this one, then the kills:
    // a child killed before its own children were found would leave them to init.
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // The parent follows the state, after the command name in parentheses.
            const size_t close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(text.substr(close + 1));
            char state = 0;
            long parent = 0;
            if (rest >> state >> parent)
                children[pid_t(parent)].push_back(pid_t(pid));
        }
        closedir(proc);
    }
    std::vector<pid_t> below;
    std::vector<pid_t> todo{::getpid()};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        for (const pid_t child : children[pid]) {
            below.push_back(child);
            todo.push_back(child);
        }
    }
    for (const pid_t pid : below)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : below)
        ::waitpid(pid, nullptr, WNOHANG);
}

namespace {

void Say(const std::string& text)
{
    // Not through stdio: a hung thread may hold its lock.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
}

} // namespace

void WatchProgramBound(std::string (*where)(), std::string removeAtBound)
{
    const char* given = std::getenv(kProgramBoundVariable);
    const int bound = given ? std::atoi(given) : 0;
    if (bound <= 0)
        return;
    // Left for gdb to read the stacks (tens of seconds for a sanitizer build on a busy
    // machine) and for the report.
    const int reserve = std::clamp(bound / 5, 15, 90);
    const int fire = bound - reserve;
    std::thread([where, bound, fire, reserve, removeAtBound] {
        std::this_thread::sleep_for(std::chrono::seconds(fire));
        Say(std::string("\n[  BOUND   ] ") + program_invocation_short_name + " still running after " +
            std::to_string(fire) + " s of its " + std::to_string(bound) + " s bound, " + where() +
            "; its threads:\n");
        Say(ThreadStacks(::getpid(), reserve - 10));
        EndChildProcesses();
        if (!removeAtBound.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtBound, ignored);
        }
        Say("[  BOUND   ] ended at the bound\n");
        std::_Exit(1);
    }).detach();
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
