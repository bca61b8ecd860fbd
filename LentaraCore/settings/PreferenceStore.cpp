// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/PreferenceStore.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lentara {

// Turns a tagged value into the type a caller asks for. The typed readers at the end fetch through
// the subclass's storedValue(), then pass the result through a converting method for numbers and
// booleans or an exact one for text and blobs. They also settle what an absent result becomes:
// zero or false for the former, nullopt for the latter.
std::optional<double> PreferenceValue::toReal() const {
    switch (kind()) {
    case Kind::real:
        return std::get<double>(m_value);
    case Kind::integer:
        // Whole numbers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(std::get<qint64>(m_value));
    case Kind::boolean:
        return std::get<bool>(m_value) ? 1.0 : 0.0;
    case Kind::text:
    case Kind::blob:
        break;
    }
    return std::nullopt;
}

std::optional<qint64> PreferenceValue::toInteger() const {
    switch (kind()) {
    case Kind::real: {
        const double value = std::get<double>(m_value);
        // Converting a non-finite or out-of-range double to an integer is undefined; saturate.
        if (std::isnan(value)) {
            return 0;
        }
        constexpr double kLimit = 9223372036854775808.0; // 2^63
        // The largest qint64, 2^63 - 1, has no exact double, so the bound is 2^63 itself and
        // equality must saturate too.
        if (value >= kLimit) {
            return std::numeric_limits<qint64>::max();
        }
        // Strictly less, because -2^63 exists in both types and converts exactly.
        if (value < -kLimit) {
            return std::numeric_limits<qint64>::min();
        }
        return static_cast<qint64>(std::trunc(value));
    }
    case Kind::integer:
        return std::get<qint64>(m_value);
    case Kind::boolean:
        return std::get<bool>(m_value) ? 1 : 0;
    case Kind::text:
    case Kind::blob:
        break;
    }
    return std::nullopt;
}

std::optional<bool> PreferenceValue::toBool() const {
    switch (kind()) {
    case Kind::real: {
        const double value = std::get<double>(m_value);
        // The NaN test is needed because NaN != 0.0 is true. Nothing is truncated here, so 0.5
        // gives true although toInteger() gives 0.
        return !std::isnan(value) && value != 0.0;
    }
    case Kind::integer:
        return std::get<qint64>(m_value) != 0;
    case Kind::boolean:
        return std::get<bool>(m_value);
    case Kind::text:
    case Kind::blob:
        break;
    }
    return std::nullopt;
}

std::optional<double> PreferenceValue::real() const {
    if (const auto* value = std::get_if<double>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<qint64> PreferenceValue::integer() const {
    if (const auto* value = std::get_if<qint64>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<bool> PreferenceValue::boolean() const {
    if (const auto* value = std::get_if<bool>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<QString> PreferenceValue::text() const {
    if (const auto* value = std::get_if<QString>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<QByteArray> PreferenceValue::blob() const {
    if (const auto* value = std::get_if<QByteArray>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

bool PreferenceValue::operator==(const PreferenceValue& other) const {
    // Kinds are not converted for comparison: integer 1, real 1.0 and boolean true all differ.
    if (kind() != other.kind()) {
        return false;
    }
    if (kind() == Kind::real) {
        // Comparing bits also tells 0.0 from -0.0, and NaNs with different payloads from each
        // other.
        return std::bit_cast<std::uint64_t>(std::get<double>(m_value)) ==
               std::bit_cast<std::uint64_t>(std::get<double>(other.m_value));
    }
    return m_value == other.m_value;
}

PreferenceStore::~PreferenceStore() = default;

double PreferenceStore::doubleValue(const QString& key) const {
    const auto value = storedValue(key);
    return value ? value->toReal().value_or(0.0) : 0.0;
}

qint64 PreferenceStore::integerValue(const QString& key) const {
    const auto value = storedValue(key);
    // A stored text or blob gives 0 without trying the fallback, since storedValue() has already
    // chosen: the text "150" reads as 0.
    return value ? value->toInteger().value_or(0) : 0;
}

bool PreferenceStore::boolValue(const QString& key) const {
    const auto value = storedValue(key);
    return value ? value->toBool().value_or(false) : false;
}

std::optional<QString> PreferenceStore::stringValue(const QString& key) const {
    const auto value = storedValue(key);
    // Numbers are not formatted as text: a stored integer 5 gives nullopt.
    return value ? value->text() : std::nullopt;
}

std::optional<QByteArray> PreferenceStore::dataValue(const QString& key) const {
    const auto value = storedValue(key);
    return value ? value->blob() : std::nullopt;
}

} // namespace lentara
