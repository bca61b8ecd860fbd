#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lentara::FileIdentity {

// Where the system publishes the UUIDs of file systems, looked up in this order. Replaceable so
// that tests can supply a mapping for the device their temporary folder sits on.
struct VolumeLookup {
    // udev's symbolic links, named by UUID, to the block devices.
    QString byUuidDirectory = QStringLiteral("/dev/disk/by-uuid");
    // udev's device database: one file per block device, "b<major>:<minor>", holding
    // "E:ID_FS_UUID=<uuid>".
    QString udevDataDirectory = QStringLiteral("/run/udev/data");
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

// "path:" and the SHA-256 of the UTF-8 path as 64 lower-case hexadecimal digits.
QString pathHashKey(const QString& standardizedPath);

// "vol:<uuid>:file:<inode>" when the file exists on a file system with a UUID, else the path
// hash of the standardized location.
QString key(const QUrl& url, const VolumeLookup& lookup = {});

} // namespace lentara::FileIdentity
