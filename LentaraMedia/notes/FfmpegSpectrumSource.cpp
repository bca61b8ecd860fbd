// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/FfmpegSpectrumSource.h"

#include "decode/FfmpegMediaFile.h"
#include "notes/SpectrumAnalyser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

namespace lentara {

namespace {

std::atomic<int> gRunningWorkers{0};
std::atomic<int> gSeeks{0};

constexpr int kRate = SpectrumAnalyser::kSampleRate;

// Shared by the task handle, the worker and the queued deliveries.
struct Request {
    // Raised when the task goes; the worker ends.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable wake;
    // Under `mutex`: the latest time asked for and not yet taken.
    std::optional<double> pending;
    // Main thread only; cleared when the task goes.
    SpectrumSource::Handler handler;
};

class Task final : public SpectrumTask {
public:
    explicit Task(std::shared_ptr<Request> request)
        : m_request(std::move(request)) {}
    ~Task() override {
        {
            std::lock_guard lock(m_request->mutex);
            m_request->cancelled.store(true);
        }
        m_request->wake.notify_one();
        m_request->handler = nullptr;
    }

    void request(double seconds) override {
        {
            std::lock_guard lock(m_request->mutex);
            m_request->pending = seconds;
        }
        m_request->wake.notify_one();
    }

private:
    std::shared_ptr<Request> m_request;
};

// The decoded samples around the times asked for: frames [start, start + left.size()) of the
// file at kRate. Worker thread only.
class Window {
public:
    explicit Window(std::unique_ptr<FfmpegMediaFile> file)
        : m_file(std::move(file)) {}

    // Makes frames [from, to) present as far as the file has them; false when it cannot be
    // read any more.
    bool cover(int64_t from, int64_t to, const std::atomic<bool>& cancelled) {
        from = std::max<int64_t>(0, from);
        const int64_t end = m_start + int64_t(m_left.size());
        const auto ahead = static_cast<int64_t>(FfmpegSpectrumSource::kReadAhead * kRate);
        if (from < m_start || to > end + ahead) {
            QString error;
            ++gSeeks;
            if (!m_file->seek(double(from) / kRate, error))
                return false;
            m_left.clear();
            m_right.clear();
            m_start = m_file->nextFrame();
            m_ended = false;
        }
        QString error;
        while (!m_ended && m_start + int64_t(m_left.size()) < to) {
            if (cancelled.load(std::memory_order_relaxed))
                return true;
            m_stereo.clear();
            switch (m_file->read(m_stereo, error)) {
            case FfmpegMediaFile::ReadResult::failed:
                return false;
            case FfmpegMediaFile::ReadResult::endOfFile:
                m_ended = true;
                break;
            case FfmpegMediaFile::ReadResult::ok:
                for (size_t i = 0; i + 1 < m_stereo.size(); i += 2) {
                    m_left.push_back(m_stereo[i]);
                    m_right.push_back(m_stereo[i + 1]);
                }
                break;
            }
        }
        // What lies well behind `from` goes.
        const auto behind = static_cast<int64_t>(FfmpegSpectrumSource::kKeptBehind * kRate);
        const int64_t drop = std::min<int64_t>(from - behind - m_start, int64_t(m_left.size()));
        if (drop > 4 * behind) {
            m_left.erase(m_left.begin(), m_left.begin() + long(drop));
            m_right.erase(m_right.begin(), m_right.begin() + long(drop));
            m_start += drop;
        }
        return true;
    }

    int64_t start() const { return m_start; }
    const std::vector<float>& left() const { return m_left; }
    const std::vector<float>& right() const { return m_right; }

private:
    std::unique_ptr<FfmpegMediaFile> m_file;
    int64_t m_start = 0;
    bool m_ended = false;
    std::vector<float> m_left;
    std::vector<float> m_right;
    std::vector<float> m_stereo;
};

} // namespace

// Where workers deliver: this source while it lives, nowhere after.
struct FfmpegSpectrumSource::Mailbox {
    std::mutex mutex;
    FfmpegSpectrumSource* owner = nullptr;
    // Main thread: the requests whose workers may still run, cancelled with the source.
    std::vector<std::weak_ptr<Request>> requests;

    // Worker thread: queues the spectrum for the request's handler on the main thread.
    void deliver(const std::shared_ptr<Request>& request, NoteSpectrum spectrum) {
        if (request->cancelled.load(std::memory_order_relaxed))
            return;
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner,
            [request, spectrum = std::move(spectrum)] {
                if (request->cancelled.load() || !request->handler)
                    return;
                // A copy: the handler may destroy the task.
                const SpectrumSource::Handler handler = request->handler;
                handler(spectrum);
            },
            Qt::QueuedConnection);
    }
};

namespace {

// The worker's whole job, on its own thread: opens the file, then answers requests until the
// task goes.
void work(const std::shared_ptr<Request>& request,
          const std::shared_ptr<FfmpegSpectrumSource::Mailbox>& mailbox, const QString& path) {
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, &request->cancelled);
    std::optional<Window> window;
    if (opened.file && opened.file->info().isPlayable && opened.file->startDecoding(kRate))
        window.emplace(std::move(opened.file));
    std::optional<SpectrumAnalyser> analyser;
    for (;;) {
        double seconds = 0;
        {
            std::unique_lock lock(request->mutex);
            request->wake.wait(lock, [&] { return request->cancelled.load() || request->pending; });
            if (request->cancelled.load())
                return;
            seconds = *request->pending;
            request->pending.reset();
        }
        NoteSpectrum spectrum;
        spectrum.seconds = seconds;
        const auto centre = static_cast<int64_t>(std::llround(std::max(0.0, seconds) * kRate));
        if (window) {
            // Made on first use: its kernels take a few tens of milliseconds.
            if (!analyser)
                analyser.emplace();
            const auto reach = static_cast<int64_t>(analyser->reach());
            if (window->cover(centre - reach, centre + reach, request->cancelled))
                analyser->analyse(window->left(), window->right(), centre - window->start(),
                                  spectrum);
            else
                window.reset();
        }
        mailbox->deliver(request, std::move(spectrum));
    }
}

} // namespace

FfmpegSpectrumSource::FfmpegSpectrumSource(QObject* parent)
    : QObject(parent)
    , m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->owner = this;
}

FfmpegSpectrumSource::~FfmpegSpectrumSource() {
    // Workers still running deliver nowhere from now on and are told to end. Nobody waits.
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->owner = nullptr;
    for (const std::weak_ptr<Request>& weak : m_mailbox->requests) {
        if (const std::shared_ptr<Request> request = weak.lock()) {
            {
                std::lock_guard requestLock(request->mutex);
                request->cancelled.store(true);
            }
            request->wake.notify_one();
        }
    }
}

std::unique_ptr<SpectrumTask> FfmpegSpectrumSource::open(const QString& path, Handler handler) {
    auto request = std::make_shared<Request>();
    request->handler = std::move(handler);
    auto task = std::make_unique<Task>(request);
    std::erase_if(m_mailbox->requests, [](const auto& weak) { return weak.expired(); });
    m_mailbox->requests.push_back(request);
    gRunningWorkers.fetch_add(1);
    try {
        std::thread([request, mailbox = m_mailbox, path] {
#ifdef __linux__
            // Named, so that measuring tools can tell it from the others.
            ::pthread_setname_np(::pthread_self(), "lentara-notes");
#endif
            work(request, mailbox, path);
            gRunningWorkers.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: nothing is answered, and the view shows no spectrum.
        gRunningWorkers.fetch_sub(1);
        request->cancelled.store(true);
    }
    return task;
}

int FfmpegSpectrumSource::runningWorkers() {
    return gRunningWorkers.load();
}

int FfmpegSpectrumSource::seeksMade() {
    return gSeeks.load();
}

} // namespace lentara
