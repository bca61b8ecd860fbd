// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtEndian>

#include <optional>

namespace lentara {

// The media file a cache entry was made from, as it was then: an entry whose key differs from
// the file's key now is stale.
struct MediaFileKey {
    QString identity;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const MediaFileKey&) const = default;

    // The key of the local file at `url` as it is now; absent when it cannot be read.
    static std::optional<MediaFileKey> of(const QUrl& url);
};

// A folder of cache entries, one file per media file, named after its identity: written whole
// under a temporary name and renamed into place (not synced: a lost entry is made again), kept
// under a total size by dropping the entries used longest ago. The format of an entry is its
// cache's own. Stores never report errors. Any one thread at a time.
class CacheFolder {
public:
    CacheFolder(QString folder, QString suffix, qint64 limitBytes);

    QString pathFor(const MediaFileKey& key) const;
    const QString& folder() const { return m_folder; }

    // The bytes of the entry for `key`; absent when there is none.
    std::optional<QByteArray> read(const MediaFileKey& key) const;
    // Marks the entry for `key` used now: the last to be dropped.
    void markUsed(const MediaFileKey& key) const;
    // The entry for `key` through `decode` (bytes to an optional value), marked used when it
    // decodes.
    template <typename Decode>
    auto load(const MediaFileKey& key, Decode decode) const -> decltype(decode(QByteArray())) {
        const std::optional<QByteArray> bytes = read(key);
        if (!bytes)
            return std::nullopt;
        auto value = decode(*bytes);
        if (value)
            markUsed(key);
        return value;
    }
    // Replaces the entry for `key` with `bytes`, then trims the folder to the limit.
    void write(const MediaFileKey& key, const QByteArray& bytes) const;

private:
    void trim() const;

    QString m_folder;
    QString m_suffix;
    qint64 m_limitBytes;
};

// Little-endian fields and a checksum for the entries' formats.
namespace cacheformat {

// Catches damage, not tampering: 64-bit FNV-1a over little-endian words, then the tail bytes.
quint64 checksum(const char* data, qsizetype size);

// Appends the checksum of everything in `out`.
void seal(QByteArray& out);
// Whether `bytes` end in the checksum of what comes before it.
bool sealed(const QByteArray& bytes);
constexpr qsizetype kSealSize = 8;

template <typename T>
void put(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads little-endian fields in order; `ok` turns false on running past the end.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_bytes(bytes) {}

    template <typename T>
    T take() {
        if (m_at + static_cast<qsizetype>(sizeof(T)) > m_bytes.size()) {
            m_ok = false;
            return T{};
        }
        const T value = qFromLittleEndian<T>(m_bytes.constData() + m_at);
        m_at += sizeof(T);
        return value;
    }
    QByteArray takeBytes(qsizetype count) {
        if (count < 0 || m_at + count > m_bytes.size()) {
            m_ok = false;
            return {};
        }
        QByteArray out = m_bytes.mid(m_at, count);
        m_at += count;
        return out;
    }
    qsizetype position() const { return m_at; }
    bool ok() const { return m_ok; }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

} // namespace cacheformat

} // namespace lentara
