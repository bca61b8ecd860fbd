// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lentara {

// The felt beats of a recording and the bars they make, in source seconds. A plain value: the
// analysis makes one, the user's corrections make another from it, the metronome follows one.
//
// Beats are felt beats (the dotted quarter in 6/8), strictly ascending. Bars are groups of
// `beatsPerBar` beats starting at `firstBarBeat` (0 ≤ firstBarBeat < beatsPerBar); the beats
// before it are a pick-up, counted in bar 0. Bar 1 is the first whole bar.
struct BeatGrid {
    // The written signature the bars were found or set in: 4/4, 3/4 or 6/8.
    enum class Meter { fourFour, threeFour, sixEight };

    std::vector<double> beats;
    Meter meter = Meter::fourFour;
    int beatsPerBar = 4;
    int firstBarBeat = 0;
    // Median tempo of the felt beat, beats per minute; 0 without beats.
    double bpm = 0;
    // How sure the analysis is that there is a steady beat, 0…1.
    double confidence = 0;

    // Below this confidence, a recording has no steady beat to show or follow.
    static constexpr double kSteadyConfidence = 0.5;

    bool isSteady() const { return confidence >= kSteadyConfidence && beats.size() >= 4; }
    bool empty() const { return beats.empty(); }

    // Felt beats per bar of a meter: 4, 3 and 2.
    static int beatsPerBarOf(Meter meter);

    // Whether beat `index` starts a bar.
    bool isBarStart(int64_t index) const;
    // The bar beat `index` is in: 1 for the first whole bar, 0 for a pick-up.
    int64_t barOf(int64_t index) const;
    // Index of the beat that starts bar `bar` (1-based), which may lie past the last beat.
    int64_t barStartIndex(int64_t bar) const;
    // Bars that start on a beat of the grid.
    int64_t barCount() const;

    // The beat position of source time `seconds` as a fractional beat index: 2.5 is halfway
    // between beats 2 and 3. Before the first beat and after the last, the nearest interval's
    // tempo is continued. Absent with fewer than two beats.
    std::optional<double> beatPosition(double seconds) const;
    // The source time of fractional beat position `position`; the inverse of beatPosition().
    std::optional<double> secondsAt(double position) const;
    // Index of the beat nearest `seconds`; absent without beats.
    std::optional<int64_t> nearestBeat(double seconds) const;
    // Beats per minute of the interval around `seconds`; 0 with fewer than two beats.
    double tempoAt(double seconds) const;

    bool operator==(const BeatGrid&) const = default;
};

} // namespace lentara
