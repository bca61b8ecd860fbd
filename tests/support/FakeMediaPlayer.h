// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaPlayer.h"

#include <deque>
#include <utility>
#include <vector>

namespace lentara {

// A media player that only records what it was asked. Seek completions wait until the test
// completes them, so that a test decides exactly when each seek lands.
class FakeMediaPlayer final : public MediaPlayer {
public:
    struct LoadCall {
        QString path;
        TimeStretchQuality quality;
    };

    // What the controller asked for, in order.
    std::vector<LoadCall> loads;
    std::vector<double> seekTargets;
    std::vector<double> rateWrites;
    std::vector<double> pitchWrites;
    std::vector<std::optional<std::pair<double, double>>> loopWrites;
    struct CountIn {
        std::vector<float> bar;
        bool everyPass = false;
        bool arm = false;
        // seekTargets.size() when it was sent: an armed count-in counts in the run of the next
        // seek only.
        std::size_t seeksBefore = 0;
    };
    std::vector<CountIn> countInWrites;
    std::vector<std::optional<double>> nextPassSpeeds;
    std::vector<std::vector<double>> stopPointWrites;
    std::vector<FocusMode> focusWrites;
    std::vector<EqualiserSettings> equaliserWrites;
    // Passes begun, as the test makes them happen.
    uint64_t passes = 0;
    int sampleRate = 48000;
    int playCalls = 0;
    int pauseCalls = 0;
    int unloadCalls = 0;

    void load(const QString& path, TimeStretchQuality quality) override {
        loads.push_back({path, quality});
        interruptSeeks();
        m_hasItem = true;
        m_quality = quality;
        m_status = TimeControlStatus::paused;
        m_time = 0;
        m_channelContent = ChannelContent::unknown;
    }
    void unload() override {
        ++unloadCalls;
        interruptSeeks();
        m_hasItem = false;
        m_status = TimeControlStatus::paused;
        m_time = 0;
        m_channelContent = ChannelContent::unknown;
    }
    bool hasItem() const override { return m_hasItem; }

    void setTimeStretchQuality(TimeStretchQuality quality) override {
        if (m_hasItem)
            m_quality = quality;
    }
    TimeStretchQuality timeStretchQuality() const override { return m_quality; }

    void play() override {
        ++playCalls;
        if (m_hasItem)
            m_status = TimeControlStatus::playing;
    }
    void pause() override {
        ++pauseCalls;
        m_status = TimeControlStatus::paused;
    }
    TimeControlStatus timeControlStatus() const override { return m_status; }

    // Like the player, applies an unchanged rate too.
    void setRate(double rate) override {
        rateWrites.push_back(rate);
        m_rate = rate;
        m_speedMade = rate;
    }
    double rate() const override { return m_rate; }

    void setPitch(double semitones) override {
        pitchWrites.push_back(semitones);
        m_pitch = semitones;
    }
    double pitch() const override { return m_pitch; }
    void setLoop(std::optional<std::pair<double, double>> loop) override {
        loopWrites.push_back(loop);
    }
    void setCountIn(std::vector<float> bar, bool everyPass, bool arm) override {
        countInWrites.push_back({std::move(bar), everyPass, arm, seekTargets.size()});
    }
    void setNextPassSpeed(std::optional<double> speed) override {
        nextPassSpeeds.push_back(speed);
        m_nextPassSpeed = speed;
    }
    uint64_t loopPassesBegun() const override { return passes; }
    int outputSampleRate() const override { return sampleRate; }
    void setOutputRateHandler(OutputRateHandler handler) override {
        m_outputRate = std::move(handler);
    }

    void setStopPoints(std::vector<double> seconds) override {
        stopPointWrites.push_back(std::move(seconds));
    }
    // The stop points as last set.
    std::vector<double> stopPoints() const {
        return stopPointWrites.empty() ? std::vector<double>{} : stopPointWrites.back();
    }

    // Like the player, sends only a change.
    void setFocus(FocusMode mode) override {
        if (mode == m_focus)
            return;
        focusWrites.push_back(mode);
        m_focus = mode;
    }
    FocusMode focus() const override { return m_focus; }
    void setEqualiser(const EqualiserSettings& settings) override {
        if (settings == m_equaliser)
            return;
        equaliserWrites.push_back(settings);
        m_equaliser = settings;
    }
    EqualiserSettings equaliser() const override { return m_equaliser; }
    ChannelContent channelContent() const override { return m_channelContent; }
    void setChannelContentHandler(ChannelContentHandler handler) override {
        m_channelContentHandler = std::move(handler);
    }

    double currentTime() const override { return m_time; }

    void seek(double seconds, SeekCompletion completion) override {
        seekTargets.push_back(seconds);
        m_pendingSeeks.push_back({seconds, std::move(completion), false});
    }

    void setTickHandler(TickHandler handler) override { m_tick = std::move(handler); }
    void setStatusHandler(StatusHandler handler) override { m_statusHandler = std::move(handler); }
    void setEndHandler(EndHandler handler) override { m_end = std::move(handler); }
    void setFailureHandler(FailureHandler handler) override { m_failure = std::move(handler); }
    void setStopHandler(StopHandler handler) override { m_stop = std::move(handler); }

    // --- driving the fake from a test ---

    std::size_t pendingSeekCount() const { return m_pendingSeeks.size(); }

    // Lands the oldest outstanding seek: the position moves there and its completion runs. A seek
    // that a load or unload interrupted completes unfinished whatever is asked.
    void completeSeek(bool finished = true) {
        if (m_pendingSeeks.empty())
            return;
        PendingSeek seek = std::move(m_pendingSeeks.front());
        m_pendingSeeks.pop_front();
        finished = finished && !seek.interrupted;
        if (finished)
            m_time = seek.target;
        if (seek.completion)
            seek.completion(finished);
    }

    // Takes the oldest outstanding seek's completion away, to run it at a moment of the test's
    // choosing (for example after its receiver is gone).
    SeekCompletion takeOldestSeekCompletion() {
        if (m_pendingSeeks.empty())
            return nullptr;
        SeekCompletion completion = std::move(m_pendingSeeks.front().completion);
        m_pendingSeeks.pop_front();
        return completion;
    }

    void completeAllSeeks() {
        while (!m_pendingSeeks.empty())
            completeSeek();
    }

    // The position heard moved on to `seconds` since the last tick (ticks come every
    // tickInterval, so what is heard runs up to a tick ahead of the last one).
    void hearAhead(double seconds) { m_time = seconds; }

    // The player made the pass after the next seam ahead of time, at the next-pass speed if one
    // is set: that speed is made from then on, until the rate is set again (a next-pass speed
    // dropped afterwards does not undo it).
    void makeNextPassAhead() {
        if (m_nextPassSpeed)
            m_speedMade = *m_nextPassSpeed;
    }
    // The speed of the audio being made, and soon heard.
    double speedMade() const { return m_speedMade; }

    // The player's clock moved to `seconds`; runs the tick handler like a periodic tick.
    void tick(double seconds) {
        m_time = seconds;
        if (m_tick)
            m_tick(seconds);
    }

    // The status changed on the player's own account (stall, end, device loss).
    void changeStatus(TimeControlStatus status) {
        m_status = status;
        if (m_statusHandler)
            m_statusHandler(status);
    }

    // Playback reached stop point `seconds` and paused there by itself.
    void reachStop(double seconds) {
        m_time = seconds;
        m_status = TimeControlStatus::paused;
        if (m_stop)
            m_stop(seconds);
    }

    void reachEnd() {
        m_status = TimeControlStatus::paused;
        if (m_end)
            m_end();
    }

    // The current item's channels were found to hold `content`.
    void findChannels(ChannelContent content) {
        m_channelContent = content;
        if (m_channelContentHandler)
            m_channelContentHandler(content);
    }

    // The output now runs at `rate` (opened at another rate than assumed, or a new device).
    void changeOutputRate(int rate) {
        sampleRate = rate;
        if (m_outputRate)
            m_outputRate(rate);
    }

    void fail(MediaPlayerFailure::Kind kind, const QString& description) {
        m_status = TimeControlStatus::paused;
        if (m_failure)
            m_failure({kind, description});
    }

    bool hasTickHandler() const { return bool(m_tick); }
    bool hasStatusHandler() const { return bool(m_statusHandler); }
    bool hasEndHandler() const { return bool(m_end); }
    bool hasFailureHandler() const { return bool(m_failure); }
    bool hasOutputRateHandler() const { return bool(m_outputRate); }
    bool hasStopHandler() const { return bool(m_stop); }

private:
    struct PendingSeek {
        double target;
        SeekCompletion completion;
        bool interrupted;
    };

    // Interrupted seeks still complete later, never from inside load() or unload().
    void interruptSeeks() {
        for (PendingSeek& seek : m_pendingSeeks)
            seek.interrupted = true;
    }

    bool m_hasItem = false;
    TimeStretchQuality m_quality = TimeStretchQuality::timeDomain;
    TimeControlStatus m_status = TimeControlStatus::paused;
    double m_rate = 1.0;
    double m_speedMade = 1.0;
    std::optional<double> m_nextPassSpeed;
    double m_pitch = 0;
    FocusMode m_focus = FocusMode::fullMix;
    EqualiserSettings m_equaliser;
    ChannelContent m_channelContent = ChannelContent::unknown;
    ChannelContentHandler m_channelContentHandler;
    double m_time = 0;
    std::deque<PendingSeek> m_pendingSeeks;
    TickHandler m_tick;
    StatusHandler m_statusHandler;
    EndHandler m_end;
    FailureHandler m_failure;
    OutputRateHandler m_outputRate;
    StopHandler m_stop;
};

} // namespace lentara
