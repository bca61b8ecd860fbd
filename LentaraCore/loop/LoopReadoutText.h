// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"
#include "loop/LoopRange.h"

#include <QString>

#include <optional>
#include <utility>

namespace lentara {

// The loop readout's second line, under "Loop 1:10–1:25".
namespace LoopReadoutText {

// "Bars 17–24" or "Bar 17" when both bounds of `loop` lie on bar lines of `grid`; empty otherwise
// and without a grid. `duration` is the track's, where the grid's last bar may end.
QString bars(const std::optional<BeatGrid>& grid, const LoopRange& loop, double duration);

// "off" while the loop is off. While it is on, what there is to say joined by " · ": its `bars`,
// the pass once counting ("pass 3"), the trainer's speed heard and target ("0.80× → 1.00×");
// "on" when there is nothing.
QString detail(bool enabled, int pass, const QString& bars,
               std::optional<std::pair<double, double>> training);

} // namespace LoopReadoutText

} // namespace lentara
