// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <variant>

namespace lentara {

// One stored setting: a real, an integer, a boolean, a text or a byte blob. The kind travels
// with the value, so a value reads back as exactly what was written.
class PreferenceValue {
public:
    enum class Kind { real, integer, boolean, text, blob };

    PreferenceValue(double value)
        : m_value(value) {}
    PreferenceValue(qint64 value)
        : m_value(value) {}
    PreferenceValue(int value)
        : m_value(qint64{value}) {}
    PreferenceValue(bool value)
        : m_value(value) {}
    PreferenceValue(QString value)
        : m_value(std::move(value)) {}
    PreferenceValue(QByteArray value)
        : m_value(std::move(value)) {}
    // A C string would otherwise silently become a boolean.
    PreferenceValue(const char* text)
        : m_value(QString::fromUtf8(text)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // Real, integer and boolean: the kinds the numeric readers accept.
    bool isNumber() const {
        return kind() == Kind::real || kind() == Kind::integer || kind() == Kind::boolean;
    }

    // Numeric conversions for a number or boolean; absent for text and blobs. A real becomes an
    // integer truncated toward zero (saturating at the 64-bit limits, not a number gives 0);
    // a boolean is 0 or 1; a number is true when it is neither 0 nor not a number.
    std::optional<double> toReal() const;
    std::optional<qint64> toInteger() const;
    std::optional<bool> toBool() const;

    // The exact payload of one kind; absent for every other kind.
    std::optional<double> real() const;
    std::optional<qint64> integer() const;
    std::optional<bool> boolean() const;
    std::optional<QString> text() const;
    std::optional<QByteArray> blob() const;

    // Same kind and same payload; reals compare bit for bit, so not-a-number equals itself.
    bool operator==(const PreferenceValue& other) const;

private:
    // Index order equals Kind.
    std::variant<double, qint64, bool, QString, QByteArray> m_value;
};

// The key/value store behind every persistent setting. Lookup order: stored value, then the
// registered fallback, then absent. Fallbacks are never persisted; reads are never cached.
// Main thread only.
class PreferenceStore {
public:
    using Table = QHash<QString, PreferenceValue>;

    PreferenceStore() = default;
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;
    virtual ~PreferenceStore();

    // Makes each value the answer for its key while nothing is stored there; a later
    // registration for the same key replaces the earlier one. Lives in memory only.
    virtual void registerFallbacks(const Table& fallbacks) = 0;
    // The stored value, else the fallback, else absent.
    virtual std::optional<PreferenceValue> storedValue(const QString& key) const = 0;
    // Replaces the stored value; an absent value removes it so the fallback answers again.
    virtual void store(const std::optional<PreferenceValue>& value, const QString& key) = 0;

    // Typed readers over storedValue(). The numeric ones accept any number or boolean and give
    // 0 / false otherwise; text and blobs never convert to numbers.
    double doubleValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    bool boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
};

} // namespace lentara
