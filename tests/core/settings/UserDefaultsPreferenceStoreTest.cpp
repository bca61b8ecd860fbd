// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite settings file: persistence across instances and kills, sharing between running
// instances, and recovery from files that are not usable.
#include "settings/UserDefaultsPreferenceStore.h"

#include "AsOrdinaryUser.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace lentara;
using testing_support::asOrdinaryUser;

namespace {

// Exercises the settings file itself, with real files in temporary folders and, where needed, real
// child processes. The simpler tests write with one store, let it close, and read with a second
// one, because only a fresh instance shows what reached the disk. Locking and kill tests fork a
// child that reports its progress over a pipe, so that the parent acts at a known point and not
// after a guessed delay. The two parameterised suites separate places where no file can be used,
// which leave the settings in memory, from unusable files, which are moved aside and replaced.
const QString kSpeed = QStringLiteral("lastSpeed");
const QString kTempo = QStringLiteral("metronomeTempo");
const QString kRecents = QStringLiteral("recentAudioFiles");

// Returns empty bytes both for an empty file and for one that cannot be opened, so callers that
// care must rule out the empty result.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file's content; the folder must exist. A failed assertion just leaves this
// function, so the caller goes on unless it checks HasFatalFailure.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs SQL on a file with a plain connection, as another program would.
void runSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // Copied into a string first, because SQLite's message is freed on the next line but still
    // needed for the assertion at the end.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    // Comes after the clean-up, so a failing statement does not leave the connection open and the
    // file locked.
    ASSERT_EQ(code, SQLITE_OK) << message;
}

class UserDefaultsPreferenceStoreTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The Lentara folder does not exist at the start. A store creates it, but a test that writes
    // the file by other means has to make the folder first.
    QString path() const { return m_dir.filePath("Lentara/settings.sqlite"); }

    QTemporaryDir m_dir;
};

// Opening alone has to create both levels, before any value is stored. Nothing was there, so
// nothing may be reported as moved aside.
TEST_F(UserDefaultsPreferenceStoreTest, CreatesFolderAndFile) {
    UserDefaultsPreferenceStore store(path());
    EXPECT_TRUE(store.isPersistent());
    EXPECT_TRUE(QFileInfo::exists(path()));
    EXPECT_EQ(store.movedAsidePath(), std::nullopt);
}

TEST_F(UserDefaultsPreferenceStoreTest, StandardPathIsInAppConfigFolder) {
    // The test environment points XDG_CONFIG_HOME at a scratch folder; without an application
    // object the app name is empty, so only the file name and parent are checked.
    const QString standard = UserDefaultsPreferenceStore::standardDatabasePath();
    EXPECT_TRUE(standard.endsWith(QStringLiteral("/settings.sqlite"))) << standard.toStdString();
}

// Each value is chosen to show a particular loss: the sign of zero, NaN turning into null, an
// empty value turning into an absent one, or a blob cut at its NUL byte.
TEST_F(UserDefaultsPreferenceStoreTest, ValuesOfEveryKindSurviveReopening) {
    // The integer is -(2^53 + 1), which a double cannot hold, so a detour through floating point
    // would change it. The blob is given its length of 24 because the NUL after the 19 bytes of
    // JSON would otherwise end it.
    const std::vector<std::pair<QString, PreferenceValue>> values{
        {"real", PreferenceValue(1.23)},
        {"nan", PreferenceValue(std::numeric_limits<double>::quiet_NaN())},
        {"negativeZero", PreferenceValue(-0.0)},
        {"integer", PreferenceValue(qint64{-9007199254740993})},
        {"boolean", PreferenceValue(true)},
        {"text", PreferenceValue(QString::fromUtf8("“Music” — 1.25×"))},
        {"emptyText", PreferenceValue(QString())},
        {"blob", PreferenceValue(QByteArray("[{\"key\":\"path:ab\"}]\0tail", 24))},
        {"emptyBlob", PreferenceValue(QByteArray())},
    };
    {
        // Destroyed at the end of the scope, so the values below are read from a closed file and
        // not through the instance that wrote them.
        UserDefaultsPreferenceStore store(path());
        for (const auto& [key, value] : values) {
            store.store(value, key);
        }
    }
    UserDefaultsPreferenceStore reopened(path());
    for (const auto& [key, value] : values) {
        const auto read = reopened.storedValue(key);
        ASSERT_TRUE(read.has_value()) << key.toStdString();
        EXPECT_TRUE(*read == value) << key.toStdString();
    }
}

// A fallback saved by mistake would freeze today's default in the file and outlive a later change
// of it.
TEST_F(UserDefaultsPreferenceStoreTest, FallbacksAreNeverWrittenToTheFile) {
    {
        UserDefaultsPreferenceStore store(path());
        store.registerFallbacks({{kSpeed, PreferenceValue(1.0)}, {kTempo, PreferenceValue(100)}});
        store.store(PreferenceValue(1.5), kSpeed);
    }
    UserDefaultsPreferenceStore reopened(path());
    // No fallbacks are registered on this instance, so 100 could only come from the file.
    EXPECT_EQ(reopened.storedValue(kTempo), std::nullopt);
    EXPECT_EQ(reopened.doubleValue(kSpeed), 1.5);
}

// Removal has to delete the row in the file as well, not just hide the value in the running
// instance.
TEST_F(UserDefaultsPreferenceStoreTest, RemovalSurvivesReopening) {
    {
        UserDefaultsPreferenceStore store(path());
        store.store(PreferenceValue(1.5), kSpeed);
        store.store(std::nullopt, kSpeed);
    }
    UserDefaultsPreferenceStore reopened(path());
    EXPECT_EQ(reopened.storedValue(kSpeed), std::nullopt);
}

// Keys may contain quotes and SQL text and must still be treated as plain names.
TEST_F(UserDefaultsPreferenceStoreTest, KeyIsBoundNotSpliced) {
    const QString hostile = QStringLiteral("x'); DROP TABLE preferences; --");
    {
        UserDefaultsPreferenceStore store(path());
        store.store(PreferenceValue(1), hostile);
        store.store(PreferenceValue(2), kTempo);
    }
    UserDefaultsPreferenceStore reopened(path());
    // The odd key gives back its own value, and the next line shows that the table and its other
    // row are intact.
    EXPECT_EQ(reopened.integerValue(hostile), 1);
    EXPECT_EQ(reopened.integerValue(kTempo), 2);
}

// Each store call must write its own key and nothing else. If an instance wrote back everything it
// knew, the last write by first would drop the tempo that second had stored in between.
TEST_F(UserDefaultsPreferenceStoreTest, TwoInstancesKeepEachOthersWritesOfOtherKeys) {
    // Both instances stay open through the whole exchange, as two running copies of the program
    // would.
    UserDefaultsPreferenceStore first(path());
    UserDefaultsPreferenceStore second(path());
    first.store(PreferenceValue(1.25), kSpeed);
    second.store(PreferenceValue(120), kTempo);
    first.store(PreferenceValue(QByteArray("[]")), kRecents);
    // Reads are not cached: each instance sees the other's latest write.
    EXPECT_EQ(first.integerValue(kTempo), 120);
    EXPECT_EQ(second.doubleValue(kSpeed), 1.25);

    // Opened last to confirm that all three writes are in the file and not merely visible to the
    // instances involved.
    UserDefaultsPreferenceStore third(path());
    EXPECT_EQ(third.doubleValue(kSpeed), 1.25);
    EXPECT_EQ(third.integerValue(kTempo), 120);
    EXPECT_EQ(third.dataValue(kRecents), QByteArray("[]"));
}

// Another process holds the write lock for a moment; the store waits instead of failing.
TEST_F(UserDefaultsPreferenceStoreTest, WaitsForAnotherWritersLock) {
    // Opened and used before the fork so that the preferences table exists when the child inserts
    // into it.
    UserDefaultsPreferenceStore store(path());
    store.store(PreferenceValue(1.0), kSpeed);

    // Carries one byte from child to parent, telling whether the lock was taken. The parent blocks
    // on it, so the order of events does not depend on timing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child opens a connection of its own, because a SQLite connection must not be used
        // across a fork.
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path()).constData(), &db);
        // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first
        // write.
        int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        code |=
            sqlite3_exec(db, "INSERT OR REPLACE INTO preferences VALUES ('other', 'integer', 7)",
                         nullptr, nullptr, nullptr);
        // SQLITE_OK is 0, so the codes joined with |= stay 0 only if both statements succeeded.
        const char byte = code == SQLITE_OK ? 1 : 0;
        [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
        ::usleep(300 * 1000);
        // Ends the 300 ms hold and makes the child's row visible. The child then leaves through
        // _exit, which runs no destructors on the parent's objects it inherited.
        code |= sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(code == SQLITE_OK ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    // Returns once the child has reported, or with 0 if it ended without a word, which fails the
    // test in place of hanging it.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 1) << "the child could not take the lock";

    // Called while the child still holds the lock, so it has to wait for the commit and then
    // succeed.
    store.store(PreferenceValue(1.75), kSpeed);
    EXPECT_TRUE(store.isPersistent());

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A nonzero exit would mean the child's commit failed, and the check for its row below would
    // then prove nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    UserDefaultsPreferenceStore reopened(path());
    EXPECT_EQ(reopened.doubleValue(kSpeed), 1.75);
    // Both writers' rows are present: waiting must not end in one overwriting the other.
    EXPECT_EQ(reopened.integerValue("other"), 7);
}

// Holds the write lock of `path` in a child process for `milliseconds`; returns the child once
// the lock is taken.
pid_t holdWriteLock(const QString& path, int milliseconds) {
    // Returns -1 if the pipe, the fork or the lock fails. After a failed fork the parent closes
    // the sole write end, so the read meets the end of the pipe and locked stays false. On success
    // the caller has to collect the child with waitpid.
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        // Takes the lock without changing anything; the later ROLLBACK gives it up and leaves the
        // file as it was.
        const int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const char byte = code == SQLITE_OK ? 1 : 0;
        [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
        ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(code == SQLITE_OK ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child has tried to take the lock, so a valid return means that the lock is
    // already held.
    const bool locked = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    return locked ? child : -1;
}

// A lock held past the wait: the value is kept in memory for this run and written with the
// next store that gets through, not lost.
TEST_F(UserDefaultsPreferenceStoreTest, WriteThatTimesOutIsKeptAndWrittenLater) {
    UserDefaultsPreferenceStore store(path());
    store.store(PreferenceValue(1.0), kSpeed);
    // Holding for one second longer than the store's own time limit makes sure that the next write
    // gives up before the lock is released.
    const pid_t child =
        holdWriteLock(path(), UserDefaultsPreferenceStore::busyTimeoutMilliseconds + 1000);
    ASSERT_GT(child, 0);
    // Blocks for the busy timeout and then returns without having reached the file.
    store.store(PreferenceValue(1.5), kSpeed);
    // isPersistent reports the current state, not a permanent verdict: it is false while a value
    // is waiting and true again after the next successful store.
    EXPECT_FALSE(store.isPersistent());
    EXPECT_EQ(store.doubleValue(kSpeed), 1.5);
    int status = 0;
    // Waiting for the child's end guarantees that the lock is free before the next store.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // Stores a different key, so the 1.5 found below can only have been carried along from the
    // write that timed out.
    store.store(PreferenceValue(66), kTempo);
    EXPECT_TRUE(store.isPersistent());
    UserDefaultsPreferenceStore reopened(path());
    EXPECT_EQ(reopened.doubleValue(kSpeed), 1.5);
    EXPECT_EQ(reopened.integerValue(kTempo), 66);
}

// A child stores an increasing counter and reports each value once store() has returned; the
// parent kills it with SIGKILL at an arbitrary moment. Every reported value must be in the file,
// and the file must still open cleanly.
TEST_F(UserDefaultsPreferenceStoreTest, StoreIsDurableWhenTheProcessIsKilled) {
    // Makes the folder in the parent, before the child starts.
    QDir().mkpath(QFileInfo(path()).path());
    // Carries each finished counter value from child to parent; eight bytes are small enough for a
    // pipe to pass whole.
    int reports[2];
    ASSERT_EQ(::pipe(reports), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(reports[0]);
        UserDefaultsPreferenceStore store(path());
        for (qint64 counter = 1; counter < 1000000; ++counter) {
            // The tempo is stored first and the blob second, and only then is the round reported.
            // The checks on saved and on the blob's size depend on this order.
            store.store(PreferenceValue(counter), kTempo);
            // The blob's length follows from the counter: round 57 writes 200 bytes, 100 for each
            // digit.
            store.store(PreferenceValue(QByteArray::number(counter).repeated(100)), kRecents);
            if (::write(reports[1], &counter, sizeof counter) != sizeof counter) {
                ::_exit(2);
            }
        }
        ::_exit(3);
    }
    ::close(reports[1]);
    qint64 confirmed = 0;
    // Lets at least 40 rounds finish, so that the kill falls into steady writing and not into the
    // creation of the file.
    while (confirmed < 40) {
        // A child that ended early closes the pipe, which makes read return 0 and stops the test
        // here.
        ASSERT_EQ(::read(reports[0], &confirmed, sizeof confirmed), ssize_t(sizeof confirmed));
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Proves that the child died from the signal; an exit code of 2 or 3 would mean that it had
    // stopped by itself.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Reports written before the kill and not read yet.
    qint64 later = 0;
    // The loop ends when the pipe is empty and closed, which is certain because the child is dead
    // and the parent has shut its own write end.
    while (::read(reports[0], &later, sizeof later) == ssize_t(sizeof later)) {
        confirmed = later;
    }
    ::close(reports[0]);

    UserDefaultsPreferenceStore reopened(path());
    // A kill may leave SQLite's log beside the file, and opening must recover from that without
    // taking the file for damaged.
    EXPECT_EQ(reopened.movedAsidePath(), std::nullopt);
    EXPECT_TRUE(reopened.isPersistent());
    const qint64 saved = reopened.integerValue(kTempo);
    EXPECT_GE(saved, confirmed);
    // One more than the last report is allowed: if 57 was reported and the kill came after 58 was
    // stored but before it was reported, 58 is right.
    EXPECT_LE(saved, confirmed + 1);
    // Both keys of one round are written before it is reported.
    EXPECT_GE(reopened.dataValue(kRecents).value_or(QByteArray()).size(),
              QByteArray::number(confirmed).size() * 100);
}

// The narrowest case of the test above: a single write, with no later one that could help it to
// the disk.
TEST_F(UserDefaultsPreferenceStoreTest, SingleStoreSurvivesSigkillRightAfter) {
    // The fast style forks and runs the statement in place. The threadsafe style would start the
    // test anew in the child, with another temporary folder, and the parent would then look for
    // the value in the wrong one.
    GTEST_FLAG_SET(death_test_style, "fast");
    QDir().mkpath(QFileInfo(path()).path());
    // The block runs in a child process. raise(SIGKILL) ends it before the store's destructor can
    // run, so the value must be saved by store() itself.
    EXPECT_EXIT(
        {
            UserDefaultsPreferenceStore store(path());
            store.store(PreferenceValue(1.35), kSpeed);
            ::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    UserDefaultsPreferenceStore reopened(path());
    EXPECT_EQ(reopened.doubleValue(kSpeed), 1.35);
}

// Config locations where no file can exist: the settings live in memory for the run.
struct UnavailableCase {
    const char* name;
    // Prepares the temporary folder and returns the database path to use.
    std::function<QString(const QTemporaryDir&)> prepare;
    // Relies on file permissions, which do not hold back the superuser: run as an ordinary user.
    bool needsUnprivilegedUser = false;
};

// Holds no folder, because the test makes its own inside the code that may run as another user.
class UnavailableLocation : public testing::TestWithParam<UnavailableCase> {};

// Goes through fallback, store, removal and a blob to show that the memory-only mode behaves like
// the normal one: 100, then 140, then 100 again.
TEST_P(UnavailableLocation, KeepsValuesInMemory) {
    // A lambda, so that the same steps can be run directly or through asOrdinaryUser.
    const auto check = [&] {
        // Created within the lambda so that the folder belongs to whichever user runs the check.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = GetParam().prepare(dir);
        UserDefaultsPreferenceStore store(path);
        EXPECT_FALSE(store.isPersistent());
        store.registerFallbacks({{kTempo, PreferenceValue(100)}});
        EXPECT_EQ(store.integerValue(kTempo), 100);
        store.store(PreferenceValue(140), kTempo);
        EXPECT_EQ(store.integerValue(kTempo), 140);
        store.store(std::nullopt, kTempo);
        EXPECT_EQ(store.integerValue(kTempo), 100);
        store.store(PreferenceValue(QByteArray("[]")), kRecents);
        EXPECT_EQ(store.dataValue(kRecents), QByteArray("[]"));
        // An obstacle at the location is not an unreadable settings file, so it must be left where
        // it is.
        EXPECT_EQ(store.movedAsidePath(), std::nullopt);
    };
    if (GetParam().needsUnprivilegedUser) {
        asOrdinaryUser(check);
    } else {
        check();
    }
}

// Covers a plain file in place of a parent folder, a folder in place of the database, no path
// given, and a folder that does not allow new files. The last one sets the flag, since permissions
// would not stop the superuser.
INSTANTIATE_TEST_SUITE_P(
    UserDefaultsPreferenceStore, UnavailableLocation,
    testing::ValuesIn(std::vector<UnavailableCase>{
        {"FolderIsAFile",
         [](const QTemporaryDir& dir) {
             // With "config" being a file, neither config/Lentara nor anything below it can be
             // created.
             writeFile(dir.filePath("config"), "a plain file where the folder should be");
             return dir.filePath("config/Lentara/settings.sqlite");
         }},
        {"DatabaseIsAFolder",
         [](const QTemporaryDir& dir) {
             QDir(dir.path()).mkpath("settings.sqlite");
             return dir.filePath("settings.sqlite");
         }},
        {"NoPath", [](const QTemporaryDir&) { return QString(); }},
        {"ReadOnlyFolder",
         [](const QTemporaryDir& dir) {
             QDir(dir.path()).mkpath("locked");
             // Read and execute rights let the folder be listed and entered, but without write
             // permission no database can be created in it.
             QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner |
                                                               QFile::ReadGroup | QFile::ExeGroup);
             return dir.filePath("locked/settings.sqlite");
         },
         true},
    }),
    [](const testing::TestParamInfo<UnavailableCase>& info) { return info.param.name; });

// Files that are there but are not a settings database of ours.
struct UnusableCase {
    const char* name;
    // Puts the unusable file at the given path. It has to leave a file that is not empty, because
    // an empty one counts as a new database.
    std::function<void(const QString& path)> make;
};

class UnusableFile : public testing::TestWithParam<UnusableCase> {};

// Checks the whole recovery: the old file is renamed with its bytes unchanged, a working one takes
// its place in the same run, and the next start finds nothing left to repair.
TEST_P(UnusableFile, IsMovedAsideAndAFreshFileStarted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.sqlite");
    GetParam().make(path);
    // An assertion that fails inside make leaves only that function, so the failure has to be
    // looked for here.
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // Read before the store touches the path, to compare with the file that was moved aside.
    const QByteArray original = readFile(path);
    ASSERT_FALSE(original.isEmpty());

    {
        UserDefaultsPreferenceStore store(path);
        ASSERT_TRUE(store.movedAsidePath().has_value());
        const QString aside = *store.movedAsidePath();
        // Only the beginning of the name is checked; what follows the prefix is left open.
        EXPECT_TRUE(aside.startsWith(path + QLatin1String(".unreadable-"))) << aside.toStdString();
        // Kept byte for byte for recovery, never deleted.
        EXPECT_EQ(readFile(aside), original);
        EXPECT_TRUE(store.isPersistent());
        store.registerFallbacks({{kTempo, PreferenceValue(100)}});
        EXPECT_EQ(store.integerValue(kTempo), 100);
        store.store(PreferenceValue(90), kTempo);
    }
    UserDefaultsPreferenceStore reopened(path);
    // The replacement must pass as a proper settings file, or each start would move another one
    // aside.
    EXPECT_EQ(reopened.movedAsidePath(), std::nullopt);
    EXPECT_EQ(reopened.integerValue(kTempo), 90);
}

// A settings file with a few values, closed, so that it has no log file beside it.
void makeValidFile(const QString& path) {
    UserDefaultsPreferenceStore store(path);
    // 200 values of 100 bytes make at least 20,000 bytes, so the file spans several pages. The
    // cases that cut it in half or overwrite bytes from 4104 on need that much content.
    for (int i = 0; i < 200; ++i) {
        store.store(PreferenceValue(QByteArray(100, char('a' + i % 26))),
                    QStringLiteral("key%1").arg(i));
    }
}

// The rows fail at different depths: content that is no database, databases cut short or damaged
// inside, and sound databases whose tables are not the expected ones. Checking the file header
// alone would let most of them pass.
INSTANTIATE_TEST_SUITE_P(
    UserDefaultsPreferenceStore, UnusableFile,
    testing::ValuesIn(std::vector<UnusableCase>{
        {"NotSqlite",
         [](const QString& path) {
             writeFile(path, QByteArray("skipInterval=15\nlastSpeed=1.0\n").repeated(200));
         }},
        {"ShortGarbage", [](const QString& path) { writeFile(path, "x"); }},
        {"TruncatedToHeader",
         [](const QString& path) {
             makeValidFile(path);
             // 100 bytes is the length of SQLite's file header, so the file still looks like a
             // database at its start but has no content.
             QFile(path).resize(100);
         }},
        {"TruncatedMidway",
         [](const QString& path) {
             makeValidFile(path);
             QFile file(path);
             file.resize(file.size() / 2);
         }},
        {"DamagedPage",
         [](const QString& path) {
             makeValidFile(path);
             QFile file(path);
             // ReadWrite keeps the existing content, so just the bytes written below change.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Starts past the first 4096 bytes, so the header and the start of the file stay
             // intact and the damage, up to byte 6104, is found only by looking further in.
             file.seek(4096 + 8);
             file.write(QByteArray(2000, '\xee'));
         }},
        {"TableOfAnotherShape",
         [](const QString& path) {
             // The table has the right name but other columns, so finding a table called
             // preferences is not enough.
             runSql(path, "CREATE TABLE preferences (name TEXT, data BLOB);"
                          "INSERT INTO preferences VALUES ('skipInterval', x'00');");
         }},
        {"TableWithExtraColumn",
         [](const QString& path) {
             // The expected columns are all there; the additional one alone makes the table
             // unusable, since rows are inserted without naming columns.
             runSql(path, "CREATE TABLE preferences (key TEXT NOT NULL PRIMARY KEY, kind TEXT "
                          "NOT NULL, value, extra);");
         }},
        {"AnotherProgramsDatabase",
         [](const QString& path) {
             // A sound database without a preferences table is not adopted. Compare the last test,
             // where a foreign table beside ours does no harm.
             runSql(path, "CREATE TABLE songs (id INTEGER PRIMARY KEY, title TEXT);"
                          "INSERT INTO songs (title) VALUES ('x');");
         }},
    }),
    [](const testing::TestParamInfo<UnusableCase>& info) { return info.param.name; });

// A settings file that can be read but not written: its values apply for the run, and what the
// user changes holds in memory.
// Permissions do not hold back the superuser: run as an ordinary user.
TEST_F(UserDefaultsPreferenceStoreTest, ReadOnlyFileKeepsItsValuesForTheRun) {
    // Everything runs inside the callback, including the first write, so that the file belongs to
    // the user whose permissions are then taken away.
    asOrdinaryUser(
        [&] {
            {
                UserDefaultsPreferenceStore store(path());
                store.store(PreferenceValue(140), kTempo);
                store.store(PreferenceValue(1.5), kSpeed);
            }
            const QString folder = QFileInfo(path()).path();
            // Both are locked: the file so that it cannot be changed, and the folder so that no
            // journal can be created beside it.
            QFile::setPermissions(path(), QFile::ReadOwner);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            {
                UserDefaultsPreferenceStore store(path());
                EXPECT_FALSE(store.isPersistent());
                // A file that is merely read-only is not damaged, so it is neither moved nor
                // replaced.
                EXPECT_EQ(store.movedAsidePath(), std::nullopt);
                // The saved value is still read, unlike in the UnavailableLocation cases, where
                // there is nothing to load.
                EXPECT_EQ(store.integerValue(kTempo), 140);
                store.store(PreferenceValue(90), kTempo);
                // Removal has to hide the 1.5 that is still in the file and cannot be deleted
                // there.
                store.store(std::nullopt, kSpeed);
                EXPECT_EQ(store.integerValue(kTempo), 90);
                EXPECT_EQ(store.storedValue(kSpeed), std::nullopt);
            }
            // Write permission is given back so that the file can be opened normally and the
            // temporary folder can be cleared away.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
            UserDefaultsPreferenceStore reopened(path());
            // 140 and not 90: the change made while the file was read-only ended with that run.
            EXPECT_EQ(reopened.integerValue(kTempo), 140);
        },
        {m_dir.path()});
}

// SQLite takes a file of zero bytes for a new, empty database, so there is nothing to rescue. A
// single byte of other content, as in ShortGarbage, is already treated as unusable.
TEST_F(UserDefaultsPreferenceStoreTest, EmptyFileIsStartedAsNewDatabase) {
    // The store would create the folder, but here the file is written first.
    QDir().mkpath(QFileInfo(path()).path());
    writeFile(path(), QByteArray());
    UserDefaultsPreferenceStore store(path());
    EXPECT_EQ(store.movedAsidePath(), std::nullopt);
    EXPECT_TRUE(store.isPersistent());
}

// One odd row must not cost the user the whole file: it is passed over when read, and the other
// settings stay usable.
TEST_F(UserDefaultsPreferenceStoreTest, RowOfUnknownFormReadsAsFallback) {
    {
        UserDefaultsPreferenceStore store(path());
        store.store(PreferenceValue(120), kTempo);
    }
    // Makes two kinds of bad row: one whose kind is unknown, and one whose kind is known but whose
    // value does not fit it, being text under 'integer'.
    runSql(path(), "UPDATE preferences SET kind = 'date' WHERE key = 'metronomeTempo';"
                   "INSERT INTO preferences VALUES ('lastSpeed', 'integer', 'not a number');");
    UserDefaultsPreferenceStore store(path());
    EXPECT_EQ(store.movedAsidePath(), std::nullopt);
    store.registerFallbacks({{kTempo, PreferenceValue(100)}, {kSpeed, PreferenceValue(1.0)}});
    // The 120 is still in the row, but with an unknown kind it is not used and the fallback 100
    // applies.
    EXPECT_EQ(store.integerValue(kTempo), 100);
    EXPECT_EQ(store.doubleValue(kSpeed), 1.0);
}

// The check of the file's shape concerns our own table; others are tolerated, so a file that has
// gained a table still opens with its settings.
TEST_F(UserDefaultsPreferenceStoreTest, OtherTablesBesideOursAreKept) {
    {
        UserDefaultsPreferenceStore store(path());
        store.store(PreferenceValue(120), kTempo);
    }
    runSql(path(), "CREATE TABLE later_version (x);");
    UserDefaultsPreferenceStore store(path());
    EXPECT_EQ(store.movedAsidePath(), std::nullopt);
    EXPECT_EQ(store.integerValue(kTempo), 120);
}

} // namespace
