// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"
#include "analysis/MusicalKey.h"

#include <QString>

#include <functional>
#include <memory>

namespace lentara {

// The outcome of analysing a file's beats.
struct BeatAnalysis {
    enum class Kind {
        // `grid` holds what was found; a grid that is not steady means "No steady beat".
        finished,
        // The file cannot be read for analysis (it may still play).
        failed,
    };
    Kind kind = Kind::failed;
    BeatGrid grid;
    // The recording's key, tuning and range of notes, found in the same pass (when finished).
    Tonality tonality;
};

// An analysis in progress. Destroying it cancels it: its handler is never called, and the work
// off the main thread stops soon after without anyone waiting for it.
class BeatTask {
public:
    virtual ~BeatTask() = default;
};

// Finds the beats, bars and tempo of media files, and their key and tuning, off the main thread,
// with a decoder of its own, at a priority below playback and the waveform.
//
// Threads: analyse() is called on the main thread; the handler runs once on the main thread,
// never from inside analyse(), unless the task is destroyed first.
class BeatSource {
public:
    using Handler = std::function<void(const BeatAnalysis& analysis)>;

    virtual ~BeatSource() = default;

    virtual std::unique_ptr<BeatTask> analyse(const QString& path, Handler handler) = 0;
};

} // namespace lentara
