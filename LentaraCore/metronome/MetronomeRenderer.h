// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metronome/DrumVoiceBank.h"
#include "metronome/MetronomePattern.h"
#include "metronome/SeededNoise.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace lentara {

// Turns a pattern at a tempo into one mono 32-bit buffer that repeats seamlessly: sound running
// past the end is wrapped to the beginning. Tempos are integer beats per minute of the felt
// beat; frame counts and positions are 64-bit; the output sample rate is the bank's. Pure
// functions; the engine calls them on the main thread.
namespace MetronomeRenderer {

// round(beatsPerBar × 60 ÷ bpm × sampleRate), halves away from zero, in 64-bit floats.
// 0 when that is not a finite number.
qint64 barFrameCount(int bpm, const TimeSignature& timeSignature, double sampleRate) noexcept;
// Offset of `slot` from the start of its bar: round(slot × (60 ÷ bpm ÷ subdivisionsPerBeat) ×
// sampleRate). 0 when that is not a finite number.
qint64 slotFrame(qint64 slot, int bpm, const TimeSignature& timeSignature,
                 double sampleRate) noexcept;
// The same at a fractional tempo (a count-in at a track's tempo times the speed); the integer
// forms give exactly these at a whole number.
qint64 barFrameCountAt(double bpm, const TimeSignature& timeSignature, double sampleRate) noexcept;
qint64 slotFrameAt(qint64 slot, double bpm, const TimeSignature& timeSignature,
                   double sampleRate) noexcept;
// 1 for a click pattern (one bar as written), 2 for a drum pattern.
int barsInBuffer(const MetronomePattern& pattern) noexcept;

// One bar exactly as written: no variation, no room, no saturation; limited to ±1.
std::vector<float> renderBar(const MetronomePattern& pattern, int bpm,
                             const DrumVoiceBank& voices) noexcept;
// renderBar() at a fractional tempo.
std::vector<float> renderBarAt(const MetronomePattern& pattern, double bpm,
                               const DrumVoiceBank& voices) noexcept;
// The bar buffer, `bars` × barFrameCount samples. Without `bars`, barsInBuffer(pattern); a count
// below 1 counts as 1. Click patterns repeat renderBar; drum patterns vary the velocities per
// bar, add room sound, saturate and limit.
std::vector<float> renderBars(const MetronomePattern& pattern, int bpm, const DrumVoiceBank& voices,
                              std::optional<int> bars = std::nullopt) noexcept;

// Internal steps, exposed for the tests and the tools.

// Adds one hit at frame `start` (taken modulo the buffer length): velocity v limited to 0…1,
// the hard layer × v² plus the soft layer × (1 − v) × v.
void mixHit(std::span<float> buffer, const PatternHit& hit, qint64 start,
            const DrumVoiceBank& voices) noexcept;
// How far a hit's velocity may stray per bar of a drum pattern: 0 for the click voices, 0.04 kick,
// 0.05 snare, 0.08 rim, 0.12 hats and ride.
float variationSpread(DrumVoice voice) noexcept;
// The hit with velocity (r × spread + 1) × velocity, limited to 0.05…1; `r` in [−1, 1].
PatternHit variedHit(const PatternHit& hit, float r) noexcept;
// The generator of the velocity variation: seeded from the pattern's id (0x9E3779B9 instead
// of a seed of 0). One generator runs through all bars of a buffer.
SeededNoise variationGenerator(const MetronomePattern& pattern) noexcept;
// The drum bars before room, saturation and limiting: `bars` bars of varied hits, wrapped.
std::vector<float> mixBars(const MetronomePattern& pattern, int bpm, const DrumVoiceBank& voices,
                           int bars) noexcept;
// Mixes in room sound that is continuous where the buffer wraps: the reverb hears the whole
// buffer once before its output (× 0.14) is added.
void addRoom(std::span<float> buffer, double sampleRate) noexcept;
// The same samples, bit for bit, with little more than one pass of the reverb for a long buffer:
// the second pass stops where it has become the first. `remix` gives the buffer as it was
// before, should the second pass have to run to the end after all; it is called at most once.
void addRoom(std::span<float> buffer, double sampleRate,
             const std::function<std::vector<float>()>& remix) noexcept;
// tanh(1.2 × x) ÷ tanh(1.2), so that ±1 stays ±1.
void saturate(std::span<float> buffer) noexcept;
// Divides by the peak when the peak exceeds 1.
void limit(std::span<float> buffer) noexcept;

} // namespace MetronomeRenderer

} // namespace lentara
