// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/FfmpegAssetProbe.h"

#include "decode/FfmpegMediaFile.h"
#include "decode/PreparedMediaFiles.h"

#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <set>

namespace lentara {

// Shared by the task handle, the worker and the queued completion.
struct FfmpegAssetProbe::State {
    // One store stops both ends: open() polls this flag through the pointer it is given, and the
    // worker and the queued completion test it before going on.
    std::atomic<bool> cancelled{false};
};

namespace {

class Task final : public AssetProbeTask {
public:
    explicit Task(std::shared_ptr<FfmpegAssetProbe::State> state)
        : m_state(std::move(state)) {}
    // Dropping the handle cancels the probe, so a caller must hold the returned task until its
    // completion has run, or it hears nothing.
    ~Task() override { cancel(); }
    void cancel() override { m_state->cancelled.store(true); }

private:
    std::shared_ptr<FfmpegAssetProbe::State> m_state;
};

AssetProbeResult resultOf(const FfmpegMediaFile::OpenResult& opened) {
    AssetProbeResult result;
    // A missing file carries open()'s message. A file that opened but can't be played gives no
    // error, just isPlayable false.
    if (!opened.file) {
        result.error = opened.error;
        return result;
    }
    const FfmpegMediaFile::Info& info = opened.file->info();
    result.isPlayable = info.isPlayable;
    result.audioTrackCount = info.audioTrackCount;
    result.duration = info.duration;
    result.title = info.title;
    result.artist = info.artist;
    return result;
}

} // namespace

FfmpegAssetProbe::FfmpegAssetProbe(QObject* parent)
    : QObject(parent)
    , m_pool(new QThreadPool(this)) {
    m_pool->setMaxThreadCount(2);
}

FfmpegAssetProbe::~FfmpegAssetProbe() {
    // Workers post to this object: they must be done before it goes. Their tasks were
    // cancelled by their owners or finish promptly; nothing of theirs runs after this.
    m_pool->waitForDone();
}

std::unique_ptr<AssetProbeTask> FfmpegAssetProbe::probe(const QString& path,
                                                        Completion completion) {
    auto state = std::make_shared<State>();
    m_pool->start([this, state, path, completion = std::move(completion)]() mutable {
        // Worker thread.
        if (state->cancelled.load())
            return;
        FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, &state->cancelled);
        // A cancelled open() returns no file and an empty error, which must not be passed on as a
        // failure.
        if (state->cancelled.load())
            return;
        AssetProbeResult result = resultOf(opened);
        if (opened.file && result.isPlayable) {
            // The flag lives in State, which goes with its last holder; the file is handed on
            // here, so it must let go of the pointer first.
            opened.file->setCancelFlag(nullptr);
            PreparedMediaFiles::put(path, std::move(opened.file));
        }
        QMetaObject::invokeMethod(
            this,
            [state, result = std::move(result), completion = std::move(completion)] {
                // Tested again on this object's thread: a cancel that comes after the call was
                // queued still stops the completion.
                if (!state->cancelled.load() && completion)
                    completion(result);
            },
            Qt::QueuedConnection);
    });
    return std::make_unique<Task>(std::move(state));
}

} // namespace lentara
