// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's secret store (the Secret Service, through QtKeychain): texts kept
// under a service name and a key, outside every file of the application. The jobs run
// on one thread of the store's; each call waits for its answer at most ten seconds, so
// the GUI thread may call it without spinning an event loop. A store that let a call
// wait that long is not asked again for five minutes, by any caller of the process:
// every call meanwhile answers Unavailable at once (a late answer ends that sooner).
// Any thread but the store's; a QCoreApplication must exist (Unavailable without one).
#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace platform {

enum class SecretAnswer {
    Done,        // stored, read or deleted
    NotFound,    // no such entry (the store answered)
    Unavailable, // no secret service answered, it refused, or it took too long
};

SecretAnswer ReadSecret(const QString& service, const QString& key, QString* value);
SecretAnswer WriteSecret(const QString& service, const QString& key, const QString& value);
// NotFound counts as done for the caller who wants the entry gone.
SecretAnswer DeleteSecret(const QString& service, const QString& key);

// True while the store is left alone after a call waited in vain (nothing is asked).
bool SecretStoreSilent();

// Tests: how long a call waits (zero: ten seconds) and the clock that measures the
// five minutes (empty: the steady clock); forgets a silence.
void SetSecretStoreTimingForTesting(std::chrono::milliseconds wait,
                                    std::function<std::chrono::steady_clock::time_point()> clock = {});
// Tests: how many calls asked the store (and so may have waited) since the timing was set.
int SecretStoreAskedForTesting();

} // namespace platform
