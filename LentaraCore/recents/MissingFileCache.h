// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/RecentAudioFile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace lentara {

// Remembers, per record, whether its file could be found, until something that answer rests on
// changes: the record's path or bookmark, a folder where the file was or is (adding, removing or
// renaming an entry changes the folder's times) or the file that was found. Finding out that a
// file is gone may mean looking through its whole folder; the track list asks after every play,
// pause and save. Main thread only.
class MissingFileCache {
public:
    // Where the record's file is now, or absent when it is missing.
    using Resolver = std::function<std::optional<QUrl>(const RecentAudioFile&)>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // A folder whose times are this close to now is looked at again on the next question: a
    // second change within the same tick of the file system's clock would leave them as they are.
    static constexpr std::chrono::seconds settleTime{2};

    explicit MissingFileCache(Resolver resolve);

    bool isMissing(const RecentAudioFile& record);
    // Forgets the records whose keys are not in `keys`.
    void retainOnly(const QSet<QString>& keys);
    // For tests: the source of "now" for the settle time.
    void setClock(Clock clock);

private:
    // What stat says about a path, as far as the answer depends on it.
    struct Stamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modified = 0;
        qint64 changed = 0;

        bool operator==(const Stamp&) const = default;
    };
    struct Watched {
        QString path;
        Stamp stamp;
    };
    struct Entry {
        QString path;
        std::optional<QByteArray> bookmark;
        std::vector<Watched> watched;
        bool missing = false;
    };

    static Stamp stamp(const QString& path);
    bool isSettled(const Stamp& stamp) const;
    static bool isCurrent(const Entry& entry, const RecentAudioFile& record);

    Resolver m_resolve;
    Clock m_clock;
    QHash<QString, Entry> m_entries;
};

} // namespace lentara
