// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"

#include <QColor>
#include <QRectF>

class QPainter;
class QPalette;

namespace lentara {

// Draws a beat grid over a stretch of seconds in the waveform's groove: a faint tick per beat at
// the groove's foot, a line per bar through its height, and the bar's number beside its line
// where there is room. Where beats or bars crowd together the finer marks are left out, and bar
// numbers are shown for every second, fourth, eighth… bar so that labels never overlap. Main
// thread only.
namespace BeatGridPainter {

struct Colours {
    // The ticks of the beats and of the bars.
    QColor beat;
    QColor bar;
    // A bar's line behind the waveform.
    QColor barLine;
    QColor number;
    // Behind the numbers, so that they read over the waveform.
    QColor halo;
};

// Muted ink from the palette; fainter still while disabled.
Colours colours(const QPalette& palette, bool enabled);

// Beats closer than this many pixels get no tick.
inline constexpr qreal kMinimumBeatSpacing = 4;
// Bar lines closer than this are thinned out with their numbers.
inline constexpr qreal kMinimumBarSpacing = 5;
// Space kept between one number and the next.
inline constexpr qreal kLabelGap = 6;

// Every how many bars a line and its number are drawn when a bar takes `barWidth` pixels and a
// number up to `labelWidth`: 1, 2, 4, 8…
int barStep(qreal barWidth, qreal labelWidth);

// The bar lines, behind the waveform (`behind`), or the beat ticks and the numbers, in front.
// `from` and `to` are the seconds across `rect`.
void paint(QPainter& painter, const QRectF& rect, const BeatGrid& grid, double from, double to,
           const Colours& colours, bool behind);

} // namespace BeatGridPainter

} // namespace lentara
