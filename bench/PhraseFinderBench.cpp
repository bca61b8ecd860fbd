// SPDX-License-Identifier: GPL-3.0-or-later
// Find Phrases on a spoken lesson (tests/support/PhraseFixtures.h) repeated to one and to ten
// minutes, on one core:
//   Whole: decoding to mono at 16 kHz and the search, as a worker does it
//          (FfmpegPhraseSource::findHere); counter cpu_ms_per_min: CPU milliseconds per minute of
//          audio.
//   Search: the pause finder alone over samples decoded beforehand (cpu_ms_per_min).
// Run: build/bench/bench/bench_PhraseFinderBench (renders the lesson with espeak-ng first).

#include "PhraseFixtures.h"

#include "analysis/FfmpegPhraseSource.h"
#include "analysis/PauseFinder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>

using namespace lentara;

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// The lesson over the music bed, repeated to `minutes`, as a WAV; empty when it cannot be made.
const phrasefixtures::Lesson& lesson(int minutes) {
    static std::map<int, phrasefixtures::Lesson> lessons;
    auto& made = lessons[minutes];
    if (made.samples.empty()) {
        const auto one = phrasefixtures::renderLesson(folder(), phrasefixtures::Bed::music);
        if (one) {
            const auto wanted = static_cast<size_t>(minutes * 60 * phrasefixtures::kRate);
            while (made.samples.size() < wanted)
                made.samples.insert(made.samples.end(), one->samples.begin(), one->samples.end());
            made.samples.resize(wanted);
        }
    }
    return made;
}

QString lessonFile(int minutes) {
    const QString path = folder().filePath(QStringLiteral("lesson-%1.wav").arg(minutes));
    if (!QFile::exists(path) && !lesson(minutes).samples.empty())
        phrasefixtures::writeLesson(lesson(minutes), path);
    return QFile::exists(path) ? path : QString();
}

void Whole(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const QString path = lessonFile(minutes);
    if (path.isEmpty()) {
        state.SkipWithError("espeak-ng, fluidsynth or sox is missing");
        return;
    }
    const std::atomic<bool> stop{false};
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        benchmark::DoNotOptimize(FfmpegPhraseSource::findHere(path, stop));
        cpu += threadCpuSeconds() - before;
    }
    state.counters["cpu_ms_per_min"] =
        1000 * cpu / static_cast<double>(state.iterations()) / minutes;
}

void Search(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const auto& made = lesson(minutes);
    if (made.samples.empty()) {
        state.SkipWithError("espeak-ng, fluidsynth or sox is missing");
        return;
    }
    // At the finder's rate, as the worker decodes it (a plain decimation of the fixture's rate
    // would do as well for timing; the worker's resampler is timed in Whole).
    std::vector<float> samples(made.samples.size() * PauseFinder::kSampleRate /
                               phrasefixtures::kRate);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = made.samples[i * phrasefixtures::kRate / PauseFinder::kSampleRate];
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        PauseFinder finder;
        finder.push(samples);
        benchmark::DoNotOptimize(finder.finish());
        cpu += threadCpuSeconds() - before;
    }
    state.counters["cpu_ms_per_min"] =
        1000 * cpu / static_cast<double>(state.iterations()) / minutes;
}

} // namespace

BENCHMARK(Whole)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Search)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
