// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Material with known notes, keys and tuning for the note view's tests and benchmarks, made by
// programs other than this one: chords on the General MIDI piano and pieces in each key written
// as Standard MIDI Files (BeatFixtures.h's writer) and rendered by fluidsynth; steady tones and
// changes of speed (which detune a recording) by sox. Also the usual key score.

#include "BeatFixtures.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace lentara::notefixtures {

// Pitch classes 0 = C … 11 = B.
inline QString pitchName(int midi) {
    static const char* const kNames[] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                         "F#", "G",  "Ab", "A",  "Bb", "B"};
    return QString::fromLatin1(kNames[((midi % 12) + 12) % 12]) + QString::number(midi / 12 - 1);
}

// --- Chords on the piano ----------------------------------------------------------------------

struct ChordCase {
    std::string name;
    std::vector<int> keys; // MIDI notes, ascending
};

// Six triads (two of them inverted) and six four-note chords, each quality in each of the four
// octaves from C2 to B5 on a root that moves round the circle, so that every octave holds every
// root once: 48 chords.
inline std::vector<ChordCase> chordTable() {
    struct Quality {
        const char* name;
        std::vector<int> intervals;
    };
    const std::vector<Quality> qualities = {
        {"major", {0, 4, 7}},     {"minor", {0, 3, 7}},      {"diminished", {0, 3, 6}},
        {"augmented", {0, 4, 8}}, {"major/3rd", {4, 7, 12}}, {"minor/5th", {7, 12, 15}},
        {"7", {0, 4, 7, 10}},     {"maj7", {0, 4, 7, 11}},   {"m7", {0, 3, 7, 10}},
        {"m7b5", {0, 3, 6, 10}},  {"dim7", {0, 3, 6, 9}},    {"m(maj7)", {0, 3, 7, 11}},
    };
    std::vector<ChordCase> table;
    for (int octave = 2; octave <= 5; ++octave) {
        for (size_t q = 0; q < qualities.size(); ++q) {
            const int root = 12 * (octave + 1) + int((q * 7 + size_t(octave) * 5) % 12);
            ChordCase chord;
            chord.name = (pitchName(root) + QLatin1Char(' ')).toStdString() + qualities[q].name;
            for (const int interval : qualities[q].intervals)
                chord.keys.push_back(root + interval);
            table.push_back(chord);
        }
    }
    return table;
}

// Seconds between the chords of renderChords and how long each is held.
inline constexpr double kChordSpacing = 2.5;
inline constexpr double kChordLength = 2.0;

// Notes as MIDI on General MIDI program `program`, each {key, start, length} in seconds at
// velocity `velocity`, rendered to `wavPath` (44.1 kHz stereo).
struct Played {
    int key;
    double start;
    double length;
    int velocity = 90;
    int channel = 0;
};
inline bool renderPlayed(const std::vector<Played>& notes, const QString& wavPath,
                         const std::vector<int>& programs = {0}) {
    using beatfixtures::detail::Event;
    // One quarter a second: ticks are milliseconds and a bit.
    constexpr int kTicksPerSecond = beatfixtures::detail::kTicksPerQuarter;
    std::vector<Event> events;
    events.push_back({0, 0, {0xff, 0x51, 0x03, 0x0f, 0x42, 0x40}}); // 1 000 000 µs a quarter
    for (size_t channel = 0; channel < programs.size(); ++channel)
        events.push_back({0, 0, {uint8_t(0xc0 | channel), uint8_t(programs[channel])}});
    for (const Played& note : notes) {
        const auto on = static_cast<int64_t>(std::llround(note.start * kTicksPerSecond));
        const auto off =
            static_cast<int64_t>(std::llround((note.start + note.length) * kTicksPerSecond));
        events.push_back(
            {on, 2, {uint8_t(0x90 | note.channel), uint8_t(note.key), uint8_t(note.velocity)}});
        events.push_back({off, 1, {uint8_t(0x80 | note.channel), uint8_t(note.key), 0}});
    }
    const QString midiPath = wavPath + QStringLiteral(".mid");
    QFile midi(midiPath);
    if (!midi.open(QIODevice::WriteOnly) || midi.write(beatfixtures::detail::smf(events)) < 0)
        return false;
    midi.close();
    return beatfixtures::detail::run("fluidsynth", {"-ni", "-g", "0.6", "-r", "44100", "-F",
                                                    wavPath, beatfixtures::kSoundFont, midiPath});
}

// The chords one after another, chord i from i × kChordSpacing seconds, on General MIDI program
// `program` (the acoustic grand piano by default).
inline bool renderChords(const std::vector<ChordCase>& chords, const QString& wavPath,
                         int velocity = 90, int program = 0) {
    std::vector<Played> notes;
    for (size_t i = 0; i < chords.size(); ++i)
        for (const int key : chords[i].keys)
            notes.push_back({key, double(i) * kChordSpacing, kChordLength, velocity});
    return renderPlayed(notes, wavPath, {program});
}

// --- Steady tones ----------------------------------------------------------------------------

struct ToneCase {
    int key;      // MIDI note
    double cents; // off equal temperament at A = 440 Hz
    double frequency() const { return 440.0 * std::exp2((key - 69 + cents / 100.0) / 12.0); }
};

// A1 to C8, each off its note by a different number of cents within ±40.
inline std::vector<ToneCase> toneTable() {
    std::vector<ToneCase> table;
    for (int key = 33; key <= 108; ++key)
        table.push_back({key, double(((key * 37) % 81) - 40)});
    return table;
}

inline constexpr double kToneSpacing = 1.5;
inline constexpr double kToneLength = 1.2;

// The tones one after another (tone i from i × kToneSpacing seconds), each with its second and
// third harmonic at half and a third of its amplitude where they fit below 20 kHz: sox's
// synthesiser, mono at `rate`.
inline bool renderTones(const std::vector<ToneCase>& tones, const QString& wavPath,
                        int rate = 44100) {
    QTemporaryDir parts;
    QStringList pieces;
    for (size_t i = 0; i < tones.size(); ++i) {
        const double f = tones[i].frequency();
        const QString part = parts.filePath(QStringLiteral("%1.wav").arg(i));
        QStringList args = {"-n", "-r",    QString::number(rate),       "-b", "16",
                            part, "synth", QString::number(kToneLength)};
        QStringList mix;
        const double gains[] = {0.5, 0.25, 0.17};
        int channel = 0;
        for (int h = 1; h <= 3; ++h) {
            if (h * f >= std::min(20000.0, rate / 2.0))
                break;
            args << "sine" << QString::number(h * f, 'f', 4);
            mix << QStringLiteral("%1v%2").arg(++channel).arg(gains[h - 1]);
        }
        args << "remix" << mix.join(QLatin1Char(',')) << "fade"
             << "0.01" << QString::number(kToneLength) << "0.05"
             << "pad"
             << "0" << QString::number(kToneSpacing - kToneLength);
        if (!beatfixtures::detail::run("sox", args))
            return false;
        pieces << part;
    }
    return beatfixtures::detail::run("sox", pieces << wavPath);
}

// --- Keys ------------------------------------------------------------------------------------

struct KeyCase {
    int tonic; // pitch class
    bool minor;
    QString name() const {
        static const char* const kNames[] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                             "F#", "G",  "Ab", "A",  "Bb", "B"};
        return QString::fromLatin1(kNames[tonic]) + (minor ? " minor" : " major");
    }
};

inline std::vector<KeyCase> keyTable() {
    std::vector<KeyCase> keys;
    for (int minor = 0; minor < 2; ++minor)
        for (int tonic = 0; tonic < 12; ++tonic)
            keys.push_back({tonic, minor == 1});
    return keys;
}

inline constexpr double kKeyPieceSeconds = 16;

// A short piece in `key`: a cadential chord progression on the piano over the bass's roots, two
// chords a bar at 120 beats a minute, with a melody of eighths on each chord above; in minor the
// dominant is major (the raised seventh). Eight bars, kKeyPieceSeconds.
//
// The other set (`other`), on which nothing was chosen: other progressions (in minor with the
// natural seventh's III and VII), sustained strings under a nylon guitar's broken chords over an
// acoustic bass, a chord every 1.5 seconds, voiced a fourth lower.
inline std::vector<Played> keyPiece(const KeyCase& key, bool other = false) {
    // Degrees as semitones above the tonic: the major scale, and minor with the seventh raised
    // (the natural seventh, a semitone lower, is degree 7 below).
    const std::array<int, 7> major = {0, 2, 4, 5, 7, 9, 11};
    const std::array<int, 7> minor = {0, 2, 3, 5, 7, 8, 11};
    const std::array<int, 7>& scale = key.minor ? minor : major;
    // Chords by scale degree (0-based); 7 in minor is the VII on the natural seventh.
    std::vector<int> progression =
        key.minor ? std::vector<int>{0, 3, 4, 0, 5, 3, 4, 4, 0, 5, 1, 4, 0, 3, 4, 0}
                  : std::vector<int>{0, 5, 3, 4, 0, 3, 4, 0, 5, 1, 4, 0, 3, 4, 4, 0};
    if (other)
        progression = key.minor ? std::vector<int>{0, 5, 2, 7, 0, 3, 4, 0, 5, 3, 4, 0}
                                : std::vector<int>{0, 3, 1, 4, 2, 5, 3, 4, 0, 5, 4, 0};
    auto degree = [&](int d) { // semitones above the tonic of scale degree d (any octave)
        const int octave = d / 7;
        return 12 * octave + scale[size_t(d - 7 * octave)];
    };
    // A chord's notes: its root, third and fifth on the scale; minor's VII (7) stands on the
    // natural seventh (B♭–D–F in C minor).
    auto chordOf = [&](int d) -> std::array<int, 3> {
        if (key.minor && d == 7)
            return {10, 14, 17};
        return {degree(d), degree(d + 2), degree(d + 4)};
    };
    // The tonic's octave: the bass between E2 and D♯3, the chords around middle C (a fourth
    // lower in the other set).
    const int bassTonic = 40 + ((key.tonic - 4 + 12) % 12);
    const int chordTonic = (other ? 50 : 55) + ((key.tonic - (other ? 2 : 7) + 12) % 12);
    const int tuneTonic = chordTonic + 12;
    std::vector<Played> notes;
    const double chordSeconds = other ? 1.5 : 1.0;
    for (size_t i = 0; i < progression.size(); ++i) {
        const int d = progression[i];
        const std::array<int, 3> chord = chordOf(d);
        const double t = double(i) * chordSeconds;
        if (!other) {
            notes.push_back({bassTonic + chord[0] % 12, t, chordSeconds * 0.95, 95, 1});
            for (const int step : chord)
                notes.push_back({chordTonic + step, t, chordSeconds * 0.9, 72});
            // The melody: the chord's root, the scale step above it, its third and its fifth.
            const int tune[] = {0, 1, 2, 4};
            for (int e = 0; e < 4; ++e)
                notes.push_back({tuneTonic + degree(d + tune[e]), t + e * chordSeconds / 4,
                                 chordSeconds / 4.2, 80});
            continue;
        }
        notes.push_back({bassTonic + chord[0] % 12, t, chordSeconds * 0.95, 80, 2});
        for (const int step : chord)
            notes.push_back({chordTonic + step, t, chordSeconds, 64, 0});
        // The guitar breaks the chord upwards and back, in eighths.
        const int pattern[] = {0, 1, 2, 1, 2, 0};
        for (int e = 0; e < 6; ++e)
            notes.push_back({tuneTonic + chord[size_t(pattern[e])] + (e == 4 ? 12 : 0),
                             t + e * chordSeconds / 6, chordSeconds / 3, 85, 1});
    }
    return notes;
}

inline bool renderKeyPiece(const KeyCase& key, const QString& wavPath, bool other = false) {
    // Piano and the fingered bass; strings, nylon guitar and the acoustic bass.
    return other ? renderPlayed(keyPiece(key, true), wavPath, {48, 24, 32})
                 : renderPlayed(keyPiece(key), wavPath, {0, 33});
}

// The piece played `cents` sharp (negative: flat) as a tape played too fast or slow is: sox's
// speed, which resamples and so moves every frequency by exactly the factor.
inline bool detune(const QString& from, const QString& to, double cents) {
    return beatfixtures::detail::run(
        "sox", {from, to, "speed", QString::number(cents, 'f', 2) + QLatin1Char('c')});
}

// The standard key score of a found key against the truth: 1 right, 0.5 a fifth above in the
// same mode, 0.3 the relative key, 0.2 the parallel one, 0 otherwise.
inline double keyScore(const KeyCase& truth, int tonic, bool minor) {
    const int up = ((tonic - truth.tonic) % 12 + 12) % 12;
    if (minor == truth.minor)
        return up == 0 ? 1.0 : up == 7 ? 0.5 : 0.0;
    if (!truth.minor && minor && up == 9)
        return 0.3;
    if (truth.minor && !minor && up == 3)
        return 0.3;
    return up == 0 ? 0.2 : 0.0;
}

} // namespace lentara::notefixtures
