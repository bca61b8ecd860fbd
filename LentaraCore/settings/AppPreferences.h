// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metronome/MetronomePattern.h"
#include "settings/PreferenceStore.h"
#include "time/PlaybackSpeed.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace lentara {

// The user's choice of time-stretch quality, in picker order.
enum class PitchAlgorithmPreference {
    // Time-domain stretching, tuned for speech.
    voice,
    // Spectral stretching, for dense music.
    music,
};

inline constexpr std::array<PitchAlgorithmPreference, 2> allPitchAlgorithmPreferences{
    PitchAlgorithmPreference::voice, PitchAlgorithmPreference::music};

// The stored text: "voice" or "music".
QString rawValue(PitchAlgorithmPreference preference);
// The case whose raw value is exactly `raw`, or none ("Music" is none).
std::optional<PitchAlgorithmPreference> pitchAlgorithmPreferenceFromRawValue(QStringView raw);
// "Voice (recommended)", "Music".
QString displayName(PitchAlgorithmPreference preference);

// The typed, observable view of the user's settings over a PreferenceStore. Reads every
// setting once at construction, corrects out-of-range values in memory only, then serves reads
// from memory. Every assignment notifies and writes through to the store, also when the value
// is unchanged. Main thread only.
class AppPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        double skipInterval READ skipInterval WRITE setSkipInterval NOTIFY skipIntervalChanged)
    Q_PROPERTY(double speedStep READ speedStep WRITE setSpeedStep NOTIFY speedStepChanged)
    Q_PROPERTY(double lastSpeed READ lastSpeed WRITE setLastSpeed NOTIFY lastSpeedChanged)
    Q_PROPERTY(lentara::PitchAlgorithmPreference pitchAlgorithm READ pitchAlgorithm WRITE
                   setPitchAlgorithm NOTIFY pitchAlgorithmChanged)
    Q_PROPERTY(bool restorePlaybackPosition READ restorePlaybackPosition WRITE
                   setRestorePlaybackPosition NOTIFY restorePlaybackPositionChanged)
    Q_PROPERTY(bool showsRemainingTime READ showsRemainingTime WRITE setShowsRemainingTime NOTIFY
                   showsRemainingTimeChanged)
    Q_PROPERTY(bool showsTrackList READ showsTrackList WRITE setShowsTrackList NOTIFY
                   showsTrackListChanged)
    Q_PROPERTY(
        int metronomeTempo READ metronomeTempo WRITE setMetronomeTempo NOTIFY metronomeTempoChanged)
    Q_PROPERTY(QString metronomePatternID READ metronomePatternID WRITE setMetronomePatternID NOTIFY
                   metronomePatternIDChanged)
    Q_PROPERTY(double metronomeVolume READ metronomeVolume WRITE setMetronomeVolume NOTIFY
                   metronomeVolumeChanged)
    Q_PROPERTY(bool metronomeFollowTrack READ metronomeFollowTrack WRITE setMetronomeFollowTrack
                   NOTIFY metronomeFollowTrackChanged)

public:
    // The stored keys. They equal the property names, except metronomePatternID's.
    struct Key {
        static inline const QString skipInterval = QStringLiteral("skipInterval");
        static inline const QString speedStep = QStringLiteral("speedStep");
        static inline const QString lastSpeed = QStringLiteral("lastSpeed");
        static inline const QString pitchAlgorithm = QStringLiteral("pitchAlgorithm");
        static inline const QString restorePlaybackPosition =
            QStringLiteral("restorePlaybackPosition");
        static inline const QString showsRemainingTime = QStringLiteral("showsRemainingTime");
        static inline const QString showsTrackList = QStringLiteral("showsTrackList");
        static inline const QString metronomeTempo = QStringLiteral("metronomeTempo");
        static inline const QString metronomePattern = QStringLiteral("metronomePattern");
        static inline const QString metronomeVolume = QStringLiteral("metronomeVolume");
        static inline const QString metronomeFollowTrack = QStringLiteral("metronomeFollowTrack");
    };

    // Seconds; the settings window offers exactly these, in this order.
    static constexpr std::array<double, 5> availableSkipIntervals{5, 10, 15, 30, 60};
    // Seconds skipped with Shift and an arrow key; does not follow skipInterval.
    static constexpr double largeSkipInterval = 60;
    static constexpr double defaultMetronomeVolume = 0.8;
    static constexpr double defaultSkipInterval = 15;

    // Registers every default as a fallback, then reads and corrects each setting. The
    // corrections stay in memory: the store keeps a rejected value until the user next assigns.
    explicit AppPreferences(PreferenceStore& store, QObject* parent = nullptr);

    // The store underneath, for settings kept by other parts (the loop's).
    PreferenceStore& store() const { return m_store; }

    // Seconds.
    double skipInterval() const { return m_skipInterval; }
    void setSkipInterval(double seconds);

    // Rate units.
    double speedStep() const { return m_speedStep; }
    void setSpeedStep(double step);

    // Rate factor, limited to 0.5…2.0 and rounded to two decimals.
    double lastSpeed() const { return m_lastSpeed; }
    void setLastSpeed(double rate);

    PitchAlgorithmPreference pitchAlgorithm() const { return m_pitchAlgorithm; }
    void setPitchAlgorithm(PitchAlgorithmPreference preference);

    bool restorePlaybackPosition() const { return m_restorePlaybackPosition; }
    void setRestorePlaybackPosition(bool restore);

    bool showsRemainingTime() const { return m_showsRemainingTime; }
    void setShowsRemainingTime(bool shows);

    bool showsTrackList() const { return m_showsTrackList; }
    void setShowsTrackList(bool shows);

    // Beats per minute, limited to 40…240.
    int metronomeTempo() const { return m_metronomeTempo; }
    void setMetronomeTempo(int bpm);

    // A pattern id such as "click-4-4"; stored under Key::metronomePattern.
    QString metronomePatternID() const { return m_metronomePatternID; }
    void setMetronomePatternID(const QString& id);

    // 0…1.
    double metronomeVolume() const { return m_metronomeVolume; }
    void setMetronomeVolume(double volume);

    // The metronome follows the track's beats when it has them; off by default.
    bool metronomeFollowTrack() const { return m_metronomeFollowTrack; }
    void setMetronomeFollowTrack(bool follow);

signals:
    void skipIntervalChanged(double seconds);
    void speedStepChanged(double step);
    void lastSpeedChanged(double rate);
    void pitchAlgorithmChanged(lentara::PitchAlgorithmPreference preference);
    void restorePlaybackPositionChanged(bool restore);
    void showsRemainingTimeChanged(bool shows);
    void showsTrackListChanged(bool shows);
    void metronomeTempoChanged(int bpm);
    void metronomePatternIDChanged(const QString& id);
    void metronomeVolumeChanged(double volume);
    void metronomeFollowTrackChanged(bool follow);

private:
    PreferenceStore& m_store;

    double m_skipInterval = defaultSkipInterval;
    double m_speedStep = PlaybackSpeed::defaultStep;
    double m_lastSpeed = PlaybackSpeed::normal;
    PitchAlgorithmPreference m_pitchAlgorithm = PitchAlgorithmPreference::voice;
    bool m_restorePlaybackPosition = true;
    bool m_showsRemainingTime = false;
    bool m_showsTrackList = true;
    int m_metronomeTempo = MetronomeTempo::defaultTempo;
    QString m_metronomePatternID;
    double m_metronomeVolume = defaultMetronomeVolume;
    bool m_metronomeFollowTrack = false;
};

} // namespace lentara
