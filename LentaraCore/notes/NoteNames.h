// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/MusicalKey.h"
#include "notes/NoteSpectrum.h"

#include <QString>

#include <optional>
#include <span>

namespace lentara {

// The texts of notes, keys and tuning, as the note view shows them and the file's record keeps
// them. Notes are spelled in the key they sound in: sharps in the keys of sharps, flats in those
// of flats; in C major, A minor and without a key, C♯, E♭, F♯, G♯ and B♭. MIDI note 60 is C4.
namespace NoteNames {

// "D♭ major", "F♯ minor": the tonic spelled with the fewer accidentals (F♯ major, E♭ minor where
// the two are even).
QString keyName(const MusicalKey& key);
// The stored form: keyName() with b and # for ♭ and ♯ ("Db major").
QString storedKeyName(const MusicalKey& key);
// Reads "Db major", "D♭ major", "C# minor", "c♯ minor" or any other spelling of the 24 keys
// ("E# minor" is F minor); absent for anything else.
std::optional<MusicalKey> keyFromName(const QString& name);

// "F♯4" or "G♭4" as `key` spells it.
QString noteName(int midi, const std::optional<MusicalKey>& key);
// The line of notes: "C4 · E4 · G4", or for one note its distance from the note at A = 440 Hz,
// "A4 +3¢", "A4 −12¢", "A4 ±0¢". Empty without notes.
QString notesText(std::span<const SoundingNote> notes, const std::optional<MusicalKey>& key);
// "+3¢", "−12¢", "±0¢" (cents rounded to whole ones).
QString centsText(double cents);

// The reference pitch of a tuning in cents against A = 440 Hz: "A = 432 Hz · −32¢".
QString tuningText(double cents);
// A's frequency at that tuning, Hz.
double referenceHz(double cents);

} // namespace NoteNames

} // namespace lentara
