// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/TapTempo.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace lentara;

namespace {

struct TapCase {
    const char* name;
    std::vector<double> times;
    std::optional<double> bpm;
    // Taps still held at the end, counted from the last restart.
    size_t run;
};

class Tapping : public testing::TestWithParam<TapCase> {};

TEST_P(Tapping, AveragesTheRunSinceTheLastPause) {
    TapTempo taps;
    for (const double t : GetParam().times)
        taps.tap(t);
    EXPECT_EQ(taps.taps().size(), GetParam().run);
    // Stops here on a mismatch, so that the values below are read just when both exist.
    ASSERT_EQ(taps.bpm().has_value(), GetParam().bpm.has_value());
    if (GetParam().bpm) {
        EXPECT_NEAR(*taps.bpm(), *GetParam().bpm, 1e-9);
    }
}

// A tempo needs four taps. A gap of 2.01 s starts a new run while exactly 2 s does not, and a time
// earlier than the last tap starts one too. The tap that ends a run is the first of the next:
// after 13.01 three intervals of 0.75 s give 80 bpm.
INSTANTIATE_TEST_SUITE_P(
    TapTempo, Tapping,
    testing::ValuesIn(std::vector<TapCase>{
        {"ThreeTapsTellNothing", {10, 10.5, 11}, std::nullopt, 3},
        {"FourTaps", {10, 10.5, 11, 11.5}, 120.0, 4},
        // Uneven taps: the average interval, 2.2 s over four.
        {"Average", {10, 10.6, 11.1, 11.7, 12.2}, 60 / 0.55, 5},
        {"PauseStartsOver", {10, 10.5, 11, 13.01}, std::nullopt, 1},
        {"RunAfterThePause", {10, 10.5, 11, 13.01, 13.76, 14.51, 15.26}, 80.0, 4},
        {"TwoSecondsKeepsTheRun", {10, 12, 14, 16}, 30.0, 4},
        {"ClockBackwardsStartsOver", {10, 10.5, 11, 9, 9.5}, std::nullopt, 2},
    }),
    [](const testing::TestParamInfo<TapCase>& info) { return info.param.name; });

TEST(TapTempo, PositionFitIsTheLineThroughTheTaps) {
    TapTempo taps;
    // Beats 0.6 s apart from 20 s on, tapped up to 20 ms early or late.
    const double jitter[] = {0.02, -0.01, 0.0, -0.02, 0.01};
    // The clock moves 0.8 s per tap and the position 0.6 s, so a fit made from the wrong one would
    // be off. A least-squares line through these positions has a period of 0.597 s and puts the
    // last beat at 22.394 s.
    for (int k = 0; k < 5; ++k)
        taps.tap(100 + k * 0.8, 20 + k * 0.6 + jitter[k]);
    const auto fit = taps.positionFit();
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->period, 0.6, 0.01);
    EXPECT_NEAR(fit->beat, 20 + 4 * 0.6, 0.02);

    // Evenly spaced, so it is the number of taps that rules out a fit.
    TapTempo three;
    for (int k = 0; k < 3; ++k)
        three.tap(k * 0.5, k * 0.5);
    EXPECT_FALSE(three.positionFit());
}

} // namespace
