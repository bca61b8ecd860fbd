// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BeatSource.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

namespace lentara {

// Analyses beats with an FfmpegMediaFile of its own per file, each on a thread of its own: the
// file is decoded once from the start to mono at BeatAnalyser::kSampleRate, then tracked as a
// whole (BeatAnalyser); the same samples give the key and tuning (KeyAnalyser). At most the first
// hour is analysed, which bounds the memory the analysis holds (about 60 MB with the decoder);
// later beats continue at the last tempo.
//
// The thread runs in the idle scheduling class with idle disk priority: it gets a core only
// when playback, the waveform and everything else leave it free, so it can neither make the
// audio glitch nor hold back the waveform.
//
// Nothing waits for a worker: destroying a task or this object only raises the worker's cancel
// flag, which it checks between packets and between the stages of the tracking; a cancelled
// worker ends on its own. Results come back as queued calls on this object.
class FfmpegBeatSource final : public QObject, public BeatSource {
    Q_OBJECT

public:
    struct Options {
        // Run in the idle class (benchmarks turn this off to time the work itself on a shared
        // machine).
        bool lowPriority = true;
    };

    explicit FfmpegBeatSource(QObject* parent = nullptr);
    explicit FfmpegBeatSource(Options options, QObject* parent = nullptr);
    ~FfmpegBeatSource() override;

    std::unique_ptr<BeatTask> analyse(const QString& path, Handler handler) override;

    // The whole analysis of `path` on the calling thread, as a worker does it; absent when
    // `stop` was raised. For benchmarks and tools.
    static std::optional<BeatAnalysis> analyseHere(const QString& path,
                                                   const std::atomic<bool>& stop);

    // Worker threads of every instance that have not ended yet, cancelled ones included. Any
    // thread.
    static int runningWorkers();

    struct Mailbox;

private:
    Options m_options;
    std::shared_ptr<Mailbox> m_mailbox;
};

} // namespace lentara
