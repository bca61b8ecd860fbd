// SPDX-License-Identifier: GPL-3.0-or-later
// One file, as long as it is: the store's records, their limits and their damaged forms share
// one recording settings store and its fixtures.
#include "recents/PlaybackPositionStore.h"

#include "RecordingPreferenceStore.h"
#include "recents/FileBookmark.h"
#include "recents/FileIdentity.h"
#include "settings/UserDefaultsPreferenceStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdio>
#include <functional>
#include <limits>

using namespace lentara;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const QString kStorageKey = QStringLiteral("recentAudioFiles");

// Gives an equal value on each call, so a case can set beats that match the ones already stored
// and expect no change in them.
BeatCorrections halfTempo() {
    BeatCorrections corrections;
    corrections.tempoExponent = -1;
    return corrections;
}

// Declared ahead of its definition further down because the fixture's temporary folder is chosen
// through it.
bool isOnRenameTrackingFileSystem(const QString& file);

// Where the test's files go: a file system on which a renamed file keeps its inode number, so
// that the rename cases run wherever the tests do. The temporary folder, else the shared-memory
// tmpfs; a case that still finds no such file system says so and is skipped.
QString renameTrackingFolder() {
    const QString temporary = QDir::tempPath();
    const QString shared = QStringLiteral("/dev/shm");
    // The shared-memory folder is used only when the temporary folder is not on a listed file
    // system, and when the shared one is both writable and listed. In the other cases the
    // temporary folder is returned, and the tests that ask for rename tracking skip themselves.
    if (isOnRenameTrackingFileSystem(temporary) || !QFileInfo(shared).isWritable() ||
        !isOnRenameTrackingFileSystem(shared)) {
        return temporary;
    }
    return shared;
}

class PlaybackPositionStoreTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A store over m_preferences whose clock reads m_now.
    std::unique_ptr<PlaybackPositionStore> makeStore() {
        // The store works on the fixture's m_preferences, so saved() and the writes list show what
        // it did. Tests that need existing records call saveDocument first and make the store
        // afterwards.
        auto store = std::make_unique<PlaybackPositionStore>(m_preferences, kStorageKey);
        store->setClock([this] { return m_now; });
        return store;
    }

    // Creates the file only when nothing is at that name. After a rename it can therefore be
    // called with the new name to get the URL without disturbing the file, while a call with a
    // name that has become free makes a new file with its own identity. EXPECT is used because
    // ASSERT cannot return from a function that has a result.
    QUrl audioFile(const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.exists()) {
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("audio");
        }
        return QUrl::fromLocalFile(path);
    }

    // Time moves only through this call. Two changes without it between them carry the same
    // lastOpened, which matters wherever a test depends on age or order.
    void advance(qint64 seconds = 1) { m_now = m_now.addSecs(seconds); }

    // The records in the saved document, or none when it is missing or unreadable.
    std::optional<std::vector<RecentAudioFile>> saved() const {
        const auto blob = m_preferences.dataValue(kStorageKey);
        return blob ? RecentAudioFile::decodeList(*blob) : std::nullopt;
    }

    void saveDocument(const std::vector<RecentAudioFile>& records) {
        // The list must be encodable, as the optional is dereferenced unchecked. Clearing the
        // writes afterwards keeps this preparation out of the counts a test checks.
        m_preferences.store(PreferenceValue(*RecentAudioFile::encodeList(records)), kStorageKey);
        m_preferences.writes.clear();
    }

    RecentAudioFile record(const QString& key, QDateTime lastOpened,
                           std::optional<QDateTime> addedAt = std::nullopt) {
        // Leaves position and duration at their defaults and the bookmark unset, and the path
        // leads to no file. Such a record can be listed, sorted and evicted, but a test that wants
        // it matched to a real file sets the key and path itself.
        RecentAudioFile r;
        r.key = key;
        r.path = QStringLiteral("/nonexistent/") + key;
        r.displayName = key;
        r.lastOpened = lastOpened;
        r.addedAt = addedAt;
        return r;
    }

    // Built on a file system that tracks renames where one can be found. The Xs are replaced by a
    // unique suffix, and the folder is removed together with the fixture.
    QTemporaryDir m_dir{renameTrackingFolder() + QStringLiteral("/lentara-positions-XXXXXX")};
    RecordingPreferenceStore m_preferences;
    // A fixed start in UTC makes the expected times independent of the day and time zone of the
    // run, so they can be compared for equality.
    QDateTime m_now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
};

struct ResumeCase {
    double position;
    double duration;
    std::optional<double> expected;
};

class ResumeRule : public PlaybackPositionStoreTest,
                   public testing::WithParamInterface<ResumeCase> {};

// The position goes in through remember and comes back through resumePosition, so the rule is
// tested on what was stored and not on the bare arguments.
TEST_P(ResumeRule, NeedsFiveSecondsAndNotTheLastTen) {
    auto store = makeStore();
    const QUrl url = audioFile("a.mp3");
    store->remember(url, GetParam().position, GetParam().duration);
    EXPECT_EQ(store->resumePosition(url), GetParam().expected);
}

// Five seconds is enough and 4.9 is not. With a known duration the position must also lie before
// the last ten seconds: 5 of 15.1 resumes because 5 is less than 5.1, while 5 of 15 and 90 of 100
// sit exactly on the limit and do not. A duration of 0 or NaN counts as unknown, so 500 resumes
// with no check against the end.
INSTANTIATE_TEST_SUITE_P(PlaybackPositionStore, ResumeRule,
                         testing::ValuesIn(std::vector<ResumeCase>{
                             {4.9, 0, std::nullopt},
                             {5, 0, 5.0},
                             {5, 15.1, 5.0},
                             {5, 15, std::nullopt},
                             {90, 100, std::nullopt},
                             {89.9, 100, 89.9},
                             {100, 100, std::nullopt},
                             {500, 0, 500.0},
                             {500, kNaN, 500.0},
                             {0, 0, std::nullopt},
                         }));

TEST_F(PlaybackPositionStoreTest, UnknownFileHasNoEntryOrResumePosition) {
    auto store = makeStore();
    // The file is on disk but was not touched or remembered. Asking for its entry must not file
    // it, as the second question shows.
    EXPECT_EQ(store->entry(audioFile("a.mp3")), std::nullopt);
    EXPECT_EQ(store->resumePosition(audioFile("a.mp3")), std::nullopt);
}

struct RememberCase {
    double position;
    double duration;
    double storedPosition;
    double storedDuration;
};

class RememberValues : public PlaybackPositionStoreTest,
                       public testing::WithParamInterface<RememberCase> {};

TEST_P(RememberValues, KeepPositionFiniteAndDurationKnown) {
    auto store = makeStore();
    const QUrl url = audioFile("a.mp3");
    // Gives the record a known duration of 300 first, so the cases can tell a duration that was
    // replaced from one that was kept.
    store->touch(url, 300);
    store->remember(url, GetParam().position, GetParam().duration);
    const auto entry = store->entry(url);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->position, GetParam().storedPosition);
    EXPECT_EQ(entry->duration, GetParam().storedDuration);
    // Whatever came in, the document can be written.
    ASSERT_TRUE(saved().has_value());
    EXPECT_EQ(saved()->front(), *entry);
}

// A position that is NaN, infinite or negative is stored as 0. A duration that is zero, negative,
// NaN or infinite is taken as not known and leaves the earlier 300 in place; 310 replaces it.
INSTANTIATE_TEST_SUITE_P(PlaybackPositionStore, RememberValues,
                         testing::ValuesIn(std::vector<RememberCase>{
                             {42.5, 310, 42.5, 310},
                             {kNaN, 310, 0, 310},
                             {-3, 310, 0, 310},
                             {kInf, 310, 0, 310},
                             {-kInf, 310, 0, 310},
                             {42.5, 0, 42.5, 300},
                             {42.5, kNaN, 42.5, 300},
                             {42.5, -1, 42.5, 300},
                             {42.5, kInf, 42.5, 300},
                         }));

TEST_F(PlaybackPositionStoreTest, RememberCreatesMissingRecord) {
    auto store = makeStore();
    const QUrl url = audioFile("Talk.m4a");
    store->remember(url, 61, kNaN);
    const auto entry = store->entry(url);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->key, PlaybackPositionStore::identity(url));
    EXPECT_EQ(entry->path, m_dir.filePath("Talk.m4a"));
    EXPECT_EQ(entry->displayName, QStringLiteral("Talk.m4a"));
    EXPECT_EQ(entry->position, 61.0);
    // There was no earlier duration to keep, so the unknown NaN becomes 0 instead of being stored.
    EXPECT_EQ(entry->duration, 0.0);
    EXPECT_EQ(entry->lastOpened, m_now);
    EXPECT_EQ(entry->addedAt, m_now);
    EXPECT_TRUE(entry->bookmark.has_value());
    EXPECT_EQ(entry->title, std::nullopt);
}

TEST_F(PlaybackPositionStoreTest, TouchCreatesRecordAtStart) {
    auto store = makeStore();
    const QUrl url = audioFile("Song.mp3");
    store->touch(url, 245.5);
    const auto entry = store->entry(url);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->position, 0.0);
    EXPECT_EQ(entry->duration, 245.5);
    EXPECT_EQ(entry->lastOpened, m_now);
    EXPECT_EQ(entry->addedAt, m_now);
    ASSERT_TRUE(entry->bookmark.has_value());
    // The bookmark is checked by resolving it back to the file, as its bytes are a matter for
    // FileBookmark.
    EXPECT_EQ(FileBookmark::resolve(*entry->bookmark)->url, url);
}

TEST_F(PlaybackPositionStoreTest, TouchOfKnownFileKeepsPositionAndListPlace) {
    auto store = makeStore();
    const QUrl first = audioFile("first.mp3");
    const QUrl second = audioFile("second.mp3");
    store->touch(first, 100);
    store->remember(first, 40, 100);
    store->updateMetadata(first, QStringLiteral("Title"), QStringLiteral("Artist"));
    // Taken before the clock moves, so the later checks can tell the time of adding from the time
    // of the last opening.
    const QDateTime added = m_now;
    advance();
    store->touch(second, 100);
    advance();
    // Reopened with an unknown duration: the 100 seconds, the position and the tags must all
    // survive, and only lastOpened moves.
    store->touch(first, kNaN);

    const auto entry = store->entry(first);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->position, 40.0);
    EXPECT_EQ(entry->duration, 100.0);
    EXPECT_EQ(entry->title, QStringLiteral("Title"));
    EXPECT_EQ(entry->artist, QStringLiteral("Artist"));
    EXPECT_EQ(entry->lastOpened, m_now);
    EXPECT_EQ(entry->addedAt, added);
    const auto recents = store->recents();
    ASSERT_EQ(recents.size(), 2u);
    // The first file was opened last, yet the second stays on top. The list goes by addedAt, so
    // playing a file again does not move it.
    EXPECT_EQ(recents[0].key, PlaybackPositionStore::identity(second));
    EXPECT_EQ(recents[1].key, PlaybackPositionStore::identity(first));
}

TEST_F(PlaybackPositionStoreTest, MissingAddedAtIsSetByTouchNotByRemember) {
    const QUrl url = audioFile("old.mp3");
    // Stands for a record saved without a time of adding. Its key is the identity of a real file,
    // so the store matches it to that file.
    RecentAudioFile old = record(PlaybackPositionStore::identity(url), m_now.addDays(-30));
    old.path = m_dir.filePath("old.mp3");
    old.position = 12;
    saveDocument({old});
    auto store = makeStore();

    store->remember(url, 20, 0);
    // Saving a position updates the record but does not count as adding the file to the list, so
    // addedAt stays unset until the touch below.
    EXPECT_EQ(store->entry(url)->addedAt, std::nullopt);
    advance();
    store->touch(url, 0);
    EXPECT_EQ(store->entry(url)->addedAt, m_now);
    EXPECT_EQ(store->entry(url)->lastOpened, m_now);
}

TEST_F(PlaybackPositionStoreTest, TouchAndRememberRefreshPathAndName) {
    // Keys by identity: the same key for a new path stands for a renamed file.
    const QUrl url = audioFile("new name.mp3");
    RecentAudioFile old = record(PlaybackPositionStore::identity(url), m_now);
    old.path = QStringLiteral("/old/place/old name.mp3");
    old.displayName = QStringLiteral("old name.mp3");
    saveDocument({old});
    auto store = makeStore();
    store->remember(url, 9, 0);
    EXPECT_EQ(store->entry(url)->path, m_dir.filePath("new name.mp3"));
    EXPECT_EQ(store->entry(url)->displayName, QStringLiteral("new name.mp3"));
}

// A bookmark that could not be made is tried again by the next touch or remember.
TEST_F(PlaybackPositionStoreTest, MissingBookmarkIsMadeByTheNextTouchOrRemember) {
    const QUrl touched = audioFile("touched.mp3");
    const QUrl remembered = audioFile("remembered.mp3");
    // The key and path fit a real file, and only the bookmark is absent. One record is then
    // completed by touch and the other by remember, which shows that both calls fill the gap.
    RecentAudioFile first = record(PlaybackPositionStore::identity(touched), m_now);
    first.path = m_dir.filePath("touched.mp3");
    RecentAudioFile second = record(PlaybackPositionStore::identity(remembered), m_now);
    second.path = m_dir.filePath("remembered.mp3");
    saveDocument({first, second});
    auto store = makeStore();
    EXPECT_EQ(store->entry(touched)->bookmark, std::nullopt);

    store->touch(touched, 0);
    store->remember(remembered, 10, 0);
    for (const QUrl& url : {touched, remembered}) {
        const auto bookmark = store->entry(url)->bookmark;
        ASSERT_TRUE(bookmark.has_value());
        EXPECT_EQ(FileBookmark::resolve(*bookmark)->url, url);
    }
}

TEST_F(PlaybackPositionStoreTest, FileThatCannotBeBookmarkedIsStillRemembered) {
    auto store = makeStore();
    // The URL is built by hand because audioFile would create the file. Without a file there is
    // nothing to bookmark and no inode to file it by, so the key falls back to the hash of the
    // path.
    const QUrl url = QUrl::fromLocalFile(m_dir.filePath("not there.mp3"));
    store->remember(url, 10, 0);
    ASSERT_TRUE(store->entry(url).has_value());
    EXPECT_EQ(store->entry(url)->bookmark, std::nullopt);
    EXPECT_EQ(store->entry(url)->key, FileIdentity::pathHashKey(m_dir.filePath("not there.mp3")));
}

TEST_F(PlaybackPositionStoreTest, TwentySixthFileEvictsLeastRecentlyUsed) {
    auto store = makeStore();
    std::vector<QUrl> urls;
    // The clock moves a second after each file, so the 25 records have distinct lastOpened values
    // and the least recently used one is unambiguous.
    for (int i = 0; i < 25; ++i) {
        urls.push_back(audioFile(QStringLiteral("track%1.mp3").arg(i)));
        store->touch(urls.back(), 60);
        advance();
    }
    // The first file added is played again, so the second is now the least recently used.
    store->remember(urls[0], 30, 60);
    advance();
    store->touch(audioFile("track25.mp3"), 60);

    EXPECT_EQ(store->count(), 25);
    EXPECT_TRUE(store->entry(urls[0]).has_value());
    EXPECT_FALSE(store->entry(urls[1]).has_value());
    // The saved document must shrink together with the list in memory, or the evicted file would
    // come back at the next start.
    EXPECT_EQ(saved()->size(), 25u);
}

TEST_F(PlaybackPositionStoreTest, ThirtySavedRecordsLoadThenPruneOnNextTouch) {
    std::vector<RecentAudioFile> records;
    for (int i = 0; i < 30; ++i) {
        // The number is padded to two digits so that keys compare as text in the order of their
        // numbers. The check against path:06 below depends on this, since without padding path:10
        // would sort before path:6.
        records.push_back(
            record(QStringLiteral("path:%1").arg(i, 2, 10, QLatin1Char('0')), m_now.addSecs(i)));
    }
    saveDocument(records);
    auto store = makeStore();
    // Loading neither cuts the list to 25 nor writes. A document with more records stays as it is
    // until a change is made.
    EXPECT_EQ(store->count(), 30);
    EXPECT_TRUE(m_preferences.writes.empty());

    advance(100);
    store->touch(audioFile("new.mp3"), 10);
    EXPECT_EQ(store->count(), 25);
    // The six oldest by lastOpened went: path:00 … path:05.
    const auto recents = store->recents();
    for (const RecentAudioFile& r : recents) {
        EXPECT_GE(r.key, QStringLiteral("path:06")) << r.key.toStdString();
    }
}

TEST_F(PlaybackPositionStoreTest, EqualLastOpenedEvictsInFilingOrder) {
    std::vector<RecentAudioFile> records;
    // The 26 records share one lastOpened, so age cannot decide between them and only their place
    // in the document can.
    for (int i = 0; i < 26; ++i) {
        records.push_back(
            record(QStringLiteral("path:%1").arg(i, 2, 10, QLatin1Char('0')), m_now.addDays(-1)));
    }
    saveDocument(records);
    auto store = makeStore();
    store->touch(audioFile("new.mp3"), 10);
    // 27 records, 25 kept: the new one and the first 24 filed.
    EXPECT_EQ(store->count(), 25);
    EXPECT_TRUE(store->entry(audioFile("new.mp3")).has_value());
    const auto recents = store->recents();
    const bool hasLast = std::any_of(recents.begin(), recents.end(), [](const RecentAudioFile& r) {
        return r.key == QStringLiteral("path:25") || r.key == QStringLiteral("path:24");
    });
    EXPECT_FALSE(hasLast);
}

TEST_F(PlaybackPositionStoreTest, RecentsNewestFirstThenGreaterKey) {
    const QDateTime day = m_now.addDays(-1);
    // Records without addedAt are placed by lastOpened. path:new comes first for its addedAt
    // although it was opened nine days ago, and path:old comes last because its addedAt of ten
    // days ago counts and not its opening five days ago. Among equal times the greater key leads,
    // so bb stands before aa.
    saveDocument({
        record("path:aa", day),
        record("path:bb", day),
        record("path:old", m_now.addDays(-5), m_now.addDays(-10)),
        record("path:new", m_now.addDays(-9), m_now),
        // Code point order: U+1F3B5 sorts after U+FFFF although its UTF-16 form does not.
        record(QStringLiteral("path:") + QChar(0xFFFF), m_now.addDays(-2)),
        record(QStringLiteral("path:") + QString::fromUcs4(U"\U0001F3B5"), m_now.addDays(-2)),
    });
    auto store = makeStore();
    QStringList order;
    for (const RecentAudioFile& r : store->recents()) {
        order.append(r.key);
    }
    EXPECT_EQ(order, (QStringList{"path:new", "path:bb", "path:aa",
                                  QStringLiteral("path:") + QString::fromUcs4(U"\U0001F3B5"),
                                  QStringLiteral("path:") + QChar(0xFFFF), "path:old"}));
}

TEST_F(PlaybackPositionStoreTest, LaterDuplicateInDocumentWins) {
    RecentAudioFile first = record("path:aa", m_now);
    // The two records share a key and differ in position, which tells the test which of them was
    // kept.
    first.position = 10;
    RecentAudioFile second = first;
    second.position = 20;
    saveDocument({first, second});
    auto store = makeStore();
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->recents().front().position, 20.0);
}

TEST_F(PlaybackPositionStoreTest, UpdateMetadataWritesOnlyChanges) {
    auto store = makeStore();
    const QUrl url = audioFile("a.mp3");
    store->touch(url, 10);
    const QDateTime opened = m_now;
    advance();
    int notifications = 0;
    QObject::connect(store.get(), &PlaybackPositionStore::recordsChanged,
                     [&notifications] { ++notifications; });
    m_preferences.writes.clear();

    // The record has no tags yet, so two empty values change nothing and nothing is written.
    store->updateMetadata(url, std::nullopt, std::nullopt);
    EXPECT_TRUE(m_preferences.writes.empty());
    store->updateMetadata(url, QStringLiteral("Title"), std::nullopt);
    EXPECT_EQ(m_preferences.writes.size(), 1u);
    store->updateMetadata(url, QStringLiteral("Title"), std::nullopt);
    EXPECT_EQ(m_preferences.writes.size(), 1u);
    // An empty value clears the tag and does not mean that it should be left alone: this call sets
    // the artist and removes the title in one write.
    store->updateMetadata(url, std::nullopt, QStringLiteral("Artist"));
    EXPECT_EQ(m_preferences.writes.size(), 2u);
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(store->entry(url)->title, std::nullopt);
    EXPECT_EQ(store->entry(url)->artist, QStringLiteral("Artist"));
    // The clock was advanced before the calls, so an equal time shows that reading tags does not
    // count as opening the file.
    EXPECT_EQ(store->entry(url)->lastOpened, opened);
    EXPECT_EQ(saved()->front().artist, QStringLiteral("Artist"));

    // Tags for a file without a record are dropped: no record is made and nothing is written.
    store->updateMetadata(audioFile("unknown.mp3"), QStringLiteral("T"), std::nullopt);
    EXPECT_EQ(m_preferences.writes.size(), 2u);
    EXPECT_EQ(store->count(), 1);
}

TEST_F(PlaybackPositionStoreTest, EveryChangeIsSavedAndNotified) {
    auto store = makeStore();
    int notifications = 0;
    QObject::connect(store.get(), &PlaybackPositionStore::recordsChanged,
                     [&notifications] { ++notifications; });
    // Compares the saved document with the records in memory after each change. Both are sorted by
    // key first because recents() has its own display order, which the document need not follow.
    const auto matchesMemory = [&] {
        auto document = saved();
        if (!document) {
            return false;
        }
        auto inMemory = store->recents();
        const auto byKey = [](const RecentAudioFile& a, const RecentAudioFile& b) {
            return a.key < b.key;
        };
        std::sort(document->begin(), document->end(), byKey);
        std::sort(inMemory.begin(), inMemory.end(), byKey);
        return *document == inMemory;
    };
    const QUrl a = audioFile("a.mp3");
    const QUrl b = audioFile("b.mp3");
    store->touch(a, 10);
    EXPECT_TRUE(matchesMemory());
    store->remember(b, 7, 20);
    EXPECT_TRUE(matchesMemory());
    store->updateMetadata(b, QStringLiteral("B"), std::nullopt);
    EXPECT_TRUE(matchesMemory());
    store->removeEntry(PlaybackPositionStore::identity(a));
    EXPECT_TRUE(matchesMemory());
    // One notification for each of the four changes above: touch, remember, updateMetadata and
    // removeEntry.
    EXPECT_EQ(notifications, 4);
    EXPECT_EQ(store->count(), 1);

    const size_t writes = m_preferences.writes.size();
    // Removing a key that is not there still saves the document once but notifies nobody, since
    // the records did not change.
    store->removeEntry(QStringLiteral("path:no-such-key"));
    EXPECT_EQ(m_preferences.writes.size(), writes + 1);
    EXPECT_EQ(notifications, 4);

    store->clear();
    EXPECT_EQ(notifications, 5);
    EXPECT_EQ(store->count(), 0);
    // Clearing stores an empty list under the key and does not remove the key, so the value is
    // present and decodes to no records.
    EXPECT_EQ(m_preferences.dataValue(kStorageKey), QByteArray("[]"));
}

struct BadDocumentCase {
    // Also used as the suffix of the test's name, so it must be unique in the table and made of
    // characters googletest allows there.
    const char* name;
    QByteArray document;
};

class BadDocument : public PlaybackPositionStoreTest,
                    public testing::WithParamInterface<BadDocumentCase> {};

TEST_P(BadDocument, StartsEmptyAndKeepsItUntilTheNextChange) {
    m_preferences.store(PreferenceValue(GetParam().document), kStorageKey);
    m_preferences.writes.clear();
    auto store = makeStore();
    EXPECT_EQ(store->count(), 0);
    EXPECT_TRUE(store->recents().empty());
    EXPECT_EQ(store->resumePosition(audioFile("a.mp3")), std::nullopt);
    // Reading a document that cannot be used must not overwrite it. The bytes stay under the key
    // until the touch below replaces them with a list of one record.
    EXPECT_TRUE(m_preferences.writes.empty());
    EXPECT_EQ(m_preferences.dataValue(kStorageKey), GetParam().document);

    store->touch(audioFile("a.mp3"), 10);
    ASSERT_TRUE(saved().has_value());
    EXPECT_EQ(saved()->size(), 1u);
}

// Builds a well-formed list that the cases then damage in one place. A single arg call fills the
// three places marked %1, so record 1 has the key path:1, the path /m/1 and the name 1.
QByteArray manyRecords(int count) {
    QByteArrayList objects;
    for (int i = 0; i < count; ++i) {
        objects.append(QStringLiteral(R"({"key":"path:%1","path":"/m/%1","displayName":"%1",)"
                                      R"("position":1,"duration":2,"lastOpened":3})")
                           .arg(i)
                           .toUtf8());
    }
    return "[" + objects.join(',') + "]";
}

// One fault rejects the whole list: in OneBadElement only the middle record lacks its displayName,
// yet the other two are not loaded either. The list of ten thousand is well formed and is refused
// for its length. 1e400 is beyond the largest double, about 1.8e308, and @ is not in the Base64
// alphabet.
INSTANTIATE_TEST_SUITE_P(
    PlaybackPositionStore, BadDocument,
    testing::ValuesIn(std::vector<BadDocumentCase>{
        {"NotJson", "\x89PNG\r\n\x1a\n"},
        {"OtherShape", R"({"recentAudioFiles":[]})"},
        {"OneBadElement", manyRecords(3).replace(R"("path:1","path":"/m/1","displayName":"1",)",
                                                 R"("path:1","path":"/m/1",)")},
        {"TenThousandElements", manyRecords(10000)},
        {"NumberOutOfRange", manyRecords(2).replace("\"position\":1,", "\"position\":1e400,")},
        {"InvalidBase64",
         manyRecords(2).replace("\"position\":1,", "\"bookmark\":\"@@@@\",\"position\":1,")},
    }),
    [](const testing::TestParamInfo<BadDocumentCase>& info) { return info.param.name; });

TEST_F(PlaybackPositionStoreTest, TextUnderTheStorageKeyReadsAsNoDocument) {
    // The same key holds a text value here and not bytes, so the type of the value matters as well
    // as its content.
    m_preferences.store(PreferenceValue(QStringLiteral("[]")), kStorageKey);
    auto store = makeStore();
    EXPECT_EQ(store->count(), 0);
}

TEST_F(PlaybackPositionStoreTest, ResolveFollowsBookmarkThenPath) {
    auto store = makeStore();
    const QUrl url = audioFile("a.mp3");
    store->touch(url, 10);
    // A copy taken before the rename. It keeps the old path and the bookmark, while the store's
    // own record could be refreshed by later calls.
    const RecentAudioFile entry = *store->entry(url);
    EXPECT_EQ(store->resolve(entry), url);

    // Renamed: the bookmark finds it; the stored path alone would not.
    ASSERT_TRUE(QFile::rename(m_dir.filePath("a.mp3"), m_dir.filePath("b.mp3")));
    // The rename has already put a file at this name, so audioFile just returns its URL.
    EXPECT_EQ(store->resolve(entry), audioFile("b.mp3"));

    // Without a usable bookmark the stored path answers when a file is there.
    RecentAudioFile noBookmark = entry;
    noBookmark.bookmark = QByteArray("not a bookmark");
    // The bookmark cannot be read and the stored path is still a.mp3, which is gone, so neither
    // way leads to a file.
    EXPECT_EQ(store->resolve(noBookmark), std::nullopt);
    noBookmark.path = m_dir.filePath("b.mp3");
    EXPECT_EQ(store->resolve(noBookmark), audioFile("b.mp3"));
    noBookmark.bookmark.reset();
    EXPECT_EQ(store->resolve(noBookmark), audioFile("b.mp3"));

    ASSERT_TRUE(QFile::remove(m_dir.filePath("b.mp3")));
    EXPECT_EQ(store->resolve(entry), std::nullopt);
    EXPECT_EQ(store->resolve(noBookmark), std::nullopt);
}

TEST_F(PlaybackPositionStoreTest, RecordsSurviveRestartThroughTheSettingsFile) {
    const QString path = m_dir.filePath("config/settings.sqlite");
    const QUrl url = audioFile("Lecture.mp3");
    std::vector<RecentAudioFile> before;
    {
        // The inner block ends the first store and its settings before the second pair opens the
        // same file. What the second store knows must therefore have come from disk. No clock is
        // set in this test, so the record times are the store's own and must come back equal.
        UserDefaultsPreferenceStore preferences(path);
        PlaybackPositionStore store(preferences);
        store.touch(url, 5400);
        store.remember(url, 2832, 5400);
        store.updateMetadata(url, QStringLiteral("Lecture 7"), QStringLiteral("Prof."));
        before = store.recents();
    }
    UserDefaultsPreferenceStore preferences(path);
    PlaybackPositionStore store(preferences);
    // Neither store was given a storage key, so this pins the default. Changing it would leave
    // lists saved under the present name unread.
    EXPECT_EQ(store.storageKey(), QStringLiteral("recentAudioFiles"));
    EXPECT_EQ(store.recents(), before);
    EXPECT_EQ(store.resumePosition(url), 2832.0);
}

// --- rename tracking and records filed by earlier versions ---

// Whether the file is on one of the file systems where a renamed file keeps its record.
bool isOnRenameTrackingFileSystem(const QString& file) {
    struct statfs info {};
    // statfs fails for a path that does not exist, among other reasons; the answer is then no, and
    // the tests that ask are skipped.
    if (::statfs(QFile::encodeName(file).constData(), &info) != 0) {
        return false;
    }
    // The type of f_type differs between platforms and can be signed. Cast to 32 unsigned bits, a
    // value with the top bit set, such as the one for Btrfs, compares equal to its constant.
    switch (static_cast<quint32>(info.f_type)) {
    // ext2 and ext3 share this number with ext4, so they are accepted too.
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

TEST_F(PlaybackPositionStoreTest, RenamedFileKeepsItsRecord) {
    const QUrl url = audioFile("Take 1.wav");
    if (!isOnRenameTrackingFileSystem(url.toLocalFile())) {
        GTEST_SKIP() << "the temporary folder's file system has no lasting inode numbers";
    }
    auto store = makeStore();
    store->touch(url, 300);
    store->remember(url, 125, 300);
    const QString key = store->entry(url)->key;
    ASSERT_TRUE(QFile::rename(url.toLocalFile(), m_dir.filePath("Final take.wav")));

    const QUrl renamed = audioFile("Final take.wav");
    // Asked before anything is saved under the new name, so the record is found by the file's
    // identity and not by a path that was refreshed.
    EXPECT_EQ(store->resumePosition(renamed), 125.0);
    store->touch(renamed, 300);
    // The touch must update the existing record. A second one under the new name would split the
    // file's position from its listing.
    EXPECT_EQ(store->count(), 1);
    EXPECT_EQ(store->entry(renamed)->key, key);
    EXPECT_EQ(store->entry(renamed)->displayName, QStringLiteral("Final take.wav"));
}

// A record as an earlier version filed it on a volume without a UUID: under the path hash,
// with a bookmark of the file.
RecentAudioFile olderRecord(const QUrl& url, double position) {
    RecentAudioFile record;
    record.path = url.toLocalFile();
    // The key depends on the path alone, so it stops matching once the file is renamed. From then
    // on the bookmark made below is what ties the record to its file, and the file must exist for
    // it to be made.
    record.key = FileIdentity::pathHashKey(record.path);
    record.displayName = QFileInfo(record.path).fileName();
    record.bookmark = FileBookmark::make(url);
    record.position = position;
    record.duration = 600;
    record.lastOpened = QDateTime(QDate(2024, 4, 1), QTime(9, 0), Qt::UTC);
    record.addedAt = record.lastOpened;
    return record;
}

TEST_F(PlaybackPositionStoreTest, RecordsFiledUnderThePathHashKeepTheirKey) {
    const QUrl url = audioFile("Etude.flac");
    const QUrl other = audioFile("Other.flac");
    saveDocument({olderRecord(url, 200), olderRecord(other, 30)});
    auto store = makeStore();
    const QString key = FileIdentity::pathHashKey(url.toLocalFile());

    EXPECT_EQ(store->resumePosition(url), 200.0);
    EXPECT_EQ(store->recordKey(url), key);
    store->remember(url, 210, 600);
    store->touch(url, 600);
    store->updateMetadata(url, QStringLiteral("Étude"), std::nullopt);
    // The file's present identity may differ from the path hash. Still two records: the three
    // updates went to the one that was found and did not file another beside it.
    ASSERT_EQ(store->count(), 2);
    EXPECT_EQ(store->entry(url)->key, key);
    EXPECT_EQ(store->entry(url)->position, 210.0);
    EXPECT_EQ(store->entry(url)->title, QStringLiteral("Étude"));

    // Renamed after the update: the bookmark names the file, so the record follows it.
    ASSERT_TRUE(QFile::rename(url.toLocalFile(), m_dir.filePath("Étude in C.flac")));
    const QUrl renamed = audioFile("Étude in C.flac");
    // The check comes this late so that the part before the rename runs on other file systems as
    // well; only following the renamed file needs lasting inode numbers.
    if (!isOnRenameTrackingFileSystem(renamed.toLocalFile())) {
        GTEST_SKIP() << "the temporary folder's file system has no lasting inode numbers";
    }
    EXPECT_EQ(store->recordKey(renamed), key);
    EXPECT_EQ(store->resumePosition(renamed), 210.0);
    store->touch(renamed, 600);
    EXPECT_EQ(store->count(), 2);
    // The second record was in the document throughout and must not have been taken for the
    // renamed file or changed along with it.
    EXPECT_EQ(store->resumePosition(other), 30.0);
}

// Keys that hold a device number last as long as the mount: after the volume is mounted anew
// the record at the same path is the file's, while on the same mount a new file at the path
// (another inode) is another file as long as the record's bookmark still finds a file.
TEST_F(PlaybackPositionStoreTest, RecordOfAnEarlierMountIsFoundAtItsPath) {
    const QUrl url = audioFile("Scales.ogg");
    const auto file = FileIdentity::identify(url);
    // The case exists only where the volume's name lasts no longer than its mount. With a lasting
    // name the key would stay valid after mounting, and there would be nothing to test.
    if (!file.volume || !FileIdentity::isMountScoped(*file.volume)) {
        GTEST_SKIP() << "the temporary folder's volume has a lasting name";
    }
    RecentAudioFile earlierMount = olderRecord(url, 90);
    // The same inode under another volume name, as after a new mount. The key cannot match the
    // file's present identity, so the record has to be found by its path.
    earlierMount.key =
        QStringLiteral("vol:fsid-0000000000000000-dev-0-999:file:%1").arg(file.number->inode);
    RecentAudioFile sameMount = olderRecord(audioFile("Arpeggios.ogg"), 45);
    // The present volume with a different inode: on this mount the key denotes another file. The
    // record's path and bookmark both lead to Arpeggios.ogg, and still the record must not be
    // handed out for it.
    sameMount.key =
        QStringLiteral("vol:%1:file:%2").arg(*file.volume).arg(file.number->inode + 1000003);
    saveDocument({earlierMount, sameMount});
    auto store = makeStore();

    EXPECT_EQ(store->recordKey(url), earlierMount.key);
    EXPECT_EQ(store->resumePosition(url), 90.0);
    EXPECT_EQ(store->recordKey(audioFile("Arpeggios.ogg")), std::nullopt);
}

// --- a file saved anew at its path ---

// Saves the file as editors and taggers do: a new file written beside it, then renamed over it.
// The path stays; the inode is new and the old one is gone.
void replaceByRename(const QString& path) {
    const QString written = path + QStringLiteral(".saving");
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio, tagged anew");
    // Closed before the rename so that the content is written out when the file takes its new
    // name.
    file.close();
    // The system's rename replaces an existing target in one step. QFile::rename would refuse
    // because a file is already at the path.
    ASSERT_EQ(::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()),
              0);
}

// What happens to a file after it was saved anew at its path: the player goes on and saves,
// or the file is opened again, or practice state changes. Each is given the record as it was
// and says what it changes in it.
struct ReplacedFileCase {
    const char* name;
    std::function<void(PlaybackPositionStore&, const QUrl&)> act;
    // Applied to a copy of the earlier record to give the expected one. A case lists here only the
    // fields its action alters; the new key and bookmark are common to the cases and handled by
    // the test.
    std::function<void(RecentAudioFile&, const QDateTime& now)> change;
};

// googletest finds this through the argument's type and prints the case's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const ReplacedFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplacedFile : public PlaybackPositionStoreTest,
                     public testing::WithParamInterface<ReplacedFileCase> {};

TEST_P(ReplacedFile, KeepsItsOneRecordUnderItsNewKey) {
    const QUrl url = audioFile("Nocturne.flac");
    auto store = makeStore();
    store->touch(url, 300);
    store->remember(url, 125, 300);
    // Loops, pitch and beats are filled in so that the later comparison would notice if any of
    // them were lost when the record moves to its new key.
    store->updateLoops(url, LoopMemory{LoopRange{10, 14},
                                       true,
                                       {SavedLoop{QStringLiteral("Coda"), LoopRange{250, 280}}}});
    store->updatePitch(url, PitchOffset{-2, 15});
    store->updateBeats(url, halfTempo());
    const RecentAudioFile before = *store->entry(url);

    replaceByRename(url.toLocalFile());
    const QString newKey = PlaybackPositionStore::identity(url);
    // Where files are identified by their path, replacing one leaves its key as it was, so there
    // is no move to test.
    if (newKey == before.key) {
        GTEST_SKIP() << "the temporary folder's volume files by path, not by inode";
    }
    // Opening looks the file up before anything is saved.
    ASSERT_EQ(store->entry(url), before);
    // The old inode is gone and the new key has no record yet, but the path is the same, so the
    // earlier record still answers. Looking it up must not change its key; that is left to the
    // first update.
    EXPECT_EQ(store->resumePosition(url), 125.0);
    EXPECT_EQ(store->recordKey(url), before.key);

    // Moves the clock so that an update which sets lastOpened can be told from one that leaves it
    // alone.
    advance();
    GetParam().act(*store, url);

    RecentAudioFile expected = before;
    GetParam().change(expected, m_now);
    expected.key = newKey;
    // The record is moved and not copied: one left under the old key would show the same file
    // twice.
    ASSERT_EQ(store->count(), 1);
    const RecentAudioFile after = *store->entry(url);
    EXPECT_EQ(after.key, newKey);
    ASSERT_TRUE(after.bookmark.has_value());
    EXPECT_TRUE(FileBookmark::refersTo(*after.bookmark, FileIdentity::identify(url)));
    // The bookmark was checked above to refer to the new file. Its bytes are not predictable here,
    // so they are taken over and the comparison covers the remaining fields.
    expected.bookmark = after.bookmark;
    EXPECT_EQ(after, expected);
    EXPECT_EQ(saved(), std::vector<RecentAudioFile>{expected});
}

// Saving a position and opening the file set lastOpened; changes to loops, pitch, beats or tags do
// not. In two of the cases the value set equals the stored one, yet the record must still move to
// the new key and be saved, so an update may not return early just because its value is unchanged.
INSTANTIATE_TEST_SUITE_P(
    PlaybackPositionStore, ReplacedFile,
    testing::ValuesIn(std::vector<ReplacedFileCase>{
        {"PlayerSavesThePosition",
         [](PlaybackPositionStore& store, const QUrl& url) { store.remember(url, 131, 300); },
         [](RecentAudioFile& record, const QDateTime& now) {
             record.position = 131;
             record.lastOpened = now;
         }},
        {"FileIsOpenedAgain",
         [](PlaybackPositionStore& store, const QUrl& url) { store.touch(url, 301); },
         [](RecentAudioFile& record, const QDateTime& now) {
             record.duration = 301;
             record.lastOpened = now;
         }},
        {"LoopIsChanged",
         [](PlaybackPositionStore& store, const QUrl& url) {
             store.updateLoops(url, LoopMemory{LoopRange{10, 14}, false, {}});
         },
         [](RecentAudioFile& record, const QDateTime&) {
             // The loop memory is replaced as a whole, so the saved loop Coda goes as well.
             record.loops = LoopMemory{LoopRange{10, 14}, false, {}};
         }},
        {"PitchIsSetAsItWas",
         [](PlaybackPositionStore& store, const QUrl& url) {
             store.updatePitch(url, PitchOffset{-2, 15});
         },
         [](RecentAudioFile&, const QDateTime&) {}},
        {"BeatsAreSetAsTheyWere",
         [](PlaybackPositionStore& store, const QUrl& url) { store.updateBeats(url, halfTempo()); },
         [](RecentAudioFile&, const QDateTime&) {}},
        {"TagsAreReadAnew",
         [](PlaybackPositionStore& store, const QUrl& url) {
             store.updateMetadata(url, QStringLiteral("Nocturne"), std::nullopt);
         },
         [](RecentAudioFile& record, const QDateTime&) {
             record.title = QStringLiteral("Nocturne");
         }},
    }),
    [](const testing::TestParamInfo<ReplacedFileCase>& info) { return info.param.name; });

// Moved aside and another file put at its path: the record stays with the file it was made
// for, and the newcomer is another file.
TEST_F(PlaybackPositionStoreTest, FileMovedAsideKeepsItsRecord) {
    const QUrl url = audioFile("Nocturne.flac");
    if (!isOnRenameTrackingFileSystem(url.toLocalFile())) {
        GTEST_SKIP() << "the temporary folder's file system has no lasting inode numbers";
    }
    auto store = makeStore();
    store->remember(url, 125, 300);
    const QString key = *store->recordKey(url);
    ASSERT_TRUE(QFile::rename(url.toLocalFile(), m_dir.filePath("Nocturne.flac.orig")));
    // The name became free through the rename, so this creates a new file with an inode of its own
    // while the first file lives on under the .orig name.
    const QUrl newcomer = audioFile("Nocturne.flac");

    // The same path is not enough here: the record's bookmark still finds the file that was moved
    // aside, so the record is not given to the newcomer. When the old file is gone, as in the
    // ReplacedFile cases, the path decides.
    EXPECT_EQ(store->entry(newcomer), std::nullopt);
    store->touch(newcomer, 200);
    EXPECT_EQ(store->count(), 2);
    EXPECT_EQ(store->recordKey(audioFile("Nocturne.flac.orig")), key);
    EXPECT_EQ(store->resumePosition(audioFile("Nocturne.flac.orig")), 125.0);
    // The newcomer has been touched and has a record by now, but at position 0, which is too early
    // to resume from.
    EXPECT_EQ(store->resumePosition(newcomer), std::nullopt);
}

TEST_F(PlaybackPositionStoreTest, StorageKeyIsKeptApart) {
    // Both stores share one settings object, so only the storage key separates their lists.
    PlaybackPositionStore other(m_preferences, QStringLiteral("otherList"));
    other.touch(audioFile("a.mp3"), 1);
    auto store = makeStore();
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(m_preferences.dataValue(kStorageKey), std::nullopt);
}

TEST_F(PlaybackPositionStoreTest, TheKeySetForAFileIsSavedChangedAndCleared) {
    auto store = makeStore();
    const QUrl url = audioFile("Song.mp3");
    // Only for a file the store knows.
    store->updateMusicalKey(url, MusicalKey{2, MusicalKey::Mode::major});
    EXPECT_EQ(store->count(), 0);

    store->touch(url, 200);
    m_preferences.writes.clear();
    store->updateMusicalKey(url, MusicalKey{2, MusicalKey::Mode::major});
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->front().musicalKey, (MusicalKey{2, MusicalKey::Mode::major}));
    const size_t writes = m_preferences.writes.size();
    // Asks for at least one write and keeps the count, so the next check can show that setting an
    // equal key adds none.
    EXPECT_GT(writes, 0u);
    store->updateMusicalKey(url, MusicalKey{2, MusicalKey::Mode::major});
    EXPECT_EQ(m_preferences.writes.size(), writes);

    // An empty value clears the key set for the file, in memory and in the document, and the
    // record itself stays.
    store->updateMusicalKey(url, std::nullopt);
    EXPECT_EQ(store->entry(url)->musicalKey, std::nullopt);
    EXPECT_EQ(saved()->front().musicalKey, std::nullopt);
}

} // namespace
