// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lentara {

// How a file's peaks are binned: `framesPerBin` frames at the file's own `sampleRate` per bin,
// about 5 ms, fine enough to draw a few seconds across a wide control.
struct WaveformGrid {
    int sampleRate = 0;
    int framesPerBin = 0;

    // The grid for a file at `sampleRate`.
    static WaveformGrid forRate(int sampleRate);
    static constexpr double kBinSeconds = 0.005;

    bool isValid() const { return sampleRate > 0 && framesPerBin > 0; }
    double binSeconds() const;
    bool operator==(const WaveformGrid&) const = default;
};

// A peak level: the largest absolute sample, 0…1 of full scale, stored in 16 bits.
using PeakLevel = uint16_t;
constexpr PeakLevel kFullScale = 65535;
PeakLevel toPeakLevel(float amplitude) noexcept;
constexpr float toAmplitude(PeakLevel level) noexcept {
    return static_cast<float>(level) / static_cast<float>(kFullScale);
}

// A level measured on a short stretch around `seconds`, before the exact peaks are known.
struct CoarsePoint {
    double seconds = 0;
    PeakLevel level = 0;
    bool operator==(const CoarsePoint&) const = default;
};

// Folds interleaved frames into bins of `framesPerBin` frames: per bin, the largest absolute
// sample over every channel (channels folded by maximum).
class PeakAccumulator {
public:
    explicit PeakAccumulator(int framesPerBin);

    // Appends each bin that `frames` complete to `bins`.
    void push(const float* interleaved, size_t frames, int channels, std::vector<PeakLevel>& bins);
    // Appends the last, partial bin, if any.
    void flush(std::vector<PeakLevel>& bins);

private:
    int m_framesPerBin;
    int m_filled = 0;
    float m_peak = 0;
};

// The peak overview of one file: exact bins from the start up to how far the computation got,
// and coarse points spread over the whole file for the rest. Answers "how loud is it between two
// times" for any span, from the whole file across a slider to a few seconds across the same
// width. A value type; not thread-safe.
class WaveformPeaks {
public:
    WaveformPeaks() = default;
    // Empty peaks for a file of `duration` seconds on `grid`.
    WaveformPeaks(WaveformGrid grid, double duration);

    const WaveformGrid& grid() const { return m_grid; }
    // Seconds.
    double duration() const { return m_duration; }
    // The exact bins known so far, from time 0.
    const std::vector<PeakLevel>& bins() const { return m_bins; }
    const std::vector<CoarsePoint>& coarse() const { return m_coarse; }
    // Every bin is exact.
    bool isComplete() const { return m_complete; }
    // Nothing known at all.
    bool isEmpty() const { return m_bins.empty() && m_coarse.empty(); }
    // Seconds from 0 covered by exact bins.
    double exactSeconds() const;
    // The loudest level known (exact or coarse).
    PeakLevel maximum() const { return m_maximum; }

    // Replaces the coarse points; they are sorted by time.
    void setCoarse(std::vector<CoarsePoint> points);
    // Appends exact bins that continue at bin `firstBin`; false (and nothing changes) when they
    // do not continue the known bins.
    bool appendExact(int64_t firstBin, std::span<const PeakLevel> bins);
    // Every bin is known: `totalFrames` is the decoded length. The coarse points are dropped.
    void finish(int64_t totalFrames);
    // Complete peaks as stored: `bins` cover `totalFrames` frames on `grid`.
    static std::optional<WaveformPeaks> complete(WaveformGrid grid, int64_t totalFrames,
                                                 std::vector<PeakLevel> bins);
    int64_t totalFrames() const { return m_totalFrames; }
    // Reserves room for the bins of the whole duration, so that appending does not reallocate.
    void reserveForDuration();

    // The peak level, 0…1, of each of `out.size()` equal columns between `from` and `to`
    // seconds: exact where the bins reach, estimated from the coarse points elsewhere, -1 where
    // nothing is known. Columns narrower than a bin repeat the bin.
    void columns(double from, double to, std::span<float> out) const;

    // Bytes held.
    size_t memoryBytes() const;

private:
    // Coarse estimate of the level between `from` and `to`; -1 when there are no points.
    float coarseLevel(double from, double to) const;
    float exactLevel(int64_t firstBin, int64_t endBin) const;

    WaveformGrid m_grid;
    double m_duration = 0;
    std::vector<PeakLevel> m_bins;
    std::vector<CoarsePoint> m_coarse;
    PeakLevel m_maximum = 0;
    int64_t m_totalFrames = 0;
    bool m_complete = false;
};

} // namespace lentara
