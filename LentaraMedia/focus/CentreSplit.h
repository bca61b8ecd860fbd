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
//       a = Pc·Qr / Δ,  b = Pc·Ql / Δ,  Δ = Pc·Ps + Ql·Qr
//   where Ps = max(E|L|² + E|R|² − 2·Re E[L·R*], 0) is the sides' power (that of L − R, which
//   holds no centre) and Ql = γ·Ps, Qr = (1 − γ)·Ps its share in each channel: a bin with one
//   side only takes the other channel, which is C itself, as long as γ says which side it is.
//   That is the weak point. Over a few frames a side is seldom uncorrelated with the centre (a
//   bass and a guitar on the same notes, a voice's harmonic crossing a flute's tone), and a side
//   in L that partly cancels C there looks just like a side in R: the bin's own share
//   γb = Pl / (Pl + Pr) then points to the wrong channel. (On the tests' mix, all of what was
//   left of the guitar and the flute, 19 and 27 dB under them, came from those chance terms:
//   with the parts' true powers in place of the estimates, 36 and 38 dB.) What a side shares
//   with the centre by chance largely cancels over many bins and frames, while where a side
//   lies holds over a region of them; so the bin's share is drawn to its region's,
//       γ = λ·γr + (1 − λ)·γb,  λ = |2·γr − 1|,  γr = Sl / (Sl + Sr)
//   with Sl = max(Σ Erl, 0) and Sr = max(Σ Err, 0) over the bins within the region's reach, Erl
//   and Err a bin's E|L|² − Re E[L·R*] and E|R|² − Re E[L·R*] averaged over the longer time, and
//   λ as much as the region lies to one side (a region both sides share leaves the bin to
//   itself). The
//   centre is then weighted by its share of the bin, G^1.5 with G = Pc / (Pc + Ps), so that
//   little of a bin the sides dominate is left in. (On the tests' mix the region takes the
//   guitar from 19 to 23 dB down at 48 kHz and from 17 to 22 at 44.1, the flute from 27 to 30 at
//   48 kHz, and the voice's loss from 0.9 to 0.7 dB; the power of 1.5 spends 0.1 to 0.2 dB of
//   the voice for another decibel off each side. A power of 2 would leave the voice 0.9 dB down.)
// - Without the centre is the difference D = L − R = P − S, in which nothing of the centre is
//   left whatever the bin holds, put back where it came from with the share β = P̄l / (P̄l + P̄r)
//   of its power on the left: L' = √β·D, R' = −√(1 − β)·D. Its power is D's, so the sides keep
//   their level and their timbre; only a bin that both sides share is placed between them. P̄l
//   and P̄r are Pl and Pr averaged once more, over the longer time: within a few frames what a
//   voice has in common with a side by chance moves β with the voice, which would leave an
//   imprint of it on the sides (on the tests' mix, at the sink, the voice's share of the result
//   against the sides' falls from −29 dB with the short average to −38 dB with half a second).
// - The sides are that, weighted by 1 − Gs with Gs = Pc / (Pc + Pl + Pr): what lies near the
//   middle (a part panned only a little off centre, or a bin the centre shares) goes too.
// Pure functions, allocation-free; any thread.

// The statistics of one bin, smoothed over frames.
struct BinStatistics {
    float left = 0;  // E|L|²
    float right = 0; // E|R|²
    float cross = 0; // Re E[L·R*]
    // Pl and Pr, averaged over the longer time.
    float leftSide = 0;
    float rightSide = 0;
    // Erl and Err: E|L|² − Re E[L·R*] and E|R|² − Re E[L·R*], averaged over the longer time.
    float leftExcess = 0;
    float rightExcess = 0;
    // γr: the left's share of the sides over the bin's region (a half where there are none).
    float regionLeftShare = 0.5f;
};

// How the statistics move on from one frame to the next: how much of them a frame keeps (the
// short average's and the longer one's), and how many bins on either side of a bin its region
// takes in.
struct StatisticsKeep {
    float fast = 0;
    float slow = 0;
    size_t reach = 0;
    // For frames of `size` samples `hop` apart at `rate`: keep = e^(−hop / (seconds · rate)),
    // reach = regionHertz · size / rate, rounded.
    static StatisticsKeep forFrames(size_t size, size_t hop, double rate, double fastSeconds,
                                    double slowSeconds, double regionHertz);
};

// Each bin's statistics moved on by one frame: with k the fast keep,
// s ← k·s + (1 − k)·(|L|², |R|², Re L·R*), then the sides' powers and the channels' excesses of
// the new s into their longer averages at the slow keep; then each bin's region share γr from
// the excesses of the bins within the reach.
void updateStatistics(std::span<const std::complex<float>> left,
                      std::span<const std::complex<float>> right, std::span<BinStatistics> stats,
                      StatisticsKeep keep) noexcept;

// The split of a bin with these statistics (see above).
struct BinSplit {
    float fromLeft = 0;     // G^1.5·a
    float fromRight = 0;    // G^1.5·b
    float centreShare = 0;  // Gs
    float leftShare = 0.5f; // β (a half where there are no sides)
};
BinSplit splitOf(const BinStatistics& stats) noexcept;

// One frame at once, as the stream does it: the statistics moved on (updateStatistics), then each
// bin split (splitOf) and what `mode` keeps of it (separate) written over the frame's spectra in a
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
