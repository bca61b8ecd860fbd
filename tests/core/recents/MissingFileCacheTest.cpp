// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/MissingFileCache.h"

#include "recents/FileBookmark.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

using namespace lentara;
using namespace std::chrono_literals;

namespace {

// A cache over the bookmark-then-path search of the position store, counting the searches, with
// a clock that reads m_now.
class MissingFileCacheTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("Album")));
        // The lambda reads m_now at call time, so a test moves the cache's clock by assigning the
        // field and need not call setClock again.
        m_cache.setClock([this] { return m_now; });
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    void create(const QString& name) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
    }

    // The bookmark is taken from the file as it is at this moment, so the tests that rely on it
    // create the file first. Renames after this call leave the record as it was, which is what the
    // rename test needs.
    RecentAudioFile record(const QString& name) {
        RecentAudioFile r;
        r.key = QStringLiteral("key of ") + name;
        r.path = path(name);
        r.displayName = QFileInfo(r.path).fileName();
        r.bookmark = FileBookmark::make(QUrl::fromLocalFile(r.path));
        return r;
    }

    // Long after every change so far: the folders have settled.
    void later() { m_now = std::chrono::system_clock::now() + 1h; }

    // Falls through to the stored path both when there is no bookmark and when the bookmark no
    // longer resolves. QFileInfo::exists follows links, so a link without its target counts as
    // absent.
    static std::optional<QUrl> search(const RecentAudioFile& record) {
        if (record.bookmark) {
            if (const auto resolved = FileBookmark::resolve(*record.bookmark)) {
                return resolved->url;
            }
        }
        return QFileInfo::exists(record.path) ? std::optional(QUrl::fromLocalFile(record.path))
                                              : std::nullopt;
    }

    QTemporaryDir m_dir;
    int m_searches = 0;
    std::chrono::system_clock::time_point m_now = std::chrono::system_clock::now() + 1h;
    // Declared last because the lambda works on the fixture through this: m_searches and m_now are
    // ready before the cache is built and outlive it.
    MissingFileCache m_cache{[this](const RecentAudioFile& r) {
        ++m_searches;
        return search(r);
    }};
};

TEST_F(MissingFileCacheTest, AnswerIsKeptUntilTheFolderChanges) {
    create("Album/a.flac");
    create("Album/b.flac");
    const auto a = record("Album/a.flac");
    const auto b = record("Album/b.flac");
    later();
    EXPECT_FALSE(m_cache.isMissing(a));
    EXPECT_FALSE(m_cache.isMissing(b));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(m_cache.isMissing(a));
        EXPECT_FALSE(m_cache.isMissing(b));
    }
    // One search per record. The six questions in the loop were answered from what was kept, since
    // Album did not change.
    EXPECT_EQ(m_searches, 2);

    // Deleted: the folder's times change, both records are looked at again.
    ASSERT_TRUE(QFile::remove(path("Album/a.flac")));
    later();
    EXPECT_TRUE(m_cache.isMissing(a));
    // b.flac was not touched, but it shares the folder with the deleted file. Its kept answer is
    // dropped too, so the count goes from 2 to 4.
    EXPECT_FALSE(m_cache.isMissing(b));
    EXPECT_EQ(m_searches, 4);
    EXPECT_TRUE(m_cache.isMissing(a));
    EXPECT_EQ(m_searches, 4);

    // A new file in the folder: looked at again (the answer may change, since the new file
    // may be given the deleted one's inode number).
    create("Album/c.flac");
    later();
    m_cache.isMissing(a);
    EXPECT_EQ(m_searches, 5);
}

TEST_F(MissingFileCacheTest, RenamedFileIsFoundAgainAfterItsFolderChanged) {
    create("Album/a.flac");
    const auto a = record("Album/a.flac");
    // Renamed before the first question, so the stored path already leads nowhere and only the
    // bookmark can find z.flac.
    ASSERT_TRUE(QFile::rename(path("Album/a.flac"), path("Album/z.flac")));
    later();
    EXPECT_FALSE(m_cache.isMissing(a));
    // Moved out of Album into its parent, where the bookmark is not expected to find it. The later
    // move back under a third name must turn the missing answer around, which makes three searches
    // for three folder states.
    ASSERT_TRUE(QFile::rename(path("Album/z.flac"), path("elsewhere.flac")));
    later();
    EXPECT_TRUE(m_cache.isMissing(a));
    ASSERT_TRUE(QFile::rename(path("elsewhere.flac"), path("Album/back.flac")));
    later();
    EXPECT_FALSE(m_cache.isMissing(a));
    EXPECT_EQ(m_searches, 3);
}

// The record's path and its bookmark's path may name different folders after the file was
// reopened elsewhere; a change in either counts.
TEST_F(MissingFileCacheTest, BothFoldersAreWatched) {
    create("Album/a.flac");
    auto a = record("Album/a.flac");
    ASSERT_TRUE(QDir().mkpath(path("Other")));
    // From here the bookmark names Album and the path names Other, a folder that holds no file
    // yet. The first answer therefore comes from the bookmark.
    a.path = path("Other/a.flac");
    later();
    EXPECT_FALSE(m_cache.isMissing(a));
    create("Other/a.flac");
    ASSERT_TRUE(QFile::remove(path("Album/a.flac")));
    later();
    EXPECT_FALSE(m_cache.isMissing(a)) << "found at the record's path";
    ASSERT_TRUE(QFile::remove(path("Other/a.flac")));
    later();
    EXPECT_TRUE(m_cache.isMissing(a));
    EXPECT_EQ(m_searches, 3);
}

TEST_F(MissingFileCacheTest, ChangedRecordIsLookedAtAgain) {
    create("Album/a.flac");
    auto a = record("Album/a.flac");
    later();
    EXPECT_FALSE(m_cache.isMissing(a));
    // The key stays the same, no folder changes and the clock stands still. The differing path and
    // bookmark are the sole reason for the second search.
    a.path = path("Album/none.flac");
    a.bookmark.reset();
    EXPECT_TRUE(m_cache.isMissing(a));
    EXPECT_EQ(m_searches, 2);
}

TEST_F(MissingFileCacheTest, FolderChangedWithinTheSettleTimeIsLookedAtEveryTime) {
    create("Album/a.flac");
    const auto a = record("Album/a.flac");
    // Puts the clock at the real time, right after the file was created, so the folder's last
    // change lies inside settleTime. An answer given now may not be kept, hence two searches for
    // two questions.
    m_now = std::chrono::system_clock::now();
    EXPECT_FALSE(m_cache.isMissing(a));
    EXPECT_FALSE(m_cache.isMissing(a));
    EXPECT_EQ(m_searches, 2);
    // One second past the settle time the next answer is kept: the third question searches, the
    // fourth does not.
    m_now += MissingFileCache::settleTime + 1s;
    EXPECT_FALSE(m_cache.isMissing(a));
    EXPECT_FALSE(m_cache.isMissing(a));
    EXPECT_EQ(m_searches, 3);
}

TEST_F(MissingFileCacheTest, LinkWhoseTargetGoesIsMissing) {
    create("target.flac");
    ASSERT_TRUE(QFile::link(path("target.flac"), path("Album/link.flac")));
    RecentAudioFile link = record("Album/link.flac");
    link.bookmark.reset();
    later();
    EXPECT_FALSE(m_cache.isMissing(link));
    // The target lies outside Album, so its removal leaves the link's own folder unchanged. A
    // cache that watched that folder alone would go on answering that the file is there.
    ASSERT_TRUE(QFile::remove(path("target.flac")));
    EXPECT_TRUE(m_cache.isMissing(link));
}

TEST_F(MissingFileCacheTest, FolderThatAppearsLater) {
    RecentAudioFile r;
    r.key = QStringLiteral("k");
    r.path = path("Stick/Music/a.flac");
    later();
    EXPECT_TRUE(m_cache.isMissing(r));
    EXPECT_TRUE(m_cache.isMissing(r));
    // A folder that does not exist is a state that can be kept as well, so the second question
    // costs no search.
    EXPECT_EQ(m_searches, 1);
    ASSERT_TRUE(QDir().mkpath(path("Stick/Music")));
    create("Stick/Music/a.flac");
    EXPECT_FALSE(m_cache.isMissing(r));
}

TEST_F(MissingFileCacheTest, ForgetsRecordsNoLongerListed) {
    create("Album/a.flac");
    const auto a = record("Album/a.flac");
    later();
    EXPECT_FALSE(m_cache.isMissing(a));
    m_cache.retainOnly({a.key});
    EXPECT_FALSE(m_cache.isMissing(a));
    // An empty list drops the kept answer although the folder is unchanged. The call before it
    // named a.key and kept the answer, so the count is 2 and not 3.
    m_cache.retainOnly({});
    EXPECT_FALSE(m_cache.isMissing(a));
    EXPECT_EQ(m_searches, 2);
}

} // namespace
