// SPDX-License-Identifier: GPL-3.0-or-later
// The fades that seams and restarts are made of: where each one starts and ends, that the
// equal-power crossfade keeps the power, that a fade split over blocks is the fade made at once,
// and that the crossfade gives to the bit what the pipeline made before it moved here.
#include "dsp/Fades.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace lentara;

namespace {

// n stereo frames of 1.0: what a fade leaves of them is its gain.
std::vector<float> ones(size_t n) {
    return std::vector<float>(2 * n, 1.0f);
}

// Gain of frame i after applying `fade` to frames of 1.0 (both channels get the same gain).
std::vector<float> gains(size_t n, void (*fade)(std::span<float>)) {
    std::vector<float> frames = ones(n);
    fade(frames);
    std::vector<float> result;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(frames[2 * i], frames[2 * i + 1]);
        result.push_back(frames[2 * i]);
    }
    return result;
}

struct FadeCase {
    std::string name;
    size_t frames;
};

class FadeEnds : public testing::TestWithParam<FadeCase> {};

TEST_P(FadeEnds, FadeInRisesFromNearSilenceToNearFull) {
    const size_t n = GetParam().frames;
    const auto g = gains(n, fadeIn);
    EXPECT_FLOAT_EQ(g.front(), 0.5f / static_cast<float>(n));
    EXPECT_FLOAT_EQ(g.back(), 1.0f - 0.5f / static_cast<float>(n));
    for (size_t i = 1; i < n; ++i)
        EXPECT_GT(g[i], g[i - 1]);
}

TEST_P(FadeEnds, FadeOutMirrorsFadeInAndSumsToOne) {
    const size_t n = GetParam().frames;
    const auto in = gains(n, fadeIn);
    const auto out = gains(n, fadeOut);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(out[i], in[n - 1 - i], 1e-6f);
        EXPECT_NEAR(in[i] + out[i], 1.0f, 1e-6f);
    }
}

TEST_P(FadeEnds, EqualPowerCrossfadeKeepsThePowerAndEndsOnEachSide) {
    const size_t n = GetParam().frames;
    // Out of 1.0 into 0.0 leaves the outgoing gain; out of 0.0 into 1.0 the incoming one.
    std::vector<float> gainOut = ones(n);
    equalPowerCrossfade(gainOut, std::vector<float>(2 * n, 0.0f));
    std::vector<float> gainIn(2 * n, 0.0f);
    equalPowerCrossfade(gainIn, ones(n));
    for (size_t i = 0; i < n; ++i)
        EXPECT_NEAR(gainOut[2 * i] * gainOut[2 * i] + gainIn[2 * i] * gainIn[2 * i], 1.0f, 1e-6f);
    const double edge = std::sin(0.5 / static_cast<double>(n) * M_PI_2);
    EXPECT_NEAR(gainIn.front(), edge, 1e-6);
    EXPECT_NEAR(gainOut.back(), edge, 1e-6);
}

TEST_P(FadeEnds, FadeOutBeforeAnEndReachesNearSilenceThereAndLeavesTheRest) {
    const auto n = static_cast<int64_t>(GetParam().frames);
    // The end lies 3 frames past the buffer's last frame: the fade's last 3 frames fall after it.
    const int64_t length = n + 10;
    std::vector<float> frames = ones(static_cast<size_t>(length));
    fadeOutBefore(frames, length + 3, n);
    for (int64_t i = 0; i < length; ++i) {
        const int64_t r = length + 3 - i;
        const float expected =
            r > n ? 1.0f : (static_cast<float>(r) - 0.5f) / static_cast<float>(n);
        EXPECT_FLOAT_EQ(frames[static_cast<size_t>(2 * i)], expected) << "frame " << i;
    }
}

TEST_P(FadeEnds, AFadeSplitOverBlocksIsTheFadeMadeAtOnce) {
    const size_t n = GetParam().frames;
    std::vector<float> old(2 * n);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = std::sin(0.01f * static_cast<float>(i));
    std::vector<float> whole = ones(n + 5);
    int remaining = continueFadeIn(whole, static_cast<int>(n), static_cast<int>(n));
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(continueLinearCrossfade(whole, old, 0, n), n);
    std::vector<float> split = ones(n + 5);
    remaining = static_cast<int>(n);
    size_t position = 0;
    for (size_t at = 0; at < n + 5; at += 3) {
        const std::span<float> block =
            std::span<float>(split).subspan(2 * at, 2 * std::min<size_t>(3, n + 5 - at));
        remaining = continueFadeIn(block, remaining, static_cast<int>(n));
        position = continueLinearCrossfade(block, old, position, n);
    }
    EXPECT_EQ(split, whole);
    // Past the fade the audio is untouched.
    EXPECT_EQ(whole[2 * n], 1.0f);
    EXPECT_EQ(whole.back(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FadeEnds,
                         testing::Values(FadeCase{"OneFrame", 1}, FadeCase{"TwoFrames", 2},
                                         FadeCase{"RunFadeIn", 48}, FadeCase{"SeamAt44k", 221},
                                         FadeCase{"Restart", 480}),
                         [](const auto& info) { return info.param.name; });

// The seam's crossfade as the decode pipeline wrote it inline, kept here as the reference.
void inlineCrossfade(std::span<float> out, std::span<const float> in) {
    const size_t n = std::min(out.size(), in.size()) / 2;
    for (size_t i = 0; i < n; ++i) {
        const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        const auto gainIn = static_cast<float>(std::sin(t * M_PI_2));
        const auto gainOut = static_cast<float>(std::cos(t * M_PI_2));
        out[2 * i] = out[2 * i] * gainOut + in[2 * i] * gainIn;
        out[2 * i + 1] = out[2 * i + 1] * gainOut + in[2 * i + 1] * gainIn;
    }
}

TEST(EqualPowerCrossfade, GivesToTheBitWhatThePipelineMadeInline) {
    constexpr size_t kFrames = 221;
    std::vector<float> out(2 * kFrames);
    std::vector<float> in(2 * kFrames);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = 0.8f * std::sin(0.037f * static_cast<float>(i));
        in[i] = -0.6f * std::cos(0.011f * static_cast<float>(i) + 0.3f);
    }
    std::vector<float> expected = out;
    inlineCrossfade(expected, in);
    equalPowerCrossfade(out, in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expected[i]) << "sample " << i;
}

} // namespace
