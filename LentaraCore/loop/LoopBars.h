// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"
#include "loop/LoopRange.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace lentara {

// A loop on the beat grid: the seconds of whole bars, the bars a loop covers, and a bound put on
// the nearest beat. Bars are numbered as BeatGrid numbers them (bar 1 is the first whole bar).
namespace LoopBars {

// A bound this close to a bar line, in seconds, is on it: bounds are kept to the millisecond.
inline constexpr double kOnBarLine = 0.005;

// The start of bar `bar`; absent for bar 0 (the pick-up) and for bars past the grid.
std::optional<double> barStart(const BeatGrid& grid, int64_t bar);

// From the start of bar `first` to the start of the bar after `last`. The grid's last bar has no
// bar after it: it ends a bar's worth of beats on, at the tempo of the last beats, and at the
// track's end at the latest (`duration`; 0: not limited). Absent unless 1 ≤ first ≤ last ≤ the
// grid's last bar.
std::optional<LoopRange> range(const BeatGrid& grid, int64_t first, int64_t last, double duration);

// The first and last bars of `loop` when both its bounds lie on bar lines, as range() makes them.
std::optional<std::pair<int64_t, int64_t>> barsOf(const BeatGrid& grid, const LoopRange& loop,
                                                  double duration);

// "Bars 17–24", or "Bar 17" for one bar.
QString name(int64_t first, int64_t last);

// `seconds` moved to the nearest beat. Unchanged farther than a beat outside the grid (an intro
// or a tail without a beat): there is no beat there to put it on.
double snappedToBeat(const BeatGrid& grid, double seconds);

} // namespace LoopBars

} // namespace lentara
