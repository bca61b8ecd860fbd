// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/WaveformCache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace lentara;

namespace {

// Tests a waveform cache that keeps its entries as files in a folder. Each test gets its own
// temporary directory and compares what is stored with what loads back. The helpers build peaks
// and keys from a few numbers, so an expected value can be made again instead of being kept. Some
// tests go beneath the cache: they use encode and pathFor to plant damaged bytes, or change an
// entry's file times to set the order in which entries are dropped.
constexpr WaveformGrid kGrid{8000, 40};

WaveformPeaks peaksOf(int64_t totalFrames, PeakLevel seed = 1) {
    // Rounds up so a partial last bin is counted: 123457 frames at 40 per bin give 3087 bins, the
    // last covering only 17 frames.
    const int64_t count = (totalFrames + kGrid.framesPerBin - 1) / kGrid.framesPerBin;
    std::vector<PeakLevel> bins(static_cast<size_t>(count));
    // The remainder keeps each level below kFullScale, and the seed shifts the pattern so two sets
    // of peaks can be told apart.
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = static_cast<PeakLevel>((i * 7919 + seed) % kFullScale);
    // The result is dereferenced unchecked, so the bin count above has to match what complete
    // expects for totalFrames.
    return *WaveformPeaks::complete(kGrid, totalFrames, std::move(bins));
}

// The defaults let a test change one part of the key and leave the others equal.
WaveformCache::Key keyOf(const char* identity, qint64 size = 1000, qint64 modified = 42) {
    return {QString::fromUtf8(identity), size, modified};
}

// Moves both the access time (index 0) and the modification time (index 1) into the past; false
// means the file's times could not be set.
bool setAge(const QString& path, int secondsAgo) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

class WaveformCacheTest : public testing::Test {
protected:
    QTemporaryDir m_dir;
    // Nothing creates this subfolder beforehand, so the first store into it also has to make the
    // folder.
    QString folder() const { return m_dir.filePath(QStringLiteral("waveforms")); }
};

TEST_F(WaveformCacheTest, StoredPeaksComeBackForTheSameKeyOnly) {
    const WaveformCache cache(folder());
    const WaveformPeaks peaks = peaksOf(123457);
    const auto key = keyOf("vol:abc:file:12");
    EXPECT_FALSE(cache.load(key));
    cache.store(key, peaks);

    const auto loaded = cache.load(key);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->bins(), peaks.bins());
    EXPECT_EQ(loaded->grid(), kGrid);
    EXPECT_EQ(loaded->totalFrames(), 123457);
    EXPECT_TRUE(loaded->isComplete());

    // The file changed (size, modification time) or is another file: no waveform.
    for (const auto& other : {keyOf("vol:abc:file:12", 1001), keyOf("vol:abc:file:12", 1000, 43),
                              keyOf("vol:abc:file:13")})
        EXPECT_FALSE(cache.load(other)) << other.identity.toStdString() << " " << other.size;
    // A changed file's new waveform takes the old one's place.
    cache.store(keyOf("vol:abc:file:12", 2000), peaksOf(5000, 9));
    EXPECT_FALSE(cache.load(key));
    EXPECT_EQ(cache.load(keyOf("vol:abc:file:12", 2000))->bins(), peaksOf(5000, 9).bins());
    // One file is left, so replacing a changed file's waveform leaves no stale entry behind to use
    // up space.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
}

TEST_F(WaveformCacheTest, ADamagedEntryIsIgnoredAndReplaced) {
    const WaveformCache cache(folder());
    const auto key = keyOf("path:0123");
    const WaveformPeaks peaks = peaksOf(40000);
    // Encoded once without touching the disk; each damage below works on its own copy of these
    // bytes.
    const QByteArray good = WaveformCache::encode(key, peaks);

    struct Damage {
        const char* name;
        std::function<QByteArray(QByteArray)> apply;
    };
    const std::vector<Damage> damages = {
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"cut short", [](QByteArray b) { return b.left(b.size() / 2); }},
        {"a level flipped",
         [](QByteArray b) {
             // 40000 frames make 1000 bins, so 100 bytes from the end is still among the levels.
             // Flipping one bit leaves the length unchanged, so a size check alone would not
             // notice it.
             b[b.size() - 100] ^= 0x10;
             return b;
         }},
        {"the rate flipped",
         [](QByteArray b) {
             // This offset and the version's below follow the layout that encode writes and must
             // move with it.
             b[28] ^= 0x01;
             return b;
         }},
        {"a newer version",
         [](QByteArray b) {
             b[8] = 2;
             return b;
         }},
        {"garbage", [](QByteArray b) { return QByteArray(b.size(), 'x'); }},
        {"extra bytes", [](QByteArray b) { return b + QByteArray(4, '\0'); }},
    };
    for (const Damage& damage : damages) {
        // The damaged file is written directly, and in the first round no store has made the
        // folder yet.
        QDir().mkpath(folder());
        QFile file(cache.pathFor(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage.apply(good));
        file.close();
        EXPECT_FALSE(cache.load(key)) << damage.name;
        // Storing over the damaged file must work too, or a bad entry would block its key for
        // good.
        cache.store(key, peaks);
        const auto reloaded = cache.load(key);
        ASSERT_TRUE(reloaded) << damage.name;
        EXPECT_EQ(reloaded->bins(), peaks.bins()) << damage.name;
    }
}

TEST_F(WaveformCacheTest, TheFolderStaysUnderItsLimitDroppingTheLeastRecentlyUsed) {
    const WaveformPeaks peaks = peaksOf(400000); // 10000 bins, about 20 kB an entry
    const qint64 entry = WaveformCache::encode(keyOf("file:0"), peaks).size();
    // Room for three and a half entries: three fit, and a fourth pushes the folder over the limit.
    const WaveformCache cache(folder(), 3 * entry + entry / 2);
    const char* names[] = {"file:0", "file:1", "file:2", "file:3"};
    for (int i = 0; i < 3; ++i) {
        cache.store(keyOf(names[i]), peaks);
        // Gives the entries ages of 100, 90 and 80 seconds. Stored in quick succession, they could
        // otherwise have times too close to order reliably.
        ASSERT_TRUE(setAge(cache.pathFor(keyOf(names[i])), 100 - 10 * i));
    }
    // The oldest one is used again: it becomes the newest.
    ASSERT_TRUE(cache.load(keyOf("file:0")));

    // The load above refreshed file:0, so file:1, at 90 seconds, is now the oldest and the one to
    // go.
    cache.store(keyOf("file:3"), peaks);
    EXPECT_TRUE(cache.load(keyOf("file:0")));
    EXPECT_FALSE(cache.load(keyOf("file:1")));
    EXPECT_TRUE(cache.load(keyOf("file:2")));
    EXPECT_TRUE(cache.load(keyOf("file:3")));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 3);
}

TEST_F(WaveformCacheTest, TheKeyOfAFileChangesWhenItIsRewritten) {
    const QString path = m_dir.filePath(QStringLiteral("take.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one");
    file.close();
    const auto before = WaveformCache::keyFor(QUrl::fromLocalFile(path));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 3);
    EXPECT_EQ(WaveformCache::keyFor(QUrl::fromLocalFile(path)), before);

    // The new content is also three bytes long, so the size cannot reveal the rewrite and only the
    // modification time can.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("two");
    file.close();
    // Without this shift, both writes could fall within the same clock step and give equal keys.
    ASSERT_TRUE(setAge(path, 5)); // same size, another modification time
    const auto after = WaveformCache::keyFor(QUrl::fromLocalFile(path));
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    // The identity names the file, not its content, which is how a new waveform can replace the
    // old one.
    EXPECT_EQ(after->identity, before->identity);

    // Neither a missing file nor a directory gets a key.
    EXPECT_FALSE(WaveformCache::keyFor(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("no")))));
    EXPECT_FALSE(WaveformCache::keyFor(QUrl::fromLocalFile(m_dir.path())));
}

TEST_F(WaveformCacheTest, AFolderThatCannotBeWrittenCachesNothing) {
    const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // a file where the folder should be
    file.close();
    // The path runs through a regular file, so the folder cannot be created even by a user whom
    // permission bits would not stop.
    const WaveformCache cache(blocked + QStringLiteral("/waveforms"));
    cache.store(keyOf("x"), peaksOf(1000));
    EXPECT_FALSE(cache.load(keyOf("x")));
}

} // namespace
