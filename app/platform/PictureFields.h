// SPDX-License-Identifier: GPL-3.0-or-later
// A picture's bytes as its formats' fields are read from them, for the picture layer's
// files (the JPEG's walk too, which is built without Qt for its fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::pictures {

struct Bytes {
    const unsigned char* data;
    std::size_t size;

    std::uint32_t Big(std::size_t at, int n) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | data[at + i];
        return value;
    }
    std::uint32_t Little(std::size_t at, int n) const
    {
        std::uint32_t value = 0;
        for (int i = n; i-- > 0;)
            value = (value << 8) | data[at + i];
        return value;
    }
    bool StartsWith(const char* magic, std::size_t n) const { return size >= n && std::memcmp(data, magic, n) == 0; }
};

} // namespace platform::pictures
