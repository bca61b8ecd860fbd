// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/LoopBars.h"

#include <algorithm>
#include <cmath>

namespace lentara::LoopBars {

// Translates between bars, numbered from 1 to barCount(), and loops in seconds. range goes from
// bars to times; barsOf goes back by proposing bars and testing them through range, so a loop is
// given bar numbers only if they reproduce its end within kOnBarLine. snappedToBeat moves a single
// time onto a beat close by.
std::optional<double> barStart(const BeatGrid& grid, int64_t bar) {
    if (bar < 1 || bar > grid.barCount())
        return std::nullopt;
    return grid.beats[static_cast<size_t>(grid.barStartIndex(bar))];
}

std::optional<LoopRange> range(const BeatGrid& grid, int64_t first, int64_t last, double duration) {
    const auto start = barStart(grid, first);
    if (!start || last < first || last > grid.barCount())
        return std::nullopt;
    // A loop ends where the next bar begins: bars 2 to 3 end at the start of bar 4. After the last
    // bar there may be no such beat in the list, and secondsAt is asked for the time instead.
    const int64_t after = grid.barStartIndex(last + 1);
    std::optional<double> end;
    if (after < static_cast<int64_t>(grid.beats.size()))
        end = grid.beats[static_cast<size_t>(after)];
    else
        end = grid.secondsAt(static_cast<double>(after));
    if (!end)
        return std::nullopt;
    // A last bar running past the recording is cut: an end of 181.2 in 180 s becomes 180. A
    // duration of zero or less cuts nothing.
    if (duration > 0)
        end = std::min(*end, duration);
    return LoopRange{*start, *end};
}

std::optional<std::pair<int64_t, int64_t>> barsOf(const BeatGrid& grid, const LoopRange& loop,
                                                  double duration) {
    const auto startBeat = grid.nearestBeat(loop.start);
    if (!startBeat)
        return std::nullopt;
    const int64_t first = grid.barOf(*startBeat);
    const auto onLine = [](double a, double b) { return std::abs(a - b) <= kOnBarLine; };
    // The start must be a bar's first beat and lie on it; beats before bar 1 are refused.
    if (!grid.isBarStart(*startBeat) || first < 1 ||
        !onLine(grid.beats[static_cast<size_t>(*startBeat)], loop.start))
        return std::nullopt;
    // The end is on the line of the bar after the last one, or where the grid's last bar ends.
    std::optional<int64_t> nearLast;
    // Rounding absorbs small errors: with four-beat bars from beat 0, position 15.98 becomes beat
    // 16, the start of bar 5, so the last bar is 4.
    if (const auto position = grid.beatPosition(loop.end))
        nearLast = grid.barOf(static_cast<int64_t>(std::llround(*position))) - 1;
    // The grid's last bar is tried as well, because an end cut to the duration can round to a beat
    // of an earlier bar. A wrong proposal does no harm, as range or the comparison rejects it.
    for (const auto last : {nearLast, std::optional<int64_t>(grid.barCount())}) {
        if (!last)
            continue;
        if (const auto bars = range(grid, first, *last, duration);
            bars && onLine(bars->end, loop.end))
            return std::pair{first, *last};
    }
    return std::nullopt;
}

QString name(int64_t first, int64_t last) {
    if (first == last)
        return QStringLiteral("Bar %1").arg(first);
    return QStringLiteral("Bars %1\u2013%2").arg(first).arg(last);
}

double snappedToBeat(const BeatGrid& grid, double seconds) {
    const auto n = static_cast<int64_t>(grid.beats.size());
    const auto nearest = grid.nearestBeat(seconds);
    // One beat alone has no interval to measure the reach by.
    if (!nearest || n < 2)
        return seconds;
    const auto i = static_cast<size_t>(*nearest);
    const double beat = grid.beats[i];
    // Inside the grid the nearest beat is within half a beat; outside it, a beat's length at most.
    const double reach = *nearest == 0       ? grid.beats[1] - grid.beats[0]
                         : *nearest == n - 1 ? grid.beats[i] - grid.beats[i - 1]
                                             : std::max(grid.beats[i + 1] - grid.beats[i],
                                                        grid.beats[i] - grid.beats[i - 1]);
    // With beats 0.5 s apart and the first at 1.0, a time of 0.6 moves to 1.0, while 0.3 is too
    // far off and stays.
    return std::abs(beat - seconds) <= reach ? beat : seconds;
}

} // namespace lentara::LoopBars
