// SPDX-License-Identifier: GPL-3.0-or-later
#include "time/SeekMath.h"

#include <algorithm>
#include <cmath>

namespace lentara::SeekMath {

// Seek arithmetic in seconds: both target functions pass through clamp, which applies an upper
// limit only when isKnownDuration accepts the duration, so with a zero, negative, NaN or infinite
// one just the lower limit of 0 holds.
bool isKnownDuration(double duration) {
    return std::isfinite(duration) && duration > 0;
}

double clamp(double time, double duration) {
    if (!std::isfinite(time)) {
        return 0;
    }
    double result = std::max(time, 0.0);
    if (isKnownDuration(duration)) {
        result = std::min(result, duration);
    }
    return result;
}

double relativeTarget(double from, double offset, double duration) {
    const double start = std::isfinite(from) ? from : 0.0;
    return clamp(start + offset, duration);
}

ClampedSeek absoluteTarget(double time, double duration) {
    return {clamp(time, duration), isKnownDuration(duration) && time > duration};
}

} // namespace lentara::SeekMath
