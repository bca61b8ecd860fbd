// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/LoopRangeParser.h"

#include "time/TimeFormatting.h"
#include "time/TimestampParser.h"

#include <cmath>

namespace lentara::LoopRangeParser {

namespace {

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
        if (before.isEmpty())
            return std::nullopt; // "-5": a sign, not a separator
        return Split{before, text.mid(i + length).trimmed()};
    }
    return std::nullopt;
}

} // namespace

Result parse(QStringView text, double duration) {
    const auto parts = split(text.trimmed());
    if (!parts)
        return NotARange{};
    const auto start = TimestampParser::parse(parts->start);
    if (!start)
        return RangeError{QStringLiteral("Loop start: ") + start.error().message()};
    const auto end = TimestampParser::parse(parts->end);
    if (!end)
        return RangeError{QStringLiteral("Loop end: ") + end.error().message()};
    const LoopRange range{start.value(), end.value()};
    if (range.end <= range.start)
        return RangeError{QStringLiteral("The loop\u2019s end must come after its start")};
    if (duration > 0 && range.end > duration) {
        const QString length =
            TimeFormatting::clock(duration, TimeFormatting::needsHours(duration));
        return RangeError{range.start >= duration
                              ? QStringLiteral("The loop starts after the end of the track (") +
                                    length + QStringLiteral(")")
                              : QStringLiteral("The loop ends after the end of the track (") +
                                    length + QStringLiteral(")")};
    }
    if (!range.isValid())
        return RangeError{QStringLiteral("A loop must be at least 50 ms long")};
    return range;
}

QString boundText(double seconds, bool hours) {
    // Loop bounds are set to the millisecond: show the fraction when there is one.
    const double rounded = std::round(seconds * 1000) / 1000;
    QString text = TimeFormatting::clock(rounded, hours);
    const auto millis = static_cast<int>(std::llround((rounded - std::floor(rounded)) * 1000));
    if (millis > 0) {
        QString fraction = QString::number(millis).rightJustified(3, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char('.') + fraction;
    }
    return text;
}

QString name(const LoopRange& range) {
    const bool hours = TimeFormatting::needsHours(range.start, range.end);
    return boundText(range.start, hours) + QChar(0x2013) + boundText(range.end, hours);
}

} // namespace lentara::LoopRangeParser
