// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomeFollow.h"

#include "metronome/DrumSynth.h"
#include "metronome/MetronomeRenderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace lentara::MetronomeFollow {

namespace {

// A drum sound carries its room this long past the voice (the room's RT60 is 0.28 s).
constexpr double kRoomTailSeconds = 0.5;
// Bars of a drum pattern's velocity variation before it repeats, as in its bar buffer.
constexpr int kVariedBars = 2;

} // namespace

// Beats past the end of the pattern's bar cycle through its beats 1 to patternBeats - 1, so beat 0
// sounds only at the start of a track bar. With a 3-beat pattern, track beats 0 to 4 take pattern
// beats 0, 1, 2, 1, 2. The first check also keeps the divisor below from being zero.
int64_t patternBeat(int64_t beatInBar, int64_t patternBeats) {
    if (patternBeats <= 1)
        return 0;
    if (beatInBar < patternBeats)
        return beatInBar;
    return 1 + (beatInBar - 1) % (patternBeats - 1);
}

std::vector<PlacedHit> place(const BeatGrid& grid, const MetronomePattern& pattern) {
    const auto beats = static_cast<int64_t>(grid.beats.size());
    const int64_t perBar = std::max(1, grid.beatsPerBar);
    const int64_t patternBeats = std::max<int64_t>(1, pattern.timeSignature.beatsPerBar);
    const int64_t subdivisions = std::max<int64_t>(1, pattern.timeSignature.subdivisionsPerBeat);
    if (beats < 2 || pattern.hits.empty())
        return {};

    // The velocities of each varied bar, drawn as the bar buffer draws them.
    std::vector<std::vector<PatternHit>> bars;
    // One generator runs on through both bars with one draw per hit in list order, so changing
    // either order changes the velocities.
    if (pattern.kind == MetronomePattern::Kind::drums) {
        SeededNoise generator = MetronomeRenderer::variationGenerator(pattern);
        for (int bar = 0; bar < kVariedBars; ++bar) {
            std::vector<PatternHit>& varied = bars.emplace_back();
            for (const PatternHit& hit : pattern.hits)
                varied.push_back(MetronomeRenderer::variedHit(hit, generator.nextSigned()));
        }
    } else {
        bars.push_back(pattern.hits);
    }

    std::vector<PlacedHit> placed;
    const int64_t firstBar = grid.barOf(0);
    const int64_t lastBar = grid.barOf(beats - 1);
    for (int64_t bar = firstBar; bar <= lastBar; ++bar) {
        const int64_t start = grid.barStartIndex(bar);
        // Counting from firstBar keeps the index non-negative even if the grid's first beat lies
        // in a negative bar.
        const std::vector<PatternHit>& hits =
            bars[static_cast<size_t>((bar - firstBar) % static_cast<int64_t>(bars.size()))];
        for (int64_t b = 0; b < perBar; ++b) {
            const int64_t beat = start + b;
            // The first and last bars may reach beyond the grid; only their beats inside it are
            // played.
            if (beat < 0 || beat >= beats)
                continue;
            const int64_t source = patternBeat(b, patternBeats);
            for (const PatternHit& hit : hits) {
                // With 4 subdivisions, slot 6 belongs to pattern beat 1 at offset 2, so it lands
                // half a beat after the track's beat. Offsets outside the range belong to another
                // pattern beat.
                const int64_t offset = hit.slot - source * subdivisions;
                if (offset < 0 || offset >= subdivisions)
                    continue;
                const double position =
                    static_cast<double>(beat) +
                    static_cast<double>(offset) / static_cast<double>(subdivisions);
                // Nothing after the last beat: the grid says nothing about the time there.
                if (position > static_cast<double>(beats - 1))
                    continue;
                const auto seconds = grid.secondsAt(position);
                if (!seconds)
                    continue;
                placed.push_back({*seconds, hit, position, offset == 0 && b == 0});
            }
        }
    }
    // Hits within a beat come in pattern order, which need not be time order. The stable sort
    // keeps simultaneous hits in that order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const PlacedHit& a, const PlacedHit& b) { return a.seconds < b.seconds; });
    return placed;
}

// Renders each distinct sound once and turns every placed hit into a time plus an index into those
// sounds.
FollowHits build(const BeatGrid& grid, const MetronomePattern& pattern,
                 const DrumVoiceBank& voices) {
    FollowHits result;
    const std::vector<PlacedHit> placed = place(grid, pattern);
    if (placed.empty())
        return result;
    const bool drums = pattern.kind == MetronomePattern::Kind::drums;
    const double rate = voices.sampleRate();

    // The gain the bar buffer's limiter would apply at the grid's tempo.
    const int bpm = MetronomeTempo::clamp(std::llround(grid.bpm > 0 ? grid.bpm : 100.0));
    // This bar is only measured, never played: its peak sets one gain for all the sounds.
    std::vector<float> bar;
    if (drums) {
        bar = MetronomeRenderer::mixBars(pattern, bpm, voices, kVariedBars);
        MetronomeRenderer::addRoom(bar, rate);
        MetronomeRenderer::saturate(bar);
    } else {
        bar.assign(static_cast<size_t>(std::max<qint64>(
                       1, MetronomeRenderer::barFrameCount(bpm, pattern.timeSignature, rate))),
                   0.0f);
        for (const PatternHit& hit : pattern.hits)
            MetronomeRenderer::mixHit(
                bar, hit, MetronomeRenderer::slotFrame(hit.slot, bpm, pattern.timeSignature, rate),
                voices);
    }
    const float peak = DrumSynth::peak(bar);
    // A peak of 1.25 gives a gain of 0.8; a bar that peaks at 1 or below is not boosted.
    const float gain = peak > 1.0f ? 1.0f / peak : 1.0f;

    // One sound per voice and velocity.
    std::map<std::pair<DrumVoice, float>, uint32_t> made;
    result.hits.reserve(placed.size());
    for (const PlacedHit& p : placed) {
        const auto key = std::pair{p.hit.voice, p.hit.velocity};
        // Velocities are matched exactly. They come from the few prepared bars, so the number of
        // sounds is bounded by the pattern, not by the track's length.
        auto found = made.find(key);
        if (found == made.end()) {
            const size_t voiceLength = voices[p.hit.voice].size();
            const size_t tail = drums ? static_cast<size_t>(kRoomTailSeconds * rate) : 0;
            std::vector<float> sound(voiceLength + tail, 0.0f);
            // A voice the bank lacks gives an empty sound outside drum patterns; it is still
            // stored, so its hits have a valid index.
            if (!sound.empty()) {
                MetronomeRenderer::mixHit(sound, p.hit, 0, voices);
                if (drums) {
                    MetronomeRenderer::addRoom(sound, rate);
                    MetronomeRenderer::saturate(sound);
                }
                // The gain comes last because the peak was measured after room and saturation.
                for (float& x : sound)
                    x = x * gain;
            }
            // The index is taken before the push, when the list's size is the position the new
            // sound will have.
            found = made.emplace(key, static_cast<uint32_t>(result.sounds.size())).first;
            result.sounds.push_back(std::move(sound));
        }
        result.hits.push_back({p.seconds, found->second});
    }
    return result;
}

} // namespace lentara::MetronomeFollow
