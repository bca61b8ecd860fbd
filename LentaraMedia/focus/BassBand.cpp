// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/BassBand.h"

#include <cmath>

namespace lentara {

// Builds the low-pass from three second-order sections that share one cutoff and differ in Q;
// process() runs them in series over the same frames, so their gains multiply and magnitudeDb()
// can add their decibels.
BassBand::BassBand(double rate) noexcept
    : m_rate(rate) {
    for (size_t k = 0; k < m_sections.size(); ++k) {
        const double theta = M_PI * static_cast<double>(2 * k + 1) / 12;
        // The Qs come to about 0.52, 0.71 and 1.93; their product, 0.71, is the filter's −3 dB at
        // the cutoff.
        m_sections[k].c = BiquadCoefficients::lowPass(kCutoff, 1 / (2 * std::cos(theta)), rate);
    }
}

void BassBand::reset() noexcept {
    for (StereoBiquad& section : m_sections)
        section.reset();
}

void BassBand::process(std::span<float> frames) noexcept {
    for (StereoBiquad& section : m_sections)
        section.process(frames);
}

double BassBand::magnitudeDb(double frequency) const noexcept {
    double db = 0;
    for (const StereoBiquad& section : m_sections)
        db += section.c.magnitudeDb(frequency, m_rate);
    return db;
}

} // namespace lentara
