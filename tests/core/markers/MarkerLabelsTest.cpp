// SPDX-License-Identifier: GPL-3.0-or-later
// The label text format: what is written reads back the same; lines from other editors (CRLF,
// a byte-order mark, ranges, tabs in labels, frequency lines, commas for points) are read; bad
// lines are skipped and counted with the first one's number and reason; a file that is not text
// is refused.
#include "markers/MarkerLabels.h"

#include <gtest/gtest.h>

using namespace lentara;

namespace {

TEST(MarkerLabelsTest, WhatIsWrittenReadsBackTheSame) {
    const MarkerList list({{0, "Intro"}, {42.125, ""}, {61.5, "Solo \u00e9t\u00e9"}});
    const QByteArray text = MarkerLabels::write(list);
    EXPECT_EQ(text, "0.000000\t0.000000\tIntro\n42.125000\t42.125000\tMarker 2\n"
                    "61.500000\t61.500000\tSolo \xc3\xa9t\xc3\xa9\n");
    const auto parsed = MarkerLabels::parse(text, 100);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->skipped, 0);
    EXPECT_EQ(MarkerList(parsed->markers),
              MarkerList({{0, "Intro"}, {42.125, "Marker 2"}, {61.5, "Solo \u00e9t\u00e9"}}));
}

TEST(MarkerLabelsTest, ReadsWhatOtherEditorsWrite) {
    const QByteArray text = "\xef\xbb\xbf"
                            "1.5\t1.5\tVerse\r\n"
                            "\\\t100.0\t2000.0\r\n"
                            "\r\n"
                            "10,25\t12,5\tA range\twith a tab\r\n"
                            "20\t20\t\r\n";
    const auto parsed = MarkerLabels::parse(text, 0);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->skipped, 0);
    EXPECT_EQ(parsed->markers,
              (std::vector<Marker>{{1.5, "Verse"}, {10.25, "A range with a tab"}, {20, ""}}));
}

TEST(MarkerLabelsTest, BadLinesAreSkippedAndTheFirstIsNamed) {
    const QByteArray text = "1\t1\tgood\n"
                            "no tabs here\n"
                            "x\t2\tword\n"
                            "5\t4\tbackwards\n"
                            "-1\t0\tbefore\n"
                            "500\t500\tpast the end\n"
                            "3\t3\tgood too\n";
    const auto parsed = MarkerLabels::parse(text, 100);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->markers.size(), 2u);
    EXPECT_EQ(parsed->skipped, 5);
    EXPECT_EQ(parsed->firstSkippedLine, 2);
    EXPECT_EQ(parsed->firstSkippedReason, "it has no tab-separated start and end");
}

TEST(MarkerLabelsTest, AFileThatIsNotTextIsRefused) {
    EXPECT_FALSE(MarkerLabels::parse(QByteArray("ID3\x03\0\0\0", 7), 0));
    EXPECT_FALSE(MarkerLabels::parse(QByteArray("1\t1\t\xff\xfe bad\n"), 0));
    const auto empty = MarkerLabels::parse(QByteArray(), 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->markers.empty());
}

} // namespace
