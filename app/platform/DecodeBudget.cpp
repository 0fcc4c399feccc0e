// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/DecodeBudget.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <unistd.h>

namespace platform {
namespace {

// Keeps one process-wide tally, under one mutex, of the bytes that live reservations hold. The
// constructor blocks until its bytes fit, then adds them; the destructor takes them off and wakes
// the waiters to test again. Moves pass a claim on without changing the tally, except that
// assignment releases what its target held.
struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t set = 0; // 0: the machine's
    std::uint64_t held = 0;
    std::uint64_t most = 0; // held at once, since tests last asked
    int holders = 0;
    int waiting = 0;

    std::uint64_t Size() const
    {
        if (set != 0)
            return set;
        const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t machine = pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0;
        // 16 GiB gives 4 GiB; 1 GiB, or a failed sysconf counted as 0, gets the 512 MiB floor.
        return std::max<std::uint64_t>(machine / 4, std::uint64_t(512) << 20);
    }
};

Budget& TheBudget()
{
    static Budget budget;
    return budget;
}

} // namespace

DecodeReservation::DecodeReservation(std::uint64_t bytes) : m_bytes(bytes), m_held(true)
{
    Budget& b = TheBudget();
    std::unique_lock lock(b.mutex);
    // With no holders any size passes, or one above the budget would wait for ever.
    const auto fits = [&] { return b.holders == 0 || b.held + m_bytes <= b.Size(); };
    if (!fits()) {
        ++b.waiting;
        b.freed.wait(lock, fits);
        --b.waiting;
    }
    b.held += m_bytes;
    b.most = std::max(b.most, b.held);
    ++b.holders;
}

DecodeReservation::~DecodeReservation()
{
    if (!m_held)
        return;
    Budget& b = TheBudget();
    {
        std::lock_guard lock(b.mutex);
        b.held -= m_bytes;
        --b.holders;
    }
    // Waiters need different sizes: waking just one could pick one that still does not fit.
    b.freed.notify_all();
}

DecodeReservation::DecodeReservation(DecodeReservation&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, 0)), m_held(std::exchange(other.m_held, false))
{
}

DecodeReservation& DecodeReservation::operator=(DecodeReservation&& other) noexcept
{
    if (this != &other) {
        // Takes over the old claim and releases it when this block ends.
        DecodeReservation gone(std::move(*this));
        m_bytes = std::exchange(other.m_bytes, 0);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

std::uint64_t DecodeBudgetBytes()
{
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    return b.Size();
}

void SetDecodeBudgetBytes(std::uint64_t bytes)
{
    Budget& b = TheBudget();
    {
        std::lock_guard lock(b.mutex);
        b.set = bytes;
    }
    // A larger budget may admit waiters; a smaller one revokes nothing already held.
    b.freed.notify_all();
}

int DecodesWaiting()
{
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    return b.waiting;
}

std::uint64_t MostDecodeBytesHeld()
{
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    // Restarts from what is still held, not from 0.
    return std::exchange(b.most, b.held);
}

} // namespace platform
