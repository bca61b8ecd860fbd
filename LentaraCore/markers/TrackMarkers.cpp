// SPDX-License-Identifier: GPL-3.0-or-later
#include "markers/TrackMarkers.h"

#include "AudioPlayerController.h"
#include "decode/FileMessages.h"
#include "loop/LoopBars.h"
#include "recents/PlaybackPositionStore.h"
#include "time/TimeFormatting.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace lentara {

namespace {

// Holds the marker list of the open track and carries out the commands that change it.
// handleTrack() follows the player's load state and fills the list from the stored record. A
// command checks ready(), edits a copy of the list and hands it to setList(), which stores it and
// emits changed(). Refusals go through refuse(). A phrase search runs as one task at a time, which
// stopFinding() ends when the track or the source changes; its result arrives in finishPhrases().
QString quoted(const QString& text) {
    return QChar(0x201C) + text + QChar(0x201D);
}

// The noun follows the number: 1 gives "1 marker", 0 gives "0 markers".
QString count(int n, const QString& one, const QString& many) {
    return n == 1 ? QStringLiteral("1 ") + one : QStringLiteral("%1 ").arg(n) + many;
}

} // namespace

TrackMarkers::TrackMarkers(AudioPlayerController& player, PlaybackPositionStore& positions,
                           QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_positions(positions) {
    connect(&m_player, &AudioPlayerController::loadStateChanged, this, &TrackMarkers::handleTrack);
    // Picks up a track that was ready before the connection was made, which no signal would
    // report.
    handleTrack();
}

TrackMarkers::~TrackMarkers() {
    // Cancels without waiting.
    m_phraseTask.reset();
}

void TrackMarkers::setPhraseSource(std::unique_ptr<PhraseSource> source) {
    // A running search ends before the assignment destroys the source that started it.
    stopFinding();
    m_phraseSource = std::move(source);
}

void TrackMarkers::setBeatGrid(std::optional<BeatGrid> grid) {
    // Takes effect at the next addHere(); markers already in the list keep their times.
    m_grid = std::move(grid);
}

bool TrackMarkers::ready() const {
    return m_player.loadState().isReady() && m_player.track().has_value();
}

bool TrackMarkers::hours() const {
    // The file's length decides, not the marker's own time, so the notices for one file share one
    // form.
    return TimeFormatting::needsHours(m_player.duration());
}

QString TrackMarkers::fileName() const {
    return m_player.track() ? m_player.track()->fileName : QString();
}

void TrackMarkers::handleTrack() {
    if (!ready()) {
        stopFinding();
        // Must be empty before setList(): with the old URL still set, the empty list would be
        // written over that track's saved markers.
        m_url.reset();
        setList(MarkerList());
        return;
    }
    const QUrl url = m_player.track()->url;
    // A load state reported again for the same URL keeps the list and lets a phrase search go on.
    if (m_url == url)
        return;
    stopFinding();
    m_url = url;
    const auto record = m_positions.entry(url);
    // A file that got shorter keeps the markers that still lie in it.
    std::vector<Marker> kept;
    if (record) {
        for (const Marker& marker : record->markers.markers()) {
            // A length of 0 or less drops nothing, and a marker exactly at the end stays: in a 60
            // s file 60.0 is kept, 60.5 is not.
            if (m_player.duration() <= 0 || marker.seconds <= m_player.duration())
                kept.push_back(marker);
        }
    }
    // Assigned directly, since setList() would write to the store on mere opening. Markers dropped
    // above therefore stay in the record until the next edit. changed() goes out even if the new
    // list equals the old one.
    m_list = MarkerList(std::move(kept));
    emit changed();
}

// An equal list is neither stored nor announced, so renaming a marker to the name it has does
// nothing. Without a URL the list changes in memory alone.
void TrackMarkers::setList(MarkerList list) {
    if (list == m_list)
        return;
    m_list = std::move(list);
    if (m_url)
        m_positions.updateMarkers(*m_url, m_list);
    emit changed();
}

void TrackMarkers::refuse(const QString& why) {
    if (!why.isEmpty())
        m_player.showNotice(why);
    emit refused();
}

// --- adding and moving between markers ---

void TrackMarkers::addHere() {
    const double heard = m_player.positionHeard();
    // add() clamps after the snap, so a beat outside the file cannot put a marker there.
    add(m_grid ? LoopBars::snappedToBeat(*m_grid, heard) : heard);
}

void TrackMarkers::addHereExactly() {
    add(m_player.positionHeard());
}

void TrackMarkers::addAt(double seconds) {
    add(seconds);
}

void TrackMarkers::add(double seconds) {
    if (!ready())
        return refuse();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // In a 60 s file 75 becomes 60 and −2 becomes 0.
    seconds = std::clamp(seconds, 0.0, std::max(m_player.duration(), 0.0));
    // Checked before the neighbours, so a full list gives the limit as the reason even on top of a
    // marker.
    if (m_list.isFull()) {
        return refuse(QStringLiteral("A file keeps at most %1 markers \u2014 delete one to add "
                                     "another")
                          .arg(MarkerList::maximumPerFile));
    }
    if (const auto near = m_list.indexNear(seconds))
        return refuse(m_list.displayName(*near) + QStringLiteral(" is already here"));
    // Edited as a copy because setList() compares with m_list: a change made in place would look
    // like none and be neither saved nor announced.
    MarkerList list = m_list;
    const auto index = list.add(seconds);
    if (!index)
        return refuse();
    setList(std::move(list));
    // The index belongs to the new list, so the name is read after setList() has put that list in
    // m_list.
    m_player.showNotice(QStringLiteral("Added ") + m_list.displayName(*index) +
                        QStringLiteral(" at ") + TimeFormatting::clock(seconds, hours()));
}

void TrackMarkers::seekKeepingState(double seconds) {
    // seek() leaves playing or paused as it is.
    m_player.seek(seconds);
}

void TrackMarkers::goToNext() {
    if (!ready())
        return refuse();
    const auto next = m_list.nextAfter(m_player.positionHeard());
    if (!next)
        return refuse(m_list.isEmpty() ? QStringLiteral("This file has no markers yet")
                                       : QStringLiteral("No marker after this point"));
    seekKeepingState(m_list.at(*next).seconds);
}

void TrackMarkers::goToPrevious() {
    if (!ready())
        return refuse();
    // previousTarget() gives a time, not an optional index, so with a ready track this command is
    // never refused, even when there are no markers.
    seekKeepingState(m_list.previousTarget(m_player.positionHeard()));
}

void TrackMarkers::goTo(int index) {
    if (!ready() || index < 0 || index >= m_list.size())
        return refuse();
    seekKeepingState(m_list.at(index).seconds);
}

// --- editing ---

void TrackMarkers::rename(int index, const QString& name) {
    if (!ready() || index < 0 || index >= m_list.size())
        return refuse();
    MarkerList list = m_list;
    list.rename(index, name);
    setList(std::move(list));
}

void TrackMarkers::move(int index, double seconds) {
    if (!ready() || index < 0 || index >= m_list.size())
        return refuse();
    seconds = std::clamp(seconds, 0.0, std::max(m_player.duration(), 0.0));
    MarkerList list = m_list;
    if (!list.move(index, seconds)) {
        // Looks up the marker in the way so that the refusal can name it; with none near, the
        // refusal goes out without text.
        const auto near = m_list.indexNear(seconds);
        return refuse(near ? m_list.displayName(*near) + QStringLiteral(" is already there")
                           : QString());
    }
    setList(std::move(list));
}

void TrackMarkers::remove(int index) {
    if (!ready() || index < 0 || index >= m_list.size())
        return refuse();
    // Read before the removal, after which this index means another marker or none.
    const QString name = m_list.displayName(index);
    MarkerList list = m_list;
    list.remove(index);
    setList(std::move(list));
    m_player.showNotice(QStringLiteral("Deleted ") + name);
}

void TrackMarkers::clear() {
    if (!ready() || m_list.isEmpty())
        return refuse();
    const int n = m_list.size();
    setList(MarkerList());
    m_player.showNotice(QStringLiteral("Cleared ") +
                        count(n, QStringLiteral("marker"), QStringLiteral("markers")));
}

void TrackMarkers::renameHere() {
    if (!ready())
        return refuse();
    const auto index = m_list.lastAtOrBefore(m_player.positionHeard());
    if (!index)
        return refuse(m_list.isEmpty() ? QStringLiteral("This file has no markers yet")
                                       : QStringLiteral("No marker before this point"));
    // Nothing changes here; the list changes once rename() is called with a name.
    emit renameRequested(*index);
}

// --- sections ---

Section TrackMarkers::sectionHeard() const {
    return m_list.sectionAt(m_player.positionHeard(), m_player.duration());
}

std::optional<QString> TrackMarkers::nameOf(const Section& section) const {
    // A section may have been taken from an earlier, longer list, so its index is checked against
    // the present size.
    if (!section.marker || *section.marker >= m_list.size())
        return std::nullopt;
    return m_list.displayName(*section.marker);
}

std::optional<QString> TrackMarkers::sectionName(double start, double end) const {
    if (m_list.isEmpty())
        return std::nullopt;
    const auto section = m_list.sectionOf(start, end, m_player.duration());
    return section ? nameOf(*section) : std::nullopt;
}

// --- import and export ---

QByteArray TrackMarkers::exportText() const {
    return MarkerLabels::write(m_list);
}

void TrackMarkers::import(const MarkerLabels::Parsed& parsed, Merge merge,
                          const QString& fileName) {
    if (!ready())
        return refuse();
    std::vector<Marker> markers = merge == Merge::add ? m_list.markers() : std::vector<Marker>{};
    const size_t before = markers.size();
    markers.insert(markers.end(), parsed.markers.begin(), parsed.markers.end());
    MarkerList list(std::move(markers));
    // The MarkerList constructor leaves out markers that collide or exceed the limit, so the
    // outcome is read from its size. Adding 5 to 10 and ending with 13 gives 3 added and 2
    // dropped. With Merge::replace, before is 0.
    const int added = list.size() - static_cast<int>(before);
    const int dropped = static_cast<int>(parsed.markers.size()) - added;
    QString message;
    if (parsed.markers.empty()) {
        message = QStringLiteral("No markers in ") + quoted(fileName);
    } else {
        message = QStringLiteral("Imported ") +
                  count(added, QStringLiteral("marker"), QStringLiteral("markers"));
    }
    if (parsed.skipped > 0) {
        message += QStringLiteral("; skipped ") +
                   count(parsed.skipped, QStringLiteral("line"), QStringLiteral("lines")) +
                   QStringLiteral(" (line %1: %2)")
                       .arg(parsed.firstSkippedLine)
                       .arg(parsed.firstSkippedReason);
    }
    if (dropped > 0) {
        message += QStringLiteral("; %1 fell on markers already there or past the %2 a file keeps")
                       .arg(dropped)
                       .arg(MarkerList::maximumPerFile);
    }
    // A file without markers leaves the list alone, even with Merge::replace, and the refusal
    // still tells of skipped lines.
    if (parsed.markers.empty())
        return refuse(message);
    setList(std::move(list));
    m_player.showNotice(message);
}

// --- phrases ---

void TrackMarkers::stopFinding() {
    if (!m_phraseTask)
        return;
    m_phraseTask.reset();
    emit findingPhrasesChanged(false);
}

void TrackMarkers::findPhrases(Merge merge) {
    if (!ready() || !m_phraseSource || isFindingPhrases() || !m_url->isLocalFile())
        return refuse();
    // The task is this object's: destroyed, replaced or reset, its handler never runs.
    m_phraseTask = m_phraseSource->findPhrases(
        m_url->toLocalFile(), [this, merge](const PhraseAnalysis& a) { finishPhrases(a, merge); });
    m_player.showNotice(QStringLiteral("Finding phrases\u2026"));
    emit findingPhrasesChanged(true);
}

void TrackMarkers::finishPhrases(const PhraseAnalysis& analysis, Merge merge) {
    // Comes first so that findingPhrasesChanged(false) goes out on failure too.
    stopFinding();
    if (analysis.kind == PhraseAnalysis::Kind::failed) {
        return refuse(QStringLiteral("Couldn\u2019t read ") + quotedFileName(fileName()) +
                      QStringLiteral(" to find its phrases"));
    }
    // One start is no split.
    if (analysis.starts.size() < 2)
        return refuse(QStringLiteral("No pauses long enough to split at"));
    const int found = static_cast<int>(analysis.starts.size());
    // Counted when the search ends, so markers added while it ran take up room as well.
    const int room = MarkerList::maximumPerFile - (merge == Merge::add ? m_list.size() : 0);
    std::vector<size_t> kept(analysis.starts.size());
    std::iota(kept.begin(), kept.end(), size_t{0});
    if (found > room) {
        // The first phrase, and those after the longest pauses: the clearest breaks.
        std::stable_sort(kept.begin() + 1, kept.end(), [&](size_t a, size_t b) {
            return analysis.pauses[a] > analysis.pauses[b];
        });
        kept.resize(static_cast<size_t>(std::max(room, 0)));
        // Back to the order of the recording, which the numbering below relies on.
        std::sort(kept.begin(), kept.end());
    }
    std::vector<Marker> markers = merge == Merge::add ? m_list.markers() : std::vector<Marker>{};
    int number = 0;
    // Numbered after the choice, so names have no gaps: kept indices 0, 2, 4 become Phrase 1, 2,
    // 3.
    for (const size_t i : kept)
        markers.push_back(Marker{analysis.starts[i], QStringLiteral("Phrase %1").arg(++number)});
    setList(MarkerList(std::move(markers)));
    QString message = QStringLiteral("Found ") +
                      count(found, QStringLiteral("phrase"), QStringLiteral("phrases"));
    if (found > room) {
        message += QStringLiteral(" \u2014 marked the %1 after the longest pauses, the most a "
                                  "file keeps")
                       .arg(kept.size());
    }
    m_player.showNotice(message);
}

} // namespace lentara
