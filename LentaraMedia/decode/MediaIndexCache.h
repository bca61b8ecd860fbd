// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace lentara {

// What a full pass over a compressed stream found: its exact decoded length and where its frames
// start. Timestamps are in the stream's own time base.
struct MediaScanIndex {
    struct Entry {
        int64_t position = 0;
        int64_t timestamp = 0;
        bool operator==(const Entry&) const = default;
    };
    int64_t samples = 0;
    std::vector<Entry> entries;
    bool operator==(const MediaScanIndex&) const = default;
};

// Who the file is and what it holds, as far as a cheap look can tell: the file system's identity,
// size, times, and a hash of its first and last bytes. Any change to the file changes the stamp.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    uint64_t contentHash = 0;
    bool operator==(const FileStamp&) const = default;

    // The stamp of the file open as `fd`; none when it cannot be read.
    static std::optional<FileStamp> of(int fd);
};

// Scan results kept across runs, one small file per media file in a folder of their own, so that
// opening an unchanged file again needs no scan. An index is used only while the file's stamp and
// the reader it was made for (`reader`: the demuxer, its version and time base) are unchanged; a
// damaged or foreign index file is ignored and replaced. The folder holds at most `maxFiles`
// indexes of at most `maxBytes` together; the least recently used go first. Each index holds at
// most kMaxEntries entries (a one-hour MP3 needs about 60 kB).
//
// Threads: any; calls are serialised. Several processes may share the folder: files are replaced
// whole by renaming, so a reader sees an old index or a new one, never half of one.
class MediaIndexCache {
public:
    static constexpr size_t kMaxEntries = 16384;

    explicit MediaIndexCache(QString folder, int maxFiles = 256, qint64 maxBytes = 16 << 20);
    virtual ~MediaIndexCache() = default;
    MediaIndexCache(const MediaIndexCache&) = delete;
    MediaIndexCache& operator=(const MediaIndexCache&) = delete;

    // "<cache>/media-index" in the user's cache folder; null when there is none.
    static MediaIndexCache* shared();

    const QString& folder() const { return m_folder; }

    // Virtual so that tests can watch what the media files ask for.
    virtual std::optional<MediaScanIndex> load(const FileStamp& stamp, const QByteArray& reader);
    // False when it could not be written (the caller goes on without).
    virtual bool store(const FileStamp& stamp, const QByteArray& reader,
                       const MediaScanIndex& index);

private:
    QString pathFor(const FileStamp& stamp) const;
    void prune(const QString& kept);

    std::mutex m_mutex;
    QString m_folder;
    int m_maxFiles;
    qint64 m_maxBytes;
};

} // namespace lentara
