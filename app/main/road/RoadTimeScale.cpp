// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadTimeScale.h"

#include <QtGlobal>

#include <cmath>

namespace road {

std::optional<double> ReadTimeScale(const QString& text)
{
    // QString::toDouble reads the C notation alone, whatever the locale; the upper end
    // keeps a stage's limit in milliseconds far inside 64 bits.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 1.0 || value > 1000.0)
        return std::nullopt;
    return value;
}

std::optional<double> TimeScaleFromEnvironment()
{
    if (qEnvironmentVariableIsEmpty(kTimeScaleVariable))
        return 1.0;
    return ReadTimeScale(qEnvironmentVariable(kTimeScaleVariable));
}

} // namespace road
