// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/MusicalKey.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace lentara {

// Finds a recording's key, tuning and range of notes (Tonality) from its mono samples at
// kSampleRate pushed in order, in the same pass as the beats (BeatAnalyser).
//
// Every quarter of a second the notes that sound are found (SpectrumAnalyser at half the rate,
// findNotes), each at its exact pitch. The tuning: each note's distance from the nearest note
// at A = 440 Hz, weighted by its amplitude, averaged round the circle of a semitone, so that a
// recording a quarter-tone sharp is not read as a quarter-tone flat of the next note. The range:
// the same notes by pitch, the few lowest and highest left out.
//
// The key: the notes' pitch classes (kept in tenths of a semitone until the tuning is known,
// then folded into semitones centred on it), each note weighted by the square root of its
// amplitude so that a loud bass does not drown the chords, correlated with Krumhansl and
// Kessler's major and minor key profiles; the best fit of the 24 keys, if it fits well. Found
// notes rather than a spectral chromagram: a harmonic is no pitch class of its own, where the
// third harmonics of a chromagram add each chord's fifth. (qm-dsp's key finder, tried first,
// named 12 of the 24 test pieces right, key score 0.50: it read every major piece a fourth too
// high. bench/tools/key_compare runs both.)
//
// Threads: any one thread at a time. Memory: a second and a half of samples and a few small
// tables.
class KeyAnalyser {
public:
    static constexpr int kSampleRate = 22050;

    struct Options {
        // The tuning the key is read at, instead of the one found (for the comparison tool).
        std::optional<double> keyTuningCents;
    };

    explicit KeyAnalyser(Options options = {});
    ~KeyAnalyser();
    KeyAnalyser(const KeyAnalyser&) = delete;
    KeyAnalyser& operator=(const KeyAnalyser&) = delete;

    // Appends `count` mono samples at kSampleRate.
    void push(const float* samples, size_t count);

    // What everything pushed holds. Returns early with nothing found when `cancel` is raised.
    // Call once.
    Tonality finish(const std::atomic<bool>* cancel = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lentara
