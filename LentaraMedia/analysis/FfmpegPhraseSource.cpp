// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/FfmpegPhraseSource.h"

#include "analysis/IdlePriority.h"
#include "analysis/PauseFinder.h"
#include "decode/FfmpegMediaFile.h"

#include <mutex>
#include <thread>
#include <vector>

namespace lentara {

namespace {

// Shared by the task handle, the worker and the queued delivery.
struct Request {
    // Raised on the main thread and polled by the worker, so it is atomic; once set it is never
    // lowered.
    std::atomic<bool> cancelled{false};
    // Main thread only; cleared when the task goes.
    PhraseSource::Handler handler;
};

class Task final : public PhraseTask {
public:
    explicit Task(std::shared_ptr<Request> request)
        : m_request(std::move(request)) {}
    ~Task() override {
        // Stops the worker at its next check and turns a result already queued into a no-op, so
        // the handler is not called once its task is gone.
        m_request->cancelled.store(true);
        m_request->handler = nullptr;
    }

private:
    std::shared_ptr<Request> m_request;
};

PhraseAnalysis failed() {
    PhraseAnalysis analysis;
    analysis.kind = PhraseAnalysis::Kind::failed;
    return analysis;
}

} // namespace

// Where workers deliver: this source while it lives, nowhere after.
struct FfmpegPhraseSource::Mailbox {
    std::mutex mutex;
    FfmpegPhraseSource* owner = nullptr;
    // Main thread: the requests whose workers may still run, cancelled with the source.
    std::vector<std::weak_ptr<Request>> requests;

    // Worker thread: queues the result for the request's handler on the main thread.
    void deliver(const std::shared_ptr<Request>& request, PhraseAnalysis analysis) {
        // Held while the call is queued: the source's destructor takes the same mutex before
        // clearing `owner`, so the object cannot go away between the test and invokeMethod.
        std::lock_guard lock(mutex);
        if (!owner || request->cancelled.load())
            return;
        QMetaObject::invokeMethod(
            owner,
            [request, analysis = std::move(analysis)] {
                // Checked again because the task may have been destroyed after the result was
                // queued.
                if (request->cancelled.load())
                    return;
                // Taken out first: the handler may destroy the task.
                const PhraseSource::Handler handler = std::move(request->handler);
                // A moved-from std::function is left in an unspecified state, so it is emptied
                // explicitly.
                request->handler = nullptr;
                if (handler)
                    handler(analysis);
            },
            Qt::QueuedConnection);
    }
};

std::optional<PhraseAnalysis> FfmpegPhraseSource::findHere(const QString& path,
                                                           const std::atomic<bool>& stop) {
    auto stopped = [&stop] { return stop.load(std::memory_order_relaxed); };
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, &stop);
    // Tested before the result of opening, so that cancellation gives an absent result and not a
    // failed analysis.
    if (stopped())
        return std::nullopt;
    if (!opened.file || !opened.file->info().isPlayable ||
        !opened.file->startDecoding(PauseFinder::kSampleRate))
        return failed();
    FfmpegMediaFile& file = *opened.file;
    PauseFinder finder;
    std::vector<float> stereo;
    std::vector<float> mono;
    QString error;
    for (;;) {
        if (stopped())
            return std::nullopt;
        stereo.clear();
        const FfmpegMediaFile::ReadResult result = file.read(stereo, error);
        if (result == FfmpegMediaFile::ReadResult::failed)
            return failed();
        // The samples are interleaved left and right, so two floats make one mono sample: 0.2 and
        // 0.6 give 0.4.
        mono.resize(stereo.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        finder.push(mono);
        // Tested after the push, so samples that arrive together with the end of the file still
        // count. The limit can be overrun by what one read returns.
        if (result == FfmpegMediaFile::ReadResult::endOfFile ||
            finder.pushedSeconds() >= kMaximumSeconds)
            break;
    }
    return finder.finish();
}

FfmpegPhraseSource::FfmpegPhraseSource(QObject* parent)
    : FfmpegPhraseSource(Options{}, parent) {}

FfmpegPhraseSource::FfmpegPhraseSource(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->owner = this;
}

FfmpegPhraseSource::~FfmpegPhraseSource() {
    // Workers still running deliver nowhere from now on; nobody waits for them.
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->owner = nullptr;
    for (const std::weak_ptr<Request>& weak : m_mailbox->requests)
        if (const std::shared_ptr<Request> request = weak.lock())
            request->cancelled.store(true);
}

std::unique_ptr<PhraseTask> FfmpegPhraseSource::findPhrases(const QString& path, Handler handler) {
    auto request = std::make_shared<Request>();
    request->handler = std::move(handler);
    auto task = std::make_unique<Task>(request);
    // Drops requests that no task, worker or queued call holds any more, so the list does not grow
    // with every file.
    std::erase_if(m_mailbox->requests, [](const auto& weak) { return weak.expired(); });
    m_mailbox->requests.push_back(request);
    try {
        // Captures shared pointers and copies, never `this`: the detached thread may outlive the
        // source.
        std::thread([request, mailbox = m_mailbox, path, lowPriority = m_options.lowPriority] {
            if (lowPriority)
                runWhenIdle();
            // An absent analysis means cancelled, and then nothing is delivered.
            if (std::optional<PhraseAnalysis> analysis = findHere(path, request->cancelled))
                mailbox->deliver(request, std::move(*analysis));
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started. The failure is queued like any other result, so the
        // handler runs only after the caller has received the task.
        m_mailbox->deliver(request, failed());
    }
    return task;
}

} // namespace lentara
