// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/FocusedStretcher.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {
constexpr size_t kChunkFrames = 1024;
} // namespace

FocusedStretcher::FocusedStretcher(int sampleRate)
    : m_sampleRate(sampleRate)
    , m_stage(sampleRate)
    , m_chunk(2 * kChunkFrames) {}

void FocusedStretcher::configure(FocusMode mode, const EqualiserSettings& equaliser) {
    m_stage.configure(mode, equaliser);
}

// The rate is also kept here because preRollFrames() scales the warm-up by it. m_inner starts
// null, so setInner() has to come before this and the other calls that forward to it.
void FocusedStretcher::setRate(double rate) {
    m_rate = rate;
    m_inner->setRate(rate);
}

void FocusedStretcher::setPitch(double semitones) {
    m_inner->setPitch(semitones);
}

void FocusedStretcher::reset() {
    m_inner->reset();
    m_stage.reset();
    // Read after configure() has set the mode, as the latency depends on it; focus() counts this
    // down.
    m_toDrop = m_stage.latencyFrames();
    m_finished = false;
    m_ready.clear();
    m_read = 0;
}

void FocusedStretcher::push(const float* frames, size_t count) {
    m_inner->push(frames, count);
    pump();
}

void FocusedStretcher::finish() {
    // A second call would push another latency of silence and so add frames to the end.
    if (m_finished)
        return;
    m_finished = true;
    m_inner->finish();
    // The inner stretcher's tail must enter the stage before the silence does. With 100 frames
    // from it and a latency of 2048, the stage makes 2148, focus() drops 2048 and 100 remain.
    pump();
    // The stage's last frames come out behind the silence after the stream.
    for (size_t left = m_stage.latencyFrames(); left > 0;) {
        const size_t n = std::min(left, kChunkFrames);
        std::fill_n(m_chunk.begin(), 2 * n, 0.0f);
        focus(m_chunk.data(), n);
        left -= n;
    }
}

size_t FocusedStretcher::available() const {
    // m_ready counts samples, m_read frames.
    return m_ready.size() / 2 - m_read;
}

size_t FocusedStretcher::pull(float* frames, size_t maxCount) {
    const size_t n = std::min(maxCount, available());
    std::copy_n(m_ready.data() + 2 * m_read, 2 * n, frames);
    m_read += n;
    return n;
}

size_t FocusedStretcher::preRollFrames() const {
    // The warm-up is output; the pre-roll is counted in input frames, rate of them a frame out.
    const auto warmUp = static_cast<size_t>(
        std::ceil(static_cast<double>(m_stage.warmUpFrames()) * std::max(1.0, m_rate)));
    return m_inner->preRollFrames() + warmUp;
}

double FocusedStretcher::soundLeadFrames() const {
    return m_inner->soundLeadFrames();
}

void FocusedStretcher::pump() {
    for (;;) {
        const size_t got = m_inner->pull(m_chunk.data(), kChunkFrames);
        if (got == 0)
            return;
        focus(m_chunk.data(), got);
    }
}

void FocusedStretcher::focus(const float* frames, size_t count) {
    // Frames already pulled are discarded here rather than in pull(). An emptied buffer is simply
    // cleared; otherwise the unread rest is moved to the front once more than 8192 frames have
    // been read, which spares a move on each call.
    if (m_read > 0 && m_read == m_ready.size() / 2) {
        m_ready.clear();
        m_read = 0;
    } else if (m_read > kChunkFrames * 8) {
        m_ready.erase(m_ready.begin(), m_ready.begin() + static_cast<ptrdiff_t>(2 * m_read));
        m_read = 0;
    }
    const size_t at = m_ready.size();
    m_ready.resize(at + 2 * count);
    const std::span<float> made(m_ready.data() + at, 2 * count);
    m_stage.process(std::span<const float>(frames, 2 * count), made);
    // The drop comes off the front of what was just made. With 1500 to drop and blocks of 1024,
    // the first block goes entirely and the second loses 476, keeping 548.
    const size_t drop = std::min(m_toDrop, count);
    if (drop > 0) {
        m_ready.erase(m_ready.begin() + static_cast<ptrdiff_t>(at),
                      m_ready.begin() + static_cast<ptrdiff_t>(at + 2 * drop));
        m_toDrop -= drop;
    }
}

} // namespace lentara
