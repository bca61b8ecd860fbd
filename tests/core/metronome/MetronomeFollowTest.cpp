// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern laid on a track's beats: grooves stretched beat by beat over a drifting grid, the
// accent on the grid's bar starts, and the sounds the hits make.
#include "metronome/MetronomeFollow.h"

#include "metronome/MetronomeRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace lentara;

namespace {

// Beats that slow down from 120 to about 100 beats per minute, three of them a pick-up before
// the first bar.
BeatGrid driftingGrid(int beatsPerBar = 4, int firstBarBeat = 3) {
    BeatGrid grid;
    double t = 0.4;
    for (int i = 0; i < 40; ++i) {
        grid.beats.push_back(t);
        t += 0.5 + 0.0025 * i;
    }
    grid.beatsPerBar = beatsPerBar;
    grid.firstBarBeat = firstBarBeat;
    grid.bpm = 110;
    grid.confidence = 1;
    return grid;
}

MetronomePattern pattern(const char* id) {
    return *MetronomePattern::named(QString::fromLatin1(id));
}

struct GrooveCase {
    const char* id;
};

class GrooveOnTheGrid : public testing::TestWithParam<GrooveCase> {};

// Every hit of the pattern sits at its slot's fraction of the track's beat where it falls, in
// bar after bar of the grid (pick-up included), whatever the tempo there.
TEST_P(GrooveOnTheGrid, EveryHitSitsAtItsFractionOfTheBeatThere) {
    const MetronomePattern p = pattern(GetParam().id);
    const BeatGrid grid = driftingGrid();
    const auto placed = MetronomeFollow::place(grid, p);
    const qint64 subdivisions = p.timeSignature.subdivisionsPerBeat;
    ASSERT_FALSE(placed.empty());
    size_t expected = 0;
    for (size_t beat = 0; beat < grid.beats.size(); ++beat) {
        const int64_t inBar = ((static_cast<int64_t>(beat) - grid.firstBarBeat) % 4 + 4) % 4;
        const int64_t source = MetronomeFollow::patternBeat(inBar, p.timeSignature.beatsPerBar);
        for (const PatternHit& hit : p.hits) {
            const int64_t offset = hit.slot - source * subdivisions;
            if (offset >= 0 && offset < subdivisions &&
                (offset == 0 || beat + 1 < grid.beats.size()))
                ++expected;
        }
    }
    EXPECT_EQ(placed.size(), expected);
    for (size_t i = 0; i < placed.size(); ++i) {
        const auto& h = placed[i];
        const auto beat = static_cast<size_t>(std::floor(h.position));
        const double fraction = h.position - static_cast<double>(beat);
        const double span =
            beat + 1 < grid.beats.size() ? grid.beats[beat + 1] - grid.beats[beat] : 0.0;
        EXPECT_NEAR(h.seconds, grid.beats[beat] + fraction * span, 1e-9) << i;
        const int64_t inBar = ((static_cast<int64_t>(beat) - grid.firstBarBeat) % 4 + 4) % 4;
        const int64_t source = MetronomeFollow::patternBeat(inBar, p.timeSignature.beatsPerBar);
        EXPECT_NEAR(fraction,
                    static_cast<double>(h.hit.slot - source * subdivisions) /
                        static_cast<double>(subdivisions),
                    1e-9)
            << i;
        if (i > 0) {
            EXPECT_LE(placed[i - 1].seconds, h.seconds);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, GrooveOnTheGrid,
                         testing::Values(GrooveCase{"click-4-4"}, GrooveCase{"rock"},
                                         GrooveCase{"bossa-nova"}, GrooveCase{"swing"},
                                         GrooveCase{"shuffle"}, GrooveCase{"click-3-4"},
                                         GrooveCase{"jig"}),
                         [](const auto& info) {
                             std::string name = info.param.id;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Swing's second triplet on the ride sits two thirds into the beat it belongs to, the beat
// being as long as the track has it there: early and late in a slowing grid.
TEST(MetronomeFollow, SwingKeepsItsTripletWithinTheDriftingBeat) {
    const BeatGrid grid = driftingGrid(4, 0);
    const auto placed = MetronomeFollow::place(grid, pattern("swing"));
    for (size_t beat : {size_t{1}, size_t{33}}) {
        const double want = grid.beats[beat] + (grid.beats[beat + 1] - grid.beats[beat]) * 2 / 3;
        const bool found = std::any_of(placed.begin(), placed.end(), [&](const auto& h) {
            return h.hit.voice == DrumVoice::ride && std::abs(h.seconds - want) < 1e-9;
        });
        EXPECT_TRUE(found) << "beat " << beat;
    }
}

struct AccentCase {
    const char* id;
    int gridBeatsPerBar;
};

class AccentOnBarStarts : public testing::TestWithParam<AccentCase> {};

// The click's accent (its high click) falls on every bar start of the grid and nowhere else,
// also where the pattern's bar is shorter or longer than the grid's.
TEST_P(AccentOnBarStarts, TheHighClickIsOnEveryBarStartOnly) {
    const AccentCase& c = GetParam();
    const BeatGrid grid = driftingGrid(c.gridBeatsPerBar, 1);
    const auto placed = MetronomeFollow::place(grid, pattern(c.id));
    int64_t barStarts = 0;
    for (const auto& h : placed) {
        const auto beat = static_cast<int64_t>(std::llround(h.position));
        const bool onBarStart = h.position == static_cast<double>(beat) && grid.isBarStart(beat);
        EXPECT_EQ(h.hit.voice == DrumVoice::clickHigh, onBarStart) << h.position;
        EXPECT_EQ(h.barStart, onBarStart) << h.position;
        barStarts += onBarStart ? 1 : 0;
    }
    EXPECT_EQ(barStarts, grid.barCount());
}

INSTANTIATE_TEST_SUITE_P(Meters, AccentOnBarStarts,
                         testing::Values(AccentCase{"click-4-4", 4}, AccentCase{"click-3-4", 3},
                                         AccentCase{"click-3-4", 4}, AccentCase{"click-4-4", 3},
                                         AccentCase{"click-6-8", 2}),
                         [](const auto& info) {
                             std::string name = info.param.id;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + "_on" + std::to_string(info.param.gridBeatsPerBar);
                         });

// Each hit sounds as the bar buffer would mix it: hard × v² + soft × (1 − v) × v, one sound per
// voice and velocity.
TEST(MetronomeFollow, ClickSoundsAreTheMixedLayers) {
    const DrumVoiceBank voices(48000);
    const BeatGrid grid = driftingGrid();
    const FollowHits hits = MetronomeFollow::build(grid, pattern("click-4-4"), voices);
    ASSERT_EQ(hits.sounds.size(), 2u);
    ASSERT_EQ(hits.hits.size(), MetronomeFollow::place(grid, pattern("click-4-4")).size());
    for (const auto& hit : hits.hits) {
        ASSERT_LT(hit.sound, hits.sounds.size());
    }
    const PatternHit accent{0, DrumVoice::clickHigh, 1.0f};
    std::vector<float> expected(voices[DrumVoice::clickHigh].size(), 0.0f);
    MetronomeRenderer::mixHit(expected, accent, 0, voices);
    const auto& first = hits.sounds[hits.hits[3].sound]; // beat 3 starts bar 1
    EXPECT_EQ(first, expected);
}

TEST(MetronomeFollow, NoHitsWithoutTwoBeats) {
    BeatGrid grid;
    grid.beats = {1.0};
    EXPECT_TRUE(MetronomeFollow::place(grid, pattern("rock")).empty());
    EXPECT_TRUE(MetronomeFollow::build(grid, pattern("rock"), DrumVoiceBank(48000)).hits.empty());
}

} // namespace
