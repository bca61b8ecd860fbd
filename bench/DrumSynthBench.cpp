// SPDX-License-Identifier: GPL-3.0-or-later
// Building the drum voice bank: done once per output sample rate, on the main thread, when the
// metronome first needs sounds at that rate. Target: under 50 ms.
#include "metronome/DrumSynth.h"
#include "metronome/DrumVoiceBank.h"

#include <benchmark/benchmark.h>

using namespace lentara;

namespace {

void BM_DrumVoiceBank(benchmark::State& state) {
    const double sampleRate = static_cast<double>(state.range(0));
    for (auto _ : state) {
        DrumVoiceBank bank(sampleRate);
        benchmark::DoNotOptimize(bank[DrumVoice::ride].data());
    }
}
BENCHMARK(BM_DrumVoiceBank)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// One hard layer at 48 kHz, to see where the time of a bank goes.
void BM_DrumSynthRender(benchmark::State& state) {
    const DrumVoice voice = allDrumVoices[static_cast<size_t>(state.range(0))];
    state.SetLabel(rawValue(voice).toStdString());
    for (auto _ : state) {
        std::vector<float> layer = DrumSynth::render(voice, 48000);
        benchmark::DoNotOptimize(layer.data());
    }
}
BENCHMARK(BM_DrumSynthRender)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

} // namespace
