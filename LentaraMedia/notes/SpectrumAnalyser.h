// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "notes/ConstantQ.h"
#include "notes/NoteSpectrum.h"

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace lentara {

// The note spectrum (NoteSpectrum) of stereo samples at kSampleRate around one frame: the
// constant-Q levels and, from them, the notes that sound (findNotes).
//
// The channels are measured apart and their powers added: a mono mix can all but cancel a note
// that the two microphones of a stereo recording took in opposite phase.
//
// The pitch of each peak is read from how its bin's phase turns between two frames kHop samples
// apart (its instantaneous frequency), which is exact to a cent or so for a steady tone where the
// bins alone, a third of a semitone apart, would not be.
//
// Threads: one thread at a time; the constructor allocates, analyse() only while the result and
// the finder's scratch grow.
class SpectrumAnalyser {
public:
    static constexpr int kSampleRate = 11025;
    static constexpr size_t kHop = 16;

    SpectrumAnalyser();

    // Samples the analysis reads on each side of the centre.
    size_t reach() const { return m_transform.frameLength() / 2 + kHop; }

    // The spectrum around frame `centre` of `left` and `right` (of one length; mono passes the
    // same span twice, and is measured once); samples outside them count as silence.
    // `result.seconds` is left as it was.
    void analyse(std::span<const float> left, std::span<const float> right, int64_t centre,
                 NoteSpectrum& result);

    // The pitch each peak's phase turned at in the last analysis, and every other bin's own pitch
    // (fractional MIDI).
    const std::vector<float>& pitches() const { return m_pitches; }

private:
    ConstantQ m_transform;
    std::vector<float> m_frame;
    // Per channel, the frames half a hop before and after the centre.
    std::vector<std::complex<float>> m_now[2];
    std::vector<std::complex<float>> m_later[2];
    std::vector<float> m_pitches;
    // The bins that are local maxima of the last levels.
    std::vector<int> m_peaks;
};

} // namespace lentara
