// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FilePanels.h"
#include "app/platform/Folders.h"
#include "testing/QtScreens.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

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

// The real panel: its message is shown above the files, and OK on a folder chooses it
// only where folders may be chosen; elsewhere it opens the folder and the panel stays.
TEST(FilePanels, TheMessageShowsAndAFolderIsChosenOnlyWhereAllowed)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("scans");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Row {
        platform::FilePanelRequest::Kind kind;
        bool allowFolders;
        bool chosen;
    } rows[] = {
        {platform::FilePanelRequest::Kind::OpenFiles, true, true},
        {platform::FilePanelRequest::Kind::OpenFiles, false, false},
        {platform::FilePanelRequest::Kind::Save, true, false}, // folders are for open panels
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.kind) << " allowFolders " << row.allowFolders);
        platform::FilePanelRequest request;
        request.kind = row.kind;
        request.title = "保存文件";
        request.message = "选择文件保存地址";
        request.folder = dir.path();
        request.allowMultiple = true;
        request.allowFolders = row.allowFolders;
        QString message;
        bool stayed = false;
        QTimer watch; // ends with the test, whatever happens
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel)
                return;
            watch.stop();
            auto* label = panel->findChild<QLabel*>("panelMessage");
            auto* grid = qobject_cast<QGridLayout*>(panel->layout());
            int top = -1, column, rows, columns;
            if (label && grid)
                grid->getItemPosition(grid->indexOf(label), &top, &column, &rows, &columns);
            if (top == 0)
                message = label->text();
            if (row.allowFolders && row.kind == platform::FilePanelRequest::Kind::OpenFiles) {
                EXPECT_GT(screens::InkPixels(screens::Save(*panel, "file-panel-message")), 500);
            }
            panel->selectFile(folder);
            static_cast<QDialog*>(panel)->accept(); // OK, as the button gives it
            if (panel->isVisible()) {
                stayed = true;
                panel->reject();
            }
        });
        watch.start(20);
        std::optional<QStringList> answer;
        if (row.kind == platform::FilePanelRequest::Kind::Save) {
            if (const auto path = platform::RunSavePanel(nullptr, request))
                answer = QStringList{*path};
        } else {
            answer = platform::RunOpenPanel(nullptr, request);
        }
        EXPECT_EQ(message, "选择文件保存地址");
        EXPECT_EQ(answer.has_value(), row.chosen);
        EXPECT_EQ(stayed, !row.chosen);
        if (answer) {
            EXPECT_EQ(answer->value(0), folder);
            EXPECT_FALSE(platform::ChosenInPanel(folder)); // a folder vouches for no file in it
        }
    }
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
        {{"*.RVS", "*.OS"}, {}, "/d/case", "*.OS", "/d/case.OS", "*.OS"}, // a bare pattern names its type too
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

// The real panel of one type: a name typed with another ending is written with the type
// added, and the panel's question about replacing a file names that file.
TEST(FilePanels, ASavePanelOfOneTypeAsksAboutTheFileItWrites)
{
    QTemporaryDir dir;
    const QString written = dir.filePath("x.RVS.OS");
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "x.RVS.OS exists" : "nothing there");
        if (exists) {
            QFile file(written);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        platform::FilePanelRequest request;
        request.folder = dir.path();
        request.filters = {"*.RVS", "*.OS"};
        request.selectedFilter = "*.OS";
        request.fileTypeLabel = "Save Type:";
        QString question;
        bool typed = false;
        QTimer watch; // ends with the test, whatever happens
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                question = box->text();
                box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
            } else if (auto* panel = qobject_cast<QFileDialog*>(modal); panel && !typed) {
                typed = true;
                auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                name->setText("x.RVS");
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
            }
        });
        watch.start(20);
        QString chosen;
        const auto path = platform::RunSavePanel(nullptr, request, &chosen);
        watch.stop();
        EXPECT_EQ(path.value_or(QString()), written);
        EXPECT_EQ(chosen, "*.OS");
        if (exists) {
            EXPECT_TRUE(question.contains("x.RVS.OS")) << question.toStdString();
        } else {
            EXPECT_TRUE(question.isEmpty()) << question.toStdString();
        }
    }
}

} // namespace
