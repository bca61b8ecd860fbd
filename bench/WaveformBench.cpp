// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform overview of one-hour files (VBR MP3 without header, M4A, FLAC, WAV):
//   Coarse: compute() to the first coarse picture and to the last one, which the exact bins
//           follow (counters first_ms, last_ms, points; the time shown is last_ms).
//   Exact: compute() to the finished peaks; CPU seconds the worker used (counter cpu_s), against
//          one plain decode of the same file: with the bare libraries (BareDecode) and through
//          FfmpegMediaFile at the file's own rate, as the worker reads it (OursDecode).
//   Cached: what opening a file with a cached waveform costs before it can be drawn: the cache
//           key, reading and checking the entry, the columns of a 600-pixel slider.
//   Store: writing a finished waveform to the cache on the main thread (with the folder trimmed).
//   Cancel: destroying a task in the middle of the exact pass until its worker has ended.
//   Memory: bytes held per hour of audio (counters held_bytes, entry_bytes).
// The workers run at normal priority here so that the figures time the work, not the other
// processes of a shared machine; the program runs them at low priority.
// Run: build/bench/bench/bench_WaveformBench (the first run makes the files, see BenchMedia.h).

#include "BenchMedia.h"

#include "decode/FfmpegMediaFile.h"
#include "waveform/FfmpegWaveformSource.h"
#include "waveform/WaveformCache.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>

using namespace lentara;
namespace bm = lentara::benchmedia;

namespace {

using Clock = std::chrono::steady_clock;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "bench_WaveformBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of every thread but this one.
double otherThreadsCpuSeconds() {
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void pumpUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(500);
    }
}

const bm::Kind& kindOf(benchmark::State& state) {
    return bm::kKinds[state.range(0)];
}

// The length the probe finds, as the controller passes it on.
double durationOf(const QString& path) {
    auto opened = FfmpegMediaFile::open(path);
    return opened.file ? opened.file->info().duration : 0;
}

FfmpegWaveformSource::Options atNormalPriority() {
    FfmpegWaveformSource::Options options;
    options.lowPriority = false;
    return options;
}

// The complete peaks of a file, computed once per kind and kept for the cache benchmarks.
const WaveformPeaks& completePeaks(const bm::Kind& kind) {
    static std::map<std::string, WaveformPeaks> done;
    auto found = done.find(kind.name);
    if (found != done.end())
        return found->second;
    const QString path = bm::file(kind, 1);
    FfmpegWaveformSource source(atNormalPriority());
    WaveformPeaks peaks;
    bool finished = false;
    auto task = source.compute(path, durationOf(path), [&](const WaveformUpdate& u) {
        if (!peaks.grid().isValid())
            peaks = WaveformPeaks(u.grid, 3600);
        if (u.kind == WaveformUpdate::Kind::exact)
            peaks.appendExact(u.firstBin, u.bins);
        if (u.kind == WaveformUpdate::Kind::finished)
            peaks.finish(u.totalFrames);
        finished =
            u.kind == WaveformUpdate::Kind::finished || u.kind == WaveformUpdate::Kind::failed;
    });
    pumpUntil([&] { return finished; });
    return done.emplace(kind.name, std::move(peaks)).first->second;
}

void BM_WaveformCoarse(benchmark::State& state) {
    app();
    const QString path = bm::file(kindOf(state), 1);
    state.SetLabel(kindOf(state).name);
    const double duration = durationOf(path);
    double first = 0;
    double last = 0;
    size_t points = 0;
    for (auto _ : state) {
        FfmpegWaveformSource source(atNormalPriority());
        bool exactStarted = false;
        double lastCoarse = 0;
        const Clock::time_point start = Clock::now();
        auto task = source.compute(path, duration, [&](const WaveformUpdate& u) {
            if (u.kind == WaveformUpdate::Kind::coarse) {
                lastCoarse = since(start);
                if (points == 0)
                    first += lastCoarse;
                points = u.coarse.size();
            } else {
                exactStarted = true;
            }
        });
        pumpUntil([&] { return exactStarted; });
        last += lastCoarse;
        state.SetIterationTime(lastCoarse);
        task.reset();
        pumpUntil([] { return FfmpegWaveformSource::runningWorkers() == 0; });
        state.counters["points"] = static_cast<double>(points);
        points = 0;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_ms"] = 1000 * first / n;
    state.counters["last_ms"] = 1000 * last / n;
}

void BM_WaveformExact(benchmark::State& state) {
    app();
    const QString path = bm::file(kindOf(state), 1);
    state.SetLabel(kindOf(state).name);
    const double duration = durationOf(path);
    double cpu = 0;
    for (auto _ : state) {
        FfmpegWaveformSource source(atNormalPriority());
        bool finished = false;
        const double cpuStart = otherThreadsCpuSeconds();
        const Clock::time_point start = Clock::now();
        auto task = source.compute(path, duration, [&](const WaveformUpdate& u) {
            finished =
                u.kind == WaveformUpdate::Kind::finished || u.kind == WaveformUpdate::Kind::failed;
        });
        pumpUntil([&] { return finished; });
        state.SetIterationTime(since(start));
        pumpUntil([] { return FfmpegWaveformSource::runningWorkers() == 0; });
        cpu += otherThreadsCpuSeconds() - cpuStart;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

// The worker's reading without the peaks: open, then every frame at the file's own rate.
void BM_OursDecode(benchmark::State& state) {
    const QString path = bm::file(kindOf(state), 1);
    state.SetLabel(kindOf(state).name);
    const double duration = durationOf(path);
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        auto opened = FfmpegMediaFile::open(path, nullptr);
        FfmpegMediaFile& file = *opened.file;
        file.startDecoding(file.info().sampleRate);
        std::vector<float> samples;
        QString error;
        size_t frames = 0;
        for (;;) {
            samples.clear();
            if (file.read(samples, error) != FfmpegMediaFile::ReadResult::ok)
                break;
            frames += samples.size() / 2;
        }
        benchmark::DoNotOptimize(frames);
        cpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

// One plain decode of the file with the bare libraries, on one thread: the yardstick.
void BM_BareDecode(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(bm::file(kindOf(state), 1));
    state.SetLabel(kindOf(state).name);
    av_log_set_level(AV_LOG_QUIET);
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        AVFormatContext* fmt = nullptr;
        avformat_open_input(&fmt, path.constData(), nullptr, nullptr);
        avformat_find_stream_info(fmt, nullptr);
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar);
        dec->thread_count = 1;
        avcodec_open2(dec, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int64_t samples = 0;
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0)
                while (avcodec_receive_frame(dec, frame) == 0)
                    samples += frame->nb_samples;
            av_packet_unref(pkt);
        }
        benchmark::DoNotOptimize(samples);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        cpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void BM_WaveformCached(benchmark::State& state) {
    app();
    const bm::Kind& kind = kindOf(state);
    const QString path = bm::file(kind, 1);
    state.SetLabel(kind.name);
    const WaveformPeaks& peaks = completePeaks(kind);
    QTemporaryDir dir;
    const WaveformCache cache(dir.filePath(QStringLiteral("waveforms")));
    const QUrl url = QUrl::fromLocalFile(path);
    cache.store(*WaveformCache::keyFor(url), peaks);
    std::vector<float> columns(600);
    for (auto _ : state) {
        const auto key = WaveformCache::keyFor(url);
        const auto loaded = cache.load(*key);
        loaded->columns(0, loaded->duration(), columns);
        benchmark::DoNotOptimize(columns.data());
    }
    state.counters["entry_bytes"] =
        static_cast<double>(QFileInfo(cache.pathFor(*WaveformCache::keyFor(url))).size());
    state.counters["held_bytes"] = static_cast<double>(peaks.memoryBytes());
    state.counters["bins"] = static_cast<double>(peaks.bins().size());
}

void BM_WaveformStore(benchmark::State& state) {
    app();
    const bm::Kind& kind = kindOf(state);
    state.SetLabel(kind.name);
    const WaveformPeaks& peaks = completePeaks(kind);
    QTemporaryDir dir;
    const WaveformCache cache(dir.filePath(QStringLiteral("waveforms")));
    const auto key = WaveformCache::keyFor(QUrl::fromLocalFile(bm::file(kind, 1)));
    for (auto _ : state)
        cache.store(*key, peaks);
}

void BM_WaveformCancel(benchmark::State& state) {
    app();
    const QString path = bm::file(kindOf(state), 1);
    state.SetLabel(kindOf(state).name);
    const double duration = durationOf(path);
    for (auto _ : state) {
        FfmpegWaveformSource source(atNormalPriority());
        int exact = 0;
        auto task = source.compute(path, duration, [&](const WaveformUpdate& u) {
            exact += u.kind == WaveformUpdate::Kind::exact ? 1 : 0;
        });
        pumpUntil([&] { return exact >= 2; });
        const Clock::time_point start = Clock::now();
        task.reset();
        while (FfmpegWaveformSource::runningWorkers() > 0)
            QThread::usleep(50);
        state.SetIterationTime(since(start));
    }
}

#define KINDS DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK(BM_WaveformCoarse)->KINDS->Iterations(5);
BENCHMARK(BM_WaveformExact)->KINDS->Iterations(2);
BENCHMARK(BM_BareDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OursDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WaveformCached)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WaveformStore)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WaveformCancel)->KINDS->Iterations(9);

} // namespace
