// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;
class QPalette;

namespace lentara {

// Draws a file's markers in the waveform's groove as thin flags: a line through the groove's
// height and a small flag at its head holding the marker's name where there is room before the
// next flag (elided, or the flag alone where even a little text does not fit). Main thread only.
namespace MarkerFlagPainter {

struct Flag {
    double seconds = 0;
    QString name;
};

// Where each flag is drawn: its line's x and its head (which takes the pointer), and the name
// as it fits in the head (empty: no room).
struct Placed {
    qreal x = 0;
    QRectF head;
    QString text;
};

// A head without a name is this wide; a name needs at least kMinimumText pixels to be shown.
inline constexpr qreal kBareHead = 7;
inline constexpr qreal kMinimumText = 22;
inline constexpr qreal kHeadHeight = 12;

// The flags laid out over `rect`, whose width spans seconds `from` to `to`; flags outside it get
// an empty head.
std::vector<Placed> layout(const std::vector<Flag>& flags, const QRectF& rect, double from,
                           double to);

QColor colour(const QPalette& palette, bool enabled);

// `highlighted`: the flag under the pointer or being dragged (-1: none).
void paint(QPainter& painter, const QRectF& rect, const std::vector<Placed>& placed,
           const QColor& colour, int highlighted);

} // namespace MarkerFlagPainter

} // namespace lentara
