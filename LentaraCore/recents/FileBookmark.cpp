// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/FileBookmark.h"

#include "recents/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <memory>

namespace lentara::FileBookmark {

namespace {

// Versioned so that a later form can be told apart; anything without it is not ours.
const QByteArray kMagic = QByteArrayLiteral("lentara-bookmark/1\n");
// Bookmarks are a few hundred bytes; a much larger blob is not one of ours.
constexpr qsizetype kMaximumSize = 64 * 1024;
// A folder scan for a renamed file stops after this many entries.
constexpr int kMaximumScannedEntries = 20000;

struct Contents {
    QString path;
    FileIdentity::FileNumber number;
    std::optional<QString> volume;
};

std::optional<quint64> decimal(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    bool ok = false;
    const quint64 number = value.toString().toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(number) : std::nullopt;
}

std::optional<Contents> parse(const QByteArray& bookmark) {
    if (bookmark.size() > kMaximumSize || !bookmark.startsWith(kMagic)) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bookmark.mid(kMagic.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue path = object.value(QLatin1String("path"));
    const auto device = decimal(object.value(QLatin1String("device")));
    const auto inode = decimal(object.value(QLatin1String("inode")));
    if (!path.isString() || path.toString().isEmpty() || !device || !inode ||
        QDir::isRelativePath(path.toString())) {
        return std::nullopt;
    }
    Contents contents{path.toString(), {*device, *inode}, std::nullopt};
    const QJsonValue volume = object.value(QLatin1String("volume"));
    if (volume.isString() && !volume.toString().isEmpty()) {
        contents.volume = volume.toString();
    } else if (!volume.isUndefined()) {
        return std::nullopt;
    }
    return contents;
}

// The same file: same inode on the same file system, recognised by its volume name where one
// was recorded, else by device number. `path` is where the candidate is.
bool isSameFile(const Contents& contents, const QString& path,
                const FileIdentity::FileNumber& number) {
    if (number.inode != contents.number.inode) {
        return false;
    }
    if (contents.volume) {
        return FileIdentity::volume(path, number.device) == contents.volume;
    }
    return number.device == contents.number.device;
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isSameFileAt(const Contents& contents, const QString& folder, int folderFd,
                  const QByteArray& name) {
    struct stat info {};
    return ::fstatat(folderFd, name.constData(), &info, 0) == 0 && S_ISREG(info.st_mode) &&
           isSameFile(contents, folder + QLatin1Char('/') + QFile::decodeName(name),
                      {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)});
}

// Whether the folder's entries carry the inode numbers that stat reports, so that a file whose
// number appears in no entry is not in the folder. Overlay and FUSE mounts may report others.
bool readdirReportsInodes(int folderFd) {
    struct statfs info {};
    if (::fstatfs(folderFd, &info) != 0) {
        return false;
    }
    switch (static_cast<quint32>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The file's new name within its folder, by inode. Entries whose directory inode matches are
// tried first, then symbolic links and entries of unknown type; where the file system may
// report other numbers in its entries, every entry.
std::optional<QString> findRenamed(const Contents& contents) {
    const QString folder = QFileInfo(contents.path).path();
    const QByteArray encodedFolder = QFile::encodeName(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encodedFolder.constData()), ::closedir);
    if (!dir) {
        return std::nullopt;
    }
    const int folderFd = ::dirfd(dir.get());
    const bool entriesHoldInodes = readdirReportsInodes(folderFd);
    QList<QByteArray> others;
    int scanned = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (++scanned > kMaximumScannedEntries) {
            break;
        }
        const bool candidate = static_cast<quint64>(entry->d_ino) == contents.number.inode;
        if (!candidate && !(entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN ||
                            (entry->d_type == DT_REG && !entriesHoldInodes))) {
            continue;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        if (!candidate) {
            others.append(name);
            continue;
        }
        if (isSameFileAt(contents, folder, folderFd, name)) {
            return folder + QLatin1Char('/') + QFile::decodeName(name);
        }
    }
    for (const QByteArray& name : others) {
        if (isSameFileAt(contents, folder, folderFd, name)) {
            return folder + QLatin1Char('/') + QFile::decodeName(name);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> make(const QUrl& url) {
    const QString path = FileIdentity::standardizedPath(url);
    if (path.isEmpty() || !isRegularFile(path)) {
        return std::nullopt;
    }
    const auto number = FileIdentity::fileNumber(path);
    if (!number) {
        return std::nullopt;
    }
    QJsonObject object{
        {QLatin1String("path"), path},
        {QLatin1String("device"), QString::number(number->device)},
        {QLatin1String("inode"), QString::number(number->inode)},
    };
    if (const auto volume = FileIdentity::volume(path, number->device)) {
        object.insert(QLatin1String("volume"), *volume);
    }
    return kMagic + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace {

// The bookmarked file itself, at its recorded path or renamed in its folder.
std::optional<Resolved> locateSameFile(const Contents& contents) {
    const auto atPath = FileIdentity::fileNumber(contents.path);
    if (atPath && isSameFile(contents, contents.path, *atPath) && isRegularFile(contents.path)) {
        return Resolved{QUrl::fromLocalFile(contents.path), false};
    }
    if (const auto renamed = findRenamed(contents)) {
        return Resolved{QUrl::fromLocalFile(*renamed), true};
    }
    return std::nullopt;
}

} // namespace

std::optional<Resolved> resolve(const QByteArray& bookmark) {
    const auto contents = parse(bookmark);
    if (!contents) {
        return std::nullopt;
    }
    if (auto found = locateSameFile(*contents)) {
        return found;
    }
    if (isRegularFile(contents->path)) {
        return Resolved{QUrl::fromLocalFile(contents->path), true};
    }
    return std::nullopt;
}

std::optional<QUrl> locate(const QByteArray& bookmark) {
    const auto contents = parse(bookmark);
    if (!contents) {
        return std::nullopt;
    }
    if (const auto found = locateSameFile(*contents)) {
        return found->url;
    }
    return std::nullopt;
}

bool refersTo(const QByteArray& bookmark, const FileIdentity::Identity& file) {
    const auto contents = parse(bookmark);
    if (!contents || !file.number || file.number->inode != contents->number.inode) {
        return false;
    }
    if (contents->volume) {
        return file.volume == contents->volume;
    }
    return file.number->device == contents->number.device;
}

std::optional<QString> recordedPath(const QByteArray& bookmark) {
    const auto contents = parse(bookmark);
    return contents ? std::optional<QString>(contents->path) : std::nullopt;
}

} // namespace lentara::FileBookmark
