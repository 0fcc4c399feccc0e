// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the case list's page engine (Chromium inside Qt WebEngine) can start in
// this process. Chromium does not report its refusals: it ends the whole process
// (exit(1) when run as root with its sandbox on, an abort when no sandbox can be
// set up or its helper program or resources are missing). So the facts it checks
// are gathered before the first web object exists, and a refusal becomes a message
// in the case-list tab instead of the end of the application.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace pageengine {

struct EngineFacts {
    bool root = false;           // the real user id is 0
    bool sandboxOff = false;     // switched off by the environment or the engine's switches
    bool userNamespaces = true;  // a process can start in a new user namespace (the sandbox's means)
    QString helperProgram;       // where the engine's helper program was looked for
    bool helperFound = true;
    QStringList resourceFolders; // where its resources were looked for
    bool resourcesFound = true;
};

// Why the engine will not start and what the user can do about it.
struct EngineRefusal {
    QString reason; // shown in the tab
    QString remedy; // shown in the tab
    QString log;    // one English line for the terminal
};

// The first refusal the facts lead to; none when the engine can start.
std::optional<EngineRefusal> CheckEngine(const EngineFacts& facts);

// Whether the engine runs without its sandbox: QTWEBENGINE_DISABLE_SANDBOX set (to
// anything), or "--no-sandbox" among its switches. Those come from
// QTWEBENGINE_CHROMIUM_FLAGS when that is set (the program's arguments are then
// ignored), else from the program's arguments after "--webEngineArgs".
bool SandboxSwitchedOff(bool disableSandboxSet, const std::optional<QString>& chromiumFlags,
                        const QStringList& arguments);

// How the page's process ended while the page was shown.
enum class PageEnd { Crashed, Killed, NotStarted };
EngineRefusal PageProcessEnded(PageEnd how, int exitCode);

// The idle bound of a load the application asked for, as a request's time-out is: it
// runs from the engine's start of that load, restarts with each progress and ends with
// the load; expired, it calls stop once. The engine's own start-up (seconds on a slow
// machine, before any request) is no silence of the service, and a stop sent before
// the engine has started the load drops it without a word: no start, no end, a blank
// page for good. GUI thread only.
class LoadBound {
public:
    explicit LoadBound(std::function<void()> stop);
    void SetInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    // The application asks for a load (before handing it to the engine, which may report
    // its start at once): the bound waits for that start.
    void Requested() { m_waiting = true; }
    // The engine started a load: bounded when it is one the application asked for.
    void Started();
    void Progressed();
    void Ended();
    bool Running() const { return m_timer.isActive(); }

private:
    std::function<void()> m_stop;
    std::chrono::milliseconds m_interval{30000};
    QTimer m_timer;
    bool m_waiting = false;
};

// The facts of this process (its environment, user, arguments and the installed
// engine). Needs the application object; starts no web object.
EngineFacts GatherEngineFacts();

} // namespace pageengine
