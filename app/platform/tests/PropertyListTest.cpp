// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PropertyList.h"
#include "testing/ByteSweep.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Pins down the contract between the property list writer, reader and saver. Most tests send
// values through WritePropertyList and ReadPropertyList and compare the two ends, while others
// feed hand-written XML to the reader alone. Failure is reported by value: the writer gives an
// empty byte array, the reader a result that tests false, the saver false, with a reason in the
// optional error string. The save tests work in a temporary folder of their own, so no state
// passes from one test to another.
TEST(PropertyList, EveryKindRoundTrips)
{
    // Several values are picked because an easy shortcut would change them. The integer is -(2^53
    // + 1), which a double would round to -9007199254740992. A literal CR or CR LF in XML text is
    // read back as LF, so the CRs in the "lines" key and value survive only if written as
    // references. The byte array is given its length because it starts with a NUL.
    const QVariantMap root{
        {"text", QStringLiteral("院区 <&> \"x\"")},
        {"empty", QString()},
        {"integer", qlonglong(-9007199254740993LL)},
        {"real", 0.1},
        {"yes", true},
        {"no", false},
        {"data", QByteArray("\0\1\xff", 3)},
        {"date", QDateTime(QDate(2026, 12, 11), QTime(13, 5, 7), Qt::UTC)},
        {"list", QVariantList{QStringLiteral("a"), qlonglong(2), QVariantList{}, QVariantMap{}}},
        {"dict", QVariantMap{{"kLastUserKey", QStringLiteral("doctor")}}},
        {"lines\r", QStringLiteral("a\rb\r\nc\n\td\r")},
        {"edges", QString::fromUtf8("\x7f \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbd \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf ]]>")},
        {"unsigned", qulonglong(18446744073709551615ULL)},
    };
    const QByteArray document = platform::WritePropertyList(root);
    EXPECT_TRUE(document.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(document.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
    const auto read = platform::ReadPropertyList(document);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toMap(), root);
}

// Numbers at the edges of their range read back with the same value and sign.
TEST(PropertyList, NumbersKeepTheirExactValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 9223372036854775808 is 2^63, one more than qlonglong can hold, so it has to travel as
    // unsigned. 5e-324 and 1.7976931348623157e308 are the smallest and largest positive finite
    // doubles, and 0.1 and -1.0 / 3.0 come back changed if written with too few digits.
    const QVariantList numbers{
        qlonglong(std::numeric_limits<qlonglong>::min()), qlonglong(std::numeric_limits<qlonglong>::max()),
        qulonglong(9223372036854775808ULL), qulonglong(std::numeric_limits<qulonglong>::max()), -0.0, 0.0, inf,
        -inf, 5e-324, 1.7976931348623157e308, 0.1, -1.0 / 3.0};
    const auto read = platform::ReadPropertyList(platform::WritePropertyList(numbers));
    ASSERT_TRUE(read);
    const QVariantList back = read->toList();
    // Stops the test on a short list, since the loop below indexes both lists by the same i.
    ASSERT_EQ(back.size(), numbers.size());
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(back[i], numbers[i]) << i;
        // -0.0 == 0.0 holds, so the comparison above cannot notice a lost minus sign.
        if (numbers[i].typeId() == QMetaType::Double) {
            EXPECT_EQ(std::signbit(back[i].toDouble()), std::signbit(numbers[i].toDouble())) << i;
        }
    }
    // QVariant compares numbers of different types by value, so the unsigned type is checked on
    // its own.
    EXPECT_EQ(back[3].typeId(), QMetaType::ULongLong);
    EXPECT_EQ(back[3].toULongLong(), std::numeric_limits<qulonglong>::max());

    // NaN is unequal even to itself, so it cannot join the list compared above. It also shows that
    // a bare number may be the root.
    const auto nan = platform::ReadPropertyList(platform::WritePropertyList(std::nan("")));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->toDouble()));

    // Outside 64 bits either way: refused, not wrapped or clamped.
    for (const char* text : {"18446744073709551616", "-9223372036854775809", "-0x1", "1.5"})
        EXPECT_FALSE(platform::ReadPropertyList(QByteArray("<plist><integer>") + text + "</integer></plist>")) << text;
}

// XML 1.0 cannot carry these characters at all, so the value is refused before a byte
// is written, wherever the character stands.
TEST(PropertyList, CharactersXmlCannotCarryAreRefusedAtWrite)
{
    // 0xD800 and 0xDFFF are halves of a surrogate pair, refused because each stands alone. The
    // code text is what the error must name.
    const struct {
        char16_t c;
        const char* code;
    } refused[] = {{0x0000, "U+0000"}, {0x0001, "U+0001"}, {0x0008, "U+0008"}, {0x000B, "U+000B"},
                   {0x001F, "U+001F"}, {0xFFFE, "U+FFFE"}, {0xFFFF, "U+FFFF"}, {0xD800, "U+D800"},
                   {0xDFFF, "U+DFFF"}};
    for (const auto& r : refused) {
        const QString bad = QStringLiteral("ok") + QChar(r.c) + QStringLiteral("ok");
        // The same string is tried as the root, as a dictionary key and as a value three
        // containers down, so a check made only on top-level strings or only on values would fail.
        for (const QVariant& root : {QVariant(bad), QVariant(QVariantMap{{bad, 1}}),
                                     QVariant(QVariantList{QVariantMap{{"k", QVariantList{bad}}}})}) {
            QString error;
            EXPECT_TRUE(platform::WritePropertyList(root, &error).isEmpty()) << r.code;
            EXPECT_TRUE(error.contains(QLatin1String(r.code))) << error.toStdString();
        }
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("list.plist");
    ASSERT_TRUE(platform::SavePropertyList(path, QVariantMap{{"k", QStringLiteral("old")}}));
    QString error;
    // The refusal must come before the existing file is touched: the old value is read back below.
    EXPECT_FALSE(platform::SavePropertyList(path, QVariantMap{{"k", QStringLiteral("new\x01")}}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("U+0001")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(platform::ReadPropertyList(file.readAll())->toMap().value("k"), QStringLiteral("old"));
    // Hidden files are counted too, so a temporary file with a leading dot would show up as a
    // second entry.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A hostile file nested far deeper than the thread's stack could follow is refused
// with a reason; nesting up to the limit reads and writes.
TEST(PropertyList, DeepNestingIsRefusedWithoutCrashing)
{
    // For depth 2 this gives two opening array tags followed by two closing ones inside the plist
    // element, which itself does not count towards the depth.
    const auto nested = [](int depth) {
        return "<plist version=\"1.0\">" + QByteArray("<array>").repeated(depth) +
               QByteArray("</array>").repeated(depth) + "</plist>";
    };
    QString error;
    EXPECT_FALSE(platform::ReadPropertyList(nested(31000), &error));
    EXPECT_TRUE(error.contains(QLatin1String("nest"))) << error.toStdString();
    // These dictionaries are never closed, so the text is also cut off; only the refusal is
    // checked, not its reason.
    EXPECT_FALSE(platform::ReadPropertyList("<plist>" + QByteArray("<dict><key>k</key>").repeated(100000)));

    const int limit = platform::kPropertyListMaxDepth;
    const auto atLimit = platform::ReadPropertyList(nested(limit));
    ASSERT_TRUE(atLimit);
    EXPECT_FALSE(platform::ReadPropertyList(nested(limit + 1)));
    // The expected bytes are made from the input: the full header replaces the bare plist tag, and
    // the innermost pair, the only one with nothing between its tags, becomes the short form. The
    // match is exact, so the writer may add no white space.
    EXPECT_EQ(platform::WritePropertyList(*atLimit), nested(limit).replace(
        "<plist version=\"1.0\">", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD "
        "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\">").replace(
        "<array></array>", "<array/>"));
    // One more list around a value already at the limit makes limit + 1, so the writer keeps the
    // same bound as the reader.
    EXPECT_TRUE(platform::WritePropertyList(QVariantList{*atLimit}, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("nest")));
}

// As another writer lays a document out: indented, CR as a character reference.
TEST(PropertyList, ReadsAnIndentedDocument)
{
    const auto read = platform::ReadPropertyList(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>big</key>\n\t<integer>18446744073709551615</integer>\n\t<key>cr</key>\n\t<string>a&#13;b</string>\n"
        "\t<key>data</key>\n\t<data>\n\tAAH/\n\t</data>\n\t<key>z</key>\n\t<real>-0.0</real>\n</dict>\n</plist>\n");
    ASSERT_TRUE(read);
    const QVariantMap map = read->toMap();
    EXPECT_EQ(map.value("big").toULongLong(), std::numeric_limits<qulonglong>::max());
    EXPECT_EQ(map.value("cr").toString(), QStringLiteral("a\rb"));
    // The base64 text AAH/ is the bytes 00 01 FF; the line breaks and tabs around it must be
    // skipped.
    EXPECT_EQ(map.value("data").toByteArray(), QByteArray("\0\1\xff", 3));
    EXPECT_TRUE(std::signbit(map.value("z").toDouble()));
}

TEST(PropertyList, DamagedDocumentsReadAsNone)
{
    // The last two rows differ in where the extra content stands: a second value inside the plist
    // element, and a second root element after it.
    const char* const damaged[] = {
        "",
        "not xml at all",
        "<dict></dict>",                                          // no plist root
        "<plist version=\"1.0\"><dict><key>a</key></dict></plist>", // a key without its value
        "<plist version=\"1.0\"><dict><string>a</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>a</key><string>b</string>",  // cut off
        "<plist version=\"1.0\"><integer>12x</integer></plist>",
        "<plist version=\"1.0\"><data>!!!</data></plist>",
        "<plist version=\"1.0\"><blob/></plist>",
        "<plist version=\"1.0\"><dict/><dict/></plist>",
        "<plist version=\"1.0\"><dict/></plist><plist/>",
    };
    for (const char* text : damaged) {
        // Declared inside the loop so that each row has to supply its own reason; one left from an
        // earlier row cannot satisfy the check.
        QString error;
        EXPECT_FALSE(platform::ReadPropertyList(QByteArray(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    // A document with one line per the empty list is a valid, empty dictionary.
    const auto empty = platform::ReadPropertyList(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\"><dict/></plist>");
    ASSERT_TRUE(empty);
    // toMap() also gives an empty map for a variant that is no map, so the type is checked first.
    EXPECT_EQ(empty->typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(empty->toMap().isEmpty());
}

TEST(PropertyList, SavingReplacesTheFileForItsOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.plist");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Gives others read access beforehand, so a save that kept the old file's mode would fail the
    // next check.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ASSERT_TRUE(platform::SavePropertyList(path, QVariantMap{{"k", QStringLiteral("v")}}));
    // The mask drops the 0x0700 bits, which Qt uses for the current user and which would repeat
    // the owner's. What remains must be 0x6000, read and write for the owner.
    EXPECT_EQ(int(QFile::permissions(path) & 0x7077), int(QFile::ReadOwner | QFile::WriteOwner)); // owner, group, others
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(platform::ReadPropertyList(file.readAll())->toMap().value("k"), QStringLiteral("v"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // The saver does not create a missing parent folder; it reports failure.
    EXPECT_FALSE(platform::SavePropertyList(dir.filePath("missing/list.plist"), QVariantMap{}));
}

// Every cut of a document is refused; flipped bytes may still read, and whatever reads
// can be written.
TEST(PropertyList, SurvivesTruncationAndByteFlips)
{
    // The values put a character reference, a multi-byte character, an integer above the signed
    // range, base64 and a date in the way of the cuts and flips.
    const QByteArray document = platform::WritePropertyList(QVariantMap{
        {"kUserListKey", QVariantList{QVariantMap{{"name", QStringLiteral("doctor\r王")}, {"n", qulonglong(1) << 63}}}},
        {"r", -0.0},
        {"d", QByteArray("\0\1\xff", 3)},
        {"t", QDateTime(QDate(2026, 12, 11), QTime(13, 5, 7), Qt::UTC)},
        {"y", true}});
    qvtest::ExpectReaderSurvivesDamage(document.toStdString(), [](std::istream& in) {
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        const auto value = platform::ReadPropertyList(QByteArray::fromStdString(bytes));
        // True needs both steps to succeed: the value is looked at only if the read gave one, and
        // an empty array is the writer's refusal.
        return value && !platform::WritePropertyList(*value).isEmpty();
    });
}

} // namespace
