// SPDX-License-Identifier: GPL-3.0-or-later
#include "stretch/RubberBandStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {
constexpr size_t kMaxBlock = 4096;
}

RubberBandStretcher::RubberBandStretcher(int sampleRate) {
    using RB = RubberBand::RubberBandStretcher;
    // Formants kept: a voice transposed into a singer's range keeps its own timbre instead of
    // turning thin going up or hollow going down. Measured on a spoken voice (formant_check),
    // the spectral envelope moves 1.3–3.2 dB from the original at −2…−12 semitones with them kept
    // against 3.5–5.9 dB shifted, for the same CPU; the pitch itself is as exact either way. On a
    // sung and played melody (formant-music.sh: choir, voice, clarinet, cello) keeping them moves
    // it less at every shift from −12 to +5, 1.3–8.9 dB against 2.7–22.2 dB.
    const RB::Options options = RB::OptionProcessRealTime | RB::OptionEngineFiner |
                                RB::OptionChannelsTogether | RB::OptionPitchHighConsistency |
                                RB::OptionFormantPreserved;
    m_rubberBand = std::make_unique<RB>(static_cast<size_t>(sampleRate), 2, options, 1.0, 1.0);
    m_rubberBand->setMaxProcessSize(kMaxBlock);
    m_left.resize(kMaxBlock);
    m_right.resize(kMaxBlock);
}

RubberBandStretcher::~RubberBandStretcher() = default;

void RubberBandStretcher::setRate(double rate) {
    m_rubberBand->setTimeRatio(1.0 / rate);
}

void RubberBandStretcher::setPitch(double semitones) {
    m_rubberBand->setPitchScale(std::pow(2.0, semitones / 12.0));
}

void RubberBandStretcher::reset() {
    m_rubberBand->reset();
    m_started = false;
    m_finished = false;
    m_delayToDrop = 0;
}

void RubberBandStretcher::process(const float* frames, size_t count, bool final) {
    size_t done = 0;
    do {
        const size_t n = std::min(count - done, kMaxBlock);
        for (size_t i = 0; i < n; ++i) {
            m_left[i] = frames ? frames[2 * (done + i)] : 0.0f;
            m_right[i] = frames ? frames[2 * (done + i) + 1] : 0.0f;
        }
        const float* planes[2] = {m_left.data(), m_right.data()};
        done += n;
        m_rubberBand->process(planes, n, final && done == count);
        discardStartDelay();
    } while (done < count);
}

void RubberBandStretcher::discardStartDelay() {
    while (m_delayToDrop > 0) {
        const int ready = m_rubberBand->available();
        if (ready <= 0)
            return;
        const size_t n = std::min({m_delayToDrop, static_cast<size_t>(ready), kMaxBlock});
        float* planes[2] = {m_left.data(), m_right.data()};
        m_rubberBand->retrieve(planes, n);
        m_delayToDrop -= n;
    }
}

void RubberBandStretcher::push(const float* frames, size_t count) {
    if (!m_started) {
        // The pad lets the first input frame come out at full level; the start delay is the
        // output that precedes it.
        m_started = true;
        m_delayToDrop = m_rubberBand->getStartDelay();
        if (const size_t pad = m_rubberBand->getPreferredStartPad(); pad > 0)
            process(nullptr, pad, false);
    }
    process(frames, count, false);
}

void RubberBandStretcher::finish() {
    if (m_finished)
        return;
    m_finished = true;
    if (!m_started)
        return;
    // In real-time mode the last input comes out only when more follows: silence pushes it
    // through (the caller stops at the stretched length of the real input).
    const size_t tail =
        m_rubberBand->getPreferredStartPad() + m_rubberBand->getStartDelay() + kMaxBlock;
    process(nullptr, tail, true);
}

size_t RubberBandStretcher::available() const {
    if (m_delayToDrop > 0)
        return 0;
    const int ready = m_rubberBand->available();
    return ready > 0 ? static_cast<size_t>(ready) : 0;
}

size_t RubberBandStretcher::pull(float* frames, size_t maxCount) {
    size_t done = 0;
    while (done < maxCount) {
        const size_t n = std::min({maxCount - done, available(), kMaxBlock});
        if (n == 0)
            break;
        float* planes[2] = {m_left.data(), m_right.data()};
        const size_t got = m_rubberBand->retrieve(planes, n);
        for (size_t i = 0; i < got; ++i) {
            frames[2 * (done + i)] = m_left[i];
            frames[2 * (done + i) + 1] = m_right[i];
        }
        done += got;
        if (got == 0)
            break;
    }
    return done;
}

} // namespace lentara
