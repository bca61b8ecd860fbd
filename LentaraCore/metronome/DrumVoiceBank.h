// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metronome/MetronomePattern.h"

#include <map>
#include <vector>

namespace lentara {

// The hard and soft layers of every drum voice at one sample rate. Immutable once made; the
// engine keeps one per output sample rate.
class DrumVoiceBank {
public:
    using Layers = std::map<DrumVoice, std::vector<float>>;

    // An empty bank at 0 Hz: every layer is empty.
    DrumVoiceBank() = default;
    // Synthesises both layers of all eight voices at `sampleRate` hertz (a few milliseconds
    // of work; see bench/DrumSynthBench).
    explicit DrumVoiceBank(double sampleRate) noexcept;
    // A bank of layers made elsewhere; a voice missing from a map has an empty layer.
    DrumVoiceBank(double sampleRate, Layers hard, Layers soft) noexcept;

    double sampleRate() const noexcept { return m_sampleRate; }
    // The full-strength layer of `voice`; empty when the bank has none.
    const std::vector<float>& operator[](DrumVoice voice) const noexcept;
    // The soft layer of `voice`; empty when the bank has none.
    const std::vector<float>& soft(DrumVoice voice) const noexcept;

private:
    double m_sampleRate = 0.0;
    Layers m_hard;
    Layers m_softLayers;
};

} // namespace lentara
