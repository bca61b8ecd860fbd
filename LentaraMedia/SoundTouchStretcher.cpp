// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundTouchStretcher.h"

#include <soundtouch/SoundTouch.h>

namespace lentara {

// Time-stretches interleaved stereo floats in one SoundTouch instance: push() feeds it, pull()
// drains what is ready, finish() forces out the tail, and reset() drops whatever is still queued.
SoundTouchStretcher::SoundTouchStretcher(int sampleRate)
    : m_touch(std::make_unique<soundtouch::SoundTouch>()) {
    m_touch->setSampleRate(static_cast<unsigned>(sampleRate));
    m_touch->setChannels(2);
    // Fixed windows replace SoundTouch's tempo-dependent defaults; at 48000 Hz, 40 ms is 1920
    // frames.
    m_touch->setSetting(SETTING_SEQUENCE_MS, 40);
    m_touch->setSetting(SETTING_SEEKWINDOW_MS, 15);
    m_touch->setSetting(SETTING_OVERLAP_MS, 8);
    m_touch->setTempo(1.0);
}

SoundTouchStretcher::~SoundTouchStretcher() = default;

void SoundTouchStretcher::setRate(double rate) {
    m_touch->setTempo(rate);
}

void SoundTouchStretcher::setPitch(double semitones) {
    m_touch->setPitchSemiTones(semitones);
}

void SoundTouchStretcher::reset() {
    m_touch->clear();
}

void SoundTouchStretcher::push(const float* frames, size_t count) {
    // Counts are in frames, so a count of 512 reads 1024 floats.
    m_touch->putSamples(frames, static_cast<unsigned>(count));
}

void SoundTouchStretcher::finish() {
    // Input too short for a whole window stays inside until this.
    m_touch->flush();
}

size_t SoundTouchStretcher::available() const {
    return m_touch->numSamples();
}

size_t SoundTouchStretcher::pull(float* frames, size_t maxCount) {
    // Returns fewer than `maxCount`, down to 0, when less is ready.
    return m_touch->receiveSamples(frames, static_cast<unsigned>(maxCount));
}

} // namespace lentara
