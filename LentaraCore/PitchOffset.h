#pragma once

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
};

} // namespace lentara
