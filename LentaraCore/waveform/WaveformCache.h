// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cache/CacheEntries.h"
#include "waveform/WaveformPeaks.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace lentara {

// Finished waveforms kept on disk, so that a file opened again shows its waveform at once.
//
// One file per media file in the folder (by default "<cache location>/waveforms"), named after
// the media file's identity and holding the size and modification time it was computed from: a
// changed media file misses and its new waveform replaces the old one. Entries are written whole
// under a temporary name and renamed into place (not synced: a lost entry is computed again). The
// folder is kept under a total size; reading an entry marks it used, and the entries used longest
// ago go first.
//
// The format, little-endian, version 1:
//   "LNTPEAKS", u32 version, u64 media size, i64 media modification time (ns since the epoch),
//   u32 sample rate, u32 frames per bin, i64 total frames, u32 bin count,
//   u16 identity length, identity (UTF-8), u16 × bin count levels,
//   u64 checksum of everything before it.
// An entry that fails any check (size, magic, version, checksum, key) is ignored and replaced
// when the waveform is stored again.
//
// Stores never report errors: a folder that cannot be written simply caches nothing. Main thread
// (or any one thread at a time).
class WaveformCache {
public:
    // What an entry must match.
    using Key = MediaFileKey;

    static constexpr quint32 kVersion = 1;
    static constexpr qint64 kDefaultLimitBytes = 64LL * 1024 * 1024;

    // The default folder under the user's cache location.
    static QString defaultFolder();
    // Over `folder`, at most `limitBytes` in all.
    explicit WaveformCache(QString folder = defaultFolder(),
                           qint64 limitBytes = kDefaultLimitBytes);

    // The key of the local file at `url` as it is now; absent when it cannot be read.
    static std::optional<Key> keyFor(const QUrl& url);

    // The complete peaks stored for `key`, if an intact entry matches it.
    std::optional<WaveformPeaks> load(const Key& key) const;
    // Stores complete `peaks` for `key`, then trims the folder to the limit.
    void store(const Key& key, const WaveformPeaks& peaks) const;

    // The entry's path for `key`.
    QString pathFor(const Key& key) const;
    const QString& folder() const { return m_entries.folder(); }

    // The format itself.
    static QByteArray encode(const Key& key, const WaveformPeaks& peaks);
    static std::optional<WaveformPeaks> decode(const QByteArray& bytes, const Key& key);

private:
    CacheFolder m_entries;
};

} // namespace lentara
