// SPDX-License-Identifier: GPL-3.0-or-later
// Loops on the beat grid: bars typed in the jump field, A and B on the nearest beat, and the
// bars the readout names.

#include "loop/LoopBars.h"

#include "ViewModelHarness.h"
#include "loop/LoopController.h"
#include "loop/LoopRangeParser.h"
#include "loop/LoopReadoutText.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// 4/4 at 120 bpm: a pick-up beat at 1 s, bar 1 at 1.5 s, bar n at 1.5 + 2 (n − 1) s; the last
// beat at 145 s is the second beat of bar 72, the last bar.
BeatGrid grid() {
    // Beat i lies at 1 + 0.5 i s, so the 289 beats run from 1 s to 145 s. Bar n starts at index 1
    // + 4 (n − 1): bar 17 at index 65, 33.5 s, and bar 72 at index 285, 143.5 s.
    BeatGrid g;
    for (int i = 0; i <= 288; ++i)
        g.beats.push_back(1.0 + 0.5 * i);
    // An index into the beats, counted from 0: the beat before it belongs to no bar.
    g.firstBarBeat = 1;
    g.bpm = 120;
    g.confidence = 0.9;
    return g;
}

// Longer than the grid, so that the end of bar 72 at 145.5 s and a position past the last beat
// both still lie inside the track.
constexpr double kDuration = 150;

// --- typed bars ----------------------------------------------------------------------------

struct BarsCase {
    // Becomes part of the test's name, so it has to be unique in its suite and made of letters and
    // digits.
    const char* name;
    const char* text;
    bool withGrid;
    double duration;
    // At most one of these: the loop, the jump, the error; none of them: not a range.
    std::optional<LoopRange> range;
    std::optional<double> jump;
    const char* error;
};

// This and the helpers below fill the case by position and set at most one outcome, which keeps
// the branches of the test exclusive.
BarsCase loops(const char* name, const char* text, LoopRange range, double duration = kDuration) {
    return {name, text, true, duration, range, std::nullopt, nullptr};
}
BarsCase loopsWithoutAGrid(const char* name, const char* text, LoopRange range) {
    return {name, text, false, kDuration, range, std::nullopt, nullptr};
}
BarsCase jumps(const char* name, const char* text, double seconds) {
    return {name, text, true, kDuration, std::nullopt, seconds, nullptr};
}
BarsCase refused(const char* name, const char* text, const char* error, bool withGrid = true) {
    return {name, text, withGrid, kDuration, std::nullopt, std::nullopt, error};
}
// With all three outcomes empty the test falls through to its last branch and expects the text to
// be left for others to read.
BarsCase notARange(const char* name, const char* text) {
    return {name, text, true, kDuration, std::nullopt, std::nullopt, nullptr};
}

class TypedBars : public testing::TestWithParam<BarsCase> {};

TEST_P(TypedBars, AreReadOnTheGrid) {
    const BarsCase& c = GetParam();
    const BeatGrid g = grid();
    // The grid is passed by pointer, null for a case without one. The text goes through UTF-8
    // because some cases contain an en dash.
    const auto result =
        LoopRangeParser::parse(QString::fromUtf8(c.text), c.duration, c.withGrid ? &g : nullptr);
    // Each branch asserts the alternative held before reading it, since std::get throws on any
    // other.
    if (c.range) {
        ASSERT_TRUE(std::holds_alternative<LoopRange>(result));
        EXPECT_DOUBLE_EQ(std::get<LoopRange>(result).start, c.range->start);
        EXPECT_DOUBLE_EQ(std::get<LoopRange>(result).end, c.range->end);
    } else if (c.jump) {
        ASSERT_TRUE(std::holds_alternative<LoopRangeParser::Position>(result));
        EXPECT_DOUBLE_EQ(std::get<LoopRangeParser::Position>(result).seconds, *c.jump);
    } else if (c.error) {
        ASSERT_TRUE(std::holds_alternative<LoopRangeParser::RangeError>(result));
        EXPECT_EQ(std::get<LoopRangeParser::RangeError>(result).message,
                  QString::fromUtf8(c.error));
    } else {
        EXPECT_TRUE(std::holds_alternative<LoopRangeParser::NotARange>(result));
    }
}

// A range ends where the bar after its last one starts, so that the last bar is played whole: bars
// 17-24 run from 1.5 + 2 · 16 = 33.5 s to bar 25 at 1.5 + 2 · 24 = 49.5 s. Bar 72 has no
// successor, so four beats of 0.5 s are added to 143.5 s, giving 145.5 s, or 145.2 s when the
// track ends there.
INSTANTIATE_TEST_SUITE_P(
    LoopRangeParser, TypedBars,
    testing::ValuesIn(std::vector<BarsCase>{
        loops("Bars", "bars 17-24", {33.5, 49.5}),
        loops("BarTo", "bar 17 to 24", {33.5, 49.5}),
        loops("Short", "b17-b24", {33.5, 49.5}),
        loops("ShortEnDash", "b17\u2013b24", {33.5, 49.5}),
        loops("CapitalsAndSpaces", " BARS 17 \u2013 24 ", {33.5, 49.5}),
        loops("OneBarAsARange", "bars 17-17", {33.5, 35.5}),
        // The last bar has no bar after it: a bar's worth of beats at the last beats' tempo.
        loops("TheLastBar", "bars 70-72", {139.5, 145.5}),
        loops("TheLastBarEndsWithTheTrack", "bars 70-72", {139.5, 145.2}, 145.2),
        jumps("OneBarJumps", "bar 17", 33.5),
        jumps("OneBarShort", "b1", 1.5),
        refused("NoGrid", "bars 17-24", "This file has no beat grid", false),
        refused("NoGridOneBar", "bar 17", "This file has no beat grid", false),
        refused("PastTheEnd", "bar 90", "Bar 90 is past the end (the last is 72)"),
        refused("EndPastTheEnd", "bars 70-90", "Bar 90 is past the end (the last is 72)"),
        refused("Reversed", "bars 24-17",
                "The loop\u2019s last bar can\u2019t come before its first"),
        refused("BarZero", "bar 0", "Bars count from 1"),
        refused("NoNumber", "bars", "Try bar 17, bars 17-24, or b17-b24"),
        refused("NoEnd", "b17-", "Try bar 17, bars 17-24, or b17-b24"),
        refused("TimeForABar", "bar 1:10", "Try bar 17, bars 17-24, or b17-b24"),
        // Times read as they always have, with a grid or without.
        loops("TimeRange", "1:10-1:25", {70, 85}),
        loopsWithoutAGrid("TimeRangeWithoutAGrid", "1m10s to 1m25s", {70, 85}),
        notARange("PlainTime", "90"),
        notARange("NegativeTime", "-5"),
    }),
    [](const testing::TestParamInfo<BarsCase>& info) { return info.param.name; });

// --- A and B on the grid ----------------------------------------------------------------------

enum class Key { a, b, altA, altB };

// `heard` is the position when the key is pressed, `bound` where the loop's start or end must then
// be.
struct SnapCase {
    const char* name;
    bool withGrid;
    Key key;
    double heard;
    double bound;
};

class BoundOnTheGrid : public testing::TestWithParam<SnapCase> {
protected:
    ViewModelHarness h;
};

TEST_P(BoundOnTheGrid, LandsOnTheNearestBeatUnlessExact) {
    const SnapCase& c = GetParam();
    h.model->open(h.makeFile(QStringLiteral("a.mp3")));
    ASSERT_TRUE(h.finishLoad(kDuration));
    auto& loop = h.model->loop();
    // Set only once the file is loaded. Without it the loop has no beats to land on and takes the
    // position as it is.
    if (c.withGrid)
        loop.setBeatGrid(grid());
    h.player->tick(c.heard);
    switch (c.key) {
    case Key::a:
        loop.setStartHere();
        break;
    case Key::b:
        loop.setEndHere();
        break;
    case Key::altA:
        loop.setStartHereExactly();
        break;
    case Key::altB:
        loop.setEndHereExactly();
        break;
    }
    ASSERT_TRUE(loop.loop());
    // Only the bound the key sets is compared. The other is filled in by the controller, as no
    // loop existed before.
    const bool start = c.key == Key::a || c.key == Key::altA;
    EXPECT_DOUBLE_EQ(start ? loop.loop()->start : loop.loop()->end, c.bound);
}

// Beats are 0.5 s apart, so the halfway point decides: 33.6 s is 0.1 s from 33.5 and goes back,
// 33.8 s is 0.2 s from 34.0 and goes on. Past the last beat, 145.3 s still lands on 145 s, while
// 147.3 s, 2.3 s beyond it, stays put.
INSTANTIATE_TEST_SUITE_P(
    LoopController, BoundOnTheGrid,
    testing::ValuesIn(std::vector<SnapCase>{
        {"StartBack", true, Key::a, 33.6, 33.5},
        {"StartOn", true, Key::a, 33.8, 34.0},
        {"EndBack", true, Key::b, 49.7, 49.5},
        {"EndOn", true, Key::b, 49.8, 50.0},
        {"StartExactly", true, Key::altA, 33.6, 33.6},
        {"EndExactly", true, Key::altB, 49.7, 49.7},
        {"StartWithoutAGrid", false, Key::a, 33.6, 33.6},
        {"EndWithoutAGrid", false, Key::b, 49.7, 49.7},
        // Past the grid's last beat (145 s) by more than a beat: nothing to land on.
        {"StartPastTheGrid", true, Key::a, 147.3, 147.3},
        {"StartJustPastTheGrid", true, Key::a, 145.3, 145.0},
    }),
    [](const testing::TestParamInfo<SnapCase>& info) { return info.param.name; });

// The second grid is a separate object with equal content, so the controller has to compare values
// to stay silent. Removing the grid counts as a change too.
TEST(LoopControllerGrid, NotifiesOnlyWhenTheGridChanges) {
    ViewModelHarness h;
    auto& loop = h.model->loop();
    int changes = 0;
    QObject::connect(&loop, &LoopController::beatGridChanged, [&changes] { ++changes; });
    loop.setBeatGrid(grid());
    loop.setBeatGrid(grid());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(loop.beatGrid(), grid());
    loop.setBeatGrid(std::nullopt);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(loop.beatGrid());
}

// --- the readout ------------------------------------------------------------------------------

struct ReadoutCase {
    const char* name;
    LoopRange loop;
    const char* text;
    int pass = 3;
    bool enabled = true;
    bool withGrid = true;
    double duration = kDuration;
    // While training: the speed heard and the target.
    std::optional<std::pair<double, double>> speeds;

    // Takes what every case needs; the rest keeps its defaults unless a call below changes it. In
    // the initialisers the name outside the parentheses is the member and the one inside the
    // parameter.
    ReadoutCase(const char* name, LoopRange loop, const char* text)
        : name(name)
        , loop(loop)
        , text(text) {}
    // Returns the case itself so that calls can be chained on a temporary. The list copies it
    // before the temporary ends. Here `this->` is needed because the parameter hides the member.
    ReadoutCase& at(int pass) {
        this->pass = pass;
        return *this;
    }
    ReadoutCase& off() {
        enabled = false;
        return *this;
    }
    ReadoutCase& withoutAGrid() {
        withGrid = false;
        return *this;
    }
    ReadoutCase& trackOf(double seconds) {
        duration = seconds;
        return *this;
    }
    ReadoutCase& training(double speed, double target) {
        speeds = std::pair{speed, target};
        return *this;
    }
};

class ReadoutOnTheGrid : public testing::TestWithParam<ReadoutCase> {};

TEST_P(ReadoutOnTheGrid, NamesTheBarsOfALoopOnBarLines) {
    const ReadoutCase& c = GetParam();
    const std::optional<BeatGrid> g = c.withGrid ? std::optional(grid()) : std::nullopt;
    // The text is made in two steps, as in the program's own readout parts: first the bars, if
    // both ends lie on bar lines, then the line that joins them with the pass and the speeds.
    const QString bars = LoopReadoutText::bars(g, c.loop, c.duration);
    EXPECT_EQ(LoopReadoutText::detail(c.enabled, c.pass, bars, c.speeds),
              QString::fromUtf8(c.text));
}

// Bounds 3 ms off a bar line still name the bars, 10 ms off they do not. 49.0 s is a beat, but the
// bar lines around it are 47.5 and 49.5 s, so no bars are named. Pass 0 leaves the pass out, and
// when nothing else remains the text is "on". A loop that is off reads "off" even on bar lines.
INSTANTIATE_TEST_SUITE_P(
    LoopReadoutText, ReadoutOnTheGrid,
    testing::ValuesIn(std::vector<ReadoutCase>{
        ReadoutCase("Bars", {33.5, 49.5}, "Bars 17\u201324 \u00B7 pass 3"),
        ReadoutCase("OneBar", {33.5, 35.5}, "Bar 17 \u00B7 pass 3"),
        ReadoutCase("WithinAFewMilliseconds", {33.503, 49.497}, "Bars 17\u201324 \u00B7 pass 3"),
        ReadoutCase("TheLastBar", {139.5, 145.5}, "Bars 70\u201372 \u00B7 pass 1").at(1),
        ReadoutCase("TheLastBarEndingWithTheTrack", {139.5, 145.2}, "Bars 70\u201372 \u00B7 pass 1")
            .at(1)
            .trackOf(145.2),
        ReadoutCase("NotCountingYet", {33.5, 49.5}, "Bars 17\u201324").at(0),
        ReadoutCase("Training", {33.5, 49.5},
                    "Bars 17\u201324 \u00B7 pass 7 \u00B7 0.80\u00D7 \u2192 1.00\u00D7")
            .at(7)
            .training(0.8, 1.0),
        ReadoutCase("Off", {33.5, 49.5}, "off").off(),
        // Other loops read as before.
        ReadoutCase("EndOnABeatNotABarLine", {33.5, 49.0}, "pass 3"),
        ReadoutCase("StartTenMillisecondsOff", {33.51, 49.5}, "pass 3"),
        ReadoutCase("StartInThePickUp", {1.0, 3.5}, "pass 3"),
        ReadoutCase("WithoutAGrid", {33.5, 49.5}, "pass 3").withoutAGrid(),
        ReadoutCase("OnWithoutBarsOrPasses", {33.5, 49.0}, "on").at(0),
        ReadoutCase("TrainingWithoutBars", {33.5, 49.0},
                    "pass 7 \u00B7 0.80\u00D7 \u2192 1.00\u00D7")
            .at(7)
            .training(0.8, 1.0),
    }),
    [](const testing::TestParamInfo<ReadoutCase>& info) { return info.param.name; });

} // namespace
