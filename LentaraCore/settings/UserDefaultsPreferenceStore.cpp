// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/UserDefaultsPreferenceStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <vector>

namespace lentara {

namespace {

// Marks the file as ours for tools that read the header ("LNTA").
constexpr int kApplicationId = 0x4C4E5441;

const char* kindName(PreferenceValue::Kind kind) {
    switch (kind) {
    case PreferenceValue::Kind::real:
        return "real";
    case PreferenceValue::Kind::integer:
        return "integer";
    case PreferenceValue::Kind::boolean:
        return "boolean";
    case PreferenceValue::Kind::text:
        return "text";
    case PreferenceValue::Kind::blob:
        return "blob";
    }
    return "";
}

// SQLite takes a file shorter than its header for an empty database and would write over it.
// An empty file is left to SQLite: in WAL mode the data may still be in the log beside it.
bool hasSqliteHeader(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return true;
    }
    static const QByteArray kMagic("SQLite format 3\0", 16);
    const QByteArray head = file.read(kMagic.size());
    return kMagic.startsWith(head);
}

bool isCorruption(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Resets a prepared statement when the scope ends, so it holds no read lock.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement)
        : m_statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_statement;
};

void bindText(sqlite3_stmt* statement, int index, const QByteArray& utf8) {
    sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
}

// The row's value in the form written by bindValue(), or absent when the row has another form.
std::optional<PreferenceValue> columnValue(sqlite3_stmt* statement, int kindColumn,
                                           int valueColumn) {
    const auto* kindText =
        reinterpret_cast<const char*>(sqlite3_column_text(statement, kindColumn));
    if (!kindText) {
        return std::nullopt;
    }
    const QByteArray kind(kindText);
    const int type = sqlite3_column_type(statement, valueColumn);
    if (kind == "real") {
        // SQLite keeps not-a-number as NULL.
        if (type == SQLITE_NULL) {
            return PreferenceValue(std::numeric_limits<double>::quiet_NaN());
        }
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
            return PreferenceValue(sqlite3_column_double(statement, valueColumn));
        }
    } else if (kind == "integer" && type == SQLITE_INTEGER) {
        return PreferenceValue(qint64{sqlite3_column_int64(statement, valueColumn)});
    } else if (kind == "boolean" && type == SQLITE_INTEGER) {
        return PreferenceValue(sqlite3_column_int64(statement, valueColumn) != 0);
    } else if (kind == "text" && type == SQLITE_TEXT) {
        const auto* text =
            reinterpret_cast<const char*>(sqlite3_column_text(statement, valueColumn));
        const int size = sqlite3_column_bytes(statement, valueColumn);
        return PreferenceValue(QString::fromUtf8(text, size));
    } else if (kind == "blob" && type == SQLITE_BLOB) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, valueColumn));
        const int size = sqlite3_column_bytes(statement, valueColumn);
        return PreferenceValue(size > 0 ? QByteArray(data, size) : QByteArray(""));
    }
    return std::nullopt;
}

void bindValue(sqlite3_stmt* statement, int index, const PreferenceValue& value) {
    switch (value.kind()) {
    case PreferenceValue::Kind::real: {
        const double real = *value.real();
        if (std::isnan(real)) {
            sqlite3_bind_null(statement, index);
        } else {
            sqlite3_bind_double(statement, index, real);
        }
        break;
    }
    case PreferenceValue::Kind::integer:
        sqlite3_bind_int64(statement, index, *value.integer());
        break;
    case PreferenceValue::Kind::boolean:
        sqlite3_bind_int64(statement, index, *value.boolean() ? 1 : 0);
        break;
    case PreferenceValue::Kind::text:
        bindText(statement, index, value.text()->toUtf8());
        break;
    case PreferenceValue::Kind::blob: {
        const QByteArray blob = *value.blob();
        // A null pointer would store NULL rather than an empty blob.
        if (blob.isEmpty()) {
            sqlite3_bind_zeroblob(statement, index, 0);
        } else {
            sqlite3_bind_blob(statement, index, blob.constData(), static_cast<int>(blob.size()),
                              SQLITE_TRANSIENT);
        }
        break;
    }
    }
}

} // namespace

// One connection to the settings file with its prepared statements.
class UserDefaultsPreferenceStore::Database {
public:
    enum class OpenResult { ready, readOnly, unusable, unavailable };

    ~Database() {
        m_select.reset();
        m_upsert.reset();
        m_remove.reset();
        sqlite3_close(m_db);
    }

    // `unusable` means the file exists but is not a settings database of ours (move it aside);
    // `unavailable` that it cannot be opened or created at all right now.
    OpenResult open(const QString& path) {
        if (!hasSqliteHeader(path)) {
            return OpenResult::unusable;
        }
        const QByteArray encoded = QFile::encodeName(path);
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(encoded.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            return OpenResult::unavailable;
        }
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, busyTimeoutMilliseconds);

        // Reads the header first: a file that is not SQLite fails here.
        int code = checkIntegrity();
        if (code != SQLITE_OK) {
            return isCorruption(code) ? OpenResult::unusable : OpenResult::unavailable;
        }
        code = checkShape();
        if (code != SQLITE_OK) {
            return isCorruption(code) ? OpenResult::unusable : OpenResult::unavailable;
        }
        if (sqlite3_db_readonly(m_db, "main") == 1) {
            return prepare() == SQLITE_OK && m_hasTable ? OpenResult::readOnly
                                                        : OpenResult::unavailable;
        }
        // WAL: a commit appends to the log, readers of another instance are not blocked, and a
        // killed or crashed process loses nothing that was committed. NORMAL syncs the log at
        // checkpoints rather than at every commit: the file stays consistent through a power
        // loss, which may take back the last moments' commits, and a store costs tens of
        // microseconds instead of a disk flush of several milliseconds.
        if (exec("PRAGMA journal_mode=WAL") != SQLITE_OK ||
            exec("PRAGMA synchronous=NORMAL") != SQLITE_OK) {
            return OpenResult::unavailable;
        }
        if (!m_hasTable) {
            code = exec("CREATE TABLE IF NOT EXISTS preferences ("
                        "key TEXT NOT NULL PRIMARY KEY, kind TEXT NOT NULL, value)");
            if (code == SQLITE_OK) {
                code =
                    exec(QByteArray("PRAGMA application_id=") + QByteArray::number(kApplicationId));
            }
            if (code != SQLITE_OK) {
                return isCorruption(code) ? OpenResult::unusable : OpenResult::unavailable;
            }
            m_hasTable = true;
        }
        return prepare() == SQLITE_OK ? OpenResult::ready : OpenResult::unavailable;
    }

    // Opens the file read-only as it stands, for when it cannot be opened normally (a read-only
    // folder keeps SQLite from making the companion files that WAL reading needs). Commits that
    // are still in a log beside it are not seen.
    bool openSnapshot(const QString& path) {
        QUrl uri = QUrl::fromLocalFile(path);
        uri.setQuery(QStringLiteral("immutable=1"));
        const QByteArray encoded = uri.toEncoded();
        const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
        return sqlite3_open_v2(encoded.constData(), &m_db, flags, nullptr) == SQLITE_OK &&
               checkShape() == SQLITE_OK && m_hasTable;
    }

    // Every readable row, for a file that can be read but not written.
    QHash<QString, std::optional<PreferenceValue>> readAll() {
        QHash<QString, std::optional<PreferenceValue>> rows;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT key, kind, value FROM preferences", -1, &raw,
                               nullptr) != SQLITE_OK) {
            return rows;
        }
        Statement statement(raw);
        while (sqlite3_step(raw) == SQLITE_ROW) {
            const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
            if (auto value = columnValue(raw, 1, 2); key && value) {
                rows.insert(QString::fromUtf8(key, sqlite3_column_bytes(raw, 0)), value);
            }
        }
        return rows;
    }

    std::optional<PreferenceValue> select(const QString& key) {
        StatementUse use(m_select.get());
        const QByteArray utf8 = key.toUtf8();
        bindText(m_select.get(), 1, utf8);
        if (sqlite3_step(m_select.get()) != SQLITE_ROW) {
            return std::nullopt;
        }
        return columnValue(m_select.get(), 0, 1);
    }

    bool write(const QString& key, const std::optional<PreferenceValue>& value) {
        sqlite3_stmt* statement = value ? m_upsert.get() : m_remove.get();
        StatementUse use(statement);
        const QByteArray utf8 = key.toUtf8();
        bindText(statement, 1, utf8);
        if (value) {
            sqlite3_bind_text(statement, 2, kindName(value->kind()), -1, SQLITE_STATIC);
            bindValue(statement, 3, *value);
        }
        return sqlite3_step(statement) == SQLITE_DONE;
    }

    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    int exec(const QByteArray& sql) { return exec(sql.constData()); }

private:
    int checkIntegrity() {
        sqlite3_stmt* raw = nullptr;
        int code = sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &raw, nullptr);
        if (code != SQLITE_OK) {
            return code;
        }
        Statement statement(raw);
        code = sqlite3_step(raw);
        if (code == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
            return text && qstrcmp(text, "ok") == 0 ? SQLITE_OK : SQLITE_CORRUPT;
        }
        return code == SQLITE_DONE ? SQLITE_OK : code;
    }

    // Our table with exactly our columns, or no table in an otherwise empty file. Other tables
    // beside ours are left alone (a later version may add some).
    int checkShape() {
        sqlite3_stmt* raw = nullptr;
        int code = sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_schema WHERE type='table'", -1,
                                      &raw, nullptr);
        if (code != SQLITE_OK) {
            return code;
        }
        Statement tables(raw);
        bool hasOtherTables = false;
        while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
            if (name && qstrcmp(name, "preferences") == 0) {
                m_hasTable = true;
            } else {
                hasOtherTables = true;
            }
        }
        if (code != SQLITE_DONE) {
            return code;
        }
        if (!m_hasTable) {
            return hasOtherTables ? SQLITE_NOTADB : SQLITE_OK;
        }
        code = sqlite3_prepare_v2(m_db, "PRAGMA table_info(preferences)", -1, &raw, nullptr);
        if (code != SQLITE_OK) {
            return code;
        }
        Statement columns(raw);
        struct Column {
            QByteArray name;
            QByteArray type;
            int notNull;
            int primaryKey;
            bool operator==(const Column&) const = default;
        };
        const std::vector<Column> expected{
            {"key", "TEXT", 1, 1}, {"kind", "TEXT", 1, 0}, {"value", "", 0, 0}};
        std::vector<Column> found;
        while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
            found.push_back(
                {reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)),
                 QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(raw, 2))).toUpper(),
                 sqlite3_column_int(raw, 3), sqlite3_column_int(raw, 5)});
        }
        if (code != SQLITE_DONE) {
            return code;
        }
        return found == expected ? SQLITE_OK : SQLITE_NOTADB;
    }

    int prepare() {
        const auto prepareOne = [this](const char* sql, Statement& into) {
            sqlite3_stmt* raw = nullptr;
            const int code =
                sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
            into.reset(raw);
            return code;
        };
        int code = prepareOne("SELECT kind, value FROM preferences WHERE key = ?1", m_select);
        if (code == SQLITE_OK) {
            code = prepareOne("INSERT INTO preferences (key, kind, value) VALUES (?1, ?2, ?3) "
                              "ON CONFLICT (key) DO UPDATE SET kind = excluded.kind, "
                              "value = excluded.value",
                              m_upsert);
        }
        if (code == SQLITE_OK) {
            code = prepareOne("DELETE FROM preferences WHERE key = ?1", m_remove);
        }
        return code;
    }

    sqlite3* m_db = nullptr;
    bool m_hasTable = false;
    Statement m_select;
    Statement m_upsert;
    Statement m_remove;
};

namespace {

// Renames the database and its companion files to "<path>.unreadable-<UTC time>[-n]", keeping
// them together so the set stays openable. Returns the new name, or absent when the database
// itself could not be renamed (it is then left where it is, never deleted).
std::optional<QString> moveAside(const QString& path) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QLatin1String(UserDefaultsPreferenceStore::movedAsideMarker) + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = path + QLatin1String(UserDefaultsPreferenceStore::movedAsideMarker) + stamp +
                QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(path, aside)) {
        return std::nullopt;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion)) {
            QFile::rename(companion, aside + QLatin1String(suffix));
        }
    }
    return aside;
}

} // namespace

UserDefaultsPreferenceStore::UserDefaultsPreferenceStore()
    : UserDefaultsPreferenceStore(standardDatabasePath()) {}

UserDefaultsPreferenceStore::UserDefaultsPreferenceStore(const QString& databasePath)
    : m_path(databasePath) {
    open();
}

UserDefaultsPreferenceStore::~UserDefaultsPreferenceStore() = default;

QString UserDefaultsPreferenceStore::standardDatabasePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty()) {
        return {};
    }
    return folder + QStringLiteral("/settings.sqlite");
}

void UserDefaultsPreferenceStore::open() {
    if (m_path.isEmpty() || !QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto database = std::make_unique<Database>();
        switch (database->open(m_path)) {
        case Database::OpenResult::ready:
            m_database = std::move(database);
            return;
        case Database::OpenResult::readOnly:
            // Settings that cannot be saved still apply for this run.
            m_unsaved = database->readAll();
            return;
        case Database::OpenResult::unavailable:
            if (QFileInfo(m_path).isFile()) {
                database = std::make_unique<Database>();
                if (database->openSnapshot(m_path)) {
                    m_unsaved = database->readAll();
                }
            }
            return;
        case Database::OpenResult::unusable:
            database.reset();
            if (attempt > 0 || m_movedAsidePath) {
                return;
            }
            m_movedAsidePath = moveAside(m_path);
            if (!m_movedAsidePath) {
                return;
            }
            break;
        }
    }
}

bool UserDefaultsPreferenceStore::isPersistent() const {
    return m_database && m_unsaved.isEmpty();
}

void UserDefaultsPreferenceStore::registerFallbacks(const Table& fallbacks) {
    for (auto it = fallbacks.cbegin(); it != fallbacks.cend(); ++it) {
        m_fallbacks.insert(it.key(), it.value());
    }
}

std::optional<PreferenceValue> UserDefaultsPreferenceStore::storedValue(const QString& key) const {
    if (const auto it = m_unsaved.constFind(key); it != m_unsaved.cend()) {
        if (it.value()) {
            return it.value();
        }
    } else if (m_database) {
        if (auto value = m_database->select(key)) {
            return value;
        }
    }
    if (const auto it = m_fallbacks.constFind(key); it != m_fallbacks.cend()) {
        return it.value();
    }
    return std::nullopt;
}

void UserDefaultsPreferenceStore::store(const std::optional<PreferenceValue>& value,
                                        const QString& key) {
    m_unsaved.insert(key, value);
    writeUnsaved();
}

// Writes every unsaved value in one transaction; on failure they stay in memory, shadowing the
// file, and are tried again with the next store.
bool UserDefaultsPreferenceStore::writeUnsaved() {
    if (!m_database) {
        return false;
    }
    if (m_unsaved.size() == 1) {
        const auto it = m_unsaved.cbegin();
        if (!m_database->write(it.key(), it.value())) {
            return false;
        }
        m_unsaved.clear();
        return true;
    }
    if (m_database->exec("BEGIN IMMEDIATE") != SQLITE_OK) {
        return false;
    }
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it) {
        if (!m_database->write(it.key(), it.value())) {
            m_database->exec("ROLLBACK");
            return false;
        }
    }
    if (m_database->exec("COMMIT") != SQLITE_OK) {
        m_database->exec("ROLLBACK");
        return false;
    }
    m_unsaved.clear();
    return true;
}

} // namespace lentara
