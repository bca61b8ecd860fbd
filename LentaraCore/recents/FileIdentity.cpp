// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/FileIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

namespace lentara::FileIdentity {

namespace {

// UUID texts as udev writes them: hexadecimal groups and hyphens (ext4, xfs) or the short
// vfat/NTFS forms. Anything else is refused so that a key never holds a separator.
bool isPlausibleUuid(const QString& text) {
    if (text.isEmpty() || text.size() > 64) {
        return false;
    }
    for (QChar c : text) {
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('-');
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::optional<QString> uuidFromByUuidLinks(quint64 device, const QString& directory) {
    if (directory.isEmpty()) {
        return std::nullopt;
    }
    const QStringList names =
        QDir(directory).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        struct stat target {};
        const QByteArray link = QFile::encodeName(directory + QLatin1Char('/') + name);
        if (::stat(link.constData(), &target) != 0 || !S_ISBLK(target.st_mode)) {
            continue;
        }
        if (static_cast<quint64>(target.st_rdev) == device && isPlausibleUuid(name)) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<QString> uuidFromUdevDatabase(quint64 device, const QString& directory) {
    if (directory.isEmpty()) {
        return std::nullopt;
    }
    const auto dev = static_cast<dev_t>(device);
    QFile file(QStringLiteral("%1/b%2:%3").arg(directory).arg(major(dev)).arg(minor(dev)));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The records are a few kilobytes; a larger file is not udev's.
    const QByteArray data = file.read(256 * 1024);
    static const QByteArray kPrefix = QByteArrayLiteral("E:ID_FS_UUID=");
    for (const QByteArray& line : data.split('\n')) {
        if (line.startsWith(kPrefix)) {
            const QString uuid = QString::fromUtf8(line.mid(kPrefix.size())).trimmed();
            if (isPlausibleUuid(uuid)) {
                return uuid;
            }
        }
    }
    return std::nullopt;
}

constexpr int kUuidBytes = 16;

bool isZero(const QByteArray& bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; });
}

// 8-4-4-4-12 lower-case hexadecimal digits, as blkid and the btrfs tools write UUIDs.
QString uuidText(const QByteArray& bytes) {
    const QByteArray hex = bytes.toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20));
}

// File systems whose inode number stays with a file for as long as it exists, renames
// included. FAT's follow the directory entry, FUSE's and SMB's may be made up per mount.
bool hasLastingInodeNumbers(quint32 type) {
    constexpr quint32 kZfs = 0x2fc12fc1;
    constexpr quint32 kBcachefs = 0xca451a4e;
    constexpr quint32 kJfs = 0x3153464a;
    switch (type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case kZfs:
    case kBcachefs:
    case kJfs:
        return true;
    default:
        return false;
    }
}

// The btrfs subvolume of the open file `fd`: its UUID and number and the file system's UUID.
// Both ioctls are open to every user since Linux 4.18.
void probeBtrfs(int fd, FileSystemFacts& facts) {
    btrfs_ioctl_get_subvol_info_args subvolume{};
    // Some kernels answer 1 for a subvolume other than the top level, with the facts filled in.
    if (::ioctl(fd, BTRFS_IOC_GET_SUBVOL_INFO, &subvolume) >= 0 && subvolume.treeid != 0) {
        facts.subvolumeId = subvolume.treeid;
        facts.subvolumeUuid = QByteArray(reinterpret_cast<const char*>(subvolume.uuid), kUuidBytes);
    }
    btrfs_ioctl_fs_info_args fileSystem{};
    if (::ioctl(fd, BTRFS_IOC_FS_INFO, &fileSystem) == 0) {
        facts.fileSystemUuid =
            QByteArray(reinterpret_cast<const char*>(fileSystem.fsid), kUuidBytes);
    }
}

} // namespace

std::optional<FileSystemFacts> probeFileSystem(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct statfs info {};
    if (path.isEmpty() || ::statfs(encoded.constData(), &info) != 0) {
        return std::nullopt;
    }
    FileSystemFacts facts;
    facts.type = static_cast<quint32>(info.f_type);
    facts.fsid = (quint64(quint32(info.f_fsid.__val[0])) << 32) | quint32(info.f_fsid.__val[1]);
    if (facts.type != BTRFS_SUPER_MAGIC) {
        return facts;
    }
    // The ioctls need an open file; only files and folders are opened, never a device node.
    struct stat node {};
    if (::stat(encoded.constData(), &node) != 0 ||
        !(S_ISREG(node.st_mode) || S_ISDIR(node.st_mode))) {
        return facts;
    }
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return facts;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_dev == node.st_dev && opened.st_ino == node.st_ino) {
        probeBtrfs(fd, facts);
    }
    ::close(fd);
    return facts;
}

QString standardizedPath(const QUrl& url) {
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (path.isEmpty()) {
        return path;
    }
    if (QDir::isRelativePath(path)) {
        path = QDir::current().filePath(path);
    }
    return QDir::cleanPath(path);
}

std::optional<FileNumber> fileNumber(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return FileNumber{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

std::optional<QString> volumeUuid(quint64 device, const VolumeLookup& lookup) {
    if (auto uuid = uuidFromByUuidLinks(device, lookup.byUuidDirectory)) {
        return uuid;
    }
    return uuidFromUdevDatabase(device, lookup.udevDataDirectory);
}

std::optional<QString> fileSystemVolume(const FileSystemFacts& facts, quint64 device) {
    if (facts.type == BTRFS_SUPER_MAGIC) {
        if (facts.subvolumeUuid.size() == kUuidBytes && !isZero(facts.subvolumeUuid)) {
            return uuidText(facts.subvolumeUuid);
        }
        // The top-level subvolume has no UUID of its own.
        if (facts.fileSystemUuid.size() == kUuidBytes && !isZero(facts.fileSystemUuid) &&
            facts.subvolumeId != 0) {
            return uuidText(facts.fileSystemUuid) + QLatin1Char('-') +
                   QString::number(facts.subvolumeId);
        }
    }
    if (!hasLastingInodeNumbers(facts.type)) {
        return std::nullopt;
    }
    // f_fsid alone may be zero (NFS) or shared by two mounts; the device alone is reused by the
    // next file system mounted there.
    const auto dev = static_cast<dev_t>(device);
    return QStringLiteral("fsid-%1-dev-%2-%3")
        .arg(facts.fsid, 16, 16, QLatin1Char('0'))
        .arg(major(dev))
        .arg(minor(dev));
}

std::optional<QString> volume(const QString& path, quint64 device, const VolumeLookup& lookup) {
    if (auto uuid = volumeUuid(device, lookup)) {
        return uuid;
    }
    if (!lookup.fileSystem) {
        return std::nullopt;
    }
    const auto facts = lookup.fileSystem(path);
    return facts ? fileSystemVolume(*facts, device) : std::nullopt;
}

bool isMountScoped(const QString& volume) {
    return volume.startsWith(QLatin1String("fsid-"));
}

QString pathHashKey(const QString& standardizedPath) {
    const QByteArray digest =
        QCryptographicHash::hash(standardizedPath.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("path:") + QString::fromLatin1(digest.toHex());
}

bool isPathHashKey(const QString& key) {
    return key.startsWith(QLatin1String("path:"));
}

std::optional<QString> volumeOfKey(const QString& key) {
    static const QLatin1String kVolume("vol:");
    static const QLatin1String kFile(":file:");
    if (!key.startsWith(kVolume)) {
        return std::nullopt;
    }
    const auto end = key.lastIndexOf(kFile);
    if (end <= kVolume.size()) {
        return std::nullopt;
    }
    return key.mid(kVolume.size(), end - kVolume.size());
}

QString Identity::key() const {
    if (number && volume) {
        return QStringLiteral("vol:") + *volume + QStringLiteral(":file:") +
               QString::number(number->inode);
    }
    return pathHashKey(path);
}

Identity identify(const QUrl& url, const VolumeLookup& lookup) {
    Identity identity;
    identity.path = standardizedPath(url);
    identity.number = fileNumber(identity.path);
    if (identity.number) {
        identity.volume = volume(identity.path, identity.number->device, lookup);
    }
    return identity;
}

QString key(const QUrl& url, const VolumeLookup& lookup) {
    return identify(url, lookup).key();
}

} // namespace lentara::FileIdentity
