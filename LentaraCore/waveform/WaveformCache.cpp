// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/WaveformCache.h"

#include <QFile>
#include <QStandardPaths>

#include <cstring>

namespace lentara {

namespace {

using cacheformat::put;
using cacheformat::Reader;

// Eight separate characters with no terminating zero, so sizeof(kMagic) is the 8 that opens the
// sum in kFixedHeader.
constexpr char kMagic[8] = {'L', 'N', 'T', 'P', 'E', 'A', 'K', 'S'};
const auto kSuffix = QStringLiteral(".peaks");
// magic, version, size, mtime, rate, frames per bin, total frames, bin count, identity length
constexpr qsizetype kFixedHeader = 8 + 4 + 8 + 8 + 4 + 4 + 8 + 4 + 2;
constexpr qsizetype kChecksumSize = cacheformat::kSealSize;

} // namespace

QString WaveformCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/waveforms");
}

WaveformCache::WaveformCache(QString folder, qint64 limitBytes)
    : m_entries(std::move(folder), kSuffix, limitBytes) {}

std::optional<WaveformCache::Key> WaveformCache::keyFor(const QUrl& url) {
    return MediaFileKey::of(url);
}

QString WaveformCache::pathFor(const Key& key) const {
    return m_entries.pathFor(key);
}

QByteArray WaveformCache::encode(const Key& key, const WaveformPeaks& peaks) {
    // The length field is 16 bits wide, so the identity is cut at 65535 bytes. An entry with a cut
    // identity never matches its key in decode() and so counts as a miss.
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
    // The levels are converted straight into the grown buffer. The offset is kept, not a pointer,
    // because resize() may move the data.
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(bins.size() * sizeof(PeakLevel)));
    qToLittleEndian<PeakLevel>(bins.data(), static_cast<qsizetype>(bins.size()), out.data() + at);
    // Sealing comes last because the checksum covers all the bytes before it.
    cacheformat::seal(out);
    return out;
}

std::optional<WaveformPeaks> WaveformCache::decode(const QByteArray& bytes, const Key& key) {
    // The size test comes first, so the magic and the fixed fields are known to be there before
    // they are read.
    if (bytes.size() < kFixedHeader + kChecksumSize ||
        std::memcmp(bytes.constData(), kMagic, sizeof(kMagic)) != 0)
        return std::nullopt;
    const qsizetype body = bytes.size() - kChecksumSize;
    if (!cacheformat::sealed(bytes))
        return std::nullopt;
    // The reader spans the checksum too, which is why the level count is checked against `body`
    // below.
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
    // One ok() covers all the reads above. The key is compared in full, so an entry found under
    // the right path still misses once the media file's size or modification time has changed.
    if (!in.ok() || size != key.size || modified != key.modifiedNs ||
        QString::fromUtf8(identity) != key.identity)
        return std::nullopt;
    // The levels must fill the body exactly: with a 20-byte identity the position is 50 + 20 = 70,
    // so 1000 bins need a body of 2070 bytes. Checking before the vector is made keeps a wrong
    // count from asking for more memory than the entry's own size justifies.
    if (body - in.position() != static_cast<qsizetype>(binCount) * 2)
        return std::nullopt;
    std::vector<PeakLevel> bins(binCount);
    qFromLittleEndian<PeakLevel>(bytes.constData() + in.position(), binCount, bins.data());
    return WaveformPeaks::complete(grid, totalFrames, std::move(bins));
}

std::optional<WaveformPeaks> WaveformCache::load(const Key& key) const {
    return m_entries.load(key, [&key](const QByteArray& bytes) { return decode(bytes, key); });
}

void WaveformCache::store(const Key& key, const WaveformPeaks& peaks) const {
    // The format has no field for how far a waveform got, and decode() returns its result as
    // complete, so unfinished peaks must not be written.
    if (peaks.isComplete())
        m_entries.write(key, encode(key, peaks));
}

} // namespace lentara
