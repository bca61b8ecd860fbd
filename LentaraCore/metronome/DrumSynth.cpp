// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/DrumSynth.h"

#include "metronome/Biquad.h"
#include "metronome/SeededNoise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// Every formula here is 32-bit and evaluated in the order written, so that a voice comes out
// bit for bit the same every time; the library is built without floating-point contraction.

namespace lentara::DrumSynth {

namespace {

// Computes drum and click sounds from formulas, one float per sample. rawSound() picks the voice's
// function, which sizes its buffer with zeros() and fills it sample by sample. render() fades the
// end of that sound and scales it to the peak given by recipe(); renderSoft() passes the result of
// render() on to soften(). Oscillators, noise and filters are locals of each call, so one sound
// leaves no state behind for the next.
constexpr float kTwoPi = 6.283185f;

// e(τ) = exp(−t ÷ τ).
inline float decay(float t, float tau) noexcept {
    // tau is the time in seconds to fall to about 0.37; after 3 tau about 0.05 is left.
    return std::exp(-t / tau);
}

// The six detuned square waves of the hats and the ride, in this order.
constexpr std::array<float, 6> kMetalFrequencies{205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};

// Each step advances all six oscillators, so a sound needs its own Metal and must call next() once
// per sample to stay in tune.
struct Metal {
    std::array<SquareOscillator, 6> oscillators;

    explicit Metal(float sampleRate) noexcept {
        for (size_t k = 0; k < oscillators.size(); ++k) {
            oscillators[k] = SquareOscillator(kMetalFrequencies[k], sampleRate);
        }
    }

    // Sum of one step of each oscillator, in order, ÷ 6.
    float next() noexcept {
        float sum = 0.0f;
        for (SquareOscillator& oscillator : oscillators) {
            sum = sum + oscillator.next();
        }
        return sum / 6.0f;
    }
};

// A sample rate that makes sampleCount() return 0 gives an empty buffer; the loops of the voices
// then do nothing.
std::vector<float> zeros(float seconds, float sampleRate) noexcept {
    return std::vector<float>(static_cast<size_t>(sampleCount(seconds, sampleRate)), 0.0f);
}

// render() scales to targetPeak, and soften() filters at softCutoff, in hertz.
struct Recipe {
    float targetPeak;
    float softCutoff; // 0: the soft layer is only scaled
};

Recipe recipe(DrumVoice voice) noexcept {
    switch (voice) {
    case DrumVoice::clickHigh:
        return {0.8f, 0.0f};
    case DrumVoice::clickLow:
        return {0.7f, 0.0f};
    case DrumVoice::kick:
        return {0.95f, 900.0f};
    case DrumVoice::snare:
        return {0.8f, 2200.0f};
    case DrumVoice::rim:
        return {0.55f, 1800.0f};
    case DrumVoice::hatClosed:
        return {0.35f, 5000.0f};
    case DrumVoice::hatOpen:
        return {0.35f, 5000.0f};
    case DrumVoice::ride:
        return {0.45f, 3200.0f};
    }
    // Reached for a value outside the enumerators; rawSound() answers the same case with an empty
    // sound.
    return {0.0f, 0.0f};
}

std::vector<float> rawSound(DrumVoice voice, double sampleRate) noexcept {
    switch (voice) {
    case DrumVoice::clickHigh:
        return click(1760.0f, sampleRate);
    case DrumVoice::clickLow:
        return click(1175.0f, sampleRate);
    case DrumVoice::kick:
        return kick(sampleRate);
    case DrumVoice::snare:
        return snare(sampleRate);
    case DrumVoice::rim:
        return rim(sampleRate);
    case DrumVoice::hatClosed:
        return hat(false, sampleRate);
    case DrumVoice::hatOpen:
        return hat(true, sampleRate);
    case DrumVoice::ride:
        return ride(sampleRate);
    }
    return {};
}

} // namespace

qint64 sampleCount(float seconds, float sampleRate) noexcept {
    // The fraction is cut off, not rounded: 0.05 s at 22050 Hz is 1102.5, so 1102 samples.
    const float product = seconds * sampleRate;
    // Also rejects NaN; the upper bound keeps the conversion defined.
    if (!(product >= 1.0f) || !(product < 2147483648.0f)) {
        return 0;
    }
    return static_cast<qint64>(product);
}

float peak(std::span<const float> samples) noexcept {
    // Eight running maxima side by side, then the largest of them: the very value of one running
    // maximum, since taking maxima is exact and a NaN never replaces one either way.
    constexpr size_t kLanes = 8;
    std::array<float, kLanes> lanes{};
    size_t i = 0;
    for (; i + kLanes <= samples.size(); i += kLanes) {
        for (size_t k = 0; k < kLanes; ++k) {
            // The running maximum has to be the first argument: std::max returns its first when
            // the comparison is false, as it is with NaN.
            lanes[k] = std::max(lanes[k], std::fabs(samples[i + k]));
        }
    }
    float result = 0.0f;
    for (const float lane : lanes) {
        result = std::max(result, lane);
    }
    // The samples left over from the groups of eight: of 20, the last 4. An empty span gives 0.
    for (; i < samples.size(); ++i) {
        result = std::max(result, std::fabs(samples[i]));
    }
    return result;
}

std::vector<float> click(float frequency, double sampleRate) noexcept {
    const float sr = static_cast<float>(sampleRate);
    std::vector<float> out = zeros(0.05f, sr);
    const float step = 1.0f / sr;
    for (size_t i = 0; i < out.size(); ++i) {
        // Time is worked out from the index instead of summed, so rounding errors do not build up
        // along the sound.
        const float t = static_cast<float>(i) * step;
        // Starts at 0, as sin(0) is 0, and has decayed to exp(−8), about 0.0003, by the end of its
        // 0.05 s.
        out[i] = std::sin(kTwoPi * frequency * t) * std::exp(-160.0f * t);
    }
    return out;
}

std::vector<float> kick(double sampleRate) noexcept {
    const float sr = static_cast<float>(sampleRate);
    std::vector<float> out = zeros(0.5f, sr);
    const float step = 1.0f / sr;
    // The seed is a constant, so each call starts the same noise sequence; another seed changes
    // the sound.
    SeededNoise noise{0x6B69636Bu};
    Biquad thumpFilter = Biquad::lowPass(3500.0f, 0.7071f, sr);
    // The pitch moves, so the phase is summed step by step; sin(2π × f × t) with a changing f
    // would give the wrong frequency. After 0.04 s the pitch is about 100 Hz (0.37 × 150 + 45).
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) * step;
        const float n = noise.nextSigned();
        const float pitch = decay(t, 0.04f);
        // From 195 Hz toward 45 Hz; advanced before use.
        phase = phase + (pitch * 150.0f + 45.0f) * kTwoPi / sr;
        const float body = std::sin(phase) * decay(t, 0.1f);
        // The octave above is weighted by pitch and so fades as the pitch falls. tanh rounds off
        // the peaks and keeps tone within ±1.
        const float tone = std::tanh((std::sin(2.0f * phase) * 0.25f * pitch + body) * 1.6f);
        // Noise for the attack, down to about 0.37 of its level after 4 ms.
        const float thump = thumpFilter.process(n) * 0.7f * decay(t, 0.004f);
        out[i] = thump + tone;
    }
    return out;
}

std::vector<float> snare(double sampleRate) noexcept {
    const float sr = static_cast<float>(sampleRate);
    std::vector<float> out = zeros(0.3f, sr);
    const float step = 1.0f / sr;
    SeededNoise noise{0x736E6172u};
    Biquad bandPass = Biquad::bandPass(4500.0f, 0.6f, sr);
    Biquad highPass = Biquad::highPass(1800.0f, 0.7071f, sr);
    float phase335 = 0.0f;
    float phase185 = 0.0f;
    float phase470 = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) * step;
        const float n = noise.nextSigned();
        // A short upward pitch bend at the attack.
        const float k = 1.0f + 0.35f * decay(t, 0.012f);
        phase335 = phase335 + k * kTwoPi * 335.0f / sr;
        phase185 = phase185 + k * kTwoPi * 185.0f / sr;
        phase470 = phase470 + k * kTwoPi * 470.0f / sr;
        const float filtered = highPass.process(bandPass.process(n));
        const float drum = 0.35f * std::sin(phase335) * decay(t, 0.04f) +
                           0.6f * std::sin(phase185) * decay(t, 0.055f) +
                           0.2f * std::sin(phase470) * decay(t, 0.03f) +
                           1.1f * filtered * decay(t, 0.06f);
        // The unfiltered noise is added outside tanh, so the sum is not held within ±1; render()
        // sets the final peak.
        out[i] = std::tanh(1.4f * drum) + 0.5f * n * decay(t, 0.002f);
    }
    return out;
}

std::vector<float> rim(double sampleRate) noexcept {
    const float sr = static_cast<float>(sampleRate);
    std::vector<float> out = zeros(0.08f, sr);
    const float step = 1.0f / sr;
    SeededNoise noise{0x72696D21u};
    Biquad bandPass = Biquad::bandPass(2400.0f, 3.0f, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) * step;
        const float n = noise.nextSigned();
        // Both tones have a fixed pitch, so their phase comes straight from t with no running sum.
        out[i] = std::tanh(0.4f * std::sin(kTwoPi * 780.0f * t) * decay(t, 0.015f) +
                           0.6f * std::sin(kTwoPi * 1450.0f * t) * decay(t, 0.008f) +
                           3.0f * bandPass.process(n) * decay(t, 0.012f));
    }
    return out;
}

std::vector<float> hat(bool open, double sampleRate) noexcept {
    const float sr = static_cast<float>(sampleRate);
    std::vector<float> out = zeros(open ? 0.5f : 0.13f, sr);
    const float step = 1.0f / sr;
    // Length and decay go together: 0.5 ÷ 0.11 and 0.13 ÷ 0.028 are both about 4.6, so either hat
    // is down to about 1% when its buffer ends.
    const float tau = open ? 0.11f : 0.028f;
    SeededNoise noise{open ? 0x6F70656Eu : 0x68617473u};
    Metal metal(sr);
    Biquad metalBand = Biquad::bandPass(9000.0f, 0.9f, sr);
    Biquad metalHigh = Biquad::highPass(open ? 5000.0f : 7000.0f, 0.7071f, sr);
    Biquad noiseHigh = Biquad::highPass(8000.0f, 0.7071f, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) * step;
        const float m = metal.next();
        const float n = noise.nextSigned();
        out[i] = decay(t, tau) *
                 (0.35f * noiseHigh.process(n) + 4.0f * metalHigh.process(metalBand.process(m)));
    }
    return out;
}

std::vector<float> ride(double sampleRate) noexcept {
    const float sr = static_cast<float>(sampleRate);
    std::vector<float> out = zeros(1.0f, sr);
    const float step = 1.0f / sr;
    SeededNoise noise{0x72696465u};
    Metal metal(sr);
    Biquad metalBand = Biquad::bandPass(3200.0f, 0.6f, sr);
    Biquad metalHigh = Biquad::highPass(2200.0f, 0.7071f, sr);
    Biquad noiseHigh = Biquad::highPass(5000.0f, 0.7071f, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) * step;
        const float n = noise.nextSigned();
        const float m = metal.next();
        const float wash = 3.0f * metalHigh.process(metalBand.process(m)) * decay(t, 0.2f);
        // The inner 6 Hz sine shifts the phase by up to 0.3 radians, which sways the pitch by
        // about 1.8 Hz (0.3 × 6) around 1875 Hz.
        const float bell = 0.6f *
                           std::sin(kTwoPi * 1875.0f * t + 0.3f * std::sin(kTwoPi * 6.0f * t)) *
                           decay(t, 0.12f);
        const float ping = 0.3f * std::sin(kTwoPi * 2560.0f * t) * decay(t, 0.18f);
        const float sizzle = 0.3f * noiseHigh.process(n) * decay(t, 0.22f);
        // A plain sum with no tanh, so its level is open until normalised() scales it.
        out[i] = wash + bell + ping + sizzle;
    }
    return out;
}

// Fades the last 10 ms in a straight line to exactly 0, so that the sound does not end in a step.
std::vector<float> fadedOut(std::vector<float> samples, double sampleRate) noexcept {
    const qint64 count = static_cast<qint64>(samples.size());
    const double product = sampleRate * 0.01;
    qint64 fadeLength = 0;
    // Compared before the conversion, so the fade is never longer than the sound and the index
    // below cannot go under 0.
    if (product >= static_cast<double>(count)) {
        fadeLength = count;
    } else if (product >= 1.0) {
        fadeLength = static_cast<qint64>(product);
    }
    if (fadeLength > 0) {
        const float length = static_cast<float>(fadeLength);
        for (qint64 k = 1; k <= fadeLength; ++k) {
            // k = 1 falls on the first faded sample and k = fadeLength on the last. At 1000 Hz, 10
            // samples are multiplied by 0.9, 0.8 and so on down to 0.
            samples[static_cast<size_t>(count - fadeLength + k - 1)] *=
                1.0f - static_cast<float>(k) / length;
        }
    }
    return samples;
}

std::vector<float> normalised(std::vector<float> samples, float toPeak) noexcept {
    const float largest = peak(samples);
    // A silent or empty sound comes back as it is, which avoids dividing by 0. Otherwise a peak of
    // 1.6 with toPeak 0.8 gives a gain of 0.5.
    if (largest > 0.0f) {
        const float gain = toPeak / largest;
        for (float& sample : samples) {
            sample *= gain;
        }
    }
    return samples;
}

std::vector<float> soften(std::span<const float> samples, DrumVoice voice,
                          double sampleRate) noexcept {
    // Measured before filtering, so the soft layer peaks at 0.6 of its input however much the
    // filter takes away: a kick at 0.95 becomes 0.57.
    const float target = 0.6f * peak(samples);
    std::vector<float> out(samples.begin(), samples.end());
    const float cutoff = recipe(voice).softCutoff;
    if (cutoff > 0.0f) {
        Biquad filter = Biquad::lowPass(cutoff, 0.6f, static_cast<float>(sampleRate));
        filter.process(out);
    }
    return normalised(std::move(out), target);
}

std::vector<float> render(DrumVoice voice, double sampleRate) noexcept {
    // The fade comes before the scaling because it can lower the peak; in the other order the
    // sound could end up below targetPeak.
    return normalised(fadedOut(rawSound(voice, sampleRate), sampleRate), recipe(voice).targetPeak);
}

std::vector<float> renderSoft(DrumVoice voice, double sampleRate) noexcept {
    return soften(render(voice, sampleRate), voice, sampleRate);
}

} // namespace lentara::DrumSynth
