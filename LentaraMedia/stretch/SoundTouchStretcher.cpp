// SPDX-License-Identifier: GPL-3.0-or-later
#include "stretch/SoundTouchStretcher.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {
constexpr int kSequenceMs = 40;
constexpr int kSeekWindowMs = 15;
constexpr int kOverlapMs = 8;
} // namespace

SoundTouchStretcher::SoundTouchStretcher(int sampleRate)
    : m_touch(std::make_unique<soundtouch::SoundTouch>())
    , m_sampleRate(sampleRate) {
    m_touch->setSampleRate(static_cast<unsigned>(sampleRate));
    m_touch->setChannels(2);
    m_touch->setSetting(SETTING_SEQUENCE_MS, kSequenceMs);
    m_touch->setSetting(SETTING_SEEKWINDOW_MS, kSeekWindowMs);
    m_touch->setSetting(SETTING_OVERLAP_MS, kOverlapMs);
    m_touch->setTempo(1.0);
}

SoundTouchStretcher::~SoundTouchStretcher() = default;

void SoundTouchStretcher::setRate(double rate) {
    m_rate = rate;
    m_touch->setTempo(rate);
}

void SoundTouchStretcher::setPitch(double semitones) {
    m_pitchFactor = std::pow(2.0, semitones / 12.0);
    m_touch->setPitchSemiTones(semitones);
}

void SoundTouchStretcher::reset() {
    m_touch->clear();
}

void SoundTouchStretcher::push(const float* frames, size_t count) {
    m_touch->putSamples(frames, static_cast<unsigned>(count));
}

void SoundTouchStretcher::finish() {
    m_touch->flush();
}

size_t SoundTouchStretcher::available() const {
    return m_touch->numSamples();
}

size_t SoundTouchStretcher::pull(float* frames, size_t maxCount) {
    return m_touch->receiveSamples(frames, static_cast<unsigned>(maxCount));
}

size_t SoundTouchStretcher::preRollFrames() const {
    // After clear() the first sequence is copied unchanged; the first splice follows it. A pitch
    // shift runs the splicing at rate / pitch factor (transposing before or after it), so a
    // sequence and its seek window plus the overlap, at the fastest of those, is enough input
    // for the output to be splicing by the time the stream proper starts.
    const double fastest = std::max({1.0, m_rate, m_rate / m_pitchFactor});
    const double ms = kSequenceMs + kSeekWindowMs + kOverlapMs;
    return static_cast<size_t>(std::ceil(ms / 1000.0 * m_sampleRate * fastest));
}

double SoundTouchStretcher::soundLeadFrames() const {
    // Measured at the disk driver (tests/media/output/FollowTrackTest): the sound runs ahead by
    // about a seek window and an overlap times (1 − the splicing's own tempo), behind when
    // faster than normal.
    const double tempo = m_rate / m_pitchFactor;
    return (kSeekWindowMs + kOverlapMs) / 1000.0 * m_sampleRate * (1.0 - tempo);
}

} // namespace lentara
