// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lentara {

// Fades over interleaved stereo frames (left, right, left, right…), in place. n is the length of
// the fade in frames and i a frame's place in it; the half frame puts each gain at the middle of
// its frame, so that a fade and its mirror sum to exactly one and neither end is a hard 0 or 1.
// The gains are 32-bit float as written below, so that a seam made twice is the same to the bit.
// Allocation-free and deterministic: safe on the decode thread and the audio thread.

// To silence over all of `frames`: gain 1 − (i + ½) / n.
void fadeOut(std::span<float> frames) noexcept;

// From silence over all of `frames`: gain (i + ½) / n.
void fadeIn(std::span<float> frames) noexcept;

// The last n frames before an end `toEnd` frames after frames[0] fade to silence: frame i, with
// r = toEnd − i frames from it to the end, gets gain (r − ½) / n where 0 < r ≤ n. `frames` may
// hold any part of the fade, or none of it.
void fadeOutBefore(std::span<float> frames, int64_t toEnd, int64_t n) noexcept;

// Goes on with a fade-in of n frames that has `remaining` frames still to come: frame i of
// `frames` gets gain 1 − (r − ½) / n with r = remaining − i, until r reaches 0. Returns the
// frames of the fade still to come after `frames`.
int continueFadeIn(std::span<float> frames, int remaining, int n) noexcept;

// `out` into `in`, in place in `out`, over min(out, in) frames: out·cos θ + in·sin θ with
// θ = (i + ½) / n · π/2 (the gains computed in double). Equal power: the two sides are as a
// rule unrelated audio, whose level a linear fade would dip in the middle.
void equalPowerCrossfade(std::span<float> out, std::span<const float> in) noexcept;

// Goes on with a linear crossfade of n frames from `old` into `frames`, in place, from frame
// `position` of the fade: old·(1 − g) + new·g with g = (position + ½) / n, for as long as `old`
// has frames. For audio that continues the old (a restart of the same music), where a linear
// fade keeps the level. Returns the position after `frames`.
size_t continueLinearCrossfade(std::span<float> frames, std::span<const float> old, size_t position,
                               size_t n) noexcept;

} // namespace lentara
