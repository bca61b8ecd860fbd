// SPDX-License-Identifier: GPL-3.0-or-later
#include "time/TimestampParser.h"

#include <QList>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace lentara {

// Reads a typed time into seconds or tells why it cannot. parse strips whitespace, lowers the case
// and picks one of three readings: colonForm when there is a colon, unitForm when there is an h, m
// or s, otherwise a bare decimal number. Numbers are read by decimal and wholeNumber, which take
// ASCII digits only. The limit on the whole time is applied in parse, after a reading has
// succeeded, so an error found by a reading is reported first.
QString rawValue(TimestampParseError::Component component) {
    switch (component) {
    case TimestampParseError::Component::minutes:
        return QStringLiteral("minutes");
    case TimestampParseError::Component::seconds:
        return QStringLiteral("seconds");
    }
    return {};
}

QString TimestampParseError::message() const {
    switch (m_kind) {
    case Kind::empty:
        return QStringLiteral("Enter a time");
    case Kind::negative:
        return QStringLiteral("Time can\u2019t be negative");
    case Kind::malformed:
        return QStringLiteral("Try 17:42, 90, or 1h2m30s");
    case Kind::tooLarge:
        return QStringLiteral("That\u2019s longer than any supported recording");
    case Kind::componentOutOfRange:
        return QString::number(m_value) + QStringLiteral(" is not a valid number of ") +
               rawValue(m_component);
    }
    return {};
}

namespace TimestampParser {
namespace {

// The parser works on code points, so that characters outside the Basic Multilingual Plane
// count as one character each.
using Text = std::u32string_view;
using Result = Expected<double, TimestampParseError>;

bool isAsciiDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Text made only of 0–9 and at most one ".", with at least one digit, read as a decimal
// number in the C locale. Anything else gives no number.
std::optional<double> decimal(Text text) {
    if (text.empty()) {
        return std::nullopt;
    }
    int points = 0;
    // Tells the two out-of-range cases below apart: 1 followed by 400 digits becomes infinity,
    // while 0. followed by 400 zeros and a 1 becomes 0.
    bool nonZeroBeforePoint = false;
    std::string ascii;
    ascii.reserve(text.size());
    for (char32_t c : text) {
        if (c == U'.') {
            if (++points > 1) {
                return std::nullopt;
            }
        } else if (!isAsciiDigit(c)) {
            return std::nullopt;
        } else if (points == 0 && c != U'0') {
            nonZeroBeforePoint = true;
        }
        ascii.push_back(static_cast<char>(c));
    }
    // A lone point passes the loop, which counts points but not digits; .5 and 5. go on and read
    // as 0.5 and 5.
    if (ascii == ".") {
        return std::nullopt;
    }
    double value = 0;
    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Hundreds of digits: beyond the largest double, or a fraction too small to matter.
        return nonZeroBeforePoint ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

// A whole number made only of 0–9 that fits 64 bits.
std::optional<qint64> wholeNumber(Text text) {
    if (text.empty()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (char32_t c : text) {
        if (!isAsciiDigit(c)) {
            return std::nullopt;
        }
        const qint64 digit = c - U'0';
        // Tested before multiplying, so that value * 10 + digit cannot overflow. After
        // 922337203685477580 a 7 gives exactly the largest qint64 and passes; an 8 lowers the
        // limit to 922337203685477579 and is rejected.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Splits at the colons into two or three pieces. Those before the last must be whole numbers, so a
// fraction is accepted only in the seconds: 1:02.5 is 62.5, but 1.5:00 is malformed.
Result colonForm(Text text) {
    std::array<Text, 3> pieces;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(U':', start);
        const Text piece = text.substr(start, colon == Text::npos ? Text::npos : colon - start);
        // The count is tested before the piece is stored, which keeps a fourth piece out of the
        // array. The empty test turns away :30, 1: and 1::30.
        if (count == pieces.size() || piece.empty()) {
            return TimestampParseError::malformed();
        }
        pieces[count++] = piece;
        if (colon == Text::npos) {
            break;
        }
        start = colon + 1;
    }
    if (count < 2) {
        return TimestampParseError::malformed();
    }

    std::array<qint64, 2> leading{};
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // Twenty digits or more cannot be a position: rejected rather than overflowed.
        const auto number = wholeNumber(pieces[i]);
        if (!number) {
            return TimestampParseError::malformed();
        }
        leading[i] = *number;
    }
    const auto seconds = decimal(pieces[count - 1]);
    if (!seconds) {
        return TimestampParseError::malformed();
    }
    // Seconds are checked before minutes, so 1:75:80 is reported for its 80 seconds.
    if (*seconds >= 60) {
        // The message names the whole seconds; beyond 64 bits no recording is that long.
        if (*seconds >= 9.0e18) {
            return TimestampParseError::tooLarge();
        }
        return TimestampParseError::componentOutOfRange(TimestampParseError::Component::seconds,
                                                        static_cast<qint64>(*seconds));
    }
    if (count == 3) {
        const qint64 hours = leading[0];
        const qint64 minutes = leading[1];
        if (minutes >= 60) {
            return TimestampParseError::componentOutOfRange(TimestampParseError::Component::minutes,
                                                            minutes);
        }
        // Converted to double before multiplying, since a huge hour count times 3600 would
        // overflow qint64. 1:02:30 gives 120 + 3600 + 30 = 3750.
        return static_cast<double>(minutes) * 60 + static_cast<double>(hours) * 3600 + *seconds;
    }
    // Without hours the minutes may pass 59: 90:00 is 5400 seconds.
    return static_cast<double>(leading[0]) * 60 + *seconds;
}

// Takes pairs of number and letter off the front in the fixed order h, m, s, each unit optional
// and used at most once. 1h2m30s adds 3600, 120 and 30 to give 3750; in 2m1h the leftover 1h is
// not a plain number, so the text is malformed.
Result unitForm(Text text) {
    struct Unit {
        char32_t letter;
        double weight;
    };
    static constexpr std::array<Unit, 3> units{{{U'h', 3600}, {U'm', 60}, {U's', 1}}};

    double total = 0;
    bool matched = false;
    Text rest = text;
    for (const Unit& unit : units) {
        std::size_t length = 0;
        // QChar::isNumber accepts more than 0–9, so a number in other digits is still measured as
        // one run and then refused by decimal.
        while (length < rest.size() &&
               (rest[length] == U'.' || QChar::isNumber(static_cast<char32_t>(rest[length])))) {
            ++length;
        }
        if (length == 0 || length == rest.size() || rest[length] != unit.letter) {
            continue;
        }
        const auto number = decimal(rest.substr(0, length));
        if (!number) {
            return TimestampParseError::malformed();
        }
        total += *number * unit.weight;
        matched = true;
        rest = rest.substr(length + 1);
    }
    if (rest.empty()) {
        return matched ? Result(total) : Result(TimestampParseError::malformed());
    }
    if (!matched) {
        return TimestampParseError::malformed();
    }
    // A last number without a letter counts as seconds: 1h30 is 3600 + 30 = 3630, not an hour and
    // a half.
    const auto seconds = decimal(rest);
    if (!seconds) {
        return TimestampParseError::malformed();
    }
    return total + *seconds;
}

} // namespace

Expected<double, TimestampParseError> parse(QStringView text) {
    std::u32string compact;
    compact.reserve(static_cast<std::size_t>(text.size()));
    for (const uint c : text.toString().toLower().toUcs4()) {
        if (!QChar::isSpace(c)) {
            compact.push_back(static_cast<char32_t>(c));
        }
    }
    if (compact.empty()) {
        return TimestampParseError::empty();
    }
    if (compact.front() == U'-') {
        return TimestampParseError::negative();
    }

    Result result = TimestampParseError::malformed();
    // The colon is looked for first, so 1:30s is read as clock form and fails on 30s; the two
    // forms do not mix.
    if (compact.find(U':') != std::u32string::npos) {
        result = colonForm(compact);
    } else if (compact.find_first_of(U"hms") != std::u32string::npos) {
        result = unitForm(compact);
    } else if (const auto seconds = decimal(compact)) {
        result = *seconds;
    }
    if (!result) {
        return result;
    }
    // An infinity from decimal ends here as tooLarge. The limit itself is accepted: 100:00:00 is
    // exactly 360000.
    if (!std::isfinite(result.value()) || result.value() > maximumSeconds) {
        return TimestampParseError::tooLarge();
    }
    return result;
}

bool isValid(QStringView text) {
    return parse(text).hasValue();
}

} // namespace TimestampParser
} // namespace lentara
