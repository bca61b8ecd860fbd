// SPDX-License-Identifier: GPL-3.0-or-later
// The focus's cost on the decode thread: CPU per second of playback of each focus (and of the
// equaliser alone, and a focus on top of the voice stretcher), against the whole mix at 1.0×
// (nothing done to the samples) and the voice stretcher at 0.75× alone, on the same ten seconds of
// music, driven as the decode thread drives them (1024 frames in, 256-frame blocks out).
// Counters: "realtime" (seconds of audio per CPU second) and "cpu_per_s" (its inverse: seconds of
// one core per second played, "1.5m" being 1.5 ms).
// Run: build/bench/bench/bench_FocusBench --benchmark_repetitions=9
//      --benchmark_report_aggregates_only=true

#include "BenchMedia.h"

#include "focus/FocusedStretcher.h"
#include "stretch/TimeStretcher.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace lentara;
namespace bm = lentara::benchmedia;

namespace {

constexpr size_t kChunk = 1024;
constexpr double kSeconds = 10.0;

const std::vector<float>& input() {
    static const std::vector<float> samples = [] {
        const auto frames = static_cast<int>(kSeconds * bm::kRate);
        std::vector<int16_t> pcm(static_cast<size_t>(2 * frames));
        bm::music(0, pcm.data(), frames);
        std::vector<float> out(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i)
            out[i] = static_cast<float>(pcm[i]) / 32768.0f;
        return out;
    }();
    return samples;
}

void setCounters(benchmark::State& state) {
    const double audio = kSeconds * static_cast<double>(state.iterations());
    state.counters["realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.counters["cpu_per_s"] =
        benchmark::Counter(audio, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: the focus (a FocusMode), the speed in hundredths (100: no stretcher), and whether
// the equaliser is on.
void BM_Focus(benchmark::State& state) {
    const auto mode = static_cast<FocusMode>(state.range(0));
    const double speed = static_cast<double>(state.range(1)) / 100;
    EqualiserSettings equaliser;
    if (state.range(2) != 0)
        equaliser.gains = {3, -2, 4, -6, 2};
    const std::vector<float>& in = input();
    auto inner = speed == 1.0 ? makePassThrough()
                              : makeTimeStretcher(TimeStretchQuality::timeDomain, bm::kRate);
    FocusedStretcher focused(bm::kRate);
    focused.setInner(inner.get());
    focused.configure(mode, equaliser);
    const bool asIs = mode == FocusMode::fullMix && !equaliser.isActive();
    // The pipeline leaves the focused stretcher out when nothing is focused.
    TimeStretcher& stretcher = asIs ? *inner : static_cast<TimeStretcher&>(focused);
    std::vector<float> block(2 * 256);
    for (auto _ : state) {
        stretcher.reset();
        stretcher.setRate(speed);
        for (size_t at = 0; at < in.size() / 2; at += kChunk) {
            stretcher.push(in.data() + 2 * at, std::min(kChunk, in.size() / 2 - at));
            while (stretcher.available() > 0)
                stretcher.pull(block.data(), 256);
        }
        benchmark::DoNotOptimize(block.data());
    }
    setCounters(state);
}

constexpr int64_t kFullMix = static_cast<int64_t>(FocusMode::fullMix);
constexpr int64_t kBass = static_cast<int64_t>(FocusMode::bass);
constexpr int64_t kCentre = static_cast<int64_t>(FocusMode::centre);
constexpr int64_t kWithoutCentre = static_cast<int64_t>(FocusMode::withoutCentre);
constexpr int64_t kSides = static_cast<int64_t>(FocusMode::sides);

} // namespace

BENCHMARK(BM_Focus)
    ->ArgNames({"focus", "speed", "eq"})
    ->Args({kFullMix, 100, 0})
    ->Args({kBass, 100, 0})
    ->Args({kCentre, 100, 0})
    ->Args({kWithoutCentre, 100, 0})
    ->Args({kSides, 100, 0})
    ->Args({kFullMix, 100, 1})
    ->Args({kFullMix, 75, 0})
    ->Args({kWithoutCentre, 75, 0})
    ->Unit(benchmark::kMillisecond);
