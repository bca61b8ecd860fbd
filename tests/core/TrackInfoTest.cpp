// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrackInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace lentara;

namespace {

// Checks how track names are trimmed and shown, how tracks compare, and which file names count as
// audio. The helper below turns a C string from a case table into an optional, with a null pointer
// standing for an absent value, so a table row can tell an absent tag from an empty one. The
// parameterised suites run each row of their table through one short body, and the plain tests
// cover what does not fit a table. The paths are only names; no test here creates them.
std::optional<QString> text(const char* utf8) {
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

struct NonEmptyCase {
    const char* input;
    const char* expected; // nullptr: absent
};

class NonEmptyTest : public testing::TestWithParam<NonEmptyCase> {};

TEST_P(NonEmptyTest, TrimsOrGivesAbsent) {
    const NonEmptyCase& c = GetParam();
    // Comparing optionals checks both outcomes at once: for blank input the result must be absent,
    // so a present but empty string would fail.
    EXPECT_EQ(nonEmpty(QString::fromUtf8(c.input)), text(c.expected)) << c.input;
}

INSTANTIATE_TEST_SUITE_P(TrackInfo, NonEmptyTest,
                         testing::ValuesIn(std::vector<NonEmptyCase>{
                             {"Intro", "Intro"},
                             {"  Intro \n", "Intro"},
                             {"\t Two  words\r\n", "Two  words"},
                             {"", nullptr},
                             {"   ", nullptr},
                             {"\n\r\t", nullptr},
                             {"\u00A0\u2003",
                              nullptr}, // no-break and em spaces count as white space
                         }));

TEST(TrackInfo, NonEmptyOfAbsentIsAbsent) {
    // The optional form passes absence through and still trims a present value.
    EXPECT_EQ(nonEmpty(std::optional<QString>()), std::nullopt);
    EXPECT_EQ(nonEmpty(std::optional<QString>(QStringLiteral(" x "))), QStringLiteral("x"));
}

// A null title or artist stands for a missing tag. The primary label is given in all rows, because
// the file name takes the place of a missing title.
struct LabelCase {
    const char* title;
    const char* artist;
    const char* primary;
    const char* secondary; // nullptr: absent
};

class LabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelTest, HeaderLabels) {
    const LabelCase& c = GetParam();
    const TrackInfo track{QUrl::fromLocalFile(QStringLiteral("/music/01.m4a")),
                          QStringLiteral("01.m4a"), text(c.title), text(c.artist)};
    EXPECT_EQ(track.primaryLabel(), QString::fromUtf8(c.primary));
    EXPECT_EQ(track.secondaryLabel(), text(c.secondary));
}

// The file name appears exactly once per row: as the secondary label or its tail when there is a
// title, otherwise as the primary label. So an artist without a title stands alone in the second
// label.
INSTANTIATE_TEST_SUITE_P(TrackInfo, LabelTest,
                         testing::ValuesIn(std::vector<LabelCase>{
                             {"Intro", "Band", "Intro", "Band \u2014 01.m4a"},
                             {"Intro", nullptr, "Intro", "01.m4a"},
                             {nullptr, nullptr, "01.m4a", nullptr},
                             {nullptr, "Band", "01.m4a", "Band"},
                             // Blank tags count as missing; surrounding white space is not shown.
                             {"   ", nullptr, "01.m4a", nullptr},
                             {" \n", " Band ", "01.m4a", "Band"},
                             {" Intro ", "", "Intro", "01.m4a"},
                         }));

TEST(TrackInfo, EqualityIsFieldByField) {
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/a/b.mp3"));
    const TrackInfo plain{url, QStringLiteral("b.mp3"), std::nullopt, std::nullopt};
    TrackInfo titled = plain;
    titled.title = QStringLiteral("T");
    // The outer parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(plain, (TrackInfo{url, QStringLiteral("b.mp3"), std::nullopt, std::nullopt}));
    EXPECT_NE(plain, titled);
    // An empty title is a value, not the absence of one.
    titled.title = QString();
    EXPECT_NE(plain, titled);
}

struct SupportedCase {
    const char* path;
    bool supported;
};

class LooksSupportedTest : public testing::TestWithParam<SupportedCase> {};

TEST_P(LooksSupportedTest, ByLowerCasedExtension) {
    const SupportedCase& c = GetParam();
    EXPECT_EQ(AudioFormats::looksSupported(QUrl::fromLocalFile(QString::fromUtf8(c.path))),
              c.supported)
        << c.path;
}

// Only the last suffix of the last path segment decides. "song.mp3.part" ends in "part", "mp3" has
// no dot, and the dot in "/m.mp3/inside" belongs to the folder. A "#" in a local path stays part
// of the name.
INSTANTIATE_TEST_SUITE_P(TrackInfo, LooksSupportedTest,
                         testing::ValuesIn(std::vector<SupportedCase>{
                             {"/m/A.FLAC", true},
                             {"/m/x.Wave", true},
                             {"/m/song.mp3", true},
                             {"/m/film.mp4", true},
                             {"/m/book.m4b", true},
                             {"/m/take.aifc", true},
                             {"/m/with space #1.caf", true},
                             {"/m/\U0001F3B5 tune.m4a", true},
                             {"/m/notes.txt", false},
                             {"/m/README", false},
                             {"/m/trailing.", false},
                             {"/m/song.mp3.part", false},
                             {"/m/mp3", false},
                             {"/m.mp3/inside", false},
                         }));

TEST(AudioFormats, ExtensionsAreTwelveDistinctLowerCaseNames) {
    QStringList seen;
    for (const char* extension : AudioFormats::fileExtensions) {
        const QString name = QString::fromLatin1(extension);
        EXPECT_EQ(name, name.toLower());
        // The names carry no leading dot; the name filter test below puts "*." before them.
        EXPECT_FALSE(name.startsWith(QLatin1Char('.')));
        EXPECT_FALSE(seen.contains(name)) << extension;
        seen << name;
    }
    EXPECT_EQ(seen.size(), 12);
}

TEST(AudioFormats, OpenPanelTypesStartWithMp3AndHaveNoDuplicates) {
    const QStringList types = AudioFormats::openPanelTypes();
    // Must stop the test here, because first() and last() need a list that is not empty.
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(types.first(), QStringLiteral("audio/mpeg"));
    EXPECT_EQ(types.last(), QStringLiteral("video/mp4"));
    QStringList unique = types;
    // removeDuplicates() changes the list and returns how many entries it dropped, hence the copy.
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

TEST(AudioFormats, NameFilterListsEveryExtension) {
    const QString filter = AudioFormats::openPanelNameFilter();
    for (const char* extension : AudioFormats::fileExtensions)
        EXPECT_TRUE(filter.contains(QStringLiteral("*.") + QLatin1String(extension))) << extension;
}

} // namespace
