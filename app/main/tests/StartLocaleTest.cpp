// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up of rivela under a user's decimal-comma locale: the test runs with
// LANG=de_DE.UTF-8 and starts as the program does (process, application object, its
// look, the subsystems). The application object takes the environment's locale for
// the C library too; every number read or written as text must still have a point.
// Qt's own dialogs speak the interface's Chinese, not the user's German nor Qt's English.
#include "app/foundation/IniFile.h"
#include "app/main/AppStart.h"
#include "core/base/QvText.h"
#include "core/measure/QvToothMovement.h"
#include "testing/TestRunning.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>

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
    return RUN_ALL_TESTS();
}
