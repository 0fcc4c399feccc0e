// SPDX-License-Identifier: GPL-3.0-or-later
// A server on 127.0.0.1 that moves a body at a set pace, for tests of bounds that count
// silence rather than length: it reads a request's body (up) or sends its reply's body
// (down) a piece at a time with a pause between pieces, and can fall silent after some
// bytes, holding the connection open without reading or writing. Its receive buffer is
// small, so an upload cannot run far ahead of the pace. One connection at a time.
#pragma once

#include "testing/SocketServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testing_http {

struct Pace {
    long long piece = 16 * 1024;
    std::chrono::milliseconds pause{20};
    long long silentAfter = -1; // body bytes after which nothing more moves (-1: never)
};

class PacedServer : public SocketServer {
public:
    enum class Side { Up, Down };

    // Up: reads the request's body (by its Content-Length) at the pace, then sends head
    // and body at once. Down: sends head at once, then body at the pace. head holds the
    // status line and header lines, each ending in "\r\n", without the closing empty line.
    PacedServer(Side side, Pace pace, std::string head, std::string body)
        : SocketServer(16 * 1024), m_side(side), m_pace(pace), m_head(std::move(head) + "\r\n"), m_body(std::move(body))
    {
        Start();
    }
    ~PacedServer() override { Stop(); }

    // Body bytes read (up) or sent (down) so far.
    long long Moved() const { return m_moved.load(); }

private:
    void Pause() const
    {
        for (auto left = m_pace.pause; left.count() > 0 && !Stopping(); left -= std::chrono::milliseconds(10))
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    // Silent from here: neither reads nor writes until the server stops.
    void Hold() const
    {
        while (!Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool Silent() const { return m_pace.silentAfter >= 0 && m_moved.load() >= m_pace.silentAfter; }

    void Answer(int fd) override
    {
        std::string request;
        if (!ReadHead(fd, request))
            return;
        static thread_local char buffer[64 * 1024];
        if (m_side == Side::Up) {
            const size_t end = request.find("\r\n\r\n") + 4;
            m_moved += (long long)(request.size() - end);
            long long left = ContentLength(request.substr(0, end)) - (long long)(request.size() - end);
            while (left > 0 && !Stopping()) {
                if (Silent())
                    return Hold();
                Pause();
                long long piece = std::min<long long>({left, m_pace.piece, (long long)sizeof buffer});
                while (piece > 0 && !Stopping()) {
                    if (!Ready(fd, POLLIN))
                        continue;
                    const ssize_t n = ::recv(fd, buffer, size_t(piece), 0);
                    if (n <= 0)
                        return;
                    piece -= n;
                    left -= n;
                    m_moved += n;
                }
            }
            const std::string reply = m_head + m_body;
            SendAll(fd, reply.data(), reply.size());
        } else {
            if (!SendAll(fd, m_head.data(), m_head.size()))
                return;
            for (size_t at = 0; at < m_body.size() && !Stopping();) {
                if (Silent())
                    return Hold();
                const size_t n = std::min(m_body.size() - at, size_t(m_pace.piece));
                if (!SendAll(fd, m_body.data() + at, n))
                    return;
                at += n;
                m_moved += (long long)n;
                if (at < m_body.size())
                    Pause();
            }
        }
        // Lets the client read the end before the connection goes.
        ::shutdown(fd, SHUT_WR);
        for (int i = 0; i < 100 && !Stopping(); ++i)
            if (Ready(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
    }

    Side m_side;
    Pace m_pace;
    std::string m_head;
    std::string m_body;
    std::atomic<long long> m_moved{0};
};

} // namespace testing_http
