// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaPlayer.h"

#include <cstddef>
#include <memory>

namespace lentara {

// Changes the tempo of interleaved 32-bit float stereo without changing its pitch.
//
// Threads: one thread at a time, the decode thread in the player; every call may allocate and
// may take tens of milliseconds, so none of them belongs on the audio callback.
class TimeStretcher {
public:
    virtual ~TimeStretcher() = default;

    // Rate factor of normal speed (2.0 plays twice as fast). Call after reset(), before input.
    virtual void setRate(double rate) = 0;
    // Pitch offset in semitones (fractions for cents), independent of the rate. Call after
    // reset(), before input.
    virtual void setPitch(double semitones) = 0;
    // Forgets all input and output; the next input starts a new stream.
    virtual void reset() = 0;
    // Input frames (interleaved stereo).
    virtual void push(const float* frames, size_t count) = 0;
    // No more input follows: what is held comes out (possibly followed by a little silence).
    virtual void finish() = 0;
    // Output frames ready to pull.
    virtual size_t available() const = 0;
    virtual size_t pull(float* frames, size_t maxCount) = 0;
    // Input frames worth feeding from before where a new stream should start, at the rate and
    // pitch set, their output dropped (about frames / rate of it): a stretcher whose first output
    // is its input unchanged until its first splice is then already splicing where the stream
    // starts, so that a new speed is heard at once. 0: the output changes from the first frame.
    virtual size_t preRollFrames() const { return 0; }
    // Input frames by which the sound that comes out runs ahead of the input it is counted as
    // (input = start + output × rate), on average: a splicing stretcher may take its sequences
    // from further on than that. Negative: behind. The position heard does not use it; what
    // must sound with the track's audio (the metronome following it) does.
    virtual double soundLeadFrames() const { return 0; }
};

// The stretcher of a quality: SoundTouch with speech settings for timeDomain, Rubber Band's R3
// engine in real-time mode for spectral.
std::unique_ptr<TimeStretcher> makeTimeStretcher(TimeStretchQuality quality, int sampleRate);

// Frames unchanged, for a rate of exactly 1.0.
std::unique_ptr<TimeStretcher> makePassThrough();

} // namespace lentara
