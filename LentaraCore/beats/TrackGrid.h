// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"
#include "beats/BeatCorrections.h"
#include "beats/TapTempo.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace lentara {

class AudioPlayerController;
class MetronomeEngine;
class PlaybackPositionStore;

// The open track's beat grid as the program uses it: the analysis's grid with the user's
// corrections applied, and the commands that correct it. The corrections are read from the open
// file's record and written back to it after every change; they are kept rather than the grid, so
// they also hold for the file analysed again.
//
// The grid is present only when the analysis found a steady beat. Tap Tempo has two uses: with no
// grid in use (none, or the metronome not following the track) four taps or more set the
// metronome's tempo; while the metronome follows the track they re-anchor the grid from where
// the tapping began. The corrections act only with a grid; otherwise they do nothing.
//
// Main thread only; gridChanged() follows every change of what the accessors return.
class TrackGrid : public QObject {
    Q_OBJECT

public:
    // A steady clock in seconds, for the intervals between taps.
    using Clock = std::function<double()>;

    TrackGrid(AudioPlayerController& player, MetronomeEngine& metronome,
              PlaybackPositionStore& positions, QObject* parent = nullptr);
    ~TrackGrid() override;

    // The effective grid; absent without a steady detected one.
    const std::optional<BeatGrid>& grid() const { return m_grid; }
    // The analysis finished and found no steady beat.
    bool noSteadyBeat() const;
    bool analysing() const { return m_analysing; }
    // The meter the bars are counted in: the corrected one, else the detected one, else that of
    // the metronome's pattern.
    BeatGrid::Meter meter() const;
    const BeatCorrections& corrections() const { return m_corrections; }

    // What the analysis knows of the open file: the grid found (steady or not), absent until
    // finished; `analysing` while it works.
    void setDetected(std::optional<BeatGrid> detected, bool analysing);
    // Whether the metronome is set to follow the track (its followTrack preference).
    void setFollowsTrack(bool follows);
    // The metronome follows the track now: set to, with a grid to follow, and running.
    bool isFollowing() const;

    void halfTempo();
    void doubleTempo();
    // The beat nearest the position heard becomes beat one of a bar.
    void barStartsHere();
    void setMeter(BeatGrid::Meter meter);
    void tap();

    // For tests: the source of the taps' times. Defaults to a steady clock.
    void setClock(Clock clock);

signals:
    void gridChanged();

private:
    void handleTrack();
    void changeCorrections(const BeatCorrections& corrections);
    void recompute();
    void scaleTempo(int exponentStep);

    AudioPlayerController& m_player;
    MetronomeEngine& m_metronome;
    PlaybackPositionStore& m_positions;
    Clock m_clock;

    std::optional<QUrl> m_url;
    std::optional<BeatGrid> m_detected;
    bool m_analysing = false;
    BeatCorrections m_corrections;
    std::optional<BeatGrid> m_grid;
    bool m_followsTrack = false;

    TapTempo m_taps;
    // Whether the taps under way re-anchor the grid (else they set the metronome's tempo), and
    // the anchor they made so far, by its place in the corrections.
    bool m_tapsReanchor = false;
    std::optional<size_t> m_tapAnchor;
};

} // namespace lentara
