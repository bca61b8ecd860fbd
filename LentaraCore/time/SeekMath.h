// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace lentara::SeekMath {

// A seek target already limited to the playable range.
struct ClampedSeek {
    double time = 0;
    // The requested position lay beyond a known duration.
    bool wasClampedToEnd = false;

    bool operator==(const ClampedSeek&) const = default;
};

// A duration is known when it is finite and above zero.
bool isKnownDuration(double duration);

// Limits a time to 0…duration (no upper limit while the duration is unknown); non-finite gives 0.
double clamp(double time, double duration);

// Target of a skip by `offset` seconds; a non-finite starting position counts as 0.
double relativeTarget(double from, double offset, double duration);

// Target of a jump to an absolute position.
ClampedSeek absoluteTarget(double time, double duration);

} // namespace lentara::SeekMath
