// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/PageText.h"
#include "app/caselist/SyncFolder.h"
#include "app/service/RVJsonValues.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

// The name is whatever follows the last slash, so "a/b/Download/" gives an empty name. An object
// without a path still parses, also with an empty name; text that is not a JSON object gives no
// command.
TEST(PageText, CommandNameIsTheLastPathComponent)
{
    struct Case {
        const char* text;
        bool parses;
        const char* name;
    } cases[] = {
        {R"({"path":"/rivela/FilePost","value":{}})", true, "FilePost"},
        {R"({"path":"FilePost"})", true, "FilePost"},
        {R"({"path":"a/b/Download/"})", true, ""},
        {R"({"value":1})", true, ""},
        {R"(["FilePost"])", false, ""},
        {"not json", false, ""},
    };
    for (const Case& c : cases) {
        const auto command = pagetext::ParseCommand(QString::fromUtf8(c.text));
        // Compared before the name is read, so a wrong parse result ends the test with the
        // offending text.
        ASSERT_EQ(command.has_value(), c.parses) << c.text;
        if (command) {
            EXPECT_EQ(command->name, QString::fromUtf8(c.name)) << c.text;
        }
    }
}

// The page's flags are read as the service's are: by their text form, after blanks,
// a sign and leading zeros, so that a number's text reads as the number would.
TEST(PageText, FlagsFromTheirTextForm)
{
    // Both steps are tested together: TextForm turns the value into text and FlagFromText judges
    // that text. The number -1 becomes "-1", and past the sign its 1 means yes.
    const auto flag = [](const QJsonValue& value) { return rvjson::FlagFromText(pagetext::TextForm(value)); };
    for (const QJsonValue& yes : {QJsonValue("Y"), QJsonValue("yes"), QJsonValue("True"), QJsonValue("t"),
                                  QJsonValue("1"), QJsonValue("9x"), QJsonValue("01"), QJsonValue(" y"),
                                  QJsonValue(true), QJsonValue(1), QJsonValue(-1), QJsonValue(12)})
        EXPECT_TRUE(flag(yes)) << pagetext::TextForm(yes).toStdString();
    // "-0" has nothing left after its sign and zeros, so it is a no. Null and an object count as
    // no as well.
    for (const QJsonValue& no : {QJsonValue(""), QJsonValue("N"), QJsonValue("false"), QJsonValue("0"),
                                 QJsonValue("-0"), QJsonValue(false), QJsonValue(0), QJsonValue(),
                                 QJsonValue(QJsonObject{{"a", 1}})})
        EXPECT_FALSE(flag(no)) << pagetext::TextForm(no).toStdString();
    // Whole numbers get no decimal point, and true becomes "1", so a boolean takes the same route
    // as a number.
    EXPECT_EQ(pagetext::TextForm(QJsonValue(12)), "12");
    EXPECT_EQ(pagetext::TextForm(QJsonValue(-1.5)), "-1.5");
    EXPECT_EQ(pagetext::TextForm(QJsonValue(true)), "1");
    EXPECT_EQ(pagetext::TextForm(QJsonValue()), "");
    // Read directly from the JSON value ("needZip").
    EXPECT_TRUE(rvjson::Flag(QJsonValue(2)).value_or(false));
    EXPECT_TRUE(rvjson::Flag(QJsonValue("Yes")).value_or(false));
    // value_or(false) treats a missing answer as no, so this line accepts false as well as no
    // value.
    EXPECT_FALSE(rvjson::Flag(QJsonValue(0)).value_or(false));
}

TEST(PageText, LimitFileTypesAndCleanedNames)
{
    // The label before the bar is not taken as a type, and the closing semicolon adds no empty
    // entry. The lists below have no label and must not be marked as pictures.
    const auto picture = pagetext::ParseLimitFileType(QStringLiteral("图片文件|*.jpg;*.jpeg;*.png;*.bmp;"));
    EXPECT_TRUE(picture.picture);
    EXPECT_EQ(picture.types, (QStringList{"jpg", "jpeg", "png", "bmp"}));
    for (const char* text : {"*.stl;*.ply;", "*.stl;*.ply"}) {
        const auto types = pagetext::ParseLimitFileType(QString::fromUtf8(text));
        EXPECT_FALSE(types.picture);
        EXPECT_EQ(types.types, (QStringList{"stl", "ply"})) << text;
    }
    EXPECT_EQ(pagetext::CleanUploadName(QStringLiteral("my file?")), "myfile");
    // Forbidden characters and blanks are dropped, not replaced: ten separators vanish and the
    // eleven letters close up.
    EXPECT_EQ(pagetext::CleanUploadName(QStringLiteral("a\\b/c:d*e?f\"g<h i>j|k")), "abcdefghijk");
    // An unsuitable name is refused whole, with an empty result, and not shortened to "passwd".
    // Callers have to treat empty as a refusal.
    EXPECT_EQ(pagetext::SafePathComponent(QStringLiteral("../../etc/passwd")), "");
    EXPECT_EQ(pagetext::SafePathComponent(QStringLiteral("..")), "");
    // Unlike CleanUploadName, this keeps the blank: it accepts or refuses a name but does not
    // rewrite this one.
    EXPECT_EQ(pagetext::SafePathComponent(QStringLiteral("扫描 1.stl")), "扫描 1.stl");
}

TEST(PageText, ScriptsCarryTextAsLiteralsAndRefuseOddNames)
{
    // The literal is enclosed in double quotes, so the double quote, backslash and newline are
    // escaped while the apostrophe stays as it is.
    EXPECT_EQ(pagetext::ScriptLiteral(QStringLiteral("a\"b'c\\d\n")), QStringLiteral("\"a\\\"b'c\\\\d\\n\""));
    // The argument goes into the call as it stands, so free text has to be made a literal first.
    // Only the function name is checked here, and an unfit or empty one gives no call.
    EXPECT_EQ(pagetext::ScriptCall(QStringLiteral("page.cb"), QStringLiteral("1")), QStringLiteral("page.cb(1)"));
    EXPECT_FALSE(pagetext::ScriptCall(QStringLiteral("alert(1);cb"), QStringLiteral("1")));
    EXPECT_FALSE(pagetext::ScriptCall(QString(), QStringLiteral("1")));
    // Sorted keys, compact.
    EXPECT_EQ(pagetext::Json({{"tag", "t"}, {"status", "0"}, {"msg", "success"}}),
              QStringLiteral(R"({"msg":"success","status":"0","tag":"t"})"));
}

TEST(PageText, Base64InLinesOf64)
{
    // 200 bytes make 67 groups of four characters, 268 in all: four full lines of 64 and a fifth
    // of 12.
    const QByteArray data(200, 'x');
    const QString text = pagetext::Base64Lines(data);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i].size(), 64);
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), data);
    // 48 bytes encode to exactly 64 characters, the edge at which no line break may follow.
    EXPECT_EQ(pagetext::Base64Lines(QByteArray(48, 'y')).count(u'\r'), 0); // exactly one line
}

TEST(SyncFolder, CaseFolderInLocalTime)
{
    // The tests run with TZ=Asia/Shanghai (UTC+8, no daylight saving).
    const auto ms = [](const char* local) {
        // ISO text without an offset is read as local time, so these values depend on the time
        // zone of the process.
        return QDateTime::fromString(QString::fromUtf8(local), Qt::ISODate).toMSecsSinceEpoch();
    };
    // The folder is year and month, the case number, then P with a two-digit year, month, day and
    // the stage. The stage is padded to two digits but never cut: 3 gives P23111403 and 100 gives
    // P231114100.
    struct Case {
        qint64 firstSaveTime;
        qint64 stage;
        const char* caseNo;
        const char* folder;
    } cases[] = {
        {ms("2023-11-14T10:00:00"), 3, "C123", "202311/C123/P23111403"},
        {ms("2023-11-14T10:00:00"), 12, "C123", "202311/C123/P23111412"},
        {ms("2023-11-14T10:00:00"), 100, "C123", "202311/C123/P231114100"},
        {ms("2023-11-14T10:00:00"), 0, "C123", "202311/C123/P23111400"},
        {ms("2023-11-14T10:00:00"), 7, "C123", "202311/C123/P23111407"},
        // One millisecond short of midnight stays on the day before.
        {ms("2024-01-01T00:00:00") - 1, 1, "C9", "202312/C9/P23123101"},
        // 23:30 UTC is the next day here.
        {QDateTime(QDate(2023, 11, 13), QTime(23, 30), QTimeZone::utc()).toMSecsSinceEpoch(), 1, "X", "202311/X/P23111401"},
        // A case number that is no single name is refused: no folder at all.
        {ms("2023-11-14T10:00:00"), 1, "../C1", ""},
        {ms("2023-11-14T10:00:00"), 1, "", ""},
    };
    for (const Case& c : cases) {
        RVFileModel file;
        file.firstSaveTime = c.firstSaveTime;
        file.stage = c.stage;
        file.medicalCaseNo = QString::fromUtf8(c.caseNo);
        EXPECT_EQ(syncfolder::CaseFolder(file), QString::fromUtf8(c.folder)) << c.folder;
    }
}

TEST(SyncFolder, MatchRule)
{
    // Name and extension together give "001.stl", and an entry matches when it ends that way, in
    // the same letter case. "scan.0011.stl" fails because the number differs, "scan.001.STL"
    // because of its capitals.
    RVFileModel file;
    file.fileName = QStringLiteral("001");
    // The extension is a list, and its entry brings its own dot.
    file.fileExtension = {QStringLiteral(".stl")};
    struct Case {
        QStringList entries;
        // No value means that nothing matched, as with an empty folder. When two entries fit, the
        // first one listed is returned.
        std::optional<QString> match;
    } cases[] = {
        {{"scan.001.stl"}, QStringLiteral("scan.001.stl")},
        {{"scan.001.STL"}, std::nullopt},
        {{"scan.0011.stl"}, std::nullopt},
        {{"001.ply"}, std::nullopt},
        {{"a.001.stl", "b.001.stl"}, QStringLiteral("a.001.stl")},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(syncfolder::MatchEntry(file, c.entries), c.match) << c.entries.join(',').toStdString();
}
