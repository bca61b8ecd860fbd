// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/PauseFinder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lentara {

namespace {

constexpr int kPerMillisecond = PauseFinder::kSampleRate / 1000;
// Levels are judged over 10 ms frames.
constexpr int kFrameMs = 10;
// A level this far below the loudest counts as silence even where the recording has no quieter
// frames (digital silence between phrases would otherwise pull the threshold to −100 dB).
constexpr double kSilenceBelowLoud = 50;
// Nor is a pause ever louder than this below the loud frames.
constexpr double kPauseBelowLoud = 12;
// Where between the quiet and the loud levels the threshold lies, in dB.
constexpr double kThresholdShare = 0.35;
// The onset: where the level, smoothed over this many milliseconds, first rises this far above
// the pause's floor.
constexpr int kOnsetSmoothMs = 3;
constexpr double kOnsetRise = 6;
// A loud stretch shorter than this whose loudest frame stays within kBumpAbove of the threshold is
// no phrase.
constexpr double kShortestPhrase = 0.3;
constexpr double kBumpAbove = 8;

// RBJ cookbook coefficients at kSampleRate, Q = 1/√2.
template <typename B>
void design(B& b, double hz, bool highPass) {
    const double w = 2 * std::numbers::pi * hz / PauseFinder::kSampleRate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    if (highPass) {
        b.b0 = (1 + c) / 2 / a0;
        b.b1 = -(1 + c) / a0;
    } else {
        b.b0 = (1 - c) / 2 / a0;
        b.b1 = (1 - c) / a0;
    }
    b.b2 = b.b0;
    b.a1 = -2 * c / a0;
    b.a2 = (1 - alpha) / a0;
}

double decibels(double meanSquare) {
    return 10 * std::log10(meanSquare + 1e-12);
}

double percentile(std::vector<double> values, double share) {
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(share * (values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

PauseFinder::PauseFinder() {
    design(m_highPass, 200, true);
    design(m_lowPass, 4000, false);
}

void PauseFinder::push(std::span<const float> samples) {
    for (const float sample : samples) {
        const double y = m_lowPass.step(m_highPass.step(sample));
        m_sum += y * y;
        if (++m_inMillisecond == kPerMillisecond) {
            m_energy.push_back(static_cast<float>(m_sum / kPerMillisecond));
            m_sum = 0;
            m_inMillisecond = 0;
        }
    }
}

double PauseFinder::pushedSeconds() const {
    return static_cast<double>(m_energy.size()) / 1000.0;
}

PhraseAnalysis PauseFinder::finish() const {
    PhraseAnalysis result;
    result.kind = PhraseAnalysis::Kind::finished;
    const size_t frames = m_energy.size() / kFrameMs;
    if (frames < 2)
        return result;
    std::vector<double> level(frames);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (int i = 0; i < kFrameMs; ++i)
            sum += m_energy[f * kFrameMs + static_cast<size_t>(i)];
        level[f] = decibels(sum / kFrameMs);
    }
    const double loud = percentile(level, 0.95);
    const double quiet = std::max(percentile(level, 0.05), loud - kSilenceBelowLoud);
    if (loud - quiet < kMinimumContrast) {
        m_threshold = loud;
        return result;
    }
    m_threshold = std::min(quiet + kThresholdShare * (loud - quiet), loud - kPauseBelowLoud);
    const double onsetLevel = std::min(quiet + kOnsetRise, m_threshold);

    // The level per millisecond over kOnsetSmoothMs, for the onsets.
    const auto smoothed = [&](size_t ms) {
        double sum = 0;
        int n = 0;
        for (size_t i = ms; i < m_energy.size() && n < kOnsetSmoothMs; ++i, ++n)
            sum += m_energy[i];
        return decibels(sum / std::max(n, 1));
    };
    // The onset of the sound that is loud at frame `loudFrame`: back from there to where the level
    // leaves the pause's floor, not before `earliestMs`.
    const auto onsetBefore = [&](size_t loudFrame, size_t earliestMs) {
        size_t ms = loudFrame * kFrameMs;
        while (ms > earliestMs && smoothed(ms - 1) > onsetLevel)
            --ms;
        return ms;
    };

    // Loud frames and quiet ones. A short bump barely over the threshold with a pause on either
    // side (a note of a music bed, a knock in the room) is not a phrase but part of the pause;
    // a quiet first syllable, which a word follows closely, stays.
    std::vector<bool> loudFrame(frames);
    for (size_t i = 0; i < frames; ++i)
        loudFrame[i] = level[i] >= m_threshold;
    const auto bumpFrames = static_cast<size_t>(kShortestPhrase * 1000 / kFrameMs);
    const auto pauseFrames = static_cast<size_t>(std::ceil(kMinimumPause * 1000 / kFrameMs));
    const auto quietRun = [&](size_t from, int direction) {
        size_t n = 0;
        for (auto i = static_cast<std::ptrdiff_t>(from);
             i >= 0 && i < static_cast<std::ptrdiff_t>(frames) && !loudFrame[size_t(i)] &&
             n < pauseFrames;
             i += direction)
            ++n;
        return n;
    };
    for (size_t i = 0; i < frames;) {
        if (!loudFrame[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        double peak = -1000;
        while (end < frames && loudFrame[end])
            peak = std::max(peak, level[end++]);
        const bool pauseBefore =
            i == 0 || quietRun(i - 1, -1) >= pauseFrames || quietRun(i - 1, -1) == i;
        const bool pauseAfter = end < frames && quietRun(end, 1) >= pauseFrames;
        if (end - i < bumpFrames && peak < m_threshold + kBumpAbove && pauseBefore && pauseAfter)
            std::fill(loudFrame.begin() + std::ptrdiff_t(i),
                      loudFrame.begin() + std::ptrdiff_t(end), false);
        i = end;
    }

    const auto minimumFrames = static_cast<size_t>(std::ceil(kMinimumPause * 1000 / kFrameMs));
    size_t f = 0;
    // The recording's first sound.
    while (f < frames && !loudFrame[f])
        ++f;
    if (f == frames)
        return result;
    const size_t firstOnset = onsetBefore(f, 0);
    result.starts.push_back(std::max(0.0, firstOnset / 1000.0 - kLead));
    result.pauses.push_back(firstOnset / 1000.0);
    while (f < frames) {
        // Through the sound, to the next quiet frame.
        while (f < frames && loudFrame[f])
            ++f;
        const size_t pauseStart = f;
        while (f < frames && !loudFrame[f])
            ++f;
        if (f == frames)
            break; // the quiet at the end is no pause before a phrase
        if (f - pauseStart < minimumFrames)
            continue;
        const size_t startMs = pauseStart * kFrameMs;
        const size_t onset = onsetBefore(f, startMs);
        const double start = std::max(startMs / 1000.0, onset / 1000.0 - kLead);
        result.starts.push_back(start);
        result.pauses.push_back((onset - startMs) / 1000.0);
    }
    return result;
}

} // namespace lentara
