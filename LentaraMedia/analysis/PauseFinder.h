// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhraseSource.h"

#include <cstddef>
#include <span>
#include <vector>

namespace lentara {

// Splits a recording into phrases at its pauses, from its mono samples at kSampleRate pushed in
// order. A pause is a stretch of at least kMinimumPause whose level stays below a threshold set
// from the recording's own levels: between its loud frames (the 95th percentile of the 10 ms
// levels, in dB) and its quiet ones (the 5th), so that quiet and loud recordings, and speech over
// noise or a music bed, split alike. A recording whose loud and quiet frames lie closer than
// kMinimumContrast has no pauses (music that never rests).
//
// Each phrase begins at the onset after a pause, found to the millisecond where the level first
// rises out of the pause's own floor, less kLead: stopping there lets nothing of the phrase
// through, and playing from there starts just before it.
//
// The level is that of the speech band (a band-pass of 200 Hz to 4 kHz, two biquads), so that a
// hum or a music bed's bass counts for little.
//
// Threads: any one thread at a time. Memory: 4 bytes per millisecond of audio (a float of energy
// each).
class PauseFinder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr double kMinimumPause = 0.25;
    static constexpr double kLead = 0.03;
    static constexpr double kMinimumContrast = 15;

    PauseFinder();

    void push(std::span<const float> samples);
    double pushedSeconds() const;
    // The phrases of everything pushed.
    PhraseAnalysis finish() const;

    // The threshold finish() used, in dB of the 10 ms levels, for the tests.
    double threshold() const { return m_threshold; }

private:
    // Direct form I biquad: y = b0 x + b1 x1 + b2 x2 − a1 y1 − a2 y2.
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double step(double x) noexcept {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    Biquad m_highPass;
    Biquad m_lowPass;
    // Mean square of the filtered signal per millisecond.
    std::vector<float> m_energy;
    double m_sum = 0;
    int m_inMillisecond = 0;
    mutable double m_threshold = 0;
};

} // namespace lentara
