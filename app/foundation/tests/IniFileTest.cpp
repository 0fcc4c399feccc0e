// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/IniFile.h"
#include "testing/CommaLocale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Checks how configuration files are parsed, changed, saved and layered, by comparing both what
// IniFile returns and the bytes on disk. Most tests write a file into a temporary folder of their
// own, load it, change values and read the file again with ReadAll. SaveCount tells whether a
// change caused a write, and messages are caught by capturing standard error around the call that
// prints them. Some tests change process-wide state such as the locale, signal handling or the
// file-size limit, and have to put it back.
std::string Write(const QTemporaryDir& dir, const char* name, const std::string& text)
{
    const std::string path = dir.filePath(name).toStdString();
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is handed out. Binary mode keeps CRLF as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Returns the exact bytes; a file that cannot be opened gives an empty text.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One item the load must yield. An empty section stands for the lines before the first header.
struct Expect {
    std::string section, key, value, comment;
};

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<Expect> items;
    std::string stderrHas; // "" when nothing may be printed
};

TEST(IniFile, ParsesLinesAsTheConfigurationIsWritten)
{
    const std::string longValue(10000, 'x');
    // A comment mark counts at the start of a line or after a blank: "1 #use the GPU" is cut,
    // while "/index/#/planClient" and "a;b" stay whole. Blanks beside "=" belong to key and value,
    // so "k = v " gives the key "k " and the value " v"; blanks at the line's end go. Comment
    // lines join the comment of the next item, followed by its own tail comment.
    const std::vector<ParseCase> cases = {
        {"tail comment after a blank", "[General]\nCEFGPU=1 #use the GPU\n", {{"General", "CEFGPU", "1", "#use the GPU"}}, ""},
        {"key before any header", "top=1\n[A]\nx=2\n", {{"", "top", "1", ""}, {"A", "x", "2", ""}}, ""},
        {"prefix inside a value", "[Url]\nRivelaApprovePlanURL=/index/#/planClient\nk=a;b\n",
         {{"Url", "RivelaApprovePlanURL", "/index/#/planClient", ""}, {"Url", "k", "a;b", ""}}, ""},
        {"CRLF and blanks around =", "[A]\r\nk = v \r\n\r\n", {{"A", "k ", " v", ""}}, ""},
        {"comment lines gather", "#one\n;two\n[A]\n#three\nk=v ;tail\n", {{"A", "k", "v", "#three;tail"}}, ""},
        {"a 10,000-byte line", "[A]\nlong=" + longValue + "\nafter=1", {{"A", "long", longValue, ""}, {"A", "after", "1", ""}}, ""},
        {"line without =", "[A]\nnoequals\nk=v\n", {{"A", "k", "v", ""}}, "解析参数失败[noequals]"},
        {"items after an empty header are dropped", "[]\nlost=1\n[B]\nk=v\n", {{"B", "k", "v", ""}}, "段为空"},
        {"empty key", "[A]\n=empty\n", {{"A", "", "empty", ""}}, ""},
        {"text after ] ignored", "[A] trailing\nk=v", {{"A", "k", "v", ""}}, ""},
        {"repeated key: first wins", "[A]\nk=1\nk=2\n", {{"A", "k", "1", ""}}, ""},
        {"comment at the end is dropped", "[A]\nk=v\n#last\n", {{"A", "k", "v", ""}}, ""},
    };
    QTemporaryDir dir;
    for (const ParseCase& c : cases) {
        // A new object for each case, so that nothing an earlier text left behind can satisfy a
        // later check. The file itself is overwritten.
        IniFile ini;
        const std::string path = Write(dir, "case.ini", c.text);
        testing::internal::CaptureStderr();
        // A line that cannot be parsed is reported and skipped; the load still succeeds.
        EXPECT_EQ(ini.Load(path), 0) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.stderrHas.empty())
            EXPECT_EQ(err, "") << c.name;
        else
            EXPECT_NE(err.find(c.stderrHas), std::string::npos) << c.name << ": " << err;
        for (const Expect& e : c.items) {
            // Preset to a text no case expects, so that an output left untouched is not taken for
            // an empty one.
            std::string value = "unset", comment = "unset";
            EXPECT_EQ(ini.GetValueAndComment(e.section, e.key, &value, &comment), 0) << c.name << " " << e.key;
            EXPECT_EQ(value, e.value) << c.name;
            EXPECT_EQ(comment, e.comment) << c.name;
        }
    }
    // The dropped item and the section comment of a header line.
    IniFile ini;
    testing::internal::CaptureStderr();
    ASSERT_EQ(ini.Load(Write(dir, "x.ini", "[]\nlost=1\n[Url] ;derived\nk=v\n")), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("解析参数失败[lost=1]"), std::string::npos);
    // The item must not slip into the nameless section, which also has the empty name.
    EXPECT_FALSE(ini.HasKey("", "lost"));
    std::string comment;
    EXPECT_EQ(ini.GetSectionComment("Url", &comment), 0);
    EXPECT_EQ(comment, ";derived");
    std::vector<std::string> values;
    ASSERT_EQ(ini.Load(Write(dir, "y.ini", "[A]\nk=1\nk=2\n")), 0);
    // GetValues returns repeated keys in file order, while the single-value calls give the first.
    EXPECT_EQ(ini.GetValues("A", "k", &values), 0);
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
}

// A user's decimal comma does not change what the file's numbers say; the process keeps
// its locale for what it shows.
TEST(IniFile, DoublesReadWithAPointUnderAnyLocale)
{
    QTemporaryDir dir;
    IniFile ini;
    ASSERT_EQ(ini.Load(Write(dir, "n.ini", "[N]\nhalf=0.5\nneg=-2.25\nexp=1e-3\ncomma=0,5\nword=abc\n")), 0);
    // Set after the load, because the text is turned into a number when it is asked for, not when
    // the file is read.
    const qvtest::CommaLocale comma;
    SCOPED_TRACE(comma.name() ? comma.name() : "no decimal-comma locale installed");
    // The result code tells whether the key is there, not whether its text is a number: "abc"
    // gives 0.0 with code 0. "0,5" is read up to the comma and gives 0.
    const struct {
        const char* key;
        double value;
        int ret;
    } cases[] = {{"half", 0.5, 0}, {"neg", -2.25, 0}, {"exp", 0.001, 0}, {"comma", 0.0, 0}, {"word", 0.0, 0},
                 {"missing", 0.0, -1}};
    for (const auto& c : cases) {
        // 7 is neither outcome, so a call that leaves the code unset is noticed.
        int ret = 7;
        EXPECT_EQ(ini.GetDoubleValue("N", c.key, &ret), c.value) << c.key;
        EXPECT_EQ(ret, c.ret) << c.key;
    }
    // Shows that the decimal comma was really in force; without such a locale installed the values
    // above are still checked.
    if (comma.name()) {
        EXPECT_EQ(std::localeconv()->decimal_point, std::string(","));
    }
}

TEST(IniFile, BadHeadersAndMissingFilesFail)
{
    QTemporaryDir dir;
    // An unclosed header and a repeated section both end the load with -1, unlike a bad line
    // inside a section.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {{"[Domain]\nUdcDomain=h\n[Url\nk=v\n", "没有找到匹配的]"},
                 {"[Domain]\nUdcDomain=h\n[Domain]\n", "此段已存在:Domain"}};
    for (const Case& c : cases) {
        IniFile ini;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ini.Load(Write(dir, "bad.ini", c.text)), -1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
        EXPECT_EQ(ini.GetValue("Domain", "UdcDomain"), "h"); // what was read stays
        EXPECT_FALSE(ini.HasKey("Url", "TicketUrl"));          // nothing derived
    }
    IniFile ini;
    EXPECT_EQ(ini.Load(dir.filePath("missing.ini").toStdString()), -1);
    int code = 0;
    EXPECT_EQ(ini.GetValue("Url", "RivelaWebUrl", &code), "");
    EXPECT_EQ(code, -1);
    // On failure the output must keep what the caller put in, so a default can be set before the
    // call.
    std::string kept = "kept";
    EXPECT_EQ(ini.GetStringValue("Url", "RivelaWebUrl", &kept), -1);
    EXPECT_EQ(kept, "kept");
}

TEST(IniFile, SavesSectionsInByteOrderAndRoundTrips)
{
    QTemporaryDir dir;
    IniFile ini;
    // The values are set in another order than the file shows, so the saved order comes from
    // sorting and not from insertion.
    ini.SetValue("Url", "RivelaApprovePlanURL", "/index/#/planClient");
    ini.SetValue("General", "CEFGPU", "1", "use the GPU");
    ini.SetValue("domain", "BVSTDomain", "http://b");
    ini.SetValue("Domain", "UdcDomain", "https://cas.example");
    ini.SetValue("", "top", "0");
    const std::string path = dir.filePath("saved.ini").toStdString();
    ASSERT_EQ(ini.SaveAs(path), 0);
    // The nameless section comes first and has no header, since after one its keys would belong to
    // that section. Capitals sort before small letters, so "Domain" and "domain" are two sections
    // at opposite ends. A comment goes on its own line above its key, with "#" added.
    EXPECT_EQ(ReadAll(path), "top=0\n"
                             "[Domain]\nUdcDomain=https://cas.example\n"
                             "[General]\n#use the GPU\nCEFGPU=1\n"
                             "[Url]\nRivelaApprovePlanURL=/index/#/planClient\n"
                             "[domain]\nBVSTDomain=http://b\n");
    IniFile again;
    ASSERT_EQ(again.Load(path), 0);
    EXPECT_EQ(again.GetValue("Url", "RivelaApprovePlanURL"), "/index/#/planClient");
    std::string value, comment;
    ASSERT_EQ(again.GetValueAndComment("General", "CEFGPU", &value, &comment), 0);
    // The mark is part of the comment once read back, and the comment was saved without doubling
    // it.
    EXPECT_EQ(comment, "#use the GPU");
}

TEST(IniFile, OnlyAChangedExistingValueIsWritten)
{
    QTemporaryDir dir;
    const std::string path = Write(dir, "Rivela.ini", "[General]\nCEFGPU=0\n");
    IniFile ini;
    ASSERT_EQ(ini.Load(path), 0);
    const int afterLoad = ini.SaveCount(); // all derived keys are new: nothing written
    EXPECT_EQ(afterLoad, 0);
    const std::string before = ReadAll(path);

    // The value is the same as the one loaded, so there is nothing to write.
    ini.SetValue("General", "CEFGPU", "0");
    EXPECT_EQ(ini.SaveCount(), 0);
    // A new key, or a new section, is held in memory alone and does not touch the disk by itself.
    ini.SetValue("General", "NewKey", "1");
    ini.SetValue("Brand", "New", "1");
    EXPECT_EQ(ini.SaveCount(), 0);
    EXPECT_EQ(ReadAll(path), before);

    ini.SetValue("General", "CEFGPU", "1");
    EXPECT_EQ(ini.SaveCount(), 1);
    const std::string after = ReadAll(path);
    EXPECT_NE(after.find("CEFGPU=1\n"), std::string::npos);
    EXPECT_NE(after.find("NewKey=1\n"), std::string::npos); // new keys reach the disk with the next write
    // The value is unchanged here; a new comment on an existing key is enough for a write.
    ini.SetValue("General", "CEFGPU", "1", "now with a comment");
    EXPECT_EQ(ini.SaveCount(), 2);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary file left
}

TEST(IniFile, ChangesGoToTheUserCopyWhichOverridesTheShippedFile)
{
    QTemporaryDir dir;
    const std::string shipped = Write(dir, "Rivela.ini", "[Domain]\nUdcDomain=https://cas.example\n[General]\nCEFGPU=0\n");
    const std::string user = dir.filePath("user/Rivela.ini").toStdString();
    // The folder is made but not the file, so the first load meets a user copy that does not exist
    // yet.
    QDir().mkpath(dir.filePath("user"));
    {
        // The object ends with this block, so the next one can learn of the change from the disk
        // alone.
        IniFile ini;
        // Set before Load, which reads the shipped file and then the user copy over it.
        ini.SetUserFile(user);
        ASSERT_EQ(ini.Load(shipped), 0);
        ini.SetValue("General", "CEFGPU", "1");
        EXPECT_EQ(ReadAll(shipped), "[Domain]\nUdcDomain=https://cas.example\n[General]\nCEFGPU=0\n");
    }
    IniFile next;
    next.SetUserFile(user);
    ASSERT_EQ(next.Load(shipped), 0);
    EXPECT_EQ(next.GetValue("General", "CEFGPU"), "1");
    EXPECT_EQ(next.GetValue("Url", "TicketUrl"), "https://cas.example/v1/tickets");

    // Addresses derived from an earlier domain are not carried over: the load
    // rebuilds them without rewriting the copy.
    next.SetBusinessDomain("https://rvm.example/rvmds");
    next.BuildBusinessUrls();
    // Changing an existing value makes the copy be written while the derived addresses are in
    // memory, the moment at which they could get into it.
    next.SetValue("General", "CEFGPU", "2");
    IniFile third;
    third.SetUserFile(user);
    ASSERT_EQ(third.Load(shipped), 0);
    EXPECT_EQ(third.SaveCount(), 0);
    // No business domain is set on this object, so an address here could only have come from the
    // copy.
    EXPECT_EQ(third.GetValue("Url", "RivelaWebUrl"), "");
    EXPECT_EQ(third.GetValue("General", "CEFGPU"), "2");
}

// Writes that fail keep the old file whole and say so.
TEST(IniFile, AFailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const std::string old = "[General]\nCEFGPU=0\n";

    if (::geteuid() != 0) { // root writes into read-only folders
        QDir().mkpath(dir.filePath("ro"));
        const std::string path = dir.filePath("ro/Rivela.ini").toStdString();
        std::ofstream(path) << old;
        IniFile ini;
        ASSERT_EQ(ini.Load(path), 0);
        // The file stays writable and its folder does not, so the save fails because it needs to
        // create a file beside the old one.
        QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
        testing::internal::CaptureStderr();
        ini.SetValue("General", "CEFGPU", "1");
        EXPECT_NE(testing::internal::GetCapturedStderr().find("保存配置失败"), std::string::npos);
        // Given back before the end, as the temporary folder could not be emptied otherwise.
        QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(ReadAll(path), old);
    }

    // A file-size limit makes the write itself fail, for root too.
    const std::string path = Write(dir, "limited.ini", old);
    IniFile ini;
    ASSERT_EQ(ini.Load(path), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024; // room for the message on the captured standard error
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    // 4096 bytes of value cannot fit under the limit of 1024, so the write breaks off part way.
    // SetValue reports this on standard error alone.
    ini.SetValue("General", "CEFGPU", std::string(4096, 'v'));
    // Called directly as well, for its return code.
    const int result = ini.SaveAs(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are put back before the checks, so that a failing check cannot
    // leave them in force for later tests.
    std::signal(SIGXFSZ, oldHandler);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("保存配置失败"), std::string::npos);
    EXPECT_EQ(ReadAll(path), old);
    // The pattern would also match a temporary file named after the target; the one match is the
    // file itself.
    EXPECT_EQ(QDir(dir.path()).entryList({"limited.ini*"}, QDir::Files).size(), 1);
}

TEST(IniFile, TicketKeysJoinTheLoginHostAsWritten)
{
    QTemporaryDir dir;
    IniFile ini;
    // Host and path are joined as they stand: a slash at the end of the host gives a double slash.
    ASSERT_EQ(ini.Load(Write(dir, "a.ini", "[Domain]\nUdcDomain=https://cas.example/\n")), 0);
    EXPECT_EQ(ini.GetValue("Url", "TicketUrl"), "https://cas.example//v1/tickets");
    // The second load replaces what the first one held. Without UdcDomain the derived addresses
    // are bare paths, while RivelaWebUrl stays empty.
    ASSERT_EQ(ini.Load(Write(dir, "b.ini", "[General]\nCEFGPU=1\n")), 0);
    EXPECT_EQ(ini.GetValue("Url", "ChangePasswordUrl"), "/client/changePasswd.do");
    EXPECT_EQ(ini.GetValue("Url", "RivelaWebUrl"), "");
    EXPECT_EQ(ini.GetValue("Url", "RivelaGetCaseInfo"), "/restful/getCaseInfo.htm");
}

TEST(IniFile, ReleaseAndDeletion)
{
    IniFile ini;
    ini.SetValue("A", "k", "1");
    ini.SetValue("A", "j", "2");
    ini.DeleteKey("A", "k");
    // Deleting a key or a section that does not exist does nothing, and the other key stays.
    ini.DeleteKey("A", "missing");
    ini.DeleteKey("Missing", "k");
    EXPECT_FALSE(ini.HasKey("A", "k"));
    EXPECT_TRUE(ini.HasKey("A", "j"));
    EXPECT_EQ(ini.SetSectionComment("A", "#c"), 0);
    // A comment does not create its section, unlike SetValue, so an unknown name gives -1.
    EXPECT_EQ(ini.SetSectionComment("B", "#c"), -1);
    ini.DeleteSection("A");
    EXPECT_FALSE(ini.HasSection("A"));
    ini.SetValue("B", "k", "1");
    // Release empties the object but does not end its use: values can be set again below.
    ini.Release();
    EXPECT_FALSE(ini.HasSection("B"));
    EXPECT_EQ(ini.GetSection("B"), nullptr);
    // Replaces the default marks. A comment given without a mark gets one put before it, so "note"
    // becomes "//note".
    ini.SetCommentFlags({"//"});
    ini.SetValue("C", "k", "v", "note");
    std::string comment;
    // A null output is allowed for the part the caller does not want.
    ini.GetValueAndComment("C", "k", nullptr, &comment);
    EXPECT_EQ(comment, "//note");
}

} // namespace

namespace {

TEST(IniFile, PrintListsEverySection)
{
    IniFile ini;
    // The object has loaded no file, so the printed file name is empty.
    ini.SetValue("General", "CEFGPU", "1", "gpu");
    testing::internal::CaptureStdout();
    ini.Print();
    // Each mark is printed with a blank on both sides, hence the two blanks between "#" and ";".
    // The section has no comment and still gets its line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "filename:[]\n"
                                                      "flags_:[ #  ; ]\n"
                                                      "section:[General]\n"
                                                      "comment:[]\n"
                                                      "    comment:#gpu\n"
                                                      "    parm   :CEFGPU=1\n");
}

} // namespace
