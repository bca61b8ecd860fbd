// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/FocusStage.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {
// Frames the stage works on at a time (its callers hand it any length).
constexpr size_t kChunkFrames = 1024;
// Long enough for the equaliser's lowest shelf to settle.
constexpr size_t kFilterSettleFrames = 2048;
} // namespace

// m_delay takes its size from m_separator, which relies on the header declaring the separator
// first: members are built in declaration order, not in the order of this list.
FocusStage::FocusStage(double rate)
    : m_rate(rate)
    , m_separator(rate)
    , m_bass(rate)
    , m_equaliser(rate)
    , m_level(rate)
    , m_mix(2 * kChunkFrames)
    , m_delay(2 * m_separator.latencyFrames()) {}

void FocusStage::configure(FocusMode mode, const EqualiserSettings& equaliser) {
    m_mode = mode;
    m_equaliserOn = equaliser.isActive();
    // The separator keeps its previous mode for fullMix and bass, as process() does not reach it
    // in those.
    if (needsStereoImage(mode))
        m_separator.setMode(mode);
    if (m_equaliserOn)
        m_equaliser.setSettings(equaliser);
}

size_t FocusStage::latencyFrames() const {
    return needsStereoImage(m_mode) ? m_separator.latencyFrames() : 0;
}

size_t FocusStage::warmUpFrames() const {
    size_t frames = m_equaliserOn ? kFilterSettleFrames : 0;
    // The largest need counts, not the sum. At 48000 Hz a bass focus asks for ceil(0.1 · 48000) =
    // 4800 frames, which covers the equaliser's 2048 as well.
    if (m_mode != FocusMode::fullMix)
        frames =
            std::max(frames, static_cast<size_t>(std::ceil(LevelMatch::kWarmUpSeconds * m_rate)));
    if (needsStereoImage(m_mode))
        frames = std::max(frames, m_separator.frameSize());
    return frames;
}

void FocusStage::reset() noexcept {
    m_separator.reset();
    m_bass.reset();
    m_equaliser.reset();
    m_level.reset();
    // The separator starts from silence, so the delayed mix has to as well, or the level would
    // compare it with audio from before the reset.
    std::fill(m_delay.begin(), m_delay.end(), 0.0f);
    m_delayAt = 0;
}

void FocusStage::process(std::span<const float> in, std::span<float> out) noexcept {
    const size_t samples = std::min(in.size(), out.size());
    // Positions count samples, two to a frame: 5000 samples go through as 2048, 2048 and 904.
    for (size_t at = 0; at < samples; at += 2 * kChunkFrames) {
        const size_t n = std::min(2 * kChunkFrames, samples - at);
        const std::span<const float> from = in.subspan(at, n);
        const std::span<float> to = out.subspan(at, n);
        // Taken before anything is written to `to`, which may be the same memory; the level still
        // needs the unfocused input afterwards.
        std::copy(from.begin(), from.end(), m_mix.begin());
        const std::span<float> mix(m_mix.data(), n);
        switch (m_mode) {
        case FocusMode::fullMix:
            std::copy(mix.begin(), mix.end(), to.begin());
            break;
        case FocusMode::bass:
            std::copy(mix.begin(), mix.end(), to.begin());
            m_bass.process(to);
            break;
        case FocusMode::centre:
        case FocusMode::withoutCentre:
        case FocusMode::sides:
            m_separator.process(mix, to);
            // The mix as far behind as the part, for the level (whose first estimate would
            // otherwise weigh the separator's silence at the start).
            for (size_t done = 0; done < mix.size();) {
                const size_t count = std::min(mix.size() - done, m_delay.size() - m_delayAt);
                // The swap hands the oldest stored input to mix and stores the new input in its
                // place. With a ring of 6 samples and m_delayAt at 4, a block of 5 swaps 2 up to
                // the ring's end, then 3 from its start, leaving m_delayAt at 3. A block longer
                // than the ring goes round it again.
                std::swap_ranges(mix.begin() + static_cast<ptrdiff_t>(done),
                                 mix.begin() + static_cast<ptrdiff_t>(done + count),
                                 m_delay.begin() + static_cast<ptrdiff_t>(m_delayAt));
                done += count;
                m_delayAt = (m_delayAt + count) % m_delay.size();
            }
            break;
        }
        if (m_mode != FocusMode::fullMix)
            m_level.process(mix, to);
        if (m_equaliserOn)
            m_equaliser.process(to);
    }
}

} // namespace lentara
