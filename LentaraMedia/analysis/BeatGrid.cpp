// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/BeatGrid.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Floor division, so that beats before the first bar start count into the bars before it.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    // C++ division truncates towards zero, so -1 / 4 gives 0; the signs differ and a remainder is
    // left, so this returns -1, which barOf() turns into bar 0.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

int BeatGrid::beatsPerBarOf(Meter meter) {
    switch (meter) {
    case Meter::fourFour:
        return 4;
    case Meter::threeFour:
        return 3;
    case Meter::sixEight:
        return 2;
    }
    return 4;
}

bool BeatGrid::isBarStart(int64_t index) const {
    const int64_t per = std::max(1, beatsPerBar);
    // The remainder of a negative difference is negative, hence the second wrap: with firstBarBeat
    // 1 and four beats, index 0 gives -1, then 3, so the pick-up starts no bar.
    return ((index - firstBarBeat) % per + per) % per == 0;
}

int64_t BeatGrid::barOf(int64_t index) const {
    const int64_t per = std::max(1, beatsPerBar);
    return floorDiv(index - firstBarBeat, per) + 1;
}

int64_t BeatGrid::barStartIndex(int64_t bar) const {
    // Bar 0 yields a negative index when the pick-up is shorter than a bar.
    return firstBarBeat + (bar - 1) * std::max(1, beatsPerBar);
}

int64_t BeatGrid::barCount() const {
    const auto n = static_cast<int64_t>(beats.size());
    if (n <= firstBarBeat)
        return 0;
    // A last bar cut short still counts: 10 beats in fours from beat 1 give 8 / 4 + 1 = 3,
    // starting at beats 1, 5 and 9.
    return (n - 1 - firstBarBeat) / std::max(1, beatsPerBar) + 1;
}

std::optional<double> BeatGrid::beatPosition(double seconds) const {
    const auto n = static_cast<int64_t>(beats.size());
    if (n < 2 || !std::isfinite(seconds))
        return std::nullopt;
    // The interval [i, i + 1] that holds `seconds`, or the first or last one to extend.
    const auto upper = std::upper_bound(beats.begin(), beats.end(), seconds);
    // The clamp makes times outside the beats extend an end interval: for beats at 1, 2 and 3 s,
    // 0.5 s gives position -0.5.
    const int64_t i = std::clamp<int64_t>(upper - beats.begin() - 1, 0, n - 2);
    const double span = beats[size_t(i) + 1] - beats[size_t(i)];
    // Relies on strictly ascending beats, since equal neighbours would make the span zero.
    return double(i) + (seconds - beats[size_t(i)]) / span;
}

std::optional<double> BeatGrid::secondsAt(double position) const {
    const auto n = static_cast<int64_t>(beats.size());
    if (n < 2 || !std::isfinite(position))
        return std::nullopt;
    const int64_t i = std::clamp<int64_t>(static_cast<int64_t>(std::floor(position)), 0, n - 2);
    const double span = beats[size_t(i) + 1] - beats[size_t(i)];
    return beats[size_t(i)] + (position - double(i)) * span;
}

std::optional<int64_t> BeatGrid::nearestBeat(double seconds) const {
    if (beats.empty())
        return std::nullopt;
    const auto upper = std::lower_bound(beats.begin(), beats.end(), seconds);
    if (upper == beats.begin())
        return 0;
    if (upper == beats.end())
        return static_cast<int64_t>(beats.size()) - 1;
    const auto lower = upper - 1;
    // A tie goes to the earlier beat.
    return (seconds - *lower <= *upper - seconds) ? lower - beats.begin() : upper - beats.begin();
}

double BeatGrid::tempoAt(double seconds) const {
    const auto position = beatPosition(seconds);
    if (!position)
        return 0;
    const auto n = static_cast<int64_t>(beats.size());
    // From the last beat on, the clamp picks the interval before it.
    const int64_t i = std::clamp<int64_t>(static_cast<int64_t>(std::floor(*position)), 0, n - 2);
    const double span = beats[size_t(i) + 1] - beats[size_t(i)];
    return span > 0 ? 60.0 / span : 0;
}

} // namespace lentara
