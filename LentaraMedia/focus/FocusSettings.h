// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

namespace lentara {

// What the player lets through of the track, after the stretcher: the whole mix, or one part of
// it. The parts that are told apart by where they sit in the stereo image need two channels that
// differ (see ChannelContent).
enum class FocusMode {
    fullMix,       // untouched
    bass,          // below about 250 Hz, with the bass's first harmonics (FocusStage)
    centre,        // what is in both channels alike: usually the vocal and the lead
    withoutCentre, // the mix with that taken out: the sides, where they were
    sides,         // only what is panned away from the middle
};

// Whether the mode picks a part by its place in the stereo image.
constexpr bool needsStereoImage(FocusMode mode) {
    return mode == FocusMode::centre || mode == FocusMode::withoutCentre ||
           mode == FocusMode::sides;
}

// What a file's two channels hold, as far as the centre and the sides go.
enum class ChannelContent {
    unknown,   // not looked at yet: treated as distinct
    distinct,  // a stereo image to pick a centre or sides from
    mono,      // one channel, played on both
    identical, // two channels alike within ChannelComparison's threshold
};

// The equaliser after the focus: a low shelf, three peaks and a high shelf, each ±12 dB at its
// frequency (Equaliser makes the whole curve meet every band's gain there).
struct EqualiserSettings {
    static constexpr size_t kBands = 5;
    // Hertz: the shelves' corners and the peaks' centres.
    static constexpr std::array<double, kBands> kFrequencies{100, 400, 1500, 4000, 8000};
    static constexpr double kMaximumGain = 12;

    // Decibels, each within ±kMaximumGain.
    std::array<double, kBands> gains{};
    // Bypassed keeps the gains but lets the audio through untouched.
    bool bypassed = false;

    bool isFlat() const {
        for (const double gain : gains)
            if (gain != 0)
                return false;
        return true;
    }
    // Whether it changes the audio at all.
    bool isActive() const { return !bypassed && !isFlat(); }
    bool operator==(const EqualiserSettings&) const = default;
};

} // namespace lentara
