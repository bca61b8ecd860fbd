// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>

#include <span>
#include <vector>

class QPainter;
class QPalette;

namespace lentara {

class WaveformPeaks;

// Draws a peak overview: per column the peak level, mirrored about the centre line, the part
// before a split (what has been played) in one colour and the rest in another. Serves the whole
// file across the seek slider as well as a few seconds across the same width (a zoomed view).
// Main thread only.
namespace WaveformPainter {

struct Colours {
    QColor played;
    QColor unplayed;
    // The centre line where nothing is known yet.
    QColor baseline;
};

// The played part in the accent colour, the rest muted; all muted while disabled.
Colours colours(const QPalette& palette, bool enabled);

// What the loudest level drawn is measured on.
enum class Scale {
    wholeFile,   // the overview: quiet recordings are amplified at most five times
    visibleSpan, // a zoomed view: the loudest in view fills the height, up to twenty times
};

// The levels to draw for `count` columns between `from` and `to` seconds: the peak levels scaled
// so that the loudest one nearly fills the height; -1 where nothing is known.
std::vector<float> columns(const WaveformPeaks& peaks, double from, double to, int count,
                           Scale scale = Scale::wholeFile);

// Paints `levels` (0…1, -1 unknown) evenly across `rect`, mirrored about its centre line;
// columns left of `splitX` in the played colour. Silence still shows a hairline.
void paint(QPainter& painter, const QRectF& rect, std::span<const float> levels, qreal splitX,
           const Colours& colours);

} // namespace WaveformPainter

} // namespace lentara
