// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>

namespace lentara {

// A transposition of the track independent of its speed: whole semitones and cents, applied
// together.
struct PitchOffset {
    int semitones = 0;
    int cents = 0;

    static constexpr int maximumSemitones = 12;
    static constexpr int maximumCents = 50;

    // Both parts within their limits.
    bool isValid() const {
        return semitones >= -maximumSemitones && semitones <= maximumSemitones &&
               cents >= -maximumCents && cents <= maximumCents;
    }
    bool isZero() const { return semitones == 0 && cents == 0; }
    // The whole offset in semitones, cents as hundredths.
    double totalSemitones() const { return semitones + cents / 100.0; }
    bool operator==(const PitchOffset&) const = default;

    // Each part limited to its range.
    static PitchOffset limited(int semitones, int cents) {
        return {std::clamp(semitones, -maximumSemitones, maximumSemitones),
                std::clamp(cents, -maximumCents, maximumCents)};
    }
    // Whole semitones up (positive) or down; the cents stay. A step past ±12 leaves it as it is.
    PitchOffset steppedSemitones(int delta) const {
        const PitchOffset moved{semitones + delta, cents};
        return moved.isValid() ? moved : *this;
    }
    // Cents up (positive) or down, `delta` within ±50. Past ±50 cents the next semitone takes
    // over, so fine-tuning runs on through the whole range: +50 ¢ and 5 more is the next
    // semitone −45 ¢. At the outer ends (±12 semitones ±50 cents) it stops there.
    PitchOffset steppedCents(int delta) const {
        PitchOffset moved{semitones, cents + delta};
        if (moved.cents > maximumCents) {
            moved.cents -= 100;
            ++moved.semitones;
        } else if (moved.cents < -maximumCents) {
            moved.cents += 100;
            --moved.semitones;
        }
        if (moved.semitones > maximumSemitones)
            return {maximumSemitones, maximumCents};
        if (moved.semitones < -maximumSemitones)
            return {-maximumSemitones, -maximumCents};
        return moved;
    }
};

} // namespace lentara
