// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every application test program: one QApplication for all tests, nobody at
// its screen (testing/QtUnattended.h), with the user's folders (settings, data, caches,
// downloads) moved into a temporary folder so that no test touches the real ones. Tests talk to servers on 127.0.0.1 over
// plain http: the development environment's rules.
#include "app/platform/UrlPolicy.h"
#include "app/platform/UserDefaults.h"
#include "testing/QtUnattended.h"
#include "testing/TestRunning.h"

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
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // Cut at its bound, the program still takes its home along, and every folder its
    // tests made in the temporary folder with it.
    testrunning::WatchTheBound(home.path().toStdString());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR",
                             "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    // The temporary folder too: what a test leaves there (a file written at exit into a
    // folder the test removed) goes with the home.
    {
        const QString tmp = home.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("TMPDIR", QFile::encodeName(tmp));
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
        const qtunattended::Guard unattended;
        result = RUN_ALL_TESTS();
    }
    // The user defaults are written once more at exit, when the home has gone, and would
    // make their folder again: written now, into the home.
    platform::UserDefaults::UseFileForTesting(home.filePath(QStringLiteral("user-defaults.ini")));
#ifdef RIVELA_LEAKS_AT_MAIN_END
    CheckLeaksNow();
#endif
    return result;
}
