// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Expected.h"

#include <QString>
#include <QStringView>

namespace lentara {

// Why a typed timestamp was rejected; `message()` is shown to the user as it stands.
class TimestampParseError {
public:
    enum class Kind { empty, negative, malformed, tooLarge, componentOutOfRange };
    enum class Component { minutes, seconds };

    static TimestampParseError empty() { return TimestampParseError(Kind::empty); }
    static TimestampParseError negative() { return TimestampParseError(Kind::negative); }
    static TimestampParseError malformed() { return TimestampParseError(Kind::malformed); }
    static TimestampParseError tooLarge() { return TimestampParseError(Kind::tooLarge); }
    static TimestampParseError componentOutOfRange(Component component, qint64 value) {
        return TimestampParseError(Kind::componentOutOfRange, component, value);
    }

    Kind kind() const { return m_kind; }
    // Meaningful for componentOutOfRange only.
    Component component() const { return m_component; }
    qint64 value() const { return m_value; }

    QString message() const;

    bool operator==(const TimestampParseError&) const = default;

private:
    explicit TimestampParseError(Kind kind, Component component = Component::minutes,
                                 qint64 value = 0)
        : m_kind(kind)
        , m_component(component)
        , m_value(value) {}

    Kind m_kind;
    Component m_component;
    qint64 m_value;
};

// Raw value of a component: "minutes" or "seconds".
QString rawValue(TimestampParseError::Component component);

// Turns typed text into seconds: clock form (17:42, 1:02:30), bare seconds (90, 12.5) or
// unit form (1h2m30s). Whitespace anywhere is ignored and letters may be upper case.
namespace TimestampParser {

// One hundred hours.
inline constexpr double maximumSeconds = 360000;

Expected<double, TimestampParseError> parse(QStringView text);
bool isValid(QStringView text);

} // namespace TimestampParser

} // namespace lentara
