// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVWholeExchangeBound.h"

#include <algorithm>

std::atomic<long long>& RVWholeExchangeStartMs()
{
    // A store through the returned reference changes only bounds computed afterwards.
    static std::atomic<long long> ms{60000};
    return ms;
}

std::chrono::milliseconds RVWholeExchangeBound(qint64 bytes)
{
    // A negative size counts as zero: 60 s to begin plus 8 s for the answer gives 68 s.
    const qint64 moved = std::max<qint64>(bytes, 0) + kRVAnswerBytes;
    return std::chrono::milliseconds(RVWholeExchangeStartMs().load() + moved * 1000 / kRVSlowLineBytesPerSecond);
}
