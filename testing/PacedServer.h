// SPDX-License-Identifier: GPL-3.0-or-later
// A server on 127.0.0.1 that moves a body at a set pace, for tests of bounds that count
// silence rather than length: it reads a request's body (up) or sends its reply's body
// (down) a piece at a time with a pause between pieces, and can fall silent after some
// bytes, holding the connection open without reading or writing. Its receive buffer is
// small, so an upload cannot run far ahead of the pace. One connection at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace testing_http {

struct Pace {
    long long piece = 16 * 1024;
    std::chrono::milliseconds pause{20};
    long long silentAfter = -1; // body bytes after which nothing more moves (-1: never)
};

class PacedServer {
public:
    enum class Side { Up, Down };

    // Up: reads the request's body (by its Content-Length) at the pace, then sends head
    // and body at once. Down: sends head at once, then body at the pace. head holds the
    // status line and header lines, each ending in "\r\n", without the closing empty line.
    PacedServer(Side side, Pace pace, std::string head, std::string body)
        : m_side(side), m_pace(pace), m_head(std::move(head) + "\r\n"), m_body(std::move(body))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 16 * 1024;
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small); // taken over by accepted sockets
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PacedServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    PacedServer(const PacedServer&) = delete;
    PacedServer& operator=(const PacedServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Body bytes read (up) or sent (down) so far.
    long long Moved() const { return m_moved.load(); }

private:
    bool Ready(int fd, short events) const
    {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, 50) > 0;
    }
    bool SendAll(int fd, const char* data, size_t size)
    {
        while (size > 0 && !m_stop) {
            if (!Ready(fd, POLLOUT))
                continue;
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return size == 0;
    }
    void Pause() const
    {
        for (auto left = m_pace.pause; left.count() > 0 && !m_stop; left -= std::chrono::milliseconds(10))
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    // Silent from here: neither reads nor writes until the server stops.
    void Hold() const
    {
        while (!m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool Silent() const { return m_pace.silentAfter >= 0 && m_moved.load() >= m_pace.silentAfter; }

    void Answer(int fd)
    {
        std::string request;
        static thread_local char buffer[64 * 1024];
        while (!m_stop && request.find("\r\n\r\n") == std::string::npos) {
            if (!Ready(fd, POLLIN))
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
        }
        if (m_stop)
            return;
        if (m_side == Side::Up) {
            const size_t end = request.find("\r\n\r\n") + 4;
            m_moved += (long long)(request.size() - end);
            long long left = ContentLength(request.substr(0, end)) - (long long)(request.size() - end);
            while (left > 0 && !m_stop) {
                if (Silent())
                    return Hold();
                Pause();
                long long piece = std::min<long long>({left, m_pace.piece, (long long)sizeof buffer});
                while (piece > 0 && !m_stop) {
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
            for (size_t at = 0; at < m_body.size() && !m_stop;) {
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
        for (int i = 0; i < 100 && !m_stop; ++i)
            if (Ready(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
    }
    static long long ContentLength(std::string head)
    {
        for (char& c : head)
            c = char(std::tolower((unsigned char)c));
        const size_t at = head.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::atoll(head.c_str() + at + 17);
    }
    void Serve()
    {
        while (!m_stop) {
            if (!Ready(m_listen, POLLIN))
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            Answer(fd);
            ::close(fd);
        }
    }

    Side m_side;
    Pace m_pace;
    std::string m_head;
    std::string m_body;
    int m_listen = -1;
    int m_port = 0;
    std::atomic_bool m_stop{false};
    std::atomic<long long> m_moved{0};
    std::thread m_thread;
};

} // namespace testing_http
