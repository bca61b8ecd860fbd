// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/MusicalKey.h"

#include <QObject>
#include <QUrl>

#include <optional>

namespace lentara {

class AudioPlayerController;
class PlaybackPositionStore;
class TrackBeats;

// The open track's key and tuning: as the analysis found them (TrackBeats), the key the user set
// in their place (kept in the file's record and read again when it opens), and both as heard
// through the pitch offset. Also the command that takes the recording's tuning as the offset's
// cents, so that the track sounds at A = 440 Hz.
//
// Heard, the key moves by the semitones nearest to the offset and the tuning together: a
// recording 32 cents flat played 2 semitones up sounds 1.68 semitones up, in the key 2 above;
// once tuned to 440 it sounds in the key as written.
//
// Main thread only; changed() follows every change of what the accessors return.
class TrackKey : public QObject {
    Q_OBJECT

public:
    TrackKey(AudioPlayerController& player, TrackBeats& beats, PlaybackPositionStore& positions,
             QObject* parent = nullptr);
    ~TrackKey() override;

    // The key as the analysis found it; absent until then, and when none stands out.
    std::optional<MusicalKey> detected() const;
    // The key the user set for the open file; absent: the one found.
    const std::optional<MusicalKey>& corrected() const { return m_corrected; }
    // The recording's key: the one set, else the one found.
    std::optional<MusicalKey> key() const { return m_corrected ? m_corrected : detected(); }
    // The key as the track sounds with its pitch offset.
    std::optional<MusicalKey> heardKey() const;
    // Semitones the heard key lies above the recording's (see above).
    int heardShift() const;
    // The recording's tuning, cents against A = 440 Hz.
    std::optional<double> tuningCents() const;
    // The notes between which most of the recording sounds (MIDI); absent until analysed.
    std::optional<std::pair<int, int>> noteRange() const;
    // The analysis is at work on it.
    bool isFinding() const;

    // Sets the recording's key for the open file (absent: back to the one found), remembered in
    // its record. Does nothing without a file.
    void setKey(std::optional<MusicalKey> key);
    // Whether tuneToConcertPitch() would change anything: a ready track, a tuning found, and the
    // offset's cents not already what it needs.
    bool canTuneToConcertPitch() const;
    // Sets the offset's cents to undo the recording's tuning (limited to ±50), its semitones
    // kept.
    void tuneToConcertPitch();
    // The cents tuneToConcertPitch() sets.
    std::optional<int> concertPitchCents() const;

signals:
    void changed();

private:
    void handleTrack();

    AudioPlayerController& m_player;
    TrackBeats& m_beats;
    PlaybackPositionStore& m_positions;
    std::optional<QUrl> m_url;
    std::optional<MusicalKey> m_corrected;
};

} // namespace lentara
