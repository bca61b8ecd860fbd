// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/StereoBiquad.h"

#include <array>
#include <span>

namespace lentara {

// The Bass focus: a sixth-order Butterworth low-pass at kCutoff, so that a bass line keeps its
// first harmonics (a low E's second to fifth) and is heard on small speakers, not only felt, while
// an octave above the band everything is some 36 dB down:
//     |H(f)|² = 1 / (1 + (f / fc)^12)
// as three sections of Q = 1 / (2·cos θ), θ = 15°, 45°, 75°. Allocation-free; decode thread.
class BassBand {
public:
    static constexpr double kCutoff = 250;

    explicit BassBand(double rate = 48000) noexcept;

    void reset() noexcept;
    // Interleaved stereo, in place.
    void process(std::span<float> frames) noexcept;
    // The whole filter's gain at `frequency`, in decibels.
    double magnitudeDb(double frequency) const noexcept;

private:
    double m_rate;
    std::array<StereoBiquad, 3> m_sections;
};

} // namespace lentara
