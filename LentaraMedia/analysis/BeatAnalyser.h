// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace lentara {

// Finds the felt beats, the bars and their meter, the tempo and how steady the beat is in one
// recording, from its mono samples at kSampleRate pushed in order. The work is offline: the
// whole recording is tracked at once in finish(), so that the beats at the start are as good as
// the rest.
//
// The beats come from an onset curve (complex spectral difference, a value every ~11.6 ms) and
// a tempo tracker that follows a slowly changing period through it; the bars from how much the
// harmony changes across each beat. See BeatAnalyser.cpp for the meter and the confidence.
//
// Threads: any one thread at a time. Memory grows with the recording: about 12 kB per second
// (mostly the decimated audio the bars are found in, a little the onset curve).
class BeatAnalyser {
public:
    static constexpr int kSampleRate = 22050;

    // What the confidence and the meter were decided from, for the tests and the benchmarks.
    struct Measures {
        // Autocorrelation of the onset curve at the beat period, 0…1.
        double periodicity = 0;
        // The same at half and a third of the beat period: how the beat divides.
        double halfPeriodicity = 0;
        double thirdPeriodicity = 0;
        // Onset strength of the stronger of two alternating phases of beats over the weaker.
        double alternation = 1;
        // Share of beat intervals within 10 % of the median interval.
        double regularity = 0;
        // How much more the harmony changes at the bar start than on average, per beats per bar.
        double barContrast2 = 0;
        double barContrast3 = 0;
        double barContrast4 = 0;
    };

    BeatAnalyser();
    ~BeatAnalyser();
    BeatAnalyser(const BeatAnalyser&) = delete;
    BeatAnalyser& operator=(const BeatAnalyser&) = delete;

    // Appends `count` mono samples at kSampleRate.
    void push(const float* samples, size_t count);

    // The grid of everything pushed. Returns early with an empty grid when `cancel` is raised.
    // Call once.
    BeatGrid finish(const std::atomic<bool>* cancel = nullptr);

    // Of the last finish().
    const Measures& measures() const;

    double pushedSeconds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lentara
