// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metronome/MetronomePattern.h"

#include <span>
#include <vector>

namespace lentara {

// Phase-accumulating square wave, 32-bit. The first value is for phase = increment, not 0.
struct SquareOscillator {
    float phase = 0.0f;
    // Frequency ÷ sample rate.
    float increment = 0.0f;

    SquareOscillator() = default;
    SquareOscillator(float frequency, float sampleRate) noexcept
        : increment(frequency / sampleRate) {}

    float next() noexcept {
        phase = phase + increment;
        if (phase >= 1.0f) {
            phase -= 1.0f;
        }
        return phase < 0.5f ? 1.0f : -1.0f;
    }
};

// The synthesised sounds of the metronome: mono 32-bit samples, deterministic for a given voice
// and sample rate (every noise source starts from a fixed seed). Sample rates are in hertz and
// are turned into 32-bit floats for the arithmetic; a rate that is not a positive finite number
// gives empty sounds. Pure functions, callable from any thread.
namespace DrumSynth {

// Full-strength layer: the raw sound, faded out over its last 10 ms, normalised to the voice's
// peak (clickHigh 0.8, clickLow 0.7, kick 0.95, snare 0.8, rim 0.55, hats 0.35, ride 0.45).
std::vector<float> render(DrumVoice voice, double sampleRate) noexcept;
// Soft layer: `soften` of `render`.
std::vector<float> renderSoft(DrumVoice voice, double sampleRate) noexcept;

// Raw sounds, before fade and normalisation.
// A sine at `frequency` hertz with a fast exponential decay, 50 ms.
std::vector<float> click(float frequency, double sampleRate) noexcept;
// A falling sine from 195 Hz toward 45 Hz over a short low-passed noise thump, 0.5 s.
std::vector<float> kick(double sampleRate) noexcept;
// Three bent sines and band-limited noise, saturated, 0.3 s.
std::vector<float> snare(double sampleRate) noexcept;
// Two sines and narrow-band noise, saturated, 80 ms.
std::vector<float> rim(double sampleRate) noexcept;
// Six square waves and noise, high-passed: 0.13 s closed, 0.5 s open.
std::vector<float> hat(bool open, double sampleRate) noexcept;
// Metal wash, a bell, a ping and sizzle, 1 s.
std::vector<float> ride(double sampleRate) noexcept;

// Multiplies the last min(count, sampleRate × 0.01) samples by a falling ramp whose last value
// is 0.
std::vector<float> fadedOut(std::vector<float> samples, double sampleRate) noexcept;
// Scales the samples so that the largest absolute value is `toPeak`; an all-zero (or empty)
// list comes back unchanged.
std::vector<float> normalised(std::vector<float> samples, float toPeak) noexcept;
// The darker, quieter layer of a finished hard layer: same length, 0.6 × its peak. Click voices
// are only scaled; the others are low-passed first.
std::vector<float> soften(std::span<const float> samples, DrumVoice voice,
                          double sampleRate) noexcept;

// The largest absolute sample value; 0 for an empty list.
float peak(std::span<const float> samples) noexcept;

// Number of samples in `seconds`: the 32-bit product seconds × sampleRate truncated toward
// zero; 0 when it is not a positive finite number or does not fit 32 bits.
qint64 sampleCount(float seconds, float sampleRate) noexcept;

} // namespace DrumSynth

} // namespace lentara
