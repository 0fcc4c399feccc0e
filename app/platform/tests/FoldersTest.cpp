// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FilePanels.h"
#include "app/platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Folders, EnsureFolderCreatesOnceAndRefusesAFileInTheWay)
{
    QTemporaryDir dir;
    const QString nested = dir.filePath("a/b/Rivela");
    EXPECT_EQ(platform::EnsureFolder(nested), nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(platform::EnsureFolder(nested), nested);

    const QString file = dir.filePath("plain");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(platform::EnsureFolder(file).isNull());
    EXPECT_TRUE(platform::EnsureFolder(file + "/below").isNull());
    EXPECT_TRUE(platform::EnsureFolder({}).isNull());
}

TEST(Folders, SystemFoldersFollowTheEnvironment)
{
    QTemporaryDir dir;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
    QDir().mkpath(dir.filePath("tmp"));
    EXPECT_EQ(QDir(platform::TemporaryFolder()).canonicalPath(), QDir(dir.filePath("tmp")).canonicalPath());
    EXPECT_EQ(platform::CachesFolder(), dir.filePath("cache"));
    EXPECT_FALSE(platform::DownloadsFolder().isEmpty());
    EXPECT_FALSE(platform::DocumentsFolder().isEmpty());
    oldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTmp);
    oldCache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", oldCache);
}

TEST(Folders, ResourcesAreFoundByNameAndType)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Attachment.bundle");
    QFile ini(dir.filePath("Rivela.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    platform::SetResourceFolder(dir.path());
    EXPECT_EQ(platform::PathForResource("Rivela", "ini"), dir.filePath("Rivela.ini"));
    EXPECT_EQ(platform::PathForResource("Attachment", "bundle"), dir.filePath("Attachment.bundle"));
    EXPECT_TRUE(platform::PathForResource("BKT", "bundle").isNull());
    EXPECT_TRUE(platform::PathForResource("", "ini").isNull());
    platform::SetResourceFolder({});
    EXPECT_TRUE(platform::ResourceFolder().endsWith("/resources"));
}

TEST(FilePanels, AScriptedResponderAnswersOpenAndSave)
{
    std::vector<platform::FilePanelRequest> seen;
    platform::SetFilePanelResponder([&](const platform::FilePanelRequest& request) -> std::optional<QStringList> {
        seen.push_back(request);
        if (request.title == "cancel")
            return std::nullopt;
        return QStringList{"/data/a.png", "/data/b.png"};
    });
    platform::FilePanelRequest open;
    open.title = "选择图片";
    open.allowMultiple = true;
    EXPECT_EQ(platform::RunOpenPanel(nullptr, open), (QStringList{"/data/a.png", "/data/b.png"}));
    open.allowMultiple = false;
    EXPECT_EQ(platform::RunOpenPanel(nullptr, open), QStringList{"/data/a.png"});
    platform::FilePanelRequest save;
    save.proposedName = "C001_20241230.gif";
    EXPECT_EQ(platform::RunSavePanel(nullptr, save), QString("/data/a.png"));
    EXPECT_EQ(seen.back().kind, platform::FilePanelRequest::Kind::Save);
    EXPECT_EQ(seen.back().proposedName, "C001_20241230.gif");
    save.title = "cancel";
    EXPECT_FALSE(platform::RunSavePanel(nullptr, save));
    platform::SetFilePanelResponder({});
}

// A save panel reports the type picked in it, and a name typed without a type gets the
// picked filter's when that filter names one.
TEST(FilePanels, ASavePanelReportsThePickedTypeAndEndsABareName)
{
    const QStringList filters{"Rivela (*.RVS)", "Rivela (*.OS)"};
    QString answer, pick;
    QString opened; // the filter selected as the panel opened
    platform::SetFilePanelResponder([&](platform::FilePanelRequest& request) -> std::optional<QStringList> {
        opened = request.selectedFilter;
        if (!pick.isEmpty())
            request.selectedFilter = pick;
        return QStringList{answer};
    });
    const struct {
        QStringList filters;
        QString selected, typed, pick, path, chosen;
    } rows[] = {
        {filters, {}, "/d/case", {}, "/d/case.RVS", "Rivela (*.RVS)"},
        {filters, {}, "/d/case", "Rivela (*.OS)", "/d/case.OS", "Rivela (*.OS)"},
        {filters, "Rivela (*.OS)", "/d/case", {}, "/d/case.OS", "Rivela (*.OS)"},
        {filters, {}, "/d/case.bak", "Rivela (*.OS)", "/d/case.bak", "Rivela (*.OS)"}, // a type of its own stays
        {{"Images (*.png *.jpg)"}, {}, "/d/photo", {}, "/d/photo", "Images (*.png *.jpg)"},
        {{}, {}, "/d/plain", {}, "/d/plain", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE((r.typed + " " + r.pick).toStdString());
        platform::FilePanelRequest save;
        save.filters = r.filters;
        save.selectedFilter = r.selected;
        answer = r.typed;
        pick = r.pick;
        QString chosen = "unset";
        EXPECT_EQ(platform::RunSavePanel(nullptr, save, &chosen), r.path);
        EXPECT_EQ(chosen, r.chosen);
        EXPECT_EQ(opened, r.selected.isEmpty() ? r.filters.value(0) : r.selected);
    }
    platform::SetFilePanelResponder({});
}

} // namespace
