// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/FocusSettings.h"

#include <complex>
#include <cstddef>
#include <span>

namespace lentara {

// How one frequency bin of a stereo frame is split into its centre and its sides, from the
// short-time statistics of the bin. The model: L = C + P, R = C + S, with the centre C in both
// channels alike and the sides P and S each in one channel, none of them correlated with another.
// Averaged over a few frames (powers E|L|², E|R|² and the cross term Re E[L·R*]):
//     Pc = max(Re E[L·R*], 0),  Pl = max(E|L|² − Pc, 0),  Pr = max(E|R|² − Pc, 0)
//
// - The centre is the least-squares estimate of C from both channels, C = a·L + b·R with
//       a = Pc·Pr / Δ,  b = Pc·Pl / Δ,  Δ = Pc·(Pl + Pr) + Pl·Pr
//   (a bin with one side only takes the other channel, which is C itself), weighted once more
//   by the centre's share G = Pc / (Pc + Pl + Pr), so that little of a bin the sides share is
//   left in. (G^1.5 takes the tests' guitar and flute 1.5 and 3 dB further down, but the voice
//   past a decibel's loss.)
// - Without the centre is the difference D = L − R = P − S, in which nothing of the centre is
//   left whatever the bin holds, put back where it came from with the share β = P̄l / (P̄l + P̄r)
//   of its power on the left: L' = √β·D, R' = −√(1 − β)·D. Its power is D's, so the sides keep
//   their level and their timbre; only a bin that both sides share is placed between them. P̄l
//   and P̄r are Pl and Pr averaged once more, over kPanSeconds: within a few frames what a voice
//   has in common with a side by chance moves β with the voice, which would leave an imprint
//   of it on the sides (on the tests' mix, at the sink, the voice's share of the result against
//   the sides' falls from −29 dB with the short average to −38 dB with half a second).
// - The sides are that, weighted by 1 − G: what lies near the middle (a part panned only a little
//   off centre, or a bin the centre shares) goes too.
// Pure functions, allocation-free; any thread.

// The statistics of one bin, smoothed over frames.
struct BinStatistics {
    float left = 0;  // E|L|²
    float right = 0; // E|R|²
    float cross = 0; // Re E[L·R*]
    // Pl and Pr, averaged over the longer time.
    float leftSide = 0;
    float rightSide = 0;
};

// How much of the statistics one frame keeps: the short average's and the sides' longer one's.
struct StatisticsKeep {
    float fast = 0;
    float slow = 0;
    // For frames `hop` frames apart at `rate`: keep = e^(−hop / (seconds · rate)).
    static StatisticsKeep forHop(size_t hop, double rate, double fastSeconds, double slowSeconds);
};

// Each bin's statistics moved on by one frame: with k the fast keep,
// s ← k·s + (1 − k)·(|L|², |R|², Re L·R*), then the sides' powers of the new s into their longer
// averages at the slow keep.
void updateStatistics(std::span<const std::complex<float>> left,
                      std::span<const std::complex<float>> right, std::span<BinStatistics> stats,
                      StatisticsKeep keep) noexcept;

// The split of a bin with these statistics (see above).
struct BinSplit {
    float fromLeft = 0;     // a
    float fromRight = 0;    // b
    float centreShare = 0;  // G
    float leftShare = 0.5f; // β (a half where there are no sides)
};
BinSplit splitOf(const BinStatistics& stats) noexcept;

// One frame at once, as the stream does it: each bin's statistics moved on (updateStatistics),
// split (splitOf) and what `mode` keeps of it (separate) written over the frame's spectra, in one
// pass without branches, so that the compiler can run it several bins at a time.
void separateFrame(FocusMode mode, std::span<std::complex<float>> left,
                   std::span<std::complex<float>> right, std::span<BinStatistics> stats,
                   StatisticsKeep keep) noexcept;

// The spectra `mode` keeps of one frame, bin by bin by `splits` (centre, withoutCentre or sides;
// any other mode copies the input). The outputs may be the inputs.
void separate(FocusMode mode, std::span<const BinSplit> splits,
              std::span<const std::complex<float>> left, std::span<const std::complex<float>> right,
              std::span<std::complex<float>> outLeft,
              std::span<std::complex<float>> outRight) noexcept;

} // namespace lentara
