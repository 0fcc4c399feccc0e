// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-picture check's JPEG walk: ordinary photos beside crafted progressive
// pictures of a flat grey whose one AC scan is sent again and again (libjpeg takes each
// one), which the check refuses once their scans would cover the blocks more often than
// its bound allows. The check's time on a crafted picture stays within what a few
// dozen passes over its blocks cost, whatever the number of scans it carries.
//   photo/12MP-baseline       4000 x 3000, 4:2:0, lightly textured: a camera's photo
//   photo/24MP-progressive    6000 x 4000, progressive 4:4:4 (libjpeg's own script)
//   crafted/4000/2000         4000 x 4000 grey, 2,000 scans (~140 KB): refused
//   crafted/4000/30           the same with 30 scans, within the bound: passes
//   crafted/32768/2000        32768 x 32768 grey, 2,000 scans (~5 MB): refused
//   crafted/arithmetic-6000x4000/5000  arithmetic-coded progressive 4:4:4, flat, 5,000
//                             scans (~100 KB): its coefficients (144 MB) pass libjpeg's
//                             usual cap; judged by its scans all the same, refused
//   crafted/png-100000x100000 a PNG of 10^10 pixels (~20 KB, its rows cut): shown, it is
//                             refused from its header, before its rows
//   shown/24MP-progressive    the 24 MP photo decoded for showing (at once)
//   shown/png-12MP            a 4000 x 3000 PNG of noise decoded for showing (its check
//                             inflates its data once before Qt does)
//   check/png-12MP            that PNG's check alone
//   runon/png-1x1             a 1 x 1 grey PNG decoded for showing; /4GiB the same picture
//                             whose data runs on for 4 GiB of zeros (4 MB): refused
//   runon/gif-1x1             a 1 x 1 GIF decoded for showing; /2Gpx the same picture whose
//                             codes stand for 2^31 pixels more (1 MB), /frame-65535 a
//                             65535 x 65535 frame on its 1 x 1 screen (1.6 MB): shown
//   padded/png-1x1        the 1 x 1 grey PNG decoded for showing; /1 its data padded with
//                         16 MB of empty stored blocks, /2 16 MB of empty blocks of fixed
//                         codes, /3 16 MB of empty data chunks, /4 250 MB of empty stored
//                         blocks: each refused by its data's length, before it is inflated
//                         and the chunks past the bound read
//   blocks/png            PNGs decoded for showing, padded with empty blocks of codes of
//                         their own (92 bits, each its tables built anew by inflate): /0 a 1 x 1
//                         RGB with a colour profile; /1 its profile after 16 MB of them (the
//                         profile left out, uninflated, by its chunk's length); /2 a profile,
//                         then a second one so padded (left out); /3 a 1 x 1,000,000 grey
//                         strip, its rows stored; /4 its data padded to its bound (26.5 MB)
//                         before its rows, /5 after them: refused by the blocks counted as
//                         they come; /6 4000 x 3000 RGB, its rows stored; /7, /8 the same
//                         padded to its bound (45 MB) before, after its rows; /9 the strip
//                         with four such blocks after each 64 bytes of its rows, as many as
//                         the bound on its blocks lets through: shown
//   padded/gif-1x1        the 1 x 1 GIF decoded for showing; /1 its pixel after 16 MB of
//                         clear codes, /2 after 200 MB of clear codes of a bit each (code
//                         size 0): each cut past three codes a pixel and 4,096 besides; what
//                         is left is the check's walk of the sub-blocks to the trailer
//   before/gif-1x1        a 1 x 1 GIF of one graphic control decoded for showing; /1
//                         100 MB of graphic controls before its frame, /2 the same up to
//                         the file bound (256 MiB), /3 one comment of 200 MB in sub-blocks
//                         of a byte, /4 200 MB of empty comments: each refused once its
//                         sub-blocks before the frame pass their bound; /5 a comment of
//                         16 MB in sub-blocks of 255 bytes, within the bound: shown, Qt
//                         handed the screen and the graphic control alone
//   xmp/gif-320x240       a 320 x 240 GIF decoded for showing; /7, /16 the same with an XMP
//                         packet of 7 MB, 16 MB before its frame as exiftool writes it (its
//                         text read as sub-blocks, then its trailer): shown, counted by its
//                         bytes; /20 of 20 MB: refused, past the room for it
//   after/gif-1x1         the 1 x 1 GIF decoded for showing; /1 a comment of 250 MB in
//                         sub-blocks of a byte after its frame: shown, its walk stopped at the
//                         bound on its sub-blocks and the GIF judged by its end; /2 100 MB
//                         of clear codes inside its frame past the cut, in sub-blocks of 255
//                         bytes: shown, walked to the trailer; /3 the comment of /1, a
//                         newline after its trailer: shown, its end read past the newline
//   tail/gif-320x240      a 16 x 16 patch on a 320 x 240 screen decoded for showing; /1
//                         30,000 such frames (5 MB), past the walk's bound, /2 a newline
//                         after them, /3 512 zero bytes after them: shown; /4 cut in the
//                         codes of the 29,900th, a newline after it: refused
//   noise/gif-640x480     giflib's GIF of 640 x 480 pixels of noise over 256 colours
//                         decoded for showing; /1 the same, its data in sub-blocks of 1 and
//                         2 bytes (its frame walked a code at a time to its last pixel, past
//                         the bound on sub-blocks): shown
//   check/gif-640x480     the check alone of the two: /0 giflib's, /1 in small sub-blocks
//   before/jpeg-8x8       an 8 x 8 JPEG (Qt's writer) decoded for showing; /1 200 MB of
//                         its Huffman tables again before its scan, /2 of its quantisation
//                         tables, /3 of fill bytes: each refused once what comes beside
//                         its scans passes its bound
//   scans/jpeg            JPEGs decoded for showing, by the scans they carry: /0 1,600 x
//                         1,200 4:2:0 of cjpeg's 97-scan script (a band of two coefficients
//                         a scan per component: 33 passes over its blocks), /1 its baseline
//                         twin; /2 1,200 x 900 4:4:4 of that script, /3 its twin; /4 an 8 x 8
//                         flat grey of a DC and an AC scan, /5 its AC scan sent again
//                         1,040,000 times (11 MB): refused once the scans sent again pass the
//                         bound on parts beside the scans; /6 4,000 x 4,000 flat grey of 100
//                         scans (the most a script of cjpeg's holds, each over every block:
//                         the costliest within the bound on passes), /7 its baseline twin;
//                         /8, /9 the same at 8,192 x 8,192
//   shown/3-at-once/B         three of those decoded side by side on threads of their
//                             own, B the decode budget in MiB (0: the machine's); real
//                             time, peakMB the process's peak resident memory
// Counters: whole (1 passed, 0 refused), shown (1 shown, 0 not), MB of the file.
#include "bench/BenchMain.h"
#include "bench/BenchMemory.h"

#include "app/platform/DecodeBudget.h"
#include "app/platform/PictureBytes.h"
#include "testing/QtGifNoise.h"
#include "testing/QtJpeg.h"
#include "testing/QtPictures.h"

#include <QColorSpace>
#include <QImage>

#include <cstdlib>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

using qtpictures::JpegScan;
using qtpictures::JpegShape;

const QByteArray& Photo(bool progressive)
{
    static std::map<bool, QByteArray> made;
    auto it = made.find(progressive);
    if (it == made.end()) {
        JpegShape shape;
        shape.width = progressive ? 6000 : 4000;
        shape.height = progressive ? 4000 : 3000;
        if (progressive)
            shape.h = shape.v = 1;
        shape.progressive = progressive;
        shape.texture = 8;
        it = made.emplace(progressive, qtpictures::LibjpegPicture(shape)).first;
    }
    return it->second;
}

const QByteArray& Crafted(int side, int scans)
{
    static std::map<std::pair<int, int>, QByteArray> made;
    auto it = made.find({side, scans});
    if (it == made.end()) {
        JpegShape shape;
        shape.width = shape.height = side;
        shape.components = 1;
        shape.h = shape.v = 1;
        shape.flat = true;
        shape.scans = {JpegScan{{0}, 0, 0, 0, 0}, JpegScan{{0}, 1, 63, 0, 0}};
        it = made.emplace(std::pair{side, scans},
                          qtpictures::WithLastScanRepeated(qtpictures::LibjpegPicture(shape), scans))
                 .first;
    }
    return it->second;
}

void Check(benchmark::State& state, const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        state.SkipWithError("the picture could not be made");
        return;
    }
    bool whole = false;
    for (auto _ : state) {
        whole = platform::PictureBytesWhole(bytes);
        benchmark::DoNotOptimize(whole);
    }
    state.counters["whole"] = whole ? 1 : 0;
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void BM_Photo12MPBaseline(benchmark::State& state)
{
    Check(state, Photo(false));
}
void BM_Photo24MPProgressive(benchmark::State& state)
{
    Check(state, Photo(true));
}
void BM_Crafted(benchmark::State& state)
{
    Check(state, Crafted(int(state.range(0)), int(state.range(1))));
}

const QByteArray& ArithmeticEndless()
{
    static const QByteArray made = [] {
        JpegShape shape;
        shape.width = 6000;
        shape.height = 4000;
        shape.h = shape.v = 1;
        shape.progressive = true;
        shape.arithmetic = true;
        shape.flat = true;
        return qtpictures::WithLastScanRepeated(qtpictures::LibjpegPicture(shape), 5000);
    }();
    return made;
}

// 1-bit grey, 100,000 by 100,000, its pixel data a megabyte of zero rows.
const QByteArray& HugePng()
{
    static const QByteArray made = qtpictures::ShortGreyPng(100000, 100000);
    return made;
}

void BM_Arithmetic(benchmark::State& state)
{
    Check(state, ArithmeticEndless());
}

void BM_HugePng(benchmark::State& state)
{
    const QByteArray& bytes = HugePng();
    QSize own;
    for (auto _ : state) {
        const QImage shown = platform::WholePicture(bytes, false, &own);
        benchmark::DoNotOptimize(shown);
    }
    state.counters["refused"] = own.isValid() ? 1 : 0;
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void BM_Shown(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage shown = platform::WholePicture(Photo(true));
        benchmark::DoNotOptimize(shown);
    }
}

void Shown(benchmark::State& state, const QByteArray& bytes)
{
    bool shown = false;
    for (auto _ : state) {
        const QImage picture = platform::WholePicture(bytes);
        shown = !picture.isNull();
        benchmark::DoNotOptimize(picture);
    }
    state.counters["shown"] = shown ? 1 : 0;
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

const QByteArray& NoisePng()
{
    static const QByteArray png = qtpictures::Encoded(qtpictures::Noise(4000, 3000), "PNG");
    return png;
}

void BM_ShownPng(benchmark::State& state)
{
    Shown(state, NoisePng());
}

void BM_CheckPng(benchmark::State& state)
{
    Check(state, NoisePng());
}

void BM_RunOnPng(benchmark::State& state)
{
    static const QByteArray plain = qtpictures::GreyPng(1, 1, false, qtpictures::Zeros(2));
    static const QByteArray runOn = qtpictures::GreyPng(1, 1, false, qtpictures::ManyZeros(4096));
    Shown(state, state.range(0) == 0 ? plain : runOn);
}

void BM_RunOnGif(benchmark::State& state)
{
    const auto gif = [](int width, int height, qtpictures::GifCodes codes) {
        return qtpictures::GifOf(1, 1, 0, 0, width, height, false, codes);
    };
    static const QByteArray plain = gif(1, 1, qtpictures::PixelCodes([](qint64) { return 0; }, 1));
    static const QByteArray runOn = gif(1, 1, qtpictures::RunOnCodes(700'000));
    static const QByteArray frame = gif(65535, 65535, qtpictures::RunOnCodes(65535ll * 65535 / 4091 + 1));
    Shown(state, state.range(0) == 0 ? plain : state.range(0) == 1 ? runOn : frame);
}

void BM_PaddedPng(benchmark::State& state)
{
    const auto padded = [](qint64 bytes, bool fixed) {
        const qint64 blocks = fixed ? bytes * 8 / 10 : bytes / 5;
        return qtpictures::GreyPng(1, 1, false, qtpictures::PaddedStream(QByteArray(2, '\0'), blocks, fixed, false));
    };
    static const QByteArray plain = qtpictures::GreyPng(1, 1, false, qtpictures::Zeros(2));
    static std::map<int, QByteArray> made;
    auto it = made.find(int(state.range(0)));
    if (it == made.end()) {
        const int kind = int(state.range(0));
        it = made.emplace(kind, kind == 0   ? plain
                                : kind == 1 ? padded(16'000'000, false)
                                : kind == 2 ? padded(16'000'000, true)
                                : kind == 3 ? qtpictures::WithEmptyDataChunks(plain, 16'000'000 / 12)
                                            : padded(250'000'000, false))
                 .first;
    }
    Shown(state, it->second);
}

// A PNG of 8 bits a channel, grey or RGB, whose data is the zlib stream given.
QByteArray PngOf(quint32 width, quint32 height, bool rgb, const QByteArray& stream)
{
    const QByteArray header = qtpictures::BigEndian(width) + qtpictures::BigEndian(height) + char(8) +
                              char(rgb ? 2 : 0) + QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + qtpictures::PngChunk("IHDR", header) +
           qtpictures::PngChunk("IDAT", stream) + qtpictures::PngChunk("IEND", {});
}

// A PNG of zeros of the size, its rows stored, padded with empty blocks of codes of their
// own before or after them to its data bound (the rows, a quarter more, 24 bytes a row
// and 1 KiB, the chunk's 12 bytes with them); blocks false: none.
QByteArray BlockPadded(quint32 width, quint32 height, bool rgb, bool blocks, bool after)
{
    const QByteArray rows(qsizetype(height) * (1 + width * (rgb ? 3 : 1)), '\0');
    const qint64 bound = rows.size() + rows.size() / 4 + 24 * qint64(height) + 1024 - 12;
    const qint64 n = blocks ? (bound - qtpictures::CodedPaddedStream(rows, 0, after).size()) / 46 * 4 : 0;
    return PngOf(width, height, rgb, qtpictures::CodedPaddedStream(rows, n, after));
}

// The 1 x 1,000,000 grey strip, its rows stored 32 at a time, each 64 bytes followed by
// four empty blocks of codes of their own: as many as the blocks' bound lets through.
QByteArray SpreadPadded()
{
    QByteArray stream = QByteArray::fromHex("7801");
    const QByteArray group = QByteArray::fromHex("004000bfff") + QByteArray(64, '\0') + qtpictures::EmptyCodedBlocks(4);
    stream += group.repeated(2'000'000 / 64);
    const QByteArray rows(2'000'000, '\0');
    const uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.constData()), uInt(rows.size()));
    return PngOf(1, 1'000'000, false, stream + QByteArray::fromHex("010000ffff") + qtpictures::BigEndian(quint32(check)));
}

void BM_BlockPaddedPng(benchmark::State& state)
{
    static std::map<int, QByteArray> made;
    auto it = made.find(int(state.range(0)));
    if (it == made.end()) {
        const int kind = int(state.range(0));
        const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        const QByteArray plain = PngOf(1, 1, true, qtpictures::Zeros(4));
        const auto profile = [](const QByteArray& stream) {
            return qtpictures::PngChunk("iCCP", QByteArray("P3", 3) + '\0' + stream);
        };
        const QByteArray kept = profile(qtpictures::CodedPaddedStream(icc, 0, false));
        const QByteArray padded = profile(qtpictures::CodedPaddedStream(icc, 16'000'000 / 46 * 4, false));
        it = made.emplace(kind, kind == 0   ? plain.left(33) + kept + plain.mid(33)
                                : kind == 1 ? plain.left(33) + padded + plain.mid(33)
                                : kind == 2 ? plain.left(33) + kept + padded + plain.mid(33)
                                : kind == 3 ? BlockPadded(1, 1'000'000, false, false, false)
                                : kind == 4 ? BlockPadded(1, 1'000'000, false, true, false)
                                : kind == 5 ? BlockPadded(1, 1'000'000, false, true, true)
                                : kind == 6 ? BlockPadded(4000, 3000, true, false, false)
                                : kind == 7 ? BlockPadded(4000, 3000, true, true, false)
                                : kind == 8 ? BlockPadded(4000, 3000, true, true, true)
                                            : SpreadPadded())
                 .first;
    }
    Shown(state, it->second);
}

void BM_PaddedGif(benchmark::State& state)
{
    static std::map<int, QByteArray> made;
    auto it = made.find(int(state.range(0)));
    if (it == made.end()) {
        const int kind = int(state.range(0));
        qtpictures::GifCodes codes;
        if (kind == 2) { // code size 0: the clear code 1, of a bit
            codes.PutMany(1, 1, 200'000'000ll * 8);
            codes.Put(0, 1);
        } else { // code size 2: the clear code 4, the end 5
            codes.PutMany(4, 3, kind == 1 ? 16'000'000ll * 8 / 3 : 1);
            codes.Put(1, 3);
            codes.Put(5, 3);
        }
        it = made.emplace(kind, qtpictures::GifOf(1, 1, 0, 0, 1, 1, false, codes, kind == 2 ? 0 : 2)).first;
    }
    Shown(state, it->second);
}

// Made for each run, not kept: they are hundreds of MB each.
void BM_BeforeGif(benchmark::State& state)
{
    const int kind = int(state.range(0));
    qtpictures::GifCodes codes = qtpictures::PixelCodes([](qint64) { return 0; }, 1);
    const QByteArray plain = qtpictures::GifOf(1, 1, 0, 0, 1, 1, false, codes);
    const QByteArray control = QByteArray::fromHex("21f9040000000000");
    QByteArray prelude;
    if (kind == 1 || kind == 2) {
        const qsizetype bytes = kind == 1 ? 100'000'000 : platform::kPictureBytesLimit - plain.size();
        prelude = control.repeated(bytes / control.size());
    } else if (kind == 3) {
        prelude = QByteArray::fromHex("21fe") + QByteArray::fromHex("0163").repeated(100'000'000) + '\0';
    } else if (kind == 4) {
        prelude = QByteArray::fromHex("21fe00").repeated(200'000'000 / 3);
    } else if (kind == 5) {
        prelude = QByteArray::fromHex("21fe") + (char(-1) + QByteArray(255, 'c')).repeated(16'000'000 / 256) + '\0';
    }
    const qsizetype blocks = 13 + 6; // its screen and its two colours
    Shown(state, plain.left(blocks) + prelude + control + plain.mid(blocks));
}

// XMP as exiftool writes it into a GIF, of a document's ancestors a line each.
QByteArray GifXmp(qsizetype bytes)
{
    QByteArray packet = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF "
                        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n <rdf:Description rdf:about='' "
                        "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>\n  <photoshop:DocumentAncestors>\n"
                        "   <rdf:Bag>\n";
    for (quint32 id = 0; packet.size() < bytes; ++id)
        packet += "    <rdf:li>xmp.did:" + QByteArray::number(id, 16).rightJustified(8, '0') + "-1c2d-4e5f-8a9b-" +
                  QByteArray::number(id * 2654435761u, 16).rightJustified(12, '0') + "</rdf:li>\n";
    packet += "   </rdf:Bag>\n  </photoshop:DocumentAncestors>\n </rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"
              "<?xpacket end='w'?>\x01";
    for (int i = 255; i >= 0; --i)
        packet += char(i);
    return QByteArray::fromHex("21ff0b") + "XMP DataXMP" + packet + '\0';
}

void BM_XmpGif(benchmark::State& state)
{
    static std::map<int, QByteArray> made;
    auto it = made.find(int(state.range(0)));
    if (it == made.end()) {
        qtpictures::GifCodes codes =
            qtpictures::PixelCodes([](qint64 i) { return int((i % 320) * 7 / 3 + i / 320) % 2; }, 320 * 240);
        const QByteArray plain = qtpictures::GifOf(320, 240, 0, 0, 320, 240, false, codes);
        const qsizetype blocks = 13 + 6; // its screen and its two colours
        const qsizetype mb = state.range(0);
        it = made.emplace(int(mb), mb == 0 ? plain
                                           : plain.left(blocks) + GifXmp(mb * 1'000'000) + plain.mid(blocks))
                 .first;
    }
    Shown(state, it->second);
}

// Made for each run, not kept: hundreds of MB.
void BM_AfterGif(benchmark::State& state)
{
    const int kind = int(state.range(0));
    QByteArray bytes;
    if (kind == 2) {
        qtpictures::GifCodes codes;
        codes.Put(1, 3); // white
        codes.PutMany(4, 3, 100'000'000ll * 8 / 3);
        codes.Put(5, 3);
        bytes = qtpictures::GifOf(1, 1, 0, 0, 1, 1, false, codes);
    } else {
        qtpictures::GifCodes codes = qtpictures::PixelCodes([](qint64) { return 0; }, 1);
        bytes = qtpictures::GifOf(1, 1, 0, 0, 1, 1, false, codes);
        if (kind == 1 || kind == 3)
            bytes = bytes.chopped(1) + QByteArray::fromHex("21fe") + QByteArray::fromHex("0163").repeated(125'000'000) +
                    QByteArray::fromHex("003b");
        if (kind == 3)
            bytes += '\n';
    }
    Shown(state, bytes);
}

void BM_TailGif(benchmark::State& state)
{
    const int kind = int(state.range(0));
    static const QByteArray animation = qtpictures::PatchAnimation(30'000);
    const qsizetype frame = (animation.size() - qtpictures::PatchAnimation(1).size()) / 29'999;
    Shown(state, kind == 0   ? qtpictures::PatchAnimation(1)
                 : kind == 1 ? animation
                 : kind == 2 ? animation + '\n'
                 : kind == 3 ? animation + QByteArray(512, '\0')
                             : animation.left(animation.size() - 101 * frame + 30) + '\n');
}

// giflib's 640 x 480 GIF of noise (/0), and the same in sub-blocks of 1 and 2 bytes (/1).
const QByteArray& NoiseGif(int kind)
{
    static const QByteArray giflib = qtpictures::GiflibNoise(640, 480, 171);
    static const QByteArray small = [] {
        const qtpictures::GifFrameData frame = qtpictures::SplitFirstFrame(giflib);
        return frame.before + qtpictures::SmallSubBlocks(frame.data, {}) + frame.after;
    }();
    return kind == 0 ? giflib : small;
}

void BM_NoiseGif(benchmark::State& state)
{
    Shown(state, NoiseGif(int(state.range(0))));
}

void BM_CheckNoiseGif(benchmark::State& state)
{
    Check(state, NoiseGif(int(state.range(0))));
}

// giflib's 8000 x 8000 GIF of noise, past Qt's limit: shown (/0), and asked its own size,
// which tells it whole (/1).
void BM_LargeGif(benchmark::State& state)
{
    static const QByteArray gif = qtpictures::GiflibNoise(8000, 8000, 178);
    const bool asked = state.range(0) == 1;
    QSize own;
    for (auto _ : state) {
        const QImage picture = platform::WholePicture(gif, false, asked ? &own : nullptr);
        benchmark::DoNotOptimize(picture);
    }
    state.counters["own"] = own.isValid() ? 1 : 0;
    state.counters["MB"] = double(gif.size()) / 1e6;
}

void BM_BeforeJpeg(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const QByteArray plain = qtpictures::Encoded(qtpictures::Noise(8, 8), "JPEG");
    const auto segment = [&plain](const char* marker) {
        const qsizetype at = plain.indexOf(marker);
        return plain.mid(at, 2 + ((uchar(plain[at + 2]) << 8) | uchar(plain[at + 3])));
    };
    QByteArray before;
    if (kind == 1 || kind == 2) {
        const QByteArray tables = segment(kind == 1 ? "\xFF\xC4" : "\xFF\xDB");
        before = tables.repeated(200'000'000 / tables.size());
    } else if (kind == 3) {
        before = QByteArray(200'000'000, '\xFF');
    }
    Shown(state, qtpictures::JpegWithSegments(plain, before, qtpictures::JpegPlace::BeforeFirstScan));
}

// Grey, every coefficient to its last bit in 100 scans: the DC, the first 36 AC
// coefficients each in a scan less a bit and a scan of that bit, the others a scan each.
std::vector<JpegScan> HundredScans()
{
    std::vector<JpegScan> scans{{{0}, 0, 0, 0, 0}};
    for (int k = 1; k <= 63; ++k)
        scans.push_back({{0}, k, k, 0, k <= 36 ? 1 : 0});
    for (int k = 1; k <= 36; ++k)
        scans.push_back({{0}, k, k, 1, 0});
    return scans;
}

const QByteArray& ScansJpeg(int kind)
{
    static std::map<int, QByteArray> made;
    auto it = made.find(kind);
    if (it == made.end()) {
        JpegShape shape;
        shape.texture = 24;
        if (kind <= 3) {
            shape.width = kind <= 1 ? 1600 : 1200;
            shape.height = kind <= 1 ? 1200 : 900;
            shape.h = shape.v = kind <= 1 ? 2 : 1;
            if (kind % 2 == 0)
                shape.scans = qtpictures::BandsOfTwoScript(3);
        } else {
            shape.width = shape.height = kind <= 5 ? 8 : kind <= 7 ? 4000 : 8192;
            shape.components = 1;
            shape.h = shape.v = 1;
            shape.flat = true;
            if (kind <= 5)
                shape.scans = {JpegScan{{0}, 0, 0, 0, 0}, JpegScan{{0}, 1, 63, 0, 0}};
            else if (kind % 2 == 0)
                shape.scans = HundredScans();
        }
        QByteArray bytes = qtpictures::LibjpegPicture(shape);
        if (kind == 5)
            bytes = qtpictures::WithLastScanSentAgain(bytes, 1'040'000);
        it = made.emplace(kind, std::move(bytes)).first;
    }
    return it->second;
}

void BM_ScansJpeg(benchmark::State& state)
{
    Shown(state, ScansJpeg(int(state.range(0))));
}

void BM_ShownThreeAtOnce(benchmark::State& state)
{
    const QByteArray& bytes = Photo(true);
    platform::SetDecodeBudgetBytes(std::uint64_t(state.range(0)) << 20);
    benchmemory::ResetPeak();
    const long before = benchmemory::StatusKb("VmRSS:");
    for (auto _ : state) {
        std::vector<std::thread> decodes;
        for (int i = 0; i < 3; ++i)
            decodes.emplace_back([&bytes] {
                const QImage shown = platform::WholePicture(bytes);
                benchmark::DoNotOptimize(shown);
            });
        for (std::thread& t : decodes)
            t.join();
    }
    state.counters["peakMB"] = double(benchmemory::StatusKb("VmHWM:") - before) / 1024;
    platform::SetDecodeBudgetBytes(0);
}

} // namespace

BENCHMARK(BM_Photo12MPBaseline)->Name("photo/12MP-baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Photo24MPProgressive)->Name("photo/24MP-progressive")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crafted)->Name("crafted")->Args({4000, 2000})->Args({4000, 30})->Args({32768, 2000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Arithmetic)->Name("crafted/arithmetic-6000x4000/5000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugePng)->Name("crafted/png-100000x100000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shown)->Name("shown/24MP-progressive")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownPng)->Name("shown/png-12MP")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckPng)->Name("check/png-12MP")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunOnPng)->Name("runon/png-1x1")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunOnGif)->Name("runon/gif-1x1")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaddedPng)->Name("padded/png-1x1")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockPaddedPng)->Name("blocks/png")->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaddedGif)->Name("padded/gif-1x1")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BeforeGif)->Name("before/gif-1x1")->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XmpGif)->Name("xmp/gif-320x240")->Arg(0)->Arg(7)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterGif)->Name("after/gif-1x1")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailGif)->Name("tail/gif-320x240")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseGif)->Name("noise/gif-640x480")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckNoiseGif)->Name("check/gif-640x480")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeGif)->Name("large/gif-8000x8000")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeforeJpeg)->Name("before/jpeg-8x8")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScansJpeg)->Name("scans/jpeg")->DenseRange(0, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownThreeAtOnce)->Name("shown/3-at-once")->Arg(0)->Arg(512)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchmain::RunWithKeptHeap(argc, argv);
}
