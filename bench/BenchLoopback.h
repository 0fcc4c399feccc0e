// SPDX-License-Identifier: GPL-3.0-or-later
// The network benchmarks' peers speak plain http to a server on 127.0.0.1: the address
// rules of the development environment, with that host as a service host.
#pragma once

#include "app/platform/UrlPolicy.h"

namespace benchmain {

inline void ServeFromLoopback()
{
    platform::SetNetworkEnvironment(4);
    platform::SetServiceHosts(QStringLiteral("bench"), {QStringLiteral("127.0.0.1")});
}

} // namespace benchmain
