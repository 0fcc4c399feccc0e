// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/QvZipEnd.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t kEndRecord = 22;     // end-of-central-directory record without its comment
constexpr std::size_t kZip64Locator = 20;  // sits right before the end record
constexpr std::size_t kZip64Record = 56;   // without its extensible data

std::uint64_t Read(const unsigned char* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes; i-- > 0;)
        value = (value << 8) | at[i];
    return value;
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool ReadAt(std::FILE* file, std::uint64_t offset, unsigned char* out, std::size_t size)
{
    return offset <= static_cast<std::uint64_t>(LONG_MAX) && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, size, file) == size;
}

// The record at `end` (a file offset) closes the central directory: the directory ends
// where the zip64 records or the record itself begin. A cut file whose tail holds the
// end record of a stored inner archive fails here, its offsets being the inner one's.
bool DirectoryEndsAt(std::FILE* file, std::uint64_t end, const unsigned char* record, const unsigned char* locator)
{
    if (locator != nullptr && Read(locator, 4) == 0x07064b50) {
        const std::uint64_t at = Read(locator + 8, 8);
        unsigned char zip64[kZip64Record];
        if (end < kZip64Locator + kZip64Record || at > end - kZip64Locator - kZip64Record || !ReadAt(file, at, zip64, sizeof zip64) ||
            Read(zip64, 4) != 0x06064b50)
            return false;
        const std::uint64_t size = Read(zip64 + 40, 8), offset = Read(zip64 + 48, 8);
        return offset <= at && size == at - offset;
    }
    const std::uint64_t size = Read(record + 12, 4), offset = Read(record + 16, 4);
    return offset + size == end;
}

} // namespace

bool QvZipEndIsWhole(const std::string& path)
{
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    if (size < static_cast<long>(kEndRecord))
        return false;
    const std::size_t tailSize = static_cast<std::size_t>(std::min<long>(size, kEndRecord + 0xFFFF));
    std::string tail(tailSize, '\0');
    const std::uint64_t tailStart = static_cast<std::uint64_t>(size) - tailSize;
    if (!ReadAt(file.get(), tailStart, reinterpret_cast<unsigned char*>(tail.data()), tailSize))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
    for (std::size_t at = tailSize - kEndRecord + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06") != 0)
            continue;
        const std::size_t comment = Read(bytes + at + 20, 2);
        if (at + kEndRecord + comment != tailSize)
            continue;
        const std::uint64_t end = tailStart + at;
        const unsigned char* locator = at >= kZip64Locator ? bytes + at - kZip64Locator : nullptr;
        if (DirectoryEndsAt(file.get(), end, bytes + at, locator))
            return true;
    }
    return false;
}
