// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/FfmpegBeatSource.h"

#include "analysis/BeatAnalyser.h"
#include "analysis/KeyAnalyser.h"
#include "decode/FfmpegMediaFile.h"

#include <atomic>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lentara {

namespace {

// Longer recordings are analysed over this much from their start.
constexpr double kMaxSeconds = 3600;

std::atomic<int> gRunningWorkers{0};

// The calling thread only: the idle scheduling class and idle disk priority.
void runWhenIdle() {
#ifdef __linux__
    sched_param param{};
    param.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
    constexpr int kWhoThread = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    ::syscall(SYS_ioprio_set, kWhoThread, static_cast<pid_t>(::syscall(SYS_gettid)),
              kClassIdle << kClassShift);
#endif
}

// Shared by the task handle, the worker and the queued delivery.
struct Request {
    std::atomic<bool> cancelled{false};
    // Main thread only; cleared when the task goes.
    BeatSource::Handler handler;
};

class Task final : public BeatTask {
public:
    explicit Task(std::shared_ptr<Request> request)
        : m_request(std::move(request)) {}
    ~Task() override {
        m_request->cancelled.store(true);
        m_request->handler = nullptr;
    }

private:
    std::shared_ptr<Request> m_request;
};

} // namespace

// Where workers deliver: this source while it lives, nowhere after.
struct FfmpegBeatSource::Mailbox {
    std::mutex mutex;
    FfmpegBeatSource* owner = nullptr;
    // Raised with `owner` cleared.
    std::atomic<bool> closed{false};
    // Main thread: the requests whose workers may still run, cancelled with the source.
    std::vector<std::weak_ptr<Request>> requests;

    bool stopped(const Request& request) const {
        return request.cancelled.load(std::memory_order_relaxed) ||
               closed.load(std::memory_order_relaxed);
    }

    // Worker thread: queues the result for the request's handler on the main thread.
    void deliver(const std::shared_ptr<Request>& request, BeatAnalysis analysis) {
        if (stopped(*request))
            return;
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner,
            [request, analysis = std::move(analysis)] {
                if (request->cancelled.load())
                    return;
                // Taken out first: the handler may destroy the task.
                const BeatSource::Handler handler = std::move(request->handler);
                request->handler = nullptr;
                if (handler)
                    handler(analysis);
            },
            Qt::QueuedConnection);
    }
};

std::optional<BeatAnalysis> FfmpegBeatSource::analyseHere(const QString& path,
                                                          const std::atomic<bool>& stop) {
    auto stopped = [&stop] { return stop.load(std::memory_order_relaxed); };
    BeatAnalysis failed;
    failed.kind = BeatAnalysis::Kind::failed;
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, &stop);
    if (stopped())
        return std::nullopt;
    if (!opened.file || !opened.file->info().isPlayable ||
        !opened.file->startDecoding(BeatAnalyser::kSampleRate))
        return failed;
    FfmpegMediaFile& file = *opened.file;
    BeatAnalyser analyser;
    static_assert(KeyAnalyser::kSampleRate == BeatAnalyser::kSampleRate);
    KeyAnalyser keys;
    std::vector<float> stereo;
    std::vector<float> mono;
    QString error;
    for (;;) {
        if (stopped())
            return std::nullopt;
        stereo.clear();
        const FfmpegMediaFile::ReadResult result = file.read(stereo, error);
        if (result == FfmpegMediaFile::ReadResult::failed)
            return failed;
        if (result == FfmpegMediaFile::ReadResult::endOfFile)
            break;
        mono.resize(stereo.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        analyser.push(mono.data(), mono.size());
        keys.push(mono.data(), mono.size());
        if (analyser.pushedSeconds() >= kMaxSeconds)
            break;
    }
    BeatAnalysis found;
    found.kind = BeatAnalysis::Kind::finished;
    found.grid = analyser.finish(&stop);
    found.tonality = keys.finish(&stop);
    if (stopped())
        return std::nullopt;
    return found;
}

FfmpegBeatSource::FfmpegBeatSource(QObject* parent)
    : FfmpegBeatSource(Options{}, parent) {}

FfmpegBeatSource::FfmpegBeatSource(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->owner = this;
}

FfmpegBeatSource::~FfmpegBeatSource() {
    // Workers still running deliver nowhere from now on; results already queued go with this
    // object. Nobody waits for them.
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->owner = nullptr;
    m_mailbox->closed.store(true);
    for (const std::weak_ptr<Request>& weak : m_mailbox->requests)
        if (const std::shared_ptr<Request> request = weak.lock())
            request->cancelled.store(true);
}

std::unique_ptr<BeatTask> FfmpegBeatSource::analyse(const QString& path, Handler handler) {
    auto request = std::make_shared<Request>();
    request->handler = std::move(handler);
    auto task = std::make_unique<Task>(request);
    std::erase_if(m_mailbox->requests, [](const auto& weak) { return weak.expired(); });
    m_mailbox->requests.push_back(request);
    gRunningWorkers.fetch_add(1);
    try {
        std::thread([request, mailbox = m_mailbox, path, lowPriority = m_options.lowPriority] {
            if (lowPriority)
                runWhenIdle();
            // The worker stops on the task's flag; a closed mailbox drops the result.
            if (std::optional<BeatAnalysis> analysis = analyseHere(path, request->cancelled))
                mailbox->deliver(request, std::move(*analysis));
            gRunningWorkers.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        gRunningWorkers.fetch_sub(1);
        BeatAnalysis failed;
        failed.kind = BeatAnalysis::Kind::failed;
        m_mailbox->deliver(request, std::move(failed));
    }
    return task;
}

int FfmpegBeatSource::runningWorkers() {
    return gRunningWorkers.load();
}

} // namespace lentara
