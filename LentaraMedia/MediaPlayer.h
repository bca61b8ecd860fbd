// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/FocusSettings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lentara {

// How the player keeps the pitch when the rate is not 1.0. At exactly 1.0 nothing is stretched.
enum class TimeStretchQuality {
    timeDomain, // WSOLA with speech settings: cheap, clear for voices
    spectral,   // phase vocoder: smoother for dense music, costlier
};

// What the player is doing with time; waiting counts as playing for the user.
enum class TimeControlStatus {
    paused,
    waitingToPlay,
    playing,
};

// A failure of the current item, reported after load() accepted it.
struct MediaPlayerFailure {
    enum class Kind {
        cannotPlay,     // the item could not be prepared for playing at all
        stoppedPlaying, // playback stopped on an error before the end (file gone, truncated, …)
    };
    Kind kind = Kind::cannotPlay;
    // A full sentence for the user, naming the file where it can; may be blank.
    QString description;
};

// The platform media player that the audio player controller drives: one item at a time,
// exact seeking, a rate with a choice of time-stretch quality.
//
// Threads: every method is called on the main thread. Every handler and seek completion runs on
// the main thread, never from inside the call that caused it, and never after the player is
// destroyed or after the handler was replaced. Handlers of an item are not called for events of
// an item that load() or unload() has already replaced.
//
// Behaviour the controller relies on:
// - play() starts at once, without waiting to build a buffer of its own choosing; with an item,
//   timeControlStatus() is waitingToPlay or playing as soon as play() returns, and paused as soon
//   as pause() returns;
// - at the end of the item the player pauses there (it does not advance or loop);
// - the rate applies to running playback at once and is the rate of the next play() while paused;
//   setting it never starts or stops playback.
class MediaPlayer {
public:
    using TickHandler = std::function<void(double seconds)>;
    using StatusHandler = std::function<void(TimeControlStatus status)>;
    using EndHandler = std::function<void()>;
    using FailureHandler = std::function<void(const MediaPlayerFailure& failure)>;
    using OutputRateHandler = std::function<void(int sampleRate)>;
    using StopHandler = std::function<void(double seconds)>;
    using ChannelContentHandler = std::function<void(ChannelContent content)>;
    // `finished` is false when the seek was interrupted (by a newer seek, load or unload).
    using SeekCompletion = std::function<void(bool finished)>;

    // Interval of the position ticks, in seconds.
    static constexpr double tickInterval = 1.0 / 20.0;

    virtual ~MediaPlayer() = default;

    // Makes the file at `path` the current item, paused at 0, replacing any previous item.
    // Opening happens off the main thread; a file that cannot be played ends in a failure of kind
    // cannotPlay. The item starts with the given quality and the current rate.
    virtual void load(const QString& path, TimeStretchQuality quality) = 0;
    // Removes the current item, if any; the player is then paused and idle.
    virtual void unload() = 0;
    virtual bool hasItem() const = 0;

    // Quality of the current item; switching while playing neither reloads nor moves the position
    // heard. Without an item the call does nothing.
    virtual void setTimeStretchQuality(TimeStretchQuality quality) = 0;
    virtual TimeStretchQuality timeStretchQuality() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual TimeControlStatus timeControlStatus() const = 0;

    // Rate factor of normal speed, 0.5…2.0.
    virtual void setRate(double rate) = 0;
    virtual double rate() const = 0;

    // Pitch offset in semitones (cents as hundredths), independent of the rate; applies to
    // running playback at once, and at 1.0 with no offset nothing is stretched.
    virtual void setPitch(double semitones) = 0;
    virtual double pitch() const = 0;

    // The A–B loop [start, end) in seconds, none to play straight through. When playback
    // reaches the end from inside, the next sample heard is the start's (the seam is made ahead
    // of time, crossfaded over a few milliseconds). A change applies from the next pass.
    virtual void setLoop(std::optional<std::pair<double, double>> loop) = 0;
    // A bar of clicks (mono at the output rate) played before a counted pass while the track
    // waits at the loop's start: before every pass, or only before the next pass that starts at
    // the loop's start after `arm`. An empty bar counts nothing in.
    virtual void setCountIn(std::vector<float> bar, bool everyPass, bool arm) = 0;
    // The speed of the passes after the next seam (a speed trainer); none keeps the speed.
    virtual void setNextPassSpeed(std::optional<double> speed) = 0;
    // Passes through the loop begun so far (a pass begins at a seam, or when playing starts at
    // the loop's start).
    virtual uint64_t loopPassesBegun() const = 0;
    // Frames per second of the output, for the count-in's bar.
    virtual int outputSampleRate() const = 0;
    // Called when outputSampleRate() changed (the output opened at another rate than it
    // assumed, or a new device runs at another): audio made for the old rate, such as the
    // count-in's bar, is to be made and sent again.
    virtual void setOutputRateHandler(OutputRateHandler handler) = 0;

    // Points in source seconds where playback pauses by itself (phrase by phrase): when playing
    // reaches one from before it, the sound ends exactly there with a short fade, the player
    // pauses, its position is then that point, and play() goes on from it. Playing that starts
    // at a point does not stop there. A point at or past the end of an A–B loop that is on is
    // passed over: the loop turns back first. Applies at once, to the audio made ahead too;
    // empty: none. Kept across items.
    virtual void setStopPoints(std::vector<double> seconds) = 0;
    // What is heard of the track after the stretch: the whole mix or one part of it
    // (FocusMode), then the equaliser (gains limited to ±EqualiserSettings::kMaximumGain). A
    // change applies to running playback, heard within about 100 ms and crossfaded, and stays for
    // the next item. With the whole mix and the equaliser flat or bypassed nothing is done to the
    // samples.
    virtual void setFocus(FocusMode mode) = 0;
    virtual FocusMode focus() const = 0;
    virtual void setEqualiser(const EqualiserSettings& settings) = 0;
    virtual EqualiserSettings equaliser() const = 0;
    // What the current item's two channels hold, for the focus on the centre or the sides:
    // unknown from load() (and without an item) until it has been found out off the main thread,
    // without holding playback back; then the handler is called once for the item.
    virtual ChannelContent channelContent() const = 0;
    virtual void setChannelContentHandler(ChannelContentHandler handler) = 0;

    // Position heard, in seconds; 0 without an item, may be NaN while unknown.
    virtual double currentTime() const = 0;

    // Sample-exact seek to `seconds`. `completion` runs exactly once per call: when the first
    // sample at the target is ready, or with finished false when the seek was interrupted or there
    // is no item. Ticks report the new position afterwards.
    virtual void seek(double seconds, SeekCompletion completion) = 0;

    // Called every tickInterval while time advances, and once after each seek lands.
    virtual void setTickHandler(TickHandler handler) = 0;
    // Called on every change of timeControlStatus().
    virtual void setStatusHandler(StatusHandler handler) = 0;
    // Called when the current item has played to its end (the player has paused there).
    virtual void setEndHandler(EndHandler handler) = 0;
    // Called when the current item fails; the player has paused.
    virtual void setFailureHandler(FailureHandler handler) = 0;
    // Called when playback paused by itself at a stop point, with the point; the player has
    // paused there.
    virtual void setStopHandler(StopHandler handler) = 0;
};

} // namespace lentara
