// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/BeatCache.h"

#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lentara {

namespace {

using cacheformat::put;
using cacheformat::Reader;

constexpr char kMagic[8] = {'L', 'N', 'T', 'B', 'E', 'A', 'T', 'S'};
const auto kSuffix = QStringLiteral(".beats");
// magic, version, size, mtime, identity length
constexpr qsizetype kFixedHeader = 8 + 4 + 8 + 8 + 2;
// A section's tag and length.
constexpr qsizetype kSectionHeader = 4 + 4;
// The bytes putTonality writes after the section header: known, tonic, mode, tuning, lowest and
// highest note, 13 in all. decodeEntry refuses a tonality section of any other length, so a new
// layout under the same tag would invalidate the entries already stored.
constexpr quint32 kTonalityLength = 1 + 1 + 1 + 8 + 1 + 1;
constexpr quint8 kHasKey = 1;
constexpr quint8 kHasTuning = 2;

// These codes are stored on disk and meterOf must stay their exact inverse. Renumbering them would
// make old entries read with the wrong meter while still passing the checksum.
quint8 meterCode(BeatGrid::Meter meter) {
    switch (meter) {
    case BeatGrid::Meter::fourFour:
        return 0;
    case BeatGrid::Meter::threeFour:
        return 1;
    case BeatGrid::Meter::sixEight:
        return 2;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

// The code comes from a file and may be any byte; an unknown one gives absent, and decodeEntry
// then rejects the entry.
std::optional<BeatGrid::Meter> meterOf(quint8 code) {
    switch (code) {
    case 0:
        return BeatGrid::Meter::fourFour;
    case 1:
        return BeatGrid::Meter::threeFour;
    case 2:
        return BeatGrid::Meter::sixEight;
    default:
        return std::nullopt;
    }
}

// Whether a decoded grid holds together: finite ascending beats, a bar that fits.
bool coherent(const BeatGrid& grid) {
    // With 4 beats per bar the first bar beat may be 0 to 3. It is read as a u32 and cast to int,
    // so a huge stored value arrives negative and is refused here too. A bpm of 0 is accepted.
    if (grid.beatsPerBar < 1 || grid.firstBarBeat < 0 || grid.firstBarBeat >= grid.beatsPerBar ||
        !std::isfinite(grid.bpm) || grid.bpm < 0 || !std::isfinite(grid.confidence) ||
        grid.confidence < 0 || grid.confidence > 1)
        return false;
    // Equal neighbours fail as well as falling ones. The finiteness test is needed beside the
    // comparison, since comparing with NaN is false and would let it through. A grid without beats
    // passes.
    for (size_t i = 0; i < grid.beats.size(); ++i) {
        if (!std::isfinite(grid.beats[i]) || (i > 0 && grid.beats[i] <= grid.beats[i - 1]))
            return false;
    }
    return true;
}

void putTonality(QByteArray& out, const Tonality& tonality) {
    put<quint32>(out, BeatCache::kTonalityTag);
    put<quint32>(out, kTonalityLength);
    // The flags tell an absent value from a zero: C major and no key both store tonic 0 and mode
    // 0, and only kHasKey separates them. Key and tuning together give 3.
    const quint8 known =
        quint8((tonality.key ? kHasKey : 0) | (tonality.tuningCents ? kHasTuning : 0));
    put<quint8>(out, known);
    put<quint8>(out, quint8(tonality.key ? tonality.key->tonic : 0));
    put<quint8>(out, quint8(tonality.key && tonality.key->mode == MusicalKey::Mode::minor ? 1 : 0));
    put<double>(out, tonality.tuningCents.value_or(0));
    // Clamped before narrowing to a byte: 300 is stored as 127, where a bare cast would wrap it to
    // 44.
    put<quint8>(out, quint8(std::clamp(tonality.lowestNote, 0, 127)));
    put<quint8>(out, quint8(std::clamp(tonality.highestNote, 0, 127)));
}

// The tonality section's body; absent when it does not hold together.
std::optional<Tonality> takeTonality(Reader& in) {
    // Fields are taken in the order putTonality puts them, and nothing read is used until in.ok()
    // confirms that the whole body was there.
    const auto known = in.take<quint8>();
    const auto tonic = in.take<quint8>();
    const auto mode = in.take<quint8>();
    const auto tuning = in.take<double>();
    const auto lowest = in.take<quint8>();
    const auto highest = in.take<quint8>();
    // Any flag bit besides the two known ones fails the section. The tonic, mode and tuning ranges
    // are checked even when the flags say the value is absent.
    if (!in.ok() || (known & ~(kHasKey | kHasTuning)) != 0 || tonic > 11 || mode > 1 ||
        !std::isfinite(tuning) || std::fabs(tuning) > 50 || lowest > 127 || highest > 127 ||
        lowest > highest)
        return std::nullopt;
    Tonality tonality;
    if (known & kHasKey)
        tonality.key =
            MusicalKey{tonic, mode == 1 ? MusicalKey::Mode::minor : MusicalKey::Mode::major};
    if (known & kHasTuning)
        tonality.tuningCents = tuning;
    tonality.lowestNote = lowest;
    tonality.highestNote = highest;
    return tonality;
}

} // namespace

QString BeatCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/beats");
}

BeatCache::BeatCache(QString folder, qint64 limitBytes)
    : m_entries(std::move(folder), kSuffix, limitBytes) {}

QString BeatCache::pathFor(const Key& key) const {
    return m_entries.pathFor(key);
}

QByteArray BeatCache::encode(const Key& key, const BeatGrid& grid,
                             const std::optional<Tonality>& tonality) {
    // The length field is a u16, so the identity is cut to 65535 bytes to keep the stored length
    // and the stored bytes in agreement.
    const QByteArray identity = key.identity.toUtf8().left(0xffff);
    QByteArray out;
    // Only a size hint: 32 covers the 26 bytes of fixed grid fields, and a tonality section adds
    // 21 more that may make the array grow.
    out.reserve(kFixedHeader + identity.size() + 32 +
                static_cast<qsizetype>(grid.beats.size() * sizeof(double)) +
                cacheformat::kSealSize);
    out.append(kMagic, sizeof(kMagic));
    put<quint32>(out, kVersion);
    put<qint64>(out, key.size);
    put<qint64>(out, key.modifiedNs);
    put<quint16>(out, static_cast<quint16>(identity.size()));
    out.append(identity);
    put<quint8>(out, meterCode(grid.meter));
    put<quint8>(out, static_cast<quint8>(grid.beatsPerBar));
    put<quint32>(out, static_cast<quint32>(grid.firstBarBeat));
    put<double>(out, grid.bpm);
    put<double>(out, grid.confidence);
    put<quint32>(out, static_cast<quint32>(grid.beats.size()));
    for (const double beat : grid.beats)
        put<double>(out, beat);
    // Without a tonality no section is written at all, which decodeEntry reads back as an absent
    // tonality.
    if (tonality)
        putTonality(out, *tonality);
    // Must come last, because the checksum covers everything appended before it.
    cacheformat::seal(out);
    return out;
}

// Goes through the full decodeEntry, so a damaged tonality section also costs the caller the grid.
std::optional<BeatGrid> BeatCache::decode(const QByteArray& bytes, const Key& key) {
    std::optional<Entry> entry = decodeEntry(bytes, key);
    if (!entry)
        return std::nullopt;
    return std::move(entry->grid);
}

std::optional<BeatCache::Entry> BeatCache::decodeEntry(const QByteArray& bytes, const Key& key) {
    // The size test comes first so that the magic comparison cannot read past a short buffer.
    if (bytes.size() < kFixedHeader + cacheformat::kSealSize ||
        std::memcmp(bytes.constData(), kMagic, sizeof(kMagic)) != 0 || !cacheformat::sealed(bytes))
        return std::nullopt;
    // The offset where the checksum starts. The reader spans the checksum too, so the limits below
    // compare with this and not with the array's size.
    const qsizetype body = bytes.size() - cacheformat::kSealSize;
    Reader in(bytes);
    in.takeBytes(sizeof(kMagic));
    if (in.take<quint32>() != kVersion)
        return std::nullopt;
    const auto size = in.take<qint64>();
    const auto modified = in.take<qint64>();
    const QByteArray identity = in.takeBytes(in.take<quint16>());
    // The stored key must match in all three parts, so a media file changed in place misses even
    // though its identity is the same.
    if (!in.ok() || size != key.size || modified != key.modifiedNs ||
        QString::fromUtf8(identity) != key.identity)
        return std::nullopt;
    BeatGrid grid;
    const std::optional<BeatGrid::Meter> meter = meterOf(in.take<quint8>());
    grid.beatsPerBar = in.take<quint8>();
    grid.firstBarBeat = static_cast<int>(in.take<quint32>());
    grid.bpm = in.take<double>();
    grid.confidence = in.take<double>();
    const auto count = in.take<quint32>();
    // Checked before reserve, so that a false count cannot ask for gigabytes. The product is
    // formed in 64 bits because a u32 count times 8 can exceed 32 bits. Three beats need 24 bytes
    // between here and the checksum.
    if (!in.ok() || !meter || static_cast<qint64>(count) * 8 > body - in.position())
        return std::nullopt;
    grid.meter = *meter;
    grid.beats.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        grid.beats.push_back(in.take<double>());
    // The sections: the tonality, and those of later versions of the analysis, which are
    // skipped but must be whole.
    std::optional<Tonality> tonality;
    while (in.ok() && in.position() < body) {
        if (body - in.position() < kSectionHeader)
            return std::nullopt;
        const auto tag = in.take<quint32>();
        const auto length = in.take<quint32>();
        // Keeps a section from reaching into the checksum.
        if (static_cast<qint64>(length) > body - in.position())
            return std::nullopt;
        if (tag == kTonalityTag) {
            // A second tonality section is refused like one of the wrong length.
            if (length != kTonalityLength || tonality)
                return std::nullopt;
            tonality = takeTonality(in);
            if (!tonality)
                return std::nullopt;
            continue;
        }
        in.takeBytes(length);
    }
    // The sections must end exactly where the checksum begins. The grid's values are judged only
    // here, once everything has been read.
    if (!in.ok() || in.position() != body || !coherent(grid))
        return std::nullopt;
    return Entry{std::move(grid), tonality};
}

std::optional<BeatGrid> BeatCache::load(const Key& key) const {
    return m_entries.load(key, [&key](const QByteArray& bytes) { return decode(bytes, key); });
}

std::optional<BeatCache::Entry> BeatCache::loadEntry(const Key& key) const {
    return m_entries.load(key, [&key](const QByteArray& bytes) { return decodeEntry(bytes, key); });
}

void BeatCache::store(const Key& key, const BeatGrid& grid,
                      const std::optional<Tonality>& tonality) const {
    m_entries.write(key, encode(key, grid, tonality));
}

} // namespace lentara
