// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Unattended.h"

#include <utility>

namespace platform {
namespace {

Unattended g_unattended;

} // namespace

void SetUnattended(Unattended unattended)
{
    g_unattended = std::move(unattended);
}

bool NobodyAnswers(Waiting kind, const QString& what)
{
    if (!g_unattended)
        return false;
    // A copy: what it calls may set another.
    const Unattended unattended = g_unattended;
    return unattended(kind, what);
}

} // namespace platform
