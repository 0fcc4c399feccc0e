// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every application test program: one QApplication for all tests, with
// the user's folders (settings, data, caches, downloads) moved into a temporary
// folder so that no test touches the real ones. Tests talk to servers on 127.0.0.1 over
// plain http: the development environment's rules.
#include "app/platform/UrlPolicy.h"
#include "testing/HangReport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define RIVELA_LEAKS_AT_MAIN_END 1
#endif

namespace {

// Which test runs, for a program that overruns its bound: ctest's kill says nothing of
// it, and the brief output names no test. Never deleted: the watch may read it while
// the program ends.
struct Running {
    std::mutex mutex;
    std::string name;
    std::string last;
    std::chrono::steady_clock::time_point since;
    int ended = 0;

    std::string Describe()
    {
        std::lock_guard lock(mutex);
        if (name.empty())
            return "between tests, " + std::to_string(ended) + " ended" +
                   (last.empty() ? std::string() : ", the last " + last);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since).count();
        return "in " + name + " for " + std::to_string(seconds) + " s, " + std::to_string(ended) +
               " tests ended before it";
    }
};

class RunningListener : public ::testing::EmptyTestEventListener {
public:
    explicit RunningListener(Running* running) : m_running(running) {}
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard lock(m_running->mutex);
        m_running->name = std::string(info.test_suite_name()) + "." + info.name();
        m_running->since = std::chrono::steady_clock::now();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(m_running->mutex);
        m_running->last = m_running->name;
        m_running->name.clear();
        ++m_running->ended;
    }

private:
    Running* m_running;
};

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

// A little before the program's bound, says which test runs and where every thread is,
// and ends the program. It watches to the process's end, for a hang after the last test.
void WatchTheBound(Running* running)
{
    const QByteArray given = qgetenv(hangreport::kProgramBoundVariable);
    const int bound = given.toInt();
    if (bound <= 0)
        return;
    // Left for gdb to read the stacks (tens of seconds for a sanitizer build on a busy
    // machine) and for the report.
    const int reserve = std::clamp(bound / 5, 15, 90);
    const int fire = bound - reserve;
    std::thread([running, bound, fire, reserve] {
        std::this_thread::sleep_for(std::chrono::seconds(fire));
        Say(std::string("\n[  BOUND   ] ") + program_invocation_short_name + " still running after " +
            std::to_string(fire) + " s of its " + std::to_string(bound) + " s bound, " + running->Describe() +
            "; its threads:\n");
        Say(hangreport::ThreadStacks(::getpid(), reserve - 10));
        Say("[  BOUND   ] ended at the bound\n");
        std::_Exit(1);
    }).detach();
}

#ifdef RIVELA_LEAKS_AT_MAIN_END
// Threads of this process other than the caller that are not asleep (an idle pool
// thread sleeps; one still ending after it was waited for runs), or -1 when unknown.
int ThreadsAwake()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    const std::string self = std::to_string(gettid());
    int awake = 0;
    while (const dirent* entry = readdir(tasks)) {
        const std::string id = entry->d_name;
        if (id == "." || id == ".." || id == self)
            continue;
        char state = '?';
        if (FILE* stat = std::fopen(("/proc/self/task/" + id + "/stat").c_str(), "r")) {
            // The state follows the command name, which is in parentheses and may hold spaces.
            char line[512] = {};
            const size_t n = std::fread(line, 1, sizeof line - 1, stat);
            std::fclose(stat);
            const std::string text(line, n);
            const size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size())
                state = text[close + 2];
        }
        awake += state != 'S' && state != '?';
    }
    closedir(tasks);
    return awake;
}

// The leak check, run here rather than at exit. At exit it races Qt's global objects:
// their destructors end pool threads (host lookups) and return while those threads are
// still ending, and a thread the checker finds half gone has its stack and TLS left
// unscanned, so what they hold reads as leaked. Here those objects still stand, and the
// threads the application object ended are given time to finish first.
void CheckLeaksNow()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int calm = 0;
    while (calm < 3 && std::chrono::steady_clock::now() < until) {
        calm = ThreadsAwake() == 0 ? calm + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    __lsan_do_leak_check();
}
#endif

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    auto* running = new Running;
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningListener(running));
    WatchTheBound(running);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR",
                             "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    // Qt takes the documents and downloads folders from the user's folder list, not from
    // the environment: without this list in the program's own configuration they would
    // be the user's real ones (upload resume records, page downloads).
    {
        QFile dirs(home.filePath(QStringLiteral("xdg_config_home/user-dirs.dirs")));
        if (!dirs.open(QIODevice::WriteOnly))
            return 2;
        for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR"})
            dirs.write(QByteArray(name) + "=\"" + qgetenv(name) + "\"\n");
        if (!dirs.flush())
            return 2;
    }
    // Without a session bus address libdbus forks this many-threaded process to look for
    // a bus; under the sanitizers the child can stall on an allocator lock held at the
    // fork, and the test with it. Tests that need a bus start one and set its address.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rivela-no-bus");
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName("Rivela");
        QApplication::setApplicationName("Rivela");
        platform::SetNetworkEnvironment(4);
        result = RUN_ALL_TESTS();
    }
#ifdef RIVELA_LEAKS_AT_MAIN_END
    CheckLeaksNow();
#endif
    return result;
}
