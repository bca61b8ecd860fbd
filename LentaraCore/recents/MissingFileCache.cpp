// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/MissingFileCache.h"

#include "recents/FileBookmark.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace lentara {

namespace {

// Tells whether a record's file is missing by comparing stat results where it can, instead of
// searching again. isMissing() first checks the remembered entry through isCurrent(); on a
// mismatch it stamps the folders, runs the resolver and keeps the answer with those stamps. An
// answer is kept only if the stamped folders had settled, so a folder changed a moment ago leads
// to another search on the next call.
constexpr qint64 kNanosecondsPerSecond = 1'000'000'000;

QString folderOf(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).path();
}

} // namespace

MissingFileCache::MissingFileCache(Resolver resolve)
    : m_resolve(std::move(resolve))
    , m_clock([] { return std::chrono::system_clock::now(); }) {}

void MissingFileCache::setClock(Clock clock) {
    m_clock = std::move(clock);
}

// A failed stat gives the default stamp. A folder that stays absent therefore compares equal to
// itself, and its later appearance counts as a change.
MissingFileCache::Stamp MissingFileCache::stamp(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    return {true, static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
            qint64(info.st_mtim.tv_sec) * kNanosecondsPerSecond + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * kNanosecondsPerSecond + info.st_ctim.tv_nsec};
}

bool MissingFileCache::isSettled(const Stamp& stamp) const {
    if (!stamp.exists) {
        return true;
    }
    const qint64 now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock().time_since_epoch()).count();
    const qint64 settled = now - std::chrono::nanoseconds(settleTime).count();
    // Both times must be older than the settle time: with now at 100 s and 2 s to settle, a folder
    // changed at 97 s is settled and one changed at 98.5 s is not.
    return stamp.modified < settled && stamp.changed < settled;
}

bool MissingFileCache::isCurrent(const Entry& entry, const RecentAudioFile& record) {
    if (entry.path != record.path || entry.bookmark != record.bookmark) {
        return false;
    }
    for (const Watched& watched : entry.watched) {
        if (stamp(watched.path) != watched.stamp) {
            return false;
        }
    }
    return true;
}

bool MissingFileCache::isMissing(const RecentAudioFile& record) {
    if (const auto it = m_entries.constFind(record.key);
        it != m_entries.cend() && isCurrent(*it, record)) {
        return it->missing;
    }
    m_entries.remove(record.key);

    // The folders are looked at before the search, so that a change during it shows next time.
    Entry entry{record.path, record.bookmark, {}, false};
    QStringList folders{folderOf(record.path)};
    if (record.bookmark) {
        const QString recorded =
            folderOf(FileBookmark::recordedPath(*record.bookmark).value_or(QString()));
        if (!folders.contains(recorded)) {
            folders.append(recorded);
        }
    }
    bool settled = true;
    for (const QString& folder : std::as_const(folders)) {
        // A record without a path, or a bookmark that yields none, gives an empty folder name,
        // which has nothing to watch.
        if (folder.isEmpty()) {
            continue;
        }
        const Stamp folderStamp = stamp(folder);
        settled = settled && isSettled(folderStamp);
        entry.watched.push_back({folder, folderStamp});
    }
    const auto found = m_resolve(record);
    entry.missing = !found.has_value();
    if (found) {
        // A symbolic link's target may go without its folder changing.
        const QString file = found->toLocalFile();
        entry.watched.push_back({file, stamp(file)});
    }
    const bool missing = entry.missing;
    // An unsettled answer is returned but not kept. The old entry was removed above, so the next
    // call asks the resolver again.
    if (settled) {
        m_entries.insert(record.key, std::move(entry));
    }
    return missing;
}

void MissingFileCache::retainOnly(const QSet<QString>& keys) {
    m_entries.removeIf([&](const auto& it) { return !keys.contains(it.key()); });
}

} // namespace lentara
