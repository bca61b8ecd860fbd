// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/FfmpegWaveformSource.h"

#include "decode/FfmpegMediaFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lentara {

namespace {

using Clock = std::chrono::steady_clock;

// The coarse picture: how much is read at each point, how many points at most, and how long it
// may take from the start of the job (a few points are read even when opening took longer).
constexpr double kProbeSeconds = 0.25;
constexpr int kMaxProbes = 512;
constexpr int kMinProbes = 32;
constexpr auto kCoarseBudget = std::chrono::milliseconds(180);
constexpr auto kCoarsePostInterval = std::chrono::milliseconds(50);
// The coarse pass reads at most this share of the file.
constexpr double kCoarseShare = 1.0 / 8;
// Exact bins go out this often.
constexpr auto kExactPostInterval = std::chrono::milliseconds(100);

// Nice values: the coarse picture is wanted soon; the exact pass may take as long as it takes.
constexpr int kCoarseNice = 10;
constexpr int kExactNice = 19;

std::atomic<int> gRunningWorkers{0};

// The calling thread only: a lower CPU priority and, with `idleDisk`, idle disk priority.
void lowerPriority(int nice, bool idleDisk) {
#ifdef __linux__
    const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
    if (idleDisk) {
        constexpr int kWhoProcess = 1;
        constexpr int kClassIdle = 3;
        constexpr int kClassShift = 13;
        ::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
    }
#else
    (void)nice;
    (void)idleDisk;
#endif
}

// 0…count-1 in the order of their bit-reversed ranks: each prefix is spread evenly over the
// range, so that a pass cut short still covers the whole width.
std::vector<int> spreadOrder(int count) {
    int bits = 0;
    while ((1 << bits) < count)
        ++bits;
    std::vector<int> order;
    order.reserve(static_cast<size_t>(count));
    for (int i = 0; i < (1 << bits); ++i) {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                reversed |= 1 << (bits - 1 - b);
        if (reversed < count)
            order.push_back(reversed);
    }
    return order;
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (const float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// Shared by the task handle, the worker and the queued deliveries.
struct Job {
    std::atomic<bool> cancelled{false};
    // Main thread only; cleared when the task goes.
    WaveformSource::Handler handler;
};

class Task final : public WaveformTask {
public:
    explicit Task(std::shared_ptr<Job> job)
        : m_job(std::move(job)) {}
    ~Task() override {
        m_job->cancelled.store(true);
        m_job->handler = nullptr;
    }

private:
    std::shared_ptr<Job> m_job;
};

} // namespace

// Where workers send their updates: this source while it lives, nowhere after.
struct FfmpegWaveformSource::Poster {
    std::mutex mutex;
    FfmpegWaveformSource* target = nullptr;
    // Set with `target` cleared: workers stop as if cancelled.
    std::atomic<bool> closed{false};

    // Worker thread: queues `update` for the job's handler on the main thread; false when
    // nobody listens any more.
    bool post(const std::shared_ptr<Job>& job, WaveformUpdate update) {
        if (job->cancelled.load())
            return false;
        std::lock_guard lock(mutex);
        if (!target)
            return false;
        QMetaObject::invokeMethod(
            target,
            [job, update = std::move(update)] {
                if (job->cancelled.load())
                    return;
                // A copy: the handler may destroy the task, and with it the stored handler.
                const WaveformSource::Handler handler = job->handler;
                if (handler)
                    handler(update);
            },
            Qt::QueuedConnection);
        return true;
    }
};

namespace {

// The worker's whole job, on its own thread.
class Worker {
public:
    Worker(std::shared_ptr<Job> job, std::shared_ptr<FfmpegWaveformSource::Poster> poster,
           QString path, double duration, bool lowPriority)
        : m_job(std::move(job))
        , m_poster(std::move(poster))
        , m_path(std::move(path))
        , m_duration(duration)
        , m_lowPriority(lowPriority) {}

    void run() {
        const Clock::time_point start = Clock::now();
        if (m_lowPriority)
            lowerPriority(kCoarseNice, false);
        // The player opened the file first: the index it made is in the cache, so this open
        // skips the scan of an MP3 and seeks as exactly as the player does.
        FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(m_path, &m_job->cancelled);
        if (cancelled())
            return;
        if (!opened.file || !opened.file->info().isPlayable ||
            opened.file->info().sampleRate <= 0 ||
            !opened.file->startDecoding(opened.file->info().sampleRate)) {
            fail();
            return;
        }
        FfmpegMediaFile& file = *opened.file;
        m_grid = WaveformGrid::forRate(file.info().sampleRate);
        const double length = m_duration > 0 ? m_duration : file.info().duration;
        if (!coarsePass(file, length, start) || cancelled())
            return;
        QString error;
        if (!file.seek(0, error)) {
            fail();
            return;
        }
        if (m_lowPriority)
            lowerPriority(kExactNice, true);
        exactPass(file);
    }

private:
    bool cancelled() const {
        return m_job->cancelled.load(std::memory_order_relaxed) ||
               m_poster->closed.load(std::memory_order_relaxed);
    }

    void fail() {
        WaveformUpdate update;
        update.kind = WaveformUpdate::Kind::failed;
        m_poster->post(m_job, std::move(update));
    }

    bool postCoarse(const std::vector<CoarsePoint>& points) {
        WaveformUpdate update;
        update.kind = WaveformUpdate::Kind::coarse;
        update.grid = m_grid;
        update.coarse = points;
        return m_poster->post(m_job, std::move(update));
    }

    // Reads a short stretch at points spread over the file. False when cancelled.
    bool coarsePass(FfmpegMediaFile& file, double length, Clock::time_point start) {
        const int count =
            std::min(kMaxProbes, static_cast<int>(length * kCoarseShare / kProbeSeconds));
        if (count < kMinProbes)
            return true; // short enough that the exact pass is quick
        const auto wanted = static_cast<size_t>(std::ceil(kProbeSeconds * file.outputRate()));
        std::vector<CoarsePoint> points;
        points.reserve(static_cast<size_t>(count));
        std::vector<float> samples;
        QString error;
        Clock::time_point lastPost = Clock::now();
        for (const int k : spreadOrder(count)) {
            if (cancelled())
                return false;
            const Clock::time_point now = Clock::now();
            if (static_cast<int>(points.size()) >= kMinProbes && now - start > kCoarseBudget)
                break;
            if (points.size() >= static_cast<size_t>(kMinProbes) &&
                now - lastPost >= kCoarsePostInterval) {
                if (!postCoarse(points))
                    return false;
                lastPost = now;
            }
            // Centred in its share of the file.
            const double at = std::max(0.0, (k + 0.5) * length / count - kProbeSeconds / 2);
            if (!file.seek(at, error))
                continue;
            samples.clear();
            while (samples.size() / 2 < wanted &&
                   file.read(samples, error) == FfmpegMediaFile::ReadResult::ok) {
            }
            if (samples.empty())
                continue;
            points.push_back({at + kProbeSeconds / 2, toPeakLevel(peakOf(samples))});
        }
        return points.empty() || postCoarse(points);
    }

    void exactPass(FfmpegMediaFile& file) {
        PeakAccumulator accumulator(m_grid.framesPerBin);
        std::vector<PeakLevel> pending;
        int64_t firstPending = 0;
        std::vector<float> samples;
        QString error;
        Clock::time_point lastPost = Clock::now();
        auto send = [&] {
            WaveformUpdate update;
            update.kind = WaveformUpdate::Kind::exact;
            update.grid = m_grid;
            update.firstBin = firstPending;
            firstPending += static_cast<int64_t>(pending.size());
            update.bins = std::move(pending);
            pending = {};
            return m_poster->post(m_job, std::move(update));
        };
        for (;;) {
            if (cancelled())
                return;
            samples.clear();
            const FfmpegMediaFile::ReadResult result = file.read(samples, error);
            if (result == FfmpegMediaFile::ReadResult::failed) {
                fail();
                return;
            }
            if (result == FfmpegMediaFile::ReadResult::endOfFile) {
                accumulator.flush(pending);
                if (!send())
                    return;
                WaveformUpdate done;
                done.kind = WaveformUpdate::Kind::finished;
                done.grid = m_grid;
                done.totalFrames = file.nextFrame();
                m_poster->post(m_job, std::move(done));
                return;
            }
            accumulator.push(samples.data(), samples.size() / 2, 2, pending);
            const Clock::time_point now = Clock::now();
            if (now - lastPost >= kExactPostInterval && !pending.empty()) {
                if (!send())
                    return;
                lastPost = now;
            }
        }
    }

    std::shared_ptr<Job> m_job;
    std::shared_ptr<FfmpegWaveformSource::Poster> m_poster;
    QString m_path;
    double m_duration;
    bool m_lowPriority;
    WaveformGrid m_grid;
};

} // namespace

FfmpegWaveformSource::FfmpegWaveformSource(QObject* parent)
    : FfmpegWaveformSource(Options{}, parent) {}

FfmpegWaveformSource::FfmpegWaveformSource(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_poster(std::make_shared<Poster>()) {
    m_poster->target = this;
}

FfmpegWaveformSource::~FfmpegWaveformSource() {
    // Workers still running post nowhere from now on; updates already queued go with this
    // object. Nobody waits for them.
    std::lock_guard lock(m_poster->mutex);
    m_poster->target = nullptr;
    m_poster->closed.store(true);
}

std::unique_ptr<WaveformTask> FfmpegWaveformSource::compute(const QString& path, double duration,
                                                            Handler handler) {
    auto job = std::make_shared<Job>();
    job->handler = std::move(handler);
    auto task = std::make_unique<Task>(job);
    gRunningWorkers.fetch_add(1);
    try {
        std::thread([worker =
                         Worker(job, m_poster, path, duration, m_options.lowPriority)]() mutable {
            worker.run();
            gRunningWorkers.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        gRunningWorkers.fetch_sub(1);
        WaveformUpdate update;
        update.kind = WaveformUpdate::Kind::failed;
        m_poster->post(job, std::move(update));
    }
    return task;
}

int FfmpegWaveformSource::runningWorkers() {
    return gRunningWorkers.load();
}

} // namespace lentara
