// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/DrumVoiceBank.h"

#include "metronome/DrumSynth.h"

namespace lentara {

namespace {

// Looks the voice up without inserting it, so the const accessors can return a reference: into the
// map when the voice is found, otherwise to one shared static empty vector that does not depend on
// any bank's lifetime.
const std::vector<float>& layer(const DrumVoiceBank::Layers& layers, DrumVoice voice) noexcept {
    static const std::vector<float> empty;
    const auto found = layers.find(voice);
    return found == layers.end() ? empty : found->second;
}

} // namespace

DrumVoiceBank::DrumVoiceBank(double sampleRate) noexcept
    : m_sampleRate(sampleRate) {
    for (const DrumVoice voice : allDrumVoices) {
        std::vector<float> hard = DrumSynth::render(voice, sampleRate);
        // The soft layer is derived from the finished hard one, so it has to be made before `hard`
        // is moved into its map below.
        m_softLayers[voice] = DrumSynth::soften(hard, voice, sampleRate);
        m_hard[voice] = std::move(hard);
    }
}

DrumVoiceBank::DrumVoiceBank(double sampleRate, Layers hard, Layers soft) noexcept
    : m_sampleRate(sampleRate)
    , m_hard(std::move(hard))
    , m_softLayers(std::move(soft)) {}

const std::vector<float>& DrumVoiceBank::operator[](DrumVoice voice) const noexcept {
    return layer(m_hard, voice);
}

const std::vector<float>& DrumVoiceBank::soft(DrumVoice voice) const noexcept {
    return layer(m_softLayers, voice);
}

} // namespace lentara
