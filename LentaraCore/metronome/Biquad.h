// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

namespace lentara {

// Second-order filter section in transposed direct form II, 32-bit throughout. Coefficients
// follow the audio-EQ cookbook, already divided by a0. A filter carries its state from sample
// to sample of one sound; make a new one for every sound.
struct Biquad {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float z1 = 0.0f;
    float z2 = 0.0f;

    // The cutoff (or centre) frequency is limited to 20 Hz … 0.45 × sampleRate. All in hertz.
    static Biquad lowPass(float cutoff, float q, float sampleRate) noexcept;
    static Biquad highPass(float cutoff, float q, float sampleRate) noexcept;
    // Band-pass with 0 dB peak gain at the centre frequency.
    static Biquad bandPass(float cutoff, float q, float sampleRate) noexcept;

    // The cutoff a filter asked for `cutoff` at `sampleRate` is made at.
    static float limitedCutoff(float cutoff, float sampleRate) noexcept;

    // y = b0·x + z1;  z1 = b1·x − a1·y + z2;  z2 = b2·x − a2·y  (z2 from before this sample).
    float process(float x) noexcept {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    // Filters the samples in place, continuing from the current state.
    void process(std::span<float> samples) noexcept {
        for (float& sample : samples) {
            sample = process(sample);
        }
    }
};

} // namespace lentara
