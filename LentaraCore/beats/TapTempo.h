// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

namespace lentara {

// A run of taps on the beat. A tap more than kRestartSeconds after the one before starts a new
// run. Each tap carries the time it was made (a steady clock, seconds) and, for tapping along
// with the recording, the source position heard then (seconds).
class TapTempo {
public:
    static constexpr double kRestartSeconds = 2.0;
    // Fewer taps tell no tempo.
    static constexpr int kMinimumTaps = 4;

    struct Tap {
        double time = 0;
        double position = 0;
    };

    // Adds a tap; true when it began a new run.
    bool tap(double time, double position = 0);
    void reset() { m_taps.clear(); }

    const std::vector<Tap>& taps() const { return m_taps; }
    // Beats per minute of the average interval between the run's taps, from kMinimumTaps on.
    std::optional<double> bpm() const;

    // The beats the taps put on the recording: the least-squares line through the positions,
    // from kMinimumTaps on, as the interval between beats (seconds, above 0) and the position of
    // the last tap's beat on that line.
    struct Fit {
        double period = 0;
        double beat = 0;
    };
    std::optional<Fit> positionFit() const;

private:
    std::vector<Tap> m_taps;
};

} // namespace lentara
