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
#include <utility>
#include <variant>
#include <vector>

namespace lentara {

class FfmpegMediaFile;

// The decode thread of the track: takes commands from the main thread in order, keeps the ring
// a little ahead of the output through the decode pipeline, watches the file, and reports back.
// It sleeps whenever it has nothing to do: with the ring full it wakes only when the output has
// used up a good part of it, and while paused not at all until a command comes.
//
// Threads: send() and the methods under "main thread" from the main thread; everything else on
// the decode thread. Events reach the listener as queued calls on `context`'s thread (the main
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
        // Playback holds at stop point `seconds`, the stop numbered `stop`
        // (TrackRenderer::stopsReached).
        virtual void engineStopped(uint64_t item, uint64_t stop, double seconds) = 0;
    };

    // Requests from the main thread to the decode thread, handled in the order sent.
    // A new item at `path`, made at `sampleRate` with these settings; reported as `id`.
    struct Load {
        QString path;
        TimeStretchQuality quality = TimeStretchQuality::timeDomain;
        double speed = 1.0;
        double pitch = 0;
        uint64_t id = 0;
        int sampleRate = 0;
        FocusMode focus = FocusMode::fullMix;
        EqualiserSettings equaliser;
    };
    struct Unload {};
    // Everything from `seconds` on; reported as `id` (dropped when a newer seek follows).
    struct Seek {
        double seconds = 0;
        uint64_t id = 0;
    };
    struct SetSpeed {
        double speed = 1.0;
    };
    struct SetQuality {
        TimeStretchQuality quality = TimeStretchQuality::timeDomain;
    };
    // Semitones, cents as hundredths.
    struct SetPitch {
        double semitones = 0;
    };
    // What is heard of the track, after the stretch.
    struct SetFocus {
        FocusMode mode = FocusMode::fullMix;
    };
    struct SetEqualiser {
        EqualiserSettings settings;
    };
    // The output runs at another rate from now on.
    struct SetOutputRate {
        int sampleRate = 0;
    };
    // Loop bounds in seconds; none plays straight through.
    struct SetLoop {
        std::optional<std::pair<double, double>> seconds;
    };
    // The count-in's bar (mono, at the output rate) and mode; `arm` counts in the next start at
    // the loop's start.
    struct SetCountIn {
        std::vector<float> bar;
        bool everyPass = false;
        bool arm = false;
    };
    // The trainer's speed of the passes after the next seam; none keeps the speed.
    struct SetNextPassSpeed {
        std::optional<double> speed;
    };
    // Where playback stops by itself, in source seconds (any order); empty: nowhere.
    struct SetStopPoints {
        std::vector<double> seconds;
    };
    // Look at the file on disk now (the main thread saw it change).
    struct CheckFile {};
    // Playing began: the thread that sleeps while paused has audio to make.
    struct Wake {};
    // Queued by the destructor only.
    struct Quit {};
    // Not trivially copyable (a path, a bar): the queue is a locked deque between the main thread
    // and the decode thread, never touched by the audio thread.
    using Command =
        std::variant<Load, Unload, Seek, SetSpeed, SetQuality, SetPitch, SetOutputRate, SetLoop,
                     SetCountIn, SetNextPassSpeed, SetStopPoints, CheckFile, Wake, Quit, SetFocus,
                     SetEqualiser>;

    PlaybackEngine(QObject& context, Listener& listener);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Main thread.
    void send(Command command);

    // --- main thread: the output's side of the track and what it reports ---
    // What the output callback plays (AudioOutput::setSource()); lives as long as the engine.
    AudioSource& audioSource() { return m_renderer; }
    // Whether the callback plays the queued audio (else it holds still and plays silence).
    void setPlaying(bool playing) { m_renderer.playing.store(playing); }
    // What was played at which output frame: the position heard.
    const PlaybackTimeline& timeline() const { return m_renderer.timeline; }
    // Frames of silence played because the ring ran dry while playing.
    int64_t starvedFrames() const {
        return m_renderer.starvedFrames.load(std::memory_order_relaxed);
    }
    // Passes through the A–B loop that have begun playing.
    uint64_t loopPassesBegun() const {
        return m_renderer.passesBegun.load(std::memory_order_relaxed);
    }
    // Lets playback go on past every stop point reached so far (playing resumes).
    void releaseStops() { m_renderer.releaseStops(m_renderer.stopsReached.load()); }
    // The last stop let go on past.
    uint64_t stopsReleased() const { return m_renderer.stopsReleased.load(); }
    // Frames between the output callback and the speaker (AudioOutput::latencyFrames()), which
    // sets how much audio a change leaves in place.
    void setOutputLatencyFrames(int frames) {
        m_outputLatencyFrames.store(frames, std::memory_order_relaxed);
    }

private:
    void run();
    void handle(const Load& command);
    void handle(const Unload& command);
    void handle(const Seek& command);
    void handle(const SetSpeed& command);
    void handle(const SetQuality& command);
    void handle(const SetPitch& command);
    void handle(const SetOutputRate& command);
    void handle(const SetLoop& command);
    void handle(const SetCountIn& command);
    void handle(const SetNextPassSpeed& command);
    void handle(const SetStopPoints& command);
    void handle(const CheckFile& command);
    void handle(const Wake& command);
    void handle(const Quit& command);
    void handle(const SetFocus& command);
    void handle(const SetEqualiser& command);
    // Remakes what is queued for the focus and the equaliser as they now are, unless a newer
    // change of either waits in the queue (a slider dragged sends many).
    void refocus(bool wasFocused, FocusMode oldMode, const EqualiserSettings& oldEqualiser);
    // A seek, load or unload waits in the queue: the seek being handled is stale.
    bool newerSeekQueued();
    void dropItem();
    void seekTo(double seconds);
    void changeOutputRate(int rate);
    int keptOnChangeFrames() const;
    void applyLoop(const std::optional<std::pair<double, double>>& loop);
    void applyStopPoints();
    // A stop the renderer holds at: reported, or let go when its point is gone.
    void followStops();
    void fail(bool whileLoading, const QString& message);
    void service();
    void checkFile();
    bool hungry() const;
    std::optional<std::chrono::steady_clock::duration> restTime() const;
    void post(std::function<void(Listener&)> event);

    QObject& m_context;
    Listener& m_listener;

    // --- shared with the output callback (see TrackRenderer for who writes what) ---
    TrackRenderer m_renderer;
    // Written by the main thread, read by the decode thread.
    std::atomic<int> m_outputLatencyFrames{0};

    // --- command queue (a command also posts m_renderer.decodeWake) ---
    std::mutex m_mutex;
    std::deque<Command> m_commands;
    // Commands waiting: written under the lock by both threads, read without it by the fill
    // loop.
    std::atomic<int> m_queued{0};
    // Raised by the main thread when a load or unload is sent (and by the destructor), lowered
    // by the decode thread as a load begins; read by the open under way on the decode thread,
    // which it interrupts.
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
    std::vector<double> m_stopSeconds;
    // The last stop reported to the main thread.
    uint64_t m_stopReported = 0;
    bool m_failed = false;
    bool m_endReported = false;
    // A change of the focus or the equaliser left for a newer one to apply.
    bool m_refocusOwed = false;
    std::chrono::steady_clock::time_point m_nextFileCheck{};
    // When the open file was found deleted with nothing at its path yet.
    std::optional<std::chrono::steady_clock::time_point> m_goneSince;
};

} // namespace lentara
