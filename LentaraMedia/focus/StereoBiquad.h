// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <span>

namespace lentara {

// The coefficients of one second-order section, divided by a0:
//     H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²)
// designed after the audio-EQ cookbook (w0 = 2π·f/rate, α = sin w0 / 2Q, A = 10^(dB/40)).
// Frequencies in hertz, gains in decibels. Computed in double: a section at 100 Hz and 48 kHz has
// poles close to the unit circle.
struct BiquadCoefficients {
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;

    static BiquadCoefficients lowPass(double frequency, double q, double rate) noexcept;
    // Gain at the centre `gain` dB, the band as wide as `q` says.
    static BiquadCoefficients peak(double frequency, double q, double gain, double rate) noexcept;
    // Shelves with slope S = 1: `gain` dB far below (low) or above (high) `frequency`, half of it
    // at `frequency`.
    static BiquadCoefficients lowShelf(double frequency, double gain, double rate) noexcept;
    static BiquadCoefficients highShelf(double frequency, double gain, double rate) noexcept;

    // |H(e^jw)| in decibels at `frequency`.
    double magnitudeDb(double frequency, double rate) const noexcept;
    bool operator==(const BiquadCoefficients&) const = default;
};

// One section filtering interleaved stereo in place, transposed direct form II with a state per
// channel (in double, for the low sections' sake):
//     y = b0·x + z1;  z1 = b1·x − a1·y + z2;  z2 = b2·x − a2·y
// Allocation-free; decode thread.
struct StereoBiquad {
    BiquadCoefficients c;
    std::array<double, 2> z1{};
    std::array<double, 2> z2{};

    void reset() noexcept {
        z1 = {};
        z2 = {};
    }
    // One sample of channel `channel`.
    float step(float x, size_t channel) noexcept {
        const double in = x;
        const double y = c.b0 * in + z1[channel];
        z1[channel] = c.b1 * in - c.a1 * y + z2[channel];
        z2[channel] = c.b2 * in - c.a2 * y;
        return static_cast<float>(y);
    }
    // Interleaved stereo frames, continuing from the current state.
    void process(std::span<float> frames) noexcept {
        for (size_t i = 0; i + 1 < frames.size(); i += 2) {
            frames[i] = step(frames[i], 0);
            frames[i + 1] = step(frames[i + 1], 1);
        }
    }
};

} // namespace lentara
