// SPDX-License-Identifier: GPL-3.0-or-later
// The note view's analysis on the tests' generated material: the 48 piano chords (each named
// right, notes missed, notes extra), the steady tones A1–C8 (note and cents), with the totals.
//
//   build/dev/bench/tools/note_compare [--held-out] [--verbose] [FOLDER]
//
// With --held-out, the chords played softer and looked at later, louder and earlier, and on three
// other instruments, which the finder's thresholds were not chosen on. Prints the cases missed
// (--verbose: all). Renders into FOLDER (default: a temporary folder) unless the files are there
// already.

#include "NoteFixtures.h"

#include "decode/FfmpegMediaFile.h"
#include "notes/SpectrumAnalyser.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace lentara;
using namespace lentara::notefixtures;

namespace {

// Both vectors grow one frame at a time in decode, so they have the same length, and both are
// empty when the file could not be decoded.
struct Channels {
    std::vector<float> left;
    std::vector<float> right;
};

Channels decode(const QString& path, int rate) {
    Channels out;
    // A file that does not open, or does not start decoding at the wanted rate, gives two empty
    // channels instead of an error.
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, nullptr, nullptr);
    if (!opened.file || !opened.file->startDecoding(rate))
        return out;
    std::vector<float> stereo;
    QString error;
    // The body is empty because the samples gather in stereo, which is looked at only once the
    // reading has ended. Any result other than ok ends it.
    while (opened.file->read(stereo, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    // The samples are interleaved left, right. Testing i + 1 keeps the pair inside the vector:
    // five samples give two frames and the fifth is dropped, and an empty vector gives none, where
    // size() - 1 would wrap round.
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        out.left.push_back(stereo[i]);
        out.right.push_back(stereo[i + 1]);
    }
    return out;
}

std::string names(const std::vector<int>& keys) {
    std::string out;
    for (const int k : keys)
        out += (out.empty() ? "" : " ") + pitchName(k).toStdString();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool heldOut = false;
    bool verbose = false;
    QString folder;
    // mid(1) leaves out the program's own name. The options may come in any order, and of several
    // folders the last one counts.
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--held-out"))
            heldOut = true;
        else if (arg == QLatin1String("--verbose"))
            verbose = true;
        else
            folder = arg;
    }
    // The directory is deleted with this object at the end of main, so renders are kept for a
    // later run only in a folder given on the command line.
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);

    SpectrumAnalyser analyser;
    NoteSpectrum spectrum;
    const double rate = SpectrumAnalyser::kSampleRate;

    const std::vector<ChordCase> chords = chordTable();
    struct Variant {
        const char* name;
        int velocity;
        // Added to the chord's start time, so 0.5 looks at the first chord half a second in and at
        // each later one equally far after its own start.
        double at; // seconds after each chord's start
        int program;
    };
    // The name is also the name of the WAV file. A changed velocity or program needs a new name or
    // an emptied folder, since a file already there is used as it is.
    std::vector<Variant> variants = {{"chords", 90, 0.5, 0}};
    if (heldOut)
        variants = {{"chords-soft-late", 64, 0.9, 0},
                    {"chords-loud-early", 110, 0.25, 0},
                    {"chords-electric-piano", 90, 0.5, 4},
                    {"chords-nylon-guitar", 90, 0.4, 24},
                    {"chords-strings", 90, 0.8, 48}};
    // NOTES_DUMP=file writes each chord's levels and bin pitches, a line each, for study.
    FILE* dump = std::getenv("NOTES_DUMP") ? std::fopen(std::getenv("NOTES_DUMP"), "w") : nullptr;
    for (const Variant& variant : variants) {
        const QString chordPath =
            folder + QLatin1Char('/') + QLatin1String(variant.name) + QStringLiteral(".wav");
        if (!QFile::exists(chordPath) &&
            !renderChords(chords, chordPath, variant.velocity, variant.program)) {
            std::fprintf(stderr, "could not render %s\n", variant.name);
            return 1;
        }
        const Channels chordAudio = decode(chordPath, SpectrumAnalyser::kSampleRate);
        int right = 0;
        int extra = 0;
        int harmonics = 0;
        for (size_t i = 0; i < chords.size(); ++i) {
            // Chord i starts at i times the spacing. The time in seconds becomes a sample index by
            // multiplying with the rate the file was decoded at.
            const double t = double(i) * kChordSpacing + variant.at;
            analyser.analyse(chordAudio.left, chordAudio.right, std::llround(t * rate), spectrum);
            std::vector<int> found;
            // The analyser's pitches are fractional key numbers, so 60.3 counts as key 60 here.
            // How far a note is out of tune is judged with the tones further down.
            for (const SoundingNote& n : spectrum.notes)
                found.push_back(int(std::lround(n.pitch)));
            const std::vector<int>& keys = chords[i].keys;
            // The vectors must match in length and order as well, so one note missed or one too
            // many makes the whole chord a miss.
            const bool ok = found == keys;
            right += ok;
            for (const int f : found) {
                if (std::find(keys.begin(), keys.end(), f) != keys.end())
                    continue;
                // The differences tested below are the second to sixth harmonics in whole
                // semitones: 12 × log2(5) is 27.86, hence 28, and 12 × log2(6) is 31.02, hence 31.
                ++extra;
                // An extra note an octave, a twelfth or two octaves above a chord's note.
                for (const int k : keys)
                    if (f - k == 12 || f - k == 19 || f - k == 24 || f - k == 28 || f - k == 31)
                        ++harmonics;
            }
            if (!ok || verbose)
                std::printf("%-22s %-18s %-5s want %-16s found %s\n", variant.name,
                            chords[i].name.c_str(), ok ? "ok" : "MISS", names(keys).c_str(),
                            names(found).c_str());
            if (dump) {
                // One line is name|keys|levels|pitches. The keys are separated by spaces and the
                // two lists by commas, with none before the first value.
                std::fprintf(dump, "%s|%s|", chords[i].name.c_str(), names(keys).c_str());
                for (size_t k = 0; k < spectrum.levels.size(); ++k)
                    std::fprintf(dump, "%s%.2f", k ? "," : "", spectrum.levels[k]);
                std::fprintf(dump, "|");
                for (size_t k = 0; k < analyser.pitches().size(); ++k)
                    std::fprintf(dump, "%s%.3f", k ? "," : "", analyser.pitches()[k]);
                std::fprintf(dump, "\n");
            }
        }
        std::printf("%s: %d of %zu named exactly (%.0f %%), %d extra notes, %d of them on a "
                    "harmonic of a chord's note\n\n",
                    variant.name, right, chords.size(), 100.0 * right / double(chords.size()),
                    extra, harmonics);
    }
    if (dump)
        std::fclose(dump);

    const std::vector<ToneCase> tones = toneTable();
    const QString tonePath = folder + QStringLiteral("/tones.wav");
    if (!QFile::exists(tonePath) && !renderTones(tones, tonePath)) {
        std::fprintf(stderr, "could not render the tones\n");
        return 1;
    }
    const Channels toneAudio = decode(tonePath, SpectrumAnalyser::kSampleRate);
    int named = 0;
    double worst = 0;
    for (size_t i = 0; i < tones.size(); ++i) {
        // Half the tone's length past its start is the middle of the tone, away from its onset and
        // its end.
        const double t = double(i) * kToneSpacing + kToneLength / 2;
        analyser.analyse(toneAudio.left, toneAudio.right, std::llround(t * rate), spectrum);
        const ToneCase& tone = tones[i];
        // A second note found beside the right one is already a miss, and so is silence. The size
        // is tested first, so notes[0] is not read from an empty list.
        bool ok = spectrum.notes.size() == 1 && std::lround(spectrum.notes[0].pitch) == tone.key;
        double cents = 0;
        if (!spectrum.notes.empty())
            cents = (spectrum.notes[0].pitch - tone.key) * 100;
        // The tones may be detuned on purpose. A pitch of 69.07 for key 69 is +7 cents, and for a
        // tone made at +5 that leaves an error of +2, which passes the limit of 3.
        const double error = cents - tone.cents;
        if (ok)
            worst = std::max(worst, std::fabs(error));
        ok = ok && std::fabs(error) <= 3;
        named += ok;
        if (!ok || verbose)
            std::printf("%-4s %+4.0f¢  found %zu note(s) %+6.1f¢  error %+5.1f¢ %s\n",
                        pitchName(tone.key).toStdString().c_str(), tone.cents,
                        spectrum.notes.size(), cents, error, ok ? "" : "MISS");
    }
    std::printf("tones: %d of %zu named within ±3¢; worst error of those named %.1f¢\n", named,
                tones.size(), worst);
    // Misses do not change the exit status. Only a failed render returns 1, so the result has to
    // be read from the printed totals.
    return 0;
}
