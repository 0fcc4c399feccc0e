// SPDX-License-Identifier: GPL-3.0-or-later
// A service on 127.0.0.1 that reads each request whole and answers it with the JSON text
// once the test releases it (testing_http::RawReplyServer holding its replies).
#pragma once

#include "testing/RawReplyServer.h"

#include <memory>
#include <string>

namespace imagestest {

inline std::unique_ptr<testing_http::RawReplyServer> HeldJson(const std::string& body)
{
    auto server = std::make_unique<testing_http::RawReplyServer>(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n",
        (long long)body.size(), false, body);
    server->ReadRequestBodies();
    server->HoldUntilReleased();
    return server;
}

} // namespace imagestest
