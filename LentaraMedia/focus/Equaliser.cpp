// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/Equaliser.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Turns five band gains into a chain of biquads and runs stereo samples through it. design()
// starts from the wanted gains, measures the curve of the whole chain and corrects each section
// until the curve fits. setSettings() loads the result into the running sections, and process()
// passes the buffer through them one after another.
constexpr double kPeakQ = 1.4;
// Half an octave is a factor of √2: 100 · 1.4142 = 141.42 and 8000 / 1.4142 = 5656.85.
constexpr double kLowShelfCorner = 141.42;
constexpr double kHighShelfCorner = 5656.85;
constexpr int kSolverSteps = 12;
constexpr double kSectionLimit = 24;

Equaliser::Sections sectionsFor(const std::array<double, EqualiserSettings::kBands>& gains,
                                double rate) noexcept {
    const auto& f = EqualiserSettings::kFrequencies;
    return {BiquadCoefficients::lowShelf(kLowShelfCorner, gains[0], rate),
            BiquadCoefficients::peak(f[1], kPeakQ, gains[1], rate),
            BiquadCoefficients::peak(f[2], kPeakQ, gains[2], rate),
            BiquadCoefficients::peak(f[3], kPeakQ, gains[3], rate),
            BiquadCoefficients::highShelf(kHighShelfCorner, gains[4], rate)};
}

} // namespace

Equaliser::Equaliser(double rate) noexcept
    : m_rate(rate) {}

Equaliser::Sections Equaliser::design(const EqualiserSettings& settings, double rate) noexcept {
    std::array<double, EqualiserSettings::kBands> targets{};
    for (size_t i = 0; i < targets.size(); ++i)
        targets[i] = std::clamp(settings.gains[i], -EqualiserSettings::kMaximumGain,
                                EqualiserSettings::kMaximumGain);
    std::array<double, EqualiserSettings::kBands> gains = targets;
    for (int step = 0; step < kSolverSteps; ++step) {
        // Built once per step, before any gain moves, so that every band is corrected against the
        // same curve.
        const Sections sections = sectionsFor(gains, rate);
        for (size_t i = 0; i < gains.size(); ++i) {
            const double reached = magnitudeDb(sections, EqualiserSettings::kFrequencies[i], rate);
            // With a target of 6 dB and neighbours lifting the curve to 7.5 dB, a section at 6 dB
            // goes down to 4.5 dB.
            gains[i] = std::clamp(gains[i] + targets[i] - reached, -kSectionLimit, kSectionLimit);
        }
    }
    // The last step changed the gains after its sections were built, so they are built once more.
    return sectionsFor(gains, rate);
}

double Equaliser::magnitudeDb(const Sections& sections, double frequency, double rate) noexcept {
    double db = 0;
    // Sections in series multiply their magnitudes, so their decibels add.
    for (const BiquadCoefficients& section : sections)
        db += section.magnitudeDb(frequency, rate);
    return db;
}

void Equaliser::setSettings(const EqualiserSettings& settings) noexcept {
    const Sections sections = design(settings, m_rate);
    for (size_t i = 0; i < sections.size(); ++i)
        m_sections[i].c = sections[i];
}

void Equaliser::reset() noexcept {
    for (StereoBiquad& section : m_sections)
        section.reset();
}

void Equaliser::process(std::span<float> frames) noexcept {
    for (StereoBiquad& section : m_sections)
        section.process(frames);
}

double Equaliser::magnitudeDb(double frequency) const noexcept {
    double db = 0;
    for (const StereoBiquad& section : m_sections)
        db += section.c.magnitudeDb(frequency, m_rate);
    return db;
}

} // namespace lentara
