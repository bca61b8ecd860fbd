// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Fades.h"

#include <algorithm>
#include <cmath>

namespace lentara {

// Scales or mixes interleaved stereo frames with one gain for both channels of a frame. No
// function keeps state: a fade that spans several blocks lives in the place or count the caller
// passes in, and the two continuing functions return the value to pass with the next block.
void fadeOut(std::span<float> frames) noexcept {
    const size_t n = frames.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const float gain = 1.0f - (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
    }
}

void fadeIn(std::span<float> frames) noexcept {
    const size_t n = frames.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        // With n = 4 the gains are 0.125, 0.375, 0.625 and 0.875, those of fadeOut() reversed. An
        // empty span skips the loop, so n = 0 is never divided by.
        const float gain = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
    }
}

void fadeOutBefore(std::span<float> frames, int64_t toEnd, int64_t n) noexcept {
    const auto count = static_cast<int64_t>(frames.size() / 2);
    // With toEnd = 6, n = 4 and 8 frames, i runs from 2 to 5 with gains 0.875 down to 0.125;
    // frames 0, 1, 6 and 7 stay as they are.
    for (int64_t i = std::max<int64_t>(0, toEnd - n); i < std::min(count, toEnd); ++i) {
        const float gain = (static_cast<float>(toEnd - i) - 0.5f) / static_cast<float>(n);
        frames[static_cast<size_t>(2 * i)] *= gain;
        frames[static_cast<size_t>(2 * i + 1)] *= gain;
    }
}

int continueFadeIn(std::span<float> frames, int remaining, int n) noexcept {
    const size_t count = frames.size() / 2;
    for (size_t i = 0; i < count && remaining > 0; ++i) {
        // With n = 4 and remaining = 3 the gain is 0.375, fadeIn()'s for frame 1. `remaining` must
        // not exceed n, or the gain turns negative.
        const float gain = 1.0f - (static_cast<float>(remaining) - 0.5f) / static_cast<float>(n);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
        --remaining;
    }
    return remaining;
}

void equalPowerCrossfade(std::span<float> out, std::span<const float> in) noexcept {
    const size_t n = std::min(out.size(), in.size()) / 2;
    for (size_t i = 0; i < n; ++i) {
        const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        const auto gainIn = static_cast<float>(std::sin(t * M_PI_2));
        const auto gainOut = static_cast<float>(std::cos(t * M_PI_2));
        out[2 * i] = out[2 * i] * gainOut + in[2 * i] * gainIn;
        out[2 * i + 1] = out[2 * i + 1] * gainOut + in[2 * i + 1] * gainIn;
    }
}

size_t continueLinearCrossfade(std::span<float> frames, std::span<const float> old, size_t position,
                               size_t n) noexcept {
    const size_t count = frames.size() / 2;
    const size_t oldFrames = old.size() / 2;
    // `position` indexes `old` while j indexes this block. Once `old` runs out, the rest of
    // `frames` keeps its full level.
    for (size_t j = 0; j < count && position < oldFrames; ++j, ++position) {
        const float gain = (static_cast<float>(position) + 0.5f) / static_cast<float>(n);
        frames[2 * j] = old[2 * position] * (1 - gain) + frames[2 * j] * gain;
        frames[2 * j + 1] = old[2 * position + 1] * (1 - gain) + frames[2 * j + 1] * gain;
    }
    return position;
}

} // namespace lentara
