// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

namespace lentara {

// A key: its tonic as a pitch class (0 = C, 1 = C♯/D♭ … 11 = B) and its mode.
struct MusicalKey {
    enum class Mode { major, minor };

    int tonic = 0;
    Mode mode = Mode::major;

    bool isValid() const { return tonic >= 0 && tonic < 12; }
    // The key `semitones` higher (lower when negative).
    MusicalKey transposed(int semitones) const {
        return {((tonic + semitones) % 12 + 12) % 12, mode};
    }
    // The 24 keys: C major to B major, then C minor to B minor.
    static std::array<MusicalKey, 24> all() {
        std::array<MusicalKey, 24> keys{};
        for (int i = 0; i < 24; ++i)
            keys[size_t(i)] = {i % 12, i < 12 ? Mode::major : Mode::minor};
        return keys;
    }
    bool operator==(const MusicalKey&) const = default;
};

// What the analysis finds of a recording's pitch: its key, its tuning and where its notes lie.
struct Tonality {
    // Absent when no key stands out (speech, drums, silence).
    std::optional<MusicalKey> key;
    // The recording's reference pitch against A = 440 Hz, in cents (−24 for A = 434 Hz), within
    // ±50; absent when too few steady notes were heard to tell.
    std::optional<double> tuningCents;
    // The MIDI notes between which most of what sounds lies (1st and 99th percentile of the
    // notes heard, weighted by level); both 0 when nothing was heard.
    int lowestNote = 0;
    int highestNote = 0;

    bool operator==(const Tonality&) const = default;
};

} // namespace lentara
