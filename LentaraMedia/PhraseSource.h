// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace lentara {

// Where a recording's phrases begin, split at its pauses.
struct PhraseAnalysis {
    enum class Kind {
        // `starts` holds what was found; empty: no pause long enough to split at.
        finished,
        // The file cannot be read for analysis.
        failed,
    };
    Kind kind = Kind::failed;
    // Seconds where each phrase begins, ascending: in the pause before it, shortly before its
    // sound starts, so that stopping there lets nothing of it through. The first phrase's start
    // is where the recording's sound first begins (or 0).
    std::vector<double> starts;
    // The pause before each start in seconds (0 before the first phrase): which starts matter
    // most when there are more than a file keeps.
    std::vector<double> pauses;
};

// A search in progress. Destroying it cancels it: its handler is never called, and the work off
// the main thread stops soon after without anyone waiting for it.
class PhraseTask {
public:
    virtual ~PhraseTask() = default;
};

// Finds the phrases of media files off the main thread, with a decoder of its own, at a priority
// below playback.
//
// Threads: findPhrases() is called on the main thread; the handler runs once on the main thread,
// never from inside findPhrases(), unless the task is destroyed first.
class PhraseSource {
public:
    using Handler = std::function<void(const PhraseAnalysis& analysis)>;

    virtual ~PhraseSource() = default;

    virtual std::unique_ptr<PhraseTask> findPhrases(const QString& path, Handler handler) = 0;
};

} // namespace lentara
