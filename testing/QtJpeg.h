// SPDX-License-Identifier: GPL-3.0-or-later
// JPEGs written by libjpeg in the shapes cameras and editors write (subsampling,
// progression, restart intervals, scans of their own per component), their rows made
// while they are written, so that a 50 MP picture never sits in the test's memory.
#pragma once

#include <QByteArray>

#include <vector>

namespace qtpictures {

// One scan of a progression: components by index, spectral band, successive approximation.
struct JpegScan {
    std::vector<int> components;
    int ss = 0, se = 63, ah = 0, al = 0;
};

struct JpegShape {
    int width = 64, height = 48;
    int components = 3;       // 1 grey, 3 colour (YCbCr), 4 CMYK
    int h = 2, v = 2;         // the first component's sampling, the others' 1 by 1: 1, 1 is 4:4:4
    bool progressive = false; // libjpeg's own progression, unless scans are given
    std::vector<JpegScan> scans;
    int restartInterval = 0;  // MCUs
    bool optimise = false;
    bool arithmetic = false;
    int quality = 85;
    // 0 a smooth gradient (a large photo's size in a few MB), 255 noise (a stream long
    // enough to cut anywhere).
    int texture = 255;
    bool flat = false; // every pixel mid-grey: its blocks hold no AC coefficient at all
};

// Empty when libjpeg refuses the shape.
QByteArray LibjpegPicture(const JpegShape& shape);

// The JPEG with its last scan, and the tables sent just before it, sent again until the
// picture has that many scans. libjpeg takes a progressive AC scan sent again (it
// refines nothing), and one of a flat picture is a few end-of-band runs: the file stays
// small however many blocks its scans cover. Empty when the bytes end in no scan.
QByteArray WithLastScanRepeated(const QByteArray& jpeg, int scans);

// The JPEG with its last scan alone (its segment and data, no tables before it) sent
// again that many times more: a flat picture's progressive AC scan is 11 bytes. Empty
// when the bytes end in no scan.
QByteArray WithLastScanSentAgain(const QByteArray& jpeg, int times);

// cjpeg's script of 97 scans (a wizard's): the DC of every component in one scan, then
// each component's AC coefficients in bands of two, a scan each.
std::vector<JpegScan> BandsOfTwoScript(int components);

// The JPEG with a fill byte (FF) put before each restart marker of its scans, as libjpeg
// takes them.
QByteArray WithFillBeforeRestarts(const QByteArray& jpeg);

} // namespace qtpictures

namespace qtpictures {

// Photos of the sizes cameras make, textured lightly so that each is a few MB or less: 24 MP
// (6000 by 4000) progressive 4:4:4, whose progressive coefficients alone (144 MB) are
// more than Qt decodes at once, and 50 MP (8160 by 6120) baseline 4:2:0, larger than
// that itself. Written once per program.
struct LargePhoto {
    const char* name;
    int width, height;
    QByteArray bytes;
};
const std::vector<LargePhoto>& LargePhotos();

} // namespace qtpictures
