// SPDX-License-Identifier: GPL-3.0-or-later
// The bound's report on a program that hangs: this program runs itself again with a short
// bound and a test that never ends, and reads what it says before the bound.
#include "testing/HangReport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

[[gnu::noinline]] void WaitsForEverForTheBound()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool Found(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct HungRun {
    std::string output;
    int status = -1; // the exit code; -1 when it did not end by itself
    double seconds = 0;
};

// This program with the environment's bound at boundSeconds, running the test that hangs;
// cut should it still run well past the bound.
HungRun RunHung(int boundSeconds)
{
    HungRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(std::string(hangreport::kProgramBoundVariable) + "=", 0) != 0)
            env.emplace_back(*e);
    env.push_back(std::string(hangreport::kProgramBoundVariable) + "=" + std::to_string(boundSeconds));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string args[] = {"/proc/self/exe", "--gtest_filter=HangReport.DISABLED_HangsForTheBound",
                          "--gtest_also_run_disabled_tests"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, args[0].c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return run;
    }
    // A guard for the failure only: a report that never ends the program.
    const auto cutAt = start + std::chrono::seconds(boundSeconds + 60);
    pollfd fd{pipeEnds[0], POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(cutAt - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.output.append(buffer, size_t(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

} // namespace

// Run only by the test below, in a program of its own.
TEST(HangReport, DISABLED_HangsForTheBound)
{
    WaitsForEverForTheBound();
}

// A program that hangs says which test runs and prints every thread's stack, the hung
// thread's frames among them, then ends itself failed: all before its bound, when ctest
// would kill it and keep nothing of where it was.
TEST(HangReport, AHungProgramPrintsItsThreadsStacksBeforeItsBound)
{
    if (!Found("eu-stack") && !Found("gdb"))
        GTEST_SKIP() << "neither eu-stack nor gdb";
    // gdb alone takes tens of seconds to read a sanitizer build on a busy machine.
    const int bound = Found("eu-stack") ? 12 : 60;
    const HungRun run = RunHung(bound);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_LT(run.seconds, bound) << "ended by itself before its bound";
    const std::string& out = run.output;
    const size_t said = out.find("[  BOUND   ] ");
    const size_t stacks = out.find("WaitsForEverForTheBound", said == std::string::npos ? 0 : said);
    const size_t ended = out.find("[  BOUND   ] ended at the bound");
    ASSERT_NE(said, std::string::npos) << out;
    EXPECT_NE(out.find("in HangReport.DISABLED_HangsForTheBound for", said), std::string::npos) << out;
    ASSERT_NE(stacks, std::string::npos) << "the hung thread's frames:\n" << out;
    ASSERT_NE(ended, std::string::npos) << out;
    EXPECT_LT(stacks, ended) << out;
}
