// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lentara {

// What the metronome plays while it follows the track: its hits at source times of the track,
// each with the sound it makes. Made on the main thread, read by the audio thread; never
// changed once handed over.
struct FollowHits {
    struct Hit {
        // Source time of the track, in seconds, at which the hit sounds.
        double seconds = 0;
        // Index into `sounds`.
        uint32_t sound = 0;
    };
    // Mono 32-bit sounds at the output rate, each a whole hit (voice at its velocity).
    std::vector<std::vector<float>> sounds;
    // Ascending by `seconds`.
    std::vector<Hit> hits;
};

// The metronome's source on the shared audio output: plays one mono 32-bit float buffer at the
// output's sample rate over and over without a gap (the bar buffer: one or more bars of the
// pattern), mixed into every output channel at its own volume.
//
// Threads: every method is called on the main thread, and the configuration handler runs there.
// Handing over a bar buffer never blocks the audio thread; the buffer it replaces is freed on the
// main thread.
class MetronomeBarPlayer {
public:
    using ConfigurationHandler = std::function<void()>;

    virtual ~MetronomeBarPlayer() = default;

    // Sample rate of the output in hertz: as it runs, or as assumed until start() opens it (the
    // rate it opens at is known when start() returns); 0 when it cannot be had.
    virtual double outputSampleRate() const = 0;

    // Makes sure the output is open and running. On failure, a short reason for the user.
    virtual std::optional<QString> start() = 0;
    // Stops playing and gives up this player's share of the output.
    virtual void stop() = 0;

    // Replaces whatever plays by `bar` at once; it starts at its beginning and then repeats
    // without a gap. The samples are at outputSampleRate(). An empty buffer is ignored.
    virtual void schedule(std::vector<float> bar) = 0;
    // Replaces whatever plays by `hits`, placed on the track as it is heard: each hit sounds
    // when the track plays its source time, at whatever speed; nothing new sounds while the
    // track does not play (paused, loading, counting in). A later schedule() ends it. Null is
    // ignored.
    virtual void follow(std::shared_ptr<const FollowHits> hits) = 0;
    virtual void play() = 0;
    virtual bool isPlaying() const = 0;

    // Samples rendered since play() started, or none while not playing.
    virtual std::optional<qint64> playerSampleTime() const = 0;
    // The player sample time at which the bar buffer now sounding began, once the output has taken
    // it over; none before that.
    virtual std::optional<qint64> barStartSampleTime() const = 0;

    // While following: the track's source time being heard now, in seconds; none when not
    // following or when the track has not played yet.
    virtual std::optional<double> followedSecondsHeard() const = 0;

    // 0…1, applied at once.
    virtual void setVolume(float volume) = 0;

    // Called on the main thread after the output configuration changed: device lost, added or
    // replaced as the default, or its sample rate changed (also when it first opens at a rate
    // other than the one assumed, from inside start()). An empty handler removes it.
    virtual void setConfigurationChangeHandler(ConfigurationHandler handler) = 0;
};

} // namespace lentara
