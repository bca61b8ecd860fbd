// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TaskScheduler.h"
#include "analysis/BeatGrid.h"
#include "metronome/DrumVoiceBank.h"
#include "metronome/MetronomePattern.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lentara {

class AppPreferences;
class MetronomeBarPlayer;

// Why the metronome could not start.
struct MetronomeError {
    enum class Kind { unsupportedFormat };
    Kind kind = Kind::unsupportedFormat;
    // Hertz.
    double sampleRate = 0;

    // "the output device reports an unusable sample rate (44100.0 Hz)".
    QString description() const;
};

// Keeps one configuration-change observation of a bar player alive; destroying it removes it.
class EngineObservers {
public:
    EngineObservers(MetronomeBarPlayer& player, std::function<void()> handler);
    ~EngineObservers();
    EngineObservers(const EngineObservers&) = delete;
    EngineObservers& operator=(const EngineObservers&) = delete;

private:
    MetronomeBarPlayer& m_player;
};

// The metronome: repeats the rendered bars of the current pattern at the current tempo on the
// bar player, re-renders 30 ms after the last tempo or pattern change while running, follows output
// changes, and reports the beat now sounding. Tempo, pattern and volume persist through the
// preferences. Main thread only.
//
// Following the track (followTrack on, a grid of the track's beats, running), it plays the
// pattern on the track's beats as heard instead (MetronomeFollow, MetronomeBarPlayer::follow()):
// its own tempo plays no part, and it is silent while the track does not play. The beat shown
// is then the track's. Without a grid it keeps its own tempo as before.
class MetronomeEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(int tempo READ tempo WRITE setTempo NOTIFY tempoChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool followTrack READ followTrack WRITE setFollowTrack NOTIFY followTrackChanged)

public:
    static constexpr double kFallbackSampleRate = 44100;
    static constexpr std::chrono::milliseconds kRerenderDelay{30};
    static constexpr std::chrono::milliseconds kBeatInterval{25};

    MetronomeEngine(AppPreferences& preferences, MetronomeBarPlayer& player,
                    TaskScheduler& scheduler = TaskScheduler::mainThread(),
                    QObject* parent = nullptr);
    ~MetronomeEngine() override;

    bool isRunning() const { return m_isRunning; }
    // 0-based beat now sounding within the bar; none while stopped.
    std::optional<int> currentBeat() const { return m_currentBeat; }
    // The last start failure, for the user.
    std::optional<QString> failureMessage() const { return m_failureMessage; }

    // Beats per minute, 40…240.
    int tempo() const { return m_storedTempo; }
    void setTempo(int bpm);
    const MetronomePattern& pattern() const { return m_storedPattern; }
    void setPattern(const MetronomePattern& pattern);
    // 0…1.
    double volume() const { return m_storedVolume; }
    void setVolume(double volume);

    // Whether the metronome is to follow the track's beats when it has them; a preference.
    bool followTrack() const { return m_followTrack; }
    void setFollowTrack(bool follow);
    // The open track's effective beat grid; none without a track or a steady beat.
    void setTrackGrid(std::optional<BeatGrid> grid);
    const std::optional<BeatGrid>& trackGrid() const { return m_trackGrid; }
    // followTrack, a grid, and running: the pattern plays on the track's beats.
    bool isFollowing() const { return m_following; }
    // The track's tempo (beats per minute of source time) around source time `seconds` when
    // followTrack is on and there is a grid: what a count-in before a loop starting there is
    // played at (times the speed). None otherwise: the metronome's own tempo applies.
    std::optional<double> trackTempoAt(double seconds) const;

    void start();
    void stop();
    void toggle();
    void nudgeTempo(int delta);
    // Stops and ends the output observation; once, when the application quits.
    void tearDown();

    // The output's rate in hertz, or 44 100 when it reports none.
    double sampleRate() const;

    // Frames per bar of the bar buffer now scheduled; 1 while none is.
    qint64 barFrames() const { return m_barFrames; }
    const std::optional<DrumVoiceBank>& voiceBank() const { return m_voiceBank; }

signals:
    void isRunningChanged(bool running);
    void currentBeatChanged(std::optional<int> beat);
    void failureMessageChanged(std::optional<QString> message);
    void tempoChanged(int bpm);
    void patternChanged(const lentara::MetronomePattern& pattern);
    void volumeChanged(double volume);
    void followTrackChanged(bool follow);
    void trackGridChanged();
    void followingChanged(bool following);

private:
    void renderAndSchedule();
    // Works out isFollowing() again and, running, plays what it now says.
    void updateFollowing();
    std::optional<int> followedBeat() const;
    void scheduleRerender();
    void startBeatTicker();
    void armBeatTick(std::chrono::milliseconds delay);
    void updateBeat();
    void setRunning(bool running);
    void setCurrentBeat(std::optional<int> beat);
    void setFailureMessage(std::optional<QString> message);

    AppPreferences& m_preferences;
    MetronomeBarPlayer& m_player;
    TaskScheduler& m_scheduler;
    std::unique_ptr<EngineObservers> m_observers;

    bool m_isRunning = false;
    std::optional<int> m_currentBeat;
    std::optional<QString> m_failureMessage;

    std::optional<DrumVoiceBank> m_voiceBank;
    bool m_hasBar = false;
    qint64 m_beatsPerBar = 1;
    qint64 m_barFrames = 1;
    qint64 m_barStartSample = 0;
    std::unique_ptr<ScheduledTask> m_rerenderTask;
    std::unique_ptr<ScheduledTask> m_beatTask;
    std::unique_ptr<ScheduledTask> m_retiredBeatTask;

    int m_storedTempo;
    MetronomePattern m_storedPattern;
    double m_storedVolume;
    bool m_followTrack;
    std::optional<BeatGrid> m_trackGrid;
    bool m_following = false;
};

} // namespace lentara
