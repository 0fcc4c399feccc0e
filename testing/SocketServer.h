// SPDX-License-Identifier: GPL-3.0-or-later
// The socket side shared by the tests' hand-written HTTP servers on 127.0.0.1: a
// listening socket on a free port, one connection at a time answered on a thread of its
// own, and the few blocking steps their answers are made of. A server sends what no
// ordinary HTTP library would (lying heads, endless or paced bodies), so it writes its
// bytes itself in Answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>

namespace testing_http {

class SocketServer {
public:
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

protected:
    // receiveBuffer > 0 makes the accepted sockets' receive buffer that small, so a
    // client cannot run far ahead of a server that reads slowly.
    explicit SocketServer(int receiveBuffer = 0)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    virtual ~SocketServer()
    {
        Stop();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    // The derived server calls Start at the end of its constructor and Stop first in its
    // destructor: its Answer runs on the thread and reads its members.
    void Start()
    {
        if (m_port != 0)
            m_thread = std::thread([this] { Serve(); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    virtual void Answer(int fd) = 0;

    bool Stopping() const { return m_stop; }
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
    // Reads until the request's head has arrived (into request, with whatever of the
    // body came with it); false when the client went or the server stops first.
    bool ReadHead(int fd, std::string& request)
    {
        char buffer[16 * 1024];
        while (!m_stop && request.find("\r\n\r\n") == std::string::npos) {
            if (!Ready(fd, POLLIN))
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            request.append(buffer, size_t(n));
        }
        return !m_stop;
    }
    static long long ContentLength(std::string head)
    {
        for (char& c : head)
            c = char(std::tolower((unsigned char)c));
        const size_t at = head.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::atoll(head.c_str() + at + 17);
    }

private:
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

    int m_listen = -1;
    int m_port = 0;
    std::atomic_bool m_stop{false};
    std::thread m_thread;
};

} // namespace testing_http
