// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/WaveformPeaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace lentara;

namespace {

// 1000 frames per second, 5 frames (5 ms) per bin.
constexpr WaveformGrid kGrid{1000, 5};

PeakLevel level(double amplitude) {
    return toPeakLevel(static_cast<float>(amplitude));
}

std::vector<float> columnsOf(const WaveformPeaks& peaks, double from, double to, int count) {
    std::vector<float> out(static_cast<size_t>(count));
    peaks.columns(from, to, out);
    return out;
}

} // namespace

TEST(WaveformGrid, BinsAreAboutFiveMillisecondsAtTheFilesOwnRate) {
    EXPECT_EQ(WaveformGrid::forRate(48000), (WaveformGrid{48000, 240}));
    EXPECT_EQ(WaveformGrid::forRate(44100).framesPerBin, 221);
    EXPECT_EQ(WaveformGrid::forRate(100).framesPerBin, 1);
    EXPECT_FALSE(WaveformGrid::forRate(0).isValid());
}

TEST(PeakAccumulator, FoldsChannelsByMaximumAndBinsByFrames) {
    // Bin 0: left loud, negative; bin 1: right loud; bin 2 (partial): quiet.
    const std::vector<float> frames = {
        0.1f,  0.0f, -0.8f, 0.2f,   0.0f, 0.0f,  0.3f, 0.1f, 0.0f, 0.0f, // bin 0
        0.0f,  0.6f, 0.1f,  0.0f,   0.0f, -0.2f, 0.0f, 0.0f, 0.0f, 0.0f, // bin 1
        0.05f, 0.0f, 0.0f,  -0.02f,                                      // bin 2, 2 of 5 frames
    };
    const std::vector<PeakLevel> expected = {level(0.8), level(0.6), level(0.05)};

    // Whole, or in awkward chunks that straddle the bins: the same bins.
    for (const size_t chunk : {size_t{12}, size_t{1}, size_t{3}, size_t{7}}) {
        PeakAccumulator accumulator(kGrid.framesPerBin);
        std::vector<PeakLevel> bins;
        for (size_t at = 0; at < frames.size() / 2; at += chunk) {
            const size_t n = std::min(chunk, frames.size() / 2 - at);
            accumulator.push(frames.data() + 2 * at, n, 2, bins);
        }
        EXPECT_EQ(bins.size(), 2u) << "chunk " << chunk;
        accumulator.flush(bins);
        EXPECT_EQ(bins, expected) << "chunk " << chunk;
    }
}

TEST(PeakLevel, ClipsOversAndTreatsNotANumberAsSilence) {
    EXPECT_EQ(toPeakLevel(1.7f), kFullScale);
    EXPECT_EQ(toPeakLevel(std::nanf("")), 0);
    EXPECT_EQ(toPeakLevel(-0.5f), 0); // levels are magnitudes already
    EXPECT_NEAR(toAmplitude(toPeakLevel(0.25f)), 0.25f, 1e-4f);
}

TEST(WaveformPeaks, ColumnsAreExactWhereKnownAndCoarseElsewhere) {
    // 10 s; exact bins for the first 2 s (loud then quiet), coarse points over the whole file.
    WaveformPeaks peaks(kGrid, 10);
    std::vector<PeakLevel> bins(400, level(0.1));
    bins[37] = level(0.9); // one loud bin in the first second
    ASSERT_TRUE(peaks.appendExact(0, bins));
    // Unsorted on purpose.
    peaks.setCoarse({{8.5, level(0.3)}, {1.0, level(0.5)}, {5.0, level(0.7)}, {7.0, level(0.5)}});

    const std::vector<float> columns = columnsOf(peaks, 0, 10, 10);
    EXPECT_NEAR(columns[0], 0.9, 1e-4);  // exact: the loud bin, not the coarse 0.5
    EXPECT_NEAR(columns[1], 0.1, 1e-4);  // exact
    EXPECT_NEAR(columns[5], 0.7, 1e-4);  // the coarse point inside the column
    EXPECT_NEAR(columns[6], 0.55, 1e-4); // between the points at 5 s and 7 s, at 6.5 s
    EXPECT_NEAR(columns[9], 0.3, 1e-4);  // past the last point: the last point
    EXPECT_DOUBLE_EQ(peaks.exactSeconds(), 2.0);
}

TEST(WaveformPeaks, ColumnsNarrowerThanABinRepeatItForAZoomedView) {
    WaveformPeaks peaks(kGrid, 1);
    std::vector<PeakLevel> bins(200, 0);
    bins[100] = level(1.0); // 0.500–0.505 s
    ASSERT_TRUE(peaks.appendExact(0, bins));
    peaks.finish(1000);

    // 40 ms across 80 columns: half a millisecond each, ten of them inside the loud bin.
    const std::vector<float> columns = columnsOf(peaks, 0.48, 0.52, 80);
    int loud = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const double start = 0.48 + 0.0005 * static_cast<double>(i);
        const double end = start + 0.0005;
        if (start > 0.5 + 1e-6 && end < 0.505 - 1e-6)
            EXPECT_FLOAT_EQ(columns[i], 1.0f) << "column " << i;
        else if (end < 0.5 - 1e-6 || start > 0.505 + 1e-6)
            EXPECT_FLOAT_EQ(columns[i], 0.0f) << "column " << i;
        loud += columns[i] == 1.0f ? 1 : 0;
    }
    EXPECT_GE(loud, 10);
    EXPECT_LE(loud, 12);
}

TEST(WaveformPeaks, NothingKnownIsMinusOneAndCompleteDropsTheCoarsePoints) {
    WaveformPeaks peaks(kGrid, 4);
    EXPECT_EQ(columnsOf(peaks, 0, 4, 3), (std::vector<float>{-1, -1, -1}));

    peaks.setCoarse({{2.0, level(0.8)}});
    ASSERT_TRUE(peaks.appendExact(0, std::vector<PeakLevel>(400, level(0.2))));
    // Bins that do not continue the known ones are refused.
    EXPECT_FALSE(peaks.appendExact(500, std::vector<PeakLevel>(10, level(1.0))));
    EXPECT_EQ(peaks.bins().size(), 400u);
    EXPECT_EQ(toAmplitude(peaks.maximum()), toAmplitude(level(0.8)));

    ASSERT_TRUE(peaks.appendExact(400, std::vector<PeakLevel>(400, level(0.2))));
    peaks.finish(4000);
    EXPECT_TRUE(peaks.isComplete());
    EXPECT_TRUE(peaks.coarse().empty());
    EXPECT_NEAR(toAmplitude(peaks.maximum()), 0.2, 1e-4);
    for (const float c : columnsOf(peaks, 0, 4, 8))
        EXPECT_NEAR(c, 0.2, 1e-4);
}

TEST(WaveformPeaks, CompleteChecksThatTheBinsCoverTheFrames) {
    EXPECT_TRUE(WaveformPeaks::complete(kGrid, 1001, std::vector<PeakLevel>(201)));
    EXPECT_FALSE(WaveformPeaks::complete(kGrid, 1001, std::vector<PeakLevel>(200)));
    EXPECT_FALSE(WaveformPeaks::complete(kGrid, 0, {}));
    EXPECT_FALSE(WaveformPeaks::complete(WaveformGrid{}, 1000, std::vector<PeakLevel>(200)));
    const auto peaks = WaveformPeaks::complete(kGrid, 1001, std::vector<PeakLevel>(201));
    EXPECT_DOUBLE_EQ(peaks->duration(), 1.001);
}
