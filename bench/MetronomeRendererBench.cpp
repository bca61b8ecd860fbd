// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering a loop happens on the main thread after every tempo or pattern change while the
// metronome runs, debounced by 30 ms: every render must finish in under 30 ms. The worst cases
// are the drum patterns at 48 kHz, at 40 bpm (the longest loops) and at 240 bpm (the most
// overlapping sounds).
#include "metronome/DrumVoiceBank.h"
#include "metronome/MetronomeRenderer.h"

#include <benchmark/benchmark.h>

using namespace lentara;

namespace {

const DrumVoiceBank& bank48k() {
    static const DrumVoiceBank bank(48000);
    return bank;
}

void renderBars(benchmark::State& state, const MetronomePattern& pattern, int bpm) {
    const DrumVoiceBank& bank = bank48k();
    for (auto _ : state) {
        std::vector<float> loop = MetronomeRenderer::renderBars(pattern, bpm, bank);
        benchmark::DoNotOptimize(loop.data());
    }
}

// The last stages of the slowest drum loop on their own, each on a copy of its input: the room
// on the mixed loop, the saturation on the loop with room.
const std::vector<float>& reel40(bool withRoom) {
    static const auto make = [](bool room) {
        const DrumVoiceBank& bank = bank48k();
        std::vector<float> loop =
            MetronomeRenderer::mixBars(MetronomePattern::named(QStringLiteral("reel")).value(),
                                       MetronomeTempo::minimum, bank, 2);
        if (room)
            MetronomeRenderer::addRoom(loop, bank.sampleRate());
        return loop;
    };
    static const std::vector<float> dry = make(false);
    static const std::vector<float> wet = make(true);
    return withRoom ? wet : dry;
}

template <typename Run>
void stage(benchmark::State& state, bool withRoom, Run run) {
    const std::vector<float>& input = reel40(withRoom);
    std::vector<float> work(input.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        run(work);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_AddRoomReel40(benchmark::State& state) {
    stage(state, false, [](std::span<float> loop) {
        MetronomeRenderer::addRoom(loop, 48000, [] { return reel40(false); });
    });
}
void BM_SaturateReel40(benchmark::State& state) {
    stage(state, true, [](std::span<float> loop) { MetronomeRenderer::saturate(loop); });
}
BENCHMARK(BM_AddRoomReel40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaturateReel40)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool registered = [] {
    for (const MetronomePattern& pattern : MetronomePattern::all()) {
        for (int bpm : {MetronomeTempo::minimum, MetronomeTempo::maximum}) {
            const std::string name =
                "BM_RenderLoop48k/" + pattern.id.toStdString() + "/" + std::to_string(bpm);
            benchmark::RegisterBenchmark(name.c_str(), renderBars, pattern, bpm)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
