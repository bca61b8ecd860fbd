// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"
#include "loop/LoopRange.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace lentara {

// Typed loop ranges in the jump field: two timestamps in any form the timestamp parser takes,
// separated by a hyphen, an en dash or the word "to", with or without spaces ("1:10-1:25",
// "70 – 85", "1m10s to 1m25s"). Text without a separator is a plain timestamp and is left to
// the timestamp parser ("-5" has nothing before its hyphen: a negative time, not a range).
//
// Bars of the track's beat grid are typed as "bars 17-24", "bar 17 to 24" or "b17-b24" (any
// case, spaces anywhere, the same separators): from the start of the first bar to the end of the
// last. A single bar ("bar 17", "b17") is where to jump: its start. No timestamp begins with a
// "b", so these take nothing from the forms above.
namespace LoopRangeParser {

// Not a range: the text is a single timestamp.
struct NotARange {};
// Why a range was refused; the message is shown where jump errors are.
struct RangeError {
    QString message;
    // The text is not of any form the parser reads (rather than a range it refuses): it may be
    // something else, such as a marker's name.
    bool malformed = false;
    bool operator==(const RangeError&) const = default;
};
// A single bar: the position to jump to, in seconds.
struct Position {
    double seconds = 0;
    bool operator==(const Position&) const = default;
};
using Result = std::variant<NotARange, LoopRange, RangeError, Position>;

// `duration` is the track's length in seconds; a bound past it is an error (0: not checked).
// `grid` is the track's beat grid, null when it has none (bars are an error then).
Result parse(QStringView text, double duration, const BeatGrid* grid = nullptr);

// A loop bound as a clock, with the milliseconds when it has any ("1:10", "0:58.5", "1:02.125").
QString boundText(double seconds, bool hours);
// "1:10–1:25": the default name of a loop, with hours when either bound needs them.
QString name(const LoopRange& range);

} // namespace LoopRangeParser

} // namespace lentara
