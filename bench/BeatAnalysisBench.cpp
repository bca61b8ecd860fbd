// SPDX-License-Identifier: GPL-3.0-or-later
// The beat analysis of rendered songs (drums, bass and piano at 120 bpm, tests/support/
// BeatFixtures.h) of one and of ten minutes, on one core:
//   Whole: decoding to mono and the analysis, as a worker does it (FfmpegBeatSource::analyseHere);
//          counter cpu_s_per_min: CPU seconds per minute of audio (goal: at most 1.5).
//   Tracking: the analysis alone over samples decoded beforehand (cpu_s_per_min).
//   Memory: peak resident memory the whole analysis adds (counter peak_mb; the peak is reset
//           before each run through /proc/self/clear_refs). Memory freed by the runs before stays
//           resident and is reused: run it alone, --benchmark_filter=Memory/10/.
// Run: build/bench/bench/bench_BeatAnalysisBench (renders the songs with fluidsynth first).

#include "BeatFixtures.h"

#include "analysis/BeatAnalyser.h"
#include "analysis/FfmpegBeatSource.h"
#include "decode/FfmpegMediaFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>

using namespace lentara;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "bench_BeatAnalysisBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A song of `minutes`, rendered once per run.
QString song(int minutes) {
    app();
    static QTemporaryDir folder;
    static std::map<int, QString> songs;
    auto& path = songs[minutes];
    if (path.isEmpty()) {
        const QString p = folder.filePath(QStringLiteral("song-%1.wav").arg(minutes));
        beatfixtures::Truth truth;
        if (beatfixtures::renderSong(
                {"bench", beatfixtures::Style::rock, 120, 0, 0, 60.0 * minutes}, p, truth))
            path = p;
    }
    return path;
}

long statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void Whole(benchmark::State& state) {
    const auto minutes = static_cast<int>(state.range(0));
    const QString path = song(minutes);
    if (path.isEmpty()) {
        state.SkipWithError("fluidsynth could not render the song");
        return;
    }
    const std::atomic<bool> stop{false};
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        std::optional<BeatAnalysis> analysis = FfmpegBeatSource::analyseHere(path, stop);
        cpu += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(analysis);
    }
    state.counters["cpu_s_per_min"] = cpu / static_cast<double>(state.iterations()) / minutes;
}
BENCHMARK(Whole)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

void Tracking(benchmark::State& state) {
    const auto minutes = static_cast<int>(state.range(0));
    const QString path = song(minutes);
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path);
    if (!opened.file || !opened.file->startDecoding(BeatAnalyser::kSampleRate)) {
        state.SkipWithError("the song could not be decoded");
        return;
    }
    std::vector<float> stereo;
    QString error;
    while (opened.file->read(stereo, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        BeatAnalyser analyser;
        analyser.push(mono.data(), mono.size());
        BeatGrid grid = analyser.finish();
        cpu += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(grid);
    }
    state.counters["cpu_s_per_min"] = cpu / static_cast<double>(state.iterations()) / minutes;
}
BENCHMARK(Tracking)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

void Memory(benchmark::State& state) {
    const auto minutes = static_cast<int>(state.range(0));
    const QString path = song(minutes);
    const std::atomic<bool> stop{false};
    double added = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const long before = statusKb("VmRSS:");
        std::optional<BeatAnalysis> analysis = FfmpegBeatSource::analyseHere(path, stop);
        added = std::max(added, static_cast<double>(statusKb("VmHWM:") - before) / 1024.0);
        benchmark::DoNotOptimize(analysis);
    }
    state.counters["peak_mb"] = added;
}
BENCHMARK(Memory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
