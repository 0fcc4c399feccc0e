// SPDX-License-Identifier: GPL-3.0-or-later
// Replies whose transfer must fail, for RawReplyServer: compressed bodies that do not
// decode, unpack past any sane size or stop halfway, chunked bodies with a broken
// size line, cut short or endless; plain chunked bodies the server cuts, which only a
// check of the payload's format can tell from whole ones; beside the honest compressed
// and chunked forms of the same payload, which must still arrive. Each HTTP layer's
// tests run the table.
#pragma once

#include "testing/RawReplyServer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_http {

// The gzip form of `zeros` zero bytes followed by the text (level 1: a gigabyte of
// zeros packs in about a second).
inline std::string Gzip(const std::string& text, long long zeros = 0)
{
    z_stream stream{};
    if (deflateInit2(&stream, zeros > 0 ? 1 : 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    const std::string block(size_t(1) << 20, '\0');
    const auto pump = [&](const char* data, size_t size, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = uInt(size);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || stream.avail_in > 0);
    };
    for (long long left = zeros; left > 0; left -= (long long)block.size())
        pump(block.data(), size_t(std::min<long long>(left, (long long)block.size())), Z_NO_FLUSH);
    pump(text.data(), text.size(), Z_FINISH);
    deflateEnd(&stream);
    return out;
}

inline std::string Chunk(const std::string& bytes)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

struct HostileReply {
    const char* name;
    std::string head; // status line and headers, for RawReplyServer
    std::string body; // sent as it is, or repeated for ever when endless
    bool endless = false;
    bool fails = true; // else the payload arrives whole
    // The transfer itself may look whole: the row fails where the payload's format is
    // checked whole (pictures, zip archives, JSON at its parser) and may arrive cut,
    // as a prefix of the payload, anywhere else.
    bool formatOnly = false;
};

// The table for one payload (a JSON text, a picture, a file's bytes) of a content type.
inline std::vector<HostileReply> HostileReplies(const std::string& contentType, const std::string& payload)
{
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n";
    const auto sized = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
    const std::string gzip = Gzip(payload);
    // Packed once for every table of the program.
    static const std::string zeros15 = Gzip({}, 15LL << 20);
    static const std::string bomb = Gzip({}, 1LL << 30);
    const std::string half = gzip.substr(0, gzip.size() / 2);
    const std::string head16 = payload.substr(0, 16);
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n";
    const std::string endless = Chunk(std::string(64 * 1024, 'x'));
    const size_t cut = payload.size() * 6 / 10;
    return {
        {"gzip-that-is-not-gzip", ok + "Content-Encoding: gzip\r\n" + sized(payload), payload},
        {"gzip-15MiB-of-zeros", ok + "Content-Encoding: gzip\r\n" + sized(zeros15), zeros15},
        {"gzip-bomb-1GiB", ok + "Content-Encoding: gzip\r\n" + sized(bomb), bomb},
        {"gzip-cut-in-half", ok + "Content-Encoding: gzip\r\nConnection: close\r\n", half},
        // Qt 6.4 reads a size line it cannot read as the last chunk, and at times takes a
        // connection closed mid-body as the end, without an error either way: only a
        // compressed body shows that it stopped early.
        {"chunk-size-line-broken", chunked + "Content-Encoding: gzip\r\n",
         Chunk(gzip.substr(0, 16)) + "zz;\r\n" + gzip.substr(16) + "\r\n0\r\n\r\n"},
        {"chunked-cut-short", chunked + "Content-Encoding: gzip\r\nConnection: close\r\n", Chunk(half)},
        {"chunked-endless", chunked, endless, true},
        // The same faults on a plain body: nothing in the transfer shows them. Qt stops at
        // the size line it cannot read, and at times takes the closed connection for the
        // body's end.
        {"cut-by-size-line", chunked, Chunk(payload.substr(0, cut)) + "zz;\r\n" + payload.substr(cut) + "\r\n0\r\n\r\n",
         false, true, true},
        {"close-before-last-chunk", chunked + "Connection: close\r\n",
         Chunk(payload.substr(0, cut / 2)) + Chunk(payload.substr(cut / 2, cut - cut / 2)), false, true, true},
        {"gzip-honest", ok + "Content-Encoding: gzip\r\n" + sized(gzip), gzip, false, false},
        {"chunked-honest", chunked, Chunk(head16) + Chunk(payload.substr(16)) + "0\r\n\r\n", false, false},
    };
}

// What RawReplyServer sends of the row's body.
inline long long BodyBytesOf(const HostileReply& row)
{
    return row.endless ? RawReplyServer::kEndless : (long long)row.body.size();
}

} // namespace testing_http
