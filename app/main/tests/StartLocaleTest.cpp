// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up of rivela under a user's decimal-comma locale: the test runs with
// LANG=de_DE.UTF-8 and starts as the program does (process, application object, its
// look, the subsystems). The application object takes the environment's locale for
// the C library too; every number read or written as text must still have a point.
#include "app/foundation/IniFile.h"
#include "app/main/AppStart.h"
#include "core/base/QvText.h"
#include "core/measure/QvToothMovement.h"
#include "testing/TestRunning.h"

#include <QApplication>
#include <QLocale>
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
