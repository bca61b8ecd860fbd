// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/FileIdentity.h"
#include "recents/RecentAudioFile.h"
#include "settings/PreferenceStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace lentara {

// Remembers, for the most recently used audio files, where playback stood, how long the file
// is, its title and artist and how to find it again. Keeps its records in memory keyed by
// identity key and writes all of them to the preference store as one JSON document after every
// change. A file replaced at its path (saved as a new file renamed over the old name, so with a
// new inode) while its old one is gone keeps its record: lookups find it, and the first change
// carries it over to the file's new key. Times are seconds. Main thread only.
class PlaybackPositionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY recordsChanged)

public:
    // Records kept after any opening or position update.
    static constexpr int capacity = 25;
    // The application's storage key.
    static inline const QString defaultStorageKey = QStringLiteral("recentAudioFiles");
    // Positions below this do not resume.
    static constexpr double minimumResumePosition = 5;
    // A file played to within this of its end starts again from the beginning.
    static constexpr double finishedMargin = 10;

    using Clock = std::function<QDateTime()>;

    // Loads the saved document; an unreadable one gives an empty list and stays saved as it is
    // until the next change. Nothing is pruned or written here.
    explicit PlaybackPositionStore(PreferenceStore& store, QString storageKey = defaultStorageKey,
                                   QObject* parent = nullptr);

    // The identity key of a file: "vol:<volume>:file:<inode>" where its volume has a name, else
    // "path:<SHA-256 hex of the standardized path>".
    static QString identity(const QUrl& url);

    // The key of the record kept for the file: its identity key or, for a record filed by an
    // earlier version or on another mount of its volume, that record's key. Absent when the
    // file has no record.
    std::optional<QString> recordKey(const QUrl& url) const;

    const QString& storageKey() const { return m_storageKey; }
    int count() const { return static_cast<int>(m_entries.size()); }

    std::optional<RecentAudioFile> entry(const QUrl& url) const;
    // The saved position if it is at least 5 s and, with a known duration, not within the last
    // 10 s; else absent.
    std::optional<double> resumePosition(const QUrl& url) const;
    // Records an opening: creates the record or refreshes its path, name, lastOpened, duration
    // (when known) and bookmark (when missing). Keeps position, title, artist and addedAt.
    void touch(const QUrl& url, double duration);
    // Saves the playback position (not finite or negative gives 0); a duration that is not
    // finite and above 0 keeps the one recorded.
    void remember(const QUrl& url, double position, double duration);
    // Sets title and artist of an existing record; writes nothing when both are unchanged.
    void updateMetadata(const QUrl& url, const std::optional<QString>& title,
                        const std::optional<QString>& artist);
    // Sets the loops of an existing record (at most SavedLoop::maximumPerFile saved ones are
    // kept); writes nothing when they are unchanged.
    void updateLoops(const QUrl& url, const LoopMemory& loops);
    // Sets the pitch offset of an existing record (none or zero: none); writes nothing when it
    // is unchanged.
    void updatePitch(const QUrl& url, const std::optional<PitchOffset>& pitch);
    // Sets the beat corrections of an existing record (none or empty: none); writes nothing when
    // they are unchanged.
    void updateBeats(const QUrl& url, const std::optional<BeatCorrections>& beats);
    // Sets the markers of an existing record; writes nothing when they are unchanged.
    void updateMarkers(const QUrl& url, const MarkerList& markers);
    // Sets the focus (none or the whole mix: none) and the equaliser (none or flat: none) of an
    // existing record; writes nothing when unchanged.
    void updateFocus(const QUrl& url, std::optional<FocusMode> focus);
    void updateEqualiser(const QUrl& url, const std::optional<EqualiserSettings>& equaliser);
    // Sets the key the user chose for an existing record (none: the one found); writes nothing
    // when it is unchanged.
    void updateMusicalKey(const QUrl& url, const std::optional<MusicalKey>& key);
    // All records, newest listOrderDate first; equal dates by key, greater first.
    std::vector<RecentAudioFile> recents() const;
    // Where the remembered file is now: its bookmark's location if that file exists, else its
    // path if a file exists there, else absent.
    std::optional<QUrl> resolve(const RecentAudioFile& record) const;
    void removeEntry(const QString& key);
    void clear();

    // For tests: the source of "now". Defaults to the current UTC time.
    void setClock(Clock clock);

signals:
    // After every change of the records, once they are saved.
    void recordsChanged();

private:
    RecentAudioFile* find(const QString& key);
    const RecentAudioFile* find(const QString& key) const;
    // `replaced`, when given, is set when the record found is that of a file replaced at its path.
    RecentAudioFile* find(const FileIdentity::Identity& file, bool* replaced = nullptr);
    const RecentAudioFile* find(const FileIdentity::Identity& file) const;
    // The record find() finds; a replaced file's record is carried over to the file's own key
    // and a new bookmark here, and `carried` says so: the caller saves the records.
    RecentAudioFile* claim(const FileIdentity::Identity& file, bool& carried);
    RecentAudioFile& recordFor(const QUrl& url, QDateTime now);
    QDateTime now() const;
    void prune();
    void persist();

    PreferenceStore& m_store;
    QString m_storageKey;
    Clock m_clock;
    // Unique keys; the order is the order of filing (the table's iteration order).
    std::vector<RecentAudioFile> m_entries;
};

} // namespace lentara
