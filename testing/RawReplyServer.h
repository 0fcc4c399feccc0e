// SPDX-License-Identifier: GPL-3.0-or-later
// A server on 127.0.0.1 that answers every request with the same raw reply, written
// byte for byte as given: its head may lie about the body's length, and the body may
// be any size or endless. For the tests and benchmarks of oversized and lying replies,
// which an ordinary HTTP server library will not send. One connection at a time.
#pragma once

#include "testing/SocketServer.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace testing_http {

class RawReplyServer : public SocketServer {
public:
    static constexpr long long kEndless = -1;

    // head: the status line and header lines, each ending in "\r\n", without the empty
    // line that ends the head. bodyBytes of body follow ('x' unless fill says), or
    // bytes until the client goes (kEndless). holdOpen keeps the connection open after
    // the body instead of closing it.
    RawReplyServer(std::string head, long long bodyBytes, bool holdOpen = false, std::string fill = {})
        : m_head(std::move(head) + "\r\n"), m_bodyBytes(bodyBytes), m_holdOpen(holdOpen), m_fill(std::move(fill))
    {
        Start();
    }
    ~RawReplyServer() override { Stop(); }

    // Body bytes written so far, over every connection.
    long long Sent() const { return m_sent.load(); }
    // Reads each request's body (by its Content-Length) before answering; Received()
    // counts those bytes. For uploads, which a reply sent early would cut short.
    void ReadRequestBodies() { m_readBodies = true; }
    long long Received() const { return m_received.load(); }
    // Holds each request, before the first, until Release (for a test that decides when
    // the answer comes): Held() counts the requests held, Abandoned() the clients that
    // went before their answer, as one does when its owner ends its transfer.
    void HoldUntilReleased() { m_holding = true; }
    void Release() { m_holding = false; }
    int Held() const { return m_held.load(); }
    int Abandoned() const { return m_abandoned.load(); }

private:
    void Answer(int fd) override
    {
        // The request's head; a body it may carry is read only when asked.
        std::string request;
        if (!ReadHead(fd, request))
            return;
        static thread_local char buffer[64 * 1024];
        if (m_readBodies) {
            const size_t end = request.find("\r\n\r\n") + 4;
            long long left = ContentLength(request.substr(0, end)) - (long long)(request.size() - end);
            m_received += (long long)(request.size() - end);
            while (left > 0 && !Stopping()) {
                if (!Ready(fd, POLLIN))
                    continue;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                left -= n;
                m_received += n;
            }
        }
        if (m_holding) {
            ++m_held;
            while (m_holding && !Stopping())
                if (Ready(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                    ++m_abandoned;
                    return;
                }
        }
        if (!SendAll(fd, m_head.data(), m_head.size()))
            return;
        std::string chunk = m_fill;
        if (chunk.empty())
            chunk.assign(64 * 1024, 'x');
        for (long long left = m_bodyBytes; !Stopping() && (m_bodyBytes == kEndless || left > 0);) {
            const size_t n = m_bodyBytes == kEndless ? chunk.size() : size_t(std::min<long long>(left, (long long)chunk.size()));
            if (!SendAll(fd, chunk.data(), n))
                return;
            m_sent += (long long)n;
            left -= (long long)n;
        }
        while (m_holdOpen && !Stopping()) {
            if (Ready(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return; // the client went
        }
    }

    std::string m_head;
    long long m_bodyBytes;
    bool m_holdOpen;
    std::string m_fill;
    std::atomic<long long> m_sent{0};
    std::atomic<long long> m_received{0};
    std::atomic<bool> m_readBodies{false};
    std::atomic<bool> m_holding{false};
    std::atomic<int> m_held{0};
    std::atomic<int> m_abandoned{0};
};

} // namespace testing_http
