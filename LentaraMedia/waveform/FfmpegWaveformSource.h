// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WaveformSource.h"

#include <QObject>

#include <memory>

namespace lentara {

// Computes waveforms with an FfmpegMediaFile of its own per file, each on a thread of its own.
//
// The coarse picture samples a quarter of a second at up to 512 points spread over the file
// (in an order that refines the whole width evenly), for at most about a fifth of a second, and
// reads at most an eighth of the file (files of about a minute or less go without: their exact
// peaks come as soon); then the file is decoded once from the start, at its own sample rate, and
// the exact bins are sent about ten times a second. The thread runs at a low CPU priority (and, for
// the exact pass, idle disk priority), so that it takes only time that playback leaves over.
//
// Nothing waits for a worker: destroying a task or this object only raises the worker's cancel
// flag, which it checks between packets and inside blocking reads; a cancelled worker ends on
// its own. Updates come back as queued calls on this object.
class FfmpegWaveformSource final : public QObject, public WaveformSource {
    Q_OBJECT

public:
    struct Options {
        // Lower the worker's CPU and disk priority (benchmarks turn this off to time the work
        // itself on a shared machine).
        bool lowPriority = true;
    };

    explicit FfmpegWaveformSource(QObject* parent = nullptr);
    explicit FfmpegWaveformSource(Options options, QObject* parent = nullptr);
    ~FfmpegWaveformSource() override;

    std::unique_ptr<WaveformTask> compute(const QString& path, double duration,
                                          Handler handler) override;

    // Worker threads of every instance that have not ended yet, cancelled ones included. Any
    // thread.
    static int runningWorkers();

    struct Poster;

private:
    Options m_options;
    std::shared_ptr<Poster> m_poster;
};

} // namespace lentara
