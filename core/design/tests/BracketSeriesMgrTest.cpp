// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket-series library: packed series files unpacked into this user's folder,
// loaded by bracket code, looked up by name.
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketSeriesMgr.h"
#include "core/design/QvDesignFileLinks.h"
#include "core/model/QvFileBodyLinks.h"
#include "core/design/tests/BracketTestSupport.h"
#include "core/model/tests/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Each test drives the shared bracket library through real files in a scratch folder. Pack writes
// a series in packed form into the base folder, ReadSeries unpacks it into a folder below the
// temporary folder, and the tests then check both the returned series and what is left on disk.
// The library is a singleton, so the fixture resets it before and after each test and points its
// two folders at the scratch area before anything is read. The later tests skip the files and fill
// m_series by hand to check selection by attributes and by body name.
class BracketLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_mgr = QvBracketSeriesMgr::Instance();
        m_mgr->ResetForTests();
        fs::create_directories(m_scratch.Path() / "BKT");
        fs::create_directories(m_scratch.Path() / "tmp");
        fs::create_directories(m_scratch.Path() / "work");
        m_mgr->m_baseFolder = m_scratch / "BKT";
        // The unpack folder's path is built from this string, so it ends in a slash while the base
        // folder does not.
        m_mgr->m_tempFolder = m_scratch / "tmp" + "/";
    }
    void TearDown() override { m_mgr->ResetForTests(); }

    // Packs a series of that code with bodies for the FDI numbers into the base folder.
    void Pack(const std::string& code, const std::vector<int>& fdis, int key = 3)
    {
        // A failed assertion in here returns from this helper only; the calling test goes on and
        // fails at its next load.
        auto series = qvtest::MakeSeries(code, fdis, key);
        ASSERT_TRUE(qvtest::WritePackedSeries(*series, m_scratch / ("work/" + code), PackedPath(code)));
    }
    std::string PackedPath(const std::string& code) const { return m_scratch / ("BKT/" + code + ".bkt"); }
    std::string UnpackedPath(const std::string& code) const { return m_mgr->GetUnpackFolder() + code + ".bkt"; }

    // The unpack folder's entries.
    std::vector<std::string> UnpackFolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_mgr->GetUnpackFolder()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static void SetMtime(const std::string& path, std::time_t seconds)
    {
        // Sets access and modification time alike, in whole seconds, so that two files can be put
        // in a definite order of age.
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    qvtest::ScratchFolder m_scratch;
    // Borrowed from Instance() and shared by all tests of the program; the fixture resets it but
    // does not delete it.
    QvBracketSeriesMgr* m_mgr = nullptr;
};

} // namespace

TEST_F(BracketLibrary, LoadsACodeAndFindsItsSeriesAndBodies)
{
    Pack("ROTH", {11, 21, 36});
    // Loading installs what the file layer needs to read series files.
    QvSetBracketFileLink(nullptr);
    // Both links are cleared first, so links installed by an earlier test cannot make this load
    // succeed.
    QvSetDesignFileLink(nullptr);
    QvBracketGeoSeries* series = m_mgr->ReadSeries("ROTH");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(m_mgr->FindSeries("ROTH"), series);
    ASSERT_EQ(series->m_bodies.size(), 3u);
    for (const QvBracketGeo* body : series->m_bodies)
        EXPECT_EQ(body->m_state & kQvStateShown, 0u) << "loaded bodies start hidden";

    QvBracketGeo* body = m_mgr->FindGeo("ROTH-21");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_nFdi, 21);
    // Bodies keep the order in which they were packed: 11, 21, 36 puts 21 at index 1.
    EXPECT_EQ(body, series->m_bodies[1]);
    EXPECT_EQ(m_mgr->FindGeo("roth-21"), nullptr) << "names compare case-sensitively";
    EXPECT_EQ(m_mgr->FindSeries("roth"), nullptr);
    // "ROTH-2" is the beginning of "ROTH-21", so this shows that the whole name must match, not a
    // prefix.
    EXPECT_EQ(m_mgr->FindGeo("ROTH-2"), nullptr);

    // Unpacked into this user's folder, closed to others, with nothing else left there.
    struct stat st;
    // lstat reports a link as a link, so S_ISDIR holds only if the unpack folder is a real
    // directory.
    ASSERT_EQ(::lstat(m_mgr->GetUnpackFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(UnpackFolderEntries(), std::vector<std::string>{"ROTH.bkt"});
}

TEST_F(BracketLibrary, MissingCodeGivesNullAndCreatesNoFolder)
{
    EXPECT_EQ(m_mgr->ReadSeries("NONE"), nullptr);
    EXPECT_TRUE(m_mgr->m_series.empty());
    // A failed lookup must leave the disk as it was, so the unpack folder may only be made once
    // there is something to unpack.
    EXPECT_FALSE(fs::exists(m_mgr->GetUnpackFolder()));
}

TEST_F(BracketLibrary, NoTemporaryFolderUnpacksNothing)
{
    Pack("ROTH", {11});
    m_mgr->m_tempFolder.clear();
    // Without a temporary folder the unpack path has nothing in front of it and would land in the
    // current directory, so that is where the test looks for a stray folder.
    const fs::path relative = fs::current_path() / m_mgr->GetUnpackFolder();
    EXPECT_EQ(m_mgr->ReadSeries("ROTH"), nullptr);
    EXPECT_TRUE(m_mgr->m_series.empty());
    EXPECT_FALSE(fs::exists(relative));
    // The control: with a folder the same code loads.
    m_mgr->m_tempFolder = m_scratch / "tmp" + "/";
    EXPECT_NE(m_mgr->ReadSeries("ROTH"), nullptr);
}

TEST_F(BracketLibrary, CodesThatLeaveTheBaseFolderAreRefused)
{
    Pack("ROTH", {11});
    // A packed file reachable by a path step from the base folder.
    fs::create_directories(m_scratch.Path() / "BKT" / "sub");
    // Both copies are real packages, lying where "sub/X" and "../X" lead from the base folder. A
    // null result therefore means the code was refused, not that the file was absent or broken.
    fs::copy_file(PackedPath("ROTH"), m_scratch / "BKT/sub/X.bkt");
    fs::copy_file(PackedPath("ROTH"), m_scratch / "X.bkt");
    // The last code holds a zero byte: 4 letters, the zero and 4 more make 9. The length is passed
    // because a plain literal would end at the zero and become the loadable code "ROTH".
    for (const std::string& code : {std::string("sub/X"), std::string("../X"), std::string(".."),
                                    std::string("ROTH\0junk", 9)})
    {
        EXPECT_EQ(m_mgr->ReadSeries(code), nullptr) << code;
    }
    EXPECT_TRUE(m_mgr->m_series.empty());
}

TEST_F(BracketLibrary, SecondLoadReusesTheUnpackedFileAndAppendsAgain)
{
    Pack("MBT", {11});
    QvBracketGeoSeries* first = m_mgr->ReadSeries("MBT");
    ASSERT_NE(first, nullptr);
    struct stat before;
    ASSERT_EQ(::stat(UnpackedPath("MBT").c_str(), &before), 0);

    QvBracketGeoSeries* second = m_mgr->ReadSeries("MBT");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    struct stat after;
    ASSERT_EQ(::stat(UnpackedPath("MBT").c_str(), &after), 0);
    // The same inode number before and after means that the file was not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not unpacked again";
    EXPECT_EQ(m_mgr->m_series.size(), 2u);
    // Both series named MBT stay in the library, and a lookup by name returns the one loaded
    // earlier.
    EXPECT_EQ(m_mgr->FindSeries("MBT"), first);
    EXPECT_EQ(m_mgr->FindGeo("MBT-11"), first->m_bodies[0]);
}

// The copies go with the case that loaded them; a copy this library did not read (another
// run of the program may be using it) stays, and so does the folder holding it.
TEST_F(BracketLibrary, RemovingTheUnpackedCopiesTakesOnlyWhatWasRead)
{
    Pack("MBT", {11});
    Pack("ROTH", {11});
    ASSERT_NE(m_mgr->ReadSeries("MBT"), nullptr);
    // Reading MBT twice uses one copy on disk, so the removal below has to cope with a file that
    // was read more than once.
    ASSERT_NE(m_mgr->ReadSeries("MBT"), nullptr);
    ASSERT_TRUE(qvtest::WriteWholeFile(m_mgr->GetUnpackFolder() + "OTHER.bkt", "not this library's"));
    m_mgr->Clear();
    // Clear has already emptied the library, so the record of which copies were read must outlive
    // the series themselves.
    m_mgr->RemoveUnpacked();
    EXPECT_EQ(UnpackFolderEntries(), std::vector<std::string>{"OTHER.bkt"});

    fs::remove(m_mgr->GetUnpackFolder() + "OTHER.bkt");
    ASSERT_NE(m_mgr->ReadSeries("ROTH"), nullptr) << "unpacked again";
    // This time the series is still loaded. With OTHER.bkt gone the folder becomes empty, and it
    // is removed too.
    m_mgr->RemoveUnpacked();
    EXPECT_FALSE(fs::exists(m_mgr->GetUnpackFolder()));
    EXPECT_NE(m_mgr->ReadSeries("MBT"), nullptr) << "a later load unpacks again";
}

TEST_F(BracketLibrary, UnpackedCopyOlderThanItsPackedFileIsReplaced)
{
    Pack("MBT", {11}, 3);
    ASSERT_NE(m_mgr->ReadSeries("MBT"), nullptr);
    // Without this the old series would stay in the library beside the new one.
    m_mgr->Clear();
    // A new delivery of the series, packed after the copy was made.
    Pack("MBT", {11, 12}, 4);
    // The times are set after packing, since writing a file renews its time. The explicit gap of
    // 100 seconds makes the copy older, however fast the test runs.
    SetMtime(UnpackedPath("MBT"), 1000000000);
    SetMtime(PackedPath("MBT"), 1000000100);

    QvBracketGeoSeries* series = m_mgr->ReadSeries("MBT");
    ASSERT_NE(series, nullptr);
    // Key 4 and two bodies can only come from the second package; the old copy held key 3 and one
    // body.
    EXPECT_EQ(series->m_nKey, 4);
    EXPECT_EQ(series->m_bodies.size(), 2u);
    EXPECT_EQ(UnpackFolderEntries(), std::vector<std::string>{"MBT.bkt"});
}

TEST_F(BracketLibrary, DamagedUnpackedCopyIsUnpackedAgain)
{
    Pack("MBT", {11});
    ASSERT_NE(m_mgr->ReadSeries("MBT"), nullptr);
    m_mgr->Clear();
    // The header line is followed by a single byte, so the copy cannot be read as a series. It was
    // written after the package, so its age gives no reason to replace it; the failed read has to.
    ASSERT_TRUE(qvtest::WriteWholeFile(UnpackedPath("MBT"), "Rivela BKT File #V1.0(B)@2024/1/1\n\x01"));
    QvBracketGeoSeries* series = m_mgr->ReadSeries("MBT");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->m_bodies.size(), 1u);
}

TEST_F(BracketLibrary, DamagedPackedFileGivesNullAndLeavesNothingBehind)
{
    // One good series is loaded first, so the unpack folder exists and the final check can tell
    // its file from leftovers.
    Pack("GOOD", {11});
    ASSERT_NE(m_mgr->ReadSeries("GOOD"), nullptr);

    // Not a package at all; then a package of a file that is not a series.
    ASSERT_TRUE(qvtest::WriteWholeFile(PackedPath("JUNK"), "this is no package"));
    EXPECT_EQ(m_mgr->ReadSeries("JUNK"), nullptr);
    ASSERT_TRUE(qvtest::WriteWholeFile(m_scratch / "work/plain", "Rivela BKT File #V1.0(B)@2024/1/1\nshort"));
    // The package itself is well formed, so the failure comes from its content, after unpacking.
    // The unpacked file must then be deleted, or PLAIN.bkt would show up in the last check.
    ASSERT_EQ(QvCompress::Compress(m_scratch / "work/plain", PackedPath("PLAIN")), 0);
    EXPECT_EQ(m_mgr->ReadSeries("PLAIN"), nullptr);

    EXPECT_EQ(m_mgr->m_series.size(), 1u);
    EXPECT_EQ(UnpackFolderEntries(), std::vector<std::string>{"GOOD.bkt"});
}

TEST_F(BracketLibrary, UnpackFolderMustBeThisUsersOwnRealFolder)
{
    Pack("MBT", {11});
    std::string folder = m_mgr->GetUnpackFolder();
    // The trailing slash has to go: a path ending in a slash makes the system follow a link
    // instead of naming the link itself.
    folder.pop_back();

    // A link planted where the folder belongs is not followed.
    fs::create_directories(m_scratch.Path() / "elsewhere");
    fs::create_directory_symlink(m_scratch.Path() / "elsewhere", folder);
    EXPECT_EQ(m_mgr->ReadSeries("MBT"), nullptr);
    // The null result alone would not show this: nothing may have been written through the link
    // before the load gave up.
    EXPECT_TRUE(fs::is_empty(m_scratch.Path() / "elsewhere"));
    // Removes the link, not the folder it points to.
    fs::remove(folder);

    // A plain file there is no folder either.
    ASSERT_TRUE(qvtest::WriteWholeFile(folder, "x"));
    EXPECT_EQ(m_mgr->ReadSeries("MBT"), nullptr);
    fs::remove(folder);

    // An own folder left open to others is closed before use.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // mkdir's mode is cut down by the process umask (022 would turn 0777 into 0755), so the open
    // mode is set by a separate chmod.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_NE(m_mgr->ReadSeries("MBT"), nullptr);
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BracketLibrary, ClearEmptiesTheLibraryButKeepsTheFolders)
{
    Pack("MBT", {11});
    ASSERT_NE(m_mgr->ReadSeries("MBT"), nullptr);
    const std::string base = m_mgr->m_baseFolder;
    m_mgr->Clear();
    EXPECT_EQ(m_mgr->FindSeries("MBT"), nullptr);
    EXPECT_EQ(m_mgr->FindGeo("MBT-11"), nullptr);
    EXPECT_EQ(m_mgr->m_baseFolder, base);
    EXPECT_NE(m_mgr->ReadSeries("MBT"), nullptr) << "loads again from the kept folders";
}

TEST_F(BracketLibrary, LoadAllReadsEveryRegularFileOfTheBaseFolder)
{
    Pack("A1", {11});
    Pack("B2", {21, 22});
    fs::create_directories(m_scratch.Path() / "BKT" / "folder.bkt");
    ASSERT_TRUE(qvtest::WriteWholeFile(PackedPath("BAD"), "no package"));
    // The base folder holds three files and one directory whose name ends in .bkt. The directory
    // is skipped and BAD fails without stopping the rest, which leaves A1 and B2.
    m_mgr->LoadAll();
    ASSERT_EQ(m_mgr->m_series.size(), 2u);
    EXPECT_NE(m_mgr->FindSeries("A1"), nullptr);
    EXPECT_NE(m_mgr->FindGeo("B2-22"), nullptr);

    // A base folder that does not exist adds nothing, and the two series loaded before stay.
    m_mgr->m_baseFolder = m_scratch / "no-such-folder";
    m_mgr->LoadAll();
    EXPECT_EQ(m_mgr->m_series.size(), 2u);
}

TEST_F(BracketLibrary, ReadSeriesFileReturnsASeriesWithoutKeepingIt)
{
    auto series = qvtest::MakeSeries("X", {11});
    ASSERT_TRUE(qvtest::WritePackedSeries(*series, m_scratch / "work/X.bkt", m_scratch / "work/X.packed"));
    // The caller owns the returned series, since the library keeps no pointer to it; hence the
    // unique_ptr.
    std::unique_ptr<QvBracketGeoSeries> read(m_mgr->ReadSeriesFile(m_scratch / "work/X.bkt"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_name, "X");
    EXPECT_TRUE(m_mgr->m_series.empty());
    // This call takes the unpacked form only: the packed file made from the same series gives
    // null.
    EXPECT_EQ(std::unique_ptr<QvBracketGeoSeries>(m_mgr->ReadSeriesFile(m_scratch / "work/X.packed")), nullptr);
}

// ---- Selection by attributes (series built in memory) ------------------------------------

namespace {

// key, attribute 6, 5, 1, 2 and the name.
QvBracketGeoSeries* Listed(int key, const char* a6, const char* a5, const char* a1, const char* a2, const char* name)
{
    // Attribute n is stored at index n - 1, so attribute 6 goes to m_attributes[5].
    auto* s = new QvBracketGeoSeries;
    s->m_nKey = key;
    s->m_attributes[5] = a6;
    s->m_attributes[4] = a5;
    s->m_attributes[0] = a1;
    s->m_attributes[1] = a2;
    s->m_name = name;
    return s;
}

} // namespace

TEST_F(BracketLibrary, StagedSelectionOffersDistinctSortedValues)
{
    // Five of the six series have key 1. S5 has key 2, so its "Alt" must not appear in any list
    // for key 1.
    m_mgr->m_series = {
        Listed(1, "Roth", "022", "metal", "hook", "S1"),  Listed(1, "MBT", "022", "metal", "plain", "S2"),
        Listed(1, "Roth", "018", "ceramic", "hook", "S3"), Listed(1, "Roth", "022", "metal", "plain", "S4"),
        Listed(2, "Alt", "022", "metal", "hook", "S5"),    Listed(1, "Roth", "022", "ceramic", "hook", "S6"),
    };
    struct Case
    {
        const char* what;
        std::vector<std::string> got;
        std::vector<std::string> want;
    };
    std::vector<std::string> a6, a5, a1, a2, none;
    // Each stage filters by the values chosen before it. For Roth with 022, S1, S4 and S6 remain
    // and offer ceramic and metal; adding metal leaves S1 and S4, which offer hook and plain.
    m_mgr->ListAttribute6(1, a6);
    m_mgr->ListAttribute5(1, "Roth", a5);
    m_mgr->ListAttribute1(1, "Roth", "022", a1);
    m_mgr->ListAttribute2(1, "Roth", "022", "metal", a2);
    m_mgr->ListAttribute6(7, none);
    const Case cases[] = {
        {"attribute 6 of key 1", a6, {"MBT", "Roth"}},
        {"attribute 5", a5, {"018", "022"}},
        {"attribute 1", a1, {"ceramic", "metal"}},
        {"attribute 2", a2, {"hook", "plain"}},
        {"unknown key", none, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    // Values already in the output are merged, not repeated.
    std::vector<std::string> merged{"Zeta", "Roth"};
    // The output is sorted as a whole: Zeta and Roth were there, MBT is added, Roth is not
    // repeated, and MBT comes first.
    m_mgr->ListAttribute6(1, merged);
    EXPECT_EQ(merged, (std::vector<std::string>{"MBT", "Roth", "Zeta"}));

    // S4, at index 3, is the only series with all four values and key 1. S1 differs from it only
    // in attribute 2.
    EXPECT_EQ(m_mgr->FindSeriesByAttributes("Roth", "022", "metal", "plain", 1), m_mgr->m_series[3]);
    EXPECT_EQ(m_mgr->FindSeriesByAttributes("Roth", "022", "metal", "plain", 2), nullptr);
}

TEST_F(BracketLibrary, SeriesOfABodyIsTheFirstWhoseNameItContains)
{
    // The series with the empty name comes last on purpose: the search stops at the first match,
    // so in front it would hide the other two.
    m_mgr->m_series = {Listed(0, "", "", "", "", "MBT"), Listed(0, "", "", "", "", "ROTH"),
                       Listed(0, "", "", "", "", "")};
    QvBracketGeo body;
    body.m_name = "U11-ROTH-022";
    EXPECT_EQ(m_mgr->FindSeriesOfGeo(&body), m_mgr->m_series[1]);
    body.m_name = "OTHER";
    EXPECT_EQ(m_mgr->FindSeriesOfGeo(&body), m_mgr->m_series[2]) << "an empty name matches every body";
    EXPECT_EQ(m_mgr->FindSeriesOfGeo(nullptr), nullptr);
}

TEST_F(BracketLibrary, MarkAllModifiedFlagsEveryBody)
{
    Pack("A", {11, 12});
    Pack("B", {21});
    ASSERT_NE(m_mgr->ReadSeries("A"), nullptr);
    ASSERT_NE(m_mgr->ReadSeries("B"), nullptr);
    // The flags are cleared by hand first, so a flag already set by loading cannot pass for the
    // work of MarkAllModified.
    for (QvBracketGeoSeries* s : m_mgr->m_series)
        for (QvBracketGeo* b : s->m_bodies)
            b->m_bModified = false;
    m_mgr->MarkAllModified();
    for (QvBracketGeoSeries* s : m_mgr->m_series)
        for (QvBracketGeo* b : s->m_bodies)
            EXPECT_TRUE(b->m_bModified) << b->m_name;
}
