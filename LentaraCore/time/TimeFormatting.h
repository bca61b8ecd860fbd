// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <initializer_list>

namespace lentara::TimeFormatting {

// Shown wherever a time is unknown or invalid.
inline const QString placeholder = QStringLiteral("--:--");

// Clock text of a position or duration in seconds: "m:ss" below an hour, "h:mm:ss" from an
// hour on or when forced. Truncates toward zero; negative or non-finite gives the placeholder.
QString clock(double seconds, bool forceHours = false);

// True when at least one value is finite and at least one hour.
bool needsHours(std::initializer_list<double> seconds);

template <typename... Seconds>
bool needsHours(Seconds... seconds) {
    return needsHours({static_cast<double>(seconds)...});
}

// "position / duration", both halves in the same form; an unknown duration shows the placeholder.
QString positionAndDuration(double current, double duration);

// The time left, with a leading U+2212 minus sign, or the placeholder.
QString remaining(double current, double duration);

} // namespace lentara::TimeFormatting
