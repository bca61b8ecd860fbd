// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/BeatCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace lentara;

namespace {

// Forty beats from 0.31 s to 0.31 + 39 * 0.4545 = 18.0355 s. The tempo agrees with the spacing, as
// 60 / 0.4545 is about 132.01.
BeatGrid waltz() {
    BeatGrid grid;
    for (int i = 0; i < 40; ++i)
        grid.beats.push_back(0.31 + i * 0.4545);
    grid.meter = BeatGrid::Meter::threeFour;
    grid.beatsPerBar = 3;
    grid.firstBarBeat = 2;
    grid.bpm = 132.01;
    grid.confidence = 0.87;
    return grid;
}

// Calls with equal arguments give equal keys, so a test can name the same entry twice. The
// defaults let a case vary the identity, the size or the modification time alone.
BeatCache::Key keyOf(const char* identity, qint64 size = 1000, qint64 modified = 42) {
    return {QString::fromUtf8(identity), size, modified};
}

class BeatCacheTest : public testing::Test {
protected:
    // Must stay declared before the cache: members are initialised in order, and the cache takes
    // its path from this directory. The directory goes away with the fixture, so no entry reaches
    // the next test.
    QTemporaryDir m_dir;
    const BeatCache cache{m_dir.filePath(QStringLiteral("beats"))};
    const BeatCache::Key key = keyOf("vol:abc:file:12");

    // Edits the stored entry of `key` in place, so a store must come first. The file is closed
    // when `entry` goes out of scope, before the test loads it again. A failed open ends this
    // helper, not the calling test.
    void rewrite(const std::function<void(QByteArray&)>& change) {
        QFile entry(cache.pathFor(key));
        ASSERT_TRUE(entry.open(QIODevice::ReadWrite));
        QByteArray bytes = entry.readAll();
        change(bytes);
        // Reading left the position at the end. Without the truncation a shortened entry would
        // keep its old tail, and without the seek the new bytes would start at the old length.
        entry.resize(0);
        entry.seek(0);
        entry.write(bytes);
    }
};

TEST_F(BeatCacheTest, StoredGridComesBackWholeForTheSameKeyOnly) {
    EXPECT_FALSE(cache.load(key));
    cache.store(key, waltz());
    EXPECT_EQ(cache.load(key), waltz());
    EXPECT_TRUE(cache.pathFor(key).endsWith(QStringLiteral(".beats")));

    // A grid without a steady beat is a result too.
    BeatGrid speech;
    // Intervals of 0.6 s and 0.3 s; meter, bar and tempo stay as a new grid has them.
    speech.beats = {0.5, 1.1, 1.4};
    speech.confidence = 0.02;
    cache.store(keyOf("other"), speech);
    EXPECT_EQ(cache.load(keyOf("other")), speech);

    // The file changed (size, modification time) or is another file: nothing.
    for (const auto& other : {keyOf("vol:abc:file:12", 1001), keyOf("vol:abc:file:12", 1000, 43),
                              keyOf("vol:abc:file:13")})
        EXPECT_FALSE(cache.load(other));
}

// Entries that must be ignored, each made from an intact one.
struct Damage {
    // Becomes the last part of the test's name, so it must be unique in its suite and made of
    // letters and digits.
    const char* name;
    std::function<void(QByteArray&)> change;
};

// Seals `bytes` again after a change, so that only the change itself is wrong.
void reseal(QByteArray& bytes) {
    // The old seal has to go first; otherwise it would be sealed in as part of the content and the
    // entry would be wrong in a second way.
    bytes.chop(cacheformat::kSealSize);
    cacheformat::seal(bytes);
}

class BeatCacheDamageTest : public BeatCacheTest, public testing::WithParamInterface<Damage> {};

TEST_P(BeatCacheDamageTest, IsIgnoredAndReplacedByTheNextStore) {
    // Stored without a tonality, so the last beat's time is the last thing before the seal; the
    // byte offsets of the cases below depend on that.
    cache.store(key, waltz());
    rewrite(GetParam().change);
    EXPECT_FALSE(cache.load(key));
    BeatGrid again = waltz();
    // Differs from the 132.01 of the first grid, so the final comparison shows that the second
    // store was read.
    again.bpm = 131;
    cache.store(key, again);
    EXPECT_EQ(cache.load(key), again);
}

// The first three cases leave the seal as the damage made it. The others seal again, so the
// checksum matches and the content itself has to be refused. CutShort takes the 8 bytes of the
// seal, the last beat and half of the beat before it.
INSTANTIATE_TEST_SUITE_P(
    Entries, BeatCacheDamageTest,
    testing::Values(Damage{"FlippedByte",
                           [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x10); }},
                    Damage{"CutShort", [](QByteArray& b) { b.chop(20); }},
                    Damage{"Empty", [](QByteArray& b) { b.clear(); }},
                    Damage{"OtherMagic",
                           [](QByteArray& b) {
                               b[0] = 'X';
                               reseal(b);
                           }},
                    Damage{"NewerVersion",
                           [](QByteArray& b) {
                               // The version is a little-endian 32-bit number at byte 8.
                               qToLittleEndian<quint32>(BeatCache::kVersion + 1, b.data() + 8);
                               reseal(b);
                           }},
                    Damage{"BeatsOutOfOrder",
                           [](QByteArray& b) {
                               // The last beat's time, before the checksum, set to zero.
                               qToLittleEndian<double>(0.0, b.data() + b.size() - 16);
                               // The beat before is at 17.581 s, so the times now fall at the end
                               // although the checksum is right.
                               reseal(b);
                           }},
                    Damage{"SectionPastTheEnd",
                           [](QByteArray& b) {
                               b.chop(cacheformat::kSealSize);
                               // A tag and a length of 100 with no data behind them. An unknown
                               // tag alone would be skipped, so it is the length that makes the
                               // entry invalid.
                               cacheformat::put<quint32>(b, 7);
                               cacheformat::put<quint32>(b, 100);
                               cacheformat::seal(b);
                           }}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

Tonality dFlatMajor() {
    Tonality tonality;
    // Tonics count semitones up from C as 0, so 1 is D flat and 11, B, is the highest.
    tonality.key = MusicalKey{1, MusicalKey::Mode::major};
    tonality.tuningCents = -23.5;
    tonality.lowestNote = 38;
    tonality.highestNote = 86;
    return tonality;
}

TEST_F(BeatCacheTest, TheTonalityComesBackWithTheGrid) {
    cache.store(key, waltz(), dFlatMajor());
    EXPECT_EQ(cache.loadEntry(key), (BeatCache::Entry{waltz(), dFlatMajor()}));
    // The plain load gives the grid alone, also when the entry holds a tonality.
    EXPECT_EQ(cache.load(key), waltz());

    // Found and empty (no key, no tuning: speech) is kept apart from never looked for.
    cache.store(key, waltz(), Tonality{});
    EXPECT_EQ(cache.loadEntry(key), (BeatCache::Entry{waltz(), Tonality{}}));
    Tonality minorOnly;
    // A key without tuning or range, here A minor, has to come back just as partial.
    minorOnly.key = MusicalKey{9, MusicalKey::Mode::minor};
    cache.store(key, waltz(), minorOnly);
    EXPECT_EQ(cache.loadEntry(key)->tonality, minorOnly);
}

TEST_F(BeatCacheTest, AnEntryWrittenBeforeTheTonalityReadsWithoutIt) {
    // Such an entry is the grid alone, as this version writes one without a tonality.
    cache.store(key, waltz());
    // No tonality at all, as opposed to the empty Tonality of the test above.
    EXPECT_EQ(cache.loadEntry(key), (BeatCache::Entry{waltz(), std::nullopt}));
}

// Damage to the tonality section, which sits just before the checksum: its tag and length, then
// what is known, tonic, mode, tuning, lowest and highest note.
constexpr qsizetype kTonalityAt = cacheformat::kSealSize + 8 + 13;

class BeatCacheTonalityDamageTest : public BeatCacheTest,
                                    public testing::WithParamInterface<Damage> {};

TEST_P(BeatCacheTonalityDamageTest, IsIgnored) {
    // The tonality has to be stored, or the offsets counted back from the end would land in the
    // beats.
    cache.store(key, waltz(), dFlatMajor());
    rewrite(GetParam().change);
    // A damaged section of a known kind costs the whole entry, the intact grid included, whereas
    // an unknown section is skipped.
    EXPECT_FALSE(cache.loadEntry(key));
    EXPECT_FALSE(cache.load(key));
}

// Offsets from the start of the section: tag 0, length 4, what is known 8, tonic 9, mode 10,
// tuning 11 to 18, lowest note 19, highest note 20. That makes 8 bytes of header and 13 of data.
INSTANTIATE_TEST_SUITE_P(
    Sections, BeatCacheTonalityDamageTest,
    testing::Values(Damage{"TonicPastB",
                           [](QByteArray& b) {
                               b[b.size() - kTonalityAt + 9] = 12;
                               reseal(b);
                           }},
                    Damage{"UnknownMode",
                           [](QByteArray& b) {
                               b[b.size() - kTonalityAt + 10] = 2;
                               reseal(b);
                           }},
                    Damage{"TuningPastAQuarterTone",
                           [](QByteArray& b) {
                               // A quarter tone is 50 cents, so 75 is out of range.
                               qToLittleEndian<double>(75.0,
                                                       b.data() + b.size() - kTonalityAt + 11);
                               reseal(b);
                           }},
                    Damage{"RangeUpsideDown",
                           [](QByteArray& b) {
                               // The highest note stays 86, so the lowest is now above it.
                               b[b.size() - kTonalityAt + 19] = 90;
                               reseal(b);
                           }},
                    Damage{"OtherLength",
                           [](QByteArray& b) {
                               b.chop(cacheformat::kSealSize);
                               b.append('\0');
                               // The data is now 14 bytes, and its length field sits 4 bytes
                               // before it. The length is true and stays within the entry; it is
                               // wrong just because a tonality takes 13.
                               qToLittleEndian<quint32>(14, b.data() + b.size() - 14 - 4);
                               cacheformat::seal(b);
                           }},
                    Damage{"Twice",
                           [](QByteArray& b) {
                               // Copies tag, length and data, 21 bytes, without the seal. This has
                               // to happen before the chop, as kTonalityAt counts the seal too.
                               // Both copies are valid; the repetition is the damage.
                               const QByteArray section = b.mid(
                                   b.size() - kTonalityAt, kTonalityAt - cacheformat::kSealSize);
                               b.chop(cacheformat::kSealSize);
                               b.append(section);
                               cacheformat::seal(b);
                           }}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(BeatCacheTest, SectionsOfALaterAnalysisAreSkipped) {
    // Room for later results (the recording's key, say): a reader that does not know a section
    // still reads the grid.
    cache.store(key, waltz());
    rewrite([](QByteArray& b) {
        b.chop(cacheformat::kSealSize);
        cacheformat::put<quint32>(b, 0x4b455920);
        // The length matches the three bytes that follow, which is what lets a reader step over
        // them.
        cacheformat::put<quint32>(b, 3);
        b.append("C#m");
        cacheformat::seal(b);
    });
    EXPECT_EQ(cache.load(key), waltz());
    // Also beside the tonality.
    cache.store(key, waltz(), dFlatMajor());
    rewrite([](QByteArray& b) {
        b.chop(cacheformat::kSealSize);
        cacheformat::put<quint32>(b, 0x4b455920);
        // An empty section: the header is all there is to skip, and it comes after the tonality.
        cacheformat::put<quint32>(b, 0);
        cacheformat::seal(b);
    });
    EXPECT_EQ(cache.loadEntry(key), (BeatCache::Entry{waltz(), dFlatMajor()}));
}

} // namespace
