// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/FileIdentity.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace lentara {

// An opaque, persistable blob from which a file is found again after it was renamed within
// its folder. It records the path, the device and inode and, where the file system has one,
// its volume name (device numbers may change between boots; a UUID does not).
namespace FileBookmark {

struct Resolved {
    QUrl url;
    // True when the file was found somewhere other than the recorded path, or the recorded path
    // now holds another file: the bookmark should be made again.
    bool isStale = false;

    bool operator==(const Resolved&) const = default;
};

// Absent when the location is not an existing file.
std::optional<QByteArray> make(const QUrl& url);

// Where the bookmarked file is now: at its recorded path, else under a new name in the same
// folder, else (stale) whatever file now has the recorded path. Absent when none of these
// exists or the blob is not a bookmark of ours.
std::optional<Resolved> resolve(const QByteArray& bookmark);

// Where the bookmarked file itself is now: at its recorded path, else under a new name in the
// same folder. Absent when it is gone (deleted, or replaced by another file at its path) or the
// blob is not a bookmark of ours.
std::optional<QUrl> locate(const QByteArray& bookmark);

// Whether the bookmark was made for `file` (same inode on the same volume), wherever either is
// now. False for a file that does not exist and for a blob that is not ours.
bool refersTo(const QByteArray& bookmark, const FileIdentity::Identity& file);

// The path recorded in the bookmark; absent for a blob that is not ours.
std::optional<QString> recordedPath(const QByteArray& bookmark);

} // namespace FileBookmark

} // namespace lentara
