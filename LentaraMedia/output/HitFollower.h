// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MetronomeBarPlayer.h"
#include "player/PlaybackTimeline.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lentara {

// The metronome's hits placed on the track as it is heard. The track's renderer notes on its
// timeline which source time each output frame plays (before the bar slot renders the same
// frames, see AudioOutput::render); a hit at source time t sounds at the output frame where the
// track plays t. For a run of the timeline with source time s(f) = s0 + (f − f0) × pace:
//
//     f = f0 + (t − s0 − lead) ÷ pace
//
// where lead is how far the stretcher's sound runs ahead of the run's nominal source times
// (PlaybackTimeline::Segment::leadSeconds).
// Each run covers the half-open source interval [s(first frame), s(end)) (both taken
// kRoundingSeconds earlier), and a run that continues where the last one ended (within
// kContinuitySeconds) starts where that one stopped, so that a hit on the boundary of two runs,
// or on a loop's seam, sounds once. Where no run
// covers a frame (paused, loading, starved) nothing new starts; voices already sounding ring
// out. A run that holds still (a count-in's bar) starts nothing either.
//
// Threads: the audio thread only. Never locks or allocates; the sounds are the hits' own.
class HitFollower {
public:
    // Voices sounding at once, at most; a new hit takes the oldest voice when all are in use.
    static constexpr size_t kVoices = 32;
    // Source times this close to where the last run ended continue it (a restart of the stretch
    // may begin a run within a frame or so of where the old one stopped).
    static constexpr double kContinuitySeconds = 0.002;
    // Every run's interval is taken this much earlier: a loop's bounds and a seek's target are
    // rounded to a frame, so a hit on a loop's start may lie up to half a frame before the run
    // that starts there, and one on its end up to half a frame before that run's end. About a
    // frame at the rates in use, far less than between two hits.
    static constexpr double kRoundingSeconds = 2e-5;

    // No voice sounds, and the next run starts afresh.
    void reset() noexcept;
    // Writes `frames` interleaved stereo frames from `outputFrame` into `out`: the voices
    // sounding, and the hits of `hits` that the timeline's runs reach in them. Without a
    // timeline, the voices ring out and nothing new starts.
    void render(float* out, int frames, int64_t outputFrame, const PlaybackTimeline* timeline,
                const FollowHits& hits) noexcept;

private:
    struct Voice {
        const std::vector<float>* sound = nullptr;
        int64_t startFrame = 0;
    };

    void startHits(int64_t outputFrame, int frames, const PlaybackTimeline& timeline,
                   const FollowHits& hits) noexcept;
    void startVoice(const std::vector<float>& sound, int64_t frame) noexcept;

    std::array<Voice, kVoices> m_voices{};
    size_t m_sounding = 0;
    // Where the last run ended (exclusive), nominal and as sounding; none after reset().
    struct Reached {
        double nominal = 0;
        double sound = 0;
    };
    std::optional<Reached> m_reached;
};

} // namespace lentara
