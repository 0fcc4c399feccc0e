// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI thread's pulse: a short timer whose ticks stop while the thread is busy, so
// the longest gap between two ticks is the longest time the window could neither
// paint nor answer a click.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace road {

class Heartbeat : public QObject {
public:
    explicit Heartbeat(QObject* parent = nullptr);

    void start();
    // Forgets the stalls seen so far (a new stage begins).
    void restart();
    // The longest gap between two ticks since the last restart, the gap still open
    // included (ms).
    qint64 longestStallMs() const;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace road
