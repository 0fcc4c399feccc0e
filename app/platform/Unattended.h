// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a person sits at the screen. The program never says otherwise; the test
// programs do, so that an alert or a panel nothing answers does not wait for a person:
// it is closed as closing it would, and counted against the test that showed it.
#pragma once

#include <QString>

#include <functional>

namespace platform {

enum class Waiting { Alert, FilePanel };

// Told of something about to wait for a person (an alert's text, a panel's title):
// answers true when nobody will answer it.
using Unattended = std::function<bool(Waiting kind, const QString& what)>;

// An empty function (the default) puts the person back. GUI thread.
void SetUnattended(Unattended unattended);

// True when nobody will answer what is shown: the caller closes it as closing it would.
// False when a person is there (or a test answers it on the screen as a person would).
[[nodiscard]] bool NobodyAnswers(Waiting kind, const QString& what);

} // namespace platform
