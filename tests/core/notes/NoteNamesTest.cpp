// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteNames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lentara;

namespace {

// Checks the texts shown for keys, notes, chords and tuning, and the reading of key names back
// into keys. Notes are MIDI numbers, with 60 as C4, and sounding pitches are fractions of them, so
// a hundredth is one cent. An optional key decides between sharps and flats; without one, a fixed
// mixture is used.
constexpr auto kMajor = MusicalKey::Mode::major;
constexpr auto kMinor = MusicalKey::Mode::minor;

TEST(NoteNames, EveryKeyIsNamedWithTheFewerAccidentalsAndReadBackFromItsStoredName) {
    const std::vector<QString> expected = {
        "C major",  "D♭ major", "D major",  "E♭ major", "E major",  "F major",
        "F♯ major", "G major",  "A♭ major", "A major",  "B♭ major", "B major",
        "C minor",  "C♯ minor", "D minor",  "E♭ minor", "E minor",  "F minor",
        "F♯ minor", "G minor",  "G♯ minor", "A minor",  "B♭ minor", "B minor"};
    const auto keys = MusicalKey::all();
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(NoteNames::keyName(keys[i]), expected[i]);
        // A key has two spellings, a stored one in plain ASCII and a shown one with ♯ and ♭. The
        // reader must take both, or saved keys would be lost.
        EXPECT_EQ(NoteNames::keyFromName(NoteNames::storedKeyName(keys[i])), keys[i]);
        EXPECT_EQ(NoteNames::keyFromName(NoteNames::keyName(keys[i])), keys[i]);
    }
    EXPECT_EQ(NoteNames::storedKeyName({1, kMajor}), QStringLiteral("Db major"));
    EXPECT_EQ(NoteNames::storedKeyName({8, kMinor}), QStringLiteral("G# minor"));
}

TEST(NoteNames, NamesThatAreNoKeyReadAsNone) {
    // Each entry breaks one part of the form "tonic mode": a part missing, an unknown letter or
    // mode, a doubled accidental, or a word too many.
    for (const char* name : {"", "C", "major", "H major", "C dorian", "C## major", "Cx major",
                             "C major extra", "1 minor"})
        EXPECT_FALSE(NoteNames::keyFromName(QString::fromUtf8(name))) << name;
}

struct SpellingCase {
    // Becomes part of the GoogleTest test name, so it may hold only letters and digits and must
    // differ from case to case.
    const char* name;
    std::optional<MusicalKey> key;
    std::vector<const char*> blackKeys; // C♯/D♭ … A♯/B♭ in octave 4
};

class NoteSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(NoteSpelling, FollowsTheKeysSignature) {
    // The five black keys between C4 (60) and B4 (71).
    const int blacks[] = {61, 63, 66, 68, 70};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(NoteNames::noteName(blacks[i], GetParam().key),
                  QString::fromUtf8(GetParam().blackKeys[i]));
    EXPECT_EQ(NoteNames::noteName(60, GetParam().key), QStringLiteral("C4"));
}

// One accidental serves all five black keys, even those outside the scale: D minor has one flat,
// so 61 reads D♭4. C major and A minor have no accidentals to follow and read as if no key were
// given.
INSTANTIATE_TEST_SUITE_P(
    NoteNames, NoteSpelling,
    testing::ValuesIn(std::vector<SpellingCase>{
        {"NoKey", std::nullopt, {"C♯4", "E♭4", "F♯4", "G♯4", "B♭4"}},
        {"CMajor", MusicalKey{0, kMajor}, {"C♯4", "E♭4", "F♯4", "G♯4", "B♭4"}},
        {"AMinor", MusicalKey{9, kMinor}, {"C♯4", "E♭4", "F♯4", "G♯4", "B♭4"}},
        {"DMajor", MusicalKey{2, kMajor}, {"C♯4", "D♯4", "F♯4", "G♯4", "A♯4"}},
        {"DFlatMajor", MusicalKey{1, kMajor}, {"D♭4", "E♭4", "G♭4", "A♭4", "B♭4"}},
        {"EFlatMinor", MusicalKey{3, kMinor}, {"D♭4", "E♭4", "G♭4", "A♭4", "B♭4"}},
        {"GSharpMinor", MusicalKey{8, kMinor}, {"C♯4", "D♯4", "F♯4", "G♯4", "A♯4"}},
        {"DMinor", MusicalKey{2, kMinor}, {"D♭4", "E♭4", "G♭4", "A♭4", "B♭4"}},
    }),
    [](const testing::TestParamInfo<SpellingCase>& info) { return info.param.name; });

TEST(NoteNames, OctavesAreCountedFromCAtTheEndsOfTheKeyboard) {
    EXPECT_EQ(NoteNames::noteName(21, std::nullopt), QStringLiteral("A0"));
    EXPECT_EQ(NoteNames::noteName(59, std::nullopt), QStringLiteral("B3"));
    EXPECT_EQ(NoteNames::noteName(108, std::nullopt), QStringLiteral("C8"));
}

TEST(NoteNames, TheLineNamesAChordOrOneToneWithItsCents) {
    const std::optional<MusicalKey> d = MusicalKey{2, kMajor};
    const std::vector<SoundingNote> chord = {{62.02, -20}, {65.97, -24}, {69.0, -22}};
    EXPECT_EQ(NoteNames::notesText(chord, d), QStringLiteral("D4 · F♯4 · A4"));
    const std::vector<SoundingNote> a = {{69.03, -20}};
    EXPECT_EQ(NoteNames::notesText(a, std::nullopt), QStringLiteral("A4 +3¢"));
    // The nearest note is 69, and 68.876 − 69 = −0.124, which is −12 cents. The sign is the
    // typographic minus, not a hyphen.
    const std::vector<SoundingNote> flat = {{68.876, -20}};
    EXPECT_EQ(NoteNames::notesText(flat, std::nullopt), QStringLiteral("A4 −12¢"));
    // Half a semitone up or more is the next note.
    const std::vector<SoundingNote> high = {{69.51, -20}};
    // 69.51 rounds to 70, leaving −49 cents; D major makes it A♯4, where no key would give B♭4.
    EXPECT_EQ(NoteNames::notesText(high, d), QStringLiteral("A♯4 −49¢"));
    const std::vector<SoundingNote> exact = {{69.001, -20}};
    EXPECT_EQ(NoteNames::notesText(exact, d), QStringLiteral("A4 ±0¢"));
    EXPECT_EQ(NoteNames::notesText({}, d), QString());
}

TEST(NoteNames, TheTuningReadsAsTheFrequencyOfAAndItsCents) {
    EXPECT_EQ(NoteNames::tuningText(0), QStringLiteral("A = 440 Hz · ±0¢"));
    // 440 · 2^(−31.77 ÷ 1200) = 432.0. Hertz and cents are each rounded from the exact value, not
    // one from the other.
    EXPECT_EQ(NoteNames::tuningText(-31.77), QStringLiteral("A = 432 Hz · −32¢"));
    EXPECT_EQ(NoteNames::tuningText(23.6), QStringLiteral("A = 446 Hz · +24¢"));
    EXPECT_NEAR(NoteNames::referenceHz(-31.77), 432, 0.01);
}

} // namespace
