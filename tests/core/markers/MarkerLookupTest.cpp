// SPDX-License-Identifier: GPL-3.0-or-later
// The jump field's marker names, as a table: any case, an exact name over a prefix, a unique
// prefix, repeated names one after another, quotes, and what is said when nothing is found.
#include "markers/MarkerLookup.h"

#include <gtest/gtest.h>

using namespace lentara;

namespace {

// Intro 0, Verse 1 at 10, Verse 2 at 20, Solo 30, Chorus 40, Chorus 50, Sol 60, unnamed 70.
MarkerList song() {
    // Times rise and are all different, so a time alone identifies a marker. "Sol" is also a
    // prefix of "Solo", and the two "Chorus" entries share one name; those overlaps are what the
    // rows below rely on.
    return MarkerList({{0, "Intro"},
                       {10, "Verse 1"},
                       {20, "Verse 2"},
                       {30, "Solo"},
                       {40, "Chorus"},
                       {50, "Chorus"},
                       {60, "Sol"},
                       {70, ""}});
}

// One row: a set `found` expects a hit at that time, an empty one expects a refusal with
// `message`.
struct Lookup {
    const char* name;
    const char* typed;
    // The playback position matters only for repeated names: "chorus" from 40 gives the one at 50,
    // while from 55 none follows and the search wraps to 40.
    double position;
    // The marker's time, or the message.
    std::optional<double> found;
    const char* message = "";
};

class MarkerLookupTest : public testing::TestWithParam<Lookup> {};

TEST_P(MarkerLookupTest, FindsTheMarkerOrSaysWhyNot) {
    const Lookup c = GetParam();
    const MarkerList list = song();
    const auto result = MarkerLookup::find(list, QString::fromUtf8(c.typed), c.position);
    if (c.found) {
        // The assertion stops the test here, because `std::get` on the other alternative would
        // throw.
        ASSERT_TRUE(std::holds_alternative<MarkerLookup::Found>(result));
        // Compared by time, not index, so the two "Chorus" markers are told apart in the table's
        // own terms.
        EXPECT_EQ(list.at(std::get<MarkerLookup::Found>(result).index).seconds, *c.found);
    } else {
        ASSERT_TRUE(std::holds_alternative<MarkerLookup::Refused>(result));
        EXPECT_EQ(std::get<MarkerLookup::Refused>(result).message, QString::fromUtf8(c.message));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, MarkerLookupTest,
    testing::Values(
        Lookup{"AnyCase", "INTRO", 0, 0}, Lookup{"SpacesAround", "  solo ", 0, 30},
        Lookup{"ExactOverPrefix", "sol", 0, 60}, Lookup{"UniquePrefix", "int", 0, 0},
        Lookup{"PrefixOfOneNameTwice", "cho", 0, 40},
        Lookup{"RepeatedNameNextAfterHere", "chorus", 40, 50},
        Lookup{"RepeatedNameFromTheLast", "chorus", 55, 40}, Lookup{"Unnamed", "marker 8", 0, 70},
        Lookup{"Quoted", "\u201cSolo\u201d", 0, 30},
        Lookup{"Ambiguous", "ver", 0, std::nullopt, "\u201cver\u201d matches Verse 1 and Verse 2"},
        Lookup{"Empty", "", 0, std::nullopt, "No marker named \u201c\u201d"},
        Lookup{"Unknown", "bridge", 0, std::nullopt, "No marker named \u201cbridge\u201d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkerLookupManyTest, ALongListOfMatchesIsCounted) {
    std::vector<Marker> markers;
    // All 84 names start with "phr" when case is ignored. The message names the first three and
    // counts the rest: 84 − 3 = 81.
    for (int i = 1; i <= 84; ++i)
        markers.push_back({double(i), QStringLiteral("Phrase %1").arg(i)});
    const auto result = MarkerLookup::find(MarkerList(markers), u"phr", 0);
    ASSERT_TRUE(std::holds_alternative<MarkerLookup::Refused>(result));
    EXPECT_EQ(std::get<MarkerLookup::Refused>(result).message,
              "\u201cphr\u201d matches Phrase 1, Phrase 2, Phrase 3 and 81 more");
}

} // namespace
