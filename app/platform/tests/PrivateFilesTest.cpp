// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FilePanels.h"
#include "app/platform/PrivateFiles.h"
#include "testing/QtChild.h"
#include "testing/QtWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUid = 65534; // "nobody"

struct stat Lstat(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A row that needs root, said to be skipped when the test is not run as root.
bool SkippedWithoutRoot(bool needsRoot, const char* state)
{
    if (!needsRoot || ::geteuid() == 0)
        return false;
    std::printf("[  SKIPPED ] \"%s\": only root can give a folder to another account\n", state);
    return true;
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A folder the application may use: a real folder of this user, 0700.
void ExpectPrivate(const QString& folder)
{
    ASSERT_FALSE(folder.isEmpty());
    const struct stat st = Lstat(folder);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder.toStdString();
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
}

std::function<void(const QString&, const QString&)> OtherAccountsFolder(mode_t mode)
{
    return [mode](const QString& path, const QString&) {
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid), 0);
    };
}

TEST(PrivateFiles, HostileFolderStates)
{
    struct Row {
        const char* state;
        std::function<void(const QString& path, const QString& victim)> make;
        bool usedAsIs;
        bool needsRoot; // another owner can only be made by root
    };
    const Row rows[] = {
        {"missing", [](const QString&, const QString&) {}, true, false},
        {"own, left readable by an earlier version",
         [](const QString& p, const QString&) { ::mkdir(QFile::encodeName(p).constData(), 0755); }, true, false},
        {"own but writable by everybody",
         [](const QString& p, const QString&) {
             QDir().mkpath(p);
             ::chmod(QFile::encodeName(p).constData(), 0777);
         },
         false, false},
        {"another account's, writable by everybody", OtherAccountsFolder(01777), false, true},
        {"another account's, closed to others", OtherAccountsFolder(0700), false, true},
        {"a link to a folder elsewhere",
         [](const QString& p, const QString& victim) { QFile::link(victim, p); }, false, false},
        {"a file in the way", [](const QString& p, const QString&) { Write(p, "x"); }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        if (SkippedWithoutRoot(row.needsRoot, row.state))
            continue;
        QTemporaryDir dir;
        const QString parent = dir.filePath("run");
        const QString victim = dir.filePath("victim");
        QDir().mkpath(parent);
        QDir().mkpath(victim);
        ::chmod(QFile::encodeName(victim).constData(), 0755);
        const QString path = parent + "/Rivela";
        row.make(path, victim);
        const struct stat before = Lstat(path);

        const QString folder = platform::PrivateFolder(parent, "Rivela");
        ExpectPrivate(folder);
        EXPECT_EQ(folder == path, row.usedAsIs) << folder.toStdString();
        if (!row.usedAsIs) {
            EXPECT_TRUE(folder.startsWith(path + "-"));
            // What was there is left as it was.
            const struct stat after = Lstat(path);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
        // The same folder for the rest of the run.
        EXPECT_EQ(platform::PrivateFolder(parent, "Rivela"), folder);
        EXPECT_TRUE(QDir(victim).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        EXPECT_EQ(Lstat(victim).st_mode & 0777, 0755u);
    }
}

// The folder that holds the private folder must not let another account rename what
// it holds, nor must any folder above it: else the private folder could be swapped for
// a link after its check. Nothing is made in such a place.
TEST(PrivateFiles, OnlyInParentsNobodyElseRenamesIn)
{
    struct Row {
        const char* state;
        // Makes base/parent (and what lies between) as the row says.
        std::function<void(const QString& base)> make;
        bool used;
        bool needsRoot;
    };
    const auto mode = [](const QString& path, mode_t m) { ::chmod(QFile::encodeName(path).constData(), m); };
    const auto owner = [](const QString& path, uid_t uid) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, uid), 0);
    };
    const Row rows[] = {
        {"own, closed to others (the runtime folder)", [&](const QString& b) { mode(b + "/parent", 0700); }, true,
         false},
        {"own, writable by all with the sticky bit (as /tmp)",
         [&](const QString& b) { mode(b + "/parent", 01777); }, true, false},
        {"own, writable by all without the sticky bit", [&](const QString& b) { mode(b + "/parent", 0777); }, false,
         false},
        {"own, writable by its group", [&](const QString& b) { mode(b + "/parent", 0770); }, false, false},
        {"a folder above it writable by all",
         [&](const QString& b) {
             QDir().mkpath(b + "/parent/below");
             mode(b + "/parent", 0777);
         },
         false, false},
        {"another account's, closed to others (su kept its runtime folder)",
         [&](const QString& b) {
             owner(b + "/parent", kOtherUid);
             mode(b + "/parent", 0700);
         },
         false, true},
        {"another account's, with the sticky bit",
         [&](const QString& b) {
             owner(b + "/parent", kOtherUid);
             mode(b + "/parent", 01777);
         },
         false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        if (SkippedWithoutRoot(row.needsRoot, row.state))
            continue;
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("parent"));
        row.make(dir.path());
        const QString parent = QFileInfo::exists(dir.filePath("parent/below")) ? dir.filePath("parent/below")
                                                                              : dir.filePath("parent");
        const QString folder = platform::PrivateFolder(parent, "Rivela");
        if (row.used) {
            EXPECT_EQ(folder, parent + "/Rivela");
            ExpectPrivate(folder);
        } else {
            EXPECT_TRUE(folder.isNull()) << folder.toStdString();
            EXPECT_TRUE(QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        }
    }
}

// The folder reached through a link is named by its real path: a link that another
// account could turn elsewhere later is not part of it.
TEST(PrivateFiles, AParentReachedThroughALinkIsNamedByItsRealPath)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("real"));
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
    const QString folder = platform::PrivateFolder(dir.filePath("link"), "Rivela");
    EXPECT_EQ(folder, QFileInfo(dir.filePath("real")).canonicalFilePath() + "/Rivela");
    ExpectPrivate(folder);
}

// The folder given out earlier is checked again on every call: swapped for a link to
// another folder it is not followed, and that folder keeps its mode.
TEST(PrivateFiles, AFolderSwappedForALinkIsNotUsed)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("run"));
    QDir().mkpath(dir.filePath("victim"));
    ::chmod(QFile::encodeName(dir.filePath("victim")).constData(), 0755);
    const QString first = platform::PrivateFolder(dir.filePath("run"), "Rivela");
    ASSERT_EQ(first, dir.filePath("run/Rivela"));
    EXPECT_EQ(platform::PrivateFolder(dir.filePath("run"), "Rivela"), first); // the control

    ASSERT_TRUE(QDir().rename(first, dir.filePath("run/moved")));
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), first));
    const QString second = platform::PrivateFolder(dir.filePath("run"), "Rivela");
    ExpectPrivate(second);
    EXPECT_TRUE(second.startsWith(first + "-")) << second.toStdString();
    EXPECT_EQ(Lstat(dir.filePath("victim")).st_mode & 0777, 0755u);

    // The fresh folder in its turn.
    ASSERT_TRUE(QDir().rename(second, dir.filePath("run/moved-again")));
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), second));
    const QString third = platform::PrivateFolder(dir.filePath("run"), "Rivela");
    ExpectPrivate(third);
    EXPECT_NE(third, second);
    EXPECT_EQ(Lstat(dir.filePath("victim")).st_mode & 0777, 0755u);
    EXPECT_TRUE(QDir(dir.filePath("victim")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(PrivateFiles, NoFolderWhereNoneCanBeMade)
{
    QTemporaryDir dir;
    Write(dir.filePath("plain"), "x");
    EXPECT_TRUE(platform::PrivateFolder(dir.filePath("plain"), "Rivela").isNull());
    EXPECT_TRUE(platform::PrivateFolder({}, "Rivela").isNull());
    EXPECT_TRUE(platform::PrivateFolder(dir.path(), "../escaped").isNull());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("../escaped")));
    if (::geteuid() == 0) {
        std::printf("[  SKIPPED ] a parent closed to writing: root writes into any folder\n");
        return;
    }
    QDir().mkpath(dir.filePath("closed"));
    ::chmod(QFile::encodeName(dir.filePath("closed")).constData(), 0500);
    EXPECT_TRUE(platform::PrivateFolder(dir.filePath("closed"), "Rivela").isNull());
}

TEST(PrivateFiles, APlantedLinkIsReplacedNotFollowed)
{
    QTemporaryDir dir;
    const QString folder = platform::PrivateFolder(dir.path(), "Rivela");
    ExpectPrivate(folder);
    const QString notes = dir.filePath("notes.txt");
    Write(notes, "the victim's notes");
    const QString planted = folder + "/photo.png.jpg";
    ASSERT_TRUE(QFile::link(notes, planted));

    ASSERT_TRUE(platform::WritePrivateFile(planted, "JPEG bytes"));
    EXPECT_EQ(Read(notes), "the victim's notes");
    const struct stat st = Lstat(planted);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(planted), "JPEG bytes");

    // A second write replaces the first; a folder that is not there gives false and no file.
    ASSERT_TRUE(platform::WritePrivateFile(planted, "more"));
    EXPECT_EQ(Read(planted), "more");
    EXPECT_FALSE(platform::WritePrivateFile(folder + "/missing/a.jpg", "x"));
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"photo.png.jpg"});
}

// Every way a file the doctor saves where they chose is written gives the doctor's mode,
// replaces a link planted at the path without following it, keeps a file the doctor
// marked read-only, and leaves nothing of itself beside the path when it fails.
TEST(PrivateFiles, TheDoctorsFilesTakeOneMode)
{
    QTemporaryDir dir;
    const QString notes = dir.filePath("notes.txt");
    Write(notes, "the victim's notes");
    // A finished download of the program's, in a private folder of its own; on another
    // file system too where one is mounted, so that it is copied, not renamed.
    std::vector<QString> folders{platform::PrivateFolder(dir.path(), "Rivela")};
    QTemporaryDir shm(QStringLiteral("/dev/shm/rivela-XXXXXX"));
    if (shm.isValid())
        folders.push_back(shm.path());
    QString download;
    struct Road {
        std::string name;
        std::function<bool(const QString& path)> save;
    };
    std::vector<Road> roads{
        {"bytes", [](const QString& path) { return platform::WriteUserFile(path, "plan"); }},
        {"written beside it",
         [](const QString& path) {
             return platform::WriteUserFile(path, [](const QString& staged) {
                 // The writer sees the path's type and writes a private file of its own there.
                 EXPECT_TRUE(staged.endsWith(".RVS")) << staged.toStdString();
                 return platform::WritePrivateFile(staged, "plan");
             });
         }},
    };
    for (const QString& folder : folders)
        roads.push_back({"a download placed from " + folder.toStdString(), [&download, folder](const QString& path) {
                             download = folder + "/.download-1.part";
                             EXPECT_TRUE(platform::WritePrivateFile(download, "plan"));
                             return platform::PlaceUserFile(download, path);
                         }});
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        QTemporaryDir chosen;
        const QString saved = chosen.filePath("saved.RVS");
        ASSERT_TRUE(QFile::link(notes, saved));
        ASSERT_TRUE(road.save(saved));
        EXPECT_EQ(Read(notes), "the victim's notes");
        EXPECT_TRUE(S_ISREG(Lstat(saved).st_mode));
        EXPECT_EQ(Lstat(saved).st_mode & 0777, 0644u);
        EXPECT_EQ(Read(saved), "plan");
        EXPECT_EQ(QDir(chosen.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  QStringList{"saved.RVS"});
        EXPECT_TRUE(download.isEmpty() || !QFile::exists(download)) << "the download stayed where it was";

        ::chmod(QFile::encodeName(saved).constData(), 0444);
        EXPECT_FALSE(road.save(saved));
        EXPECT_EQ(Read(saved), "plan");
        QFile::remove(download);
        download.clear();
    }
    // A writer that fails, a folder that is not there, no download: false, nothing left.
    QTemporaryDir chosen;
    EXPECT_FALSE(platform::WriteUserFile(chosen.filePath("x.OS"), [](const QString&) { return false; }));
    EXPECT_FALSE(platform::WriteUserFile(chosen.filePath("missing/x.OS"), "x"));
    EXPECT_FALSE(platform::PlaceUserFile(chosen.filePath("none.part"), chosen.filePath("x.OS")));
    EXPECT_TRUE(QDir(chosen.path()).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden));
}

// Tells a child of this test program which save it is, in place of the test: "killed" or
// "held", the saved file's path and a folder for word between it and its parent, a line each.
constexpr char kStagedSaveVariable[] = "RIVELA_STAGED_SAVE";

bool Put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// The child's save of the file, through a staged copy it writes: killed while it reads the
// copy back, as a program's end cuts a save off ("killed"); or waiting there until its
// parent puts "go" in the word folder, once it has put "ready" there ("held").
void ChildSave(const QByteArray& role)
{
    const QList<QByteArray> lines = role.split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QString path = QFile::decodeName(lines[1]), word = QFile::decodeName(lines[2]);
    const bool killed = lines[0] == "killed";
    EXPECT_TRUE(platform::WriteUserFile(path, [&](const QString& staged) {
        if (!Put(staged, killed ? "cut off" : "held"))
            return false;
        if (killed)
            ::raise(SIGKILL);
        return Put(word + "/ready", {}) && qtwait::WaitFor([&] { return QFile::exists(word + "/go"); });
    }));
}

// What the folder holds, each name once, in order, a space between.
std::string Entries(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name)
        .join(' ')
        .toStdString();
}

// A save of the doctor's file that the program's end cut off left its staged copy (the
// whole case document, hidden) beside the file for good, and each such end another. The
// next save of that file removes it, and what an earlier end left of every save's kind of
// staging; never a copy another save (another instance of the program) is writing while
// it runs, nor anything that only looks like such a copy: another file's, another type's,
// another length of name, a folder, a link, a file of the doctor's mode or of two names.
TEST(PrivateFiles, ASavesStagedCopyLeftByItsEndGoesWithTheNextSave)
{
    if (const QByteArray role = qgetenv(kStagedSaveVariable); !role.isEmpty()) {
        ChildSave(role);
        return;
    }
    QTemporaryDir chosen, word;
    const QString path = chosen.filePath("case.OS");
    Write(path, "the doctor's case");
    const QString notes = chosen.filePath("notes.txt");
    Write(notes, "the doctor's notes");
    ::chmod(QFile::encodeName(notes).constData(), 0600);
    QStringList kept{"case.OS", "notes.txt"};
    for (const char* name : {".case.OS.Ab12C.OS", ".case.OS.Ab12Cde.OS", ".case.OS.Ab-2Cd.OS", ".other.OS.Ab12Cd.OS",
                             ".case.OS.Ab12Cd.RVS", "case.OS.Ab12Cd.OS", ".case.OS.Ab12Cd.OS.bak",
                             ".case.OS.Ab12Cd.OS.tmp12", ".case.OS.M0de44.OS"}) {
        Write(chosen.filePath(name), "the doctor's");
        ::chmod(QFile::encodeName(chosen.filePath(name)).constData(), QByteArray(name).contains("M0de44") ? 0644 : 0600);
        kept << name;
    }
    ASSERT_TRUE(QDir(chosen.path()).mkdir(".case.OS.Fo1der.OS"));
    ASSERT_TRUE(QFile::link(notes, chosen.filePath(".case.OS.L1nk00.OS")));
    ASSERT_EQ(::link(QFile::encodeName(notes).constData(), QFile::encodeName(chosen.filePath(".case.OS.H4rd00.OS")).constData()), 0);
    kept << ".case.OS.Fo1der.OS" << ".case.OS.L1nk00.OS" << ".case.OS.H4rd00.OS";
    kept.sort();
    const auto role = [&](const char* name) { return QString::fromLatin1(name) + '\n' + path + '\n' + word.path(); };
    const QString self = QStringLiteral("PrivateFiles.ASavesStagedCopyLeftByItsEndGoesWithTheNextSave");

    // An end: the program killed while its save read the staged copy back.
    const qtchild::Outcome killed = qtchild::RunSelf(self, kStagedSaveVariable, role("killed"));
    ASSERT_TRUE(killed.ended) << killed.output.toStdString();
    ASSERT_FALSE(killed.clean) << killed.output.toStdString();
    QStringList left = QString::fromStdString(Entries(chosen.path())).split(' ');
    for (const QString& name : kept)
        left.removeOne(name);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left[0].startsWith(".case.OS.") && left[0].endsWith(".OS")) << left[0].toStdString();
    EXPECT_EQ(Read(path), "the doctor's case");

    // The next save, another instance's, removes it; while that save runs, its own copy
    // stays through a save of this instance's, and it saves in turn.
    QProcess held;
    qtchild::StartSelf(held, self, kStagedSaveVariable, role("held"));
    ASSERT_TRUE(qtwait::WaitFor([&] { return QFile::exists(word.filePath("ready")) || held.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(QFile::exists(word.filePath("ready"))) << held.readAll().toStdString();
    const std::string running = Entries(chosen.path());
    const QStringList runningNames = QString::fromStdString(running).split(' ');
    EXPECT_FALSE(runningNames.contains(left[0])) << "what the end left outlived the next save";
    ASSERT_EQ(runningNames.size(), kept.size() + 1) << running;
    EXPECT_TRUE(platform::WriteUserFile(path, QByteArray("this instance's save")));
    EXPECT_EQ(Read(path), "this instance's save");
    EXPECT_EQ(Entries(chosen.path()), running) << "a running save's copy removed";
    ASSERT_TRUE(Put(word.filePath("go"), {}));
    ASSERT_TRUE(held.waitForFinished(qtchild::kBoundMs));
    EXPECT_EQ(held.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(held.exitCode(), 0) << held.readAll().toStdString();
    EXPECT_EQ(Read(path), "held");
    EXPECT_EQ(Entries(chosen.path()), kept.join(' ').toStdString());

    // The next save, whichever way it writes, removes what ends left of each kind of
    // staging: a case document's (its writer's own copy of it too), bytes written beside
    // it, a download copied from another file system.
    const std::vector<std::pair<const char*, std::function<bool()>>> saves{
        {"a case document", [&] { return platform::WriteUserFile(path, [](const QString& staged) { return Put(staged, "case"); }); }},
        {"bytes", [&] { return platform::WriteUserFile(path, QByteArray("bytes")); }},
        {"a download", [&] {
             const QString download = word.filePath("download.part");
             return Put(download, "download") && ::chmod(QFile::encodeName(download).constData(), 0600) == 0 &&
                    platform::PlaceUserFile(download, path);
         }},
    };
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name);
        for (const char* leftover : {".case.OS.Zz9900", ".case.OS.Qq1234.OS", ".case.OS.Qq1234.OS.tmp4242_0"}) {
            Write(chosen.filePath(leftover), "left");
            ::chmod(QFile::encodeName(chosen.filePath(leftover)).constData(), 0600);
        }
        EXPECT_TRUE(save());
        EXPECT_EQ(Entries(chosen.path()), kept.join(' ').toStdString());
    }
    EXPECT_EQ(Read(notes), "the doctor's notes");
}

// flock's stand-in: refuses each call with refusal, but answers EWOULDBLOCK (another holds
// the folder) to the first heldFor calls; holds with flock itself where it does not refuse.
std::atomic<int> g_lockCalls{0}, g_refusal{0}, g_heldFor{0};

int StandInLock(int fd, int operation)
{
    const int call = g_lockCalls++;
    if (call < g_heldFor.load()) {
        errno = EWOULDBLOCK;
        return -1;
    }
    if (g_refusal.load() != 0) {
        errno = g_refusal.load();
        return -1;
    }
    return ::flock(fd, operation);
}

// A folder whose file system refuses the save's hold (some network file systems answer
// ENOLCK or EINVAL) is saved to unheld at once: no refusal but another's hold passes by
// waiting, and every save waited a second, 200 tries, for nothing. While another holds it
// the save still waits, and holds it once it may. A folder that cannot be held is cleared
// of nothing: a copy left there stays.
TEST(PrivateFiles, ASaveIntoAFolderWhoseHoldIsRefusedGoesOnAtOnce)
{
    const auto restore = qScopeGuard([] { platform::SetFolderLockForTests(nullptr); });
    platform::SetFolderLockForTests(&StandInLock);
    const struct {
        const char* name;
        int refusal, heldFor, calls;
    } rows[] = {
        {"ENOLCK: the file system keeps no holds", ENOLCK, 0, 2},
        {"EINVAL: the file system takes no such hold", EINVAL, 0, 2},
        {"held by another for three tries, then ENOLCK", ENOLCK, 4, 5},
        {"held by another for three tries", 0, 4, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir chosen;
        const QString path = chosen.filePath("case.OS"), left = chosen.filePath(".case.OS.Qq1234.OS");
        Write(path, "the doctor's case");
        Write(left, "left");
        ::chmod(QFile::encodeName(left).constData(), 0600);
        g_lockCalls = 0;
        g_refusal = row.refusal;
        g_heldFor = row.heldFor;
        EXPECT_TRUE(platform::WriteUserFile(path, QByteArray("saved")));
        EXPECT_EQ(g_lockCalls.load(), row.calls) << "tries at the folder's hold";
        EXPECT_EQ(Read(path), "saved");
        EXPECT_EQ(QFile::exists(left), row.refusal != 0 || row.heldFor != 0);
    }
}

// Another account on the machine can neither list the folder nor read a file in it.
TEST(PrivateFiles, AnotherAccountCannotReadThem)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another account needs root; run as root to check it";
    }
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString folder = platform::PrivateFolder(dir.path(), "Rivela");
    ExpectPrivate(folder);
    const QString file = folder + "/plan.RVS";
    ASSERT_TRUE(platform::WritePrivateFile(file, "patient"));
    const QByteArray encodedFolder = QFile::encodeName(folder);
    const QByteArray encodedFile = QFile::encodeName(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0)
            ::_exit(2);
        const bool listed = ::access(encodedFolder.constData(), R_OK | X_OK) == 0;
        const int fd = ::open(encodedFile.constData(), O_RDONLY);
        ::_exit(listed || fd >= 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: readable by another account, 2: could not switch";
}

TEST(PrivateFiles, NamesFromOutside)
{
    struct Row {
        const char* name;
        bool usable;
    };
    const Row rows[] = {
        {"RV2024-0004", true},
        {"扫描 1.stl", true},
        {"a.png-small.jpg", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../../victim/escaped", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {"a..b", true},
        {"scan..v2.stl", true},
        {"...", true},
        {"tab\there", false},
        {"new\nline", false},
        {"del\x7f", false},
        {"c1\u0085control", false},
        // Format characters: a right-to-left override makes "...gnp.exe" read as a
        // picture; marks, joiners and tags hide in a name too.
        {"photo\u202Egnp.exe", false},
        {"a\u200Fb.png", false},
        {"zero\u200Bwidth", false},
        {"bom\uFEFF.stl", false},
        {"tag\U000E0041.stl", false},
        {"para\u2029graph", false},
        // Separators that only look like ones.
        {"a\u2215b", false},
        {"a\u2044b", false},
        {"a\uFF0Fb", false},
        {"a\u29F8b", false},
        {"a\u2216b", false},
        {"a\uFE68b", false},
        {"a\uFF3Cb", false},
        // Ordinary names of other scripts and planes stay usable.
        {"王小明 上颌 v2.stl", true},
        {"Ünïcødé_ñame.png", true},
        {"emoji😀.jpg", true},
        {"a\u00B7b", true}, // a middle dot is no separator
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::UsableFileName(QString::fromUtf8(row.name)), row.usable) << row.name;
    EXPECT_FALSE(platform::UsableFileName(QStringLiteral("nul") + QChar(0) + QStringLiteral("x")));
    EXPECT_FALSE(platform::UsableFileName(QStringLiteral("lone") + QChar(0xD800) + QStringLiteral(".stl")));
}

TEST(PrivateFiles, InsideAFolderAndChosenInAPanel)
{
    QTemporaryDir dir;
    const QString folder = platform::PrivateFolder(dir.path(), "Rivela");
    Write(folder + "/own.jpg", "x");
    Write(dir.filePath("outside.jpg"), "x");
    QFile::link(dir.filePath("outside.jpg"), folder + "/link.jpg");
    EXPECT_TRUE(platform::LiesInside(folder + "/own.jpg", folder));
    EXPECT_FALSE(platform::LiesInside(dir.filePath("outside.jpg"), folder));
    EXPECT_FALSE(platform::LiesInside(folder + "/../outside.jpg", folder));
    EXPECT_FALSE(platform::LiesInside(folder + "/link.jpg", folder)); // it leads out
    EXPECT_FALSE(platform::LiesInside(folder + "-other/a.jpg", folder));
    EXPECT_FALSE(platform::LiesInside(folder + "/missing.jpg", folder));

    const QString chosen = dir.filePath("outside.jpg");
    EXPECT_FALSE(platform::ChosenInPanel(chosen));
    platform::SetFilePanelResponder([&](const platform::FilePanelRequest& request) -> std::optional<QStringList> {
        if (request.kind == platform::FilePanelRequest::Kind::OpenFolder)
            return QStringList{dir.path()};
        return QStringList{chosen};
    });
    platform::FilePanelRequest folderRequest;
    folderRequest.kind = platform::FilePanelRequest::Kind::OpenFolder;
    ASSERT_TRUE(platform::RunOpenPanel(nullptr, folderRequest));
    EXPECT_FALSE(platform::ChosenInPanel(dir.path())); // a folder gives no file below it
    ASSERT_TRUE(platform::RunOpenPanel(nullptr, {}));
    platform::SetFilePanelResponder({});
    EXPECT_TRUE(platform::ChosenInPanel(chosen));
    EXPECT_TRUE(platform::ChosenInPanel(dir.path() + "/./outside.jpg"));
    EXPECT_FALSE(platform::ChosenInPanel(dir.filePath("other.jpg")));
}

} // namespace
