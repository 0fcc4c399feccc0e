// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/QvUtilityObj.h"

#include "app/platform/Alerts.h"
#include "app/platform/Clock.h"
#include "app/platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Points an environment variable elsewhere for one test.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body overwrites it. The name is
    // kept as a pointer and not copied, so it must outlive the object; string literals do.
    ScopedEnv(const char* name, const QString& value) : m_name(name), m_old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    // A null value means the variable was not set, so it is removed again and not left empty.
    // Nested objects unwind in reverse, each handing back what the one around it had set.
    ~ScopedEnv() { m_old.isNull() ? qunsetenv(m_name) : qputenv(m_name, m_old); }

private:
    const char* m_name;
    QByteArray m_old;
};

TEST(QvUtilityObj, Md5OfUtf8Text)
{
    // The digest is taken over the UTF-8 bytes, so the two Chinese characters count as six bytes.
    struct Case {
        QString text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"中文", "a7bac2239fcdcb3a067903d8077c4a07"},
        {QString("ab") + QChar(0) + "cd", "187ef4436122d1cc2f40dc2b92f0eba0"}, // up to the zero byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvUtilityObj::md5(c.text), QString(c.digest)) << c.digest;
}

TEST(QvUtilityObj, DatesUseTheCalendarYear)
{
    // 30 December 2024 lies in the first week of 2025.
    platform::SetClockForTesting([] { return QDateTime(QDate(2024, 12, 30), QTime(23, 59, 58)); });
    // A format with the week-based year would give 20251230 here, a year too late.
    EXPECT_EQ(QvUtilityObj::getCurrentDate(), "20241230");
    EXPECT_EQ(QvUtilityObj::getCurrentTimes(), "2024-12-30 23:59:58");
    platform::SetClockForTesting([] { return QDateTime(QDate(2021, 1, 2), QTime(0, 0, 1)); });
    EXPECT_EQ(QvUtilityObj::getCurrentDate(), "20210102"); // week-based: 2020
    // An empty function gives the real clock back. The replacement is global, so without this the
    // tests that follow would still see 2021.
    platform::SetClockForTesting({});
    EXPECT_EQ(QvUtilityObj::getCurrentDate(), QDate::currentDate().toString("yyyyMMdd"));
    EXPECT_TRUE(QvUtilityObj::getSystemVersion().contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+$")));
}

TEST(QvUtilityObj, RequestSuccessCodes)
{
    // Success is 200 to 299 with both ends included. Text counts by its leading number, so "
    // 250ok" passes as 250, and the fraction of 250.7 does no harm. A boolean, a list and an unset
    // value are failures, even a list that holds 200.
    struct Case {
        QVariant value;
        bool success;
    } cases[] = {
        {200, true},        {299, true},         {300, false},       {199, false},     {QString("204"), true},
        {QString(" 250ok"), true}, {QString("abc"), false}, {QVariant(), false}, {-200, false}, {250.7, true},
        {true, false},      {QVariantList{200}, false}, {QByteArray("201"), true}, {qulonglong(201), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvUtilityObj::isNetworkRequestSuccess(c.value), c.success) << c.value.toString().toStdString();
    EXPECT_TRUE(QvUtilityObj::isValidJSONString("{\"a\":[1,2]}"));
    EXPECT_FALSE(QvUtilityObj::isValidJSONString("{\"a\":"));
}

TEST(QvUtilityObj, FoldersArePrivateToTheUser)
{
    QTemporaryDir dir;
    // The folder is declared first and so outlives these four, which put the variables back before
    // it is deleted.
    ScopedEnv tmp("TMPDIR", dir.filePath("tmp"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.filePath("run"));
    ScopedEnv cache("XDG_CACHE_HOME", dir.filePath("cache"));
    ScopedEnv downloads("XDG_DOWNLOAD_DIR", dir.filePath("Downloads"));
    // Only the temporary and runtime folders are made in advance; the cache folder does not exist
    // yet and has to be created by the function that returns it.
    QDir().mkpath(dir.filePath("tmp"));
    QDir().mkpath(dir.filePath("run"));
    const auto mode = [](const QString& path) { return QFileInfo(path).permissions(); };
    // Qt reports the rights of the owner and of the current user as separate bits, so both sets
    // are listed. Comparing for equality also rules out any right for the group or others.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                           QFile::WriteUser | QFile::ExeUser;

    // The session's runtime folder, not the shared temporary folder.
    const QString temp = QvUtilityObj::getTempFolder();
    EXPECT_EQ(temp, dir.filePath("run/Rivela"));
    EXPECT_EQ(mode(temp), ownerOnly);
    // A second call has to accept the folder the first one made, not take it for something in the
    // way.
    EXPECT_EQ(QvUtilityObj::getTempFolder(), temp);
    EXPECT_EQ(QvUtilityObj::getAppCacheFolder(), dir.filePath("cache/Rivela"));
    EXPECT_EQ(mode(dir.filePath("cache/Rivela")), ownerOnly);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tmp/Rivela")));
    EXPECT_TRUE(QvUtilityObj::getCaseImagesZipFile("C001").endsWith("/C001.zip"));

    // Without a runtime folder: beside the caches.
    {
        // A null string leaves the variable set but empty, which must count as having no runtime
        // folder. The inner block ends the override before the next case.
        ScopedEnv noRuntime("XDG_RUNTIME_DIR", QString());
        EXPECT_EQ(QvUtilityObj::getTempFolder(), dir.filePath("cache/Rivela-temp"));
    }

    // A file in the way: a fresh folder of its own beside it.
    QDir().mkpath(dir.filePath("blocked"));
    // A regular file now has the very name the cache folder would take.
    QFile blocker(dir.filePath("blocked/Rivela"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnv blockedCache("XDG_CACHE_HOME", dir.filePath("blocked"));
    const QString fresh = QvUtilityObj::getAppCacheFolder();
    EXPECT_TRUE(fresh.startsWith(dir.filePath("blocked/Rivela-"))) << fresh.toStdString();
    EXPECT_EQ(mode(fresh), ownerOnly);
    // The file in the way is neither deleted nor replaced.
    EXPECT_TRUE(QFileInfo(dir.filePath("blocked/Rivela")).isFile());
}

// getTempFolder() as that account: here for this process's own, in a child process
// that becomes the account otherwise (only root can). What it answered, or "failed".
QString TempFolderAs(uid_t account)
{
    // No change of account is needed, so the call runs in this process and no child is started.
    if (account == ::geteuid())
        return QvUtilityObj::getTempFolder();
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("failed");
    // If the fork fails, child is -1: both loops are passed over and the function ends in a
    // "failed" text.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Groups go first and the user last, because after setuid the process no longer has the
        // right to change its groups. The child leaves through _exit, so the destructors and exit
        // handlers copied from the test process do not run in it.
        if (::setgroups(0, nullptr) != 0 || ::setgid(account) != 0 || ::setuid(account) != 0)
            ::_exit(2);
        const QByteArray path = QFile::encodeName(QvUtilityObj::getTempFolder());
        // A partial write counts as failure, so the parent does not take a shortened path for the
        // answer.
        const bool written = ::write(fds[1], path.constData(), size_t(path.size())) == path.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    QByteArray answer;
    char buffer[512];
    // Bounded: a child that hangs is killed after forty seconds.
    for (int waited = 0; child > 0 && waited < 200; ++waited) {
        // Each wait lasts at most 100 ms, so 200 rounds make 20 seconds; the loop that collects
        // the child adds up to 20 more.
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        // A read of 0 is the end of the answer. It arrives once the child is gone, because the
        // parent has closed its own copy of the writing end.
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    pid_t ended = 0;
    // WNOHANG returns 0 while the child still runs, so the loop can give up instead of blocking.
    for (int waited = 0; child > 0 && ended == 0 && waited < 200; ++waited)
        if ((ended = ::waitpid(child, &status, WNOHANG)) == 0)
            ::usleep(100 * 1000);
    // The second waitpid, after the kill, collects the dead child so that it does not remain as a
    // zombie.
    if (child > 0 && ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return QStringLiteral("failed: killed");
    }
    if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return QFile::decodeName(answer);
    // This is the raw wait status, not the exit code: on Linux exit code 2 appears as 512. The
    // text is no absolute path, so the caller's comparison fails and prints it.
    return QStringLiteral("failed: status %1").arg(status);
}

// The session's runtime folder when it is this account's own and nobody else can
// rename what it holds; the caches when not; this account's own folder in the system's
// temporary folder when neither serves. Never none. Run as this process's account and,
// under root, once more as an ordinary account in a child process.
TEST(QvUtilityObj, TempFolderFallsBackWhenTheRuntimeFolderCannotServe)
{
    enum class Where { Runtime, Cache, Temp };
    constexpr uid_t kOrdinary = 65534; // "nobody"
    constexpr uid_t kOther = 65533;    // an account that is neither
    // One state of the runtime folder and the place that must be chosen for it. The flags with
    // defaults are needed by single rows only.
    struct Row {
        const char* state;
        mode_t runtimeMode;
        bool runtimeOfAnother; // needs root
        Where where;           // for an ordinary account
        bool cacheOpenToAll = false;
        bool rootWritesAnyway = false; // root can write into it: used
        bool missing = false;
    };
    // The second and third rows differ in the sticky bit alone: with it, others may add entries
    // but not rename or delete those of somebody else, so the folder still serves. Being owned by
    // another account rules it out whatever the mode.
    const Row rows[] = {
        {"own, closed to others", 0700, false, Where::Runtime},
        {"own, writable by all with the sticky bit (as /tmp)", 01777, false, Where::Runtime},
        {"own, writable by all without the sticky bit", 0777, false, Where::Cache},
        {"own, closed to writing", 0500, false, Where::Cache, false, true},
        {"another account's, closed to others (su kept its variable)", 0700, true, Where::Cache},
        {"another account's, writable by all with the sticky bit", 01777, true, Where::Cache},
        {"naming no folder", 0700, false, Where::Cache, false, false, true},
        {"open to all, and the caches likewise", 0777, false, Where::Temp, true},
    };
    // Without root there is one pass, as the current account. Root adds a pass as an ordinary one,
    // since root is not held back by permission bits.
    std::vector<uid_t> runners{::geteuid()};
    if (::geteuid() == 0)
        runners.push_back(kOrdinary);
    for (const uid_t runner : runners) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.state) + " as uid " + std::to_string(runner));
            // Only this row is passed over, with a printed note; a gtest skip would end the whole
            // test.
            if (row.runtimeOfAnother && ::geteuid() != 0) {
                std::printf("[  SKIPPED ] \"%s\": only root can give a folder to another account\n", row.state);
                continue;
            }
            // In the system's own temporary folder: the program's private one (0700) would
            // stop the child that runs as another account on its way in.
            QTemporaryDir dir(QStringLiteral("/tmp/rivela-utility-XXXXXX"));
            ::chmod(QFile::encodeName(dir.path()).constData(), 0755); // the child passes through
            // The mode is set in a step of its own because mkpath is subject to the umask, which
            // could turn 0777 into 0755. Ownership can be given away only by root, so it is
            // changed only then.
            const auto make = [&](const QString& name, uid_t owner, mode_t mode) {
                const QString path = dir.filePath(name);
                QDir().mkpath(path);
                if (::geteuid() == 0) {
                    EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
                }
                ::chmod(QFile::encodeName(path).constData(), mode);
                return path;
            };
            // The path is formed even when the folder is not made, so in the "missing" row the
            // variable names something that does not exist.
            const QString runtime = dir.filePath("run");
            if (!row.missing)
                make("run", row.runtimeOfAnother ? kOther : runner, row.runtimeMode);
            // The open mode goes to the parent "home"; "cache" below it is not made here. The
            // caches are thus refused because of the folder that holds them.
            const QString caches = make("home", runner, row.cacheOpenToAll ? 0777 : 0700) + "/cache";
            const QString temp = make("tmp", runner, 01777);
            ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
            ScopedEnv cacheEnv("XDG_CACHE_HOME", caches);
            ScopedEnv tmpEnv("TMPDIR", temp);

            // Mode 0500 stops an ordinary account but not root, so that row has two right answers.
            Where where = row.where;
            if (row.rootWritesAnyway && runner == 0)
                where = Where::Runtime;
            // The last fallback carries the account number, for example "Rivela-65534", since
            // several accounts share the temporary folder.
            const QString expected = where == Where::Runtime ? runtime + "/Rivela"
                                     : where == Where::Cache ? caches + "/Rivela-temp"
                                                             : temp + QStringLiteral("/Rivela-%1").arg(runner);
            const QString folder = TempFolderAs(runner);
            EXPECT_EQ(folder.toStdString(), expected.toStdString());
            struct stat st {};
            // lstat does not follow links, so a symbolic link to a folder would fail the next
            // check.
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, runner);
            // The mask keeps the nine permission bits and leaves out the sticky and set-id bits.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            // Nothing is made in a runtime folder that does not serve.
            if (where != Where::Runtime && !row.missing) {
                EXPECT_FALSE(QFileInfo::exists(runtime + "/Rivela"));
            }
            ::chmod(QFile::encodeName(runtime).constData(), 0700); // so that the folder can go
        }
    }
}

TEST(QvUtilityObj, LibrariesAreResources)
{
    QTemporaryDir dir;
    // Only this bundle exists in the resource folder, which is why the other path comes back null.
    QDir(dir.path()).mkpath("Attachment.bundle");
    platform::SetResourceFolder(dir.path());
    EXPECT_EQ(QvUtilityObj::getAttachmentPath(), dir.filePath("Attachment.bundle"));
    EXPECT_TRUE(QvUtilityObj::getBKTPath().isNull());
    EXPECT_EQ(QvUtilityObj::getResourcePath(), dir.path());
    // The resource folder is global, so it is reset before the temporary one disappears.
    platform::SetResourceFolder({});
}

TEST(QvUtilityObj, AlertsAndParameters)
{
    QStringList texts;
    int answer = 0;
    // The responder answers in place of a user, so no box waits for a click. It captures the
    // answer by reference, and changing the variable changes the next reply: 0 means yes to a
    // question, 1 means no.
    platform::SetAlertResponder([&](QMessageBox& box) {
        texts << box.text();
        return answer;
    });
    EXPECT_TRUE(QvUtilityObj::showAlertQuestionWithInfo("确认关闭影像资料?"));
    answer = 1;
    EXPECT_FALSE(QvUtilityObj::showAlertQuestionWithInfo("确认注销？"));
    answer = 0;
    QvUtilityObj::showAlertWithMessage("导出成功！");
    QvUtilityObj::showAlertWithError("下载失败");
    // Cleared while the captured list and answer still exist; a responder left in place would
    // refer to locals that are gone.
    platform::SetAlertResponder({});
    // The list also fixes the order and shows that each call opened exactly one box, with its text
    // unchanged.
    EXPECT_EQ(texts, (QStringList{"确认关闭影像资料?", "确认注销？", "导出成功！", "下载失败"}));

    const QVariantMap image = QvUtilityObj::getDownloadCaseImageParameters("C001", 2, "cp9");
    EXPECT_EQ(image.value("sizeType").toInt(), 3);
    EXPECT_EQ(image.value("isDynamic").toInt(), 1);
    EXPECT_EQ(image.value("itemCode").toInt(), 0);
    EXPECT_EQ(image.value("filePosition").toInt(), 0);
    EXPECT_EQ(image.value("casePhaseId").toString(), "cp9");
    const QVariantMap file = QvUtilityObj::getDownloadFileParameters("C001", 2, 1041);
    // Comparing whole maps also rules out extra entries, while the image parameters above are
    // checked key by key.
    EXPECT_EQ(file, (QVariantMap{{"fileType", 1041}, {"caseNo", "C001"}, {"phaseNo", 2}}));
}

} // namespace
