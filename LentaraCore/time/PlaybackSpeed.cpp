// SPDX-License-Identifier: GPL-3.0-or-later
#include "time/PlaybackSpeed.h"

#include <algorithm>
#include <cmath>

namespace lentara::PlaybackSpeed {

double clamp(double rate) {
    if (!std::isfinite(rate)) {
        return normal;
    }
    if (rate <= minimum) {
        return minimum;
    }
    // std::round rounds halves away from zero, on the double product (1.005 × 100 < 100.5).
    return std::round(std::min(rate, maximum) * 100) / 100;
}

double stepped(double rate, double delta) {
    return clamp(rate + delta);
}

double snapped(double rate) {
    return std::round(rate * 100) / 100;
}

QString format(double rate) {
    return QString::asprintf("%.2f", rate) + QChar(0x00D7);
}

} // namespace lentara::PlaybackSpeed
