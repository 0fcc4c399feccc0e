// SPDX-License-Identifier: GPL-3.0-or-later
// How far the road's stage limits widen: the main job sets RIVELA_ROAD_TIME_SCALE from the
// machine's load, a test run from its parallelism. The number is written and read in the
// C notation whatever the locale; one the road cannot read ends it, never a silent 1.
#pragma once

#include <QString>

#include <optional>

namespace road {

inline constexpr char kTimeScaleVariable[] = "RIVELA_ROAD_TIME_SCALE";

// The scale the text gives: a number from 1 to 1000 in the C notation ("8.5"); none for
// anything else ("8,5" as a decimal-comma locale writes it, "0.5", "inf", "").
std::optional<double> ReadTimeScale(const QString& text);

// The scale the environment gives: 1 when the variable is unset or empty, none when it
// holds no scale.
std::optional<double> TimeScaleFromEnvironment();

} // namespace road
