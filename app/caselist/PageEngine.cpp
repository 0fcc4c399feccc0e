// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/PageEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cerrno>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pageengine {
namespace {

// Decides before the page engine starts whether it could run, and words the messages for when it
// cannot or when its page process ends. Gathering reads the user, environment, arguments and file
// system into a plain facts record; the check then works on that record alone and returns the
// first refusal. Separately, a load bound holds a single-shot timer that the engine's start,
// progress and end signals drive.
const char kHelperName[] = "QtWebEngineProcess";
const char kResourcesFile[] = "qtwebengine_resources.pak";

// What Chromium itself tries before it gives up on its namespace sandbox (the
// setuid one is off in Qt WebEngine): a child in a new user namespace.
bool CanStartInNewUserNamespace()
{
    // The trial runs in a child because unshare changes the process that calls it; the application
    // itself stays in its own namespace. The child leaves through _exit, so it runs none of the
    // exit handlers and flushes none of the buffers copied from the parent.
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    // A signal can interrupt the wait before the child is reaped, so EINTR waits again; another
    // error counts as no namespace.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child killed by a signal has no exit code of its own and counts as a refusal too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The engine's switches as it splits them: on spaces, double quotes grouping.
QStringList SplitSwitches(const QString& text)
{
    // Quotes are dropped and may stand inside an item: --a="b c" --no-sandbox gives two items,
    // "--a=b c" and "--no-sandbox".
    QStringList out;
    QString current;
    bool quoted = false, any = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            // Marks an item as begun even when nothing is between the quotes, so "" yields an
            // empty item while a run of spaces yields none.
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any)
                out << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last item has no space after it; text with an unclosed quote also ends here.
    if (any)
        out << current;
    return out;
}

// The engine looks in these places, in order, unless its variable names one.
QStringList Candidates(const char* variable, const QStringList& defaults)
{
    // A variable set to nothing counts as unset here, and the defaults apply.
    const QString fromEnv = qEnvironmentVariable(variable);
    return fromEnv.isEmpty() ? defaults : QStringList{fromEnv};
}

QString OwnFolder()
{
    return QDir::homePath() + QStringLiteral("/.") + QCoreApplication::applicationName();
}

} // namespace

bool SandboxSwitchedOff(bool disableSandboxSet, const std::optional<QString>& chromiumFlags,
                        const QStringList& arguments)
{
    if (disableSandboxSet)
        return true;
    QStringList switches;
    if (chromiumFlags) {
        // Flags that are set but empty still win: the list stays empty and the arguments are not
        // looked at.
        switches = SplitSwitches(*chromiumFlags);
    } else {
        for (qsizetype i = 0; i < arguments.size(); ++i)
            if (arguments[i].compare(QStringLiteral("--webEngineArgs"), Qt::CaseInsensitive) == 0) {
                // Everything after the first marker counts as a switch, whatever its form; the
                // marker itself matches in any letter case.
                switches = arguments.mid(i + 1);
                break;
            }
    }
    // Chromium takes "-" or "--" before a switch and a value after "=".
    for (QString item : switches) {
        if (!item.startsWith(u'-'))
            continue;
        // Both "-no-sandbox" and "--no-sandbox=1" come down to "no-sandbox". The comparison is
        // exact, so a longer name such as "no-sandbox-x" does not match.
        item = item.mid(item.startsWith(QStringLiteral("--")) ? 2 : 1).section(u'=', 0, 0);
        if (item == QStringLiteral("no-sandbox"))
            return true;
    }
    return false;
}

// The order matters: root is tested before namespaces because gathering skips the namespace trial
// for root and leaves that fact at its default of true. Both sandbox tests are passed over when
// the sandbox is off, while the helper and resources are needed either way.
std::optional<EngineRefusal> CheckEngine(const EngineFacts& facts)
{
    const QString restart = QStringLiteral("然后重新启动 Rivela。");
    if (!facts.sandboxOff && facts.root)
        return EngineRefusal{
            QStringLiteral("显示病例列表的网页引擎（Chromium）不能以 root 身份在其沙箱中运行，Rivela 没有启动它。"),
            QStringLiteral("请以普通用户身份启动 Rivela。若必须以 root 运行，请设置环境变量 "
                           "QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动：页面来自病例服务，没有沙箱时它不再与系统隔离。"),
            QStringLiteral("the case list's page engine (Chromium) does not run as root with its sandbox on: start "
                           "rivela as a normal user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run the page without "
                           "the sandbox")};
    if (!facts.sandboxOff && !facts.userNamespaces)
        return EngineRefusal{
            QStringLiteral("显示病例列表的网页引擎（Chromium）无法建立沙箱：本系统不允许新建用户命名空间。"),
            QStringLiteral("请允许非特权用户命名空间（例如 sysctl kernel.unprivileged_userns_clone=1），或设置环境变量 "
                           "QTWEBENGINE_DISABLE_SANDBOX=1（页面不再与系统隔离），") + restart,
            QStringLiteral("the case list's page engine (Chromium) has no usable sandbox: user namespaces are not "
                           "allowed here; allow them, or set QTWEBENGINE_DISABLE_SANDBOX=1")};
    if (!facts.helperFound)
        return EngineRefusal{
            // Both values go in with one arg call, so a "%1" inside a path is not taken for a
            // placeholder.
            QStringLiteral("找不到网页引擎的辅助程序 %1（查找位置：%2）。").arg(QLatin1String(kHelperName), facts.helperProgram),
            QStringLiteral("请安装 Qt WebEngine（Debian 的 libqt6webenginecore6-bin），或让环境变量 "
                           "QTWEBENGINEPROCESS_PATH 指向该程序，") + restart,
            QStringLiteral("the case list's page engine cannot start: %1 is not at %2")
                .arg(QLatin1String(kHelperName), facts.helperProgram)};
    if (!facts.resourcesFound)
        return EngineRefusal{
            QStringLiteral("找不到网页引擎的资源文件 %1（查找位置：%2）。")
                .arg(QLatin1String(kResourcesFile), facts.resourceFolders.join(QStringLiteral("、"))),
            QStringLiteral("请安装 Qt WebEngine 的数据（Debian 的 libqt6webengine6-data），或让环境变量 "
                           "QTWEBENGINE_RESOURCES_PATH 指向其所在文件夹，") + restart,
            QStringLiteral("the case list's page engine cannot start: no %1 in %2")
                .arg(QLatin1String(kResourcesFile), facts.resourceFolders.join(QStringLiteral(", ")))};
    return std::nullopt;
}

EngineRefusal PageProcessEnded(PageEnd how, int exitCode)
{
    const QString remedy = QStringLiteral("请通过菜单“切换账号”重新登录，病例列表会重新加载；其他功能不受影响。");
    // A process that never started has no meaningful exit code, so this message leaves it out.
    if (how == PageEnd::NotStarted)
        return EngineRefusal{QStringLiteral("病例列表页面的进程没能启动。"), remedy,
                             QStringLiteral("the case list's page process could not be started")};
    const bool crashed = how == PageEnd::Crashed;
    return EngineRefusal{
        QStringLiteral("病例列表页面的进程意外%1（退出码 %2）。")
            .arg(crashed ? QStringLiteral("崩溃") : QStringLiteral("结束"))
            .arg(exitCode),
        remedy,
        QStringLiteral("the case list's page process %1 (exit code %2)")
            .arg(crashed ? QStringLiteral("crashed") : QStringLiteral("was killed"))
            .arg(exitCode)};
}

EngineFacts GatherEngineFacts()
{
    EngineFacts facts;
    facts.root = getuid() == 0;
    // The optional keeps "unset" apart from "set but empty", which SandboxSwitchedOff treats
    // differently.
    const std::optional<QString> flags = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")
                                             ? std::optional<QString>(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"))
                                             : std::nullopt;
    facts.sandboxOff = SandboxSwitchedOff(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), flags,
                                          QCoreApplication::arguments());
    // Chromium asks only when it would use the sandbox and the user is not root.
    if (!facts.sandboxOff && !facts.root)
        facts.userNamespaces = CanStartInNewUserNamespace();

    const QString appFolder = QCoreApplication::applicationDirPath();
    const QString helper = QLatin1String(kHelperName);
    const QStringList programs =
        Candidates("QTWEBENGINEPROCESS_PATH", {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + helper,
                                               appFolder + u'/' + helper, OwnFolder() + u'/' + helper});
    facts.helperFound = false;
    // One hit among the candidates is enough; the full list is kept for the message, so the user
    // sees where it was looked for.
    for (const QString& program : programs)
        if (QFileInfo(program).isFile())
            facts.helperFound = true;
    facts.helperProgram = programs.join(QStringLiteral(", "));

    const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
    facts.resourceFolders =
        Candidates("QTWEBENGINE_RESOURCES_PATH", {data + QStringLiteral("/resources"), data, appFolder, OwnFolder()});
    facts.resourcesFound = false;
    for (const QString& folder : facts.resourceFolders)
        if (QFileInfo(folder + u'/' + QLatin1String(kResourcesFile)).isFile())
            facts.resourcesFound = true;
    return facts;
}

// The timer is both sender and context of the connection, so the captured this is not used once
// the timer member is destroyed. An empty stop function is allowed and makes expiry do nothing.
LoadBound::LoadBound(std::function<void()> stop) : m_stop(std::move(stop))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        if (m_stop)
            m_stop();
    });
}

// The waiting flag is used up by one start. A start with no request pending, such as one the page
// makes itself, returns early and leaves the timer as it was.
void LoadBound::Started()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_timer.start(m_interval);
}

// Restarts a running timer but never wakes a stopped one, so progress reported after the end or
// the expiry has no effect. With the default 30000 ms, progress at 20 s moves the expiry to 50 s.
void LoadBound::Progressed()
{
    if (m_timer.isActive())
        m_timer.start(m_interval);
}

// The waiting flag is left alone: if an earlier load ends after a new one was requested, the new
// one still gets its bound when it starts.
void LoadBound::Ended()
{
    m_timer.stop();
}

} // namespace pageengine
