// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhraseSource.h"
#include "analysis/BeatGrid.h"
#include "markers/MarkerLabels.h"
#include "markers/MarkerList.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace lentara {

class AudioPlayerController;
class PlaybackPositionStore;

// The open track's markers: read from its record when it is ready, written back after every
// change, gone with the track. The commands: K adds one at the position heard (on the nearest beat
// when there is a beat grid; exactly with Alt), Page Down and Page Up move between them keeping the
// play state, and the rest rename, move, delete, clear, import and export them. Find Phrases
// splits the recording at its pauses (a PhraseSource, off the main thread) and adds a marker
// before each phrase, "Phrase 1", "Phrase 2"….
//
// Short confirmations go to the controller's status line (showNotice()); a refused command emits
// refused() for the alert, after saying why where there is something to say.
//
// Main thread only; changed() follows every change of the list.
class TrackMarkers : public QObject {
    Q_OBJECT

public:
    // How imported or found markers meet those already there.
    enum class Merge { add, replace };

    TrackMarkers(AudioPlayerController& player, PlaybackPositionStore& positions,
                 QObject* parent = nullptr);
    ~TrackMarkers() override;

    // Finds the phrases; none: Find Phrases is refused.
    void setPhraseSource(std::unique_ptr<PhraseSource> source);
    // The grid K puts a marker's time on; none: where it is heard.
    void setBeatGrid(std::optional<BeatGrid> grid);

    const MarkerList& list() const { return m_list; }
    // A track is ready: the commands work.
    bool ready() const;

    void addHere();
    void addHereExactly();
    // At a time of the caller's choosing (the groove's menu), in seconds.
    void addAt(double seconds);
    void goToNext();
    void goToPrevious();
    // Jumps to marker `index`, keeping the play state.
    void goTo(int index);
    void rename(int index, const QString& name);
    // Moves marker `index` to `seconds` (a dragged flag); refused where another marker is.
    void move(int index, double seconds);
    void remove(int index);
    void clear();
    // F2: asks the groove to rename, in place, the marker just before the position heard.
    void renameHere();

    // The section the position heard lies in.
    Section sectionHeard() const;
    // A section's name: its marker's; none before the first marker.
    std::optional<QString> nameOf(const Section& section) const;
    // The name of the section the loop [start, end) covers exactly, if any.
    std::optional<QString> sectionName(double start, double end) const;

    // The markers as label text.
    QByteArray exportText() const;
    // Imports what `parse` made of a file called `fileName`; says how many were added and how
    // many lines were skipped and why.
    void import(const MarkerLabels::Parsed& parsed, Merge merge, const QString& fileName);

    void findPhrases(Merge merge);
    bool isFindingPhrases() const { return m_phraseTask != nullptr; }

signals:
    void changed();
    void findingPhrasesChanged(bool finding);
    // The groove should open its in-place editor on marker `index`.
    void renameRequested(int index);
    void refused();

private:
    void handleTrack();
    void setList(MarkerList list);
    void refuse(const QString& why = {});
    void add(double seconds);
    void seekKeepingState(double seconds);
    void finishPhrases(const PhraseAnalysis& analysis, Merge merge);
    void stopFinding();
    bool hours() const;
    QString fileName() const;

    AudioPlayerController& m_player;
    PlaybackPositionStore& m_positions;
    std::unique_ptr<PhraseSource> m_phraseSource;
    std::unique_ptr<PhraseTask> m_phraseTask;
    std::optional<BeatGrid> m_grid;
    std::optional<QUrl> m_url;
    MarkerList m_list;
};

} // namespace lentara
