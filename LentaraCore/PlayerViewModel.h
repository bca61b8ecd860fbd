// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioPlayerController.h"
#include "beats/TrackBeats.h"
#include "beats/TrackGrid.h"
#include "loop/LoopController.h"
#include "markers/MarkerLookup.h"
#include "markers/PhraseByPhrase.h"
#include "markers/TrackMarkers.h"
#include "metronome/MetronomeEngine.h"
#include "notes/TrackKey.h"
#include "notes/TrackNotes.h"
#include "recents/MissingFileCache.h"
#include "recents/RecentAudioFile.h"
#include "settings/NotePreferences.h"
#include "waveform/TrackWaveform.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace lentara {

class AppPreferences;
class MetronomeBarPlayer;
class PlaybackPositionStore;

// The one object that the window, the menus and the application shell bind to. Owns the player
// controller and the metronome engine, shares the preferences and the position store with them,
// and holds the jump field's text, error and focus. Rejected actions (an unparsable timestamp, a
// remembered file that is gone) emit alertSoundRequested(); the application turns that into the
// toolkit's beep. Main thread only; properties notify only when the value changes, except
// focusJumpToken, which notifies on every increment.
class PlayerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString jumpText READ jumpText WRITE setJumpText NOTIFY jumpTextValueChanged)
    Q_PROPERTY(std::optional<QString> jumpError READ jumpError NOTIFY jumpErrorChanged)
    Q_PROPERTY(int focusJumpToken READ focusJumpToken NOTIFY focusJumpTokenChanged)
    Q_PROPERTY(bool isJumpFieldFocused READ isJumpFieldFocused WRITE setIsJumpFieldFocused NOTIFY
                   isJumpFieldFocusedChanged)
    Q_PROPERTY(bool playsSystemFeedback READ playsSystemFeedback WRITE setPlaysSystemFeedback NOTIFY
                   playsSystemFeedbackChanged)
    Q_PROPERTY(bool showsTrackList READ showsTrackList NOTIFY showsTrackListChanged)
    Q_PROPERTY(double skipInterval READ skipInterval NOTIFY skipIntervalChanged)

public:
    // Shown when a jump is submitted while no track is ready.
    static inline const QString openFileFirstMessage = QStringLiteral("Open a file first");
    // Cents of one fine-tuning step.
    static constexpr int pitchCentsStep = 5;

    // `mediaPlayer`, `assetProbe` and `barPlayer` are the media services of the player and the
    // metronome, `waveformSource` (may be null) computes the open track's waveform and
    // `beatSource` (may be null) analyses its beats, all owned from here on; `scheduler` runs their
    // timed work; `grantor` hands out read access to opened files. `preferences` and
    // `positionStore` must outlive the model.
    PlayerViewModel(AppPreferences& preferences, PlaybackPositionStore& positionStore,
                    std::unique_ptr<MediaPlayer> mediaPlayer,
                    std::unique_ptr<AssetProbe> assetProbe,
                    std::unique_ptr<MetronomeBarPlayer> barPlayer,
                    std::unique_ptr<WaveformSource> waveformSource,
                    std::unique_ptr<BeatSource> beatSource,
                    TaskScheduler& scheduler = TaskScheduler::mainThread(),
                    FileAccessGrantor& grantor = FileAccessGrantor::system(),
                    QObject* parent = nullptr);
    ~PlayerViewModel() override;

    AppPreferences& preferences() const { return m_preferences; }
    PlaybackPositionStore& positionStore() const { return m_positionStore; }
    AudioPlayerController& player() const { return *m_player; }
    MetronomeEngine& metronome() const { return *m_metronome; }
    LoopController& loop() const { return *m_loop; }
    // The open track's waveform, for the seek slider.
    TrackWaveform& waveform() const { return *m_waveform; }
    // The beats found in the open track.
    TrackBeats& beats() const { return *m_beats; }
    // The open track's beat grid with the user's corrections, for the groove, the tempo readout
    // and the metronome.
    TrackGrid& grid() const { return *m_grid; }
    // The open track's markers, and Phrase by Phrase over them.
    TrackMarkers& markers() const { return *m_markers; }
    PhraseByPhrase& phrases() const { return *m_phrases; }
    // The note view: its settings, the open track's key and tuning, and the notes at the
    // position heard (whose spectra come from a source the application sets).
    NotePreferences& notePreferences() const { return *m_notePreferences; }
    TrackKey& trackKey() const { return *m_trackKey; }
    TrackNotes& notes() const { return *m_notes; }

    // The text typed into the jump field. Setting it does not touch the error; the field calls
    // jumpTextChanged() after every edit.
    const QString& jumpText() const { return m_jumpText; }
    void setJumpText(const QString& text);
    // The jump error for the status line and the field's red border; absent when none.
    const std::optional<QString>& jumpError() const { return m_jumpError; }
    // Each increment asks the jump field to take the keyboard focus.
    int focusJumpToken() const { return m_focusJumpToken; }
    // Bound both ways to the jump field's focus.
    bool isJumpFieldFocused() const { return m_isJumpFieldFocused; }
    void setIsJumpFieldFocused(bool focused);
    // Whether rejected actions ask for the alert sound.
    bool playsSystemFeedback() const { return m_playsSystemFeedback; }
    void setPlaysSystemFeedback(bool plays);

    // The remembered files in display order; recentsChanged() follows every change of the store.
    std::vector<RecentAudioFile> recents() const;
    bool showsTrackList() const;
    // Seconds.
    double skipInterval() const;

    // Opens the file in the player (the resume setting decides) and resets the jump field.
    void open(const QUrl& url);
    // Opens a remembered file where it can be found now; else forgets it and asks for the alert.
    void openRecent(const RecentAudioFile& record);
    // openRecent() of recents()[index]; an index outside the list does nothing.
    void openRecent(int index);
    void removeRecent(const RecentAudioFile& record);
    void clearRecents();
    // Whether the record is the open track.
    bool isCurrent(const RecentAudioFile& record) const;
    // Whether the record's file cannot be found any more. The answer is kept until the file or
    // its folder changes.
    bool isMissing(const RecentAudioFile& record) const;

    // A row of the track list.
    struct TrackListEntry {
        RecentAudioFile record;
        bool isCurrent = false;
        bool isMissing = false;
    };
    // recents() with isCurrent and isMissing of each, the open track's key found once.
    std::vector<TrackListEntry> trackList() const;
    // Opens the first URL of a known audio type, else the first URL; false for an empty list.
    bool handleDrop(const QList<QUrl>& urls);

    void toggleTrackList();
    // Shows or hides the note view; shows its notes as written or as heard.
    void toggleNotes();
    void toggleWrittenNotes();
    void skipBackward();
    void skipForward();
    void skipBackwardLarge();
    void skipForwardLarge();
    void slower();
    void faster();
    void resetSpeed();
    // The open file's transposition: a semitone, or pitchCentsStep cents, up or down; back to
    // none. Each does nothing at its limit or without a ready track.
    void pitchUpSemitone();
    void pitchDownSemitone();
    void pitchUpCents();
    void pitchDownCents();
    void resetPitch();
    void toggleMetronome();
    void nudgeMetronomeTempo(int delta);
    // Whether the metronome follows the track's beats; the grid is told, for Tap Tempo.
    bool followsTrack() const { return m_metronome->followTrack(); }
    void setFollowsTrack(bool follows);

    void requestJumpFieldFocus();
    // Called by the jump field after every edit: clears the error once the text is empty or
    // valid; never sets one.
    void jumpTextChanged();
    // Parses jumpText and jumps, or, for a range ("1:10-1:25", "bars 17-24"), makes it the loop,
    // turned on, and moves to its start; or shows the error. Bars are read on the loop's grid.
    // Text that is no time, range or bar is a marker's name (MarkerLookup): a time wins over a
    // name that could be read as one ("90"), except in quotes ("\"90\"").
    void submitJump(bool startPlaying);
    // S: the A–B loop becomes the section heard, turned on.
    void loopThisSection();
    // Clears the error and gives up the field's focus; keeps the text.
    void cancelJumpEditing();

signals:
    // The property's notification; jumpTextChanged() is the field's edit hook.
    void jumpTextValueChanged(const QString& text);
    void jumpErrorChanged();
    void focusJumpTokenChanged(int token);
    void isJumpFieldFocusedChanged(bool focused);
    void playsSystemFeedbackChanged(bool plays);
    void recentsChanged();
    void showsTrackListChanged(bool shows);
    void skipIntervalChanged(double seconds);
    void followsTrackChanged(bool follows);
    // A rejected action wants the system alert sound.
    void alertSoundRequested();

private:
    void setJumpError(const std::optional<QString>& error);
    // The marker named by the jump text, or why there is none.
    MarkerLookup::Result lookUpMarker() const;
    void playAlert();

    AppPreferences& m_preferences;
    PlaybackPositionStore& m_positionStore;
    // Declared before the engine that plays on it.
    std::unique_ptr<MetronomeBarPlayer> m_barPlayer;
    std::unique_ptr<AudioPlayerController> m_player;
    std::unique_ptr<MetronomeEngine> m_metronome;
    std::unique_ptr<LoopController> m_loop;
    // Follows the player; goes before it.
    std::unique_ptr<TrackWaveform> m_waveform;
    // Made after the waveform, so that on the same load state the waveform starts first.
    std::unique_ptr<TrackBeats> m_beats;
    // Follows the player; goes before it and the metronome.
    std::unique_ptr<TrackGrid> m_grid;
    // Follow the player; go before it.
    std::unique_ptr<TrackMarkers> m_markers;
    std::unique_ptr<PhraseByPhrase> m_phrases;
    std::unique_ptr<NotePreferences> m_notePreferences;
    // Follow the player and the beats; go before them.
    std::unique_ptr<TrackKey> m_trackKey;
    std::unique_ptr<TrackNotes> m_notes;
    mutable MissingFileCache m_missingFiles;

    QString m_jumpText;
    std::optional<QString> m_jumpError;
    int m_focusJumpToken = 0;
    bool m_isJumpFieldFocused = false;
    bool m_playsSystemFeedback = true;
};

} // namespace lentara
