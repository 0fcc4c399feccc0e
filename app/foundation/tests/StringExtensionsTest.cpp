// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/Digest.h"
#include "app/foundation/StringExtensions.h"

#include "core/base/QvText.h"
#include "testing/QtWait.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace foundation;

// Checks the foundation helpers for text, URLs, JSON, digests, drawing and picture types, mostly
// with tables of inputs and expected results walked by one loop. Gb turns the UTF-8 literals of
// this source into GB18030 bytes, which the first two tests feed back through the decoders. Md5sum
// runs an external program, so the file digest is held against an independent implementation as
// well as against Md5Hex. The tests can run in any order; the last one changes a flag shared by
// the whole process and puts it back.
std::string Gb(const char* utf8)
{
    return Gb18030FromUtf8(utf8);
}

TEST(StringExtensions, Gb18030AtTheCoreBoundary)
{
    EXPECT_EQ(GBKForString(Gb("方案1").c_str()), QString("方案1"));
    // Empty input gives a result that holds an empty text; malformed bytes and a null pointer give
    // no result at all.
    EXPECT_EQ(GBKForString(""), QString(""));
    EXPECT_FALSE(GBKForString("\x81\x20")); // a lead byte without its trail
    EXPECT_FALSE(GBKForString(nullptr));

    struct Case {
        const char* left;
        const char* right;
        // Compared exactly, so the function must return -1, 0 or 1, not just the right sign.
        // Letter case is ignored, and digits compare as characters, not as numbers: 方案2 sorts
        // after 方案10 because '2' is greater than '1'.
        int result;
    } cases[] = {
        {"ABC", "abc", 0}, {"abc", "abd", -1}, {"b", "a", 1}, {"", "", 0}, {"方案2", "方案10", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GBKStringCompare(Gb(c.left).c_str(), Gb(c.right).c_str()), c.result) << c.left << " " << c.right;
}

// Every caller reads the core's text by one rule: nothing is dropped, and bytes that do
// not decode stay apart from each other.
TEST(StringExtensions, StringFromCoreKeepsEveryText)
{
    EXPECT_EQ(StringFromCore(Gb("方案1")), QString("方案1"));
    EXPECT_EQ(StringFromCore(""), QString(""));
    const QString broken1 = StringFromCore("A\x81\x20");
    const QString broken2 = StringFromCore("A\x82\x20");
    // Three bytes in, three characters out: a bad lead byte neither swallows the byte after it nor
    // disappears.
    EXPECT_EQ(broken1.size(), 3);
    EXPECT_NE(broken1, broken2);
    EXPECT_TRUE(broken1.startsWith(QLatin1Char('A')));
    // The remark is UTF-8; an older one holds GB18030.
    EXPECT_EQ(StringFromCore("备注", CoreTextEncoding::Utf8), QString("备注"));
    // These bytes are not valid UTF-8, so the reader has to fall back to GB18030 although UTF-8
    // was asked for.
    EXPECT_EQ(StringFromCore(Gb("备注"), CoreTextEncoding::Utf8), QString("备注"));
    // 0xff is valid in neither encoding; the last resort maps the byte to the character of the
    // same number, U+00FF.
    EXPECT_EQ(StringFromCore("\xff", CoreTextEncoding::Utf8), QString::fromLatin1("\xff"));
}

TEST(StringExtensions, UrlIsAWebUrlOnlyForAWebScheme)
{
    struct Case {
        QString text;
        bool local;
    } cases[] = {
        {"https://rvm.example/rvmds/index", false},
        {"http://127.0.0.1:8080/x?a=1", false},
        {"/home/doctor/cases/C001.zip", true},
        {"/home/doctor/httpdocs/scan.zip", true}, // "http" inside a folder name
        {"relative/path.txt", true},
    };
    for (const Case& c : cases) {
        const QUrl url = URL(c.text);
        EXPECT_EQ(url.isLocalFile(), c.local) << c.text.toStdString();
        // A local path must come back unchanged, including a relative one.
        if (c.local)
            EXPECT_EQ(url.toLocalFile(), c.text);
        else
            EXPECT_EQ(url.toString(), c.text);
    }
    // Only the last extension is cut, so archive.tar.gz gives archive.tar, and the query plays no
    // part. Trailing slashes are passed over first: scans.v2// is read as scans.v2 and then cut to
    // scans.
    const std::pair<QUrl, QString> names[] = {
        {QUrl("https://oss.example/a/C001_scheme.rvs?sig=1"), "C001_scheme"},
        {QUrl::fromLocalFile("/tmp/archive.tar.gz"), "archive.tar"},
        // A folder's address names the folder.
        {QUrl("https://oss.example/cases/C001/"), "C001"},
        {QUrl::fromLocalFile("/home/doctor/scans.v2//"), "scans"},
    };
    for (const auto& [url, name] : names)
        EXPECT_EQ(FileName(url), name) << url.toString().toStdString();
}

TEST(StringExtensions, PercentEncodingRoundTrips)
{
    // The percent sign itself must be encoded, or the way back would be ambiguous: 100% becomes
    // 100%25. A '#' is encoded because it would start the fragment, and each of the two Chinese
    // characters becomes three UTF-8 bytes.
    struct Case {
        QString text;
        QString encoded;
    } cases[] = {
        {"a b", "a%20b"},
        {"k=v&x=1/2?y:z@w", "k=v&x=1/2?y:z@w"},
        {"影像", "%E5%BD%B1%E5%83%8F"},
        {"100%", "100%25"},
        {"a#b", "a%23b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URLQueryAllowed(c.text), c.encoded);
        EXPECT_EQ(CancelURLQueryAllowed(c.encoded), c.text);
    }
    EXPECT_FALSE(CancelURLQueryAllowed("%zz"));
    // An escape needs two hex digits after the percent sign; a text that ends too early is refused
    // as a whole, not decoded in part.
    EXPECT_FALSE(CancelURLQueryAllowed("50%"));
    EXPECT_FALSE(CancelURLQueryAllowed("%ff%fe")); // not UTF-8
}

TEST(StringExtensions, JsonTexts)
{
    EXPECT_EQ(ToJsonData("{\"a\":1}")->toObject().value("a").toInt(), 1);
    EXPECT_EQ(ToJsonData("12")->toInt(), 12); // fragments allowed
    EXPECT_EQ(ToJsonData("\"x\"")->toString(), "x");
    // Exactly one value is required. A parser that merely put brackets round the text to allow
    // fragments would accept the empty text as [] and 1,2 as [1,2].
    for (const char* bad : {"", "{", "1,2", "1],[2", "nul"})
        EXPECT_FALSE(ToJsonData(bad)) << bad;

    const QVariantMap dictionary{{"b", 1}, {"a", QVariantList{"x", true}}, {"c", QVariantMap{{"z", 0}, {"y", "中"}}}};
    // Keys come out sorted at each level, without spaces, and the Chinese character stays
    // unescaped.
    EXPECT_EQ(ToString(dictionary), "{\"a\":[\"x\",true],\"b\":1,\"c\":{\"y\":\"中\",\"z\":0}}");
}

QString Md5sum(const QString& path)
{
    QProcess p;
    p.start("md5sum", {path});
    p.waitForFinished(qtwait::kHangMs);
    // The program prints the digest, spaces and then the path, so the part before the first space
    // is the digest. If it can't be started the result is empty and the comparison fails.
    return QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0);
}

TEST(StringExtensions, FileDigestAgreesWithMd5sum)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty");
    const QString big = dir.filePath("twelve-mib");
    // The temporary QFile creates the file and closes it at the end of the statement, leaving zero
    // bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    {
        // 12 MiB: two whole pieces and a part, with data that differs everywhere.
        QFile f(big);
        // The enclosing block matters: f is flushed and closed at its end, before the digest reads
        // the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        QRandomGenerator random(12);
        for (int i = 0; i < 12; ++i) {
            // fillRange counts 32-bit words, not bytes, hence the division by 4. The fixed seed
            // gives the same data on each run.
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }
    EXPECT_EQ(FileMD5(empty), QString("d41d8cd98f00b204e9800998ecf8427e"));
    const auto digest = FileMD5(big);
    // Stops here without a digest, as the lines below dereference it.
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), 32);
    EXPECT_EQ(*digest, Md5sum(big));
    QFile whole(big);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(*digest, Md5Hex(whole.readAll()));
    EXPECT_FALSE(FileMD5(dir.filePath("missing")));
    EXPECT_FALSE(FileMD5(dir.path())); // a folder has no digest
}

TEST(StringExtensions, VerticalCentreAndHeight)
{
    QFont font;
    font.setPixelSize(20);
    QImage image(200, 100, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; the white ground makes sure that dark pixels come from
    // the text alone.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        DrawVerticalCenter(painter, "HHHH", QRectF(0, 0, 200, 100), Qt::AlignLeft | Qt::TextSingleLine, font, 1);
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                // Rows are scanned downwards, so the first dark row stays in top while bottom
                // keeps moving to the latest one.
                if (top < 0)
                    top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    // Capitals sit above the middle of the line box; their middle is near the rectangle's.
    EXPECT_NEAR((top + bottom) / 2.0, 50.0, 6.0);

    const double one = HeightWithLimitWidth("word", 500, font);
    const double wrapped = HeightWithLimitWidth("word word word word word word", 60, font);
    EXPECT_GT(one, 0);
    // Six words at a limit of 60 pixels have to wrap into at least three lines.
    EXPECT_GE(wrapped, one * 3);
    EXPECT_TRUE(IsNotNull("x"));
    EXPECT_FALSE(IsNotNull(""));
    EXPECT_FALSE(IsNotNull({}));
}

// The last extension alone decides, in any letter case; a folder's name does not.
TEST(StringExtensions, PictureTypeFromTheExtension)
{
    const struct {
        // JPEG is also the answer when there is no extension to go by, the empty path included.
        const char* path;
        const char* type;
    } cases[] = {
        {"/a/b.PNG", "PNG"}, {"/a/b.Bmp", "BMP"},      {"/a/b.jpeg", "JPEG"},  {"/a/b", "JPEG"},
        {"a.png.jpg", "JPEG"}, {"a.jpg.png", "PNG"}, {"/x.png/shot", "JPEG"}, {"", "JPEG"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ImageFileType(QString::fromUtf8(c.path)), c.type) << c.path;
}

TEST(StringExtensions, ImageViewsShareOneMoveFlag)
{
    // Expects the starting value, so nothing earlier in the process may leave the flag set; the
    // final call restores it for a repeated run.
    EXPECT_FALSE(MouseDownCanMoveWindow());
    ConfigureCanMoveWindow(true);
    EXPECT_TRUE(MouseDownCanMoveWindow());
    ConfigureCanMoveWindow(false);
}

} // namespace
