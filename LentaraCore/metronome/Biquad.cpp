// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/Biquad.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Works out the coefficients of three filter shapes. Each maker gets its shared terms from
// prototype(), lets withFeedback() fill a1 and a2, which are the same for all three shapes, then
// sets its own b0, b1 and b2. Division by a0 happens here, so process() needs none.
struct Prototype {
    float alpha;
    float c;
    float a0;
};

// w = f × 2π ÷ sr with 2π as the float 6.283185; alpha = sin(w) ÷ 2q; a0 = 1 + alpha.
Prototype prototype(float cutoff, float q, float sampleRate) noexcept {
    const float f = Biquad::limitedCutoff(cutoff, sampleRate);
    const float w = f * 6.283185f / sampleRate;
    const float s = std::sin(w);
    const float c = std::cos(w);
    const float alpha = s / (2.0f * q);
    return {alpha, c, 1.0f + alpha};
}

Biquad withFeedback(const Prototype& p) noexcept {
    Biquad filter;
    filter.a1 = -2.0f * p.c / p.a0;
    filter.a2 = (1.0f - p.alpha) / p.a0;
    return filter;
}

} // namespace

float Biquad::limitedCutoff(float cutoff, float sampleRate) noexcept {
    // At 10000 Hz the range is 20 to 4500 Hz. The upper limit is applied last, so it wins at very
    // low sample rates.
    return std::min(0.45f * sampleRate, std::max(20.0f, cutoff));
}

Biquad Biquad::lowPass(float cutoff, float q, float sampleRate) noexcept {
    const Prototype p = prototype(cutoff, q, sampleRate);
    Biquad filter = withFeedback(p);
    filter.b0 = (1.0f - p.c) / 2.0f / p.a0;
    filter.b1 = (1.0f - p.c) / p.a0;
    filter.b2 = filter.b0;
    return filter;
}

Biquad Biquad::highPass(float cutoff, float q, float sampleRate) noexcept {
    const Prototype p = prototype(cutoff, q, sampleRate);
    Biquad filter = withFeedback(p);
    // b0 + b1 + b2 comes to 0, which removes any constant offset; in lowPass() the sums make such
    // an offset pass unchanged.
    filter.b0 = (1.0f + p.c) / 2.0f / p.a0;
    filter.b1 = -(1.0f + p.c) / p.a0;
    filter.b2 = filter.b0;
    return filter;
}

Biquad Biquad::bandPass(float cutoff, float q, float sampleRate) noexcept {
    const Prototype p = prototype(cutoff, q, sampleRate);
    Biquad filter = withFeedback(p);
    filter.b0 = p.alpha / p.a0;
    filter.b1 = 0.0f;
    filter.b2 = -p.alpha / p.a0;
    return filter;
}

} // namespace lentara
