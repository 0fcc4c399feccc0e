// SPDX-License-Identifier: GPL-3.0-or-later
// A server on 127.0.0.1 that answers every request with the same raw reply, written
// byte for byte as given: its head may lie about the body's length, and the body may
// be any size or endless. For the tests and benchmarks of oversized and lying replies,
// which an ordinary HTTP server library will not send. One connection at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>

namespace testing_http {

class RawReplyServer {
public:
    static constexpr long long kEndless = -1;

    // head: the status line and header lines, each ending in "\r\n", without the empty
    // line that ends the head. bodyBytes of body follow ('x' unless fill says), or
    // bytes until the client goes (kEndless). holdOpen keeps the connection open after
    // the body instead of closing it.
    RawReplyServer(std::string head, long long bodyBytes, bool holdOpen = false, std::string fill = {})
        : m_head(std::move(head) + "\r\n"), m_bodyBytes(bodyBytes), m_holdOpen(holdOpen), m_fill(std::move(fill))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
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
    ~RawReplyServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Body bytes written so far, over every connection.
    long long Sent() const { return m_sent.load(); }
    // Reads each request's body (by its Content-Length) before answering; Received()
    // counts those bytes. For uploads, which a reply sent early would cut short.
    void ReadRequestBodies() { m_readBodies = true; }
    long long Received() const { return m_received.load(); }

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
    void Answer(int fd)
    {
        // The request's head; a body it may carry is not read.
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
        if (m_readBodies) {
            const size_t end = request.find("\r\n\r\n") + 4;
            long long left = ContentLength(request.substr(0, end)) - (long long)(request.size() - end);
            m_received += (long long)(request.size() - end);
            while (left > 0 && !m_stop) {
                if (!Ready(fd, POLLIN))
                    continue;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                left -= n;
                m_received += n;
            }
        }
        if (!SendAll(fd, m_head.data(), m_head.size()))
            return;
        std::string chunk = m_fill;
        if (chunk.empty())
            chunk.assign(64 * 1024, 'x');
        for (long long left = m_bodyBytes; !m_stop && (m_bodyBytes == kEndless || left > 0);) {
            const size_t n = m_bodyBytes == kEndless ? chunk.size() : size_t(std::min<long long>(left, (long long)chunk.size()));
            if (!SendAll(fd, chunk.data(), n))
                return;
            m_sent += (long long)n;
            left -= (long long)n;
        }
        while (m_holdOpen && !m_stop) {
            if (Ready(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return; // the client went
        }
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

    std::string m_head;
    long long m_bodyBytes;
    bool m_holdOpen;
    std::string m_fill;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::atomic<long long> m_received{0};
    std::atomic<bool> m_readBodies{false};
    std::thread m_thread;
};

} // namespace testing_http
