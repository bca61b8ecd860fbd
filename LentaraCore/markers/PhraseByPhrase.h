// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "markers/MarkerList.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace lentara {

class AudioPlayerController;
class PreferenceStore;
class ScheduledTask;
class TaskScheduler;
class TrackMarkers;

// Phrase by Phrase (P): playback pauses by itself at the end of each section, each phrase when
// the markers come from Find Phrases, at the position heard: the markers are the player's stop
// points, made on the decode side (MediaPlayer::setStopPoints), whatever the speed and pitch.
// Space plays the next phrase. Replay (R) plays again from its start the phrase just heard: the one
// playing, or while stopped at a phrase's end, the one that ended there. With "Repeat each phrase"
// above once, each phrase plays that many times, with a pause between as long as the phrase
// sounds (at most kMaximumGap) for the learner to say it back; then it stops as always. Playing on
// (Space) or moving during such a pause drops the repeats left.
//
// An A–B loop that is on turns back at its end first: its end is no stop. Whether the mode is on
// is not kept across launches; the repeat count is (in the settings).
//
// Main thread only; properties notify only on change.
class PhraseByPhrase : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int repeatCount READ repeatCount WRITE setRepeatCount NOTIFY repeatCountChanged)

public:
    static constexpr int kMaximumRepeats = 5;
    // The pause for speaking a phrase back is its length as heard, at most this, in seconds.
    static constexpr double kMaximumGap = 3.0;

    struct Key {
        static inline const QString repeatCount = QStringLiteral("phraseRepeatCount");
    };

    PhraseByPhrase(AudioPlayerController& player, TrackMarkers& markers, TaskScheduler& scheduler,
                   PreferenceStore& settings, QObject* parent = nullptr);
    ~PhraseByPhrase() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    void toggle();
    // Times each phrase plays, 1…kMaximumRepeats.
    int repeatCount() const { return m_repeatCount; }
    void setRepeatCount(int count);

    void replay();
    // A repeat waits to play.
    bool isWaitingToRepeat() const { return m_repeatPending; }

signals:
    void enabledChanged(bool enabled);
    void repeatCountChanged(int count);
    void refused();

private:
    void sendStopPoints();
    void handleStop(double seconds);
    void playSection(const Section& section);
    void dropRepeats();

    AudioPlayerController& m_player;
    TrackMarkers& m_markers;
    TaskScheduler& m_scheduler;
    PreferenceStore& m_settings;
    bool m_enabled = false;
    int m_repeatCount = 1;
    // Where playback last stopped by itself, while it stays there.
    std::optional<double> m_stoppedAt;
    // The section being repeated and how often it has played.
    std::optional<Section> m_repeating;
    int m_plays = 0;
    std::unique_ptr<ScheduledTask> m_repeatTask;
    bool m_repeatPending = false;
    // Set while this object moves and starts playback itself.
    bool m_moving = false;
};

} // namespace lentara
