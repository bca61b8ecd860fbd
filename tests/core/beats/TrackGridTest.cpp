// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/TrackGrid.h"

#include "ViewModelHarness.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// 120 bpm from 1 s on, 100 beats, bar 1 on the first beat.
BeatGrid steadyGrid(double offset = 0) {
    BeatGrid grid;
    for (int i = 0; i < 100; ++i)
        grid.beats.push_back(1 + offset + i * 0.5);
    grid.bpm = 120;
    grid.confidence = 0.9;
    return grid;
}

class TrackGridTest : public ::testing::Test {
protected:
    TrackGridTest() {
        grid().setClock([this] { return now; });
        url = h.makeFile(QStringLiteral("a.mp3"));
    }

    TrackGrid& grid() { return h.model->grid(); }

    void openReady() {
        h.model->open(url);
        ASSERT_TRUE(h.finishLoad(60));
    }

    std::optional<BeatCorrections> stored() {
        const auto record = h.positions.entry(url);
        return record ? record->beats : std::nullopt;
    }

    // A tap `seconds` after the last one, the recording heard at `position`.
    void tapAfter(double seconds, double position = 0) {
        now += seconds;
        h.player->hearAhead(position);
        grid().tap();
    }

    ViewModelHarness h;
    QUrl url;
    double now = 100;
};

TEST_F(TrackGridTest, GridIsPresentOnlyForASteadyBeat) {
    openReady();
    // The view model passes the open track's analysis on: under way once the file is ready.
    EXPECT_TRUE(grid().analysing());
    QSignalSpy changes(&grid(), &TrackGrid::gridChanged);
    EXPECT_FALSE(grid().grid());
    EXPECT_FALSE(grid().noSteadyBeat());

    BeatGrid unsteady = steadyGrid();
    unsteady.confidence = 0.2;
    grid().setDetected(unsteady, false);
    EXPECT_FALSE(grid().grid());
    EXPECT_TRUE(grid().noSteadyBeat());

    grid().setDetected(steadyGrid(), false);
    ASSERT_TRUE(grid().grid());
    EXPECT_EQ(*grid().grid(), steadyGrid());
    EXPECT_FALSE(grid().noSteadyBeat());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(TrackGridTest, CorrectionsPersistAndWinOverAReanalysis) {
    openReady();
    grid().setDetected(steadyGrid(), false);
    grid().halfTempo();
    grid().halfTempo();
    grid().doubleTempo();
    grid().setMeter(BeatGrid::Meter::threeFour);
    h.player->hearAhead(3.1);
    grid().barStartsHere();
    ASSERT_TRUE(grid().grid());
    EXPECT_EQ(grid().grid()->beats.size(), 50u);
    EXPECT_DOUBLE_EQ(grid().grid()->bpm, 60);
    EXPECT_EQ(grid().grid()->beatsPerBar, 3);
    // Beat 2 of the halved grid (1 s, 2 s, 3 s…) is nearest to 3.1 s.
    EXPECT_EQ(grid().grid()->firstBarBeat, 2);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->tempoExponent, -1);
    EXPECT_EQ(stored()->meter, BeatGrid::Meter::threeFour);
    EXPECT_EQ(stored()->barStart, 3.0);

    // Closed and opened again, then analysed again: the corrections apply to the new grid.
    h.model->player().closeFile();
    grid().setDetected(std::nullopt, false);
    EXPECT_FALSE(grid().grid());
    openReady();
    grid().setDetected(steadyGrid(0.01), false);
    ASSERT_TRUE(grid().grid());
    EXPECT_EQ(*grid().grid(), stored()->applied(steadyGrid(0.01)));
    EXPECT_EQ(grid().grid()->beatsPerBar, 3);
}

TEST_F(TrackGridTest, CorrectionsNeedAGrid) {
    openReady();
    BeatGrid unsteady = steadyGrid();
    unsteady.confidence = 0.1;
    grid().setDetected(unsteady, false);
    grid().halfTempo();
    grid().barStartsHere();
    grid().setMeter(BeatGrid::Meter::sixEight);
    EXPECT_FALSE(stored());
    EXPECT_TRUE(grid().corrections().isEmpty());
    // Without a grid the meter shown is the metronome pattern's.
    EXPECT_EQ(grid().meter(), BeatGrid::Meter::fourFour);
}

TEST_F(TrackGridTest, TapsSetTheMetronomeTempoWithNoGridInUse) {
    openReady();
    // A grid, but the metronome does not follow it.
    grid().setDetected(steadyGrid(), false);
    auto& metronome = h.model->metronome();
    const int before = metronome.tempo();
    grid().tap();
    tapAfter(0.6);
    tapAfter(0.6);
    EXPECT_EQ(metronome.tempo(), before);
    tapAfter(0.6);
    EXPECT_EQ(metronome.tempo(), 100);
    tapAfter(0.75);
    EXPECT_EQ(metronome.tempo(), 94);
    // A pause starts over; taps faster than the metronome goes are limited to its range.
    tapAfter(2.5);
    for (int i = 0; i < 3; ++i)
        tapAfter(0.1);
    EXPECT_EQ(metronome.tempo(), MetronomeTempo::maximum);
    EXPECT_TRUE(grid().corrections().isEmpty());
}

TEST_F(TrackGridTest, TapsWhileFollowingReanchorTheGrid) {
    openReady();
    grid().setDetected(steadyGrid(), false);
    h.model->setFollowsTrack(true);
    h.model->metronome().start();
    ASSERT_TRUE(grid().isFollowing());
    const int tempo = h.model->metronome().tempo();
    // From 20 s on the beat is tapped at 100 bpm, a little after the detected beats.
    for (int k = 0; k < 5; ++k)
        tapAfter(0.6, 20.2 + k * 0.6);
    EXPECT_EQ(h.model->metronome().tempo(), tempo);
    ASSERT_TRUE(stored());
    ASSERT_EQ(stored()->anchors.size(), 1u);
    EXPECT_NEAR(stored()->anchors[0].bpm, 100, 1e-6);
    const BeatGrid& g = *grid().grid();
    const auto at = g.nearestBeat(20.2);
    ASSERT_TRUE(at);
    EXPECT_NEAR(g.beats[size_t(*at)], 20.2, 1e-6);
    EXPECT_NEAR(g.beats[size_t(*at) + 1] - g.beats[size_t(*at)], 0.6, 1e-6);
    // Before the tapping the detected beats stay.
    EXPECT_DOUBLE_EQ(g.beats[10], 6);

    // More taps in the same run refine that anchor; a jump starts another.
    tapAfter(0.6, 20.2 + 5 * 0.6);
    EXPECT_EQ(stored()->anchors.size(), 1u);
    h.model->player().seek(40);
    h.player->completeAllSeeks();
    for (int k = 0; k < 4; ++k)
        tapAfter(0.5, 40 + k * 0.5);
    EXPECT_EQ(stored()->anchors.size(), 2u);
}

} // namespace
