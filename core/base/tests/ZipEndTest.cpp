// SPDX-License-Identifier: GPL-3.0-or-later
// The zip end check against archives built byte by byte: whole ones pass (with a
// comment, empty, zip64), every cut fails, and so does a tail that is only the end of
// an archive stored inside the cut one.
#include "core/base/QvZipEnd.h"
#include "testing/ZipBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using testing_zip::Noise;
using testing_zip::StoredZip;

class ZipEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("rivela-zipend-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    bool Whole(const std::string& bytes)
    {
        const std::string path = (m_dir / "archive.zip").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return QvZipEndIsWhole(path);
    }
    std::filesystem::path m_dir;
};

TEST_F(ZipEnd, WholeArchivesPassAndEveryCutFails)
{
    const std::string inner = StoredZip({{"inner.txt", Noise(100, 3)}});
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"two entries", StoredZip({{"a.bin", Noise(200)}, {"b/c.txt", "text"}})},
        {"a comment", StoredZip({{"a.bin", Noise(100)}}, "made by hand")},
        {"no entries", StoredZip({})},
        {"zip64 records", StoredZip({{"a.bin", Noise(100)}}, {}, true)},
        {"an archive stored inside", StoredZip({{"inner.zip", inner}, {"after.bin", Noise(100, 9)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Whole(c.bytes));
        int accepted = 0;
        for (std::size_t n = 0; n < c.bytes.size(); ++n)
            accepted += Whole(c.bytes.substr(0, n));
        EXPECT_EQ(accepted, 0);
    }
}

TEST_F(ZipEnd, RecordsThatDoNotCloseTheFileFail)
{
    const std::string zip = StoredZip({{"a.bin", Noise(1000)}}, "note");
    const std::string inner = StoredZip({{"inner.txt", Noise(100, 3)}});
    const std::string outer = StoredZip({{"inner.zip", inner}, {"after.bin", Noise(100, 9)}});
    // The directory's offset one byte off: the record does not describe this file.
    std::string shifted = zip;
    const std::size_t record = zip.size() - 22 - 4;
    ++shifted[record + 16];
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a byte after the comment", zip + "x"},
        {"a stub before the archive", "#!/bin/sh\n" + zip},
        {"the directory offset off by one", shifted},
        // Cut right where the stored inner archive ends: its end record is the last
        // thing in the file, with a comment length that fits.
        {"cut after an inner archive", outer.substr(0, outer.find(inner) + inner.size())},
        {"not an archive", std::string(64, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Whole(c.bytes));
    }
    EXPECT_FALSE(QvZipEndIsWhole((m_dir / "missing.zip").string()));
}

} // namespace
