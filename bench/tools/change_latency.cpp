// SPDX-License-Identifier: GPL-3.0-or-later
// How soon a change of speed or pitch is heard, on the sound server: plays a steady tone (with a
// little noise in it, so that a change of the time line shows as well as one of pitch) through
// the program's own player and view model, presses "]" (faster), raises the pitch a semitone,
// turns the Bass focus on, Without Centre (the file stereo then, its right channel partly the
// left) or lifts the equaliser's 400 Hz band by 6 dB, and finds in a recording
// of the default sink's monitor the first frame that is no longer the file played as it is.
// Each trial starts at normal speed and pitch with the full mix and a flat equaliser, and goes
// back there after.
//
//   change_latency [speed|pitch|focus|withoutCentre|equaliser] [trials] [voice|music]
//
// Needs a PulseAudio server (or PipeWire's) whose default sink's monitor can be recorded; a null
// sink does. The figure is from the key to the change heard, both on the steady clock: the
// output's queue and the audio the engine keeps ahead when it restarts the stretch (the
// time-domain stretcher restarts a little before that point, in the decoded history, so that its
// first splice is not 40 ms late; the spectral one keeps more ahead, for its first block's work).

#include "PlayerViewModel.h"
#include "decode/FfmpegAssetProbe.h"
#include "output/AudioOutput.h"
#include "output/OutputBarPlayer.h"
#include "player/FfmpegMediaPlayer.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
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

// The file: a 440 Hz tone at 0.25 and noise at 0.05, mono, 32-bit float, so that what the
// player decodes is exactly what is computed here.
std::vector<float> source(int rate, double seconds) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate));
    uint32_t state = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / double(1 << 24) * 2 - 1;
        samples[i] = static_cast<float>(
            0.25 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate) + 0.05 * noise);
    }
    return samples;
}

// `right`, when not empty, makes the file stereo with `samples` on the left.
bool writeWav(const QString& path, const std::vector<float>& samples, int rate,
              const std::vector<float>& right = {}) {
    const uint32_t channels = right.empty() ? 1 : 2;
    std::vector<float> frames = samples;
    if (!right.empty()) {
        frames.resize(2 * samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            frames[2 * i] = samples[i];
            frames[2 * i + 1] = right[i];
        }
    }
    QByteArray bytes;
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const auto dataBytes = static_cast<uint32_t>(frames.size() * sizeof(float));
    bytes.append("RIFF");
    put(36 + dataBytes, 4);
    bytes.append("WAVEfmt ");
    put(16, 4);
    put(3, 2); // IEEE float
    put(channels, 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate) * 4 * channels, 4);
    put(4 * channels, 2);
    put(32, 2);
    bytes.append("data");
    put(dataBytes, 4);
    bytes.append(reinterpret_cast<const char*>(frames.data()), static_cast<qsizetype>(dataBytes));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs the event loop until `done` or `limitMs`.
bool waitFor(const std::function<bool()>& done, int limitMs) {
    const int64_t until = nowNanos() + int64_t{limitMs} * 1'000'000;
    while (!done()) {
        if (nowNanos() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

// The monitor of the default sink, recorded on its own thread: the left channel, and for each
// chunk read the steady time at which its last frame was played.
class MonitorRecording {
public:
    explicit MonitorRecording(int rate)
        : m_rate(rate) {}

    bool start() {
        m_thread = std::thread([this] { run(); });
        return waitFor([this] { return m_started.load() || m_failed.load(); }, 5000) &&
               !m_failed.load();
    }
    void stop() {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    // Frames recorded so far.
    size_t size() {
        std::lock_guard lock(m_mutex);
        return m_left.size();
    }
    // The steady time frame `frame` was played, or -1 when not recorded yet.
    int64_t timeOf(size_t frame) {
        std::lock_guard lock(m_mutex);
        const auto it = std::lower_bound(m_chunks.begin(), m_chunks.end(), frame,
                                         [](const Chunk& c, size_t f) { return c.last < f; });
        if (it == m_chunks.end())
            return -1;
        return it->playedAt - static_cast<int64_t>(it->last - frame) * 1'000'000'000 / m_rate;
    }
    // The first frame played at or after steady time `nanos`.
    size_t frameAt(int64_t nanos) {
        std::lock_guard lock(m_mutex);
        for (const Chunk& c : m_chunks) {
            if (c.playedAt >= nanos) {
                const int64_t back = (c.playedAt - nanos) * m_rate / 1'000'000'000;
                return c.last - static_cast<size_t>(std::min<int64_t>(back, int64_t(c.last)));
            }
        }
        return m_left.size();
    }
    std::vector<float> copy(size_t from, size_t count) {
        std::lock_guard lock(m_mutex);
        count = std::min(count, m_left.size() > from ? m_left.size() - from : 0);
        return {m_left.begin() + static_cast<ptrdiff_t>(from),
                m_left.begin() + static_cast<ptrdiff_t>(from + count)};
    }

private:
    struct Chunk {
        size_t last = 0;
        int64_t playedAt = 0;
    };

    void run() {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(m_rate), 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(m_rate * 2 * sizeof(float) / 500); // 2 ms
        int error = 0;
        pa_simple* capture =
            pa_simple_new(nullptr, "change_latency", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                          "monitor", &spec, nullptr, &attr, &error);
        if (!capture) {
            m_failed.store(true);
            return;
        }
        m_started.store(true);
        std::vector<float> chunk(static_cast<size_t>(m_rate / 500) * 2);
        while (!m_stop.load()) {
            if (pa_simple_read(capture, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
                break;
            const int64_t readAt = nowNanos();
            const int64_t latency =
                static_cast<int64_t>(pa_simple_get_latency(capture, &error)) * 1000;
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < chunk.size(); i += 2)
                m_left.push_back(chunk[i]);
            m_chunks.push_back({m_left.size() - 1, readAt - latency});
        }
        pa_simple_free(capture);
    }

    const int m_rate;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    std::vector<float> m_left;
    std::vector<Chunk> m_chunks;
};

// Where in the source `heard` (a stretch of the recording) lies, searched about `guess`; the
// source frame of heard[0], or -1 when it matches nowhere exactly.
int64_t alignment(const std::vector<float>& heard, const std::vector<float>& src, int64_t guess,
                  int64_t reach) {
    int64_t best = -1;
    double bestError = 1e-6 * static_cast<double>(heard.size());
    for (int64_t at = std::max<int64_t>(guess - reach, 0);
         at <= guess + reach && at + static_cast<int64_t>(heard.size()) <= int64_t(src.size());
         ++at) {
        double error = 0;
        for (size_t i = 0; i < heard.size() && error < bestError; ++i) {
            const double d = heard[i] - src[static_cast<size_t>(at) + i];
            error += d * d;
        }
        if (error < bestError) {
            bestError = error;
            best = at;
        }
    }
    return best;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* what = argc > 1 ? argv[1] : "speed";
    const bool pitch = std::strcmp(what, "pitch") == 0;
    const bool focus = std::strcmp(what, "focus") == 0;
    const bool equaliser = std::strcmp(what, "equaliser") == 0;
    const bool withoutCentre = std::strcmp(what, "withoutCentre") == 0;
    const int trials = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const bool music = argc > 3 && std::strcmp(argv[3], "music") == 0;

    AudioOutput output;
    if (const auto error = output.start()) {
        std::fprintf(stderr, "no output: %s\n", qPrintable(*error));
        return 1;
    }
    const int rate = output.sampleRate();
    const double seconds = 12.0 + 1.5 * trials;
    const std::vector<float> src = source(rate, seconds);
    // For Without Centre, a right channel that is partly the left (its centre) and partly its
    // own: what is heard on the left changes when the centre goes.
    std::vector<float> right;
    if (withoutCentre) {
        right = source(rate, seconds);
        uint32_t state = 777;
        for (float& sample : right) {
            state = state * 1664525u + 1013904223u;
            sample =
                0.6f * sample + 0.1f * (static_cast<float>(state >> 8) / float(1 << 24) - 0.5f);
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    if (!dir.isValid() || !writeWav(path, src, rate, right)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }

    MonitorRecording recording(rate);
    if (!recording.start()) {
        std::fprintf(stderr, "cannot record the default sink's monitor\n");
        return 1;
    }

    InMemoryPreferenceStore store;
    AppPreferences preferences(store);
    preferences.setPitchAlgorithm(music ? PitchAlgorithmPreference::music
                                        : PitchAlgorithmPreference::voice);
    PlaybackPositionStore positions(store, PlaybackPositionStore::defaultStorageKey);
    auto player = std::make_unique<FfmpegMediaPlayer>(output);
    const FfmpegMediaPlayer* media = player.get();
    PlayerViewModel model(preferences, positions, std::move(player),
                          std::make_unique<FfmpegAssetProbe>(),
                          std::make_unique<OutputBarPlayer>(output), nullptr, nullptr);
    model.open(QUrl::fromLocalFile(path));
    if (!waitFor([&] { return model.player().loadState().isReady(); }, 5000)) {
        std::fprintf(stderr, "the file did not open\n");
        return 1;
    }
    model.player().play();
    // Let it settle: the first trial should not see the start, nor the recording's own.
    waitFor([] { return false; }, 3000);

    std::vector<double> latencies;
    for (int trial = 0; trial < trials; ++trial) {
        // Where the source stands a little before the key, to align the recording on.
        const int64_t starvedBefore = media->starvedFrames();
        const int64_t keyAt = nowNanos();
        const double position = model.player().currentTime();
        if (pitch)
            model.pitchUpSemitone();
        else if (focus || withoutCentre)
            model.player().setFocus(focus ? FocusMode::bass : FocusMode::withoutCentre);
        else if (equaliser)
            model.player().setEqualiserGain(1, 6);
        else
            model.faster();
        // Long enough for the change to be heard and recorded.
        waitFor([] { return false; }, 500);

        const size_t keyFrame = recording.frameAt(keyAt);
        const size_t window = static_cast<size_t>(rate / 100); // 10 ms before the key
        const std::vector<float> before = recording.copy(keyFrame - 2 * window, window);
        const int64_t at =
            alignment(before, src, std::llround(position * rate) - 2 * int64_t(window), rate / 3);
        double latency = -1;
        if (at >= 0 && before.size() == window) {
            // The first frame from there on that is not the source as it is.
            const std::vector<float> after = recording.copy(keyFrame - 2 * window, size_t(rate));
            for (size_t i = 0; i < after.size() && size_t(at) + i < src.size(); ++i) {
                if (std::abs(after[i] - src[size_t(at) + i]) > 1e-3f) {
                    latency = double(recording.timeOf(keyFrame - 2 * window + i) - keyAt) / 1e6;
                    break;
                }
            }
        }
        if (at < 0)
            std::printf("trial %d: the recording before the key is not the file\n", trial + 1);
        else if (latency < 0)
            std::printf("trial %d: no change found\n", trial + 1);
        else {
            std::printf("trial %d: heard after %.1f ms\n", trial + 1, latency);
            latencies.push_back(latency);
        }
        if (const int64_t starved = media->starvedFrames() - starvedBefore; starved > 0)
            std::printf("trial %d: the player ran dry for %lld frames\n", trial + 1,
                        static_cast<long long>(starved));
        // Back to the file as it is, and let that settle before the next trial.
        if (pitch)
            model.resetPitch();
        else if (focus || withoutCentre)
            model.player().resetFocus();
        else if (equaliser)
            model.player().resetEqualiser();
        else
            model.resetSpeed();
        waitFor([] { return false; }, 700);
    }
    recording.stop();

    std::printf("output %s: %d Hz, %.1f ms queued (%d underruns); %lld frames the player "
                "starved of\n",
                qPrintable(output.backendName()), rate, 1000.0 * output.latencyFrames() / rate,
                output.underruns(), static_cast<long long>(media->starvedFrames()));
    if (latencies.empty())
        return 1;
    std::printf("%s change heard (%s): median %.1f ms, worst %.1f ms over %zu trials\n", what,
                music ? "music" : "voice", median(latencies),
                *std::max_element(latencies.begin(), latencies.end()), latencies.size());
    return 0;
}
