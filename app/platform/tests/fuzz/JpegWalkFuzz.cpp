// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes after a JPEG's start marker: the walk judges them without reading past them
// or crashing, libjpeg judging what the walk leaves, and the same bytes judged again
// judge the same.
#include "app/platform/JpegWalk.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> bytes{0xFF, 0xD8};
    bytes.insert(bytes.end(), data, data + size);
    std::uint64_t coefficients = 0;
    const bool whole = platform::JpegWhole(bytes.data(), bytes.size(), &coefficients);
    // The same bytes judged again judge the same.
    if (platform::JpegWhole(bytes.data(), bytes.size(), nullptr) != whole)
        std::abort();
    return 0;
}
