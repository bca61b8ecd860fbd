// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/LevelMatch.h"

#include <algorithm>
#include <cmath>

namespace lentara {

LevelMatch::LevelMatch(double rate) noexcept
    : m_rate(rate)
    , m_keepPerFrame(std::exp(-1 / (kAverageSeconds * rate))) {}

void LevelMatch::reset() noexcept {
    m_mixPower = 0;
    m_partPower = 0;
    m_heardFrames = 0;
    m_gainDb = 0;
    m_started = false;
}

void LevelMatch::process(std::span<const float> mix, std::span<float> part) noexcept {
    const size_t samples = std::min(mix.size(), part.size());
    for (size_t at = 0; at < samples; at += 2 * kBlockFrames) {
        const size_t n = std::min(2 * kBlockFrames, samples - at);
        processBlock(mix.subspan(at, n), part.subspan(at, n));
    }
}

void LevelMatch::processBlock(std::span<const float> mix, std::span<float> part) noexcept {
    const size_t frames = part.size() / 2;
    if (frames == 0)
        return;
    // A block's sums in float are exact enough (a hundred and twenty-eight terms).
    float mixSum = 0;
    float partSum = 0;
    float peak = 0;
    for (size_t i = 0; i < part.size(); ++i) {
        mixSum += mix[i] * mix[i];
        partSum += part[i] * part[i];
        peak = std::max(peak, std::fabs(part[i]));
    }
    const double mixPower = mixSum / static_cast<double>(part.size());
    const double partPower = partSum / static_cast<double>(part.size());
    if (mixPower > kSilencePower) {
        // Plain means during the warm-up, then exponential ones.
        const double n = static_cast<double>(frames);
        const double keep = m_heardFrames < kWarmUpSeconds * m_rate
                                ? m_heardFrames / (m_heardFrames + n)
                                : std::pow(m_keepPerFrame, n);
        m_mixPower = keep * m_mixPower + (1 - keep) * mixPower;
        m_partPower = keep * m_partPower + (1 - keep) * partPower;
        m_heardFrames += n;
    }
    // Nothing heard yet: as it is.
    double target = m_gainDb;
    if (m_mixPower > 0)
        target = m_partPower > 0
                     ? std::clamp(10 * std::log10(m_mixPower / m_partPower), 0.0, kMostGainDb)
                     : kMostGainDb;
    const double before = m_gainDb;
    double after = before;
    if (!m_started) {
        // Straight to the estimate while it settles (ramped within the block).
        after = target;
        m_started = m_heardFrames >= kWarmUpSeconds * m_rate;
    } else {
        const double most = kSlewDbPerSecond * static_cast<double>(frames) / m_rate;
        after = before + std::clamp(target - before, -most, most);
    }
    // The make-up never takes a block past the ceiling; it never goes below 0 dB either (the
    // part's own peaks are the recording's).
    double start = before;
    if (peak > 0) {
        const double ceiling = 20 * std::log10(kCeiling / peak);
        after = std::max(0.0, std::min(after, ceiling));
        start = std::max(0.0, std::min(start, ceiling));
    }
    const double from = std::pow(10.0, start / 20);
    const double to = std::pow(10.0, after / 20);
    for (size_t i = 0; i < frames; ++i) {
        const auto gain = static_cast<float>(from + (to - from) * (static_cast<double>(i) + 1) /
                                                        static_cast<double>(frames));
        part[2 * i] *= gain;
        part[2 * i + 1] *= gain;
    }
    m_gainDb = after;
}

} // namespace lentara
