// SPDX-License-Identifier: GPL-3.0-or-later
// The loop's count-in while the metronome follows the track: a bar at the track's tempo at the
// loop's start times the speed, so that it ends on that beat; sent also while the metronome
// runs, which is silent while the track holds still.
#include "loop/LoopController.h"

#include "ViewModelHarness.h"
#include "metronome/MetronomeEngine.h"
#include "metronome/MetronomeRenderer.h"

#include <gtest/gtest.h>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// 120 beats per minute for ten seconds, then 100.
BeatGrid slowingGrid() {
    BeatGrid grid;
    double t = 0;
    while (t < 600) {
        grid.beats.push_back(t);
        t += t < 10 ? 0.5 : 0.6;
    }
    grid.bpm = 100;
    grid.confidence = 1;
    return grid;
}

class LoopCountInFollowTest : public testing::Test, protected ViewModelHarness {
protected:
    void SetUp() override {
        model->open(makeFile(QStringLiteral("solo.mp3")));
        ASSERT_TRUE(finishLoad(600));
        model->loop().setCountIn(LoopController::CountIn::firstPass);
        model->metronome().setTempo(140);
    }

    const std::vector<float>& lastBar() const { return player->countInWrites.back().bar; }

    // Frames from the bar's start to each click's first sound.
    std::vector<size_t> clickStarts() const {
        std::vector<size_t> starts;
        const std::vector<float>& bar = lastBar();
        for (size_t i = 0; i < bar.size(); ++i) {
            if (bar[i] != 0.0f && (starts.empty() || i > starts.back() + 4800))
                starts.push_back(i);
        }
        return starts;
    }
};

TEST_F(LoopCountInFollowTest, TheBarIsAtTheTracksTempoAtTheStartTimesTheSpeed) {
    model->metronome().setFollowTrack(true);
    model->metronome().setTrackGrid(slowingGrid());
    model->player().setSpeed(0.8);
    model->setJumpText(QStringLiteral("12-20"));
    model->submitJump(true);
    ASSERT_FALSE(player->countInWrites.empty());
    // 100 bpm × 0.8 = 80 bpm: four beats of 0.75 s at 48 kHz.
    EXPECT_EQ(lastBar().size(), 144'000u);
    const std::vector<size_t> starts = clickStarts();
    ASSERT_EQ(starts.size(), 4u);
    for (size_t beat = 1; beat < 4; ++beat)
        EXPECT_EQ(starts[beat], starts[0] + beat * 36'000) << "beat " << beat;

    // Another speed, another bar.
    model->player().setSpeed(1.25);
    EXPECT_EQ(lastBar().size(), 92'160u);

    // Without the preference, the metronome's own tempo as before.
    model->metronome().setFollowTrack(false);
    EXPECT_EQ(lastBar().size(), MetronomeRenderer::renderBar(MetronomePattern::defaultPattern(),
                                                             140, DrumVoiceBank(48000))
                                    .size());
}

TEST_F(LoopCountInFollowTest, ARunningMetronomeCountsInOnlyWhileFollowing) {
    model->setJumpText(QStringLiteral("12-20"));
    model->submitJump(false);
    model->toggleMetronome();
    ASSERT_TRUE(model->metronome().isRunning());
    EXPECT_TRUE(lastBar().empty()) << "it keeps time itself";

    model->metronome().setFollowTrack(true);
    EXPECT_TRUE(lastBar().empty()) << "no grid: its own tempo";
    model->metronome().setTrackGrid(slowingGrid());
    ASSERT_TRUE(model->metronome().isFollowing());
    EXPECT_EQ(lastBar().size(), 115'200u); // 100 bpm at 1.0×

    model->metronome().setTrackGrid(std::nullopt);
    EXPECT_TRUE(lastBar().empty());
}

} // namespace
