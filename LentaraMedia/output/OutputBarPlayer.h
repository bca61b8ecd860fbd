// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MetronomeBarPlayer.h"
#include "output/AudioOutput.h"

#include <QObject>

class QTimer;

#include <atomic>
#include <memory>

namespace lentara {

class PlaybackTimeline;

// The metronome's bar player on the shared AudioOutput's bar slot. A new bar buffer reaches the
// callback by an atomic pointer hand-over and replaces the old one at the start of the next
// callback; the callback never locks, allocates or frees, and the replaced buffer is freed on the
// main thread. Following the track, it places the hits by the track's timeline (see HitFollower).
class OutputBarPlayer final : public QObject, public MetronomeBarPlayer {
    Q_OBJECT

public:
    explicit OutputBarPlayer(AudioOutput& output, QObject* parent = nullptr);
    ~OutputBarPlayer() override;

    double outputSampleRate() const override;
    std::optional<QString> start() override;
    void stop() override;
    void schedule(std::vector<float> bar) override;
    void follow(std::shared_ptr<const FollowHits> hits) override;
    std::optional<double> followedSecondsHeard() const override;
    void play() override;
    bool isPlaying() const override;
    std::optional<qint64> playerSampleTime() const override;
    std::optional<qint64> barStartSampleTime() const override;
    void setVolume(float volume) override;
    void setConfigurationChangeHandler(ConfigurationHandler handler) override;

    // The track's timeline that following reads (PlaybackEngine::timeline()); null: none, and
    // following plays nothing new. It must outlive this player or be replaced first.
    void setTrackTimeline(const PlaybackTimeline* timeline);

private:
    class Source;

    void collectRetired();
    void notifyConfigurationChange();

    AudioOutput& m_output;
    std::unique_ptr<Source> m_source;
    QTimer* m_collector;
    bool m_playing = false;
    // The last hand-over was hits to follow.
    bool m_following = false;
    const PlaybackTimeline* m_timeline = nullptr;
    ConfigurationHandler m_handler;
};

} // namespace lentara
