// SPDX-License-Identifier: GPL-3.0-or-later
#include "time/PlaybackSpeed.h"
#include "time/SeekMath.h"
#include "time/TimeFormatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lentara;

namespace {

// NaN compares unequal even to itself, so an expected value of NaN would fail its own comparison.
// It therefore serves only as input here, and the expected results are plain numbers or strings.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// U+2212 MINUS SIGN, not the ASCII hyphen. The two look alike in many fonts, but a string
// comparison tells them apart.
const QString kMinus = QString(QChar(0x2212));

// One row of the clock table. `expected` is read as UTF-8, and `forceHours` asks for the hour
// field even when the time is shorter than an hour.
struct ClockCase {
    double seconds;
    bool forceHours;
    const char* expected;
};

class ClockTest : public testing::TestWithParam<ClockCase> {};

// Runs once per table row. The streamed seconds appear in the failure message, so that a failing
// row can be found in the table.
TEST_P(ClockTest, FormatsSeconds) {
    const ClockCase& c = GetParam();
    EXPECT_EQ(TimeFormatting::clock(c.seconds, c.forceHours), QString::fromUtf8(c.expected))
        << c.seconds;
}

// Fractions are cut, not rounded: 3599.999 stays "59:59" and does not tip over into the hour form.
// Hours appear from 3600 on, or when forced, so 3750 = 3600 + 2 * 60 + 30 gives "1:02:30".
// Negative zero counts as zero, while -0.001 already gives the placeholder. Forcing hours does not
// change the placeholder.
INSTANTIATE_TEST_SUITE_P(TimeFormatting, ClockTest,
                         testing::ValuesIn(std::vector<ClockCase>{
                             {0, false, "0:00"},
                             {-0.0, false, "0:00"},
                             {7, false, "0:07"},
                             {59.99, false, "0:59"},
                             {3599, false, "59:59"},
                             {3599.999, false, "59:59"},
                             {3600, false, "1:00:00"},
                             {65, true, "0:01:05"},
                             {300, true, "0:05:00"},
                             {3750, false, "1:02:30"},
                             {100000, false, "27:46:40"},
                             {360000, false, "100:00:00"},
                             {-1, false, "--:--"},
                             {-0.001, false, "--:--"},
                             {kNaN, false, "--:--"},
                             {kInf, true, "--:--"},
                             {-kInf, false, "--:--"},
                         }));

TEST(TimeFormatting, NeedsHoursWhenAnyFiniteValueReachesAnHour) {
    // The limit itself counts: 3599.9 still fits the short form, 3600.0 does not.
    EXPECT_FALSE(TimeFormatting::needsHours(0.0, 3599.9));
    EXPECT_TRUE(TimeFormatting::needsHours(5.0, 3600.0));
    // Infinity is skipped rather than treated as longer than an hour. Otherwise an unknown
    // duration would switch a short position to the hour form.
    EXPECT_FALSE(TimeFormatting::needsHours(kInf, kNaN, 10.0));
    EXPECT_TRUE(TimeFormatting::needsHours(kInf, 7200.0));
    // The call takes a variable number of values. With none there is nothing that reaches an hour.
    EXPECT_FALSE(TimeFormatting::needsHours());
}

TEST(TimeFormatting, PositionAndDurationShareOneForm) {
    // One value over an hour changes both halves: 4000 s is 1:06:40, so 65 s becomes 0:01:05
    // instead of 1:05.
    EXPECT_EQ(TimeFormatting::positionAndDuration(65, 4000), "0:01:05 / 1:06:40");
    // A duration of 0 means unknown, not an empty recording, so it prints the placeholder and not
    // "0:00".
    EXPECT_EQ(TimeFormatting::positionAndDuration(65, 0), "1:05 / --:--");
    EXPECT_EQ(TimeFormatting::positionAndDuration(65, kNaN), "1:05 / --:--");
    // The halves fail separately: an unknown position still leaves the duration readable, 100 s as
    // 1:40.
    EXPECT_EQ(TimeFormatting::positionAndDuration(kNaN, 100), "--:-- / 1:40");
    // A position past an hour forces hours even when the duration is unknown.
    EXPECT_EQ(TimeFormatting::positionAndDuration(3700, -1), "1:01:40 / --:--");
}

TEST(TimeFormatting, RemainingUsesMinusSign) {
    // Duration minus position: 100 - 10 = 90 s, shown as 1:30 after the sign.
    EXPECT_EQ(TimeFormatting::remaining(10, 100), kMinus + "1:30");
    // A position past the end stops at zero instead of counting up again, and the sign stays.
    EXPECT_EQ(TimeFormatting::remaining(120, 100), kMinus + "0:00");
    // The form follows the duration, not the time left. Only 40 s remain, but the 3600 s duration
    // calls for hours, so the text keeps its form while playback runs down.
    EXPECT_EQ(TimeFormatting::remaining(3560, 3600), kMinus + "0:00:40");
    // When either value is unknown, the placeholder stands alone without a minus sign.
    EXPECT_EQ(TimeFormatting::remaining(10, 0), "--:--");
    EXPECT_EQ(TimeFormatting::remaining(kNaN, 100), "--:--");
    EXPECT_FALSE(TimeFormatting::remaining(10, 100).contains(QLatin1Char('-')));
}

// One row of the clamp table: the requested time, the duration that limits it, and where the seek
// should land.
struct ClampCase {
    double time;
    double duration;
    double expected;
};

class SeekClampTest : public testing::TestWithParam<ClampCase> {};

TEST_P(SeekClampTest, LimitsToPlayableRange) {
    const ClampCase& c = GetParam();
    // Exact comparison is fine because each expected value is 0, the duration or the untouched
    // input, with no rounding involved.
    EXPECT_EQ(SeekMath::clamp(c.time, c.duration), c.expected);
}

// The upper limit applies only when the duration is known: 150 becomes 100 with a duration of 100,
// but stays 150 with 0, NaN or -3. A time that is not finite becomes 0, and that includes positive
// infinity, which does not mean "go to the end".
INSTANTIATE_TEST_SUITE_P(SeekMath, SeekClampTest,
                         testing::ValuesIn(std::vector<ClampCase>{
                             {-5, 100, 0},
                             {150, 100, 100},
                             {50, 100, 50},
                             {150, 0, 150},
                             {150, kNaN, 150},
                             {150, -3, 150},
                             {kInf, 100, 0},
                             {kNaN, 100, 0},
                             {-kInf, 0, 0},
                         }));

TEST(SeekMath, KnownDurationIsFiniteAndPositive) {
    // There is no minimum length: a millisecond is as good a duration as an hour. Zero is the
    // first value that counts as unknown.
    EXPECT_TRUE(SeekMath::isKnownDuration(0.001));
    EXPECT_FALSE(SeekMath::isKnownDuration(0));
    EXPECT_FALSE(SeekMath::isKnownDuration(-1));
    EXPECT_FALSE(SeekMath::isKnownDuration(kInf));
    EXPECT_FALSE(SeekMath::isKnownDuration(kNaN));
}

TEST(SeekMath, AbsoluteTargetReportsPastTheEnd) {
    using CS = SeekMath::ClampedSeek;
    // The extra parentheses are needed because the preprocessor does not group by braces and would
    // split the macro argument at the comma.
    EXPECT_EQ(SeekMath::absoluteTarget(150, 100), (CS{100, true}));
    // Landing exactly on the end is not past it, so the flag stays false.
    EXPECT_EQ(SeekMath::absoluteTarget(100, 100), (CS{100, false}));
    // Without a known duration there is no end to pass: the target is kept and the flag is false.
    EXPECT_EQ(SeekMath::absoluteTarget(150, 0), (CS{150, false}));
    // The flag concerns the end only. A target moved up to the start is not reported.
    EXPECT_EQ(SeekMath::absoluteTarget(-3, 100), (CS{0, false}));
}

TEST(SeekMath, RelativeTargetStartsFromZeroWhenPositionUnknown) {
    // An unknown position counts as 0, so the offset alone decides: 0 + 15 = 15. Adding to NaN
    // would give NaN and lose the offset.
    EXPECT_EQ(SeekMath::relativeTarget(kNaN, 15, 100), 15);
    // The sum is limited like any other target: 90 + 15 = 105 becomes 100, and below, 10 - 15 = -5
    // becomes 0.
    EXPECT_EQ(SeekMath::relativeTarget(90, 15, 100), 100);
    EXPECT_EQ(SeekMath::relativeTarget(10, -15, 100), 0);
    // An infinite offset leads to the start, not to the end, in line with the clamp table above.
    EXPECT_EQ(SeekMath::relativeTarget(10, kInf, 100), 0);
}

struct SpeedCase {
    double rate;
    double clamped;
};

class SpeedClampTest : public testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedClampTest, LimitsAndRoundsToTwoDecimals) {
    // This comparison allows a few units in the last place, since most two-decimal values have no
    // exact binary form.
    EXPECT_DOUBLE_EQ(PlaybackSpeed::clamp(GetParam().rate), GetParam().clamped) << GetParam().rate;
}

// Rates are limited to 0.5 to 2.0 and rounded to hundredths. 1.235 goes up to 1.24, but 1.005 goes
// down to 1.0, because the nearest double lies slightly below 1.005. Infinities and NaN give
// normal speed, 1.0, and not the nearest limit.
INSTANTIATE_TEST_SUITE_P(PlaybackSpeed, SpeedClampTest,
                         testing::ValuesIn(std::vector<SpeedCase>{
                             {1.234, 1.23},
                             {1.235, 1.24},
                             {1.999, 2.0},
                             {1.005, 1.0},
                             {0.5, 0.5},
                             {0.499, 0.5},
                             {-3, 0.5},
                             {2.5, 2.0},
                             {kInf, 1.0},
                             {-kInf, 1.0},
                             {kNaN, 1.0},
                             {0.655, 0.66},
                         }));

TEST(PlaybackSpeed, StepsStayInRange) {
    // A step beyond a limit leaves the rate on the limit, at both ends of the range.
    EXPECT_EQ(PlaybackSpeed::stepped(2.0, 0.05), 2.0);
    EXPECT_EQ(PlaybackSpeed::stepped(0.5, -0.05), 0.5);
    EXPECT_DOUBLE_EQ(PlaybackSpeed::stepped(1.0, 0.1), 1.1);
    EXPECT_EQ(PlaybackSpeed::format(PlaybackSpeed::stepped(1.0, 0.1)), QString::fromUtf8("1.10×"));
    // Twenty small steps from 1.0 land exactly on 2.0 thanks to rounding after each step.
    double rate = 1.0;
    for (int i = 0; i < 20; ++i) {
        rate = PlaybackSpeed::stepped(rate, PlaybackSpeed::defaultStep);
    }
    // Compared exactly on purpose: plain repeated addition could leave a small error here, which
    // EXPECT_DOUBLE_EQ might let through.
    EXPECT_EQ(rate, 2.0);
}

TEST(PlaybackSpeed, SnappedHasNoRangeLimit) {
    // 3.14 is above the maximum speed and still comes back, so callers that need a playable rate
    // must use `clamp`.
    EXPECT_DOUBLE_EQ(PlaybackSpeed::snapped(3.14159), 3.14);
    // 0.125 is exact in binary and hence a true tie between 0.12 and 0.13. Ties go away from zero,
    // which the negative case confirms.
    EXPECT_DOUBLE_EQ(PlaybackSpeed::snapped(0.125), 0.13);
    EXPECT_DOUBLE_EQ(PlaybackSpeed::snapped(-0.125), -0.13);
}

TEST(PlaybackSpeed, FormatsWithMultiplicationSign) {
    // Two decimals are printed even for whole rates. The sign is U+00D7, not the letter x, so the
    // expected text has to be decoded as UTF-8.
    EXPECT_EQ(PlaybackSpeed::format(1.0), QString::fromUtf8("1.00×"));
    EXPECT_EQ(PlaybackSpeed::format(0.65), QString::fromUtf8("0.65×"));
    EXPECT_EQ(PlaybackSpeed::format(1.25), QString::fromUtf8("1.25×"));
}

TEST(PlaybackSpeed, PresetsAreInRangeAndAscending) {
    EXPECT_EQ(PlaybackSpeed::presets.size(), 14u);
    EXPECT_EQ(PlaybackSpeed::presets.front(), PlaybackSpeed::minimum);
    EXPECT_EQ(PlaybackSpeed::presets.back(), PlaybackSpeed::maximum);
    // Written as `i + 1 < size()` because the size is unsigned, and `size() - 1` would wrap around
    // for an empty list.
    for (std::size_t i = 0; i + 1 < PlaybackSpeed::presets.size(); ++i) {
        // Strictly less, so a duplicated preset fails as well as a misplaced one.
        EXPECT_LT(PlaybackSpeed::presets[i], PlaybackSpeed::presets[i + 1]);
        // A preset that `clamp` changed would be out of range or finer than a hundredth, and
        // choosing it would give a different speed from the one listed.
        EXPECT_EQ(PlaybackSpeed::clamp(PlaybackSpeed::presets[i]), PlaybackSpeed::presets[i]);
    }
}

} // namespace
