// SPDX-License-Identifier: GPL-3.0-or-later
// The network benchmarks' peers speak plain http to a server on 127.0.0.1: the address
// rules of the development environment, with that host on the given ports as a
// service host (a service host counts with its port).
#pragma once

#include "app/platform/UrlPolicy.h"

#include <initializer_list>

namespace benchmain {

inline void ServeFromLoopback(std::initializer_list<int> ports = {})
{
    platform::SetNetworkEnvironment(4);
    QStringList hosts;
    for (const int port : ports)
        hosts << QStringLiteral("127.0.0.1:%1").arg(port);
    platform::SetServiceHosts(QStringLiteral("bench"), hosts);
}

} // namespace benchmain
