// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up of rivela under a user's decimal-comma locale: the test runs with
// LANG=de_DE.UTF-8 and starts as the program does (process, application object, its
// look, the subsystems). The application object takes the environment's locale for
// the C library too; every number read or written as text must still have a point.
// Qt's own dialogs speak the interface's Chinese, not the user's German nor Qt's English,
// and what Qt writes in a locale's notation in them (types, dates, sizes) is Chinese too.
#include "app/foundation/IniFile.h"
#include "app/main/AppStart.h"
#include "app/platform/FilePanels.h"
#include "core/base/QvText.h"
#include "core/measure/QvToothMovement.h"
#include "testing/QtUnattended.h"
#include "testing/QtWait.h"
#include "testing/TestRunning.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The decimal point the C library had right after the application object was made:
// the control that the environment's locale was in force at all.
std::string g_pointOfTheApplicationObject;

TEST(StartUp, NumbersKeepTheirPointUnderAUsersDecimalComma)
{
    if (g_pointOfTheApplicationObject != ",")
        GTEST_SKIP() << "no decimal-comma locale from the environment (LANG="
                     << (std::getenv("LANG") ? std::getenv("LANG") : "") << "): the test command makes de_DE.UTF-8";
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 0.5);
    EXPECT_STREQ(text, "0.50");
    EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);

    // The configuration read at start, and the movement table's texts.
    EXPECT_EQ(IniFile::Instance().GetDoubleValue("Test", "scale"), 0.5);
    QvToothMovement movement;
    movement.translation = QvVector(0.5, 0.0, -0.25);
    movement.rotation = QvVector(0.0, 0.0, -0.004);
    const std::array<std::string, 6> texts = QvMovementTexts(11, movement);
    EXPECT_EQ(texts[0], "0.25E");
    EXPECT_EQ(texts[1], "0.00");
    EXPECT_EQ(texts[2], "0.50M");
    EXPECT_EQ(texts[3], Gb18030FromUtf8("0.0°"));

    // Only the numbers went back: the rest of the user's locale stays, and what Qt shows
    // in the user's own notation still follows it.
    EXPECT_STRNE(std::setlocale(LC_CTYPE, nullptr), "C");
    EXPECT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
}

// Qt's file panel (as the program's own panels are, not the desktop's) and a button
// box with standard buttons, shown and closed: what their texts read.
struct DialogTexts {
    QString lookIn, fileName, save, cancel, ok;
};

DialogTexts ShownDialogTexts()
{
    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.show();
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons.show();
    QApplication::processEvents();
    DialogTexts texts{panel.labelText(QFileDialog::LookIn), panel.labelText(QFileDialog::FileName),
                      panel.labelText(QFileDialog::Accept), panel.labelText(QFileDialog::Reject),
                      buttons.button(QDialogButtonBox::Ok)->text()};
    panel.close();
    return texts;
}

TEST(StartUp, QtsOwnDialogsSpeakTheInterfacesLanguage)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QDir(folder).exists(QStringLiteral("qtbase_zh_CN.qm")))
        GTEST_SKIP() << "no qtbase_zh_CN.qm in " << folder.toStdString()
                     << ": scripts/install-deps.sh installs qt6-translations-l10n";
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString missing = empty.path();
    const DialogTexts chinese{QStringLiteral("查找范围："), QStringLiteral("文件名称(&N)："), QStringLiteral("保存(&S)"),
                              QStringLiteral("取消"), QStringLiteral("确定")};
    const DialogTexts english{QStringLiteral("Look in:"), QStringLiteral("File &name:"), QStringLiteral("&Save"),
                              QStringLiteral("Cancel"), QStringLiteral("OK")};
    const struct {
        const char* what;
        const QString* folder; // nullptr: as the start-up left them
        int catalogues;
        const DialogTexts& texts;
    } rows[] = {
        {"after the start-up", nullptr, -1, chinese},
        {"the catalogues missing: Qt's English", &missing, 0, english},
        {"the catalogues back", &folder, 2, chinese},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.folder) {
            EXPECT_EQ(rivela::InstallQtTranslations(*row.folder), row.catalogues);
        }
        const DialogTexts shown = ShownDialogTexts();
        EXPECT_EQ(shown.lookIn.toStdString(), row.texts.lookIn.toStdString());
        EXPECT_EQ(shown.fileName.toStdString(), row.texts.fileName.toStdString());
        EXPECT_EQ(shown.save.toStdString(), row.texts.save.toStdString());
        EXPECT_EQ(shown.cancel.toStdString(), row.texts.cancel.toStdString());
        EXPECT_EQ(shown.ok.toStdString(), row.texts.ok.toStdString());
    }
}

// The rows of the files a real panel lists (name, size, type, date as shown), read once
// it is on the screen with every expected name listed and dated; then it is cancelled.
class PanelReader final : public QObject {
public:
    explicit PanelReader(QStringList names) : m_names(std::move(names)) { qApp->installEventFilter(this); }
    ~PanelReader() override { qApp->removeEventFilter(this); }
    QMap<QString, QStringList> rows;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* panel = qobject_cast<QFileDialog*>(watched);
        if (!panel || event->type() != QEvent::Show || m_panel)
            return false;
        m_panel = panel;
        QTimer::singleShot(qtwait::kHangMs, panel, [panel] {
            ADD_FAILURE() << "the panel never listed its folder's files with their dates";
            panel->reject();
        });
        if (auto* files = panel->findChild<QFileSystemModel*>())
            connect(files, &QFileSystemModel::directoryLoaded, this, &PanelReader::Read, Qt::QueuedConnection);
        if (auto* view = panel->findChild<QTreeView*>(QStringLiteral("treeView")); view && view->model()) {
            connect(view->model(), &QAbstractItemModel::rowsInserted, this, &PanelReader::Read, Qt::QueuedConnection);
            connect(view->model(), &QAbstractItemModel::dataChanged, this, &PanelReader::Read, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, &PanelReader::Read, Qt::QueuedConnection);
        return false;
    }

private:
    void Read()
    {
        auto* view = m_panel ? m_panel->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!view || !view->model() || !m_panel->isVisible() || !rows.isEmpty())
            return;
        const QAbstractItemModel* model = view->model();
        QMap<QString, QStringList> read;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            QStringList texts;
            for (int column = 0; column < 4; ++column)
                texts << model->index(row, column, view->rootIndex()).data().toString();
            if (m_names.contains(texts[0]) && !texts[3].isEmpty())
                read.insert(texts[0], texts);
        }
        if (read.size() != m_names.size())
            return;
        rows = read;
        m_panel->reject();
    }

    QStringList m_names;
    QPointer<QFileDialog> m_panel;
    const qtunattended::PanelsOnScreen m_onScreen;
};

// The program's open and save panels under the user's German: the types, the dates and the
// sizes of the files are written as the interface's Chinese writes them.
TEST(StartUp, FilePanelsWriteTypesDatesAndSizesInTheInterfacesLocale)
{
    if (QLocale::system().language() != QLocale::German)
        GTEST_SKIP() << "the environment's locale is not German: the test command makes de_DE.UTF-8";
    EXPECT_EQ(QLocale().name().toStdString(), "zh_CN");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"scan.xyzq", "photo.png"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x01\x02\x03\x00\xff", 5);
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("scans")));
    // Each as the interface's locale writes its time, which the user's would write otherwise.
    const auto date = [&](const char* name) {
        const QDateTime modified = QFileInfo(dir.filePath(QString::fromLatin1(name))).lastModified();
        EXPECT_NE(QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat),
                  QLocale::system().toString(modified, QLocale::ShortFormat));
        return QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat).toStdString();
    };
    using Kind = platform::FilePanelRequest::Kind;
    for (const Kind kind : {Kind::OpenFiles, Kind::Save}) {
        SCOPED_TRACE(kind == Kind::Save ? "the save panel" : "the open panel");
        platform::FilePanelRequest request;
        request.kind = kind;
        request.folder = dir.path();
        PanelReader reader({"scan.xyzq", "photo.png", "scans"});
        if (kind == Kind::Save)
            EXPECT_FALSE(platform::RunSavePanel(nullptr, request));
        else
            EXPECT_FALSE(platform::RunOpenPanel(nullptr, request));
        ASSERT_EQ(reader.rows.size(), 3);
        const QStringList unknown = reader.rows.value("scan.xyzq");
        EXPECT_EQ(unknown[1].toStdString(), "5 字节");
        EXPECT_EQ(unknown[2].toStdString(), "未知");
        EXPECT_EQ(unknown[3].toStdString(), date("scan.xyzq"));
        EXPECT_EQ(reader.rows.value("photo.png")[2].toStdString(), "PNG 图像");
        EXPECT_EQ(reader.rows.value("scans")[3].toStdString(), date("scans"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testrunning::WatchTheBound();
    QTemporaryDir resources;
    if (!resources.isValid())
        return 2;
    std::ofstream(resources.filePath(QStringLiteral("Rivela.ini")).toStdString()) << "[Test]\nscale=0.5\n";
    rivela::PrepareProcess(resources.path());
    QApplication application(argc, argv);
    g_pointOfTheApplicationObject = std::localeconv()->decimal_point;
    rivela::ConfigureApplication();
    rivela::RegisterSubsystems();
    const qtunattended::Guard unattended;
    return RUN_ALL_TESTS();
}
