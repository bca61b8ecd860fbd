// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/BeatCorrections.h"

#include "recents/RecentAudioFile.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <functional>

using namespace lentara;

namespace {

// A recording that slows down: 40 beats from 1 s on, the first 0.5 s apart and each following
// interval 2 ms longer; a pick-up beat, then bars of 4/4.
double drifting(int i) {
    // Equals 1 + 0.5 * i + 0.001 * i * (i - 1), so beat 20 is at 11.38 s, beat 30 at 16.87 s and
    // beat 39, the last, at 21.982 s.
    double t = 1.0;
    for (int k = 0; k < i; ++k)
        t += 0.5 + 0.002 * k;
    return t;
}

BeatGrid driftingGrid() {
    BeatGrid grid;
    for (int i = 0; i < 40; ++i)
        grid.beats.push_back(drifting(i));
    grid.meter = BeatGrid::Meter::fourFour;
    grid.beatsPerBar = 4;
    grid.firstBarBeat = 1;
    // About 111.3 bpm, from a mean interval of 0.539 s. The median interval is 0.538 s, so a tempo
    // worked out anew from the beats can be told from this one.
    grid.bpm = 60.0 / (0.5 + 0.002 * 19.5);
    grid.confidence = 0.9;
    return grid;
}

// One set of corrections and what the drifting grid must become under it. The fields are filled by
// position in the list below, so their order matters.
struct ApplyCase {
    const char* name;
    std::function<BeatCorrections()> corrections;
    size_t count;
    // Index into the resulting beats, not the detected ones, and smaller than the beats in a bar.
    int firstBarBeat;
    int beatsPerBar;
    BeatGrid::Meter meter;
    // Beats of the result at their index.
    std::vector<std::pair<size_t, double>> beats;
};

class Applying : public testing::TestWithParam<ApplyCase> {};

TEST_P(Applying, GivesTheCorrectedBeatsAndBars) {
    const ApplyCase& c = GetParam();
    const BeatGrid detected = driftingGrid();
    const BeatGrid grid = c.corrections().applied(detected);
    // Ends the test on a wrong count, since the indices checked further down would then mean other
    // beats.
    ASSERT_EQ(grid.beats.size(), c.count);
    EXPECT_EQ(grid.firstBarBeat, c.firstBarBeat);
    EXPECT_EQ(grid.beatsPerBar, c.beatsPerBar);
    EXPECT_EQ(grid.meter, c.meter);
    EXPECT_EQ(grid.confidence, detected.confidence);
    EXPECT_TRUE(std::is_sorted(grid.beats.begin(), grid.beats.end()));
    // Together with the sorting this asks for strictly rising times: no beat may appear twice
    // where corrected and detected beats meet.
    EXPECT_EQ(std::adjacent_find(grid.beats.begin(), grid.beats.end()), grid.beats.end());
    for (const auto& [index, seconds] : c.beats)
        EXPECT_NEAR(grid.beats.at(index), seconds, 1e-9) << "beat " << index;
}

// Lets a table entry state its corrections in one expression, naming just the parts it changes.
BeatCorrections with(std::function<void(BeatCorrections&)> change) {
    BeatCorrections corrections;
    change(corrections);
    return corrections;
}

using M = BeatGrid::Meter;

// Halving keeps beats 1, 3 to 39, so 20 remain and detected beat 1 gets index 0. Doubling adds a
// midpoint to each of the 39 intervals, giving 79 beats, and beat 1 moves to index 2.
// BarStartsHere points 0.05 s past beat 6, which is taken as the nearest beat, and 6 modulo 4
// gives a first bar beat of 2.
INSTANTIATE_TEST_SUITE_P(
    BeatCorrections, Applying,
    testing::ValuesIn(std::vector<ApplyCase>{
        {"None",
         [] { return BeatCorrections(); },
         40,
         1,
         4,
         M::fourFour,
         {{0, drifting(0)}, {39, drifting(39)}}},
        // The odd beats stay, so that beat 1, which starts bar 1, still does.
        {"Half",
         [] { return with([](auto& c) { c.tempoExponent = -1; }); },
         20,
         0,
         4,
         M::fourFour,
         {{0, drifting(1)}, {1, drifting(3)}, {19, drifting(39)}}},
        {"Quarter",
         [] { return with([](auto& c) { c.tempoExponent = -2; }); },
         10,
         0,
         4,
         M::fourFour,
         {{0, drifting(1)}, {1, drifting(5)}}},
        {"Double",
         [] { return with([](auto& c) { c.tempoExponent = 1; }); },
         79,
         2,
         4,
         M::fourFour,
         {{0, drifting(0)},
          {1, (drifting(0) + drifting(1)) / 2},
          {2, drifting(1)},
          {78, drifting(39)}}},
        {"BarStartsHere",
         [] { return with([](auto& c) { c.barStart = drifting(6) + 0.05; }); },
         40,
         2,
         4,
         M::fourFour,
         {}},
        // Halving keeps the beats of the parity of the bar start chosen, not of the detected.
        {"HalfWithBarStart",
         [] {
             return with([](auto& c) {
                 c.tempoExponent = -1;
                 // Beat 6 is even, so beats 0, 2 to 38 stay. Beat 6 becomes index 3, which is also
                 // the first bar beat in 4/4.
                 c.barStart = drifting(6);
             });
         },
         20,
         3,
         4,
         M::fourFour,
         {{0, drifting(0)}, {3, drifting(6)}}},
        {"ThreeFour",
         [] { return with([](auto& c) { c.meter = M::threeFour; }); },
         40,
         1,
         3,
         M::threeFour,
         {}},
        {"SixEightWithBarStart",
         [] {
             return with([](auto& c) {
                 c.meter = M::sixEight;
                 // Nearest to beat 8. A bar of 6/8 counts two beats here, so the first bar beat is
                 // 8 modulo 2, or 0.
                 c.barStart = drifting(8) - 0.1;
             });
         },
         40,
         0,
         2,
         M::sixEight,
         {}},
        // From beat 20 on, 100 bpm through beat 20 up to half a beat past the last one.
        {"TapReAnchor",
         [] {
             // An anchor is the time it applies from, the time of a beat and a tempo. Beats 0 to
             // 19 stay, and new ones follow every 0.6 s from 11.38 s. The nineteenth, at 22.18 s,
             // is within half a beat of the last detected one at 21.982 s; the next, at 22.78 s,
             // is not. That gives 20 + 19 = 39.
             return with([](auto& c) { c.anchors = {{drifting(20) - 0.05, drifting(20), 100}}; });
         },
         39,
         1,
         4,
         M::fourFour,
         {{19, drifting(19)},
          {20, drifting(20)},
          {21, drifting(20) + 0.6},
          {38, drifting(20) + 18 * 0.6}}},
        // A later anchor replaces an earlier one from its start on.
        {"LaterAnchorWins",
         [] {
             return with([](auto& c) {
                 // The first anchor gives beats from 11.38 s to 16.18 s, indices 20 to 28. Its
                 // next one, at 16.78 s, is left out, being 0.09 s before the beat of the second
                 // anchor at 16.87 s. From there 11 beats 0.5 s apart reach 21.87 s, which makes
                 // 40.
                 c.anchors = {{drifting(20), drifting(20), 100}, {drifting(30), drifting(30), 120}};
             });
         },
         40,
         1,
         4,
         M::fourFour,
         {{20, drifting(20)},
          {28, drifting(20) + 8 * 0.6},
          {29, drifting(30)},
          {30, drifting(30) + 0.5}}},
    }),
    [](const testing::TestParamInfo<ApplyCase>& info) { return info.param.name; });

TEST(BeatCorrections, TempoIsTheMedianOfTheResult) {
    const BeatGrid detected = driftingGrid();
    const double detectedBpm = BeatCorrections().applied(detected).bpm;
    // With 39 intervals the median is the one at k = 19, 0.538 s, even when nothing is corrected.
    EXPECT_NEAR(detectedBpm, 60.0 / (0.5 + 0.002 * 19), 1e-9);
    BeatCorrections half;
    half.tempoExponent = -1;
    // Not exactly half: the median interval between every second beat is 1.078 s, about 55.66 bpm
    // against 55.76. Hence the tolerance of 2 %.
    EXPECT_NEAR(half.applied(detected).bpm, detectedBpm / 2, detectedBpm * 0.02);
    BeatCorrections twice;
    twice.tempoExponent = 1;
    EXPECT_NEAR(twice.applied(detected).bpm, detectedBpm * 2, detectedBpm * 0.02);
}

TEST(BeatCorrections, EmptyGridStaysEmpty) {
    BeatCorrections corrections;
    // A tempo change, a bar start and an anchor together, as the anchor in particular could
    // otherwise make beats out of nothing.
    corrections.tempoExponent = 1;
    corrections.barStart = 3;
    corrections.anchors = {{1, 1, 100}};
    EXPECT_TRUE(corrections.applied(BeatGrid()).beats.empty());
}

// --- the stored form ---

RecentAudioFile record() {
    // A record without beat corrections, the same on every call, so that tests can compare against
    // a fresh one.
    RecentAudioFile r;
    r.key = QStringLiteral("path:00ff");
    r.path = QStringLiteral("/m/a.mp3");
    r.displayName = QStringLiteral("a.mp3");
    r.position = 5;
    r.duration = 200;
    r.lastOpened = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    r.pitch = PitchOffset{2, 0};
    r.loops.current = LoopRange{1, 2};
    return r;
}

BeatCorrections everyCorrection() {
    // All four parts are set, so one that is lost on the way shows. The fractions are exact in
    // binary, which allows comparing for equality.
    BeatCorrections c;
    c.tempoExponent = -1;
    c.barStart = 12.25;
    c.meter = M::sixEight;
    c.anchors = {{30, 30.5, 96.5}, {61, 61.25, 120}};
    return c;
}

TEST(BeatCorrections, RoundTripThroughTheRecord) {
    RecentAudioFile corrected = record();
    corrected.beats = everyCorrection();
    const auto json = RecentAudioFile::encodeList({corrected, record()});
    ASSERT_TRUE(json);
    const QJsonArray array = QJsonDocument::fromJson(*json).array();
    // Compares the whole object, so an extra member fails as well. The exponent -1 is written as
    // the factor 2^-1 = 0.5.
    EXPECT_EQ(
        array.at(0).toObject().value("beats").toObject(),
        (QJsonObject{
            {"tempoFactor", 0.5},
            {"barStart", 12.25},
            {"meter", "6/8"},
            {"anchors", QJsonArray{QJsonObject{{"from", 30}, {"beat", 30.5}, {"bpm", 96.5}},
                                   QJsonObject{{"from", 61}, {"beat", 61.25}, {"bpm", 120}}}}}));
    // A record without corrections writes no member for them, as before.
    EXPECT_FALSE(array.at(1).toObject().contains("beats"));
    // Reading gives back both records in order, the second still without corrections.
    EXPECT_EQ(RecentAudioFile::decodeList(*json), (std::vector{corrected, record()}));

    // Empty corrections are none.
    corrected.beats = BeatCorrections();
    const auto empty = RecentAudioFile::encodeList({corrected});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(QJsonDocument::fromJson(*empty).array().at(0).toObject().contains("beats"));
}

struct DecodeCase {
    const char* name;
    // JSON text with the value under "v", because a QJsonDocument has an object or array at its
    // top and could not hold a bare null. A null pointer leaves the member out of the record.
    const char* beats;
    // No value means that the corrections are dropped.
    std::optional<BeatCorrections> expected;
};

class BeatsDecoding : public testing::TestWithParam<DecodeCase> {};

// The record, its loops and its pitch are kept whatever is wrong with the beat corrections; a
// malformed part drops the corrections alone.
TEST_P(BeatsDecoding, KeepsTheRestOfTheRecord) {
    QJsonObject object = *record().toJson();
    if (GetParam().beats)
        object.insert("beats", QJsonDocument::fromJson(GetParam().beats).object().value("v"));
    // Goes through the list decoder, where a refused record would be missing from the result.
    const auto records = RecentAudioFile::decodeList(
        QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    RecentAudioFile expected = record();
    expected.beats = GetParam().expected;
    // Compares the full record, so a loss in the loops or the pitch would show too.
    EXPECT_EQ(records->front(), expected);
}

BeatCorrections exponent(int e) {
    BeatCorrections c;
    c.tempoExponent = e;
    return c;
}

// Factors are powers of two: 0.25 reads as exponent -2 and 2 as exponent 1, while 3 and 8 are
// refused. An unknown member is ignored, but one malformed part drops its valid neighbours, as the
// meter in FactorAsText shows.
INSTANTIATE_TEST_SUITE_P(
    BeatCorrections, BeatsDecoding,
    testing::ValuesIn(std::vector<DecodeCase>{
        {"WrittenBeforeBeats", nullptr, std::nullopt},
        {"Null", R"({"v":null})", std::nullopt},
        {"Quarter", R"({"v":{"tempoFactor":0.25}})", exponent(-2)},
        {"Double", R"({"v":{"tempoFactor":2}})", exponent(1)},
        {"Meter", R"({"v":{"meter":"3/4","unknown":1}})",
         with([](auto& c) { c.meter = M::threeFour; })},
        {"NotAnObject", R"({"v":[1]})", std::nullopt},
        {"Empty", R"({"v":{}})", std::nullopt},
        {"FactorNotAPowerOfTwo", R"({"v":{"tempoFactor":3}})", std::nullopt},
        {"FactorTooLarge", R"({"v":{"tempoFactor":8}})", std::nullopt},
        {"FactorAsText", R"({"v":{"tempoFactor":"2","meter":"3/4"}})", std::nullopt},
        {"BarStartNegative", R"({"v":{"barStart":-1}})", std::nullopt},
        {"UnknownMeter", R"({"v":{"meter":"5/4"}})", std::nullopt},
        {"MeterAsNumber", R"({"v":{"meter":4}})", std::nullopt},
        {"AnchorsNotAnArray", R"({"v":{"anchors":{"from":1}}})", std::nullopt},
        {"AnchorWithoutBeat", R"({"v":{"anchors":[{"from":1,"bpm":100}]}})", std::nullopt},
        {"AnchorTempoImpossible", R"({"v":{"anchors":[{"from":1,"beat":1,"bpm":5000}]}})",
         std::nullopt},
    }),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

} // namespace
