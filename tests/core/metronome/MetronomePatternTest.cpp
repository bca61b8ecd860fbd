// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomePattern.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QStringList>

#include <map>

using namespace lentara;
using Family = MetronomePattern::Family;
using Kind = MetronomePattern::Kind;

namespace {

// The catalogue as grids: one line per voice, one column per slot, "·" where there is no hit.
// `order` lists the stored order: a voice name stands for that voice's hits in ascending slots,
// "voice@slot" for one hit.
struct Grid {
    const char* id;
    const char* name;
    Family family;
    // Sets how wide the rows must be: each row needs one column per slot of this signature, so a
    // fourFour grid has 8 columns and a twelveEight grid has 12.
    TimeSignature timeSignature;
    // The click grids carry no range here; an empty optional has to match an empty optional in the
    // catalogue.
    std::optional<TempoRange> typicalTempo;
    // Fields are separated by exactly one space. A doubled space would split into an extra empty
    // field and fail the width check in parseGrid.
    std::vector<const char*> rows;
    std::vector<const char*> order;
};

// Entries stand in the same sequence as MetronomePattern::all(), because
// MatchesTheGridsInStoredOrder pairs the two lists by index. A pattern inserted into the catalogue
// needs its grid at the same position here.
const std::vector<Grid>& grids() {
    static const std::vector<Grid> all{
        {"click-4-4",
         "Click",
         Family::click,
         TimeSignature::fourFour,
         std::nullopt,
         {"clickHigh 1.00 · · · · · · ·", "clickLow · · 0.80 · 0.80 · 0.80 ·"},
         {"clickHigh", "clickLow"}},
        {"click-3-4",
         "Click",
         Family::click,
         TimeSignature::threeFour,
         std::nullopt,
         {"clickHigh 1.00 · · · · ·", "clickLow · · 0.80 · 0.80 ·"},
         {"clickHigh", "clickLow"}},
        {"click-6-8",
         "Click",
         Family::click,
         TimeSignature::sixEight,
         std::nullopt,
         {"clickHigh 1.00 · · · · ·", "clickLow · 0.35 0.35 0.85 0.35 0.35"},
         {"clickHigh", "clickLow"}},
        {"rock",
         "Rock",
         Family::rockAndPop,
         TimeSignature::fourFour,
         TempoRange{100, 130},
         {"kick 1.00 · · · 0.90 · · ·", "snare · · 1.00 · · · 1.00 ·",
          "hatClosed 0.90 0.55 0.90 0.55 0.90 0.55 0.90 0.55"},
         {"kick", "snare", "hatClosed"}},
        {"half-time",
         "Half-time",
         Family::rockAndPop,
         TimeSignature::fourFour,
         TempoRange{60, 90},
         {"kick 1.00 · · 0.70 · · · ·", "snare · · · · 1.00 · · ·",
          "hatClosed 0.85 0.50 0.85 0.50 0.85 0.50 0.85 0.50"},
         {"kick", "snare", "hatClosed"}},
        {"disco",
         "Disco",
         Family::rockAndPop,
         TimeSignature::fourFour,
         TempoRange{115, 130},
         {"kick 1.00 · 0.90 · 1.00 · 0.90 ·", "snare · · 0.90 · · · 0.90 ·",
          "hatClosed 0.80 · 0.80 · 0.80 · 0.80 ·", "hatOpen · 0.90 · 0.90 · 0.90 · 0.90"},
         {"kick", "snare", "hatClosed", "hatOpen"}},
        {"hip-hop",
         "Hip-Hop",
         Family::rockAndPop,
         TimeSignature::fourFour,
         TempoRange{80, 95},
         {"kick 1.00 · · · · 0.90 · ·", "snare · · 1.00 · · · 1.00 ·",
          "hatClosed 0.55 0.40 0.55 0.40 0.55 0.40 0.55 0.40"},
         {"kick", "snare", "hatClosed"}},
        {"train",
         "Train",
         Family::rockAndPop,
         TimeSignature::fourFour,
         TempoRange{110, 140},
         {"kick 1.00 · · · 0.90 · · ·", "snare 0.40 0.35 1.00 0.35 0.40 0.35 1.00 0.35",
          "hatClosed 0.40 · 0.40 · 0.40 · 0.40 ·"},
         {"kick", "snare", "hatClosed"}},
        {"reggae",
         "Reggae",
         Family::rockAndPop,
         TimeSignature::fourFour,
         TempoRange{70, 90},
         {"kick · · · · 1.00 · · ·", "rim · · · · 0.90 · · ·",
          "hatClosed 0.50 0.75 0.50 0.75 0.50 0.75 0.50 0.75"},
         {"kick", "rim", "hatClosed"}},
        {"shuffle",
         "Shuffle",
         Family::swingAndShuffle,
         TimeSignature::twelveEight,
         TempoRange{100, 130},
         {"kick 1.00 · · · · · 0.90 · · · · ·", "snare · · · 1.00 · · · · · 1.00 · ·",
          "hatClosed 0.90 · 0.60 0.90 · 0.60 0.90 · 0.60 0.90 · 0.60"},
         {"kick", "snare", "hatClosed"}},
        {"swing",
         "Swing",
         Family::swingAndShuffle,
         TimeSignature::twelveEight,
         TempoRange{120, 180},
         {"hatClosed · · · 0.70 · · · · · 0.70 · ·", "kick 0.30 · · 0.30 · · 0.30 · · 0.30 · ·",
          "ride 0.90 · · 0.80 · 0.60 0.90 · · 0.80 · 0.60"},
         {"hatClosed", "kick", "ride"}},
        {"waltz",
         "Waltz",
         Family::folkAndDance,
         TimeSignature::threeFour,
         TempoRange{100, 180},
         {"kick 1.00 · · · · ·", "snare · · 0.60 · 0.55 ·",
          "hatClosed 0.80 0.35 0.60 0.35 0.60 0.35"},
         {"kick", "snare", "hatClosed"}},
        {"march",
         "March",
         Family::folkAndDance,
         TimeSignature::twoFour,
         TempoRange{110, 130},
         {"kick 1.00 · 0.85 ·", "snare · 0.40 0.95 0.40"},
         {"kick", "snare"}},
        {"polka",
         "Polka",
         Family::folkAndDance,
         TimeSignature::twoFour,
         TempoRange{110, 140},
         {"kick 1.00 · 0.90 ·", "snare · 0.80 · 0.80", "hatClosed 0.70 0.50 0.70 0.50"},
         {"kick", "snare", "hatClosed"}},
        {"jig",
         "Irish Jig",
         Family::folkAndDance,
         TimeSignature::sixEight,
         TempoRange{110, 125},
         {"kick 1.00 · · · · ·", "snare · · · 0.90 · ·", "hatClosed 0.90 0.45 0.65 0.85 0.45 0.65"},
         {"kick", "snare", "hatClosed"}},
        {"reel",
         "Reel",
         Family::folkAndDance,
         TimeSignature::fourFour,
         TempoRange{100, 120},
         {"kick 1.00 · · · 0.90 · · ·", "snare · · 0.65 · · · 0.65 ·",
          "hatClosed 0.90 0.50 0.70 0.50 0.85 0.50 0.70 0.50"},
         {"kick", "snare", "hatClosed"}},
        {"slip-jig",
         "Slip Jig",
         Family::folkAndDance,
         TimeSignature::nineEight,
         TempoRange{100, 120},
         {"kick 1.00 · · · · · 0.70 · ·", "snare · · · 0.75 · · · · ·",
          "hatClosed 0.90 0.45 0.65 0.85 0.45 0.65 0.80 0.45 0.65"},
         {"kick@0", "snare@3", "kick@6", "hatClosed"}},
        {"bossa-nova",
         "Bossa Nova",
         Family::latin,
         TimeSignature::fourFour,
         TempoRange{120, 150},
         {"kick 1.00 · · 0.80 0.90 · · 0.80", "rim 0.90 · · 0.90 · · 0.90 ·",
          "hatClosed 0.60 0.45 0.60 0.45 0.60 0.45 0.60 0.45"},
         {"kick", "rim", "hatClosed"}},
    };
    return all;
}

// voice -> slot -> velocity, read from the grid text.
std::map<DrumVoice, std::map<qint64, float>> parseGrid(const Grid& grid) {
    // The inner map is ordered by slot, and expectedHits relies on that to expand a bare voice
    // name into ascending slots.
    std::map<DrumVoice, std::map<qint64, float>> cells;
    for (const char* row : grid.rows) {
        // The rows hold the non-ASCII "·", so they must be decoded as UTF-8 for the comparison
        // below to see one character.
        const QStringList fields = QString::fromUtf8(row).split(QLatin1Char(' '));
        const auto voice = drumVoiceFromRawValue(fields.front());
        EXPECT_TRUE(voice.has_value()) << row;
        // The fatal ASSERT macros need a function returning void, so a wrong width is recorded as
        // a failure here and parsing goes on.
        EXPECT_EQ(fields.size() - 1, grid.timeSignature.slotsPerBar()) << grid.id << ": " << row;
        // Field 0 is the voice name, so column n is slot n − 1. "snare · · 1.00 · · · 1.00 ·" has
        // values in fields 3 and 7 and yields slots 2 and 6.
        for (qsizetype slot = 1; slot < fields.size(); ++slot) {
            if (fields[slot] != QString::fromUtf8("·")) {
                cells[*voice][slot - 1] = fields[slot].toFloat();
            }
        }
    }
    return cells;
}

// Turns a grid into the hit list in stored order by taking cells out of the parsed map as `order`
// names them. For "slip-jig" that gives kick 0, snare 3, kick 6, then hatClosed 0 to 8: 12 hits.
// What is still in the map at the end was forgotten in `order`.
std::vector<PatternHit> expectedHits(const Grid& grid) {
    auto cells = parseGrid(grid);
    std::vector<PatternHit> hits;
    for (const char* entry : grid.order) {
        const QStringList parts = QString::fromUtf8(entry).split(QLatin1Char('@'));
        const DrumVoice voice = *drumVoiceFromRawValue(parts[0]);
        if (parts.size() == 2) {
            const qint64 slot = parts[1].toLongLong();
            // map::at throws for a slot that has no hit in the grid, so a mistyped "voice@slot"
            // cannot slip through as a hit of velocity 0.
            hits.push_back({slot, voice, cells[voice].at(slot)});
            // Taking the cell out keeps a later bare voice name from emitting it twice and lets
            // the check at the end count it as used.
            cells[voice].erase(slot);
        } else {
            for (const auto& [slot, velocity] : cells[voice]) {
                hits.push_back({slot, voice, velocity});
            }
            cells[voice].clear();
        }
    }
    // Consumed voices stay in the map with an empty inner map, so the test is for emptiness and
    // not for the key being absent.
    for (const auto& [voice, left] : cells) {
        EXPECT_TRUE(left.empty()) << grid.id << ": order misses " << rawValue(voice).toStdString();
    }
    return hits;
}

TEST(PatternCatalogue, MatchesTheGridsInStoredOrder) {
    const auto& catalogue = MetronomePattern::all();
    // Fatal, because the loop below uses the catalogue's index to reach into grids().
    ASSERT_EQ(catalogue.size(), grids().size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const Grid& grid = grids()[i];
        const MetronomePattern& pattern = catalogue[i];
        SCOPED_TRACE(grid.id);
        EXPECT_EQ(pattern.id, QString::fromUtf8(grid.id));
        EXPECT_EQ(pattern.name, QString::fromUtf8(grid.name));
        EXPECT_EQ(pattern.family, grid.family);
        // Kind follows from the family: the click family holds the plain clicks and every other
        // family holds drum patterns. The renderer tests pick their patterns by kind.
        EXPECT_EQ(pattern.kind, grid.family == Family::click ? Kind::click : Kind::drums);
        EXPECT_EQ(pattern.timeSignature, grid.timeSignature);
        EXPECT_EQ(pattern.typicalTempo, grid.typicalTempo);
        // Vector equality also compares the order of the hits. That order matters beyond this
        // test: the renderer hands its random velocity draws to hits by their position in this
        // list, so reordering them would change the sound.
        EXPECT_EQ(pattern.hits, expectedHits(grid));
    }
}

// Checks rules that hold without the grids: slots run from 0 to slotsPerBar() − 1, velocities lie
// above 0 and at most at 1, and a voice sounds at most once per slot.
TEST(PatternCatalogue, HitsLieOnTheGridWithValidVelocities) {
    for (const MetronomePattern& pattern : MetronomePattern::all()) {
        QSet<QPair<qint64, int>> seen;
        for (const PatternHit& hit : pattern.hits) {
            EXPECT_GE(hit.slot, 0) << pattern.id.toStdString();
            EXPECT_LT(hit.slot, pattern.timeSignature.slotsPerBar()) << pattern.id.toStdString();
            // Zero is excluded: a silent slot is expressed by having no hit at all.
            EXPECT_GT(hit.velocity, 0.0f);
            EXPECT_LE(hit.velocity, 1.0f);
            // Slot and voice together form the key, so kick and hatClosed may share slot 0 while
            // two kicks there would be reported.
            const QPair<qint64, int> key{hit.slot, static_cast<int>(hit.voice)};
            EXPECT_FALSE(seen.contains(key)) << pattern.id.toStdString() << " repeats a hit";
            seen.insert(key);
        }
    }
}

// Compares without tolerance. 0.55 and 0.85 have no exact binary form, so a velocity that reached
// the catalogue through rounding arithmetic could differ from the literal in its last bit, and the
// bit-for-bit loop tests would notice that too.
TEST(PatternCatalogue, VelocitiesAreTheNearestFloats) {
    const auto rock = MetronomePattern::named(u"rock");
    ASSERT_TRUE(rock);
    EXPECT_EQ(rock->hitOf(DrumVoice::hatClosed, 1)->velocity, 0.55f);
    EXPECT_EQ(MetronomePattern::named(u"click-6-8")->hitOf(DrumVoice::clickLow, 3)->velocity,
              0.85f);
}

TEST(PatternCatalogue, LooksUpByExactId) {
    EXPECT_EQ(MetronomePattern::named(u"click-4-4"), MetronomePattern::all().front());
    EXPECT_EQ(MetronomePattern::defaultPattern(), MetronomePattern::all().front());
    EXPECT_EQ(MetronomePattern::named(u"bossa-nova")->name, "Bossa Nova");
    // Lookup neither folds case nor trims: a capital letter, an empty id, an unknown id and a
    // trailing space must each give an empty optional.
    for (const char16_t* id : {u"Click-4-4", u"", u"samba", u"rock "}) {
        EXPECT_FALSE(MetronomePattern::named(id).has_value());
    }
}

// The families must cover the catalogue without gaps or overlaps, and the catalogue must keep each
// family's patterns together, in the sequence of allFamilies.
TEST(PatternCatalogue, FamiliesPartitionTheCatalogueInOrder) {
    auto ids = [](Family family) {
        QStringList result;
        for (const auto& pattern : MetronomePattern::patterns(family)) {
            result << pattern.id;
        }
        return result;
    };
    EXPECT_EQ(ids(Family::latin), QStringList{"bossa-nova"});
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(ids(Family::folkAndDance),
              (QStringList{"waltz", "march", "polka", "jig", "reel", "slip-jig"}));
    QStringList concatenated;
    for (Family family : allFamilies) {
        concatenated << ids(family);
    }
    QStringList all;
    for (const auto& pattern : MetronomePattern::all()) {
        all << pattern.id;
    }
    // Compares sequence as well as content. A folk pattern stored after "bossa-nova" would still
    // be found by its family but would land at a different index here.
    EXPECT_EQ(concatenated, all);
    // Putting the ids in a set drops duplicates, so 18 means 18 distinct ids: 3 clicks, 6 rock and
    // pop, 2 swing, 6 folk and 1 latin. Adding a pattern means raising this number.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 18);
}

TEST(PatternCatalogue, FamilyNames) {
    QStringList names;
    for (Family family : allFamilies) {
        names << displayName(family);
    }
    // Because the names are collected by walking allFamilies, this fixes the order of that list
    // along with the wording.
    EXPECT_EQ(names,
              (QStringList{"Click", "Rock & Pop", "Swing & Shuffle", "Folk & Dance", "Latin"}));
}

// A display name is the pattern's name, a middle dot and the label of its time signature. Without
// the label the three patterns named "Click" could not be told apart.
TEST(PatternCatalogue, DisplayNames) {
    const auto name = [](const char16_t* id) { return MetronomePattern::named(id)->displayName(); };
    EXPECT_EQ(name(u"click-6-8"), QString::fromUtf8("Click · 6/8"));
    EXPECT_EQ(name(u"swing"), QString::fromUtf8("Swing · 12/8"));
    EXPECT_EQ(name(u"jig"), QString::fromUtf8("Irish Jig · 6/8"));
    EXPECT_EQ(name(u"rock"), QString::fromUtf8("Rock · 4/4"));
}

TEST(PatternCatalogue, SlotQueries) {
    const auto disco = *MetronomePattern::named(u"disco");
    // Hits sharing a slot come back in stored order: kick, snare, hatClosed. hatOpen is missing
    // because in this pattern it plays on the odd slots.
    EXPECT_EQ(disco.hitsOn(2), (std::vector<PatternHit>{{2, DrumVoice::kick, 0.9f},
                                                        {2, DrumVoice::snare, 0.9f},
                                                        {2, DrumVoice::hatClosed, 0.8f}}));
    // Slot 8 is one past the last of the eight slots in 4/4 and yields an empty list, not an
    // error.
    EXPECT_TRUE(disco.hitsOn(8).empty());
    EXPECT_EQ(disco.hitOf(DrumVoice::hatOpen, 3), (PatternHit{3, DrumVoice::hatOpen, 0.9f}));
    EXPECT_FALSE(disco.hitOf(DrumVoice::hatOpen, 2).has_value());
}

TEST(PatternCatalogue, EqualityAndHashCoverEveryField) {
    const MetronomePattern rock = *MetronomePattern::named(u"rock");
    MetronomePattern changed = rock;
    EXPECT_EQ(rock, changed);
    // Equal patterns must hash alike. Unequal patterns may collide, so the cases below compare the
    // patterns and not their hashes.
    EXPECT_EQ(qHash(rock), qHash(changed));
    // The last stored hit of "rock" is hatClosed on slot 7 with 0.55, so this changes a single
    // velocity by 0.01 and nothing else.
    changed.hits.back().velocity = 0.56f;
    EXPECT_NE(rock, changed);
    // Starting again from the untouched copy makes each comparison depend on one change alone.
    changed = rock;
    changed.typicalTempo = std::nullopt;
    EXPECT_NE(rock, changed);
    changed = rock;
    // Swaps the kicks on slots 0 and 4. The set of hits stays the same, so the inequality shows
    // that stored order is part of a pattern's identity.
    std::swap(changed.hits[0], changed.hits[1]);
    EXPECT_NE(rock, changed);
    // The three clicks share a name but are different patterns.
    EXPECT_NE(MetronomePattern::all()[0], MetronomePattern::all()[1]);
}

struct SignatureCase {
    TimeSignature signature;
    // Felt beats times subdivisions per beat: 4/4 gives 4 × 2 = 8, 6/8 gives 2 × 3 = 6.
    qint64 slotCount;
    const char* label;
    // True where the felt beat is a dotted quarter note, which divides into three slots instead of
    // two.
    bool compound;
    const char* symbol;
    const char* beatName;
};

class TimeSignatureTest : public testing::TestWithParam<SignatureCase> {};

TEST_P(TimeSignatureTest, DerivedValues) {
    const SignatureCase& c = GetParam();
    EXPECT_EQ(c.signature.slotsPerBar(), c.slotCount);
    EXPECT_EQ(c.signature.label(), QString::fromUtf8(c.label));
    EXPECT_EQ(c.signature.isCompound(), c.compound);
    EXPECT_EQ(c.signature.beatSymbol(), QString::fromUtf8(c.symbol));
    EXPECT_EQ(c.signature.beatName(), QString::fromUtf8(c.beatName));
}

INSTANTIATE_TEST_SUITE_P(
    TimeSignature, TimeSignatureTest,
    testing::ValuesIn(std::vector<SignatureCase>{
        {TimeSignature::twoFour, 4, "2/4", false, "♩", "quarter note"},
        {TimeSignature::threeFour, 6, "3/4", false, "♩", "quarter note"},
        {TimeSignature::fourFour, 8, "4/4", false, "♩", "quarter note"},
        {TimeSignature::sixEight, 6, "6/8", true, "♩.", "dotted quarter note"},
        {TimeSignature::nineEight, 9, "9/8", true, "♩.", "dotted quarter note"},
        {TimeSignature::twelveEight, 12, "12/8", true, "♩.", "dotted quarter note"},
    }));

TEST(TimeSignature, SlotsFallInBeats) {
    // Slot 3 of 6/8 opens the second felt beat.
    EXPECT_EQ(3 / TimeSignature::sixEight.subdivisionsPerBeat, 1);
    // Felt beats, not the upper number of the signature, are what a tempo counts. A 6/8 bar
    // therefore lasts two beats, which is one second at 120 bpm.
    EXPECT_EQ(TimeSignature::sixEight.beatsPerBar, 2);
    EXPECT_EQ(TimeSignature::nineEight.beatsPerBar, 3);
    EXPECT_EQ(TimeSignature::twelveEight.beatsPerBar, 4);
}

TEST(DrumVoice, RawValuesRoundTripCaseSensitively) {
    QStringList raws;
    for (DrumVoice voice : allDrumVoices) {
        raws << rawValue(voice);
        EXPECT_EQ(drumVoiceFromRawValue(rawValue(voice)), voice);
    }
    // Fixes both the spelling of the raw values and the order of allDrumVoices. The grid rows
    // above are parsed with these spellings.
    EXPECT_EQ(raws, (QStringList{"clickHigh", "clickLow", "kick", "snare", "rim", "hatClosed",
                                 "hatOpen", "ride"}));
    EXPECT_EQ(drumVoiceFromRawValue(u"hatOpen"), DrumVoice::hatOpen);
    for (const char16_t* raw : {u"HatOpen", u"hatopen", u"", u"cowbell", u"hatOpen "}) {
        EXPECT_FALSE(drumVoiceFromRawValue(raw).has_value());
    }
}

TEST(MetronomeTempo, RangeClampAndSteps) {
    // 238 + 5 = 243 lies past the upper limit and is pulled back to 240; likewise 42 − 5 = 37
    // becomes 40.
    EXPECT_EQ(MetronomeTempo::stepped(238, 5), 240);
    EXPECT_EQ(MetronomeTempo::stepped(42, -5), 40);
    EXPECT_EQ(MetronomeTempo::stepped(100, MetronomeTempo::fineStep), 101);
    // Plain addition would overflow qint64 for these two inputs, yet the result still has to be
    // the limit on that side.
    EXPECT_EQ(MetronomeTempo::stepped(std::numeric_limits<qint64>::max(), 5), 240);
    EXPECT_EQ(MetronomeTempo::stepped(std::numeric_limits<qint64>::min(), -5), 40);
    EXPECT_EQ(MetronomeTempo::clamp(0), 40);
    EXPECT_EQ(MetronomeTempo::clamp(1000), 240);
    EXPECT_EQ(MetronomeTempo::clamp(120), 120);
    // Both ends of the range belong to it: 40 and 240 are accepted, 39 and 241 are not.
    EXPECT_FALSE(MetronomeTempo::isInRange(39));
    EXPECT_TRUE(MetronomeTempo::isInRange(40));
    EXPECT_TRUE(MetronomeTempo::isInRange(240));
    EXPECT_FALSE(MetronomeTempo::isInRange(241));
    EXPECT_TRUE(MetronomeTempo::isInRange(MetronomeTempo::defaultTempo));
}

TEST(MetronomeTempo, FormatsTheFeltBeat) {
    // The symbol comes from the time signature, so the same number reads as dotted quarters in
    // 12/8 and as quarters in 4/4.
    EXPECT_EQ(MetronomeTempo::format(120, TimeSignature::twelveEight),
              QString::fromUtf8("♩. = 120"));
    EXPECT_EQ(MetronomeTempo::format(60, TimeSignature::fourFour), QString::fromUtf8("♩ = 60"));
}

} // namespace
