// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/FfmpegBeatSource.h"

#include "analysis/BeatAnalyser.h"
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
    // Raised with `owner` cleared: workers stop as if cancelled.
    std::atomic<bool> closed{false};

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

namespace {

// Worker thread: decodes `path` to mono and tracks it. Absent when cancelled.
std::optional<BeatAnalysis> analyseFile(const QString& path, const Request& request,
                                        const FfmpegBeatSource::Mailbox& mailbox) {
    BeatAnalysis failed;
    failed.kind = BeatAnalysis::Kind::failed;
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, &request.cancelled);
    if (mailbox.stopped(request))
        return std::nullopt;
    if (!opened.file || !opened.file->info().isPlayable ||
        !opened.file->startDecoding(BeatAnalyser::kSampleRate))
        return failed;
    FfmpegMediaFile& file = *opened.file;
    BeatAnalyser analyser;
    std::vector<float> stereo;
    std::vector<float> mono;
    QString error;
    for (;;) {
        if (mailbox.stopped(request))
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
        if (analyser.pushedSeconds() >= kMaxSeconds)
            break;
    }
    // Only the handle's flag: a closed mailbox is checked before delivery.
    BeatAnalysis found;
    found.kind = BeatAnalysis::Kind::finished;
    found.grid = analyser.finish(&request.cancelled);
    if (mailbox.stopped(request))
        return std::nullopt;
    return found;
}

} // namespace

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
}

std::unique_ptr<BeatTask> FfmpegBeatSource::analyse(const QString& path, Handler handler) {
    auto request = std::make_shared<Request>();
    request->handler = std::move(handler);
    auto task = std::make_unique<Task>(request);
    gRunningWorkers.fetch_add(1);
    try {
        std::thread([request, mailbox = m_mailbox, path, lowPriority = m_options.lowPriority] {
            if (lowPriority)
                runWhenIdle();
            if (std::optional<BeatAnalysis> analysis = analyseFile(path, *request, *mailbox))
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
