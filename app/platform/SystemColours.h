// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's named greys that the windows are drawn with, one value each
// wherever they appear.
#pragma once

#include <QColor>

namespace platform {

// The system grey: half white.
inline const QColor kSystemGrey{128, 128, 128};
// The light grey of grid lines and quiet text: two thirds white.
inline const QColor kLightGrey{170, 170, 170};

} // namespace platform
