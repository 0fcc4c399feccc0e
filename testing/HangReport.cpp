// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/HangReport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hangreport {

namespace {

// The stack tool this machine has: eu-stack (elfutils) reads a sanitizer build's threads
// in a second where gdb takes tens of seconds on a busy machine; gdb where eu-stack is
// missing; nullptr when neither is on the PATH.
const char* StackTool()
{
    const char* path = std::getenv("PATH");
    for (const char* tool : {"eu-stack", "gdb"}) {
        std::istringstream folders(path ? path : "");
        for (std::string folder; std::getline(folders, folder, ':');)
            if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0)
                return tool;
    }
    return nullptr;
}

// Runs the stack tool on the process: its output goes to the file, or to this process's
// standard error when none is named, as it comes, so that what it printed stays should
// it be cut. Answers the tool's exit status (137: cut at its bound), or -1 when it did
// not run.
int RunStackTool(const char* tool, pid_t pid, int boundSeconds, const std::string& file)
{
    if (!tool)
        return -1;
    // The tool stops every thread of the process, the caller's too when it is one of them:
    // nothing of this process reads its output, the bound is kept by timeout, and the
    // process goes on even should the tool be cut while it held it.
    const std::string script =
        "if [ -n \"$3\" ]; then exec >\"$3\" 2>&1; else exec 1>&2; fi\n"
        "if [ \"$4\" = eu-stack ]; then timeout -s KILL \"$2\" eu-stack -p \"$1\" -n 60\n"
        "else timeout -s KILL \"$2\" gdb -nx -batch -p \"$1\" -ex 'thread apply all bt 60'; fi\n"
        "status=$?; kill -CONT \"$1\"; exit $status";
    std::string args[] = {"sh", "-c", script, "sh", std::to_string(pid), std::to_string(std::max(boundSeconds, 1)), file, tool};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                    args[5].data(), args[6].data(), args[7].data(), nullptr};
    // posix_spawn, not fork: a many-threaded sanitizer process can stall in a forked
    // child on an allocator lock held at the fork.
    pid_t shell = -1;
    if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(shell, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the tool's exit status adds to the stacks it printed.
std::string AfterTheStacks(int status, int boundSeconds)
{
    if (status < 0)
        return "(no thread stacks: no eu-stack or gdb, or no shell to run it)\n";
    if (status == 128 + SIGKILL)
        return "(the stack tool cut at its " + std::to_string(boundSeconds) + " s)\n";
    return {};
}

// A process's name, parent and start (seconds after boot), from /proc; false when it has gone.
struct ProcessStat {
    std::string name;
    pid_t parent = 0;
    double started = 0;
};

// A file whole, by read(2): a process that ends between the open and the read of its
// /proc file makes the read fail (ESRCH) and the caller skips it, where a stream would
// throw out of the thread that scans.
bool ReadWhole(const std::string& path, std::string* text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text->clear();
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        text->append(buffer, size_t(n));
    }
}

bool ReadStat(pid_t pid, ProcessStat* stat)
{
    std::string text;
    if (!ReadWhole("/proc/" + std::to_string(pid) + "/stat", &text))
        return false;
    // The name is in parentheses and may hold spaces: the fields follow the last ')'.
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (!(rest >> state >> parent))
        return false;
    // Fields 5 to 21, then the start in clock ticks.
    std::string skipped;
    for (int field = 5; field <= 21; ++field)
        rest >> skipped;
    unsigned long long ticks = 0;
    if (!(rest >> ticks))
        return false;
    stat->name = text.substr(open + 1, close - open - 1);
    stat->parent = pid_t(parent);
    stat->started = double(ticks) / double(sysconf(_SC_CLK_TCK));
    return true;
}

// Seconds since ctest started what runs this program (the program, or a launcher above it
// such as xvfb-run): ctest's bound counts from there, and a sanitizer build on a busy
// machine takes seconds to reach main. Without ctest above, since this process started.
double SecondsSinceLaunch()
{
    ProcessStat self;
    std::string uptime;
    double now = 0;
    if (!ReadStat(::getpid(), &self) || !ReadWhole("/proc/uptime", &uptime) ||
        !(std::istringstream(uptime) >> now))
        return 0;
    double started = self.started;
    for (ProcessStat below = self, above; below.parent > 1 && ReadStat(below.parent, &above); below = above) {
        if (above.name == "ctest") {
            started = below.started;
            break;
        }
    }
    return std::max(0.0, now - started);
}

} // namespace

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
    const int status = RunStackTool(StackTool(), pid, boundSeconds, file);
    std::string stacks;
    ReadWhole(file, &stacks);
    unlink(file.c_str());
    return stacks + AfterTheStacks(status, boundSeconds);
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
            ProcessStat stat;
            if (ReadStat(pid_t(pid), &stat))
                children[stat.parent].push_back(pid_t(pid));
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

void Say(std::string_view text) noexcept
{
    // Not through stdio: a hung thread may hold its lock.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
}

// One step of the watch: whatever it throws is said and stops that step alone, never the
// watch, whose end step must come (an exception out of its thread would abort the
// program, leaving its child processes and its private home behind).
template <typename Step>
void Safely(const char* what, Step step) noexcept
{
    try {
        step();
    } catch (const std::exception& error) {
        Say("\n[  BOUND   ] ");
        Say(what);
        Say(" failed: ");
        Say(error.what());
        Say("\n");
    } catch (...) {
        Say("\n[  BOUND   ] ");
        Say(what);
        Say(" failed\n");
    }
}

} // namespace

void WatchProgramBound(std::string (*where)(), std::string removeAtBound)
{
    const char* given = std::getenv(kProgramBoundVariable);
    const int bound = given ? std::atoi(given) : 0;
    if (bound <= 0)
        return;
    // The stacks first, a quarter of the bound before it (at least 15 s, at most 120 s,
    // never more than half): the stack tool has up to two thirds of that, seconds to tens
    // of seconds on a busy machine for a sanitizer build. The program runs on after them,
    // to its end a third of that before the bound, left for its launcher to end too
    // (xvfb-run ends its X server): one that was only slow still ends within it.
    const int reserve = std::min(std::clamp(bound / 4, 15, 120), bound / 2);
    const int stacksAt = bound - reserve;
    const int endAt = bound - reserve / 3;
    const auto start = std::chrono::steady_clock::now() -
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(SecondsSinceLaunch()));
    // Said at the start: where only gdb reads the stacks, a busy machine may cut it before
    // its first frame, and the log says why.
    const char* tool = StackTool();
    Say(std::string("[  BOUND   ] ") + program_invocation_short_name + ": " + std::to_string(bound) +
        " s bound; at " + std::to_string(stacksAt) + " s its threads' stacks by " +
        (!tool                               ? "nothing (neither eu-stack nor gdb found)"
         : std::string_view(tool) == "gdb" ? "gdb (no eu-stack: slow on a busy machine)"
                                             : tool) +
        "\n");
    std::thread([where, bound, stacksAt, endAt, start, removeAtBound, tool]() noexcept {
        const auto at = [start](int seconds) { return start + std::chrono::seconds(seconds); };
        Safely("the report", [&] {
            std::this_thread::sleep_until(at(stacksAt));
            Say(std::string("\n[  BOUND   ] ") + program_invocation_short_name + " still running after " +
                std::to_string(stacksAt) + " s of its " + std::to_string(bound) + " s bound, ");
            Say(where() + "; its threads:\n");
        });
        Safely("the stacks", [&] {
            // Whatever is left to the end step, should the report have come late.
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(at(endAt) - std::chrono::steady_clock::now());
            const int limit = std::max(int(left.count()), 1);
            Say(AfterTheStacks(RunStackTool(tool, ::getpid(), limit, {}), limit));
        });
        Safely("the end", [&] {
            std::this_thread::sleep_until(at(endAt));
            Say(std::string("[  BOUND   ] ") + program_invocation_short_name + " still running after " +
                std::to_string(endAt) + " s, ");
            Say(where() + "\n");
        });
        Safely("ending the child processes", [] { EndChildProcesses(); });
        Safely("removing the private home", [&] {
            if (!removeAtBound.empty()) {
                std::error_code ignored;
                std::filesystem::remove_all(removeAtBound, ignored);
            }
        });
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
