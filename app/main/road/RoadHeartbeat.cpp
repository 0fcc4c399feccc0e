// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadHeartbeat.h"

#include <algorithm>

namespace road {

namespace {
constexpr int kTickMs = 10;
}

Heartbeat::Heartbeat(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(kTickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

void Heartbeat::start()
{
    // The clock starts first because restart() takes its mark from it.
    m_clock.start();
    restart();
    m_timer.start();
}

void Heartbeat::restart()
{
    // Before start() the clock is invalid and has no elapsed time to give, so the mark falls back
    // to 0.
    m_last = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_longest = 0;
}

void Heartbeat::tick()
{
    const qint64 now = m_clock.elapsed();
    // Ticks at 100 ms and then at 350 ms make a gap of 250, kept if it beats the longest so far.
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
}

qint64 Heartbeat::longestStallMs() const
{
    if (!m_clock.isValid())
        return 0;
    return std::max(m_longest, m_clock.elapsed() - m_last);
}

} // namespace road
