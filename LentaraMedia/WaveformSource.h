// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "waveform/WaveformPeaks.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace lentara {

// One step of a waveform computation.
struct WaveformUpdate {
    enum class Kind {
        // `coarse` holds levels measured at points spread over the whole file; it replaces the
        // coarse points of any earlier update. Comes before the first exact bins.
        coarse,
        // `bins` continue the exact peaks at bin `firstBin`.
        exact,
        // Every bin has been delivered; `totalFrames` is the decoded length. Nothing follows.
        finished,
        // The file cannot be read for peaks (it may still play). Nothing follows.
        failed,
    };

    Kind kind = Kind::failed;
    // Of every update but failed.
    WaveformGrid grid;
    std::vector<CoarsePoint> coarse;
    int64_t firstBin = 0;
    std::vector<PeakLevel> bins;
    int64_t totalFrames = 0;
};

// A computation in progress. Destroying it cancels it: its handler is never called again, and
// the work off the main thread stops soon after without anyone waiting for it.
class WaveformTask {
public:
    virtual ~WaveformTask() = default;
};

// Computes the peak overview of media files off the main thread, with a decoder of its own (never
// the one that plays), at a priority below playback: first a coarse picture of the whole file,
// then exact peaks from the start on.
//
// Threads: compute() is called on the main thread; the handler runs on the main thread, never
// from inside compute(), in the order of the steps, until a finished or failed update or until
// the task is destroyed. The handler may destroy the task.
class WaveformSource {
public:
    using Handler = std::function<void(const WaveformUpdate& update)>;

    virtual ~WaveformSource() = default;

    // Starts on the file at `path`, whose decoded length the probe found to be `duration`
    // seconds.
    virtual std::unique_ptr<WaveformTask> compute(const QString& path, double duration,
                                                  Handler handler) = 0;
};

} // namespace lentara
