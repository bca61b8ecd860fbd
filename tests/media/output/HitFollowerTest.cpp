// SPDX-License-Identifier: GPL-3.0-or-later
// The follower's placing of hits on a timeline made by hand: the frame each hit starts on, once
// across the runs of a seam, none while the track holds still or plays nothing, and the
// stretcher's lead.
#include "output/HitFollower.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lentara;

namespace {

constexpr int kChunk = 1024;
constexpr double kRate = 48000;

// One run of the timeline: `frames` output frames from `outputFrame` playing source time
// `seconds` on at `speed`.
struct Played {
    int64_t outputFrame;
    int64_t frames;
    double seconds;
    double speed;
    double leadSeconds = 0;
};

// A one-frame impulse for every hit, so that each start shows as one sample.
FollowHits impulses(const std::vector<double>& seconds) {
    FollowHits hits;
    hits.sounds.push_back({1.0f});
    for (double s : seconds)
        hits.hits.push_back({s, 0});
    return hits;
}

// The output frames on which a hit started, rendering chunk by chunk up to `until`, with the
// runs appended as the track's renderer would, just before each chunk is rendered.
std::vector<int64_t> starts(const std::vector<Played>& runs, const FollowHits& hits,
                            int64_t until) {
    PlaybackTimeline timeline;
    HitFollower follower;
    std::vector<float> out(2 * kChunk);
    std::vector<int64_t> found;
    for (int64_t chunk = 0; chunk < until; chunk += kChunk) {
        for (const Played& run : runs) {
            const int64_t from = std::max(run.outputFrame, chunk);
            const int64_t to = std::min(run.outputFrame + run.frames, chunk + kChunk);
            // In blocks of 256, as the ring holds them.
            for (int64_t f = from; f < to; f += 256) {
                const int64_t n = std::min<int64_t>(256, to - f);
                timeline.append(f, n, 1, run.seconds + (f - run.outputFrame) * run.speed / kRate,
                                run.speed / kRate, run.leadSeconds);
            }
        }
        follower.render(out.data(), kChunk, chunk, &timeline, hits);
        for (int i = 0; i < kChunk; ++i) {
            if (out[2 * static_cast<size_t>(i)] != 0.0f)
                found.push_back(chunk + i);
        }
    }
    return found;
}

TEST(HitFollower, AHitStartsOnTheFrameThatPlaysItsSourceTime) {
    // Half speed from 1.0 s: source 1.01 s is played 960 frames in, 1.05 s 4800 frames in.
    const std::vector<Played> runs{{2048, 48000, 1.0, 0.5}};
    EXPECT_EQ(starts(runs, impulses({0.5, 1.01, 1.05, 1.3}), 16384),
              (std::vector<int64_t>{2048 + 960, 2048 + 4800}));
}

TEST(HitFollower, AHitOnALoopsSeamSoundsOnce) {
    // A pass from 1.0 s to 1.1 s (4800 frames), then the start again: hits on both bounds.
    const std::vector<Played> runs{{0, 4800, 1.0, 1.0}, {4800, 4800, 1.0, 1.0}};
    EXPECT_EQ(starts(runs, impulses({1.0, 1.05, 1.1}), 9600),
              (std::vector<int64_t>{0, 2400, 4800, 7200}));
}

TEST(HitFollower, NothingStartsWhileTheTrackHoldsStillOrIsSilent) {
    // A count-in (the track holds at 2.0 s), then the pass from 2.0 s; later a pause (no run)
    // and the track going on where it stopped.
    const std::vector<Played> runs{
        {0, 3000, 2.0, 0.0}, {3000, 4800, 2.0, 1.0}, {12000, 4800, 2.1, 1.0}};
    EXPECT_EQ(starts(runs, impulses({2.0, 2.05, 2.1, 2.15}), 17408),
              (std::vector<int64_t>{3000, 3000 + 2400, 12000, 12000 + 2400}));
}

TEST(HitFollower, TheStretchersLeadBringsHitsForward) {
    // The sound runs 10 ms of source ahead of the nominal time: a hit at 1.05 s sounds where
    // 1.04 s is nominally played.
    const std::vector<Played> runs{{0, 9600, 1.0, 1.0, 0.01}};
    EXPECT_EQ(starts(runs, impulses({1.05}), 9600), (std::vector<int64_t>{1920}));
}

} // namespace
