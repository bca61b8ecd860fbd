#pragma once

#include "MediaPlayer.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <memory>

class QTimer;

namespace lentara {

class AudioOutput;

// The media player on the FFmpeg libraries: a decode thread demuxes, decodes, resamples to the
// output rate and time-stretches into a lock-free ring that the output callback drains.
//
// Threads: the MediaPlayer methods run on the main thread; commands reach the decode thread
// through a queue; events come back as queued calls on this object. See MediaPlayer.
class FfmpegMediaPlayer final : public QObject, public MediaPlayer {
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

    // Duration of the current item as the decoder found it, in seconds; 0 until known.
    double itemDuration() const;
    // Frames of silence played so far because decoding fell behind: 0 on a healthy machine.
    int64_t starvedFrames() const;

    struct Engine;

private:
    void setStatus(TimeControlStatus status);
    void interruptSeeks();
    void handleLoaded(uint64_t item, double duration, uint32_t serial);
    void handleSeekLanded(uint64_t seekId, bool finished, uint32_t serial);
    void handleEnded(uint64_t item);
    void handleFailed(uint64_t item, bool whileLoading, const QString& message);
    void handleOutputRateChanged(int sampleRate);
    void tick();

    AudioOutput& m_output;
    std::unique_ptr<Engine> m_engine;
    QTimer* m_tickTimer = nullptr;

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
    uint64_t m_nextSeekId = 1;
    std::deque<PendingSeek> m_seeks;
    double m_lastTime = 0;

    TickHandler m_tickHandler;
    StatusHandler m_statusHandler;
    EndHandler m_endHandler;
    FailureHandler m_failureHandler;
};

} // namespace lentara
