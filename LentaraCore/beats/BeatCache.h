// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"
#include "analysis/MusicalKey.h"
#include "cache/CacheEntries.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace lentara {

// Finished beat analyses kept on disk, so that a file opened again shows its beats at once.
//
// One file per media file in the folder (by default "<cache location>/beats"), keyed like the
// waveform cache by the media file's identity, size and modification time: a changed media file
// misses and its new analysis replaces the old one. Written whole and renamed into place; the
// folder is kept under a total size, the entries used longest ago going first.
//
// The format, little-endian, version 1:
//   "LNTBEATS", u32 version, i64 media size, i64 media modification time (ns since the epoch),
//   u16 identity length, identity (UTF-8),
//   u8 meter (0 4/4, 1 3/4, 2 6/8), u8 beats per bar, u32 first bar beat, f64 bpm,
//   f64 confidence, u32 beat count, f64 × beat count beat times (seconds),
//   then sections until the checksum, each u32 tag, u32 length, length bytes: later results of
//   the analysis come as new tags, which a reader that does not know them skips. Known:
//     kTonalityTag, 13 bytes: u8 what is known (1 the key, 2 the tuning), u8 tonic (0 C … 11 B),
//     u8 mode (0 major, 1 minor), f64 tuning (cents against A = 440 Hz), u8 lowest note,
//     u8 highest note (MIDI);
//   u64 checksum of everything before it.
// An entry written before the tonality existed reads with its grid and no tonality: the file is
// analysed again for it.
// An entry that fails any check (size, magic, version, checksum, key, a grid that does not hold
// together) is ignored and replaced when the analysis is stored again. The version goes up when
// the analysis changes what it finds, so that old results are remade.
//
// Main thread (or any one thread at a time).
class BeatCache {
public:
    using Key = MediaFileKey;

    static constexpr quint32 kVersion = 1;
    // "TONE": the recording's key, tuning and range of notes.
    static constexpr quint32 kTonalityTag = 0x544f4e45;

    static constexpr qint64 kDefaultLimitBytes = 16LL * 1024 * 1024;

    // What an entry holds: the grid, and the tonality when the entry has it.
    struct Entry {
        BeatGrid grid;
        std::optional<Tonality> tonality;
        bool operator==(const Entry&) const = default;
    };

    // The default folder under the user's cache location.
    static QString defaultFolder();
    explicit BeatCache(QString folder = defaultFolder(), qint64 limitBytes = kDefaultLimitBytes);

    // The grid stored for `key`, if an intact entry matches it.
    std::optional<BeatGrid> load(const Key& key) const;
    // The whole entry stored for `key`, if an intact one matches it.
    std::optional<Entry> loadEntry(const Key& key) const;
    // Stores the analysis's `grid` (and `tonality`, when given) for `key`, then trims the folder
    // to the limit.
    void store(const Key& key, const BeatGrid& grid,
               const std::optional<Tonality>& tonality = std::nullopt) const;

    QString pathFor(const Key& key) const;

    // The format itself.
    static QByteArray encode(const Key& key, const BeatGrid& grid,
                             const std::optional<Tonality>& tonality = std::nullopt);
    static std::optional<BeatGrid> decode(const QByteArray& bytes, const Key& key);
    static std::optional<Entry> decodeEntry(const QByteArray& bytes, const Key& key);

private:
    CacheFolder m_entries;
};

} // namespace lentara
