// SPDX-License-Identifier: GPL-3.0-or-later
#include "time/TimestampParser.h"

#include <gtest/gtest.h>

#include <QString>

using namespace lentara;
using Error = TimestampParseError;
using Component = TimestampParseError::Component;

namespace {

// One text that must parse, with the total it stands for in seconds.
struct Accepted {
    const char* text; // UTF-8
    double seconds;
};

class TimestampAcceptedTest : public testing::TestWithParam<Accepted> {};

TEST_P(TimestampAcceptedTest, ParsesToSeconds) {
    const QString text = QString::fromUtf8(GetParam().text);
    const auto result = TimestampParser::parse(text);
    // Must be an ASSERT, because the value is read next and exists only after success. The
    // streamed `error()` is evaluated only when the check fails, which is when there is an error
    // to read.
    ASSERT_TRUE(result.hasValue())
        << GetParam().text << ": " << result.error().message().toStdString();
    EXPECT_DOUBLE_EQ(result.value(), GetParam().seconds) << GetParam().text;
    // `isValid` has to agree with `parse` for the same text. The rejected table checks the
    // opposite answer.
    EXPECT_TRUE(TimestampParser::isValid(text));
}

// Colons count from the right: 17:42 is 17 * 60 + 42 = 1062. The leading piece may exceed 59, so
// 90:00 is 5400. Numbers with units have no such limit either: 2h90m is 7200 + 5400 = 12600. A
// last number without a unit means seconds even straight after hours, so 1h30 is 3630, not 5400.
// Whitespace is dropped even between digits, which makes 90 of a 9 and a 0 on separate lines. The
// largest accepted total is 360000 s, or 100 hours.
INSTANTIATE_TEST_SUITE_P(TimestampParser, TimestampAcceptedTest,
                         testing::ValuesIn(std::vector<Accepted>{
                             // bare seconds
                             {"90", 90},
                             {"12.5", 12.5},
                             {".5", 0.5},
                             {"5.", 5},
                             {"0", 0},
                             {"007", 7},
                             {"360000", 360000},
                             // clock form
                             {"17:42", 1062},
                             {"1:02:30", 3750},
                             {"1:5", 65},
                             {"01:05", 65},
                             {"1:30.5", 90.5},
                             {"60:00", 3600},
                             {"90:00", 5400},
                             {"1:59.999", 119.999},
                             {"100:00:00", 360000},
                             {"0:0:0", 0},
                             // unit form
                             {"1h2m30s", 3750},
                             {"1H2M30S", 3750},
                             {"1.5h", 5400},
                             {"90s", 90},
                             {"2m", 120},
                             {"1h30", 3630},
                             {"2m30", 150},
                             {"2h90m", 12600},
                             {"1h30s", 3630},
                             {".5m", 30},
                             // whitespace anywhere, of any kind
                             {"  17 : 42 ", 1062},
                             {"1 h 30 m", 5400},
                             {"\t9\n0", 90},
                             {"1\u00a0h\u20032m", 3720},
                         }));

// One text that must fail, with the exact error expected, including the component and number where
// the error carries them.
struct Rejected {
    const char* text; // UTF-8
    Error error;
};

class TimestampRejectedTest : public testing::TestWithParam<Rejected> {};

TEST_P(TimestampRejectedTest, FailsWithError) {
    const QString text = QString::fromUtf8(GetParam().text);
    const auto result = TimestampParser::parse(text);
    // The reverse of the accepted case: `value()` is streamed only if parsing succeeded by
    // mistake, so it is not read from a failed result.
    ASSERT_FALSE(result.hasValue()) << GetParam().text << " gave " << result.value();
    // Compares the whole error, so a right kind with a wrong component or number fails too.
    EXPECT_EQ(result.error(), GetParam().error)
        << GetParam().text << ": " << result.error().message().toStdString();
    EXPECT_FALSE(TimestampParser::isValid(text));
}

// Which error wins is part of the contract. A leading hyphen gives negative even before nonsense,
// as in "-abc", while a hyphen further on is malformed. Only pieces after the first colon are held
// below 60, and the error carries the whole part, 75 for "1:75.9". Digits must be ASCII, and forms
// that general number parsers may take, such as 1e3, inf or 0x10, are malformed. The upper limit
// is checked on the total: 100:00:01 is 360001 s, one too many.
INSTANTIATE_TEST_SUITE_P(
    TimestampParser, TimestampRejectedTest,
    testing::ValuesIn(std::vector<Rejected>{
        {"", Error::empty()},
        {"   ", Error::empty()},
        {"\u2003\t", Error::empty()},
        {"-5", Error::negative()},
        {"-1:00", Error::negative()},
        {"- 5", Error::negative()},
        {"-abc", Error::negative()},
        {"1:-30", Error::malformed()},
        {"1:30s", Error::malformed()},
        {"5-", Error::malformed()},
        {"\u22125", Error::malformed()}, // U+2212 is not a hyphen
        {"1:60", Error::componentOutOfRange(Component::seconds, 60)},
        {"1:75.9", Error::componentOutOfRange(Component::seconds, 75)},
        {"1:60:00", Error::componentOutOfRange(Component::minutes, 60)},
        {"0:99:99", Error::componentOutOfRange(Component::seconds, 99)}, // seconds checked first
        {"1:2:3:4", Error::malformed()},
        {":30", Error::malformed()},
        {"1:", Error::malformed()},
        {"1::2", Error::malformed()},
        {":", Error::malformed()},
        {"1a:30", Error::malformed()},
        {"1.5:30", Error::malformed()},
        {"30s1h", Error::malformed()},
        {"1m1m", Error::malformed()},
        {"h", Error::malformed()},
        {"1hh", Error::malformed()},
        {"1x", Error::malformed()},
        {"abc", Error::malformed()},
        {"1ms", Error::malformed()},
        {"1h2x", Error::malformed()},
        {"1.2.3", Error::malformed()},
        {".", Error::malformed()},
        {".h", Error::malformed()},
        {"1..5s", Error::malformed()},
        {"+5", Error::malformed()},
        {"1e3", Error::malformed()},
        {"inf", Error::malformed()},
        {"nan", Error::malformed()},
        {"0x10", Error::malformed()},
        {"1,5", Error::malformed()},
        {"\u00bd", Error::malformed()},       // vulgar fraction one half
        {"\u00bdm", Error::malformed()},      // numeric, but not a decimal number
        {"\u0661\u0662", Error::malformed()}, // Arabic-Indic digits
        {"\u0661m", Error::malformed()},
        {"\uff11\uff12", Error::malformed()}, // full-width digits
        {"\uff11:\uff13\uff10", Error::malformed()},
        {"1\u0308", Error::malformed()}, // combining diaeresis
        {"1\u0308m", Error::malformed()},
        {"\U0001F600", Error::malformed()},   // emoji
        {"1\U0001D7D9s", Error::malformed()}, // mathematical digit one, outside the BMP
        {"100:00:01", Error::tooLarge()},
        {"360001", Error::tooLarge()},
        {"360000.001", Error::tooLarge()},
        {"101h", Error::tooLarge()},
        {"99999999999999999999m", Error::tooLarge()},
        {"1:99999999999999999999999", Error::tooLarge()},
    }));

TEST(TimestampParser, HugeInputsNeverGiveANumber) {
    // 400 nines exceed the largest double, about 1.8e308, so a plain conversion would give
    // infinity. The parser must report the size instead, with and without a unit.
    const QString hundredsOfDigits(400, QLatin1Char('9'));
    EXPECT_EQ(TimestampParser::parse(hundredsOfDigits).error(), Error::tooLarge());
    EXPECT_EQ(TimestampParser::parse(hundredsOfDigits + "h").error(), Error::tooLarge());
    // Hundreds of zeros after the point are a tiny fraction, not an error.
    EXPECT_DOUBLE_EQ(TimestampParser::parse("." + QString(400, QLatin1Char('0')) + "1").value(), 0);

    // Twenty-digit colon pieces do not fit 64 bits: rejected without overflow.
    const QString twenty(20, QLatin1Char('9'));
    // These four lines put the oversized piece in each kind of place: leading minutes, middle
    // minutes, leading hours and seconds. Twenty nines are about 1e20, above the unsigned 64-bit
    // limit of about 1.8e19. Only the rejection matters here, not which error it gives.
    EXPECT_FALSE(TimestampParser::isValid(twenty + ":00"));
    EXPECT_FALSE(TimestampParser::isValid("1:" + twenty + ":00"));
    EXPECT_FALSE(TimestampParser::isValid(twenty + ":00:00"));
    EXPECT_FALSE(TimestampParser::isValid("00:" + twenty));

    // A line of 100 000 characters is handled and rejected.
    QString line;
    // Cycles through a digit, both separators, a unit of each end, and a space, so that the long
    // line mixes the grammar's symbols instead of repeating one.
    for (int i = 0; i < 100000; ++i) {
        line += QLatin1Char("1h:s. "[i % 6]);
    }
    EXPECT_FALSE(TimestampParser::isValid(line));
    // Length alone is not an error: whitespace of the same size still counts as no input at all.
    EXPECT_EQ(TimestampParser::parse(QString(100000, QLatin1Char(' '))).error(), Error::empty());
}

TEST(TimestampParseError, MessagesAreTypographic) {
    // Each message is compared in full, so changing the wording means changing this test. Texts
    // with the curly apostrophe U+2019 are decoded as UTF-8.
    EXPECT_EQ(Error::empty().message(), "Enter a time");
    EXPECT_EQ(Error::negative().message(), QString::fromUtf8("Time can’t be negative"));
    EXPECT_EQ(Error::malformed().message(), "Try 17:42, 90, or 1h2m30s");
    EXPECT_EQ(Error::tooLarge().message(),
              QString::fromUtf8("That’s longer than any supported recording"));
    // The number and the component name are both built into the text, so the message points at the
    // piece that was wrong.
    EXPECT_EQ(Error::componentOutOfRange(Component::seconds, 75).message(),
              "75 is not a valid number of seconds");
    EXPECT_EQ(Error::componentOutOfRange(Component::minutes, 60).message(),
              "60 is not a valid number of minutes");
}

TEST(TimestampParseError, ComparesByValue) {
    // Two separately built errors with the same content are equal. The table of rejected texts
    // relies on this.
    EXPECT_EQ(Error::componentOutOfRange(Component::seconds, 60),
              Error::componentOutOfRange(Component::seconds, 60));
    // Each inequality varies one thing: first the component, then the number, and last the kind of
    // error.
    EXPECT_NE(Error::componentOutOfRange(Component::seconds, 60),
              Error::componentOutOfRange(Component::minutes, 60));
    EXPECT_NE(Error::componentOutOfRange(Component::seconds, 60),
              Error::componentOutOfRange(Component::seconds, 61));
    EXPECT_NE(Error::empty(), Error::malformed());
}

} // namespace
