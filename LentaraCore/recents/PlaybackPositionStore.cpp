// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/PlaybackPositionStore.h"

#include "recents/FileBookmark.h"
#include "recents/FileIdentity.h"
#include "time/SeekMath.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Keeps the records in a vector, finds the one that belongs to a file and writes the whole list
// back after changes. Calls that take a URL turn it into an identity, which find() matches by key
// first and then by older or replaced forms. Setters get their record through claim() or
// recordFor(), change it, call persist() and then emit recordsChanged(), so listeners see the list
// after the save. The const lookups use find() alone and re-key nothing. Pointers and references
// into the vector must not be used after it grows, is pruned or loses an entry.
bool fileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Whether the record's own file can still be found: its bookmark leads to it at its path or
// under a new name. Without a bookmark only the path leads to a file, and that is another one.
bool stillHasItsFile(const RecentAudioFile& record) {
    return record.bookmark && FileBookmark::locate(*record.bookmark).has_value();
}

} // namespace

PlaybackPositionStore::PlaybackPositionStore(PreferenceStore& store, QString storageKey,
                                             QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_storageKey(std::move(storageKey))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); }) {
    const auto saved = m_store.dataValue(m_storageKey);
    if (!saved) {
        return;
    }
    auto records = RecentAudioFile::decodeList(*saved);
    if (!records) {
        return;
    }
    for (RecentAudioFile& record : *records) {
        // Keeps the keys unique: of records with the same key the last one wins but takes the
        // first one's place. Keys A, B, A load as the second A followed by B.
        if (RecentAudioFile* existing = find(record.key)) {
            *existing = std::move(record);
        } else {
            m_entries.push_back(std::move(record));
        }
    }
}

QString PlaybackPositionStore::identity(const QUrl& url) {
    return FileIdentity::key(url);
}

void PlaybackPositionStore::setClock(Clock clock) {
    m_clock = std::move(clock);
}

QDateTime PlaybackPositionStore::now() const {
    return m_clock();
}

RecentAudioFile* PlaybackPositionStore::find(const QString& key) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const RecentAudioFile& record) { return record.key == key; });
    return it == m_entries.end() ? nullptr : &*it;
}

const RecentAudioFile* PlaybackPositionStore::find(const QString& key) const {
    // The search changes no record; the cast only lets both overloads share it, and the result is
    // const again on return.
    return const_cast<PlaybackPositionStore*>(this)->find(key);
}

// The file's record under its key, else one filed under an older form of its identity, which
// keeps that key: under its path hash, as earlier versions filed every file on a volume without
// a UUID; a path-hash record whose bookmark names this very file, which was renamed since; or,
// at the same path, a record whose key holds a device number of an earlier mount. Last, at the
// same path, the record of a file that is gone: a file saved by writing a new one and renaming
// it over the old name has a new inode, yet for the user it is the same file.
RecentAudioFile* PlaybackPositionStore::find(const FileIdentity::Identity& file, bool* replaced) {
    if (replaced) {
        *replaced = false;
    }
    const QString key = file.key();
    if (RecentAudioFile* record = find(key)) {
        return record;
    }
    // Without an inode or a volume name the key is the path hash, which the lookup above has
    // already tried.
    if (!file.number || !file.volume) {
        return nullptr;
    }
    if (RecentAudioFile* record = find(FileIdentity::pathHashKey(file.path))) {
        return record;
    }
    for (RecentAudioFile& record : m_entries) {
        if (FileIdentity::isPathHashKey(record.key) && record.bookmark &&
            FileBookmark::refersTo(*record.bookmark, file)) {
            return &record;
        }
    }
    for (RecentAudioFile& record : m_entries) {
        const auto volume = FileIdentity::volumeOfKey(record.key);
        // The volume names must differ. At one path, a record on "fsid-1a-dev-0-40" matches a file
        // now on "fsid-1a-dev-0-41"; under an equal name the lookup by key has already failed, so
        // the inode is another one and the record is left to the last step.
        if (volume && FileIdentity::isMountScoped(*volume) && *volume != *file.volume &&
            record.path == file.path) {
            return &record;
        }
    }
    // A file moved aside and another one put at its path keeps its record; of several gone
    // files once at this path (duplicates an earlier version filed), the latest opened.
    RecentAudioFile* gone = nullptr;
    for (RecentAudioFile& record : m_entries) {
        // The comparisons of path and date come first, so the bookmark is followed only for a
        // record that could still win. One whose file is found elsewhere is passed over and does
        // not hide an older candidate.
        if (record.path == file.path && (!gone || record.lastOpened > gone->lastOpened) &&
            !stillHasItsFile(record)) {
            gone = &record;
        }
    }
    if (gone && replaced) {
        *replaced = true;
    }
    return gone;
}

const RecentAudioFile* PlaybackPositionStore::find(const FileIdentity::Identity& file) const {
    return const_cast<PlaybackPositionStore*>(this)->find(file);
}

RecentAudioFile* PlaybackPositionStore::claim(const FileIdentity::Identity& file, bool& carried) {
    bool replaced = false;
    RecentAudioFile* record = find(file, &replaced);
    // Callers must save when this is set, even if the value they were given equals the recorded
    // one. Otherwise the new key and bookmark would exist in memory only.
    carried = record && replaced;
    if (carried) {
        // The key is free: find() looks it up first.
        record->key = file.key();
        // The old bookmark describes the file that is gone. The path needs no update, since a
        // replaced file's record was matched by that very path.
        record->bookmark = FileBookmark::make(QUrl::fromLocalFile(file.path));
    }
    return record;
}

// Nothing is re-keyed here, so for a replaced file this gives the old key until a change to the
// record carries it over.
std::optional<QString> PlaybackPositionStore::recordKey(const QUrl& url) const {
    if (const RecentAudioFile* record = find(FileIdentity::identify(url))) {
        return record->key;
    }
    return std::nullopt;
}

std::optional<RecentAudioFile> PlaybackPositionStore::entry(const QUrl& url) const {
    if (const RecentAudioFile* record = find(FileIdentity::identify(url))) {
        // Returns a copy, which the caller may keep across later changes to the list.
        return *record;
    }
    return std::nullopt;
}

std::optional<double> PlaybackPositionStore::resumePosition(const QUrl& url) const {
    const RecentAudioFile* record = find(FileIdentity::identify(url));
    if (!record) {
        return std::nullopt;
    }
    // The comparison is false for not-a-number, which therefore never resumes.
    if (!(record->position >= minimumResumePosition)) {
        return std::nullopt;
    }
    // With a duration of 200 s, 189 s resumes and 190 s starts over. A file of 15 s or less never
    // resumes: where the minimum position is reached, the finished margin has begun.
    if (SeekMath::isKnownDuration(record->duration) &&
        record->position >= record->duration - finishedMargin) {
        return std::nullopt;
    }
    return record->position;
}

// Returns the file's record, filing a new one at the end of the list when there is none. The
// reference points into m_entries, so callers must be done with it before prune() or another
// insertion.
RecentAudioFile& PlaybackPositionStore::recordFor(const QUrl& url, QDateTime now) {
    const auto file = FileIdentity::identify(url);
    bool carried = false;
    // What claim() reports in `carried` is not needed here, because touch() and remember() both
    // save in any case.
    if (RecentAudioFile* existing = claim(file, carried)) {
        return *existing;
    }
    const QString& path = file.path;
    RecentAudioFile record;
    record.key = file.key();
    record.path = path;
    record.displayName = QFileInfo(path).fileName();
    record.bookmark = FileBookmark::make(url);
    record.lastOpened = now;
    record.addedAt = now;
    m_entries.push_back(std::move(record));
    return m_entries.back();
}

void PlaybackPositionStore::touch(const QUrl& url, double duration) {
    const QDateTime time = now();
    RecentAudioFile& record = recordFor(url, time);
    // The record may have been found by its key or bookmark after the file was renamed, so path
    // and name are taken from the URL again.
    record.path = FileIdentity::standardizedPath(url);
    record.displayName = QFileInfo(record.path).fileName();
    record.lastOpened = time;
    // A record loaded without this date gets it at its next opening.
    if (!record.addedAt) {
        record.addedAt = time;
    }
    if (SeekMath::isKnownDuration(duration)) {
        record.duration = duration;
    }
    if (!record.bookmark) {
        record.bookmark = FileBookmark::make(url);
    }
    // Every field must be set before this call: prune() ranks by lastOpened and may replace the
    // vector that `record` points into.
    prune();
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::remember(const QUrl& url, double position, double duration) {
    const QDateTime time = now();
    RecentAudioFile& record = recordFor(url, time);
    record.path = FileIdentity::standardizedPath(url);
    record.displayName = QFileInfo(record.path).fileName();
    // The test for finite values has to come first: std::max(NaN, 0.0) returns its first argument
    // and would let not-a-number through.
    record.position = std::isfinite(position) ? std::max(position, 0.0) : 0.0;
    if (SeekMath::isKnownDuration(duration)) {
        record.duration = duration;
    }
    // A missing addedAt stays missing here; touch() is what fills it in.
    record.lastOpened = time;
    if (!record.bookmark) {
        record.bookmark = FileBookmark::make(url);
    }
    prune();
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::updateMetadata(const QUrl& url, const std::optional<QString>& title,
                                           const std::optional<QString>& artist) {
    bool carried = false;
    // Unlike touch() and remember(), this and the setters below do not create a record; for a file
    // without one they change nothing.
    RecentAudioFile* record = claim(FileIdentity::identify(url), carried);
    if (!record || (record->title == title && record->artist == artist && !carried)) {
        return;
    }
    record->title = title;
    record->artist = artist;
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::updateLoops(const QUrl& url, const LoopMemory& loops) {
    bool carried = false;
    RecentAudioFile* record = claim(FileIdentity::identify(url), carried);
    LoopMemory kept = loops;
    // The list is cut before the comparison, so handing in the same overlong list twice equals
    // what was kept and writes nothing the second time.
    if (kept.saved.size() > static_cast<size_t>(SavedLoop::maximumPerFile))
        kept.saved.resize(static_cast<size_t>(SavedLoop::maximumPerFile));
    if (!record || (record->loops == kept && !carried)) {
        return;
    }
    record->loops = std::move(kept);
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::updatePitch(const QUrl& url, const std::optional<PitchOffset>& pitch) {
    bool carried = false;
    RecentAudioFile* record = claim(FileIdentity::identify(url), carried);
    // An invalid or zero offset becomes absent before the comparison. Zero for a record without a
    // pitch is thus no change, while zero for a record with one clears it.
    const std::optional<PitchOffset> kept =
        pitch && pitch->isValid() && !pitch->isZero() ? pitch : std::nullopt;
    if (!record || (record->pitch == kept && !carried)) {
        return;
    }
    record->pitch = kept;
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::updateBeats(const QUrl& url,
                                        const std::optional<BeatCorrections>& beats) {
    bool carried = false;
    RecentAudioFile* record = claim(FileIdentity::identify(url), carried);
    const bool none = !beats || beats->isEmpty();
    // An empty set of corrections counts as none. Comparing the optionals directly would see an
    // empty value and an absent one as different and save for nothing.
    if (!record || ((none ? !record->beats : record->beats == beats) && !carried)) {
        return;
    }
    if (none)
        record->beats.reset();
    else
        record->beats = *beats;
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::updateMarkers(const QUrl& url, const MarkerList& markers) {
    bool carried = false;
    RecentAudioFile* record = claim(FileIdentity::identify(url), carried);
    // Markers are compared and stored as handed in, without a cut or a replacement for the empty
    // list.
    if (!record || (record->markers == markers && !carried)) {
        return;
    }
    record->markers = markers;
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::updateFocus(const QUrl& url, std::optional<FocusMode> focus) {
    bool carried = false;
    RecentAudioFile* record = claim(FileIdentity::identify(url), carried);
    // The full mix is stored as absent, so choosing it clears a recorded focus and is no change
    // for a record without one.
    const std::optional<FocusMode> kept =
        focus && *focus != FocusMode::fullMix ? focus : std::nullopt;
    if (!record || (record->focus == kept && !carried)) {
        return;
    }
    record->focus = kept;
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::updateEqualiser(const QUrl& url,
                                            const std::optional<EqualiserSettings>& equaliser) {
    bool carried = false;
    RecentAudioFile* record = claim(FileIdentity::identify(url), carried);
    // A flat equaliser is stored as absent, so setting all of it back to flat removes the recorded
    // settings.
    const std::optional<EqualiserSettings> kept =
        equaliser && !equaliser->isFlat() ? equaliser : std::nullopt;
    if (!record || (record->equaliser == kept && !carried)) {
        return;
    }
    record->equaliser = kept;
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::updateMusicalKey(const QUrl& url,
                                             const std::optional<MusicalKey>& key) {
    bool carried = false;
    RecentAudioFile* record = claim(FileIdentity::identify(url), carried);
    // Absent is a value of its own here: it clears a key recorded earlier.
    if (!record || (record->musicalKey == key && !carried))
        return;
    record->musicalKey = key;
    persist();
    emit recordsChanged();
}

std::vector<RecentAudioFile> PlaybackPositionStore::recents() const {
    // Sorts a copy, because m_entries must keep its filing order, which prune() uses to break
    // ties.
    std::vector<RecentAudioFile> list = m_entries;
    std::sort(list.begin(), list.end(), [](const RecentAudioFile& a, const RecentAudioFile& b) {
        const QDateTime dateA = a.listOrderDate();
        const QDateTime dateB = b.listOrderDate();
        if (dateA != dateB) {
            return dateA > dateB;
        }
        // QString compares UTF-16 code units; a UCS-4 comparison orders surrogate pairs (code
        // points above U+FFFF) after U+E000…U+FFFF as code point order requires.
        return a.key.toUcs4() > b.key.toUcs4();
    });
    return list;
}

std::optional<QUrl> PlaybackPositionStore::resolve(const RecentAudioFile& record) const {
    if (record.bookmark) {
        if (const auto resolved = FileBookmark::resolve(*record.bookmark)) {
            // A bookmark may resolve to a place where no file exists any more; the recorded path
            // then gets its turn.
            if (fileExists(FileIdentity::standardizedPath(resolved->url))) {
                return resolved->url;
            }
        }
    }
    // Whatever exists at the path counts, even a file that has taken the place of the recorded
    // one.
    if (fileExists(record.path)) {
        return record.url();
    }
    return std::nullopt;
}

void PlaybackPositionStore::removeEntry(const QString& key) {
    // Compares with the key as stored, which recordKey() returns. identity() can give a different
    // key for a record filed under an older form.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const RecentAudioFile& record) { return record.key == key; });
    const bool removed = it != m_entries.end();
    if (removed) {
        m_entries.erase(it);
    }
    // The list is saved even when no record had the key; only the signal depends on a removal.
    persist();
    if (removed) {
        emit recordsChanged();
    }
}

void PlaybackPositionStore::clear() {
    m_entries.clear();
    persist();
    emit recordsChanged();
}

void PlaybackPositionStore::prune() {
    if (m_entries.size() <= static_cast<size_t>(capacity)) {
        return;
    }
    // Keeps the 25 most recently used; equal dates rank in filing order. Survivors keep their
    // filing order.
    std::vector<size_t> ranking(m_entries.size());
    for (size_t i = 0; i < ranking.size(); ++i) {
        ranking[i] = i;
    }
    // Sorts indices and not records, so the filing order survives. The sort must be stable: of two
    // records with the same lastOpened at the edge of the capacity, the one filed first stays.
    std::stable_sort(ranking.begin(), ranking.end(), [this](size_t a, size_t b) {
        return m_entries[a].lastOpened > m_entries[b].lastOpened;
    });
    // With 26 records the index ranked last stays false and its record is left out; the other 25
    // are then moved over in index order.
    std::vector<bool> keep(m_entries.size(), false);
    for (size_t i = 0; i < static_cast<size_t>(capacity); ++i) {
        keep[ranking[i]] = true;
    }
    std::vector<RecentAudioFile> survivors;
    survivors.reserve(static_cast<size_t>(capacity));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (keep[i]) {
            survivors.push_back(std::move(m_entries[i]));
        }
    }
    m_entries = std::move(survivors);
}

void PlaybackPositionStore::persist() {
    // When the list cannot be encoded nothing is stored, and the document saved before stays in
    // place.
    if (const auto blob = RecentAudioFile::encodeList(m_entries)) {
        m_store.store(PreferenceValue(*blob), m_storageKey);
    }
}

} // namespace lentara
