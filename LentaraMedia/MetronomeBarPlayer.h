// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lentara {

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
    virtual void play() = 0;
    virtual bool isPlaying() const = 0;

    // Samples rendered since play() started, or none while not playing.
    virtual std::optional<qint64> playerSampleTime() const = 0;
    // The player sample time at which the bar buffer now sounding began, once the output has taken
    // it over; none before that.
    virtual std::optional<qint64> barStartSampleTime() const = 0;

    // 0…1, applied at once.
    virtual void setVolume(float volume) = 0;

    // Called on the main thread after the output configuration changed: device lost, added or
    // replaced as the default, or its sample rate changed (also when it first opens at a rate
    // other than the one assumed, from inside start()). An empty handler removes it.
    virtual void setConfigurationChangeHandler(ConfigurationHandler handler) = 0;
};

} // namespace lentara
