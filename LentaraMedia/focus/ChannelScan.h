// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/FocusSettings.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

namespace lentara {

// Finds out, on a thread of its own with a decoder of its own, whether a file's channels differ
// (ChannelComparison): a mono stream says so at once; a stereo one is decoded from the start
// until a window differs (within the first second, for most music) or to its end (a file of two
// equal channels). The thread runs at the lowest CPU and disk priority, so that playback and the
// waveform go first. A file that cannot be read for it counts as distinct: the focus items stay.
//
// Threads: start() and the destruction of the scan on the main thread; the handler runs on the
// context's thread, once, unless the scan was destroyed first. Nothing waits for the thread:
// destroying the scan only cancels it.
class ChannelScan {
public:
    using Handler = std::function<void(ChannelContent content)>;

    // `context` must outlive the scan.
    static std::unique_ptr<ChannelScan> start(const QString& path, QObject& context,
                                              Handler handler);
    ~ChannelScan();
    ChannelScan(const ChannelScan&) = delete;
    ChannelScan& operator=(const ChannelScan&) = delete;

    // The scan itself, on the calling thread (the worker's job; tests call it directly).
    static ChannelContent scan(const QString& path, const std::atomic<bool>* cancel = nullptr);

    struct Job;

private:
    explicit ChannelScan(std::shared_ptr<Job> job);
    std::shared_ptr<Job> m_job;
};

} // namespace lentara
