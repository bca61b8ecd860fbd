// SPDX-License-Identifier: GPL-3.0-or-later
// The note view's work on the main thread for one frame while playing: a spectrum arrives, the
// panel names its notes and the keyboard with the spectrum is painted (on Qt's offscreen
// platform, into the window's backing store as on screen), at the window's default width and at
// full-screen width. Thirty different spectra of chords, found by the program's own analysis,
// come round in turn. Target: under 2 ms a frame (the CPU column: milliseconds per frame).
//
// The whole process while playing, with the view shown and hidden: bench/scripts/notes.sh.
#include "ViewModelHarness.h"

#include "notes/NotesPanel.h"
#include "notes/SpectrumAnalyser.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <vector>

using namespace lentara;
using lentara::testing_support::ViewModelHarness;

namespace {

// Chords of three to five notes with decaying harmonics, each analysed as the view's worker
// would.
std::vector<NoteSpectrum> chordSpectra() {
    const int rate = SpectrumAnalyser::kSampleRate;
    SpectrumAnalyser analyser;
    std::vector<NoteSpectrum> spectra;
    for (int i = 0; i < 30; ++i) {
        const int root = 40 + (i * 7) % 30;
        const std::vector<int> chord = {root, root + 4, root + 7, root + 12 + (i % 3) * 4};
        std::vector<float> samples(size_t(rate) * 2);
        for (size_t n = 0; n < samples.size(); ++n) {
            const double t = double(n) / rate;
            double v = 0;
            for (const int key : chord) {
                const double f = 440 * std::exp2((key - 69) / 12.0);
                for (int h = 1; h <= 8 && h * f < rate / 2; ++h)
                    v += 0.05 / h * std::sin(2 * M_PI * f * h * t);
            }
            samples[n] = float(v);
        }
        NoteSpectrum spectrum;
        analyser.analyse(samples, samples, rate, spectrum);
        spectra.push_back(spectrum);
    }
    return spectra;
}

void frames(benchmark::State& state) {
    static const std::vector<NoteSpectrum> spectra = chordSpectra();
    ViewModelHarness h;
    h.model->open(h.makeFile(QStringLiteral("Take.flac")));
    h.finishLoad(600);
    Tonality tonality;
    tonality.key = MusicalKey{2, MusicalKey::Mode::major};
    tonality.tuningCents = -20;
    tonality.lowestNote = 36;
    tonality.highestNote = 88;
    h.beatSource->deliverLast(FakeBeatSource::finished({}, tonality));
    NotesPanel panel(*h.model);
    panel.resize(int(state.range(0)), 150);
    panel.show();
    QApplication::processEvents();
    size_t i = 0;
    for (auto _ : state) {
        h.spectra->answer(spectra[i++ % spectra.size()]);
        // Painted now, as the frame's update would be.
        panel.repaint();
    }
}
BENCHMARK(frames)->Arg(836)->Arg(1920)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
