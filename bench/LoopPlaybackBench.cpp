// SPDX-License-Identifier: GPL-3.0-or-later
// What an A–B loop costs against straight playback, on the engine's own two halves driven in
// one thread as the threads drive them: the decode side (decode, stretch, seams, blocks into
// the ring, kept 300 ms ahead) and the output callback (1024 frames at 48 kHz). Each case plays
// 30 s of output from 0:10 of a long MP3, straight on or looping 0:10–0:12 (fifteen seams).
//
// Counters: decode_ms_per_s (the decode side's thread CPU per second of audio), callback_mean_us
// and callback_worst_us (the output callback's wall time). The callback must not grow with a
// loop; the decode side may pay for the seams' crossfades and the refills of the stretcher.

#include "BenchMedia.h"
#include "decode/FfmpegMediaFile.h"
#include "player/DecodePipeline.h"
#include "player/TrackRenderer.h"
#include "stretch/TimeStretcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

using namespace lentara;
namespace bm = lentara::benchmedia;

namespace {

constexpr int kRate = 48000;
constexpr int kCallbackFrames = 1024;
constexpr double kPlaySeconds = 30.0;
constexpr double kAheadSeconds = 0.3;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Arguments: looping (0 or 1), speed in hundredths, quality (0 voice, 1 music).
void BM_Playback(benchmark::State& state) {
    const bool looping = state.range(0) != 0;
    const double speed = static_cast<double>(state.range(1)) / 100;
    const auto quality =
        state.range(2) == 0 ? TimeStretchQuality::timeDomain : TimeStretchQuality::spectral;
    const QString path = bm::file(bm::kKinds[0], 1);
    double decodeSeconds = 0;
    double callbackTotal = 0;
    double callbackWorst = 0;
    int64_t callbacks = 0;
    std::vector<float> out(2 * kCallbackFrames);
    for (auto _ : state) {
        auto opened = FfmpegMediaFile::open(path);
        opened.file->startDecoding(kRate);
        auto renderer = std::make_unique<TrackRenderer>();
        DecodePipeline pipeline(*renderer);
        pipeline.setSpeed(speed);
        pipeline.setQuality(quality);
        pipeline.attach(opened.file.get(), kRate);
        if (looping)
            pipeline.setLoop(LoopFrames{10 * kRate, 12 * kRate}, 0);
        pipeline.startAt(10.0);
        renderer->playing.store(true);
        const auto fill = [&] {
            const double begin = threadCpuSeconds();
            while (!pipeline.failed() && !pipeline.finished() &&
                   pipeline.queuedFrames() < static_cast<size_t>(kAheadSeconds * kRate))
                pipeline.fillStep();
            decodeSeconds += threadCpuSeconds() - begin;
        };
        fill();
        for (int64_t played = 0; played < static_cast<int64_t>(kPlaySeconds * kRate);
             played += kCallbackFrames) {
            const auto begin = std::chrono::steady_clock::now();
            renderer->render(out.data(), kCallbackFrames, played);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            callbackTotal += took;
            callbackWorst = std::max(callbackWorst, took);
            ++callbacks;
            benchmark::DoNotOptimize(out.data());
            fill();
        }
        pipeline.attach(nullptr, kRate);
    }
    const double audioSeconds = kPlaySeconds * static_cast<double>(state.iterations());
    state.counters["decode_ms_per_s"] = 1000 * decodeSeconds / audioSeconds;
    state.counters["callback_mean_us"] = 1e6 * callbackTotal / static_cast<double>(callbacks);
    state.counters["callback_worst_us"] = 1e6 * callbackWorst;
    state.SetLabel(looping ? "loop" : "straight");
}

BENCHMARK(BM_Playback)
    ->ArgNames({"loop", "speed%", "music"})
    ->Args({0, 100, 0})
    ->Args({1, 100, 0})
    ->Args({0, 60, 0})
    ->Args({1, 60, 0})
    ->Args({0, 60, 1})
    ->Args({1, 60, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
