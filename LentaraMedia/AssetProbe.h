// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lentara {

// What a probe learnt about one media file.
struct AssetProbeResult {
    // Set when the file could not be opened or read at all (missing, unreadable, a directory, not
    // a container the decoders know). A full sentence naming the file, or blank when there is
    // nothing better to say. When set, the other fields are meaningless.
    std::optional<QString> error;

    // The file holds at least one stream that can be decoded and played.
    bool isPlayable = false;
    // Streams carrying audio (an MP4 video's sound track counts).
    int audioTrackCount = 0;
    // Seconds, equal to the decoded length; NaN or 0 when the file does not report one.
    double duration = 0;
    // Title and artist from the file's tags, as found (not trimmed); absent when there are none.
    std::optional<QString> title;
    std::optional<QString> artist;
};

// A probe in progress. Destroying it, or calling cancel(), makes sure that its completion never
// runs; the work off the main thread stops promptly. Main thread only; the owner may destroy the
// task from inside its own completion.
class AssetProbeTask {
public:
    virtual ~AssetProbeTask() = default;
    virtual void cancel() = 0;
};

// Opens and inspects media files off the main thread.
class AssetProbe {
public:
    using Completion = std::function<void(const AssetProbeResult& result)>;

    virtual ~AssetProbe() = default;

    // Starts probing the file at `path`. Called on the main thread; `completion` runs once on the
    // main thread, never from inside this call, unless the task is cancelled or destroyed first.
    virtual std::unique_ptr<AssetProbeTask> probe(const QString& path, Completion completion) = 0;
};

} // namespace lentara
