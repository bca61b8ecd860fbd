// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/LoopRangeParser.h"

#include "loop/LoopBars.h"
#include "time/TimeFormatting.h"
#include "time/TimestampParser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lentara::LoopRangeParser {

namespace {

// Turns typed text into a loop, a single position or an error message, and writes a loop's bounds
// back as text. parse() tries bars first: typedBars() reads their syntax alone, then barsOnGrid()
// checks the numbers against the beat grid and converts them to seconds. Text that isn't about
// bars is cut in two by split(), and each half is read as a timestamp. Nothing is kept between
// calls.
struct Split {
    QStringView start;
    QStringView end;
};

// The first separator with something other than spaces before it: the word "to" (any case), an
// en dash, or a hyphen.
std::optional<Split> split(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 0;
        const QChar c = text[i];
        if (c == QChar(0x2013) || c == QLatin1Char('-'))
            length = 1;
        else if (i + 1 < text.size() && c.toLower() == QLatin1Char('t') &&
                 text[i + 1].toLower() == QLatin1Char('o'))
            length = 2;
        if (length == 0)
            continue;
        const QStringView before = text.left(i).trimmed();
        // Gives up on the whole text, without looking for a later separator.
        if (before.isEmpty())
            return std::nullopt; // "-5": a sign, not a separator
        return Split{before, text.mid(i + length).trimmed()};
    }
    return std::nullopt;
}

// A bar number as typed: its digits without leading zeros (for the messages) and its value,
// saturated far beyond any recording's bars.
struct BarNumber {
    QString digits;
    int64_t value = 0;
};

// Bars typed in the field, before the grid is consulted.
struct TypedBars {
    BarNumber first;
    // Absent for a single bar, which becomes a Position instead of a loop.
    std::optional<BarNumber> last;
};

// Reads "bar", "bars" or "b" at `i`, the longest that fits.
void skipBarWord(const QString& text, qsizetype& i) {
    // Longest first: "b" also begins "bars", and taking it alone would leave "ars17" where a
    // number must follow. With no match `i` stays put, so "17-24" needs no second word.
    for (const QLatin1StringView word :
         {QLatin1StringView("bars"), QLatin1StringView("bar"), QLatin1StringView("b")}) {
        if (QStringView(text).mid(i).startsWith(word)) {
            i += word.size();
            return;
        }
    }
}

// Reads ASCII digits from `i` and leaves `i` on the first character after them; absent, with `i`
// unmoved, when there are none.
std::optional<BarNumber> barNumber(const QString& text, qsizetype& i) {
    const qsizetype from = i;
    while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
        ++i;
    if (i == from)
        return std::nullopt;
    BarNumber number;
    number.digits = text.mid(from, i - from);
    // One digit is kept, so "007" gives "7" and "000" gives "0", which barsOnGrid() refuses.
    while (number.digits.size() > 1 && number.digits.front() == QLatin1Char('0'))
        number.digits.remove(0, 1);
    // A hundredth of the type's maximum leaves room for the next step's times ten plus a digit, so
    // the product can't overflow. Once reached, the value stays there however many digits follow.
    constexpr int64_t kTooMany = std::numeric_limits<int64_t>::max() / 100;
    for (const QChar c : number.digits)
        number.value = std::min(kTooMany, number.value * 10 + (c.unicode() - '0'));
    return number;
}

// Not bars: std::nullopt. Bars typed wrongly: a RangeError. Otherwise the bars.
std::optional<std::variant<TypedBars, RangeError>> typedBars(QStringView typed) {
    QString text;
    for (const QChar c : typed) {
        if (!c.isSpace())
            text += c.toLower();
    }
    // From here on the text is taken as bars: a mistake gives an error and is never retried as
    // times.
    if (!text.startsWith(QLatin1Char('b')))
        return std::nullopt;
    const RangeError malformed{QStringLiteral("Try bar 17, bars 17-24, or b17-b24"), true};
    qsizetype i = 0;
    skipBarWord(text, i);
    const auto first = barNumber(text, i);
    if (!first)
        return malformed;
    if (i == text.size())
        return TypedBars{*first, std::nullopt};
    if (text[i] == QChar(0x2013) || text[i] == QLatin1Char('-'))
        i += 1;
    else if (QStringView(text).mid(i).startsWith(QLatin1StringView("to")))
        i += 2;
    else
        return malformed;
    skipBarWord(text, i);
    const auto last = barNumber(text, i);
    // Anything left after the second number, as in "b17-24x", makes the whole text malformed.
    if (!last || i != text.size())
        return malformed;
    return TypedBars{*first, *last};
}

Result barsOnGrid(const TypedBars& bars, double duration, const BeatGrid* grid) {
    if (!grid || grid->barCount() == 0)
        return RangeError{QStringLiteral("This file has no beat grid")};
    // A single bar stands in as its own last, so the checks below cover both forms.
    const BarNumber last = bars.last.value_or(bars.first);
    if (bars.first.value == 0 || last.value == 0)
        return RangeError{QStringLiteral("Bars count from 1")};
    if (last.value < bars.first.value)
        return RangeError{
            QStringLiteral("The loop\u2019s last bar can\u2019t come before its first")};
    for (const BarNumber& bar : {bars.first, last}) {
        // Past this loop both numbers lie between 1 and the bar count, which barStart() and
        // range() need to give a value.
        if (bar.value > grid->barCount())
            return RangeError{
                QStringLiteral("Bar ") + bar.digits +
                QStringLiteral(" is past the end (the last is %1)").arg(grid->barCount())};
    }
    if (!bars.last)
        return Position{*LoopBars::barStart(*grid, bars.first.value)};
    const auto range = LoopBars::range(*grid, bars.first.value, last.value, duration);
    // range() cuts the grid's last bar off at the track's end, so what remains of it can be too
    // short to loop.
    if (!range || !range->isValid())
        return RangeError{QStringLiteral("A loop must be at least 50 ms long")};
    return *range;
}

} // namespace

Result parse(QStringView text, double duration, const BeatGrid* grid) {
    if (const auto bars = typedBars(text)) {
        if (const auto* error = std::get_if<RangeError>(&*bars))
            return *error;
        return barsOnGrid(std::get<TypedBars>(*bars), duration, grid);
    }
    const auto parts = split(text.trimmed());
    // Without a separator the text isn't a range at all, which is told apart from a range typed
    // wrongly.
    if (!parts)
        return NotARange{};
    const auto start = TimestampParser::parse(parts->start);
    if (!start)
        return RangeError{QStringLiteral("Loop start: ") + start.error().message(),
                          start.error().kind() == TimestampParseError::Kind::malformed};
    const auto end = TimestampParser::parse(parts->end);
    if (!end)
        return RangeError{QStringLiteral("Loop end: ") + end.error().message(),
                          end.error().kind() == TimestampParseError::Kind::malformed};
    const LoopRange range{start.value(), end.value()};
    if (range.end <= range.start)
        return RangeError{QStringLiteral("The loop\u2019s end must come after its start")};
    // A duration of 0 sets no limit. With 180 s, 170 to 200 ends too late, while 190 to 200
    // already starts too late; an end at exactly 180 passes.
    if (duration > 0 && range.end > duration) {
        const QString length =
            TimeFormatting::clock(duration, TimeFormatting::needsHours(duration));
        return RangeError{range.start >= duration
                              ? QStringLiteral("The loop starts after the end of the track (") +
                                    length + QStringLiteral(")")
                              : QStringLiteral("The loop ends after the end of the track (") +
                                    length + QStringLiteral(")")};
    }
    // The order is right by now, but 1.00 to 1.03 s is still only 30 ms.
    if (!range.isValid())
        return RangeError{QStringLiteral("A loop must be at least 50 ms long")};
    return range;
}

// Rounding comes before the split into clock and fraction so that it carries: 59.9996 becomes 60
// with no fraction. Rounded on its own, the fraction would come to 1000 ms beside a clock still at
// 59.
QString boundText(double seconds, bool hours) {
    // Loop bounds are set to the millisecond: show the fraction when there is one.
    const double rounded = std::round(seconds * 1000) / 1000;
    QString text = TimeFormatting::clock(rounded, hours);
    const auto millis = static_cast<int>(std::llround((rounded - std::floor(rounded)) * 1000));
    if (millis > 0) {
        // Padded to three digits before the zeros are cut: 50 ms becomes "050", then ".05", not
        // ".5". A digit other than zero is left to stop the loop, as millis is above 0.
        QString fraction = QString::number(millis).rightJustified(3, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char('.') + fraction;
    }
    return text;
}

QString name(const LoopRange& range) {
    // Decided once for both bounds, so that they are written in the same form.
    const bool hours = TimeFormatting::needsHours(range.start, range.end);
    return boundText(range.start, hours) + QChar(0x2013) + boundText(range.end, hours);
}

} // namespace lentara::LoopRangeParser
