// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomeRenderer.h"

#include "metronome/DrumSynth.h"
#include "metronome/RoomReverb.h"
#include "metronome/Tanh32.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace lentara::MetronomeRenderer {

namespace {

// Room sound of drum patterns.
constexpr float kRoomRt60 = 0.28f;
constexpr float kRoomDamping = 0.35f;
constexpr float kRoomLevel = 0.14f;
// The 32-bit value of tanh(1.2).
constexpr float kTanhOfSaturationDrive = 0.8336546f;
constexpr float kSaturationDrive = 1.2f;
constexpr quint32 kFallbackSeed = 0x9E3779B9u;
// How much of a bar buffer's room is worked out in full, at most (see addRoom).
constexpr double kAheadSeconds = 2.0;

// Rounds halves away from zero; 0 for values that are not finite or too large for a frame.
qint64 roundedFrames(double frames) noexcept {
    constexpr double kLimit = 4.0e18;
    if (!(std::fabs(frames) < kLimit)) {
        return 0;
    }
    return static_cast<qint64>(std::round(frames));
}

qint64 positiveModulo(qint64 value, qint64 modulus) noexcept {
    const qint64 remainder = value % modulus;
    return remainder < 0 ? remainder + modulus : remainder;
}

} // namespace

qint64 barFrameCount(int bpm, const TimeSignature& timeSignature, double sampleRate) noexcept {
    return barFrameCountAt(static_cast<double>(bpm), timeSignature, sampleRate);
}

qint64 barFrameCountAt(double bpm, const TimeSignature& timeSignature, double sampleRate) noexcept {
    const double beats = static_cast<double>(timeSignature.beatsPerBar);
    return roundedFrames(beats * 60.0 / bpm * sampleRate);
}

qint64 slotFrame(qint64 slot, int bpm, const TimeSignature& timeSignature,
                 double sampleRate) noexcept {
    return slotFrameAt(slot, static_cast<double>(bpm), timeSignature, sampleRate);
}

qint64 slotFrameAt(qint64 slot, double bpm, const TimeSignature& timeSignature,
                   double sampleRate) noexcept {
    const double slotSeconds = 60.0 / bpm / static_cast<double>(timeSignature.subdivisionsPerBeat);
    return roundedFrames(static_cast<double>(slot) * slotSeconds * sampleRate);
}

int barsInBuffer(const MetronomePattern& pattern) noexcept {
    return pattern.kind == MetronomePattern::Kind::click ? 1 : 2;
}

void mixHit(std::span<float> buffer, const PatternHit& hit, qint64 start,
            const DrumVoiceBank& voices) noexcept {
    const qint64 length = static_cast<qint64>(buffer.size());
    const std::vector<float>& hard = voices[hit.voice];
    if (length == 0 || hard.empty()) {
        return;
    }
    const std::vector<float>& soft = voices.soft(hit.voice);
    float v = hit.velocity;
    if (!(v > 0.0f)) {
        v = 0.0f;
    } else if (v > 1.0f) {
        v = 1.0f;
    }
    // Full strength is all hard layer; the darker soft layer peaks at v = 0.5.
    const float hardGain = v * v;
    const float softGain = (1.0f - v) * v;

    const size_t hardCount = hard.size();
    const size_t softCount = soft.size();
    size_t position = static_cast<size_t>(positiveModulo(start, length));
    size_t j = 0;
    while (j < hardCount) {
        // Up to the end of the buffer, then on from its start.
        const size_t end = std::min(hardCount, j + (buffer.size() - position));
        for (; j < end; ++j, ++position) {
            const float softPart = j < softCount ? soft[j] * softGain : 0.0f;
            buffer[position] = buffer[position] + (hard[j] * hardGain + softPart);
        }
        position = 0;
    }
}

float variationSpread(DrumVoice voice) noexcept {
    switch (voice) {
    case DrumVoice::clickHigh:
    case DrumVoice::clickLow:
        return 0.0f;
    case DrumVoice::kick:
        return 0.04f;
    case DrumVoice::snare:
        return 0.05f;
    case DrumVoice::rim:
        return 0.08f;
    case DrumVoice::hatClosed:
    case DrumVoice::hatOpen:
    case DrumVoice::ride:
        return 0.12f;
    }
    return 0.0f;
}

PatternHit variedHit(const PatternHit& hit, float r) noexcept {
    float velocity = (r * variationSpread(hit.voice) + 1.0f) * hit.velocity;
    if (!(velocity >= 0.05f)) {
        velocity = 0.05f;
    } else if (velocity > 1.0f) {
        velocity = 1.0f;
    }
    return {hit.slot, hit.voice, velocity};
}

SeededNoise variationGenerator(const MetronomePattern& pattern) noexcept {
    const quint32 seed = SeededNoise::seed(pattern.id);
    return SeededNoise{seed == 0 ? kFallbackSeed : seed};
}

std::vector<float> mixBars(const MetronomePattern& pattern, int bpm, const DrumVoiceBank& voices,
                           int bars) noexcept {
    const qint64 barCount = std::max(bars, 1);
    const qint64 barFrames = barFrameCount(bpm, pattern.timeSignature, voices.sampleRate());
    if (barFrames <= 0 || barFrames > std::numeric_limits<qint64>::max() / barCount) {
        return {};
    }
    const qint64 total = barCount * barFrames;
    std::vector<float> buffer(static_cast<size_t>(total), 0.0f);

    // One generator for the whole buffer: its state runs on from bar to bar.
    SeededNoise generator = variationGenerator(pattern);
    std::vector<PatternHit> varied(pattern.hits.size());
    for (qint64 bar = 0; bar < barCount; ++bar) {
        // One draw per hit, in stored order, whatever the voice.
        for (size_t k = 0; k < pattern.hits.size(); ++k) {
            varied[k] = variedHit(pattern.hits[k], generator.nextSigned());
        }
        for (const PatternHit& hit : varied) {
            const qint64 start =
                slotFrame(hit.slot, bpm, pattern.timeSignature, voices.sampleRate()) +
                bar * barFrames;
            mixHit(buffer, hit, start, voices);
        }
    }
    return buffer;
}

void addRoom(std::span<float> buffer, double sampleRate) noexcept {
    addRoom(buffer, sampleRate, {});
}

void addRoom(std::span<float> buffer, double sampleRate,
             const std::function<std::vector<float>()>& remix) noexcept {
    constexpr size_t kBlock = 1024;
    const size_t length = buffer.size();
    // The mixing pass is worked out sample by sample over the first seconds only (all of the
    // buffer without `remix`).
    size_t ahead = length;
    if (remix && sampleRate > 0.0 && kAheadSeconds * sampleRate < static_cast<double>(length)) {
        ahead = static_cast<size_t>(kAheadSeconds * sampleRate) / kBlock * kBlock;
    }
    RoomReverb reverb(sampleRate, kRoomRt60, kRoomDamping);
    std::array<float, kBlock> wet;

    // Warm-up: the reverb hears the whole buffer once, so the tail that enters at the start of
    // the mixing pass is the tail of the buffer's own end. From `ahead` on, its output is already
    // added to the buffer (see below).
    for (size_t i = 0; i < length; i += kBlock) {
        const size_t count = std::min(kBlock, length - i);
        reverb.process(buffer.subspan(i, count), std::span(wet).first(count));
        if (i >= ahead) {
            for (size_t k = 0; k < count; ++k) {
                buffer[i + k] = buffer[i + k] + kRoomLevel * wet[k];
            }
        }
    }

    // The mixing pass differs from the warm-up only by the tail it starts with. A fresh reverb
    // replaying the warm-up beside it shows when that difference has died out: once both are in
    // the same state, bit for bit (in practice within a few beats), the mixing pass gives the
    // warm-up's output from there on, which is what the buffer holds beyond `ahead`.
    std::optional<RoomReverb> replay;
    if (ahead < length) {
        replay.emplace(sampleRate, kRoomRt60, kRoomDamping);
    }
    std::array<float, kBlock> replayed;
    for (size_t i = 0; i < ahead; i += kBlock) {
        const size_t count = std::min(kBlock, ahead - i);
        if (replay) {
            if (reverb.sameState(*replay)) {
                replay.reset();
            } else {
                replay->process(buffer.subspan(i, count), std::span(replayed).first(count));
            }
        }
        reverb.process(buffer.subspan(i, count), std::span(wet).first(count));
        for (size_t k = 0; k < count; ++k) {
            buffer[i + k] = buffer[i + k] + kRoomLevel * wet[k];
        }
    }
    if (!replay || reverb.sameState(*replay)) {
        return;
    }
    // The states have not met: the mixing pass goes on to the end, over the buffer's samples as
    // they were before the warm-up's output was added.
    const std::vector<float> dry = remix();
    for (size_t i = ahead; i < length && i < dry.size(); i += kBlock) {
        const size_t count = std::min({kBlock, length - i, dry.size() - i});
        reverb.process(std::span(dry).subspan(i, count), std::span(wet).first(count));
        for (size_t k = 0; k < count; ++k) {
            buffer[i + k] = dry[i + k] + kRoomLevel * wet[k];
        }
    }
}

void saturate(std::span<float> buffer) noexcept {
    // A block at a time, each step over the whole block, so that the tangent runs four lanes
    // wide; every sample still sees the same three operations in the same order.
    constexpr size_t kBlock = 512;
    for (size_t i = 0; i < buffer.size(); i += kBlock) {
        const std::span<float> block = buffer.subspan(i, std::min(kBlock, buffer.size() - i));
        for (float& x : block) {
            x = kSaturationDrive * x;
        }
        Tanh32::apply(block);
        for (float& x : block) {
            x = x / kTanhOfSaturationDrive;
        }
    }
}

void limit(std::span<float> buffer) noexcept {
    const float largest = DrumSynth::peak(buffer);
    if (largest > 1.0f) {
        for (float& x : buffer) {
            x = x / largest;
        }
    }
}

std::vector<float> renderBar(const MetronomePattern& pattern, int bpm,
                             const DrumVoiceBank& voices) noexcept {
    return renderBarAt(pattern, static_cast<double>(bpm), voices);
}

std::vector<float> renderBarAt(const MetronomePattern& pattern, double bpm,
                               const DrumVoiceBank& voices) noexcept {
    const qint64 length = barFrameCountAt(bpm, pattern.timeSignature, voices.sampleRate());
    if (length <= 0) {
        return {};
    }
    std::vector<float> buffer(static_cast<size_t>(length), 0.0f);
    for (const PatternHit& hit : pattern.hits) {
        mixHit(buffer, hit, slotFrameAt(hit.slot, bpm, pattern.timeSignature, voices.sampleRate()),
               voices);
    }
    limit(buffer);
    return buffer;
}

std::vector<float> renderBars(const MetronomePattern& pattern, int bpm, const DrumVoiceBank& voices,
                              std::optional<int> bars) noexcept {
    const int barCount = bars ? std::max(*bars, 1) : barsInBuffer(pattern);
    if (pattern.kind == MetronomePattern::Kind::click) {
        std::vector<float> bar = renderBar(pattern, bpm, voices);
        if (barCount == 1) {
            return bar;
        }
        std::vector<float> buffer;
        buffer.reserve(bar.size() * static_cast<size_t>(barCount));
        for (int k = 0; k < barCount; ++k) {
            buffer.insert(buffer.end(), bar.begin(), bar.end());
        }
        return buffer;
    }
    std::vector<float> buffer = mixBars(pattern, bpm, voices, barCount);
    addRoom(buffer, voices.sampleRate(), [&] { return mixBars(pattern, bpm, voices, barCount); });
    saturate(buffer);
    limit(buffer);
    return buffer;
}

} // namespace lentara::MetronomeRenderer
