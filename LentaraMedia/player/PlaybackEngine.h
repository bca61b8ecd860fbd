// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaPlayer.h"
#include "player/DecodePipeline.h"
#include "player/TrackRenderer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lentara {

class FfmpegMediaFile;

// A request from the main thread to the decode thread.
struct EngineCommand {
    enum class Kind {
        load,
        unload,
        seek,
        rate,
        quality,
        pitch,
        outputRate,
        loop,
        countIn,
        nextPassSpeed,
        checkFile,
        wake,
        quit
    };
    explicit EngineCommand(Kind k)
        : kind(k) {}
    Kind kind = Kind::quit;
    QString path;
    TimeStretchQuality quality = TimeStretchQuality::timeDomain;
    double value = 0;
    double pitch = 0;
    uint64_t id = 0;
    int sampleRate = 0;
    // Loop bounds in seconds (none: no loop); count-in bar and mode; trainer speed.
    std::optional<std::pair<double, double>> loop;
    std::vector<float> bar;
    bool everyPass = false;
    bool arm = false;
    std::optional<double> speed;
};

// The decode thread of the track: takes commands from the main thread in order, keeps the ring
// a little ahead of the output through the decode pipeline, watches the file, and reports back.
// It sleeps whenever it has nothing to do: with the ring full it wakes only when the output has
// used up a good part of it, and while paused not at all until a command comes.
//
// Threads: send() and the members under "shared" from the main thread; everything else on the
// decode thread. Events reach the listener as queued calls on `context`'s thread (the main
// thread), never after `context` is gone.
class PlaybackEngine {
public:
    // What the decode thread reports. Main thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void engineLoaded(uint64_t item, double duration, uint32_t serial) = 0;
        virtual void engineSeekLanded(uint64_t seekId, bool finished, uint32_t serial) = 0;
        virtual void engineEnded(uint64_t item) = 0;
        virtual void engineFailed(uint64_t item, bool whileLoading, const QString& message) = 0;
        // An outputRate command was handled (one call for each): the audio goes on at the new
        // rate under `serial`, a new one when it restarted without a seek.
        virtual void engineOutputRateApplied(uint64_t item, uint32_t serial) = 0;
    };

    PlaybackEngine(QObject& context, Listener& listener);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Main thread.
    void send(EngineCommand command);

    // --- shared: the output's side of the track ---
    TrackRenderer renderer;
    // Frames between the output callback and the speaker (AudioOutput::latencyFrames()), which
    // sets how much audio a change leaves in place. Written by the main thread, read by the
    // decode thread.
    std::atomic<int> outputLatencyFrames{0};

private:
    void run();
    void handle(const EngineCommand& command);
    bool supersededByLoad();
    bool newerQueued(EngineCommand::Kind kind);
    void loadItem(const EngineCommand& command);
    void dropItem();
    void seekTo(double seconds);
    void changeOutputRate(int rate);
    int keptOnChangeFrames() const;
    void applyLoop(const std::optional<std::pair<double, double>>& loop);
    void fail(bool whileLoading, const QString& message);
    void service();
    void checkFile();
    bool hungry() const;
    std::optional<std::chrono::steady_clock::duration> restTime() const;
    void post(std::function<void(Listener&)> event);

    QObject& m_context;
    Listener& m_listener;

    // --- command queue (a command also posts renderer.decodeWake) ---
    std::mutex m_mutex;
    std::deque<EngineCommand> m_commands;
    // Commands waiting; read without the lock by the fill loop.
    std::atomic<int> m_queued{0};
    std::atomic<bool> m_cancelOpen{false};
    std::thread m_thread;

    // --- the decode thread only ---
    std::unique_ptr<FfmpegMediaFile> m_file;
    QString m_path;
    DecodePipeline m_pipeline;
    uint64_t m_item = 0;
    // Where the audio of the current serial starts (the load's 0 or a seek's target), in seconds.
    double m_startSeconds = 0;
    std::optional<std::pair<double, double>> m_loopSeconds;
    bool m_failed = false;
    bool m_endReported = false;
    std::chrono::steady_clock::time_point m_nextFileCheck{};
    // When the open file was found deleted with nothing at its path yet.
    std::optional<std::chrono::steady_clock::time_point> m_goneSince;
};

} // namespace lentara
