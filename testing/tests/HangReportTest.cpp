// SPDX-License-Identifier: GPL-3.0-or-later
// The bound's report on a program that hangs: this program runs itself again, under a
// stand-in for ctest, with a test that never ends, and reads what it says before the
// bound. The bound given is the smallest whose report has the margins of every real
// entry's (seconds for the stack tool and for the end, not fractions of a short bound), so
// the runs hold on a busy machine.
#include "testing/HangReport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// A quarter of it is the report's least reserve: stacks at 15 s, the end at 25 s.
constexpr int kBound = 30;

// The bound of the test whose watch, its own, is given a where that throws: the program's
// main watches nothing then.
constexpr char kOwnWatchVariable[] = "RIVELA_HANG_TEST_OWN_WATCH_SECONDS";

[[gnu::noinline]] void WaitsForEverForTheBound()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A child process that would outlive the program were it not ended: it says its id.
void StartsAChildThatWaits()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    std::string args[] = {"sleep", "600"};
    char* argv[] = {args[0].data(), args[1].data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, "sleep", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    std::fprintf(stderr, "[  CHILD   ] %d\n", int(child));
    std::fflush(stderr);
}

std::string FindOnPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t from = 0; from <= folders.size();) {
        size_t to = folders.find(':', from);
        if (to == std::string::npos)
            to = folders.size();
        const std::string folder = folders.substr(from, to - from);
        if (!folder.empty() && access((folder + "/" + tool).c_str(), X_OK) == 0)
            return folder + "/" + tool;
        from = to + 1;
    }
    return {};
}

// The tool the report uses: eu-stack, else gdb; empty with neither.
std::string StackTool()
{
    for (const char* tool : {"eu-stack", "gdb"})
        if (!FindOnPath(tool).empty())
            return tool;
    return {};
}

struct HungRun {
    std::string output;
    int status = -1; // the exit code; -1 when it did not end by itself
    double seconds = 0;
    std::vector<std::pair<size_t, double>> arrivals; // the output's length at each read, and when
    // Seconds from the start to the read that brought the text; -1 when none did.
    double seenAt(const std::string& text) const
    {
        const size_t at = output.find(text);
        for (const auto& [length, seconds] : arrivals)
            if (at != std::string::npos && at + text.size() <= length)
                return seconds;
        return -1;
    }
};

struct HungLaunch {
    explicit HungLaunch(std::string hungTest) : test(std::move(hungTest)) {}
    std::string test;
    std::vector<std::string> env = {std::string(hangreport::kProgramBoundVariable) + "=" + std::to_string(kBound)};
    // Seconds the launcher below the stand-in for ctest waits before it starts the program,
    // as xvfb-run starting its X server does; 0: the program is ctest's command itself.
    int launcherSeconds = 0;
    // Called with the output so far after each read.
    std::function<void(const std::string&)> onOutput;
};

// This program, run under a process named ctest as ctest runs an entry, with the test that
// hangs; cut, with everything it started, should it run past the bound.
HungRun RunHung(const HungLaunch& launch)
{
    HungRun run;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "hang-launch";
    std::filesystem::create_directories(folder);
    const std::string ctest = (folder / "ctest").string();
    std::filesystem::remove(ctest);
    std::filesystem::create_symlink("/bin/sh", ctest);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // Only the standard outputs: a process it leaves behind must not keep the pipe open.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // a group of its own, for the cut
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(std::string(hangreport::kProgramBoundVariable) + "=", 0) != 0)
            env.emplace_back(*e);
    for (const std::string& e : launch.env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& old) { return old.rfind(name, 0) == 0; });
        env.push_back(e);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // ctest -> [launcher ->] this program; each shell runs what it starts as a child.
    std::vector<std::string> args = {ctest, "-c", "\"$0\" \"$@\"; exit $?"};
    if (launch.launcherSeconds > 0)
        args.insert(args.end(), {"/bin/sh", "-c", "sleep " + std::to_string(launch.launcherSeconds) + "; \"$0\" \"$@\"; exit $?"});
    args.insert(args.end(), {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + launch.test,
                             "--gtest_also_run_disabled_tests"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const auto since = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    pid_t child = -1;
    const int spawned = posix_spawn(&child, ctest.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return run;
    }
    // A guard for the failure only: past the bound ctest would have killed it.
    const auto cutAt = start + std::chrono::seconds(kBound + 5);
    pollfd fd{pipeEnds[0], POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(cutAt - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) {
            kill(-child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.output.append(buffer, size_t(n));
        run.arrivals.emplace_back(run.output.size(), since());
        if (launch.onOutput)
            launch.onOutput(run.output);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.seconds = since();
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// The state letter of the process running the program (its /proc stat), by read(2) since
// the process may go meanwhile; empty once it is gone (or its id runs another program).
std::string ProcessState(pid_t pid, const std::string& program)
{
    std::string text;
    if (const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY); fd >= 0) {
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        text.assign(buffer, size_t(std::max<ssize_t>(n, 0)));
        ::close(fd);
    }
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size() || text.find("(" + program + ")") == std::string::npos)
        return {};
    return text.substr(close + 2, 1);
}

// Whether the child process the hung program started is gone (or dead, waiting for its
// parent); ended here should it still run. The end step's SIGKILL lands before the program
// ends, but the kernel may take a moment to end the child on a busy machine: a child
// still running after that moment outlived it.
::testing::AssertionResult ItsChildEnded(const std::string& output)
{
    const size_t said = output.find("[  CHILD   ] ");
    if (said == std::string::npos)
        return ::testing::AssertionFailure() << "the hung program said no child process";
    const pid_t pid = pid_t(std::atoi(output.c_str() + said + 13));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::string state = ProcessState(pid, "sleep");
        if (state.empty() || state == "Z")
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    return ::testing::AssertionFailure() << "its child process " << pid << " outlived it (5 s after its end)";
}

// What every report checks: the program said which tool it would use, said which test
// runs, printed the hung thread's frames, ended its child processes and ended itself
// failed, before its bound.
void ExpectAReportBeforeTheBound(const HungRun& run)
{
    const std::string& out = run.output;
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_LT(run.seconds, kBound) << "ended by itself before its bound\n" << out;
    EXPECT_NE(out.find("s bound; at 15 s its threads' stacks by " + StackTool()), std::string::npos)
        << "the tool named at the start\n" << out;
    const size_t said = out.find("still running after 15 s of its 30 s bound");
    const size_t ended = out.find("[  BOUND   ] ended at the bound");
    ASSERT_NE(said, std::string::npos) << out;
    const size_t stacks = out.find("WaitsForEverForTheBound", said);
    ASSERT_NE(stacks, std::string::npos) << "the hung thread's frames:\n" << out;
    ASSERT_NE(ended, std::string::npos) << out;
    EXPECT_LT(stacks, ended) << out;
    EXPECT_TRUE(ItsChildEnded(out)) << out;
}

// Every test here runs a program that hangs: with neither tool the report has no stacks.
class HangReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (StackTool().empty())
            GTEST_SKIP() << "neither eu-stack nor gdb";
    }
};

} // namespace

// Processes that end while the end step reads them: a crowd of dead ones (children of
// this program, made by vfork: a hundred times faster than starting a program), each
// taken back the moment this program has its /proc file open, between the scan's open
// and its read. Counts those so taken back.
class EndingCrowd {
public:
    EndingCrowd(int size, std::atomic<int>* endedWhileOpen) : m_endedWhileOpen(endedWhileOpen)
    {
        for (int k = 0; k < size; ++k) {
            const pid_t pid = vfork();
            if (pid == 0)
                _exit(0);
            if (pid > 0)
                m_dead.push_back(pid);
        }
        m_watch = std::thread([this] {
            std::vector<pid_t> left = m_dead;
            while (!m_scanned && !left.empty()) {
                DIR* fds = opendir("/proc/self/fd");
                if (!fds)
                    break;
                while (const dirent* entry = readdir(fds)) {
                    char target[64] = {};
                    if (readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof target - 1) <= 0)
                        continue;
                    int pid = 0;
                    char rest[8] = {};
                    if (std::sscanf(target, "/proc/%d/%7s", &pid, rest) != 2 || std::string(rest) != "stat")
                        continue;
                    if (const auto it = std::find(left.begin(), left.end(), pid_t(pid)); it != left.end()) {
                        left.erase(it);
                        if (waitpid(pid, nullptr, 0) == pid)
                            ++*m_endedWhileOpen;
                    }
                }
                closedir(fds);
            }
        });
    }
    // Once the scan is over: the rest taken back (the end step may have: ECHILD).
    ~EndingCrowd()
    {
        m_scanned = true;
        m_watch.join();
        for (const pid_t pid : m_dead)
            waitpid(pid, nullptr, WNOHANG);
    }

private:
    std::atomic<int>* m_endedWhileOpen;
    std::vector<pid_t> m_dead;
    std::atomic<bool> m_scanned{false};
    std::thread m_watch;
};

// The end step reads every process's parent from /proc while processes end: one that
// ends between the open of its file and the read is skipped, never an exception out of
// the watch's thread (an abort, the children left), never a scan given up (the children
// left likewise). Rounds until that has happened many times over.
TEST(HangReportEnd, EndingTheChildProcessesSkipsThoseThatEndDuringTheScan)
{
    constexpr int kEndedWhileOpen = 30;
    std::atomic<int> endedWhileOpen{0};
    int round = 0;
    for (; round < 200 && endedWhileOpen < kEndedWhileOpen; ++round) {
        // A child that ends by itself only once its input closes, after the end step.
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        std::string args[] = {"cat"};
        char* argv[] = {args[0].data(), nullptr};
        pid_t child = -1;
        const int spawned = posix_spawnp(&child, "cat", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        ASSERT_EQ(spawned, 0);
        {
            const EndingCrowd crowd(200, &endedWhileOpen);
            hangreport::EndChildProcesses();
        }
        close(input[1]);
        int status = 0;
        const pid_t waited = waitpid(child, &status, 0);
        const bool killed = (waited < 0 && errno == ECHILD) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_TRUE(killed) << "round " << round << ": the child was not ended";
    }
    EXPECT_GE(endedWhileOpen, kEndedWhileOpen) << "in " << round << " rounds";
}

// Run only by the tests below, in a program of its own.
TEST(HangReportChild, DISABLED_HangsForTheBound)
{
    StartsAChildThatWaits();
    WaitsForEverForTheBound();
}

std::string AWhereThatThrows()
{
    throw std::runtime_error("where it runs is lost");
}

TEST(HangReportChild, DISABLED_HangsWithAWhereThatThrows)
{
    const char* bound = std::getenv(kOwnWatchVariable);
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(setenv(hangreport::kProgramBoundVariable, bound, 1), 0);
    hangreport::WatchProgramBound(&AWhereThatThrows);
    StartsAChildThatWaits();
    WaitsForEverForTheBound();
}

// A program that hangs says which test runs and prints every thread's stack, the hung
// thread's frames among them, then ends its child processes and itself failed: all
// before its bound, when ctest would kill it and keep nothing of where it was.
TEST_F(HangReport, AHungProgramPrintsItsThreadsStacksBeforeItsBound)
{
    const HungRun run = RunHung(HungLaunch("HangReportChild.DISABLED_HangsForTheBound"));
    ExpectAReportBeforeTheBound(run);
    EXPECT_NE(run.output.find("in HangReportChild.DISABLED_HangsForTheBound for"), std::string::npos) << run.output;
}

// The tool's output reaches the log while the tool runs: a report cut before the tool ends
// (ctest's kill of a program slower than its bound) keeps what it printed. The tool here
// is the real one, then waits until this test has seen the hung thread's frames.
TEST_F(HangReport, TheStacksComeAsTheToolPrintsThem)
{
    const std::string tool = StackTool();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "held-tool";
    std::filesystem::create_directories(folder);
    const std::string fifo = (folder / "seen").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open for both ends, so the tool's open never waits and what is written stays.
    const int seen = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(seen, 0);
    {
        std::ofstream wrapper(folder / tool);
        wrapper << "#!/bin/sh\n'" << FindOnPath(tool) << "' \"$@\"\nstatus=$?\nread line <'" << fifo
                << "'\nexit $status\n";
    }
    std::filesystem::permissions(folder / tool, std::filesystem::perms::owner_all);
    HungLaunch launch("HangReportChild.DISABLED_HangsForTheBound");
    launch.env.push_back("PATH=" + folder.string() + ":" + std::getenv("PATH"));
    bool released = false;
    launch.onOutput = [&](const std::string& out) {
        const size_t said = out.find("still running after");
        if (!released && said != std::string::npos && out.find("WaitsForEverForTheBound", said) != std::string::npos)
            released = write(seen, "seen\n", 5) == 5;
    };
    const HungRun run = RunHung(launch);
    close(seen);
    ExpectAReportBeforeTheBound(run);
    EXPECT_EQ(run.output.find("(the stack tool cut"), std::string::npos)
        << "the frames came only once the tool had ended:\n" << run.output;
}

// The bound counts from ctest's start of the command, as ctest's own kill does: a launcher
// that takes longer than the report's lead (here past it) before the program's main leaves
// the report due at once, not that lead after main.
TEST_F(HangReport, TheBoundCountsFromCtestsStartOfTheCommand)
{
    HungLaunch launch("HangReportChild.DISABLED_HangsForTheBound");
    launch.launcherSeconds = 16;
    const HungRun run = RunHung(launch);
    const double ran = run.seenAt("[ RUN      ] HangReportChild.DISABLED_HangsForTheBound");
    const double reported = run.seenAt("still running after 15 s");
    ASSERT_GE(ran, 0) << run.output;
    ASSERT_GE(reported, 0) << run.output;
    // Due at once: seconds on a busy machine, never the report's 15 s lead.
    EXPECT_LT(reported - ran, 7) << "the report came " << reported - ran << " s after the test began\n" << run.output;
    ExpectAReportBeforeTheBound(run);
}

// Nothing in the watch throws out of its thread, which would abort the program and leave
// its child processes: a where that throws is said, and the stacks and the end still come.
TEST_F(HangReport, AWhereThatThrowsLeavesTheReportItsStacksAndItsEnd)
{
    HungLaunch launch("HangReportChild.DISABLED_HangsWithAWhereThatThrows");
    launch.env = {std::string(hangreport::kProgramBoundVariable) + "=0",
                  std::string(kOwnWatchVariable) + "=" + std::to_string(kBound)};
    const HungRun run = RunHung(launch);
    ExpectAReportBeforeTheBound(run);
    EXPECT_NE(run.output.find("failed: where it runs is lost"), std::string::npos) << run.output;
}
