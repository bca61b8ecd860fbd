// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/ChannelScan.h"

#include "decode/FfmpegMediaFile.h"
#include "focus/ChannelComparison.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lentara {

namespace {

// The calling thread only: the lowest CPU priority and idle disk priority.
void lowestPriority() {
#ifdef __linux__
    // Linux keeps a nice value per thread, so passing the thread's id leaves the rest of the
    // process at its own priority.
    const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
    // The C library has no wrapper for ioprio_set, so its constants are spelled out here. The
    // class sits above the 13 bits of the level: 3 << 13 = 24576 is the idle class at level 0.
    constexpr int kWhoProcess = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    ::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
#endif
}

} // namespace

// Shared by the scan's handle and its thread.
struct ChannelScan::Job {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    // Cleared (under the lock) when the handle goes: the thread posts nowhere after that.
    QObject* context = nullptr;
    // Main thread only.
    Handler handler;
};

ChannelScan::ChannelScan(std::shared_ptr<Job> job)
    : m_job(std::move(job)) {}

ChannelScan::~ChannelScan() {
    // Set before taking the lock, so that the decoding loop can stop at its next check. The lock
    // then waits for a post in progress, after which the thread finds no context.
    m_job->cancelled.store(true);
    std::lock_guard lock(m_job->mutex);
    m_job->context = nullptr;
    m_job->handler = nullptr;
}

ChannelContent ChannelScan::scan(const QString& path, const std::atomic<bool>* cancel) {
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, cancel);
    if (!opened.file || !opened.file->info().isPlayable)
        return ChannelContent::distinct;
    FfmpegMediaFile& file = *opened.file;
    if (file.info().channels == 1)
        return ChannelContent::mono;
    const int rate = file.info().sampleRate > 0 ? file.info().sampleRate : 48000;
    if (!file.startDecoding(rate))
        return ChannelContent::distinct;
    ChannelComparison comparison(rate);
    std::vector<float> frames;
    QString error;
    for (;;) {
        // Checked once per read, so a cancelled scan ends after at most one more block; deliver()
        // drops the unknown it returns.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return ChannelContent::unknown;
        frames.clear();
        const FfmpegMediaFile::ReadResult result = file.read(frames, error);
        if (result == FfmpegMediaFile::ReadResult::failed)
            return ChannelContent::distinct;
        // Pushed before the end-of-file check, so that frames arriving with the last read count
        // too.
        comparison.push(frames);
        if (comparison.distinct())
            return ChannelContent::distinct;
        if (result == FfmpegMediaFile::ReadResult::endOfFile)
            break;
    }
    comparison.finish();
    return comparison.distinct() ? ChannelContent::distinct : ChannelContent::identical;
}

std::unique_ptr<ChannelScan> ChannelScan::start(const QString& path, QObject& context,
                                                Handler handler) {
    auto job = std::make_shared<Job>();
    job->context = &context;
    job->handler = std::move(handler);
    auto deliver = [job](ChannelContent content) {
        // Held while posting as well as while checking: the destructor cannot clear the context
        // between the two.
        std::lock_guard lock(job->mutex);
        if (!job->context || content == ChannelContent::unknown)
            return;
        QMetaObject::invokeMethod(
            job->context,
            [job, content] {
                // The scan may have been destroyed after this call was queued. The job itself is
                // still there, since the lambda shares its ownership.
                if (job->cancelled.load())
                    return;
                // A copy: the handler may destroy the scan, and with it the stored handler.
                const Handler handler = job->handler;
                if (handler)
                    handler(content);
            },
            Qt::QueuedConnection);
    };
    try {
        std::thread([job, path, deliver] {
            lowestPriority();
            // The flag's address stays valid for the whole scan, even without a handle, because
            // the thread's lambda holds the job.
            deliver(scan(path, &job->cancelled));
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started. The answer is still queued, so the handler runs from the
        // event loop and not inside start().
        deliver(ChannelContent::distinct);
    }
    return std::unique_ptr<ChannelScan>(new ChannelScan(job));
}

} // namespace lentara
