// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lentara::FileIdentity {

// What the file system holding a file tells about itself without special rights: statfs's type
// and f_fsid and, on btrfs, the subvolume's UUID and number and the file system's UUID.
struct FileSystemFacts {
    quint32 type = 0;
    quint64 fsid = 0;
    // 16 bytes each when the btrfs ioctls answered, else empty.
    QByteArray subvolumeUuid;
    QByteArray fileSystemUuid;
    quint64 subvolumeId = 0;
};

using FileSystemProbe = std::function<std::optional<FileSystemFacts>(const QString& path)>;

// Asks the file system holding `path`; absent when it cannot be reached.
std::optional<FileSystemFacts> probeFileSystem(const QString& path);

// Where the names of volumes come from, in this order. Replaceable so that tests can supply a
// mapping for the device their temporary folder sits on, or a file system they cannot mount.
struct VolumeLookup {
    // udev's symbolic links, named by UUID, to the block devices.
    QString byUuidDirectory = QStringLiteral("/dev/disk/by-uuid");
    // udev's device database: one file per block device, "b<major>:<minor>", holding
    // "E:ID_FS_UUID=<uuid>".
    QString udevDataDirectory = QStringLiteral("/run/udev/data");
    // Asked when udev names no UUID for the device (btrfs, tmpfs, network and overlay mounts,
    // machines without udev). Empty: not asked.
    FileSystemProbe fileSystem = probeFileSystem;
};

// The device and inode of a file (symbolic links followed).
struct FileNumber {
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileNumber&) const = default;
};

// The absolute path of a file location with "." and ".." removed; symbolic links are kept.
QString standardizedPath(const QUrl& url);

// The device and inode of the file at `path`, or absent when it cannot be stat'ed.
std::optional<FileNumber> fileNumber(const QString& path);

// The UUID of the file system on block device `device`, as udev names it; absent when the
// device is not a block device with a known UUID (tmpfs, network and btrfs subvolume mounts,
// where inode numbers are not unique per UUID, and machines without udev).
std::optional<QString> volumeUuid(quint64 device, const VolumeLookup& lookup = {});

// The volume name for a file on a file system that udev does not name: the btrfs subvolume's
// UUID (inode numbers are per subvolume), else, where inode numbers last as long as the file,
// "fsid-<f_fsid in hexadecimal>-dev-<major>-<minor>". Absent for file systems whose inode
// numbers may change under a file (FUSE, FAT, SMB and the unknown ones).
std::optional<QString> fileSystemVolume(const FileSystemFacts& facts, quint64 device);

// The name of the volume of the file at `path` on device `device`: udev's UUID, else what the
// file system offers (fileSystemVolume). Absent when neither names it.
std::optional<QString> volume(const QString& path, quint64 device, const VolumeLookup& lookup = {});

// Whether a volume name holds a device number, which lasts only as long as the mount.
bool isMountScoped(const QString& volume);

// "path:" and the SHA-256 of the UTF-8 path as 64 lower-case hexadecimal digits.
QString pathHashKey(const QString& standardizedPath);

// Whether `key` has the path hash form.
bool isPathHashKey(const QString& key);

// The volume name of a key of the "vol:" form; absent for other keys.
std::optional<QString> volumeOfKey(const QString& key);

// What a file's key is made of.
struct Identity {
    QString path;
    // Absent when the file cannot be stat'ed.
    std::optional<FileNumber> number;
    // Absent when the file is missing or its volume has no name.
    std::optional<QString> volume;

    // "vol:<volume>:file:<inode>" when both are known, else the path hash.
    QString key() const;
};

Identity identify(const QUrl& url, const VolumeLookup& lookup = {});

// identify(url).key().
QString key(const QUrl& url, const VolumeLookup& lookup = {});

} // namespace lentara::FileIdentity
