// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG half of the whole-picture check (PictureBytes.h): a walk over a JPEG's
// markers that decodes every scan of a Huffman-coded picture to its last block, with
// libjpeg judging what the walk does not model.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The coefficient memory a JPEG's decode may take (a progressive picture is held whole
// as coefficients until its last scan): 179 MP at 4:4:4, 358 at 4:2:0. The check's
// libjpeg judges within it too.
inline constexpr std::uint64_t kJpegCoefficientBytes = std::uint64_t(1) << 30;

// Whether the JPEG (bytes from its FF D8 on) is whole: its segments, then its scans'
// data, reach the end-of-image marker, and every scan's data decodes to its last block
// as libjpeg would decode it, within memory of the walk's own whatever the picture's
// size. One whose scans would cover its blocks more times than any script libjpeg writes
// (libjpeg takes a progressive scan sent again, for as long as it is sent) is refused
// within that bound: its decode would take minutes. So is one that carries more beside
// its scans (tables sent again, application segments, comments, fill bytes, scans that
// code again what an earlier one coded) than its picture's size allows, once it passes
// the bound. coefficientBytes, when given,
// receives libjpeg's coefficient memory for a decode of a whole picture (0 when it
// needs none).
[[nodiscard]] bool JpegWhole(const unsigned char* data, std::size_t size, std::uint64_t* coefficientBytes);

} // namespace platform
