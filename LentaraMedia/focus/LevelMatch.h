// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>

namespace lentara {

// Brings a focused part back up towards the loudness of the mix it was taken from, so that the
// user need not reach for the volume: with Em and Ef the mean powers of the mix and of the part,
// averaged over kAverageSeconds,
//     target = clamp(10·log10(Em / Ef), 0, kMostGainDb)          (decibels)
// which the gain follows at kSlewDbPerSecond at most, never so far that a block's peak would
// pass kCeiling (then it steps down at once, but not below 0 dB). For its first kWarmUpSeconds
// it follows plain means block by block (a restart's pre-roll, as a rule, which is not played),
// so that a new focus is heard at its level from its first frame. Silence (a mix under
// kSilencePower) leaves the averages as they are. Applied in blocks of kBlockFrames, the gain
// ramped linearly across each. Allocation-free; decode thread.
class LevelMatch {
public:
    static constexpr double kAverageSeconds = 3.0;
    static constexpr double kWarmUpSeconds = 0.1;
    static constexpr double kMostGainDb = 12.0;
    static constexpr double kSlewDbPerSecond = 6.0;
    static constexpr float kCeiling = 0.98f;
    static constexpr double kSilencePower = 1e-8;
    static constexpr size_t kBlockFrames = 64;

    explicit LevelMatch(double rate = 48000) noexcept;

    void reset() noexcept;
    // `mix` is the audio the part was taken from (as long as `part`, interleaved stereo); `part`
    // is made louder in place.
    void process(std::span<const float> mix, std::span<float> part) noexcept;
    // The gain now, in decibels.
    double gainDb() const noexcept { return m_gainDb; }

private:
    void processBlock(std::span<const float> mix, std::span<float> part) noexcept;

    double m_rate;
    double m_keepPerFrame;
    double m_mixPower = 0;
    double m_partPower = 0;
    double m_heardFrames = 0;
    double m_gainDb = 0;
    bool m_started = false;
};

} // namespace lentara
