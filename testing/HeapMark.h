// SPDX-License-Identifier: GPL-3.0-or-later
// The heap a piece of work takes, counted by the address sanitizer's hooks: the oracle
// for "a decode holds no more than it reserved". Without the sanitizer there is no count
// (RIVELA_HEAP_HOOKS undefined) and tests that need it skip.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <atomic>
#include <cstddef>
#include <cstdint>

// The address sanitizer's runtime calls these on every allocation and release (g++ 12
// ships no header that declares them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#define RIVELA_HEAP_HOOKS 1

namespace heapmark {

// What is live, and the most that was since the last mark, from the hooks' first use on.
inline std::atomic<std::int64_t> g_live{0}, g_most{0};

inline void CountMalloc(const volatile void*, std::size_t size)
{
    const std::int64_t live = g_live.fetch_add(std::int64_t(size)) + std::int64_t(size);
    std::int64_t most = g_most.load();
    while (live > most && !g_most.compare_exchange_weak(most, live)) {
    }
}

inline void CountFree(const volatile void* p)
{
    g_live.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(p)));
}

// The most the heap held above what it held when this was made, up to now.
class HeapMark {
public:
    HeapMark()
    {
        [[maybe_unused]] static const bool counting = __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree) != 0;
        m_base = g_live.load();
        g_most = m_base;
    }
    std::int64_t MostAbove() const { return g_most.load() - m_base; }
    // What is live above what the heap held when this was made.
    std::int64_t LiveAbove() const { return g_live.load() - m_base; }

private:
    std::int64_t m_base = 0;
};

} // namespace heapmark
#endif
