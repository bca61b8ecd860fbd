// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpectrumSource.h"

#include <QObject>

#include <memory>

namespace lentara {

// Note spectra from an FfmpegMediaFile of its own per task, on a thread of its own that sleeps
// until asked. It decodes the file as stereo at SpectrumAnalyser::kSampleRate and keeps a few
// seconds around the times asked for: times that move on as playback does are read on from
// where the decoder stands, and only a jump further than kReadAhead (or back past what is kept)
// seeks, exactly, through the media index the player and the waveform share. One spectrum costs
// a few tenths of a millisecond; the decoding, about the file's own decoding cost at 1×.
//
// Nothing waits for a worker: destroying a task or this object only raises the worker's cancel
// flag, which it checks before each request and inside blocking reads; a cancelled worker ends
// on its own. Spectra come back as queued calls on this object.
class FfmpegSpectrumSource final : public QObject, public SpectrumSource {
    Q_OBJECT

public:
    // Seconds decoded on from the end of what is kept rather than seeking.
    static constexpr double kReadAhead = 2.0;
    // Seconds kept before the window of the latest request.
    static constexpr double kKeptBehind = 2.0;

    explicit FfmpegSpectrumSource(QObject* parent = nullptr);
    ~FfmpegSpectrumSource() override;

    std::unique_ptr<SpectrumTask> open(const QString& path, Handler handler) override;

    // Worker threads of every instance that have not ended yet, cancelled ones included. Any
    // thread.
    static int runningWorkers();
    // Seeks the workers made, for the tests: reading on is the rule while playing. Any thread.
    static int seeksMade();

    struct Mailbox;

private:
    std::shared_ptr<Mailbox> m_mailbox;
};

} // namespace lentara
