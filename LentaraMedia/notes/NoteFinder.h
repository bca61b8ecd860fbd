// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "notes/NoteSpectrum.h"

#include <span>
#include <vector>

namespace lentara {

// The notes that sound in one constant-Q spectrum (NoteSpectrum's bins): its peaks that are not
// harmonics of a lower note, the lowest first, each at the pitch `pitches` gives for its bin
// (fractional MIDI). `notes` is replaced; it keeps its capacity.
//
// A peak counts when it stands clear of its neighbours and of the floor of noise and reverberation
// around it. Each peak is a candidate note, whose salience is its amplitude plus those of its
// harmonics, Σ_h A(h·f)/√h up to the 12th or two missing harmonics in a row; a string's higher
// partials run sharp (by about h² times its stiffness, which grows up the keyboard), so the
// search for harmonic h reaches that far above h·f. The most salient candidate becomes a note,
// and it and its harmonics are spent: they are no candidates any more and add nothing to the
// salience of others. So on, while a candidate keeps 5 % of the first note's salience.
//
// A candidate is no note when it is far weaker than its own harmonics (they belong to a note
// above), nor when a weak one shows neither harmonics nor a clear rise above its floor (the thump
// and rumble of an instrument's body). A weak note more than an octave below everything else is
// taken for rumble too. A note doubled an octave or a twelfth above a lower one reads as that
// note's harmonic.
//
// Deterministic; allocates only while `notes` and its scratch grow.
void findNotes(std::span<const float> levels, std::span<const float> pitches,
               std::vector<SoundingNote>& notes);

} // namespace lentara
