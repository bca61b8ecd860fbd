// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how fast the metronome answers, on the real output (the sound server, or SDL's
// driver that SDL_AUDIODRIVER names, e.g. dummy on a machine without sound):
//   start  - from start() to the first frame of the loop heard (by the output's clock, which
//            counts the device's and the server's buffers);
//   tempo  - from a tempo change (with the engine's 30 ms debounce) to the new loop heard.
// Usage: metronome_latency [trials]
#include "metronome/MetronomeEngine.h"
#include "output/AudioOutput.h"
#include "output/OutputBarPlayer.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lentara;

namespace {

// Runs the event loop until `done` holds; returns the milliseconds that took.
double waitFor(const std::function<bool()>& done, const QElapsedTimer& since) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
        if (since.elapsed() > 5000) {
            return -1;
        }
    }
    return double(since.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    InMemoryPreferenceStore store;
    AppPreferences preferences(store);
    AudioOutput output;
    OutputBarPlayer player(output);
    MetronomeEngine engine(preferences, player);
    if (const auto error = output.start()) {
        std::fprintf(stderr, "no output: %s\n", qPrintable(*error));
        return 1;
    }
    // The voice bank is built once per output rate; build it before timing starts.
    engine.start();
    engine.stop();

    std::vector<double> starts;
    std::vector<double> tempos;
    for (int i = 0; i < trials; ++i) {
        engine.setTempo(100);
        QElapsedTimer timer;
        timer.start();
        engine.start();
        starts.push_back(waitFor([&] { return player.playerSampleTime().value_or(0) > 0; }, timer));

        // Let it play a little, then change the tempo.
        QThread::msleep(50);
        const auto before = player.barStartSampleTime();
        timer.restart();
        engine.setTempo(140);
        tempos.push_back(waitFor(
            [&] {
                const auto now = player.barStartSampleTime();
                return now && now != before;
            },
            timer));
        engine.stop();
    }

    const double bufferMs = 1000.0 * output.bufferFrames() / output.sampleRate();
    const double latencyMs = 1000.0 * output.latencyFrames() / output.sampleRate();
    std::printf("output %s: %d Hz, %d frames asked at a time (%.1f ms), %.1f ms queued\n",
                qPrintable(output.backendName()), output.sampleRate(), output.bufferFrames(),
                bufferMs, latencyMs);
    std::printf("start to first loop frame heard: median %.1f ms over %d trials\n", median(starts),
                trials);
    std::printf("tempo change to new loop heard: median %.1f ms (includes the 30 ms "
                "debounce)\n",
                median(tempos));
    return 0;
}
