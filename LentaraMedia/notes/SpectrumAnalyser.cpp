// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/SpectrumAnalyser.h"

#include "notes/NoteFinder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lentara {

namespace {

ConstantQ::Config transformConfig() {
    ConstantQ::Config config;
    config.sampleRate = SpectrumAnalyser::kSampleRate;
    config.lowestPitch = NoteSpectrum::kLowestPitch;
    config.bins = NoteSpectrum::kBins;
    return config;
}

// Copies samples [from, from + frame.size()) with silence outside `samples`.
void cut(std::span<const float> samples, int64_t from, std::span<float> frame) {
    const auto size = static_cast<int64_t>(samples.size());
    const auto length = static_cast<int64_t>(frame.size());
    const int64_t begin = std::clamp<int64_t>(-from, 0, length);
    const int64_t end = std::clamp<int64_t>(size - from, begin, length);
    std::fill(frame.begin(), frame.begin() + begin, 0.0f);
    std::copy(samples.begin() + (from + begin), samples.begin() + (from + end),
              frame.begin() + begin);
    std::fill(frame.begin() + end, frame.end(), 0.0f);
}

double princarg(double phase) {
    return phase - 2 * std::numbers::pi * std::round(phase / (2 * std::numbers::pi));
}

} // namespace

SpectrumAnalyser::SpectrumAnalyser()
    : m_transform(transformConfig())
    , m_frame(m_transform.frameLength())
    , m_pitches(size_t(m_transform.bins())) {
    m_peaks.reserve(size_t(m_transform.bins()));
    for (int c = 0; c < 2; ++c) {
        m_now[c].resize(size_t(m_transform.bins()));
        m_later[c].resize(size_t(m_transform.bins()));
    }
}

void SpectrumAnalyser::analyse(std::span<const float> left, std::span<const float> right,
                               int64_t centre, NoteSpectrum& result) {
    const auto half = static_cast<int64_t>(m_transform.frameLength() / 2);
    // The frame that gives the levels ends half a hop before the centre's; the one a hop later
    // is only needed at the peaks, for their pitch.
    const int64_t first = centre - half - int64_t(kHop / 2);
    const std::span<const float> channels[2] = {left, right};
    // Mono (the same samples twice) is measured once.
    const int count = left.data() == right.data() && left.size() == right.size() ? 1 : 2;
    for (int c = 0; c < count; ++c) {
        cut(channels[c], first, m_frame);
        m_transform.transform(m_frame, m_now[c]);
    }

    const auto bins = static_cast<size_t>(m_transform.bins());
    result.levels.resize(bins);
    for (size_t k = 0; k < bins; ++k) {
        // The channels' powers added. |X| = a/2 for a sine of amplitude a: the level
        // 10·log10(4·power) reads 0 dB at full scale.
        double power = 0;
        for (int c = 0; c < count; ++c)
            power += std::norm(std::complex<double>(m_now[c][k]));
        power /= count;
        result.levels[k] = float(10.0 * std::log10(std::max(4.0 * power, 1e-14)));
        m_pitches[k] = float(m_transform.pitchOf(double(k)));
    }

    m_peaks.clear();
    for (size_t k = 1; k + 1 < bins; ++k)
        if (result.levels[k] >= result.levels[k - 1] && result.levels[k] >= result.levels[k + 1])
            m_peaks.push_back(int(k));
    for (int c = 0; c < count; ++c) {
        cut(channels[c], first + int64_t(kHop), m_frame);
        m_transform.transform(m_frame, m_peaks, m_later[c]);
    }
    for (const int peak : m_peaks) {
        const auto k = size_t(peak);
        // The phase's turn over the hop, both channels weighted by their power:
        // f = f_k + princarg(Δφ − 2π·f_k·hop/fs) · fs / (2π·hop)
        std::complex<double> turn;
        for (int c = 0; c < count; ++c)
            turn +=
                std::complex<double>(m_later[c][k]) * std::conj(std::complex<double>(m_now[c][k]));
        const double fk = m_transform.frequencyOf(double(k));
        const double expected = 2 * std::numbers::pi * fk * double(kHop) / kSampleRate;
        const double f = fk + princarg(std::arg(turn) - expected) * kSampleRate /
                                  (2 * std::numbers::pi * double(kHop));
        m_pitches[k] = f > 0 ? float(69.0 + 12.0 * std::log2(f / 440.0)) : 0.0f;
    }
    findNotes(result.levels, m_pitches, result.notes);
}

} // namespace lentara
