// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace lentara {

// One way of getting float stereo frames to the sound server or device: the sound server's own
// protocol where it answers, SDL's drivers otherwise. Private to AudioOutput.
//
// Threads: every method runs on the main thread. The backend calls Client::render on its own
// audio thread, never while lock() is held by the main thread; it calls the other Client
// methods from any thread.
class OutputBackend {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // Audio thread: fill `frames` interleaved stereo frames. `latencyFrames` is how many
        // frames already given are still to be heard at this moment, so the first of these
        // frames is heard that many frames from now. Never locks, allocates, logs or calls Qt.
        virtual void render(float* out, int frames, int64_t latencyFrames) noexcept = 0;
        // Any thread: the device or the server went away; the output is closed.
        virtual void backendLost() = 0;
        // Any thread: a new output device appeared (worth trying to open again).
        virtual void backendDeviceAdded() = 0;
        // Any thread: the audio thread is running; `threadId` is its kernel thread id.
        virtual void audioThreadStarted(long threadId) = 0;
        // Any thread: the open output now runs with `latencyFrames` between the callback and
        // the speaker (Format::latencyFrames), as when the backend raised its queue after the
        // device ran dry.
        virtual void latencyChanged(int latencyFrames) = 0;
    };

    struct Format {
        int sampleRate = 0;
        // Frames asked for in one go, about; the latency the device runs at.
        int periodFrames = 0;
        int latencyFrames = 0;
    };

    virtual ~OutputBackend() = default;

    // Opens the default output at `preferredRate` (0: the device's own rate) and starts the
    // audio thread. Returns a sentence for the user when it cannot.
    virtual std::optional<QString> open(int preferredRate, Format& format) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // While held, render() is not running and will not start.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Idle: nothing to play for a while; the backend may stop asking for frames (and waking
    // up) until it is made busy again. What it was given before becoming idle may be dropped.
    virtual void setIdle(bool idle) = 0;
    // Whether the backend reports device changes by itself (else the owner must poll()).
    virtual bool needsPolling() const = 0;
    virtual void poll() {}
    // Times the device ran dry since it was opened (0 where the backend cannot tell).
    virtual int underruns() const { return 0; }
    virtual const char* name() const = 0;
};

// The sound server backend when a server answers, else null.
std::unique_ptr<OutputBackend> makePulseOutputBackend(OutputBackend::Client& client);
std::unique_ptr<OutputBackend> makeSdlOutputBackend(OutputBackend::Client& client);

} // namespace lentara
