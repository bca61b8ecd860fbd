// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/FileBookmark.h"

#include "recents/SecurityScopedFileAccess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace lentara;

namespace {

// Checks that a bookmark still leads to its file after renames, replacements and deletions, and
// that file access grants are given back once. Resolving prefers the recorded file itself, also
// under a new name in the same folder, then whatever stands at the recorded path, and otherwise
// gives nothing. The result carries a flag that is true when the bookmark no longer matches what
// it found and should be made anew. The bookmark tests work on real files in a temporary folder,
// because inodes decide the outcome; the access tests use a counting grantor and no files.
class FileBookmarkTest : public testing::Test {
protected:
    // Asserted here and not in a constructor, where GoogleTest allows no fatal assertions; a
    // failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // Opening for writing truncates an existing file but keeps its inode, so a new identity needs
    // the old file moved away first.
    void create(const QString& name, const QByteArray& contents = "audio") {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Returns a value, so it cannot use ASSERT. After a failure the test goes on with an empty
    // blob.
    QByteArray bookmarkOf(const QString& name) {
        const auto bookmark = FileBookmark::make(url(name));
        EXPECT_TRUE(bookmark.has_value());
        return bookmark.value_or(QByteArray());
    }

    QTemporaryDir m_dir;
};

TEST_F(FileBookmarkTest, ResolvesUnmovedFileAsFresh) {
    // Quotes, a dash and a check mark outside ASCII test that the name survives being written into
    // the bookmark and read back.
    const QString name = QString::fromUtf8("Lecture 3 — “Q&A” ✓.m4a");
    create(name);
    const auto resolved = FileBookmark::resolve(bookmarkOf(name));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, (FileBookmark::Resolved{url(name), false}));
}

TEST_F(FileBookmarkTest, FindsFileRenamedInItsFolder) {
    create("a.mp3");
    // A second file in the folder, so that taking just any neighbour would be noticed.
    create("b.mp3", "another file");
    const QByteArray bookmark = bookmarkOf("a.mp3");
    ASSERT_TRUE(QFile::rename(path("a.mp3"), path("renamed.mp3")));
    const auto resolved = FileBookmark::resolve(bookmark);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, (FileBookmark::Resolved{url("renamed.mp3"), true}));
}

TEST_F(FileBookmarkTest, PrefersTheRenamedFileOverANewOneAtTheOldPath) {
    create("a.mp3");
    const QByteArray bookmark = bookmarkOf("a.mp3");
    ASSERT_TRUE(QFile::rename(path("a.mp3"), path("renamed.mp3")));
    // The old path exists again but holds another inode. The recorded inode is looked for in the
    // folder before the path is accepted.
    create("a.mp3", "a different recording");
    const auto resolved = FileBookmark::resolve(bookmark);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->url, url("renamed.mp3"));
}

TEST_F(FileBookmarkTest, FileReplacedAtItsPathResolvesThereAsStale) {
    create("a.mp3");
    const QByteArray bookmark = bookmarkOf("a.mp3");
    // Saved anew by an editor: same name, new inode. The old inode is kept alive by a link
    // elsewhere so that the system cannot hand the number straight back.
    QDir().mkpath(path("elsewhere"));
    // The recorded inode now lies in a subfolder, which the search of the file's own folder does
    // not enter. With no match there, the file at the old path is accepted, flagged as stale.
    ASSERT_TRUE(QFile::rename(path("a.mp3"), path("elsewhere/old.mp3")));
    create("a.mp3", "saved again");
    const auto resolved = FileBookmark::resolve(bookmark);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, (FileBookmark::Resolved{url("a.mp3"), true}));
}

TEST_F(FileBookmarkTest, DeletedFileResolvesToAbsent) {
    create("a.mp3");
    const QByteArray bookmark = bookmarkOf("a.mp3");
    ASSERT_TRUE(QFile::remove(path("a.mp3")));
    EXPECT_EQ(FileBookmark::resolve(bookmark), std::nullopt);
}

TEST_F(FileBookmarkTest, DeletedFolderResolvesToAbsent) {
    QDir().mkpath(path("album"));
    create("album/a.mp3");
    const QByteArray bookmark = bookmarkOf("album/a.mp3");
    // With the folder gone there is neither a path to check nor a folder to search, and that
    // counts as absent.
    ASSERT_TRUE(QDir(path("album")).removeRecursively());
    EXPECT_EQ(FileBookmark::resolve(bookmark), std::nullopt);
}

// Where the folder's entries carry inode numbers only the matching entry is looked at, but a
// link left in the file's place still leads to it.
TEST_F(FileBookmarkTest, FindsTheFileThroughALinkLeftInItsFolder) {
    QDir().mkpath(path("album"));
    create("album/a.mp3");
    // Fills the folder so that the link has to be picked out among many entries that do not match.
    for (int i = 0; i < 50; ++i) {
        create(QStringLiteral("album/other %1.mp3").arg(i));
    }
    const QByteArray bookmark = bookmarkOf("album/a.mp3");
    ASSERT_TRUE(QFile::rename(path("album/a.mp3"), path("kept.mp3")));
    // On Linux this makes a symbolic link, which has an inode of its own; only following it leads
    // to the recorded file. The result names the link, not its target, since the target lies
    // outside the folder.
    ASSERT_TRUE(QFile::link(path("kept.mp3"), path("album/link.mp3")));
    const auto resolved = FileBookmark::resolve(bookmark);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, (FileBookmark::Resolved{url("album/link.mp3"), true}));
}

TEST_F(FileBookmarkTest, RefersToTheFileWhereverItIsNow) {
    create("a.mp3");
    create("b.mp3", "another file");
    const QByteArray bookmark = bookmarkOf("a.mp3");
    ASSERT_TRUE(QFile::rename(path("a.mp3"), path("renamed.mp3")));
    EXPECT_TRUE(FileBookmark::refersTo(bookmark, FileIdentity::identify(url("renamed.mp3"))));
    EXPECT_FALSE(FileBookmark::refersTo(bookmark, FileIdentity::identify(url("b.mp3"))));
    // The recorded path has no file now, so having the same path is not enough to match.
    EXPECT_FALSE(FileBookmark::refersTo(bookmark, FileIdentity::identify(url("a.mp3"))));
    EXPECT_FALSE(FileBookmark::refersTo("not ours", FileIdentity::identify(url("renamed.mp3"))));
    // The recorded path stays as it was when the bookmark was made; the rename does not alter it.
    EXPECT_EQ(FileBookmark::recordedPath(bookmark), path("a.mp3"));
}

TEST_F(FileBookmarkTest, OnlyExistingFilesCanBeBookmarked) {
    EXPECT_EQ(FileBookmark::make(url("missing.mp3")), std::nullopt);
    QDir().mkpath(path("folder"));
    // A folder exists but is no file to bookmark.
    EXPECT_EQ(FileBookmark::make(url("folder")), std::nullopt);
    EXPECT_EQ(FileBookmark::make(QUrl()), std::nullopt);
}

struct ForeignBlobCase {
    const char* name;
    QByteArray blob;
};

class ForeignBlob : public testing::TestWithParam<ForeignBlobCase> {};

TEST_P(ForeignBlob, ResolvesToAbsent) {
    EXPECT_EQ(FileBookmark::resolve(GetParam().blob), std::nullopt);
}

// A bookmark is this line followed by a JSON object. The version is part of the line, so a blob of
// another version is refused by its header.
const QByteArray kMagic("lentara-bookmark/1\n");

// The rows fail at successive stages: the header, the JSON syntax, then the fields. Device and
// inode have to be decimal strings; a JSON number read as a double could not hold every 64-bit
// inode exactly. The random bytes are given with their length because they contain zero bytes,
// which would otherwise end the string early.
INSTANTIATE_TEST_SUITE_P(
    FileBookmark, ForeignBlob,
    testing::ValuesIn(std::vector<ForeignBlobCase>{
        {"Empty", QByteArray()},
        {"RandomBytes", QByteArray("\x62\x6f\x6f\x6b\x00\x00\x02\x00\xff\xfe", 10)},
        {"PlainPath", "/tmp"},
        {"OtherVersion", R"(lentara-bookmark/2
{"path":"/tmp","device":"1","inode":"2"})"},
        {"MagicOnly", kMagic},
        {"BadJson", kMagic + "{\"path\":"},
        {"JsonArray", kMagic + "[]"},
        {"MissingInode", kMagic + R"({"path":"/tmp","device":"1"})"},
        {"InodeAsNumber", kMagic + R"({"path":"/tmp","device":"1","inode":2})"},
        {"InodeNotDecimal", kMagic + R"({"path":"/tmp","device":"1","inode":"0x2"})"},
        {"RelativePath", kMagic + R"({"path":"tmp/a.mp3","device":"1","inode":"2"})"},
        {"EmptyVolume", kMagic + R"({"path":"/tmp","device":"1","inode":"2","volume":""})"},
        {"Oversized", kMagic + QByteArray(100 * 1024, ' ') + R"({"path":"/tmp"})"},
    }),
    [](const testing::TestParamInfo<ForeignBlobCase>& info) { return info.param.name; });

// Counts what the access objects ask of the system.
class CountingGrantor final : public FileAccessGrantor {
public:
    explicit CountingGrantor(bool grants)
        : m_grants(grants) {}
    // A refused start is counted as well, so the tests can tell a refusal from no attempt.
    bool startAccessing(const QUrl&) override {
        ++starts;
        return m_grants;
    }
    void stopAccessing(const QUrl& url) override {
        ++stops;
        lastStopped = url;
    }

    int starts = 0;
    int stops = 0;
    QUrl lastStopped;

private:
    bool m_grants;
};

const QUrl kFile = QUrl::fromLocalFile("/music/a.mp3");

TEST(SecurityScopedFileAccess, ReleaseTwiceStopsOnce) {
    // Lives outside the inner block because the access object calls it when it is destroyed.
    CountingGrantor grantor(true);
    {
        SecurityScopedFileAccess access(kFile, grantor);
        EXPECT_TRUE(access.didStart());
        EXPECT_FALSE(access.released());
        access.release();
        access.release();
        EXPECT_TRUE(access.released());
        EXPECT_EQ(grantor.stops, 1);
        EXPECT_EQ(grantor.lastStopped, kFile);
    }
    // Going away after a release does not stop again.
    EXPECT_EQ(grantor.stops, 1);
    EXPECT_EQ(grantor.starts, 1);
}

TEST(SecurityScopedFileAccess, GoingAwayReleases) {
    CountingGrantor grantor(true);
    { SecurityScopedFileAccess access(kFile, grantor); }
    EXPECT_EQ(grantor.stops, 1);
}

TEST(SecurityScopedFileAccess, RefusedStartNeverStops) {
    CountingGrantor grantor(false);
    {
        SecurityScopedFileAccess access(kFile, grantor);
        EXPECT_FALSE(access.didStart());
        access.release();
        // Tells whether access was really given back, not whether release was called; with no
        // grant there was nothing to give back.
        EXPECT_FALSE(access.released());
    }
    EXPECT_EQ(grantor.starts, 1);
    EXPECT_EQ(grantor.stops, 0);
}

TEST(SecurityScopedFileAccess, OverlappingGrantsForTwoFiles) {
    CountingGrantor grantor(true);
    auto first = std::make_unique<SecurityScopedFileAccess>(kFile, grantor);
    const QUrl next = QUrl::fromLocalFile("/music/b.mp3");
    auto second = std::make_unique<SecurityScopedFileAccess>(next, grantor);
    // The grant for the next file is taken before the first is dropped, as when switching tracks.
    // Dropping the first must stop that file alone.
    first.reset();
    EXPECT_EQ(grantor.stops, 1);
    EXPECT_EQ(grantor.lastStopped, kFile);
    EXPECT_EQ(second->url(), next);
}

TEST(SecurityScopedFileAccess, SystemGrantorHoldsNothingOnAnUnsandboxedDesktop) {
    // With no grantor passed, the system's own is used.
    SecurityScopedFileAccess access(kFile);
    EXPECT_FALSE(access.didStart());
    EXPECT_EQ(access.url(), kFile);
}

} // namespace
