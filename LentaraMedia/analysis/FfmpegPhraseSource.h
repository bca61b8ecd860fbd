// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhraseSource.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

namespace lentara {

// Finds phrases with an FfmpegMediaFile of its own per file, each on a thread of its own in the
// idle scheduling class: the file is decoded once from the start to mono at
// PauseFinder::kSampleRate and split at its pauses (PauseFinder). At most the first
// kMaximumSeconds are searched.
//
// Nothing waits for a worker: destroying a task or this object only raises the worker's cancel
// flag, which it checks between packets; a cancelled worker ends on its own. Results come back
// as queued calls on this object.
class FfmpegPhraseSource final : public QObject, public PhraseSource {
    Q_OBJECT

public:
    // Ten hours: a long lecture, and about 140 MB of levels at most.
    static constexpr double kMaximumSeconds = 36000;

    struct Options {
        // Run in the idle class (benchmarks turn this off to time the work itself).
        bool lowPriority = true;
    };

    explicit FfmpegPhraseSource(QObject* parent = nullptr);
    explicit FfmpegPhraseSource(Options options, QObject* parent = nullptr);
    ~FfmpegPhraseSource() override;

    std::unique_ptr<PhraseTask> findPhrases(const QString& path, Handler handler) override;

    // The whole search of `path` on the calling thread, as a worker does it; absent when `stop`
    // was raised. For benchmarks and tools.
    static std::optional<PhraseAnalysis> findHere(const QString& path,
                                                  const std::atomic<bool>& stop);

    struct Mailbox;

private:
    Options m_options;
    std::shared_ptr<Mailbox> m_mailbox;
};

} // namespace lentara
