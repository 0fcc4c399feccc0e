// SPDX-License-Identifier: GPL-3.0-or-later
// What opening a case writes on the doctor's disk: the downloaded model and scheme, the
// model's unpacked archive, the bracket series' unpacked copy. All of it is private while
// the case is open, and none of it is left once the case closes.
#include "app/design/tests/DesignTestSupport.h"

#include "app/foundation/QvUtilityObj.h"
#include "core/design/QvBracketSeriesMgr.h"

#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>

using namespace designtest;

namespace {

// Everything below the folder, with its kind and mode: "folder a 700", "file a/b 600" (no
// links followed).
QStringList Listing(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        out << QStringLiteral("%1 %2 %3")
                   .arg(S_ISDIR(st.st_mode) ? "folder" : S_ISREG(st.st_mode) ? "file" : "other")
                   .arg(QDir(folder).relativeFilePath(path))
                   .arg(st.st_mode & 07777, 0, 8);
    }
    out.sort();
    return out;
}

// The runtime and caches folders of the test's own, for the program's private folders.
class CaseFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_runtime = m_home.filePath("runtime");
        m_caches = m_home.filePath("caches");
        ASSERT_TRUE(QDir().mkpath(m_runtime) && QDir().mkpath(m_caches));
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_oldCaches = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_caches));
        // The program's own folders there; what a case puts into them is looked at.
        ASSERT_FALSE(QvUtilityObj::getTempFolder().isEmpty());
        ASSERT_FALSE(QvUtilityObj::getAppCacheFolder().isEmpty());
        RVModelManager::shared().ResetForTests();
        ResetStandin();
        RVTimeouts().transferMs = 5000;
    }
    void TearDown() override
    {
        RivelaDoc::SetStageHookForTests({});
        RVModelManager::shared().ResetForTests();
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        qputenv("XDG_CACHE_HOME", m_oldCaches);
        if (m_oldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        if (m_oldCaches.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
    }

    QTemporaryDir m_home;
    QString m_runtime;
    QString m_caches;
    QByteArray m_oldRuntime;
    QByteArray m_oldCaches;
};

// A digital model, a scheme of the back end (its model read first), a bracket record
// (its model, its record and its bracket series): while each is read what it wrote is
// the user's alone, and once the case closes the folders hold nothing of it.
TEST_F(CaseFilesTest, NothingOfACaseOutlivesItAndWhatItWritesIsPrivate)
{
    struct Row {
        const char* name;
        quint64 kind;
        qint64 caseId;
        const char* file;
        const char* planType;
        bool brackets;
    };
    const Row rows[] = {
        {"digital model", kRVModelDigital, 7001, "demo-model.zip", "", false},
        {"scheme", kRVModelSchemeBackEnd, 7002, "demo-1.RVS", "1", false},
        {"bracket record", kRVModelSchemeBracket, 7005, "demo-3.RVS", "", true},
        {"treatment animation", kRVModelStepAnimation, 7004, "demo.OS", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList runtimeBefore = Listing(m_runtime);
        const QStringList cachesBefore = Listing(m_caches);
        // What lies there while the files are read (on the open's worker).
        std::mutex seenMutex;
        QStringList seen;
        RivelaDoc::SetStageHookForTests([&](std::string_view stage) {
            if (stage != "read" && stage != "scheme")
                return;
            const QStringList now = Listing(m_runtime) + Listing(m_caches);
            std::lock_guard lock(seenMutex);
            seen += now;
        });
        const auto info = Case(row.kind, row.caseId, row.file, row.planType);
        ASSERT_EQ(OpenOnWorker(info->openURL, nullptr, info), 0u);
        RivelaDoc::SetStageHookForTests({});
        if (row.brackets) {
            ASSERT_NE(QvBracketSeriesMgr::Instance()->FindSeries("DEMO"), nullptr);
            EXPECT_TRUE(seen.join(' ').contains("BKTTemp-")) << "the series was unpacked beside the case's files";
        }
        ASSERT_FALSE(seen.isEmpty());
        for (const QString& entry : seen)
            EXPECT_TRUE(entry.startsWith("folder ") ? entry.endsWith(" 700") : entry.endsWith(" 600"))
                << qPrintable(entry);

        RVModelManager::shared().clear();
        // The program's own folders may stay (private and empty); nothing of the case.
        const auto left = [](const QString& folder, const QStringList& before) {
            QStringList out;
            for (const QString& entry : Listing(folder))
                if (!before.contains(entry) && entry != "folder Rivela/org.rivela.Rivela 700")
                    out << entry;
            return out.join('\n').toStdString();
        };
        EXPECT_EQ(left(m_runtime, runtimeBefore), "") << "left in the runtime folder";
        EXPECT_EQ(left(m_caches, cachesBefore), "") << "left in the caches folder";
    }
}

} // namespace
