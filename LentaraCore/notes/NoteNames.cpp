// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteNames.h"

#include <QStringList>

#include <cmath>

namespace lentara::NoteNames {

namespace {

// Turns MIDI pitches, keys and cent offsets into display text, and reads key names back into keys.
// Pitch classes count semitones up from C and index tables of letter and accidental, from which
// spelled() builds the text. For notes, the key's signature picks the sharp, flat or plain table;
// tonics have a table for each mode. storedKeyName() writes accidentals as "#" and "b", and
// keyFromName() accepts those as well as the typographic signs.
const QString kSharp = QStringLiteral("♯");
const QString kFlat = QStringLiteral("♭");
const QString kMinus = QStringLiteral("−");

// The letter and accidental (-1 flat, 0 natural, +1 sharp) of each pitch class.
struct Spelling {
    char letter;
    int accidental;
};
constexpr Spelling kSharps[12] = {{'C', 0}, {'C', 1}, {'D', 0}, {'D', 1}, {'E', 0}, {'F', 0},
                                  {'F', 1}, {'G', 0}, {'G', 1}, {'A', 0}, {'A', 1}, {'B', 0}};
constexpr Spelling kFlats[12] = {{'C', 0},  {'D', -1}, {'D', 0},  {'E', -1}, {'E', 0},  {'F', 0},
                                 {'G', -1}, {'G', 0},  {'A', -1}, {'A', 0},  {'B', -1}, {'B', 0}};
// In C major, A minor and no key: the usual names of the black keys.
constexpr Spelling kPlain[12] = {{'C', 0}, {'C', 1}, {'D', 0}, {'E', -1}, {'E', 0},  {'F', 0},
                                 {'F', 1}, {'G', 0}, {'G', 1}, {'A', 0},  {'B', -1}, {'B', 0}};

// The tonics: D♭, E♭, F♯, A♭, B♭ major; C♯, E♭, F♯, G♯, B♭ minor.
constexpr Spelling kMajorTonics[12] = {{'C', 0},  {'D', -1}, {'D', 0},  {'E', -1},
                                       {'E', 0},  {'F', 0},  {'F', 1},  {'G', 0},
                                       {'A', -1}, {'A', 0},  {'B', -1}, {'B', 0}};
constexpr Spelling kMinorTonics[12] = {{'C', 0}, {'C', 1}, {'D', 0},  {'E', -1},
                                       {'E', 0}, {'F', 0}, {'F', 1},  {'G', 0},
                                       {'G', 1}, {'A', 0}, {'B', -1}, {'B', 0}};

// Sharps (+1), flats (−1) or neither (0) in the signature of each key as keyName() spells it.
constexpr int kMajorSignatures[12] = {0, -1, 1, -1, 1, -1, 1, 1, -1, 1, -1, 1};
// These entries depend on the spelling in kMinorTonics: index 8 is +1 because it is G♯ minor, and
// the same pitch written as A♭ would need −1.
constexpr int kMinorSignatures[12] = {-1, 1, -1, -1, 1, -1, 1, -1, 1, 0, -1, 1};

int signatureOf(const MusicalKey& key) {
    const int tonic = ((key.tonic % 12) + 12) % 12;
    return key.mode == MusicalKey::Mode::major ? kMajorSignatures[tonic] : kMinorSignatures[tonic];
}

// The caller supplies the accidental signs, so one table serves both the displayed and the stored
// form.
QString spelled(const Spelling& spelling, const QString& sharp, const QString& flat) {
    QString text(QLatin1Char(spelling.letter));
    if (spelling.accidental > 0)
        text += sharp;
    else if (spelling.accidental < 0)
        text += flat;
    return text;
}

QString modeName(MusicalKey::Mode mode) {
    return mode == MusicalKey::Mode::major ? QStringLiteral("major") : QStringLiteral("minor");
}

// The remainder of a negative number is negative or zero in C++, so 12 is added before the second
// remainder: −1 gives 11, the B below.
int pitchClass(int midi) {
    return ((midi % 12) + 12) % 12;
}

} // namespace

QString keyName(const MusicalKey& key) {
    const Spelling* tonics = key.mode == MusicalKey::Mode::major ? kMajorTonics : kMinorTonics;
    return spelled(tonics[pitchClass(key.tonic)], kSharp, kFlat) + QLatin1Char(' ') +
           modeName(key.mode);
}

QString storedKeyName(const MusicalKey& key) {
    const Spelling* tonics = key.mode == MusicalKey::Mode::major ? kMajorTonics : kMinorTonics;
    return spelled(tonics[pitchClass(key.tonic)], QStringLiteral("#"), QStringLiteral("b")) +
           QLatin1Char(' ') + modeName(key.mode);
}

std::optional<MusicalKey> keyFromName(const QString& name) {
    const QStringList parts = name.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Surrounding and repeated spaces are accepted, but there must be exactly a tonic and a mode.
    if (parts.size() != 2)
        return std::nullopt;
    const QString tonic = parts[0].toUpper();
    const QString mode = parts[1].toLower();
    if (tonic.isEmpty() || tonic.size() > 2 ||
        (mode != QLatin1String("major") && mode != QLatin1String("minor")))
        return std::nullopt;
    static constexpr int kNaturals[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const QChar letter = tonic[0];
    if (letter < QLatin1Char('A') || letter > QLatin1Char('G'))
        return std::nullopt;
    // For "F# minor" the index is 5, the natural is 5 and the sharp makes it 6.
    int pc = kNaturals[letter.unicode() - 'A'];
    if (tonic.size() == 2) {
        // Upper-casing left the accidentals as they were, but made "b" a "B".
        const QChar mark = parts[0][1];
        // The mark is case-sensitive: "bb minor" is B♭ minor, while "BB minor" is rejected.
        if (mark == QLatin1Char('#') || mark == kSharp[0])
            pc += 1;
        else if (mark == QLatin1Char('b') || mark == kFlat[0])
            pc -= 1;
        else
            return std::nullopt;
    }
    // An accidental can step outside 0 to 11, so the value is wrapped: "Cb major" gives −1, then
    // 11, and keyName() shows it as B major.
    return MusicalKey{pitchClass(pc), mode == QLatin1String("major") ? MusicalKey::Mode::major
                                                                     : MusicalKey::Mode::minor};
}

QString noteName(int midi, const std::optional<MusicalKey>& key) {
    const int signature = key ? signatureOf(*key) : 0;
    // MIDI 61 is C♯4 in A major, D♭4 in F major and C♯4 without a key.
    const Spelling* table = signature > 0 ? kSharps : signature < 0 ? kFlats : kPlain;
    const Spelling& spelling = table[pitchClass(midi)];
    // The octave of the letter: C♭ and B♯ never come up, so it is the pitch's own.
    const int octave = int(std::floor(midi / 12.0)) - 1;
    return spelled(spelling, kSharp, kFlat) + QString::number(octave);
}

QString centsText(double cents) {
    // Rounding before the sign is chosen means −0.4 shows as ±0¢, not as a signed zero; halves
    // round away from zero, so −12.5 becomes −13.
    const auto whole = static_cast<long>(std::lround(cents));
    if (whole == 0)
        return QStringLiteral("±0¢");
    return (whole > 0 ? QStringLiteral("+") : kMinus) + QString::number(std::labs(whole)) +
           QStringLiteral("¢");
}

QString notesText(std::span<const SoundingNote> notes, const std::optional<MusicalKey>& key) {
    if (notes.size() == 1) {
        // A pitch is a fractional MIDI number: 68.75 rounds to 69 and reads "A4 −25¢".
        const auto nearest = static_cast<int>(std::lround(notes[0].pitch));
        return noteName(nearest, key) + QLatin1Char(' ') +
               centsText((notes[0].pitch - nearest) * 100);
    }
    QStringList names;
    // Several notes are shown by their nearest names without cents, such as "C4 · E4 · G4"; an
    // empty span gives an empty text.
    for (const SoundingNote& note : notes)
        names << noteName(int(std::lround(note.pitch)), key);
    return names.join(QStringLiteral(" · "));
}

double referenceHz(double cents) {
    // 1200 cents make one octave, so 1200 gives 880 Hz and −1200 gives 220 Hz.
    return 440.0 * std::exp2(cents / 1200.0);
}

QString tuningText(double cents) {
    // The frequency is rounded to whole hertz, so −32 cents (about 431.94 Hz) reads "A = 432 Hz ·
    // −32¢", and +1 cent still shows 440 Hz.
    return QStringLiteral("A = %1 Hz · %2")
        .arg(std::lround(referenceHz(cents)))
        .arg(centsText(cents));
}

} // namespace lentara::NoteNames
