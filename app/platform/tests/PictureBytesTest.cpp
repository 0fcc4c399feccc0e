// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-picture check over pictures Qt writes (and a GIF built by hand, Qt writes
// none): each whole one passes and every cut of it fails, what follows a picture's end
// does not matter, formats not checked pass, and damaged headers fail without reading
// past the bytes.
#include "app/platform/PictureBytes.h"
#include "testing/QtPictures.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

using platform::PictureBytesWhole;

using qtpictures::Encoded;
using qtpictures::Noise;

// A 1 by 1 GIF: a global table of two colours, a control extension, one image with its
// LZW data, the trailer.
QByteArray Gif()
{
    return QByteArray::fromHex("47494638396101000100800000000000ffffff"
                               "21f90401000000002c0000000001000100000202440100"
                               "3b");
}

// A JPEG whose APP1 segment carries a whole thumbnail JPEG, end marker and all.
QByteArray JpegWithThumbnail(QByteArray* thumbnail)
{
    *thumbnail = Encoded(Noise(8, 8), "JPEG");
    const QByteArray main = Encoded(Noise(48, 40), "JPEG");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + *thumbnail;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    return main.left(2) + segment + payload + main.mid(2);
}

struct Sample {
    const char* name;
    QByteArray bytes;
};

std::vector<Sample> Samples()
{
    QByteArray thumbnail;
    return {
        {"jpeg", Encoded(Noise(48, 40), "JPEG")},
        {"progressive jpeg", Encoded(Noise(48, 40), "JPEG", true)},
        {"jpeg with a thumbnail", JpegWithThumbnail(&thumbnail)},
        {"png", Encoded(Noise(40, 30), "PNG")},
        {"bmp", Encoded(Noise(33, 21), "BMP")},
        {"gif", Gif()},
    };
}

TEST(PictureBytes, WholePicturesPassAndEveryCutFails)
{
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(QImage::fromData(s.bytes).isNull());
        EXPECT_TRUE(PictureBytesWhole(s.bytes));
        // Every cut is known for what it is, none at all and one inside the signature too.
        qsizetype accepted = 0, first = -1;
        for (qsizetype n = 0; n < s.bytes.size(); ++n) {
            if (PictureBytesWhole(s.bytes.left(n))) {
                ++accepted;
                first = first < 0 ? n : first;
            }
        }
        EXPECT_EQ(accepted, 0) << "first at " << first << " of " << s.bytes.size();
    }
}

// A cut just past the thumbnail ends in FF D9 like a whole picture; the segment holding
// it is longer than the bytes, which is what shows.
TEST(PictureBytes, AThumbnailsEndIsNotThePictures)
{
    QByteArray thumbnail;
    const QByteArray bytes = JpegWithThumbnail(&thumbnail);
    const qsizetype end = bytes.indexOf(thumbnail) + thumbnail.size();
    ASSERT_TRUE(bytes.left(end).endsWith("\xFF\xD9"));
    EXPECT_FALSE(PictureBytesWhole(bytes.left(end)));
    EXPECT_FALSE(PictureBytesWhole(bytes.left(end) + QByteArray(16, '\0')));
}

// A JPEG cut inside its scan and given an end marker again reaches that marker as a
// whole one does; its data stops early, which decoding it shows (Qt's decoder takes it
// and fills the rest grey). A picture larger than Qt decodes is none, its progressive
// coefficients never allocated.
TEST(PictureBytes, AJpegWhoseDataStopsEarlyIsNotWhole)
{
    const QByteArray baseline = Encoded(Noise(160, 120), "JPEG");
    const QByteArray progressive = Encoded(Noise(160, 120), "JPEG", true);
    QByteArray huge = progressive;
    const qsizetype sof = huge.indexOf("\xFF\xC2");
    ASSERT_GT(sof, 0);
    huge.replace(sof + 5, 4, QByteArray::fromHex("fde8fde8")); // 65000 by 65000
    const Sample rows[] = {
        {"baseline, end marker after a cut", baseline.left(baseline.size() / 2) + "\xFF\xD9"},
        {"progressive, end marker after a cut", progressive.left(progressive.size() / 2) + "\xFF\xD9"},
        {"larger than Qt decodes", huge},
    };
    ASSERT_FALSE(QImage::fromData(rows[0].bytes).isNull());
    for (const Sample& s : rows) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(PictureBytesWhole(s.bytes));
        EXPECT_TRUE(platform::WholePicture(s.bytes).isNull());
    }
    EXPECT_EQ(platform::WholePicture(baseline).size(), QSize(160, 120));
    EXPECT_EQ(platform::WholePicture(progressive).size(), QSize(160, 120));
}

// A local file is read whole and judged as bytes are; a file that cannot be read is none.
TEST(PictureBytes, LocalFilesAreReadWhole)
{
    QTemporaryDir dir;
    const QByteArray jpeg = Encoded(Noise(160, 120), "JPEG");
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_EQ(platform::ReadWholePicture(write("whole.jpg", jpeg)).size(), QSize(160, 120));
    const QString cut = write("cut.jpg", jpeg.left(jpeg.size() * 4 / 10));
    ASSERT_FALSE(QImage(cut).isNull());
    EXPECT_TRUE(platform::ReadWholePicture(cut).isNull());
    EXPECT_TRUE(platform::ReadWholePicture(dir.filePath("missing.jpg")).isNull());
    EXPECT_TRUE(platform::ReadWholePicture(dir.path()).isNull());
}

TEST(PictureBytes, WhatFollowsAPictureIsNotPartOfIt)
{
    const QByteArray jpeg = Encoded(Noise(48, 40), "JPEG");
    const QByteArray png = Encoded(Noise(40, 30), "PNG");
    const Sample cases[] = {
        {"jpeg and a camera's padding", jpeg + QByteArray(64, '\0')},
        {"jpeg and a second picture", jpeg + Encoded(Noise(20, 20), "JPEG")},
        {"jpeg and a video", jpeg + QByteArray("\0\0\0\x18" "ftypmp42", 12) + QByteArray(500, 'v')},
        {"png and bytes", png + "trailing"},
        {"bmp and bytes", Encoded(Noise(33, 21), "BMP") + "trailing"},
        {"gif and a byte", Gif() + QByteArray(1, '\0')},
    };
    for (const Sample& s : cases) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(PictureBytesWhole(s.bytes));
        EXPECT_FALSE(QImage::fromData(s.bytes).isNull());
    }
}

// Bytes that part from every signature before it ends are of another format.
TEST(PictureBytes, OtherFormatsAreNotJudged)
{
    for (const QByteArray& bytes : {QByteArray("{\"status\":200}"), QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16),
                                    QByteArray("II*\0", 4), QByteArray("\x89PNx", 4), QByteArray("GIF80"),
                                    QByteArray("BA")}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_TRUE(PictureBytesWhole(bytes));
    }
}

// Lengths and sizes from the header are never trusted to lie within the bytes; random
// damage runs under the sanitizers.
TEST(PictureBytes, DamagedHeadersFailWithinTheBytes)
{
    QByteArray png = Encoded(Noise(40, 30), "PNG");
    png.replace(8, 4, QByteArray::fromHex("ffffffff")); // the first chunk's length
    QByteArray bmp = Encoded(Noise(33, 21), "BMP");
    bmp.replace(18, 8, QByteArray::fromHex("ffffff7fffffff7f")); // width and height
    QByteArray gif = Gif();
    gif[10] = char(0x87); // a global table of 256 colours that is not there
    QByteArray jpeg = Encoded(Noise(48, 40), "JPEG");
    jpeg[4] = char(0xFF); // the first segment's length
    for (const QByteArray& bytes : {png, bmp, gif, jpeg}) {
        SCOPED_TRACE(bytes.left(4).toHex().toStdString());
        EXPECT_FALSE(PictureBytesWhole(bytes));
    }
    std::mt19937 random(5);
    for (const Sample& s : Samples()) {
        for (int round = 0; round < 300; ++round) {
            QByteArray damaged = s.bytes;
            for (int flips = 1 + int(random() % 4); flips-- > 0;)
                damaged[qsizetype(random() % damaged.size())] = char(random());
            (void)PictureBytesWhole(damaged);
        }
    }
}

} // namespace
