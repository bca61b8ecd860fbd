// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>

namespace lentara::PlaybackSpeed {

// Rates are factors of normal speed.
inline constexpr double minimum = 0.5;
inline constexpr double maximum = 2.0;
inline constexpr double normal = 1.0;
inline constexpr double defaultStep = 0.05;
inline constexpr std::array<double, 2> availableSteps{0.05, 0.1};
inline constexpr std::array<double, 14> presets{0.5, 0.6, 0.65, 0.7,  0.75, 0.8,  0.85,
                                                0.9, 1.0, 1.1,  1.25, 1.5,  1.75, 2.0};

// Limits a rate to 0.5…2.0 and rounds it to two decimals (halves away from zero);
// a non-finite rate gives normal speed.
double clamp(double rate);

// clamp(rate + delta).
double stepped(double rate, double delta);

// Rounds to two decimals without limiting the range.
double snapped(double rate);

// "1.00×": two decimals and U+00D7.
QString format(double rate);

} // namespace lentara::PlaybackSpeed
