// SPDX-License-Identifier: GPL-3.0-or-later
// The main job's hold on the road: the scale of the stage limits scripts/rivela-start.sh
// writes under a user's decimal-comma locale is one the road reads, the road ends on one it
// cannot read, and the job's bound ends a road that hangs as a whole (stopped, deaf to the
// request to end) with everything it started, saying where it stood. Whatever else stops
// (the stand-in, the job itself, the temporary folder), the job ends what it started and
// names the cause.
#include "app/main/road/RoadTimeScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>

namespace {

const std::string kStartScript = std::string(RIVELA_SOURCE_DIR) + "/scripts/rivela-start.sh";

struct Ran {
    std::string output; // standard output and error together
    int status = -1;    // the exit code; -1 when it did not exit
    double seconds = 0;
};

Ran RunShell(const std::string& command)
{
    Ran ran;
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return ran;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        ran.output.append(buffer, n);
    const int status = pclose(pipe);
    ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != -1 && WIFEXITED(status))
        ran.status = WEXITSTATUS(status);
    return ran;
}

// Quoted for sh.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::filesystem::path Scratch(const std::string& name)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("road-job-" + std::to_string(getpid())) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The processes of the group that still run (a zombie has ended), read from /proc.
std::vector<int> RunningInGroup(int group)
{
    std::vector<int> running;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ends while it is read is gone: its read fails (a throw from the buffer).
        std::string text;
        try {
            std::ifstream stat(entry.path() / "stat");
            text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        int parent = 0, pgrp = 0;
        if (fields >> state >> parent >> pgrp && pgrp == group && state != "Z")
            running.push_back(std::stoi(name));
    }
    return running;
}

} // namespace

// What the road makes of the scale it is handed: the C notation alone, within what a limit
// can be widened by; anything else is no scale (never a silent 1).
TEST(RoadTimeScale, ReadsTheCNotationAndNothingElse)
{
    const struct {
        const char* text;
        std::optional<double> scale;
    } rows[] = {
        {"8.5", 8.5}, {"1", 1.0}, {"10.0\n", 10.0}, {"1000", 1000.0}, {"8,5", std::nullopt},
        {"1,0", std::nullopt}, {"0.5", std::nullopt}, {"0", std::nullopt}, {"-3", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e9", std::nullopt}, {"", std::nullopt},
        {"fast", std::nullopt}, {"8.5 times", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(road::ReadTimeScale(QString::fromUtf8(row.text)), row.scale) << "\"" << row.text << "\"";
}

// The scale the start script computes from the machine's load, under a user's German locale,
// read back by the road as the number it means.
TEST(RoadTimeScale, TheStartScriptsScaleUnderADecimalCommaIsTheRoads)
{
    if (Trimmed(RunShell("LC_ALL=de_DE.UTF-8 awk 'BEGIN { printf \"%.1f\", 8.5 }'").output) != "8,5")
        GTEST_SKIP() << "no de_DE.UTF-8 locale here (the test command makes it)";
    const std::filesystem::path folder = Scratch("scale");
    const struct {
        const char* loadavg;
        int cores;
        double scale;
    } rows[] = {
        {"3.75 1.00 0.50 2/300 1234", 1, 8.5},  // the last minute's load
        {"1.00 3.75 0.50 2/300 1234", 1, 8.5},  // the last five minutes'
        {"0.50 0.25 0.10 1/300 1234", 2, 1.5},
        {"0.00 0.00 0.00 1/300 1234", 8, 1.0},
        {"9.00 45.00 30.0 9/300 1234", 8, 10.0}, // at most 10
    };
    for (const auto& row : rows) {
        const std::filesystem::path loadavg = folder / "loadavg";
        std::ofstream(loadavg) << row.loadavg << "\n";
        const Ran ran = RunShell("LC_ALL=de_DE.UTF-8 bash -c " +
                            Quoted("source " + Quoted(kStartScript) + " && rivela_road_time_scale " +
                                   Quoted(loadavg.string()) + " " + std::to_string(row.cores)));
        ASSERT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(road::ReadTimeScale(QString::fromStdString(ran.output)), row.scale)
            << row.loadavg << " on " << row.cores << " cores: the script wrote \"" << Trimmed(ran.output) << "\"";
    }
}

// The whole road's bound: its stage limits and two minutes for its start and end, widened
// as its stages are (never narrowed), in whole seconds rounded up, in any locale, and its
// start's bound likewise; the bound's function refuses a bound that is no number of seconds
// rather than cutting at once.
TEST(RoadJobBound, IsTheWidenedStageLimits)
{
    const struct {
        const char* scale;
        const char* limits;
        const char* bound;
    } rows[] = {
        {"1.0", "955", "1075"}, {"8.5", "955", "9138"}, {"10", "0", "1200"}, {"0.5", "100", "220"}, {"2.25", "1", "273"},
    };
    // The start's bound: a minute, widened alike.
    const struct {
        const char* scale;
        const char* bound;
    } starts[] = {{"1.0", "60"}, {"8.5", "510"}, {"0.5", "60"}, {"2.25", "135"}};
    for (const auto& row : starts) {
        const Ran ran = RunShell("LC_ALL=de_DE.UTF-8 bash -c " +
                                 Quoted("source " + Quoted(kStartScript) + " && rivela_road_start_bound " + row.scale));
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(ran.output, std::string(row.bound) + "\n") << row.scale << " times a minute";
    }
    for (const auto& row : rows) {
        const Ran ran = RunShell("LC_ALL=de_DE.UTF-8 bash -c " +
                                 Quoted("source " + Quoted(kStartScript) + " && rivela_road_bound " + row.scale + " " +
                                        row.limits));
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(ran.output, std::string(row.bound) + "\n") << row.scale << " times " << row.limits << " s";
    }
    for (const char* bound : {"'' 60", "8,5 60", "soon 60", "600 ''", "600 1,5"}) {
        const Ran ran = RunShell("bash -c " + Quoted("source " + Quoted(kStartScript) + " && rivela_bounded " + bound +
                                                     " /dev/null echo ran"));
        EXPECT_EQ(ran.status, 2) << bound << ": " << ran.output;
        EXPECT_EQ(ran.output.find("ran\n"), std::string::npos) << bound << ": " << ran.output;
    }
}

// The road program itself: a scale it cannot read ends it at once, naming the variable and
// what it held; one it reads lets it go on (here to print its stage limits).
TEST(RoadTimeScale, TheRoadEndsOnAScaleItCannotRead)
{
    const std::string road = RIVELA_ROAD_PROGRAM;
    // A service that refuses at once: the road asks it whether it serves the real case.
    const std::string run = Quoted(road) + " --service http://127.0.0.1:1 --stage-limits";
    const Ran refused = RunShell("LC_ALL=de_DE.UTF-8 RIVELA_ROAD_TIME_SCALE=8,5 " + run);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("RIVELA_ROAD_TIME_SCALE=\"8,5\" is no scale"), std::string::npos) << refused.output;
    const Ran read = RunShell("LC_ALL=de_DE.UTF-8 RIVELA_ROAD_TIME_SCALE=8.5 " + run);
    EXPECT_EQ(read.status, 0) << read.output;
    std::istringstream lines(read.output);
    std::string line, last;
    while (std::getline(lines, line))
        last = line.empty() ? last : line;
    EXPECT_GT(std::atoi(last.c_str()), 60) << "the stage limits in seconds, last:\n" << read.output;
}

// The job's bound around stand-ins of the road: each writes where it stands as the road does,
// starts a "page engine" (a child and a child of a child) that would run for ten minutes, and
// then hangs or ends. Whatever the road does, nothing it started is left running when the
// bound's function returns, a road that hangs is ended at its bound, within the seconds its
// end is given, and one that ends is never held to its bound.
TEST(RoadJobBound, EndsTheRoadAndAllItStartedWithinItsBound)
{
    constexpr int kCutBound = 3, kLongBound = 20;
    // Seconds the end may take: asked, killed five seconds later, and the polls between.
    constexpr double kEnding = 7;
    const struct {
        const char* name;
        const char* then; // what the stand-in does once it has started its page engine
        int status;       // what the bound's function answers
        bool cut;         // ended at the bound
        int by;           // seconds until the "by" its stage names; 0: it names none
        bool staged = true; // writes where it stands; else it hangs before its first stage
    } rows[] = {
        {"stopped", "kill -STOP $$", 124, true, 0},
        {"deaf", "trap '' TERM; while :; do sleep 0.1; done", 124, true, 0},
        {"hung-in-a-child", "sleep 600", 124, true, 0},
        {"passed", "exit 0", 0, false, 0},
        {"failed", "exit 3", 3, false, 0},
        // Stopped inside a stage: ended at the second its stage names, long before the whole bound.
        {"stopped-past-its-stage", "kill -STOP $$", 124, true, kCutBound},
        {"passed-within-its-stage", "exit 0", 0, false, kCutBound},
        // Stopped as it starts, before it writes a stage: ended at its start's bound.
        {"stopped-before-its-first-stage", "kill -STOP $$", 124, true, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int bound = row.cut && !row.by && row.staged ? kCutBound : kLongBound;
        const int start = row.staged ? kLongBound : kCutBound;
        const int cutAt = row.by ? row.by : std::min(bound, start);
        const std::filesystem::path folder = Scratch(row.name);
        const std::string stage = (folder / "stage").string(), group = (folder / "group").string();
        const std::filesystem::path standin = folder / "road.sh";
        // Its output aside: what it leaves running must not hold the test's pipe open.
        std::ofstream(standin) << "exec >" << Quoted((folder / "road.out").string()) << " 2>&1\n"
                               << "echo $$ >" << Quoted(group) << "\n";
        if (row.staged)
            std::ofstream(standin, std::ios::app)
                << "echo \"at the stage 03-signed-in-case-list, 2 reached before it\" >" << Quoted(stage) << "\n";
        if (row.by)
            std::ofstream(standin, std::ios::app) << "echo \"by $(( $(date +%s) + " << row.by << " ))\" >>" << Quoted(stage)
                                                  << "\n";
        std::ofstream(standin, std::ios::app) << "sleep 600 &\nsh -c 'sleep 600; echo ended' &\n"
                               << row.then << "\n";
        // The test's own guard: a bound that never cuts fails here, in seconds.
        const Ran ran = RunShell("timeout -s KILL 15 bash -c " +
                            Quoted("source " + Quoted(kStartScript) + " && status=0 && rivela_bounded " +
                                   std::to_string(bound) + " " + std::to_string(start) + " " + Quoted(stage) + " bash " +
                                   Quoted(standin.string()) +
                                   " || status=$? ; exit $status"));
        int road = 0;
        std::ifstream(group) >> road;
        ASSERT_GT(road, 1) << ran.output;
        const std::vector<int> running = RunningInGroup(road);
        for (const int pid : running)
            kill(pid, SIGKILL);
        EXPECT_EQ(ran.status, row.status) << ran.output;
        EXPECT_TRUE(running.empty()) << running.size() << " process(es) of the road's group still running\n"
                                     << ran.output;
        if (row.cut) {
            // "by" names a whole second: the cut comes within one after it.
            EXPECT_GE(ran.seconds, cutAt - (row.by ? 1.0 : 0.5)) << ran.output;
            EXPECT_LT(ran.seconds, cutAt + 1 + kEnding) << ran.output;
            const std::string why = row.by        ? "not on within its stage's limit, at the stage 03-signed-in-case-list"
                                    : row.staged ? "not over within its bound of 3 s, at the stage 03-signed-in-case-list"
                                                 : "not started within its start's bound of 3 s, before its first stage";
            EXPECT_NE(ran.output.find(why), std::string::npos) << ran.output;
        } else {
            EXPECT_LT(ran.seconds, kEnding) << "held to the bound of a road that had ended\n" << ran.output;
        }
    }
}

// The stand-in as the job ends it: whether it ends when asked, is stopped and deaf to the
// request, or sticks in its own end, the job's end of it returns within seconds, and with
// nothing left running; one that had to be killed is named.
TEST(RoadJobEnds, TheStandInEndsWithinSecondsWhateverItDoes)
{
    constexpr double kEnding = 7; // asked, killed five seconds later, and the polls between
    const struct {
        const char* name;
        const char* then; // once it has printed its address
        bool killed;
    } rows[] = {
        {"ends-when-asked", "trap 'exit 0' TERM; while :; do sleep 0.1; done", false},
        {"stopped-and-deaf", "trap '' TERM; kill -STOP $$; while :; do sleep 0.1; done", true},
        {"stuck-in-its-end", "trap 'while :; do sleep 0.1; done' TERM; while :; do sleep 0.1; done", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path folder = Scratch(row.name);
        const std::filesystem::path standin = folder / "standin.sh";
        std::ofstream(standin) << "echo http://127.0.0.1:9/rvmds\n" << row.then << "\n";
        const std::string pid = (folder / "pid").string();
        const Ran ran = RunShell("timeout -s KILL 15 bash -c " +
                                 Quoted("source " + Quoted(kStartScript) + " && rivela_standin " + Quoted(folder.string()) +
                                        " bash " + Quoted(standin.string()) + " && echo \"$standin\" >" + Quoted(pid) +
                                        " && sleep 0.5 && rivela_end_process \"$standin\" \"the stand-in\""));
        int process = 0;
        std::ifstream(pid) >> process;
        ASSERT_GT(process, 1) << ran.output;
        const bool left = kill(process, 0) == 0;
        if (left)
            kill(process, SIGKILL);
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_FALSE(left) << "the stand-in still runs\n" << ran.output;
        EXPECT_LT(ran.seconds, kEnding) << ran.output;
        EXPECT_EQ(ran.output.find("the stand-in did not end within 5 s of being asked; killing it") != std::string::npos,
                  row.killed)
            << ran.output;
    }
}

// A job killed hard (a runner's SIGKILL to its process group) leaves nothing of the road's
// own session running: the road, its page engine and what they started end within seconds.
TEST(RoadJobEnds, AJobKilledHardTakesTheRoadWithIt)
{
    const std::filesystem::path folder = Scratch("killed");
    const std::string stage = (folder / "stage").string(), group = (folder / "group").string();
    const std::filesystem::path road = folder / "road.sh";
    std::ofstream(road) << "exec >" << Quoted((folder / "road.out").string()) << " 2>&1\n"
                        << "echo $$ >" << Quoted(group) << "\n"
                        << "echo \"at the stage 08-approval-pane, 7 reached before it\" >" << Quoted(stage) << "\n"
                        << "sleep 600 &\nsh -c 'sleep 600' &\ntrap '' TERM\nwhile :; do sleep 0.1; done\n";
    // The job: a session of its own as a terminal's job is, bounding a road that would run for ten minutes.
    const std::string job = "setsid bash -c " +
                            Quoted("echo $$ >" + Quoted((folder / "job").string()) + " && source " + Quoted(kStartScript) +
                                   " && rivela_bounded 600 600 " + Quoted(stage) + " bash " + Quoted(road.string())) +
                            " >" + Quoted((folder / "job.out").string()) + " 2>&1 &";
    ASSERT_EQ(std::system(job.c_str()), 0);
    int jobGroup = 0, roadGroup = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((jobGroup <= 1 || roadGroup <= 1) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream(folder / "job") >> jobGroup;
        std::ifstream(group) >> roadGroup;
    }
    ASSERT_GT(jobGroup, 1) << "the job never started";
    ASSERT_GT(roadGroup, 1) << "the road never started";
    ASSERT_NE(jobGroup, roadGroup);
    ASSERT_FALSE(RunningInGroup(roadGroup).empty());
    ASSERT_EQ(kill(-jobGroup, SIGKILL), 0);
    // Asked, killed five seconds later: well within fifteen.
    const auto cut = std::chrono::steady_clock::now();
    std::vector<int> running = RunningInGroup(roadGroup);
    while (!running.empty() && std::chrono::steady_clock::now() - cut < std::chrono::seconds(15)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running = RunningInGroup(roadGroup);
    }
    for (const int pid : running)
        kill(pid, SIGKILL);
    EXPECT_TRUE(running.empty()) << running.size() << " process(es) of the road's group outlive the job";
}

// A temporary folder that is full: the stand-in, which cannot write its address there, ends,
// and the job names the folder as the cause instead of a stand-in that did not start. The
// folder is a tiny file system of the test's own, filled, in a mount namespace of its own.
TEST(RoadJobEnds, AFullTemporaryFolderIsNamed)
{
    const std::filesystem::path folder = Scratch("full");
    const Ran probe = RunShell("unshare -rm sh -c " +
                               Quoted("mount -t tmpfs -o size=16k tmpfs " + Quoted(folder.string()) + " && echo mounted"));
    if (probe.output.find("mounted") == std::string::npos)
        GTEST_SKIP() << "no mount namespace of its own here: " << probe.output;
    const std::string inside = "mount -t tmpfs -o size=16k tmpfs " + Quoted(folder.string()) + " && (cat /dev/zero >" +
                               Quoted((folder / "filler").string()) + " 2>/dev/null; true) && source " +
                               Quoted(kStartScript) + " && rivela_standin " + Quoted(folder.string()) + " " +
                               Quoted(RIVELA_STANDIN_PROGRAM) + " --case " + Quoted(folder.string()) +
                               "; status=$?; rivela_end_process \"$standin\" \"the stand-in\"; exit $status";
    const Ran ran = RunShell("timeout -s KILL 60 unshare -rm bash -c " + Quoted(inside));
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_NE(ran.output.find("rivela: the temporary folder " + folder.string() + " is full or not writable"),
              std::string::npos)
        << ran.output;
    EXPECT_NE(ran.output.find("rivela-standin: cannot write its address to standard output"), std::string::npos)
        << ran.output;
    EXPECT_EQ(ran.output.find("the stand-in did not start"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("did not end within 5 s"), std::string::npos) << ran.output;
}
