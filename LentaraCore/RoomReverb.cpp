/*
 * Turns each input sample into one reverberated sample. The input goes through a short predelay
 * into four damped comb filters that run side by side; a quarter of their sum then passes two
 * allpass filters in series. The constructor fixes delay lengths and gains for one sample rate.
 * The delay lines and filter states carry over between calls, so samples must be fed in order, one
 * stream per instance.
 */
#include "RoomReverb.h"

#include <array>
#include <cmath>

namespace lentara {

namespace {

constexpr float kPredelaySeconds = 0.006f;
constexpr std::array<float, 4> kCombSeconds{0.0297f, 0.0371f, 0.0411f, 0.0437f};
constexpr std::array<float, 2> kAllpassSeconds{0.005f, 0.0017f};
constexpr float kAllpassGain = 0.5f;

} // namespace

DelayLine::DelayLine(qint64 length) noexcept
    : m_buffer(static_cast<size_t>(length < 1 ? 1 : length), 0.0f) {}

qint64 RoomReverb::delayLength(float seconds, float sampleRate) noexcept {
    const float product = seconds * sampleRate;
    // Also catches NaN; the upper bound keeps the conversion defined.
    if (!(product >= 1.0f)) {
        return 1;
    }
    if (!(product < 2147483648.0f)) {
        return 2147483647;
    }
    // The fraction is dropped: 0.0297 s at 48000 Hz gives 1425.6, so 1425 samples.
    return static_cast<qint64>(product);
}

RoomReverb::RoomReverb(double sampleRate, float rt60, float damping) noexcept
    : m_predelay(delayLength(kPredelaySeconds, static_cast<float>(sampleRate))) {
    const float srf = static_cast<float>(sampleRate);
    m_combs.reserve(kCombSeconds.size());
    for (const float d : kCombSeconds) {
        // 10^(d × −3 ÷ rt60): −60 dB after rt60 seconds of round trips.
        const float exponent = d * -3.0f / rt60;
        m_combs.push_back(
            {DelayLine(delayLength(d, srf)), std::pow(10.0f, exponent), damping, 0.0f});
    }
    m_allpasses.reserve(kAllpassSeconds.size());
    for (const float d : kAllpassSeconds) {
        m_allpasses.push_back({DelayLine(delayLength(d, srf)), kAllpassGain});
    }
}

float RoomReverb::process(float x) noexcept {
    const float p = m_predelay.read();
    m_predelay.write(x);

    float sum = 0.0f;
    for (DampedComb& comb : m_combs) {
        const float y = comb.line.read();
        // Only the recirculated signal is low-passed; the sum takes y undamped. Higher damping
        // therefore shortens the treble's decay with each round trip.
        comb.filterState = comb.damping * comb.filterState + (1.0f - comb.damping) * y;
        comb.line.write(comb.filterState * comb.feedback + p);
        sum = sum + y;
    }

    // The factor is one over the number of combs, so it has to follow any change to kCombSeconds.
    float out = sum * 0.25f;
    for (Allpass& allpass : m_allpasses) {
        const float e = allpass.line.read();
        allpass.line.write(allpass.gain * e + out);
        out = e - out;
    }
    return out;
}

} // namespace lentara
