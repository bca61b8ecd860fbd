// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MetronomeBarPlayer.h"
#include "analysis/BeatGrid.h"
#include "metronome/DrumVoiceBank.h"
#include "metronome/MetronomePattern.h"

#include <cstdint>
#include <vector>

namespace lentara {

// The metronome's pattern laid on the track's beats: every bar of the grid plays one bar of the
// pattern, each beat of it stretched or squeezed to the track's beat there, so that a groove's
// offbeats and swung notes keep their place within the beat however the tempo drifts. The
// pattern's own tempo plays no part. Pure functions; the engine calls them on the main thread.
namespace MetronomeFollow {

// One hit of the pattern at a source time of the track.
struct PlacedHit {
    double seconds = 0;
    // Slot within the pattern's bar, voice, and velocity as played (varied for drums).
    PatternHit hit;
    // Fractional beat index of the grid.
    double position = 0;
    // It falls on the first beat of a bar of the grid.
    bool barStart = false;
};

// The beat of a pattern of `patternBeats` beats played at beat `beatInBar` of a bar of the
// grid: the same beat while the pattern has it; in a bar longer than the pattern, its beats
// after the first again, so that its first beat (the accent) only ever falls on a bar's start.
int64_t patternBeat(int64_t beatInBar, int64_t patternBeats);

// The pattern's hits on the grid's beats from its first beat to its last, in time order. Drum
// patterns vary their velocities bar by bar as the bar buffer does (two bars that alternate).
// Empty with fewer than two beats.
std::vector<PlacedHit> place(const BeatGrid& grid, const MetronomePattern& pattern);

// The hits with their sounds from `voices`, at the voices' rate: the hard layer × v² plus the
// soft layer × (1 − v) × v; drum sounds with the room and saturation of the bar buffer, all at
// one gain that keeps the pattern's loudest moment within ±1 at the grid's tempo.
FollowHits build(const BeatGrid& grid, const MetronomePattern& pattern,
                 const DrumVoiceBank& voices);

} // namespace MetronomeFollow

} // namespace lentara
