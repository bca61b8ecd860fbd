// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/WaveformCache.h"

#include "recents/FileIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace lentara {

namespace {

constexpr char kMagic[8] = {'L', 'N', 'T', 'P', 'E', 'A', 'K', 'S'};
const auto kSuffix = QStringLiteral(".peaks");
// magic, version, size, mtime, rate, frames per bin, total frames, bin count, identity length
constexpr qsizetype kFixedHeader = 8 + 4 + 8 + 8 + 4 + 4 + 8 + 4 + 2;
constexpr qsizetype kChecksumSize = 8;

// Catches damage, not tampering: 64-bit FNV-1a over little-endian words, then the tail bytes.
quint64 checksum(const char* data, qsizetype size) {
    constexpr quint64 kPrime = 0x100000001b3ULL;
    quint64 h = 0xcbf29ce484222325ULL;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        h = (h ^ qFromLittleEndian<quint64>(data + i)) * kPrime;
        h ^= h >> 29;
    }
    for (; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(data[i])) * kPrime;
    return h;
}

template <typename T>
void put(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads little-endian fields in order; `ok` turns false on running past the end.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_bytes(bytes) {}

    template <typename T>
    T take() {
        if (m_at + static_cast<qsizetype>(sizeof(T)) > m_bytes.size()) {
            m_ok = false;
            return T{};
        }
        const T value = qFromLittleEndian<T>(m_bytes.constData() + m_at);
        m_at += sizeof(T);
        return value;
    }
    QByteArray takeBytes(qsizetype count) {
        if (count < 0 || m_at + count > m_bytes.size()) {
            m_ok = false;
            return {};
        }
        QByteArray out = m_bytes.mid(m_at, count);
        m_at += count;
        return out;
    }
    qsizetype position() const { return m_at; }
    bool ok() const { return m_ok; }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

} // namespace

QString WaveformCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/waveforms");
}

WaveformCache::WaveformCache(QString folder, qint64 limitBytes)
    : m_folder(std::move(folder))
    , m_limitBytes(limitBytes) {}

std::optional<WaveformCache::Key> WaveformCache::keyFor(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    struct stat info {};
    const QByteArray path = QFile::encodeName(FileIdentity::standardizedPath(url));
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    Key key;
    key.identity = FileIdentity::key(url);
    key.size = static_cast<qint64>(info.st_size);
    key.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000LL +
                     static_cast<qint64>(info.st_mtim.tv_nsec);
    return key;
}

QString WaveformCache::pathFor(const Key& key) const {
    const QByteArray digest =
        QCryptographicHash::hash(key.identity.toUtf8(), QCryptographicHash::Sha256);
    return m_folder + QLatin1Char('/') + QString::fromLatin1(digest.toHex().left(32)) + kSuffix;
}

QByteArray WaveformCache::encode(const Key& key, const WaveformPeaks& peaks) {
    const QByteArray identity = key.identity.toUtf8().left(0xffff);
    const std::vector<PeakLevel>& bins = peaks.bins();
    QByteArray out;
    out.reserve(kFixedHeader + identity.size() +
                static_cast<qsizetype>(bins.size() * sizeof(PeakLevel)) + kChecksumSize);
    out.append(kMagic, sizeof(kMagic));
    put<quint32>(out, kVersion);
    put<qint64>(out, key.size);
    put<qint64>(out, key.modifiedNs);
    put<quint32>(out, static_cast<quint32>(peaks.grid().sampleRate));
    put<quint32>(out, static_cast<quint32>(peaks.grid().framesPerBin));
    put<qint64>(out, peaks.totalFrames());
    put<quint32>(out, static_cast<quint32>(bins.size()));
    put<quint16>(out, static_cast<quint16>(identity.size()));
    out.append(identity);
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(bins.size() * sizeof(PeakLevel)));
    qToLittleEndian<PeakLevel>(bins.data(), static_cast<qsizetype>(bins.size()), out.data() + at);
    put<quint64>(out, checksum(out.constData(), out.size()));
    return out;
}

std::optional<WaveformPeaks> WaveformCache::decode(const QByteArray& bytes, const Key& key) {
    if (bytes.size() < kFixedHeader + kChecksumSize ||
        std::memcmp(bytes.constData(), kMagic, sizeof(kMagic)) != 0)
        return std::nullopt;
    const qsizetype body = bytes.size() - kChecksumSize;
    if (checksum(bytes.constData(), body) != qFromLittleEndian<quint64>(bytes.constData() + body))
        return std::nullopt;
    Reader in(bytes);
    in.takeBytes(sizeof(kMagic));
    if (in.take<quint32>() != kVersion)
        return std::nullopt;
    const auto size = in.take<qint64>();
    const auto modified = in.take<qint64>();
    WaveformGrid grid;
    grid.sampleRate = static_cast<int>(in.take<quint32>());
    grid.framesPerBin = static_cast<int>(in.take<quint32>());
    const auto totalFrames = in.take<qint64>();
    const auto binCount = in.take<quint32>();
    const QByteArray identity = in.takeBytes(in.take<quint16>());
    if (!in.ok() || size != key.size || modified != key.modifiedNs ||
        QString::fromUtf8(identity) != key.identity)
        return std::nullopt;
    if (body - in.position() != static_cast<qsizetype>(binCount) * 2)
        return std::nullopt;
    std::vector<PeakLevel> bins(binCount);
    qFromLittleEndian<PeakLevel>(bytes.constData() + in.position(), binCount, bins.data());
    return WaveformPeaks::complete(grid, totalFrames, std::move(bins));
}

std::optional<WaveformPeaks> WaveformCache::load(const Key& key) const {
    const QString path = pathFor(key);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<WaveformPeaks> peaks = decode(file.readAll(), key);
    file.close();
    if (peaks) {
        // Used now: the last to be dropped.
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
    }
    return peaks;
}

void WaveformCache::store(const Key& key, const WaveformPeaks& peaks) const {
    if (!peaks.isComplete() || !QDir().mkpath(m_folder))
        return;
    // Written whole beside the entry, then renamed over it. Not synced to disk: an entry lost in
    // a crash is only computed again, and the main thread does not wait for the disk.
    const QString path = pathFor(key);
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QByteArray bytes = encode(key, peaks);
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written ||
        ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return;
    }
    trim();
}

void WaveformCache::trim() const {
    const QFileInfoList entries =
        QDir(m_folder).entryInfoList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Time);
    // Newest first: keep entries while they fit, then drop the rest.
    qint64 total = 0;
    for (const QFileInfo& entry : entries) {
        total += entry.size();
        if (total > m_limitBytes)
            QFile::remove(entry.filePath());
    }
}

} // namespace lentara
