// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AssetProbe.h"
#include "MediaPlayer.h"
#include "PlayerObservers.h"
#include "TaskScheduler.h"
#include "TrackInfo.h"
#include "recents/SecurityScopedFileAccess.h"
#include "time/PitchOffset.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace lentara {

class AppPreferences;
class PlaybackPositionStore;

// Drives the one media player of the application: the load state of the open track, the observed
// position and duration, play and pause, exact seeking with coalescing of rapid requests, skips,
// jumps, scrubbing, speed and time-stretch quality, transient messages for the window, and the
// saving of the resume position. Main thread only; properties notify only on actual change.
class AudioPlayerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        lentara::AudioPlayerController::LoadState loadState READ loadState NOTIFY loadStateChanged)
    Q_PROPERTY(std::optional<lentara::TrackInfo> track READ track NOTIFY trackChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(std::optional<QString> transientMessage READ transientMessage NOTIFY
                   transientMessageChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(lentara::PitchOffset pitch READ pitch WRITE setPitch NOTIFY pitchChanged)
    Q_PROPERTY(lentara::FocusMode focus READ focus WRITE setFocus NOTIFY focusChanged)
    Q_PROPERTY(lentara::EqualiserSettings equaliser READ equaliser WRITE setEqualiser NOTIFY
                   equaliserChanged)
    Q_PROPERTY(
        lentara::ChannelContent channelContent READ channelContent NOTIFY channelContentChanged)

public:
    // Where the controller stands with the current track.
    class LoadState {
    public:
        enum class Kind { empty, loading, ready, failed };

        LoadState() = default;
        static LoadState empty() { return LoadState(Kind::empty, {}); }
        static LoadState loading() { return LoadState(Kind::loading, {}); }
        static LoadState ready() { return LoadState(Kind::ready, {}); }
        // `message` is the full sentence shown to the user.
        static LoadState failed(QString message) { return LoadState(Kind::failed, message); }

        Kind kind() const { return m_kind; }
        bool isReady() const { return m_kind == Kind::ready; }
        bool isFailed() const { return m_kind == Kind::failed; }
        // The failure message; empty for the other kinds.
        const QString& message() const { return m_message; }

        bool operator==(const LoadState&) const = default;

    private:
        LoadState(Kind kind, QString message)
            : m_kind(kind)
            , m_message(std::move(message)) {}

        Kind m_kind = Kind::empty;
        QString m_message;
    };

    // How long a transient message stays.
    static constexpr std::chrono::milliseconds messageDuration{3000};
    // Position movement, in seconds, after which steady playback saves the position again.
    static constexpr double saveDistance = 20.0;
    // play() within this many seconds of the end starts again from the beginning.
    static constexpr double endTolerance = 0.05;

    // `player` and `probe` are the media services; `scheduler` runs the message timer;
    // `grantor` hands out read access to the files opened.
    AudioPlayerController(AppPreferences& preferences, PlaybackPositionStore& positionStore,
                          std::unique_ptr<MediaPlayer> player, std::unique_ptr<AssetProbe> probe,
                          TaskScheduler& scheduler = TaskScheduler::mainThread(),
                          FileAccessGrantor& grantor = FileAccessGrantor::system(),
                          QObject* parent = nullptr);
    ~AudioPlayerController() override;

    LoadState loadState() const { return m_loadState; }
    const std::optional<TrackInfo>& track() const { return m_track; }
    // Seconds.
    double currentTime() const { return m_currentTime; }
    // The position heard now, to the frame, in seconds: the player's own, which the ticks of
    // currentTime() trail by up to a tick (× speed); currentTime() while a seek or a scrub is
    // under way or the player does not know.
    double positionHeard() const;
    // Seconds; 0 when no track is ready.
    double duration() const { return m_duration; }
    bool isPlaying() const { return m_isPlaying; }
    const std::optional<QString>& transientMessage() const { return m_transientMessage; }

    // Rate factor, always a value of PlaybackSpeed::clamp. Writing clamps, stores the value as
    // the last speed and applies it to the player; it never starts or stops playback.
    double speed() const { return m_storedSpeed; }
    void setSpeed(double speed);
    void nudgeSpeed(double step);
    void resetSpeed();
    // Sends the speed to the player again, though unchanged here: after a speed queued for a
    // later pass (the trainer's next step) is dropped, the player may already be making that
    // pass at the queued speed.
    void resendSpeed();

    // The open file's transposition, independent of the speed. Opening a file applies the offset
    // remembered for it (none: 0); closing returns to 0. Changes act only while the track is
    // ready: each is limited, applied to the player at once and remembered for the file. A step
    // past a limit changes nothing.
    PitchOffset pitch() const { return m_pitch; }
    void setPitch(PitchOffset pitch);
    void nudgePitchSemitones(int delta);
    // Past ±50 cents the next semitone takes over (PitchOffset::steppedCents).
    void nudgePitchCents(int delta);
    void resetPitch();

    // What is heard of the open file: the whole mix or one part of it, and the equaliser after
    // it. Opening a file applies what is remembered for it (none: the whole mix, a flat
    // equaliser); closing returns to those. Changes act only while the track is ready: each is
    // applied to the player at once and remembered for the file. The centre and the sides can be
    // chosen only while the file's channels are not known to be alike (channelContent()); when
    // they turn out alike, such a focus gives way to the whole mix (the one remembered stays).
    FocusMode focus() const { return m_focus; }
    void setFocus(FocusMode mode);
    // The next focus of FocusChoice's cycle that the file allows.
    void cycleFocus();
    void resetFocus();
    const EqualiserSettings& equaliser() const { return m_equaliser; }
    // Gains limited to ±EqualiserSettings::kMaximumGain.
    void setEqualiser(const EqualiserSettings& settings);
    void setEqualiserGain(size_t band, double gain);
    void setEqualiserBypassed(bool bypassed);
    // Flat and not bypassed.
    void resetEqualiser();
    // What the open file's channels hold; unknown until the player has found out.
    ChannelContent channelContent() const { return m_channelContent; }

    // Starts loading a file; an absent `restorePosition` follows the preference. A newer open
    // makes any earlier load void.
    void open(const QUrl& url, std::optional<bool> restorePosition = std::nullopt);
    void play();
    void pause();
    void togglePlayPause();
    // Moves the position; requests made while a seek runs are coalesced to the latest.
    void seek(double seconds);
    void skip(double offset);
    void jump(double seconds, bool startPlaying);
    void beginScrubbing();
    void previewScrub(double seconds);
    void endScrubbing(double seconds, bool resumePlaying);
    // Applies the time-stretch quality preference to the current item, if any.
    void applyPitchAlgorithmPreference();
    // Saves the position and returns to empty.
    void closeFile();
    // Last call at application termination: stops pending work, saves the position, pauses.
    void tearDown();
    void dismissMessage();

    // The player's own view, for diagnostics: its position (0 when not finite), its rate, and
    // the quality of its current item.
    double enginePosition() const;
    double engineRate() const;
    std::optional<TimeStretchQuality> engineTimePitchAlgorithm() const;

    // The A–B loop's commands to the player (the LoopController's), as MediaPlayer has them.
    void setLoop(std::optional<std::pair<double, double>> loop);
    void setCountIn(std::vector<float> bar, bool everyPass, bool arm);
    void setNextPassSpeed(std::optional<double> speed);
    uint64_t loopPassesBegun() const;
    // Frames per second of the output, for the count-in's bar.
    int outputSampleRate() const;
    // Where playback pauses by itself (phrase by phrase), as MediaPlayer::setStopPoints has them;
    // stoppedAtPoint() follows each such pause.
    void setStopPoints(std::vector<double> seconds);
    // A short confirmation in the status line, replacing the one shown (transientMessage()).
    void showNotice(const QString& text);

signals:
    void loadStateChanged();
    void trackChanged();
    void currentTimeChanged();
    void durationChanged();
    void isPlayingChanged();
    void transientMessageChanged();
    void speedChanged();
    void pitchChanged();
    void focusChanged();
    void equaliserChanged();
    void channelContentChanged();
    // Every seek, skip and jump, with the new position in seconds; not playback ticks or scrub
    // previews.
    void positionJumped(double seconds);
    // play() is about to start playback at currentTime(); a receiver may still move it (the
    // loop's count-in starts playing at the loop's start again).
    void playStarting();
    // The output runs at another rate: audio made for the old one (the count-in's bar) is to be
    // made and sent again.
    void outputSampleRateChanged(int sampleRate);
    // Playback paused by itself at a stop point; the position is the point, in seconds.
    void stoppedAtPoint(double seconds);

private:
    void installObservers();
    void resumePlayback();
    void startPendingSeek();
    void handleSeekCompletion();
    void handleTick(double seconds);
    void handlePlaybackReachedEnd();
    void handleStop(double seconds);
    void applyTimeControlStatus(TimeControlStatus status);
    void persistPosition(bool force);
    void showMessage(const QString& text);

    void load(const QUrl& url, std::optional<double> resumeTarget);
    void finishLoad(const QUrl& url, std::optional<double> resumeTarget,
                    const AssetProbeResult& result);
    void fail(const QString& message);
    void observeItem(const QString& fileName);
    void applyMetadata(const QUrl& url, const AssetProbeResult& result);
    // Detaches the current item and forgets seeks that have not reached the player.
    void detachItem();
    void releaseFileAccess();
    TimeStretchQuality preferredQuality() const;
    // Shows and applies the offset without remembering it.
    void applyPitch(PitchOffset pitch);
    // Show and apply without remembering.
    void applyFocus(FocusMode mode);
    void applyEqualiser(const EqualiserSettings& settings);
    void setChannelContent(ChannelContent content);

    void setLoadState(const LoadState& state);
    void setTrack(const std::optional<TrackInfo>& track);
    void setCurrentTime(double seconds);
    void setDuration(double seconds);
    void setIsPlaying(bool playing);
    void setTransientMessage(const std::optional<QString>& text);

    AppPreferences& m_preferences;
    PlaybackPositionStore& m_positionStore;
    TaskScheduler& m_scheduler;
    FileAccessGrantor& m_grantor;
    std::unique_ptr<MediaPlayer> m_player;
    std::unique_ptr<AssetProbe> m_probe;
    // Declared after the player: removed before it goes away.
    std::unique_ptr<PlayerObservers> m_observers;

    LoadState m_loadState = LoadState::empty();
    std::optional<TrackInfo> m_track;
    double m_currentTime = 0;
    double m_duration = 0;
    bool m_isPlaying = false;
    std::optional<QString> m_transientMessage;
    double m_storedSpeed = 1.0;
    PitchOffset m_pitch;
    FocusMode m_focus = FocusMode::fullMix;
    EqualiserSettings m_equaliser;
    ChannelContent m_channelContent = ChannelContent::unknown;

    std::unique_ptr<AssetProbeTask> m_loadTask;
    // Counts opens; a probe result carrying an older number is stale and dropped.
    quint64 m_loadGeneration = 0;
    std::unique_ptr<ScheduledTask> m_messageTask;
    std::unique_ptr<SecurityScopedFileAccess> m_fileAccess;

    bool m_seekInFlight = false;
    std::optional<double> m_pendingSeekTarget;
    bool m_isScrubbing = false;
    double m_lastPersistedPosition;
    // Set once the user has played or sought in the open track; until then nothing is saved.
    bool m_positionIsMeaningful = false;
};

} // namespace lentara
