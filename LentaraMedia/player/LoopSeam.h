// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace lentara {

// The A–B loop in source frames at the pipeline's rate: [start, end).
struct LoopFrames {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const LoopFrames&) const = default;
};

// The loop's seam, made by the decode pipeline (LoopSeam.cpp).
//
// The stretcher's input is counted in "input frames", which run on through the loop's seams:
// when the decoder reaches the loop's end, it is sent back to the loop's start, and the input
// continues there without a break. So the seam is made ahead of time, from decoded audio: the
// last kSeamSeconds before the end are crossfaded into the audio just before the start, and from
// the start on the pass is the source itself (a loop with too little before its start fades out
// and in instead). A count-in ends the run at the seam: the stretcher is finished there, its
// output faded out, the count-in's bar is queued, and a new run starts at the loop's start. A
// speed that changes with the pass (the trainer) restarts the stretch at the seam once the output
// gets there, crossfading from the old speed's output past it.

// Length of the crossfade (or fade-out) at a seam.
inline constexpr double kSeamSeconds = 0.005;

} // namespace lentara
