// SPDX-License-Identifier: GPL-3.0-or-later
// The bound on the whole of one exchange that no control ends: it ends a peer that
// stalls or trickles, never a slow line that still flows. An exchange gets the time to
// begin (connecting, the service's own work), then its bytes and an answer at the
// slowest line a clinic sends from, reckoned below any such line. An exchange keeps its
// idle bound as well.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>

// The slowest line that still counts as working: 8 KiB/s (64 kbit/s), below any line a
// clinic sends from: a 5 MiB part flowing at 128 kbit/s (320 s) stays well inside its
// bound (about 708 s).
inline constexpr qint64 kRVSlowLineBytesPerSecond = 8 * 1024;
// What an answer may hold, as far as the bound goes.
inline constexpr qint64 kRVAnswerBytes = 64 * 1024;

// How long an exchange may take to begin before its bytes count (tests shorten it).
std::atomic<long long>& RVWholeExchangeStartMs();
// The bound on the whole of an exchange that moves this many bytes (sent, or received so
// far) besides its answer.
std::chrono::milliseconds RVWholeExchangeBound(qint64 bytes);
