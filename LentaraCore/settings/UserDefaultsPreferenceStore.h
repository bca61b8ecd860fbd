// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/PreferenceStore.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace lentara {

// The per-user settings database: a SQLite file under the user's config directory, one row per
// key with its kind. Every store() has reached the file when it returns (a process killed right
// after keeps the value); fallbacks live in memory only; reads are never cached, so values
// written by another running instance are seen. Another writer's lock is waited on briefly.
//
// Never fails: a file that is not a usable settings database (not SQLite, truncated, a table of
// another shape) is moved aside, kept for recovery, and a fresh one started; when no file can
// be opened or written, values live in memory until the object goes away. Main thread only.
class UserDefaultsPreferenceStore final : public PreferenceStore {
public:
    // The standard per-user database, standardDatabasePath().
    UserDefaultsPreferenceStore();
    // The database at `databasePath`; its folder is created when missing.
    explicit UserDefaultsPreferenceStore(const QString& databasePath);
    ~UserDefaultsPreferenceStore() override;

    // "settings.sqlite" in QStandardPaths::AppConfigLocation (~/.config/Lentara).
    static QString standardDatabasePath();
    // The file name used beside a moved-aside database: "<name>.unreadable-<UTC time>".
    static constexpr const char* movedAsideMarker = ".unreadable-";
    // How long a write waits for another instance's lock, in milliseconds.
    static constexpr int busyTimeoutMilliseconds = 2000;

    const QString& databasePath() const { return m_path; }
    // False when the file could not be opened, or a write has not reached it yet: the values
    // concerned are held in memory and written with the next store that succeeds.
    bool isPersistent() const;
    // Where an unusable file found at construction was moved, if one was.
    const std::optional<QString>& movedAsidePath() const { return m_movedAsidePath; }

    void registerFallbacks(const Table& fallbacks) override;
    std::optional<PreferenceValue> storedValue(const QString& key) const override;
    void store(const std::optional<PreferenceValue>& value, const QString& key) override;

private:
    class Database;

    void open();
    bool writeUnsaved();

    QString m_path;
    std::unique_ptr<Database> m_database;
    Table m_fallbacks;
    // Writes that have not reached the file (an absent value is a removal); they shadow it.
    QHash<QString, std::optional<PreferenceValue>> m_unsaved;
    std::optional<QString> m_movedAsidePath;
};

} // namespace lentara
