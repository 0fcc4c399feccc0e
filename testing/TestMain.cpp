// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the test programs without Qt: the tests run in a temporary folder of the
// program's own (TMPDIR), removed when the program ends, however it ends, and the
// program's bound is watched (testing/TestRunning.h).
#include "testing/TestRunning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::error_code error;
    std::string own = (std::filesystem::temp_directory_path(error) / "rivela-tests-XXXXXX").string();
    if (error || !mkdtemp(own.data()))
        return 2;
    if (setenv("TMPDIR", own.c_str(), 1) != 0)
        return 2;
    testrunning::WatchTheBound(own);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(own, error);
    return result;
}
