// SPDX-License-Identifier: GPL-3.0-or-later
// How well the note view names what sounds, on material another program made: the 48 chords of
// tests/support/NoteFixtures.h on the General MIDI piano (fluidsynth, 44.1 kHz), and steady tones
// from A1 to C8 each off its note by up to 40 cents (sox, 48 kHz), decoded by the program's own
// decoder at the analysis's rate and analysed as the view's worker does, paused on each. Each
// case prints what was found.

#include "decode/FfmpegMediaFile.h"
#include "notes/SpectrumAnalyser.h"

#include "EventLoopWait.h"
#include "NoteFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>

using namespace lentara;
using namespace lentara::notefixtures;

namespace {

struct Channels {
    std::vector<float> left;
    std::vector<float> right;
};

Channels decode(const QString& path) {
    Channels out;
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, nullptr, nullptr);
    if (!opened.file || !opened.file->startDecoding(SpectrumAnalyser::kSampleRate))
        return out;
    std::vector<float> stereo;
    QString error;
    while (opened.file->read(stereo, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        out.left.push_back(stereo[i]);
        out.right.push_back(stereo[i + 1]);
    }
    return out;
}

// Both files rendered once for the whole program, side by side.
class Material {
public:
    static Material& instance() {
        static Material material;
        return material;
    }
    bool rendered = false;
    Channels chords;
    Channels tones;

private:
    Material() {
        testing_support::coreApp("NoteAccuracyTest");
        // The synthesiser's worker threads wait without spinning.
        qputenv("OMP_WAIT_POLICY", "PASSIVE");
        const QString chordPath = m_folder.filePath(QStringLiteral("chords.wav"));
        const QString tonePath = m_folder.filePath(QStringLiteral("tones.wav"));
        auto chordsDone =
            std::async(std::launch::async, [&] { return renderChords(chordTable(), chordPath); });
        const bool tonesDone = renderTones(toneTable(), tonePath, 48000);
        rendered = chordsDone.get() && tonesDone;
        if (rendered) {
            chords = decode(chordPath);
            tones = decode(tonePath);
        }
    }
    QTemporaryDir m_folder;
};

std::string names(const std::vector<int>& keys) {
    std::string out;
    for (const int key : keys)
        out += (out.empty() ? "" : " ") + pitchName(key).toStdString();
    return out;
}

TEST(NoteAccuracyTest, ChordsOnThePianoAreNamedExactlyAndNoHarmonicPassesForANote) {
    Material& material = Material::instance();
    ASSERT_TRUE(material.rendered) << "fluidsynth, the General MIDI sound font and sox are needed";
    SpectrumAnalyser analyser;
    NoteSpectrum spectrum;
    const std::vector<ChordCase> chords = chordTable();
    int exact = 0;
    int harmonics = 0;
    for (size_t i = 0; i < chords.size(); ++i) {
        // Half a second into each chord.
        const double seconds = double(i) * kChordSpacing + 0.5;
        analyser.analyse(material.chords.left, material.chords.right,
                         std::llround(seconds * SpectrumAnalyser::kSampleRate), spectrum);
        std::vector<int> found;
        for (const SoundingNote& note : spectrum.notes)
            found.push_back(int(std::lround(note.pitch)));
        const std::vector<int>& keys = chords[i].keys;
        exact += found == keys;
        // A note found an octave, a twelfth, two octaves… above one of the chord's.
        for (const int f : found) {
            if (std::find(keys.begin(), keys.end(), f) != keys.end())
                continue;
            for (const int k : keys)
                harmonics += f - k == 12 || f - k == 19 || f - k == 24 || f - k == 28 ||
                             f - k == 31 || f - k == 36;
        }
        std::printf("%-18s %-5s %-16s found %s\n", chords[i].name.c_str(),
                    found == keys ? "ok" : "MISS", names(keys).c_str(), names(found).c_str());
    }
    std::printf("%d of %zu chords named exactly; %d notes on a harmonic of a chord's note\n", exact,
                chords.size(), harmonics);
    EXPECT_GE(double(exact) / double(chords.size()), 0.95);
    EXPECT_EQ(harmonics, 0);
}

TEST(NoteAccuracyTest, SteadyTonesFromA1ToC8AreNamedWithTheirCentsWithinThree) {
    Material& material = Material::instance();
    ASSERT_TRUE(material.rendered) << "sox is needed";
    SpectrumAnalyser analyser;
    NoteSpectrum spectrum;
    double worst = 0;
    for (const auto& [i, tone] : [] {
             std::vector<std::pair<size_t, ToneCase>> indexed;
             for (const ToneCase& t : toneTable())
                 indexed.push_back({indexed.size(), t});
             return indexed;
         }()) {
        const double seconds = double(i) * kToneSpacing + kToneLength / 2;
        analyser.analyse(material.tones.left, material.tones.right,
                         std::llround(seconds * SpectrumAnalyser::kSampleRate), spectrum);
        ASSERT_EQ(spectrum.notes.size(), 1u) << pitchName(tone.key).toStdString();
        const SoundingNote& note = spectrum.notes.front();
        EXPECT_EQ(std::lround(note.pitch), tone.key) << pitchName(tone.key).toStdString();
        const double error = (note.pitch - tone.key) * 100 - tone.cents;
        worst = std::max(worst, std::fabs(error));
        EXPECT_LE(std::fabs(error), 3.0) << pitchName(tone.key).toStdString() << " " << tone.cents;
    }
    std::printf("%zu tones, A1 to C8: the worst cents read %.2f off\n", toneTable().size(), worst);
}

} // namespace
