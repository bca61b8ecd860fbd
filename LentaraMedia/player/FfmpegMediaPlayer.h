// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaPlayer.h"
#include "player/PlaybackEngine.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace lentara {

class AudioOutput;
class ChannelScan;

// The media player on the FFmpeg libraries: a decode thread (PlaybackEngine, DecodePipeline)
// demuxes, decodes, resamples to the output rate and time-stretches into a lock-free ring that
// the output callback (TrackRenderer) drains. This class is its main-thread side: it sends
// commands, answers for the position heard, and turns the engine's events into the handlers'.
//
// Threads: every method runs on the main thread; events come back as queued calls on this
// object. See MediaPlayer.
class FfmpegMediaPlayer final : public QObject,
                                public MediaPlayer,
                                private PlaybackEngine::Listener {
    Q_OBJECT

public:
    // `output` must outlive the player; the player plays in its track slot.
    explicit FfmpegMediaPlayer(AudioOutput& output, QObject* parent = nullptr);
    ~FfmpegMediaPlayer() override;

    void load(const QString& path, TimeStretchQuality quality) override;
    void unload() override;
    bool hasItem() const override;

    void setTimeStretchQuality(TimeStretchQuality quality) override;
    TimeStretchQuality timeStretchQuality() const override;

    void play() override;
    void pause() override;
    TimeControlStatus timeControlStatus() const override;

    void setRate(double rate) override;
    double rate() const override;

    double currentTime() const override;
    void seek(double seconds, SeekCompletion completion) override;

    void setTickHandler(TickHandler handler) override;
    void setStatusHandler(StatusHandler handler) override;
    void setEndHandler(EndHandler handler) override;
    void setFailureHandler(FailureHandler handler) override;

    void setPitch(double semitones) override;
    double pitch() const override;
    void setLoop(std::optional<std::pair<double, double>> loop) override;
    void setCountIn(std::vector<float> bar, bool everyPass, bool arm) override;
    void setNextPassSpeed(std::optional<double> speed) override;
    uint64_t loopPassesBegun() const override;
    int outputSampleRate() const override;
    void setOutputRateHandler(OutputRateHandler handler) override;
    void setStopPoints(std::vector<double> seconds) override;
    void setStopHandler(StopHandler handler) override;
    void setFocus(FocusMode mode) override;
    FocusMode focus() const override;
    void setEqualiser(const EqualiserSettings& settings) override;
    EqualiserSettings equaliser() const override;
    ChannelContent channelContent() const override;
    void setChannelContentHandler(ChannelContentHandler handler) override;

    // Duration of the current item as the decoder found it, in seconds; 0 until known.
    double itemDuration() const;
    // Frames of silence played so far because decoding fell behind: 0 on a healthy machine.
    int64_t starvedFrames() const;
    // What the output played of the track at which output frame; lives as long as the player
    // (the metronome follows the track by it, OutputBarPlayer::setTrackTimeline()).
    const PlaybackTimeline& timeline() const { return m_engine->timeline(); }

private:
    void setStatus(TimeControlStatus status);
    void startPlaying();
    void interruptSeeks();
    void engineLoaded(uint64_t item, double duration, uint32_t serial) override;
    void engineSeekLanded(uint64_t seekId, bool finished, uint32_t serial) override;
    void engineEnded(uint64_t item) override;
    void engineFailed(uint64_t item, bool whileLoading, const QString& message) override;
    void engineOutputRateApplied(uint64_t item, uint32_t serial) override;
    void engineStopped(uint64_t item, uint64_t stop, double seconds) override;
    void handleOutputRateChanged(int sampleRate);
    void watchFile(const QString& path);
    void tick();

    AudioOutput& m_output;
    std::unique_ptr<PlaybackEngine> m_engine;
    QTimer* m_tickTimer = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QString m_path;

    struct PendingSeek {
        uint64_t id = 0;
        double target = 0;
        SeekCompletion completion;
    };

    uint64_t m_itemCounter = 0;
    uint64_t m_item = 0; // generation of the current item or of the last unload
    // Flush serial of the decode thread's state that the position belongs to.
    uint32_t m_expectedSerial = 0;
    bool m_hasItem = false;
    bool m_itemReady = false;
    bool m_atEnd = false;
    double m_duration = 0;
    TimeStretchQuality m_quality = TimeStretchQuality::timeDomain;
    TimeControlStatus m_status = TimeControlStatus::paused;
    double m_rate = 1.0;
    double m_pitch = 0;
    FocusMode m_focus = FocusMode::fullMix;
    EqualiserSettings m_equaliser;
    ChannelContent m_channelContent = ChannelContent::unknown;
    // Finds out m_channelContent for the current item.
    std::unique_ptr<ChannelScan> m_channelScan;
    uint64_t m_nextSeekId = 1;
    std::deque<PendingSeek> m_seeks;
    double m_lastTime = 0;
    std::optional<std::pair<double, double>> m_loop; // as last set, in source seconds
    // Paused by itself at this stop point, and not moved since: the position, to the frame.
    std::optional<double> m_heldAt;
    // Changes of the output's rate sent to the engine and not yet applied: playing waits for
    // them, so that nothing made for the old rate is heard (the first play, which opens the
    // output at its own rate, after a load made for the rate assumed).
    int m_rateChangesPending = 0;

    TickHandler m_tickHandler;
    StatusHandler m_statusHandler;
    EndHandler m_endHandler;
    FailureHandler m_failureHandler;
    OutputRateHandler m_outputRateHandler;
    StopHandler m_stopHandler;
    ChannelContentHandler m_channelContentHandler;
};

} // namespace lentara
