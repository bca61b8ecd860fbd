// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MetronomeBarPlayer.h"

#include <utility>

namespace lentara {

// A bar player whose output rate, failures and played sample count the test sets by hand.
class FakeBarPlayer final : public MetronomeBarPlayer {
public:
    double rate = 48000;
    // The rate the output turns out to run at when start() opens it, reported from inside
    // start() as the real output does; none: it runs at `rate`.
    std::optional<double> openingRate;
    std::optional<QString> startError;
    int startCount = 0;
    int stopCount = 0;
    std::vector<std::vector<float>> scheduled;
    // Every hand-over of hits to follow, in order; `following` until the next schedule().
    std::vector<std::shared_ptr<const FollowHits>> followed;
    bool following = false;
    // The track's source time heard, as the test sets it.
    std::optional<double> secondsHeard;
    bool playing = false;
    qint64 sampleTime = 0;
    float volume = -1;
    ConfigurationHandler handler;

    double outputSampleRate() const override { return rate; }
    std::optional<QString> start() override {
        ++startCount;
        if (!startError && openingRate) {
            const double opened = *std::exchange(openingRate, std::nullopt);
            if (opened != rate) {
                rate = opened;
                if (handler) {
                    handler();
                }
            }
        }
        return startError;
    }
    void stop() override {
        ++stopCount;
        playing = false;
        following = false;
    }
    void schedule(std::vector<float> bar) override {
        if (!bar.empty()) {
            scheduled.push_back(std::move(bar));
            following = false;
            m_barStart = playing ? std::optional<qint64>(sampleTime) : std::nullopt;
        }
    }
    void follow(std::shared_ptr<const FollowHits> hits) override {
        if (hits) {
            followed.push_back(std::move(hits));
            following = true;
        }
    }
    std::optional<double> followedSecondsHeard() const override {
        return playing && following ? secondsHeard : std::nullopt;
    }
    void play() override {
        playing = true;
        sampleTime = 0;
        m_barStart = 0;
    }
    bool isPlaying() const override { return playing; }
    std::optional<qint64> playerSampleTime() const override {
        return playing ? std::optional<qint64>(sampleTime) : std::nullopt;
    }
    std::optional<qint64> barStartSampleTime() const override { return m_barStart; }
    void setVolume(float v) override { volume = v; }
    void setConfigurationChangeHandler(ConfigurationHandler h) override { handler = std::move(h); }

    // The output changed: a new device or rate.
    void changeConfiguration(double newRate) {
        rate = newRate;
        if (handler) {
            handler();
        }
    }

private:
    std::optional<qint64> m_barStart;
};

} // namespace lentara
