// SPDX-License-Identifier: GPL-3.0-or-later
// A server on 127.0.0.1 that holds each request, its body read, until the test releases
// it, then answers with the reply it was given. It counts the requests it holds and the
// clients that went before their answer, so a test sees a transfer end when its owner
// goes. One connection at a time; later ones wait in the backlog.
#pragma once

#include "testing/SocketServer.h"

#include <atomic>
#include <string>

namespace imagestest {

class HeldReplyServer : public testing_http::SocketServer {
public:
    // head: the status line and header lines, each ending in "\r\n", without the empty
    // line; a Content-Length for the body is added.
    HeldReplyServer(std::string head, std::string body)
        : m_reply(head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
    {
        Start();
    }
    ~HeldReplyServer() override { Stop(); }

    static std::string JsonHead() { return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"; }

    // Answers the request held now and every later one at once.
    void Release() { m_released = true; }
    int Held() const { return m_held.load(); }
    int Abandoned() const { return m_abandoned.load(); }

private:
    void Answer(int fd) override
    {
        std::string request;
        if (!ReadHead(fd, request))
            return;
        static thread_local char buffer[64 * 1024];
        const size_t end = request.find("\r\n\r\n") + 4;
        for (long long left = ContentLength(request.substr(0, end)) - (long long)(request.size() - end);
             left > 0 && !Stopping();) {
            if (!Ready(fd, POLLIN))
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            left -= n;
        }
        ++m_held;
        while (!m_released && !Stopping()) {
            if (Ready(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                ++m_abandoned;
                return;
            }
        }
        if (!SendAll(fd, m_reply.data(), m_reply.size()))
            return;
        ::shutdown(fd, SHUT_WR);
        for (int i = 0; i < 100 && !Stopping(); ++i)
            if (Ready(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
    }

    std::string m_reply;
    std::atomic_bool m_released{false};
    std::atomic<int> m_held{0};
    std::atomic<int> m_abandoned{0};
};

} // namespace imagestest
