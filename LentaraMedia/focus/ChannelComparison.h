// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lentara {

// Whether a recording's two channels differ enough to have a centre and sides to pick out, from
// its frames in order. Window by window (kWindowSeconds), the difference's energy against the
// channels':
//     Σ (L − R)²  >  10^(kThresholdDb / 10) · Σ (L² + R²)   and   mean (L − R)² > kFloorPower
// makes the channels distinct; alike in every window (silence included), they are identical. The
// floor keeps a 16-bit file's rounding, which differs between channels in quiet passages, from
// counting. Allocation-free; any thread.
class ChannelComparison {
public:
    static constexpr double kThresholdDb = -60;
    static constexpr double kWindowSeconds = 1.0;
    static constexpr double kFloorPower = 1e-9;

    explicit ChannelComparison(int sampleRate) noexcept;

    // Interleaved stereo frames that continue the ones before.
    void push(std::span<const float> frames) noexcept;
    // A window with differing channels was found (the rest need not be looked at).
    bool distinct() const noexcept { return m_distinct; }
    // Weighs the last, partial window; call once at the end.
    void finish() noexcept;

private:
    void closeWindow() noexcept;

    int64_t m_windowFrames;
    int64_t m_inWindow = 0;
    double m_difference = 0;
    double m_signal = 0;
    bool m_distinct = false;
};

} // namespace lentara
