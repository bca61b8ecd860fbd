// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/MediaIndexCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace lentara;

namespace {

// Checks that MediaIndexCache returns a stored index only for the same file stamp and reader text,
// survives damaged files and stays within its limits, and that FileStamp notices changes to a real
// file. The cache tests use made-up stamps and indexes, so no media file is involved. They reach
// into the folder to damage files or set their times, which ties them to the cache's naming by
// device and inode. The stamp tests write real files and stamp them through a descriptor.
const QByteArray kReader = "mp3 3873892 1/14112000 44100";

// Fixed values, so two calls give equal stamps. The inode can be varied to stand for different
// files.
FileStamp stamp(uint64_t inode = 42) {
    return FileStamp{
        2049, inode, 72740291, 1700000000123456789, 1700000000123456789, 0x0123456789abcdefull};
}

MediaScanIndex index(size_t entries = 300) {
    MediaScanIndex index;
    index.samples = 158761728;
    // The (i % 7) term makes the steps uneven: positions run 45, 3389, 6733 with steps of 3344,
    // but from entry 6 to entry 7 the step is 3267. A format that assumed even spacing would not
    // give these back.
    for (size_t i = 0; i < entries; ++i)
        index.entries.push_back({45 + static_cast<int64_t>(i * 3333 + (i % 7) * 11),
                                 static_cast<int64_t>(i) * 8 * 368640});
    return index;
}

// Finds the file without knowing its name. Returns an empty string if the folder is empty, and
// reports any count other than one.
QString onlyFileIn(const QString& folder) {
    const QStringList files = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 1);
    return files.isEmpty() ? QString() : folder + QLatin1Char('/') + files.first();
}

TEST(MediaIndexCache, GivesBackWhatWasStored) {
    QTemporaryDir dir;
    MediaIndexCache cache(dir.filePath(QStringLiteral("media-index")));
    EXPECT_FALSE(cache.load(stamp(), kReader));
    ASSERT_TRUE(cache.store(stamp(), kReader, index()));
    EXPECT_EQ(cache.load(stamp(), kReader), index());
    // Another instance over the same folder (the next run) finds it too.
    MediaIndexCache later(cache.folder());
    // A new instance has nothing in memory, so this has to come from disk.
    EXPECT_EQ(later.load(stamp(), kReader), index());
    // A small file: a few bytes per entry.
    EXPECT_LT(QFileInfo(onlyFileIn(cache.folder())).size(), 300 * 8);
}

// Edits the stamp or the reader text in place, one property per case.
struct MismatchCase {
    const char* name;
    std::function<void(FileStamp&, QByteArray&)> change;
};

class MediaIndexMismatchTest : public testing::TestWithParam<MismatchCase> {};

// No case touches device or inode, which form the file name. The lookup therefore finds the same
// file each time and has to refuse it by what is recorded inside.
TEST_P(MediaIndexMismatchTest, IsNotUsedForAChangedFileOrReader) {
    QTemporaryDir dir;
    MediaIndexCache cache(dir.path());
    ASSERT_TRUE(cache.store(stamp(), kReader, index()));
    FileStamp other = stamp();
    QByteArray reader = kReader;
    GetParam().change(other, reader);
    EXPECT_FALSE(cache.load(other, reader));
    // The changed file's own index then replaces the old one.
    ASSERT_TRUE(cache.store(other, reader, index(5)));
    EXPECT_EQ(cache.load(other, reader), index(5));
}

INSTANTIATE_TEST_SUITE_P(
    MediaIndexCache, MediaIndexMismatchTest,
    testing::Values(
        MismatchCase{"Size", [](FileStamp& s, QByteArray&) { s.size += 1; }},
        MismatchCase{"Modified", [](FileStamp& s, QByteArray&) { s.modifiedNs += 1; }},
        MismatchCase{"Changed", [](FileStamp& s, QByteArray&) { s.changedNs += 1000; }},
        MismatchCase{"Content", [](FileStamp& s, QByteArray&) { s.contentHash ^= 1; }},
        MismatchCase{"Reader", [](FileStamp&, QByteArray& r) { r.replace("3873892", "3873893"); }},
        MismatchCase{"TimeBase",
                     [](FileStamp&, QByteArray& r) { r.replace("/14112000", "/44100"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaIndexCache, DamagedIndexIsIgnoredAndReplaced) {
    QTemporaryDir dir;
    MediaIndexCache cache(dir.path());
    ASSERT_TRUE(cache.store(stamp(), kReader, index(40)));
    const QString path = onlyFileIn(dir.path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // Replaces the file's whole content and loads it at once. The file is closed first, so that
    // the bytes are on disk when the cache reads them.
    auto loadWith = [&](const QByteArray& bytes) {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        return cache.load(stamp(), kReader);
    };
    // Every byte changed, every length cut short, and a few files that were never an index.
    for (qsizetype i = 0; i < good.size(); ++i) {
        QByteArray bad = good;
        // Flips a single bit, so even the smallest change in any byte has to be noticed.
        bad[i] = static_cast<char>(bad[i] ^ 0x20);
        ASSERT_FALSE(loadWith(bad)) << "byte " << i;
    }
    // Starts at zero, so an empty file is covered, and stops one byte short of the full length.
    for (qsizetype size = 0; size < good.size(); ++size)
        ASSERT_FALSE(loadWith(good.first(size))) << "cut to " << size;
    EXPECT_FALSE(loadWith(good + "x"));
    EXPECT_FALSE(loadWith(QByteArray(5000, '\0')));
    EXPECT_FALSE(loadWith(QByteArray(2 << 20, 'L')));
    // A damaged file must not stand in the way of a new store.
    ASSERT_TRUE(cache.store(stamp(), kReader, index(40)));
    EXPECT_EQ(cache.load(stamp(), kReader), index(40));
}

TEST(MediaIndexCache, KeepsTheMostRecentlyUsedWithinItsLimit) {
    QTemporaryDir dir;
    MediaIndexCache cache(dir.path(), 3);
    auto age = [&](uint64_t inode, int seconds) {
        // Stored or used that long ago.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
            // The inode is written in hexadecimal without padding. The dash before it keeps 1 from
            // matching a name that ends in 11.
            if (name.endsWith(QStringLiteral("-%1.idx").arg(inode, 0, 16))) {
                // Access and modification time are both set back. Stores made within one test lie
                // too close together to give a dependable order by themselves.
                const timespec times[2] = {{time(nullptr) - seconds, 0},
                                           {time(nullptr) - seconds, 0}};
                ::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(name)).constData(), times, 0);
            }
        }
    };
    for (uint64_t inode : {1, 2, 3}) {
        ASSERT_TRUE(cache.store(stamp(inode), kReader, index(3)));
        // Makes the entries 300, 200 and 100 seconds old, in that order.
        age(inode, 400 - static_cast<int>(inode) * 100);
    }
    // 1 is the oldest, but using it makes 2 the least recently used.
    ASSERT_TRUE(cache.load(stamp(1), kReader));
    // The fourth store exceeds the limit of three, so the entry for 2, now the one unused for
    // longest, has to go.
    ASSERT_TRUE(cache.store(stamp(4), kReader, index(3)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(cache.load(stamp(1), kReader));
    EXPECT_FALSE(cache.load(stamp(2), kReader));
    EXPECT_TRUE(cache.load(stamp(3), kReader));
    EXPECT_TRUE(cache.load(stamp(4), kReader));
}

TEST(MediaIndexCache, KeepsWithinItsSize) {
    QTemporaryDir dir;
    MediaIndexCache probe(dir.filePath(QStringLiteral("probe")));
    ASSERT_TRUE(probe.store(stamp(), kReader, index(1000)));
    // The size is measured, not assumed, so the test holds if the format changes. With 3000 bytes
    // a file the limit would be 7500: two files take 6000, three would take 9000.
    const qint64 one = QFileInfo(onlyFileIn(probe.folder())).size();
    // Room for two and a half: the third store drops the oldest.
    MediaIndexCache cache(dir.filePath(QStringLiteral("index")), 100, one * 5 / 2);
    for (uint64_t inode : {1, 2, 3}) {
        ASSERT_TRUE(cache.store(stamp(inode), kReader, index(1000)));
        // Each stored a little later than the one before.
        const QString name =
            QStringLiteral("%1-%2.idx").arg(stamp().device, 0, 16).arg(inode, 0, 16);
        // Ages of 99, 98 and 97 seconds. They are set right after each store, because the third
        // one already has to know which file is oldest.
        const time_t when = time(nullptr) - 100 + static_cast<time_t>(inode);
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(cache.folder() + '/' + name).constData(), times, 0);
    }
    EXPECT_EQ(QDir(cache.folder()).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(cache.load(stamp(1), kReader));
    EXPECT_TRUE(cache.load(stamp(2), kReader));
    EXPECT_TRUE(cache.load(stamp(3), kReader));
}

TEST(MediaIndexCache, LongIndexesAreThinnedToTheLimit) {
    QTemporaryDir dir;
    MediaIndexCache cache(dir.path());
    // One entry more than three times the limit. Keeping every third would leave kMaxEntries + 1,
    // one too many, so every fourth is kept, about three quarters of the limit.
    const MediaScanIndex full = index(3 * MediaIndexCache::kMaxEntries + 1);
    ASSERT_TRUE(cache.store(stamp(), kReader, full));
    const std::optional<MediaScanIndex> got = cache.load(stamp(), kReader);
    ASSERT_TRUE(got);
    // Thinning drops seek points, not length.
    EXPECT_EQ(got->samples, full.samples);
    ASSERT_LE(got->entries.size(), MediaIndexCache::kMaxEntries);
    ASSERT_GE(got->entries.size(), MediaIndexCache::kMaxEntries / 2);
    // Evenly thinned from the first entry on.
    const size_t step = 4;
    for (size_t k = 0; k < got->entries.size(); ++k)
        ASSERT_EQ(got->entries[k], full.entries[k * step]) << k;
}

TEST(MediaIndexCache, AnUnwritableFolderStoresNothing) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The path leads through an ordinary file, so the folder cannot be created, not even by the
    // superuser, whom permissions would not stop.
    MediaIndexCache cache(blocker + QStringLiteral("/media-index"));
    EXPECT_FALSE(cache.store(stamp(), kReader, index()));
    EXPECT_FALSE(cache.load(stamp(), kReader));
}

// --- the stamp of a real file ----------------------------------------------------------------

std::optional<FileStamp> stampOfFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    // The stamp is taken from the open descriptor, which stays the caller's to close.
    std::optional<FileStamp> s = FileStamp::of(fd);
    ::close(fd);
    return s;
}

bool write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    QFile file(path);
    // True only if every byte was accepted. The file closes on return, so a stamp taken afterwards
    // sees the finished content.
    return file.open(mode) && file.write(bytes) == bytes.size();
}

TEST(FileStamp, StaysForAnUnchangedFileAndChangesWithIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.mp3"));
    QByteArray bytes(20000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(write(path, bytes, QIODevice::WriteOnly));
    const std::optional<FileStamp> before = stampOfFile(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(stampOfFile(path), before);
    EXPECT_EQ(before->size, 20000);

    // The same bytes written again in place, a moment later: its times change.
    ::usleep(20000);
    // ReadWrite does not truncate, unlike WriteOnly, so the same file is overwritten at the same
    // size and just its times differ.
    ASSERT_TRUE(write(path, bytes, QIODevice::ReadWrite));
    EXPECT_NE(stampOfFile(path), before);

    // Another file of the same size in its place.
    const std::optional<FileStamp> second = stampOfFile(path);
    ASSERT_TRUE(QFile::remove(path));
    QByteArray other = bytes;
    // Only the last byte differs, so the hash has to reach the end of the file. It is compared by
    // itself below because the new times alone would make the stamps differ.
    other[19999] = 'x';
    ASSERT_TRUE(write(path, other, QIODevice::WriteOnly));
    const std::optional<FileStamp> third = stampOfFile(path);
    ASSERT_TRUE(third);
    EXPECT_NE(third->contentHash, second->contentHash);
    EXPECT_NE(third, second);
}

TEST(FileStamp, CoversEmptyAndTinyFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tiny"));
    ASSERT_TRUE(write(path, {}, QIODevice::WriteOnly));
    // A file with no bytes still has to get a stamp, and its hash has to differ from that of three
    // bytes.
    const std::optional<FileStamp> empty = stampOfFile(path);
    ASSERT_TRUE(empty);
    ASSERT_TRUE(write(path, "abc", QIODevice::WriteOnly));
    const std::optional<FileStamp> tiny = stampOfFile(path);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size, 3);
    EXPECT_NE(tiny->contentHash, empty->contentHash);
}

} // namespace
