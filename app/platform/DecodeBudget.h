// SPDX-License-Identifier: GPL-3.0-or-later
// The memory that picture decodes running side by side may take at once. A decode
// reserves what it will hold before it allocates and waits while others hold the rest:
// the photo loader's workers, "SelectPic" and the editor each decode on threads of
// their own, and a few large pictures at once would otherwise take gigabytes. Plain
// C++ (the JPEG check's fuzz target links it without Qt).
#pragma once

#include <cstdint>

namespace platform {

class DecodeReservation {
public:
    DecodeReservation() = default;
    // Waits until bytes fit beside what other decodes hold. A decode larger than the
    // whole budget waits until no other holds any, then runs alone.
    explicit DecodeReservation(std::uint64_t bytes);
    ~DecodeReservation();
    DecodeReservation(DecodeReservation&& other) noexcept;
    DecodeReservation& operator=(DecodeReservation&& other) noexcept;
    DecodeReservation(const DecodeReservation&) = delete;
    DecodeReservation& operator=(const DecodeReservation&) = delete;

    std::uint64_t Bytes() const { return m_bytes; }

private:
    std::uint64_t m_bytes = 0;
    bool m_held = false;
};

// The budget: a quarter of the machine's memory, at least 512 MiB.
std::uint64_t DecodeBudgetBytes();
// Tests: another budget (0 restores the machine's), how many decodes wait now, and the
// most bytes held at once since the last call (which starts its count again).
void SetDecodeBudgetBytes(std::uint64_t bytes);
int DecodesWaiting();
std::uint64_t MostDecodeBytesHeld();

} // namespace platform
