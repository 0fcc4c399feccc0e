// SPDX-License-Identifier: GPL-3.0-or-later
// Zip archives built byte by byte (stored entries, no compression), for the tests of
// whatever must tell a whole archive from a cut one without minizip: the layout is
// written out here, field by field, as the format lays it down.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_zip {

// The CRC-32 the entries carry (bit by bit: the fixtures are small).
inline std::uint32_t Crc32(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// entries: (name, bytes) stored as they are. zip64 adds the zip64 end record and its
// locator (the classic record then says 0xFFFFFFFF), as writers do past 4 GiB or 65535
// entries.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries,
                             const std::string& comment = {}, bool zip64 = false)
{
    std::string out, directory;
    for (const auto& [name, data] : entries) {
        const std::uint32_t crc = Crc32(data);
        const std::uint64_t local = out.size();
        Put(out, 0x04034b50, 4);
        Put(out, 20, 2); // version needed
        Put(out, 0, 2);  // flags
        Put(out, 0, 2);  // stored
        Put(out, 0, 4);  // time and date
        Put(out, crc, 4);
        Put(out, data.size(), 4);
        Put(out, data.size(), 4);
        Put(out, name.size(), 2);
        Put(out, 0, 2);
        out += name + data;
        Put(directory, 0x02014b50, 4);
        Put(directory, 20, 2);
        Put(directory, 20, 2);
        Put(directory, 0, 2);
        Put(directory, 0, 2);
        Put(directory, 0, 4);
        Put(directory, crc, 4);
        Put(directory, data.size(), 4);
        Put(directory, data.size(), 4);
        Put(directory, name.size(), 2);
        Put(directory, 0, 2); // extra
        Put(directory, 0, 2); // comment
        Put(directory, 0, 2); // disk
        Put(directory, 0, 2); // internal attributes
        Put(directory, 0, 4); // external attributes
        Put(directory, local, 4);
        directory += name;
    }
    const std::uint64_t offset = out.size();
    out += directory;
    if (zip64) {
        const std::uint64_t record = out.size();
        Put(out, 0x06064b50, 4);
        Put(out, 44, 8); // the record's size after this field
        Put(out, 45, 2);
        Put(out, 45, 2);
        Put(out, 0, 4);
        Put(out, 0, 4);
        Put(out, entries.size(), 8);
        Put(out, entries.size(), 8);
        Put(out, directory.size(), 8);
        Put(out, offset, 8);
        Put(out, 0x07064b50, 4);
        Put(out, 0, 4);
        Put(out, record, 8);
        Put(out, 1, 4);
    }
    Put(out, 0x06054b50, 4);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, zip64 ? 0xFFFF : entries.size(), 2);
    Put(out, zip64 ? 0xFFFF : entries.size(), 2);
    Put(out, zip64 ? 0xFFFFFFFF : directory.size(), 4);
    Put(out, zip64 ? 0xFFFFFFFF : offset, 4);
    Put(out, comment.size(), 2);
    return out + comment;
}

// Bytes that do not repeat, so an archive of them has no accidental signatures in runs.
inline std::string Noise(std::size_t size, std::uint32_t seed = 7)
{
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return out;
}

} // namespace testing_zip
