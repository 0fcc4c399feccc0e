// SPDX-License-Identifier: GPL-3.0-or-later
// The bound on a whole exchange with the service: a minute to begin (connecting, the
// service's own work), then the time its bytes take on a line slower than any clinic's.
// Only a stalled or trickling peer reaches it; a slow line that still flows never does.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>

// 8 KiB/s, a little over 64 kbit/s: a part of 5 MiB still passes at 128 kbit/s.
inline constexpr qint64 kRVExchangeBytesPerSecond = 8 * 1024;

// How long an exchange may take to begin before its bytes count (tests shorten it).
inline std::atomic<long long>& RVExchangeStartMs()
{
    static std::atomic<long long> ms{60000};
    return ms;
}

// The bound on the whole of an exchange that moves this many bytes, up and down.
inline std::chrono::milliseconds RVWholeExchangeBound(qint64 bytes)
{
    return std::chrono::milliseconds(RVExchangeStartMs().load() +
                                     std::max<qint64>(bytes, 0) * 1000 / kRVExchangeBytesPerSecond);
}
