/*
 * Derives a string key that identifies a file on disk. The URL becomes a cleaned absolute path,
 * stat gives that path's device and inode, and the device is then matched to a filesystem UUID.
 * With both UUID and inode the key survives a rename within the volume; if either lookup fails,
 * the key is a hash of the path and changes with it. The functions share no state and report a
 * failed lookup as an empty optional.
 */
#include "FileIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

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
    // Sorting by name makes the choice repeatable when several links lead to the same device.
    const QStringList names =
        QDir(directory).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        struct stat target {};
        const QByteArray link = QFile::encodeName(directory + QLatin1Char('/') + name);
        // stat follows the link to the device node, so a dangling link is skipped here. The node's
        // own number is st_rdev; its st_dev would name the filesystem that holds the node.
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
    // Major 8 and minor 1 give the file name "b8:1".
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

} // namespace

QString standardizedPath(const QUrl& url) {
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (path.isEmpty()) {
        return path;
    }
    if (QDir::isRelativePath(path)) {
        path = QDir::current().filePath(path);
    }
    // The cleaning is purely textual: "/a/./b/../c" becomes "/a/c", and symbolic links stay
    // unresolved.
    return QDir::cleanPath(path);
}

std::optional<FileNumber> fileNumber(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    struct stat info {};
    // Links are followed, so a symbolic link and its target yield the same numbers.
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

QString pathHashKey(const QString& standardizedPath) {
    const QByteArray digest =
        QCryptographicHash::hash(standardizedPath.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("path:") + QString::fromLatin1(digest.toHex());
}

QString key(const QUrl& url, const VolumeLookup& lookup) {
    const QString path = standardizedPath(url);
    if (const auto number = fileNumber(path)) {
        if (const auto uuid = volumeUuid(number->device, lookup)) {
            // An inode is unique only within its filesystem, hence the UUID in front: "1234-ABCD"
            // and inode 57 give "vol:1234-ABCD:file:57".
            return QStringLiteral("vol:") + *uuid + QStringLiteral(":file:") +
                   QString::number(number->inode);
        }
    }
    return pathHashKey(path);
}

} // namespace lentara::FileIdentity
