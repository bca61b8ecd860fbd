// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/FocusSettings.h"
#include "focus/StereoBiquad.h"

#include <array>
#include <span>

namespace lentara {

// The equaliser's five sections in a row: a low shelf, peaks at 400 Hz, 1.5 kHz and 4 kHz (Q 1.4),
// a high shelf. Neighbouring bands add up, so each section's own gain is solved for: with g the
// sections' gains and r_i(g) the whole curve in dB at band i's frequency f_i, twelve steps of
//     g_i ← g_i + (t_i − r_i(g))        (each limited to ±24 dB)
// bring the curve at every f_i to its set gain t_i (within a hundredth of a dB at 44.1 and
// 48 kHz, whatever the settings). The shelves turn half an octave inside their band's frequency
// (141 Hz and 5.7 kHz), so that the curve is flat beyond it at about the set gain.
// Allocation-free; decode thread.
class Equaliser {
public:
    using Sections = std::array<BiquadCoefficients, EqualiserSettings::kBands>;

    explicit Equaliser(double rate = 48000) noexcept;

    // The sections for `settings` at `rate` (bypass is the caller's: the gains are designed).
    static Sections design(const EqualiserSettings& settings, double rate) noexcept;
    // The curve of `sections` at `frequency`, in decibels.
    static double magnitudeDb(const Sections& sections, double frequency, double rate) noexcept;

    // New gains; the state is kept, so a change while running goes on from the samples before.
    void setSettings(const EqualiserSettings& settings) noexcept;
    void reset() noexcept;
    // Interleaved stereo, in place.
    void process(std::span<float> frames) noexcept;
    double magnitudeDb(double frequency) const noexcept;

private:
    double m_rate;
    std::array<StereoBiquad, EqualiserSettings::kBands> m_sections;
};

} // namespace lentara
