// Rendering a loop happens on the main thread after every tempo or pattern change while the
// metronome runs, debounced by 30 ms: every render must finish in under 30 ms. The worst cases
// are the drum patterns at 48 kHz, at 40 bpm (the longest loops) and at 240 bpm (the most
// overlapping sounds).
#include "DrumVoiceBank.h"
#include "MetronomeRenderer.h"

#include <benchmark/benchmark.h>

using namespace lentara;

namespace {

const DrumVoiceBank& bank48k() {
    static const DrumVoiceBank bank(48000);
    return bank;
}

void renderLoop(benchmark::State& state, const MetronomePattern& pattern, int bpm) {
    const DrumVoiceBank& bank = bank48k();
    for (auto _ : state) {
        std::vector<float> loop = MetronomeRenderer::renderLoop(pattern, bpm, bank);
        benchmark::DoNotOptimize(loop.data());
    }
}

[[maybe_unused]] const bool registered = [] {
    for (const MetronomePattern& pattern : MetronomePattern::all()) {
        for (int bpm : {MetronomeTempo::minimum, MetronomeTempo::maximum}) {
            const std::string name =
                "BM_RenderLoop48k/" + pattern.id.toStdString() + "/" + std::to_string(bpm);
            benchmark::RegisterBenchmark(name.c_str(), renderLoop, pattern, bpm)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
