// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace lentara {

// A note found sounding: its pitch as a fractional MIDI note number (69 is A4 at 440 Hz, 69.03
// is A4 3 cents sharp) and its level in dB of full scale.
struct SoundingNote {
    double pitch = 0;
    float level = 0;
    bool operator==(const SoundingNote&) const = default;
};

// What sounds in a short window around one time of a recording: a constant-Q spectrum from just
// below A0 to just above C8, kBinsPerSemitone bins to a semitone, and the notes found in it, the
// lowest first. Pitches are as recorded, before any transposition.
struct NoteSpectrum {
    static constexpr double kLowestPitch = 20;
    static constexpr int kBinsPerSemitone = 3;
    static constexpr int kBins = (109 - 20) * kBinsPerSemitone + 1;

    // Source seconds at the middle of the window.
    double seconds = 0;
    // dB of full scale per bin (a full-scale sine at the bin's frequency reads 0); bin k is at
    // pitch kLowestPitch + k / kBinsPerSemitone. Empty when nothing was analysed.
    std::vector<float> levels;
    std::vector<SoundingNote> notes;

    static constexpr double pitchOfBin(double bin) { return kLowestPitch + bin / kBinsPerSemitone; }
    static constexpr double binOfPitch(double pitch) {
        return (pitch - kLowestPitch) * kBinsPerSemitone;
    }
    bool operator==(const NoteSpectrum&) const = default;
};

} // namespace lentara
