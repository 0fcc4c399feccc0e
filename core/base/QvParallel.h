// SPDX-License-Identifier: GPL-3.0-or-later
// Independent pieces of one job run side by side on threads kept for the purpose.
#pragma once

#include <cstddef>
#include <functional>

// Calls work(i) once for every i in [0, count) on up to threads threads, the calling
// thread among them (0: one per hardware thread); indices are handed out in rising
// order. A thread that throws takes no further index; the others go on, and once all
// have finished the exception of the lowest-numbered failing thread propagates. When
// no further thread can be started, the ones running do the work.
void QvParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);
// As above; finish() runs on every thread that took part, once it has taken its last
// index (the threads outlive the job, so what a thread keeps for one job is let go
// there). A throwing finish counts as that thread's failure.
void QvParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                   const std::function<void()>& finish);
