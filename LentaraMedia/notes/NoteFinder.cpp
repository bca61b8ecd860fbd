// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFinder.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Nothing sounds in a spectrum whose loudest bin is below this (dB of full scale).
constexpr float kSilence = -70;
// Peaks more than this far below the loudest bin are left out.
constexpr float kRange = 45;
// A peak stands this far above the lowest level within kValleyBins on each side…
constexpr float kProminence = 4;
constexpr int kValleyBins = 4;
// …and this far above the median level within kFloorBins on each side (its floor).
constexpr float kAboveFloor = 12;
constexpr int kFloorBins = 24;

constexpr int kHarmonics = 12;
// Harmonics missing in a row that end the search of a candidate's.
constexpr int kHarmonicGap = 2;
// Harmonic h of pitch p is looked for from h·f − kHarmonicFlat to kHarmonicFlat + s(p)·(h² − 1)
// above h·f, in semitones, with the stiffness allowance s(p) = kSharpness · 2^((p − 54)/12)
// (from F♯3 up; that far below, kSharpness).
constexpr double kHarmonicFlat = 0.3;
constexpr double kSharpness = 0.0069;
constexpr double kSharpnessFrom = 54;

// A candidate's amplitude must reach this share of its strongest harmonic's.
constexpr double kFundamentalShare = 0.08;
// Candidates this far below the loudest bin (dB) must show a harmonic (the second or third,
// at most kSupportRange below them) or, from kLowRegister up, stand kClearAboveFloor above their
// floor.
constexpr float kStrong = 15;
constexpr float kSupportRange = 30;
constexpr double kLowRegister = 60;
constexpr float kClearAboveFloor = 22;
// A note's salience must reach this share of the first note's.
constexpr double kSalienceShare = 0.05;
// A note more than an octave below all others, each of them louder, that is this far below the
// loudest bin is rumble.
constexpr float kIsolatedRange = 20;
constexpr size_t kMaxNotes = 10;
// Harmonics up to this one are read as doublings of a lower note.
constexpr int kDoubling = 6;

struct Peak {
    double pitch = 0;
    double amplitude = 0;
    // What is left of it for the salience of candidates: 0 once a note has spent it.
    double residual = 0;
    float level = 0;
    float aboveFloor = 0;
    bool spent = false;
};

struct Scratch {
    std::vector<Peak> peaks;
    std::vector<float> window;
    std::vector<const Peak*> chosen;
    std::vector<const Peak*> kept;
};

thread_local Scratch tScratch;

float floorAt(std::span<const float> levels, int k, std::vector<float>& window) {
    const int n = int(levels.size());
    window.assign(levels.begin() + std::max(0, k - kFloorBins),
                  levels.begin() + std::min(n, k + kFloorBins + 1));
    const auto middle = window.begin() + long(window.size() / 2);
    std::nth_element(window.begin(), middle, window.end());
    return *middle;
}

bool isHarmonic(const Peak& peak, double pitch, int h) {
    const double above = peak.pitch - (pitch + 12.0 * std::log2(double(h)));
    const double sharpness = kSharpness * std::exp2(std::max(0.0, pitch - kSharpnessFrom) / 12.0);
    return above >= -kHarmonicFlat && above <= kHarmonicFlat + sharpness * double(h * h - 1);
}

} // namespace

void findNotes(std::span<const float> levels, std::span<const float> pitches,
               std::vector<SoundingNote>& notes) {
    notes.clear();
    const size_t n = std::min(levels.size(), pitches.size());
    if (n < 3)
        return;
    levels = levels.first(n);
    const float loudest = *std::max_element(levels.begin(), levels.end());
    if (loudest < kSilence)
        return;

    Scratch& scratch = tScratch;
    std::vector<Peak>& peaks = scratch.peaks;
    peaks.clear();
    for (int k = 1; k + 1 < int(n); ++k) {
        const float level = levels[size_t(k)];
        if (level < loudest - kRange || level < levels[size_t(k - 1)] ||
            level < levels[size_t(k + 1)])
            continue;
        float left = level;
        float right = level;
        for (int d = 1; d <= kValleyBins; ++d) {
            left = std::min(left, levels[size_t(std::max(0, k - d))]);
            right = std::min(right, levels[size_t(std::min(int(n) - 1, k + d))]);
        }
        if (level - std::max(left, right) < kProminence)
            continue;
        const float aboveFloor = level - floorAt(levels, k, scratch.window);
        if (aboveFloor < kAboveFloor)
            continue;
        // The phase's pitch, unless it strays from the bin (a bin between two partials).
        const double binPitch = NoteSpectrum::pitchOfBin(k);
        double pitch = pitches[size_t(k)];
        if (!(std::fabs(pitch - binPitch) <= 0.5))
            pitch = binPitch;
        const double amplitude = std::pow(10.0, level / 20.0);
        peaks.push_back({pitch, amplitude, amplitude, level, aboveFloor, false});
    }

    auto supported = [&](const Peak& candidate) {
        if (candidate.level >= loudest - kStrong)
            return true;
        for (const Peak& p : peaks)
            if ((isHarmonic(p, candidate.pitch, 2) || isHarmonic(p, candidate.pitch, 3)) &&
                p.level >= candidate.level - kSupportRange)
                return true;
        return candidate.pitch >= kLowRegister && candidate.aboveFloor >= kClearAboveFloor;
    };
    auto salienceOf = [&](const Peak& candidate) {
        double sum = candidate.residual;
        double strongest = candidate.residual;
        int missing = 0;
        for (int h = 2; h <= kHarmonics && missing < kHarmonicGap; ++h) {
            bool found = false;
            double best = 0;
            for (const Peak& p : peaks) {
                if (isHarmonic(p, candidate.pitch, h)) {
                    found = true;
                    best = std::max(best, p.residual);
                }
            }
            missing = found ? 0 : missing + 1;
            strongest = std::max(strongest, best);
            sum += best / std::sqrt(double(h));
        }
        if (candidate.amplitude < kFundamentalShare * strongest || !supported(candidate))
            return 0.0;
        return sum;
    };

    std::vector<const Peak*>& chosen = scratch.chosen;
    chosen.clear();
    double first = 0;
    while (chosen.size() < kMaxNotes) {
        double best = 0;
        Peak* note = nullptr;
        for (Peak& p : peaks) {
            if (p.spent)
                continue;
            const double salience = salienceOf(p);
            if (salience > best) {
                best = salience;
                note = &p;
            }
        }
        if (!note || best <= 0 || (first > 0 && best < kSalienceShare * first))
            break;
        if (first == 0)
            first = best;
        note->spent = true;
        note->residual = 0;
        chosen.push_back(note);
        for (int h = 2; h <= kHarmonics; ++h) {
            for (Peak& p : peaks) {
                if (isHarmonic(p, note->pitch, h)) {
                    p.spent = true;
                    p.residual = 0;
                }
            }
        }
    }

    std::sort(chosen.begin(), chosen.end(),
              [](const Peak* a, const Peak* b) { return a->pitch < b->pitch; });
    std::vector<const Peak*>& kept = scratch.kept;
    kept.clear();
    for (size_t i = 0; i < chosen.size(); ++i) {
        const Peak& note = *chosen[i];
        const bool isolated =
            i + 1 < chosen.size() && chosen[i + 1]->pitch - note.pitch > 12 &&
            note.level < loudest - kIsolatedRange &&
            std::all_of(chosen.begin() + long(i) + 1, chosen.end(),
                        [&](const Peak* above) { return above->level > note.level; });
        if (!isolated)
            kept.push_back(&note);
    }
    // A note taken before a lower one that it doubles (an octave, a twelfth… above) is that
    // note's harmonic; two notes within a semitone (an ensemble's detuned voices) are one, the
    // louder.
    auto doublesLower = [&](size_t i) {
        for (size_t j = 0; j < i; ++j)
            for (int h = 2; h <= kDoubling; ++h)
                if (isHarmonic(*kept[i], kept[j]->pitch, h))
                    return true;
        return false;
    };
    for (size_t i = 0; i < kept.size(); ++i) {
        if (doublesLower(i))
            continue;
        const SoundingNote note{kept[i]->pitch, kept[i]->level};
        if (!notes.empty() && std::lround(notes.back().pitch) == std::lround(note.pitch)) {
            if (note.level > notes.back().level)
                notes.back() = note;
            continue;
        }
        notes.push_back(note);
    }
}

} // namespace lentara
