// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/LoopReadoutText.h"

#include "loop/LoopBars.h"
#include "time/PlaybackSpeed.h"

#include <QStringList>

namespace lentara::LoopReadoutText {

// Turns a loop and its state into short display strings, keeping nothing between calls. One
// function names the bars through LoopBars, and the other takes that text as an argument and joins
// it with the pass and the speeds. Empty bar text is the signal for nothing to name, and the
// joining leaves it out.
QString bars(const std::optional<BeatGrid>& grid, const LoopRange& loop, double duration) {
    if (!grid)
        return {};
    const auto bars = LoopBars::barsOf(*grid, loop, duration);
    return bars ? LoopBars::name(bars->first, bars->second) : QString();
}

QString detail(bool enabled, int pass, const QString& bars,
               std::optional<std::pair<double, double>> training) {
    if (!enabled)
        return QStringLiteral("off");
    QStringList parts;
    if (!bars.isEmpty())
        parts << bars;
    // A pass of 0 or less is left out, so an enabled loop with no bars and no training reads "on".
    if (pass > 0)
        parts << QStringLiteral("pass %1").arg(pass);
    if (training) {
        parts << PlaybackSpeed::format(training->first) + QStringLiteral(" \u2192 ") +
                     PlaybackSpeed::format(training->second);
    }
    return parts.isEmpty() ? QStringLiteral("on") : parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace lentara::LoopReadoutText
