// SPDX-License-Identifier: GPL-3.0-or-later
#include "time/TimeFormatting.h"

#include "time/SeekMath.h"

#include <cmath>

namespace lentara::TimeFormatting {

// Renders seconds as clock text: the position pair and the time left are both built on clock, and
// each settles first whether hours are shown. Fractions are cut and not rounded, so 59.9 is 0:59
// and 3725.9 is 1:02:05.
QString clock(double seconds, bool forceHours) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return placeholder;
    }
    // Times this large never come from a file or the parser; cap them so the cast stays defined.
    constexpr double kLargestWholeSeconds = 9.0e18;
    const qint64 s = static_cast<qint64>(std::min(seconds, kLargestWholeSeconds));
    const qint64 hours = s / 3600;
    const qint64 minutes = (s % 3600) / 60;
    const qint64 secs = s % 60;
    if (s < 3600 && !forceHours) {
        return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes),
                                 static_cast<long long>(secs));
    }
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(secs));
}

bool needsHours(std::initializer_list<double> seconds) {
    for (double value : seconds) {
        if (std::isfinite(value) && value >= 3600) {
            return true;
        }
    }
    return false;
}

QString positionAndDuration(double current, double duration) {
    // Settled once for both halves, so 65 of 3725 seconds reads 0:01:05 / 1:02:05.
    const bool forceHours = needsHours(current, duration);
    const QString right =
        SeekMath::isKnownDuration(duration) ? clock(duration, forceHours) : placeholder;
    return clock(current, forceHours) + QStringLiteral(" / ") + right;
}

QString remaining(double current, double duration) {
    if (!std::isfinite(current) || !SeekMath::isKnownDuration(duration)) {
        return placeholder;
    }
    // A position past the duration counts as 0 left; a negative value would make clock return the
    // placeholder.
    const double left = std::max(duration - current, 0.0);
    // The form follows the duration, not the time left, so it stays the same when less than an
    // hour remains.
    return QChar(0x2212) + clock(left, duration >= 3600);
}

} // namespace lentara::TimeFormatting
