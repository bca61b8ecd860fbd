// SPDX-License-Identifier: GPL-3.0-or-later
// Checks the player's clock against what the sound server actually plays. Plays FILE, which
// must hold a one-sample click at the start of every second (tests/e2e/timing.py clicks), and
// records the default sink's monitor at the same time. For every click heard it takes the
// moment the server played it, and the player's position at that moment: the position should
// then read a whole second. Prints the error of each click and a summary.
//
//   heard_position FILE [seconds]
//
// Needs a PulseAudio server (or PipeWire's) with the default sink's monitor recordable; a null
// sink does. A positive error means the clock runs ahead of what is heard.

#include "output/AudioOutput.h"
#include "player/FfmpegMediaPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace lentara;

namespace {

int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int kRate = 48000;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: heard_position FILE [seconds]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 20;

    // Clicks heard: the steady time the server played each one.
    std::mutex mutex;
    std::vector<int64_t> clickTimes;
    std::atomic<bool> stop{false};
    std::thread recorder([&] {
        pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = kRate * 2 / 200; // 5 ms
        int error = 0;
        pa_simple* capture =
            pa_simple_new(nullptr, "heard_position", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                          "monitor", &spec, nullptr, &attr, &error);
        if (!capture) {
            std::fprintf(stderr, "cannot record the monitor\n");
            stop.store(true);
            return;
        }
        std::vector<int16_t> chunk(kRate / 200);
        int64_t quiet = kRate;
        while (!stop.load()) {
            if (pa_simple_read(capture, chunk.data(), chunk.size() * 2, &error) < 0)
                break;
            const int64_t readAt = nowNanos();
            const int64_t latency =
                static_cast<int64_t>(pa_simple_get_latency(capture, &error)) * 1000;
            for (size_t i = 0; i < chunk.size(); ++i) {
                if (std::abs(chunk[i]) > 3000 && quiet > 1000) {
                    // The last frame of the chunk was captured `latency` ago; this one earlier.
                    const int64_t back =
                        static_cast<int64_t>(chunk.size() - 1 - i) * 1'000'000'000 / kRate;
                    std::lock_guard lock(mutex);
                    clickTimes.push_back(readAt - latency - back);
                    quiet = 0;
                } else {
                    ++quiet;
                }
            }
        }
        pa_simple_free(capture);
    });

    AudioOutput output;
    if (auto error = output.start()) {
        std::fprintf(stderr, "no output: %s\n", qPrintable(*error));
        stop.store(true);
        recorder.join();
        return 1;
    }
    FfmpegMediaPlayer player(output);
    player.load(QString::fromLocal8Bit(argv[1]), TimeStretchQuality::timeDomain);
    player.play();

    // The player's position, sampled every millisecond with the time it was read.
    std::vector<std::pair<int64_t, double>> positions;
    positions.reserve(static_cast<size_t>(seconds) * 1100);
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (player.timeControlStatus() == TimeControlStatus::playing)
            positions.emplace_back(nowNanos(), player.currentTime());
    });
    sampler.start(1);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    stop.store(true);
    recorder.join();

    std::vector<double> errors;
    for (int64_t at : clickTimes) {
        auto it = std::lower_bound(positions.begin(), positions.end(), at,
                                   [](const auto& p, int64_t t) { return p.first < t; });
        if (it == positions.begin() || it == positions.end())
            continue;
        const auto& [t1, p1] = *it;
        const auto& [t0, p0] = *(it - 1);
        if (t1 - t0 > 5'000'000)
            continue;
        const double position = p0 + (p1 - p0) * double(at - t0) / double(t1 - t0);
        const double error = position - std::round(position);
        errors.push_back(error * 1000);
        std::printf("click at %.0f s: clock %+.2f ms\n", std::round(position), error * 1000);
    }
    if (errors.empty()) {
        std::printf("no clicks heard\n");
        return 1;
    }
    std::sort(errors.begin(), errors.end());
    std::printf("output %s, %d clicks: clock minus heard median %+.2f ms, range %+.2f … %+.2f ms\n",
                qPrintable(output.backendName()), int(errors.size()), errors[errors.size() / 2],
                errors.front(), errors.back());
    return 0;
}
