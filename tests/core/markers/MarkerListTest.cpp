// SPDX-License-Identifier: GPL-3.0-or-later
// A file's markers as a value: names in time order, the Page Up and Page Down rule, sections,
// the limit and the spacing, names cleaned for the label format, and the stored form.
#include "markers/MarkerList.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace lentara;

namespace {

// Every marker gets an empty label, so a name shown in a test comes from the marker's place in the
// list unless the test renames it.
MarkerList at(std::initializer_list<double> times) {
    std::vector<Marker> markers;
    for (const double t : times)
        markers.push_back({t, {}});
    return MarkerList(markers);
}

TEST(MarkerListTest, UnnamedMarkersAreNumberedInTimeOrder) {
    MarkerList list = at({10, 30});
    // The new marker lands between 10 and 30 and its index comes back. The one at 30 shifts to
    // index 2, which is why the rename below uses 2.
    ASSERT_EQ(list.add(20), 1);
    list.rename(2, QStringLiteral("Solo"));
    EXPECT_EQ(list.displayName(0), "Marker 1");
    EXPECT_EQ(list.displayName(1), "Marker 2");
    EXPECT_EQ(list.displayName(2), "Solo");
    EXPECT_EQ(list.menuText(2, false), "0:30  Solo");
    // An empty name makes it unnamed again.
    list.rename(2, QStringLiteral("   "));
    // A name of spaces alone counts as empty. The number is the index plus one, so named markers
    // still take up a number.
    EXPECT_EQ(list.displayName(2), "Marker 3");
}

TEST(MarkerListTest, KeepsAtMostTwoHundredAndNoneCloserThanFiftyMilliseconds) {
    MarkerList list;
    // The first add yields index 0 and must still pass: the check is that a result is present, not
    // that it is nonzero.
    for (int i = 0; i < MarkerList::maximumPerFile; ++i)
        ASSERT_TRUE(list.add(i * 1.0));
    EXPECT_TRUE(list.isFull());
    // Half a second from any whole second, so only the full list can refuse it, not the spacing.
    EXPECT_FALSE(list.add(500.5));
    MarkerList two = at({1.0});
    EXPECT_FALSE(two.add(1.04));
    EXPECT_TRUE(two.add(1.06));
    // 1.01 is 0.01 s from the marker at 1.0. A refused move leaves the marker where it was.
    EXPECT_FALSE(two.move(1, 1.01));
    EXPECT_EQ(two.at(1).seconds, 1.06);
    // Moving past a neighbour re-sorts the list, and the new index is returned.
    EXPECT_EQ(two.move(0, 2.0), 1);
}

// No marker ahead leaves next empty, while previous needs no such case because it falls back to 0,
// the file's start.
struct Paging {
    const char* name;
    double position;
    std::optional<double> next;
    double previous;
};

class MarkerPagingTest : public testing::TestWithParam<Paging> {};

// Markers at 10, 20 and 30 s in a file of 60 s.
TEST_P(MarkerPagingTest, PageDownGoesToTheNextAndPageUpBackToTheSectionsStart) {
    const Paging c = GetParam();
    const MarkerList list = at({10, 20, 30});
    const auto next = list.nextAfter(c.position);
    EXPECT_EQ(next ? std::optional(list.at(*next).seconds) : std::nullopt, c.next);
    EXPECT_DOUBLE_EQ(list.previousTarget(c.position), c.previous);
}

// At 20.99 the marker at 20 is under a second behind, so paging back skips to 10; at 21 it stops
// at 20. At 19.998 the position counts as on 20, so next is 30.
INSTANTIATE_TEST_SUITE_P(
    Rule, MarkerPagingTest,
    testing::Values(Paging{"BeforeTheFirst", 5, 10, 0}, Paging{"OnAMarker", 20, 30, 10},
                    Paging{"JustPastOne", 20.5, 30, 10},
                    Paging{"JustUnderASecondPast", 20.99, 30, 10},
                    Paging{"ASecondPast", 21, 30, 20}, Paging{"WellPast", 25, 30, 20},
                    Paging{"WithinAFrameBeforeOne", 19.998, 30, 10},
                    Paging{"ShortlyAfterTheFirst", 10.4, 20, 0},
                    Paging{"AfterTheLast", 45, std::nullopt, 30}, Paging{"AtTheStart", 0, 10, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkerListTest, SectionsRunFromMarkerToMarkerOrTheFilesEnds) {
    MarkerList list = at({10, 20});
    list.rename(0, QStringLiteral("Verse"));
    // The last field is the index of the marker that opens the section, empty before the first
    // one. A position on a marker belongs to the section it opens.
    EXPECT_EQ(list.sectionAt(5, 60), (Section{0, 10, std::nullopt}));
    EXPECT_EQ(list.sectionAt(10, 60), (Section{10, 20, 0}));
    EXPECT_EQ(list.sectionAt(25, 60), (Section{20, 60, 1}));
    EXPECT_EQ(list.sectionEndingAt(20), (Section{10, 20, 0}));
    EXPECT_EQ(list.sectionEndingAt(10), (Section{0, 10, std::nullopt}));
    EXPECT_FALSE(list.sectionEndingAt(15));
    EXPECT_TRUE(list.sectionOf(10, 20, 60));
    // Both ends must match a section's bounds, and 21 is not one.
    EXPECT_FALSE(list.sectionOf(10, 21, 60));
}

TEST(MarkerListTest, NamesLoseTabsAndLineBreaksAndAreKeptShort) {
    EXPECT_EQ(MarkerList::cleanName(QStringLiteral("Verse\t2\r\nbridge")), "Verse 2 bridge");
    EXPECT_EQ(MarkerList::cleanName(QString(300, QLatin1Char('x'))).size(),
              MarkerList::maximumNameLength);
}

TEST(MarkerListTest, TheStoredFormRoundTripsAndMalformedDataGivesNothing) {
    MarkerList list = at({1.5, 42});
    list.rename(1, QStringLiteral("Solo"));
    const auto back = MarkerList::fromJson(list.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    for (const char* bad : {R"({"seconds": 1})", R"([{"seconds": "1"}])", R"([{"seconds": -1}])",
                            R"([{"seconds": 1, "name": 5}])", R"([3])"}) {
        // The wrapping array lets each case be parsed as a document and taken out as a single JSON
        // value.
        const auto document = QJsonDocument::fromJson(QByteArray("[") + bad + "]");
        EXPECT_FALSE(MarkerList::fromJson(document.array().at(0))) << bad;
    }
}

} // namespace
