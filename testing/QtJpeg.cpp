// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/QtJpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace qtpictures {
namespace {

// Encodes synthetic pictures in memory with libjpeg and rewrites finished JPEGs at byte level.
// LibjpegPicture takes its rows from Strip and leaves libjpeg's errors to Fail, which jumps back
// into it so that the caller gets an empty array. The With functions need no decoder: they find
// the scan and end markers, copy or pad what lies between, and return an empty array when a marker
// they need is missing. BandsOfTwoScript makes a scan list of the kind a shape can carry, and
// LargePhotos keeps two encoded pictures for reuse.
struct Failed {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default one ends the process. The cast holds
// because manager is Failed's first member, so info->err is also the address of the whole struct.
[[noreturn]] void Fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failed*>(info->err)->jump, 1);
}

// Gradients mixed with noise by the shape's texture, in a strip 256 pixels wider than
// the picture; each row is the strip shifted, so that a 50 MP picture's rows cost a copy.
std::vector<unsigned char> Strip(const JpegShape& shape)
{
    const int channels = shape.components;
    // The 256 spare pixels leave room for the largest row shift, 255.
    std::vector<unsigned char> strip(std::size_t(shape.width + 256) * std::size_t(channels));
    for (int x = 0; x < shape.width + 256; ++x) {
        const int noise = (x * 37 + (x >> 3) * 11 + (x * x) % 7) & 255;
        for (int c = 0; c < channels; ++c) {
            const int gradient = (x * 255 / (shape.width + 256) + c * 85) & 255;
            // A weighted mean: texture 0 is pure gradient and 255 pure noise. With texture 8,
            // gradient 100 and noise 200 in channel 0 give (100 * 247 + 200 * 8) / 255 = 103.
            strip[std::size_t(x * channels + c)] =
                shape.flat ? 128
                           : static_cast<unsigned char>((gradient * (255 - shape.texture) + (noise ^ (c * 85)) * shape.texture) / 255);
        }
    }
    return strip;
}

} // namespace

QByteArray LibjpegPicture(const JpegShape& shape)
{
    jpeg_compress_struct info;
    Failed failed;
    // jpeg_std_error fills in the whole manager, so error_exit is replaced after it.
    info.err = jpeg_std_error(&failed.manager);
    failed.manager.error_exit = Fail;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Made before the jump point: a failure's longjmp must not skip their destructors.
    std::vector<jpeg_scan_info> scans;
    const std::vector<unsigned char> strip = Strip(shape);
    jpeg_create_compress(&info);
    if (setjmp(failed.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(shape.width);
    info.image_height = JDIMENSION(shape.height);
    info.input_components = shape.components;
    info.in_color_space = shape.components == 1 ? JCS_GRAYSCALE : shape.components == 4 ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space and resets the component table and coding options, so the input format
    // is set before it and every override after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, shape.quality, TRUE);
    // Only the first component's factors vary against 1x1 for the rest: with three components, 2x2
    // gives 4:2:0 and 1x1 gives 4:4:4.
    info.comp_info[0].h_samp_factor = shape.h;
    info.comp_info[0].v_samp_factor = shape.v;
    for (int c = 1; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.restart_interval = unsigned(shape.restartInterval);
    info.optimize_coding = shape.optimise ? TRUE : FALSE;
    info.arith_code = shape.arithmetic ? TRUE : FALSE;
    // An explicit scan list wins over the progressive flag.
    if (!shape.scans.empty()) {
        for (const JpegScan& s : shape.scans) {
            jpeg_scan_info scan{};
            scan.comps_in_scan = int(s.components.size());
            for (std::size_t i = 0; i < s.components.size(); ++i)
                scan.component_index[i] = s.components[i];
            scan.Ss = s.ss;
            scan.Se = s.se;
            scan.Ah = s.ah;
            scan.Al = s.al;
            scans.push_back(scan);
        }
        // libjpeg keeps this pointer, not a copy, so it is taken once the vector has stopped
        // growing, and scans must live until compression ends.
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    } else if (shape.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Row 37 starts (37 * 7) & 255 = 3 pixels in; multiplying by the component count keeps the
        // start on a pixel boundary.
        const std::size_t shift = std::size_t((info.next_scanline * 7) & 255) * std::size_t(shape.components);
        JSAMPROW rows[] = {const_cast<unsigned char*>(strip.data() + shift)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // out and size are final only after jpeg_finish_compress; the array takes a copy, so the
    // buffer can then be freed.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// scans is the total wanted, not the number of copies: a picture with 10 scans and scans = 12
// gains two, and one that already has enough comes back unchanged.
QByteArray WithLastScanRepeated(const QByteArray& jpeg, int scans)
{
    const qsizetype last = jpeg.lastIndexOf("\xFF\xDA");
    if (last < 0 || !jpeg.endsWith("\xFF\xD9"))
        return {};
    // The segments between the scan before it and this one (its Huffman tables) go with it.
    qsizetype start = last;
    if (const qsizetype before = jpeg.lastIndexOf("\xFF\xDA", last - 1); before >= 0) {
        // Skips the earlier scan's header: two marker bytes plus a big-endian length that counts
        // itself, so a length of 12 puts the coded data at before + 14.
        qsizetype at = before + 2 + ((uchar(jpeg[before + 2]) << 8) | uchar(jpeg[before + 3]));
        // Within coded data, 0xFF followed by 0 is a stuffed byte and 0xD0 to 0xD7 are restart
        // markers; anything else after 0xFF ends the data.
        while (at + 1 < last && !(uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0 &&
                                  (uchar(jpeg[at + 1]) < 0xD0 || uchar(jpeg[at + 1]) > 0xD7)))
            ++at;
        start = at;
    }
    const QByteArray scan = jpeg.mid(start, jpeg.size() - 2 - start);
    int sent = 0;
    for (qsizetype at = jpeg.indexOf("\xFF\xDA"); at >= 0; at = jpeg.indexOf("\xFF\xDA", at + 2))
        ++sent;
    QByteArray repeated = jpeg.left(jpeg.size() - 2);
    repeated.reserve(repeated.size() + scan.size() * std::max(0, scans - sent) + 2);
    for (; sent < scans; ++sent)
        repeated += scan;
    return repeated + "\xFF\xD9";
}

QByteArray WithLastScanSentAgain(const QByteArray& jpeg, int times)
{
    const qsizetype last = jpeg.lastIndexOf("\xFF\xDA");
    if (last < 0 || !jpeg.endsWith("\xFF\xD9"))
        return {};
    // Starts at the scan marker itself, so tables sent before it are not repeated and those last
    // defined still apply. Here times counts the extra copies, and zero or less adds none.
    const QByteArray scan = jpeg.mid(last, jpeg.size() - 2 - last);
    QByteArray again = jpeg.left(jpeg.size() - 2);
    again.reserve(again.size() + scan.size() * qsizetype(std::max(0, times)) + 2);
    for (int i = 0; i < times; ++i)
        again += scan;
    return again + "\xFF\xD9";
}

std::vector<JpegScan> BandsOfTwoScript(int components)
{
    std::vector<JpegScan> script;
    // A progressive script opens with the DC coefficients, which may share one scan; AC scans must
    // each name a single component.
    JpegScan dc{{}, 0, 0, 0, 0};
    for (int c = 0; c < components; ++c)
        dc.components.push_back(c);
    script.push_back(dc);
    for (int c = 0; c < components; ++c)
        for (int k = 1; k <= 63; k += 2)
            script.push_back(JpegScan{{c}, k, std::min(k + 1, 63), 0, 0});
    return script;
}

QByteArray WithFillBeforeRestarts(const QByteArray& jpeg)
{
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    if (scan < 0)
        return {};
    // Everything before the first scan is copied untouched, as table bytes there could look like
    // restart markers.
    QByteArray filled = jpeg.left(scan);
    filled.reserve(jpeg.size() * 2);
    for (qsizetype at = scan; at < jpeg.size(); ++at) {
        // JPEG allows extra 0xFF bytes before a marker, so FF D3 becomes FF FF D3 and still reads
        // as the same restart, while a stuffed FF 00 stays as it is.
        if (uchar(jpeg[at]) == 0xFF && at + 1 < jpeg.size() && uchar(jpeg[at + 1]) >= 0xD0 && uchar(jpeg[at + 1]) <= 0xD7)
            filled += '\xFF';
        filled += jpeg[at];
    }
    return filled;
}

} // namespace qtpictures

namespace qtpictures {

const std::vector<LargePhoto>& LargePhotos()
{
    // Encoded once, on the first call, since pictures this size are slow to make; later calls
    // return the same vector. An encoding that fails leaves its entry with empty bytes.
    static const std::vector<LargePhoto> photos = [] {
        JpegShape progressive;
        progressive.width = 6000;
        progressive.height = 4000;
        progressive.h = progressive.v = 1;
        progressive.progressive = true;
        progressive.texture = 8;
        JpegShape baseline;
        baseline.width = 8160;
        baseline.height = 6120;
        baseline.texture = 8;
        return std::vector<LargePhoto>{
            {"24 MP progressive 4:4:4", progressive.width, progressive.height, LibjpegPicture(progressive)},
            {"50 MP baseline", baseline.width, baseline.height, LibjpegPicture(baseline)},
        };
    }();
    return photos;
}

} // namespace qtpictures
