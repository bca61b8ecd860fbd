// SPDX-License-Identifier: GPL-3.0-or-later
#include "cache/CacheEntries.h"

#include "recents/FileIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace lentara {

// Identifies a local media file by identity, size and modification time, and keeps one cache file
// per identity in a folder of limited size. The path comes from the identity alone, so a file that
// has changed maps to its old entry, and a write replaces it. write ends in trim, which relies on
// the times that markUsed refreshes. The cacheformat functions let an entry's format append a
// checksum and test it on reading.
std::optional<MediaFileKey> MediaFileKey::of(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    struct stat info {};
    const QByteArray path = QFile::encodeName(FileIdentity::standardizedPath(url));
    // stat follows symbolic links, so a link to a regular file passes; folders and devices do not.
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    MediaFileKey key;
    key.identity = FileIdentity::key(url);
    key.size = static_cast<qint64>(info.st_size);
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
    key.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000LL +
                     static_cast<qint64>(info.st_mtim.tv_nsec);
    return key;
}

CacheFolder::CacheFolder(QString folder, QString suffix, qint64 limitBytes)
    : m_folder(std::move(folder))
    , m_suffix(std::move(suffix))
    , m_limitBytes(limitBytes) {}

QString CacheFolder::pathFor(const MediaFileKey& key) const {
    const QByteArray digest =
        QCryptographicHash::hash(key.identity.toUtf8(), QCryptographicHash::Sha256);
    // The first 32 hex digits are 128 bits of the digest, a name of fixed length without slashes.
    return m_folder + QLatin1Char('/') + QString::fromLatin1(digest.toHex().left(32)) + m_suffix;
}

std::optional<QByteArray> CacheFolder::read(const MediaFileKey& key) const {
    QFile file(pathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Null times set the modification time to now, which is what trim sorts by. A failure is ignored.
void CacheFolder::markUsed(const MediaFileKey& key) const {
    ::utimensat(AT_FDCWD, QFile::encodeName(pathFor(key)).constData(), nullptr, 0);
}

void CacheFolder::write(const MediaFileKey& key, const QByteArray& bytes) const {
    if (!QDir().mkpath(m_folder))
        return;
    // Written whole beside the entry, then renamed over it. Not synced to disk: an entry lost in
    // a crash is only made again, and the main thread does not wait for the disk.
    const QString path = pathFor(key);
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written ||
        ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return;
    }
    trim();
}

void CacheFolder::trim() const {
    const QFileInfoList entries =
        QDir(m_folder).entryInfoList({QLatin1Char('*') + m_suffix}, QDir::Files, QDir::Time);
    // Newest first: keep entries while they fit, then drop the rest.
    qint64 total = 0;
    for (const QFileInfo& entry : entries) {
        // Dropped entries still count, so everything older goes too: with a limit of 100 and sizes
        // 60, 50 and 10, the totals are 60, 110 and 120, and only the first stays.
        total += entry.size();
        if (total > m_limitBytes)
            QFile::remove(entry.filePath());
    }
}

namespace cacheformat {

quint64 checksum(const char* data, qsizetype size) {
    constexpr quint64 kPrime = 0x100000001b3ULL;
    quint64 h = 0xcbf29ce484222325ULL;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        h = (h ^ qFromLittleEndian<quint64>(data + i)) * kPrime;
        // Multiplying carries changes only upwards; the shift brings the high bits back down.
        h ^= h >> 29;
    }
    // The cast keeps bytes from 0x80 up from being sign-extended over the whole word.
    for (; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(data[i])) * kPrime;
    return h;
}

void seal(QByteArray& out) {
    // Must come last: bytes appended after it would make sealed fail.
    put<quint64>(out, checksum(out.constData(), out.size()));
}

bool sealed(const QByteArray& bytes) {
    // Anything shorter than the seal would give a negative body length.
    if (bytes.size() < kSealSize)
        return false;
    const qsizetype body = bytes.size() - kSealSize;
    return checksum(bytes.constData(), body) ==
           qFromLittleEndian<quint64>(bytes.constData() + body);
}

} // namespace cacheformat

} // namespace lentara
