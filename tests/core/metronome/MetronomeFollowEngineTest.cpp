// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's follow state on a fake bar player: when it follows the track, what it hands over,
// the beat it shows, and the way back to its own tempo, bar buffer and all.
#include "metronome/MetronomeEngine.h"

#include "FakeBarPlayer.h"
#include "FakeTaskScheduler.h"
#include "metronome/MetronomeRenderer.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace lentara;
using namespace std::chrono_literals;

namespace {

// Beats every half second from 1 s, four to the bar from the third beat (a pick-up of two).
BeatGrid steadyGrid() {
    BeatGrid grid;
    for (int i = 0; i < 32; ++i)
        grid.beats.push_back(1.0 + 0.5 * i);
    grid.beatsPerBar = 4;
    grid.firstBarBeat = 2;
    grid.bpm = 120;
    grid.confidence = 0.9;
    return grid;
}

class MetronomeFollowEngineTest : public testing::Test {
protected:
    MetronomeEngine& engine() {
        if (!m_engine) {
            m_preferences = std::make_unique<AppPreferences>(m_store);
            m_engine = std::make_unique<MetronomeEngine>(*m_preferences, m_player, m_scheduler);
        }
        return *m_engine;
    }

    InMemoryPreferenceStore m_store;
    FakeBarPlayer m_player;
    FakeTaskScheduler m_scheduler;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<MetronomeEngine> m_engine;
};

TEST_F(MetronomeFollowEngineTest, FollowTrackIsAPreferenceOffByDefault) {
    EXPECT_FALSE(engine().followTrack());
    QSignalSpy changed(&engine(), &MetronomeEngine::followTrackChanged);
    engine().setFollowTrack(true);
    engine().setFollowTrack(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(m_preferences->metronomeFollowTrack());

    m_engine.reset();
    EXPECT_TRUE(engine().followTrack());
}

// Following needs the preference, a grid and a running metronome, in any order; without any of
// them the engine plays its bar buffer at its own tempo, exactly the one it played before.
TEST_F(MetronomeFollowEngineTest, FollowsOnlyWithThePreferenceAGridAndRunning) {
    engine().setTempo(90);
    engine().start();
    ASSERT_EQ(m_player.scheduled.size(), 1u);
    const std::vector<float> ownBar = m_player.scheduled.back();
    QSignalSpy following(&engine(), &MetronomeEngine::followingChanged);

    engine().setFollowTrack(true);
    EXPECT_FALSE(engine().isFollowing()) << "no grid yet";
    EXPECT_TRUE(m_player.followed.empty());

    engine().setTrackGrid(steadyGrid());
    EXPECT_TRUE(engine().isFollowing());
    ASSERT_EQ(m_player.followed.size(), 1u);
    EXPECT_TRUE(m_player.following);
    EXPECT_TRUE(m_player.playing);

    // The pattern's own tempo plays no part while following.
    engine().setTempo(150);
    m_scheduler.advance(MetronomeEngine::kRerenderDelay);
    EXPECT_EQ(m_player.followed.size(), 1u);
    EXPECT_EQ(m_player.scheduled.size(), 1u);

    engine().setTrackGrid(std::nullopt);
    EXPECT_FALSE(engine().isFollowing());
    ASSERT_EQ(m_player.scheduled.size(), 2u);
    EXPECT_FALSE(m_player.following);
    EXPECT_EQ(m_player.scheduled.back(),
              MetronomeRenderer::renderBars(engine().pattern(), 150, *engine().voiceBank()));

    engine().setTempo(90);
    m_scheduler.advance(MetronomeEngine::kRerenderDelay);
    EXPECT_EQ(m_player.scheduled.back(), ownBar) << "the bar path is unchanged";

    engine().setTrackGrid(steadyGrid());
    EXPECT_TRUE(engine().isFollowing());
    engine().stop();
    EXPECT_FALSE(engine().isFollowing());
    engine().start();
    EXPECT_TRUE(engine().isFollowing());
    engine().setFollowTrack(false);
    EXPECT_FALSE(engine().isFollowing());
    EXPECT_FALSE(m_player.following);
    EXPECT_EQ(following.count(), 6);
}

// A new grid or pattern while following is handed over at once (the pattern after the usual
// short delay); the hits sit on the new grid.
TEST_F(MetronomeFollowEngineTest, ANewGridOrPatternIsHandedOver) {
    engine().setFollowTrack(true);
    engine().setTrackGrid(steadyGrid());
    engine().start();
    ASSERT_EQ(m_player.followed.size(), 1u);
    EXPECT_TRUE(m_player.scheduled.empty()) << "no bar buffer before the hits";
    const auto& first = *m_player.followed.back();
    ASSERT_FALSE(first.hits.empty());
    EXPECT_DOUBLE_EQ(first.hits.front().seconds, 1.0);

    BeatGrid later = steadyGrid();
    for (double& beat : later.beats)
        beat += 0.25;
    engine().setTrackGrid(later);
    ASSERT_EQ(m_player.followed.size(), 2u);
    EXPECT_DOUBLE_EQ(m_player.followed.back()->hits.front().seconds, 1.25);

    engine().setPattern(*MetronomePattern::named(u"rock"));
    m_scheduler.advance(MetronomeEngine::kRerenderDelay);
    ASSERT_EQ(m_player.followed.size(), 3u);
    // Rock: eighth-note hats, so twice the click's hits and more.
    EXPECT_GT(m_player.followed.back()->hits.size(), 2 * first.hits.size());
}

// The dots show the track's beat in its bar, from the position heard.
TEST_F(MetronomeFollowEngineTest, TheBeatShownIsTheTracksBeatInItsBar) {
    engine().setFollowTrack(true);
    engine().setTrackGrid(steadyGrid());
    engine().start();
    struct Heard {
        double seconds;
        int beat;
    };
    // Beats 0 and 1 are the pick-up (the bar's third and fourth), beat 2 (2.0 s) starts bar 1.
    for (const Heard h : {Heard{1.0, 2}, Heard{1.7, 3}, Heard{2.0, 0}, Heard{2.49, 0},
                          Heard{2.5, 1}, Heard{3.6, 3}, Heard{4.0, 0}}) {
        m_player.secondsHeard = h.seconds;
        m_scheduler.advance(MetronomeEngine::kBeatInterval);
        EXPECT_EQ(engine().currentBeat(), h.beat) << h.seconds << " s";
    }
}

TEST_F(MetronomeFollowEngineTest, TheCountInTempoIsTheTracksWhenFollowingIsOn) {
    BeatGrid grid = steadyGrid();
    // Slower from beat 10 on.
    for (size_t i = 10; i < grid.beats.size(); ++i)
        grid.beats[i] = grid.beats[9] + 0.6 * static_cast<double>(i - 9);
    engine().setTrackGrid(grid);
    EXPECT_FALSE(engine().trackTempoAt(2.0)) << "the preference is off";
    engine().setFollowTrack(true);
    EXPECT_DOUBLE_EQ(*engine().trackTempoAt(2.0), 120.0);
    EXPECT_NEAR(*engine().trackTempoAt(grid.beats[12]), 100.0, 1e-9);
    engine().setTrackGrid(std::nullopt);
    EXPECT_FALSE(engine().trackTempoAt(2.0));
}

} // namespace
